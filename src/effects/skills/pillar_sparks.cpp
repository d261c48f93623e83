/*
 * Builds the pillar-of-light skills and the spark burst family out of short timed parts such as
 * beams, glows, bolts, ring bands, flashes and sound cues. The two logic effects place their
 * standing parts in the constructor; their Update then adds more at fixed intervals until a
 * counter reaches its limit, and returns false. The burst entry points pick four colours and hand
 * over to SparkBurst, which may add one follow-up chosen by its member. Delays are written as
 * negative clocks, so a part given minus 0.2 has 0.2 s to count up before it starts. Makers that
 * can refuse return null, which is tested before any field is set.
 */
#include "effects/skills/pillar_sparks.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/skill_entries.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/screen_context.h"
#include "effects/skills/fire.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/pillar_eases.h"
#include "graphics/geometry_helpers.h"
#include "olib/graphics_services.h"

namespace efEffect {

namespace pillar_sparks_detail {

namespace math = platform::math;
using parts::sprite_kind;
using parts::up_axis;

// Shared by Beam and Bolts, so that the bolts start level with the beam's top. Change it here, not
// in one of them.
constexpr float beam_height = 40;

// A draw from the engine's second uniform record.
float Unit2() { return random_float(parts::below_one); }

// (cos e cos a, sin e, cos e sin a) of two draws from the second record,
// the elevation e drawn first.
math::vector3_t Direction2() {
    // Two statements fix the order of the draws; inside one expression the compiler could choose
    // it. The result has length 1 for any pair of angles, so callers scale it straight to a
    // distance.
    const double e = parts::two_pi_f * Unit2();
    const double a = parts::two_pi_f * Unit2();
    return {float(std::cos(e) * std::cos(a)), float(std::sin(e)), float(std::cos(e) * std::sin(a))};
}

math::vector3_t Vec(const float* p) { return {p[0], p[1], p[2]}; }

// The upright beam at its foot P: its face turned toward the camera about
// the vertical, widening to `width` by EaseTrapezoid70, its picture
// scrolling 5 V a second. Null when refused.
CPrimitive* Beam(const float* p, const char16_t* picture, double duration, float v_extent, float width) {
    using namespace parts;
    // The corners span a quarter of the picture in U and v_extent in V. The scroll below moves
    // both V edges by the same amount, so the span stays constant while the picture runs.
    const float rect[4] = {0.25f, 0, 0.5f, v_extent};
    SpriteInit init = Init(p, 0, beam_height, 0xA0FFFFFFu, 0, rect);
    init.anchor[1] = 1;
    auto* beam = CVertexMgr::AdoptWithTexture(picture, new CPrimitive(init, sprite_kind, 0, up_axis, duration));
    if (!beam) return nullptr;
    beam->face_camera = 1;
    // The track starts from width 0 and the ease falls back to 0 at the end, so the beam closes
    // again by itself. The height is 40 at both ends and does not change.
    const float wide[2] = {width, beam_height};
    Toward(beam->size_track, TrackLerp2, EaseTrapezoid70, wide);
    const float scroll[4] = {0, -5, 0, -5};
    Toward(beam->rect_track, TrackVelocity4, EaseLinear, scroll);
    return beam;
}

// A "ball_02" glow lying on the ground, growing from nothing to g by g by
// EaseTrapezoid70. Null when refused.
CPrimitive* FlatGlow(const float* p, double duration, float g, std::uint32_t colour) {
    using namespace parts;
    auto* glow = CVertexMgr::AdoptWithTexture(
        u"ball_02", new CPrimitive(Init(p, 0, 0, colour), sprite_kind, 0, up_axis, duration));
    if (!glow) return nullptr;
    // The ease returns to 0, so the glow shrinks away at the end of its life and needs no Fade.
    const float wide[2] = {g, g};
    Toward(glow->size_track, TrackLerp2, EaseTrapezoid70, wide);
    return glow;
}

// Four pointed bolts from the beam's top down to the ground at `reach`
// round the point (+x, -x, +z, -z).
void Bolts(const float* p, float reach, float width, double duration, bool orange_picture, double delay,
           std::uint8_t depth_test) {
    // Foot, middle and top share x and z, so the four bolts are vertical. With a reach of 2 they
    // stand 2 units from the point on each side, with their middles 20 units up.
    const float offsets[4][2] = {{reach, 0}, {-reach, 0}, {0, reach}, {0, -reach}};
    for (const auto& o : offsets) {
        const float foot[3] = {p[0] + o[0], p[1], p[2] + o[1]};
        const float middle[3] = {foot[0], foot[1] + beam_height / 2, foot[2]};
        const float top[3] = {foot[0], foot[1] + beam_height, foot[2]};
        auto* bolt = new ::CLightningVolt(top, middle, foot, width, 0, 0, duration);
        bolt->pointed_tips = 1;
        bolt->depth_test = depth_test;
        bolt->time = -delay;
        if (orange_picture) (void)LoadEffectTexture(bolt->texture, u"thunder_04");
    }
}

// A ring band of unit k (draw: its rotation): from (0.3 k, 1.2 k, 0.3 k) it
// widens and flattens to (k, 0.3 k, k) turning a twentieth of a turn, clear
// at its top and drawn from both sides. A band that cannot be built stays,
// without picture or tracks.
void RingBand(const float* p, float k, std::uint32_t colour, std::uint8_t depth_test) {
    using namespace parts;
    EffectModelInit init;
    std::copy_n(p, 3, init.position);
    // For k = 10 the band starts 3 wide and 12 high in scale and ends at 10 and 3, so it sinks as
    // it spreads.
    init.scale[0] = init.scale[2] = 0.3f * k;
    init.scale[1] = 1.2f * k;
    // Kept in a variable because the end angle below is counted from the same draw; a second draw
    // would give a turn of random size.
    const float r = float(two_pi_f) * Unit();
    init.rotation = r;
    init.top_color = init.bottom_color = colour;
    const float rect[4] = {0, 0, 2, 1};
    std::copy_n(rect, 4, init.rect);
    auto* band = new CEffectModel(init, 0.4, sprite_kind);
    if (!band->model.BuildRing(12, 1.5f, 1.0f)) return;
    (void)LoadEffectTexture(band->texture, u"effect09");
    // Both the base colour and the current one are cleared, ahead of the Fade call, so that the
    // two agree on a clear top edge.
    band->base.top_color = band->top_color = WithAlpha(colour, 0);
    const float flat[3] = {k, 0.3f * k, k};
    Toward(band->scale_track, TrackLerp3, EaseLinear, flat);
    const float turned = r + float(pi_f / 10);
    Toward(band->rotation_track, TrackLerp1, EaseLinear, &turned);
    Fade(*band, 0.2f, 0.8f);
    band->cull = 0;
    band->depth_test = depth_test;
}

// The turn that lays the XY plane into the plane of the screen, y up: (0,
// 0, 1) onto the camera direction, then the turned (0, 1, 0) onto the
// camera's up.
math::matrix_t ScreenTurn() {
    const auto& camera = orvik::graphic::DeviceCache().camera;
    math::matrix_t m;
    (void)graphics::RotateTowardDirection(&m, {0, 0, 1}, {0, 1, 0}, camera.camera_direction, camera.up);
    return m;
}

// The members of the spark burst family: colours, delay, cues, follow-up.
enum class spark_member_t { spark144, spark308, spark321 };

// c1 colours the streaks, the flashes and the smoke follow-up, r1 and c2 are the two colours of
// the shock rings, c2 also tints the circle flashes, and c3 is for the slash ring.
struct spark_colours_t {
    std::uint32_t c1, r1, c2, c3;
};

// Streaks cut across the point first, then the impact parts start at d + 0.1. A streak moves
// linearly for 0.2 s, so the first one crosses the centre at just that moment; changing its life
// or ease breaks the match. The value a only stretches the streaks, while b above 0 turns the
// follow-up on.
void SparkBurst(spark_member_t member, const spark_colours_t& c, const float* p, std::uint8_t cue_flag, float s,
                float angle, float side, float a, float b, std::uint8_t ring_flag, double d) {
    using namespace parts;
    // Only spark321 may go without streaks, by passing spark_no_angle. Theta then stays 0, and
    // KnifeAngle204 is not called with the marker value.
    const bool streaks = member != spark_member_t::spark321 || angle != spark_no_angle;
    float theta = 0;
    if (streaks) {
        theta = KnifeAngle204(angle, side) * 0.017453292f;
        // g lies in the screen plane and is 1.5 s long. With s = 2 and a = 1.4 a streak runs from
        // 4.2 units on one side of p to 4.2 on the other, and its length grows from 0.168 to 5.6.
        const math::vector3_t g =
            math::transform_normal({std::sin(theta), std::cos(theta), 0}, ScreenTurn()) * (1.5f * s);
        for (int i = 0; i < 3; ++i) {
            const float from[3] = {p[0] - a * g.x, p[1] - a * g.y, p[2] - a * g.z};
            const float rect[4] = {0.75f, 0, 1, 1};
            auto* streak = Adopt(u"spark_ball",
                                 new CBillboard(Init(from, 0.06f * s, 0.06f * a * s, c.c1, theta, rect), 0.2,
                                                sprite_kind),
                                 d + 0.05 * i);
            if (!streak) continue;
            const float to[3] = {p[0] + a * g.x, p[1] + a * g.y, p[2] + a * g.z};
            Toward(streak->position_track, TrackLerp3, EaseLinear, to);
            const float long_[2] = {0.4f * s, 2 * a * s};
            Toward(streak->size_track, TrackLerp2, EaseLinear, long_);
            Fade(*streak, 0.1f, 0.7f);
        }
    }
    // The rings start at d + 0.1 and d + 0.17, the flashes below at d + 0.1 and d + 0.15.
    for (int i = 0; i < 2; ++i)
        if (CEffectModel* ring = SpawnShockRing(p, c.r1, 2 * s, c.c2, 1.0f, 0.4)) ring->time = -(d + 0.1 + 0.07 * i);
    for (int i = 0; i < 2; ++i) {
        auto* flash = Adopt(u"hit1", new CBillboard(Init(p, 0, 0, c.c1), 0.2, sprite_kind), d + 0.1 + 0.05 * i);
        if (!flash) continue;
        const float grown[2] = {1.4f * s, 1.4f * s};
        Toward(flash->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*flash, 0, 0.7f);
    }
    SpawnSlashRing12(p, c.c3, 0.1f, 0.7f * s, 1.0, d + 0.1);
    // Only the smoke spiral uses b as a size; for the ice and the lightning it is just a switch.
    // The lightning subtracts its last argument from the one before it, so d + 0.1 and 0.1 leave a
    // delay of d. The other two get no d, which is 0 for their members.
    if (b > 0) {
        if (member == spark_member_t::spark144) SpawnRecipe656(p, c.c1, s, theta, b, 0.1);
        if (member == spark_member_t::spark308) SpawnIce657(p, s, 0);
        if (member == spark_member_t::spark321) SpawnLightningRun658(p, 0, s, d + 0.1, 0.1);
    }
    if (ring_flag) PillarCircleFlashes(p, 2.8f * s, c.c2, 4 * s, d + 0.1, 0.08);
    const double later = d + 0.1;
    // This member has its own set of cues and returns, so that the shared set below is not played
    // on top of it.
    if (member == spark_member_t::spark308) {
        Cues({u"ef909", u"ef376"});
        if (cue_flag) {
            Cue(u"ef933");
            Cue(u"ef095", later);
        }
        if (ring_flag) {
            Cue(u"ef082");
            Cues({u"ef703", u"ef806"}, later);
        }
        return;
    }
    Cue(u"ef909");
    Cues({u"ef060", u"ef061"}, later);
    if (cue_flag) {
        Cue(u"ef933");
        Cues({u"ef063", u"ef064"}, later);
    }
    if (ring_flag) {
        Cue(u"ef082");
        Cues({u"ef703", u"ef704"}, later);
    }
}

}  // namespace pillar_sparks_detail

void PillarCircleFlashes(const float* p, float size, std::uint32_t colour, float white_size, double delay,
                         double gap) {
    // The second coloured flash trails the first by gap; the white one below starts together with
    // the first. With a delay of 0.1 and a gap of 0.08 the clocks are -0.1, -0.18 and -0.1.
    for (int i = 0; i < 2; ++i)
        if (CBillboard* flash = SpawnSpreadSpriteSqrt(u"circle_11", p, 0.4, size, colour, parts::sprite_kind))
            flash->time = -(delay + gap * i);
    if (CBillboard* white = SpawnSpreadSpriteSqrt(u"circle_04", p, 0.4, white_size, 0x64FFFFFFu, parts::sprite_kind))
        white->time = -delay;
}

// ------------------------------------------------------------ skill 7

CPeradiSkill7::CPeradiSkill7(const float* p, std::uint8_t v, double d, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(s),
      variant(v) {
    using namespace parts;
    using namespace pillar_sparks_detail;
    const bool orange = variant == 0;
    // Width grows with s and the V span shrinks with it, which keeps the picture's proportions: at
    // s = 10 the beam is 2.5 wide and shows 2 V over its 40 units of height. The division requires
    // a non-zero s.
    if (CPrimitive* beam = Beam(p, orange ? u"beam_02" : u"beam_00", duration, 20 / s, s / 4)) {
        beam->time = -d;
        beam->depth_test = depth_test;
    }
    for (const float g : {s, 1.2f * s, 1.44f * s})
        if (CPrimitive* glow = FlatGlow(p, duration, g, orange ? 0xA0C86432u : 0xA06464C8u)) {
            glow->time = -d;
            glow->depth_test = depth_test;
        }
    Bolts(p, s / 4, 0.0875f * s, duration, orange, d, depth_test);
    // The mark is given no negative clock, so it shows during the wait for the beam. Its fade
    // points are fractions of its own life: for d = 1 the life is 2 s, and 0.5 and 0.75 put them
    // at the beam's start and half a second before the end.
    if (d > 0) {
        const double length = d + 1.0;
        auto* mark = CVertexMgr::AdoptWithTexture(
            u"ball_02",
            new CPrimitive(Init(p, s, s, orange ? 0xFFC86432u : 0xFF6464C8u), sprite_kind, 0, up_axis, length));
        if (mark) {
            Fade(*mark, float(d / length), float((length - 0.5) / length));
            mark->depth_test = depth_test;
        }
    }
    Cues({u"ef909", u"ef153", u"ef933", u"ef931", u"ef930b", u"ef803"}, d);
}

// The clock already includes dt when this runs, so time - dt is its value before the step. Both
// the single flash and the repeated bands depend on that.
bool CPeradiSkill7::Update(double dt) {
    using namespace pillar_sparks_detail;
    const bool orange = variant == 0;
    // True just for the step in which the clock passes 0.01, so the flashes are made once. From 0
    // to 0.016 it fires; from 0.016 to 0.032 it does not.
    if (time >= 0.01 && time - dt < 0.01)
        PillarCircleFlashes(position, 2 * size, orange ? 0x64C86432u : 0x646464C8u, 4 * size, 0, 0.08);
    const std::int32_t due = IntervalCrossings(time, dt, 0.1);
    // A long step can owe several bands, and they are made together. The count is tested inside
    // the loop so that such a step cannot go past the ninth band.
    for (std::int32_t i = 0; i < due; ++i) {
        RingBand(position, size, orange ? 0x78C86432u : 0x786464C8u, depth_test);
        if (++rings >= 9) return false;
    }
    return true;
}

// ----------------------------------------------------------- houmeizan

CHoumeizan::CHoumeizan(const float* p, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(s) {
    using namespace parts;
    using namespace pillar_sparks_detail;
    (void)Beam(p, u"beam_00", duration, 10 / s, s / 2);
    // Each glow is 1.4 times as wide as the one before: 10, 14 and 19.6 for s = 10.
    for (const float g : {s, 1.4f * s, 1.96f * s}) (void)FlatGlow(p, duration, g, 0xA06464C8u);
    Bolts(p, 0.4f * s, 0.175f * s, duration, false, 0, 1);
    // The sizes 30 and 60 are fixed and do not follow s, unlike the beam, glows and bolts above.
    PillarCircleFlashes(p, 30, 0x646464C8u, 60, 0, 0.05);
    Cues({u"ef077", u"ef078b", u"ef153", u"ef933", u"ef931", u"ef930", u"ef803"});
}

// Two intervals run on one clock: a band with a ground glow every 0.08 s, and a step of strokes
// and balls every 0.02 s. Only the steps are counted, so the twentieth, about 0.4 s in, ends the
// bands too.
bool CHoumeizan::Update(double dt) {
    using namespace parts;
    using namespace pillar_sparks_detail;
    const float b = 1.5f * size;
    const std::int32_t bands = IntervalCrossings(time, dt, 0.08);
    for (std::int32_t i = 0; i < bands; ++i) {
        RingBand(position, b, 0x786464C8u, 1);
        // For a size of 10, b is 15 and the glow spreads from 6.165 to 20.55 in 0.4 s, the same
        // life as the band above it.
        const float start = 0.411f * b, end = 1.37f * b;
        if (auto* glow = CVertexMgr::AdoptWithTexture(
                u"circle_19", new CPrimitive(Init(position, start, start, 0x646464C8u), sprite_kind, 0, up_axis, 0.4))) {
            const float wide[2] = {end, end};
            Toward(glow->size_track, TrackLerp2, EaseLinear, wide);
        }
    }
    const std::int32_t due = IntervalCrossings(time, dt, 0.02);
    // Leaves before the camera work and the random draws when no step is due. The bands have been
    // handled by then.
    if (due <= 0) return true;
    // The vertical turned onto the view direction; none when they are
    // parallel (a camera straight down or up, or none at all).
    const math::vector3_t view = ScreenContext::Context().forward;
    // This is the cross product of (0, 1, 0) and the view, so for a unit view its length is the
    // sine of the angle between them. The sine cannot tell an angle from its supplement, hence the
    // sign test on view.y. A view of (0, -0.6, 0.8) gives 0.8, about 53 degrees, corrected to 127.
    const math::vector3_t axis{view.z, 0, -view.x};
    const float axis_length = math::length(axis);
    math::matrix_t turn = math::matrix_t::identity();
    if (axis_length >= 1e-6f) {
        // The cap keeps rounding in a unit view from pushing the argument above 1, where asin
        // gives NaN.
        float angle = std::asin(std::min(axis_length, 1.0f));
        if (view.y < 0) angle = float(pi_f) - angle;
        turn = math::rotation_axis(axis, angle);
    }
    for (std::int32_t i = 0; i < due; ++i) {
        const float reach = Unit() * 20 + 40;
        const double a = two_pi_f * Unit2();
        // A point on a level circle, turned so that the circle faces the viewer. The strokes
        // follow v, while the balls further down use the same angle a without the turn and stay at
        // the height of the position.
        const math::vector3_t v = math::transform_normal(
            {reach * float(std::cos(a)), 0, reach * float(std::sin(a))}, turn);
        const float middle[3] = {position[0] + v.x / 2, position[1] + v.y / 2, position[2] + v.z / 2};
        const float end[3] = {position[0] + v.x, position[1] + v.y, position[2] + v.z};
        // Both strokes take the same straight path, since the middle is the exact half of v. The
        // second is three times as wide, at 0.3 to 0.45 of the size against 0.1 to 0.15.
        for (int k = 0; k < 2; ++k) {
            const float w = (Unit() * 0.05f + 0.1f) * (k == 0 ? 1.0f : 3.0f) * size;
            auto* stroke = new ::CLightningVolt(position, middle, end, w, 0, 0, 0.7);
            stroke->pointed_tips = 1;
            stroke->depth_test = 0;
        }
        // Even balls are half as large as odd ones, and the first two have their own colour. They
        // stop at 0.6 to 0.9 of the reach, short of the stroke's length.
        for (int k = 0; k < 6; ++k) {
            const float z = (Unit() * 0.8f + 0.8f) * size * (k % 2 == 0 ? 0.5f : 1.0f);
            const float m = (Unit() * 0.29999995f + 0.6f) * reach;
            const float to[3] = {position[0] + m * float(std::cos(a)), position[1],
                                 position[2] + m * float(std::sin(a))};
            if (CBillboard* ball = MakeBall(position, z, to, k < 2 ? 0xFF643296u : 0xFF6464C8u, 0.7))
                ball->depth_test = 0;
        }
        if (++steps >= 20) return false;
    }
    return true;
}

// --------------------------------------------------------- spark bursts

void SpawnSpark144(const float* p, std::uint8_t cue_flag, float s, float angle, float side, float a, float b,
                   std::uint8_t ring_flag, std::uint8_t blue_flag) {
    using namespace pillar_sparks_detail;
    const spark_colours_t c = blue_flag ? spark_colours_t{0xC86464C8u, 0x506464C8u, 0x643250C8u, 0xC83264C8u}
                                        : spark_colours_t{0xC8DC4669u, 0x50DC4669u, 0x64C85032u, 0xC8C86432u};
    SparkBurst(spark_member_t::spark144, c, p, cue_flag, s, angle, side, a, b, ring_flag, 0);
}

void SpawnSpark308(const float* p, std::uint8_t cue_flag, float s, float angle, float side, float a, float b,
                   std::uint8_t ring_flag) {
    using namespace pillar_sparks_detail;
    const spark_colours_t c{0xC85046F0u, 0x506464C8u, 0x643232C8u, 0xC85A5AE6u};
    SparkBurst(spark_member_t::spark308, c, p, cue_flag, s, angle, side, a, b, ring_flag, 0);
}

void SpawnSpark321(const float* p, std::int32_t cue_flag, float s, float angle, float side, float a, float b,
                   std::int32_t ring_flag, std::int32_t colour_mode, double d) {
    using namespace pillar_sparks_detail;
    const spark_colours_t c = colour_mode == 3 ? spark_colours_t{0xC832D732u, 0x506464C8u, 0x6432C832u, 0xC864FA14u}
                                               : spark_colours_t{0xC8A0A032u, 0x506464C8u, 0x64969632u, 0xC8FFD700u};
    // Compared with 0 rather than cast, because a cast to eight bits would turn a flag of 256 into
    // 0.
    SparkBurst(spark_member_t::spark321, c, p, std::uint8_t(cue_flag != 0), s, angle, side, a, b,
               std::uint8_t(ring_flag != 0), d);
}

void SpawnRecipe199(const float* p, float s, float angle, float side) {
    // With b at 0 and both flags clear this is the plainest burst: no smoke spiral, no circle
    // flashes and just the basic cues.
    SpawnSpark144(p, 0, s, angle, side, 1.0f, 0, 0, 0);
}

void SpawnRecipe200(const float* p, float s, float angle, float side) {
    // Here b is the radius the smoke spiral opens to, 1.5 s; recipe 201 below widens it to 2 s and
    // adds the circle flashes.
    SpawnSpark144(p, 1, s, angle, side, 1.4f, 1.5f * s, 0, 0);
}

void SpawnRecipe201(const float* p, float s, float angle, float side) {
    SpawnSpark144(p, 1, s, angle, side, 3.0f, 2 * s, 1, 0);
}

// ------------------------------------------------------------ follow-ups

void SpawnRecipe656(const float* p, std::uint32_t colour, float s, float theta, float b, double d) {
    using namespace parts;
    using namespace pillar_sparks_detail;
    const math::vector3_t along = math::transform_normal({std::sin(theta), std::cos(theta), 0}, ScreenTurn());
    // Chooses which way the arms wind: a streak pointing downward and one pointing upward or level
    // give mirrored spirals.
    const float sigma = along.y < 0 ? 1.0f : -1.0f;
    const auto& screen = ScreenContext::Context();
    // The three turns do not commute, so their order has to stay. Pitch and roll go about the
    // screen's own right and forward axes, not the world's.
    const math::matrix_t lay = math::rotation_axis({0, 1, 0}, screen.yaw) *
                               math::rotation_axis(screen.right, screen.pitch) *
                               math::rotation_axis(screen.forward, screen.roll);
    // Four arms a quarter turn apart, each winding through almost half a turn as it moves outward.
    // At j = 20 and b = 3, f is 0.5: the puffs sit 1.5 units out, a quarter turn along, and start
    // 0.25 s after d. At j = 0 the four coincide on p.
    for (int j = 0; j < 40; ++j) {
        const float f = j / 40.0f;
        for (int k = 0; k < 4; ++k) {
            const double alpha = sigma * f * pi_f + k * pi_f / 2;
            const math::vector3_t o =
                math::transform_normal({float(std::sin(alpha)), float(std::cos(alpha)), 0}, lay) * (f * b);
            const float at[3] = {p[0] + o.x, p[1] + o.y, p[2] + o.z};
            if (CBillboard* puff = skills::MakeSmoke2(at, colour, 0.3f * s, 0.3, 0, 0, 5, sprite_kind))
                puff->time = -(0.5 * f + d);
        }
    }
}

void SpawnIce657(const float* p, float s, double d) {
    using namespace parts;
    using namespace pillar_sparks_detail;
    for (int i = 0; i < 12; ++i) {
        // Size, life and rotation are drawn before the shard is made, the other three values after
        // the null test. A refused shard therefore uses up fewer draws and shifts the random
        // values that follow.
        const float z = (Unit() * 0.15f + 0.15f) * s;
        const double life = RandomUnit() * 0.1 + 0.4;
        const float rotation = float(two_pi_f) * Unit();
        auto* shard = CVertexMgr::AdoptWithTexture(
            u"ice_01", new CBillboard(Init(p, z, z, 0xC86464C8u, rotation), life, sprite_kind));
        if (!shard) continue;
        const double q = two_pi_f * Unit2();
        const float k = Unit() * 0.7f + 1.4f;
        // The shards spread in the world's XY plane and keep the z of p. For s = 2 they end 2.8 to
        // 4.2 units away.
        const float to[3] = {p[0] + k * s * float(std::sin(q)), p[1] + k * s * float(std::cos(q)), p[2]};
        Toward(shard->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*shard, 0.1f, 0.7f);
        shard->depth_test = 0;
        shard->time = -(RandomUnit() * 0.2 + d);
    }
}

void SpawnLightningRun658(const float* p, std::uint8_t texture_flag, float s, double t1, double t2) {
    using namespace parts;
    using namespace pillar_sparks_detail;
    const math::vector3_t from = Vec(p);
    for (int i = 0; i < 30; ++i) {
        const double life = Unit() * 0.1 + 0.15;
        const float jitter = (Unit() * 0.1f + 0.1f) * s;
        const float width = (Unit() * 0.04f + 0.04f) * s;
        // Each bolt ends exactly 2 s from p, in a drawn direction. The bend takes a second
        // direction, so these two statements must keep their order for the same draws to give the
        // same bolt.
        const math::vector3_t end = from + Direction2() * (2 * s);
        const math::vector3_t bend = Direction2();
        // Lies between s / 4 and s / 3: for s = 6 the bolt is 12 long and its middle is pushed 1.5
        // to 2 units off the straight line.
        const float h = s / 3 - Unit() * s / 12;
        const math::vector3_t middle = (from + end) * 0.5f + bend * h;
        const float to[3] = {end.x, end.y, end.z};
        const float mid[3] = {middle.x, middle.y, middle.z};
        CLightningRun* bolt =
            MakeLightningRun(texture_flag ? u"thunder_00" : u"thunder_04", p, mid, to, width, jitter, 15, life, 0.5f);
        if (!bolt) continue;
        bolt->depth_test = 0;
        // The difference is held at 0 or more, so a t1 below t2 cannot start a bolt partway
        // through its life. The random part spreads the thirty starts over 0.3 s.
        bolt->time = -(RandomUnit() * 0.3 + std::max(0.0, t1 - t2));
    }
}

void SpawnRecipe712(const float* p, float s) {
    // Without an angle the burst has no streaks, so the 3.0 has no effect here. The positive b
    // brings the lightning run, and colour mode 4 falls to the second palette because only 3 is
    // tested for.
    SpawnSpark321(p, 1, s, spark_no_angle, spark_no_angle, 3.0f, 2 * s, 1, 4, 0);
    // Each scatter, ring and spark call is made twice with the same arguments, so the second set
    // lies over the first.
    for (int i = 0; i < 2; ++i) {
        SpawnBallScatter16(p, 0xC8C86432u, 0.6f * s);
        SpawnCircleRings(p, 0xF0C83232u, 0.6f * s, 2, 1.4f, 0);
        SpawnSlashSparks(p, 0xF0C83232u, 0.72f * s, 12, 1.0f, 0.8, 0);
    }
    parts::Cues({u"sb005", u"sb002", u"sb006"});
}

}  // namespace efEffect
