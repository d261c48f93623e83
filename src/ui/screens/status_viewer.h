// The status viewer: the panel that shows one unit's status page in the
// camp's and the battle's status screens. base_status_viewer_t is the plain
// panel, a text viewer on the status stack, so that a new status viewer
// hides the newest live one and its death shows that one again.
// helped_status_viewer_t makes the page browsable: it keeps the unit it
// shows, the help entries of the page's selectable sections, the order in
// which the right-hand groups took the cursor, and follows the screen's
// highlighted entry. The detail viewers of battle and camp derive from it
// and place the panel (make_panel) and choose how a unit is shown
// (set_unit).
//
// Three process-wide lists join the viewers to the screens: the helped
// viewers in construction order (what refresh_all and focus_entry search),
// the help targets (each screen's unit list beside a status viewer with
// its decide and cancel rules) and the area suppression token. None is
// locked: main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "data/game_ids.h"
#include "data/unit_model_types.h"
#include "data/unit_records.h"
#include "ui/bridge.h"
#include "ui/observables.h"
#include "ui/screens/help_entries.h"
#include "ui/screens/panels.h"

namespace orvik::UI {

class base_status_viewer_t;

// The status stack, oldest first: the status viewers' panel group, shared
// by the battle's and the camp's status panels.
visiblable_t::group_t& status_panel_stack();

template <>
visiblable_t::group_t& has_group_t<base_status_viewer_t, 1>::process_group();

// The palette entries of a status page.
namespace page_colour {
inline constexpr std::size_t label = 0, value = 1, dim = 2, rise = 3, fall = 4, warning = 5, special = 10;
}  // namespace page_colour

// Follows the highlighted entries of the panel's observables: subscribes
// on_record once for each observables the panel is shown under (`followed`
// remembers the last; a panel shown again under the same ones keeps its one
// subscription). The records reach on_record only while the panel lives.
void follow_highlighted(visiblable_t& panel, std::weak_ptr<observables_t>& followed,
                        std::function<void(const hot_inf_t&)> on_record);

// Where a row builder writes, in cell units: the first column and row, and
// where a value column follows, its offset.
struct cell_anchor_t {
    float x = 0, y = 0;
};
struct wide_anchor_t {
    float x = 0, y = 0, width = 0;
};
// The level row: the offsets of the next-level value, of an extra shift
// and of the level value, then the row's column and row.
struct level_anchor_t {
    float next_offset = 0, extra_offset = 0, level_offset = 0, x = 0, y = 0;
};

// The row builders of the status pages, shared by the status viewers and
// the help pane's valet summary. Each writes into the panel's root; with a
// build context (absent when the page has no selectable sections) it also
// makes the rows' help entries and their menus.
class status_rows_t : public text_viewer_ex {
public:

    // The level label (its short form with a next-level value), the level,
    // and with a next-level value (0 or more) its label and the value.
    void add_level_row(std::int32_t level, std::int32_t next, const level_anchor_t& at);
    // Four rows of label and value (truncated). With compared values, each
    // differing one shows the difference marker and the compared value.
    // With the current gauges, the first two rows show "/" and the current
    // value left of the maximum, one cell further left when the first
    // status value or the first current value has four or more digits, in
    // the warning colour at a fifth of the maximum or less. With the rise
    // flag each row shows the rise marker: the text (0, 31) formatted with
    // (0, 21) by the checked formatter, so a pattern in the data that the
    // formatter refuses shows nothing.
    void add_status_rows(const status_values_t& values, const status_values_t* compared,
                         const gauge_pair_t* current, bool rise_marker, const wide_anchor_t& at);
    // The header (unless off), then one row per skill with an active-skill
    // record that is not hidden, usable ones bright (special ones in the
    // special colour, dimmed when not usable), with the element's icon one
    // cell to the left; dim (0, 25) rows pad the list to the minimum. With a
    // context every named row is an active-skill entry (0x20000 + row) and
    // the rows share one help menu of group 1.
    void add_skill_list(const std::vector<Data::skill_entry_t>& all, const std::vector<Data::mastered_active_t>& usable,
                        std::uint32_t minimum_rows, const Info::raceinf_t* race, bool header_off,
                        help_layout_t* context, const cell_anchor_t& at);
    // The skill list's pieces, for pages that choose the rows themselves:
    // begin_list writes the header (unless off) and starts the rows below
    // it; add_skill_row writes one row as add_skill_list does (nothing for
    // a skill without an active-skill record or a hidden one), a usable
    // one in the rise colour with the compare flag; end_list pads the rows
    // up to the minimum and opens the rows' help menu with the context
    // begin_list was given.
    void begin_list(bool header_off, help_layout_t* context, const cell_anchor_t& at);
    void add_skill_row(gameid::SKILL_ID skill, bool usable, const Info::raceinf_t* race, bool compare);
    void end_list(std::uint32_t minimum_rows);
    // The header (a human race's or another's), then the equipped items of
    // the unit's slots with their category icons, padded with dim (0, 25)
    // rows up to the unit's row count (equip_flags). With a context and a
    // unit every item row is an item entry (0x40000 + row) and the rows
    // share one help menu of group 3; with the empty-slot flag and room
    // left, one more (0, 25) row is offered as an entry of its own, and
    // counts two rows.
    void add_equipment_list(gameid::UNIT_ID key, gameid::RACE_ID race, bridge_i& bridge, bool empty_slot,
                            help_layout_t* context, const cell_anchor_t& at);

    // The race's element icon and, for a race other than 0, the name; the
    // race record is looked up when none is given, and without one the
    // row is empty. With a width, a valet-like race (flag bits 2-3) also
    // shows the race's name that far to the right.
    void add_name_row(const shared_wstring_t& name, gameid::RACE_ID race, const Info::raceinf_t* record,
                      const wide_anchor_t& at);
    // The movement value, the movement pair (both on one row when compact)
    // and, unless the efficacy-1 flag is set (then its text alone), half
    // the movement range; each against its compared value.
    void add_movement_rows(Data::small_status_t pair, Data::small_status_t compared_pair, std::int32_t range,
                           std::int32_t compared_range, std::int32_t value, std::int32_t compared_value,
                           bool efficacy_1, bool compact, const wide_anchor_t& at);
    // The header and the names of the non-zero passives on the next row,
    // apart by the race's separator; with a context each name is an ability
    // entry (0x50000 + n) with a menu of its own. Without a name written,
    // the dim (0, 25).
    void add_passive_list(const std::vector<Info::ABILITY_ID>& passives, gameid::RACE_ID race,
                          const Info::raceinf_t* record, help_layout_t* context, const cell_anchor_t& at);
    // The race label, and the race's name below it.
    void add_race_row(gameid::RACE_ID race, const cell_anchor_t& at);
    // The two valet values (each left out when it is valet_value_none) and
    // the owner's text, right-aligned, when given; the rows start half a
    // row higher with an owner.
    static constexpr std::int32_t valet_value_none = static_cast<std::int32_t>(0x80000000u);
    void add_valet_rows(std::int32_t first, std::int32_t second, const shared_wstring_t* owner,
                        const wide_anchor_t& at);

    // The condition affinities of a unit: its passives of efficacy 45 and
    // those of efficacy 65.
    struct affinity_passives_t {
        Data::passive_range_t first;
        Data::passive_range_t second;
    };
    // The grid of the listed conditions (display byte negative) in their
    // sort order from (x + 0.5, y + 0.5), one step apart: each the
    // condition's icon and, the label offset further, its level's text (14,
    // level) in the level's colour: -1 low, 1 high, 0 plain, 2 the
    // standout pair; with comparison, a compared level below the shown one
    // rises, above it falls, equal is dim. The compared levels are the
    // shown ones when the same passives are given twice.
    void add_affinity_grid(const affinity_passives_t& shown, const affinity_passives_t& compared, bool compare,
                           const cell_anchor_t& at, widget::vector2_t label_offset, widget::vector2_t step);
    // The grid with the label one row below and a step of 1.1 cells.
    void add_affinity_row(const affinity_passives_t& shown, const affinity_passives_t& compared, bool compare,
                          const cell_anchor_t& at);

protected:
    status_rows_t(const std::shared_ptr<status_rows_t>& self, group_t* group) : text_viewer_ex(self, group) {}

private:
    // A right-aligned text, like a number.
    void add_text_list_cell(float column, float row, const shared_wstring_t& text, std::uint32_t colour);
    // The difference marker and the compared value, when they differ.
    void add_difference(float column, float row, std::int32_t shown, std::int32_t compared);

    // The skill list being written.
    struct skill_list_t {
        float x = 0, row = 0;
        std::uint32_t rows = 0;
        help_layout_t* context = nullptr;
        std::vector<help_t*> entries;
    };
    skill_list_t list_;
};

class base_status_viewer_t : public status_rows_t, public has_group_t<base_status_viewer_t, 1> {
protected:
    // Joins the status stack.
    explicit base_status_viewer_t(const std::shared_ptr<base_status_viewer_t>& self);
};

class helped_status_viewer_t : public base_status_viewer_t {
public:
    using screen_menu_t = widget::Menu::base_menu_t<void, void>;

    ~helped_status_viewer_t() override;

    // Follows the panel's observables (once per observables: a viewer shown
    // again is not subscribed twice), then shows the panel as every panel
    // does.
    void show() override;

    // Detaches what the page attached (a new page token), forgets the shown
    // unit, drops the help entries and the help order, and empties the
    // panel but its frame: true when the panel's cells were there to go,
    // false when the panel has not been made yet.
    bool clear() override;

    // Clears the page and shows the unit's: while the panel has not been
    // made yet only the key is kept, and the first show replays it through
    // set_unit; key 0 leaves the page empty. Under the area suppression
    // token the page has no selectable sections. The flag offers empty
    // equipment slots.
    void show_unit(gameid::UNIT_ID key, bool empty_slot);

    // The highlighted fusion candidates; both only clear the page here.
    virtual void on_candidate2(const std::shared_ptr<const Data::synthesize_candidate2_t>& candidate);
    virtual void on_candidate1(const std::shared_ptr<const Data::synthesize_candidate1_t>& target,
                               gameid::SKILL_ID skill);
    // How the viewer shows a highlighted unit.
    virtual void set_unit(gameid::UNIT_ID key) = 0;
    // Whether left and right in the screen's unit list enter the page's
    // areas; true here.
    virtual bool allows_area_entry() const { return true; }

    // Clears every live helped viewer, then reports no widget to the
    // widget-menu registry: the null widget leads the top-level stack.
    static void refresh_all();
    // Puts the cursor on the row the help id names in the newest live
    // viewer: a negative direction the first row, otherwise the id's row
    // (not for the master entry, whose menu is the unit list's). Modes 1
    // and 2 first bring the menu to the front of the top-level stack; mode
    // 2 also gives it the input focus when the cursor auto-move is on.
    // False when the id is 0, no viewer lives, the viewer has no such
    // entry, its menu is gone or empty, or the menu is no toolkit menu.
    static bool focus_entry(HELP_ID id, std::int32_t direction, HELP_MODE mode);

    // The build context of a page for the unit being shown: the screen's
    // unit list from the newest live help target (expired ones go on the
    // way) with its rules, else the first live widget menu without rules;
    // the list's listeners lapse with the page token. Makes the page's
    // help entries. Null without a live bridge.
    std::unique_ptr<help_layout_t> begin_areas();
    // Links the built page's areas (their default handlers, the passives'
    // chain, the vertical and horizontal links and the unit list's
    // handler), then reports the unit list, else the first area, to the
    // top-level stack.
    void link_areas(help_layout_t& context);

    gameid::UNIT_ID shown_unit() const noexcept { return shown_; }
    gameid::UNIT_ID origin_unit() const noexcept { return origin_; }
    // The key a show_unit stored before the panel was made; none once the
    // first content was made.
    const gameid::UNIT_ID* pending_unit() const noexcept { return pending_.get(); }
    const std::shared_ptr<helps_t>& helps() const noexcept { return helps_; }
    const std::shared_ptr<help_order_t>& help_order() const noexcept { return help_order_; }
    std::weak_ptr<const void> page_token() const { return page_token_; }
    std::shared_ptr<const Data::synthesize_candidate1_t> candidate_target() const { return candidate_target_.lock(); }
    gameid::SKILL_ID candidate_skill() const noexcept { return candidate_skill_; }

protected:
    // Joins the status stack and the helped-viewer list.
    explicit helped_status_viewer_t(const std::shared_ptr<helped_status_viewer_t>& self);

    // How every page begins: the key goes into the pending holder while it
    // exists, the page is cleared, and unless the panel has not been made
    // yet or the key is 0 (false: the page stays empty) it becomes the
    // shown unit.
    bool start_page(gameid::UNIT_ID key);

    // Makes the panel, then replays a pending non-zero key through set_unit.
    void create_content(keep_list_t& keep) override;

private:
    // What the observer does with a highlighted entry.
    void on_highlighted(const hot_inf_t& record);

    std::unique_ptr<gameid::UNIT_ID> pending_;
    gameid::UNIT_ID shown_ = 0;
    gameid::UNIT_ID origin_ = 0;
    std::shared_ptr<std::int32_t> page_token_;
    std::shared_ptr<helps_t> helps_;
    std::shared_ptr<help_order_t> help_order_;
    std::weak_ptr<const Data::synthesize_candidate1_t> candidate_target_;
    gameid::SKILL_ID candidate_skill_ = 0;
    std::weak_ptr<observables_t> followed_;
};

// An area of a page: the help menu of a selectable section (or the unit
// list's menu), held weakly.
using area_t = std::weak_ptr<menu2::CMenu2>;

// Reports a usable area (a live menu with items) to the top-level stack
// without synchronising; direction -1 puts its cursor on the first item, +1
// on the last, 0 leaves it; with the cursor auto-move on the menu also
// takes the input focus. False when the area is not usable.
bool focus_area(const area_t& area, std::int32_t direction);
// focus_area on a, else on b.
bool focus_either(const area_t& a, const area_t& b, std::int32_t direction);
// focus_area with direction 0 on a, b, c and d in turn until one succeeds.
bool focus_first_of_four(const area_t& a, const area_t& b, const area_t& c, const area_t& d);
// Reports the first usable area of the list, its cursor unchanged.
bool focus_first_usable(const std::vector<area_t>& areas);
// Enters the right-hand groups (the first areas of groups 2, 3 and 4):
// without a help order the leading area, then groups 2, 3 and 4 in turn,
// then the trailing one; with one, the leading area, the groups in the
// order last visited, the others in turn and the trailing area, the first
// usable one taken. Empty areas stand for none.
bool focus_by_help_order(const help_order_t* order, const area_t& leading, const area_t& trailing,
                         const area_t& first_2, const area_t& first_3, const area_t& first_4);

// The camp's status page of the unit: name, level, status, movement,
// affinities, passives, skills, and for party or valet-like races their
// race row, a valet's values, and the equipment. With a build context the
// skill, passive and equipment rows are selectable.
void build_status_page(base_status_viewer_t& viewer, gameid::UNIT_ID key, bool empty_slot, help_layout_t* context);

// A row count from a capacity or tuning value. The rows are counted
// unsigned, so a negative value in the data would pad a list with billions
// of rows: below 0 gives none.
std::uint32_t row_count(std::int64_t value);
// The minimum rows of the unit's skill list: its skill capacity, plus the
// tuning rows (group 0, key 56, default 0) for a party race; row_count of
// the sum.
std::uint32_t skill_list_minimum(bridge_i& bridge, gameid::UNIT_ID key, bool party);

// The camp status screen's panel, in design pixels: 385 from the left at
// the screen panels' top edge (168), 531 wide, and as high as a page of 15
// text lines at the display scale: (15 - s) x 24 + 20 + 1 with s = 2 x 0.2 x
// (scale - 1) + 1.3 clamped to 1.3 .. 1.5. The camp's equipment-slot and
// carried-item screens place their menus by it.
widget::rect_t status_panel_rect();

// The records by their 32-bit identifier (their first field); empty slots
// are left out.
template <typename R>
std::unordered_map<std::int32_t, const R*> index_by_id(const std::vector<const R*>& records) {
    std::unordered_map<std::int32_t, const R*> index;
    for (const R* record : records)
        if (record) index.emplace(record->id, record);
    return index;
}

// The helped viewers in construction order, newest last; expired entries
// go lazily, from either end.
std::deque<std::weak_ptr<helped_status_viewer_t>>& helped_viewers();

// A screen's unit list beside a status viewer, with what its decide and
// cancel rules answer.
struct help_target_t {
    std::weak_ptr<widget::Menu::base_menu_t<void, void>> list;
    const void* identity = nullptr;  // the list's address, by which its records go
    help_layout_t::decide_rule_t decide;
    help_layout_t::cancel_rule_t cancel;
};
std::vector<help_target_t>& help_targets();
// Appended when the screen's unit list is shown.
void add_help_target(const std::shared_ptr<widget::Menu::base_menu_t<void, void>>& list,
                     help_layout_t::decide_rule_t decide, help_layout_t::cancel_rule_t cancel);
// Removes the records of the list and those whose list has gone, keeping
// the order of the rest; called when the screen ends.
void remove_help_targets(const void* identity);

// The area suppression token: while the integer it refers to lives, pages
// are built without selectable sections. The screens that choose an
// equipment slot or list carried items hold it while they run, and so does
// every fusion result viewer while it lives.
std::weak_ptr<std::int32_t>& status_area_suppression();
// The live token, or a new one (value 0) when none lives: every holder
// shares one integer.
std::shared_ptr<std::int32_t> suppress_status_areas();
// The height of a status page's panel at the interface text scale: 15 text
// lines less s of 24 pixels, the frame's 20 and one pixel, with s = 2 x
// 0.2 x (scale - 1) + 1.3 worked out in double precision from the
// single-precision constants and clamped to 1.3 .. 1.5 in single
// precision (349.8 at scale 1).
float status_panel_height();
// The common top edge of the screen panels, in design pixels.
inline constexpr float screen_panel_top = 168.0f;

}  // namespace orvik::UI
