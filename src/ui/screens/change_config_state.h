// The battle options dialog: a choice screen that lists the battle options
// of settings section "main" as check rows (the grid lines as five radio
// rows under a caption) and flips them one at a time. A change takes effect
// at once in the process setting the battle reads (ProcessSettings(),
// app/settings.h); the settings are written back when the dialog leaves the
// stack, never when it is only paused under another screen. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "olib/any.h"
#include "olib/shared_string.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {

// The rows' texts: battle texts of the interface group (the captions and the
// check rows) and of the option group 11 (the grid-line rows, ids 0 to 4).
namespace option_text {
inline constexpr std::int32_t grid_caption = 96;
inline constexpr std::int32_t check_caption = 103;
inline constexpr std::int32_t vertical_line = 101;
inline constexpr std::int32_t auto_correct = 100;
inline constexpr std::int32_t eye_v_reverse = 98;
inline constexpr std::int32_t eye_h_reverse = 97;
inline constexpr std::int32_t eye_diagonal = 99;
}  // namespace option_text

// The images of the check labels: the blank (the indent and the unset
// mark) and the set mark.
inline constexpr std::int32_t check_blank_image = 50;
inline constexpr std::int32_t check_set_image = 69;

// The icon tag of the image, none when it has no record.
shared_wstring_t image_icon_tag(std::int32_t image);
// A check row's label: the indent (the blank's tag when indented), the
// mark (the set image's tag when set, else the blank's), then the text.
text_holder_t make_check_label(bool set, const shared_wstring_t& text, bool indented);
// A row's label text: the fifth form of battle text (group, id) when the
// entry has one, else its first; empty when missing.
shared_wstring_t option_label_text(std::int32_t group, std::int32_t id);

// Writes the six battle options the dialog shows to section "main" as
// DWORDs, each whatever its value, in this order: "BtlGridLine",
// "BtlEyeVReverse", "BtlEyeHReverse", "BtlEyeDiagonal", "BtlAutoCorrect",
// "BtlVerticalLine". A failed write is logged by the settings layer under
// its key and the others are still written; answers the number of failed
// writes.
std::int32_t save_shown_battle_options();

class change_config_state_t : public choice_state_t {
public:
    // Gives the process setting a row flips.
    using accessor_t = std::function<std::uint32_t&()>;

    // The rows' ids (user value 1): both captions, and the grid-line row of
    // value n at grid_row_id + n. A check row's id is its text id.
    static constexpr std::int32_t caption_row_id = -1;
    static constexpr std::uint32_t grid_row_id = 0x80000064u;
    static constexpr std::int32_t grid_values = 5;
    // How far the menu stands above the centre.
    static constexpr float menu_raise = 60.0f;

    // A choice state with the battle's cancel button and no layout.
    change_config_state_t(const std::shared_ptr<change_config_state_t>& self, std::weak_ptr<bridge_i> bridge,
                          const Any::any_t& param);
    ~change_config_state_t() override;

    // Entered: the object the parameter's result pair holds (a shared
    // pointer to a const object: the opener's help panel) is kept until
    // exit. Every entry and resume opens the menu.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // Leaving the stack: save_shown_battle_options. Then the choice state's
    // own step.
    void on_leave_hook(bool paused) override;

    // Relabels each grid-line row present, marked when "BtlGridLine" is its
    // value; with relayout the menu takes the labels.
    void refresh_grid_marks(bool relayout);
    // refresh_grid_marks without relayout, then the check rows from their
    // settings; with relayout the menu takes the labels.
    void refresh_option_marks(bool relayout);
    // Appends the check row of the text id over the setting.
    void add_option_row(items_t& items, std::int32_t id, accessor_t accessor);

    // Whether the refresh action is registered with the bridge.
    bool refresh_registered() const noexcept { return refresh_token != nullptr; }

protected:
    // The grid-line caption and its five rows, the check caption and the
    // five check rows; then the marks refreshed and the refresh action
    // registered. The cursor is left alone.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    // Labelled the blank's tag and interface text 59, publishing its help.
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;
    // Raised by menu_raise, every row left-aligned.
    void menu_built(widget::Menu::choice_t& menu) override;

private:
    void choose_grid(std::int32_t value);
    void toggle(std::int32_t id, const accessor_t& accessor);
    void relabel_check(std::int32_t id, bool set);

    // Keeps the refresh action registered while the state holds it.
    std::shared_ptr<void> refresh_token;
};

}  // namespace orvik::UI
