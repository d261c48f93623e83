#include "effects/blocks/fades_lights.h"

#include <algorithm>
#include <cfloat>

#include "app/d3d_application.h"
#include "olib/graphics_services.h"

namespace efEffect {

namespace {

namespace gpu = platform::gpu;

constexpr std::int32_t fade_kind = 8;
// Range per unit of reach (pi squared) and the first attenuation term's
// numerator (2 pi), as the effect lights were tuned with.
constexpr float range_per_reach = 9.869605f;
constexpr float attenuation_scale = 6.2831855f;

std::list<CLight*>& living_lights() {
    static std::list<CLight*> lights;
    return lights;
}

// Range 0 and every attenuation term at the float maximum: no light at all.
void make_dark(gpu::light_t& light) {
    light.range = 0;
    light.attenuation0 = light.attenuation1 = light.attenuation2 = FLT_MAX;
}

}  // namespace

// --- CScreenFade ---

CScreenFade::CScreenFade(std::uint32_t colour_, double duration_, double attack, double release)
    : CEffect(fade_kind, effect_group_ordinary, effect_group_ordinary, 0, 0),
      duration(duration_),
      colour(colour_),
      peak_alpha(colour_ >> 24) {
    alpha_track.interpolator = TrackFadeInOut;
    alpha_track.curve = EaseLinear;
    alpha_track.first[0] = static_cast<float>(attack);
    alpha_track.second[0] = static_cast<float>(release);
}

bool CScreenFade::Update(double) { return duration > time; }

std::uint32_t CScreenFade::FillColor() const {
    const float start = 1.0f;
    float k = start;
    (void)EvaluateTrack(&k, &start, time, duration, alpha_track);
    // A zero duration or span makes the envelope NaN or infinite, which
    // must never reach the integer conversion: no fill then, or a full one.
    const float a = static_cast<float>(peak_alpha) * k;
    std::uint32_t alpha = 0;
    if (a >= static_cast<float>(peak_alpha))
        alpha = peak_alpha;
    else if (a > 0)
        alpha = static_cast<std::uint32_t>(a);  // truncated
    return (colour & 0x00FFFFFFu) | alpha << 24;
}

bool CScreenFade::Draw() {
    // Set in this order; each goes back in reverse.
    const TextureStageStateSaver colour_op(gpu::tss::colorop, gpu::top::modulate);
    const RenderStateSaver states[] = {
        {gpu::rs::srcblend, gpu::blend::srcalpha},
        {gpu::rs::destblend, gpu::blend::invsrcalpha},
        {gpu::rs::zenable, 0},
        {gpu::rs::zwriteenable, 0},
    };
    // The fill has no texture, which stage 0 reads as opaque white: with the
    // alpha operation the frame leaves (select the texture) the fade would
    // cover everything from its first frame to its last. Modulated, the
    // fill's own alpha fades.
    const TextureStageStateSaver alpha_op(gpu::tss::alphaop, gpu::top::modulate);
    (void)shell::D3D_ColorFill(nullptr, FillColor());
    return true;
}

// --- CFieldFade ---

CFieldFade::CFieldFade(double duration_, float end_level_, double delay_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, 0),
      duration(duration_),
      delay(delay_),
      end_level(end_level_) {}

bool CFieldFade::Update(double) {
    if (time < delay) return true;
    if (duration == 0) return false;
    return std::min(1.0, (time - delay) / duration) < 1.0;
}

// --- CLight ---

CLight::CLight(const float* position, const float* colour, float radius_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, 0), radius(radius_) {
    light.type = gpu::light_type::point;
    const gpu::color4_t c{colour[0], colour[1], colour[2], colour[3]};
    light.diffuse = light.specular = light.ambient = c;
    light.position = {position[0], position[1], position[2]};
    light.direction = {0, 0, 0};
    light.falloff = 1.0f;
    make_dark(light);
    light.theta = light.phi = 0;
    living_lights().push_back(this);
}

CLight::~CLight() {
    living_lights().remove(this);
    slot.Disable();
    for (CAutoLight* controller : controllers_) controller->light_ = nullptr;
    controllers_.clear();
    Unregister();
}

bool CLight::Update(double) {
    level = 0;
    double x;
    if (fading_out && (fade_out_time == 0 || time > fade_out_time)) {
        // The fall is over. The fading-out byte says the fall has started
        // even when it lasts 0 s, whose fade-out time of 0 would read as
        // "no fall yet" and leave the light lit for good.
        return false;
    } else if (fade_out_time != 0) {
        x = 1.0 - std::min(1.0, time / fade_out_time);
    } else {
        // Before the fall: a light without a fade-in never lights and keeps
        // the attenuation it had.
        if (fade_in_time == 0) return true;
        x = std::min(1.0, time / fade_in_time);
    }
    level = static_cast<float>(x);
    const float y = curve(x);
    const float f = y * radius;
    if (f == 0) {
        make_dark(light);
    } else {
        light.attenuation0 = 1.0f;
        light.range = f * range_per_reach;
        light.attenuation1 = attenuation_scale / (f * f);
        light.attenuation2 = light.attenuation1 * quadratic_factor;
    }
    return true;
}

void CLight::StartFadeIn(double seconds) {
    level = 0;
    fade_out_time = 0;
    fade_in_time = seconds;
    time = level * fade_in_time;
}

void CLight::StartFadeOut(double seconds) {
    fade_out_time = seconds;
    fading_out = 1;
    time = (1.0 - level) * fade_out_time;
}

// --- CAutoLight ---

CAutoLight::CAutoLight(CLight* light, double trigger_time_, double fade_out_time_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, 0),
      trigger_time(trigger_time_),
      fade_out_time(fade_out_time_),
      light_(light) {
    if (light_) light_->controllers_.push_back(this);
}

CAutoLight::~CAutoLight() {
    if (light_) {
        auto& controllers = light_->controllers_;
        controllers.erase(std::remove(controllers.begin(), controllers.end(), this), controllers.end());
        light_ = nullptr;
    }
    Unregister();
}

bool CAutoLight::Update(double) {
    if (trigger_time > time) return true;
    if (light_) light_->StartFadeOut(fade_out_time);
    return false;
}

// --- the list and the makers ---

const std::list<CLight*>& LivingEffectLights() { return living_lights(); }

CScreenFade* MakeScreenFade(std::uint32_t colour, double duration, double attack, double release) {
    auto* fade = new CScreenFade(colour, duration, attack, release);
    fade->Register(register_reuse_slot);
    return fade;
}

CFieldFade* MakeFieldFade(double duration, float end_level, double delay) {
    if (duration == 0 && delay == 0) return nullptr;
    auto* fade = new CFieldFade(duration, end_level, delay);
    fade->Register(register_reuse_slot);
    return fade;
}

CAutoLight* MakeLight(const float* position, const float* colour, float radius, double fade_in, double hold,
                      double fade_out) {
    auto* light = new CLight(position, colour, radius);
    light->StartFadeIn(fade_in);
    auto* automatic = new CAutoLight(light, fade_in + hold, fade_out);
    light->Register(register_reuse_slot);
    automatic->Register(register_reuse_slot);
    return automatic;
}

}  // namespace efEffect

namespace {

// The device answers invalid_call for a light that was never set.
bool light_slot_free(const platform::gpu::device_t& device, std::uint32_t index) {
    bool enabled = false;
    const platform::gpu::result_t hr = device.get_light_enable(index, enabled);
    if (hr == platform::gpu::invalid_call) return true;
    return !platform::gpu::failed(hr) && !enabled;
}

bool place_light(platform::gpu::device_t& device, std::uint32_t index, const platform::gpu::light_t& light) {
    return !platform::gpu::failed(device.set_light(index, light)) &&
           !platform::gpu::failed(device.light_enable(index, true));
}

}  // namespace

void RunApplyEffectLights() {
    platform::gpu::device_t* device = orvik::graphic::Device();
    if (!device) return;
    const std::uint32_t slots = device->caps().max_active_lights;
    for (efEffect::CLight* light : efEffect::LivingEffectLights()) {
        std::int32_t& held = light->slot.index;
        if (held == -1) {
            // Slot 0 is never taken.
            for (std::uint32_t index = 1; index < slots; ++index)
                if (light_slot_free(*device, index)) {
                    held = static_cast<std::int32_t>(index);
                    break;
                }
            if (held == -1) continue;  // none free: tried again next frame
        }
        // A light that cannot be set is switched off as it lets go of its
        // slot: left enabled, the device would go on shining its old values
        // with nobody holding the slot to switch them off.
        if (!place_light(*device, static_cast<std::uint32_t>(held), light->light)) light->slot.Disable();
    }
}
