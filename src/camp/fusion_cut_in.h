// The fusion's entry screen (camp event 350) and its cut-in. Entered, it
// opens the base choice above itself; left without a fusion, it returns to
// the fusion menu. When a fusion result comes back down the chain it plays
// the cut-in over the camp in ten timed phases: the two figures slide to
// the middle, the material runs into the base, a white flash hides the
// change, the result stands in a spinning ring, a notice tells what
// changed, and after a key the base choice opens again on the result.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "camp/camp_viewers.h"
#include "camp/fusion_states.h"
#include "data/game_ids.h"
#include "olib/has_children.h"
#include "olib/shared_string.h"
#include "olib/transform.h"
#include "olib/update_v2.h"
#include "ui/screens/ui_states.h"
#include "ui/widget/image_box.h"
#include "ui/widget/solid_box.h"

namespace orvik::UI {
class sprite_wrapper_t;
}

namespace orvik::Camp {

// The texts of group 0 that tell what a fusion changed: the same race and
// sum, the same race, another race.
namespace cut_in_text {
inline constexpr std::int32_t same_race = 257;           // icon, name, sum before, sum now
inline constexpr std::int32_t same_race_and_sum = 258;   // the same four
inline constexpr std::int32_t race_changed = 259;        // icon, name, icon, race name, sum before, sum now
}  // namespace cut_in_text

// The ring's picture and its spin in radians per second.
inline constexpr std::int32_t ring_image = 493;
inline constexpr double ring_spin = 0.8377580409572782;
inline constexpr std::size_t ring_count = 24;

// The height the figures stand at: the float with bits 0x43D80001, kept
// as it is.
inline constexpr float cut_in_row = 432.0000305175781f;

// Ends a tween at once: start and target the value, elapsed the duration.
template <typename T>
UI::tween_t<T> ended_tween(const T& value) {
    UI::tween_t<T> t;
    t.start = t.target = value;
    t.elapsed = t.duration;
    t.progress = 1.0;
    return t;
}
// Whether the tween still runs.
template <typename T>
bool tween_running(const UI::tween_t<T>& t) {
    return t.elapsed < t.duration;
}
// One step of a running tween: elapsed grows, progress is elapsed /
// duration, 1 at the end; an ended tween stays as it is. True when it ran.
template <typename T>
bool step_tween(UI::tween_t<T>& t, double seconds) {
    if (!tween_running(t)) return false;
    t.elapsed += seconds;
    t.progress = t.elapsed >= t.duration ? 1.0 : t.elapsed / t.duration;
    return true;
}

// The text that tells what the fusion changed, by the checked formatter.
shared_wstring_t fusion_message(const Data::synthesis_record_t& record, const Data::valet_t& valet);

class synthesize_branch_state_t final : public UI::base_ui_state_t, public advancer::node_t, public inputter::node_t {
public:
    // A box over the whole design screen whose opacity follows a tween.
    class screen_t : public widget::detail::solid_box_t<screen_t> {
    public:
        UI::tween_t<double> opacity = ended_tween(0.0);

        void fade_to(double value, double seconds) { opacity.set(value, seconds); }
        // Steps the tween and sets the box's opacity; true on the step it
        // ends.
        bool step(double seconds);

    protected:
        template <typename T>
        screen_t(const std::shared_ptr<T>& owner, std::uint32_t colour, std::int32_t order)
            : widget::detail::solid_box_t<screen_t>(owner, widget::rect_t {0.0f, 0.0f, 1280.0f, 720.0f}, colour,
                                                    0.0) {
            set_priority(order);
            set_depth(1.0f);
            (void)UpdateV2::attach_to_draw(*this);
        }
    };

    // The black layer under the cut-in: it steps itself and, faded out,
    // removes itself.
    class darker_t final : public screen_t, public advancer::node_t, public suicider::node_t {
    public:
        static constexpr std::uint32_t colour = 0xFF000000u;
        static constexpr std::int32_t order = -2147483647;
        explicit darker_t(const std::shared_ptr<darker_t>& self);
        ~darker_t() override;
        void advance(const inputter::state_t& state) override;
    };

    // The white flash.
    class flasher_t final : public screen_t {
    public:
        static constexpr std::uint32_t colour = 0xFFFFFFFFu;
        static constexpr std::int32_t order = 0x7FFFFFFC;
        explicit flasher_t(const std::shared_ptr<flasher_t>& self);
    };

    // A figure moving over the design screen.
    struct actor_t {
        std::shared_ptr<UI::sprite_wrapper_t> panel;
        UI::tween_t<UI::float2_t> position = ended_tween(UI::float2_t {});
        UI::tween_t<float> scale = ended_tween(1.0f);
        float base_scale = 1.0f;

        // From the figure as it stands now, nothing moving.
        static actor_t of(std::shared_ptr<UI::sprite_wrapper_t> panel);
        void step(double seconds);
        // Puts the figure where the tweens say.
        void place() const;
    };

    // The spinning ring of pictures around the result.
    struct ring_t {
        struct spoke_t {
            double spin = 0.0;
            double angle = 0.0;
            std::shared_ptr<draw::has_children_t> node;
            std::shared_ptr<widget::image_box_t> image;
        };
        std::vector<spoke_t> spokes;
        transform::matrix_ptr_t translation = transform::identity();
        transform::matrix_ptr_t scaling = transform::identity();
        UI::tween_t<double> opacity = ended_tween(0.0);
        UI::tween_t<float> scale = ended_tween(0.0f);

        // Nothing when the picture is missing.
        void build(float x, float y);
        void step(double seconds);
        void clear();
    };

    // The phases' durations in seconds, 1 to 10.
    static const std::array<double, 11> phase_durations;

    synthesize_branch_state_t(const std::shared_ptr<synthesize_branch_state_t>& self,
                              std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);
    ~synthesize_branch_state_t() override;

    void on_start(bool resumed, const Any::any_t& param) override;
    // Steps the figures, the flash and the ring, then the phases.
    void advance(const inputter::state_t& state) override;
    // The key wait of phase 9.
    void input(const inputter::state_t& state) override;
    // A decide (true) or cancel ends the key wait.
    void end_key_wait(bool decide);

    std::int32_t phase() const noexcept { return phase_; }
    double duration() const noexcept { return duration_; }
    bool waiting_for_key() const noexcept { return key_wait_ != nullptr; }
    bool notice_open() const noexcept { return !busy_.expired(); }
    bool paused_camp() const noexcept { return pause_ != nullptr; }
    const actor_t& first_actor() const noexcept { return first_actor_; }
    const actor_t& second_actor() const noexcept { return second_actor_; }
    const ring_t& ring() const noexcept { return ring_; }
    std::shared_ptr<darker_t> darker() const { return darker_.lock(); }
    const std::shared_ptr<flasher_t>& flasher() const noexcept { return flasher_; }
    const shared_wstring_t& message() const noexcept { return message_; }

private:
    void set_up_phase();
    void show_result_sprite();
    void finish();

    std::shared_ptr<fusion_result_t> result_;
    const Data::synthesis_record_t* record_ = nullptr;
    std::shared_ptr<Data::valet_t> fused_;
    actor_t first_actor_;
    actor_t second_actor_;
    std::weak_ptr<darker_t> darker_;
    std::shared_ptr<flasher_t> flasher_;
    ring_t ring_;
    std::shared_ptr<const void> key_wait_;
    std::weak_ptr<const void> busy_;
    std::shared_ptr<UI::detail_status_viewer_for_synthesized_t> result_viewer_;
    std::shared_ptr<bool> pause_;
    shared_wstring_t message_;
    std::int32_t phase_ = 0;
    double elapsed_ = 0.0;
    double duration_ = 0.0;
};

// A new darkening layer of the cut-in, attached and stepping itself.
std::shared_ptr<synthesize_branch_state_t::darker_t> make_darker();

}  // namespace orvik::Camp
