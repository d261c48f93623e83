/*
 * Draws a pulsing mark on the ground out of many short-lived sprites and bursts when its colour
 * changes. Update runs through independent layers; each asks how many ticks of its own period fall
 * into this step and makes that many sprites, which then move by their tracks. The setters only
 * store values, and the colour setter keeps the old code beside the new one. Update sees the
 * difference, fires one burst in each colour and makes the codes equal again.
 */
#include "effects/blocks/pulse.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "effects/skills/fire.h"
#include "olib/random.h"
#include "platform/math.h"

namespace efEffect {

namespace {

namespace pm = platform::math;

constexpr float ground_axis[3] = {0, 1, 0};
constexpr float pulse_whole_picture[4] = {0, 0, 1, 1};
constexpr float pulse_pi = 3.14159265f;
constexpr std::int32_t part_kind = 5;
constexpr std::int32_t shadow_kind = 2;

// Seconds between two sprites of a layer. Shorter periods or longer sprite lives raise the number
// alive at once: the spreading ring, 2.4 s long every 0.9 s, has two or three.
constexpr double shadow_period = 0.2, turning_period = 0.1, spreading_period = 0.9, band_period = 0.2,
                 spark_period = 0.1, glow_period = 0.1, smoke_period = 0.1;
constexpr double burst_second_delay = 0.5;
constexpr int burst_pairs = 60;
constexpr int smoke_puffs = 20;
constexpr double burst_spacing = 0.01;

float pulse_u() { return random_float({0, 1}); }

std::uint32_t rgb(std::uint32_t colour) { return colour & 0x00FFFFFFu; }
// The alpha has to fit in 0 to 255; higher bits would be lost in the shift.
std::uint32_t with_alpha(std::uint32_t colour, std::uint32_t alpha) { return rgb(colour) | (alpha << 24); }
// Gives an alpha number, not a colour, so it is passed on to with_alpha. Grey's 160 x 0.6 gives
// 96.
std::uint32_t alpha_times(std::uint32_t colour, float factor) {
    return static_cast<std::uint32_t>(std::floor(static_cast<float>(colour >> 24) * factor));
}

// The two numbers are shares of the sprite's life: with 0.1 and 0.7 it fades in over the first
// tenth and out from seven tenths on.
void fade(parameter_track_t<1>& alpha, float a, float b) {
    alpha.interpolator = TrackFadeInOut;
    alpha.curve = EaseLinear;
    alpha.first[0] = a;
    alpha.second[0] = b;
}

void move_to(parameter_track_t<3>& track, ease_curve_t curve, const pm::vector3_t& to) {
    track.interpolator = TrackLerp3;
    track.curve = curve;
    track.first[0] = to.x;
    track.first[1] = to.y;
    track.first[2] = to.z;
}

// The ground axis makes the picture lie flat; streak replaces it afterwards. Null when the sprite
// was not kept.
CPrimitive* flat(const char16_t* texture, const float* at, float width, float length, float rotation,
                 std::uint32_t colour, double duration, std::int32_t kind) {
    SpriteInit init;
    const float size[2] = {width, length};
    SpriteInit::Make(init, at, size, colour, pulse_whole_picture, rotation);
    return CVertexMgr::AdoptWithTexture(texture, new CPrimitive(init, kind, 0, ground_axis, duration));
}

// A streak flying from s0 to its end, lying along its flight.
CPrimitive* streak(const pm::vector3_t& s0, const pm::vector3_t& end, float f, std::uint32_t colour, double duration,
                   ease_curve_t curve) {
    const float at[3] = {s0.x, s0.y, s0.z};
    CPrimitive* const sprite = flat(u"ball_03", at, 0.1f * f, 2.0f * f, 0, colour, duration, part_kind);
    if (!sprite) return nullptr;
    move_to(sprite->position_track, curve, end);
    // The axis is the unit vector of the flight, so the end must differ from the start.
    const pm::vector3_t axis = pm::normalize(end - s0);
    sprite->axis[0] = axis.x;
    sprite->axis[1] = axis.y;
    sprite->axis[2] = axis.z;
    sprite->orientation_mode = 1;
    sprite->face_camera = 1;
    fade(sprite->alpha_track, 0.2f, 0.8f);
    return sprite;
}

CBillboard* glow(const pm::vector3_t& g, float w, std::uint32_t colour, double duration) {
    SpriteInit init;
    const float at[3] = {g.x, g.y, g.z};
    const float size[2] = {w, 2 * w};
    SpriteInit::Make(init, at, size, colour, pulse_whole_picture, 0);
    return CVertexMgr::AdoptWithTexture(u"ball_02", new CBillboard(init, duration, part_kind));
}

}  // namespace

// Codes other than 10 and 11 give the grey, whose alpha is 160 where the two colours have 255.
std::uint32_t PulseColour(std::int32_t code) {
    switch (code) {
        case 10: return 0xFF1E30FFu;
        case 11: return 0xFFDC2014u;
        default: return 0xA0808080u;
    }
}

// Both codes start equal, so a new pulse does not burst on its first update.
CPulse::CPulse(const float* at, float scale, std::int32_t colour_code)
    : CFieldMark(at, scale, register_reuse_slot),
      colour_code(colour_code),
      previous_code(colour_code) {}

// Takes a colour code for PulseColour, not an ARGB value, despite the parameter's type.
void CPulse::SetColor(std::uint32_t code) {
    previous_code = colour_code;
    colour_code = static_cast<std::int32_t>(code);
}
// Switches the smoke ring alone; the other layers run on.
void CPulse::SetActive(bool flag, std::uint32_t) { active = flag ? 1 : 0; }

bool CPulse::Update(double dt) {
    const double t = time;
    // A long step makes several sprites at once: 0.35 s at a period of 0.1 s gives three or four,
    // all starting now.
    const auto count = [&](double period) { return IntervalCrossings(t, dt, period); };
    const pm::vector3_t p{position[0], position[1], position[2]};
    const float s = scale;
    const std::uint32_t c = PulseColour(colour_code);
    // The alpha every layer but the smoke scales from; the black shadow's is 160 x 120 / 255 = 75
    // for the grey.
    const std::uint32_t a = c >> 24;

    // 1. Shadow.
    for (std::int32_t n = count(shadow_period); n > 0; --n)
        if (CPrimitive* sprite = flat(u"circle_02", position, 1.2f * s, 1.2f * s, 0, (a * 120 / 255) << 24, 0.5,
                                      shadow_kind))
            fade(sprite->alpha_track, 0.1f, 0.7f);
    // 2. Turning ring.
    for (std::int32_t n = count(turning_period); n > 0; --n) {
        // Each ring starts where half a radian per second has brought the mark, so rings made 0.1
        // s apart are 0.05 radians apart and the overlapping copies seem to turn as one.
        const float r0 = static_cast<float>(0.5 * t);
        if (CPrimitive* sprite = flat(u"s_ring0", position, 0.9f * s, 0.9f * s, r0,
                                      with_alpha(c, alpha_times(c, 0.6f)), 0.5, part_kind)) {
            sprite->rotation_track.interpolator = TrackLerp1;
            sprite->rotation_track.curve = EaseLinear;
            sprite->rotation_track.first[0] = r0 + 0.1f;
            fade(sprite->alpha_track, 0.1f, 0.7f);
        }
    }
    // 3. Spreading ring.
    for (std::int32_t n = count(spreading_period); n > 0; --n)
        if (CPrimitive* sprite =
                flat(u"circle_04", position, 0, 0, 0, with_alpha(c, alpha_times(c, 0.7f)), 2.4, part_kind)) {
            // Opens from size 0, fast at first and slower toward the rim.
            sprite->size_track.interpolator = TrackLerp2;
            sprite->size_track.curve = EaseSqrt;
            sprite->size_track.first[0] = sprite->size_track.first[1] = 1.2f * s;
            fade(sprite->alpha_track, 0.1f, 0.7f);
        }
    // 4. Rising band.
    for (std::int32_t n = count(band_period); n > 0; --n) {
        const float q = 2 * pulse_pi * pulse_u();
        const float v = static_cast<float>(a) * 0.8f / 255.0f;
        // Scales by 0.8 and rounds to nearest: 160 gives 128 and 255 gives 204.
        const std::uint32_t band_alpha = std::min<std::uint32_t>(255, static_cast<std::uint32_t>(v * 255 + 0.5f));
        EffectModelInit init;
        for (int i = 0; i < 3; ++i) init.position[i] = position[i];
        init.scale[0] = init.scale[2] = 0.7f * s;
        init.scale[1] = 0.9f * s;
        init.rotation = q;
        init.top_color = init.bottom_color = with_alpha(c, band_alpha);
        init.rect[2] = 2;
        auto* band = new CEffectModel(init, 0.8, part_kind);
        // Without its model the band has nothing to show and simply runs out.
        if (!band->model.BuildRing(12, 1.125f, 1.0f)) continue;
        (void)LoadEffectTexture(band->texture, u"effect09");
        // The top edge loses its alpha while the bottom keeps it, so the band thins out upward.
        // The base copy is changed too, to keep both in step before the ramp is built.
        band->top_color = band->base.top_color = rgb(band->top_color);
        parts::RampColours(*band, band->top_color, band->bottom_color);
        // From 0.7 s wide and 0.9 s high to s and 0.5 s: the band widens as it sinks.
        move_to(band->scale_track, EaseLinear, {s, 0.5f * s, s});
        band->rotation_track.interpolator = TrackLerp1;
        band->rotation_track.curve = EaseLinear;
        band->rotation_track.first[0] = q + 0.03f * pulse_pi;
        fade(band->alpha_track, 0.2f, 0.8f);
        band->cull = 0;
    }
    // 5. Rising sparks.
    for (std::int32_t n = count(spark_period); n > 0; --n) {
        // The spark starts at 0.81 to 0.9 s from the centre, ends an eighth further out and climbs
        // 0.9 to 1.35 s. The climb is the last of its four draws.
        const float f = (0.2f + 0.2f * pulse_u()) * s;
        const float k = (0.9f + 0.1f * pulse_u()) * 0.9f;
        const float q = 2 * pulse_pi * pulse_u();
        const float r = k * s;
        const pm::vector3_t s0{p.x + r * std::cos(q), p.y, p.z + r * std::sin(q)};
        const pm::vector3_t s1{p.x + 1.125f * r * std::cos(q), p.y + (1.8f + 0.9f * pulse_u()) * s * 0.5f,
                               p.z + 1.125f * r * std::sin(q)};
        (void)streak(s0, s1, f, with_alpha(c, alpha_times(c, 0.6f)), 1.2, EaseLinear);
    }
    // 6. Rising glows.
    for (std::int32_t n = count(glow_period); n > 0; --n) {
        const float q = 2 * pulse_pi * pulse_u();
        // Drawing the distance evenly crowds the glows toward the centre.
        const float d = pulse_u() * s;
        const pm::vector3_t g{p.x + d * std::cos(q), p.y, p.z + d * std::sin(q)};
        const float w = (0.2f + 0.2f * pulse_u()) * s;
        const float rise = (2 + 0.5f * pulse_u()) * s;
        // The alpha is squared before the 0.6, so the grey is dimmed more than the colours: 160
        // gives 100 and then 60, 255 gives 153.
        const std::uint32_t glow_alpha = static_cast<std::uint32_t>(std::floor(static_cast<float>(a * a / 255) * 0.6f));
        if (CBillboard* sprite = glow(g, w, with_alpha(c, glow_alpha), 1.4)) {
            move_to(sprite->position_track, EaseLinear, {g.x, g.y + rise, g.z});
            fade(sprite->alpha_track, 0.1f, 0.7f);
        }
    }
    // 7. Smoke ring.
    if (active)
        for (std::int32_t n = count(smoke_period); n > 0; --n)
            for (int k = 0; k < smoke_puffs; ++k) {
                // Twenty puffs at random angles on the rim for each tick, about 200 a second while
                // active.
                const float q = 2 * pulse_pi * pulse_u();
                const float at[3] = {position[0] + s * std::cos(q), position[1], position[2] + s * std::sin(q)};
                (void)skills::MakeSmoke3(at, k % 2 == 0 ? 0x82643296u : 0x82000000u, (s + 1) * 0.2f,
                                         (s + 8) * 0.1f, 1.0);
            }
    // 8. Colour change.
    if (previous_code != colour_code) {
        // The old colour bursts at once and the new one half a second later. previous_code has to
        // be read here before it is overwritten below, which is what keeps the burst from
        // repeating at the next update.
        SpawnPulseBurst(position, PulseColour(previous_code), s, 0);
        SpawnPulseBurst(position, c, s, burst_second_delay);
        (void)PlayEffectSound(u"ef70z2", 100, 0);
        previous_code = colour_code;
    }
    // The pulse never ends by itself.
    return true;
}

void SpawnPulseBurst(const float* at, std::uint32_t colour, float s, double delay) {
    const pm::vector3_t p{at[0], at[1], at[2]};
    const std::uint32_t b = with_alpha(colour, alpha_times(colour, 0.6f));
    for (int i = 0; i < burst_pairs; ++i) {
        // A negative clock makes a sprite wait: the whole burst is created in this call, and the
        // last pair, with a delay of 0.5, starts at -(0.5 + 0.59) = -1.09.
        const double start = -(delay + burst_spacing * i);
        {
            const float q = 2 * pulse_pi * pulse_u();
            const float e = pulse_u() * s;
            const pm::vector3_t g{p.x + e * std::cos(q), p.y, p.z + e * std::sin(q)};
            const float w = (0.2f + 0.2f * pulse_u()) * s;
            // Four times the climb of the steady glows, 8 to 10 s in half their life, on a curve
            // that starts slowly.
            const float rise = 4 * (2 + 0.5f * pulse_u()) * s;
            if (CBillboard* sprite = glow(g, w, b, 0.7)) {
                sprite->time = start;
                move_to(sprite->position_track, EaseSquare, {g.x, g.y + rise, g.z});
                sprite->size_track.interpolator = TrackLerp2;
                sprite->size_track.curve = EaseLinear;
                sprite->size_track.first[0] = 3 * w;
                sprite->size_track.first[1] = 6 * w;
                fade(sprite->alpha_track, 0.1f, 0.7f);
            }
        }
        const float f = (0.2f + 0.2f * pulse_u()) * s;
        const float m = (0.9f + 0.1f * pulse_u()) * s;
        const float q = 2 * pulse_pi * pulse_u();
        const pm::vector3_t s0{p.x + m * std::cos(q), p.y, p.z + m * std::sin(q)};
        const pm::vector3_t s1{p.x + 1.25f * m * std::cos(q), p.y + (1.8f + 0.9f * pulse_u()) * s,
                               p.z + 1.25f * m * std::sin(q)};
        // Four times the step from s0 to s1, so the streak keeps its slant and climbs 7.2 to 10.8
        // s.
        const pm::vector3_t end = s1 + 3.0f * (s1 - s0);
        if (CPrimitive* sprite = streak(s0, end, f, b, 0.7, EaseSquare)) sprite->time = start;
    }
}

}  // namespace efEffect
