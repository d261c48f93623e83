/*
 * Converts text between UTF-16 and the UTF-8 that SDL's clipboard calls use.
 */
#include "platform/clipboard.h"

#include <SDL.h>

#include "platform/text.h"

namespace platform::clipboard {

bool set_text(std::u16string_view text) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return SDL_SetClipboardText(text::utf16_to_utf8(text).c_str()) == 0;
}

std::optional<std::u16string> get_text() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return std::nullopt;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) return std::nullopt;
    std::u16string out = text::utf8_to_utf16(utf8);
    // SDL allocated this buffer, so SDL_free must release it, once the conversion has read it.
    SDL_free(utf8);
    return out;
}

}  // namespace platform::clipboard
