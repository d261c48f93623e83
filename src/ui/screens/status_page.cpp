// The row builders of the status pages.
#include <algorithm>
#include <limits>
#include <memory>

#include "data/enum_texts.h"
#include "data/unit_levels.h"
#include "files/bt_config.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "ui/widget/image_box.h"
#include "data/skill_records.h"
#include "olib/color.h"
#include "olib/program_globals.h"
#include "olib/text_format.h"
#include "ui/battle_texts.h"
#include "ui/screens/status_viewer.h"
#include "ui/widget/text_width.h"

namespace orvik::UI {

namespace {

// Interface labels (group 0) and the other groups the page reads.
constexpr std::int32_t label_group = interface_text_group;
// Skills, items, passives and races take their names from this one group, so the builders pass the
// id itself as the text index.
constexpr std::int32_t name_group = 2;
constexpr std::int32_t status_group = 5;
constexpr std::int32_t text_larger = 21, text_smaller = 22, text_none = 25, text_rise_marker = 31;
constexpr std::int32_t text_level = 37, text_next_level = 39;
constexpr std::int32_t movement_group = 9;
constexpr std::int32_t affinity_group = 14;
// Tuning key of the extra skill rows of a party race.
constexpr std::int32_t tuning_party_skill_rows = 56;
// Race flags: a party race.
constexpr std::uint8_t status_page_race_party = 0x03;
constexpr std::int32_t text_range = 45, text_no_range = 46, text_passives = 47, text_separator = 48;
constexpr std::int32_t text_separator_alternate = 49, text_movement = 58;
constexpr std::int32_t text_race = 157, text_valet_first = 158, text_valet_second = 159, text_owner = 160;
// Race flags: a valet-like race shows its name; the alternate separator.
constexpr std::uint8_t status_page_race_valet_like = 0x0C;
constexpr std::uint8_t race_alternate_separator = 0x40;
constexpr std::int32_t text_equipment_human = 138, text_equipment_other = 139, text_skills = 149;
// The short form of a label: the second text of its entry.
constexpr std::uint32_t short_form = 1;

// Bytes of an active-skill record the list reads: the hidden bit of the
// flag byte at offset 100, and the special mark of the byte at 105.
constexpr std::uint8_t skill_hidden = 0x40;
// Tested against the 32-bit flags field, where the mark is bit 9, while the hidden bit is tested
// against voice_flags.
constexpr std::uint32_t skill_special = 0x200;
// How much darker a special skill is drawn when it cannot be used.
constexpr float unusable_special_dimming = 0.3f;

// The integer digit test of the gauge column: 0 and below have fewer than
// four digits.
constexpr bool four_digits(std::int32_t value) noexcept { return value >= 1000; }

// Unpacks the colour into fractions of 1 (a byte of 0x80 becomes 128 / 255, about 0.502), lowers
// the lightness by the dimming constant and packs it again. Alpha is handed through the conversion
// with the other channels. add_skill_row uses it so that a special skill that cannot be used keeps
// its hue and still differs from an ordinary dim one.
std::uint32_t darker(std::uint32_t argb) {
    const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
    color::hsla_t hsla = color::clamp_and_hsv(channel(16), channel(8), channel(0), channel(24));
    hsla.l -= unusable_special_dimming;
    return globals::color_to_argb(hsla);
}

// The entry, inserted unless its key is taken; none then.
template <typename Entry, typename... A>
help_t* make_help(help_layout_t& context, HELP_ID id, A&&... arguments) {
    // The key is looked up before the entry is built, so a taken id costs no allocation and leaves
    // the existing entry as it was. Callers must test the result before they list it or open a
    // menu on it.
    if (!context.helps || context.helps->find(id)) return nullptr;
    return context.helps->insert(std::make_unique<Entry>(id, std::forward<A>(arguments)...));
}

// A unit's affinity level by condition: the values of its passives, each
// truncated toward zero, added for each condition a passive names, then
// clamped to -1 .. 2.
std::unordered_map<std::int32_t, std::int32_t> affinity_levels(const base_status_viewer_t::affinity_passives_t& set) {
    // Truncating before adding matters: two passives of 1.9 on one condition give 1 + 1 = 2, not
    // 3. A passive that names the same condition in two of its four fields counts twice, and a
    // field of 0 names none.
    std::unordered_map<std::int32_t, std::int32_t> levels;
    for (const Data::passive_range_t& range : {set.first, set.second})
        for (auto it = range.first; it != range.second; ++it) {
            const Info::Passive::passiveinf_t* passive = it->second;
            if (!passive) continue;
            const auto value = static_cast<std::int32_t>(passive->value);
            for (const std::int32_t condition : {passive->a, passive->b, passive->c, passive->d})
                if (condition != 0) levels[condition] += value;
        }
    // The clamp waits until the sums are complete. With +3 and then -1 the sum is 2 and stays 2;
    // clamping after each step would give 2 - 1 = 1.
    for (auto& [condition, level] : levels) level = std::clamp(level, -1, 2);
    return levels;
}

// A condition that no passive names has no entry in the map and reads as level 0. The lookup uses
// find, so it adds nothing to the map.
std::int32_t level_of(const std::unordered_map<std::int32_t, std::int32_t>& levels, std::int32_t condition) {
    const auto it = levels.find(condition);
    return it == levels.end() ? 0 : it->second;
}

}  // namespace

// Unlike the text cells of the labels, this one ends at the given column instead of starting
// there, which suits a text of unknown length beside the value column.
void status_rows_t::add_text_list_cell(float column, float row, const shared_wstring_t& text,
                                       std::uint32_t colour) {
    (void)add_cell(root(), origin(), column, row, text, colour, palette_[edge_entry], align_right, nullptr);
}

// Draws nothing for equal values, so a caller without a real comparison can pass the same value
// twice. Otherwise the compared value is written to the right of the shown one: 120 shown against
// 150 compared gives the "larger" text and 150 in the rise colour. The column is that of the shown
// value, and the offsets are added here.
void status_rows_t::add_difference(float column, float row, std::int32_t shown, std::int32_t compared) {
    if (shown == compared) return;
    const bool larger = compared > shown;
    const std::uint32_t colour = palette_[larger ? page_colour::rise : page_colour::fall];
    (void)add_text_cell(column + 0.25f, row, bt_text(label_group, larger ? text_larger : text_smaller), colour);
    (void)add_number_cell(column + 3.1f, row, compared, colour);
}

// A negative next means that there is no next level to announce; 0 still counts as one. The label
// is shortened and the level moved to a fixed 2.5 columns when the second pair has to fit on the
// same row.
void status_rows_t::add_level_row(std::int32_t level, std::int32_t next, const level_anchor_t& at) {
    const bool with_next = next >= 0;
    const shared_wstring_t label =
        with_next ? bt_text(label_group, text_level, short_form) : bt_text(label_group, text_level);
    (void)add_text_cell(at.x, at.y, label, palette_[page_colour::label]);
    (void)add_number_cell(with_next ? at.x + 2.5f : at.x + at.level_offset, at.y, level, palette_[page_colour::value]);
    if (!with_next) return;
    // The second pair is placed from d, the anchor moved by extra_offset when that is not 0. With
    // x = 8, level_offset = 8 and extra_offset = 1, d is 9 and the second label starts at 8 - 5 +
    // 9 = 12.
    const float d = at.extra_offset != 0.0f ? at.x + at.extra_offset : at.x;
    (void)add_text_cell(at.level_offset - 5.0f + d, at.y, bt_text(label_group, text_next_level),
                        palette_[page_colour::label]);
    (void)add_number_cell(at.next_offset + d, at.y, next, palette_[page_colour::value]);
}

// Writes four rows of label and value, then lays the optional parts over the same rows:
// differences when compared is given, current gauges on the first two rows when current is given,
// and a marker on the four rows when rise_marker is set. The labels are texts 1 to 4 of the group,
// hence i + 1, while values is indexed from 0.
void status_rows_t::add_status_rows(const status_values_t& values, const status_values_t* compared,
                                    const gauge_pair_t* current, bool rise_marker, const wide_anchor_t& at) {
    const float value_column = at.x + at.width;
    for (std::int32_t i = 0; i < 4; ++i) {
        const float row = at.y + static_cast<float>(i);
        (void)add_text_cell(at.x, row, bt_text(status_group, i + 1), palette_[page_colour::label]);
        (void)add_number_cell(value_column, row, static_cast<std::int32_t>(values[i]), palette_[page_colour::value]);
    }
    if (compared)
        for (std::int32_t i = 0; i < 4; ++i)
            add_difference(value_column, at.y + static_cast<float>(i), static_cast<std::int32_t>(values[i]),
                           static_cast<std::int32_t>((*compared)[i]));
    // The gauge numbers stand to the left of the maximum already written in the value column, with
    // a slash between them.
    if (current) {
        const float gauges[2] = {current->first, current->second};
        float column = value_column - 3.0f;
        // Both rows share one column, chosen from the first gauge and its maximum alone. With the
        // value column at 9.5 the current values go to 6.5, or to 5.5 once either number reaches
        // 1000, which leaves room for the fourth digit.
        if (four_digits(static_cast<std::int32_t>(values[0])) || four_digits(static_cast<std::int32_t>(gauges[0])))
            column -= 1.0f;
        for (std::int32_t i = 0; i < 2; ++i) {
            const float row = at.y + static_cast<float>(i);
            const float maximum = values[i];
            // A gauge at a fifth of its maximum or less gets the warning colour: with a maximum of
            // 500 that is 100 and below. A maximum of 0 is left out, since 0 <= 0 would otherwise
            // mark a gauge the unit does not have.
            const bool low = maximum != 0.0f && gauges[i] <= 0.2f * maximum;
            add_text_list_cell(column + 0.75f, row, shared_wstring_t(u"/"), palette_[page_colour::value]);
            (void)add_number_cell(column, row, static_cast<std::int32_t>(gauges[i]),
                                  palette_[low ? page_colour::warning : page_colour::value]);
        }
    }
    if (rise_marker) {
        // Both texts are data: only the checked formatter reads them.
        shared_wstring_t marker;
        (void)format_counted_string(marker, bt_text(label_group, text_rise_marker).view(),
                                    bt_text(label_group, text_larger).view());
        for (std::int32_t i = 0; i < 4; ++i)
            (void)add_text_cell(value_column + 0.5f, at.y + static_cast<float>(i), marker, palette_[page_colour::rise]);
    }
}

// Runs the three steps of a list in their required order: begin_list sets up list_, add_skill_row
// appends to it, and end_list pads it, opens its menu and resets it. The steps share their
// position and count through list_, so two lists cannot be built at the same time.
void status_rows_t::add_skill_list(const std::vector<Data::skill_entry_t>& all,
                                   const std::vector<Data::mastered_active_t>& usable,
                                   std::uint32_t minimum_rows, const Info::raceinf_t* race, bool header_off,
                                   help_layout_t* context, const cell_anchor_t& at) {
    begin_list(header_off, context, at);
    for (const Data::skill_entry_t& entry : all) {
        // A usable entry is matched through the first record of its range. The test for an empty
        // range must come first, because first may not be dereferenced when it equals last.
        const bool can_use = std::any_of(usable.begin(), usable.end(), [&](const Data::mastered_active_t& u) {
            return u.first != u.last && u.first->id == entry.skill;
        });
        add_skill_row(entry.skill, can_use, race, false);
    }
    end_list(minimum_rows);
}

void status_rows_t::begin_list(bool header_off, help_layout_t* context, const cell_anchor_t& at) {
    // Replaces the whole state, so the count and the collected help entries start from nothing
    // whatever an earlier list left.
    list_ = skill_list_t{at.x, at.y, 0, context, {}};
    // Without the header the first skill stands on the anchor row itself; with it the skills start
    // one row lower. The header is not counted in rows, so it does not use up a part of the
    // minimum.
    if (header_off) return;
    (void)add_text_cell(at.x, list_.row, bt_text(label_group, text_skills), palette_[page_colour::label]);
    list_.row += 1.0f;
}

// Appends one skill to the list opened by begin_list. A skill without a record or with the hidden
// bit returns before the row and the count move, so it leaves no gap and end_list may fill its
// place with a "none" row.
void status_rows_t::add_skill_row(gameid::SKILL_ID skill, bool usable, const Info::raceinf_t* race,
                                  bool compare) {
    const std::span<const Info::Active::activeinf_t> records = Info::Active::find_activeinf(skill);
    if (records.empty()) return;
    const Info::Active::activeinf_t& record = records.front();
    if (record.voice_flags & skill_hidden) return;
    const bool special = (record.flags & skill_special) != 0;
    // For a usable skill the compare colour wins over the special one. For one that cannot be used
    // compare has no effect: the choice is between the darkened special colour and the plain dim
    // one.
    const std::uint32_t colour = usable ? palette_[compare ? page_colour::rise
                                                   : special ? page_colour::special
                                                             : page_colour::value]
                                 : special ? darker(palette_[page_colour::special])
                                           : palette_[page_colour::dim];
    widget::rect_t rect;
    // The rectangle of the written name becomes the area of the help entry, so an entry is made
    // only when the cell was really written.
    const bool written = add_text_cell(list_.x, list_.row, bt_text(name_group, skill), colour, &rect);
    if (written && list_.context) {
        // The help id is numbered by the drawn row, not by the skill, because focus_entry takes
        // the low 16 bits of an id as the menu row to select. Hidden skills do not advance the
        // number.
        const auto index = static_cast<std::int32_t>(list_.rows);
        if (help_t* help =
                make_help<active_help_t>(*list_.context, help_id(help_kind::active, index), rect, skill, index))
            list_.entries.push_back(help);
    }
    const shared_wstring_t icon = Info::icon_of_element(record.element, race);
    // The icon goes one column left of the name, so names line up whether or not they have an
    // icon.
    if (icon.length() > 0) (void)add_text_cell(list_.x - 1.0f, list_.row, icon, palette_[page_colour::value]);
    list_.row += 1.0f;
    ++list_.rows;
}

// Pads a short list with dim "none" rows: 3 skills with a minimum of 5 get two of them, and a list
// at or above the minimum gets none. Padding rows have no help entry. The menu is opened after the
// last skill, when the collected entries are complete.
void status_rows_t::end_list(std::uint32_t minimum_rows) {
    for (; list_.rows < minimum_rows; ++list_.rows, list_.row += 1.0f)
        (void)add_text_cell(list_.x, list_.row, bt_text(label_group, text_none), palette_[page_colour::dim]);
    if (list_.context) (void)open_group_menu(*list_.context, list_.entries, HELP_RIGHT{1});
    // Drops the raw context pointer, which the list does not own and which may be gone by the time
    // the next list begins.
    list_ = skill_list_t{};
}

// Lists the filled slots without gaps, then optionally one selectable empty slot, then dim rows up
// to the total. Rows and slots are counted apart: the row numbers the help id, the slot is what
// the help entry uses to name the item.
void status_rows_t::add_equipment_list(gameid::UNIT_ID key, gameid::RACE_ID race, bridge_i& bridge,
                                       bool empty_slot, help_layout_t* context, const cell_anchor_t& at) {
    const bool human_race = race >= 1 && race <= 255;
    (void)add_text_cell(at.x, at.y, bt_text(label_group, human_race ? text_equipment_human : text_equipment_other),
                        palette_[page_colour::label]);
    float row = at.y + 1.0f;
    std::uint32_t rows = 0;
    std::vector<help_t*> entries;
    // With a null context or a key of 0 the texts are still drawn, but no help entries are made.
    const bool selectable = context && key != 0;
    const std::int32_t slots = bridge.equip_slot_count(key);
    for (std::int32_t slot = 0; slot < slots; ++slot) {
        const gameid::ITEM_ID item = bridge.equip_item(key, slot);
        // An empty or flagged slot takes no row. With items in slots 0 and 2 and nothing in slot
        // 1, the second item stands on row 1 but keeps ITEM_INDEX 2.
        if (item == 0 || bridge.equip_slot_flag(key, slot, 0) != 0) continue;
        widget::rect_t rect;
        const bool written = add_text_cell(at.x, row, bt_text(name_group, item), palette_[page_colour::value], &rect);
        const HELP_ID id = help_id(help_kind::item, static_cast<std::int32_t>(rows));
        if (written && selectable)
            if (help_t* help = make_help<item_help_t>(*context, id, rect, CHAR_ID{key}, ITEM_INDEX{slot}))
                entries.push_back(help);
        const shared_wstring_t icon = Info::item_icon_tag(item);
        if (icon.length() > 0) (void)add_text_cell(at.x - 1.0f, row, icon, palette_[page_colour::value]);
        row += 1.0f;
        ++rows;
    }
    // The result is used as a plain number here: how many rows the list is filled up to.
    const auto total = static_cast<std::uint32_t>(bridge.equip_flags(key));
    // With a total of 4 and one item, the offered slot raises the count from 1 to 3 and a single
    // dim row follows. Once the items reach the total, no slot is offered.
    if (empty_slot && selectable && rows < total) {
        // The empty slot on offer takes one row and counts two.
        widget::rect_t rect;
        (void)add_text_cell(at.x, row, bt_text(label_group, text_none), palette_[page_colour::value], &rect);
        const auto index = static_cast<std::int32_t>(rows);
        if (help_t* help = make_help<item_help_t>(*context, help_id(help_kind::item, index), rect, CHAR_ID{key},
                                                  ITEM_INDEX{index}))
            entries.push_back(help);
        row += 1.0f;
        rows += 2;
    }
    for (; rows < total; ++rows, row += 1.0f)
        (void)add_text_cell(at.x, row, bt_text(label_group, text_none), palette_[page_colour::dim]);
    // Opened whenever there is a context, even if no entry was collected.
    if (context) (void)open_group_menu(*context, entries, HELP_RIGHT{3});
}

// Writes the element icon and the name as one text, so the name follows the icon directly. A null
// record is looked up by race; if that finds none the text stays empty, and for race 0 only the
// icon is written.
void status_rows_t::add_name_row(const shared_wstring_t& name, gameid::RACE_ID race,
                                 const Info::raceinf_t* record, const wide_anchor_t& at) {
    if (!record) record = Info::find_raceinf(race);
    std::u16string text;
    if (record) {
        const shared_wstring_t icon = Info::icon_of_element(record->element, nullptr);
        text.append(icon.view());
        if (race != 0) text.append(name.view());
    }
    (void)add_text_cell(at.x, at.y, shared_wstring_t(text), palette_[page_colour::value]);
    // A width of 0 turns the race name off. build_status_page does this and shows the name of a
    // valet-like race through add_race_row instead.
    if (at.width > 0.0f && record && (record->flags & status_page_race_valet_like))
        (void)add_text_cell(at.x + at.width, at.y, bt_text(name_group, race), palette_[page_colour::value]);
}

// Writes the movement value, the pair and the range from top to bottom. Passing the same numbers
// as shown and compared leaves out the differences, as add_difference skips equal values.
void status_rows_t::add_movement_rows(Data::small_status_t pair, Data::small_status_t compared_pair,
                                      std::int32_t range, std::int32_t compared_range, std::int32_t value,
                                      std::int32_t compared_value, bool efficacy_1, bool compact,
                                      const wide_anchor_t& at) {
    const float value_column = at.x + at.width;
    float row = at.y;
    (void)add_text_cell(at.x, row, bt_text(label_group, text_movement), palette_[page_colour::label]);
    (void)add_number_cell(value_column, row, value, palette_[page_colour::value]);
    add_difference(value_column, row, value, compared_value);
    row += 1.0f;
    const std::int32_t shown[2] = {pair.pair_first, pair.pair_second};
    const std::int32_t other[2] = {compared_pair.pair_first, compared_pair.pair_second};
    for (std::int32_t j = 0; j < 2; ++j) {
        if (compact) {
            // The compact form puts both halves of the pair on one row: labels at offsets 0 and 3,
            // numbers at 2.25 and 5.25. No differences are drawn, as there is no room between
            // them.
            const float offset = 3.0f * static_cast<float>(j);
            (void)add_text_cell(at.x + offset, row, bt_text(movement_group, j, short_form),
                                palette_[page_colour::label]);
            (void)add_number_cell(at.x + 2.25f + offset, row, shown[j], palette_[page_colour::value]);
            continue;
        }
        (void)add_text_cell(at.x, row, bt_text(movement_group, j), palette_[page_colour::label]);
        (void)add_number_cell(value_column, row, shown[j], palette_[page_colour::value]);
        add_difference(value_column, row, shown[j], other[j]);
        row += 1.0f;
    }
    // The compact branch leaves the loop body before the row moves, so the one row it used is
    // added here.
    if (compact) row += 1.0f;
    // The fixed text takes the place of the range label and number, and the range arguments go
    // unread.
    if (efficacy_1) {
        (void)add_text_cell(at.x, row, bt_text(label_group, text_no_range), palette_[page_colour::value]);
        return;
    }
    (void)add_text_cell(at.x, row, bt_text(label_group, text_range), palette_[page_colour::label]);
    (void)add_number_cell(value_column, row, range / 2, palette_[page_colour::value]);
    // The halves are compared, not the raw ranges, so the mark agrees with the printed numbers: 4
    // and 5 both show as 2 and give no difference.
    add_difference(value_column, row, range / 2, compared_range / 2);
}

// Writes the names one after another on a single row below the header, moving the column by the
// measured width of each text. Nothing wraps to a second row.
void status_rows_t::add_passive_list(const std::vector<Info::ABILITY_ID>& passives, gameid::RACE_ID race,
                                     const Info::raceinf_t* record, help_layout_t* context,
                                     const cell_anchor_t& at) {
    if (!record) record = Info::find_raceinf(race);
    (void)add_text_cell(at.x, at.y, bt_text(label_group, text_passives), palette_[page_colour::label]);
    const float row = at.y + 1.0f;
    const bool alternate = record && (record->flags & race_alternate_separator);
    const shared_wstring_t separator = bt_text(label_group, alternate ? text_separator_alternate : text_separator);
    // Widths in half-cell columns: half of one is a cell.
    const auto advance = [this](const shared_wstring_t& text) {
        // A text measuring 6 half-cells takes 3 columns, and a quarter column of space is added,
        // so the next text starts 3.25 further on.
        return widget::measure_text_auto(font().get(), text) * 0.5f + 0.25f;
    };
    float column = at.x;
    std::int32_t n = 0;
    for (const Info::ABILITY_ID passive : passives) {
        // An id of 0 is skipped before the separator is drawn, so an unused place leaves no stray
        // separator and no gap in the help numbers.
        if (passive == 0) continue;
        if (n > 0 && add_text_cell(column, row, separator, palette_[page_colour::value])) column += advance(separator);
        widget::rect_t rect;
        const shared_wstring_t name = bt_text(name_group, passive);
        if (add_text_cell(column, row, name, palette_[page_colour::value], &rect)) {
            column += advance(name);
            // Each passive opens a menu of its own, unlike skills and equipment, whose entries are
            // gathered into one group menu.
            if (context)
                if (help_t* help = make_help<ability_help_t>(*context, help_id(help_kind::ability, n), rect, passive,
                                                             static_cast<std::uint16_t>(n)))
                    (void)help->open_menu(*context);
        }
        ++n;
    }
    // n counts the ids other than 0, so a list made up of zeros shows "none" just as an empty one
    // does.
    if (n == 0) (void)add_text_cell(at.x, row, bt_text(label_group, text_none), palette_[page_colour::dim]);
}

void status_rows_t::add_race_row(gameid::RACE_ID race, const cell_anchor_t& at) {
    (void)add_text_cell(at.x, at.y, bt_text(label_group, text_race), palette_[page_colour::label]);
    (void)add_text_cell(at.x, at.y + 1.0f, bt_text(name_group, race), palette_[page_colour::value]);
}

// Up to three rows, of which a value of valet_value_none or a null owner leaves one out; the rows
// after it move up. The number 0 is an ordinary value and is shown.
void status_rows_t::add_valet_rows(std::int32_t first, std::int32_t second, const shared_wstring_t* owner,
                                   const wide_anchor_t& at) {
    // The owner row needs space, so the block starts half a row higher and is set tighter. From y
    // = 1 the rows stand at 0.5, 2.0 and 3.0 with an owner, and at 1.0 and 2.75 without.
    float row = owner ? at.y - 0.5f : at.y;
    if (first != valet_value_none) {
        (void)add_text_cell(at.x, row, bt_text(label_group, text_valet_first), palette_[page_colour::label]);
        (void)add_number_cell(at.x + at.width, row, first, palette_[page_colour::value]);
        row += owner ? 1.5f : 1.75f;
    }
    if (second != valet_value_none) {
        (void)add_text_cell(at.x, row, bt_text(label_group, text_valet_second), palette_[page_colour::label]);
        (void)add_number_cell(at.x + at.width, row, second, palette_[page_colour::value]);
        row += 1.0f;
    }
    if (owner) {
        (void)add_text_cell(at.x, row, bt_text(label_group, text_owner), palette_[page_colour::label]);
        add_text_list_cell(at.x + at.width, row, *owner, palette_[page_colour::value]);
    }
}

// Draws a picture and a level text for each listed condition, stepping from cell to cell by the
// given vector, so the same code serves a row, a column or a diagonal. The levels come from
// affinity_levels and thus lie between -1 and 2.
void status_rows_t::add_affinity_grid(const affinity_passives_t& shown, const affinity_passives_t& compared,
                                      bool compare, const cell_anchor_t& at, widget::vector2_t label_offset,
                                      widget::vector2_t step) {
    std::vector<const Info::conditioninf_t*> listed;
    Info::condition_table_t& conditions = Info::condition_table();
    // The cast makes the top bit of the flag byte the sign, so negative means that bit is set and
    // the condition is to be listed.
    for (const Info::conditioninf_t* c = conditions.begin(); c != conditions.end(); ++c)
        if (static_cast<std::int8_t>(c->flags) < 0) listed.push_back(c);
    // The sort is stable, so conditions with the same number keep their order in the table.
    std::stable_sort(listed.begin(), listed.end(), [](const Info::conditioninf_t* a, const Info::conditioninf_t* b) {
        return a->number < b->number;
    });

    const auto shown_levels = affinity_levels(shown);
    // The same object passed twice is recognised by its address, and its levels are copied instead
    // of added up again.
    const auto compared_levels = &shown == &compared ? shown_levels : affinity_levels(compared);
    // The standout pair comes from the other palette than the viewer's.
    const globals::palette_t& normal = globals::InterfacePalette(0);
    const globals::palette_t& light = globals::InterfacePalette(1);
    // The viewer does not say which palette it uses, so its edge colour is compared with that of
    // palette 0 to find out.
    const bool on_normal = palette_[edge_entry] == normal[edge_entry];
    const std::uint32_t standout = on_normal ? light[14] : normal[14];
    const std::uint32_t standout_edge = on_normal ? light[edge_entry] : normal[edge_entry];

    draw::has_children_t* parent = root();
    widget::vector2_t cell{at.x + 0.5f, at.y + 0.5f};
    for (const Info::conditioninf_t* condition : listed) {
        const std::int32_t level = level_of(shown_levels, condition->id);
        std::uint32_t colour = palette_[page_colour::value];
        std::uint32_t edge = palette_[edge_entry];
        if (compare) {
            const std::int32_t other = level_of(compared_levels, condition->id);
            // Rise means that the shown level is above the compared one: 1 shown against 0
            // compared. This is the other way round from add_difference, which uses rise when the
            // compared value is larger. Equal levels are dimmed, and the colours for single levels
            // below do not apply while comparing.
            colour = palette_[other < level ? page_colour::rise : other > level ? page_colour::fall : page_colour::dim];
        } else if (level == -1) {
            colour = palette_[12];
        } else if (level == 1) {
            colour = palette_[13];
        } else if (level == 2) {
            colour = standout;
            edge = standout_edge;
        }
        // Without a root there is nothing to hang a picture on. Pictures are placed in pixels, so
        // the cell position is scaled by the cell size and rounded to whole pixels, while the
        // level text below stays in cell units.
        if (parent) {
            // The byte at 28 of the record names the condition's picture.
            const widget::vector2_t position{Battle::round_half_even(cell.x * cell_width + cell_anchor_x),
                                             Battle::round_half_even(cell.y * cell_height + cell_anchor_y)};
            add_widget(pre_shared::make_shared<widget::image_box_t>(condition->group, position, 1.0f, true, 1.0));
        }
        (void)add_cell(parent, origin(), cell.x + label_offset.x, cell.y + label_offset.y,
                       bt_text(affinity_group, level), colour, edge, align_left, nullptr);
        cell.x += step.x;
        cell.y += step.y;
    }
}

// Puts the level one row below its picture and the pictures 1.1 columns apart, so the third stands
// at the anchor plus 0.5 + 2 * 1.1 = 2.7 columns.
void status_rows_t::add_affinity_row(const affinity_passives_t& shown, const affinity_passives_t& compared,
                                     bool compare, const cell_anchor_t& at) {
    add_affinity_grid(shown, compared, compare, at, widget::vector2_t{0.0f, 1.0f}, widget::vector2_t{1.1f, 0.0f});
}

// Keeps a negative count from wrapping: -1 cast directly would become 4294967295 and keep the
// padding loop of end_list running for that many rows.
std::uint32_t row_count(std::int64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t skill_list_minimum(bridge_i& bridge, gameid::UNIT_ID key, bool party) {
    // Summed in 64 bits so that the tuning value cannot overflow the addition. A capacity of 3
    // with a tuning value of -5 gives -2, which row_count turns into 0.
    std::int64_t minimum = bridge.unit_skill_capacity(key);
    if (party) minimum += btConfig::table().get_int(tuning_party_skill_rows, 0);
    return row_count(minimum);
}

float status_panel_height() {
    constexpr std::int32_t lines = 15;
    if (lines <= 0) return 0.0f;
    // Worked out in double precision from the single-precision constants,
    // then clamped in single precision.
    const double scale = DisplayScale;
    // The deduction grows with the display scale: 1.3 lines at scale 1, 1.4 at 1.25, and 1.5 from
    // scale 1.5 upward. The heights are then (15 - 1.3) * 24 + 21 = 349.8, 347.4 and 345.
    const float s = std::clamp(static_cast<float>(((scale - 1.0) + (scale - 1.0)) * static_cast<double>(0.2f) +
                                                  static_cast<double>(1.3f)),
                               1.3f, 1.5f);
    return (static_cast<float>(lines) - s) * 24.0f + 20.0f + 1.0f;
}

// The panel spans 385 to 916 horizontally. Its height is taken afresh from status_panel_height at
// each call, so the bottom edge follows the display scale.
widget::rect_t status_panel_rect() {
    constexpr float left = 385.0f, width = 531.0f;
    return widget::rect_t{Battle::round_half_even(left), screen_panel_top, left + width,
                          screen_panel_top + status_panel_height()};
}

// Lays the whole page out at fixed anchors, so no block moves when another gets longer. The viewer
// must have been emptied before, as the builders only add. A null context draws the same texts
// without help entries; without a bridge nothing is drawn.
void build_status_page(base_status_viewer_t& viewer, gameid::UNIT_ID key, bool empty_slot, help_layout_t* context) {
    const std::shared_ptr<bridge_i> bridge = viewer.bridge();
    if (!bridge) return;
    const gameid::RACE_ID race = bridge->unit_race(key);
    const Info::raceinf_t* record = Info::find_raceinf(race);
    // A race without a record counts as neither party nor valet-like and gets the layout of the
    // remaining races.
    const bool party = record && (record->flags & status_page_race_party);
    const bool valet_like = record && (record->flags & status_page_race_valet_like);
    const std::vector<Data::mastered_active_t> usable = bridge->unit_skills(key, false);

    viewer.add_name_row(bridge->unit_name(key), race, record, wide_anchor_t{0.5f, -0.25f, 0.0f});
    const Data::level_state_t* progress = bridge->unit_progress(key);
    // A unit without progress data is shown at level 1, and the -1 makes add_level_row leave out
    // the next level.
    viewer.add_level_row(progress ? progress->level.value : 1, progress ? Data::remain_exp(*progress) : -1,
                         level_anchor_t{8.25f, 0.0f, 8.25f, 1.25f, 0.75f});
    viewer.add_status_rows(bridge->unit_status(key), nullptr, nullptr, false, wide_anchor_t{1.25f, 2.15f, 8.25f});
    const Data::small_status_t pair = bridge->unit_movement_pair(key);
    const std::int32_t range = bridge->unit_movement_range(key), value = bridge->unit_movement_value(key);
    // The page compares nothing, so the same values go in on both sides and no difference marks
    // appear.
    viewer.add_movement_rows(pair, pair, range, range, value, value, bridge->unit_has_efficacy_1(key), false,
                             wide_anchor_t{1.25f, 6.55f, 8.25f});
    // The two kinds of affinity passive are looked up apart and become the two ranges that
    // affinity_levels adds into one level per condition.
    const base_status_viewer_t::affinity_passives_t affinities{
        bridge->unit_passives_of(key, Info::Passive::EFFICACY_ID::condition_affinity_add),
        bridge->unit_passives_of(key, Info::Passive::EFFICACY_ID::condition_affinity)};
    viewer.add_affinity_row(affinities, affinities, false, cell_anchor_t{1.25f, 12.45f});
    viewer.add_passive_list(bridge->unit_abilities(key), race, record, context, cell_anchor_t{1.25f, 10.95f});
    // A party unit's skills start near the top. Otherwise they start at row 4, which leaves room
    // for the valet rows at 0.5 and 2.25 in the same column.
    viewer.add_skill_list(bridge->unit_all_skills(key), usable, skill_list_minimum(*bridge, key, party), record,
                          false, context,
                          cell_anchor_t{17.5f, party ? 0.5f : 4.0f});
    if (valet_like) viewer.add_race_row(race, cell_anchor_t{17.5f, 13.175f});
    // The valet serves only as a test for whether the rows apply; the numbers are asked from the
    // bridge by the unit's key.
    if (const Data::valet_t* valet = bridge->unit_valet(key)) {
        (void)valet;
        viewer.add_valet_rows(bridge->valet_parameter_total(key), bridge->unit_point_capacity(key, 0), nullptr,
                              wide_anchor_t{17.5f, 0.5f, 8.0f});
    }
    viewer.add_equipment_list(key, race, *bridge, empty_slot, context, cell_anchor_t{17.5f, party ? 9.175f : 10.0f});
}

}  // namespace orvik::UI
