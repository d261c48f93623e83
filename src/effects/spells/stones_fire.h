// The pieces of the big fire and rock spells: a rock mesh rising out of the
// ground while it spins (CCatasStone); three explosion recipes, an animated
// explosion sprite pair, a spray of pieces thrown up under gravity and a
// fire column with its ground flash and either debris or falling embers;
// and the special fire, a rain of fireballs followed by a field of
// explosions. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"
#include "olib/effect_services.h"

namespace efEffect {

class CCatasStone final : public CEffect {
public:
    // Kind 16 in a free slot, clock 0, a random start yaw; loads the effect
    // mesh (a new map of its own) and places it at scale 0, so it shows
    // nothing before its first update.
    CCatasStone(double duration, const char16_t* mesh_name, const float* scale, const float* start, float rise,
                float spin);
    // With u = t / duration: u^2 of the rise up and u of the spin round; the
    // placement handed to the model. False without a mesh or from u = 1.
    bool Update(double dt) override;

    EffectMesh mesh;
    double duration;
    float start[3];
    float current[3];
    float scale[3];
    float rise;
    float start_angle;
    float angle;
    float spin;
};

// Two "explo_16" sheet animations (4 x 4 cells, 16 frames over the
// duration) at the position: kind 2 fading in to 20 % and out from 70 %,
// kind 5 fading out from 50 %; both of half size `size`, colour
// 0xa0ffffff, with the depth flag and the start clock. True.
bool SpawnExplosion667(const float* position, std::uint8_t depth_test, double duration, float size,
                       double start_clock);

// n pieces of the picture thrown out of a ball of radius r and up by v
// (1 + rnd), falling back at 2 v, fading out from 70 %; alpha 0.7 to 1.3
// of the colour's, at most 255; starting after the delay.
void SpawnDebrisSpray(const char16_t* texture_name, const float* centre, float radius, float lift, float size,
                      std::uint32_t color, std::int32_t kind, std::int32_t count, std::uint8_t depth_test,
                      double delay);

// A fire column narrowing as it rises to height b, a ground flash, and
// with the variant flag two debris sprays and an explosion, without it
// eight falling embers and a second flash.
void SpawnExplosionBurst(const float* position, std::int32_t variant, double duration, float width, float height,
                         std::uint8_t depth_test);

class CSpecialFire final : public CEffect {
public:
    // Kind 16 in a free slot, clock 0; a never-drawn 100 x 100 held sprite
    // of 1 s; holds "explo_16"; plays "ef147" and "ef148".
    CSpecialFire(float scale, float angle, const float* position);
    // Deletes the held sprite and starts a field fade of 1 s to level 1.
    ~CSpecialFire() override;
    // Fireballs every 0.015 s before 1.6 s; an explosion group every 0.05 s
    // from 0.8 to 2 s, alternating its variant; "ef077b" when the clock
    // passes 2 s. True while the clock is below 3.2 s (false without a
    // held sprite).
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
    EffectResources resources;
    float position[3];
    float scale;
    float angle;
    std::int32_t burst_count = 0;
};

// Ids 98 and 382: a special fire at the look-at point's x, its y lowered by
// 6 and the request z lowered by 1, a tenth of the request's scale,
// falling at -0.471239.
CSpecialFire* SpawnSpecialFire(const EffectRequest& request);

}  // namespace efEffect
