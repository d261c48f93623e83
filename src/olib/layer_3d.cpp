/*
 * Runs the 3D layer of a scene core. advance steps the environment, the field's models and the
 * effects; draw sets up the scene, walks the render nodes pass by pass and calls back for three
 * bands of the caller's own drawing. With a field map, the field's passes reach the layer through
 * field_pass_hook; without one, draw_plain_scene runs a fixed sequence. layer1_pending_ and
 * layer_callback_ carry the state of one draw into that hook. Shadows, render nodes and
 * environment are shared by the layers alive together.
 */
#include "olib/layer_3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "olib/effect_services.h"
#include "olib/field_capture.h"
#include "olib/log_stream.h"
#include "olib/process.h"

namespace orvik::core {

namespace gpu = platform::gpu;

namespace {

constexpr double radians_to_degrees = 57.29578;

// A weak "current" object under its own lock, shared by every layer alive
// at once.
template <typename T>
struct published_t {
    platform::critical_section_t section;
    std::weak_ptr<T> current;

    template <typename Make>
    std::shared_ptr<T> share_or_make(Make&& make) {
        // One lock covers both the test and the making, so two callers can't each make an object.
        // As current is weak, the object goes with its last holder and the next call makes a fresh
        // one.
        scoped_critical_section_t lock(section);
        if (std::shared_ptr<T> live = current.lock()) return live;
        std::shared_ptr<T> made = make();
        current = made;
        return made;
    }
    std::shared_ptr<T> get() {
        scoped_critical_section_t lock(section);
        return current.lock();
    }
};

published_t<SHADOW::shadows_t>& published_shadows() {
    static published_t<SHADOW::shadows_t> p;
    return p;
}

published_t<environment_t>& published_environment() {
    static published_t<environment_t> p;
    return p;
}

std::vector<std::weak_ptr<double>>& time_scales() {
    static std::vector<std::weak_ptr<double>> list;
    return list;
}

// The effect engine's spawn flag, set for a scope.
struct spawn_in_group_2_t {
    std::uint8_t saved = EffectSpawnGroup2;
    spawn_in_group_2_t() { EffectSpawnGroup2 = 1; }
    ~spawn_in_group_2_t() { EffectSpawnGroup2 = saved; }
};

void layer_3d_set_render_state(std::uint32_t state, std::uint32_t value) {
    if (gpu::device_t* d = graphic::Device()) d->set_render_state(state, value);
}

void set_default_world() { graphic::SetWorldTransform(*graphic::default_world_transform()); }

std::u16string widen(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

}  // namespace

// --- shadows, publication, time scale ---

void SHADOW::shadow_t::add_to_current_list(const std::shared_ptr<shadow_t>& self) {
    // Without a live list the shadow is simply not registered; it isn't kept for a later one.
    if (std::shared_ptr<shadows_t> list = current_shadow_list()) list->push_back(self);
}

std::shared_ptr<SHADOW::shadows_t> current_shadow_list() { return published_shadows().get(); }
std::shared_ptr<environment_t> current_environment() { return published_environment().get(); }

void add_time_scale(const std::weak_ptr<double>& factor) { time_scales().push_back(factor); }

double current_time_scale() {
    auto& list = time_scales();
    double scale = 1.0;
    for (std::size_t i = 0; i < list.size();) {
        std::shared_ptr<double> factor = list[i].lock();
        if (!factor) {
            // The last entry fills the gap and i stays put, so the moved entry is looked at next.
            // Order doesn't matter to a product.
            list[i] = std::move(list.back());
            list.pop_back();
            continue;
        }
        // A NaN factor is skipped, or it would turn the whole scale into NaN. Factors 0.5, NaN and
        // 0.5 give 0.25.
        if (!std::isnan(*factor)) scale *= *factor;
        ++i;
    }
    return scale;
}

// --- has_3d_t ---

std::pair<std::int32_t, std::int32_t> has_3d_t::band_range(LAYER band) {
    // The bands cover the whole 32-bit range without gap or overlap: -10 is still low, -9 to -1
    // are middle, and 0 is already high.
    switch (band) {
        case band_low: return {std::numeric_limits<std::int32_t>::min(), -10};
        case band_middle: return {-9, -1};
        case band_high: return {0, std::numeric_limits<std::int32_t>::max()};
    }
    throw std::invalid_argument("3D layer band");
}

has_3d_t::has_3d_t(core_t& owner) : layer(pre_shared::make_shared<implement_t>(0)), core(&owner) {
    layer_raw = layer.get();
    // These bare pointers stay good only while the layer is held, which the layer member sees to.
    environment = &layer->environment();
    renders = &layer->renders();
    shadows = &layer->shadows();
    owner.set_3d_layer(layer);
}

void has_3d_t::update_effects(double step) { UpdateEffects(step); }

// --- implement_t ---

has_3d_t::implement_t::implement_t(const std::shared_ptr<implement_t>& owner, int)
    : UpdateV2::node_t(owner),
      advancer::node_t(owner, advance_priority),
      inputter::node_t(owner, input_priority),
      shadows_(published_shadows().share_or_make([] { return std::make_shared<SHADOW::shadows_t>(); })),
      renders_([] {
          // Held from the look-up to the publishing, so layers made at the same time end up with
          // the same container.
          scoped_critical_section_t lock(UpdateV2::publication_section());
          std::shared_ptr<render::container_t> live = UpdateV2::current_render_container();
          if (!live) {
              live = std::make_shared<render::container_t>();
              UpdateV2::publish_render_container(live);
          }
          return live;
      }()),
      environment_(published_environment().share_or_make([] { return std::make_shared<environment_t>(); })),
      shadows_raw_(shadows_.get()),
      renders_raw_(renders_.get()),
      environment_raw_(environment_.get()) {}

has_3d_t::implement_t::~implement_t() {
    // The draw hooks carry this layer's address, so they come off before the models are released.
    clear_model_hooks();
    ClearEffects();
    // A layer whose field was replaced later may own the hook by now; only this layer's own entry
    // is cleared.
    if (FieldPassHook.context == this) FieldPassHook = {};
    environment_.reset();
    renders_.reset();
    shadows_.reset();
    for (CModel* model : models_)
        if (model) ModelService->release(model);
    models_.clear();
    field_map_.reset();
}

void has_3d_t::implement_t::attach(core_t& core) {
    owner_ = &core;
    advancer::container_t::attach(core.advancer_container(), *this);
    inputter::container_t::attach(core.inputter_container(), *this);
    if (debug_overlay::implement_t* overlay = core.debug_overlay())
        overlay->add_supplier(UpdateV2::node_t::shared_from_this_as<debug_overlay::supplier_t>());
}

void has_3d_t::implement_t::clear_model_hooks() {
    for (CModel* model : models_)
        if (model) ModelService->set_draw_hook(model, nullptr, nullptr);
}

// --- advance ---

void has_3d_t::implement_t::update_effect_sequence(double elapsed, double scale) {
    // At scale 1 a single sweep runs under the mask the caller left. Otherwise there are two
    // sweeps with complementary masks: 2 takes real time and -3, all the other bits, takes scaled
    // time. With 0.1 s elapsed and scale 0.5, the first group moves on by 0.1 s and the rest by
    // 0.05 s.
    if (scale == 1.0) {
        UpdateEffects(elapsed);
        return;
    }
    EffectUpdateMask = 2;
    UpdateEffects(elapsed);
    EffectUpdateMask = -3;
    UpdateEffects(elapsed * scale);
    EffectUpdateMask = -1;
}

void has_3d_t::implement_t::advance(const inputter::state_t& state) {
    const double scale = current_time_scale();
    const double step = state.paused ? state.elapsed : state.input_elapsed;
    environment_raw_->advance(step, base_step);

    std::int32_t mode = 0;  // normal
    // While a marker from hold_time is alive, the field's models aren't updated and the effects
    // run in the paused mode.
    if (!effect_pause_token_.expired()) {
        mode = effects_paused;
    } else {
        if (field_map_) field_map_->UpdateAllModels(scale * state.input_elapsed);
        CProcess* top = CProcess::Top();
        const CProcess* mine = owner_ ? owner_->process() : nullptr;
        // Only a foreign process on top counts: if the core's own process is the top one, its name
        // makes no difference.
        if (top && mine != top && top->IsNamed("Script")) mode = effects_under_script;
    }

    ScreenContext::Refresh();
    ApplyEffectLights();
    if (mode == 0) {
        update_effect_sequence(state.input_elapsed, scale);
    } else {
        // Both are globals, so they go back to their former values after the sweep.
        const std::uint8_t saved_flag = EffectSpawnGroup2;
        const std::int32_t saved_mask = EffectUpdateMask;
        EffectSpawnGroup2 = 1;
        EffectUpdateMask = mode;
        update_effect_sequence(state.input_elapsed, scale);
        EffectSpawnGroup2 = saved_flag;
        EffectUpdateMask = saved_mask;
    }
    ScreenContext::MarkStale();
}

// --- draw ---

render::render_state_t has_3d_t::implement_t::render_state(std::int32_t pass) const {
    return {&graphic::view_context().screen, pass, draw_counter_, fog_enabled_};
}

void has_3d_t::implement_t::render_pass(std::int32_t pass) { renders_raw_->walk_sorted(render_state(pass)); }

// The preset stays applied afterwards. Callers that need the former blending back wrap the call in
// a guard, as field_pass_hook does.
void has_3d_t::implement_t::render_pass(std::int32_t pass, int preset) {
    graphic::blend_ex_preset(preset)->apply();
    set_default_world();
    render_pass(pass);
}

void has_3d_t::implement_t::draw(core_t&, const std::function<void()>& pre_draw,
                                 const std::function<void(std::int32_t, std::int32_t)>& band) {
    draw(pre_draw, [&band](LAYER layer) {
        const auto [low, high] = band_range(layer);
        band(low, high);
    });
}

void has_3d_t::implement_t::draw(const std::function<void()>& pre_draw, const std::function<void(LAYER)>& band) {
    spawn_in_group_2_t spawn;
    graphic::scene_state_snapshot_t snapshot;
    graphic::blend_ex_guard_t blend;

    environment_raw_->apply();
    const FieldDefinition& definition = environment_raw_->block().current;
    CFieldMap::LoadMeshExtension(definition);
    definition.ApplyAmbient();
    layer_3d_set_render_state(gpu::rs::specularenable, definition.specular);
    definition.ApplyFog();
    graphic::view_context().refresh();

    // Goes up once per draw, and the states built by render_state carry it to the nodes, so passes
    // of the same draw show the same number.
    ++draw_counter_;
    render::render_state_t prepare_state;
    prepare_state.screen = &graphic::view_context().screen;
    // The preparing walk comes before pre_draw and the sorted passes. Its state carries only the
    // screen; pass, counter and fog keep their defaults.
    renders_raw_->walk(prepare_state);

    pre_draw();

    // The middle band is due once per draw. Field pass 13 or draw_plain_scene draws it at its
    // proper depth in the sequence and clears this mark; if neither did, draw does so just before
    // the high band.
    layer1_pending_ = true;
    graphic::render_state_guard_t fog(gpu::rs::fogenable);
    // Read after ApplyFog, so this is the fog setting of the current field definition. The passes
    // get it through render_state.
    fog_enabled_ = fog.read() && fog.saved() != 0;

    ScreenContext::Refresh();
    ApplyEffectLights();

    if (field_map_) {
        // The hook receives only a context pointer, so the band callback has to be reachable
        // through the layer while the field renders.
        layer_callback_ = band;
        const graphic::viewport_t& v = back_buffer_viewport();
        const rect32_t target{0, 0, static_cast<std::int32_t>(v.width), static_cast<std::int32_t>(v.height)};
        // The callback refers to the core's draw: it is kept for this draw only.
        struct forget_t {
            std::function<void(LAYER)>& callback;
            ~forget_t() { callback = nullptr; }
        } forget{layer_callback_};
        field_map_->RenderPasses(definition, target);
    } else {
        draw_plain_scene(band);
    }

    if (layer1_pending_) {
        layer1_pending_ = false;
        band(band_middle);
    }
    band(band_high);

    {
        // Effects drawn over everything.
        graphic::render_state_guard_t states[] = {
            {gpu::rs::alphatestenable, 0},   {gpu::rs::alphablendenable, 1},
            {gpu::rs::srcblend, gpu::blend::srcalpha}, {gpu::rs::destblend, gpu::blend::invsrcalpha},
            {gpu::rs::fogenable, 0},         {gpu::rs::lighting, 0},
            {gpu::rs::specularenable, 0},    {gpu::rs::zenable, 0},
            {gpu::rs::zwriteenable, 0},      {gpu::rs::cullmode, gpu::cull::none},
        };
        set_default_world();
        DrawEffectLayer(8, all_effect_groups);
    }

    ScreenContext::MarkStale();
    draw_hold_.reset();
}

void has_3d_t::implement_t::draw_plain_scene(const std::function<void(LAYER)>& band) {
    graphic::transform_guard_t world(graphic::transform_world);
    graphic::blend_ex_guard_t blend;
    // Blending goes on for pass 1, off for passes 0 and 2, and on again for the rest. The low band
    // sits between the two groups, over the unblended scene and under the blended passes.
    layer_3d_set_render_state(gpu::rs::alphablendenable, 1);
    {
        graphic::render_state_guard_t states[] = {
            {gpu::rs::zfunc, gpu::cmp::lessequal}, {gpu::rs::zenable, 1},         {gpu::rs::zwriteenable, 0},
            {gpu::rs::alphatestenable, 0},         {gpu::rs::fogenable, fog_enabled_ ? 1u : 0u},
        };
        WorldTransformSaver default_world;
        render_pass(1);
    }
    layer_3d_set_render_state(gpu::rs::alphablendenable, 0);
    render_pass(0, 1);
    DrawEffectLayer(0, all_effect_groups);
    render_pass(2, 1);
    DrawEffectLayer(0, all_effect_groups);
    layer_3d_set_render_state(gpu::rs::alphablendenable, 1);

    band(band_low);

    render_pass(3, 5);
    render_pass(4, 3);
    DrawEffectLayer(6, all_effect_groups);
    render_pass(5, 1);
    DrawEffectLayer(2, all_effect_groups);
    render_pass(6, 1);
    if (layer1_pending_) {
        layer1_pending_ = false;
        band(band_middle);
    }
    {
        // Sprites drawn in place of their pass 2 register with the capture.
        field_capture_scope_t capture(7);
        render_pass(7, 2);
    }
    DrawEffectLayer(5, all_effect_groups);
    // Passes 8 and 9 share one preset and world transform, so these are set once here and not by
    // each pass.
    graphic::blend_ex_preset(1)->apply();
    set_default_world();
    render_pass(8);
    render_pass(9);
}

// --- the field's passes ---

bool has_3d_t::implement_t::field_pass_hook(void* context, std::int32_t pass, std::uint32_t flags) {
    auto& self = *static_cast<implement_t*>(context);
    // The scene is drawn at field pass 1 or 5, whichever scene_pass_ names; the other one is
    // ignored.
    const bool scene_pass = (pass == 1 || pass == 5) && pass == self.scene_pass_;
    // Runs with flags set are turned away, except the scene pass with the camera flag. Without
    // this, the blended passes and bands would be drawn again in such a run.
    if (flags != 0 && !(scene_pass && (flags & camera_pass_flag))) return true;
    // Leaves before the guards below, so passes without work here touch no global state.
    if (!scene_pass && pass != 6 && pass != 9 && pass != 10 && pass != 13 && pass != 14 && pass != 15) return true;

    spawn_in_group_2_t spawn;
    WorldTransformSaver world;
    // A preset used by a row is captured and put back afterwards.
    const auto with_preset = [&self](int preset, std::int32_t render, std::int32_t effect_layer) {
        graphic::blend_ex_guard_t blend(preset);
        set_default_world();
        self.render_pass(render);
        if (effect_layer >= 0) DrawEffectLayer(effect_layer, all_effect_groups);
    };
    if (scene_pass) {
        self.draw_scene_pass(flags);
        return true;
    }
    // The rows pair render passes with the same presets as draw_plain_scene, but the order follows
    // the field: render pass 4 hangs on field pass 14 instead of following pass 3 directly. An
    // effect layer of -1 means no effects after the pass.
    switch (pass) {
        case 6: with_preset(5, 3, -1); break;
        case 9: with_preset(1, 5, 2); break;
        case 10: with_preset(1, 6, -1); break;
        case 13:
            // The callback is empty outside draw, and calling an empty std::function would throw;
            // the mark then stays set.
            if (self.layer1_pending_ && self.layer_callback_) {
                self.layer1_pending_ = false;
                self.layer_callback_(band_middle);
            }
            {
                // Sprites drawn in place of their pass 2 register with the capture.
                field_capture_scope_t capture(7);
                with_preset(2, 7, 5);
            }
            break;
        case 14: with_preset(3, 4, 6); break;
        case 15: {
            graphic::blend_ex_guard_t blend(1);
            self.render_pass(8);
            self.render_pass(9);
            break;
        }
        default: break;
    }
    return true;
}

void has_3d_t::implement_t::draw_scene_pass(std::uint32_t flags) {
    if (flags & camera_pass_flag) {
        // The scene once more through the environment's own camera.
        graphic::camera_cache_guard_t camera;
        graphic::render_state_guard_t alpha(gpu::rs::alphablendenable, 0);
        graphic::blend_ex_guard_t blend(1);
        graphic::transform_guard_t view(graphic::transform_view);
        graphic::transform_guard_t projection(graphic::transform_projection);
        graphic::set_view(environment_raw_->screen().view);
        graphic::set_projection(environment_raw_->screen().projection);
        graphic::transform_guard_t world(graphic::transform_world);
        // Has to wait until both view and projection are set, as the derived camera values follow
        // from them. This run draws only pass 0, with no shadows, effects or bands.
        graphic::UpdateCameraDerived();
        render_pass(0);
        return;
    }
    graphic::render_state_guard_t alpha(gpu::rs::alphablendenable, 1);
    graphic::blend_ex_guard_t blend(1);
    if (!shadows_raw_->empty()) draw_shadows();
    {
        // Blending is off for pass 2 and its effects only; the guard ends with the block, so the
        // low band is drawn with blending on again.
        graphic::render_state_guard_t opaque(gpu::rs::alphablendenable, 0);
        set_default_world();
        render_pass(2);
        DrawEffectLayer(0, all_effect_groups);
    }
    if (layer_callback_) layer_callback_(band_low);
}

void has_3d_t::implement_t::draw_shadows() {
    graphic::blend_ex_guard_t blend(3);
    graphic::blend_guard_t plain(6);
    graphic::render_state_guard_t states[] = {
        {gpu::rs::alphablendenable, 1}, {gpu::rs::alphatestenable, 0}, {gpu::rs::zfunc, gpu::cmp::lessequal},
        {gpu::rs::zenable, 1},          {gpu::rs::zwriteenable, 0},
    };
    const render::render_state_t state = render_state(1);
    auto& list = *shadows_raw_;
    // Dead shadows are dropped on the way; i stays put after an erase, since the next entry has
    // moved into its place. The lock keeps a shadow alive while it draws, and indexing afresh each
    // time allows the list to grow meanwhile.
    for (std::size_t i = 0; i < list.size();) {
        if (std::shared_ptr<SHADOW::shadow_t> shadow = list[i].lock()) {
            shadow->draw(state);
            ++i;
        } else {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

// --- the field ---

bool has_3d_t::implement_t::replace_field(const std::function<bool(field_work_t&)>& loader) {
    // The old models lose their hooks and are released before the loader can add new ones to the
    // list.
    for (CModel* model : models_) {
        if (!model) continue;
        ModelService->set_draw_hook(model, nullptr, nullptr);
        ModelService->release(model);
    }
    models_.clear();

    field_map_.reset();
    // The map is given back through Release, not delete. If none could be made, field_map_ stays
    // empty and draw falls back to the plain scene.
    if (CFieldMap* made = FieldMapService->make_field_map()) field_map_.reset(made, [](CFieldMap* f) { f->Release(); });

    bool result = false;
    if (loader) {
        field_work_t work{environment_raw_->block(), field_map_, models_};
        result = loader(work);
    }
    // Runs after the loader so that a definition it has loaded takes effect, and also when the
    // loader failed or there was none.
    environment_raw_->apply_definition();
    // The loader may leave null entries; they go now because the loop below does not test for
    // them.
    std::erase(models_, nullptr);

    for (CModel* model : models_) {
        if (!ModelService->has_animation_controller(model)) continue;
        const graphic::result_t hr = ModelService->set_animation(model, 0, 0.0);
        // A failure is only logged: the model stays in the list without its starting animation.
        if (gpu::failed(hr)) {
            const std::u16string name = ModelService->object_name(model);
            DebugPrintf("%s: %s \"%S:%s\"", "D3DObject::SetAnimation", graphic::ResultName(hr),
                        name.empty() ? u"(no name)" : name.c_str(), "(NULL)");
        }
    }

    FieldPassHook = {&implement_t::field_pass_hook, this};
    if (field_map_) register_pickable_field(field_map_);
    return result;
}

// --- inverted field colours ---

std::shared_ptr<std::optional<graphic::auto_invert_texture01_t>> has_3d_t::implement_t::invert_field_colours() {
    // Callers share one live inversion. It ends when the last of them lets go: the models keep
    // their hooks, but model_hook finds nothing to lock and returns at once.
    if (auto live = inversion_.lock()) return live;
    auto inversion = std::make_shared<std::optional<graphic::auto_invert_texture01_t>>();
    inversion_ = inversion;
    for (CModel* model : models_)
        if (model) ModelService->set_draw_hook(model, &implement_t::model_hook, this);
    return inversion;
}

std::shared_ptr<void> has_3d_t::implement_t::hold_time() {
    // The marker's value means nothing; only its lifetime counts. Several holders share it, and
    // the pause lasts until the last one is gone.
    if (std::shared_ptr<void> live = effect_pause_token_.lock()) return live;
    std::shared_ptr<void> marker = std::make_shared<std::int32_t>(0);
    effect_pause_token_ = marker;
    return marker;
}

std::int32_t has_3d_t::implement_t::model_hook(CModel*, std::int32_t active, std::int32_t kind, std::int32_t,
                                               std::uint32_t, std::uintptr_t, void* context) {
    auto& self = *static_cast<implement_t*>(context);
    std::shared_ptr<std::optional<graphic::auto_invert_texture01_t>> inversion = self.inversion_.lock();
    if (!inversion) return 0;
    // Emptied before a new one is made, so the earlier inversion is undone before the next one
    // takes hold. Steps of another kind, or with active at 0, leave it empty.
    inversion->reset();
    const bool textured_step = kind == 1 || kind == 2 || kind == 3 || (kind >= 8 && kind <= 11);
    if (active != 0 && textured_step) inversion->emplace();
    return 0;
}

// --- debug lines ---

const char16_t* has_3d_t::implement_t::line(std::int32_t index) {
    if (index < 0 || index > 2) return nullptr;
    char text[512];
    const FieldDefinition& d = environment_raw_->block().current;
    if (index == 0) {
        const graphic::raw_camera_t& c = d.camera;
        // The eye starts at the camera distance behind the origin, is turned by pitch and then
        // yaw, and moves to the target. With no rotation, a distance of 10 and a target of
        // (1,2,3), it lies at (1,2,-7).
        const graphic::vector3_t eye =
            platform::math::transform_coord({0, 0, -c.distance},
                                            platform::math::rotation_x(c.pitch) * platform::math::rotation_y(c.yaw)) +
            graphic::vector3_t{c.x, c.y, c.z};
        std::snprintf(text, sizeof text, "At(%f,%f,%f)  Axis:%f Angle:%f Dis:%f  Orth(%f,%f,%f)", c.x, c.y, c.z,
                      c.yaw * radians_to_degrees, c.pitch * radians_to_degrees, c.distance, eye.x, eye.y, eye.z);
    } else if (index == 1) {
        const FLDPERS& p = d.perspective;
        std::snprintf(text, sizeof text, "Fov:%f Aspect:%f Near:%f Far:%f", p.field_of_view * radians_to_degrees,
                      p.aspect, p.near_z, p.far_z);
    } else {
        graphic::viewport_t v;
        if (gpu::device_t* device = graphic::Device()) device->get_viewport(v);
        std::snprintf(text, sizeof text, "Viewport X:%u Y:%u Width:%u Height:%u MinZ:%f MaxZ:%f", v.x, v.y, v.width,
                      v.height, v.min_z, v.max_z);
    }
    // The layer keeps the text, so the returned pointer stays good only until the same index is
    // asked for again or the layer goes.
    lines_[static_cast<std::size_t>(index)] = widen(text);
    return lines_[static_cast<std::size_t>(index)].c_str();
}

}  // namespace orvik::core
