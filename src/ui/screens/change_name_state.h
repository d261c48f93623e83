// The name editor of a unit: a choice screen with a framed box near the top
// that shows the name being edited and a character counter, a character
// palette on the right (name_palette.h) from which characters are
// appended, and on the left the command rows: confirm, delete one
// character, restore, clear, and the back row. Lengths are counted in
// grapheme clusters, up to the tuning value 59. Confirming writes the name
// into the unit (only a valet takes a new name) and goes back with the
// device and the decide sound. Pushed with event_change_name and the result
// pair (device, change_name_param_t). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

#include "olib/any.h"
#include "olib/shared_string.h"
#include "ui/menu/menu2.h"
#include "ui/observables.h"
#include "ui/screens/choice_state.h"
#include "ui/widget/font_text.h"

namespace orvik::UI {

// The unit to rename, an object kept until the editor exits, and whether
// the box stands lower (a second use of the editor, without a restore row).
using change_name_param_t = std::tuple<CHAR_ID, std::shared_ptr<const void>, bool>;

// The tuning key of the most characters a name may have.
inline constexpr std::int32_t config_name_length = 59;

// The command rows' ids (their user value 1).
namespace name_row {
inline constexpr std::int32_t confirm = 108;
inline constexpr std::int32_t delete_one = 109;
inline constexpr std::int32_t restore = 110;
inline constexpr std::int32_t clear = 111;
inline constexpr std::int32_t back = 112;
}  // namespace name_row

// Interface texts (battle text group 0) of the editor.
namespace name_text {
inline constexpr std::int32_t filler = 14;
inline constexpr std::int32_t confirm_lower = 107;
inline constexpr std::int32_t back_lower = 113;
inline constexpr std::int32_t empty_counter = 121;
}  // namespace name_text

// What an edit changes: [0] a character can be added, [1] the name is not
// empty, [2] it differs from the first name, [3] it is not empty; 1 yes,
// -1 no (0: not known yet).
using name_availability_t = std::array<std::int8_t, 4>;

class change_name_state_t : public choice_state_t {
public:
    // A choice state with the battle's cancel button and no layout. A
    // missing or other parameter counts as (0, null, false).
    change_name_state_t(const std::shared_ptr<change_name_state_t>& self, std::weak_ptr<bridge_i> bridge,
                        const Any::any_t& param);
    ~change_name_state_t() override;

    // On entry: the first name becomes the edited one, the palette is to
    // take the focus at the first step, the parameter's object is kept to
    // the exit and the name box is built. Always opens the menu.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    // The number of grapheme clusters of the text.
    static std::int32_t count_graphemes(std::u16string_view text);
    // Cuts the last cluster of a non-empty name and refreshes; false for an
    // empty name.
    bool delete_last();
    // Appends the text and refreshes.
    void append(std::u16string_view text);
    // Shows the name, the counter, the palette's and rows' state after an
    // edit, comparing with the record taken before it.
    void refresh(const name_availability_t& before);
    name_availability_t availability() const;
    // The palette's pick: appends the character unless the name is full or
    // would start with the filler.
    void pick_character(std::u16string_view character);
    // The palette's frame step: the first positive step gives the palette
    // the focus; Backspace or mouse button 2 deletes, Escape or mouse
    // button 1 gives the focus to the command rows.
    void palette_step(double step_seconds);

    // The most characters, read from the tuning at each call (default 1).
    static std::int32_t max_length();

    CHAR_ID unit() const noexcept { return unit_; }
    bool lower() const noexcept { return lower_; }
    const shared_wstring_t& initial_name() const noexcept { return initial_name_; }
    const shared_wstring_t& edited_name() const noexcept { return edited_name_; }
    std::shared_ptr<widget::font_text_t> name_text() const { return name_text_.lock(); }
    std::shared_ptr<widget::font_text_t> counter_text() const { return counter_text_.lock(); }
    std::shared_ptr<menu2::CMenu2> palette() const { return palette_.lock(); }
    bool focus_pending() const noexcept { return focus_pending_; }
    // Expires with the state: the palette's callbacks ask it first.
    std::weak_ptr<const void> life_token() const { return life_; }

protected:
    // Confirm, delete, restore (not when lower), clear.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    // The back row's label (112, or 113 when lower) and id.
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;
    // Moves the rows to x = 108, builds the palette and refreshes from
    // nothing.
    void menu_built(widget::Menu::choice_t& menu) override;

private:
    void build_name_box();
    shared_wstring_t default_name();
    void confirm();
    void set_name(std::u16string text);

    bool lower_ = false;
    CHAR_ID unit_ = CHAR_ID(0);
    shared_wstring_t initial_name_;
    shared_wstring_t edited_name_;
    std::weak_ptr<widget::font_text_t> name_text_;
    std::weak_ptr<widget::font_text_t> counter_text_;
    std::weak_ptr<menu2::CMenu2> palette_;
    std::weak_ptr<widget::Menu::choice_t> command_menu_;
    bool focus_pending_ = false;
    std::shared_ptr<const void> keep_;
    std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace orvik::UI
