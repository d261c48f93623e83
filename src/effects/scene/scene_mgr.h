// The background scene: one effect (kind 5, the scenario's update and
// layer-5 draw) that turns a camera of its own between two orientations and
// runs one stream of weather-like particles (falling flakes, drifting
// lights, rising embers, fast streaks) with one texture. The particles are
// billboards the scene owns: it advances them, reuses dead ones in place and
// draws them in batches of its own under its own camera and projection,
// putting the world, view and projection back afterwards. At most one scene
// exists (CurrentScene); the scripts reach it through the engine core's
// scene service, which InstallSceneManager fills. The particle settings,
// the camera and the field of view are the engine core's
// (olib/effect_services.h) and outlive the scene. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"

namespace graphics {
class D3DTexture;
}

// The particle stream's per-mode constants; modes outside 0 to 3 have none.
struct scene_mode_t {
    double base_interval;  // seconds between emissions at density 1
    std::int32_t pre_run_steps;  // 0.1 s updates of a warm start
    float area[4];  // extent x, top, extent z, base set by the scripts' SetInfo
    const char16_t* default_sprite;
};
// Null for a mode outside 0 to 3.
const scene_mode_t* SceneMode(std::int32_t mode);

// One update emits at most this many particles: a long step, a tiny interval
// or a huge density would otherwise ask for millions at once.
inline constexpr std::uint32_t scene_max_emissions_per_update = 4096;

// The number of emissions an update of dt seconds ending at `clock` makes
// with interval f: the multiples of f passed in (clock - dt, clock]. Each
// quotient counts from 0, so a negative interval (a negative density) emits
// nothing, a start before 0 (the warm start of a fresh scene) counts the intervals of
// the step itself, and the result is capped
// at scene_max_emissions_per_update. An interval of 0 emits nothing.
std::uint32_t SceneEmissionCount(double clock, double dt, double interval);

class CSceneMgr final : public CEffect {
public:
    // Registered in a reused slot, paused and hidden, without a texture;
    // CurrentScene names it.
    CSceneMgr();
    // Deletes the particles, drops the texture, CurrentScene null.
    ~CSceneMgr() override;

    // Loads the settings' sprite (a name that would leave the game's data is
    // refused: no texture), starts updating and drawing, and with the flag
    // set and a mode of 0 to 3 runs the mode's pre-run steps of 0.1 s.
    // Returns 0.
    std::int32_t LoadParticleTexture(bool pre_run);
    // True always; nothing while paused or for dt 0.
    bool Update(double dt) override;
    // True always; nothing while hidden.
    bool Draw() override;
    // The view from the slerped camera: eye at the origin, looking one unit
    // ahead.
    void UpdateCamera();
    // One particle of the current mode, reusing a dead one; null for a mode
    // outside 0 to 3.
    CBillboard* EmitParticle();
    // The alive particles in batches of at most 256 quads.
    void DrawParticles();
    // Alive particles now (for tests and the bench).
    std::size_t AliveCount() const;

    graphics::D3DTexture* texture = nullptr;  // one reference held
    std::vector<CBillboard*> particles;       // owned; null: a free slot
    std::uint8_t updating = 0;
    std::uint8_t drawing = 0;

    static constexpr std::uint32_t particle_alive = 1;
    static constexpr std::int32_t particle_kind = 5;

private:
    // Builds the particle of the mode into `out`; false for another mode.
    bool BuildParticle(std::int32_t mode, CBillboard*& out);
};

// The scene, null when none exists.
extern CSceneMgr* CurrentScene;

// Indexed draws DrawParticles made since start (tests and the bench).
std::uint64_t& SceneParticleDrawCount();

// Puts the scene service in the engine core's slot.
void InstallSceneManager();
