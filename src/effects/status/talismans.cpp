/*
 * Moves paper talismans along straight paths and sets off bursts of lightning, smoke or hearts
 * around them. Each effect computes the position from its own clock, steps its private sprite,
 * then overwrites the sprite's place and, where it spins, its rotation. Two of the effects also
 * build their whole arrival burst on the single update that crosses the flight time, giving the
 * later parts negative clocks so that they wait for the end of the hold. Those parts are separate
 * objects and can outlast the talisman, which is deleted with its effect. The heart circle is
 * instead laid out in one call, with delays timed to the talismans' flight.
 */
#include "effects/status/talismans.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/render_states.h"
#include "effects/skills/fire.h"
#include "effects/status/blind_downer.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace efEffect {

namespace talismans {

using namespace parts;

constexpr std::int32_t talisman_kind = 2;
// The talisman's width over its height.
constexpr float talisman_aspect = 0.33536586f;
constexpr std::uint32_t talisman_white = 0xFFFFFFFFu;
constexpr std::uint32_t talisman_pink = 0xFFFFA0F0u;
// Three whole turns.
constexpr double three_turns = 6 * pi_f;

// The talisman's record: at the start, 0.33536586 size by size, turned.
SpriteInit TalismanInit(const float* start, float size, float rotation, std::uint32_t colour) {
    return Init(start, talisman_aspect * size, size, colour, rotation);
}

// "fuda", opaque until 95 % of its duration, then a linear fade.
template <class sprite_t>
sprite_t* Dress(sprite_t* talisman) {
    // The non-throwing new can yield null, which is passed on here; the effects test their
    // talisman field before they move it.
    if (!talisman) return nullptr;
    (void)LoadEffectTexture(talisman->texture, u"fuda");
    Fade(*talisman, 0, 0.95f);
    return talisman;
}

CPrimitive* FlatTalisman(const float* start, float size, float facing, double duration) {
    return Dress(new (std::nothrow) CPrimitive(TalismanInit(start, size, facing, talisman_white), talisman_kind, 0,
                                               up_axis, duration));
}

CBillboard* StandingTalisman(const float* start, float size, float angle, std::uint32_t colour, double duration) {
    return Dress(new (std::nothrow) CBillboard(TalismanInit(start, size, angle, colour), duration, talisman_kind));
}

// The talisman's own step: its clock and tracks, then the place the
// effect computed.
void Advance(CBillboard& talisman, double dt, const float* at) {
    // The position is written last because the sprite's own update may set it from its tracks.
    // Callers set the rotation after this call for the same reason. The sprite's result is
    // dropped, since the owning effect decides when the talisman ends.
    talisman.time += dt;
    (void)talisman.Update(dt);
    std::copy_n(at, 3, talisman.position);
}

// S + (E - S) x.
void Between(const float* from, const float* to, double x, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = from[i] + (to[i] - from[i]) * float(x);
}

using parts::Crosses;

// A glow of kind `kind` growing linearly from nothing to `grown` square,
// faded (attack, release), without the depth test and delayed.
template <class sprite_t>
sprite_t* Grow(const char16_t* picture, sprite_t* sprite, float grown, float attack, float release,
               double delay = 0) {
    // Growth starts from the size the sprite was built with: most callers pass 0, but the
    // circle_11 rings of the smoke talisman start at f and reach 1.6 f.
    sprite_t* glow = Adopt(picture, sprite, delay);
    if (!glow) return nullptr;
    const float to[2] = {grown, grown};
    Toward(glow->size_track, TrackLerp2, EaseLinear, to);
    Fade(*glow, attack, release);
    return glow;
}

}  // namespace talismans

void SpawnSparkBurst(const float* centre, float k, float near, float far, const char16_t* picture) {
    using namespace talismans;
    for (int i = 0; i < 3; ++i) {
        float d[3];
        Direction(d);
        const float jitter = (Unit() * 0.4000001f + 1.8f) * k;
        const std::int32_t points = RandomIntRange() % 4 + 4;
        float a[3], b[3], middle[3];
        for (int c = 0; c < 3; ++c) {
            // near and far are multiples of k, not distances. The lightning talisman passes 0 and
            // 2 with k = size / 3 in flight, so its bolts reach 2/3 of the size from the centre.
            a[c] = centre[c] + near * k * d[c];
            b[c] = centre[c] + far * k * d[c];
            middle[c] = (a[c] + b[c]) / 2;
        }
        auto* bolt = new ::CLightningVolt(a, middle, b, i == 0 ? k : 0.5f * k, jitter, points, 0.4);
        bolt->pointed_tips = 1;
        if (picture) (void)LoadEffectTexture(bolt->texture, picture);
    }
}

float TalismanFacing(const float* position, const float* target) {
    const float dx = target[0] - position[0], dz = target[2] - position[2];
    constexpr float half_turn = float(parts::pi_f);
    // Snaps to a quarter turn along the longer axis, with ties going to x: (-3, 2) gives -pi/2 and
    // (1, -4) gives pi. Two equal points give +pi/2.
    if (std::fabs(dx) >= std::fabs(dz)) return dx < 0 ? -half_turn / 2 : half_turn / 2;
    return dz < 0 ? half_turn : 0.0f;
}

// ------------------------------------------------------------ lightning talisman

CDravelGourai::CDravelGourai(const float* start_, const float* end_, float facing_, double flight_time,
                             double hold_time, float size_)
    : CEffect(talismans::talisman_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(flight_time + hold_time),
      flight_fraction(float(flight_time / duration)),
      start{start_[0], start_[1], start_[2]},
      end{end_[0], end_[1], end_[2]},
      size(size_),
      facing(facing_),
      talisman(talismans::FlatTalisman(start_, size_, facing_, duration)) {}

// The sprite was never handed to a manager, so this is its only release; deleting null does
// nothing.
CDravelGourai::~CDravelGourai() { delete talisman; }

void CDravelGourai::PathPoint(double u, float* out) const {
    // With a flight of 0.6 s and a hold of 0.4 s, F is 0.6 and u = 0.3 is halfway. The strict test
    // sends a flight time of 0 straight to the end point without dividing by F. The constructor
    // derives F from duration, so duration must stay declared before it.
    if (u < flight_fraction)
        talismans::Between(start, end, u / flight_fraction, out);
    else
        std::copy_n(end, 3, out);
}

bool CDravelGourai::Update(double dt) {
    using namespace talismans;
    const double t = time, D = duration, F = flight_fraction;
    const double u = std::min(1.0, t / D);
    const bool flying = u < F;
    float p[3];
    PathPoint(u, p);
    if (talisman) {
        Advance(*talisman, dt, p);
        // The cube makes the spin start slowly: halfway through the hold it has done 1/8 of three
        // turns. It is 0 at arrival, so the rotation does not jump from the facing.
        talisman->rotation = flying ? facing : float(facing + std::pow((u - F) / (1 - F), 3) * three_turns);
    }
    // Equal to size / 3 at u = F, so the sparks grow on smoothly from their flight size; with F =
    // 0.6 they end at 1.8 times that.
    const float k = flying ? size / 3 : float(size / 3 * (1 + 2 * (u - F)));
    const double interval = flying ? 0.02 : 0.15;
    // One frame behind: the multiples passed between t - 2 dt and t - dt.
    const std::int32_t n = Crossings(t - dt, dt, interval);
    for (std::int32_t j = 0; j < n; ++j) {
        float at[3];
        // Bursts of one step are set an interval apart along the path, beginning at t - dt. With
        // dt = 0.05 in flight they sit at t - 0.05, t - 0.03 and so on, instead of piling up at
        // one point. The cap at 1 keeps the phase within the duration.
        PathPoint(std::min(1.0, (j * interval + t - dt) / D), at);
        SpawnSparkBurst(at, k, 0, 2);
    }
    if (Crosses(t, dt, F * D)) {
        // R is the hold time and W the wait before the strikes: a hold of 1 s puts them 0.9 s
        // after arrival, 0.1 s before the talisman ends.
        const double R = (1 - F) * D, W = 0.9 * R;
        const float Z = 3 * size;
        // The ground is the fixed world height 0.1, not a height relative to the end point.
        const float ground[3] = {end[0], 0.1f, end[2]};
        (void)Grow(u"ball_02", new CBillboard(Init(end, 0, 0, 0x64000000u), R, 2), 1.2f * Z, 0.8f, 0.9f);
        (void)Grow(u"ball_05", new CBillboard(Init(end, 0, 0, 0xF06464C8u), R, sprite_kind), Z, 0.8f, 0.9f);
        if (auto* glow = Grow(u"ball_05",
                              new CPrimitive(Init(ground, 0, 0, 0xF06464C8u), sprite_kind, 0, up_axis, 1.2 * R),
                              2 * Z, 0.8f, 0.9f))
            glow->depth_test = 1;
        const float top[3] = {end[0], end[1] + 0.1f, end[2]};
        float middle[3];
        Between(top, ground, 0.5, middle);
        for (int i = 0; i < 3; ++i) {
            auto* strike = new ::CLightningVolt(top, middle, ground, i == 0 ? 1.2f * size : 0.6f * size, 0, 0, 1.0);
            strike->pointed_tips = 1;
            // The strikes, the spread ring, the thunder ball and the last cues share the delay W,
            // so changing one alone would pull picture and sound apart.
            strike->time = -W;
        }
        if (CBillboard* spread = SpawnSpreadSpriteSqrt(u"circle_11", ground, 0.7, 20.8f * size, 0x646464C8u,
                                                       sprite_kind))
            spread->time = -W;
        if (CThunderBall* ball = MakeThunderBall(1, 1.1, ground, 9.6f * size, 1.2f)) ball->time = -W;
        Cue(u"ef104");
        Cue(u"ef153", 0.1 * W);
        Cues({u"ef146b", u"ef931", u"ef930b"}, W);
    }
    return t < D;
}

bool CDravelGourai::Draw() { return parts::DrawAlone(talisman); }

// ------------------------------------------------------------ straight talisman

CDravelAttack::CDravelAttack(const float* start_, const float* end_, float facing, double duration_, float size_)
    : CEffect(talismans::talisman_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      start{start_[0], start_[1], start_[2]},
      end{end_[0], end_[1], end_[2]},
      size(size_),
      talisman(talismans::FlatTalisman(start_, size_, facing, duration_)) {}

CDravelAttack::~CDravelAttack() { delete talisman; }

bool CDravelAttack::Update(double dt) {
    if (talisman) {
        float p[3];
        // The cap puts the talisman exactly on the end point on the last update, even when the
        // step overshoots the duration.
        talismans::Between(start, end, std::min(1.0, time / duration), p);
        talismans::Advance(*talisman, dt, p);
    }
    return time < duration;
}

bool CDravelAttack::Draw() { return parts::DrawAlone(talisman); }

// ------------------------------------------------------------ smoke talisman

CDravelHold::CDravelHold(const float* start_, const float* end_, float angle_, double flight, double hold,
                         float size_)
    : CEffect(talismans::talisman_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(flight + hold),
      flight_time(flight),
      hold_time(hold),
      start{start_[0], start_[1], start_[2]},
      end{end_[0], end_[1], end_[2]},
      size(size_),
      angle(angle_),
      talisman(talismans::StandingTalisman(start_, size_, angle_, talismans::talisman_white, flight + hold)) {}

CDravelHold::~CDravelHold() { delete talisman; }

bool CDravelHold::Update(double dt) {
    using namespace talismans;
    const double t = time, a = flight_time, b = hold_time;
    if (talisman) {
        float p[3];
        Between(start, end, std::min(1.0, t / a), p);
        Advance(*talisman, dt, p);
        // The flight covers three whole turns, so switching back to the plain angle at arrival
        // shows no jump.
        talisman->rotation = t < a ? float(angle + t / a * three_turns) : angle;
    }
    if (Crosses(t, dt, a)) {
        // Sizes of the burst derive from f, twice the talisman size, and its late parts from W,
        // 0.8 of the hold.
        const float f = 2 * size;
        const double W = 0.8 * b;
        (void)Grow(u"circle_02", new CBillboard(Init(end, 0, 0, 0x64FFFFFFu), b, 6), 2.4f * f, 0.5f, 0.9f);
        (void)Grow(u"ball_05", new CBillboard(Init(end, 0, 0, 0xF0C86432u), b, sprite_kind), 2 * f, 0.5f, 0.9f);
        // The rings start at W, W + 0.15 and W + 0.3 and last 0.6 s. After a hold of 1 s the last
        // one ends 1.7 s after arrival, 0.7 s after this effect is done.
        for (int i = 0; i < 3; ++i)
            (void)Grow(u"circle_11", new CBillboard(Init(end, f, f, 0x28C86432u), 0.6, sprite_kind), 1.6f * f, 0,
                       0.7f, W + 0.15 * i);
        // One puff per 0.01 s in two alternating colours, so the sixty are spread over about 0.6
        // s.
        for (int i = 0; i < 60; ++i)
            (void)skills::MakeSmoke2(end, i % 2 == 0 ? 0xA0969632u : 0xA0C86432u, Uniform(0.8f, 1.2f) * f, 0.6, 0,
                                     -(W + 0.01 * i), 5, 2);
        auto* smoke = new CSmoke(1, 0, end, 2 * f, 0xC8969632u, nullptr, 0.015);
        smoke->time = -W;
        auto* puffs = new CBatFailItem(end, f / 3, 0.8f, 0xA0C86432u);
        puffs->time = -(W + 0.2);
        Cue(u"ef075");
        Cues({u"ef064", u"ef098"}, W);
    }
    return t < a + b;
}

bool CDravelHold::Draw() { return parts::DrawAlone(talisman); }

// ------------------------------------------------------------ heart talisman

CDravelSexy::CDravelSexy(double duration_, const float* start_, const float* end_)
    : CEffect(talismans::talisman_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      start{start_[0], start_[1], start_[2]},
      end{end_[0], end_[1], end_[2]},
      talisman(talismans::StandingTalisman(start_, 1, 0, talismans::talisman_pink, duration_)) {}

CDravelSexy::~CDravelSexy() { delete talisman; }

bool CDravelSexy::Update(double dt) {
    using namespace talismans;
    const double t = time, x = std::min(1.0, t / duration);
    if (talisman) {
        float p[3];
        Between(start, end, x, p);
        Advance(*talisman, dt, p);
        talisman->rotation = t < duration ? float(angle + x * three_turns) : angle;
    }
    return t < duration;
}

bool CDravelSexy::Draw() { return parts::DrawAlone(talisman); }

void SpawnDravelSexy(const float* P, float s) {
    using namespace talismans;
    for (int e = 0; e < 80; ++e) {
        // Steps of pi / 20 from the -x side, two whole turns.
        const double theta = e * 0.15707964 + pi_f;
        // Step 0 has the angle pi, which puts Q at P - s on x, the point the three talismans fly
        // to.
        const float Q[3] = {P[0] + s * float(std::cos(theta)), P[1], P[2] + s * float(std::sin(theta))};
        if (e == 0)
            for (int k = 0; k < 3; ++k)
                (new CDravelSexy(0.3, P, Q))->time = -0.05 * k;
        // The first hearts appear at 0.3 s, just as the first talisman ends its 0.3 s flight; the
        // last step comes at 0.3 + 0.02 x 79 = 1.88 s. All 480 hearts are requested in this one
        // call and wait on their delays.
        const double delay = 0.3 + 0.02 * e;
        for (int i = 0; i < 6; ++i) {
            const float h = Unit() * 0.2f + 0.4f;
            const float rotation = Unit() * 0.4f - 0.2f;
            auto* heart = Adopt(u"heart_01", new CBillboard(Init(Q, h, h, 0xC8C86496u, rotation), 0.4, sprite_kind),
                                delay);
            // A heart that cannot be made also skips its direction draws, which shifts the random
            // values of those after it.
            if (!heart) continue;
            float d[3];
            Direction(d);
            // The reach of 6 is fixed and does not follow s, so a small circle is scattered far
            // beyond its own edge.
            const float reach[3] = {Q[0] + 6 * d[0], Q[1] + 6 * d[1], Q[2] + 6 * d[2]};
            Toward(heart->position_track, TrackLerp3, EaseSqrt, reach);
            const float grown[2] = {3 * h, 3 * h};
            Toward(heart->size_track, TrackLerp2, EaseLinear, grown);
            Fade(*heart, 0.1f, 0.8f);
        }
        SpawnShineBurst(Q, 0xC86496u, 3.5f, 0x00C86496u, 0.5, delay);
    }
    Cues({u"ef037", u"ef044"});
    Cues({u"ef071", u"ef075", u"ef108", u"ef112", u"ef70z2"}, 0.3);
}

}  // namespace efEffect
