/*
 * Gives the battle screens small conversions for geometry, input and pictures, and keeps a picture
 * marker attached to a menu frame. set_turn_marker finds the frame's slot in a static list, or
 * makes the slot together with a prepare hook, and adds a new marker as a child of the frame. When
 * the hook runs it moves the marker to its anchor, which advances the geometry stamp if the
 * position changed, and draw_unsorted then places the picture again. The list refers to the slots
 * weakly, so it does not keep a marker alive after its frame.
 */
#include "battle/command/screen_widgets.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/command/face_record.h"
#include "battle/logic/unit.h"
#include "olib/file_services.h"
#include "olib/graphic_state.h"
#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/shell_services.h"
#include "platform/math.h"
#include "ui/screens/offset_matrix.h"

namespace orvik::Battle {

// --- drawing -------------------------------------------------------------------------

transform::matrix_ptr_t make_translation(float x, float y) { return UI::make_offset_matrix(x, y); }

transform::matrix_ptr_t make_scaling(float s) {
    // The comparison is exact, so a factor merely close to 1 still gets a matrix of its own.
    if (s == 1.0f) return transform::identity();
    // make_shared places the 16-byte-aligned matrix at its alignment.
    return std::make_shared<const transform::matrix_t>(platform::math::scaling(s, s, 1.0f));
}

void set_order(draw::node_t& node, std::int32_t order, float depth) {
    node.set_priority(order);
    node.set_depth(depth);
}

widget::vector2_t to_virtual_screen(float x, float y) {
    const graphic::vector3_t design = transform::window_to_design({x, y, 0.0f});
    return {design.x, design.y};
}

polar_t grid_offset_to_polar(std::int32_t x, std::int32_t z) {
    const double dx = x, dz = z;
    // The offset is negated as an integer, so a zero row stays +0 and a
    // step west comes out as -π/2, not 3π/2.
    const double up = static_cast<double>(-static_cast<std::int64_t>(z));
    // Angle 0 points toward negative z and grows toward positive x: (0, -1) gives 0, (1, 0) gives
    // π/2, (0, 1) gives π and (-1, 0) gives -π/2. The offset (3, -4) has length 5. The zero offset
    // has length 0 and, since atan2(0, 1) and atan2(0, 0) are both 0, the same angle as (1, 0).
    polar_t polar;
    polar.length = static_cast<float>(std::sqrt(dx * dx + dz * dz));
    polar.angle = static_cast<float>(std::numbers::pi / 2.0 - std::atan2(up, dx));
    return polar;
}

bool unit_comes_first(const Logic::unit_t& a, const Logic::unit_t& b) {
    const auto key = [](const Logic::unit_t& u) {
        return std::tuple(u.team(), u.side(), static_cast<std::int64_t>(u.race()), static_cast<std::int64_t>(u.key()),
                          reinterpret_cast<std::uintptr_t>(&u));
    };
    // Tuples compare field by field, so a later field matters only when all earlier ones are
    // equal. The address comes last so that two distinct units never tie; an order that falls
    // through to it can differ from run to run.
    return key(a) < key(b);
}

std::uint32_t color_to_argb(float hue, float saturation, float lightness, float alpha) {
    return globals::color_to_argb({hue, saturation, lightness, alpha});
}

// --- input ---------------------------------------------------------------------------

bool key_pressed(const CDIApplication& input, std::int32_t key) {
    // The range test comes before the cast, which would otherwise turn a negative key into a huge
    // index.
    return key >= 0 && key <= 255 && KeyPressed(input, static_cast<std::uint32_t>(key));
}

// The shell counts pad buttons from 1.
bool pad_button_down(const CDIApplication& input, std::int32_t button) {
    // The range is tested on the number counted from 0, so 0 to 127 reach the shell as 1 to 128
    // and the addition cannot overflow.
    return button >= 0 && button <= 127 && PadButtonDown(input, button + 1);
}

bool pad_button_pressed(const CDIApplication& input, std::int32_t button) {
    return button >= 0 && button <= 127 && PadButtonPressed(input, button + 1);
}

// --- image boxes ---------------------------------------------------------------------

std::shared_ptr<widget::image_box_t> make_screen_image_box(std::int32_t image_id) {
    return pre_shared::make_shared<widget::image_box_t>(image_id, widget::vector2_t{0, 0}, 1.0f, true, 1.0);
}

// --- the face picture and the turn marker -------------------------------------------

std::shared_ptr<const face_picture_t> make_face_picture(std::u16string_view name) {
    // The limit counts char16_t units and is exclusive: a name of 47 units passes, one of 48 is
    // refused.
    if (name.empty() || name.size() >= face_picture_name_limit) return nullptr;
    const std::u16string file(name);
    std::u16string path;
    if (!DataFileService->data_file_name(widget::image_file_table, file, path) || path.empty()) return nullptr;
    const auto size = graphic::image_size_of_file(path);
    if (!size) return nullptr;

    auto picture = std::make_shared<face_picture_t>();
    picture->x = face_picture_x;
    picture->y = face_picture_y;
    picture->anchor = widget::Menu::anchor::left;
    picture->scale = 1.0f;
    const float width = static_cast<float>(size->first), height = static_cast<float>(size->second);
    picture->image.left = 0.0f;
    picture->image.top = 0.0f;
    picture->image.right = width;
    picture->image.bottom = height;
    picture->image.anchor_x = 0.0f;
    // Half the height upward centres the picture vertically on its placement: a picture 64 high
    // gets -32.
    picture->image.anchor_y = -height * 0.5f;
    // The record keeps the name as it was given; the expanded path served only to read the
    // picture's size.
    picture->image.file_name = file;
    return picture;
}

std::shared_ptr<const face_picture_t> make_face_picture(const Logic::unit_t& unit) {
    return make_face_picture(face_picture_name(face_number(unit)));
}

// The base classes are built before record_, so the image address is taken while picture still
// holds the record. Moving the pointer afterwards does not move the record, and record_ then keeps
// that address valid for the marker's whole life. The picture must not be null.
turn_marker_t::turn_marker_t(const std::shared_ptr<turn_marker_t>& self, std::shared_ptr<const face_picture_t> picture)
    : UpdateV2::node_t(self), widget::detail::image_box_t<void>(self, &picture->image), record_(std::move(picture)) {}

void turn_marker_t::draw_unsorted(const draw::state_t&) {
    // An unmoved marker costs one comparison. Any change that should place the picture again has
    // to advance geometry_stamp, or it goes unseen here.
    if (geometry_stamp == cached_geometry_stamp_) return;
    cached_geometry_stamp_ = geometry_stamp;
    place({record_->scale, record_->scale}, position_);
}

void turn_marker_t::draw_sorted(const draw::state_t& context) {
    draw_picture(context, 0xFFFFFFFFu, {record_->scale, record_->scale}, true, 1.0);
}

void turn_marker_t::set_position(widget::vector2_t position) {
    // The prepare hook passes a position each time it runs; an equal one must leave the stamp
    // alone, or the picture would be placed again for nothing.
    if (position_.x == position.x && position_.y == position.y) return;
    position_ = position;
    widget::detail::advance_stamp(geometry_stamp);
}

namespace {

// The marker of one frame. The frame's prepare hook holds the slot, so the
// slot (and the marker) live exactly as long as the frame.
struct marker_slot_t {
    std::shared_ptr<turn_marker_t> marker;
};

struct marker_entry_t {
    // Serves only as an identity to compare with; it is not dereferenced, since the frame may
    // already be gone.
    const widget::Menu::base_frame_t<void>* frame;
    std::weak_ptr<marker_slot_t> slot;
};

std::vector<marker_entry_t>& marker_entries() {
    static std::vector<marker_entry_t> entries;
    return entries;
}

// The slot of the frame; entries of frames that are gone go first, so an
// address taken again by a new frame never finds the old slot.
std::shared_ptr<marker_slot_t> find_slot(const widget::Menu::base_frame_t<void>& frame) {
    auto& entries = marker_entries();
    std::erase_if(entries, [](const marker_entry_t& e) { return e.slot.expired(); });
    for (const marker_entry_t& e : entries)
        if (e.frame == &frame) return e.slot.lock();
    return nullptr;
}

}  // namespace

void set_turn_marker(widget::Menu::base_frame_t<void>& frame, std::shared_ptr<const face_picture_t> picture) {
    std::shared_ptr<marker_slot_t> slot = find_slot(frame);
    if (slot && slot->marker) {
        frame.remove_child(slot->marker);
        slot->marker.reset();
    }
    // A removed marker leaves its slot and hook in place, so a later picture reuses them and the
    // frame does not gather a second hook. The marker's constructor also needs a picture that is
    // not null.
    if (!picture) return;
    if (!slot) {
        slot = std::make_shared<marker_slot_t>();
        marker_entries().push_back({&frame, slot});
        // The hook captures the slot and not the marker, so it follows later replacements and does
        // nothing while the slot is empty.
        frame.add_prepare_hook(slot, [slot](menu2::CMenu2&, const draw::state_t&, const widget::rect_t& rect, bool) {
            if (!slot->marker) return;
            const widget::vector2_t offset =
                widget::Menu::anchor_offset(slot->marker->picture(), rect, widget::Menu::frame_margins());
            // The offset is relative to the frame's rectangle: with left at 100 and an offset of
            // 24, the marker goes to x = 124.
            slot->marker->set_position({rect.left + offset.x, rect.top + offset.y});
        });
    }
    slot->marker = pre_shared::make_shared<turn_marker_t>(std::move(picture));
    (void)frame.add_child(slot->marker);
}

std::shared_ptr<turn_marker_t> turn_marker(const widget::Menu::base_frame_t<void>& frame) {
    const std::shared_ptr<marker_slot_t> slot = find_slot(frame);
    // Null covers both a frame that never had a marker and one whose marker was removed.
    return slot ? slot->marker : nullptr;
}

}  // namespace orvik::Battle
