// Three long area spells over a point on the field, each dimming the field
// while it plays and starting the fade back to full light when it ends:
// the catastrophe (a storm of stones out of the ground amid explosions),
// the tempest (a tornado mesh faded in and out by its vertex alpha, with
// lightning inside and stones thrown up round it) and the iceberg (an ice
// mesh raised under the target that bursts into shards at 4.9 s). Main
// thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"

namespace efEffect {

class CCatastrophe final : public CEffect {
public:
    // Kind 16 in a free slot; holds "explo_16".
    CCatastrophe(const float* position, float scale);
    // The field fade back to level 1 over 1 s, then the pictures let go.
    ~CCatastrophe() override;
    // A stone every 0.03 s before 4.4 s, an explosion group every 0.1 s
    // from 0.55 to 6 s, cues at 2 and 4 s; false at 7.5 s.
    bool Update(double dt) override;

    EffectResources resources;
    float position[3];
    float scale;
    std::int32_t group_count = 0;
};

class CTempest final : public CEffect {
public:
    // Kind 16 in a free slot; loads "eftest_tornad", hidden at alpha 0 and
    // placed at the uniform scale over the position; "ef077b".
    CTempest(const float* position, float scale);
    // The field fade back to level 1 over 1 s, then the mesh let go.
    ~CTempest() override;
    // From 0.8 s on: the funnel shows from the top down over 2 s, stays 3 s
    // and clears from the bottom up; strikes every 0.2 s and stones every
    // 0.1 s; false at 7 s, or at once without the mesh.
    bool Update(double dt) override;

    EffectMesh mesh;
    float position[3];
    float scale;
    float radius = 0;
    float height = 0;
};

class CIceberg final : public CEffect {
public:
    // Kind 16 in a free slot; loads "ice04" placed by the mesh scale over
    // the position; R = 70 x scale and H = 60 y scale; "ef077b".
    CIceberg(const float* position, const float* mesh_scale, float size);
    // The field fade back to level 1 over 1 s, then the mesh let go.
    ~CIceberg() override;
    // Ring flash, sparkles, frost, the burst at 4.9 s and its streaks; the
    // mesh hidden from 6.2 s; false at 6.8 s, or at once without the mesh.
    bool Update(double dt) override;

    EffectMesh mesh;
    float position[3];
    float size;
    float radius;
    float height;
    std::int32_t reserved = 0;
    std::int32_t bursts = 0;
};

}  // namespace efEffect
