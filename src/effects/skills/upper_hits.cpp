/*
 * Turns strikes into sprites, models, smoke and sounds by layering shared pieces. Three effects
 * live on: their constructors lay the opening flash or cues, and their updates count interval
 * crossings to add blooms, streaks, rings or spikes until they return false. The recipes instead
 * do their work in one call and stagger pieces by giving them a negative clock. The helpers in the
 * detail namespace hold what several strikes share, with colours, scale and tilt passed in. Random
 * draws are taken in statement order, so moving or adding one changes the looks drawn after it.
 */
#include "effects/skills/upper_hits.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/twinkle_bom.h"
#include "effects/spells/thunder.h"

namespace efEffect {

namespace upper_hits_detail {

constexpr double degree = parts::pi_f / 180;

// The smoke puff of the hits: puff factor 1, start radius 0, no drift,
// puffs every 0.012 s, its clock at 0.2 s.
void Dust(const float* at, float radius, std::uint32_t colour) {
    auto* smoke = new CSmoke(1, 0, at, radius, colour, nullptr, 0.012);
    smoke->time = 0.2;
}

// The fountain of both upper hits: 24 "ball_02" sparks around the position
// within `spread`, of unit q, thrown with the sideways push and up (lift
// sign g) under gravity -15 q; the sprites keep the depth test.
void Fountain(const float* p, float spread, float q, std::uint32_t rgb, float push, float g, float m) {
    using namespace parts;
    for (int i = 0; i < 24; ++i) {
        const double a = two_pi_f * Unit();
        // No square root here, so the start points crowd towards the middle of the flat disc.
        const float r = Unit() * spread;
        const float at[3] = {p[0] + float(std::cos(a)) * r, p[1], p[2] + float(std::sin(a)) * r};
        const float z = (Unit() * 0.35f + 0.15f) * q;
        const std::uint32_t alpha = 140 + xorshift128_next() % 115;
        const double life = RandomUnit() * 0.4 + 0.8;
        auto* spark = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CBillboard(Init(at, z, z, WithAlpha(rgb, alpha)), life, sprite_kind));
        // A spark that cannot be built is dropped after five draws; its direction, speed and lift
        // draws are not made, so later sparks get other values.
        if (!spark) continue;
        float d[3];
        Direction(d);
        const float k = 1.8f - Unit() * 1.4f;
        const float w = (Unit() + 1) * q;
        const float lift = (Unit() * 7 + 7) * q;
        // The outer q comes on top of the q already in w and lift, so the lift speed grows with q
        // squared while gravity grows with q. For an upward hit with s = 4 and side 1, q is 1 and
        // push times m is 2.8: the spark leaves at 2.8 sideways and 7 to 14 up, plus the random
        // part.
        const float velocity[3] = {(push * m + k * d[0] * w) * q, (g * lift + k * d[1]) * q, k * d[2] * w * q};
        Toward(spark->position_track, TrackAccel3, EaseLinear, velocity);
        // The second value of this track is the acceleration; the velocity went in through Toward.
        spark->position_track.second[0] = 0;
        spark->position_track.second[1] = -15 * q;
        spark->position_track.second[2] = 0;
        Fade(*spark, 0, 0.7f);
    }
}

// The streaks of both upper hits while t - dt < 0.25: one spark ball per
// 0.01 s crossed, of unit q, tilted by `tilt` plus a random lean.
void Streaks(const float* p, double t, double dt, float q, float tilt, std::uint32_t rgb) {
    using namespace parts;
    // The test uses the clock at the start of the step, so the step that crosses 0.25 s still
    // gives its streaks in full.
    if (!(t - dt < 0.25)) return;
    const std::int32_t n = IntervalCrossings(t, dt, 0.01);
    for (std::int32_t i = 0; i < n; ++i) {
        const double life = RandomUnit() * 0.1 + 0.4;
        const float l = (Unit() * 0.9999999f + 1.6f) * 1.6f;
        const float lean = Unit();
        // Squaring the draw crowds the streaks near the tilt. A draw of 0.5 gives r = 0.25: a lean
        // of 9 degrees out of at most 36, and a length cut by a tenth.
        const float r = lean * lean;
        const float length = (1 - 0.4f * r) * l * q;
        const float width = (Unit() * 0.018f + 0.002f) * length;
        const std::uint32_t alpha = 160 + xorshift128_next() % 80;
        const float sign = (xorshift128_next() & 1) ? -1.0f : 1.0f;
        const float rotation = tilt + sign * float(pi_f / 5) * r;
        const float reach = Unit() * 0.5f + 2.7f;
        (void)SpawnSparkBall(p, WithAlpha(rgb, alpha), life, width, length, rotation, reach);
    }
}

// One white streak of the impact recipes: duration base + span u, length
// factor, the tilt; `place` gives the point from the angle and radius;
// delayed by delay_span u.
template <class place_t>
void WhiteStreak(double base, double span, float length_factor, float tilt, double delay_span, place_t place) {
    using namespace parts;
    const double life = RandomUnit() * span + base;
    const float length = length_factor * (Unit() * 0.9999999f + 1.6f);
    const float width = (Unit() * 0.018f + 0.002f) * length;
    const std::uint32_t alpha = 160 + xorshift128_next() % 80;
    const double a = two_pi_f * Unit();
    const float r = Unit() * 3;
    const float reach = Unit() * 0.5f + 2.7f;
    float at[3];
    place(a, r, at);
    // The negative clock holds the start back by up to delay_span seconds. A streak that was not
    // built takes no delay draw.
    if (CBillboard* streak = SpawnSparkBall(at, WithAlpha(0xFFFFFFu, alpha), life, width, length, tilt, reach))
        streak->time = -RandomUnit() * delay_span;
}

// Ids 130 and 132: two shock rings, the smoke (130 only) and twelve white
// streaks tilted by X times the given degrees.
void ImpactRings(const EffectRequest& r, bool smoke, float degrees) {
    const float s = ScaleOf(r);
    const float x = r.orientation[0];
    const float q[3] = {r.position[0], r.position[1] + 0.3f, r.position[2]};
    for (int i = 0; i < 2; ++i)
        if (CEffectModel* ring = SpawnShockRing2(q, 0x506464C8u, 3 * s, 0x64C85032u, 1.0f, 0.4))
            ring->time = -0.07 * i;
    if (smoke) {
        const float raised[3] = {q[0], q[1] + 0.125f * s, q[2]};
        Dust(raised, 0.8f * s, 0xA0F0F0F0u);
    }
    // The tilt in radians also shortens the streaks below. With x = 1 and 25 degrees it is 0.436,
    // so the length factor is 0.826 times 0.56, about 0.46 of the scale; with 115 degrees it is
    // about 2.01 and the factor falls to about 0.11.
    const float tilt = float(x * degrees * degree);
    for (int i = 0; i < 12; ++i)
        WhiteStreak(0.4, 0.1, (1 - 0.4f * tilt) * 1.6f * 0.35f * s, tilt, 0.2, [&](double a, float rr, float* at) {
            // The streaks start on a flat disc of radius 3 whose centre lies 1.5 units along x;
            // neither number grows with the scale.
            at[0] = r.position[0] + 1.5f * x + rr * float(std::cos(a));
            at[1] = q[1];
            at[2] = r.position[2] + rr * float(std::sin(a));
        });
    parts::Cue(u"ef061");
    parts::Cue(u"ef933");
}

// The bloom of the upper hits at the given point.
void Bloom(const float* at, std::uint32_t colour, float z) { new CTwinkleBom(at, colour, 1.1f * z, 0.4, z); }

}  // namespace upper_hits_detail

// --------------------------------------------------------------- upper hit

CUpperHitEx::CUpperHitEx(const float* p, float side_, float s, std::uint8_t up, std::uint8_t c)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      side(side_),
      scale(s),
      upward(up),
      colour(c) {
    using namespace upper_hits_detail;
    (void)SpawnSpreadSprite(u"circle_11", p, 0.7, 3 * s, c == 1 ? 0xC8C86432u : 0xC8643296u, parts::sprite_kind);
    if (up) {
        const float raised[3] = {p[0], p[1] + 0.125f * s, p[2]};
        Dust(raised, s, 0xA0F0F0F0u);
    }
    // The downward hit throws the same fountain with its lift reversed and the full sideways push;
    // the upward one cuts the push to 0.7.
    Fountain(p, 0.5f * s, 0.25f * s, c == 1 ? 0xC86432u : 0x643296u, s * side_, up ? 1.0f : -1.0f,
             up ? 0.7f : 1.0f);
    for (const char16_t* name : {u"ef073", u"ef060", u"ef061", u"ef064", u"ef933"}) parts::Cue(name);
}

bool CUpperHitEx::Update(double dt) {
    using namespace upper_hits_detail;
    const std::int32_t n = IntervalCrossings(time, dt, 0.05);
    const float f = upward ? 0.55f : 1.5f, g = upward ? 1.0f : -1.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        // Both the start of the step and the bloom count push u on, so it climbs about 0.2 per
        // bloom when steps are short. With steps of 0.05 s the first bloom has u = 0, the next
        // 0.2, then 0.4, reaching 1 near 0.3 s. Within one long step only the count moves, adding
        // 0.1 each time.
        const float u = float(2 * (0.05 * bursts + time - dt));
        // u is negative when the step began before clock zero, so the root needs the floor. The
        // root makes the height run ahead: at u = 0.25 the bloom is already halfway to 1.5 scale.
        const float e = std::sqrt(std::max(0.0f, u));
        const float at[3] = {position[0] + scale * side * f * u, position[1] + g * 1.5f * scale * e, position[2]};
        const float z = scale * (0.75f - 0.4f * u);
        Bloom(at, colour == 1 ? 0x80C84146u : 0x80964B96u, z);
        // The test follows the bloom, so the last one sits at or past u = 1. Returning here also
        // skips the streaks of this step.
        if (u >= 1) return false;
        ++bursts;
    }
    // Multiplying by the side mirrors the tilt: 20 degrees becomes -20 at side -1.
    Streaks(position, time, dt, 0.35f * scale, float((upward ? 20 : 140) * degree) * side,
            colour == 1 ? 0xC84146u : 0x964B96u);
    return true;
}

CUpperHitEx2::CUpperHitEx2(const float* p, float s, std::uint8_t cues, std::uint8_t c)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      scale(s),
      colour(c) {
    using namespace upper_hits_detail;
    (void)SpawnSpreadSprite(u"circle_11", p, 0.7, 10 * s, c == 1 ? 0xC86464C8u : 0xC8C86432u, parts::sprite_kind);
    const float raised[3] = {p[0], p[1] + s / 3, p[2]};
    Dust(raised, 2 * s, 0xA0C8C8C8u);
    // With no sideways push the sparks spread only by their random part. The unit is twice that of
    // CUpperHitEx, so at equal scale the lift is four times as fast and gravity twice as strong.
    Fountain(p, s, 0.5f * s, c == 1 ? 0x6464C8u : 0xC86432u, 0, 1, 0);
    if (cues)
        for (const char16_t* name : {u"ef073", u"ef060", u"ef061", u"ef803", u"ef064", u"ef077"}) parts::Cue(name);
}

bool CUpperHitEx2::Update(double dt) {
    using namespace upper_hits_detail;
    const std::int32_t n = IntervalCrossings(time, dt, 0.05);
    for (std::int32_t i = 0; i < n; ++i) {
        // u runs as in CUpperHitEx::Update, but here the height is linear in it: at u = 0.5 the
        // bloom is 1.5 scale up, with a size of 1.1 scale.
        const float u = float(2 * (0.05 * bursts + time - dt));
        const float at[3] = {position[0], position[1] + 3 * scale * u, position[2]};
        Bloom(at, colour == 1 ? 0x804641C8u : 0x80C84146u, scale * (1.5f - 0.8f * u));
        if (u >= 1) return false;
        ++bursts;
    }
    Streaks(position, time, dt, 0.7f * scale, 0, colour == 1 ? 0x4641C8u : 0xC84146u);
    return true;
}

// ------------------------------------------------------------------ thrust

namespace upper_hits_detail {

// What varies between the cone, the ring and the spike. StepThrust fills it by position in braces,
// so adding or moving a field shifts the values after it. The position pointer is borrowed and
// copied during the ThrustModel call, so a local array will do.
struct thrust_model_t {
    const float* at;
    double duration;
    std::int32_t segments;
    float top_radius, bottom_radius;
    const char16_t* picture;
    float rect[4];
    float rotation;
    float scale_from[3], scale_to[3];
    float ramp_top[3], ramp_bottom[3];  // RGB in 0..255, both alpha 0
    float attack, release;
    // These replace the top byte of the colour once the model is built, so the alpha written in
    // the colour itself does not last.
    std::uint32_t top_alpha, bottom_alpha;
    std::uint32_t colour;
};

// One model of the thrust along its axis; null when it cannot be built.
CEffectModel* ThrustModel(const thrust_model_t& m, const float* axis) {
    using namespace parts;
    EffectModelInit init;
    std::copy_n(m.at, 3, init.position);
    std::copy_n(m.scale_from, 3, init.scale);
    init.rotation = m.rotation;
    init.top_color = init.bottom_color = m.colour;
    std::copy_n(m.rect, 4, init.rect);
    CEffectModel* model = RingModel(init, m.duration, m.segments, m.top_radius, m.bottom_radius, m.picture);
    if (!model) return nullptr;
    const float top[4] = {m.ramp_top[0] / 255, m.ramp_top[1] / 255, m.ramp_top[2] / 255, 0};
    const float bottom[4] = {m.ramp_bottom[0] / 255, m.ramp_bottom[1] / 255, m.ramp_bottom[2] / 255, 0};
    (void)model->model.SetColorRamp(top, bottom, EaseLinear);
    model->base.top_color = WithAlpha(m.colour, m.top_alpha);
    model->base.bottom_color = WithAlpha(m.colour, m.bottom_alpha);
    // The model opens from the scale set in init to this one, fast at first through the square
    // root.
    Toward(model->scale_track, TrackLerp3, EaseSqrt, m.scale_to);
    model->alpha_track.interpolator = TrackFadeInOut;
    model->alpha_track.curve = EaseLinear;
    model->alpha_track.first[0] = m.attack;
    model->alpha_track.second[0] = m.release;
    // The shape is tilted so that its height follows the axis, which is why the scales in
    // StepThrust carry the length in their second component.
    model->tilt_to_axis = 1;
    std::copy_n(axis, 3, model->axis);
    return model;
}

}  // namespace upper_hits_detail

CHitThrust2::CHitThrust2(const float* p, const float* d, float s, std::uint8_t b)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      direction{d[0], d[1], d[2]},
      size(s),
      blue(b) {
    // The holds belong to the effect through its holder member; a hold that fails is ignored.
    for (const char16_t* name : {u"ball_02", u"explo_00", u"circle_11", u"effect06", u"effect09"})
        (void)held.HoldTexture(name);
    parts::Cue(u"ef704");
    parts::Cue(u"ef933");
}

// Keeps no state of its own: the caller owns the clock and the spike count, so different effects
// can share it. Models made before a failed build are not taken back here.
bool StepThrust(double time, double dt, const float* position, const float* direction, float size, bool blue,
                const float* ring_far, std::uint32_t& spikes) {
    using namespace upper_hits_detail;
    using namespace parts;
    const double before = time - dt;
    const std::uint32_t hot = blue ? 0xFF87CDEBu : 0xFFFF6446u;
    // Only one step starts before 0.005 s and ends at or after it, so the cones open once without
    // a flag, provided the clock moves on by dt each step.
    if (time >= 0.005 && before < 0.005) {
        float back[3];
        // The cones stand 2.25 units behind the point, a distance that does not grow with size.
        for (int i = 0; i < 3; ++i) back[i] = position[i] - 2.25f * direction[i];
        for (int j = 0; j < 2; ++j) {
            thrust_model_t m{back, 0.3, 16, 0.1f, 1.4f, u"effect06", {0, 0.01f, 2, 1}, 0,
                             {0, 3, 0}, {2 * size, 3, 2 * size}, {255, 255, 255}, {200, 50, 50},
                             0.3f, 0.4f, 100, 100, hot};
            // Blue changes only the lower end of the ramp here; for the spikes below it changes
            // both ends.
            if (blue) {
                const float cold[3] = {50, 50, 200};
                std::copy_n(cold, 3, m.ramp_bottom);
            }
            CEffectModel* cone = ThrustModel(m, direction);
            if (!cone) return false;
            // The two cones turn opposite ways, each by its own draw of up to 45 degrees.
            const float turn = (j == 0 ? 1 : -1) * Unit() * float(pi_f / 4);
            Toward(cone->rotation_track, TrackLerp1, EaseLinear, &turn);
        }
    }
    const std::int32_t rings = IntervalCrossings(time, dt, 0.045);
    for (std::int32_t i = 0; i < rings; ++i) {
        // The clamp matters on the last step, which may pass 0.35 s: without it 1 - u would go
        // negative under the root. At time 0.2625 u is 0.75, so the ring stands 2.25 size ahead
        // with r equal to size. Rings of the same step share u and differ only in rotation.
        const float u = float(std::min(1.0, time / 0.35));
        float at[3];
        for (int k = 0; k < 3; ++k) at[k] = position[k] + direction[k] * 3 * size * u;
        const float r = std::sqrt(1 - u) * 2 * size;
        const float rotation = float(two_pi_f) * Unit();
        const thrust_model_t m{at, 0.225, 20, 0.4f, 1.0f, u"effect06", {0, 0.01f, 6, 1}, rotation,
                               {0, 2, 0}, {r, 2, r}, {255, 255, 255}, {ring_far[0], ring_far[1], ring_far[2]},
                               0.35f, 0.4f, 150, 100, blue ? 0x006464C8u : 0x00C86432u};
        if (!ThrustModel(m, direction)) return false;
    }
    // Tested once before the loop, so a long step can pass four: with three made and two crossings
    // it ends at five.
    if (spikes < 4) {
        const std::int32_t n = IntervalCrossings(time, dt, 0.035);
        for (std::int32_t i = 0; i < n; ++i) {
            const float rotation = float(two_pi_f) * Unit();
            // The spike starts flat, as wide as size and with no height, and draws out to 6 size
            // while its width closes to nothing.
            thrust_model_t m{position, 0.2, 16, 1, 1, u"effect01", {0, 0.01f, 3, 0.8f}, rotation,
                             {size, 0, size}, {0, 6 * size, 0}, {200, 80, 50}, {200, 80, 50},
                             0.3f, 0.6f, 50, 100, hot};
            if (blue) {
                const float ice[3] = {135, 205, 235};
                std::copy_n(ice, 3, m.ramp_top);
                std::copy_n(ice, 3, m.ramp_bottom);
            }
            CEffectModel* spike = ThrustModel(m, direction);
            if (!spike) return false;
            const float whole[4] = {0, 0, 1, 1};
            Toward(spike->rect_track, TrackLerp4, EaseSqrt, whole);
            auto* glow = CVertexMgr::AdoptWithTexture(
                u"circle_11", new CPrimitive(Init(position, 0, 0, blue ? 0x646464C8u : 0x64C89664u), sprite_kind, 1,
                                             direction, 0.4));
            // A missing glow is tolerated and its spike still counts, while a missing model ends
            // the thrust.
            if (glow) {
                const float grown[2] = {1.3f * size, 1.3f * size};
                Toward(glow->size_track, TrackLerp2, EaseSqrt, grown);
                Fade(*glow, 0.2f, 0.3f);
            }
            ++spikes;
        }
    }
    return time < 0.35;
}

bool CHitThrust2::Update(double dt) {
    // Its racing rings run out to the same blue in both colour sets.
    static constexpr float ring_far[3] = {30, 145, 255};
    // The member count goes in by reference, so it carries over between updates.
    return StepThrust(time, dt, position, direction, size, blue != 0, ring_far, spikes);
}

// ----------------------------------------------------------------- recipes

CEffect* SpawnSmoke130(const EffectRequest& r) {
    upper_hits_detail::ImpactRings(r, true, 25);
    return nullptr;
}

CEffect* SpawnRecipe132(const EffectRequest& r) {
    upper_hits_detail::ImpactRings(r, false, 115);
    return nullptr;
}

CEffect* SpawnSmoke134(const EffectRequest& r) {
    using namespace parts;
    const float s = ScaleOf(r);
    const float* p = r.position;
    for (int i = 0; i < 12; ++i) {
        const float z = (Unit() * 0.1f + 0.1f) * s;
        const double life = RandomUnit() * 0.1 + 0.4;
        const float rotation = float(two_pi_f) * Unit();
        auto* stone = CVertexMgr::AdoptWithTexture(
            u"stone_01", new CBillboard(Init(p, z, z, 0xC86464C8u, rotation), life, sprite_kind));
        if (!stone) continue;
        const double a = two_pi_f * Unit();
        const float k = (Unit() * 0.4f + 0.8f) * s;
        // The targets lie on a circle whose centre is k above the point, so none falls below it:
        // angle 0 lands 2 k up, half a turn lands back on the point.
        const float to[3] = {p[0] + float(std::sin(a)) * k, p[1] + (float(std::cos(a)) + 1) * k, p[2]};
        Toward(stone->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*stone, 0.1f, 0.7f);
        // Without the depth test the stones show through whatever stands in front of them.
        stone->depth_test = 0;
        stone->time = -RandomUnit() * 0.2;
    }
    const float raised[3] = {p[0], p[1] + 0.3f + 0.125f * s, p[2]};
    upper_hits_detail::Dust(raised, 0.8f * s, 0xA0F0F0F0u);
    for (const char16_t* name : {u"ef060", u"ef061", u"ef803"}) Cue(name);
    return nullptr;
}

CEffect* SpawnSmoke135(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const float x = r.orientation[0];
    // The smoke trail is sized by A, not by the scale. With A = 10 and x = 1, h is 4: the puffs
    // stand at 0, 2.4, 4.8 and 7.2 along x, with radii of 2.8, 2.4, 2 and 1.6.
    const float h = 0.4f * r.param_a;
    const float* p = r.position;
    for (int i = 0; i < 4; ++i) {
        const float at[3] = {p[0] + h * x * 0.6f * i, p[1] + h * 0.05f * i - 2, p[2]};
        upper_hits_detail::Dust(at, (0.7f - 0.1f * i) * h, 0xA0F0F0F0u);
    }
    // Up to a scale of 4 the streaks keep the x of the point; above it they move back against x by
    // two units per unit of scale, so a scale of 5 gives 2.
    const float back = -2 * x * std::max(0.0f, s - 4);
    for (int i = 0; i < 12; ++i)
        upper_hits_detail::WhiteStreak(0.3, 0.05, 1.2f * 0.35f * s, x * float(parts::pi_f / 2), 0.1,
                                       [&](double a, float rr, float* at) {
                                           // Here the disc stands upright across x, unlike the
                                           // flat one of ImpactRings.
                                           at[0] = p[0] + back;
                                           at[1] = p[1] + rr * float(std::sin(a));
                                           at[2] = p[2] + rr * float(std::cos(a));
                                       });
    parts::Cue(u"ef061");
    parts::Cue(u"ef933");
    return nullptr;
}

CLightningVolt* SpawnLightningVolt136(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const float* p = r.position;
    (void)SpawnSmoke135(r);
    SpawnShineBurst(p, 0xC86432u, 0.7f * s, 0x00C83232u, 0.3, 0);
    // The delays come to 0, 0.07, 0.15 and 0.22 s, two close pairs.
    for (int i = 0; i < 2; ++i)
        for (const double delay : {0.15 * i, 0.15 * i + 0.07})
            if (CEffectModel* ring = SpawnShockRing(p, 0x50C86432u, 1.3f * s, 0x64C83232u, 1.0f, 0.4))
                ring->time = -delay;
    // A = 10 asks for three blooms, at 0, 3.33 and 6.67 along x, so the row stops one gap short of
    // A. With a count of zero the loop does not run and the division by it is not reached.
    const std::int32_t blooms = RequestCount(r.id, r.param_a / 3);
    const float w = 0.2f * s;
    for (std::int32_t i = 0; i < blooms; ++i) {
        const float at[3] = {p[0] + r.param_a * r.orientation[0] * float(i) / float(blooms),
                             p[1] + parts::Uniform(-0.5f * w, 0.5f * w), p[2]};
        auto* bloom = new CTwinkleBom(at, 0x80C86432u, 1.1f * w, 0.4, w);
        // Each bloom starts 0.04 s after the one before, so the row runs outward from the point.
        bloom->time = -0.04 * i;
    }
    const float lowered[3] = {p[0], p[1] - 1, p[2]};
    return new CLightningVolt(lowered, 0.25f * s, r.start_time, r.orientation[0], r.param_a, 1);
}

CEffect* SpawnLightningRun151(const EffectRequest& r) {
    const float s = ScaleOf(r);
    const float b = 0.5f * s;
    const float x = r.orientation[0];
    const float e1 = r.param_a, e2 = r.param_b;
    // Since b is half the scale, the strike point lies one full scale along x; the shift of 1 in z
    // is fixed.
    const float q[3] = {r.position[0] + 2 * b * x, r.position[1], r.position[2] - 1};
    SpawnShineBurst(q, 0xC86432u, 3 * b, 0x00C83232u, 0.5, e2);
    for (int l = 1; l <= 4; ++l)
        for (int i = 0; i < 2; ++i) {
            // The four pairs fan out at 22.5 to 90 degrees from straight up, and the added 0.7
            // lifts the whole fan: at l = 1 a bolt ends 0.38 v aside and 1.62 v up, at l = 4 it
            // ends v aside and still 0.7 v up. v, from 4 to 6, is drawn for each bolt, so the two
            // of a pair differ in length.
            const double m = l * parts::pi_f / 8;
            const float v = parts::Unit() * 2 + 4;
            const float w = (i == 0 ? -1.0f : 1.0f) * float(std::sin(m)) * v;
            const float f[3] = {q[0] + w, q[1] + v * float(std::cos(m) + 0.7), q[2]};
            const float middle[3] = {(q[0] + f[0]) / 2, (q[1] + f[1]) / 2, (q[2] + f[2]) / 2};
            CLightningRun* bolt = MakeLightningRun(u"thunder_04", q, middle, f, 0.2f * b, 0.8f * b,
                                                   WholeOf(3 * b), 0.3, 0.7f * b);
            bolt->depth_test = 0;
            bolt->time = -e2;
        }
    // q keeps the height of the request point, so these bolts stand A tall.
    const float top[3] = {q[0], r.position[1] + e1, q[2]};
    const float middle[3] = {q[0], (q[1] + top[1]) / 2, q[2]};
    for (int i = 0; i < 3; ++i) {
        CLightningRun* bolt = MakeLightningRun(u"thunder_04", q, middle, top, (i == 0 ? 0.35f : 0.15f) * b, 0.9f * b,
                                               WholeOf(e1) / 2, 0.02 * e1, e1 / 10);
        bolt->time = -e2;
    }
    parts::Cue(u"ef153");
    parts::Cue(u"ef931");
    // The rings, smoke and streaks of this recipe do not wait for B as the bolts do, and its null
    // becomes the return value.
    return SpawnSmoke130(r);
}

}  // namespace efEffect
