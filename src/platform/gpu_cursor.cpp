// The hardware cursor: the window system's colour cursor made from a
// surface's pixels. The window system moves it with the pointer, so no
// position is kept here.
#include <SDL.h>

#include <cstring>

#include "platform/gpu_internal.h"

namespace platform::gpu {

namespace detail {

std::uint32_t probe_cursor_caps() {
    // Some video drivers (the offscreen one among them) make no cursors at
    // all: asking for one is the only way to know.
    SDL_Surface* pixel = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!pixel) return 0;
    SDL_Cursor* cursor = SDL_CreateColorCursor(pixel, 0, 0);
    SDL_FreeSurface(pixel);
    if (!cursor) return 0;
    SDL_FreeCursor(cursor);
    return cursorcaps::color;
}

void release_cursor(core_t& core) {
    if (!core.cursor) return;
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(static_cast<SDL_Cursor*>(core.cursor));
    core.cursor = nullptr;
}

}  // namespace detail

result_t device_t::set_cursor_properties(std::uint32_t hot_x, std::uint32_t hot_y, surface_t& bitmap) {
    if (!(core_->caps.cursor_caps & cursorcaps::color)) return invalid_call;
    const surface_desc_t desc = bitmap.desc();
    if (desc.format != fmt::a8r8g8b8 || desc.width == 0 || desc.height == 0 || hot_x >= desc.width ||
        hot_y >= desc.height)
        return invalid_call;
    locked_rect_t locked;
    if (const result_t r = bitmap.lock_rect(locked, nullptr, lock::readonly); failed(r)) return r;
    SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormat(0, int(desc.width), int(desc.height), 32,
                                                         SDL_PIXELFORMAT_ARGB8888);
    if (pixels) {
        for (std::uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(static_cast<std::uint8_t*>(pixels->pixels) + std::size_t(y) * pixels->pitch,
                        static_cast<const std::uint8_t*>(locked.bits) + std::size_t(y) * locked.pitch,
                        std::size_t(desc.width) * 4);
    }
    bitmap.unlock_rect();
    if (!pixels) return e_outofmemory;
    SDL_Cursor* cursor = SDL_CreateColorCursor(pixels, int(hot_x), int(hot_y));
    SDL_FreeSurface(pixels);
    if (!cursor) return e_fail;
    detail::release_cursor(*core_);
    core_->cursor = cursor;
    SDL_SetCursor(cursor);
    return ok;
}

bool device_t::show_cursor(bool show) {
    const bool previous = core_->cursor_shown;
    core_->cursor_shown = show && core_->cursor;
    if (core_->cursor_shown) SDL_SetCursor(static_cast<SDL_Cursor*>(core_->cursor));
    SDL_ShowCursor(core_->cursor_shown ? SDL_ENABLE : SDL_DISABLE);
    return previous;
}

}  // namespace platform::gpu
