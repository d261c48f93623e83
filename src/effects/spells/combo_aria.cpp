/*
 * Emits the sprites and light bands of two unit effects from their clocks. The combo makes its
 * flash once, then streaks at a steady rate, while two counters limit its rings and the fourth cup
 * ring ends it. The aria runs until its duration and reads its position, scale, alpha and active
 * flag again in each update, so a setter changes what is spawned next and not what is already in
 * flight. What they spawn runs on tracks of its own.
 */
#include "effects/spells/combo_aria.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/vertex_mgr.h"

namespace efEffect {

namespace combo_aria {

using namespace parts;

// A fraction made an alpha byte: 255 from 1 up, 0 from 0 down, else
// rounded.
std::uint32_t AlphaByte(double fraction) {
    // Together with the negated test below, this keeps NaN and out-of-range values away from the
    // cast; NaN becomes 0. A fraction of 0.5 gives 128.
    if (fraction >= 1) return 255;
    if (!(fraction > 0)) return 0;
    return std::uint32_t(fraction * 255 + 0.5);
}

// The widths and heights are multiplied by the s passed to RingModel, while top_radius goes into
// the mesh unscaled.
struct ring_shape_t {
    float width, height;  // base scale (x and z, y)
    float repeat;         // texture rectangle's width
    std::int32_t segments;
    float top_radius;
    float end_width, end_height;  // scale track's end
};

// A cup-shaped band of "effect09" light at the position: transparent at its
// upper rim, widening and sinking to the end scale while it turns by pi/20.
// A band whose mesh cannot be built runs out untextured.
void RingModel(const float* at, float s, std::uint32_t color, std::int32_t kind, const ring_shape_t& shape) {
    // Kept in a variable because it is both the starting rotation and the base of the rotation's
    // end value below.
    const float turn = float(two_pi_f * Unit());
    EffectModelInit init;
    for (int i = 0; i < 3; ++i) init.position[i] = at[i];
    init.scale[0] = init.scale[2] = shape.width * s;
    init.scale[1] = shape.height * s;
    init.rotation = turn;
    init.top_color = init.bottom_color = color;
    init.rect[2] = shape.repeat;
    auto* ring = new CEffectModel(init, 0.35, kind);
    if (!ring->model.BuildRing(shape.segments, shape.top_radius, 1.0f)) return;
    (void)LoadEffectTexture(ring->texture, u"effect09");
    // Only the top colour loses its alpha, in the live value and in the base; the bottom keeps the
    // full colour, so the band fades with height.
    ring->top_color = ring->base.top_color = WithAlpha(color, 0);
    // x and z share one width so that the band stays round while it spreads.
    const float flat[3] = {shape.end_width * s, shape.end_height * s, shape.end_width * s};
    Toward(ring->scale_track, TrackLerp3, EaseLinear, flat);
    const float turned = turn + float(pi_f / 20);
    Toward(ring->rotation_track, TrackLerp1, EaseLinear, &turned);
    ring->alpha_track.interpolator = TrackFadeInOut;
    ring->alpha_track.curve = EaseSquare;
    ring->alpha_track.first[0] = 0.2f;
    ring->alpha_track.second[0] = 0.6f;
}

// The colour's rgb with `factor` of its own alpha.
std::uint32_t ScaledAlpha(std::uint32_t color, double factor) {
    // The alpha becomes a fraction first, so the result is rounded and clamped: alpha 200 at 0.8
    // gives 160.
    return WithAlpha(color, AlphaByte(factor * double(color >> 24) / 255));
}

}  // namespace combo_aria

// --------------------------------------------------------------------- combo

CCombo::CCombo(float scale_, const float* at, std::uint32_t c1, std::uint32_t c2, std::int32_t cue_,
               std::int32_t layer_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1] + 0.3f, at[2]},
      scale(scale_),
      color1(c1),
      color2(c2),
      layer(layer_),
      cue(cue_ != 0 ? 1 : 0) {}

// The order matters at the end: both ring loops run before the return, so the update that makes
// the fourth cup ring still makes the wide rings due in it.
bool CCombo::Update(double dt) {
    using namespace combo_aria;
    const float s = scale;
    if (!started) {
        // Set before the flash is made, so a refused flash is not tried again and the cue cannot
        // play twice.
        started = 1;
        if (CPrimitive* flash = CVertexMgr::AdoptWithTexture(
                u"circle_02", new CPrimitive(Init(position, 2 * s, 2 * s, WithAlpha(color1, 0xFF)), layer, 0,
                                             up_axis, 2 * unit_duration)))
            Fade(*flash, 0.1f, 0.7f);
        if (cue) Cue(u"ef802");
    }
    for (std::int32_t n = IntervalCrossings(time, dt, 0.02); n > 0; --n) {
        // With the default unit_duration of 0.35 a streak lasts between 0.14 and 0.21 s.
        const double d = (0.4 + 0.2 * RandomUnit()) * unit_duration;
        const float a = (0.02f + 0.04f * Unit()) * s;
        const float l = (0.8f + 0.8f * Unit()) * s;
        const float f = 0.7f + 0.2f * Unit();
        const double phi = two_pi_f * Unit();
        const float alpha = 0.6f + 0.4f * Unit();
        const float c = float(std::cos(phi)), sn = float(std::sin(phi));
        // The streak starts on a circle of radius f * s around the unit, level with it.
        const float from[3] = {position[0] + c * f * s, position[1], position[2] + sn * f * s};
        // The end has the same angle at 1.25 times the radius, and 2 to 3 times s higher. With s
        // at 1 and f at 0.8, the streak moves from radius 0.8 to 1.0.
        const float to[3] = {position[0] + 1.25f * f * s * c, position[1] + (4 + 2 * Unit()) * s / 2,
                             position[2] + 1.25f * f * s * sn};
        float axis[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        // A scale of 0 makes both ends equal; the axis then stays zero instead of being divided by
        // zero.
        if (length > 0)
            for (float& x : axis) x /= length;
        CPrimitive* streak = CVertexMgr::AdoptWithTexture(
            u"effect06", new CPrimitive(Init(from, a, l, WithAlpha(color2, AlphaByte(alpha))), layer, 1, axis, d));
        if (!streak) continue;
        streak->face_camera = 1;
        Toward(streak->position_track, TrackLerp3, EaseLinear, to);
        Fade(*streak, 0.2f, 0.8f);
    }
    if (cup_rings < 4)
        for (std::int32_t n = IntervalCrossings(time, dt, 0.1); n > 0 && cup_rings < 4; --n) {
            (void)SpawnSpreadPlane(u"circle_18", position, unit_duration, 1.6f * s, color1, layer);
            // An end height of 0 flattens the cup completely while its width grows from 0.7 to 1
            // times s.
            RingModel(position, s, ScaledAlpha(color1, 0.8), layer, {0.7f, 4, 3, 12, 1.5f, 1, 0});
            ++cup_rings;
        }
    if (wide_rings < 3)
        for (std::int32_t n = IntervalCrossings(time, dt, 0.07); n > 0 && wide_rings < 3; --n) {
            (void)SpawnCircle18Plane(position, unit_duration, 1.248f * s, 4.16f * s, color2, layer);
            // The plane above belongs to this ring: its half sizes 1.248 and 4.16 are 1.6 times
            // the ring's widths 0.78 and 2.6. A change to one pair should be carried over to the
            // other.
            RingModel(position, s, ScaledAlpha(color2, 0.625), layer, {0.78f, 2, 4, 24, 1.3f, 2.6f, 0.5f});
            ++wide_rings;
        }
    // Only the cup counter ends the effect. The wide rings come faster and need one fewer, so
    // their count is normally full by then.
    return cup_rings < 4;
}

// Hands back the plane so that a caller can adjust it further; the combo drops the pointer and
// leaves the plane to run.
CPrimitive* SpawnCircle18Plane(const float* at, double duration, float start_size, float end_size,
                               std::uint32_t color, std::int32_t kind) {
    using namespace parts;
    CPrimitive* plane = CVertexMgr::AdoptWithTexture(
        u"circle_18", new CPrimitive(Init(at, start_size, start_size, color), kind, 0, up_axis, duration));
    if (!plane) return nullptr;
    const float grown[2] = {end_size, end_size};
    Toward(plane->size_track, TrackLerp2, EaseLinear, grown);
    Fade(*plane, 0, 0.7f);
    plane->depth_test = 1;
    return plane;
}

// ---------------------------------------------------------------------- aria

CAria::CAria(float size_, const float* at, std::uint32_t a, std::uint32_t b, std::uint32_t c, double duration_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      position{at[0], at[1], at[2] - 1},
      size(0.75f * size_),
      color_a(a),
      color_b(b),
      color_c(c) {
    // Played from the constructor, so creating an aria is enough to start its sound.
    parts::Cue(u"ef805");
}

CAria::~CAria() { resources.Destroy(); }

// The constructor shifted its point by -1 in z, so passing that same original point here moves the
// aria by 1.
void CAria::SetPosition(const float* at) {
    for (int i = 0; i < 3; ++i) position[i] = at[i];
}
// Multiplies the size, which already carries the constructor's 0.75, and replaces any earlier
// scale instead of adding to it.
void CAria::SetScale(float value) { scale = value; }
// Stored unclamped and shifted into the top byte by Update, so the value must stay within 0 to
// 255: 256 would leave a pulse ring with an alpha of 0.
void CAria::SetVisible(std::int32_t shown) { alpha = shown; }
void CAria::SetActive(bool on, std::uint32_t) { active = on ? 1 : 0; }

bool CAria::Update(double dt) {
    using namespace parts;
    const float span = scale * size;
    // A plain test, not a loop, so a long update makes one ring at most. With a duration of 1.2
    // the window runs from 0.3 to 1.1, giving rings near 0.4, 0.6, 0.8 and 1.0.
    if (active && time > 0.3 && time < duration - 0.1 && IntervalCrossings(time, dt, 0.2) > 0) {
        auto* ring = Adopt(u"circle_17",
                           new CBillboard(Init(position, 0, 0, std::uint32_t(alpha) << 24 | (color_a & 0xFFFFFFu)),
                                          0.6, sprite_kind),
                           0);
        if (ring) {
            const float grown[2] = {2.4f * span, 2.4f * span};
            Toward(ring->size_track, TrackLerp2, EaseSquare, grown);
            Fade(*ring, 0, 0.7f);
        }
    }
    // The active flag is not consulted here.
    for (std::int32_t n = IntervalCrossings(time, dt, 0.03); n > 0; --n) {
        const std::uint32_t colors[3] = {color_a, color_b, color_c};
        for (int k = 0; k < 3; ++k) {
            const double d = 0.5 + 0.1 * RandomUnit();
            // The first colour gets long, thin sparks, 3 to 4 spans long and at most 1 % as wide;
            // the other two get shorter ones, 5 to 10 % as wide as long.
            const float length = (k == 0 ? 3 + Unit() : 1.6f + Unit()) * span;
            const float width = (k == 0 ? 0.005f + 0.005f * Unit() : 0.05f + 0.05f * Unit()) * length;
            // A random level from 160 to 254, scaled by the aria's alpha: at an alpha of 128, a
            // draw of 160 becomes 80.
            const std::uint32_t a = ((xorshift128_next() % 95 + 160) * std::uint32_t(alpha)) / 255;
            const float anchor = 1.8f + 0.6f * Unit();
            const float rotation = float(two_pi_f * Unit());
            (void)SpawnSparkGather(position, a << 24 | (colors[k] & 0xFFFFFFu), width, length, rotation, anchor, d);
        }
    }
    return time < duration;
}

CAria* SpawnAria(const float* position, std::int32_t variant, float size, double duration) {
    static constexpr std::uint32_t colors[7][3] = {
        {0xFF6446u, 0xC83232u, 0xC86432u}, {0x6464C8u, 0x3232C8u, 0x643296u}, {0x64F064u, 0x64F064u, 0x32C832u},
        {0x969632u, 0xC89664u, 0x3C3C14u}, {0xC86496u, 0x643296u, 0x28143Cu}, {0xC86432u, 0x502814u, 0x502814u},
        {0x5FBEFFu, 0x6464C8u, 0x3232C8u}};
    const bool known = variant >= 1 && variant <= 7;
    // Null for an unknown variant; the conditionals below read it only when the variant is known.
    const std::uint32_t* c = known ? colors[variant - 1] : nullptr;
    return new CAria(size, position, known ? c[0] : 0xFFFFFFu, known ? c[1] : 0xFFFFFFu, known ? c[2] : 0xFFFFFFu,
                     duration);
}

// The variant is cut toward zero, so 2.9 selects 2, while 0.9 selects 0 and with it the white set.
CAria* SpawnRecipe129(const float* position, float size, float variant, float duration) {
    // A truncation that has no int (NaN, or beyond the range) is no variant:
    // the white set.
    const std::int32_t which =
        std::isfinite(variant) && std::fabs(variant) < 1e9f ? static_cast<std::int32_t>(variant) : 0;
    // Only a zero is replaced. A negative duration is passed on, and the aria then ends with its
    // first update.
    return SpawnAria(position, which, size, duration == 0.0f ? 1.2 : double(duration));
}

}  // namespace efEffect
