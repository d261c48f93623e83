#include "camp/camp_menu.h"

#include <utility>

#include "app/neighbour_services.h"
#include "camp/camp_viewers.h"
#include "data/unit_registry.h"
#include "olib/program_globals.h"
#include "script/script_vars.h"
#include "ui/battle_texts.h"
#include "ui/screens/corner_viewers.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

constexpr const char* result_variable = "Result";

}  // namespace

std::uint32_t camp_entry_color() {
    static const std::uint32_t color = globals::color_to_argb(color::hsla_t{0.0f, 1.0f, 1.0f, 1.0f});
    return color;
}

std::uint32_t camp_unavailable_color() {
    static const std::uint32_t color = globals::color_to_argb(color::hsla_t{0.0f, 0.0f, 0.4f, 1.0f});
    return color;
}

text_holder_t camp_label(std::int32_t id) {
    const shared_wstring_t label = UI::bt_text(UI::interface_text_group, id);
    if (label.empty()) return text_holder_t();
    const std::u16string_view v = label.view();
    return text_holder_t(shared_string_t(wide_to_utf8(v.data(), v.data() + v.size()).c_str()));
}

void empty_holding_list() { Data::empty_the_trash(); }

bool camp_save_allowed() { return shell::SystemFlag(system_flag_save_allowed); }

bool camp_load_allowed() { return shell::SystemFlag(system_flag_load_allowed); }

bool camp_save_shown_usable() { return camp_save_allowed() && !shell::SystemMenuService->save_load_menu_open(); }

bool camp_load_shown_usable() { return camp_load_allowed() && !shell::SystemMenuService->save_load_menu_open(); }

camp_menu_state_t::camp_menu_state_t(const std::shared_ptr<camp_menu_state_t>& self,
                                     std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : UI::choice_state_t(self, std::move(bridge), param, 1) {}

camp_menu_state_t::~camp_menu_state_t() = default;

std::int32_t camp_menu_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    empty_holding_list();
    // Held until the menu exits: the money stays up under the screens it
    // opens, and a resume finds the same panel.
    if (!resumed) keep_until_exit(UI::get_camp_viewer<UI::money_viewer_t>());
    return decision_open_menu;
}

void camp_menu_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t&) {
    struct entry_row_t {
        entry_t entry;
        std::int32_t label;
    };
    static constexpr entry_row_t rows[] = {
        {status, camp_menu_text::status},         {stock_items, camp_menu_text::stock_items},
        {party, camp_menu_text::party},           {difficulty, camp_menu_text::difficulty},
        {options, camp_menu_text::options},       {save, camp_menu_text::save},
        {load, camp_menu_text::load},
    };
    items.reserve(items.size() + entry_count);
    for (const entry_row_t& row : rows) {
        std::uint32_t color = camp_entry_color();
        if (row.entry == save && !camp_save_shown_usable()) color = camp_unavailable_color();
        if (row.entry == load && !camp_load_shown_usable()) color = camp_unavailable_color();
        const entry_t entry = row.entry;
        // The item may outlive the state: its action runs only while the
        // state lives with its menu open.
        items.push_back(wm::make_choice_item(
            camp_label(row.label), color,
            UI::while_menu_open(*this, [this, entry](std::int32_t button) { choose(entry, UI::device_of_button(button)); })));
    }
}

void camp_menu_state_t::choose(entry_t entry, input_info::device device) {
    switch (entry) {
    case status:
        push_with_device(camp_event::status, device);
        return;
    case stock_items:
        push_with_device(camp_event::stock_items, device);
        return;
    case party:
        push_with_device(camp_event::party, device);
        return;
    case difficulty:
        push_with_device(camp_event::difficulty, device);
        return;
    case options: {
        request_sound(UI::sound_request_decide);
        // The dialog holds the camp's help panel while it is open.
        const std::shared_ptr<const void> help = UI::get_camp_viewer<UI::help_viewer_for_camp_t>();
        push_state(UI::event_options, Any::any_t(UI::result_pair_t(device, Any::any_t(help))));
        return;
    }
    case save:
        end_camp(camp_save_allowed(), result_saved, device);
        return;
    case load:
        end_camp(camp_load_allowed(), result_loaded, device);
        return;
    case entry_count:
        return;
    }
}

void camp_menu_state_t::end_camp(bool allowed, std::int32_t result, input_info::device device) {
    // Only the flag decides: an entry shown unavailable because a save or
    // load menu is open still ends the camp.
    if (!allowed) {
        request_sound(UI::sound_request_refused);
        return;
    }
    SetScriptVar(result_variable, result);
    // The camp ends from here: the roots paused below are let go without
    // their exit stage, and this menu changes into the closing state.
    if (UI::screen_machine_t* const m = machine()) m->release_stacked_states();
    request_sound(UI::sound_request_decide);
    change_state(UI::event_leave, Any::any_t(static_cast<std::int32_t>(device)));
}

}  // namespace orvik::Camp
