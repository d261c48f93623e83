/*
 * Answers display queries through SDL: each public call has the video part started first, and a
 * failure comes back as a count of 0, a short or empty list or a stock mode, not an error.
 */
#include "platform/display.h"

#include <SDL.h>

#include <string>

#include "platform/window.h"

namespace platform::display {
namespace {

bool video_ready() {
    std::string error;
    return platform::window::init_video(error);
}

mode_t from_sdl(const SDL_DisplayMode& m) {
    return {std::uint32_t(m.w), std::uint32_t(m.h), std::uint32_t(m.refresh_rate),
            std::uint32_t(SDL_BITSPERPIXEL(m.format))};
}

}  // namespace

std::uint32_t display_count() {
    if (!video_ready()) return 0;
    const int n = SDL_GetNumVideoDisplays();
    return n > 0 ? std::uint32_t(n) : 0;
}

std::vector<mode_t> display_modes(std::uint32_t display) {
    std::vector<mode_t> out;
    if (!video_ready()) return out;
    const int n = SDL_GetNumDisplayModes(int(display));
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(int(display), i, &m) != 0) break;
        out.push_back(from_sdl(m));
    }
    // A display that lists nothing still gives one entry, unless the video part failed above.
    if (out.empty()) out.push_back(desktop_mode(display));
    return out;
}

mode_t desktop_mode(std::uint32_t display) {
    SDL_DisplayMode m{};
    // The stock mode is 1280x720 at 60 Hz, 32 bits.
    if (!video_ready() || SDL_GetDesktopDisplayMode(int(display), &m) != 0) return {1280, 720, 60, 32};
    return from_sdl(m);
}

}  // namespace platform::display
