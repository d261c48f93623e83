// The two message windows: 0 "MSG" (lower) and 1 "UpperMSG" (upper). Each
// window draws its laid-out text once into one render target, whose upper
// half holds the text mask and whose lower half the coloured text; every
// frame only its planes are drawn over the scene:
//   "<name> SHADOW"  the mask, two pixels down and right, darkening (ZERO / INVSRCCOLOR)
//   "<name> MASK"    the mask, darkening the picture where the glyphs go
//   "<name> WORD"    the coloured glyphs added on top (ONE / ONE)
// with the frame plane (a six-vertex strip in the window colour) and the
// speaker's face picture beneath. Showing and hiding fade over 0.2 s.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/d3d_font.h"
#include "graphics/d3d_plane.h"
#include "graphics/d3d_texture.h"
#include "graphics/sprite.h"

namespace adv {

// One reference of a counted plane, texture or font, given back when the
// holder drops or replaces it.
template <class T>
struct counted_release_t {
    void operator()(T* object) const {
        if (object) object->Release();
    }
};
template <class T>
using counted_ptr = std::unique_ptr<T, counted_release_t<T>>;

struct MessageWindowRecord {
    static constexpr std::int32_t hidden = 0, remembered = 1, shown = 2;

    std::u16string sprite_name;  // frame sprite file; "" "message", "*" none
    std::u16string frame_name;   // picture of the frame plane; "" "MsgBack.png", "*..." none
    std::shared_ptr<graphics::ISprite> frame_sprite;
    std::int32_t frame_x = 0, frame_y = 0;  // the frame sprite's place; the face stands on frame_y
    std::int32_t icon_x = 0, icon_y = 0;    // the mode icon and the page-end marker
    std::int32_t layout_value = 0;
    std::int32_t window_top = 0, text_left = 0;
    std::int32_t text_top = 0;  // 0: not laid out yet
    std::int32_t marker_x = -1, marker_y = -1;
    std::uint8_t layout_flag = 0;
    counted_ptr<graphics::D3DPlane> frame_plane;
    counted_ptr<graphics::D3DPlane> shadow_plane, mask_plane, word_plane;
    counted_ptr<graphics::D3DTexture> render_target;  // named after the window
    counted_ptr<graphics::D3DPlane> face_plane;
    bool face_right = false;
    counted_ptr<graphics::D3DFont> text_font, second_font, ruby_font;
    graphics::D3DFontDesc font_record;  // its height is the line height
    std::uint32_t colour = 0xFFFFFFFFu;
    std::uint8_t font_ready = 1;  // the window uses the default message font
    std::int32_t fade_state = hidden;
    std::vector<std::u16string> pending_texts;
    // Text lines already written on the current page; -1 when no page is
    // open. It is also the window's wait state that the script process and
    // the drawing test: above 0 the window shows a page, and a page advance,
    // a timed or automatic advance, a choice's close and the load replay set
    // it to -1, so the next text starts a page of its own.
    std::int32_t page_lines = -1;
    std::u16string speaker_name;
    std::shared_ptr<graphics::D3DFont_UserIcon> icon_font;  // "sys_icons", made on first use
};

struct message_windows_t {
    static constexpr double fade_time = 0.2;
    MessageWindowRecord windows[2];
    std::int32_t current = 0;
    bool dual = false;              // both windows may show at once
    bool face_right = false;        // a new face picture stands at the right edge
    bool page_waits = false;        // a page waits for an advance
    bool saved_page_waits = false;  // saved when the automatic advance started
    double fade_timer = 0.0;        // seconds of the show/hide fade left
};
message_windows_t& MessageWindows();

MessageWindowRecord& CurrentMessageWindow();
// The height of each half (mask above, colour below) of the window's
// render target: from the window's top to the bottom of the screen.
std::int32_t MessageTargetHalfHeight(const MessageWindowRecord& w);
bool CurrentWindowShown();
// "MSG" or "UpperMSG".
const char16_t* MessageWindowName(std::int32_t index);

// The planes and the render target of the current window; true when they
// exist. Leaves the target current, set up for drawing text.
bool CreateMessageLayers();
// The power-of-two rounding of the target: the smallest power of two above
// the value, so one that already is a power of two is doubled. Kept on
// purpose: the target size follows it exactly.
std::uint32_t RoundUpTargetSize(std::uint32_t value);
// Stage 3 rebuilds the current window's frame strip in the colour; other
// stages do nothing.
void BuildMessageFrameVertices(std::uint32_t colour, std::int32_t stage);
// The fade share x of the current window: 0 fully there, 1 gone.
double MessageFadeShare();
// Applies the fade to one plane of the current window: 0 shadow, 1 mask,
// 2 word (offset and grey), 3 frame (its strip at stage 3, its colour at
// stage 5).
void MessagePlaneCallback(std::int32_t plane_index, std::int32_t stage);
// The face planes of both windows take the fade's alpha.
void UpdateMessageWindowFade();
// The frame, shadow, mask and word planes of both windows take the fade now.
void RedrawMessagePlanes();

// Hides the windows: at once, or with the fade when effects are enabled.
void ResetMessageWaits(bool immediately);
// Shows the current window (remembered ones too in dual mode) with the fade.
void HideOtherMessageWindows();
// The same without a fade.
void ShowMessageWindowNow();
void EnsureSystemIconFont();
// Replaces the current window's face; null or "*..." leaves it without one.
void ShowFacePicture(const char16_t* name);
// Places the current window's face for the fade.
void SetFacePicture();
// Prepares the current window for text; a new page on a page that already
// holds lines clears the flag and does nothing else.
void BeginMessageOutput(bool& new_page);
// Both windows back to their start; a set flag also clears the scene
// objects, unless a captured battle scene asked to keep them.
void ResetMessageWindows(bool clear_scene);
// Both windows give back every device object they hold: frame, text and
// face planes, render targets, fonts and frame sprites. The device owner
// frees all of them when the graphics go, so the runtime reset lets go of
// them first (a later start-up or restart then makes new ones on first use,
// never touching freed ones).
void ReleaseMessageWindowObjects();
// Gives back a window font; one the device owner already forced down is
// only forgotten.
void ReleaseMessageWindowFont(counted_ptr<graphics::D3DFont>& font);

// The draw passes of one window with its fade share f: its frame plane and
// frame sprite; its face; its shadow, mask and word planes (a window that
// is not current drawn darker).
void DrawMessageWindowFrame(std::int32_t index, double f, bool draw_content);
void DrawMessageTextPlane(std::int32_t index);
void DrawMessageWordPlanes(std::int32_t index, bool current);

}  // namespace adv
