// The recipes of the last ids built from the hit makers, the sprite rings,
// the shock rings, the ball sprays and the upper: the violet and green
// slash bursts, the smoke puff drifting by A, the ring charge of id 6, the
// falling ball circles (568 to 572, 682) and the coloured uppers. P is the
// request position, S the first float of its scale, V its variant, A and
// B its free parameters. None returns an effect.
#include <cmath>
#include <cstdint>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/upper_storm.h"

namespace table_rows {

using efEffect::ScaleOf;
using efEffect::parts::Cue;
using efEffect::parts::Cues;

// Id 6: two passes 0.1 s apart, each two "circle_11" rings in the circle
// colour of V, a white "circle_04" ring and a ray charge.
CEffect* Rings6(const EffectRequest& r) {
    std::uint32_t circle = 0x64FFFFFFu;
    switch (r.variant) {
    case 1: circle = 0x64C85050u; break;
    case 2: circle = 0x646464C8u; break;
    case 3: circle = 0x5064FA14u; break;
    case 4: circle = 0x64969632u; break;
    case 5: circle = 0x78643296u; break;
    case 6: circle = 0x64C86432u; break;
    default: break;
    }
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i)
            if (CBillboard* b = efEffect::SpawnSpreadSpriteSqrt(u"circle_11", r.position, 0.4, 40, circle, 5))
                b->time = -(0.08 * i + 0.1 * j);
        if (CBillboard* b = efEffect::SpawnSpreadSpriteSqrt(u"circle_04", r.position, 0.4, 80, 0x64FFFFFFu, 5))
            b->time = -0.1 * j;
        auto* rays = new efEffect::CConcentrate(40, 0.2f, r.position, 0x786464C8u, 5, 0.15, 0.005);
        rays->time = -0.1 * j;
    }
    return nullptr;
}

CEffect* Puff139(const EffectRequest& r) {
    const float velocity[3] = {r.param_a, 0, 0};
    (void)efEffect::SpawnSmokePuff(r.position, 0xA0F0F0F0u, ScaleOf(r), velocity, 0);
    return nullptr;
}

// Eight shock rings 0.07 s apart.
CEffect* Rings320(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (int k = 0; k < 8; ++k)
        if (CEffectModel* ring = efEffect::SpawnShockRing(r.position, 0x3C6464C8u, 3 * s, 0x4664FA14u, 1, 0.7))
            ring->time = -0.07 * k;
    Cues({u"ef70z2", u"ef933"});
    return nullptr;
}

CEffect* Slash373(const EffectRequest& r) {
    const float s = ScaleOf(r);
    efEffect::SpawnSlashHit(r.position, 0xC8FFFFFFu, 0.6f * s, 12, 1, 0.8, 0);
    Cue(u"sc015");
    for (int i = 0; i < 2; ++i)
        if (CBillboard* b = efEffect::SpawnSpreadSpriteSqrt(u"circle_30", r.position, 0.32, 1.8f * s, 0x64FFFFFFu, 5))
            b->time = -0.04 * i;
    return nullptr;
}

// Ids 437, 606, 607, 635 and 636: a slash ring, two shine bursts, slash
// sparks for the strong form and circle rings, in the id's colours.
CEffect* Burst437(const EffectRequest& r) {
    struct burst_t {
        std::int32_t id;
        std::uint32_t ring, shine, shine_fade, sparks, circles;
        bool strong;  // thin ring of reach S, sparks, two circle rings
    };
    static constexpr burst_t bursts[] = {
        {437, 0xC8C86496u, 0x00C86496u, 0x00C83232u, 0xF028143Cu, 0xF0643296u, true},
        {606, 0xC83232C8u, 0x006464C8u, 0x003232C8u, 0, 0xF06464C8u, false},
        {607, 0xC86464C8u, 0x006464C8u, 0x003232C8u, 0xF03232C8u, 0xF06464C8u, true},
        {635, 0xC832C832u, 0x0064FA14u, 0x0032C832u, 0, 0xF064FA14u, false},
        {636, 0xC864FA14u, 0x0064FA14u, 0x0032C832u, 0xF032C832u, 0xF064FA14u, true},
    };
    const burst_t* b = &bursts[0];
    for (const burst_t& row : bursts)
        if (row.id == r.id) b = &row;
    const float s = ScaleOf(r);
    if (b->strong)
        efEffect::SpawnSlashRing12(r.position, b->ring, 0.1f, s, 1, 0);
    else
        efEffect::SpawnSlashRing12(r.position, b->ring, 0.15f, 1.4f * s, 0.6, 0);
    efEffect::SpawnShineBurst(r.position, b->shine, 1.5f * s, b->shine_fade, 0.2, 0);
    efEffect::SpawnShineBurst(r.position, b->shine, 2 * s, b->shine_fade, 0.2, 0);
    if (b->strong) efEffect::SpawnSlashSparks(r.position, b->sparks, 1.2f * s, 12, 1, 0.8, 0);
    efEffect::SpawnCircleRings(r.position, b->circles, s, b->strong ? 2 : 1, 1, 0);
    return nullptr;
}

CEffect* Spark454(const EffectRequest& r) {
    const float s = ScaleOf(r);
    efEffect::SpawnHitSpark(r.position, 0x8C32C832u, s, 2.199115f, 0xC832C832u, 1, 1, 0);
    efEffect::SpawnBallSparks(r.position, 0x8C64FA14u, 0.15f, 1.1f * s, 8, 0.6, 0);
    efEffect::SpawnSlashSparks(r.position, 0xF0145014u, 1.2f * s, 12, 0.5f, 0.8, 0);
    efEffect::SpawnCircleRings(r.position, 0xC832C832u, s, 2, 1, 0);
    Cue(u"sb021");
    return nullptr;
}

// Five hits 0.07 s apart, the first at P, the others a scale away in a
// random direction.
CEffect* Spark455(const EffectRequest& r) {
    const float s = ScaleOf(r);
    for (int k = 0; k < 5; ++k) {
        const double d = 0.07 * k;
        float q[3] = {r.position[0], r.position[1], r.position[2]};
        if (k > 0) {
            float u[3];
            RandomUnitVector(u);
            for (int i = 0; i < 3; ++i) q[i] += s * u[i];
        }
        const float turn = float(efEffect::parts::two_pi_f * efEffect::parts::Unit());
        efEffect::SpawnHitSpark(q, 0xA0C85032u, s, turn, 0xDCC85032u, 1.2f, 1, d);
        efEffect::SpawnBallSparks(q, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, d);
        efEffect::SpawnCircleRings(q, 0xDCC85032u, s, 1, 1, d);
        Cue(u"sb020", d);
    }
    return nullptr;
}

// The ball scatter, circle rings and slash sparks in the colours of V.
CEffect* Scatter461(const EffectRequest& r) {
    static constexpr std::uint32_t colours[7][2] = {
        {0xC8C86432u, 0xF0C83232u},  // any other variant
        {0xC8C85032u, 0xF0C83232u}, {0xC86464C8u, 0xF03232C8u}, {0xC864FA14u, 0xF0145014u},
        {0xC8969632u, 0xF03C3C14u}, {0xC8643296u, 0xF050283Cu}, {0xC8C86432u, 0xF0C85032u},
    };
    const std::uint32_t* c = colours[r.variant >= 1 && r.variant <= 6 ? r.variant : 0];
    const float s = ScaleOf(r);
    efEffect::SpawnBallScatter16(r.position, c[0], s);
    efEffect::SpawnCircleRings(r.position, c[1], s, 2, 1.4f, 0);
    efEffect::SpawnSlashSparks(r.position, c[1], 1.2f * s, 12, 1, 0.8, 0);
    return nullptr;
}

// Id 504 the blue ball burst alone; 505 (orange) and 506 (blue) with a
// slash hit and its cue.
CEffect* Burst504(const EffectRequest& r) {
    const std::uint32_t colour = r.id == 505 ? 0xC8C86432u : 0xC86464C8u;
    const float s = ScaleOf(r);
    efEffect::SpawnBallBurst16(r.position, colour, s, 0);
    if (r.id == 504) return nullptr;
    efEffect::SpawnSlashHit(r.position, colour, s, 12, 1, 1, 0);
    Cue(u"sb005");
    return nullptr;
}

// A random point of the circle of radius S about P, `lift` above it.
void RingPoint(const EffectRequest& r, float lift, float* at) {
    const float s = ScaleOf(r);
    const double a = efEffect::parts::two_pi_f * efEffect::parts::Unit();
    at[0] = float(r.position[0] + s * std::cos(a));
    at[1] = r.position[1] + lift;
    at[2] = float(r.position[2] + s * std::sin(a));
}

// Ten balls of 1 s and size A on the circle, each fading from the colour
// to black.
void TenBalls(const EffectRequest& r, std::uint32_t colour, std::int32_t kind) {
    for (int k = 0; k < 10; ++k) {
        float at[3];
        RingPoint(r, 0, at);
        (void)efEffect::SpawnBall568(at, r.param_a, colour, 0, kind, 1.0);
    }
}

// Ids 568 (orange) and 570 (blue).
CEffect* Balls568(const EffectRequest& r) {
    TenBalls(r, r.id == 568 ? 0x3CC85032u : 0x506464C8u, 5);
    return nullptr;
}

// Ten pairs 0.6 above the ground: a dark blue ball and its pale glow.
CEffect* Balls571(const EffectRequest& r) {
    for (int k = 0; k < 10; ++k) {
        float at[3];
        RingPoint(r, 0.6f, at);
        (void)efEffect::SpawnBall568(at, r.param_a, 0x643232C8u, 0x32000000u, 2, 1.0);
        (void)efEffect::SpawnBall568(at, r.param_a, 0x1E3232C8u, 0, 5, 1.0);
    }
    return nullptr;
}

// Ten falling balls in the colour of B: an index outside 0 to 7 (or NaN)
// takes entry 0. The black entry draws as a shadow.
CEffect* Balls572(const EffectRequest& r) {
    static constexpr std::uint32_t colours[8] = {0,           0xB43232C8u, 0x64C86432u, 0x78643296u,
                                                 0x6432C832u, 0x64000000u, 0x64969632u, 0x78C85032u};
    const std::int32_t n = efEffect::WholeOf(r.param_b);
    const std::uint32_t colour = colours[n >= 0 && n <= 7 ? n : 0];
    const std::int32_t kind = colour == 0x64000000u ? 2 : 5;
    TenBalls(r, colour, kind);
    return nullptr;
}

// Ten falling balls in the colour of V; variant 12 draws black shadows.
CEffect* Balls682(const EffectRequest& r) {
    std::uint32_t colour = 0x32FFFFFFu;
    std::int32_t kind = 5;
    switch (r.variant) {
    case 1: colour = 0x3CC85032u; break;
    case 2: colour = 0x503232C8u; break;
    case 3: colour = 0x3232C832u; break;
    case 4: colour = 0x32969632u; break;
    case 5: colour = 0x46643296u; break;
    case 6: colour = 0x3CC86432u; break;
    case 7: colour = 0x503232C8u; break;
    case 12: colour = 0x3C000000u, kind = 2; break;
    default: break;
    }
    TenBalls(r, colour, kind);
    return nullptr;
}

// Ids 42, 43, 44 and 85: the upper of id 41 in the id's colour.
CEffect* Upper42(const EffectRequest& r) {
    std::uint32_t colour = 0xC8000000u;  // 85
    switch (r.id) {
    case 42: colour = 0xC8C83232u; break;
    case 43: colour = 0xC8643296u; break;
    case 44: colour = 0xC83232C8u; break;
    default: break;
    }
    new efEffect::CUpper(r.position, ScaleOf(r), colour, 1.0f, true, 5);
    return nullptr;
}

}  // namespace table_rows

void FillTableRows(EffectRecipeTable& table) {
    const EffectRowSetter set(table);
    set(6, table_rows::Rings6, "CConcentrate");
    set(139, table_rows::Puff139, "SpawnSmokePuff");
    set(320, table_rows::Rings320, "SpawnShockRing");
    set(373, table_rows::Slash373, "SpawnSlashHit");
    set({437, 606, 607, 635, 636}, table_rows::Burst437, "SpawnSlashRing12");
    set(454, table_rows::Spark454, "SpawnHitSpark");
    set(455, table_rows::Spark455, "SpawnHitSpark");
    set(461, table_rows::Scatter461, "SpawnBallScatter16");
    set({504, 505, 506}, table_rows::Burst504, "SpawnBallBurst16");
    set({568, 570}, table_rows::Balls568, "SpawnBall568");
    set(571, table_rows::Balls571, "SpawnBall568");
    set(572, table_rows::Balls572, "SpawnBall568");
    set(682, table_rows::Balls682, "SpawnBall568");
    set({42, 43, 44, 85}, table_rows::Upper42, "CUpper");
}
