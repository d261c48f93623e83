// The help pane: the five-line explanation at the bottom of the battle and
// camp screens. It follows the highlighted entry of its observables and,
// for every entry published, empties itself and writes that entry's
// explanation: text lines, a unit's name, an item, an active skill, an
// ability, a difficulty, a stocked item or a valet's summary. Every text is
// a battle text (group 0 the labels, 2 the names and descriptions, 5 the
// effect and status labels, 10 the difficulties); numbers are formatted
// here, and the battle texts that serve as formats go only through the
// checked formatter, so a data text the formatter refuses gives the empty
// text.
//
// The help panels of battle and camp share one group, the help stack: a
// newer pane hides the older one, which is shown again when the newer one
// goes. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/game_ids.h"
#include "data/skill_records.h"
#include "ui/observables.h"
#include "ui/screens/status_viewer.h"

namespace orvik::UI {

class help_viewer_t;

// The help stack, oldest at the front: the help viewers' group.
visiblable_t::group_t& help_panel_stack();

template <>
visiblable_t::group_t& has_group_t<help_viewer_t, 1>::process_group();

// The pane's three option bytes.
struct help_flags_t {
    std::uint8_t shift_left = 0;       // the pane stands further left
    std::uint8_t show_held_count = 0;  // items show how many the stock holds
    std::uint8_t show_slot_mark = 0;   // equipment slots show their mark text
};

// One line of a skill's effect summary and how often it came up.
struct effect_piece_t {
    std::u16string text;
    std::uint32_t count = 1;
};

class help_viewer_t : public status_rows_t, public has_group_t<help_viewer_t, 1> {
public:
    using records_t = std::span<const Info::Active::activeinf_t>;

    // The pane is 631 design pixels wide and five text lines high.
    static constexpr float pane_width = 631.0f;
    static constexpr std::int32_t pane_lines = 5;

    // The pane's rectangle at the display scale: 324 from the left (shifted
    // left by 80 × t with t = 0.625 − 0.1 × (scale − 1), clamped to 0.525 ..
    // 0.625), (5 − s) × 24 + 21 high with s = 0.4 × (scale − 1) + 1.3
    // clamped to 1.3 .. 1.5, its top u × 20 above the screen's bottom less
    // the height, u = 1.15 − 0.3 × (scale − 1) clamped to 0.85 .. 1.15. At
    // scale 1: (324, 587), 631 × 109.8; shifted, 274 from the left.
    static widget::rect_t pane_rect(bool shift_left);

    // Follows the panel's observables (once per observables, so a pane
    // shown again is not subscribed twice), then shows it as every panel
    // does.
    void show() override;

    // Writes a text of several lines into the pane, one line per row from
    // (column, row) in the value colour: a CR LF pair, a lone CR, a lone
    // LF and "/" each end a line; a line end at the very end starts no
    // further line, and an empty text is one empty line. Returns the number
    // of lines.
    std::uint16_t add_help_text(const shared_wstring_t& text, float column, float row);

    // Name (the text list's entry `variant` when given and not empty, else
    // the name), description (followed by "/" and `extra` when given) and
    // the effect summary of a skill or item.
    void add_skill_description(std::int32_t id, records_t records, std::uint32_t variant,
                               const shared_wstring_t& extra);
    // Formats one damaging or healing effect and adds it to the summary
    // (merging a line met before); a hidden effect only when forced. Whether
    // a line was added.
    bool add_effect_line(const Info::Active::activeinf_t& record, bool forced);
    // The bottom row: cost, range and target of the first record.
    void add_cost_line(gameid::UNIT_ID unit, records_t records);

    // The explanations the highlighted entries ask for.
    void explain_item(gameid::ITEM_ID item);
    void explain_slot(std::int32_t index, gameid::UNIT_ID unit);
    void explain_stock(gameid::ITEM_ID item, const stock_item_t* stock);
    void explain_skill(gameid::SKILL_ID skill);
    void explain_unit(gameid::UNIT_ID unit, gameid::RACE_ID race, REASON_ID reason);
    void explain_valet(Data::VALET_ID valet);

    // A valet's gauge as the summary shows it: the current value rounded
    // down, never above the status value's whole part and, below it, never
    // below 0; low (palette entry 5) at a fifth of the status value or less.
    struct gauge_cell_t {
        std::int32_t shown = 0;
        bool low = false;
    };
    static gauge_cell_t gauge_cell(float current, float status);

    const help_flags_t& flags() const noexcept { return flags_; }
    // The unit whose entries are explained and the slot last highlighted;
    // both stay from one entry to the next.
    gameid::UNIT_ID unit() const noexcept { return unit_; }
    std::int32_t item_index() const noexcept { return item_index_; }
    // The summary of the last skill described.
    const std::vector<effect_piece_t>& effect_list() const noexcept { return effects_; }

protected:
    // Joins the help stack with the flags and, when not shown yet, shows
    // itself: the pane is up when its factory returns.
    help_viewer_t(const std::shared_ptr<help_viewer_t>& self, help_flags_t flags);

    // A light balloon over pane_rect.
    draw::has_children_t* make_panel(std::weak_ptr<const void>& frame) override;

private:
    void on_highlighted(const hot_inf_t& record);
    void follow();
    // The element icon of a skill's first record (the unit's race's element
    // for -1), or none.
    shared_wstring_t element_tag(const Info::Active::activeinf_t& first) const;
    // Collects the effects of the records and of the skills they refer to.
    void collect_effects(records_t records);

    help_flags_t flags_;
    gameid::UNIT_ID unit_ = 0;
    std::int32_t item_index_ = -1;
    std::weak_ptr<observables_t> followed_;

    // What add_skill_description hands to add_effect_line.
    std::vector<effect_piece_t> effects_;
    const Info::Active::activeinf_t* first_record_ = nullptr;
    gameid::RACE_ID race_ = 0;
};

}  // namespace orvik::UI
