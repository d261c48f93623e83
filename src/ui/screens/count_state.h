// The count: a small list that pops up at a design position and lets the
// player pick a number between the count parameter's minimum and maximum,
// largest first, for instance how many pieces to buy or sell. The chosen
// number is the answer; the back row and every cancel answer response_no.
// While the cursor moves, the parameter's highlight callback is told the
// number under it (count_no_number on the back row), so that the opener
// can preview it. Openers push it with open_count (event_count, the result
// pair (device, count_param_t)); the battle and the camp register
// event_count to make it from any state. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/any.h"
#include "ui/screens/list_state.h"

namespace orvik::UI {

// The number column's width in text cells without a parameter, and the
// least with one.
inline constexpr float count_default_width = 2.5f;
inline constexpr float count_least_width = 3.5f;

// Where the count list stands and how wide its number column is.
struct count_area_t {
    widget::rect_t rect;
    float width = count_default_width;  // in text cells
};

// The count list at a display scale. With a parameter: the width is the
// larger of count_least_width and the suffix's characters x 0.5 + 1 (0
// without a suffix) plus the number width; from the position (x, y), the
// rect runs to x + max(1, width - 0.5) x 20 + 1 across and one row trimmed
// by s (1.3 + 2 x (scale - 1) x 0.2, limited to 1.3 .. 1.5) down: (1 - s) x
// 24 + 21; every edge rounded half to even. Without one: width 2.5, the
// rect 41 pixels wide, as high, centred on the design screen.
count_area_t count_area_at_scale(const count_param_t* param, double display_scale);

// The text of a number row: the number, then the suffix when it has one.
std::u16string count_row_text(std::uint16_t number, const shared_wstring_t& suffix);

class count_state_t final : public list_state_t {
public:
    // Made by the machine's factory with the pushed parameter.
    count_state_t(const std::shared_ptr<count_state_t>& self, std::weak_ptr<bridge_i> bridge,
                  const Any::any_t& param);
    ~count_state_t() override;

    // Every way back without an answer (the back row, a cancel) answers
    // response_no: the result pair (the parameter's device, response_no).
    // The caller has filed the sound.
    void go_back(const Any::any_t& param) override;
    // On the first entry the parameter's keep list moves into the exit keep
    // list (emptying the state's stored parameter: the objects live until
    // the count exits, no longer); the menu is rebuilt at every entry and
    // resume.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    // The number column's width in text cells, as the last rect set it.
    float width() const noexcept { return width_; }

protected:
    // count_area_at_scale of the state's parameter at the display scale;
    // keeps the width.
    void menu_rectangle(widget::rect_t& rect) override;
    // Column 0 (left, -0.75 wide: the number column starts in the list's
    // margin), column 1 centred, the state's width wide.
    void fill_columns(widget::Menu::list_columns_t& columns, const Any::any_t& param) override;
    // With a count_param_t: one row per number from the maximum down to the
    // minimum, each answering its number (zero-extended, so never
    // response_no) and telling the highlight callback, the cursor on the
    // minimum. Answers column 1 for the back label. Without one: no rows.
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    // With a highlight callback, the back row tells it count_no_number.
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;

private:
    float width_ = count_default_width;
    bool keep_list_taken_ = false;
};

}  // namespace orvik::UI
