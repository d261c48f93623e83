// The pieces every ice spell grows: the ice crystal (a translucent double
// pyramid shooting up out of the ground and shattering when it expires),
// the pillar companions round it (wind swirls, a glow, two balls and a heal
// cross), two easing curves, and the largest ice spell, the glaciation: 25
// crystals sprouting in a fan of fixed directions round a point and
// bursting together. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/sprites.h"
#include "olib/effect_services.h"

namespace efEffect {

// sqrt(u / 0.15) while u < 0.15, else 1.
float EaseSqrtTo015(double u);
// (2u)^2 while u < 0.5, else 1.
float EaseSquareTo05(double u);

// The end hook of an ice crystal: its mesh breaks into "ice_00" shards
// mapped through its texture rectangle; with a shard factor N (end_data)
// not 0, two glints fly off. False: the crystal ends.
bool IceCrystalShatter(CEffectModel* crystal);

// What a spell gives its crystal.
struct ice_crystal_t {
    const float* position;
    float width;          // w
    const float* axis;    // null: the model's own orientation
    double duration;      // D
    float length;         // L
    std::int32_t shards;  // N
};
// An ice crystal of kind 5: "ice_00" on a band model of 3 or 4 sides,
// opaque at its base and clear at its tip, shooting up to (w, L, w) in the
// first 15 % of D and shattering at D. Null (with nothing left) when its
// mesh cannot be built.
CEffectModel* MakeIceCrystal(const ice_crystal_t& crystal);

// The pillar companions round a crystal base, all starting `delay` seconds
// later: two wind pairs (swirl size W (0.8 + 0.4 rnd); none, and no draws
// for them, with W not above 0), a glow of 1.2 w and
// two balls of 0.8 w (duration D) and a heal cross of (4 + 4 rnd) C; the
// balls and the cross at random heights up to L above the base.
void MakePillarCompanions(const float* base, float width, float length, double duration, float wind, float cross,
                          double delay = 0);

// A wind pair: two swirls of duration d at the point, colour 0xc8ffffff,
// kind 2, one from 0.4 S to S and one from 0.2 S to 0.7 S.
void MakeIceWindPair(const float* at, double duration, float size, double delay = 0);

// The 25 directions the glaciation's crystals sprout along, filled by the
// first glaciation constructed.
using glaciation_directions_t = std::array<std::array<float, 3>, 25>;
const glaciation_directions_t& GlaciationDirections();

class CGlaciation final : public CEffect {
public:
    // Kind 5 in a free slot, clock -delay; a held sprite (100 x 100 from
    // scale 1 up, else growing to 12 scale); holds "ice_00", "cross_00",
    // "wind_00"; "ef376" and "ef051" after the delay. The word between the
    // position and the duration is not read.
    CGlaciation(float scale, const float* position, std::uint32_t unused, double duration, double delay);
    ~CGlaciation() override;
    // Wind pairs every 0.1 s before 0.6 s; a crystal with its companions
    // every 0.01 s up to 25; the end cues when the clock passes the
    // duration; false when it passes duration + 1.9 s (and without a held
    // sprite).
    bool Update(double dt) override;
    // The held sprite's rectangle while the clock is below the duration.
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
    EffectResources resources;
    double duration;
    float position[3];
    float scale;
    std::uint32_t crystal_count = 0;
    std::uint8_t extra_cues = 1;
};

// Ids 146 and 147: a glaciation of 1.3 s at the request position lowered
// by 1 in z, of the request's scale.
CGlaciation* SpawnGlaciation(const EffectRequest& request);

}  // namespace efEffect
