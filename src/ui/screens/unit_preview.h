// The unit preview: the character sprite of the highlighted entry at one of
// six fixed places of the screen (the modes 1, 2, 4, 8, 16 and 32), for the
// battle's command screens and the camp's. A preview follows the
// highlighted-entry record of its bridge's observables, takes a race key
// from it and, once the entry has rested for the input repeat interval and
// 0.1 s (so scrolling a list loads only the sprite where the cursor stops),
// loads the race's sprite through the actor table and shows it with a
// sprite wrapper. Some modes add fixed decoration pictures. There is at
// most one preview per mode, shared by whoever holds it; a process-wide
// stack of mode masks says which previews follow the highlight while a
// screen holds its token. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "data/unit_records.h"
#include "olib/transform.h"
#include "olib/update_v2.h"
#include "ui/observables.h"
#include "ui/screens/panels.h"
#include "ui/screens/sprite_wrapper.h"
#include "ui/widget/image_box.h"

namespace orvik::UI::UNIT_PREVIEW {

// The modes, one bit each, and the value that stands for all of them.
inline constexpr std::int32_t mode_1 = 1, mode_2 = 2, mode_4 = 4, mode_8 = 8, mode_16 = 16, mode_32 = 32;
inline constexpr std::int32_t all_modes = 0x0FFFFFFF;
// A mask with this bit shows a change at once instead of after the delay.
inline constexpr std::uint32_t mask_at_once = 0x80000000u;

// The pictures some modes add, by image id.
inline constexpr std::int32_t image_mode_4 = 490;
inline constexpr std::int32_t image_mode_8 = 491;
inline constexpr std::int32_t image_frame = 492;  // modes 8 and 32

// Pushes a mask and returns its token: the mask is in force while the
// caller holds the token and no later live entry lies above it.
std::shared_ptr<std::int32_t> push_mode_mask(std::uint32_t mask);
// The mask in force: the last entry whose token lives (expired entries at
// the back are dropped), all_modes with none.
std::uint32_t top_mode_mask();

// The scale and position a mode takes from an actor record, each value
// that is not a number taken from the default triple (the x negated in
// mode 2), a negative scale as a share of the default's magnitude.
struct placement_t {
    float scale = 0, x = 0, y = 0;
};
placement_t actor_placement(const Info::actorinf_t& actor, std::int32_t mode);

// Where a mode puts the sprite (design pixels, added to the wrapper's
// position); (0, 0) for any other mode. The values of modes 4, 8 and 32
// come from the tuning table (group 0, keys 95 to 108).
struct mode_offset_t {
    float x = 0, y = 0;
};
mode_offset_t mode_offset(std::int32_t mode);

// Pictures drawn in design coordinates under the display scale and the
// letterbox's offset.
struct image_list_t {
    image_list_t();
    transform::matrix_ptr_t transform;
    std::vector<std::shared_ptr<widget::image_box_t>> images;
    void add(std::int32_t image_id, float x, float y, float scale_x, float scale_y);
    void draw() const;
};

class preview_t final : public visiblable_t, public advancer::node_t, public draw::node_t {
public:
    static constexpr std::int32_t draw_order = 0x7FFE806E;
    static constexpr std::uint32_t no_key = 0;

    // Made by get_preview; attaches to the current advancer and draw
    // containers, shows itself (which starts following) and adds the
    // mode's fixed pictures.
    preview_t(const std::shared_ptr<preview_t>& self, std::int32_t mode);
    ~preview_t() override;

    // Follows the highlighted entry of the observables the panel took from
    // its bridge; the subscription ends with the preview.
    void show() override;

    // The race key of the record, then the delay or an immediate rebuild
    // (see the header's notes): kind 0 empties the preview whatever the
    // mask; kinds 3 and 5 name the race of field 3, kind 6 the race of the
    // valet of field 4 (an unknown valet changes nothing); other kinds
    // keep the key. A mode whose bit the top mask clears keeps its key.
    void follow(const hot_inf_t& record);
    // Counts the delay down; at its end rebuilds, unless a placed software
    // cursor is in use, which waits another 0.1 s.
    void advance(const inputter::state_t& state) override;
    // Builds the sprite of the key when none is shown; the delay becomes
    // infinite whatever the outcome.
    void rebuild();

    void draw_unsorted(const draw::state_t&) override {}
    // The fixed pictures, then the unit's, each under its own transform at
    // full opacity.
    void draw_sorted(const draw::state_t& state) override;

    std::int32_t mode() const noexcept { return mode_; }
    std::uint32_t key() const noexcept { return key_; }
    double delay() const noexcept { return delay_; }
    const std::shared_ptr<sprite_wrapper_t>& sprite() const noexcept { return sprite_; }
    const image_list_t* fixed_images() const noexcept { return fixed_.get(); }
    const image_list_t* unit_images() const noexcept { return unit_.get(); }

private:
    void drop_sprite();

    std::shared_ptr<sprite_wrapper_t> sprite_;
    std::unique_ptr<image_list_t> fixed_;
    std::unique_ptr<image_list_t> unit_;
    std::uint32_t key_ = no_key;
    double delay_ = 0.0;
    std::int32_t mode_ = 0;
};

// The shared preview of the mode, made on first use and kept weakly; none
// for 0 or all_modes.
std::shared_ptr<preview_t> get_preview(std::int32_t mode);
// The live preview's sprite after an immediate rebuild; empty when the
// mode has no live preview or it shows nothing.
std::shared_ptr<sprite_wrapper_t> current_sprite(std::int32_t mode);

}  // namespace orvik::UI::UNIT_PREVIEW
