// The small panels in the corners of the battle and camp screens:
//
// - money_viewer_t: the party's money, top right.
// - up_down_viewer_t<40,1,2,3>: the shop's three rows at the same place:
//   the money, the change of money for the highlighted entry (its
//   magnitude, coloured by its sign) and the balance after the change.
// - difficulty_viewer_t: the current difficulty, bottom right.
//
// Each is a text viewer shown at once when made. The money and up-down
// viewers share the money group, so the newest of them is the one shown: while
// the shop's up-down viewer lives, the plain money viewer is hidden, and it
// shows again when the up-down viewer dies. The numbers follow the current
// bridge's observable integers (1 the money, 2 the change, 3 the money
// after it) while the panel is shown; hiding ends the subscriptions, and
// showing again subscribes anew and delivers the current values at once.
// The panels need a current bridge when they are made; without one their
// numbers stay 0. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/screens/panels.h"
#include "ui/widget/font_text.h"

namespace orvik::UI {

// The row trim of the corner panels at a display scale: 1.3 + 2 × (scale −
// 1) × 0.2 (single-precision constants, summed in double, taken as a float),
// limited to 1.3..1.5.
float corner_row_trim(double display_scale);
// The height of a corner panel of that many rows: (rows − trim) × 24 + 20 + 1.
float corner_panel_height(float rows, double display_scale);

class base_money_viewer_t : public text_viewer_t, public has_group_t<base_money_viewer_t, 1> {
public:
    // The money viewers' panel: the box's left and top, its width, and the
    // number column (right-aligned).
    static constexpr float box_x = 1084.0f, box_y = 40.0f, box_width = 156.0f;
    static constexpr float number_column = 8.25f;
    // Label of the money row: battle text (0, 40).
    static constexpr std::int32_t money_label_id = 40;

    // Joins the money group, hiding the viewer shown so far; made hidden.
    explicit base_money_viewer_t(const std::shared_ptr<base_money_viewer_t>& self);
    ~base_money_viewer_t() override;
};

class money_viewer_t : public base_money_viewer_t {
public:
    // Made through pre_shared::make_shared<money_viewer_t>(); shown at once.
    explicit money_viewer_t(const std::shared_ptr<money_viewer_t>& self);
    ~money_viewer_t() override;

    // The number text; empty while the panel is hidden.
    std::shared_ptr<widget::font_text_t> number() const { return number_.lock(); }

protected:
    // One row: the label (palette entry 0) and the money of observable 1
    // (entry 1), followed while shown.
    void create_content(keep_list_t& keep) override;

private:
    std::weak_ptr<widget::font_text_t> number_;
};

// Three rows of money: the first key's value under the label id, the
// second key's change, the third key's balance. Only <40,1,2,3> is made;
// <0,0,0,0> is the class that holds the rows, and the others pass their
// arguments into it.
template <std::int32_t LabelId, std::int32_t FirstKey, std::int32_t SecondKey, std::int32_t ThirdKey>
class up_down_viewer_t;

template <>
class up_down_viewer_t<0, 0, 0, 0> : public base_money_viewer_t {
public:
    // Labels of the second and third rows: battle texts (0, 43) and (0, 44).
    static constexpr std::int32_t change_label_id = 43, balance_label_id = 44;

    // Made hidden; the instances show themselves once constructed.
    up_down_viewer_t(const std::shared_ptr<up_down_viewer_t>& self, std::int32_t label_id, std::int32_t first_key,
                     std::int32_t second_key, std::int32_t third_key);
    ~up_down_viewer_t() override;

    std::int32_t label_id() const noexcept { return label_id_; }
    // The number texts of the three rows; empty while the panel is hidden.
    std::shared_ptr<widget::font_text_t> first_number() const { return first_number_.lock(); }
    std::shared_ptr<widget::font_text_t> second_number() const { return second_number_.lock(); }
    std::shared_ptr<widget::font_text_t> third_number() const { return third_number_.lock(); }

protected:
    // Rows 0 and 2 (palette entries 1 and 6) show the first and third keys'
    // current values whenever either changes; row 1 shows the magnitude of
    // the second key's value, in entry 3 when it is positive, 4 when
    // negative, 1 when 0. Labels in entry 0.
    void create_content(keep_list_t& keep) override;

private:
    std::int32_t label_id_;
    std::int32_t first_key_;
    std::weak_ptr<widget::font_text_t> first_number_;
    std::int32_t second_key_;
    std::weak_ptr<widget::font_text_t> second_number_;
    std::int32_t third_key_;
    std::weak_ptr<widget::font_text_t> third_number_;
};

template <std::int32_t LabelId, std::int32_t FirstKey, std::int32_t SecondKey, std::int32_t ThirdKey>
class up_down_viewer_t final : public up_down_viewer_t<0, 0, 0, 0> {
public:
    // Made through pre_shared::make_shared; shown at once.
    explicit up_down_viewer_t(const std::shared_ptr<up_down_viewer_t>& self)
        : up_down_viewer_t<0, 0, 0, 0>(self, LabelId, FirstKey, SecondKey, ThirdKey) {
        show();
    }
};

class difficulty_viewer_t : public text_viewer_t, public has_group_t<difficulty_viewer_t, 1> {
public:
    // The box stands this far from the right and bottom edges.
    static constexpr float edge_margin = 40.0f;
    // Label: battle text (0, 65); the names are battle texts of group 10 by
    // difficulty number.
    static constexpr std::int32_t label_id = 65, name_group = 10;

    // Made through pre_shared::make_shared<difficulty_viewer_t>(); joins the
    // difficulty group and is shown at once.
    explicit difficulty_viewer_t(const std::shared_ptr<difficulty_viewer_t>& self);
    ~difficulty_viewer_t() override;

    // The name text; kept while the panel lives, out of the draw tree once
    // it is hidden.
    const std::shared_ptr<widget::font_text_t>& name() const noexcept { return name_; }

    // The box for a label-and-name line px pixels wide at a display scale:
    // (px + 6) / 20 cells, max(1, cells − 0.5) × 20 + 1 wide and one row
    // high, edge_margin from the right and bottom edges (its corner rounded
    // half to even). `cells` receives the cell count, the column the name
    // ends at.
    static widget::rect_t box_for(std::uint32_t px, double display_scale, float* cells = nullptr);

protected:
    // Reads the label and the current difficulty's name (each empty when
    // missing), sizes the box to "label name" as the viewer's font measures
    // it (0 without a font), writes the label on the left (palette entry 0)
    // and the name right-aligned at the end of that line (entry 1). The
    // name is read again only when the panel is shown again.
    void create_content(keep_list_t& keep) override;

private:
    std::shared_ptr<widget::font_text_t> name_;
};

// The shop's up-down viewer (the money under battle text (0, 40), the change
// of observable 2, the money after it of observable 3) when it is the newest
// of the money group; otherwise a new one, shown at once (hiding the money viewer).
std::shared_ptr<up_down_viewer_t<40, 1, 2, 3>> get_or_make_up_down_viewer();
// The money viewer when it is the newest of the money group, else null.
std::shared_ptr<money_viewer_t> find_money_viewer();
// The difficulty viewer when one lives; otherwise a new one, shown at once.
std::shared_ptr<difficulty_viewer_t> get_or_make_difficulty_viewer();

}  // namespace orvik::UI
