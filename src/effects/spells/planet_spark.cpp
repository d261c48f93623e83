/*
 * Runs two timed lightning effects. CThunderBomb counts how often its clock crosses short
 * intervals and throws out that many random arcs, bolts and sparks, so their number follows the
 * time passed and not the frame rate. CPlanetThunderSpark adds beams one at a time, then sets off
 * two bombs and two explosions at the same point. It owns just the held sprite, and the step
 * computed for that sprite replaces dt in its time tests.
 */
#include "effects/spells/planet_spark.h"

#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/spell_parts.h"
#include "effects/spells/thunder_beam.h"

namespace efEffect {

namespace planet_spark {

using namespace parts;

// +1 or -1 from the low bit of one engine word.
float RandomSign() { return spell::RandomBit() ? 1.0f : -1.0f; }

// The point at azimuth a and elevation e on the sphere of radius r round c.
void OnSphere(const float* c, float r, double a, double e, float* out) {
    // The squares of the three offsets add up to r * r for any a and e, so neither angle needs a
    // range. The arcs rely on this when they add signed swings to both.
    out[0] = c[0] + float(r * std::cos(a) * std::cos(e));
    out[1] = c[1] + float(r * std::sin(e));
    out[2] = c[2] + float(r * std::sin(a) * std::cos(e));
}

void Beam(const float* at, std::uint32_t count) {
    // Each count turns the beam by 0.174533 rad, or 10 degrees: counts 0 to 3 give 0, 10, 20 and
    // 30 degrees.
    new CThunderBeam(0.4f, 20.0f, at, float(count) * 0.174533f, 0, 0, 1.2);
}

}  // namespace planet_spark

// ---------------------------------------------------------------- thunder bomb

CThunderBomb::CThunderBomb(const float* at, float scale_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{at[0], at[1], at[2]},
      scale(scale_) {
    (void)SpawnShockRing(centre, 0x00969632u, 20 * scale, 0xFFC85032u, 1.0f, 0.8);
}

bool CThunderBomb::Update(double dt) {
    using namespace planet_spark;
    const float s = scale;
    const std::int32_t arcs = IntervalCrossings(time, dt, 0.02);
    for (std::int32_t i = 0; i < arcs; ++i) {
        // g swells the sphere from 0.4 to full size over 0.7 s; at 0.35 s it is 0.7. time already
        // includes dt, so the moment is rebuilt from the frame's start plus 0.02 i, and arcs owed
        // by one long frame still differ in size.
        const double g = std::min(1.0, 0.4 + 0.6 * ((time - dt) + 0.02 * i) / 0.7);
        const double run = 0.2 + 0.15 * Unit();
        const float window = 0.4f + 0.4f * Unit();
        const float width = float(2 * s * (0.1 + 0.1 * Unit()) * g);
        const float r = float(5 * s * (0.9 + 0.2 * Unit()) * g);
        const double a = two_pi_f * Unit(), e = two_pi_f * Unit();
        // Each angle swings 90 to 180 degrees either way. bend takes half of both swings and lies
        // on the same sphere, which leads the arc round the surface instead of through the middle.
        const double da = (pi_f / 2 + pi_f / 2 * Unit()) * RandomSign();
        const double de = (pi_f / 2 + pi_f / 2 * Unit()) * RandomSign();
        float from[3], bend[3], to[3];
        OnSphere(centre, r, a, e, from);
        OnSphere(centre, r, a + da / 2, e + de / 2, bend);
        OnSphere(centre, r, a + da, e + de, to);
        if (CLightningRun* arc = MakeLightningRun(u"thunder_04", from, bend, to, width, s, 15, run, window))
            arc->depth_test = 0;
    }
    for (std::int32_t n = IntervalCrossings(time, dt, 0.01); n > 0; --n) {
        if (!spell::RandomBit()) continue;
        const float g = 0.8f + 0.4f * Unit();
        const double run = 0.2 + 0.15 * Unit();
        const float width = 2 * s * (0.1f + 0.1f * Unit()) * g * 1.5f;
        const float r = 5 * s * (0.9f + 0.2f * Unit()) * g;
        float u1[3], u2[3];
        RandomUnitVector(u1);
        RandomUnitVector(u2);
        float to[3], bend[3];
        for (int k = 0; k < 3; ++k) {
            // The bolt ends 5 r from the centre and its bend lies r off the midpoint: with s = 1
            // and middle draws, r is 5 and the reach 25.
            to[k] = centre[k] + 5 * r * u1[k];
            bend[k] = (centre[k] + to[k]) / 2 + r * u2[k];
        }
        if (CLightningRun* bolt = MakeLightningRun(u"thunder_04", centre, bend, to, width, s, 20, run, 0.4f))
            bolt->depth_test = 0;
    }
    const std::int32_t sparks = IntervalCrossings(time, dt, 0.005);
    for (std::int32_t j = 0; j < sparks; ++j) {
        const double d = 0.5 + 0.3 * Unit();
        float size = (1 + Unit()) * s;
        // j restarts at 0 in each update, so a frame's first spark is a halved one and the sizes
        // then alternate.
        if (j % 2 == 0) size /= 2;
        const float distance = (4 + 3 * Unit()) * s;
        float u[3];
        RandomUnitVector(u);
        const float to[3] = {centre[0] + distance * u[0], centre[1] + distance * u[1], centre[2] + distance * u[2]};
        if (CBillboard* ball = MakeBall(centre, size, to, j < 2 ? 0xFFC85032u : 0xFF969632u, d))
            ball->depth_test = 0;
    }
    return time < duration;
}

// ---------------------------------------------------------------- planet spark

CPlanetThunderSpark::CPlanetThunderSpark(const float* at, double start)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, start, 0),
      position{at[0], at[1], at[2]} {
    held = MakeHeldSprite(position, 100, 100, 1.0);
    planet_spark::Beam(position, 0);
    // Beam 0 was just made here, so Update continues with count 1.
    beam_count = 1;
    for (const char16_t* name : {u"ef075", u"ef077b", u"ef940"}) parts::Cue(name);
}

CPlanetThunderSpark::~CPlanetThunderSpark() {
    delete held;
    held = nullptr;
}

bool CPlanetThunderSpark::Update(double dt) {
    if (!held) return false;
    const double h = HeldSpriteStep(*this, dt);
    // The sprite's clock is moved by hand before its own update. The result is ignored, so the
    // sprite's end neither ends this effect nor frees the sprite; the destructor does that.
    held->time += h;
    (void)held->Update(h);
    // A step that crosses several multiples still adds a single beam, so no angle is skipped.
    if (beam_count < 4 && IntervalCrossings(time, h, 0.2) > 0) {
        planet_spark::Beam(position, beam_count);
        ++beam_count;
    }
    // True only in the update whose step carries the clock over 1.4 s: 1.39 to 1.41 fires, 1.41 to
    // 1.43 does not. This needs h to be the step time really took; a start clock already past 1.4
    // gets no burst.
    if (time >= 1.4 && time - h < 1.4) {
        for (int i = 0; i < 2; ++i) new CThunderBomb(position, 2.0f);
        new CExplode(6.0f, 3.0f, position, 24.0f, 1, 0x00C85032u, 1, 0, 0.8);
        new CExplode(4.0f, 2.0f, position, 24.0f, 1, 0x00C85032u, 1, 0, 0.8);
        for (const char16_t* name : {u"ef146b", u"ef153", u"ef931", u"ef803"}) parts::Cue(name);
    }
    // The same crossing test as for the burst, 1.8 s later, which outlasts the bombs' 0.7 s.
    return !(time >= 3.2 && time - h < 3.2);
}

void CPlanetThunderSpark::CollectRects(std::vector<effect_rect_t>& rects) { CollectHeldSpriteRect(held, rects); }

}  // namespace efEffect
