// The frame overlay: a diagnostic block of text (frame rate, screen and
// back-buffer modes, the mouse) in the corner of the game picture while it
// is switched on; and the hooks that give the shell the fonts, the overlay
// and screenshots.
#pragma once

#include <cstdint>
#include <string>

namespace graphics {

// Called once per drawn frame; draws only while the overlay is on.
void ShowFpsOverlay();
void ToggleFpsOverlay();
bool FpsOverlayShown();
// The overlay font's height for a screen width.
std::int32_t OverlayFontHeight(std::int32_t screen_width);
// The overlay's text for the current frame; " REC" ends the first line
// while Scroll Lock is on.
std::u16string OverlayText();
std::u16string OverlayText(bool recording);
// Drops the overlay font and switches the overlay off (shutdown, tests).
void ResetFpsOverlay();

// Puts the font start-up, reset and release, the overlay and the
// screenshot into the shell's hooks.
void InstallTextServices();

}  // namespace graphics
