// Small pieces the popups, hit recipes, status marks and bolts build their
// sprites from: fade and lerp tracks, a sprite handed to its manager with
// its picture and delay, and the random draws in the order the makers list
// them. Main thread only.
#pragma once

#include <initializer_list>

#include <cmath>
#include <cstdint>
#include <limits>

#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/render_states.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/graphics_services.h"
#include "olib/random.h"
#include "platform/gpu.h"

namespace efEffect::parts {

// pi rounded to single precision, as the angles were tuned with.
inline constexpr double pi_f = static_cast<double>(3.14159265358979f);
inline constexpr double two_pi_f = 2 * pi_f;
inline constexpr float whole_picture[4] = {0, 0, 1, 1};

// One uniform draw in [0, 1) from the effect engine.
inline float Unit() { return random_float({0, 1}); }

// Whether the step of this update, from now - dt to now, passed the mark.
inline bool Crosses(double now, double dt, double mark) { return now >= mark && now - dt < mark; }

// p + k d.
inline void Along(const float* p, float k, const float* d, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = p[i] + k * d[i];
}

// A uniform draw in [low, high].
inline float Uniform(float low, float high) { return random_float({low, high}); }

// a = 2 pi u, then b = 2 pi u: (cos a cos b, sin a, cos a sin b).
inline void Direction(float* out) {
    const double a = two_pi_f * Unit();
    const double b = two_pi_f * Unit();
    out[0] = float(std::cos(a) * std::cos(b));
    out[1] = float(std::sin(a));
    out[2] = float(std::cos(a) * std::sin(b));
}

inline std::uint32_t WithAlpha(std::uint32_t rgb, std::uint32_t alpha) {
    return (rgb & 0x00FFFFFFu) | alpha << 24;
}

// TrackFadeInOut on the alpha: attack and release fractions.
inline void Fade(CBillboard& sprite, float attack, float release, ease_curve_t curve = EaseLinear) {
    sprite.alpha_track.interpolator = TrackFadeInOut;
    sprite.alpha_track.curve = curve;
    sprite.alpha_track.first[0] = attack;
    sprite.alpha_track.second[0] = release;
}

// The same fade on a model's alpha factor.
inline void Fade(CEffectModel& model, float attack, float release, ease_curve_t curve = EaseLinear) {
    model.alpha_track.interpolator = TrackFadeInOut;
    model.alpha_track.curve = curve;
    model.alpha_track.first[0] = attack;
    model.alpha_track.second[0] = release;
}

// A lerp (or velocity, with `interpolator`) toward `target`.
template <int width>
void Toward(parameter_track_t<width>& track, interpolator_t interpolator, ease_curve_t curve, const float* target) {
    track.interpolator = interpolator;
    track.curve = curve;
    for (int i = 0; i < width; ++i) track.first[i] = target[i];
}

// Hands the sprite to its manager with the picture, without the depth test
// and delayed by `delay`; a refused sprite is deleted and null returned.
template <class sprite_t>
sprite_t* Adopt(const char16_t* picture, sprite_t* sprite, double delay) {
    if (!CVertexMgr::AdoptWithTexture(picture, sprite)) return nullptr;
    sprite->depth_test = 0;
    sprite->time = -delay;
    return sprite;
}

// SpriteInit of a sprite at `position` with half size (width, height).
inline SpriteInit Init(const float* position, float width, float height, std::uint32_t color, float rotation = 0,
                       const float* rect = whole_picture) {
    SpriteInit init;
    const float half[2] = {width, height};
    SpriteInit::Make(init, position, half, color, rect, rotation);
    return init;
}

// The effect kind of the sprite effects, the world's up axis, and the
// draw below one that the makers use for a fraction.
inline constexpr std::int32_t sprite_kind = 5;
inline constexpr float up_axis[3] = {0, 1, 0};
inline constexpr random_float_range_t below_one{0, 0.99999994f};

// The point `reach` from the centre on the ground at `angle` (radians from
// +x toward +z).
inline void AtAngle(const float* centre, double angle, float reach, float* out) {
    out[0] = centre[0] + reach * float(std::cos(angle));
    out[1] = centre[1];
    out[2] = centre[2] + reach * float(std::sin(angle));
}

// A cue at full volume, `delay` seconds from now.
inline void Cue(const char16_t* name, double delay = 0) { (void)PlayEffectSound(name, 100, delay); }
// Several cues at once, each at full volume.
inline void Cues(std::initializer_list<const char16_t*> names, double delay = 0) {
    for (const char16_t* name : names) Cue(name, delay);
}

// A ring model of the kind from the record, built by BuildRing(segments,
// top_radius, bottom_radius) and given the picture; null, the model
// deleted, when its buffers cannot be built.
inline CEffectModel* RingModel(const EffectModelInit& init, double duration, std::int32_t segments, float top_radius,
                               float bottom_radius, const char16_t* picture, std::int32_t kind = sprite_kind) {
    auto* ring = new CEffectModel(init, duration, kind);
    if (!ring->model.BuildRing(segments, top_radius, bottom_radius)) {
        delete ring;
        return nullptr;
    }
    (void)LoadEffectTexture(ring->texture, picture);
    return ring;
}

// A model's vertex colours ramped linearly from `top` to `bottom` (ARGB).
inline void RampColours(CEffectModel& model, std::uint32_t top, std::uint32_t bottom) {
    float from[4], to[4];
    ColorFloats(top, from);
    ColorFloats(bottom, to);
    (void)model.model.SetColorRamp(from, to, EaseLinear);
}

// The steps of a clock counted `rate` times a second that this update
// passed: floor(now rate) - floor((now - dt) rate); 0 where that is no
// count a step could make (a step back, a quotient too large).
inline std::int32_t StepsAtRate(double now, double dt, double rate) {
    const double n = std::floor(now * rate) - std::floor((now - dt) * rate);
    if (!std::isfinite(n) || n < 0 || n > double(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(n);
}

// How many multiples of `interval` the clock passed going from now - dt to
// now: floor(now / interval) - floor((now - dt) / interval); 0 where that
// is no count (a zero interval, a step back, a quotient too large).
inline std::int32_t Crossings(double now, double dt, double interval) {
    const double n = std::floor(now / interval) - std::floor((now - dt) / interval);
    if (!std::isfinite(n) || n < 0 || n > double(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(n);
}

// Makes a ring model of 0.7 s close in to its centre: BuildRing(32, 0.5,
// 1.0) with "effect06", the scale track to nothing, faded 0.4/0.9 and its
// vertex colours ramped from the record's top to its bottom colour. False,
// the ring left as constructed, when its mesh cannot be built.
inline bool CloseRing(CEffectModel& ring) {
    if (!ring.model.BuildRing(32, 0.5f, 1.0f)) return false;
    (void)LoadEffectTexture(ring.texture, u"effect06");
    const float closed[3] = {0, 0, 0};
    Toward(ring.scale_track, TrackLerp3, EaseLinear, closed);
    ring.alpha_track.interpolator = TrackFadeInOut;
    ring.alpha_track.curve = EaseLinear;
    ring.alpha_track.first[0] = 0.4f;
    ring.alpha_track.second[0] = 0.9f;
    RampColours(ring, ring.base.top_color, ring.base.bottom_color);
    return true;
}

// The camera's unit view direction (from its eye toward its target), false
// when there is no usable one.
inline bool CameraView(float* out) {
    const auto& d = orvik::graphic::DeviceCache().camera.camera_direction;
    const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    if (!(length > 1e-6) || !std::isfinite(length)) return false;
    out[0] = float(d.x / length);
    out[1] = float(d.y / length);
    out[2] = float(d.z / length);
    return true;
}

// The rotation that turns the vertical onto the camera's view direction
// (`sign` 1) or onto the direction toward the camera (-1), by the axis and
// angle AxisAngleBetween gives; without a usable camera, +z stands in for
// the view direction.
inline platform::math::matrix_t TurnUpOntoView(float sign) {
    float view[3] = {0, 0, 1};
    (void)CameraView(view);
    return RotationBetween({0, 1, 0}, {sign * view[0], sign * view[1], sign * view[2]});
}

// A flat quad of kind 5 lying on the ground (axis up, orientation mode 0)
// at `position`, `size` square, in the picture, fading in to `attack` and
// out from `release` of its duration; depth test on. Null when refused.
inline CPrimitive* GroundQuad(const char16_t* picture, const float* position, float size, std::uint32_t color,
                            double duration, float attack, float release) {
    auto* quad = CVertexMgr::AdoptWithTexture(
        picture, new CPrimitive(Init(position, size, size, color), sprite_kind, 0, up_axis, duration));
    if (quad) Fade(*quad, attack, release);
    return quad;
}

// A ring's colours as the catalogue gives them: the vertex colours ramped
// from `first` to `second` with both alphas 0, and the two model colours
// carrying the base alphas (first at the height-1 ring) that the alpha
// track scales.
inline void BaseAlphas(CEffectModel& model, std::uint32_t first, std::uint32_t second, std::uint32_t first_alpha,
                       std::uint32_t second_alpha) {
    RampColours(model, WithAlpha(first, 0), WithAlpha(second, 0));
    model.base.top_color = model.top_color = WithAlpha(first, first_alpha);
    model.base.bottom_color = model.bottom_color = WithAlpha(second, second_alpha);
}

// `count` motes about C that drift a little outward while they swell and
// fade. Draws per mote: elevation e and azimuth a (the direction (cos a
// cos e, sin e, sin a cos e)), distance r = sqrt(u) 0.8 spread, size m =
// 1.05 u + 0.15 (not scaled), a start delay in [0, 0.2). Each is a
// "ball_02" billboard of kind 5 lasting 0.4 s at C + 0.5 r dir, m/2 by m/2
// growing to m by m by the square root while it moves linearly to
// C + 0.9 r dir, faded 0.1/0.7, without the depth test.
inline void Motes(std::int32_t count, std::uint32_t colour, float spread, const float* c) {
    for (std::int32_t i = 0; i < count; ++i) {
        float d[3];
        Direction(d);
        const float r = std::sqrt(Unit()) * spread * 0.8f;
        const float m = Unit() * 1.05f + 0.15f;
        const float from[3] = {c[0] + 0.5f * r * d[0], c[1] + 0.5f * r * d[1], c[2] + 0.5f * r * d[2]};
        const double delay = RandomRealRange({0, 0.2});
        CBillboard* mote = Adopt(u"ball_02", new CBillboard(Init(from, 0.5f * m, 0.5f * m, colour), 0.4, sprite_kind),
                                 delay);
        if (!mote) continue;
        const float to[3] = {c[0] + 0.9f * r * d[0], c[1] + 0.9f * r * d[1], c[2] + 0.9f * r * d[2]};
        Toward(mote->position_track, TrackLerp3, EaseLinear, to);
        const float grown[2] = {m, m};
        Toward(mote->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*mote, 0.1f, 0.7f);
    }
}

// Draws one sprite an effect owns by itself, with lighting off and the
// world at identity (in the device and in the shell's copy); lighting is
// put back after. A null sprite draws nothing (the world is still reset).
template <class sprite_t>
bool DrawAlone(sprite_t* sprite) {
    const RenderStateSaver unlit(platform::gpu::rs::lighting, 0);
    (void)orvik::graphic::SetWorldTransform(platform::math::matrix_t::identity());
    if (sprite) (void)sprite->Draw();
    return true;
}

}  // namespace efEffect::parts
