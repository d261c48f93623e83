// The display mode lists the resolution box offers, their order, the
// monitor rectangle, and the pad choice in the settings.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/window.h"

namespace shell {

// One mode of one adapter (display).
struct display_mode_t {
    std::uint32_t width = 0, height = 0, refresh_rate = 0, format = 0, adapter = 0;
    bool operator==(const display_mode_t&) const = default;
};

// Where the modes come from: the platform's displays unless replaced
// (tests). An empty member takes the platform's.
struct display_mode_source_t {
    std::function<std::uint32_t()> adapter_count;
    // Every mode of the adapter, with its format (X8R8G8B8 or R5G6B5).
    std::function<std::vector<display_mode_t>(std::uint32_t adapter)> modes;
    std::function<display_mode_t(std::uint32_t adapter)> desktop_mode;
    std::function<platform::window::rect_t(std::uint32_t adapter)> monitor_rect;
};
void SetDisplayModeSource(display_mode_source_t source);
std::uint32_t AdapterCount();
std::vector<display_mode_t> AdapterModes(std::uint32_t adapter);
display_mode_t AdapterDesktopMode(std::uint32_t adapter);

// Fills the list with the modes offered in window mode (smaller than the
// desktop, one per size, adapter 0) or in fullscreen (every adapter, up to
// its monitor's size). Only modes of the present parameters' back buffer
// format, at least 800 by 600.
void ListMonitorDisplayModes(std::vector<display_mode_t>& out, bool window_mode, std::uint32_t desktop_width,
                             std::uint32_t desktop_height);
// The lists' order: format bits, then the scale to the design size, width,
// height, refresh and adapter, each ascending.
bool CompareDisplayModes(const display_mode_t& a, const display_mode_t& b);
// A display's rectangle; the primary screen's for a display that is not
// there (negative).
platform::window::rect_t GetMonitorRect(int display);

struct pad_settings_t {
    bool enabled = true;
    std::int32_t mode = 0;  // 0 automatic, 1 chosen device
};
struct pad_identity_t {
    std::array<std::uint8_t, 16> identity{};
    std::int32_t index = 0;
    // 0 automatic, 1 chosen but none stored, 2 XInput user, 3 DirectInput device
    std::int32_t kind = 0;
};
pad_settings_t ReadPadSettings();
pad_identity_t ReadPadIdentity(std::int32_t mode);
void WritePadState(std::uint32_t value);

}  // namespace shell
