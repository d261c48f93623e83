// The small drawing, widget and input helpers the battle screens share:
// shared offset and scale matrices, the draw order of a node, the mapping
// to the 1280 by 720 design screen, colour packing, the pressed edges of
// keys and pad buttons counted from 0, image boxes placed as the screens
// place them, and a unit's face picture with the turn marker a menu frame
// shows from it. What the toolkit already has (the transform pass of
// draw::has_bone_t, the inputter attachment, list columns, choice items
// and their serials) is used from there. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "olib/color.h"
#include "olib/transform.h"
#include "olib/update_v2.h"
#include "ui/image_records.h"
#include "ui/menu/menu_frame.h"
#include "ui/widget/image_box.h"

class CDIApplication;

namespace orvik::Logic {
class unit_t;
}

namespace orvik::Battle {

// --- drawing -------------------------------------------------------------------------

// A translation by (x, y, 0); the shared identity itself for (0, 0).
transform::matrix_ptr_t make_translation(float x, float y);
// A scaling by (s, s, 1); the shared identity itself for 1.
transform::matrix_ptr_t make_scaling(float s);

// Gives the node both order keys; the draw order counter moves only when
// either key changes.
void set_order(draw::node_t& node, std::int32_t order, float depth);

// A point of the game viewport in design units; an axis whose viewport
// range is empty maps to the far edge (1280 or 720).
widget::vector2_t to_virtual_screen(float x, float y);

// A grid offset toward a cell as (angle, length): length = sqrt(x² + z²),
// angle = π/2 − atan2(−z, x) in radians.
struct polar_t {
    float angle = 0.0f;
    float length = 0.0f;
};
polar_t grid_offset_to_polar(std::int32_t x, std::int32_t z);

// Hue (radians), saturation, lightness and alpha to a packed ARGB colour:
// each channel rounded from c × 255 and clamped to 0..255.
std::uint32_t color_to_argb(float hue, float saturation, float lightness, float alpha);

// The unit that comes first when units are ordered by team, then side,
// then race, then unit key, then address, each smaller first; the end of
// the range when it is empty. Null entries are passed over.
template <typename It>
It first_unit_in_order(It first, It last);

// --- input ---------------------------------------------------------------------------

// Key 0..255 is down now and was up at the previous step.
bool key_pressed(const CDIApplication& input, std::int32_t key);
// Pad button 0..127 is down now.
bool pad_button_down(const CDIApplication& input, std::int32_t button);
// Pad button 0..127 is down now and was up at the previous step.
bool pad_button_pressed(const CDIApplication& input, std::int32_t button);

// --- image boxes ---------------------------------------------------------------------

// An image box of the image at (0, 0), scale 1, rounded to pixels, fully
// opaque; the screens attach it where they show it.
std::shared_ptr<widget::image_box_t> make_screen_image_box(std::int32_t image_id);

// --- the face picture and the turn marker -------------------------------------------

// A picture beside a menu frame, with its image record.
using face_picture_t = widget::Menu::shoulder_image_t<Info::imageinf_t>;

// Where a face picture sits on a frame: 24 right of and 8 below the
// frame's top-left outer corner, at scale 1.
inline constexpr float face_picture_x = 24.0f;
inline constexpr float face_picture_y = 8.0f;
// File names longer than this many bytes are refused.
inline constexpr std::size_t face_picture_name_limit = 48;

// The face picture of a picture name ("battle\face\ch%03d"): the record
// spans the whole picture, its top-left corner half the picture's height
// above the placement. Null when the name is too long or the picture file
// cannot be found or read.
std::shared_ptr<const face_picture_t> make_face_picture(std::u16string_view name);
// The face picture of the unit's race.
std::shared_ptr<const face_picture_t> make_face_picture(const Logic::unit_t& unit);

// The picture a frame shows as its turn marker. It draws the record's
// picture at its position, rounded to pixels.
class turn_marker_t final : public widget::detail::image_box_t<void> {
public:
    // Made by pre_shared::make_shared<turn_marker_t>(picture).
    turn_marker_t(const std::shared_ptr<turn_marker_t>& self, std::shared_ptr<const face_picture_t> picture);

    void draw_unsorted(const draw::state_t&) override;
    void draw_sorted(const draw::state_t& context) override;

    void set_position(widget::vector2_t position);
    const widget::vector2_t& position() const noexcept { return position_; }
    const face_picture_t& picture() const noexcept { return *record_; }

private:
    std::shared_ptr<const face_picture_t> record_;
    widget::vector2_t position_{0, 0};
};

// Gives the frame a marker of the picture, replacing the one it shows
// (the old one leaves its children); null removes the marker. The frame
// owns the marker as long as it lives and keeps it at the picture's place
// on its top edge.
void set_turn_marker(widget::Menu::base_frame_t<void>& frame, std::shared_ptr<const face_picture_t> picture);
// The marker the frame shows, or null.
std::shared_ptr<turn_marker_t> turn_marker(const widget::Menu::base_frame_t<void>& frame);

// The order of first_unit_in_order: whether a comes before b.
bool unit_comes_first(const Logic::unit_t& a, const Logic::unit_t& b);

template <typename It>
It first_unit_in_order(It first, It last) {
    It best = last;
    for (It it = first; it != last; ++it) {
        if (!*it) continue;
        if (best == last || unit_comes_first(**it, **best)) best = it;
    }
    return best;
}

}  // namespace orvik::Battle
