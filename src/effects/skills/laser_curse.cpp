/*
 * Builds battle skill effects out of short-lived sprites and ring models whose tracks carry the
 * motion once they are set. The three effect classes register themselves on construction and are
 * then stepped by Update until it returns false. They compare the clock with the step just taken,
 * so what they spawn depends on the marks crossed and not on the frame rate. The free functions
 * set up all their pieces in a single call and stagger them through the start time: a negative
 * time holds a piece back, a positive one starts it partway through. Random values are drawn
 * before the piece that uses them is created, so a refused sprite does not shift the later draws.
 */
#include "effects/skills/laser_curse.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/fades_lights.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/upper_hits.h"
#include "effects/spells/capture.h"
#include "effects/spells/stones_fire.h"
#include "effects/spells/wind.h"
#include "effects/status/poison.h"
#include "graphics/field_map.h"
#include "graphics/model.h"
#include "platform/math.h"

namespace efEffect {

namespace laser_curse {

using parts::Crosses;

// Fills the description shared by the ring models here. Both edge colours get the same value, so a
// caller that wants a gradient must change bottom_color on the result before building the model,
// as CLastCurse::Ring does.
EffectModelInit ModelAt(const float* position, float sx, float sy, float sz, float rotation, std::uint32_t colour,
                        const float* rect) {
    EffectModelInit init;
    std::copy_n(position, 3, init.position);
    init.scale[0] = sx;
    init.scale[1] = sy;
    init.scale[2] = sz;
    init.rotation = rotation;
    init.top_color = init.bottom_color = colour;
    std::copy_n(rect, 4, init.rect);
    return init;
}

// Attack and release are shares of the model's life, not seconds: MakeFlash gives a band of 0.5 s
// a release of 0.9. The curve shapes the fade and is linear unless the caller passes another.
void FadeModel(CEffectModel& model, float attack, float release, ease_curve_t curve = EaseLinear) {
    model.alpha_track.interpolator = TrackFadeInOut;
    model.alpha_track.curve = curve;
    model.alpha_track.first[0] = attack;
    model.alpha_track.second[0] = release;
}

// The first ring colour's alpha set.
void TopAlpha(CEffectModel& model, std::uint32_t alpha) {
    // The alpha goes into both the base colour and the live colour so that the two agree. The new
    // value is derived from the base, so anything written to the live colour alone before this
    // call is lost.
    model.base.top_color = model.top_color = parts::WithAlpha(model.base.top_color, alpha);
}
void BottomAlpha(CEffectModel& model, std::uint32_t alpha) {
    model.base.bottom_color = model.bottom_color = parts::WithAlpha(model.base.bottom_color, alpha);
}

// The model stands on the axis (orientation mode 1).
void OnAxis(CEffectModel& model, const float* axis) {
    model.tilt_to_axis = 1;
    std::copy_n(axis, 3, model.axis);
}

// A dark billboard of kind 2 without the depth test; null when refused.
CBillboard* Dark(const char16_t* picture, const SpriteInit& init, double duration) {
    return parts::Adopt(picture, new CBillboard(init, duration, 2), 0);
}

// Two flat "circle_11" rings 0.08 s apart and one "circle_04" ring at P.
void GroundFlashes(const float* p, float size11, std::uint32_t colour11, float size04) {
    (void)SpawnSpreadPlaneSqrt(u"circle_11", p, 0.4, size11, colour11, nullptr);
    if (CBillboard* late = SpawnSpreadPlaneSqrt(u"circle_11", p, 0.4, size11, colour11, nullptr)) late->time = -0.08;
    (void)SpawnSpreadPlaneSqrt(u"circle_04", p, 0.4, size04, 0x64FFFFFFu, nullptr);
}

// Two shock rings at P of `size`, the second 0.07 s late.
void ShockRings(const float* p, float size) {
    (void)SpawnShockRing2(p, 0x506464C8u, size, 0x64C85032u, 1.0f, 0.7);
    if (CEffectModel* late = SpawnShockRing2(p, 0x506464C8u, size, 0x64C85032u, 1.0f, 0.7)) late->time = -0.07;
}

}  // namespace laser_curse

// ------------------------------------------------------------------- curves

float EaseTrapezoid(double u) {
    // The result is 0 at both ends, so a size track driven by it opens, holds and closes again.
    // For example u = 0.025 gives 0.5, u = 0.5 gives 1 and u = 0.95 gives 0.5.
    if (u < 0.05) return float(u / 0.05);
    if (u > 0.9) return float((1 - u) / 0.1);
    return 1;
}

float EaseOvershoot3(double u) {
    // The two branches meet at v = 0.5, where both give 3, so the motion has no jump. At u = 0.45,
    // v is 0.75 and w is 0.5, which gives 2.5. Results above 1 are intended: the track using this
    // curve has to carry its value past the target and back.
    const double v = std::min(1.0, u * 5 / 3);
    if (v < 0.5) return float(3 * std::sqrt(2 * v));
    const double w = 2 * (v - 0.5);
    return float(3 - 2 * w * w);
}

// -------------------------------------------------------------------- laser

CLaser::CLaser(const float* start_, float width_, float angle, float length_, double duration_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      start{start_[0], start_[1], start_[2]},
      direction{std::sin(angle), 0, std::cos(angle)},
      length(length_),
      width(width_) {
    // The picture's right quarter spans the beam's width, and it repeats along the length in
    // proportion to the shape, so the pattern keeps its look: length 40 with width 2 gives 5
    // repeats. The width must not be 0 because it is a divisor here.
    const float rect[4] = {0.75f, 0, 1.0f, length / (4 * width)};
    SpriteInit init = parts::Init(start, 0, length, 0xFFFFFFFFu, 0, rect);
    init.anchor[1] = 1;
    auto* beam = CVertexMgr::AdoptWithTexture(
        u"beam_02", new CPrimitive(init, parts::sprite_kind, 1, direction, duration));
    // Without the beam sprite the effect still lives on, and Update goes on producing the flashes
    // and bands at the mouth.
    if (!beam) return;
    // The sprite starts with width 0 and its full length, and the target has the same length, so
    // the trapezoid works on the width alone. A beam of 2 s is open after 0.1 s and starts to
    // close at 1.8 s. That is the same 0.9 share at which Update stops spawning, so the two
    // figures belong together.
    const float wide[2] = {width / 2, length};
    parts::Toward(beam->size_track, TrackLerp2, EaseTrapezoid, wide);
    // The upper and lower picture edges move at the same rate, which scrolls the pattern without
    // stretching it.
    const float scroll[4] = {0, -5, 0, -5};
    parts::Toward(beam->rect_track, TrackVelocity4, EaseLinear, scroll);
    beam->face_camera = 1;
}

bool CLaser::Update(double dt) {
    const double t = time, before = t - dt, last = 0.9 * duration;
    if (before < last) {
        const float b = 0.8f * width;
        const std::int32_t n = parts::Crossings(t, dt, 0.05);
        // The second condition stops a long step from spawning for marks beyond the cut-off. With
        // a duration of 2 s the cut-off is 1.8; a step from 1.72 to 1.92 crosses four marks, but k
        // = 2 stands for 1.82, so two sets are spawned.
        for (std::int32_t k = 0; k < n && before + 0.05 * k <= last; ++k) {
            if (auto* flash = CVertexMgr::AdoptWithTexture(
                    u"circle_02", new CPrimitive(parts::Init(start, 0, 0, 0x78C86432u), parts::sprite_kind, 1,
                                                 direction, 0.3))) {
                const float grown[2] = {1.1f * b, 1.1f * b};
                parts::Toward(flash->size_track, TrackLerp2, EaseRoot4, grown);
                parts::Fade(*flash, 0, 0.7f);
                flash->face_camera = 1;
            }
            // Drawn outside the flash's branch and before the ring is built, so each pass takes
            // exactly one value whether or not either piece can be made.
            const float r = float(parts::two_pi_f) * parts::Unit();
            const float rect[4] = {0, 0, 3, 1};
            auto* band = new CEffectModel(
                laser_curse::ModelAt(start, 0.7f * b, 4 * b, 0.7f * b, r, 0x64C86432u, rect), 0.3, parts::sprite_kind);
            laser_curse::OnAxis(*band, direction);
            band->cull = 0;
            if (!band->model.BuildRing(12, 1.5f, 1.0f)) continue;
            (void)LoadEffectTexture(band->texture, u"effect09");
            laser_curse::TopAlpha(*band, 0);
            // The band stands along the beam direction, starting 4 b long with radius 0.7 b. It
            // widens to b while its length shrinks to nothing, so it ends as a flat ring across
            // the mouth.
            const float flat[3] = {b, 0, b};
            parts::Toward(band->scale_track, TrackLerp3, EaseLinear, flat);
            const float turned[1] = {r + float(parts::pi_f / 20)};
            parts::Toward(band->rotation_track, TrackLerp1, EaseLinear, turned);
            laser_curse::FadeModel(*band, 0.2f, 0.6f, EaseSquare);
        }
    }
    return t < duration;
}

// --------------------------------------------------------------- last curse

CLastCurse::CLastCurse(const float* centre_, float size_unit_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{centre_[0], centre_[1], centre_[2]},
      size_unit(size_unit_) {}

// Places a mote 10 to 15 size units from the centre in a random direction and draws it inwards
// until it meets the centre at the end of its life. The squared easing makes it start slowly and
// rush in at the end.
void CLastCurse::Mote() {
    const float s = size_unit;
    const double duration = RandomUnit() * 0.2 + 0.8;
    const float size = (parts::Unit() * 1.8f + 1.8f) * s;
    const float distance = (parts::Unit() * 5 + 10) * s;
    float d[3];
    parts::Direction(d);
    const float at[3] = {centre[0] + distance * d[0], centre[1] + distance * d[1], centre[2] + distance * d[2]};
    CBillboard* mote = laser_curse::Dark(u"ball_02", parts::Init(at, size, size, 0xC8141450u), duration);
    if (!mote) return;
    parts::Toward(mote->position_track, TrackLerp3, EaseSquare, centre);
    parts::Fade(*mote, 0.2f, 0.9f);
}

// Makes one pillar whose foot stays 2 size units below the centre. The anchor holds that end in
// place while the height grows from 0 to 5 q and the width from 0.5 q to 1.25 q. Update calls this
// in pairs, and the even flag makes the two turn half a circle in opposite directions. q varies by
// a tenth around f, so the partners differ in size.
void CLastCurse::Pillar(float f, bool even) {
    const float s = size_unit;
    const double duration = RandomUnit() * 0.3 + 1.0;
    const float q = (parts::Unit() * 0.2f + 0.9f) * f;
    const float foot[3] = {centre[0], centre[1] - 2 * s, centre[2]};
    SpriteInit init = parts::Init(foot, 0.5f * q, 0, 0xC8141450u);
    init.anchor[1] = -1;
    CBillboard* pillar = laser_curse::Dark(u"ball_02", init, duration);
    if (!pillar) return;
    const float tall[2] = {1.25f * q, 5 * q};
    parts::Toward(pillar->size_track, TrackLerp2, EaseLinear, tall);
    const float turned[1] = {float(even ? -parts::pi_f : parts::pi_f)};
    parts::Toward(pillar->rotation_track, TrackLerp1, EaseSqrt, turned);
    parts::Fade(*pillar, 0.4f, 0.9f);
}

void CLastCurse::Ring() {
    const float s = size_unit;
    const float rect[4] = {0, 0, 8, 1};
    // The ring starts at scale 40 s across with no height, and its target scale is 0, so it
    // collapses onto the centre. The squared easing keeps it wide for much of its half second:
    // halfway through, it has covered a quarter of the way.
    EffectModelInit init = laser_curse::ModelAt(centre, 40 * s, 0, 40 * s, 0, 0xFF141450u, rect);
    init.bottom_color = 0x00141450u;
    if (CEffectModel* ring = parts::RingModel(init, 0.5, 32, 0.3f, 1.0f, u"effect06", 2)) {
        const float none[3] = {0, 0, 0};
        parts::Toward(ring->scale_track, TrackLerp3, EaseSquare, none);
        laser_curse::FadeModel(*ring, 0.3f, 1.0f);
        parts::RampColours(*ring, 0xFF141450u, 0x00141450u);
        ring->face_camera = 1;
        ring->depth_test = 0;
    }
    // The sound stands outside the branch, so it plays even when the ring could not be made.
    parts::Cue(u"ef082");
}

void CLastCurse::Blast() {
    const float s = size_unit;
    // Two streaks of the same width lie over each other, one four times as tall as the other. Both
    // sink to height 0 while the width stays at 120 s, which leaves a thinning horizontal line.
    for (const float height : {s, 4 * s}) {
        CBillboard* streak = laser_curse::Dark(u"ball_02", parts::Init(centre, 120 * s, height, 0xFF141450u), 2.0);
        if (!streak) continue;
        const float flat[2] = {120 * s, 0};
        parts::Toward(streak->size_track, TrackLerp2, EaseLinear, flat);
    }
    if (CBillboard* glow = laser_curse::Dark(u"ball_03", parts::Init(centre, 15 * s, 15 * s, 0xFF141450u), 2.0))
        parts::Fade(*glow, 0, 0.2f);
    // This larger glow flattens instead of fading: it goes from 30 s by 30 s to 36 s by 0, in step
    // with the streaks, which have the same duration.
    if (CBillboard* glow = laser_curse::Dark(u"ball_03", parts::Init(centre, 30 * s, 30 * s, 0xFF141450u), 2.0)) {
        const float flat[2] = {1.2f * 30 * s, 0};
        parts::Toward(glow->size_track, TrackLerp2, EaseLinear, flat);
    }
    (void)SpawnSpreadSprite(u"circle_17", centre, 0.6, 60 * s, 0xC8141450u, 2);
    (void)SpawnSpreadSprite(u"ring00", centre, 2.0, 50 * s, 0x64000000u, 2);
    const float above[3] = {centre[0], centre[1] + 5 * s, centre[2]};
    (void)new CExplode(10 * s, 0, above, 40 * s, 0, 0xFF141450u, 1, 1, 3.0);
    parts::Cues({u"ef929", u"ef078", u"ef079"});
}

// The extra addition must come before anything reads the clock. The step is 2 dt to match it, so
// t0 is where the previous call stopped and consecutive steps neither overlap nor leave a gap:
// with dt = 0.02 the clock goes from 1.00 to 1.04 in one call. The marks below are on this doubled
// clock, so the blast at 4.5 comes 2.25 s after the start.
bool CLastCurse::Update(double dt) {
    time += dt;
    const double t = time, step = 2 * dt, t0 = t - step;
    const float s = size_unit;
    // Tests the start of the step, not its end, so a step that straddles 3.0 still releases the
    // motes and pillars it has crossed.
    if (t0 < 3.0) {
        for (std::int32_t n = parts::Crossings(t, step, 0.03); n > 0; --n) Mote();
        if (phase == 0) {
            if (laser_curse::Crosses(t, step, 0.5))
                for (const float grown : {5 * s, 10 * s}) {
                    CBillboard* core = laser_curse::Dark(u"ball_03", parts::Init(centre, 0, 0, 0xFF141450u), 4.2);
                    if (!core) continue;
                    const float size[2] = {grown, grown};
                    parts::Toward(core->size_track, TrackLerp2, EaseSqrt, size);
                    parts::Fade(*core, 0.4f, 0.9f);
                }
            // The phase changes before the test below, so the step that reaches 1.0 already runs
            // the pillar branch. In short steps the first pair then appears at 1.2, the next
            // multiple of 0.3.
            if (laser_curse::Crosses(t, step, 1.0)) phase = 1;
        }
        if (phase == 1) {
            // The growth over time is added to the size unit rather than multiplied by it, so it
            // counts for more in a small effect. With s = 1 the factor is 2.5 at t = 1 and 3.125
            // at t = 2.5.
            const float f = (float((t - 1) / 6) + s) * 2.5f;
            const std::int32_t pillars = 2 * parts::Crossings(t, step, 0.3);
            for (std::int32_t k = 0; k < pillars; ++k) Pillar(f, k % 2 == 0);
        }
        // Because the two tests are joined, a step long enough to cross both marks plays the sound
        // once.
        if (laser_curse::Crosses(t, step, 1.0) || laser_curse::Crosses(t, step, 2.0)) parts::Cue(u"ef104");
        // A step that ends past 3.0 goes on to the marks it crossed.
        if (t < 3.0) return true;
    }
    // Every mark the step crossed, in order, so a long step loses none.
    for (const double mark : {3.8, 3.9, 4.0})
        if (laser_curse::Crosses(t, step, mark)) Ring();
    if (laser_curse::Crosses(t, step, 4.5)) Blast();
    if (laser_curse::Crosses(t, step, 5.5)) (void)MakeScreenFade(0xFF000000u, 1.5, 0.333, 0.666);
    return t < 6.5;
}

// ------------------------------------------------------------------- strike

CPellStrike::CPellStrike(const float* target_, float scale, float angle)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      figure_scale(scale / 7),
      size(scale),
      target{target_[0], target_[1], target_[2]},
      yaw(angle + float(parts::pi_f)) {
    // The zero scale keeps the figure invisible until the first Update writes a real matrix. If
    // the mesh cannot be loaded, the cue below still plays and Update ends the effect on its first
    // call.
    if (LoadEffectMesh(figure, effect_mesh_category, u"obj033", true) && figure.map && figure.map->model) {
        namespace math = platform::math;
        (void)figure.map->model->SetMatrix(math::transformation(
            {0, 0, 0}, math::quaternion_t{0, 0, 0, 1}, {target[0], target[1] + drop_height, target[2]}));
    }
    parts::Cue(u"ef70z");
}

bool CPellStrike::Update(double dt) {
    const double t = time;
    const double t1 = fall_time, t2 = hold_time, t3 = fade_time;
    if (!figure.map || !figure.map->model || t >= t1 + t2 + t3) return false;
    // The fall is linear and f stays at 1 after landing, so q remains on the target for the rest
    // of the effect. At t = 0.25, f is 0.5 and the figure hangs 12.5 above the target.
    const float f = float(std::min(1.0, t / t1));
    const float q[3] = {target[0], target[1] + (1 - f) * drop_height, target[2]};
    float sx = figure_scale, sy = figure_scale;
    if (t >= t1 && t < t1 + 0.7 * t2) {
        // One half sine over the first 70 % of the hold. At its peak, 0.175 s after the landing,
        // the figure is twice as wide and half as tall. At both ends g is 0 and the two scales
        // return to figure_scale, so the squash joins the fall and the rest without a jump.
        const float g = float(std::sin(parts::pi_f * (t - t1) / (0.7 * t2)));
        sx = figure_scale * (1 + g);
        sy = figure_scale * (0.5f + 0.5f * (1 - g));
    }
    namespace math = platform::math;
    // The spin is scaled by f, so any turning ends with the landing and the figure then keeps the
    // angle spin + yaw.
    const math::quaternion_t turn = math::quaternion_rotation_axis({0, 1, 0}, f * spin + yaw);
    (void)figure.map->model->SetMatrix(math::transformation({sx, sy, sx}, turn, {q[0], q[1], q[2]}));
    // The early return above keeps t below the end of the fade, so the alpha stays above 0 here
    // and within its range. At t = 1.25 it is 0.5.
    if (t >= t1 + t2) SetEffectMeshAlpha(figure, float(1 - (t - t1 - t2) / t3));
    if (laser_curse::Crosses(t, dt, t1)) {
        for (int i = 0; i < 2; ++i) (void)SpawnSmoke140(q, 0xA0F0F0F0u, 0.7f * size, nullptr, 0.4);
        laser_curse::ShockRings(q, 2 * size);
        parts::Cues({u"ef060", u"ef061", u"ef803"});
    }
    return true;
}

// -------------------------------------------------------------------- notes

CBillboard* SpawnNotes(const float* point, std::int32_t i, float c) {
    // The four draws must stay in this order. They give an offset of up to c either way, a size of
    // 0.8 to 1 times c, a swell of 1.1 to 1.5 times that size, and a tilt of up to 18 degrees
    // either way.
    const float j = (parts::Unit() * 2 - 1) * c;
    const float q = (parts::Unit() * 0.2f + 0.8f) * c;
    const float g = (parts::Unit() * 0.4f + 1.1f) * q;
    const float rotation = parts::Unit() * float(0.2 * parts::pi_f) - float(0.1 * parts::pi_f);
    // The lower two bits choose the column and the rest the row, so the index has to be 0 to 15.
    // Index 6 gives column 2 and row 1, the cell starting at (0.5, 0.25).
    const float u0 = float(i & 3) * 0.25f, v0 = float(i >> 2) * 0.25f;
    const float rect[4] = {u0, v0, u0 + 0.25f, v0 + 0.25f};
    auto* note = CVertexMgr::AdoptWithTexture(
        u"musical01", new CBillboard(parts::Init(point, q, q, 0xFFFFFFFFu, rotation, rect), 0.8, 2));
    if (!note) return nullptr;
    const float bob[3] = {point[0], point[1] + j, point[2]};
    parts::Toward(note->position_track, TrackLerp3, EaseAbsSin2, bob);
    const float swell[2] = {g, g};
    parts::Toward(note->size_track, TrackLerp2, EaseAbsSin4, swell);
    parts::Fade(*note, 0.1f, 0.9f);
    return note;
}

// ------------------------------------------------------------ energy flash

CEffectModel* MakeFlash(const float* p, std::uint32_t colour, float radius, float height, float r0,
                        std::int32_t kind, double duration, double delay) {
    const float rect[4] = {0, 0, 4, 1};
    auto* band = new CEffectModel(laser_curse::ModelAt(p, 0, 0, 0, 0, colour, rect), duration, kind);
    // The pointer returned is not null on either path, so a caller cannot tell from it whether the
    // band was built.
    if (!band->model.BuildRing(12, r0, 1.0f)) return band;
    (void)LoadEffectTexture(band->texture, u"effect01");
    laser_curse::TopAlpha(*band, 0);
    const float swell[3] = {radius, height, radius};
    parts::Toward(band->scale_track, TrackHopLerp3, EaseLinear, swell);
    laser_curse::FadeModel(*band, 0.1f, 0.9f);
    band->cull = kind == 2 ? 0 : 1;
    band->time = -delay;
    return band;
}

// Lays each of two band shapes down twice, once in blue with kind 2 and once in faint white with
// sprite_kind, then adds a debris spray and six gusts. The delay d is passed to every piece, so
// the whole recipe can be shifted as one.
void SpawnBall696(const float* p, float s, double d) {
    (void)MakeFlash(p, 0xFF5AC8FFu, 0.8f * s, 8 * s, 1.0f, 2, 0.5, d);
    (void)MakeFlash(p, 0xFF5AC8FFu, s, 4 * s, 2.0f, 2, 0.5, d);
    (void)MakeFlash(p, 0x40FFFFFFu, 0.8f * s, 8 * s, 1.0f, parts::sprite_kind, 0.5, d);
    (void)MakeFlash(p, 0x40FFFFFFu, s, 4 * s, 2.0f, parts::sprite_kind, 0.5, d);
    SpawnDebrisSpray(u"ball_03", p, 1.2f * s, 8 * s, 0.2f * s, 0x6487CDEBu, parts::sprite_kind, 12, 0, d);
    const float low[3] = {p[0], p[1] + 0.1f, p[2]};
    for (int k = 0; k < 6; ++k) {
        const float r = (parts::Unit() * 0.4f + 0.8f) * s;
        CPrimitive* wind = SpawnWind464(low, k % 2 ? 0x5087CDEBu : 0x506464C8u, 0.6, 0.5f * r, 2 * r,
                                        parts::sprite_kind);
        // The gusts follow one another 0.08 s apart: with d = 0 the first starts after 0.25 s and
        // the sixth after 0.65 s.
        if (wind) wind->time = -(0.25 + 0.08 * k + d);
    }
}

// -------------------------------------------------------------- paper charm

void SpawnCombo701(const float* p, float s) {
    auto* charm = CVertexMgr::AdoptWithTexture(
        u"shikigami", new CPrimitive(parts::Init(p, 0, 0, 0xFFFFFFFFu), 2, 1, parts::up_axis, 1.0));
    if (charm) {
        // The target is one s above the start, but the curve reaches 3, so the charm shoots up to
        // 3 s at 0.3 s and has settled at s by 0.6 s. The 0.7 passed to the fountain below lets
        // the charm come to rest first.
        const float top[3] = {p[0], p[1] + s, p[2]};
        parts::Toward(charm->position_track, TrackLerp3, EaseOvershoot3, top);
        const float size[2] = {0.5f * s, 0.5f * s};
        parts::Toward(charm->size_track, TrackFlapSize2, EaseLinear, size);
        parts::Fade(*charm, 0, 0.9f);
        charm->face_camera = 1;
    }
    SpawnComboFountain(p, s, {0x643232C8u, 0x783232C8u, parts::sprite_kind}, {0x32FFFFFFu, 0x3CFFFFFFu, 2},
                       0xC83232C8u, 0.7);
}

// --------------------------------------------------------------- dust burst

void SpawnSmoke180(const float* p, float s) {
    const float rect[4] = {0, 0, 3, 0.8f};
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k) {
            // The two waves overlap in spacing but not in time: the delays are 0, 0.05 and 0.1 s,
            // then 0.2, 0.25 and 0.3 s. The band and the flash of one pass share the delay, so
            // they start together.
            const double delay = 0.05 * k + 0.2 * j;
            const float r = float(parts::two_pi_f) * parts::Unit();
            EffectModelInit init = laser_curse::ModelAt(p, 0, 1.6f * s, 0, r, 0x3287CDEBu, rect);
            if (CEffectModel* band = parts::RingModel(init, 0.4, 16, 1.0f, 1.0f, u"effect01")) {
                const float flat[3] = {0.4f * s, 0.2f * s, 0.4f * s};
                parts::Toward(band->scale_track, TrackLerp3, EaseLinear, flat);
                const float whole[4] = {0, 0, 1, 1};
                parts::Toward(band->rect_track, TrackColorLerp, EaseSqrt, whole);
                laser_curse::FadeModel(*band, 0.3f, 0.6f);
                parts::RampColours(*band, 0x0087CDEBu, 0x00C85032u);
                laser_curse::OnAxis(*band, parts::up_axis);
                laser_curse::TopAlpha(*band, 50);
                laser_curse::BottomAlpha(*band, 100);
                band->time = -delay;
            }
            if (auto* flash = CVertexMgr::AdoptWithTexture(
                    u"Circle_11", new CPrimitive(parts::Init(p, 0, 0, 0x64C89664u), parts::sprite_kind, 1,
                                                 parts::up_axis, 0.29))) {
                const float grown[2] = {0.5f * s, 0.5f * s};
                parts::Toward(flash->size_track, TrackLerp2, EaseSqrt, grown);
                parts::Fade(*flash, 0.2f, 0.3f);
                flash->time = -delay;
            }
        }
    const float h = 0.5f * s;
    laser_curse::ShockRings(p, 3 * h);
    const float above[3] = {p[0], p[1] + 0.125f * h, p[2]};
    // The positive start time skips the first 0.2 s of the smoke, so it is already under way when
    // the burst appears.
    for (int i = 0; i < 2; ++i) (new CSmoke(1.0f, 0, above, h, 0x78F0F0F0u, nullptr, 0.012))->time = 0.2;
    parts::Cues({u"ef910", u"ef060", u"ef073"});
}

// ---------------------------------------------------------- upper hit balls

void SpawnUpperHitEx2(const float* p, float s) {
    laser_curse::GroundFlashes(p, 4.2f * s, 0x646464C8u, 6 * s);
    SpawnHitCombo171(p, 2 * s, 0);
    SpawnCircleRings(p, 0xC85A5AE6u, 2 * s, 2, 1.0f, 0);
    (new CUpperHitEx2(p, 1.2f * s, 0, 1))->time = -0.2;
    MakeRecipe(p, s, 0);
    // Six smaller recipes stand 60 degrees apart on a circle of radius 1.7 s around the one in the
    // centre.
    for (int i = 0; i < 6; ++i) {
        float at[3];
        parts::AtAngle(p, i * parts::pi_f / 3, 1.7f * s, at);
        MakeRecipe(at, 0.6f * s, 0.12);
    }
    parts::Cues({u"ef933", u"ef060", u"ef061", u"ef082"});
    (void)PlayEffectSound(u"ef077", 90, 0);
    parts::Cues({u"ef073", u"ef064"});
}

// Takes the centre of SpawnUpperHitEx2 without the ground flashes, the upper hit and the outer six
// recipes. The three calls have the same arguments there, so a change to the shared look has to be
// made in both.
void SpawnRecipe716(const float* p, float s) {
    SpawnHitCombo171(p, 2 * s, 0);
    SpawnCircleRings(p, 0xC85A5AE6u, 2 * s, 2, 1.0f, 0);
    MakeRecipe(p, s, 0);
    parts::Cues({u"ef060", u"ef061"});
}

}  // namespace efEffect
