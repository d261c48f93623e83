// Fades and effect lights: four small effects that change the whole picture
// rather than adding sprites to it, and the frame step that hands the effect
// lights to the device.
// - CScreenFade covers the render target with one colour whose alpha rises,
//   holds and falls (a flash to white, a blackout).
// - CFieldFade is a timer holding the start and end level of a fade of the
//   3D field; it draws nothing.
// - CLight is a point light an effect places in the scene, fading in and
//   out; CAutoLight starts its fade-out after a hold time.
// - RunApplyEffectLights puts every living light into a free device light
//   slot before each 3D scene draw (the engine core's ApplyEffectLights
//   reaches it through the effect service).
// The makers register what they build at once (reuse a free slot, else
// append); callers need not keep the result. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/render_states.h"
#include "effects/engine/tracks.h"
#include "platform/gpu.h"

namespace efEffect {

// A fill of the whole render target in the layer drawn at the end of the
// battle's 3D frame (kind 8), so it lies over everything else.
class CScreenFade final : public CEffect {
public:
    // Attack and release are fractions 0..1 of the duration: the alpha rises
    // until attack, holds until release and falls to 0 at the end.
    CScreenFade(std::uint32_t colour, double duration, double attack, double release);

    // True while the duration has not passed.
    bool Update(double dt) override;
    // Fills the render target with FillColor() through the device owner's
    // D3D_ColorFill, with stage 0 colour MODULATE, SRCALPHA / INVSRCALPHA
    // blending, no depth test or writes, and stage 0 alpha MODULATE so the
    // fill's alpha is what blends; the states are put back in reverse order,
    // and one whose read failed is neither changed nor restored. Whether
    // blending is on stays as the caller's layer set it. True.
    bool Draw() override;
    // The colour's RGB with the alpha at the current time: the peak alpha
    // times the envelope, truncated.
    std::uint32_t FillColor() const;

    double duration;
    std::uint32_t colour;
    std::uint32_t peak_alpha;  // the colour's alpha byte
    // TrackFadeInOut over EaseLinear: attack in the first block, release in
    // the second.
    parameter_track_t<1> alpha_track;
};

// A timer for a fade of the 3D field: it lives for its delay plus its
// duration. Nothing in the effect engine reads its levels; the field's
// drawing may.
class CFieldFade final : public CEffect {
public:
    CFieldFade(double duration, float end_level, double delay);
    // True while the delay runs; then while (time - delay) / duration is
    // below 1. A duration of 0 ends at the first update after the delay.
    bool Update(double dt) override;

    double duration;
    double delay;
    float start_level = 1.0f;
    float end_level;
};

class CAutoLight;

// A point light placed by an effect. While it lives it sits in the list of
// living effect lights (creation order), from which RunApplyEffectLights
// gives it a device light slot.
class CLight final : public CEffect {
public:
    // A dark point light at the position (3 floats) whose diffuse, specular
    // and ambient are the colour (red, green, blue, alpha in 0..1), reaching
    // `radius` world units at full level. It joins the list of living
    // lights; the maker registers it.
    CLight(const float* position, const float* colour, float radius);
    // Leaves the list of living lights, switches its device light off when
    // it holds one, and lets go of the auto lights that control it, so that
    // none of them touches it afterwards.
    ~CLight() override;

    // Sets the level from the clock: up over the fade-in time, then held;
    // once the fade-out has started, down over the fade-out time, ending
    // at the first update past it (a fade-out of 0 ends at the next
    // update). Range and attenuation follow the level (dark at level 0). A
    // light with fade-in time 0 never lights and keeps its attenuation
    // until it fades out.
    bool Update(double dt) override;
    // Level 0, no fade-out, the clock at the start of a fade-in of `seconds`.
    void StartFadeIn(double seconds);
    // Starts the fall over `seconds` from the level reached: the clock is
    // put where a fall from full level would have that level.
    void StartFadeOut(double seconds);

    platform::gpu::light_t light;
    LightSlot slot;  // the device light in use, -1 for none
    float radius;
    float quadratic_factor = 1.0f;  // multiplies the second attenuation term
    float level = 0.0f;             // 0..1, written by Update
    double fade_in_time = 0;
    double fade_out_time = 0;  // 0 until the fade-out starts
    std::uint8_t fading_out = 0;
    ease_curve_t curve = EaseLinear;

private:
    friend class CAutoLight;
    // The auto lights that control this light; each lets go of it when it
    // ends first, the light clears them when it goes first.
    std::vector<CAutoLight*> controllers_;
};

// Starts its light's fade-out after a hold, then ends. It holds a plain
// pointer to its light; a light that goes first (its owner deletes it, or
// ClearEffects reaches it before the auto light) clears that pointer, and
// the auto light then ends at its next update without touching it.
class CAutoLight final : public CEffect {
public:
    // Triggers at `trigger_time` (fade-in plus hold) and starts a fade-out of
    // `fade_out_time` seconds on the light (null: ends at its trigger).
    CAutoLight(CLight* light, double trigger_time, double fade_out_time);
    ~CAutoLight() override;

    // True while the trigger time is ahead; then it starts the light's
    // fade-out (when the light is still there) and ends.
    bool Update(double dt) override;

    // The light, or null once it has gone.
    CLight* light() const { return light_; }

    double trigger_time;
    double fade_out_time;

private:
    friend class CLight;
    CLight* light_;
};

// The living effect lights, in creation order.
const std::list<CLight*>& LivingEffectLights();

// A registered screen fade (returned; callers need not keep it).
CScreenFade* MakeScreenFade(std::uint32_t colour, double duration, double attack, double release);
// A registered field fade; null, making nothing, when duration and delay
// are both 0.
CFieldFade* MakeFieldFade(double duration, float end_level, double delay);
// A light (fade-in started) and its auto light, both registered, light
// first; returns the auto light. Position 3 floats, colour 4 floats (red,
// green, blue, alpha).
CAutoLight* MakeLight(const float* position, const float* colour, float radius, double fade_in, double hold,
                      double fade_out);

}  // namespace efEffect

// The frame step before each 3D scene draw: every living effect light, in
// list order, is set into its device light slot and enabled; one without a
// slot takes the first free one from 1 up below the device's maximum of
// active lights (free: never set, which the device answers with
// invalid_call, or disabled; slot 0 is never taken). A light that finds no
// free slot waits for the next frame; a failed set or enable switches the
// slot's device light off and drops the slot, and the light is placed again
// the next frame. Nothing without a device. What the effect service runs
// for ApplyEffectLights.
void RunApplyEffectLights();
