// The displays and their modes, for the display settings' mode lists.
// Main thread only; the video part is started on first use.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::display {

struct mode_t {
    std::uint32_t width = 0, height = 0, refresh_rate = 0;
    std::uint32_t bits_per_pixel = 32;
    bool operator==(const mode_t&) const = default;
};

// The number of displays (0 when the video part cannot start).
std::uint32_t display_count();
// Every mode a display lists, in the display's order.
std::vector<mode_t> display_modes(std::uint32_t display);
// The mode the display's desktop runs in.
mode_t desktop_mode(std::uint32_t display);

}  // namespace platform::display
