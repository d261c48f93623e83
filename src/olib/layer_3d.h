// The 3D layer of a scene core: a field map with its placed models, the
// shared camera environment, the render container, the shadow list and the
// per-step upkeep of the 3D clock and the visual effects. When the core
// draws, the layer draws the 3D scene in fixed passes and calls the core
// back for its 2D draw nodes in three priority bands between and after
// them. The render container, the shadow list and the environment are
// published process-wide while a layer lives, so two layers alive at once
// share them. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "olib/camera_env.h"
#include "olib/debug_overlay.h"
#include "olib/device_guards.h"
#include "olib/field_services.h"
#include "olib/scene_core.h"
#include "olib/update_v2.h"

namespace orvik::render {

// What every render node is given.
struct render_state_t {
    const graphic::screen_context_t* screen = nullptr;  // the 3D view record's
    std::int32_t pass = 0;                               // 0 to 9
    std::int32_t draw_counter = 0;
    bool fog = false;
};

}  // namespace orvik::render

namespace orvik::core {

namespace SHADOW {

// A shadow adds itself to the current shadow list when made; the list holds
// it weakly.
class shadow_t : public virtual virtual_t {
public:
    virtual void draw(const render::render_state_t& state) = 0;

protected:
    template <typename T>
    explicit shadow_t(const std::shared_ptr<T>& owner) {
        add_to_current_list(std::shared_ptr<shadow_t>(owner, this));
    }

private:
    static void add_to_current_list(const std::shared_ptr<shadow_t>& self);
};

using shadows_t = std::vector<std::weak_ptr<shadow_t>>;

}  // namespace SHADOW

// The published objects of the live 3D layers (empty while none lives).
std::shared_ptr<SHADOW::shadows_t> current_shadow_list();
std::shared_ptr<environment_t> current_environment();

// The process-wide time scale: the product of the live registered factors
// (1.0 with none); a NaN factor is left out, a dead entry is dropped.
void add_time_scale(const std::weak_ptr<double>& factor);
double current_time_scale();

// What a field loader fills: the source definition in the environment
// block, the meshes of the new field map and the models.
struct field_work_t {
    environment_block_t& environment;
    std::shared_ptr<CFieldMap>& field_map;
    std::vector<CModel*>& models;
};

class has_3d_t {
public:
    // The bands of the core's draw nodes the layer asks for, by priority.
    enum LAYER : std::int32_t { band_low = 0, band_middle = 1, band_high = 2 };
    static std::pair<std::int32_t, std::int32_t> band_range(LAYER band);

    class implement_t;

    // Makes the layer and hands it to the core, which attaches it when
    // activated.
    explicit has_3d_t(core_t& core);
    virtual ~has_3d_t() = default;
    has_3d_t(const has_3d_t&) = delete;
    has_3d_t& operator=(const has_3d_t&) = delete;

    // The effect engine's step, for the field objects.
    static void update_effects(double step);

    std::shared_ptr<implement_t> layer;
    implement_t* layer_raw = nullptr;
    core_t* core = nullptr;
    environment_t* environment = nullptr;
    render::container_t* renders = nullptr;
    SHADOW::shadows_t* shadows = nullptr;
};

class has_3d_t::implement_t : public advancer::node_t,
                              public inputter::node_t,
                              public debug_overlay::supplier_t,
                              public layer_3d_i {
public:
    static constexpr std::int32_t advance_priority = 2147483646;
    static constexpr std::int32_t input_priority = -2147483647;
    static constexpr double base_step = 0.016666666666666666;
    static constexpr std::uint32_t camera_pass_flag = 0x04000000u;
    // The effect update modes besides the normal one.
    static constexpr std::int32_t effects_paused = 2, effects_under_script = 2147483647;

    // The extra argument of the factory is not used.
    explicit implement_t(const std::shared_ptr<implement_t>& owner, int unused = 0);
    ~implement_t() override;

    // Inserts the layer into the core's advancer and inputter containers.
    void attach(core_t& core) override;
    // The core's draw: band ranges from LAYER.
    void draw(core_t& core, const std::function<void()>& pre_draw,
              const std::function<void(std::int32_t low, std::int32_t high)>& band) override;
    // The 3D scene with the core's callbacks (an empty one throws
    // std::bad_function_call when its turn comes).
    void draw(const std::function<void()>& pre_draw, const std::function<void(LAYER)>& band);

    void advance(const inputter::state_t& state) override;
    void release() override {}
    void input(const inputter::state_t&) override {}
    // Camera (0), perspective (1) and viewport (2); null for other indexes.
    const char16_t* line(std::int32_t index) override;

    // Drops the models and the field map, makes an empty field map, lets the
    // loader fill it, applies the loaded definition to the camera and
    // becomes the field-pass hook; the loader's result (false without one).
    bool replace_field(const std::function<bool(field_work_t&)>& loader);

    // Switches the field models to the inverted texture colour while the
    // returned object lives. While an earlier one lives it is returned
    // again, and the models' hooks are not set a second time.
    std::shared_ptr<std::optional<graphic::auto_invert_texture01_t>> invert_field_colours();
    // The layer holds time while the returned marker lives: the live pause
    // token when there is one, else a new one (an integer 0) that becomes it.
    std::shared_ptr<void> hold_time();

    // While the token lives the effects advance in the paused mode.
    void set_effect_pause_token(std::weak_ptr<void> token) { effect_pause_token_ = std::move(token); }
    // The layer holds time: a pause token lives.
    bool holds_time() const noexcept { return !effect_pause_token_.expired(); }
    // The field pass (1 or 5) in which the scene proper is drawn.
    void set_scene_pass(std::int32_t pass) { scene_pass_ = pass; }
    // Kept until the end of the next draw.
    void hold_until_drawn(std::shared_ptr<void> object) { draw_hold_ = std::move(object); }

    core_t* owner() const noexcept { return owner_; }
    const std::shared_ptr<CFieldMap>& field_map() const noexcept { return field_map_; }
    const std::vector<CModel*>& models() const noexcept { return models_; }
    environment_t& environment() const noexcept { return *environment_raw_; }
    render::container_t& renders() const noexcept { return *renders_raw_; }
    SHADOW::shadows_t& shadows() const noexcept { return *shadows_raw_; }
    std::int32_t draw_counter() const noexcept { return draw_counter_; }
    bool fog_enabled() const noexcept { return fog_enabled_; }

private:
    static bool field_pass_hook(void* context, std::int32_t pass, std::uint32_t flags);
    // A model's draw hook (the phase is the active flag, the pass the
    // drawing step's kind).
    static std::int32_t model_hook(CModel* model, std::int32_t active, std::int32_t kind, std::int32_t layer,
                                   std::uint32_t mask, std::uintptr_t draw_context, void* context);

    render::render_state_t render_state(std::int32_t pass) const;
    // Walks the render nodes' pass.
    void render_pass(std::int32_t pass);
    // Preset applied, default world, the pass.
    void render_pass(std::int32_t pass, int preset);
    void draw_plain_scene(const std::function<void(LAYER)>& band);
    void draw_scene_pass(std::uint32_t flags);
    void draw_shadows();
    void update_effect_sequence(double elapsed, double scale);
    void clear_model_hooks();

    core_t* owner_ = nullptr;
    std::shared_ptr<CFieldMap> field_map_;
    std::vector<CModel*> models_;
    bool fog_enabled_ = false;
    std::function<void(LAYER)> layer_callback_;
    std::int32_t draw_counter_ = 0;
    bool layer1_pending_ = false;
    std::array<std::u16string, 3> lines_;
    std::int32_t scene_pass_ = 1;
    std::weak_ptr<void> effect_pause_token_;
    std::weak_ptr<std::optional<graphic::auto_invert_texture01_t>> inversion_;
    std::shared_ptr<SHADOW::shadows_t> shadows_;
    std::shared_ptr<render::container_t> renders_;
    std::shared_ptr<environment_t> environment_;
    SHADOW::shadows_t* shadows_raw_;
    render::container_t* renders_raw_;
    environment_t* environment_raw_;
    std::shared_ptr<void> draw_hold_;
};

}  // namespace orvik::core
