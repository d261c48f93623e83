/*
 * Burns a fire at a fixed centre or sends one along a straight path, both built from the same
 * smoke puff. CFire::Update counts the crossings of three periods and makes puffs, thrown embers
 * and flame rings, with counters that cap the last two. CMoveFire::Update launches one ball and
 * drops puffs along the way until the end point is reached. The sprites go to the vertex managers
 * with durations of their own, so they can outlast the effect that made them.
 */
#include "effects/skills/fire.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/sound_cues.h"

namespace efEffect {

namespace {

using namespace parts;

constexpr std::int32_t ember_kind = 5;
constexpr std::int32_t trail_kind = 5;
constexpr double puff_seconds = 0.6;
constexpr float puff_spread = 5;


void Copy3(float* out, const float* in) {
    for (int i = 0; i < 3; ++i) out[i] = in[i];
}

// The puff both smoke makers make; `rise` is what the puff climbs per
// unit of its clock's fraction.
CBillboard* MakePuff(const float* position, std::uint32_t color, float size, float rise, double duration,
                     std::uint8_t depth_test, double start, float spread, std::int32_t kind) {
    // The puff starts 0.4 to 0.6 of `size` wide and swells to 2.4 times that, at most 1.44 of
    // `size`.
    const float w0 = (Unit() * 0.2f + 0.4f) * size;
    const float rotation = Uniform(0, float(two_pi_f));
    CBillboard* puff = CVertexMgr::AdoptWithTexture(
        u"smoke_00", new CBillboard(Init(position, w0, w0, color, rotation), duration, kind));
    // A refused puff ends here, before the four draws that shape its path.
    if (!puff) return nullptr;
    const float a = Uniform(0, float(two_pi_f));
    const float q = Unit() * spread;
    const float ox = q * size * std::cos(a), oz = q * size * std::sin(a);
    // The negative factor makes the sideways acceleration oppose the sideways velocity, so the
    // puff spreads fast at first and then slows; g is positive and adds to the climb.
    const float v = -1.3f - 0.30000007f * Unit();
    const float g = Unit() * 3 + 5;
    const float d = float(duration), d2 = float(duration * duration);
    puff->position_track.interpolator = TrackAccel3;
    puff->position_track.curve = EaseLinear;
    // Dividing by the duration and its square keeps the path's shape the same for any lifetime.
    // With ox = 2.5, v = -1.4 and a duration of 0.6 the sideways velocity is 4.17 and the
    // acceleration -9.72.
    const float velocity[3] = {ox / d, rise / d, oz / d};
    const float acceleration[3] = {v * ox / d2, g * rise / d2, v * oz / d2};
    Copy3(puff->position_track.first, velocity);
    Copy3(puff->position_track.second, acceleration);
    const float grown[2] = {2.4f * w0, 2.4f * w0};
    Toward(puff->size_track, TrackLerp2, EaseLinear, grown);
    Fade(*puff, 0.2f, 0.6f);
    puff->depth_test = depth_test;
    puff->time = start;
    return puff;
}

}  // namespace

namespace skills {

CBillboard* MakeSmoke2(const float* position, std::uint32_t color, float size, double duration,
                       std::uint8_t depth_test, double start, float spread, std::int32_t kind) {
    return MakePuff(position, color, size, size, duration, depth_test, start, spread, kind);
}

CBillboard* MakeSmoke3(const float* position, std::uint32_t color, float size, float rise, double duration) {
    // Fixes what MakeSmoke2 leaves to the caller: depth test on, clock at 0, the common spread and
    // kind 2. In return the climb need not equal the size.
    return MakePuff(position, color, size, rise, duration, 1, 0, puff_spread, 2);
}

}  // namespace skills

// --- CFire ---

CFire::CFire(const float* centre_, float smoke_size_, float ring_size_, float ember_size_, float throw_radius_,
             std::int32_t ember_count_, std::uint32_t smoke_color_, std::uint32_t ember_color_, std::uint8_t layer_,
             double ember_interval_, double ember_duration_factor_)
    : CFire(centre_, smoke_size_, ring_size_, ember_size_, throw_radius_, ember_count_, smoke_color_, ember_color_,
            layer_, ember_interval_, ember_duration_factor_, 1) {}

CFire::CFire(const float* centre_, float smoke_size_, float ring_size_, float ember_size_, float throw_radius_,
             std::int32_t ember_count_, std::uint32_t smoke_color_, std::uint32_t ember_color_, std::uint8_t layer_,
             double ember_interval_, double ember_duration_factor_, std::uint8_t depth_test)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      smoke_size(smoke_size_),
      ring_size(ring_size_),
      ember_interval(ember_interval_),
      ember_duration_factor(ember_duration_factor_),
      ember_size(ember_size_),
      throw_radius(throw_radius_),
      ember_count(ember_count_),
      smoke_color(smoke_color_),
      ember_color(ember_color_),
      layer(layer_),
      depth_test_(depth_test) {
    Copy3(centre, centre_);
    (void)held.HoldTexture(u"smoke_00");
}

void CFire::SpawnEmber() {
    const double duration = RandomDouble(0.9, 1.1) * ember_duration_factor;
    const float size = Uniform(0.75f, 1.25f) * ember_size;
    const float w = Uniform(0, float(two_pi_f));
    const float r = throw_radius;
    // A radius of 0 throws nowhere and draws nothing for it.
    const float r1 = r == 0 ? 0 : Uniform(r, 2 * r);
    const float r2 = r == 0 ? 0 : Uniform(r, 1.5f * r);
    CBillboard* ember = CVertexMgr::AdoptWithTexture(
        u"ball_03", new CBillboard(Init(centre, size, size, ember_color), duration, ember_kind));
    if (!ember) return;
    // One angle gives both sideways parts, so their length is r1. A throw radius of 2 gives 2 to 4
    // units sideways and 2 to 3 for the height part.
    const float hop[3] = {std::cos(w) * r1, r2, std::sin(w) * r1};
    Toward(ember->position_track, TrackHop3, EaseLinear, hop);
    Fade(*ember, 0.1f, 0.9f);
}

void CFire::SpawnFlameRing(std::int32_t kind) {
    const float b = ring_size;
    const float at[3] = {centre[0], centre[1] + 0.1f, centre[2]};
    const float up[3] = {0, 1, 0};
    // The plane starts at 0.3 of its final size: for ring_size 1 it grows from 1.248 to 4.16. The
    // band below widens from 0.78 to 2.6, the same ratio over the same 0.7 s, so the two spread in
    // step.
    const float plane_size = 2.6f * b * 0.3f * 1.6f;
    if (CPrimitive* plane = CVertexMgr::AdoptWithTexture(
            u"circle_18", new CPrimitive(Init(at, plane_size, plane_size, smoke_color), kind, 0, up, 0.7))) {
        const float grown[2] = {2.6f * b * 1.6f, 2.6f * b * 1.6f};
        Toward(plane->size_track, TrackLerp2, EaseLinear, grown);
        Fade(*plane, 0, 0.7f);
        plane->depth_test = depth_test_;
    }
    const float z = Uniform(0, float(two_pi_f));
    // The band takes five eighths of the smoke's alpha, rounded: 200 becomes 125.
    const std::uint32_t alpha = std::uint32_t(std::lround((smoke_color >> 24) * 0.625));
    const std::uint32_t ring_color = WithAlpha(smoke_color, alpha);
    EffectModelInit init;
    Copy3(init.position, at);
    init.scale[0] = init.scale[2] = 0.78f * b;
    init.scale[1] = 2 * b;
    init.rotation = z;
    init.top_color = init.bottom_color = ring_color;
    init.rect[2] = 4;
    auto* ring = new CEffectModel(init, 0.7, kind);
    ring->depth_test = depth_test_;
    ring->cull = 0;
    // A band that cannot be built has nothing to show and simply runs out.
    if (!ring->model.BuildRing(24, 1.3f, 1.0f)) return;
    (void)LoadEffectTexture(ring->texture, u"effect09");
    // The band's upper edge is transparent; its base keeps the ring alpha.
    ring->top_color = ring->base.top_color = WithAlpha(ring_color, 0);
    RampColours(*ring, ring->top_color, ring->bottom_color);
    // While it widens, the band sinks from 2 b to 0.5 b in height.
    const float flattened[3] = {2.6f * b, 0.5f * b, 2.6f * b};
    Toward(ring->scale_track, TrackLerp3, EaseLinear, flattened);
    const float turned[1] = {z + float(pi_f / 20)};
    Toward(ring->rotation_track, TrackLerp1, EaseLinear, turned);
    ring->alpha_track.interpolator = TrackFadeInOut;
    ring->alpha_track.curve = EaseSquare;
    ring->alpha_track.first[0] = 0.2f;
    ring->alpha_track.second[0] = 0.6f;
}

bool CFire::Update(double dt) {
    // The layer moves smoke and rings between kinds 3 and 5; embers stay with ember_kind.
    const std::int32_t kind = layer ? 3 : 5;
    for (std::int32_t n = IntervalCrossings(time, dt, smoke_period); n > 0; --n) {
        const float size = Uniform(0.8f, 1.2f) * smoke_size;
        (void)skills::MakeSmoke2(centre, smoke_color, size, puff_seconds, depth_test_, 0, puff_spread, kind);
    }
    // An interval of 0 means no embers and keeps a zero period out of the count. The cap is tested
    // in the loop too: with 8 of 10 made, a step that crosses 5 intervals adds 2.
    if (embers_made < ember_count && ember_interval != 0)
        for (std::int32_t n = IntervalCrossings(time, dt, ember_interval); n > 0 && embers_made < ember_count; --n) {
            SpawnEmber();
            // Counts tries, not sprites: a refused ember is not made up for.
            ++embers_made;
        }
    if (ring_size > 0 && rings_made < ring_limit)
        for (std::int32_t n = IntervalCrossings(time, dt, ring_period); n > 0 && rings_made < ring_limit; --n) {
            SpawnFlameRing(kind);
            ++rings_made;
        }
    // The test comes after the emission, so the closing update still makes what fell due in it.
    return time < lifetime;
}

// Uses the constructor that takes a depth-test flag and passes 0, which reaches the puffs, the
// plane and the band but not the embers. Layer 0 selects kind 5.
CMolotov::CMolotov(const float* centre_, float smoke_size_, float ring_size_, float ember_size_,
                   float throw_radius_, std::int32_t ember_count_, double ember_interval_,
                   double ember_duration_factor_)
    : CFire(centre_, smoke_size_, ring_size_, ember_size_, throw_radius_, ember_count_, smoke, ember, 0,
            ember_interval_, ember_duration_factor_, 0) {}

// --- CMoveFire ---

CMoveFire::CMoveFire(const float* start_, const float* end_, std::uint32_t color_, double flight_, float size_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      flight(flight_),
      size(size_),
      color(color_) {
    Copy3(start, start_);
    Copy3(end, end_);
    (void)held.HoldTexture(u"smoke_00");
}

bool CMoveFire::Update(double dt) {
    const double t = time;
    // A flight that is not above 0 has no way to fly: the trail is at its
    // end at once, and no ball is made that would divide by it.
    const bool flies = flight > 0;
    // Holds for the one update whose step reaches ball_time, as long as each step begins where the
    // last one ended.
    if (t >= ball_time && t - dt < ball_time) {
        // Only the ball needs a flight; the sound plays in either case.
        if (flies) {
            const float half = 2.5f * size;
            if (CBBAfter* ball = CVertexMgr::AdoptWithTexture(
                    u"smoke", new CBBAfter(Init(start, half, half, color), flight, trail_kind))) {
                ball->interval = 0.015;
                ball->after_duration = 0.3;
                Toward(ball->position_track, TrackLerp3, EaseLinear, end);
                const float gone[2] = {0, 0};
                Toward(ball->size_track, TrackLerp2, EaseLinear, gone);
                Fade(*ball, 0.1f, 1.0f);
            }
        }
        (void)PlayEffectSound(u"ef044", 100, 0);
    }
    const std::int32_t steps = IntervalCrossings(t, dt, trail_period);
    for (std::int32_t p = 0; p < steps; ++p) {
        // Points are counted from the step's beginning, t - dt, so a long frame strings its puffs
        // along the path and does not heap them at one spot. For a flight of 0.5 the point at 0.25
        // s lies halfway, and from 0.5 s on it is held at the end.
        const double u = flies ? std::min(1.0, ((t - dt) + trail_period * p) / flight) : 1.0;
        float point[3];
        for (int i = 0; i < 3; ++i) point[i] = float(start[i] + (end[i] - start[i]) * u);
        const float q = Uniform(0.8f, 1.2f) * size;
        for (int k = 0; k < 3; ++k)
            (void)skills::MakeSmoke2(point, color, q, puff_seconds, 1, 0, puff_spread, trail_kind);
        // The exact comparison works because the clamp yields 1.0 itself. It follows the puffs, so
        // the end point gets its smoke before the effect ends.
        if (u == 1) return false;
    }
    return true;
}

}  // namespace efEffect
