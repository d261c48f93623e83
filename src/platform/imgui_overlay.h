// Dear ImGui drawn over the main window: one ImGui context for the process,
// its OpenGL 3 renderer on the window's own context, and a font atlas made
// from an installed face with exactly the characters the caller's texts
// need. Input is the caller's business (it feeds ImGui's IO from the
// window's messages), so the same code runs from tests and headless runs.
//
// Main thread only; the window's context must be current when drawing.
#pragma once

#include <string>

namespace platform::window {
class window_t;
}

namespace platform::imgui_overlay {

// Makes the ImGui context and its renderer for the window's context; the
// window's own drawing is untouched. True when running (a second start for
// the same window changes nothing); false with a reason when the renderer
// cannot start, leaving nothing behind.
bool start(window::window_t& window, std::string& error);
// Frees the renderer and the context; nothing when not started.
void stop();
bool running();

// The font that the next frames use: a face of a font file at a pixel
// height with the characters of `characters` (UTF-32, basic Latin is always
// there). The atlas is made again only when the face, size or the set of
// characters grows; false when the file cannot be read (ImGui's own font is
// kept then).
bool use_font(const std::string& file, int index, float pixel_height, const std::u32string& characters);

// Starts an ImGui frame of the drawable size, with the time since the last
// frame (seconds, > 0).
void begin_frame(int width, int height, float delta_seconds);
// Ends the frame (ImGui::Render) without drawing it.
void end_frame();
// Draws the last ended frame into the current framebuffer. The OpenGL state
// is left changed: a device sharing the context must forget its state.
void draw();

}  // namespace platform::imgui_overlay
