/*
 * Shows the battle options as rows of a choice menu and changes the process setting as soon as a
 * row is decided. fill_choices builds the rows, whose callbacks lead to choose_grid or toggle;
 * both write the setting first, then relabel the rows, then run the bridge's deferred calls. No
 * mark is stored in this class: the refresh methods find a row again by its user value 1 and
 * rebuild its label from the setting. The registry is written only in on_leave_hook, when the
 * state leaves without being paused.
 */
#include "ui/screens/change_config_state.h"

#include <string>
#include <utility>

#include "app/registry_settings.h"
#include "app/settings.h"
#include "data/enum_texts.h"
#include "olib/program_globals.h"
#include "platform/format.h"
#include "ui/battle_texts.h"
#include "ui/image_records.h"
#include "ui/menu/menu_align.h"
#include "ui/sound_effect.h"

namespace orvik::UI {

namespace wm = widget::Menu;

namespace {

// The captions in a light green, every other row in white.
std::uint32_t caption_color() {
    // The static converts the colour once, at the first call, and later calls reuse the result.
    static const std::uint32_t c = globals::color_to_argb({2.6179938f, 1.0f, 0.7f, 1.0f});
    return c;
}
std::uint32_t row_color() {
    static const std::uint32_t c = globals::color_to_argb({0.0f, 1.0f, 1.0f, 1.0f});
    return c;
}

std::int32_t grid_row(std::int32_t value) {
    // The sum is made unsigned because the base already has its top bit set. Value 4 gives
    // 0x80000068, which is negative as an int32, so a grid row's id cannot meet a check row's id
    // (a small positive text id) or the captions' -1.
    return static_cast<std::int32_t>(change_config_state_t::grid_row_id + static_cast<std::uint32_t>(value));
}

// The check rows in the order the menu shows them, with their settings.
struct check_row_t {
    std::int32_t id;
    std::uint32_t Settings::*field;
};
constexpr check_row_t check_rows[] = {
    {option_text::vertical_line, &Settings::BtlVerticalLine}, {option_text::auto_correct, &Settings::BtlAutoCorrect},
    {option_text::eye_v_reverse, &Settings::BtlEyeVReverse}, {option_text::eye_h_reverse, &Settings::BtlEyeHReverse},
    {option_text::eye_diagonal, &Settings::BtlEyeDiagonal},
};
// The order refresh_option_marks relabels them in.
constexpr check_row_t refresh_rows[] = {
    {option_text::vertical_line, &Settings::BtlVerticalLine}, {option_text::eye_h_reverse, &Settings::BtlEyeHReverse},
    {option_text::eye_v_reverse, &Settings::BtlEyeVReverse}, {option_text::eye_diagonal, &Settings::BtlEyeDiagonal},
    {option_text::auto_correct, &Settings::BtlAutoCorrect},
};

// The written options and the order they are written in.
struct saved_option_t {
    std::u16string_view name;
    std::uint32_t Settings::*field;
};
constexpr saved_option_t saved_options[] = {
    {u"BtlGridLine", &Settings::BtlGridLine},       {u"BtlEyeVReverse", &Settings::BtlEyeVReverse},
    {u"BtlEyeHReverse", &Settings::BtlEyeHReverse}, {u"BtlEyeDiagonal", &Settings::BtlEyeDiagonal},
    {u"BtlAutoCorrect", &Settings::BtlAutoCorrect}, {u"BtlVerticalLine", &Settings::BtlVerticalLine},
};

}  // namespace

// The number is written as at least two hex digits in braces, so icon number 10 gives "{0a}". An
// image without a record adds nothing to the label it is built into.
shared_wstring_t image_icon_tag(std::int32_t image) {
    const Info::imageinf_t* record = Info::find_image_view(image);
    if (!record) return shared_wstring_t();
    char16_t buffer[16];
    (void)platform::format_to(buffer, std::size(buffer), std::u16string_view(u"{%02x}"), record->icon_number);
    return shared_wstring_t(buffer);
}

// An unset, indented row starts with the blank's tag twice, once as the indent and once as the
// mark; setting it swaps only the second tag.
text_holder_t make_check_label(bool set, const shared_wstring_t& text, bool indented) {
    std::u16string label;
    if (indented) label += image_icon_tag(check_blank_image).view();
    label += image_icon_tag(set ? check_set_image : check_blank_image).view();
    label += text.view();
    return label_of(label);
}

shared_wstring_t option_label_text(std::int32_t group, std::int32_t id) {
    // Forms count from 0, so index 4 is the fifth.
    constexpr std::uint32_t fifth_form = 4;
    if (BattleTextService->find(group, id, fifth_form)) return bt_text(group, id, fifth_form);
    return bt_text(group, id);
}

// The loop goes on after a failed write, so one bad key does not cost the other options their
// save.
std::int32_t save_shown_battle_options() {
    std::int32_t failed = 0;
    for (const saved_option_t& option : saved_options)
        if (!RegWriteDword(section_main, option.name, ProcessSettings().*option.field)) ++failed;
    return failed;
}

change_config_state_t::change_config_state_t(const std::shared_ptr<change_config_state_t>& self,
                                             std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
    : choice_state_t(self, std::move(bridge), param, 1) {}

change_config_state_t::~change_config_state_t() = default;

// The held object is registered only on the first entry, as it is kept until exit and a resume
// would only register it again. The menu is opened in both cases.
std::int32_t change_config_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t&) {
    if (!resumed)
        if (std::shared_ptr<const void> held = param_held_object(param)) keep_until_exit(std::move(held));
    return decision_open_menu;
}

void change_config_state_t::on_leave_hook(bool paused) {
    // The count of failed writes is dropped here, so a failure does not stop the state from
    // leaving.
    if (!paused) (void)save_shown_battle_options();
    choice_state_t::on_leave_hook(paused);
}

void change_config_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t&) {
    const auto add_caption = [&items](std::int32_t text) {
        // A caption takes the unset mark without the indent, so it starts with one blank tag where
        // the option rows have two. It has no callback, and as both captions share one id they
        // cannot be told apart by find_choice_by_value.
        auto caption = wm::make_choice_item(
            make_check_label(false, option_label_text(interface_text_group, text), false), caption_color(), nullptr);
        caption->user_value_1 = caption_row_id;
        caption->color_override = true;
        caption->header_look = true;
        items.push_back(std::move(caption));
    };

    add_caption(option_text::grid_caption);
    const std::uint32_t grid = ProcessSettings().BtlGridLine;
    for (std::int32_t n = 0; n < grid_values; ++n) {
        auto row = wm::make_choice_item(
            make_check_label(grid == static_cast<std::uint32_t>(n), option_label_text(Info::option_text_group, n), true),
            row_color(), while_menu_open(*this, [this, n](std::int32_t) { choose_grid(n); }));
        row->select_callback = publish_row_help(*this, Info::option_text_group, n);
        row->user_value_1 = grid_row(n);
        items.push_back(std::move(row));
    }
    add_caption(option_text::check_caption);
    for (const check_row_t& check : check_rows) {
        // The member pointer is copied into the accessor, which asks ProcessSettings() anew on
        // each call and so reads and writes the live setting, not a copy taken while the menu was
        // filled.
        const auto field = check.field;
        add_option_row(items, check.id, [field]() -> std::uint32_t& { return ProcessSettings().*field; });
    }

    // No relayout is asked for while the list is still being filled.
    refresh_option_marks(false);
    // The action captures this, so its registration is tied to a token the state owns. Filling the
    // rows again replaces the token, and the new registration is made before the old one is
    // released.
    refresh_token = bridge().add_deferred_call([this] { refresh_option_marks(true); });
}

void change_config_state_t::add_option_row(items_t& items, std::int32_t id, accessor_t accessor) {
    // The setting must be read before the accessor is moved into the callback below; after the
    // move it can no longer be called here.
    const bool set = accessor() != 0;
    auto row = wm::make_choice_item(make_check_label(set, option_label_text(interface_text_group, id), true),
                                    row_color(), nullptr);
    row->decide_callback = while_menu_open(
        *this, [this, id, accessor = std::move(accessor)](std::int32_t) { toggle(id, accessor); });
    row->select_callback = publish_row_help(*this, interface_text_group, id);
    row->user_value_1 = id;
    items.push_back(std::move(row));
}

void change_config_state_t::customize_back_item(wm::choice_item_t& back_item, const Any::any_t&) {
    // This is the same prefix a caption gets, so the entry starts with one blank tag. The refresh
    // methods do not touch this label.
    std::u16string label(image_icon_tag(check_blank_image).view());
    label += bt_text(interface_text_group, text_id_back).view();
    back_item.text = label_of(label);
    back_item.select_callback = publish_row_help(*this, interface_text_group, text_id_back);
}

void change_config_state_t::menu_built(wm::choice_t& menu) {
    widget::rect_t rect = menu.get_rect();
    // Both edges move by the same amount, which keeps the height: 300 to 500 becomes 240 to 440.
    rect.top -= menu_raise;
    rect.bottom -= menu_raise;
    menu.set_rect(rect);
    menu.row_alignment = widget::Menu::align::left;
    menu.update_layout();
}

// Every row is rebuilt, not just the old and the new choice, so exactly the matching one is
// marked. A stored value above 4 matches no row and leaves all five unmarked.
void change_config_state_t::refresh_grid_marks(bool relayout) {
    const std::uint32_t grid = ProcessSettings().BtlGridLine;
    for (std::int32_t n = 0; n < grid_values; ++n)
        if (const auto row = find_choice_by_value(grid_row(n)))
            row->text = make_check_label(grid == static_cast<std::uint32_t>(n),
                                         option_label_text(Info::option_text_group, n), true);
    if (relayout) refresh_choices();
}

// The grid rows are relabelled without a relayout so that the menu is laid out once at the end and
// not twice.
void change_config_state_t::refresh_option_marks(bool relayout) {
    refresh_grid_marks(false);
    for (const check_row_t& row : refresh_rows) relabel_check(row.id, ProcessSettings().*row.field != 0);
    if (relayout) refresh_choices();
}

void change_config_state_t::relabel_check(std::int32_t id, bool set) {
    if (const auto row = find_choice_by_value(id))
        row->text = make_check_label(set, option_label_text(interface_text_group, id), true);
}

void change_config_state_t::choose_grid(std::int32_t value) {
    request_sound(sound_request_decide);
    // The setting is written before the refresh, which takes the marks from it.
    ProcessSettings().BtlGridLine = static_cast<std::uint32_t>(value);
    refresh_grid_marks(true);
    bridge().run_deferred_calls();
}

void change_config_state_t::toggle(std::int32_t id, const accessor_t& accessor) {
    request_sound(sound_request_decide);
    std::uint32_t& setting = accessor();
    // Any nonzero value counts as set and turns to 0, so a stored 5 becomes 0 and the next toggle
    // gives 1. The value is then 0 or 1, which is why the test for 1 below is enough.
    setting = setting == 0 ? 1u : 0u;
    // relabel_check copes with a missing row by itself; this test also spares the menu a relayout
    // when nothing was relabelled.
    if (find_choice_by_value(id)) {
        relabel_check(id, setting == 1);
        refresh_choices();
    }
    bridge().run_deferred_calls();
}

}  // namespace orvik::UI
