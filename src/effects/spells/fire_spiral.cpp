/*
 * Lays out large fire and wind spells in a single call each. Every Spawn function computes
 * positions and start delays, creates its effects, sprites and sound cues at once, and returns
 * nothing, so the timing between the parts rests entirely on the delays chosen here. Fire and
 * Swirl are the building blocks, and the two Track functions give Swirl its two-stage growth and
 * its turn that stops early. SpawnFire663 builds on SpawnConcentrate428 and times its own fires to
 * follow it.
 */
#include "effects/spells/fire_spiral.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/fire.h"
#include "effects/spells/galaxy_ball.h"
#include "effects/spells/spell_parts.h"

namespace efEffect {

namespace fire_spiral {

using namespace parts;

constexpr std::uint32_t smoke_color = 0xA0C85032u;
constexpr std::uint32_t ember_color = 0xC8F0321Fu;

// A fire at the point started `delay` seconds late.
CFire* Fire(const float* at, float smoke, float ring, float ember, float reach, std::int32_t count, double interval,
            double duration, double delay) {
    auto* fire = new CFire(at, smoke, ring, ember, reach, count, smoke_color, ember_color, 0, interval, duration);
    // A clock below zero is the way to wait: with a delay of 0.5 it starts at -0.5 and reaches 0
    // half a second later.
    fire->time = -delay;
    return fire;
}

// One swirl of three sprites: A turning and growing early, B spreading, C
// (for a growth above 0) the white glow. Billboards, or flat quads.
void Swirl(const float* at, float b, float growth, std::uint32_t a_color, std::uint32_t b_color,
           std::uint32_t c_color, double delay, bool flat) {
    const auto make = [&](float size, std::uint32_t color, float rotation, double after) -> CBillboard* {
        const SpriteInit init = Init(at, size, size, color, rotation);
        CBillboard* sprite = flat ? new CPrimitive(init, sprite_kind, 0, up_axis, 0.6)
                                  : new CBillboard(init, 0.6, sprite_kind);
        return Adopt(u"wind_00", sprite, after);
    };
    // These are -72 and -234 degrees. The first sprite turns from one to the other, and the later
    // two are created at the second, so they take over at the angle where it stopped.
    const float early = float(-0.4 * pi_f), late = float(-1.3 * pi_f);
    if (CBillboard* a = make(b, a_color, early, delay)) {
        a->size_track.interpolator = TrackSize2Then;
        a->size_track.curve = EaseLinear;
        a->size_track.first[0] = a->size_track.first[1] = 2 * b;
        // A share of 0.2 of the 0.6 s life is 0.12 s, the same 0.12 added to the delay of the
        // other two sprites. They appear at size 2 b just as this one reaches it, so the share,
        // the life and that offset have to change together.
        a->size_track.second[0] = 0.2f;
        // Equal to the middle size, so after the first stage the sprite holds at 2 b.
        a->size_track.second[1] = 2 * b;
        Toward(a->rotation_track, TrackLerp1Hold, EaseLinear, &late);
        a->rotation_track.second[0] = 0.2f;
        Fade(*a, 0.1f, 0.7f);
    }
    if (CBillboard* spread = make(2 * b, b_color, late, delay + 0.12)) {
        const float to[2] = {3.2f * b, 3.2f * b};
        Toward(spread->size_track, TrackLerp2, EaseLinear, to);
        Fade(*spread, 0, 0.5f);
    }
    if (growth > 0) {
        if (CBillboard* glow = make(2 * b, c_color, late, delay + 0.12)) {
            // With b = 5 and a growth of 1.5 the glow goes from 10 to 15; a growth of 1 leaves its
            // size unchanged.
            const float to[2] = {2 * b * growth, 2 * b * growth};
            Toward(glow->size_track, TrackLerp2, EaseSqrt, to);
            Fade(*glow, 0, 0.5f);
        }
    }
}

}  // namespace fire_spiral

bool TrackSize2Then(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second) {
    // second[0] is the share of the life given to the first stage, and second[1] the final size
    // for both axes. For a life of 0.6 and a share of 0.2 the stages meet at 0.12 s; the curve
    // runs afresh in each, so t = 0.06 and t = 0.36 are both halfway. The share must stay below 1,
    // or the second stage has no length to divide by.
    const double T = second[0] * duration;
    if (t < T) {
        const float c = curve.ease(t / T);
        for (int i = 0; i < 2; ++i) out[i] = start[i] + (first[i] - start[i]) * c;
    } else {
        const float c = curve.ease((t - T) / (duration - T));
        for (int i = 0; i < 2; ++i) out[i] = first[i] + (second[1] - first[i]) * c;
    }
    return true;
}

bool TrackLerp1Hold(float* out, const float* start, double t, double duration, track_curve_t curve,
                    const float* first, const float* second) {
    const double hold = second[0] * duration;
    // Past the hold time the fraction stays at 1 and the value rests at first[0]. The share in
    // second[0] must be above 0, since the hold time is the divisor.
    out[0] = start[0] + (first[0] - start[0]) * curve.ease(std::min(t, hold) / hold);
    return true;
}

void SpawnConcentrate428(const float* position, float a, float k) {
    using namespace fire_spiral;
    for (int i = 0; i <= 50; ++i) {
        // The step is 2 pi / 25, so the 50 steps make two full turns, starting at 90 degrees.
        const double angle = i * 0.2513274 + pi_f / 2;
        // The root keeps the fires far out for longer and then closes quickly: at i = 18 the
        // radius is still 0.8 of 23 a, and at i = 50 it is 0.
        const float R = 23 * a * float(std::sqrt(1 - i / 50.0));
        const float o[3] = {R * float(std::cos(angle)), 0, R * float(std::sin(angle))};
        // k divides start times only; lifetimes stay as they are. The last fire starts at 2 / k
        // seconds, which is 2 s for k = 1 and 1 s for k = 2, so k must not be 0.
        const double delay = 0.04 * i / k;
        const bool last = i == 50;
        // The second arm is the first mirrored through the centre. At the last step the radius is
        // 0 and both large fires stand on the centre.
        for (float side : {1.0f, -1.0f}) {
            const float at[3] = {position[0] + side * o[0], position[1], position[2] + side * o[2]};
            if (last)
                (void)Fire(at, 5 * a, 5 * a, 0.6f, 13.5f, 36, 0.04, 1.6, delay);
            else
                (void)Fire(at, 1.2f * a, 1.5f * a, 0, 0, 0, 0.04, 0.7, delay);
        }
        if (last)
            for (const char16_t* name :
                 {u"ef063", u"ef064", u"ef704", u"ef703", u"ef077b", u"ef078b", u"ef929b", u"ef082"})
                Cue(name, delay);
    }
    for (int n = 0; n < 20; ++n) {
        const float at[3] = {position[0], position[1] + (0.5f + 2.5f * Unit()) * a, position[2]};
        const float g = (9 + 3 * Unit()) * a;
        const float turn = float(two_pi_f * Unit());
        auto* wind = Adopt(u"wind_00", new CPrimitive(Init(at, g, g, 0x64C85032u, turn), sprite_kind, 1, up_axis, 0.7),
                           0);
        if (!wind) continue;
        const float grown[2] = {3 * g, 3 * g};
        Toward(wind->size_track, TrackLerp2, EaseSqrt, grown);
        float rate = 0.5f + 0.5f * Unit();
        if (spell::RandomBit()) rate = -rate;
        Toward(wind->rotation_track, TrackVelocity1, EaseLinear, &rate);
        Fade(*wind, 0.2f, 0.6f);
        wind->depth_test = 1;
        // Replaces the delay of 0 given to Adopt: the winds start between 2 / k and about 2.2 / k,
        // once the spiral has reached the centre.
        wind->time = -(2 + 0.2 * Unit()) / k;
    }
    const float raised[3] = {position[0], position[1] + 3 * a, position[2]};
    for (int j = 0; j < 3; ++j)
        if (CEffectModel* ring = SpawnShockRing(raised, 0xC8C85032u, 32 * a, 0xC8C86432u, 0.3f, 0.5))
            ring->time = -(2.2 + 0.05 * j) / k;
    for (std::uint32_t colour : {0x78FFFFFFu, 0x78C85032u}) {
        // Both sets of rays start together with the first of the three shock rings, at 2.2 / k.
        auto* rays = new CConcentrate(24 * a, 0.2f, raised, colour, sprite_kind, 0.15, 0.005);
        rays->time = -2.2 / k;
    }
    for (double delay : {0.0, 0.8 / k})
        for (const char16_t* name : {u"ef077", u"ef147", u"ef148"}) Cue(name, delay);
}

void SpawnFire663(const float* position, float a) {
    using namespace fire_spiral;
    SpawnConcentrate428(position, a, 2);
    for (int h = 0; h < 3; ++h) {
        for (int j = 0; j < 8; ++j) {
            // The middle circle is turned by 22.5 degrees, half the spacing, so its fires stand in
            // the gaps of the circles inside and outside it.
            const double angle = j * pi_f / 4 + (h == 1 ? pi_f / 8 : 0);
            const float radius = 6 * a * (h + 1);
            float at[3];
            AtAngle(position, angle, radius, at);
            (void)Fire(at, 2.4f * a, 3 * a, 0, 0, 24, 0.04, 0.8, 1.2 + 0.15 * (h + 1));
        }
    }
    // With k = 2 the spiral's centre fire starts at 1.0 s. These cues sound then, and the circles
    // follow at 1.35, 1.5 and 1.65 s, so another k would need new times here.
    Cue(u"ef078b", 1.0);
    Cue(u"ef079", 1.0);
}

void SpawnByako429(const float* position, float a) {
    using namespace fire_spiral;
    for (int k = 0; k < 30; ++k) {
        const double d = 0.075 * k;
        const double angle = two_pi_f * Unit();
        // The root spreads the strikes evenly over the disc; a plain 20 * Unit() would crowd them
        // at the centre. The radius of 20 does not scale with a, only the sizes do.
        const float distance = 20 * std::sqrt(Unit());
        float Pg[3];
        AtAngle(position, angle, distance, Pg);
        if (auto* spot = Adopt(u"ball_05", new CPrimitive(Init(Pg, 0, 0, 0xF0C85032u), sprite_kind, 0, up_axis, 2.0), d)) {
            const float grown[2] = {7 * a, 7 * a};
            Toward(spot->size_track, TrackLerp2Early, EaseLinear, grown);
            spot->size_track.second[0] = 0.5f;
            Fade(*spot, 0.5f, 0.95f);
            spot->depth_test = 1;
        }
        const float Ph[3] = {Pg[0] + 5, Pg[1] + 20, Pg[2]};
        // The spot shows at d, the strike comes down to it from above at d + 1 and the explosion
        // follows at d + 1.1. The last round has d = 2.175, so its explosion starts at 3.275 s.
        for (int n = 0; n < 2; ++n) MakeByako(0.3, 0.1, Ph, Pg, 2 * a, 1, 0, d + 1);
        if (k % 2 == 0)
            for (const char16_t* name : {u"ef044", u"ef082", u"ef933"}) Cue(name, d + 1);
        MakeExplosion(Pg, 8 * a, k % 3 == 0, 0.3f, 1, d + 1.1);
    }
    for (double delay : {0.0, 0.9, 1.8})
        for (const char16_t* name : {u"ef077", u"ef147", u"ef148"}) Cue(name, delay);
    Cue(u"ef104");
}

void SpawnWind441(const float* position, std::uint32_t c, float b, std::int32_t n, float x) {
    // An alpha of 0xC8 is 200, and 0.4 of it is 80, or 0x50: the same pair of strengths
    // SpawnWind443 writes out as constants.
    const std::uint32_t faint = parts::WithAlpha(c, std::uint32_t((c >> 24) * 0.4));
    // An n of 0 or less draws nothing. For n = 3 the swirls start at 0, 0.05 and 0.1 s, and the
    // last sprites end at 0.1 + 0.12 + 0.6 = 0.82 s.
    for (std::int32_t i = 0; i < n; ++i) fire_spiral::Swirl(position, b, x, c, faint, 0x50FFFFFFu, 0.05 * i, false);
}

void SpawnWind443(const float* position, float b, float x) {
    for (int i = 0; i < 3; ++i)
        fire_spiral::Swirl(position, b, x, 0xC8C85032u, 0x50C85032u, 0x50FFFFFFu, 0.05 * i, true);
}

}  // namespace efEffect
