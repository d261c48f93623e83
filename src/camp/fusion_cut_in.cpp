/*
 * Plays the fusion cut-in as a chain of timed phases, then goes back to the fusion choice with the
 * fused valet's id. An entry without a result pushes that choice first; a result coming back from
 * it starts phase 1, and a return without one leaves the screen. After that, advance steps the
 * figures, the flash and the ring, and moves on once the phase's time is up and nobody holds the
 * busy token, which set_up_phase gives to the notice or to the key wait. finish clears the run
 * before it pushes the choice again, so the next entry starts afresh.
 */
#include "camp/fusion_cut_in.h"

#include <cmath>
#include <string>
#include <utility>

#include "app/sound_front.h"
#include "battle/command/screen_widgets.h"
#include "camp/camp_system.h"
#include "data/unit.h"
#include "data/media_records.h"
#include "data/unit_records.h"
#include "graphics/sprite.h"
#include "olib/random.h"
#include "olib/shell_services.h"
#include "olib/text_format.h"
#include "platform/input.h"
#include "platform/math.h"
#include "platform/text.h"
#include "ui/battle_texts.h"
#include "ui/observables.h"
#include "ui/screens/detail_status_viewer.h"
#include "ui/screens/dialog_params.h"
#include "ui/screens/sprite_wrapper.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace {

constexpr float centre_x = 640.0f, centre_y = 360.0f;
constexpr float material_start_x = 1152.0f;
constexpr float result_rise_y = 252.0f;
constexpr float result_scale = 1.5f;
// Spoke i of the ring takes ring_order + i. This order lies 0x6A - 0x03 = 103 above the first
// spoke, so it stays higher than all of them as long as the ring has no more than 103.
constexpr std::int32_t result_sprite_order = 0x7FFE806A;
constexpr std::int32_t ring_order = 0x7FFE8003;
constexpr double ring_opacity = 0.4;
constexpr std::int32_t ring_blend = 2;
constexpr float notice_position = 0.8f;
constexpr std::int32_t race_name_group = 2;
// The float just above 2 pi: the angle's upper bound.
const float full_turn = std::nextafter(6.2831855f, 7.0f);

// The link is cleared before the container is told, and the locked pointer keeps the container
// alive through remove. A second call finds an empty link and does nothing, so finish and the
// destructor can both detach the same node.
template <typename Node>
void detach(Node& node) {
    auto& link = node.link();
    const auto container = link.container.lock();
    link.container.reset();
    if (container) container->remove(&node);
}

// The presses that end the key wait: decide (Enter, the keypad's Enter,
// the left button, the pad's first button) or cancel (Escape, the right
// button, the pad's second button).
enum class key_wait_end_t { none, decide, cancel };
// Decide is tested first, so it wins when a decide and a cancel press fall into the same step.
key_wait_end_t key_wait_press() {
    namespace vk = platform::input::vk;
    if (KeyPressed(DIApplication, vk::return_) || KeyPressed(DIApplication, vk::numpad_enter) ||
        MouseButtonPressed(DIApplication, 0) || PadButtonPressed(DIApplication, 1))
        return key_wait_end_t::decide;
    if (KeyPressed(DIApplication, vk::escape) || MouseButtonPressed(DIApplication, 1) ||
        PadButtonPressed(DIApplication, 2))
        return key_wait_end_t::cancel;
    return key_wait_end_t::none;
}

shared_wstring_t element_icon(gameid::RACE_ID race) { return race_element_icon(race); }

}  // namespace

// Both branches give the old heredity sum before the new one, and the format texts must take their
// arguments in just this order. The icons and names are kept in locals because the formatter only
// gets views into them.
shared_wstring_t fusion_message(const Data::synthesis_record_t& record, const Data::valet_t& valet) {
    const std::int32_t sum = Data::make_valet_summary(valet).heredity_sum;
    const shared_wstring_t icon = element_icon(valet.race);
    shared_wstring_t text;
    if (valet.race == record.before.race) {
        // With the race unchanged the sums choose the text: 12 before and 12 now takes
        // same_race_and_sum, 12 before and 15 now takes same_race.
        const std::int32_t id = sum == record.before.heredity_sum ? cut_in_text::same_race_and_sum : cut_in_text::same_race;
        const shared_wstring_t name = valet_display_name(valet);
        // Formats from data: only the checked formatter fills them.
        (void)format_counted_string(text, UI::bt_text(UI::interface_text_group, id).view(), icon.view(), name.view(),
                                    record.before.heredity_sum, sum);
        return text;
    }
    const shared_wstring_t before_icon = element_icon(record.before.race);
    // For a changed race the text names the new race, not the valet; the old side shows the name
    // stored in the record.
    const shared_wstring_t race_name = UI::bt_text(race_name_group, valet.race);
    (void)format_counted_string(text, UI::bt_text(UI::interface_text_group, cut_in_text::race_changed).view(),
                                before_icon.view(), record.before.name.view(), icon.view(), race_name.view(),
                                record.before.heredity_sum, sum);
    return text;
}

// --- the layers --------------------------------------------------------------------

bool synthesize_branch_state_t::screen_t::step(double seconds) {
    // True only on the step in which the fade ends. A layer at rest gives false, so a caller can
    // act on the end exactly once.
    if (!step_tween(opacity, seconds)) return false;
    set_alpha(opacity.value());
    return !tween_running(opacity);
}

synthesize_branch_state_t::darker_t::darker_t(const std::shared_ptr<darker_t>& self)
    : UpdateV2::node_t(self), screen_t(self, colour, order), advancer::node_t(self), suicider::node_t(self) {
    (void)UpdateV2::attach_to_advancer(*this);
    (void)UpdateV2::attach_to_suicider(*this);
}

synthesize_branch_state_t::darker_t::~darker_t() { detach<advancer::node_t>(*this); }

void synthesize_branch_state_t::darker_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    if (step(state.elapsed) && opacity.target <= 0.0) {
        detach<advancer::node_t>(*this);
        (void)suicide();
    }
}

std::shared_ptr<synthesize_branch_state_t::darker_t> make_darker() {
    return pre_shared::make_shared<synthesize_branch_state_t::darker_t>();
}

synthesize_branch_state_t::flasher_t::flasher_t(const std::shared_ptr<flasher_t>& self)
    : UpdateV2::node_t(self), screen_t(self, colour, order) {}

// --- the figures --------------------------------------------------------------------

synthesize_branch_state_t::actor_t synthesize_branch_state_t::actor_t::of(std::shared_ptr<UI::sprite_wrapper_t> panel) {
    // The position starts as an ended tween at the panel's own place, so nothing moves until a
    // phase sets a target. Without a panel the actor still tweens, but place has nothing to move.
    actor_t actor;
    if (panel) {
        actor.position = ended_tween(UI::float2_t {panel->x(), panel->y()});
        actor.base_scale = panel->scale();
    }
    actor.panel = std::move(panel);
    return actor;
}

void synthesize_branch_state_t::actor_t::step(double seconds) {
    // Both tweens are stepped into variables first; calling them inside the || would skip the
    // scale on each step in which the position moved.
    const bool moved = step_tween(position, seconds);
    const bool scaled = step_tween(scale, seconds);
    if (moved || scaled) place();
}

void synthesize_branch_state_t::actor_t::place() const {
    if (!panel) return;
    const UI::float2_t at = position.value();
    // The panel only takes relative moves, so the distance from its present place is worked out
    // anew each time and no error adds up.
    panel->move_by(at.x - panel->x(), at.y - panel->y());
    if (graphics::ISprite* sprite = panel->sprite()) {
        // The tween is a factor on the panel's own scale: with a base scale of 2, a tween value of
        // 1.5 gives 3.
        const float s = scale.value() * base_scale;
        sprite->scale = {s, s, s};
    }
}

// --- the ring -------------------------------------------------------------------------

void synthesize_branch_state_t::ring_t::build(float x, float y) {
    // Old spokes go first, so building twice doesn't double the ring. If the image has no record,
    // the ring stays without spokes.
    clear();
    if (!Info::find_imageinf(static_cast<IMAGE_ID>(ring_image))) return;
    translation = Battle::make_translation(x, y);
    // The ring starts at scale 0, so a caller that wants it to grow must set the scale's target
    // after build, as phase 4 does.
    scale = ended_tween(0.0f);
    scaling = Battle::make_scaling(0.0f);
    opacity.set(ring_opacity, 0.0);
    for (std::size_t i = 0; i < ring_count; ++i) {
        spoke_t spoke;
        spoke.angle = random_float({0.0f, full_turn});
        spoke.image = widget::make_image_box(ring_image);
        spoke.node = draw::make_has_children(ring_order + static_cast<std::int32_t>(i));
        spoke.node->add_child(spoke.image);
        spoke.node->set_opacity(ring_opacity);
        spoke.node->set_render_state(0, ring_blend);
        // The lowest random bit picks the direction, so the spokes turn either way at the same
        // speed.
        spoke.spin = (xorshift128_next() & 1u) != 0 ? ring_spin : -ring_spin;
        spokes.push_back(std::move(spoke));
    }
    // A step of no time gives each spoke its transform before it is first drawn.
    step(0.0);
}

void synthesize_branch_state_t::ring_t::step(double seconds) {
    if (step_tween(scale, seconds)) scaling = Battle::make_scaling(scale.value());
    // Scale and translation are the same for all spokes and are combined once per step; only the
    // rotation differs.
    const transform::matrix_ptr_t placed = transform::product(scaling, translation);
    for (spoke_t& spoke : spokes) {
        spoke.angle += spoke.spin * seconds;
        transform::matrix_ptr_t rotation =
            spoke.angle == 0.0 ? transform::identity()
                               : std::make_shared<const transform::matrix_t>(
                                     platform::math::rotation_z(static_cast<float>(spoke.angle)));
        spoke.node->set_transform(transform::product(rotation, placed));
    }
    if (step_tween(opacity, seconds))
        for (spoke_t& spoke : spokes) spoke.node->set_opacity(opacity.value());
}

void synthesize_branch_state_t::ring_t::clear() { spokes.clear(); }

// --- the screen -----------------------------------------------------------------------

const std::array<double, 11> synthesize_branch_state_t::phase_durations = {
    0.0, 0.6, 0.8, 0.5, 0.4, 0.30000000000000004, 1.1, 0.0, 0.5, 0.0, 0.0};

synthesize_branch_state_t::synthesize_branch_state_t(const std::shared_ptr<synthesize_branch_state_t>& self,
                                                     std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : UpdateV2::node_t(self),
      UI::base_ui_state_t(self, std::move(bridge), param),
      advancer::node_t(self),
      inputter::node_t(self) {}

// Covers a screen destroyed in the middle of the cut-in; after finish both calls do nothing.
synthesize_branch_state_t::~synthesize_branch_state_t() {
    detach<advancer::node_t>(*this);
    detach<inputter::node_t>(*this);
}

void synthesize_branch_state_t::on_start(bool resumed, const Any::any_t& param) {
    // A result already held means a return in the middle of the cut-in, such as from the notice:
    // the phases go on where they were and only the advancer link is renewed if it was lost.
    if (!result_) {
        if (std::shared_ptr<fusion_result_t> result = fusion_result_of(param)) {
            result_ = std::move(result);
            // Points into *result_, so it must be cleared whenever result_ is.
            record_ = &std::get<0>(*result_);
            first_actor_ = actor_t::of(std::get<1>(*result_));
            second_actor_ = actor_t::of(std::get<2>(*result_));
            fused_ = record_->base;
            phase_ = 1;
            elapsed_ = duration_ = 0.0;
            if (system_t* camp = current_system()) pause_ = camp->make_pause_token(true);
            set_up_phase();
        } else if (!resumed) {
            request_sound(UI::sound_request_none);
            push_state(event_fusion_main, Any::any_t(UI::result_pair_t(UI::param_input_device(param), Any::any_t())));
            return;
        } else {
            // The base choice was left without a fusion.
            back_with_sound(UI::param_input_device(param), UI::sound_request_none);
            return;
        }
    }
    if (advancer::node_t::link().container.expired()) (void)UpdateV2::attach_to_advancer(*this);
}

void synthesize_branch_state_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    const double t = state.elapsed;
    first_actor_.step(t);
    second_actor_.step(t);
    if (flasher_) (void)flasher_->step(t);
    ring_.step(t);
    if (phase_ == 0) {
        finish();
        return;
    }
    elapsed_ += t;
    // Time alone isn't enough: a live busy token holds the phase however long it has run.
    if (elapsed_ < duration_ || !busy_.expired()) return;
    // Time left over is dropped, not carried on. With steps of 0.25, phase 1 (0.6) ends at 0.75
    // and phase 2 starts from 0; no step passes more than one phase.
    elapsed_ = duration_ = 0.0;
    if (phase_ < 10) {
        ++phase_;
        set_up_phase();
    } else {
        finish();
    }
}

void synthesize_branch_state_t::set_up_phase() {
    // Phases 7, 9 and 10 have no duration. The first two are held by the busy token, while phase
    // 10 ends on the next step.
    duration_ = phase_durations[static_cast<std::size_t>(phase_)];
    switch (phase_) {
    case 1: {
        auto darker = make_darker();
        darker->fade_to(0.5, 0.5);
        // Only a weak reference is kept, so phase 10 must lock it and goes on without the fade if
        // the layer is gone.
        darker_ = darker;
        first_actor_.position.set({centre_x, cut_in_row}, 0.5);
        second_actor_.position.set({material_start_x, cut_in_row}, 0.5);
        first_actor_.scale.set(1.0f, 0.5);
        second_actor_.scale.set(1.0f, 0.5);
        break;
    }
    case 2:
        if (second_actor_.panel) (void)second_actor_.panel->play_first_of("RUN", nullptr, nullptr);
        second_actor_.position.set({centre_x, cut_in_row}, 1.0);
        (void)sound::play_se(u"ef048", 1.0f);
        (void)sound::play_se(u"ef071", 1.0f);
        break;
    case 3:
        flasher_ = pre_shared::make_shared<flasher_t>();
        flasher_->fade_to(1.0, 0.5);
        break;
    case 4:
        // The figures are swapped here, after phase 3 has begun raising the flash and before phase
        // 5 takes it down.
        show_result_sprite();
        ring_.build(centre_x, centre_y);
        ring_.scale.set(1.0f, 0.3);
        break;
    case 5:
        if (flasher_) flasher_->fade_to(0.0, 0.5);
        break;
    case 6: (void)sound::play_se(u"se903", 0.8f); break;
    case 7: {
        if (!record_ || !fused_) break;
        message_ = fusion_message(*record_, *fused_);
        UI::notice_param_t notice(message_);
        notice.vertical_position = notice_position;
        auto busy = std::make_shared<const int>(0);
        busy_ = busy;
        // The token is moved into the keep list and busy_ only watches it, so the phase ends when
        // the last copy of the notice's parameters is gone. Keeping another strong reference here
        // would stall the cut-in.
        notice.keep_list.push_back(std::move(busy));
        request_sound(UI::sound_request_decide);
        push_state(UI::event_notice, Any::any_t(UI::result_pair_t(input_info::device::none, Any::any_t(notice))));
        break;
    }
    case 8:
        ring_.opacity.set(0.0, 0.2);
        first_actor_.position.set({centre_x, result_rise_y}, 0.5);
        break;
    case 9: {
        // The viewer is fetched before the valet is published, so it already exists when the value
        // goes out.
        result_viewer_ = UI::get_camp_viewer<UI::detail_status_viewer_for_synthesized_t>();
        if (fused_ && observables()) observables()->publish(UI::hot_inf_t(fused_->valet_id, fused_->race));
        auto wait = std::make_shared<const int>(0);
        busy_ = wait;
        // key_wait_ is the token's only owner; end_key_wait drops it, which expires busy_ and lets
        // advance go on to phase 10.
        key_wait_ = std::move(wait);
        if (inputter::node_t::link().container.expired()) (void)UpdateV2::attach_to_inputter(*this);
        break;
    }
    case 10:
        if (const auto darker = darker_.lock()) darker->fade_to(0.0, 0.5);
        pause_.reset();
        break;
    default: break;
    }
}

// Takes both old figures away and lets the first actor carry the result. It stands at the centre
// at once, because ended tweens leave no travel from the old place.
void synthesize_branch_state_t::show_result_sprite() {
    first_actor_.panel.reset();
    second_actor_.panel.reset();
    first_actor_.position = ended_tween(UI::float2_t {centre_x, cut_in_row});
    first_actor_.scale = ended_tween(result_scale);
    if (!fused_) return;
    const Info::actorinf_t* actor = Info::find_actorinf(fused_->race);
    // Other kinds get no figure; the cut-in still runs through its phases with an empty actor.
    if (!actor || (actor->kind != 's' && actor->kind != 'S')) return;
    const std::u16string name = platform::text::utf8_to_utf16(actor->model_name());
    std::shared_ptr<graphics::ISprite> sprite = graphics::CreateSprite(name.c_str(), 0);
    auto panel = pre_shared::make_shared<UI::sprite_wrapper_t>(std::move(sprite), 0.0f, 0.0f, 1.0f, actor->kind == 's',
                                                               (actor->flags & 0x01) ? 1 : 2);
    Battle::set_order(static_cast<draw::node_t&>(*panel), result_sprite_order, 1.0f);
    first_actor_.panel = std::move(panel);
    // The base scale must be read before place, which multiplies it by result_scale.
    first_actor_.base_scale = first_actor_.panel->scale();
    first_actor_.place();
}

void synthesize_branch_state_t::input(const inputter::state_t& state) {
    if (!key_wait_ || !state.input_accepted) return;
    const key_wait_end_t press = key_wait_press();
    if (press == key_wait_end_t::none) return;
    // Marks the press as used, so that nodes handled later in the same step don't act on it too.
    state.input_accepted = false;
    end_key_wait(press == key_wait_end_t::decide);
}

// Decide and cancel both end the wait in the same way and differ only in the sound.
void synthesize_branch_state_t::end_key_wait(bool decide) {
    if (!key_wait_) return;
    request_sound(decide ? UI::sound_request_decide : UI::sound_request_cancel);
    detach<inputter::node_t>(*this);
    key_wait_.reset();
}

void synthesize_branch_state_t::finish() {
    phase_ = 0;
    request_sound(UI::sound_request_decide);
    // The id is read before fused_ is released below; 0 stands for no valet.
    const Data::VALET_ID fused = fused_ ? fused_->valet_id : Data::VALET_ID {0};
    detach<advancer::node_t>(*this);
    detach<inputter::node_t>(*this);
    result_.reset();
    record_ = nullptr;
    first_actor_ = actor_t {};
    second_actor_ = actor_t {};
    fused_.reset();
    flasher_.reset();
    ring_.clear();
    key_wait_.reset();
    busy_.reset();
    result_viewer_.reset();
    pause_.reset();
    // Pushed last, with result_ already empty: when the choice returns, on_start either takes a
    // new result and plays again or leaves the screen.
    push_state(event_fusion_main, Any::any_t(UI::result_pair_t(input_info::device::none, Any::any_t(fused))));
}

}  // namespace orvik::Camp
