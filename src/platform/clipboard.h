// The desktop clipboard's text, through SDL. It needs the window system:
// while SDL's video part is not running the clipboard cannot be opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::clipboard {

// False when the clipboard cannot be opened or refuses the text.
bool set_text(std::u16string_view text);
// nullopt when the clipboard cannot be opened; empty when it holds no text.
std::optional<std::u16string> get_text();

}  // namespace platform::clipboard
