/*
 * Builds short weapon-skill bursts from ring models, quads and billboards. The small makers at the
 * top create one textured piece, set its tracks and hand it back, while the three effect classes
 * act as timers that call those makers from Update. Each Update turns the clock and the step into
 * a count of due items, so a long frame makes several pieces at once. The Spawn recipes at the end
 * combine these effects with spread planes and sound cues, and write a negative clock to the
 * pieces that must start later. The pieces run on their own durations, so they can still be
 * visible after the effect that made them has finished.
 */
#include "effects/skills/skill_hits.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/rotate_hits.h"

namespace efEffect {

namespace skill_hits_detail {

// A ring model of kind 5 built by BuildRing(segments, first, second) with
// the picture; `built` false (the model kept, untextured) when its buffers
// cannot be made.
CEffectModel* Band(const EffectModelInit& init, double duration, std::int32_t segments, float first,
                   float second, const char16_t* picture, bool& built) {
    auto* band = new CEffectModel(init, duration, parts::sprite_kind);
    built = band->model.BuildRing(segments, first, second);
    // The result of the texture load is ignored, so built reports only on the ring buffers.
    if (built) (void)LoadEffectTexture(band->texture, picture);
    return band;
}

// Both edges start with the same colour. Callers that want a gradient change the edge alphas
// afterwards, through Finish or by hand.
EffectModelInit ModelAt(const float* position, const float* scale, float rotation, std::uint32_t colour,
                        const float* rect) {
    EffectModelInit init;
    std::copy_n(position, 3, init.position);
    std::copy_n(scale, 3, init.scale);
    init.rotation = rotation;
    init.top_color = init.bottom_color = colour;
    std::copy_n(rect, 4, init.rect);
    return init;
}

// Vertex colours ramped from `from` to `to` (both transparent), the ring
// alphas set, faded by (attack, release) and tilted along the axis.
void Finish(CEffectModel& band, const float* from, const float* to, std::uint32_t first_alpha,
            std::uint32_t second_alpha, float attack, float release, const float* axis) {
    using namespace parts;
    // Callers give channels as 0 to 255 and the ramp takes fractions, so 50 becomes about 0.196.
    const float top[4] = {from[0] / 255, from[1] / 255, from[2] / 255, 0};
    const float bottom[4] = {to[0] / 255, to[1] / 255, to[2] / 255, 0};
    (void)band.model.SetColorRamp(top, bottom, EaseLinear);
    // The base colour and the current colour are written together so that they agree from the
    // start. WithAlpha keeps the RGB part: 0x64C83232 with alpha 50 becomes 0x32C83232.
    band.base.top_color = band.top_color = WithAlpha(band.base.top_color, first_alpha);
    band.base.bottom_color = band.bottom_color = WithAlpha(band.base.bottom_color, second_alpha);
    band.alpha_track.interpolator = TrackFadeInOut;
    band.alpha_track.curve = EaseLinear;
    band.alpha_track.first[0] = attack;
    band.alpha_track.second[0] = release;
    band.tilt_to_axis = 1;
    std::copy_n(axis, 3, band.axis);
}

// A world quad of kind 5 (orientation `mode` about the axis), faded by
// (attack, release); null when refused.
CPrimitive* Quad(const char16_t* picture, const float* at, float width, float height, float rotation,
                 std::uint32_t colour, std::uint8_t mode, const float* axis, double duration, float attack,
                 float release) {
    using namespace parts;
    // The new quad goes straight to the manager and only the returned pointer is used. Null means
    // it was refused, so no track may be set on it.
    auto* quad = CVertexMgr::AdoptWithTexture(
        picture, new CPrimitive(Init(at, width, height, colour, rotation), sprite_kind, mode, axis, duration));
    if (!quad) return nullptr;
    Fade(*quad, attack, release);
    return quad;
}

// A quad that grows from nothing to (width, height) by the square root.
CPrimitive* Flash(const char16_t* picture, const float* at, float width, float height, std::uint32_t colour,
                  std::uint8_t mode, const float* axis, double duration, float attack, float release,
                  float rotation = 0) {
    using namespace parts;
    // The quad is made with zero width and height, and the size track supplies all of its visible
    // extent.
    CPrimitive* flash = Quad(picture, at, 0, 0, rotation, colour, mode, axis, duration, attack, release);
    if (!flash) return nullptr;
    const float grown[2] = {width, height};
    Toward(flash->size_track, TrackLerp2, EaseSqrt, grown);
    return flash;
}

using parts::Along;

}  // namespace skill_hits_detail

CBillboard* SpawnSkillPlanes(const float* p, float s, std::uint32_t colour) {
    // A negative clock is a start delay: the first plane gets 0 and the second -0.08. A refused
    // plane is skipped without stopping the others.
    for (int i = 0; i < 2; ++i)
        if (CBillboard* plane = SpawnSpreadPlaneSqrt(u"circle_11", p, 0.4, 2 * s, colour, nullptr))
            plane->time = -0.08 * i;
    return SpawnSpreadPlaneSqrt(u"circle_04", p, 0.4, 4 * s, 0x64FFFFFFu, nullptr);
}

// ------------------------------------------------------------ spark flyout

CBillboard* SpawnSparkFlyout(const float* point, std::uint32_t colour, double duration, float q, float spread,
                             std::uint8_t depth_test) {
    using namespace parts;
    // Gives 128 to 254, so a spark is at least half opaque at its peak. The draws in this function
    // run in a fixed order, and reordering them changes the result for a given random state.
    const std::uint32_t alpha = 128 + xorshift128_next() % 127;
    const std::uint32_t rgb = colour & 0x00FFFFFFu;
    auto* spark = new CBillboard(Init(point, q, q, WithAlpha(rgb, alpha)), duration, sprite_kind);
    const char16_t* picture = (xorshift128_next() & 1u) ? u"ball_05" : u"ball_03";
    // A draw of 0.5 gives exactly spread as the distance. This draw and those of Direction come
    // before the manager is asked, so a refused spark consumes as many random values as an
    // accepted one.
    const float e = (Unit() * 0.4f + 0.8f) * spread;
    float v[3];
    Direction(v);
    if (!CVertexMgr::AdoptWithTexture(picture, spark)) return nullptr;
    float to[3];
    skill_hits_detail::Along(point, e, v, to);
    Toward(spark->position_track, TrackLerp3, EaseSqrt, to);
    spark->depth_test = depth_test;
    Fade(*spark, 0.4f, 0.65f);
    // Set last: the colour given to Init carries the drawn alpha, while the current colour starts
    // with none, so the spark cannot appear at full strength before its fade has run.
    spark->color = rgb;
    return spark;
}

// --------------------------------------------------------------- skill hit

CSkillHit10::CSkillHit10(const float* p, const float* n, std::uint8_t flag, float a)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      origin{p[0], p[1], p[2]},
      direction{n[0], n[1], n[2]},
      reach(12 * a),
      size(a),
      cue_flag(flag) {}

// Runs one-shot cones, then travelling bands and wind, then dust at the origin, then spark fans.
// The clock already includes dt here, so the previous clock is time - dt.
bool CSkillHit10::Update(double dt) {
    using namespace parts;
    using namespace skill_hits_detail;
    const float r = reach;
    // Maps a moment to a point on the path and returns the fraction w travelled. With r = 12 and
    // tau = 0.175, w is 0.5 and the point lies 5.4 from the origin. The clamp keeps w at 1 or
    // below, which the square roots of 1 - w below rely on.
    const auto along_at = [&](double tau, float offset, float* out) {
        const float w = float(std::min(tau, 0.35) / 0.35);
        Along(origin, 0.9f * r * w + offset, direction, out);
        return w;
    };
    const double before = time - dt;
    // True only in the update that carries the clock over 0.01, so cones and cues come once. A
    // start delay holds them back too, because they depend on the clock and not on construction.
    if (time >= 0.01 && before < 0.01) {
        float at[3];
        Along(origin, 0.8f, direction, at);
        const float scale[3] = {0, -2, 0};
        const float rect[4] = {0, 0, 4, 1};
        const EffectModelInit init = ModelAt(at, scale, 0, 0x64C83232u, rect);
        for (int i = 0; i < 2; ++i) {
            bool built = false;
            CEffectModel* cone = Band(init, 0.42, 16, 1.4f, 0.1f, u"effect06", built);
            if (!built) continue;
            // Only the radius grows, from 0 to r; the height is -2 at both ends.
            const float wide[3] = {r, -2, r};
            Toward(cone->scale_track, TrackLerp3, EaseSqrt, wide);
            // The two cones turn in opposite senses, each by its own draw: 0.5 gives an eighth of
            // pi.
            const float turn = float((i == 0 ? 1 : -1) * Unit() * pi_f / 4);
            Toward(cone->rotation_track, TrackLerp1, EaseLinear, &turn);
            const float from[3] = {200, 50, 50}, to[3] = {255, 255, 255};
            Finish(*cone, from, to, 100, 50, 0.3f, 0.4f, direction);
        }
        if (cue_flag)
            for (const char16_t* cue : {u"ef910", u"ef911", u"ef060", u"ef073", u"ef704"}) Cue(cue);
    }
    const std::int32_t bands = IntervalCrossings(time, dt, 0.08);
    for (std::int32_t k = 0; k < bands; ++k) {
        // Each due band gets its own moment, so a long step spreads the bands along the path
        // instead of stacking them. With before = 0.10 and two due, tau is 0.10 and 0.18.
        const double tau = before + 0.08 * k;
        float at[3];
        const float w = along_at(tau, 0, at);
        // Shrinks bands and flashes as they travel: m is 1 at the origin, 0.5 at w = 0.75 and 0 at
        // the end of the path.
        const float m = std::sqrt(1 - w);
        const float scale[3] = {0, -1, 0};
        const float rect[4] = {0, 0, 6, 1};
        bool built = false;
        CEffectModel* band =
            Band(ModelAt(at, scale, float(two_pi_f) * Unit(), 0x641E91FFu, rect), 0.37, 16, 1.0f, 0.4f,
                 u"effect06", built);
        // Without its buffers the model is deleted and the whole effect ends, so the wind, dust
        // and sparks of this update are not made either.
        if (!built) {
            delete band;
            return false;
        }
        const float wide[3] = {m * r, -1, m * r};
        Toward(band->scale_track, TrackLerp3, EaseSqrt, wide);
        const float from[3] = {30, 145, 255}, to[3] = {255, 255, 255};
        Finish(*band, from, to, 100, 150, 0.35f, 0.4f, direction);
        // The flash sits 0.2 size behind its band, towards the origin. Since r is 12 size, its
        // final width of 7.2 m size is 0.6 of m r, so it shrinks in step with the band.
        float flash_at[3];
        (void)along_at(tau, -0.2f * size, flash_at);
        (void)Flash(u"circle_11", flash_at, 7.2f * m * size, 7.2f * m * size, 0xC83232C8u, 1, direction, 0.37, 0.35f,
                    0.4f);
    }
    const std::int32_t winds = IntervalCrossings(time, dt, 0.015);
    for (std::int32_t k = 0; k < winds; ++k) {
        const double tau = before + 0.01 * k;
        float at[3];
        const float w = along_at(tau, 0, at);
        const float rotation = float(two_pi_f) * Unit();
        // Wind made farther out lives for less time: a draw of 0.5 gives 0.65 s at the origin and
        // 0.325 s at w = 0.75.
        const double life = (RandomUnit() * 0.7 + 0.3) * std::sqrt(1 - w);
        const std::uint32_t alpha = 100 + xorshift128_next() % 50;
        (void)Flash(u"wind_00", at, 0.75f * r, 0.75f * r, WithAlpha(0xC83232u, alpha), 1, direction, life, 0.2f,
                    0.45f, rotation);
    }
    // Dust stops being made at 0.3, a little before the effect ends. It stays at the origin and
    // does not follow the path.
    if (time < 0.3) {
        const std::int32_t dusts = IntervalCrossings(time, dt, 0.08);
        for (std::int32_t k = 0; k < dusts; ++k) {
            const float scale[3] = {0.35f * r, 0, 0.35f * r};
            const float rect[4] = {0, 0, 3, 0.8f};
            bool built = false;
            CEffectModel* dust = Band(ModelAt(origin, scale, float(two_pi_f) * Unit(), 0x3287CDEBu, rect), 0.29,
                                      16, 1.0f, 1.0f, u"effect01", built);
            if (!built) {
                delete dust;
                return false;
            }
            // The ring closes from 0.35 r to radius 0 while its height rises from 0 to 2 r, so it
            // ends as a thin column.
            const float tall[3] = {0, 2 * r, 0};
            Toward(dust->scale_track, TrackLerp3, EaseSqrt, tall);
            const float whole[4] = {0, 0, 1, 1};
            // The four-component colour interpolation serves here for the four rect values, which
            // go from {0, 0, 3, 0.8} to {0, 0, 1, 1}.
            Toward(dust->rect_track, TrackColorLerp, EaseSqrt, whole);
            const float from[3] = {135, 205, 235}, to[3] = {200, 80, 50};
            Finish(*dust, from, to, 50, 100, 0.3f, 0.6f, direction);
            (void)Flash(u"Circle_11", origin, 0.4f * r, 0.4f * r, 0x64C89664u, 1, direction, 0.29, 0.2f, 0.3f);
        }
    }
    const std::int32_t fans = IntervalCrossings(time, dt, 0.045);
    for (std::int32_t k = 0; k < fans; ++k) {
        float at[3];
        (void)along_at(before + 0.08 * k, 0, at);
        // The eight sparks of a fan share one starting point and scatter from it in separate
        // random directions.
        for (int i = 0; i < 8; ++i) {
            const double life = RandomUnit() * 0.15 + 0.2;
            const float q = Unit() * 0.1f + 0.25f;
            (void)SpawnSparkFlyout(at, 0xFFC86432u, life, q, 0.5f * r, 1);
        }
    }
    // The same 0.35 ends the path in along_at, so the effect stops when its front has covered 0.9
    // r.
    return time < 0.35;
}

// ------------------------------------------------------------- rotate band

CEffectModel* MakeRotateBand(const float* p, std::uint32_t colour, float radius, float height, float spin,
                             double duration) {
    using namespace parts;
    using namespace skill_hits_detail;
    const float scale[3] = {radius, height, radius};
    const float rect[4] = {0, 0, 3, 1};
    bool built = false;
    CEffectModel* band = Band(ModelAt(p, scale, 0, colour, rect), duration, 12, 1.0f, 0.1f, u"effect09", built);
    if (!built) return band;
    // Only the upper edge loses its alpha. The lower edge keeps that of colour, so the band fades
    // out upwards.
    band->base.top_color = band->top_color = WithAlpha(colour, 0);
    Toward(band->rotation_track, TrackLerp1, EaseLinear, &spin);
    band->alpha_track.interpolator = TrackFadeInOut;
    band->alpha_track.curve = EaseLinear;
    band->alpha_track.first[0] = 0.1f;
    band->alpha_track.second[0] = 0.9f;
    band->cull = 0;
    return band;
}

// ----------------------------------------------------------- rotate attack

CRotateAttack::CRotateAttack(const float* p, std::uint32_t slash, std::uint32_t band, std::uint32_t hit, double d,
                             float c, float hit_size)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(d),
      centre{p[0], p[1], p[2]},
      band_size(c),
      slash_colour(slash) {
    // Two full turns a second: d = 1.3 gives 5.2 pi, or 2.6 turns. The second band receives the
    // negated angle.
    const float turn = float(d * 4 * parts::pi_f);
    (void)MakeRotateBand(p, band, c, 1.5f * c, turn, d);
    (void)MakeRotateBand(p, band, 1.5f * c, c, -turn, d);
    new CRotateHit(p, hit, d - 0.3, hit_size);
}

bool CRotateAttack::Update(double dt) {
    const std::int32_t rings = IntervalCrossings(time, dt, 0.1);
    for (std::int32_t i = 0; i < rings; ++i)
        SpawnSlashRing12(centre, slash_colour, band_size / 50, 1.5f * band_size, 0.8, 0);
    // Slash rings stop 0.3 s before the two bands end, at the same moment as the rotating hit's
    // duration. The duration must exceed 0.3 for the effect to last at all.
    return time < duration - 0.3;
}

// ------------------------------------------------------------- sword skill

CSwordSkill::CSwordSkill(const float* p, float th, std::uint8_t, float a, float b)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      origin{p[0], p[1], p[2]},
      size(a),
      length(b),
      angle(th) {
    // These play during construction, so a delay written to the clock afterwards does not hold
    // them back.
    for (const char16_t* cue : {u"ef908", u"ef933", u"ef060"}) parts::Cue(cue);
}

bool CSwordSkill::Update(double dt) {
    using namespace parts;
    using namespace skill_hits_detail;
    const float a = size, b = length, th = angle;
    // Angle 0 points along +z and a quarter turn along +x; the heading has no vertical part.
    const float heading[3] = {std::sin(th), 0, std::cos(th)};
    float q[3];
    Along(origin, a, heading, q);
    const std::int32_t due = IntervalCrossings(time, dt, 0.1);
    // The stroke count persists between updates and caps the total at three even when a long step
    // has more due. A stroke whose band could not be built still counts.
    for (std::int32_t i = 0; i < due && strokes < 3; ++i, ++strokes) {
        // The stroke length a - 2 is positive only when a is above 2; a = 10 gives 8. It stays
        // constant while the band thins from 1 to 0.1 and its height goes from 0.1 a to b.
        const float scale[3] = {1, 0.1f * a, a - 2};
        const float rect[4] = {0, 0, 3, 1};
        bool built = false;
        CEffectModel* band = Band(ModelAt(q, scale, th, 0x786464C8u, rect), 0.4, 12, 1.5f, 1.0f, u"effect09", built);
        if (built) {
            band->base.top_color = band->top_color = WithAlpha(0x786464C8u, 0);
            const float swell[3] = {0.1f, b, a - 2};
            Toward(band->scale_track, TrackLerp3, EaseSinHalf, swell);
            band->alpha_track.interpolator = TrackFadeInOut;
            band->alpha_track.curve = EaseLinear;
            band->alpha_track.first[0] = 0.2f;
            band->alpha_track.second[0] = 0.8f;
            // This is a rate, not a goal. The first and third values move together, so their
            // difference stays 3 and the picture slides without stretching.
            const float slide[4] = {0.5f, 0, 0.5f, 0};
            Toward(band->rect_track, TrackVelocity4, EaseLinear, slide);
            band->cull = 0;
        }
        (void)Quad(u"ball_02", q, 1.5f, 1.5f * (a - 2), th, 0x786464C8u, 0, up_axis, 0.4, 0.2f, 0.8f);
        if (CPrimitive* slash = Quad(u"circle_11", q, 0, a - 2, th, 0x786464C8u, 0, up_axis, 0.4, 0, 0.8f)) {
            const float grown[2] = {1.4f, 1.2f * (a - 2)};
            Toward(slash->size_track, TrackLerp2, EaseSqrt, grown);
        }
    }
    if (time >= 0.1) {
        const std::int32_t streaks = IntervalCrossings(time, dt, 0.02);
        for (std::int32_t i = 0; i < streaks; ++i) {
            const double life = RandomUnit() * 0.1 + 0.2;
            // Width and height are tuned for b = 2.5 and scale with b: at 2.5, a draw of 0.5 gives
            // 0.04 by 0.6.
            const float width = (b / 2.5f) * (Unit() * 0.04f + 0.02f);
            const float height = (b / 2.5f) * (Unit() * 0.4f + 0.4f);
            const float f = Unit() * 0.2f + 0.7f;
            const float g = Unit() * 2 - 1;
            const float m = f * a;
            float from[3], to[3];
            Along(q, g * m, heading, from);
            // The end lies 1.2 times as far from q as the start, on the same side, so the streaks
            // lean outwards as they rise. With g = 0.5 and m = 8 they go from 4 to 4.8.
            Along(q, 1.2f * g * m, heading, to);
            to[1] += (Unit() * 0.3f + 0.6f) * b;
            float axis[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
            const float norm = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            // Start and end can coincide when b is 0; the test then leaves a zero axis instead of
            // dividing by zero.
            if (norm > 0)
                for (float& v : axis) v /= norm;
            CPrimitive* streak = Quad(u"effect06", from, width, height, 0, 0x646464C8u, 1, axis, life, 0.2f, 0.8f);
            if (!streak) continue;
            Toward(streak->position_track, TrackLerp3, EaseLinear, to);
            streak->face_camera = 1;
        }
    }
    return time < 0.6;
}

// ----------------------------------------------------------------- recipes

CSkillHit10* SpawnSkillHit10181(const float* p, float s, double d) {
    for (int i = 0; i < 2; ++i)
        if (CBillboard* plane = SpawnSpreadPlaneSqrt(u"circle_04", p, 0.4, 2 * s, 0x64FFFFFFu, nullptr))
            plane->time = -(0.08 * i + d);
    // Size 0.1 s means a reach of 1.2 s, so s = 10 reaches 12. The hit travels straight up.
    auto* hit = new CSkillHit10(p, parts::up_axis, 1, 0.1f * s);
    hit->time = -d;
    return hit;
}

CBillboard* SpawnCircle224(const float* p, float s) {
    using namespace parts;
    // The outer hits stand 60 degrees apart and start 0.3 s after the centre one, at 0.7 of its
    // scale.
    for (int i = 0; i < 6; ++i) {
        const double w = i * pi_f / 3;
        const float at[3] = {p[0] + s * float(std::cos(w)), p[1], p[2] + s * float(std::sin(w))};
        (void)SpawnSkillHit10181(at, 0.7f * s, 0.3);
    }
    (void)SpawnSkillHit10181(p, s, 0);
    // One set of cues goes with the centre hit now, the other with the outer hits after 0.3 s.
    Cue(u"ef933");
    for (const char16_t* cue : {u"ef933", u"ef073", u"ef704"}) Cue(cue, 0.3);
    return SpawnSkillPlanes(p, s);
}

CSkillHit10* SpawnSkillHit10433(const float* p, float s) {
    CSkillHit10* last = SpawnSkillHit10181(p, s, 0);
    const float shrink[3] = {0.8f, 0.7f, 0.6f};
    for (int b = 1; b <= 3; ++b) {
        for (int side : {1, -1}) {
            // The offsets are fixed distances that do not scale with s. For b = 3 the hits stand
            // 15 away, start after 0.45 s and have size 0.06 s.
            const float at[3] = {p[0] + side * 5.0f * b, p[1], p[2]};
            // Only the first pair carries the cue flag, so the later pairs are silent.
            last = new CSkillHit10(at, parts::up_axis, b == 1 ? 1 : 0, 0.1f * s * shrink[b - 1]);
            last->time = -0.15 * b;
        }
    }
    parts::Cue(u"ef933");
    // This is the hit on the -x side of the third pair, the last to start.
    return last;
}

CRotateAttack* SpawnRotateAttack182(const float* p, float s) {
    using namespace parts;
    (void)SpawnSkillPlanes(p, s);
    auto* attack = new CRotateAttack(p, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, s / 3, s);
    for (const char16_t* cue : {u"ef060", u"ef073", u"ef704", u"ef810"}) Cue(cue);
    Cue(u"ef810", 0.3);
    return attack;
}

CRotateAttack* SpawnRotateAttack241(const float* p, float s) {
    (void)SpawnRotateAttack182(p, s);
    // The narrower attack from the call above runs at the same time, and only this wider one is
    // returned. The cue at 0.6 continues that recipe's "ef810" at 0 and 0.3.
    auto* attack = new CRotateAttack(p, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, 0.7f * s, 1.5f * s);
    parts::Cue(u"ef810", 0.6);
    parts::Cue(u"ef933");
    return attack;
}

}  // namespace efEffect
