/*
 * Connects the battle group of the settings dialog's game page with the process settings.
 * init_battle_option_controls puts the current values into the page's controls, driven by small
 * tables that tie control ids to settings fields and tooltip texts. write_battle_options reads the
 * settings, not the controls, and hands the rows of battle_option_rows to a writer, so changed
 * controls have to be in the settings before it is called. The shell reaches these functions
 * through the service object that InstallBattleOptions registers.
 */
#include "battle/hud/battle_options.h"

#include <utility>

#include "app/registry_settings.h"
#include "app/settings_dialog.h"
#include "app/settings_game_page.h"
#include "data/enum_texts.h"
#include "files/ui_text_tables.h"

namespace orvik::Battle {

namespace {

namespace page_ids = shell::game_page;

// The game page's controls the battle group hides: 1334 and 1335 (also
// disabled) and those of options this game does not have.
constexpr std::int32_t id_camp_only_a = 1334, id_camp_only_b = 1335;
constexpr std::int32_t id_battle_skip_label = 1369;
constexpr std::int32_t hidden_controls[] = {1370, 1371, 1378, 1318};

// The check boxes and their options.
struct battle_box_t {
    std::int32_t id;
    std::uint32_t Settings::*value;
};
// An entry here only sets the box when the page is filled; the field is stored only if
// battle_option_rows lists it too.
constexpr battle_box_t battle_boxes[] = {
    {page_ids::id_vertical_lines, &Settings::BtlVerticalLine}, {page_ids::id_eye_v_reverse, &Settings::BtlEyeVReverse},
    {page_ids::id_eye_h_reverse, &Settings::BtlEyeHReverse},   {page_ids::id_eye_diagonal, &Settings::BtlEyeDiagonal},
    {page_ids::id_auto_correct, &Settings::BtlAutoCorrect},
};

// The battle controls' tooltips: app texts.
struct tooltip_t {
    std::int32_t id;
    std::uint32_t text;
};
constexpr tooltip_t tooltips[] = {
    {page_ids::id_battle_skip, 6},  {page_ids::id_grid_lines, 5},      {page_ids::id_vertical_lines, 12},
    {page_ids::id_eye_v_reverse, 3}, {page_ids::id_eye_h_reverse, 4}, {page_ids::id_eye_diagonal, 13},
    {page_ids::id_auto_correct, 11},
};

// Returns the caller's own copy. A missing text becomes an empty string, since a std::u16string
// must not be built from null.
std::u16string app_text(std::uint32_t index) {
    const char16_t* text = UI::get_ui_text(UiText::app_texts, index);
    return text ? std::u16string(text) : std::u16string();
}

// A stored value beyond the signed range selects nothing, as any value no
// line has.
std::int32_t as_list_value(std::uint32_t value) {
    // 0x7FFFFFFF stays 2147483647, while 0x80000000 and above become -1.
    return value > 0x7FFFFFFFu ? -1 : static_cast<std::int32_t>(value);
}

class hud_battle_options_t final : public shell::battle_options_service_t {
public:
    // The Battle:: prefix is needed: inside the class the bare name finds this member first, and
    // the call would come back here.
    void init_battle_option_controls(platform::dialog_t& page) override { Battle::init_battle_option_controls(page); }
    // The count of failed writes is dropped here; a caller that needs it has to use the free
    // function.
    void write_battle_options() override { (void)Battle::write_battle_options(); }
    std::u16string skip_mode_text(std::int32_t mode) override { return Battle::skip_mode_text(mode); }
    void fill_combo_from_list(platform::dialog_t& dialog, std::int32_t combo_id,
                              std::span<const shell::battle_list_entry_t> list, std::int32_t current) override {
        Battle::fill_combo_from_list(dialog, combo_id, list, current);
    }
    std::vector<shell::battle_list_entry_t> grid_line_texts() override { return grid_line_choices(); }
};

}  // namespace

std::u16string skip_mode_text(std::int32_t mode) {
    if (mode < 0) {
        const std::uint32_t current = ProcessSettings().BtlSkipMode;
        // Compared as unsigned before the cast, so a stored 0xFFFFFFFF yields an empty text
        // instead of turning into a negative mode.
        if (current >= static_cast<std::uint32_t>(skip_mode_count)) return {};
        mode = static_cast<std::int32_t>(current);
    }
    if (mode >= skip_mode_count) return {};
    // The mode texts have to lie in order and without gaps from skip_mode_first_text on: mode 2
    // reads the text two places after it.
    return app_text(skip_mode_first_text + static_cast<std::uint32_t>(mode));
}

std::vector<shell::battle_list_entry_t> skip_mode_choices() {
    std::vector<shell::battle_list_entry_t> out;
    // Modes from 0 up never take the negative branch of skip_mode_text, so this list does not
    // depend on the current setting.
    for (std::int32_t mode = 0; mode < skip_mode_count; ++mode) out.push_back({skip_mode_text(mode), mode});
    return out;
}

std::vector<shell::battle_list_entry_t> grid_line_choices() {
    std::vector<shell::battle_list_entry_t> out;
    // The text is moved out of the entries, so they must belong to this call alone.
    for (Info::option_entry_t& entry : Info::battle_option_choices()) out.push_back({std::move(entry.text), entry.id});
    return out;
}

std::int32_t write_battle_options() {
    return write_battle_options([](std::u16string_view name, std::uint32_t value, std::uint32_t default_value) {
        return RegWriteDwordUnlessDefault(section_main, name, value, default_value);
    });
}

// The writer decides where the values go and returns 0 for a failure. The result counts the failed
// rows, so 0 means that none failed.
std::int32_t write_battle_options(const option_writer_t& write) {
    const Settings& s = ProcessSettings();
    std::int32_t failed = 0;
    // One failure does not keep the others from being stored.
    for (const battle_option_row_t& row : battle_option_rows)
        if (write(row.name, s.*row.field, row.default_value) == 0) ++failed;
    return failed;
}

void fill_combo_from_list(platform::dialog_t& dialog, std::int32_t combo_id,
                          std::span<const shell::battle_list_entry_t> list, std::int32_t current) {
    // The shell's entries are copied into the entry type that fill_choice_box is given. current is
    // an entry's value, not its place in the list.
    std::vector<Info::option_entry_t> entries;
    entries.reserve(list.size());
    for (const shell::battle_list_entry_t& e : list) entries.push_back({e.text, e.value});
    (void)Info::fill_choice_box(dialog, combo_id, entries, current);
}

void init_battle_option_controls(platform::dialog_t& page) {
    const Settings& s = ProcessSettings();
    for (const std::int32_t id : {id_camp_only_a, id_camp_only_b}) {
        (void)page.enable_item(id, false);
        (void)page.show_item(id, false);
    }
    // Any value other than 0 checks the box, so a stored 2 looks the same as 1.
    for (const battle_box_t& b : battle_boxes)
        (void)page.check_button(b.id, s.*b.value != 0 ? platform::bst::checked : platform::bst::unchecked);
    (void)page.enable_item(id_battle_skip_label, false);
    (void)page.enable_item(page_ids::id_battle_skip, false);
    // The combo is filled although it was just disabled, so it can present the stored mode without
    // letting the player change it.
    const std::vector<shell::battle_list_entry_t> skip = skip_mode_choices();
    fill_combo_from_list(page, page_ids::id_battle_skip, skip, as_list_value(s.BtlSkipMode));
    const std::vector<shell::battle_list_entry_t> grid = grid_line_choices();
    fill_combo_from_list(page, page_ids::id_grid_lines, grid, as_list_value(s.BtlGridLine));
    for (const std::int32_t id : hidden_controls) (void)page.show_item(id, false);
    // A control missing from the page is passed over, so the table may name more than the page
    // has.
    for (const tooltip_t& t : tooltips)
        if (platform::control_t* c = page.item(t.id)) shell::SubclassTooltipControl(*c, app_text(t.text));
}

std::shared_ptr<shell::battle_options_service_t> make_battle_options_service() {
    return std::make_shared<hud_battle_options_t>();
}

// Making the service only builds the object; this call is what hands it to the shell.
void InstallBattleOptions() { shell::BattleOptionsService.install(make_battle_options_service()); }

}  // namespace orvik::Battle
