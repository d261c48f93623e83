/*
 * Fills the help pane, a balloon near the bottom of the design screen, with an explanation of the
 * currently highlighted entry. The viewer follows the highlighted record, and on_highlighted picks
 * an explain method by the record's kind; that method looks up texts and records and adds cells on
 * a grid of columns and rows. Each explanation starts by clearing the pane and draws nothing when
 * clear() returns false. The last unit named by a record stays in unit_, so later skill and item
 * explanations are worked out for it. Skill and item texts share one path, in which effect records
 * become text lines that are merged, counted and drawn in the right half.
 */
#include "ui/screens/help_viewer.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <unordered_set>

#include "data/enum_texts.h"
#include "data/media_records.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "data/unit_status.h"
#include "files/bt_config.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/text_format.h"
#include "ui/battle_texts.h"
#include "ui/bridge.h"

namespace orvik::UI {

namespace {

namespace Active = Info::Active;

// Battle text groups: the labels, the names and descriptions, the effect
// labels, the difficulties.
constexpr std::int32_t label_group = 0, name_group = 2, effect_group = 5, difficulty_group = 10;
// Text list entries: a skill's short name, its description, its element
// name; the effect types' short label; a target's text.
constexpr std::uint32_t entry_first = 1, entry_description = 2, entry_element = 4, entry_effect = 4;

// The labels of the pane.
namespace text {
// Positions in label_group. Those used through format_text (cost_format and valet_count) must hold
// conversions that fit the arguments given here, or the cell comes out empty.
constexpr std::int32_t repeat = 7, range_to = 33, cost = 53, cost_alt = 54, range = 51, target = 52, item_part = 55,
                       held = 141, price = 142, special_mark = 150, learn_at = 162, cost_all = 163, cost_format = 164,
                       before_value = 246, hits_all = 247, after_value = 248, heal_mark = 249, no_item = 250,
                       slot_mark = 251, in_party = 275, valet_count = 276;
}  // namespace text

// The highlighted-entry kinds the pane explains.
namespace kind {
// These values must match what the entries publish: an active skill entry publishes 9, an ability
// entry 10, and a carried item entry 8, which is slot here because it carries an index and an
// owner. Kind item (7) carries an item id instead.
constexpr std::int32_t texts = 2, unit = 3, name = 4, valet = 6, item = 7, slot = 8, skill = 9, ability = 10,
                       difficulty = 11, stock = 14;
}  // namespace kind

// The item category that is a skill's carrier (its cost line and element).
constexpr std::uint32_t carrier_category = 18;
// A valet key's top byte.
constexpr std::uint32_t valet_top_byte = 0x35;
// The tuning value the valet count is set against, and a valet's least
// number of skill rows.
constexpr std::int32_t tuning_valet_limit = 58, tuning_valet_skill_rows = 55;

// Values of a record's efficacy. Damage and heal records produce an effect line; a reference
// produces none itself but names another skill, in its condition field, whose records are read in
// turn.
constexpr std::int32_t kind_damage = 2, kind_heal = 3, kind_reference = 24;
// Has to be tested before the general negative case, or it would be formatted as an ordinary cost
// of 100.
constexpr std::int32_t cost_everything = -100;
// Stored in the target byte in place of a target number: the effect line then shows the skill's
// cost amount rather than the record's modifiers.
constexpr char16_t target_is_cost = u'#';

// The bytes of an active-skill record the texts read, by offset.
std::uint8_t record_byte(const Active::activeinf_t& r, std::size_t offset) {
    // Reading through a byte pointer is allowed for any object, but the offsets below are tied to
    // the record's memory layout: a field added, removed or resized before byte 106 shifts them
    // without a compile error.
    return reinterpret_cast<const std::uint8_t*>(&r)[offset];
}
// The small readers below give names to the offsets, so that a layout change is followed up here
// and not in the text building code.
std::uint8_t effect_type(const Active::activeinf_t& r) { return record_byte(r, 36); }
std::uint8_t effect_flags(const Active::activeinf_t& r) { return record_byte(r, 37); }
std::uint8_t target_type(const Active::activeinf_t& r) { return record_byte(r, 38); }
std::uint8_t target_flags(const Active::activeinf_t& r) { return record_byte(r, 39); }
std::uint8_t value_flags(const Active::activeinf_t& r) { return record_byte(r, 40); }
std::uint8_t race_choice_flags(const Active::activeinf_t& r) { return record_byte(r, 18); }
std::uint8_t mark_flags(const Active::activeinf_t& r) { return record_byte(r, 105); }
std::uint8_t line_flags(const Active::activeinf_t& r) { return record_byte(r, 106); }
std::int32_t record_kind(const Active::activeinf_t& r) { return static_cast<std::int32_t>(r.efficacy); }

// The second mask contains the first. Flag 0x10 therefore writes both the text before and the text
// after the value, while 0x20 alone writes just the one after.
constexpr std::uint8_t effect_text_before = 0x10, effect_text_after = 0x30;
constexpr std::uint8_t target_all = 0x08;
// The race choice is tested before the range, so a record with both bits is shown as a race
// choice. The whole bit changes the unit in those two forms: set, the modifiers are plain numbers;
// clear, they are ratios shown as percentages.
constexpr std::uint8_t value_race_choice = 0x10, value_range = 0x08, value_whole = 0x40;
// line_hidden can be overruled: collect_effects still shows one hidden line when a skill would
// otherwise have no effect line at all.
constexpr std::uint8_t line_hidden = 0x08, line_cost_alt = 0x20;
constexpr std::uint8_t mark_special = 0x02;

bool is_effect(const Active::activeinf_t& r) {
    const std::int32_t k = record_kind(r);
    return k == kind_damage || k == kind_heal;
}

void append(std::u16string& out, const shared_wstring_t& text) { out.append(text.view()); }

// A value rounded half to even and written as a decimal integer, with a
// "+" before a positive one when asked.
void append_number(std::u16string& out, double value, bool plus) {
    // Not a number is caught first because clamping would let it through to the integer
    // conversion, which is undefined for it. Ties go to the even neighbour: 2.5 gives "2" and 3.5
    // gives "4".
    double rounded = std::isnan(value) ? 0.0 : Battle::round_half_even_double(value);
    // The bound lies just inside the 64-bit range (about 9.22e18), so infinities and huge values
    // also convert with a defined result.
    rounded = std::clamp(rounded, -9.2e18, 9.2e18);
    const auto whole = static_cast<long long>(rounded);
    // Tested after rounding: 0.3 becomes "0" and gets no plus. A negative number brings its own
    // minus from to_string.
    if (plus && whole > 0) out.push_back(u'+');
    for (const char c : std::to_string(whole)) out.push_back(static_cast<char16_t>(c));
}

// A battle text used as a format with the checked formatter: a text it
// refuses, or whose conversions do not fit the arguments, is empty.
template <typename... A>
shared_wstring_t format_text(const shared_wstring_t& pattern, const A&... args) {
    shared_wstring_t out;
    (void)format_counted_string(out, pattern.view(), args...);
    return out;
}

// The whole part of a status value, within 32 bits (not a number: 0).
std::int32_t truncate_status(double v) {
    // As in append_number, this must come before the clamp, which does not stop a value that is
    // not a number.
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// -c without overflow for the most negative cost.
std::int32_t negated(std::int32_t c) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(c)); }

// A missing key and a value of another type give the same empty result, so callers need one
// fallback for both.
template <typename T>
std::optional<T> field(const hot_inf_t& record, HOT_FIELD key) {
    const auto it = record.fields.find(key);
    if (it == record.fields.end()) return std::nullopt;
    const T* value = it->second.get_if<T>();
    if (!value) return std::nullopt;
    return *value;
}

// The line ends of a help text; built once for the process.
const std::wregex& line_ends() {
    // The two-character line end is the first alternative, so that "\r\n" counts as one break and
    // not two. The slash is a line end too, which add_skill_description uses to append a line.
    static const std::wregex pattern(L"\r\n|[\r\n/]", std::regex_constants::ECMAScript);
    return pattern;
}

}  // namespace

visiblable_t::group_t& help_panel_stack() { return has_group_t<help_viewer_t, 1>::process_group(); }

template <>
visiblable_t::group_t& has_group_t<help_viewer_t, 1>::process_group() {
    // Built on the first call, so the group can be used whatever the order in which other static
    // objects are initialised.
    static visiblable_t::group_t members;
    return members;
}

help_viewer_t::help_viewer_t(const std::shared_ptr<help_viewer_t>& self, help_flags_t flags)
    : status_rows_t(self, &process_group()), flags_(flags) {
    // Following comes before showing, and flags_ is already set by then, since the callback's
    // explanations read it. The qualified call below skips this class's own show(), which would
    // follow a second time.
    follow();
    if (!shown()) visiblable_t::show();
}

void help_viewer_t::follow() {
    // The callback holds the bare this pointer, so it must not be able to run once the viewer is
    // destroyed.
    follow_highlighted(*this, followed_, [this](const hot_inf_t& record) { on_highlighted(record); });
}

void help_viewer_t::show() {
    follow();
    visiblable_t::show();
}

widget::rect_t help_viewer_t::pane_rect(bool shift_left) {
    // Worked out in double precision from the single-precision constants,
    // each step then kept in single precision.
    const double d = static_cast<double>(DisplayScale) - 1.0;
    // The part of a line taken off the height grows with the display scale and is held between 1.3
    // and 1.5: at scale 1 it is 1.3, at scale 2 the formula gives about 1.7 and the limit makes it
    // 1.5.
    const float s = std::clamp(static_cast<float>((d + d) * 0.20000004768371582 + 1.2999999523162842), 1.3f, 1.5f);
    const float height = (static_cast<float>(pane_lines) - s) * 24.0f + 20.0f + 1.0f;
    // An exact tie, which goes to the even side: the unshifted left edge is 324.
    float left = Battle::round_half_even(324.5f);
    if (shift_left) {
        // The shift is 80 pixels times this factor. At scale 1 it is 80 x 0.625 = 50, which puts
        // the left edge at 274; at scale 2 it is 80 x 0.525 = 42, which gives 282.
        const float t = std::clamp(static_cast<float>(0.625 - d * 0.10000002384185791), 0.525f, 0.625f);
        left = Battle::round_half_even(left - (631.0f - 551.0f) * t);
    }
    // Sets the gap below the pane: 23 pixels at scale 1 (1.15 x 20) and 17 at scale 2 (0.85 x 20).
    // The top is derived from the height, so a taller pane grows upwards.
    const float u = std::clamp(static_cast<float>(1.149999976158142 - d * 0.2999999523162842), 0.85f, 1.15f);
    const float top = Battle::round_half_even((720.0f - height) - u * 20.0f);
    return widget::rect_t {left, top, left + pane_width, top + height};
}

draw::has_children_t* help_viewer_t::make_panel(std::weak_ptr<const void>& frame) {
    // shift_left is read at this moment, when the panel is made.
    auto [root, holder] = open_balloon(pane_rect(flags_.shift_left != 0));
    frame = holder;
    return root;
}

// Splits the text at its line ends, puts each piece on its own row and returns the number of rows
// used, so that a caller can place the next text below. Two separators in a row keep a blank line:
// "a//b" from row 1 fills rows 1, 2 and 3 and returns 3. A separator at the very end adds no row.
std::uint16_t help_viewer_t::add_help_text(const shared_wstring_t& text, float column, float row) {
    const std::u16string_view view = text.view();
    // The regular expression works on wchar_t, so the UTF-16 units are copied over one for one,
    // and back again for each piece. The separators are single units of their own, so a surrogate
    // pair is not split.
    const std::wstring wide(view.begin(), view.end());
    std::vector<std::u16string> lines;
    // The index -1 asks for the pieces between the matches instead of the matches themselves.
    for (std::wsregex_token_iterator it(wide.begin(), wide.end(), line_ends(), -1), end; it != end; ++it) {
        const std::wstring piece = it->str();
        lines.emplace_back(piece.begin(), piece.end());
    }
    // An empty text is one empty line.
    if (lines.empty()) lines.emplace_back();
    const std::uint32_t colour = palette_[page_colour::value];
    for (std::size_t i = 0; i < lines.size(); ++i)
        (void)add_text_cell(column, row + static_cast<float>(i), shared_wstring_t(lines[i]), colour);
    return static_cast<std::uint16_t>(lines.size());
}

// --- the entries -------------------------------------------------------------

void help_viewer_t::on_highlighted(const hot_inf_t& record) {
    // Zero when the record names no unit; the branches that take a unit then leave the remembered
    // one as it is.
    const auto character = static_cast<gameid::UNIT_ID>(record.get_char());
    switch (record.kind) {
    case kind::texts: {
        // Clearing comes before the field is looked up, so a record without texts blanks the pane
        // instead of leaving the previous explanation. Branches without a clear() here call a
        // method that clears for itself.
        if (!clear()) return;
        const std::optional<text_lines_t> texts = field<text_lines_t>(record, hot_texts);
        if (!texts) return;
        float row = 0.0f;
        // Each text starts where the one before ended: after texts of two rows and one row, the
        // third starts at row 3.
        for (const shared_wstring_t& line : *texts) row += add_help_text(line, 0.0f, row);
        return;
    }
    case kind::unit:
        explain_unit(character, record.get_race(), field<REASON_ID>(record, hot_reason).value_or(REASON_ID {0}));
        return;
    case kind::name: {
        // Remembered before clear() can end the branch, so a later skill or slot record still
        // refers to this unit.
        if (character != 0) unit_ = character;
        if (!clear() || character == 0) return;
        const std::shared_ptr<bridge_i> bridge = this->bridge();
        if (bridge) (void)add_text_cell(0.0f, 0.0f, bridge->unit_name(character), palette_[page_colour::value]);
        return;
    }
    case kind::valet:
        if (record.get_valet() == 0) {
            (void)clear();
            return;
        }
        explain_valet(record.get_valet());
        return;
    case kind::item:
        // explain_item does not clear, because explain_slot and explain_stock call it on a pane
        // they have already cleared; this branch has to do it.
        if (!clear()) return;
        if (record.get_item() != 0) explain_item(record.get_item());
        return;
    case kind::slot:
        if (record.get_item_index() == no_item_index) {
            (void)clear();
            return;
        }
        explain_slot(record.get_item_index(), character);
        return;
    case kind::skill:
        // A missing skill becomes 0, for which explain_skill clears the pane and stops.
        explain_skill(field<gameid::SKILL_ID>(record, hot_skill).value_or(0));
        return;
    case kind::ability:
    case kind::difficulty: {
        if (!clear()) return;
        const bool ability = record.kind == kind::ability;
        // Difficulty 0 is a difficulty of its own: only an absent one
        // leaves the pane blank.
        const std::optional<std::int32_t> id = field<std::int32_t>(record, ability ? hot_ability : hot_difficulty);
        if (!id || (ability && *id == 0)) return;
        const std::int32_t group = ability ? name_group : difficulty_group;
        (void)add_text_cell(0.0f, 0.0f, bt_text(group, *id), palette_[page_colour::value]);
        if (const text_holder_t* description = BattleTextService->find(group, *id, entry_description))
            (void)add_help_text(description->wide(), 1.0f, 1.0f);
        return;
    }
    case kind::stock: {
        const std::optional<stock_item_t> stock = field<stock_item_t>(record, hot_stock_item);
        // The pointer handed on points into this local optional, so it is good for the length of
        // the call and must not be kept.
        explain_stock(record.get_item(), stock ? &*stock : nullptr);
        return;
    }
    // A kind the pane does not know blanks it, so that no text about an earlier entry stays up.
    default:
        (void)clear();
        return;
    }
}

// --- skills and items --------------------------------------------------------

void help_viewer_t::add_skill_description(std::int32_t id, records_t records, std::uint32_t variant,
                                          const shared_wstring_t& extra) {
    const std::uint32_t value = palette_[page_colour::value];
    // A variant with no text of its own falls back to the plain name. Skills ask for variant 5,
    // items pass 0 and go straight to the plain name.
    shared_wstring_t name = variant != 0 ? bt_text(name_group, id, variant) : shared_wstring_t();
    if (name.view().empty()) name = bt_text(name_group, id);
    (void)add_text_cell(1.0f, 0.0f, name, value);

    std::u16string description(bt_text(name_group, id, entry_description).view());
    if (!extra.view().empty()) {
        // The slash is one of the line ends add_help_text splits at, so the extra text starts on a
        // new row under the description.
        description.push_back(u'/');
        description.append(extra.view());
    }
    (void)add_help_text(shared_wstring_t(description), 1.0f, 1.0f);

    // Must come before the return below: effects_ outlives the call, and the lines of the previous
    // skill would otherwise be there when the next one is collected.
    effects_.clear();
    if (records.empty()) return;
    const std::shared_ptr<bridge_i> bridge = this->bridge();
    // Used by add_effect_line to choose between two modifiers. Without a bridge it is 0, which
    // chooses the second.
    race_ = bridge ? bridge->unit_race(unit_) : 0;
    // Set just for the collecting, since it points into the caller's records, and reset right
    // after. Through it a cost line met in a referenced skill shows the amount of the skill being
    // explained, not that of the referenced one.
    first_record_ = &records.front();
    collect_effects(records);
    first_record_ = nullptr;

    for (std::size_t i = 0; i < effects_.size(); ++i) {
        const effect_piece_t& piece = effects_[i];
        shared_wstring_t line(piece.text);
        // Equal lines take one row with their count: three identical effects give a single line
        // ending in 3.
        if (piece.count != 1)
            line = format_text(shared_wstring_t(u"(%s[])%s%u"), std::u16string_view(piece.text),
                               bt_text(label_group, text::repeat).view(), piece.count);
        (void)add_text_cell(19.0f, static_cast<float>(i), line, value);
    }
}

// Walks the skill's own records first, then those of referenced skills in the order they were met,
// and adds a line for each effect that is not hidden. Relies on the caller having emptied effects_
// and set race_ and first_record_.
void help_viewer_t::collect_effects(records_t records) {
    // The referenced skills are taken over once each: a chain of references
    // that comes back to a skill already met ends there.
    std::unordered_set<gameid::SKILL_ID> visited {records.front().id};
    std::vector<const Active::activeinf_t*> queue;
    const Active::activeinf_t* first_effect = nullptr;
    // The set already holds the skill being explained. If A refers to B and B back to A, B's
    // records are read once and the reference to A adds nothing, so the walk ends.
    const auto visit = [&](const Active::activeinf_t& r) {
        if (is_effect(r)) {
            (void)add_effect_line(r, false);
            if (!first_effect) first_effect = &r;
        } else if (record_kind(r) == kind_reference && visited.insert(r.condition).second) {
            for (const Active::activeinf_t& taken : Active::find_activeinf(r.condition)) queue.push_back(&taken);
        }
    };
    for (const Active::activeinf_t& r : records) visit(r);
    // Visiting can append to the queue and move its storage, so the loop goes by index and reads
    // the size again at each step; iterators would become invalid.
    for (std::size_t i = 0; i < queue.size(); ++i) visit(*queue[i]);
    // If every effect was hidden, the first one met is shown after all, so a skill that has
    // effects does not appear to have none.
    if (effects_.empty() && first_effect) (void)add_effect_line(*first_effect, true);
}

// Builds one effect as text: target name, marks, a space, then the value in one of four forms
// (cost, race choice, range, or percentage with flat part). Returns false when the record is
// hidden and not forced, with effects_ unchanged.
bool help_viewer_t::add_effect_line(const Active::activeinf_t& r, bool forced) {
    if (!forced && (line_flags(r) & line_hidden)) return false;
    const bool heal = record_kind(r) == kind_heal;
    bool sign = true;
    std::u16string out;

    const std::uint8_t type = target_type(r);
    // The number the names are looked up by: '#' stands for 2, 0 takes the record's own effect
    // type, anything else is used as it is. With effect type 4, a target byte of 0 gives 4 and a
    // target byte of 3 gives 3.
    const std::int32_t t = type == target_is_cost ? 2 : type == 0 ? effect_type(r) : type;
    append(out, bt_text(effect_group, t, entry_effect));
    if (effect_flags(r) & effect_text_before) append(out, bt_text(label_group, text::before_value));
    // A heal on its own effect type is marked, and its flat value is shown
    // without a sign.
    const auto heal_mark = [&] {
        // Has to run after the target name is appended and before the value, because it both adds
        // the mark at that place and turns off the plus for the number that follows.
        if (heal && t == effect_type(r)) {
            append(out, bt_text(label_group, text::heal_mark));
            sign = false;
        }
    };

    if (type == target_is_cost) {
        append(out, bt_text(effect_group, t));
        heal_mark();
        out.push_back(u' ');
        const std::int32_t c = first_record_ ? first_record_->amount : r.amount;
        // Three cases, in this order: -100 is the fixed text for everything, -30 passes 30 to the
        // cost format, and 12 is written as "12".
        if (c == cost_everything)
            append(out, bt_text(label_group, text::cost_all));
        else if (c < 0)
            append(out, format_text(bt_text(label_group, text::cost_format), negated(c)));
        else
            append_number(out, c, false);
    } else {
        // Heals leave this label out even when the flag is set.
        if ((target_flags(r) & target_all) && !heal) append(out, bt_text(label_group, text::hits_all));
        append(out, bt_text(effect_group, t));
        heal_mark();
        out.push_back(u' ');
        const std::uint8_t flags = value_flags(r);
        const double first = r.modifier[0], second = r.modifier[1];
        if (flags & value_race_choice) {
            // The first modifier needs both the flag bit and a race from 1 to 255; otherwise the
            // second applies. With modifiers 1.5 and 1.0 the line reads "150%" in the first case
            // and "100%" in the second.
            const bool own = (race_choice_flags(r) & 0x01) && race_ >= 1 && race_ <= 255;
            const double w = own ? first : second;
            if (flags & value_whole) {
                append_number(out, w, sign);
            } else {
                append_number(out, w * 100.0, false);
                out.push_back(u'%');
            }
        } else if (flags & value_range) {
            const bool whole = (flags & value_whole) != 0;
            // Neither end has a plus, and the percent sign is written once, after the second: 0.5
            // and 1.0 give "50", the range label, then "100%".
            append_number(out, whole ? first : first * 100.0, false);
            append(out, bt_text(label_group, text::range_to));
            append_number(out, whole ? second : second * 100.0, false);
            if (!whole) out.push_back(u'%');
        } else {
            // Here the first modifier is a ratio and the second a flat amount: 0.5 and 10 give
            // "50%+10". A part that is zero is left out, and with both zero no number is written.
            // The test is made before rounding, so a ratio of 0.001 still shows as "0%".
            const double p = second, q = first * 100.0;
            if (q != 0.0) {
                append_number(out, q, false);
                out.push_back(u'%');
                // A flat amount after a percentage needs its plus even on a marked heal, or the
                // two numbers would run together: "50%+30", while a flat part alone reads "30".
                sign = true;
            }
            if (p != 0.0) append_number(out, p, sign);
        }
    }
    if (effect_flags(r) & effect_text_after) append(out, bt_text(label_group, text::after_value));

    // Compared by the finished text, so records that differ in data but read the same are counted
    // together. The line keeps the place of its first occurrence.
    const auto same =
        std::find_if(effects_.begin(), effects_.end(), [&](const effect_piece_t& piece) { return piece.text == out; });
    if (same != effects_.end())
        ++same->count;
    else
        effects_.push_back({std::move(out), 1});
    return true;
}

// Writes row 4: cost, range and target of the first record, which speaks for the whole skill. Does
// nothing without records, so callers need not check.
void help_viewer_t::add_cost_line(gameid::UNIT_ID unit, records_t records) {
    if (records.empty()) return;
    const Active::activeinf_t& r = records.front();
    const std::uint32_t label = palette_[page_colour::label], value = palette_[page_colour::value];
    const bool alt = (line_flags(r) & line_cost_alt) != 0;
    const std::shared_ptr<bridge_i> bridge = this->bridge();
    // The efficacy that makes the cost 0 is not applied when the record uses the alternative cost
    // label.
    const bool free = !alt && bridge && bridge->unit_has_efficacy_56(unit);
    (void)add_text_cell(1.0f, 4.0f, bt_text(label_group, alt ? text::cost_alt : text::cost), label);
    const std::int32_t c = r.amount;
    // Tested first, so a free skill shows 0 whatever its amount is, a negative or everything cost
    // included.
    if (free)
        (void)add_number_cell(4.5f, 4.0f, 0, value);
    else if (c == cost_everything)
        (void)add_text_cell(3.5f, 4.0f, bt_text(label_group, text::cost_all), value);
    else if (c < 0)
        (void)add_text_cell(3.5f, 4.0f, format_text(bt_text(label_group, text::cost_format), negated(c)), value);
    else
        (void)add_number_cell(4.5f, 4.0f, c, value);
    (void)add_text_cell(12.0f, 4.0f, bt_text(label_group, text::range), label);
    (void)add_text_cell(14.5f, 4.0f, bt_text(name_group, r.impact_range), value);
    (void)add_text_cell(18.0f, 4.0f, bt_text(label_group, text::target), label);
    (void)add_text_cell(20.5f, 4.0f, bt_text(name_group, r.effect_range, entry_first), value);
}

// The icon tag of the skill's element, or an empty text when the element is out of range or has no
// usable image; callers can take an empty result as no element to show.
shared_wstring_t help_viewer_t::element_tag(const Active::activeinf_t& first) const {
    std::int32_t element = first.element;
    // This value means the element of the user's race, taken from the remembered unit, so the same
    // skill can show different icons for different units. A race without a record gives 0, which
    // then goes through the same range check.
    if (element == Info::element_of_race) {
        const std::shared_ptr<bridge_i> bridge = this->bridge();
        const Info::raceinf_t* race = Info::get_raceinf(bridge ? bridge->unit_race(unit_) : 0);
        element = race ? race->element : 0;
    }
    if (element < Info::first_element || element > Info::last_element) return {};
    const imageinf_t* image = Info::find_imageinf(Info::element_image_base + element);
    if (!image || image->code == -1) return {};
    return Info::icon_tag(*image);
}

// Expects a pane that is already cleared and an item that is not 0; the callers see to both.
void help_viewer_t::explain_item(gameid::ITEM_ID item) {
    // The category is the top byte of the id, so 0x12000005 gives 18, a carrier. The cast to
    // unsigned comes first so that an id with the top bit set does not bring sign bits down.
    const std::uint32_t category = static_cast<std::uint32_t>(item) >> 24;
    const records_t records = Active::find_activeinf(item);
    const bool carrier = category == carrier_category;
    add_skill_description(item, records, 0, carrier ? bt_text(label_group, text::item_part) : shared_wstring_t());
    const std::uint32_t label = palette_[page_colour::label], value = palette_[page_colour::value];
    (void)add_text_cell(0.0f, 0.0f, Info::item_icon_tag(item), value);
    // The held count and the cost line both use row 4 from column 1, so just one of them is drawn,
    // and the held count wins.
    if (flags_.show_held_count) {
        (void)add_text_cell(1.0f, 4.0f, bt_text(label_group, text::held), label);
        (void)add_number_cell(4.5f, 4.0f, Data::stock().count(item), value);
    } else if (carrier) {
        // Passes unit 0, so the remembered unit does not decide whether the cost is shown as free.
        add_cost_line(0, records);
    }
    if (!carrier || records.empty()) return;
    const shared_wstring_t tag = element_tag(records.front());
    // Without an icon the element's name is left out as well.
    if (tag.view().empty()) return;
    (void)add_text_cell(28.0f, 4.0f, tag, value);
    shared_wstring_t element = bt_text(name_group, records.front().id, entry_element);
    if (element.view().empty()) element = bt_text(name_group, records.front().id);
    (void)add_text_cell(29.0f, 4.0f, element, value);
}

void help_viewer_t::explain_slot(std::int32_t index, gameid::UNIT_ID unit) {
    // Index and unit are stored even if the pane cannot be cleared. A unit of 0 means the one
    // remembered from before.
    item_index_ = index;
    if (unit != 0) unit_ = unit;
    if (!clear()) return;
    const std::shared_ptr<bridge_i> bridge = this->bridge();
    // Without a bridge the slot counts as empty and the pane shows the text for no item.
    const gameid::ITEM_ID item = bridge ? bridge->equip_item(unit_, index) : 0;
    const std::uint32_t value = palette_[page_colour::value];
    if (item == 0) {
        (void)add_text_cell(0.0f, 0.0f, bt_text(label_group, text::no_item), value);
        return;
    }
    explain_item(item);
    // The bridge needs no check here: item can differ from 0 only when there was one.
    if (flags_.show_slot_mark && bridge->equip_slot_flag(unit_, index, 0) != 0)
        (void)add_text_cell(6.0f, 4.0f, bt_text(label_group, text::slot_mark), value);
}

// The usual item explanation plus a price and held count on row 3, above the row 4 that
// explain_item uses. A null stock record leaves the item explanation alone.
void help_viewer_t::explain_stock(gameid::ITEM_ID item, const stock_item_t* stock) {
    if (!clear() || item == 0) return;
    explain_item(item);
    if (!stock) return;
    const std::uint32_t label = palette_[page_colour::label], value = palette_[page_colour::value];
    (void)add_text_cell(1.0f, 3.0f, bt_text(label_group, text::price), label);
    (void)add_number_cell(5.5f, 3.0f, stock->words[1], value);
    (void)add_text_cell(8.0f, 3.0f, bt_text(label_group, text::held), label);
    (void)add_number_cell(11.5f, 3.0f, stock->words[0], value);
}

void help_viewer_t::explain_skill(gameid::SKILL_ID skill) {
    if (!clear() || skill == 0) return;
    const records_t records = Active::find_activeinf(skill);
    // The variant name is asked for here because this is a skill shown as such; the item path uses
    // the plain name.
    add_skill_description(skill, records, 5, shared_wstring_t());
    const std::shared_ptr<bridge_i> bridge = this->bridge();
    if (!records.empty()) {
        const std::uint32_t label = palette_[page_colour::label], value = palette_[page_colour::value];
        (void)add_text_cell(0.0f, 0.0f, element_tag(records.front()), value);
        if (mark_flags(records.front()) & mark_special)
            (void)add_text_cell(8.0f, 0.0f, bt_text(label_group, text::special_mark), label);
        const Data::level_state_t* progress = bridge ? bridge->unit_progress(unit_) : nullptr;
        // Looked up only when there is progress, and progress can exist only with a bridge, so the
        // bridge is not tested again.
        const Info::Master::masterinf_t* master = progress ? Info::find_masterinf(bridge->unit_race(unit_)) : nullptr;
        if (master) {
            const auto* entry = std::find_if(std::begin(master->skills), std::end(master->skills),
                                             [&](const Info::Master::master_skill_t& s) { return s.skill == skill; });
            // The required level appears just while the unit is below it: with a minimum of 10 it
            // is shown at level 7 and gone at level 10. Skills that are not in the race's list
            // show none.
            if (entry != std::end(master->skills) && progress->skill_level.value < entry->min_level) {
                (void)add_cell(root(), origin(), 31.0f, 4.0f, format_int(entry->min_level), value, palette_[edge_entry],
                               align_right, nullptr);
                (void)add_cell(root(), origin(), 29.5f, 4.0f, bt_text(label_group, text::learn_at), label,
                               palette_[edge_entry], align_right, nullptr);
            }
        }
    }
    // Stands outside the block above because it checks for empty records itself. The unit is
    // passed so that its efficacy can make the cost 0.
    add_cost_line(unit_, records);
}

// --- units -------------------------------------------------------------------

void help_viewer_t::explain_unit(gameid::UNIT_ID unit, gameid::RACE_ID race, REASON_ID reason) {
    // Done before clearing, so the unit is remembered for later records even when nothing can be
    // drawn.
    if (unit != 0) unit_ = unit;
    if (!clear()) return;
    const std::shared_ptr<bridge_i> bridge = this->bridge();
    if (!bridge) return;
    // A race given by the record is kept; it is looked up from the unit only when absent.
    if (unit != 0 && race == 0) race = bridge->unit_race(unit);
    add_name_row(bridge->unit_name(unit), race, Info::find_raceinf(race), wide_anchor_t {0.0f, 0.0f, 0.0f});
    // The top byte of the unit id tells a valet: 0x35000001 is one, 0x01000001 is not.
    const bool valet = (static_cast<std::uint32_t>(unit) >> 24) == valet_top_byte;
    // The two lines below, party membership and the count against the limit, are for valets
    // highlighted with reason 1; every other unit gets the name row alone.
    if (reason != REASON_ID {1} || !valet) return;
    const std::uint32_t value = palette_[page_colour::value];
    if (Data::is_in_party(unit)) (void)add_text_cell(1.0f, 3.0f, bt_text(label_group, text::in_party), value);
    const auto available = static_cast<std::uint32_t>(Data::count_available_valets());
    const std::uint32_t limit = btConfig::table().get_uint(tuning_valet_limit, 0);
    (void)add_text_cell(1.0f, 4.0f, format_text(bt_text(label_group, text::valet_count), available, limit), value);
}

// The current value is floored and held between 0 and the whole status: 45.7 of 120.9 shows 45,
// and 121.5 of 120.9 shows 120. The low mark is taken from the unrounded values, so rounding does
// not switch the warning colour.
help_viewer_t::gauge_cell_t help_viewer_t::gauge_cell(float current, float status) {
    const std::int32_t whole = truncate_status(status);
    const std::int32_t shown = truncate_status(std::floor(current));
    return {shown > whole ? whole : std::max(shown, 0), Data::is_low_ratio(current, status)};
}

// Summarises one valet over the full pane. It leaves unit_ alone, so later skill and slot records
// still refer to the unit remembered before.
void help_viewer_t::explain_valet(Data::VALET_ID key) {
    if (!clear()) return;
    // Read from the party's own data, so the summary is the same in a
    // battle as in the camp.
    const std::shared_ptr<Data::valet_t> valet = Data::find_valet(static_cast<gameid::UNIT_ID>(key));
    if (!valet) return;
    const gameid::RACE_ID race = valet->race;
    const Info::raceinf_t* record = Info::find_raceinf(race);
    const std::array<float, 4> status = valet->compute_parameters();
    const Data::walk_profile walk = valet->compute_status();
    const Data::small_status_t pair {walk[Data::walk_land], walk[Data::walk_water], walk[Data::walk_climb],
                                     walk[Data::walk_water_climb]};
    const std::int32_t movement = valet->sum_efficacy_74();
    const Data::valet_for_battle_t& view = valet->for_battle();
    const double ratios[2] = {view.factor_1, view.factor_2};
    // Holds at most one ability; without an own passive the list stays empty and is passed on as
    // such.
    std::vector<Info::ABILITY_ID> ability;
    if (valet->own_passive() != 0) ability.push_back(static_cast<Info::ABILITY_ID>(valet->own_passive()));
    shared_wstring_t name = valet->custom_name;
    // A valet without a custom name is shown under the name of its race.
    if (name.view().empty()) name = bt_text(name_group, race);

    const std::uint32_t label = palette_[page_colour::label], value = palette_[page_colour::value];
    const auto whole = [&](std::size_t i) { return truncate_status(status[i]); };
    add_name_row(name, race, record, wide_anchor_t {0.0f, 0.0f, 10.0f});
    // Parameters 1 and 2 have a current value, drawn as current, slash, whole on rows 1 and 2. The
    // labels count from 1 but the arrays from 0, hence i - 1.
    for (std::int32_t i = 1; i <= 2; ++i) {
        const auto row = static_cast<float>(i);
        (void)add_text_cell(1.0f, row, bt_text(effect_group, i), label);
        (void)add_number_cell(9.25f, row, whole(i - 1), value);
        const gauge_cell_t gauge = gauge_cell(Data::scale_value(ratios[i - 1], status[i - 1]), status[i - 1]);
        (void)add_number_cell(5.875f, row, gauge.shown, gauge.low ? palette_[page_colour::warning] : value);
        (void)add_cell(root(), origin(), 6.625f, row, shared_wstring_t(u"/"), value, palette_[edge_entry], align_right,
                       nullptr);
    }
    // Parameters 3 and 4 have no current value and share row 3, the second 4.45 columns to the
    // right of the first: labels at columns 1 and 5.45.
    for (std::int32_t i = 3; i <= 4; ++i) {
        const float step = 4.45f * static_cast<float>(i - 3);
        (void)add_text_cell(1.0f + step, 3.0f, bt_text(effect_group, i, 1), label);
        (void)add_number_cell(4.8f + step, 3.0f, whole(i - 1), value);
    }
    add_movement_rows(pair, pair, pair.range, pair.range, movement, movement,
                      valet->has_efficacy(Info::Passive::EFFICACY_ID::flies), true, wide_anchor_t {10.0f, 1.0f, 5.25f});
    const auto minimum = static_cast<std::uint32_t>(btConfig::table().get_int(tuning_valet_skill_rows, 0));
    add_skill_list(valet->base_skills(valet->efficacy_map()), valet->get_skills(), minimum, record, true, nullptr,
                   cell_anchor_t {17.0f, 0.0f});
    add_passive_list(ability, race, record, nullptr, cell_anchor_t {25.25f, 0.0f});
    // The one section that needs the bridge; without it the rest of the summary is still drawn.
    if (const std::shared_ptr<bridge_i> bridge = this->bridge())
        add_equipment_list(static_cast<gameid::UNIT_ID>(key), race, *bridge, false, nullptr,
                           cell_anchor_t {25.25f, 2.0f});
    // Two groups of passives under separate efficacies go into the grid, both read from the valet
    // itself.
    const affinity_passives_t affinities {valet->passives_of(Info::Passive::EFFICACY_ID::condition_affinity_add),
                                          valet->passives_of(Info::Passive::EFFICACY_ID::condition_affinity)};
    add_affinity_grid(affinities, affinities, false, cell_anchor_t {1.0f, 3.25f}, widget::vector2_t {1.1f, 0.0f},
                      widget::vector2_t {2.75f, 0.0f});
}

}  // namespace orvik::UI
