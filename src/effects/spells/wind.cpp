/*
 * Makes wind out of many short-lived textured sprites, each given an orbit or position, a size
 * change, a spin and a fade when it is created. The Make functions build single sprites, and
 * Column and the effect classes decide where and when to call them. CTornado and CWindSonic emit
 * from Update by counting the time boundaries a step crossed, so the amount follows elapsed time
 * rather than frame rate. CMoveTornado instead creates its strands in the constructor and
 * afterwards steps only an undrawn proxy. Sprites already handed over run on their own clocks and
 * can outlast the effect that made them.
 */
#include "effects/spells/wind.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/random_helpers.h"
#include "effects/spells/spell_parts.h"
#include "effects/spells/vortex.h"

namespace efEffect {

namespace {

using namespace parts;

constexpr float up[3] = {0, 1, 0};
constexpr std::uint32_t strand_color = 0xA0FFFFFFu;
constexpr std::int32_t strands_per_column = 120;

// Byte trunc(alpha x k / 255) in the top of the colour.
std::uint32_t Scaled(std::int32_t alpha, std::int32_t k, std::uint32_t rgb) {
    // The rgb argument must have a clear top byte, since the alpha is merged in with an or. Both
    // factors are expected in 0 to 255; alpha 127 with k = 120 gives 59.
    return std::uint32_t(alpha * k / 255) << 24 | rgb;
}

// The 120 strands of a column of width scale b standing at `foot`, each
// lasting (0.9 + 0.2 u) of `life`, drifting `drift` along x, delayed.
void Column(const float* foot, float b, float drift, double life, double delay) {
    for (int i = 0; i < strands_per_column; ++i) {
        const float f = float(i) / strands_per_column;
        // One value shapes both the orbit and the strand: a larger s widens the circle it flies on
        // and narrows the quad itself.
        const float s = EaseSinHalf(f);
        const float w = (0.9f + 0.2f * Unit()) * 1.2f * b * (2 - s) * 0.5f;
        // The lifetime varies by a tenth either way while the drift distance is the same for the
        // whole column, so strands travel at slightly different speeds and the column loosens as
        // it moves.
        const double d = (0.9 + 0.2 * Unit()) * life;
        const float q[3] = {foot[0], foot[1] + 2.4f * b * f, foot[2]};
        // The yaw advances by two whole turns from foot to top, which spreads the strands around
        // the axis. Each strand shrinks to half its starting width.
        CPrimitive* strand =
            MakeMoveWind(1.2f * b / 5 * s, float(4 * pi_f * f), drift, 2, d, q, strand_color, w, w / 2);
        if (strand) strand->time = -delay;
    }
}

// The shared tracks of the spun quads: size to s1 by `growth`, the
// rotation `turns` whole turns over the duration, the fade.
void Spin(CBillboard& sprite, float end_size, ease_curve_t growth, double turns, float attack, float release) {
    const float size[2] = {end_size, end_size};
    Toward(sprite.size_track, TrackLerp2, growth, size);
    // The end angle is counted from the sprite's own random start rotation, so the number of turns
    // does not depend on it. Callers pass a multiple of the duration as turns, which fixes the
    // rate: turns = duration is one turn a second.
    const float turned = float(sprite.base.rotation + two_pi_f * turns);
    Toward(sprite.rotation_track, TrackLerp1, EaseLinear, &turned);
    Fade(sprite, attack, release);
}

// A linear path between the track's two parameter blocks.
void Orbit(CBillboard& strand, interpolator_t path, const float* from, const float* to) {
    strand.position_track.interpolator = path;
    strand.position_track.curve = EaseLinear;
    // The three values of both blocks are copied, so callers can pass local arrays.
    for (int i = 0; i < 3; ++i) {
        strand.position_track.first[i] = from[i];
        strand.position_track.second[i] = to[i];
    }
}

}  // namespace

bool TrackDriftOrbit3(float* out, const float* start, double t, double duration, track_curve_t curve,
                      const float* first, const float* second) {
    // One eased value drives yaw, drift and radius together. The drift is added to x after the
    // circle is computed, so the centre slides while the height stays at the start's.
    const double c = curve.ease(t / duration);
    const double yaw = first[0] + (second[0] - first[0]) * c;
    const double drift = first[1] + (second[1] - first[1]) * c;
    const double r = first[2] + (second[2] - first[2]) * c;
    out[0] = float(start[0] + r * std::cos(yaw) + drift);
    out[1] = start[1];
    out[2] = float(start[2] + r * std::sin(yaw));
    return true;
}

bool MakeWind1(float radius, float yaw, std::int32_t kind, double duration, const float* position,
               std::uint32_t color, float start_size, float end_size) {
    float rect[4];
    spell::MirroredRect(rect);
    const float rotation = float(two_pi_f * Unit());
    auto* strand = CVertexMgr::AdoptWithTexture(
        u"wind_00", new CPrimitive(Init(position, start_size, start_size, color, rotation, rect), kind, 0, up,
                                   duration));
    if (!strand) return false;
    const float from[3] = {yaw, 0, radius};
    // Adding pi per second keeps the orbit speed the same for any duration: a strand of 1.5 s
    // covers 270 degrees.
    const float to[3] = {float(yaw + pi_f * duration), 0, radius};
    Orbit(*strand, TrackSpiral3, from, to);
    Spin(*strand, end_size, EaseSquare, duration, 0.2f, 0.8f);
    strand->depth_test = 1;
    return true;
}

CPrimitive* MakeMoveWind(float radius, float yaw, float drift, std::int32_t kind, double duration,
                         const float* position, std::uint32_t color, float start_size, float end_size) {
    float rect[4];
    spell::MirroredRect(rect);
    const float rotation = float(two_pi_f * Unit());
    // Normalises the axis (0, 1, -0.2), which leans about 11 degrees from the vertical, to unit
    // length.
    const float n = 1 / std::sqrt(1 + 0.2f * 0.2f);
    const float axis[3] = {0, n, -0.2f * n};
    auto* strand = CVertexMgr::AdoptWithTexture(
        u"wind_00", new CPrimitive(Init(position, start_size, start_size, color, rotation, rect), kind, 1, axis,
                                   duration));
    if (!strand) return nullptr;
    const float from[3] = {yaw, 0, radius};
    // The drift is a total distance reached at the end of the duration, not a speed; the yaw grows
    // by a full turn per second.
    const float to[3] = {float(yaw + two_pi_f * duration), drift, radius};
    Orbit(*strand, TrackDriftOrbit3, from, to);
    Spin(*strand, end_size, EaseSquare, 2 * duration, 0.2f, 0.8f);
    strand->depth_test = 0;
    return strand;
}

CBillboard* MakeWind2(std::uint32_t color, std::int32_t kind, double duration, const float* position,
                      float start_size, float end_size) {
    const float rotation = float(two_pi_f * Unit());
    auto* swirl = CVertexMgr::AdoptWithTexture(
        u"wind_03", new CBillboard(Init(position, start_size, start_size, color, rotation), duration, kind));
    if (!swirl) return nullptr;
    // Growth by the square root is quick at first, while shrinking by the square holds the size
    // and collapses late: a swirl going from 3 to 0 still measures 2.25 at half time. Equal sizes
    // take the second branch, where the curve makes no difference.
    Spin(*swirl, end_size, end_size > start_size ? EaseSqrt : EaseSquare, duration, 0.3f, 0.7f);
    swirl->depth_test = 0;
    return swirl;
}

CPrimitive* SpawnWind464(const float* position, std::uint32_t color, double duration, float start_size,
                         float end_size, std::int32_t kind) {
    const float rotation = float(two_pi_f * Unit());
    auto* quad = CVertexMgr::AdoptWithTexture(
        u"wind_00", new CPrimitive(Init(position, start_size, start_size, color, rotation), kind, 1, up, duration));
    if (!quad) return nullptr;
    const float size[2] = {end_size, end_size};
    Toward(quad->size_track, TrackLerp2, EaseSqrt, size);
    const float speed = 0.5f + 0.5f * Unit();
    const float w = spell::RandomBit() ? speed : -speed;
    // The track parameter here is a speed in radians per second, unlike the end angle that Spin
    // sets, so the duration does not enter into it.
    Toward(quad->rotation_track, TrackVelocity1, EaseLinear, &w);
    Fade(*quad, 0.2f, 0.6f);
    quad->depth_test = 1;
    return quad;
}

// --- CTornado ---

CTornado::CTornado(const float* p, float r, float h)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      centre{p[0], p[1] + h / 2, p[2]},
      radius(r),
      height(h),
      total(std::uint32_t(std::max(0.0f, std::trunc(6 * h)))) {
    // Both pictures that Update uses are held for the tornado's lifetime and given up by the
    // destructor. A height of zero or less gives a total of 0, so no strands are made and only the
    // swirls appear.
    spell::Hold(resources, u"wind_00");
    spell::Hold(resources, u"wind_03");
}

CTornado::~CTornado() { resources.Destroy(); }

bool CTornado::Update(double dt) {
    if (first) {
        first = 0;
        Cue(u"ef077");
        Cue(u"ef121");
    }
    if (spawned < total) {
        // At rate 1.5 a boundary comes every 0.0133 s, or 375 strands a second. The 216 strands of
        // height 36 need 44 crossings, about 0.59 s, which is inside the 0.667 s minimum; heights
        // above roughly 41 keep the effect running longer.
        const std::int32_t crossed = IntervalCrossings(time, dt, 0.02 / rate);
        // The product is widened to 64 bits so that a huge step cannot overflow it, and the second
        // condition stops a batch in the middle once the total is reached.
        for (std::int64_t i = 0; i < std::int64_t(crossed) * 5 && spawned < total; ++i) {
            // The division is sound because spawned < total implies a total above zero. The
            // fraction is also the height, so the column builds from the foot upward.
            const float f = float(spawned) / float(total);
            // The sine is 0 at the foot and 1 at mid-height, so there the orbit is widest, radius
            // / 5, and the strand is half as wide as at the foot.
            const float s = float(std::sin(pi_f * f));
            const float w = radius * (0.9f + 0.2f * Unit()) * (2 - s) * 0.5f;
            const double d = (2 + 0.4 * Unit()) / rate;
            const float q[3] = {position[0], position[1] + height * f, position[2]};
            (void)MakeWind1(radius / 5 * s, float(4 * pi_f * f), sprite_kind, d, q, strand_color, w, w);
            // Counted even when the batcher refused the strand; otherwise refusals would keep the
            // tornado from ending.
            ++spawned;
        }
    }
    // Swirls have no cap of their own and keep coming, one per 0.133 s, for as long as the effect
    // runs.
    const std::int32_t swirls = IntervalCrossings(time, dt, 0.2 / rate);
    for (std::int32_t i = 0; i < swirls; ++i)
        (void)MakeWind2(0x64FFFFFFu, sprite_kind, (1.6 + 0.4 * Unit()) / rate, centre, 3 * radius, 0);
    return !(spawned == total && time > 1 / rate);
}

// --- CMoveTornado ---

CMoveTornado::CMoveTornado(const float* p, float a, float b, float v, double start)
    : CEffect(5, effect_group_ordinary, effect_group_ordinary, start, register_reuse_slot), size(b) {
    // The speed must be positive: it turns the fixed path length into a duration, so 5 gives 3 s.
    const double life = 15.0 / v;
    const float foot[3] = {p[0], p[1], p[2] - 1};
    // Width and height match the column that Column builds from the same b, and the later
    // narrowing to half the width follows the strands' own shrinking.
    SpriteInit init = Init(foot, 1.2f * b, 2.4f * b, color);
    init.anchor[1] = 0.5f;
    // The proxy is not handed to the batcher, so this object keeps ownership and the destructor
    // deletes it. It gives the effect one box and one lifetime in place of 120 separate strands.
    proxy = new CBillboard(init, life, 5);
    const float end[3] = {p[0] + 15 * a, p[1], p[2] - 1};
    Toward(proxy->position_track, TrackLerp3, EaseLinear, end);
    const float narrow[2] = {0.6f * b, 2.4f * b};
    Toward(proxy->size_track, TrackLerp2, EaseSquare, narrow);
    Column(foot, b, 15 * a, life, 0);
    for (const char16_t* cue : {u"ef940", u"ef077b", u"ef048", u"ef064"}) Cue(cue);
}

CMoveTornado::~CMoveTornado() { delete proxy; }

bool CMoveTornado::Update(double dt) { return proxy && spell::StepHeld(*proxy, *this, dt); }

void CMoveTornado::CollectRects(std::vector<effect_rect_t>& rects) {
    if (proxy) spell::AppendRect(rects, *proxy, 0.2f);
}

void SpawnRecipe585(const float* position, float scale) {
    SpawnFlash661(position, 140, 1.7f * scale, false);
    const float b = 2.25f * scale;
    // The columns stand at 0, 120 and 240 degrees and start at 0.4, 0.6 and 0.8 s. With no drift
    // they circle in place, and the last strands are gone by about 4.1 s.
    for (int j = 0; j < 3; ++j) {
        const double a = two_pi_f * j / 3;
        const float foot[3] = {float(position[0] + 2 * scale * std::cos(a)), position[1],
                               float(position[2] + 2 * scale * std::sin(a))};
        Column(foot, b, 0, 3.0, 0.4 + 0.2 * j);
    }
    for (const char16_t* cue : {u"ef940", u"ef077b", u"ef048", u"ef064"}) Cue(cue, 0.4);
}

// --- CWindSonic ---

CWindSonic::CWindSonic(const float* p, float s, std::uint8_t trail_, float alpha_factor, double delay)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(s),
      alpha(std::int32_t(std::clamp(alpha_factor * 255.0f, 0.0f, 255.0f))),
      trail(trail_),
      extra_cue(trail_) {
    // The cues are scheduled here with the delay added, because Update's clock starts below zero
    // and plays nothing for them.
    for (double at : {0.01, 0.21, 0.41}) Cue(u"ef075b", delay + at);
    time = -delay;
}

CWindSonic::~CWindSonic() { resources.Destroy(); }

// Runs in phases by clock and stage: swirls gather, the burst fires once, then two waves follow
// and the second returns false to end the effect.
bool CWindSonic::Update(double dt) {
    // The limit is a count, not the burst time. Without a delay, 24 crossings of 0.015 s take 0.36
    // s, so the last few swirls still appear after the burst at 0.3 s.
    if (swirls < 24) {
        const std::int32_t crossed = IntervalCrossings(time, dt, burst_time / 20);
        for (std::int32_t i = 0; i < crossed && swirls < 24; ++i, ++swirls)
            (void)MakeWind2(Scaled(alpha, 200, 0x6464C8u), 5, 0.3, position, 1.5f * size, 0);
    }
    if (time < burst_time) return true;
    // The stage moves on at once, so the burst happens in a single step however long the effect
    // continues.
    if (stage == 0) {
        stage = 1;
        const float r = 2 * size;
        SpawnBallHit(position, 0xC832C832u, r, 0);
        SpawnBallSparks(position, 0x7864F064u, 0.15f, 1.1f * r, 8, 0.6, 0);
        for (int i = 0; i < 2; ++i) {
            CBillboard* glow = SpawnSpreadSpriteSqrt(u"circle_11", position, 0.4, 1.2f * r, 0x6464F064u, 5);
            // The second glow starts 0.05 s after the first, which shows them as two successive
            // rings of light.
            if (glow && i == 1) glow->time = -0.05;
        }
    }
    // The waves and the trail count their boundaries from the burst on, so
    // a step that bursts does not also count the ones it passed before.
    const double since_burst = std::min(dt, time - burst_time);
    // A step from 0.1 to 0.35 s counts only its last 0.05 s, so the boundary at 0.2 s makes no
    // wave. The waves then fall at 0.4 s, raising the stage to 2, and at 0.6 s, raising it to 3.
    if (stage < 3) {
        const std::int32_t waves = IntervalCrossings(time, since_burst, 0.2);
        for (std::int32_t i = 0; i < waves; ++i) {
            (void)SpawnShockRing(position, Scaled(alpha, 120, 0x64C832u), 3 * size, Scaled(alpha, 150, 0x6464C8u),
                                 1.0f, 0.6);
            (void)SpawnSpreadSprite(u"circle_11", position, 0.7, 1.8f * size, Scaled(alpha, 150, 0x6464C8u), 5);
            Cue(u"ef810");
            Cue(u"ef061");
            if (extra_cue) Cue(u"ef044");
            // Returning from inside the loop drops further waves of a long step and also skips
            // that step's trail quads.
            if (++stage >= 3) return false;
        }
    }
    if (trail) {
        const std::int32_t crossed = IntervalCrossings(time, since_burst, 0.03);
        for (std::int32_t n = 0; n < crossed; ++n) {
            for (int i = 0; i < 2; ++i) {
                float axis[3];
                // The axis is drawn before the batcher can refuse the quad, so a refusal does not
                // shift later random values.
                RandomUnitVector(axis);
                auto* quad = CVertexMgr::AdoptWithTexture(
                    u"wind_00", new CPrimitive(Init(position, 0, 0, Scaled(alpha, 200, 0x6464C8u)), 5, 1, axis, 0.5));
                if (!quad) continue;
                // The pair grows from nothing to 2 and 4 times the size while making one full turn
                // in 0.5 s.
                const float grown = float(2 * i + 2) * size;
                const float size2[2] = {grown, grown};
                Toward(quad->size_track, TrackLerp2, EaseLinear, size2);
                const float turn = float(two_pi_f);
                Toward(quad->rotation_track, TrackLerp1, EaseLinear, &turn);
                Fade(*quad, 0.1f, 0.8f);
            }
        }
    }
    return true;
}

CWindSonic* SpawnWindSonic57(const float* position, float scale) {
    return new CWindSonic(position, 1.3f * scale, 0, 1.0f, 0);
}

CWindSonic* SpawnWindSonic58(const float* position, float scale) {
    auto* sonic = new CWindSonic(position, 1.3f * scale, 1, 1.0f, 0);
    Cue(u"ef933");
    Cue(u"ef810");
    return sonic;
}

}  // namespace efEffect
