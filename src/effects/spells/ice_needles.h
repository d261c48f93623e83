// The ice needle spells: a row of needle clusters growing along the ground,
// each a fan of five crystal needles (band models) that shoot up and at
// 0.8 s shatter into shards, flying crosses and ice fragments
// (CIceNeedle), and the ice pillar that stacks eighteen clusters into a
// column under an invisible column sprite (SpawnIceSpecial, CIceSpecial).
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"
#include "olib/effect_services.h"

class CEffectModel;

namespace efEffect {

// N clusters (at least 1) stepping 1.5 a u along x from P (u growing from
// about S / 2 to S along the row), the first at once and one per crossed
// 0.18 s after; each stands 0.8 s, and from 0.8 s every update plays
// "ef095". Ends 0.8 s after the last cluster. Kind 5; registered (mode 5)
// when asked, else left for the caller. Each cluster keeps an invisible
// column billboard for its screen rectangle.
class CIceNeedle final : public CEffect {
public:
    CIceNeedle(const float* position, float facing, float size, std::int32_t count, bool self_register,
               double start);
    ~CIceNeedle() override;
    bool Update(double dt) override;
    // Every standing column's rectangle, uncut.
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    double needle_duration = 0.8;
    double interval = 0.18;
    EffectResources resources;  // "ice_00", "cross_00", "wind_00"
    float position[3];
    float facing;
    float direction[3];  // normalise(a, 3, 0): the lean of the needles
    float size;
    std::int32_t made = 0;
    std::int32_t count;
    std::vector<CBillboard*> columns;  // owned; null once ended
};

// The needle row of the request: |trunc(A)| clusters (at most the request
// cap), facing the first float of the orientation (negated for a negative
// A), at the request scale, from the request's start time. Unregistered.
CIceNeedle* SpawnIceNeedle(const EffectRequest& request);

// The pillar's invisible column hanging from T, growing to (3 w, L / 2) by
// EaseSqrtTo04 over its 1.2 s. Kind 5, unregistered.
class CIceSpecial final : public CEffect {
public:
    CIceSpecial(const float* top, float length, float width, double start);
    ~CIceSpecial() override;
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    double duration = 1.2;
    float top[3];
    float length;
    float width;
    std::vector<CBillboard*> columns;  // owned; the one column
};

// Six levels of three self-registering single-cluster needles from the top
// of a pillar 20 (1.5 scale) high down to P, 0.04 s apart (the bottom 0.2 s
// after the top), and the pillar's CIceSpecial, which it returns.
CIceSpecial* SpawnIceSpecial(const EffectRequest& request);

// The end hook of a needle model: its triangles fly off as ice shards
// (textured through the model's own rectangle), and when the fragment
// count (its end data) is above 0, two flying crosses and four "ice_01"
// fragments. False: the model ends.
bool MakeNeedleShatter(CEffectModel* needle);

// sqrt(x / 0.2) below 0.2, then 1; sqrt(x / 0.4) below 0.4, then 1.
float EaseSqrtTo02(double x);
float EaseSqrtTo04(double x);

}  // namespace efEffect
