/*
 * Edits a unit's name one grapheme cluster at a time, with a character palette, a command menu and
 * a box that shows the name beside a counter. The constructor reads the initial name, the first
 * entry copies it into the edited one and builds the box, and menu_built adds the palette and runs
 * the first full refresh. Every later edit goes through set_name, which notes what was possible
 * before the change so that refresh recolours the palette and the commands only when that differs.
 * Nothing reaches the unit until confirm writes the name to a valet. The widgets are owned by the
 * state's keep-until-exit list, and the members used to update them are weak, so each use locks
 * them first.
 */
#include "ui/screens/change_name_state.h"

#include <cmath>
#include <string>
#include <utility>

#include "data/unit.h"
#include "files/bt_config.h"
#include "files/grapheme.h"
#include "olib/program_globals.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"
#include "ui/battle_texts.h"
#include "ui/bridge.h"
#include "ui/menu/menu_frame.h"
#include "ui/screens/name_palette.h"
#include "ui/screens/offset_matrix.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace wm = widget::Menu;

namespace {

constexpr float design_width = 1280.0f;
constexpr float design_height = 696.0f;
constexpr float box_height = 24.0f;
constexpr float place_width = 48.0f;
constexpr float top_share = 0.1f, lower_top_share = 0.2f;
constexpr std::uint32_t name_font_size = 24, counter_font_size = 18;
constexpr std::int32_t name_edge_kind = 2;
constexpr std::uint32_t white = 0xFFFFFFFFu;
constexpr std::uint32_t grey = 0xFF666666u;  // lightness 0.4
constexpr float command_left = 108.0f;
// A human's key, and the top byte of a valet's.
constexpr std::uint32_t human_last = 255;
constexpr std::uint32_t valet_top_byte = 0x35;
// Sound requests of the rows.
constexpr std::int32_t sound_deleted = 3;
// The free places of a name show in this colour.
constexpr std::u16string_view free_place_tag = u"[404040]";

// The tuple is expected as the second half of a result pair. Any other parameter gives unit 0,
// which is neither a human's key nor a valet's, so the dialog starts with an empty name.
change_name_param_t tuple_of(const Any::any_t& param) {
    if (const auto* pair = param.get_if<result_pair_t>())
        if (const auto* tuple = pair->second.get_if<change_name_param_t>()) return *tuple;
    return change_name_param_t(CHAR_ID(0), nullptr, false);
}

shared_wstring_t wide_of(std::u16string_view text) {
    return text.empty() ? shared_wstring_t() : shared_wstring_t(text);
}

// The key is made unsigned before the shift so that a set top bit is not spread: 0x35000007 gives
// 0x35.
std::uint32_t top_byte(CHAR_ID unit) { return static_cast<std::uint32_t>(unit) >> 24; }
bool is_human_key(CHAR_ID unit) {
    const auto key = static_cast<std::uint32_t>(unit);
    return key >= 1 && key <= human_last;
}

// The answers are 1 and -1, which leaves 0 free to mean not yet known; menu_built relies on that
// to force a full refresh.
std::int8_t yes_no(bool value) { return value ? 1 : -1; }

void colour_item(wm::choice_item_t& item, bool enabled) {
    item.enabled = enabled;
    item.color = enabled ? white : grey;
}

}  // namespace

change_name_state_t::change_name_state_t(const std::shared_ptr<change_name_state_t>& self,
                                         std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
    : choice_state_t(self, std::move(bridge), param, 1) {
    const change_name_param_t tuple = tuple_of(param);
    unit_ = std::get<0>(tuple);
    keep_ = std::get<1>(tuple);
    lower_ = std::get<2>(tuple);
    const auto key = static_cast<gameid::UNIT_ID>(unit_);
    // When the unit is not found, or its key is of neither sort, the initial name stays empty.
    if (top_byte(unit_) == valet_top_byte) {
        if (const Data::valet_t* valet = this->bridge().unit_valet(key)) initial_name_ = valet->custom_name;
    } else if (is_human_key(unit_)) {
        if (const Data::human_t* human = this->bridge().unit_human(key)) initial_name_ = human->name();
    }
}

change_name_state_t::~change_name_state_t() = default;

// The limit is asked for at each use, while the box keeps the width it had when it was built.
std::int32_t change_name_state_t::max_length() { return btConfig::get_int(config_name_length, 1); }

std::int32_t change_name_state_t::count_graphemes(std::u16string_view text) { return count_grapheme_clusters(text); }

// On a resume the edited name is left as the user had it, and the box from the first entry is
// still held, so only the menu is opened.
std::int32_t change_name_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    if (!resumed) {
        edited_name_ = initial_name_;
        focus_pending_ = true;
        if (keep_) keep_until_exit(keep_);
        build_name_box();
    }
    return decision_open_menu;
}

void change_name_state_t::build_name_box() {
    const std::int32_t length = max_length();
    // The box has room for the limit and three more places, and is centred across the design
    // width. With a limit of 8 it is 11 * 48 = 528 wide and starts at (1280 - 528) / 2 = 376; its
    // top is at 69.6, or 139.2 when lowered.
    const float w = static_cast<float>(length + 3) * place_width;
    const float top = (lower_ ? lower_top_share : top_share) * design_height;
    const float left = (design_width - w) * 0.5f;
    const widget::rect_t rect{left, top, left + w, top + box_height};

    auto box = pre_shared::make_shared<wm::frame_box_t>(rect, 1.0);
    (void)UpdateV2::attach_to_draw(*box);
    auto texts = pre_shared::make_shared<draw::has_children_t>(0);
    // The offset moves the origin to the box's corner, so the two texts are placed relative to the
    // box: the name at its middle, the counter at its bottom right corner.
    texts->set_transform(make_offset_matrix(rect.left, rect.top));
    (void)box->add_child(texts);

    auto name = pre_shared::make_shared<widget::font_text_t>(name_font_size, widget::vector2_t{w * 0.5f, box_height * 0.5f},
                                                            white, 1.0);
    name->set_align(0, 0);
    name->edge_kind = name_edge_kind;
    auto counter =
        pre_shared::make_shared<widget::font_text_t>(counter_font_size, widget::vector2_t{w, box_height}, grey, 1.0);
    counter->set_align(1, 1);
    (void)texts->add_child(name);
    (void)texts->add_child(counter);
    name_text_ = name;
    counter_text_ = counter;
    keep_until_exit(box);
    keep_until_exit(texts);
    keep_until_exit(name);
    keep_until_exit(counter);
}

// Gives the text shown in place of an empty name; the edited name itself stays empty. A unit that
// is found is shown by its race's name. Otherwise a key with a zero top byte is itself taken as
// the race's text id, so key 18 with no human behind it reads text 18, and other keys give no
// text.
shared_wstring_t change_name_state_t::default_name() {
    const auto key = static_cast<gameid::UNIT_ID>(unit_);
    const bool human = bridge().unit_human(key) != nullptr;
    const bool valet = top_byte(unit_) == valet_top_byte && bridge().unit_valet(key) != nullptr;
    if (human || valet) return bt_text(Data::race_name_text_group, static_cast<std::int32_t>(bridge().unit_race(key)));
    if (top_byte(unit_) == 0) return bt_text(Data::race_name_text_group, static_cast<std::int32_t>(unit_));
    return shared_wstring_t();
}

name_availability_t change_name_state_t::availability() const {
    // The four answers are, in order: another character fits, there is something to confirm or
    // delete, the name differs from the initial one, there is something to clear. refresh reads
    // them by these positions, so both must change together.
    const bool has_name = !edited_name_.empty();
    return {yes_no(count_graphemes(edited_name_.view()) < max_length()), yes_no(has_name),
            yes_no(edited_name_.view() != initial_name_.view()), yes_no(has_name)};
}

// The name and the counter are rewritten on each call. The palette and the command rows are
// touched only where an answer differs from the one in before, which must therefore describe the
// state prior to the edit.
void change_name_state_t::refresh(const name_availability_t& before) {
    const name_availability_t after = availability();
    const std::int32_t length = max_length();
    const std::int32_t n = count_graphemes(edited_name_.view());
    if (const auto text = name_text_.lock()) {
        if (edited_name_.empty()) {
            text->set_text(default_name().view());
        } else {
            std::u16string shown(edited_name_.view());
            // A name already longer than the limit (a human's own, or a
            // lowered limit) has no free places.
            if (n < length) {
                // One filler stands for each free place: with a limit of 8 and 3 clusters typed,
                // the colour tag is followed by five fillers.
                const shared_wstring_t filler = bt_text(interface_text_group, name_text::filler);
                shown += free_place_tag;
                for (std::int32_t i = n; i < length; ++i) shown += filler.view();
            }
            text->set_text(shown);
        }
    }
    if (const auto counter = counter_text_.lock()) {
        if (edited_name_.empty())
            counter->set_text(bt_text(interface_text_group, name_text::empty_counter).view());
        else
            counter->set_text_format(u"%d / %d", n, length);
    }
    // The palette turns grey when the name reaches the limit and white when a place is free again.
    // Cells with flag 0x8 keep their own colours.
    if (after[0] != before[0])
        if (const auto palette = palette_.lock()) {
            const std::uint32_t colour = after[0] > 0 ? white : grey;
            for (auto& column : palette->columns)
                for (auto& cell : column.cells)
                    if (!(cell.flags & 0x8u)) cell.colors[0] = cell.colors[1] = cell.colors[2] = colour;
        }
    // One changed answer is enough to recolour all four rows; those whose answer stayed the same
    // get the same colour again. Rows with another id, such as the back entry, are left alone.
    if (after[1] != before[1] || after[2] != before[2] || after[3] != before[3])
        if (const auto menu = command_menu_.lock()) {
            for (const auto& item : menu->items()) {
                if (!item) continue;
                switch (item->user_value_1) {
                case name_row::confirm:
                case name_row::delete_one: colour_item(*item, after[1] > 0); break;
                case name_row::restore: colour_item(*item, after[2] > 0); break;
                case name_row::clear: colour_item(*item, after[3] > 0); break;
                default: break;
                }
            }
            menu->update_layout();
        }
}

void change_name_state_t::set_name(std::u16string text) {
    // This must come before the assignment, or refresh would compare the new name with itself and
    // recolour nothing.
    const name_availability_t before = availability();
    edited_name_ = wide_of(text);
    refresh(before);
}

// Removes the last cluster whole, so a letter followed by a combining mark goes in one step. The
// walk notes the start of each segment and returns true to go on, which leaves the start of the
// last one: for "a", "e" and a combining accent the starts are 0 and 1, and "a" remains.
bool change_name_state_t::delete_last() {
    if (edited_name_.empty()) return false;
    const std::u16string_view name = edited_name_.view();
    std::size_t last = 0;
    (void)GRAPHEME::ForEachSegment(name.data(), static_cast<std::int32_t>(name.size()),
                                   [&](const GRAPHEME::SSEGMENT& s) { return last = static_cast<std::size_t>(s.begin), true; });
    // The kept part is copied into its own string first, because the view points into the name
    // that set_name replaces.
    set_name(std::u16string(name.substr(0, last)));
    return true;
}

// The length limit is not checked here; pick_character does that before it calls.
void change_name_state_t::append(std::u16string_view text) {
    std::u16string name(edited_name_.view());
    name += text;
    set_name(std::move(name));
}

void change_name_state_t::pick_character(std::u16string_view character) {
    // The limit is tested before appending, so at the limit even a character that would join the
    // last cluster is refused. The filler is refused as the first character, since it also marks
    // the free places.
    if (count_graphemes(edited_name_.view()) >= max_length() ||
        (edited_name_.empty() && character == bt_text(interface_text_group, name_text::filler).view())) {
        request_sound(sound_request_refused);
        return;
    }
    append(character);
    request_sound(sound_request_decide);
}

void change_name_state_t::palette_step(double step_seconds) {
    const auto palette = palette_.lock();
    if (!palette) return;
    // The focus asked for on the first entry waits for a step in which time passes and is then
    // given once; a resume does not ask for it again.
    if (focus_pending_ && step_seconds > 0) {
        focus_pending_ = false;
        (void)palette->Focus();
    }
    // Without this test the keys below would also edit the name while something else is on top. If
    // both pairs are pressed in one step, deleting wins.
    if (!palette->IsTop()) return;
    if (KeyPressed(DIApplication, 0x08) || MouseButtonPressed(DIApplication, 2)) {
        request_sound(delete_last() ? sound_deleted : sound_request_refused);
    } else if (KeyPressed(DIApplication, 0x1B) || MouseButtonPressed(DIApplication, 1)) {
        if (const auto menu = command_menu_.lock()) (void)menu->menu().Focus();
    }
}

// Looks the valet up again instead of keeping a pointer from the constructor. Any unit that is not
// a valet is refused and the dialog stays open; otherwise the name is stored before the state goes
// back.
void change_name_state_t::confirm() {
    const auto key = static_cast<gameid::UNIT_ID>(unit_);
    Data::valet_t* valet = top_byte(unit_) == valet_top_byte ? bridge().unit_valet(key) : nullptr;
    if (!valet) {
        request_sound(sound_request_refused);
        return;
    }
    valet->custom_name = edited_name_;
    back_with_sound(param_input_device(param()), sound_request_decide);
}

void change_name_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t&) {
    // A row's id also serves as its label's text id, except for confirm in the lowered dialog,
    // which has a text of its own. The id is what refresh uses to find the row.
    const auto row = [&](std::int32_t id, std::int32_t label, std::function<void()> act) {
        auto item = wm::make_choice_item(interface_label(label), 0,
                                         while_menu_open(*this, [act = std::move(act)](std::int32_t) { act(); }));
        item->user_value_1 = id;
        items.push_back(std::move(item));
    };
    row(name_row::confirm, lower_ ? name_text::confirm_lower : name_row::confirm, [this] { confirm(); });
    row(name_row::delete_one, name_row::delete_one,
        [this] { request_sound(delete_last() ? sound_deleted : sound_request_refused); });
    // The lowered dialog offers no way back to the initial name, so its menu lacks this row and
    // refresh finds none to colour.
    if (!lower_)
        row(name_row::restore, name_row::restore, [this] {
            if (edited_name_.view() == initial_name_.view()) return request_sound(sound_request_refused);
            set_name(std::u16string(initial_name_.view()));
            request_sound(sound_request_decide);
        });
    row(name_row::clear, name_row::clear, [this] {
        // The row's action tests the name itself and does not rely on the row's colour or enabled
        // state.
        if (edited_name_.empty()) return request_sound(sound_request_refused);
        set_name(std::u16string());
        request_sound(sound_request_decide);
    });
}

void change_name_state_t::customize_back_item(wm::choice_item_t& back_item, const Any::any_t&) {
    back_item.text = interface_label(lower_ ? name_text::back_lower : name_row::back);
    back_item.user_value_1 = name_row::back;
}

void change_name_state_t::menu_built(wm::choice_t& menu) {
    command_menu_ = current_menu();
    widget::rect_t rect = menu.get_rect();
    // The width is cut to a whole number before the menu is moved: 300.6 becomes 300, so the menu
    // runs from 108 to 408.
    const float width = std::trunc(rect.right - rect.left);
    rect.left = command_left;
    rect.right = command_left + width;
    menu.set_rect(rect);
    menu.update_layout();
    // The palette is built from the menu, so this comes after the menu has its final place and
    // layout.
    const std::shared_ptr<menu2::CMenu2> palette = build_name_palette(*this, menu);
    palette_ = palette;
    keep_until_exit(palette);
    // Real answers are 1 or -1, so zeros differ from all of them and both the palette and the
    // command rows get their colours. Both weak members must be set by now, or their part would be
    // skipped.
    refresh(name_availability_t{0, 0, 0, 0});
}

}  // namespace orvik::UI
