// Dear ImGui drawn over a window: per window its own ImGui context, its
// OpenGL 3 renderer on that window's own GL context, and a font atlas made
// from an installed face with exactly the characters the caller's texts
// need. Input is the caller's business (it feeds ImGui's IO from the
// window's messages), so the same code runs from tests and headless runs.
//
// Several windows may carry an overlay at once (the small window of the
// dialogs before the main window, the main window): one of them is the
// current overlay, which the frame and font calls below act on. Starting
// or selecting an overlay makes it current, with its ImGui context and its
// window's GL context.
//
// Main thread only; the window's context must be current when drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImFont;

namespace platform::window {
class window_t;
}
namespace platform::image {
struct picture_t;
}

namespace platform::imgui_overlay {

// Makes an ImGui context and its renderer for the window's context and
// makes it the current overlay; the window's own drawing is untouched, and
// the overlays of other windows are kept. True when running (a second start
// for the same window only selects it); false with a reason when the
// renderer cannot start, leaving nothing behind (the current overlay stays
// what it was).
bool start(window::window_t& window, std::string& error);
// Makes the window's overlay current; false (nothing changes) when the
// window has none.
bool select(window::window_t& window);
// Frees the current overlay's renderer and context; the overlay started
// last of those left becomes current. Nothing when none runs.
void stop();
// Frees the window's overlay; the current one stays current unless it was
// this one (then as stop()). Nothing when the window has none.
void stop(window::window_t& window);
// Whether there is a current overlay.
bool running();
// Whether the window carries an overlay.
bool running(const window::window_t& window);
// The current overlay's window, or null.
window::window_t* current_window();

// The font that the next frames of the current overlay use: a face of a
// font file at a pixel height with the characters of `characters` (UTF-32,
// basic Latin is always there). The atlas is made again only when the face,
// size or the set of characters grows; false when the file cannot be read
// (ImGui's own font is kept then) or no overlay runs.
bool use_font(const std::string& file, int index, float pixel_height, const std::u32string& characters);
// A face of a font file at a pixel height.
struct face_t {
    std::string file;
    int index = 0;
    float pixel_height = 0;
    bool operator==(const face_t&) const = default;
};
// The fonts the next frames of the current overlay use, all with the
// characters of `characters`: the first as use_font's, the others for the
// parts drawn in their own font (ImGui::PushFont(font(place))). The atlas
// is made again only when the faces change or the set of characters grows.
// A later face whose file cannot be read draws in the first. False as
// use_font's for the first face; false too without faces.
bool use_fonts(const std::vector<face_t>& faces, const std::u32string& characters);
// The font of a place of the last use_fonts (0: the first, use_font's
// font); null before any or beyond them.
ImFont* font(std::size_t place);

// A picture the current overlay's frames draw (ImGui::Image takes it,
// cast to ImTextureID): a texture on the overlay window's GL context made
// from `width` × `height` pixels of four bytes each (red, green, blue,
// alpha), rows top first. 0 (nothing made) when no overlay runs, the size
// is empty or `size` holds fewer bytes than the pixels need. The GL state
// that drawing relies on (the bound texture, the unpack settings) is put
// back as it was. The overlay frees its pictures when it stops.
using picture_id_t = std::uintptr_t;
picture_id_t make_picture(int width, int height, const std::uint8_t* rgba, std::size_t size);
// Frees a picture made by make_picture, on the context of the overlay
// that made it; nothing for 0 or a picture already freed. The current
// overlay's context is current again afterwards.
void free_picture(picture_id_t picture);

// Starts an ImGui frame of the current overlay, of the drawable size, with
// the time since the last frame (seconds, > 0).
void begin_frame(int width, int height, float delta_seconds);
// A mouse button (0 left, 1 right, 2 middle, 3 and 4 the extra ones) or a
// key (its slot in ImGui's key table) of the current overlay goes down or
// up. A press let go again before the next begin_frame still starts that
// frame down, and its release follows within the frame, so that a tap
// shorter than a frame is a click; a button held on is pressed once.
// Nothing when no overlay runs or the button or slot is out of range.
void set_mouse_button(int button, bool down);
void set_key(int slot, bool down);
// A frame in the middle of a frame of the current overlay (a menu tracked
// while a dialog's frame is being built): makes a fresh ImGui context with
// the overlay's style and its font atlas current, so that the frames and
// draws that follow until end_nested() leave the outer frame as it was;
// fonts cannot change meanwhile (use_font answers false). False (nothing
// changes) when no overlay runs or the renderer cannot start.
bool begin_nested();
// Frees the innermost nested context; the outer frame goes on. Nothing
// when none is nested.
void end_nested();
// Ends the frame (ImGui::Render) without drawing it.
void end_frame();
// Draws the current overlay's last ended frame into the current
// framebuffer. The OpenGL state is left changed: a device sharing the
// context must forget its state.
void draw();
// The pixels drawn so far into the current overlay window's framebuffer
// (the game's picture and the overlay drawn over it, before the window is
// shown): `width` × `height` from its top-left corner, as an a8r8g8b8
// picture with rows top first. False (out untouched) when no overlay runs
// or the size is empty.
bool read_window(int width, int height, image::picture_t& out);

}  // namespace platform::imgui_overlay
