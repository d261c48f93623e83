/*
 * Builds a vortex flash, a dot sphere and a camera-facing dot ring by creating their parts up
 * front and letting start delays spread them over time. Sprites go through Place, which may give
 * back null, so tracks and fades are set only on those that were taken. Afterwards the motion
 * comes from tracks: smoke puffs follow TrackVortex3, and the blinking discs take their fade from
 * EaseRandomOnOff. Sizes and distances scale with the caller's scale while durations stay fixed,
 * so a larger vortex moves faster, not longer.
 */
#include "effects/spells/vortex.h"

#include <cmath>

#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/screen_context.h"
#include "effects/engine/sound_cues.h"
#include "olib/random.h"
#include "platform/math.h"

namespace efEffect {

namespace {

using namespace parts;
namespace math = platform::math;

constexpr std::int32_t vortex_kind = 5;
constexpr float sixth_turn = 1.0471976f;

// A billboard handed to the batcher with its picture, depth test and start
// delay; null (deleted) when refused.
CBillboard* Place(const char16_t* picture, const SpriteInit& init, double duration, std::int32_t kind,
                  std::uint8_t depth_test, double delay) {
    CBillboard* sprite = Adopt(picture, new CBillboard(init, duration, kind), delay);
    if (sprite) sprite->depth_test = depth_test;
    return sprite;
}

std::uint32_t DotColor(std::int32_t variant, std::uint32_t otherwise) {
    switch (variant) {
        case 1: return 0xE6C83232u;
        case 2: return 0xFF3232C8u;
        case 3: return 0xA064F064u;
        case 4: return 0xA0969632u;
        case 5: return 0xF0643296u;
        case 6: return 0xB4C86432u;
        default: return otherwise;
    }
}

// Three discs at P blinking on and off at random, each on its own draws.
void Flickers(const float* position, float scale, std::uint32_t color, double duration, std::uint8_t depth_test,
              double delay) {
    // The discs share place, size and colour, so the number lit at one moment varies between none
    // and three.
    for (int i = 0; i < 3; ++i) {
        CBillboard* disc = Place(u"circle_11", Init(position, scale, scale, color), duration, vortex_kind,
                                 depth_test, delay);
        if (disc) Fade(*disc, 0, 1.0f, EaseRandomOnOff);
    }
}

// The D3DX product a b: the rotation a, then b.
math::quaternion_t Then(const math::quaternion_t& a, const math::quaternion_t& b) {
    // This is the Hamilton product b a, with the factors swapped so that the first argument is the
    // rotation applied first. Exchanging the arguments gives a different orientation.
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

}  // namespace

bool TrackVortex3(float* out, const float* start, double t, double duration, track_curve_t curve,
                  const float* first, const float*) {
    const double u = curve.ease(t / duration);
    // Two square roots make a fourth root, so the path closes in early: at u = 1/16 half the
    // radius is already gone, while the angle and the height have barely changed. The curve must
    // not return a negative value, or the roots give NaN.
    const double r = first[1] * (1 - std::sqrt(std::sqrt(u)));
    const double angle = first[0] + 4 * pi_f * u * u;
    out[0] = float(start[0] + std::sin(angle) * r);
    out[1] = float(start[1] + u * u * u * first[2]);
    out[2] = float(start[2] + std::cos(angle) * r);
    return true;
}

float EaseRandomOnOff(double) { return (xorshift128_next() & 1u) == 0 ? 1.0f : 0.0f; }

void SpawnFlash661(const float* position, std::int32_t alpha, float scale, bool crosses) {
    // Only the low byte is kept, so an alpha of 256 wraps to 0 instead of saturating.
    const std::uint32_t a = std::uint32_t(alpha) & 0xFFu;
    // Integer division truncates before the shift: a = 140 gives 11200 / 255 = 43 here and 16800 /
    // 255 = 65 for the two colours below.
    const std::uint32_t c1 = (a * 80 / 255) << 24 | 0x6464C8u;
    const std::uint32_t c2 = (a * 120 / 255) << 24 | 0x3232C8u;
    const std::uint32_t c3 = (a * 120 / 255) << 24 | 0xF0F0F0u;

    for (int i = 0; i < 10; ++i) {
        EffectModelInit init;
        for (int k = 0; k < 3; ++k) init.position[k] = position[k];
        init.scale[0] = 4 * scale;
        init.scale[1] = 0;
        init.scale[2] = 4 * scale;
        init.top_color = c1;
        init.bottom_color = c2;
        init.rect[2] = 8;
        auto* ring = new CEffectModel(init, 0.7, vortex_kind);
        // A negative clock is the start delay. The tenth ring starts at 0.9 s and, lasting 0.7 s,
        // ends at 1.6 s.
        ring->time = -0.1 * i;
        // A ring that cannot be built runs its time out bare.
        (void)CloseRing(*ring);
    }

    for (int k = 0; k < 6; ++k) {
        for (int j = 0; j < 50; ++j) {
            // Size and rotation are drawn before the puff is offered to the batcher, the grey only
            // after it was taken. A refused puff therefore uses fewer random values and shifts the
            // ones that follow.
            const float s = (0.3f + 0.15f * Unit()) * scale;
            const float rotation = float(two_pi_f * Unit());
            CBillboard* puff = Place(u"smoke", Init(position, s, s, c3, rotation), 0.8, 2, 1, 0.02 * j);
            if (!puff) continue;
            puff->position_track.interpolator = TrackVortex3;
            puff->position_track.curve = EaseLinear;
            // Puffs of one arm share the same start angle and path, so only their delays string
            // them out into a spiral. The last of an arm starts at 0.98 s and ends at 1.78 s.
            puff->position_track.first[0] = sixth_turn * float(k);
            puff->position_track.first[1] = 6 * scale;
            puff->position_track.first[2] = 5 * scale;
            const float grown[2] = {1.5f * s, 1.5f * s};
            Toward(puff->size_track, TrackLerp2, EaseSqrt, grown);
            Fade(*puff, 0.15f, 0.7f);
            // The grey is dimmed by the flash's alpha as well as by chance: for a = 140 it falls
            // between about 0.36 and 0.52. The fourth component repeats the starting alpha, so
            // this track changes only the colour and leaves transparency to the fade.
            const float grey = 240.0f / 255.0f * ((0.7f + 0.3f * Unit()) * float(a) / 255.0f);
            const float toward[4] = {grey, grey, grey, float(c3 >> 24) / 255.0f};
            Toward(puff->color_track, TrackLerp4, EaseSquare, toward);
        }
    }

    if (crosses) {
        const std::uint32_t ca = a << 24 | 0xFFFFFFu;
        for (int e = 0; e < 25; ++e) {
            const double f = e / 25.0;
            const double g = two_pi_f * random_float({0, 0.99999994f});
            const double m = 0.9 + 0.2 * Unit();
            // The radius shrinks by the same fourth root as in TrackVortex3, but the height below
            // grows linearly with f, not with its cube. The first cross sits about 6 scale out at
            // foot level; the last, at f = 0.96, is almost on the axis.
            const double q = (1 - std::sqrt(std::sqrt(f))) * 6 * scale * m;
            const double h = (0.7 + 0.6 * Unit()) * 5 * scale * f;
            const float s = (0.15f + 0.15f * Unit()) * scale;
            const float at[3] = {float(position[0] + std::cos(g) * q), float(position[1] + h),
                                 float(position[2] + std::sin(g) * q)};
            CBillboard* cross =
                Place(u"cross_01", Init(at, s, s, ca, 0.785398f), 0.3, vortex_kind, 0, 0.4 + 0.04 * e);
            if (cross) Fade(*cross, 0.4f, 0.6f);
        }
        Cue(u"ef112");
        Cue(u"ef098");
    }
    Cue(u"ef048");
    Cue(u"ef075");
    Cue(u"ef077");
}

void SpawnBall128(const float* position, std::int32_t variant, float scale) {
    const std::uint32_t color = DotColor(variant, 0xA0FFFFFFu);
    for (int c = 0; c < 30; ++c) {
        // The latitude runs from -90 to 84 degrees. The first ring has no radius, so its six dots
        // coincide at the south pole, and the north pole itself gets no dot.
        const double e = pi_f * c / 30 - pi_f / 2;
        const double delay = 0.4 * c / 30;
        for (int k = 0; k < 6; ++k) {
            const double o = double(sixth_turn) * k;
            const float at[3] = {float(position[0] + scale * std::cos(o) * std::cos(e)),
                                 float(position[1] + scale * std::sin(e)),
                                 float(position[2] + scale * std::sin(o) * std::cos(e))};
            // The lifetime shrinks by the delay so that the sphere vanishes as a whole: the last
            // ring starts at 0.387 s and lasts 1.213 s.
            CBillboard* dot = Place(u"ball_02", Init(at, 0.2f * scale, 0.2f * scale, color), 1.6 - delay,
                                    vortex_kind, 1, delay);
            if (dot) Fade(*dot, 0.1f, 0.9f);
        }
    }
    // Starting at 0.4 s, when the sphere is filled, and lasting 1.2 s, the discs end together with
    // the dots.
    Flickers(position, scale, color, 1.2, 0, 0.4);
    Cue(u"ef048");
    Cue(u"ef075b");
    Cue(u"ef228", 0.4);
    Cue(u"ef109b", 0.4);
}

void SpawnBall671(const float* position, std::int32_t variant, float scale) {
    // Variant 7 is caught here because DotColor would treat it as unknown and return the fallback.
    const std::uint32_t color = variant == 7 ? 0xFF3232C8u : DotColor(variant, 0xA06464C8u);
    const ScreenContext::context_t& view = ScreenContext::Context();
    const math::quaternion_t yaw = math::quaternion_rotation_axis({0, 1, 0}, view.yaw);
    const math::quaternion_t pitch = math::quaternion_rotation_axis(view.right, view.pitch);
    const math::quaternion_t roll = math::quaternion_rotation_axis(view.forward, view.roll);
    // Yaw is applied first, then pitch and roll about the view's own axes. The view is read once,
    // so the ring keeps this orientation if the camera turns later.
    const math::matrix_t facing = math::rotation_quaternion(Then(Then(yaw, pitch), roll));
    for (int k = 0; k < 60; ++k) {
        const double g = two_pi_f * k / 60;
        // The circle is laid out in the xy plane, from the top at k = 0 to +x at k = 15, and then
        // rotated as a direction; scale and position are added afterwards.
        const math::vector3_t n =
            math::transform_normal({float(std::sin(g)), float(std::cos(g)), 0}, facing);
        const float at[3] = {position[0] + scale * n.x, position[1] + scale * n.y, position[2] + scale * n.z};
        CBillboard* dot =
            Place(u"ball_02", Init(at, 0.2f * scale, 0.2f * scale, color), 0.6, vortex_kind, 1, 0);
        if (dot) Fade(*dot, 0.1f, 0.9f);
    }
    Flickers(position, scale, color, 0.6, 1, 0);
}

}  // namespace efEffect
