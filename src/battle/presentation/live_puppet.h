// The live puppet: a battle character or prop while it is in a battle scene.
// It owns the visible part (puppet_parts.h), runs the puppet's animations
// (puppet_playback.h), advances every fixed step as an advancer node, draws
// itself every frame as a render node and combines the colour, opacity,
// brightness, scale and offset requests of the many commands that act on it
// at once.
//
// Requests are handed out as shared objects and kept here only as weak
// references: a request acts exactly as long as its holder keeps it, and a
// request that outlives its puppet changes nothing. The live puppet is owned
// through the handle `puppet_t` (olib/puppet.h) and made by `make` or
// `make_effect` (puppet_control.h). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "battle/presentation/puppet_data.h"
#include "battle/presentation/puppet_parts.h"
#include "battle/presentation/puppet_playback.h"
#include "olib/expire.h"
#include "olib/layer_3d.h"
#include "olib/puppet.h"
#include "olib/update_v2.h"

namespace orvik::Collision {
class collision_t;
}

namespace orvik::puppet {

class implement_t;

// An offset request: while its holder keeps it, the puppet is drawn moved by
// (x, y, z); scaled by the puppet's current scale unless absolute.
class offset_t {
public:
    offset_t(std::weak_ptr<implement_t> owner, bool absolute) : owner_(std::move(owner)), absolute_(absolute) {}
    // Dropping the request takes its offset away at the next layout.
    virtual ~offset_t();

    // Stores the vector; the puppet recomputes its total when it differs.
    void set(const math_vector3_t& offset);
    const math_vector3_t& get() const noexcept { return offset_; }
    bool absolute() const noexcept { return absolute_; }

private:
    std::weak_ptr<implement_t> owner_;
    math_vector3_t offset_{0, 0, 0};
    bool absolute_;
};

// A scale request: while its holder keeps it, the puppet's scale is
// multiplied by (x, y).
class scaling_t {
public:
    explicit scaling_t(std::weak_ptr<implement_t> owner) : owner_(std::move(owner)) {}
    // Dropping the request takes its factors away at the next layout.
    virtual ~scaling_t();

    // Stores the factors and tells the puppet to rescale.
    void set(float x, float y);
    float x() const noexcept { return x_; }
    float y() const noexcept { return y_; }

private:
    std::weak_ptr<implement_t> owner_;
    float x_ = 1.0f, y_ = 1.0f;
};

// A colour source: red, green, blue and alpha factors (1.0 leaves a channel
// as it is).
using colour_source_t = std::array<float, 4>;

// Whether the puppet is drawn with inverted colours.
class check_invert_t {
public:
    virtual ~check_invert_t() = default;
    // The flag of the most recent live invert request; false with none.
    virtual bool is_inverted() = 0;
};

class implement_t : public advancer::node_t,
                    public render::node_t,
                    public render_param_t,
                    public check_invert_t,
                    public implement_i {
public:
    using passive_t = orvik::puppet::passive_t;
    using track_t = orvik::puppet::track_t;
    using shared_t = orvik::puppet::shared_t;
    using puppet_inf_t = orvik::puppet::puppet_inf_t;
    using anime_inf_t = orvik::puppet::anime_inf_t;
    using anime_src_t = orvik::puppet::anime_src_t;
    // The puppet's blob shadow (puppet_shadow.h).
    class shadow_t;

    // Puppets advance after the nodes of lower priority, among them the
    // motion commands that move them.
    static constexpr std::int32_t advance_priority = 2147483642;
    // Model parts are advanced in pieces of at most this many seconds, so
    // their blends and period callbacks stay smooth at low frame rates.
    static constexpr double substep = 0.02;
    // The ids of the two requests every sprite and model puppet keeps.
    static constexpr std::int32_t basic_id = basic_request_id;
    static constexpr std::int32_t stand_id = stand_request_id;

    // A sprite, model or kind-less puppet. The nodes are attached by the
    // creator, not here.
    implement_t(const std::shared_ptr<implement_t>& self, puppet_t* owner, char kind, const shared_wstring_t& name,
                float base_scale, float scale_factor, bool fast_turn);
    // An effect puppet: an effect part for the effect id, no base requests.
    implement_t(const std::shared_ptr<implement_t>& self, puppet_t* owner, char kind, const shared_wstring_t& name,
                float base_scale, float scale_factor, bool fast_turn, std::int32_t effect_id, bool keep_running,
                std::int32_t variant, float extra_a, float extra_b);
    ~implement_t() override;

    // The makers (puppet_control.cpp).
    static std::shared_ptr<implement_t> make(puppet_t* owner, char kind, const shared_wstring_t& name,
                                             float base_scale, float scale_factor, bool fast_turn);
    // Named ".EFFECT_<effect id>", base scale 1.0.
    static std::shared_ptr<implement_t> make_effect(puppet_t* owner, std::int32_t effect_id, bool keep_running,
                                                    std::int32_t variant, float extra_a, float extra_b,
                                                    float scale_factor = 1.0f);
    // The live puppet behind a node; null when the node has gone or is none.
    static std::shared_ptr<implement_t> from_node(const std::weak_ptr<UpdateV2::node_t>& node);
    // Gives the puppet a new shadow on the ground, under the attach points
    // its record names for shadows (those its part has); without a ground
    // mesh, or for a size of 0 or less, the puppet's shadow is dropped
    // (puppet_shadow.cpp).
    static void make_shadow(implement_t& live, const math_vector3_t& offset,
                            const std::shared_ptr<Collision::collision_t>& ground, float size, float strength);

    // --- nodes ---
    void advance(const inputter::state_t& state) override;
    // The drawing of the frame (once per draw, before the passes).
    void prepare(const render::render_state_t& state) override;
    // A field render pass: the part's pass drawing.
    void render(const render::render_state_t& state) override;

    // --- render parameter and inversion ---
    float picking_depth() const override { return picking_depth_; }
    const screen_record_t* screen_record() const override { return screen_record_.get(); }
    bool is_inverted() override;

    // --- modifiers ---
    std::shared_ptr<offset_t> add_offset(bool absolute);
    std::shared_ptr<scaling_t> add_scaling();
    std::shared_ptr<float> add_brightness(float value);
    std::shared_ptr<double> add_opacity(double value);
    void add_colour_source(const std::shared_ptr<colour_source_t>& source);
    std::shared_ptr<bool> add_invert(bool inverted);
    // The puppet's own depth bias and front flag; `active_when_own` and
    // `use_active_switch` decide whether the own pair makes the render
    // parameter active; `force_own` prefers it to the animation's pair.
    void set_render_param(float depth_bias, bool front, bool active_when_own, bool use_active_switch,
                          bool force_own);

    // --- animation requests (puppet_playback.h) ---
    // Names are compared in upper case.
    std::shared_ptr<passive_t> play_animation(std::string_view name, std::unique_ptr<release_object_t> release,
                                              std::int32_t id, bool loop, double speed);
    play_once_result_t play_once(std::string_view name, double minimum_end, double speed);

    // --- what the engine core asks (olib/puppet.h) ---
    void attach_to_current_containers() override;
    vector3_t position() const override { return base_position; }
    void set_position(const vector3_t& position) override { base_position = position; }
    void start_animation(float speed) override;
    void set_model_value(float value) override;
    void set_fade_setting(float value) override { picking_depth_ = value; }
    // A shadow on the running battle's ground with its shadow strength.
    void give_shadow(float size) override;
    std::shared_ptr<height_holder_t> height_holder(int index) override;

    // --- state read by the commands and the tests ---
    char kind() const noexcept { return kind_; }
    const shared_wstring_t& name() const noexcept { return name_; }
    puppet_t* owner() const noexcept { return back; }
    holder_t* part() const noexcept { return part_.get(); }
    puppet_inf_t* record() const noexcept { return record_; }
    playback_t& playback() noexcept { return playback_; }
    shadow_t* shadow() const noexcept { return shadow_.get(); }
    bool visible() const noexcept { return visible_; }
    std::int32_t alpha() const noexcept { return alpha_; }
    std::uint32_t colour() const noexcept { return colour_; }
    float brightness() const noexcept { return brightness_; }
    float opacity() const noexcept { return opacity_; }
    float base_scale() const noexcept { return base_scale_; }
    float scale_factor() const noexcept { return scale_factor_; }
    float scale_x() const noexcept { return scale_x_; }
    float scale_y() const noexcept { return scale_y_; }
    const math_vector3_t& final_position() const noexcept { return final_position_; }
    const render_parameter_t& render_parameter() const noexcept { return render_param_; }
    // Kept to be called first by the model render hook; empty unless set.
    std::function<void()> model_draw_hook;
    // The inverted texture colour the model render hook keeps open from the
    // begin to the end of a model pass (puppet_model.cpp).
    std::optional<graphic::auto_invert_texture01_t> model_pass_scope;

    math_vector3_t base_position{0, 0, 0};

private:
    friend class offset_t;
    friend class scaling_t;

    void resolve_render_param();
    float project_depth(const render::render_state_t& state) const;

    char kind_;
    shared_wstring_t name_;
    std::shared_ptr<shared_t> shared_;
    puppet_inf_t* record_ = nullptr;
    std::unique_ptr<holder_t> part_;
    std::shared_ptr<shadow_t> shadow_;
    bool visible_ = false;

    std::uint32_t colour_ = 0xFFFFFFFFu;
    float brightness_ = 1.0f;
    float opacity_ = 1.0f;
    // Made on first use and dropped when they become empty.
    std::unique_ptr<std::vector<std::weak_ptr<colour_source_t>>> colour_sources_;
    std::unique_ptr<std::vector<std::weak_ptr<float>>> brightness_factors_;
    std::unique_ptr<std::vector<std::weak_ptr<double>>> opacity_factors_;

    std::int32_t alpha_ = 0;
    std::vector<std::weak_ptr<bool>> invert_sources_;

    math_vector3_t final_position_{0, 0, 0};
    struct offsets_t {
        math_vector3_t total{0, 0, 0};
        std::vector<std::weak_ptr<offset_t>> list;
        bool changed = false;
    } absolute_, scaled_;

    float base_scale_, scale_factor_;
    float scale_x_, scale_y_;
    std::vector<std::weak_ptr<scaling_t>> scalings_;
    bool scale_changed_ = false;

    render_parameter_t render_param_;
    std::unique_ptr<screen_record_t> screen_record_;
    float picking_depth_;

    // After the part and the render parameter it keeps pointers to, so it
    // goes before them.
    playback_t playback_;
    std::shared_ptr<passive_t> basic_, stand_;
};

}  // namespace orvik::puppet
