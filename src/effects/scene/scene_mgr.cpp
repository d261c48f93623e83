/*
 * Runs a particle stream under its own camera as a single effect. The scene service creates the
 * scene on demand and calls LoadParticleTexture, which loads the picture, switches updating and
 * drawing on and may run warm-up steps. Update moves the camera clock, counts the emissions due in
 * the step, fills dead or new billboards through EmitParticle and BuildParticle, then advances the
 * alive ones; Draw turns those into screen quads sent in batches. Both work inside a camera swap
 * that restores the device's transforms on exit. An alive flag on each billboard decides whether
 * it is advanced, drawn or reused.
 */
#include "effects/scene/scene_mgr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "app/d3d_application.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/random_helpers.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/random.h"
#include "platform/gpu.h"
#include "platform/math.h"
#include "platform/path.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

constexpr float pi = 3.14159265f;
constexpr float default_field_of_view = 1.0471976f;  // 60 degrees
// 256 quads of 4 vertices make 1024 vertices, so the highest index is 1023 and 16-bit indices are
// enough.
constexpr std::uint32_t batch_quads = 256;
constexpr std::uint32_t batch_vertices = batch_quads * 4;

// Indexed by the settings' mode. A warm start of mode 0 is 150 steps of 0.1 s, or 15 s; at density
// 1 and with the clock at 0 each step emits 0.1 / 0.05 = 2 particles, 300 in all.
const scene_mode_t scene_modes[4] = {
    {0.05, 150, {50, 50, 50, -50}, u"ball_02"},
    {0.1, 50, {50, 20, 50, -20}, u"firefly"},
    {0.05, 150, {50, 50, 50, -50}, u"ball_02"},
    {0.005, 10, {50, 50, 50, -50}, u"ball_02"},
};

float unit() { return random_float({0.0f, 1.0f}); }

// Each channel must already lie within 0 to 255: nothing is masked, so a larger value would spill
// into the channel above. For example 128, 200, 100, 40 packs to 0x80C86428.
std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The scene's own camera and projection, in force while it lives; the
// stored world, view and projection go back to the device afterwards.
class scene_camera_swap_t {
public:
    // The three matrices are saved first, because the calls below replace them. The screen context
    // and the lights are refreshed last, once the new view and projection are set.
    explicit scene_camera_swap_t(CSceneMgr& scene) {
        orvik::graphic::device_cache_t& cache = orvik::graphic::DeviceCache();
        world_ = cache.world;
        view_ = cache.view;
        projection_ = cache.projection;
        scene.UpdateCamera();
        const float fov = SceneFieldOfView == 0 ? default_field_of_view : SceneFieldOfView;
        // The casts come before the division, so 1280 by 720 gives about 1.78 and not the integer
        // 1. A height of 0 gives 1 instead of a division by zero.
        const float aspect = ScreenHeight == 0 ? 1.0f : float(ScreenWidth) / float(ScreenHeight);
        shell::SetProjectionFov(fov, aspect, 1.0f, 2000.0f);
        ScreenContext::Refresh();
        ApplyEffectLights();
    }
    // Runs on whichever way the owning scope is left. The refresh calls are repeated here so that
    // the screen context and the lights follow the restored matrices.
    ~scene_camera_swap_t() {
        shell::D3D_SetTransform(gpu::ts::world, world_);
        shell::D3D_SetTransform(gpu::ts::view, view_);
        shell::D3D_SetTransform(gpu::ts::projection, projection_);
        ScreenContext::Refresh();
        ApplyEffectLights();
    }
    scene_camera_swap_t(const scene_camera_swap_t&) = delete;
    scene_camera_swap_t& operator=(const scene_camera_swap_t&) = delete;

private:
    math::matrix_t world_, view_, projection_;
};

// A quotient counted from 0: NaN and negatives are 0.
double whole_intervals(double time, double interval) {
    const double q = time / interval;
    return q > 0 ? std::trunc(q) : 0;
}

// Holds no state of its own: each call looks at CurrentScene afresh, so the service can be
// installed before a scene exists. Without a scene the queries answer false and the setters do
// nothing; exec is the call that creates one.
class scene_service_impl_t final : public scene_service_t {
public:
    bool exists() override { return CurrentScene != nullptr; }
    bool active() override { return CurrentScene && CurrentScene->updating; }
    bool visible() override { return CurrentScene && CurrentScene->drawing; }
    void set_active(bool active) override {
        if (CurrentScene) CurrentScene->updating = active ? 1 : 0;
    }
    void set_visible(bool visible) override {
        if (CurrentScene) CurrentScene->drawing = visible ? 1 : 0;
    }
    void release() override {
        delete CurrentScene;
        CurrentScene = nullptr;
    }
    void exec(bool warm_up) override {
        // The constructor stores the new object in CurrentScene, so the dropped result of new is
        // not lost and the next line can use the scene.
        if (!CurrentScene) new CSceneMgr();
        (void)CurrentScene->LoadParticleTexture(warm_up);
    }
};

}  // namespace

CSceneMgr* CurrentScene = nullptr;

std::uint64_t& SceneParticleDrawCount() {
    static std::uint64_t count = 0;
    return count;
}

const scene_mode_t* SceneMode(std::int32_t mode) {
    return mode >= 0 && mode < 4 ? &scene_modes[mode] : nullptr;
}

std::uint32_t SceneEmissionCount(double clock, double dt, double interval) {
    // The negated comparison also turns NaN away. A density of 0 makes the interval infinite,
    // which passes here but gives quotients of 0 and so no emission.
    if (interval == 0 || !(interval > 0)) return 0;
    // With clock 1.0, dt 0.1 and interval 0.25 the quotients 4 and 3.6 are cut to 4 and 3, so one
    // particle is due. Counting on the clock carries part intervals over from step to step without
    // storing a remainder.
    const double start = clock - dt;
    // A step that begins before the clock's 0 (the warm start of a fresh
    // scene, whose clock stands still) counts the intervals of the step
    // itself, so the scene starts filled.
    const double n = start < 0 ? whole_intervals(dt, interval)
                               : whole_intervals(clock, interval) - whole_intervals(start, interval);
    // Two infinite quotients subtract to NaN, which counts as no emission here. The cap below is
    // tested before the cast, since converting a double too large for 32 bits is undefined.
    if (!(n > 0)) return 0;
    return n >= scene_max_emissions_per_update ? scene_max_emissions_per_update : std::uint32_t(n);
}

CSceneMgr::CSceneMgr() : CEffect(particle_kind, effect_group_scenario, effect_group_scenario, 0, register_reuse_slot) {
    CurrentScene = this;
}

CSceneMgr::~CSceneMgr() {
    for (CBillboard*& particle : particles) {
        delete particle;
        particle = nullptr;
    }
    if (texture) texture->Release();
    texture = nullptr;
    // Cleared only while it still names this scene, so that deleting one scene cannot wipe the
    // entry of another.
    if (CurrentScene == this) CurrentScene = nullptr;
}

// Calling it again changes the picture and leaves the existing particles in place. An empty or
// refused name leaves the texture null, and Draw then binds an empty one.
std::int32_t CSceneMgr::LoadParticleTexture(bool pre_run) {
    if (texture) texture->Release();
    texture = nullptr;
    const scene_particle_settings_t& settings = GetSceneParticleSettings();
    if (!settings.sprite_name.empty()) {
        // The name comes from a script: it stays inside the game's data.
        if (platform::path::is_contained(settings.sprite_name))
            (void)LoadEffectTexture(texture, settings.sprite_name.c_str());
        else
            DebugPrintf("scene: refused the particle picture name outside the game's data");
    }
    // Must be set before the pre-run, since Update returns at once while it is 0. The pre-run
    // advances the particles and SceneCamera.time, but not the effect's own clock.
    updating = 1;
    drawing = 1;
    if (pre_run)
        if (const scene_mode_t* mode = SceneMode(settings.mode))
            for (std::int32_t i = 0; i < mode->pre_run_steps; ++i) Update(0.1);
    return 0;
}

void CSceneMgr::UpdateCamera() {
    const math::quaternion_t from = math::quaternion_rotation_matrix(
        math::rotation_yaw_pitch_roll(SceneCamera.from[0], SceneCamera.from[1], SceneCamera.from[2]));
    const math::quaternion_t to = math::quaternion_rotation_matrix(
        math::rotation_yaw_pitch_roll(SceneCamera.to[0], SceneCamera.to[1], SceneCamera.to[2]));
    // Update keeps the time at or below the duration, so u ends at 1: time 1 of duration 4 gives
    // 0.25. A duration of 0 goes straight to the end orientation.
    const double u = SceneCamera.duration == 0 ? 1.0 : SceneCamera.time / SceneCamera.duration;
    const math::matrix_t r = math::rotation_quaternion(math::slerp(from, to, float(u)));
    // The look direction is the third column of the rotation and the up vector the second; without
    // rotation they are +z and +y. Rows would give the inverse rotation, turning the camera the
    // opposite way.
    shell::SetViewLookAt({0, 0, 0}, {r.m[0][2], r.m[1][2], r.m[2][2]}, {r.m[0][1], r.m[1][1], r.m[2][1]});
}

bool CSceneMgr::Update(double dt) {
    if (!updating || dt == 0) return true;
    SceneCamera.time = std::min(SceneCamera.time + dt, SceneCamera.duration);
    scene_camera_swap_t swap(*this);
    const scene_particle_settings_t& settings = GetSceneParticleSettings();
    const scene_mode_t* mode = SceneMode(settings.mode);
    // A higher density shortens the interval: base 0.05 at density 2 gives 0.025 s. Without a
    // valid mode the value has no effect, because EmitParticle then makes nothing.
    const double interval = mode ? mode->base_interval / settings.density : settings.density;
    const std::uint32_t n = SceneEmissionCount(time, dt, interval);
    // Emission comes before the advance, so new particles already move by this step's dt. It also
    // keeps the vector from growing while the loop below walks it.
    for (std::uint32_t i = 0; i < n; ++i) EmitParticle();
    for (CBillboard* particle : particles) {
        if (!particle || !(particle->flags & particle_alive)) continue;
        particle->time += dt;
        // A finished particle is only marked dead. It stays in its slot as storage for a later
        // EmitParticle call.
        if (!particle->Update(dt)) particle->flags &= ~particle_alive;
    }
    return true;
}

// Expects `out` to point at raw storage large enough for a CBillboard and constructs the object
// there. For an unknown mode the storage stays unconstructed, so the caller must check the mode
// first.
bool CSceneMgr::BuildParticle(std::int32_t mode, CBillboard*& out) {
    const scene_particle_settings_t& st = GetSceneParticleSettings();
    const gpu::vector3_t t = orvik::graphic::DeviceCache().camera.target;
    const float X = st.area_extent_x, Z = st.area_extent_z, TOP = st.area_top, BASE = st.area_base;
    const float speed = st.speed, size = st.size;
    SpriteInit init;
    double duration = 0;
    // Sets an orbit track after construction: the first triple is a point around the camera
    // target's x and z, the second holds the angle, radius and azimuth passed in.
    auto orbit = [&](CBillboard& b, float centre_y, float a, float r, float az, float x, float z) {
        b.position_track.interpolator = TrackOrbit3;
        b.position_track.curve = EaseLinear;
        b.position_track.first[0] = t.x + x;
        b.position_track.first[1] = centre_y;
        b.position_track.first[2] = t.z + z;
        b.position_track.second[0] = a;
        b.position_track.second[1] = r;
        b.position_track.second[2] = az;
    };
    switch (mode) {
        case 0: {
            const float x = (2 * unit() - 1) * X, z = (2 * unit() - 1) * Z;
            const float v = (0.8f + 0.2f * unit()) * speed;
            duration = std::fabs((TOP - BASE) / v) * 0.25;
            const float s = (0.1f + 0.1f * unit()) * size;
            init.color = argb(102 + xorshift128_next() % 102, 255, 255, 255);
            const float a = (pi / 6 + (pi / 3) * unit()) * v / speed;
            // Smaller flakes get a wider radius: s is 0.1 to 0.2 of size, so the radius runs from
            // 1.25 down to 0.625 of size.
            const float r = size * size / (8 * s);
            const float b = 2 * pi * unit();
            init.position[0] = t.x + x, init.position[1] = t.y + TOP, init.position[2] = t.z + z;
            init.size[0] = init.size[1] = s;
            out = new (out) CBillboard(init, duration, particle_kind);
            orbit(*out, t.y + BASE - (s + 1), a, r, b, x, z);
            return true;
        }
        case 1: {
            const float x = (2 * unit() - 1) * X, z = (2 * unit() - 1) * Z;
            const float y = BASE + unit() * (TOP - BASE);
            const float v = (0.8f + 0.2f * unit()) * speed;
            duration = (2 + 2 * RandomUnit()) / v;
            const float s = (0.3f + 0.3f * unit()) * size;
            init.color = argb(160 + xorshift128_next() % 95, 255, 255, 255);
            init.position[0] = t.x + x, init.position[1] = t.y + y, init.position[2] = t.z + z;
            init.size[0] = init.size[1] = s;
            float direction[2][3];
            float factor[2];
            for (int k = 0; k < 2; ++k) {
                const float e = 2 * pi * unit(), h = 2 * pi * unit();
                // Cosine and sine of the two angles give a vector of length 1, so the factor alone
                // sets the strength: 0.7 to 1.3 times speed for the first, 1.0 to 1.6 for the
                // second.
                direction[k][0] = std::cos(e) * std::cos(h);
                direction[k][1] = std::sin(e);
                direction[k][2] = std::cos(e) * std::sin(h);
                factor[k] = speed * ((k == 0 ? 0.7f : 1.0f) + 0.6f * unit());
            }
            out = new (out) CBillboard(init, duration, particle_kind);
            out->position_track.interpolator = TrackAccel3;
            out->position_track.curve = EaseLinear;
            for (int i = 0; i < 3; ++i) {
                out->position_track.first[i] = direction[0][i] * factor[0];
                out->position_track.second[i] = direction[1][i] * factor[1];
            }
            out->alpha_track.interpolator = TrackFadeInOut;
            out->alpha_track.curve = EaseLinear;
            out->alpha_track.first[0] = 0.3f;
            out->alpha_track.second[0] = 0.7f;
            return true;
        }
        // Mirrors mode 0 vertically: the ember starts its own height plus 1 below the base and its
        // orbit point lies at the top. It is 1.3 to 1.7 times as tall as wide.
        case 2: {
            const float x = (2 * unit() - 1) * X, z = (2 * unit() - 1) * Z;
            const float v = (0.8f + 0.2f * unit()) * speed;
            duration = std::fabs((TOP - BASE) / v) * 0.1;
            const float s = (0.2f + 0.2f * unit()) * size;
            init.color = argb(128 + xorshift128_next() % 127, 200, 100, 40);
            const float a = (pi / 6 + (pi / 3) * unit()) * v / speed;
            const float r = size * size / (6 * s);
            const float b = 2 * pi * unit();
            const float hh = (1.3f + 0.4f * unit()) * s;
            init.position[0] = t.x + x, init.position[1] = t.y + BASE - (hh + 1), init.position[2] = t.z + z;
            init.size[0] = s, init.size[1] = hh;
            out = new (out) CBillboard(init, duration, particle_kind);
            orbit(*out, t.y + TOP, a, r, b, x, z);
            return true;
        }
        case 3: {
            const float x = (2 * unit() - 1) * X, z = (2 * unit() - 1) * Z;
            const float v = (0.8f + 0.2f * unit()) * speed;
            const float s = (0.025f + 0.025f * unit()) * size;
            init.color = argb(102 + xorshift128_next() % 102, 100, 100, 200);
            const float hh = (40 + 40 * unit()) * s;
            // With a height of 100 and speed 10, v is 8 to 10 and the streak lasts 0.1 to 0.125 s.
            // Its height of 40 to 80 widths makes it a thin line.
            duration = std::fabs((TOP - BASE) / v) * 0.01;
            init.position[0] = t.x + x, init.position[1] = t.y + TOP, init.position[2] = t.z + z;
            init.size[0] = s, init.size[1] = hh;
            out = new (out) CBillboard(init, duration, particle_kind);
            out->position_track.interpolator = TrackLerp3;
            out->position_track.curve = EaseLinear;
            out->position_track.first[0] = t.x + x;
            out->position_track.first[1] = t.y + BASE - (hh + 1);
            out->position_track.first[2] = t.z + z;
            return true;
        }
        default:
            return false;
    }
}

CBillboard* CSceneMgr::EmitParticle() {
    // Checked before any storage is taken, because BuildParticle constructs nothing for another
    // mode and the flag below would then be set on raw memory.
    if (!SceneMode(GetSceneParticleSettings().mode)) return nullptr;
    CBillboard* dead = nullptr;
    for (CBillboard* particle : particles)
        if (particle && !(particle->flags & particle_alive)) {
            dead = particle;
            break;
        }
    CBillboard* particle = nullptr;
    if (dead) {
        // Rebuilt in place: a particle holds no texture, so nothing is lost.
        dead->~CBillboard();
        particle = dead;
    } else {
        particle = static_cast<CBillboard*>(::operator new(sizeof(CBillboard)));
    }
    (void)BuildParticle(GetSceneParticleSettings().mode, particle);
    // Set after the build, since constructing in place starts a fresh object. A reused particle is
    // already in the vector; a new one takes a null slot or is appended.
    particle->flags |= particle_alive;
    if (!dead) {
        bool placed = false;
        for (CBillboard*& slot : particles)
            if (!slot) {
                slot = particle;
                placed = true;
                break;
            }
        if (!placed) particles.push_back(particle);
    }
    return particle;
}

bool CSceneMgr::Draw() {
    if (!drawing) return true;
    scene_camera_swap_t swap(*this);
    if (gpu::device_t* device = orvik::graphic::Device()) {
        (void)device->set_fvf(sprite_screen_fvf);
        static const std::shared_ptr<gpu::texture_t> no_texture;
        // With no texture an empty one is bound explicitly, so the picture of an earlier draw does
        // not stay on stage 0.
        const gpu::result_t set = device->set_texture(0, texture ? texture->texture : no_texture);
        if (gpu::failed(set)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(set));
    }
    DrawParticles();
    return true;
}

void CSceneMgr::DrawParticles() {
    static screen_vertex_t buffer[batch_vertices];
    static const auto indices = [] {
        auto table = std::make_unique<std::uint16_t[]>(batch_quads * 6);
        for (std::uint32_t q = 0; q < batch_quads; ++q) {
            // Quad 1 gets the indices 4, 5, 6 and 6, 5, 7: two triangles sharing the edge between
            // its second and third vertices. The table is built once, on the first call.
            const std::uint16_t b = std::uint16_t(q * 4);
            const std::uint16_t quad[6] = {b, std::uint16_t(b + 1), std::uint16_t(b + 2), std::uint16_t(b + 2),
                                           std::uint16_t(b + 1), std::uint16_t(b + 3)};
            for (int i = 0; i < 6; ++i) table[q * 6 + i] = quad[i];
        }
        return table;
    }();
    gpu::device_t* device = orvik::graphic::Device();
    std::uint32_t count = 0;
    auto flush = [&] {
        if (count != 0 && device) {
            (void)device->draw_indexed_primitive_up(gpu::pt::trianglelist, 0, count, count / 2, indices.get(),
                                                    gpu::fmt::index16, buffer, sizeof(screen_vertex_t));
            ++SceneParticleDrawCount();
        }
        // Reset even without a device, otherwise the next vertices would run past the end of the
        // buffer.
        count = 0;
    };
    for (CBillboard* particle : particles) {
        if (!particle || !(particle->flags & particle_alive)) continue;
        // Needs room for 4 vertices at this point, which the flush at 1024 leaves. A particle that
        // writes 0 vertices adds nothing, and the next one reuses its place.
        const std::uint32_t written = particle->BuildVertices(buffer + count);
        count += written < 4 ? written : 4;
        if (count > batch_vertices - 1) flush();
    }
    flush();
}

std::size_t CSceneMgr::AliveCount() const {
    std::size_t n = 0;
    for (const CBillboard* particle : particles)
        if (particle && (particle->flags & particle_alive)) ++n;
    return n;
}

void InstallSceneManager() { SceneService.install(std::make_shared<scene_service_impl_t>()); }
