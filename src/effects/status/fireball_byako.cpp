/*
 * Builds the fireball, heart, hit, frying pan and byako effects from sprites, beams and shared
 * building blocks. CFireball, CMorningShot and CByako only keep time: their Update lays puffs,
 * impacts or ribbon points as the clock moves and returns false when the work is done, while what
 * they made lives on by itself. The recipes combine them with flashes, fires and cues, and pass
 * the flight time on as a delay so that the landing effects start when the flight ends. Random
 * draws happen in a fixed order, mostly before the sprite they feed is tested for null.
 */
#include "effects/status/fireball_byako.h"

#include <cmath>
#include <limits>

#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/catalogue/request_values.h"
#include "effects/skills/fire.h"
#include "effects/skills/rotate_hits.h"
#include "effects/spells/fire_shots.h"
#include "effects/status/reppa.h"
#include "effects/status/status_recipes.h"

namespace efEffect {

namespace fireball_byako {

// The vector scaled to length 1; a zero (or undefined) one stays zero, so
// a target on the user gives no NaN direction.
void Normalise(float* v) {
    const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    // Written as a negated test so that NaN, which fails every comparison, is caught too. An
    // infinite length is refused because dividing by it would give zeros or NaN.
    if (!(length > 0) || !std::isfinite(length)) {
        v[0] = v[1] = v[2] = 0;
        return;
    }
    for (int i = 0; i < 3; ++i) v[i] = float(v[i] / length);
}

// normalise(3 w + a random direction), the direction drawn as elevation
// then azimuth.
void ThrownFrom(const float* w, float* out) {
    // The draw overwrites out before w is read, so the two must be different arrays. A zero w
    // leaves just the random direction.
    parts::Direction(out);
    for (int i = 0; i < 3; ++i) out[i] += 3 * w[i];
    Normalise(out);
}

// The byako's colours: beam, head glow, sparks.
struct byako_colours_t {
    std::uint32_t beam, head, spark;
};

// Unlisted variants fall through to the green set. The top byte of the spark colour is replaced by
// a drawn alpha when CByako::Update makes a spark.
byako_colours_t ByakoColours(std::int32_t variant) {
    switch (variant) {
        case 1: return {0xC8B42828u, 0x78FF3C28u, 0xA0B45050u};
        case 4: return {0xC88C8C28u, 0x78C8C828u, 0xA08C8C50u};
        case 5: return {0xC87828B4u, 0x78B43CFFu, 0xA07850B4u};
        case 7: return {0xC82828C8u, 0x783C3CFFu, 0xA05050C8u};
        default: return {0xC828A028u, 0x7828DC28u, 0xA050A050u};
    }
}

// Three slash rings and shine bursts at the point, `step` apart after
// `delay`.
void SlashFlashes(const float* at, std::uint32_t slash, std::uint32_t shine, std::uint32_t shine_end,
                  double shine_time, double step, double delay) {
    // With a step of 0.035 and a delay of d the three pairs start at d, d + 0.035 and d + 0.07.
    for (int i = 0; i < 3; ++i) {
        const double wait = delay + step * i;
        SpawnSlashRing12(at, slash, 0.1f, 13.5f, 1.0, wait);
        SpawnShineBurst(at, shine, 18.75f, shine_end, shine_time, wait);
    }
}

// The two identical byakos of a recipe and their cues.
void Pair(double point_duration, double d, const float* from, const float* to, float size, std::int32_t variant) {
    // Both fly the same path at the same time, so their ribbons coincide; their sparks differ
    // because each draws its own. The cues are played once for the two.
    for (int n = 0; n < 2; ++n) new CByako(point_duration, d, from, to, size, variant);
    parts::Cues({u"ef044", u"ef082", u"ef933"});
}

// The landing's ball scatter, circle rings and slash sparks, e = 5 z.
void Impact(const float* at, float e) {
    SpawnBallScatter16(at, 0xC8C86432u, e);
    SpawnCircleRings(at, 0xF0C83232u, e, 2, 1.4f, 0);
    SpawnSlashSparks(at, 0xF0C83232u, 1.2f * e, 12, 1.0f, 0.8, 0);
}

using parts::Crosses;

}  // namespace fireball_byako

// ------------------------------------------------------------------ fireball

CFireball::CFireball(const float* from, const float* to, std::uint32_t k, double d, float z)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(d),
      start{from[0], from[1], from[2]},
      end{to[0], to[1], to[2]},
      size(z),
      colour(k) {
    using namespace parts;
    // The ball lives exactly as long as the flight and moves by its own tracks, without help from
    // Update. It starts as soon as the effect is constructed, so setting this effect's clock back
    // afterwards would delay the puffs but not the ball.
    auto* ball = CVertexMgr::AdoptWithTexture(u"smoke", new CBBAfter(Init(start, z, z, k), d, sprite_kind));
    if (ball) {
        Toward(ball->position_track, TrackLerp3, EaseLinear, end);
        const float gone[2] = {0, 0};
        Toward(ball->size_track, TrackLerp2, EaseLinear, gone);
        Fade(*ball, 0.1f, 1.0f);
        ball->interval = 0.033;
        ball->after_duration = 0.3;
    }
    Cues({u"ef064", u"ef063"});
}

bool CFireball::Update(double dt) {
    using namespace parts;
    const std::int32_t n = Crossings(time, dt, 0.025);
    for (std::int32_t i = 0; i < n; ++i) {
        // The puffs are spaced from the start of the step. With a flight of 0.5 s, t = 0.25 and dt
        // = 0.05, two puffs land at phases 0.4 and 0.45. The flight time must be above 0, as it is
        // the divisor.
        const double v = (time - dt + 0.025 * i) / duration;
        float q[3];
        for (int k = 0; k < 3; ++k) q[k] = float(start[k] + (end[k] - start[k]) * v);
        (void)MakeSmoke1(q, colour, Uniform(0.7f, 0.8f) * size, nullptr, 0.4);
    }
    return time < duration;
}

// The two shine colours have an empty top byte, while the other three carry an alpha there.
// Unlisted variants give the white set.
fire_colours_t FireColours(std::int32_t v) {
    switch (v) {
        case 1: return {0xC86432u, 0xC83232u, 0xC8C85032u, 0xA0C85032u, 0xC8F0321Fu};
        case 4: return {0x969632u, 0xC86432u, 0x96969632u, 0x78969632u, 0xC8FFD700u};
        case 5: return {0xC86496u, 0x643296u, 0x96C86496u, 0x78C86496u, 0xC8C86496u};
        case 7: return {0x6464C8u, 0x3232C8u, 0x966464C8u, 0x786464C8u, 0xC81F32F0u};
        default: return {0xFFFFFFu, 0xFFFFFFu, 0x96FFFFFFu, 0x78FFFFFFu, 0xC8FFFFFFu};
    }
}

void SpawnFire655(const float* P, const float* T, float s, std::int32_t v, double d) {
    using namespace parts;
    const fire_colours_t k = FireColours(v);
    SpawnShineBurst(P, k.shine, 2 * s, k.shine_end, 0.5, 0);
    float aim[3] = {T[0] - P[0], T[1] - P[1], T[2] - P[2]};
    fireball_byako::Normalise(aim);
    float w[3];
    // The spread has two stages: one throw shifts the heading of the whole burst, then each puff
    // strays from that shared heading by a draw of its own.
    fireball_byako::ThrownFrom(aim, w);
    for (int i = 0; i < 8; ++i) {
        float u[3];
        fireball_byako::ThrownFrom(w, u);
        // The drift has a length between 2 and 3 and does not grow with the scale, whereas the
        // puff size does.
        const float m = Unit() + 2;
        const float z = Uniform(0.3f, 0.4f) * s;
        const float drift[3] = {m * u[0], m * u[1], m * u[2]};
        (void)MakeSmoke1(P, k.smoke, z, drift, 0.4);
    }
    new CFireball(P, T, k.smoke, d, s);
    for (int i = 0; i < 3; ++i) {
        // At scale 3 the centre fire is 4 wide and the others are 3, standing at z offsets of 0, 7
        // and -7, then 14 and -14.
        const float size = i == 0 ? 4 * s / 3 : s;
        const float o = 7.0f * float(i);
        for (float side : {1.0f, -1.0f}) {
            // Both sides of the centre fall on the same spot, so the second is skipped and five
            // fires remain instead of six.
            if (i == 0 && side < 0) continue;
            const float at[3] = {T[0], T[1], T[2] + side * o};
            auto* fire = new CFire(at, size, size, 0.5f, 12, i == 0 ? 18 : 0, k.fire_smoke, k.fire_embers, 0, 0.03,
                                   1.6);
            // The negative clock holds each fire back until the ball has landed: with d = 0.5 the
            // pairs wait 0.5, 0.65 and 0.8 s, the first being the centre fire alone.
            fire->time = -(d + 0.15 * i);
        }
    }
    Cues({u"ef063", u"ef064", u"ef704", u"ef703"}, d);
}

void SpawnFire78(const float* P, const float* T, double d) { SpawnFire655(P, T, 3, 1, d); }
void SpawnFire79(const float* P, const float* T, double d) { SpawnFire655(P, T, 3, 7, d); }

// ---------------------------------------------------------- heart and hits

void SpawnHeart(const float* P, float s) {
    using namespace parts;
    // Size and turn are drawn before the sprite is made, so the sequence of random values does not
    // depend on whether Adopt succeeds. The shine burst appears in either case.
    const float h = (Unit() * 0.2f + 0.4f) * s;
    const float turn = Unit() * 0.4f - 0.2f;
    if (auto* heart = Adopt(u"heart_01", new CBillboard(Init(P, h, h, 0xC8C86496u, turn), 0.4, sprite_kind), 0)) {
        const float grown[2] = {3 * h, 3 * h};
        Toward(heart->size_track, TrackLerp2, EaseLinear, grown);
        Fade(*heart, 0.1f, 0.8f);
    }
    SpawnShineBurst(P, 0xC86496u, 1.5f * s, 0x00C86496u, 0.5, 0);
}

void SpawnRecipe430(const float* P, float s) {
    using namespace parts;
    // The turn is one draw over a full circle.
    SpawnRecipe13(P, 0.5f * s, Unit() * float(two_pi_f));
    Cue(u"ef014");
}

void SpawnRotateHit430(const float* P, float s) {
    new CRotateHit(P, 0xC86464C8u, 0.3, s);
    parts::Cues({u"ef810", u"ef061"});
}

// ------------------------------------------------------------ morning shot

CMorningShot::CMorningShot(const float* P, float z)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      landing{P[0], P[1], P[2]},
      size(z) {
    using namespace parts;
    // The pan covers its 40 units in fall_time, the same value that starts duration, so it expires
    // as Update sets off the landing.
    const float above[3] = {P[0], P[1] + 40, P[2]};
    auto* pan = CVertexMgr::AdoptWithTexture(u"frypan", new CBillboard(Init(above, z, z, 0xFFFFFFFFu), fall_time, 0));
    if (pan) Toward(pan->position_track, TrackLerp3, EaseLinear, landing);
}

bool CMorningShot::Update(double dt) {
    using namespace parts;
    const float e = 5 * size;
    // The two impacts are separate tests, not an if and else, so a step long enough to cross both
    // times plays both in order.
    if (fireball_byako::Crosses(time, dt, duration)) {
        for (int i = 0; i < 3; ++i)
            if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_11", landing, 0.4, 2.2f * e, 0x50644BC8u, sprite_kind))
                ring->time = -0.05 * i;
        for (int i = 0; i < 2; ++i)
            if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_04", landing, 0.4, 2.6f * e, 0x50FFFFFFu, sprite_kind))
                ring->time = -0.08 * i;
        fireball_byako::Impact(landing, e);
        Cues({u"sb005", u"sb001", u"sb000", u"sb006", u"ef909", u"ef044", u"ef703"});
    }
    // Only this second crossing ends the effect; the landing alone must leave it running.
    if (fireball_byako::Crosses(time, dt, duration + second_impact)) {
        fireball_byako::Impact(landing, e);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------- byako

CByako::CByako(double L, double F, const float* from, const float* to, float z, std::int32_t v)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      point_duration(L),
      flight_time(F),
      head{from[0], from[1], from[2]},
      start{from[0], from[1], from[2]},
      end{to[0], to[1], to[2]},
      size(z),
      variant(v) {
}

bool CByako::Update(double dt) {
    using namespace parts;
    const fireball_byako::byako_colours_t k = fireball_byako::ByakoColours(variant);
    const double t = time;
    const double L = point_duration;
    // Building the beam here and not in the constructor means nothing is visible before the first
    // update. The start point is added at once, and the flight code below adds another on the same
    // update, so the ribbon has two points from the beginning.
    if (!beam) {
        beam = new CEffectBeam(k.beam, true, 1.12f * size, 1.0f, L);
        (void)LoadEffectTexture(beam->texture, u"beam_00");
        beam->u_left = 0;
        beam->u_right = 0.25f;
        beam->AddPoint(head);
        beam->fade_by_alpha = 0;
        const float quarter[4] = {0, 0.5f, 0.5f, 1};
        const float g = 4.2f * size;
        // The glow gets a practically endless life because its end is only settled on arrival,
        // where the duration is rewritten.
        auto* glow = new CBillboard(Init(head, g, g, k.head, 0, quarter),
                                    double(std::numeric_limits<float>::max()), sprite_kind);
        (void)LoadEffectTexture(glow->texture, u"par01");
        glow->depth_test = 0;
        // Putting the glow into the beam's list hands it over; from here on it is reached through
        // beam->heads.
        beam->heads.push_back(glow);
    }
    if (!arrived) {
        // The flight is over once its time is reached, and at once for a
        // time of 0, below 0 or NaN, where t / F is no phase at all.
        const bool flying = flight_time > 0 && t / flight_time < 1;
        if (flying) {
            const double u = t / flight_time;
            for (int i = 0; i < 3; ++i) head[i] = float(start[i] + (end[i] - start[i]) * u);
        } else {
            if (!beam->heads.empty() && beam->heads[0]) {
                CBillboard* glow = beam->heads[0];
                // The glow's lifetime is cut to end L seconds from now and its fade-out begins at
                // the present moment. Arriving at t = 0.5 with L = 0.3 gives a duration of 0.8 and
                // a fade from 0.625 of it.
                glow->duration = t + L;
                Fade(*glow, 0, float(t / (t + L)));
            }
            arrived = true;
            // The last step usually overshoots the flight time, so the head is set to the target
            // exactly before the final ribbon point is added.
            for (int i = 0; i < 3; ++i) head[i] = end[i];
        }
        beam->AddPoint(head);
    }
    const std::int32_t sparks = Crossings(t, dt, 1.0 / 45);
    for (std::int32_t n = 0; n < sparks; ++n) {
        const double life = RandomUnit() * 0.2 + 0.4;
        const float z = (Unit() * 2 + 1) * size;
        // The remainder is taken before the sum, so alpha runs from 100 to 159.
        const std::uint32_t alpha = 100 + xorshift128_next() % 60;
        const double a = two_pi_f * Unit();
        // The radius is drawn without a square root, so sparks gather towards the head instead of
        // filling their disc evenly.
        const float r = Unit() * 3 * size;
        const float at[3] = {head[0] + r * float(std::cos(a)), head[1], head[2] + r * float(std::sin(a))};
        // The fall is 8 to 12 times the size, drawn before the sprite is made so that each spark
        // uses the same number of random values.
        const float fall = (Unit() * 4 + 8) * size;
        auto* spark = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(at, z, z, WithAlpha(k.spark, alpha)), life, sprite_kind));
        if (spark) {
            const float to[3] = {at[0], at[1] - fall, at[2]};
            Toward(spark->position_track, TrackLerp3, EaseSquare, to);
        }
    }
    // Sparks are still shed on the arriving update. The beam is not touched after that, which
    // matters because it is an effect of its own with its own lifetime.
    return !arrived;
}

void SpawnByako714(const float* P, const float* T, double d) {
    fireball_byako::SlashFlashes(P, 0xC86464C8u, 0x6464C8u, 0x003232C8u, 0.1, 0.035, 0);
    fireball_byako::Pair(0.15, d, P, T, 1.5f, 7);
    // The flight time doubles as the delay, so these flashes open as the two heads reach T.
    fireball_byako::SlashFlashes(T, 0xC86464C8u, 0x6464C8u, 0x003232C8u, 0.1, 0.035, d);
}

void SpawnByako400(const float* P, const float* T, float s, std::int32_t v, double d) {
    struct set_t {
        std::uint32_t slash, shine, shine_end;
    };
    // Unlisted variants take the green set, in line with ByakoColours, so flashes and ribbons
    // agree in hue.
    const set_t k = v == 1   ? set_t{0xC8C86432u, 0xC86432u, 0xC83232u}
                    : v == 4 ? set_t{0xC8969632u, 0x969632u, 0x502814u}
                    : v == 5 ? set_t{0xC8C86496u, 0xC86496u, 0x28143Cu}
                    : v == 7 ? set_t{0xC86464C8u, 0x6464C8u, 0x3232C8u}
                             : set_t{0xC864FA14u, 0x64FA14u, 0x145014u};
    fireball_byako::SlashFlashes(P, k.slash, k.shine, k.shine_end, 0.2, 0.07, 0);
    // The byakos have a fixed size of 1.2; the scale s reaches only SpawnCircle77 at the target,
    // which is also given d.
    fireball_byako::Pair(0.3, d, P, T, 1.2f, v);
    SpawnCircle77(T, v, s, d);
}

// The white tiger's strike of the fire spiral: the two durations are the
// point duration and the flight time, the first value the variant; the
// second value is the beam the strike has not built yet, none.
void MakeByako(double point_duration, double flight_time, const float* from, const float* target, float size,
               float value_a, float, double delay) {
    // One byako alone, without the cues that Pair plays. Its constructor spawns nothing, so
    // setting the clock back here also holds back its beam, glow and sparks.
    auto* byako = new CByako(point_duration, flight_time, from, target, size, WholeOf(value_a));
    byako->time = -delay;
}

}  // namespace efEffect
