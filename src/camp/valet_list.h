// The base of the camp's valet lists (party, rename, release and the
// fusion lists): one row per available valet with its party mark, element
// icon, display name, heredity sum and level; a detail status panel and the
// camp help panel beside the list; a help line per row; and the valet last
// chosen, so that a rebuilt list starts on it. Rows hold their valet only
// weakly: a row whose valet has gone is inert. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/game_ids.h"
#include "olib/input_info.h"
#include "olib/shared_string.h"
#include "ui/screens/list_state.h"

namespace orvik::Data {
class valet_t;
}
namespace orvik::UI {
class detail_status_viewer_for_synthesize_t;
}
namespace orvik::Info {
struct raceinf_t;
}

namespace orvik::Camp {

// The images of the party mark and of element e (50 + e).
inline constexpr std::int32_t party_mark_image = 58;
// The tuning key of the name column's width (the longest name in cells).
inline constexpr std::int32_t config_name_width = 59;
// The unit preview the valet and unit lists hold.
inline constexpr std::int32_t unit_preview_slot = 1;
// The valet lists' left edge.
inline constexpr float valet_list_left = 160.0f;

// The battle texts of group 0 the valet lists show.
namespace valet_text {
inline constexpr std::int32_t level_heading = 37;     // line 1
inline constexpr std::int32_t heredity_heading = 57;  // line 1
inline constexpr std::int32_t closing = 59;
inline constexpr std::int32_t order_row = 122;  // line 1: a format taking the order's name
}  // namespace valet_text

// A shared text as a row cell's text.
inline std::u16string cell_text(const shared_wstring_t& text) { return std::u16string(text.view()); }

// The frame of a valet list at a display scale with the name width n:
// left 160, top 168, (n + 5) + 1.0 + 1.6 - 0.5 cells (at least 1) of 20
// and a pixel wide, (15 - s) x 24 + 21 high.
widget::rect_t valet_list_frame(double display_scale, std::int32_t name_width);

// A name or other text of the player's as the toolkit draws it: every tag
// opener doubled, so that "{3a}" shows those four characters, not an icon.
shared_wstring_t plain_text(const shared_wstring_t& text);
// The valet's display name: its own name as plain text, else its race's.
shared_wstring_t valet_display_name(const Data::valet_t& valet);
// The element icon tag of the race (element 1 to 5 with an image), or empty.
shared_wstring_t race_element_icon(gameid::RACE_ID race);
// The party mark's icon tag, or empty when image 58 is missing.
shared_wstring_t party_mark_icon();
// The label of the sort-order row: line 1 of text 122 filled with the
// name (group 13) of the newest order key, 6 when there is none.
shared_wstring_t order_row_label();
// A unit's name in a list: a valet's display name, else the bridge's name.
shared_wstring_t unit_list_name(UI::bridge_i& bridge, gameid::UNIT_ID key);
// Whether the unit's row shows the party mark: every human race, and a
// valet race while the unit is in the party.
bool shows_party_mark(const Info::raceinf_t& race, gameid::UNIT_ID key);
// The valets in the camp's order, the party not first.
std::vector<gameid::UNIT_ID> listed_valets(UI::bridge_i& bridge);
// Whether the payload is the order choice's answer with an order.
bool carries_order(const Any::any_t& param);

class valet_list_state_t : public UI::list_state_t {
public:
    using valet_decide_t = std::function<void(Data::valet_t& valet, input_info::device device)>;
    using valet_filter_t = std::function<bool(Data::valet_t& valet, widget::Menu::list_item_t& row)>;
    using valet_info_t = std::function<bool(Data::valet_t& valet)>;
    using valet_hook_t = std::function<void(Data::valet_t& valet, bool before)>;

    ~valet_list_state_t() override;

    // A fresh entry forgets the last valet and holds the corner image (top
    // left) and the camp help panel; every entry and return rebuilds.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // Left for good: the detail panel goes and the list leaves the panels.
    void on_leave_hook(bool paused) override;

    gameid::UNIT_ID last_valet() const noexcept { return last_valet_; }
    std::int32_t row_help_id() const noexcept { return row_help_id_; }
    const std::shared_ptr<UI::detail_status_viewer_for_synthesize_t>& detail_panel() const noexcept {
        return detail_panel_;
    }

    // Appends a row per key that has a valet; the row of the last valet
    // becomes the cursor. Choosing a row records its valet as the last one
    // and then decides; a filter may change or drop a row; initial info
    // says whether a row shows its information while the list is built.
    void fill_valet_rows(rows_t& rows, const std::vector<gameid::UNIT_ID>& keys, std::int32_t& cursor,
                         valet_decide_t decide, valet_filter_t filter = nullptr, valet_info_t initial_info = nullptr,
                         valet_hook_t hook = nullptr);
    // The party mark, element icon, display name, heredity sum and level
    // of the valet in columns 0 to 4.
    void set_valet_cells(widget::Menu::list_item_t& row, const Data::valet_t& valet);
    // What a valet row does under the cursor: the valet (while it lives) as
    // the highlighted entry, then the row help line.
    void show_valet_row_info(const std::weak_ptr<Data::valet_t>& valet, const valet_hook_t& hook);
    // The sort-order row: chosen, it opens the order choice (event 361).
    std::shared_ptr<widget::Menu::list_item_t> order_row(const shared_wstring_t& label);

protected:
    valet_list_state_t(const std::shared_ptr<valet_list_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                       const Any::any_t& param, std::int32_t row_help_id);

    void menu_rectangle(widget::rect_t& rect) override;
    // Mark (1.0), element (1.0), name (key 59), heredity (1.6, right),
    // level (1.0, right).
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    // Column 2 the heading text; column 4 line 1 of 37, column 3 line 1 of 57.
    void fill_valet_headings(widget::Menu::list_header_t& header, std::int32_t name_heading);
    // The closing row's highlight: no entry, the help of text 59.
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;
    // Takes the shared detail panel and makes the list the panel's screen
    // list: a cancel in the panel leaves the screen.
    void menu_built(widget::Menu::list_t& menu) override;

    // Publishes a one-line help text.
    void publish_help_line(const shared_wstring_t& text);
    // Resets the highlighted entry and shows the help of the text.
    void publish_plain_help(std::int32_t text_id);

private:
    std::shared_ptr<UI::detail_status_viewer_for_synthesize_t> detail_panel_;
    std::int32_t row_help_id_;
    gameid::UNIT_ID last_valet_ = 0;
    // The list registered with the status panels, by its address.
    const void* help_list_ = nullptr;
};

}  // namespace orvik::Camp
