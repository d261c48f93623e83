#include "adv/adv_runtime.h"

#include <array>
#include <cmath>
#include <limits>

#include "olib/service.h"

namespace adv {

namespace {

std::array<bool, system_flag::count>& flags() {
    static std::array<bool, system_flag::count> values{};
    return values;
}

// A unit built later answers here until then.
void not_built(const char* unit, const char* call) { orvik::service::report_null(unit, call); }

}  // namespace

bool GetSystemFlag(int flag) { return flag >= 0 && flag < system_flag::count && flags()[flag]; }

void StoreSystemFlag(int flag, bool on) {
    if (flag >= 0 && flag < system_flag::count) flags()[flag] = on;
}

bool SetSystemFlag(int flag, std::uint8_t value) {
    const bool before = GetSystemFlag(flag);
    StoreSystemFlag(flag, value != 0);
    return before;
}

void ResetSystemFlag(int) {}

void ResetSystemFlags() {
    flags().fill(false);
    flags()[system_flag::load_enable] = true;
    flags()[system_flag::save_enable] = true;
    flags()[system_flag::restart_enable] = true;
}

scene_backdrop_t& SceneBackdrop() {
    static scene_backdrop_t backdrop;
    return backdrop;
}

std::int32_t SaturateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

void PlayAnimationVoice(std::u16string_view) { not_built("scenario voices", "PlayAnimationVoice"); }
bool IsLinkSprite(const CSprite&) { return not_built("scenario links", "IsLinkSprite"), false; }

}  // namespace adv
