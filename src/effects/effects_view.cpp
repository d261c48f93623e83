/*
 * Builds a test scene for the effect engine from a JSON entry and reports how it went. MakeEffects
 * either hands the entry to the sequence or checks each part and builds one item that plays
 * sounds, quads, billboards, a ring, a fade, a light and spawned ids together. That item starts
 * the scene in its first update, spawns the listed ids in the second, and then advances the shared
 * effect table. Quads and rings raise and lower a shared counter as they are made and destroyed;
 * when it reaches zero and no fade or logic effect is left, the item logs its results and clears
 * the table.
 */
#include "effects/effects_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "effects/blocks/fades_lights.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/effects_sequence.h"
#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/development_view.h"
#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"
#include "platform/text.h"

namespace effects {

namespace {

namespace gpu = platform::gpu;

// One sound to play at the start. The delay is in seconds, and 100 percent is also the default
// when the entry leaves it out.
struct view_cue_t {
    std::string name;
    std::int32_t percent = 100;
    double delay = 0;
};

// A screen fade made in the view's first frame.
struct view_fade_t {
    // The colour is ARGB: white with an alpha of 0xC0, 192 of 255, so the scene stays visible
    // through the fade. Attack and release lie between 0 and 1, and the attack may not exceed the
    // release.
    std::uint32_t colour = 0xC0FFFFFFu;
    double seconds = 1.5, attack = 0.333, release = 0.666;
};

// An effect light made in the view's first frame, shining on a lit wall
// behind the test quads.
struct view_light_t {
    // Two units in front of the wall, which stands at depth 1, and on the camera's side, so the
    // light falls on the face whose normals point to the camera.
    float position[3] = {0, 1.5f, -1};
    std::uint32_t colour = 0xFFFFD8A0u;
    float radius = 6;
    double fade_in = 0.3, hold = 1.0, fade_out = 0.5;
};

// The layer of the screen fade, drawn last.
constexpr std::int32_t fade_layer = 8;

// One colour per layer, so that each quad tells its layer.
constexpr std::array<std::uint32_t, effect_kind_count> layer_colours = {
    0xFFE04040, 0xFFE0A040, 0xFFE0E040, 0xFF40E040, 0xFF40E0E0, 0xFF4060E0, 0xFFA040E0, 0xFFE040A0, 0xFFF0F0F0,
    0xFF808080, 0xFF804020, 0xFF208040, 0xFF204080, 0xFF802080, 0xFF808020, 0xFF208080, 0xFF000000};

// Opacity of a test quad over its life: in over the first fifth, held, out
// over the last fifth.
float quad_alpha(double time, double life) {
    // The two values are the fractions of the life where the fade in ends and the fade out begins.
    // With a life of 2 seconds the quad is fully opaque from 0.4 to 1.6 seconds.
    parameter_track_t<1> fade;
    fade.interpolator = TrackFadeInOut;
    fade.curve = EaseLinear;
    fade.first[0] = 0.2f;
    fade.second[0] = 0.8f;
    const float opaque = 1.0f;
    float alpha = opaque;
    (void)EvaluateTrack(&alpha, &opaque, time, life, fade);
    return alpha;
}

// A test effect: a coloured quad standing in the world at x, drawn in its
// layer until its life is over.
class CViewQuad final : public CEffect {
public:
    // The base class puts the quad in the effect table as it is built, so the caller need not keep
    // the pointer. The layer becomes the effect's kind, which Draw uses to pick the colour.
    CViewQuad(std::int32_t layer, float x, double life, std::shared_ptr<int> live)
        : CEffect(layer, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot), x_(x), life_(life),
          live_(std::move(live)) {
        ++*live_;
    }
    // Lowers the counter that tells the view how many of its test effects still live; without this
    // the view would never finish.
    ~CViewQuad() override {
        --*live_;
        Unregister();
    }

    // Returning false reports that the life is over, which happens as soon as the time equals it.
    bool Update(double) override {
        alpha_ = quad_alpha(time, life_);
        return time < life_;
    }

    bool Draw() override {
        gpu::device_t* device = orvik::graphic::Device();
        // Without a device there is nothing to draw, but the quad's life still runs on through
        // Update.
        if (!device) return true;
        struct vertex_t {
            float x, y, z;
            std::uint32_t diffuse;
        };
        // Keeps the colour of the layer and puts the present opacity in place of the top byte, so
        // the 0xFF of the table has no effect here.
        const std::uint32_t colour =
            (layer_colours[std::size_t(kind)] & 0x00FFFFFFu) | std::uint32_t(ColorByte(alpha_)) << 24;
        // The quad is 1.2 wide, and quads stand 1.6 apart, which leaves a gap of 0.4 between
        // neighbours.
        constexpr float half = 0.6f, low = 0.4f, high = 1.6f;
        // Top left, top right, bottom left, bottom right: the order in which a strip of two
        // triangles covers the rectangle.
        const vertex_t quad[4] = {{x_ - half, high, 0, colour},
                                  {x_ + half, high, 0, colour},
                                  {x_ - half, low, 0, colour},
                                  {x_ + half, low, 0, colour}};
        // The layer draw keeps the world transform and restores it after.
        (void)orvik::graphic::SetWorldTransform(platform::math::matrix_t::identity());
        using orvik::graphic::render_state_guard_t;
        // Culling is off, so the winding of the strip does not matter, and lighting is off so that
        // the vertex colours come through unchanged.
        const render_state_guard_t states[] = {{gpu::rs::lighting, 0},
                                               {gpu::rs::cullmode, gpu::cull::none},
                                               {gpu::rs::alphablendenable, 1},
                                               {gpu::rs::srcblend, gpu::blend::srcalpha},
                                               {gpu::rs::destblend, gpu::blend::invsrcalpha}};
        const orvik::graphic::fvf_guard_t format(gpu::fvf::xyz | gpu::fvf::diffuse);
        const orvik::graphic::texture_guard_t no_texture;
        (void)device->draw_primitive_up(gpu::pt::trianglestrip, 2, quad, sizeof quad[0]);
        return true;
    }

private:
    float x_;
    double life_;
    float alpha_ = 0.0f;
    // Shared with the view item, so the counter is still there if the quad is destroyed after the
    // item.
    std::shared_ptr<int> live_;
};

// A wall of small cells behind the test quads, lit by the device's lights
// (per vertex, so it is finely divided) over a dim ambient, facing the
// view's camera.
void draw_lit_wall() {
    // Must run after the effect lights have been applied to the device, as it draws with whatever
    // lights are set at that moment.
    gpu::device_t* device = orvik::graphic::Device();
    if (!device) return;
    struct vertex_t {
        float x, y, z;
        float nx, ny, nz;
    };
    // 24 columns of 0.5 reach from -6 to 6, and 10 rows from -1 to 4. Light is computed at the
    // corners, so larger cells would blur the edge of the light's reach.
    constexpr int columns = 24, rows = 10;
    constexpr float left = -6, bottom = -1, cell = 0.5f, depth = 1;
    // Built once, in the first call, and reused in later frames: 24 times 10 cells of 6 vertices
    // make 1440 vertices, or 480 triangles.
    static const std::vector<vertex_t> wall = [] {
        std::vector<vertex_t> v;
        v.reserve(std::size_t(columns) * rows * 6);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const float x0 = left + cell * float(column), x1 = x0 + cell;
                const float y0 = bottom + cell * float(row), y1 = y0 + cell;
                // Two triangles for the cell, split along the diagonal from its top right to its
                // bottom left corner.
                const float corners[6][2] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y1}, {x1, y0}, {x0, y0}};
                for (const auto& corner : corners) v.push_back({corner[0], corner[1], depth, 0, 0, -1});
            }
        return v;
    }();
    (void)orvik::graphic::SetWorldTransform(platform::math::matrix_t::identity());
    using orvik::graphic::render_state_guard_t;
    // The dim ambient keeps the wall faintly visible where no light reaches it, and blending is
    // off because the wall is the solid background.
    const render_state_guard_t states[] = {{gpu::rs::lighting, 1},
                                           {gpu::rs::ambient, 0xFF202020u},
                                           {gpu::rs::cullmode, gpu::cull::none},
                                           {gpu::rs::alphablendenable, 0}};
    // The material has no guard here, so it is saved and put back by hand, and put back only if
    // reading it succeeded.
    gpu::material_t before;
    const bool had_material = !gpu::failed(device->get_material(before));
    gpu::material_t grey;
    grey.diffuse = grey.ambient = {0.8f, 0.8f, 0.8f, 1.0f};
    (void)device->set_material(grey);
    const orvik::graphic::fvf_guard_t format(gpu::fvf::xyz | gpu::fvf::normal);
    const orvik::graphic::texture_guard_t no_texture;
    (void)device->draw_primitive_up(gpu::pt::trianglelist, std::uint32_t(wall.size() / 3), wall.data(),
                                    sizeof wall[0]);
    if (had_material) (void)device->set_material(before);
}

// Billboards of one effect picture, made in the view's first frame and
// living as long as the test effects: the sprite managers batch them, and
// the first frame that shows them logs how many indexed draws that took
// ("257 sprites in 2 draws": 256 quads fit one draw).
class view_sprites_t {
public:
    // The layer the billboards are drawn in; the view draws it even when the entry does not list
    // it.
    static constexpr std::int32_t kind = 5;

    // A count of 0 stands for an entry without "sprites"; Present, Describe and Start then have
    // nothing to do.
    view_sprites_t() = default;
    view_sprites_t(std::string texture, std::int32_t count) : texture_(std::move(texture)), count_(count) {}
    // Absent: {}; malformed: nothing (logged).
    static std::optional<view_sprites_t> Parse(const nlohmann::json& entry, const graphics::view_log_t& log) {
        // An empty value and no value differ for the caller: the first goes on without billboards,
        // the second refuses the whole entry.
        if (!entry.contains("sprites")) return view_sprites_t{};
        const nlohmann::json& s = entry["sprites"];
        // Anything but an object gives an empty texture name, which the test below refuses.
        const std::string texture = s.is_object() ? graphics::ViewEntryText(s, "texture") : std::string();
        const auto count = s.is_object() ? graphics::ViewEntryNumber(s, "count", 257, 1, 4096) : std::nullopt;
        // The count is read as a floating-point number, so a fraction such as 2.5 has to be
        // refused here before the cast would cut it to 2.
        if (texture.empty() || texture.size() > 64 || !count || *count != std::floor(*count)) {
            log("an effects entry's \"sprites\" have a \"texture\" of 1 to 64 bytes and a whole \"count\" from 1 "
                "to 4096");
            return std::nullopt;
        }
        return view_sprites_t(texture, std::int32_t(*count));
    }
    std::string Describe() const {
        return count_ ? std::to_string(count_) + " billboards of " + texture_ : std::string();
    }

    // A grid of small coloured balls in front of the test quads.
    void Start(double life) const {
        const std::u16string name = platform::text::utf8_to_utf16(texture_);
        // 19 columns of 0.5 span -4.5 to 4.5, and rows lie 0.25 apart. Sprite 20 falls in column 1
        // of row 1, at x -4 and y -0.25; the default 257 sprites fill 13 rows and 10 places of the
        // next. The depth of -0.5 is nearer the camera than the quads at 0.
        constexpr int columns = 19;
        constexpr float left = -4.5f, bottom = -0.5f, step = 0.5f, depth = -0.5f;
        const float size[2] = {0.12f, 0.12f};
        const float rect[4] = {0, 0, 1, 1};
        for (std::int32_t i = 0; i < count_; ++i) {
            const float position[3] = {left + step * float(i % columns), bottom + step * float(i / columns) * 0.5f,
                                       depth};
            SpriteInit init;
            // Cycles through the first nine layer colours merely for variety; the billboards all
            // stay in one layer.
            SpriteInit::Make(init, position, size, layer_colours[std::size_t(i % 9)], rect, 0);
            auto* sprite = new CBillboard(init, life, kind);
            sprite->depth_test = 0;
            // A sprite that is refused still belongs to this loop and must be deleted here; one
            // that is accepted is the manager's.
            if (!CVertexMgr::AddSpriteWithTexture(name.c_str(), sprite)) delete sprite;
        }
    }
    // Around the frame's layer draws: the sprites held, then the draws made.
    void BeforeDraw() {
        // Must be called before the frame's layers are drawn, with AfterDraw after them, since the
        // logged figure is the difference of two readings of a running counter.
        draws_before_ = SpriteDrawCount();
        // There may be no manager for this layer yet, which counts as no sprites held.
        const CVertexMgr* manager = SpriteManagers()[kind];
        held_ = manager ? std::int32_t(manager->sprites.size() - manager->free_slots.size()) : 0;
    }
    void AfterDraw(const graphics::view_log_t& log) {
        const std::uint64_t draws = SpriteDrawCount() - draws_before_;
        // Frames that hold or draw no sprites are passed over without using up the single log
        // line, so the line waits for the first frame that really shows some.
        if (logged_ || held_ == 0 || draws == 0) return;
        logged_ = true;
        log(std::to_string(held_) + " sprites in " + std::to_string(draws) + " draws");
    }
    bool Present() const { return count_ > 0; }

private:
    std::string texture_;
    std::int32_t count_ = 0;
    std::uint64_t draws_before_ = 0;
    std::int32_t held_ = 0;
    bool logged_ = false;
};

// --- the ring model ---

// A ring model made in the view's first frame: a turning, fading tube or
// cone standing at the middle, coloured from its top to its bottom.
struct view_ring_t {
    // These values are also the defaults when the entry leaves keys out. Both colours share the
    // same red, green and blue; the alpha falls from 0xFF at the top to 0x20 at the bottom, so the
    // ring thins out downwards.
    std::int32_t segments = 24;
    float top_radius = 1.2f, bottom_radius = 0.8f;
    std::uint32_t top = 0xFF60C0FFu, bottom = 0x2060C0FFu;
};

// An effect model that only adds itself to the view's counter of living test effects. It is made
// in layer 5, the one the view draws for a ring even when it is not listed.
class CViewRing final : public CEffectModel {
public:
    CViewRing(const EffectModelInit& init, double life, std::shared_ptr<int> live)
        : CEffectModel(init, life, 5), live_(std::move(live)) {
        ++*live_;
    }
    ~CViewRing() override { --*live_; }

private:
    std::shared_ptr<int> live_;
};

// Builds the ring and sets up its tracks. The pointer is not returned: after success the effect
// lives and ends on its own, and the view follows it through the counter.
void MakeViewRing(const view_ring_t& ring, double life, const std::shared_ptr<int>& live) {
    EffectModelInit init;
    init.position[1] = 0.2f;
    init.scale[1] = 1.6f;
    init.top_color = ring.top;
    init.bottom_color = ring.bottom;
    auto* model = new CViewRing(init, life, live);
    model->model.color = ring.top;
    // If the mesh cannot be built, deleting the model also takes it off the counter again, so the
    // view does not wait for a ring that was never shown.
    if (!model->model.BuildRing(ring.segments, ring.top_radius, ring.bottom_radius)) {
        delete model;
        return;
    }
    // The ramp is given as four floats for each end, while the entry holds packed colours.
    float top[4], bottom[4];
    ColorFloats(ring.top, top);
    ColorFloats(ring.bottom, bottom);
    (void)model->model.SetColorRamp(top, bottom, EaseLinear);
    model->rotation_track.interpolator = TrackVelocity1;
    model->rotation_track.curve = EaseLinear;
    // Over the default life of 2 seconds this turns the ring by 3 radians, a little under half a
    // turn.
    model->rotation_track.first[0] = 1.5f;  // radians per second
    // The same fractions as for the test quads, so that the ring and the quads fade in and out
    // together.
    model->alpha_track.interpolator = TrackFadeInOut;
    model->alpha_track.curve = EaseLinear;
    model->alpha_track.first[0] = 0.2f;
    model->alpha_track.second[0] = 0.8f;
}

// "ring": {"segments": 24, "top_radius": 1.2, "bottom_radius": 0.8,
// "top": "FF60C0FF", "bottom": "2060C0FF"}; false when it is not one.
bool ReadViewRing(const nlohmann::json& r, view_ring_t& out) {
    // The caller's values serve as defaults and are replaced only when every key is valid; on
    // false they are untouched.
    if (!r.is_object()) return false;
    const auto segments = graphics::ViewEntryNumber(r, "segments", out.segments, 3, 256);
    const auto top_radius = graphics::ViewEntryNumber(r, "top_radius", out.top_radius, 0, 100);
    const auto bottom_radius = graphics::ViewEntryNumber(r, "bottom_radius", out.bottom_radius, 0, 100);
    const auto top = graphics::ViewEntryColor(r, "top", out.top);
    const auto bottom = graphics::ViewEntryColor(r, "bottom", out.bottom);
    // The presence of the number is tested before it is read, and 24.5 segments are refused rather
    // than cut to 24.
    if (!segments || *segments != std::floor(*segments) || !top_radius || !bottom_radius || !top || !bottom)
        return false;
    out = {std::int32_t(*segments), float(*top_radius), float(*bottom_radius), *top, *bottom};
    return true;
}

// Runs the test scene through three flags that are set and never cleared: started_, spawned_ and
// finished_. Between start and finish, update advances the table and draw shows the chosen layers;
// after finish the item draws nothing more.
class effects_item_t final : public graphics::view_item_t {
public:
    effects_item_t(std::vector<view_cue_t> cues, std::vector<std::int32_t> layers, double life,
                   std::optional<view_fade_t> fade, std::optional<view_light_t> light, view_sprites_t sprites,
                   graphics::view_log_t log)
        : cues_(std::move(cues)),
          layers_(std::move(layers)),
          life_(life),
          fade_(fade),
          light_(light),
          sprites_(std::move(sprites)),
          log_(std::move(log)) {
        // Notes how often each cue had played before the view began, since the engine's counts run
        // on. A name listed twice is kept once, so finish reports it once; names_ and
        // plays_before_ must stay in step, index for index.
        for (const view_cue_t& cue : cues_) {
            if (std::find(names_.begin(), names_.end(), cue.name) != names_.end()) continue;
            names_.push_back(cue.name);
            plays_before_.push_back(EffectSoundPlayCount(platform::text::utf8_to_utf16(cue.name).c_str()));
        }
    }

    // The ring model shown with the test effects.
    void set_ring(const view_ring_t& ring) { ring_ = ring; }
    // The effect ids spawned in the first frame.
    void set_spawn(std::vector<std::int32_t> ids) { spawn_ = std::move(ids); }

    void update(double seconds) override {
        // The first update starts the scene and goes on to advance it in the same call, so sounds,
        // quads and billboards all begin together.
        if (!started_) {
            start();
        } else if (!spawned_) {
            // A frame later, so the first frame's sprite count is the
            // billboards' own.
            spawned_ = true;
            if (!spawn_.empty()) SpawnIds();
        }
        if (finished_) return;
        // The counter is read after this call, as effects that end in it lower the counter.
        // Effects of spawned ids in other kinds do not hold the view open; they are cut short when
        // finish clears the table.
        UpdateEffects(seconds);
        // The fade (kind 8) and the light (kind 16) end by themselves too.
        if (*live_ == 0 && Effects().kind_counts[effect_kind_logic] == 0 && Effects().kind_counts[fade_layer] == 0)
            finish();
    }

    void draw() override {
        if (!started_ || finished_) return;
        graphics::SetViewCamera({0, 2, -10}, {0, 1, 0}, 0.1f, 100.0f);
        sprites_.BeforeDraw();
        // Says whether the entry asked for a layer, so that layers drawn in any case are not drawn
        // twice.
        const auto listed = [this](std::int32_t layer) {
            return std::find(layers_.begin(), layers_.end(), layer) != layers_.end();
        };
        // The lights have to be put on the device before the wall is drawn, or the wall would not
        // show them. The wall comes ahead of the layers because those are blended over it.
        if (light_) {
            ApplyEffectLights();
            // A light may live without a device slot, shown by a negative index. The first slot
            // found is remembered for the final log, as the light is gone by then.
            for (const efEffect::CLight* light : efEffect::LivingEffectLights())
                if (light->slot.index >= 0 && lit_slot_ < 0) lit_slot_ = light->slot.index;
            draw_lit_wall();
        }
        for (std::int32_t layer : layers_) {
            // Kind 3 is drawn by the calls for layers 2 and 5; the fade's
            // layer last, below.
            if ((layer == 3 && (listed(2) || listed(5))) || layer == fade_layer) continue;
            DrawEffectLayer(layer, all_effect_groups);
        }
        // Billboards and the ring need layer 5 whether or not it is listed; the test keeps it from
        // being drawn a second time.
        if ((sprites_.Present() || ring_) && !listed(view_sprites_t::kind))
            DrawEffectLayer(view_sprites_t::kind, all_effect_groups);
        // Read before the last layer is drawn, so sprites of that layer do not enter the count.
        sprites_.AfterDraw(log_);
        // Also true without a fade when the entry lists layer 8, so that a test quad in that layer
        // is shown too.
        if (listed(fade_layer) || fade_) {
            // Blended over everything, as the 3D frame draws its last layer.
            using orvik::graphic::render_state_guard_t;
            const render_state_guard_t states[] = {{gpu::rs::alphablendenable, 1}, {gpu::rs::zenable, 0}};
            DrawEffectLayer(fade_layer, all_effect_groups);
        }
    }

private:
    // Creates everything but the spawned ids. Apart from the billboards, which their manager
    // takes, the objects report their end through the counter or the kind counts that update looks
    // at.
    void start() {
        started_ = true;
        const float spacing = 1.6f;
        // Centres the row of quads on x 0: three layers stand at -1.6, 0 and 1.6. With no layers
        // the value goes unused.
        const float first = -spacing * float(layers_.size() - 1) / 2;
        for (std::size_t i = 0; i < layers_.size(); ++i)
            new CViewQuad(layers_[i], first + spacing * float(i), life_, live_);
        sprites_.Start(life_);
        // Issued together: the same name twice in one frame sounds once.
        for (const view_cue_t& cue : cues_)
            (void)PlayEffectSound(platform::text::utf8_to_utf16(cue.name).c_str(), cue.percent, cue.delay);
        if (ring_) MakeViewRing(*ring_, life_, live_);
        if (fade_) (void)efEffect::MakeScreenFade(fade_->colour, fade_->seconds, fade_->attack, fade_->release);
        if (light_) {
            float colour[4];
            ColorFloats(light_->colour, colour);
            (void)efEffect::MakeLight(light_->position, colour, light_->radius, light_->fade_in, light_->hold,
                                      light_->fade_out);
        }
    }

    // Through the engine core's entry, as the battle spawns: a little in
    // front of the test quads, at scale 1.
    void SpawnIds() {
        // Collects the ids with a leading space each, so the log reads "spawned ids 57 58 (0
        // placeholders)".
        std::string listed;
        std::int32_t placeholders = 0;
        for (std::int32_t id : spawn_) {
            // A fresh request for each id, so nothing a recipe may do to one carries over. The
            // depth of -1 puts the effect nearer the camera than the quads.
            EffectRequest request;
            request.id = id;
            request.position[1] = 0.3f;
            request.position[2] = -1.0f;
            CEffect* made = SpawnRequestedEffect(request);
            // The view keeps nothing: a handed-over effect the table does
            // not own goes at once, one it owns ends by itself.
            if (made && !(made->flags & effect_registered)) delete made;
            if (!EffectIdHasRecipe(id)) ++placeholders;
            listed += " " + std::to_string(id);
        }
        log_("spawned ids" + listed + " (" + std::to_string(placeholders) + " placeholder" +
             (placeholders == 1 ? "" : "s") + ")");
    }

    // Takes its figures before clearing the table. The flag is set first, so neither update nor
    // draw reaches the scene again through this item.
    void finish() {
        finished_ = true;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // The count now less the count noted in the constructor: 4 now and 3 before means that
            // the cue played once here.
            const std::int32_t plays =
                EffectSoundPlayCount(platform::text::utf8_to_utf16(names_[i]).c_str()) - plays_before_[i];
            log_("cue " + names_[i] + " played " + std::to_string(plays) + " times");
        }
        if (light_)
            log_(lit_slot_ >= 0 ? "the light lit device slot " + std::to_string(lit_slot_)
                                : std::string("the light reached no device slot"));
        ClearEffectsAndReport(log_);
    }

    std::vector<view_cue_t> cues_;
    std::vector<std::int32_t> layers_;
    double life_;
    std::optional<view_fade_t> fade_;
    std::optional<view_light_t> light_;
    view_sprites_t sprites_;
    graphics::view_log_t log_;
    // Cue names without repeats, matched by index with the counts in plays_before_.
    std::vector<std::string> names_;
    std::vector<std::int32_t> plays_before_;
    std::optional<view_ring_t> ring_;
    std::vector<std::int32_t> spawn_;
    std::int32_t lit_slot_ = -1;  // the first device slot the light held
    // How many quads and rings are alive. Starts at 0 and is shared with each of them.
    std::shared_ptr<int> live_ = std::make_shared<int>(0);
    bool started_ = false, spawned_ = false, finished_ = false;
};

// Counted in bytes of UTF-8, so a name with accented letters may hold fewer than 64 characters.
constexpr std::size_t cue_name_limit = 64;
constexpr std::size_t spawn_limit = 64;

// Checks the entry part by part and builds the item at the end. The first malformed part is logged
// and gives null; since nothing is created in the effect table before the item's first update,
// there is nothing to undo.
std::unique_ptr<graphics::view_item_t> MakeEffects(const nlohmann::json& entry, const graphics::view_log_t& log) {
    // Ids in turn, each watched alone (effects_sequence.h).
    if (entry.contains("sequence")) return MakeEffectSequence(entry, log);
    std::vector<view_cue_t> cues;
    if (entry.contains("cues")) {
        if (!entry["cues"].is_array()) {
            log("an effects entry's \"cues\" is a list");
            return nullptr;
        }
        for (const nlohmann::json& c : entry["cues"]) {
            view_cue_t cue;
            cue.name = graphics::ViewEntryText(c, "name");
            const auto percent = graphics::ViewEntryNumber(c, "percent", 100, 0, 1000);
            const auto delay = graphics::ViewEntryNumber(c, "delay", 0, 0, 60);
            // Both numbers are tested here for presence, so they can be read without a check
            // below.
            if (cue.name.empty() || cue.name.size() > cue_name_limit || !percent || !delay) {
                log("a cue needs a \"name\" of 1 to 64 bytes, a \"percent\" from 0 to 1000 and a \"delay\" from 0 to "
                    "60 seconds");
                return nullptr;
            }
            cue.percent = std::int32_t(*percent);
            cue.delay = *delay;
            cues.push_back(std::move(cue));
        }
    }
    std::vector<std::int32_t> layers;
    if (entry.contains("layers")) {
        if (!entry["layers"].is_array()) {
            log("an effects entry's \"layers\" is a list");
            return nullptr;
        }
        for (const nlohmann::json& l : entry["layers"]) {
            // The range is tested on the 64-bit value before it is narrowed: 4294967296 would
            // otherwise turn into layer 0. The upper bound keeps test quads out of the logic kind,
            // which update watches to know when the light has ended.
            if (!l.is_number_integer() || l.get<std::int64_t>() < 0 || l.get<std::int64_t>() >= effect_kind_logic) {
                log("an effects entry's layers are whole numbers from 0 to 15");
                return nullptr;
            }
            layers.push_back(l.get<std::int32_t>());
        }
    }
    // One life for the quads, the billboards and the ring; the fade and the light bring their own
    // times and may keep the view open longer.
    const auto life = graphics::ViewEntryNumber(entry, "seconds", 2, 0.1, 60);
    if (!life) {
        log("an effects entry's \"seconds\" lie from 0.1 to 60");
        return nullptr;
    }
    std::optional<view_fade_t> fade;
    if (entry.contains("fade")) {
        const nlohmann::json& f = entry["fade"];
        const view_fade_t defaults;
        // If "fade" is not an object the colour stays empty, which is enough to refuse it below.
        const auto colour = f.is_object() ? graphics::ViewEntryColor(f, "colour", defaults.colour) : std::nullopt;
        const auto seconds = graphics::ViewEntryNumber(f, "seconds", defaults.seconds, 0.1, 60);
        const auto attack = graphics::ViewEntryNumber(f, "attack", defaults.attack, 0, 1);
        const auto release = graphics::ViewEntryNumber(f, "release", defaults.release, 0, 1);
        // The order matters: the values are compared only after all four are known to exist. Equal
        // attack and release are accepted.
        if (!colour || !seconds || !attack || !release || *attack > *release) {
            log("an effects entry's \"fade\" has a \"colour\" (ARGB), \"seconds\" from 0.1 to 60 and an "
                "\"attack\" and \"release\" from 0 to 1, the attack first");
            return nullptr;
        }
        fade = view_fade_t{*colour, *seconds, *attack, *release};
    }
    std::optional<view_light_t> light;
    if (entry.contains("light")) {
        const nlohmann::json& l = entry["light"];
        // Starts with the defaults. The position is written straight into it, the other values
        // only after everything has passed the test; on failure the whole object is dropped.
        view_light_t made;
        const auto colour = l.is_object() ? graphics::ViewEntryColor(l, "colour", made.colour) : std::nullopt;
        const auto radius = graphics::ViewEntryNumber(l, "radius", made.radius, 0, 1000);
        const auto fade_in = graphics::ViewEntryNumber(l, "fade_in", made.fade_in, 0, 60);
        const auto hold = graphics::ViewEntryNumber(l, "hold", made.hold, 0, 60);
        const auto fade_out = graphics::ViewEntryNumber(l, "fade_out", made.fade_out, 0, 60);
        bool placed = true;
        if (l.is_object() && l.contains("position")) placed = graphics::ViewPoint(l["position"], made.position);
        if (!colour || !radius || !fade_in || !hold || !fade_out || !placed) {
            log("an effects entry's \"light\" has a \"position\" of three numbers within 1000, a \"colour\" "
                "(ARGB), a \"radius\" from 0 to 1000 and a \"fade_in\", \"hold\" and \"fade_out\" from 0 to 60 "
                "seconds");
            return nullptr;
        }
        made.colour = *colour;
        made.radius = float(*radius);
        made.fade_in = *fade_in;
        made.hold = *hold;
        made.fade_out = *fade_out;
        light = made;
    }
    // No value means that the fault has been logged already, so this returns without a second
    // line.
    const std::optional<view_sprites_t> sprites = view_sprites_t::Parse(entry, log);
    if (!sprites) return nullptr;
    std::optional<view_ring_t> ring;
    if (entry.contains("ring")) {
        view_ring_t made;
        if (!ReadViewRing(entry["ring"], made)) {
            log("an effects entry's \"ring\" has whole \"segments\" from 3 to 256, a \"top_radius\" and "
                "\"bottom_radius\" from 0 to 100 and \"top\" and \"bottom\" colours (ARGB)");
            return nullptr;
        }
        ring = made;
    }
    std::vector<std::int32_t> spawn;
    if (entry.contains("spawn")) {
        const nlohmann::json& ids = entry["spawn"];
        // Stays true only while every id so far is valid, and the loop stops at the first that is
        // not. An empty list is accepted and spawns nothing.
        bool whole = ids.is_array() && ids.size() <= spawn_limit;
        for (std::size_t i = 0; whole && i < ids.size(); ++i) {
            // Compared as 64-bit numbers, so that an id too large for 32 bits is refused and not
            // cut down to another id.
            whole = ids[i].is_number_integer() && ids[i].get<std::int64_t>() >= INT32_MIN &&
                    ids[i].get<std::int64_t>() <= INT32_MAX;
            if (whole) spawn.push_back(ids[i].get<std::int32_t>());
        }
        if (!whole) {
            log("an effects entry's \"spawn\" is a list of up to 64 whole effect ids");
            return nullptr;
        }
    }
    // The log lines are written before the item is built, because cues and layers are moved into
    // it and would be empty afterwards.
    std::string listed;
    for (std::int32_t layer : layers) listed += " " + std::to_string(layer);
    log(std::to_string(cues.size()) + " cue(s), test effects in layers" + (listed.empty() ? " (none)" : listed));
    if (fade || light)
        log(std::string(fade ? "a screen fade" : "") + (fade && light ? " and " : "") +
            (light ? "a light over a lit wall" : ""));
    if (sprites->Present()) log(sprites->Describe());
    if (ring) log("a ring model of " + std::to_string(ring->segments) + " segments");
    auto item =
        std::make_unique<effects_item_t>(std::move(cues), std::move(layers), *life, fade, light, *sprites, log);
    // The ring and the ids are handed over after construction but before the first update, which
    // is when the item first looks at them.
    if (ring) item->set_ring(*ring);
    item->set_spawn(std::move(spawn));
    return item;
}

}  // namespace

// Ties the kind name "effects" to MakeEffects, so it has to be called before entries of that kind
// are read.
void RegisterEffectsViewKind() { graphics::RegisterViewKind("effects", MakeEffects); }

}  // namespace effects
