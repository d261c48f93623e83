// The visible part of a puppet: a sprite animation, an X-file model, an
// effect of the effect catalogue, or nothing. `holder_t` is what the live
// puppet calls to play native animations (the sprite file's animation
// records, the mesh's animation sets) on its part, advance it, place and
// draw it and ask it for attach points. Main thread only.
//
// A missing sprite or mesh file leaves a working part without its object:
// its plays answer false and its drawing does nothing.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "battle/presentation/sprite_pass.h"
#include "olib/effect_services.h"
#include "olib/random.h"
#include "platform/math.h"

namespace graphics {
class ISprite;
struct SpriteAnimation;
class CModel;
struct D3DObjFrame;
}  // namespace graphics

namespace orvik::render {
struct render_state_t;
}

namespace orvik::puppet {

using math_vector3_t = platform::math::vector3_t;
using platform::math::matrix_t;
using platform::math::quaternion_t;

// How the live puppet's depth bias and front flag are chosen: its own pair
// (set by `set_render_param`) or the pair of the playing animation. The live
// puppet resolves it; the parts read `active` and `resolved_front`.
struct render_parameter_t {
    float own_depth_bias = std::nanf("");  // world units
    bool own_front = false;
    bool active_when_own = false;
    bool use_active_switch = false;
    bool force_own = false;
    float animation_depth_bias = std::nanf("");
    bool animation_front = false;
    float resolved_depth_bias = 0;
    bool resolved_front = false;
    bool active = false;
    bool changed = true;
};

// What the live puppet keeps while its render parameter is active, refilled
// at every drawing: the current scale (x, y) and the final position.
struct screen_record_t {
    float scale[2] = {1, 1};
    math_vector3_t position{0, 0, 0};
};

// The live puppet's render parameter interface.
class render_param_t {
public:
    virtual ~render_param_t() = default;
    virtual float picking_depth() const = 0;
    // Null while the render parameter is not active.
    virtual const screen_record_t* screen_record() const = 0;
};

// Parameter objects of the field renderer's drawing callbacks: the pass kind
// and the pass data.
class render_callback_param_t {
public:
    virtual ~render_callback_param_t() = default;
    std::int32_t pass_kind = 0;
    const void* pass_data = nullptr;
};
class model_render_callback_param_t {
public:
    virtual ~model_render_callback_param_t() = default;
    std::int32_t pass_kind = 0;
    const void* pass_data = nullptr;
};

// What `prepare_draw` and `draw` are given.
struct draw_args_t {
    const orvik::render::render_state_t* context = nullptr;
    math_vector3_t position{0, 0, 0};
    float scale[2] = {1, 1};
    std::uint32_t word_a = 0, word_b = 0;  // the parts ignore them
    float picking_depth = std::nanf("");
    render_parameter_t* render = nullptr;  // may be null
    std::uint32_t colour = 0xFFFFFFFFu;    // ARGB
};

// The last argument of `draw_pass`.
struct pass_param_t {
    render_parameter_t* render = nullptr;
    float base_scale = 1.0f;
};

// An attach point. Every operation but `decompose` answers a pointer to a
// value cached in the locater, valid until its next call. A locater whose
// owner has gone answers the identity defaults instead of failing.
class locater_t {
public:
    virtual ~locater_t() = default;
    // The frame's combined world matrix; identity when the owner has gone.
    virtual const matrix_t* matrix() = 0;
    // (0, 0, 0) transformed as a point by the matrix.
    virtual const math_vector3_t* position() = 0;
    // (0, 0, -1) transformed as a direction.
    virtual const math_vector3_t* normal() = 0;
    // The parts of the decomposed matrix; (1,1,1), (0,0,0,1) and (0,0,0)
    // when the owner has gone or the matrix does not decompose.
    virtual const math_vector3_t* scale() = 0;
    virtual const quaternion_t* rotation() = 0;
    virtual const math_vector3_t* translation() = 0;
    // Fills the three parts; false (with the defaults) when the owner has
    // gone or the matrix does not decompose.
    virtual bool decompose(math_vector3_t& scale, quaternion_t& rotation, math_vector3_t& translation) = 0;
};

// Which of its direction variants a sprite shows, and the angles it was
// chosen for (to notice changes).
struct direction_state_t {
    // 0: one direction; 1: the base and "_0"; 2: "_1" without "_0"; 3: the
    // four diagonals "_1", "_3"; 4: the four sides "_0", "_2", "_4"; 5: all
    // eight directions from five variants.
    std::int32_t mode = 0;
    std::int32_t index = -1;  // the variant 0 to 4; -1 not chosen yet
    bool mirrored = false;
    float cached_facing = FLT_MAX;
    float cached_bias = FLT_MAX;
    float cached_camera_yaw = -FLT_MAX;

    // Changes the mode; a new mode forgets the index and the camera yaw.
    void set_mode(std::int32_t new_mode);
    // True when any of the three angles differs from the cached ones.
    bool changed(float facing, float bias, float camera_yaw) const;
    // Chooses index and mirror for the view angle facing - camera yaw +
    // bias and caches the three angles.
    void choose(float facing, float bias, float camera_yaw);
};

// The view angle wrapped into [0, 2π).
float wrap_angle(float radians);

// The camera yaw of the battle view: the current camera of the live 3D
// layer's environment; 0 when none lives.
float battle_camera_yaw();

// Skips whole periods of a counted play: length L, start s, count n (both
// updated).
void skip_whole_periods(double length, double& start, std::int32_t& count);

// The start time of a looping play from `start`: reduced modulo a positive
// finite length; the end for a start at or above the largest finite double;
// 0 for a non-positive or infinite length.
double looping_start(double length, double start);

class holder_t {
public:
    holder_t();
    virtual ~holder_t();
    holder_t(const holder_t&) = delete;
    holder_t& operator=(const holder_t&) = delete;

    // Appends a copy of the sprite object's state (sprites with an object).
    virtual void copy_sprites(std::vector<std::shared_ptr<graphics::ISprite>>& out) = 0;
    // The next placement takes the facing at once (models).
    virtual void reset_turn();
    virtual bool pass_flag() const;
    virtual void set_pass_flag(bool flag);
    virtual void reserved_hook(std::uintptr_t a, std::uintptr_t b);
    // A new attach point at the mesh frame of that name (case-insensitive),
    // or null (models only).
    virtual std::unique_ptr<locater_t> find_locater(const std::weak_ptr<void>& owner, std::string_view frame_name);
    // Seconds; 0 for an unknown name.
    virtual double animation_length(std::string_view name) = 0;
    virtual double exact_animation_length(std::string_view name) = 0;
    // False (and the part stops) when the part has no such animation.
    virtual bool play(std::string_view name, bool random_phase) = 0;
    virtual bool play_from(std::string_view name, double start) = 0;
    virtual bool play_counted(std::string_view name, double start, std::int32_t count) = 0;
    virtual void stop() = 0;
    // True when the live puppet should advance the part in small pieces.
    virtual bool needs_substeps() const;
    virtual void advance(double step) = 0;
    // True: go on to `draw`.
    virtual bool prepare_draw(const draw_args_t& args);
    // The sort priority is the caller's, in and out.
    virtual void draw(const draw_args_t& args, float& sort_priority) = 0;
    // One field render pass; the alpha enables it when not 0.
    virtual void draw_pass(const render_callback_param_t& pass, std::int32_t alpha, render_param_t* render_param,
                           const pass_param_t& param) = 0;

    // Which of the four diagonals the part faces (index 1, 3 or, mirrored,
    // the other side): the part's own choice in mode 3, else a four-direction
    // state of its own evaluated in mode 3.
    std::pair<std::int32_t, bool> facing_diagonal(float camera_yaw);
    std::pair<std::int32_t, bool> facing_diagonal() { return facing_diagonal(battle_camera_yaw()); }

    bool playing = false;
    direction_state_t direction;
    std::string animation_name;  // as last asked for, without direction suffix
    std::unique_ptr<direction_state_t> four_direction;
    float facing = 0;                       // radians
    float direction_bias = 0.017453292f;  // one degree
    bool flip = false;
    bool mirror_copy = false;
    bool final_mirror = false;  // mirrored XOR flip
};

// A sprite animation part.
class sprite_t : public holder_t {
public:
    // Null sprite: a part that plays nothing and draws nothing.
    sprite_t(std::shared_ptr<graphics::ISprite> sprite, std::int32_t suffix_style);
    ~sprite_t() override;

    void copy_sprites(std::vector<std::shared_ptr<graphics::ISprite>>& out) override;
    bool pass_flag() const override { return pass_flag_; }
    void set_pass_flag(bool flag) override { pass_flag_ = flag; }
    double animation_length(std::string_view name) override;
    double exact_animation_length(std::string_view name) override;
    bool play(std::string_view name, bool random_phase) override;
    bool play_from(std::string_view name, double start) override;
    bool play_counted(std::string_view name, double start, std::int32_t count) override;
    void stop() override;
    void advance(double step) override;
    bool prepare_draw(const draw_args_t& args) override;
    void draw(const draw_args_t& args, float& sort_priority) override;
    void draw_pass(const render_callback_param_t& pass, std::int32_t alpha, render_param_t* render_param,
                   const pass_param_t& param) override;

    // The variant name of a direction index (mode 0 and index -1: the base).
    std::string variant_name(std::string_view base, std::int32_t index) const;
    // The direction mode the variants of the name give.
    std::int32_t mode_of(std::string_view base) const;

    // Kept by the field-pass drawing between frames (sprite_pass.h).
    placement_cache_t placement_cache;
    std::int32_t suffix_style = 0;  // 0: "%s_0"; 1: "%s_00"
    std::shared_ptr<graphics::ISprite> sprite_object;
    graphics::ISprite* current_sprite = nullptr;
    std::int32_t repeat_count = 0;
    std::int32_t screen_rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
    bool on_screen = false;
    math_vector3_t last_position{0, 0, 0};

private:
    // Chooses the direction for the name and finds the variant to play;
    // null (and the part stopped) when the sprite has none.
    const graphics::SpriteAnimation* resolve(std::string_view name);
    // Starts the animation at the start time; counted plays count the ends.
    void begin(const graphics::SpriteAnimation& animation, double start_seconds, bool loop, bool counted);
    static std::int32_t end_callback(graphics::ISprite* sprite, double seconds, void* data);
    // The screen rectangle of the sprite's cells; true when not empty.
    bool measure_screen_rect();
    bool pass_flag_ = false;
};

// An X-file model part.
class model_t : public holder_t {
public:
    class locater_t;

    // Takes one reference of the model (null: a part without a model).
    model_t(graphics::CModel* model, std::int32_t model_flag, bool fast_turn);
    ~model_t() override;

    void copy_sprites(std::vector<std::shared_ptr<graphics::ISprite>>& out) override;
    void reset_turn() override;
    std::unique_ptr<orvik::puppet::locater_t> find_locater(const std::weak_ptr<void>& owner,
                                                           std::string_view frame_name) override;
    double animation_length(std::string_view name) override;
    double exact_animation_length(std::string_view name) override;
    bool play(std::string_view name, bool random_phase) override;
    bool play_from(std::string_view name, double start) override;
    bool play_counted(std::string_view name, double start, std::int32_t count) override;
    void stop() override;
    bool needs_substeps() const override { return true; }
    void advance(double step) override;
    void draw(const draw_args_t& args, float& sort_priority) override;
    void draw_pass(const render_callback_param_t& pass, std::int32_t alpha, render_param_t* render_param,
                   const pass_param_t& param) override;

    // One native animation started on the mesh.
    struct history_entry_t {
        std::int32_t set = -1;
        double length = 0;
        std::int32_t start_flags = 0;
        double time_reached = 0;
    };
    static constexpr std::size_t history_limit = 10;
    static constexpr float snap_angle = 0.0017453292f;  // 0.1°

    graphics::CModel* loaded = nullptr;  // the load result
    graphics::CModel* model = nullptr;   // the working reference (the same one)
    std::int32_t model_flag = 0;
    std::int32_t repeat_count = 0;
    std::int32_t current_set = -1;
    math_vector3_t last_position{NAN, NAN, NAN};
    float last_scale[2] = {NAN, NAN};
    float last_yaw = NAN;
    float displayed_yaw = NAN;  // not-a-number: not placed yet
    float turn_rate = 5.0f;     // per second
    std::int32_t last_alpha = -1;
    std::deque<history_entry_t> history;

    // Start flags of a history entry.
    static constexpr std::int32_t start_looping = 0, start_stop_at_end = 1;

private:
    // Finds the set of the name; null when the model has none (the part
    // stopped).
    bool find_set(std::string_view name, std::int32_t& set, double& length);
    // Starts the set on the mesh with the cross-fade and the history.
    bool start_set(std::int32_t set, double length, double start_seconds, std::int32_t flags);
    // A period of a counted play ended.
    void period_end();
    // The current track's position on the mesh (0 without an animation).
    double track_position() const;
    bool counting_ = false;
    double current_length_ = 0;
    bool announced_ = false;  // the first set started has been logged
};

// An attach point at a frame of a model's mesh hierarchy.
class model_t::locater_t : public orvik::puppet::locater_t {
public:
    locater_t(std::weak_ptr<void> owner, graphics::D3DObjFrame* frame);
    const matrix_t* matrix() override;
    const math_vector3_t* position() override;
    const math_vector3_t* normal() override;
    const math_vector3_t* scale() override;
    const quaternion_t* rotation() override;
    const math_vector3_t* translation() override;
    bool decompose(math_vector3_t& scale, quaternion_t& rotation, math_vector3_t& translation) override;

private:
    std::weak_ptr<void> owner_;
    graphics::D3DObjFrame* frame_;
    math_vector3_t position_{0, 0, 0}, normal_{0, 0, -1}, scale_{1, 1, 1};
    quaternion_t rotation_{0, 0, 0, 1};
    math_vector3_t translation_{0, 0, 0};
};

// A part that shows one effect of the effect catalogue while the puppet is
// visible (alpha above 16), and drops it while it is not.
class effect_t : public holder_t {
public:
    // The request's id, variant and two extra values come from the creator;
    // the rest is filled when the effect is spawned.
    effect_t(std::int32_t effect_id, std::int32_t variant, float param_a, float param_b, bool keep_running);
    ~effect_t() override;

    void copy_sprites(std::vector<std::shared_ptr<graphics::ISprite>>& out) override;
    double animation_length(std::string_view) override { return 0; }
    double exact_animation_length(std::string_view) override { return 0; }
    bool play(std::string_view, bool) override { return false; }
    bool play_from(std::string_view, double) override { return false; }
    bool play_counted(std::string_view, double, std::int32_t) override { return false; }
    void stop() override {}
    void advance(double) override {}
    // Spawns, moves or drops the effect; always false.
    bool prepare_draw(const draw_args_t& args) override;
    void draw(const draw_args_t&, float&) override {}
    void draw_pass(const render_callback_param_t&, std::int32_t, render_param_t*, const pass_param_t&) override {}

    // Unregisters (when registered) and deletes the effect; the pending id
    // comes back from the saved one.
    void drop_effect();

    static constexpr std::uint32_t visible_alpha = 16;  // alpha above this shows the effect

    EffectRequest request;
    std::int32_t saved_id = 0;
    CEffect* effect = nullptr;  // owned
    bool keep_running = false;

private:
    // False when ClearEffects has deleted the effect with the table since it
    // was last seen registered; the pointer is then forgotten.
    bool effect_alive();
    std::uint32_t clear_count_ = 0;
    bool seen_registered_ = false;
};

// The part of a puppet of the kind letter: 'M' a model loaded from the
// puppet name, 'S' a sprite made from it, anything else a sprite without an
// object. `owner` is the live puppet; the object it points at becomes the
// model's drawing-callback argument.
std::unique_ptr<holder_t> make_holder(char kind, std::u16string_view name, bool fast_turn, std::int32_t model_flag,
                                      std::int32_t suffix_style, const std::weak_ptr<void>& owner);

// Which diagonal the part faces (see holder_t::facing_diagonal).
std::pair<std::int32_t, bool> facing_diagonal(holder_t& part);

}  // namespace orvik::puppet
