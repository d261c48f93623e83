/*
 * Runs the dialog page for cursor, balloon, cover, filter and battle options: controls are filled
 * from the process settings, changes are followed, and the results go to the registry.
 * GamePageProc is the entry and hands each message to one function. Lists and sliders write their
 * settings as they change, while several check boxes are read back when the page is destroyed. The
 * slider labels are refreshed by a message the page sends itself after the setting is written,
 * because the label code reads the settings. The filter levels and the pause flag also live in
 * globals, which are changed together with the settings.
 */
#include "app/settings_game_page.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "app/d3d_application.h"
#include "app/frame_tick.h"
#include "app/modal_dialog.h"
#include "app/mouse_cursor.h"
#include "app/neighbour_services.h"
#include "app/platform_helpers.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_dialog.h"
#include "app/settings_pages.h"
#include "app/shell_state.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "olib/graphics_services.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"

namespace shell {

namespace game_page {

namespace {

using platform::dialog_t;
namespace filter = platform::gpu::ptfiltercaps;

// UI texts of the page.
constexpr std::uint32_t text_balloon_time = 65, text_cursor_speed = 80, text_first_filter = 56;
constexpr std::uint32_t text_reset_question = 146, text_confirmation = 237;
// The cover names: no cover, black, the text editor, the tray (windows only).
constexpr std::array<std::uint32_t, 4> cover_texts = {158, 142, 143, 144};
// The full-screen list takes the first three names, so an index means the same cover in both
// lists. The tray has to stay last for that.
constexpr std::size_t fullscreen_cover_count = 3;
constexpr std::size_t label_capacity = 256;

// The sliders: the cursor speed runs 1 (fastest position) to 4, shown
// reversed; the balloon delay in steps of half a second.
constexpr std::int32_t cursor_speed_min = 1, cursor_speed_max = 4, cursor_speed_mirror = 5;
// The slider counts steps and the setting milliseconds: position 3 stands for 3 * 500 = 1500 ms,
// and 1500 / 500 gives 3 back. A stored value between two steps is rounded down for the slider, as
// 700 / 500 gives 1.
constexpr std::int32_t balloon_time_min = 0, balloon_time_max = 3, balloon_time_step_ms = 500;

// 1,073,741,824 bytes. ImageCacheDefault compares with >=, so exactly this amount already turns
// the cache on.
constexpr std::uint64_t image_cache_memory = 1ull << 30;

constexpr const char* page_entry = "133";

// Defaults the page resets to and writes against.
constexpr std::uint32_t default_cursor_speed = 4, default_balloon_time = 500, default_cover = 2;
// The magnification default is fixed. The minification default is the result of
// GetMaxTextureFilterLevel, asked for wherever it is needed, so it has no constant here.
constexpr std::uint32_t default_filter_mag = filter_linear;

// Pairs a control with the number of its tooltip's UI text. Rows whose control the page lacks are
// skipped by init_dialog.
struct tooltip_t {
    std::int32_t id;
    std::uint32_t text;
};
constexpr tooltip_t tooltips[] = {
    {id_balloon_enable, 66}, {id_balloon_time, 67}, {id_cursor_auto_move, 68}, {id_cursor_speed, 69},
    {id_cursor_image, 74}, {id_adv_effect, 73}, {id_image_cache, 192}, {id_filter_min, 55}, {id_filter_mag, 55},
    {id_limit_difference_cg, 106}, {id_window_cover, 140}, {id_fullscreen_cover, 141}, {id_reset, 198},
    {id_pause_inactive, 194}, {id_shadow, 115}, {id_glare, 116}, {id_bump, 117}, {id_reflect, 118},
};

// The graphics switches: handled only while their controls are shown.
struct graphics_switch_t {
    std::int32_t id;
    const char16_t* name;
    // A pointer to member lets one loop read, set and reset the switches through the table.
    std::uint32_t Settings::*value;
};
constexpr graphics_switch_t graphics_switches[] = {
    {id_shadow, u"ShadowEnable", &Settings::ShadowEnable},
    {id_glare, u"GlareEnable", &Settings::GlareEnable},
    {id_bump, u"BumpEnable", &Settings::BumpEnable},
    {id_reflect, u"ReflectLevel", &Settings::ReflectLevel},
};

// The battle check boxes the page reads back when it closes.
struct battle_box_t {
    std::int32_t id;
    std::uint32_t Settings::*value;
    // What the reset puts into both the setting and the box; destroy uses the id and the field
    // alone.
    std::uint32_t reset_value;
};
constexpr battle_box_t battle_boxes[] = {
    {id_vertical_lines, &Settings::BtlVerticalLine, battle_option_default::vertical_line},
    {id_eye_v_reverse, &Settings::BtlEyeVReverse, battle_option_default::eye_v_reverse},
    {id_eye_h_reverse, &Settings::BtlEyeHReverse, battle_option_default::eye_h_reverse},
    {id_eye_diagonal, &Settings::BtlEyeDiagonal, battle_option_default::eye_diagonal},
    {id_auto_correct, &Settings::BtlAutoCorrect, battle_option_default::auto_correct},
};
// Modes 0, 1 and 2. The mode number itself is the value kept in BtlSkipMode.
constexpr std::int32_t battle_skip_modes = 3;
constexpr std::uint32_t reset_battle_skip = battle_option_default::skip_mode;
constexpr std::uint32_t reset_grid_line = battle_option_default::grid_line;

// Deleted by the reset.
constexpr const char16_t* reset_deleted[] = {
    u"BalloonEnable", u"BalloonTime",  u"AdvEffectEnable", u"EnableImageCache", u"ShadowEnable",
    u"GlareEnable",   u"BumpEnable",   u"ReflectLevel",    u"CursorAutoMove",   u"CursorSpeed",
    u"CursorImage",   u"LimitDifferenceCG", u"HSceneSkip", u"WindowDisguiseType", u"FullScreenDisguiseType",
    u"PauseInactive",
};

// A number without a text gives an empty string, so callers have no null pointer to handle.
std::u16string settings_game_page_ui_text(std::uint32_t number) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, number);
    return text ? std::u16string(text) : std::u16string();
}

bool window_mode() { return Shell().window_mode; }

// A check box that exists and is shown.
bool shown(const dialog_t& page, std::int32_t id) {
    // Both tests are needed: the lookup can yield null, and a control that exists can still be
    // hidden.
    const platform::control_t* c = page.item(id);
    return c && c->visible();
}

// Anything but a plain check, such as the indeterminate state, counts as 0, so settings read from
// boxes are 0 or 1.
std::uint32_t checked(const dialog_t& page, std::int32_t id) {
    return page.button_state(id) == platform::bst::checked ? 1u : 0u;
}

// Every nonzero value shows as a check, so a ReflectLevel above 1 looks the same as 1.
void check(dialog_t& page, std::int32_t id, std::uint32_t on) {
    (void)page.check_button(id, on ? platform::bst::checked : platform::bst::unchecked);
}

// Does nothing when the page lacks the slider. The range goes in before the position, because a
// trackbar keeps its position inside its current range.
void set_slider(dialog_t& page, std::int32_t id, std::int32_t min, std::int32_t max, std::int32_t pos) {
    if (platform::trackbar_t* t = page.trackbar(id)) {
        t->set_tick_frequency(1);
        t->set_range(min, max);
        t->set_pos(pos);
    }
}

// Answers update_label_message. It looks at the settings and not at the controls, so the sender
// has to write the setting first. A label and its slider can be used only while the matching
// switch equals 1: automatic cursor movement for the speed, balloons for the delay.
void update_label(dialog_t& page, std::int32_t label) {
    const Settings& s = ProcessSettings();
    if (label == id_cursor_speed_label) {
        (void)page.set_item_text(label, CursorSpeedLabel(s.CursorSpeed));
        (void)page.enable_item(label, s.CursorAutoMove == 1);
        (void)page.enable_item(id_cursor_speed, s.CursorAutoMove == 1);
    } else if (label == id_balloon_time_label) {
        (void)page.set_item_text(label, BalloonTimeLabel(s.BalloonTime));
        (void)page.enable_item(label, s.BalloonEnable == 1);
        (void)page.enable_item(id_balloon_time, s.BalloonEnable == 1);
    }
}

// "Pause When Inactive" shows checked in full screen, where the game always
// pauses, and can be changed only in a window.
void show_pause_inactive(dialog_t& page) {
    check(page, id_pause_inactive, ProcessSettings().PauseInactive == 1 || !window_mode());
    (void)page.enable_item(id_pause_inactive, window_mode());
}

// For lists whose line index is itself the stored value, such as the covers and the cursor images.
void select_by_index(dialog_t& page, std::int32_t id, std::uint32_t index) {
    if (platform::combo_box_t* c = page.combo_box(id)) (void)c->set_cur_sel(static_cast<std::int32_t>(index));
}

void fill_covers(dialog_t& page, std::int32_t id, std::size_t count, std::uint32_t current) {
    platform::combo_box_t* c = page.combo_box(id);
    if (!c) return;
    // Emptied first, so that filling the list again does not double its lines.
    c->reset_content();
    for (std::size_t i = 0; i < count; ++i) (void)c->add_string(settings_game_page_ui_text(cover_texts[i]));
    (void)c->set_cur_sel(static_cast<std::int32_t>(current));
}

void fill_cursor_images(dialog_t& page) {
    platform::combo_box_t* c = page.combo_box(id_cursor_image);
    if (!c) return;
    c->reset_content();
    // One line per entry in table order, which makes the line index the number kept in
    // CursorImage. Reordering the table would change what a stored number means.
    for (const cursor_entry_t& e : MouseCursor().table()) (void)c->add_string(e.name);
    (void)c->set_cur_sel(static_cast<std::int32_t>(ProcessSettings().CursorImage));
}

void select_filter(dialog_t& page, std::int32_t id, std::uint32_t level) {
    platform::combo_box_t* c = page.combo_box(id);
    if (!c) return;
    // A level that is not offered leaves the list without a selection instead of marking a wrong
    // line.
    std::int32_t found = platform::combo_box_t::no_selection;
    for (std::int32_t i = 0; i < c->count(); ++i)
        if (c->item_data(i) == static_cast<std::intptr_t>(level)) found = i;
    (void)c->set_cur_sel(found);
}

// The drawing reads its own copies of the filter levels, which the start-up
// took from the settings: both change together, so a choice shows at once.
void set_filters(std::uint32_t min_level, std::uint32_t mag_level) {
    Settings& s = ProcessSettings();
    // The leading :: names the globals outside the namespace, which carry the same names as the
    // settings.
    s.TextureFilterMin = ::TextureFilterMin = min_level;
    s.TextureFilterMag = ::TextureFilterMag = mag_level;
}

void fill_filter(dialog_t& page, std::int32_t id, filter_list_t list, std::uint32_t current) {
    platform::combo_box_t* c = page.combo_box(id);
    if (!c) return;
    c->reset_content();
    for (const std::uint32_t level : OfferedTextureFilterLevels(list)) {
        // Level 0 takes text 56 and level 5 text 61, so the texts have to stand in level order.
        // The line number that add_string returns ties the level to its text.
        const std::int32_t line = c->add_string(settings_game_page_ui_text(text_first_filter + level));
        (void)c->set_item_data(line, static_cast<std::intptr_t>(level));
    }
    // Comes last, because the search runs over the item data stored in the loop.
    select_filter(page, id, current);
}

// Fills the skip and grid lists and selects the current settings. The reset calls it; when the
// page opens, init_battle_option_controls is called instead.
void fill_battle_lists(dialog_t& page) {
    const Settings& s = ProcessSettings();
    std::vector<battle_list_entry_t> skip_modes;
    for (std::int32_t mode = 0; mode < battle_skip_modes; ++mode)
        skip_modes.push_back({BattleOptionsService->skip_mode_text(mode), mode});
    BattleOptionsService->fill_combo_from_list(page, id_battle_skip, skip_modes,
                                               static_cast<std::int32_t>(s.BtlSkipMode));
    const std::vector<battle_list_entry_t> grid = BattleOptionsService->grid_line_texts();
    BattleOptionsService->fill_combo_from_list(page, id_grid_lines, grid, static_cast<std::int32_t>(s.BtlGridLine));
}

// Sets boxes and their usability from the settings and the shader support, leaving hidden switches
// alone. Shadow needs pixel shader 2, and bump needs vertex shader 2 as well. Reflect needs both
// and bump switched on, so BumpEnable at 0 greys it out even on a capable device. Glare gets its
// check but its usability is not touched.
void show_graphics_switches(dialog_t& page) {
    const Settings& s = ProcessSettings();
    const bool ps2 = IsPixelShader2Usable(), both = ps2 && IsVertexShader2Usable();
    if (shown(page, id_shadow)) {
        check(page, id_shadow, s.ShadowEnable);
        (void)page.enable_item(id_shadow, ps2);
    }
    if (shown(page, id_glare)) check(page, id_glare, s.GlareEnable);
    if (shown(page, id_bump)) {
        check(page, id_bump, s.BumpEnable);
        (void)page.enable_item(id_bump, both);
    }
    if (shown(page, id_reflect)) {
        check(page, id_reflect, s.ReflectLevel);
        (void)page.enable_item(id_reflect, both && s.BumpEnable == 1);
    }
}

// The page's font, which follows the display's DPI while the page lives.
std::unique_ptr<dialog_font_scaler_t>& font_scaler() {
    // One scaler for the whole process, so this serves one open page at a time. It is empty before
    // init_dialog and again after destroy, which is why users of it test it first.
    static std::unique_ptr<dialog_font_scaler_t> scaler;
    return scaler;
}

void init_dialog(dialog_t& page) {
    Settings& s = ProcessSettings();
    UiText::font_desc_t font;
    // Delivers the font as well as the texts, so it has to run before the scaler is attached with
    // that font.
    UiText::ApplyDialogTexts(font, &page, page_entry);
    font_scaler() = DialogSupportService->make_font_scaler();
    font_scaler()->attach(page, font, true, true);
    (void)ApplyDialogTheme(page);

    show_pause_inactive(page);
    check(page, id_adv_effect, s.AdvEffectEnable);
    // Without a stored value the cache follows the memory rule, which the
    // start-up applied; a page opened before that must not show it off and
    // then store the off on close.
    if (!RegValueExists(section_main, u"EnableImageCache")) s.EnableImageCache = ImageCacheDefault();
    check(page, id_image_cache, s.EnableImageCache);
    check(page, id_limit_difference_cg, s.LimitDifferenceCG);
    show_graphics_switches(page);

    fill_cursor_images(page);
    fill_covers(page, id_window_cover, cover_texts.size(), s.WindowDisguiseType);
    fill_covers(page, id_fullscreen_cover, fullscreen_cover_count, s.FullScreenDisguiseType);

    check(page, id_balloon_enable, s.BalloonEnable);
    set_slider(page, id_balloon_time, balloon_time_min, balloon_time_max,
               static_cast<std::int32_t>(s.BalloonTime / balloon_time_step_ms));
    page.send(update_label_message, id_balloon_time_label);
    check(page, id_cursor_auto_move, s.CursorAutoMove);
    // The mirror turns speed 4 into position 5 - 4 = 1 and speed 1 into position 4. The same
    // subtraction in on_scroll turns a position back into a speed.
    set_slider(page, id_cursor_speed, cursor_speed_min, cursor_speed_max,
               cursor_speed_mirror - static_cast<std::int32_t>(s.CursorSpeed));
    page.send(update_label_message, id_cursor_speed_label);

    // What is stored wins; a missing value leaves the level in use.
    std::uint32_t filter_min = s.TextureFilterMin, filter_mag = s.TextureFilterMag;
    // Each call hands over the other level as it stands, because set_filters writes both. The
    // second call therefore keeps a minimum level that the first has just taken over.
    if (RegReadValue(section_main, u"TextureFilterMin", filter_min)) set_filters(filter_min, s.TextureFilterMag);
    if (RegReadValue(section_main, u"TextureFilterMag", filter_mag)) set_filters(s.TextureFilterMin, filter_mag);
    // Filled after the stored levels are taken over, so that the selections show the final ones.
    fill_filter(page, id_filter_min, filter_list_t::minification, s.TextureFilterMin);
    fill_filter(page, id_filter_mag, filter_list_t::magnification, s.TextureFilterMag);

    BattleOptionsService->init_battle_option_controls(page);
    for (const tooltip_t& t : tooltips)
        if (platform::control_t* c = page.item(t.id)) SubclassTooltipControl(*c, settings_game_page_ui_text(t.text));
    // Passes through the page's own rescale handler, which also fits two check boxes to the texts
    // applied above.
    page.send(settings_page_rescale, 0, 0);
}

void settings_game_page_rescale(dialog_t& page, platform::wparam_t wparam, platform::lparam_t lparam) {
    // lparam carries the dialog's own rescale answer: a page follows it.
    if (font_scaler()) (void)font_scaler()->on_dpi_changed(wparam, true, lparam != 0);
    // Fitted after the font has changed, because the width a text needs depends on the font.
    for (const std::int32_t id : {id_cursor_auto_move, id_balloon_enable})
        if (platform::control_t* c = page.item(id)) (void)DialogSupportService->fit_control_to_text(*c);
}

// The sender is looked up again as a trackbar, so a message from another kind of control ends
// here. The two settings change while the slider moves, but they reach the registry in destroy.
void on_scroll(dialog_t& page, platform::lparam_t lparam) {
    const platform::control_t* from = platform::lparam_control(lparam);
    if (!from) return;
    Settings& s = ProcessSettings();
    const platform::trackbar_t* slider = page.trackbar(from->id());
    if (!slider) return;
    if (from->id() == id_cursor_speed) {
        s.CursorSpeed = static_cast<std::uint32_t>(cursor_speed_mirror - slider->pos());
        page.send(update_label_message, id_cursor_speed_label);
    } else if (from->id() == id_balloon_time) {
        // Positions 0 to 3 give 0, 500, 1000 and 1500 ms.
        s.BalloonTime = static_cast<std::uint32_t>(slider->pos() * balloon_time_step_ms);
        page.send(update_label_message, id_balloon_time_label);
    }
}

// Applies a choice, stores it and draws a frame without waiting for the page to close. Each branch
// passes the other list's level unchanged.
void choose_filter(dialog_t& page, std::int32_t id) {
    const platform::combo_box_t* c = page.combo_box(id);
    if (!c || c->cur_sel() == platform::combo_box_t::no_selection) return;
    // Taken from the item data, since the line index differs from the level as soon as a lower
    // level is missing from the list.
    const auto level = static_cast<std::uint32_t>(c->item_data(c->cur_sel()));
    const Settings& s = ProcessSettings();
    if (id == id_filter_min) {
        set_filters(level, s.TextureFilterMag);
        (void)RegWriteDwordUnlessDefault(section_main, u"TextureFilterMin", level, GetMaxTextureFilterLevel());
    } else {
        set_filters(s.TextureFilterMin, level);
        (void)RegWriteDwordUnlessDefault(section_main, u"TextureFilterMag", level, default_filter_mag);
    }
    DrawFrameNow(false);
}

void choose_battle_list(dialog_t& page, std::int32_t id) {
    const platform::combo_box_t* c = page.combo_box(id);
    if (!c || c->cur_sel() == platform::combo_box_t::no_selection) return;
    // The item data is read as the control's id plus the value, so the id is taken off: 1370 in
    // the skip list, whose id is 1368, gives mode 2.
    const auto value = static_cast<std::uint32_t>(c->item_data(c->cur_sel()) - id);
    (id == id_battle_skip ? ProcessSettings().BtlSkipMode : ProcessSettings().BtlGridLine) = value;
}

void click_graphics_switch(dialog_t& page, std::int32_t id) {
    for (const graphics_switch_t& g : graphics_switches) {
        if (g.id != id) continue;
        // Written before the usability of reflect is decided, since that test reads BumpEnable. A
        // click stores 0 or 1, for ReflectLevel too.
        ProcessSettings().*g.value = checked(page, id);
        if (id == id_bump)
            (void)page.enable_item(id_reflect, IsPixelShader2Usable() && IsVertexShader2Usable() &&
                                                   ProcessSettings().BumpEnable == 1);
        DrawFrameNow(false);
    }
}

// Puts settings, controls and registry back to the defaults after a question with No preselected.
// The values set here match the defaults that destroy hands to its writes; if one side changes
// alone, closing the page would store again what was deleted here.
void reset(dialog_t& page) {
    if (ShowMessageBox(Shell().main_window, settings_game_page_ui_text(text_reset_question), settings_game_page_ui_text(text_confirmation),
                       mb::yesno | mb::iconquestion | mb::defbutton2) != dialog_result::yes)
        return;
    Settings& s = ProcessSettings();
    // 1. The cursor, the balloons and the covers.
    s.CursorAutoMove = 1;
    check(page, id_cursor_auto_move, 1);
    s.CursorSpeed = default_cursor_speed;
    set_slider(page, id_cursor_speed, cursor_speed_min, cursor_speed_max,
               cursor_speed_mirror - static_cast<std::int32_t>(default_cursor_speed));
    // By now CursorAutoMove and CursorSpeed both hold their defaults. update_label reads both, so
    // the slider becomes usable and the label names speed 4.
    page.send(update_label_message, id_cursor_speed_label);
    // Asked from the cursor object and not fixed here; destroy uses the same call as its default.
    s.CursorImage = MouseCursor().cursor_default();
    select_by_index(page, id_cursor_image, s.CursorImage);
    s.BalloonEnable = 1;
    s.BalloonTime = default_balloon_time;
    check(page, id_balloon_enable, 1);
    // 500 / 500 puts the slider at position 1.
    set_slider(page, id_balloon_time, balloon_time_min, balloon_time_max,
               static_cast<std::int32_t>(default_balloon_time / balloon_time_step_ms));
    page.send(update_label_message, id_balloon_time_label);
    s.WindowDisguiseType = s.FullScreenDisguiseType = default_cover;
    select_by_index(page, id_window_cover, default_cover);
    select_by_index(page, id_fullscreen_cover, default_cover);
    // 2. The graphics switches that are shown.
    for (const graphics_switch_t& g : graphics_switches)
        if (shown(page, g.id)) {
            // A switch that is hidden keeps its value.
            s.*g.value = 1;
            check(page, g.id, 1);
        }
    // Bump may have been off until now, which greyed out reflect, so the usability is worked out
    // again after the loop.
    if (shown(page, id_reflect))
        (void)page.enable_item(id_reflect, IsPixelShader2Usable() && IsVertexShader2Usable() && s.BumpEnable == 1);
    // 3. The texture filters, stored at once as their lists always are.
    set_filters(GetMaxTextureFilterLevel(), default_filter_mag);
    select_filter(page, id_filter_min, s.TextureFilterMin);
    select_filter(page, id_filter_mag, s.TextureFilterMag);
    (void)RegWriteDwordUnlessDefault(section_main, u"TextureFilterMin", s.TextureFilterMin, GetMaxTextureFilterLevel());
    (void)RegWriteDwordUnlessDefault(section_main, u"TextureFilterMag", s.TextureFilterMag, default_filter_mag);
    // 4. Miscellaneous.
    s.PauseInactive = 0;
    ::PauseInactive = 0;
    s.AdvEffectEnable = 1;
    s.EnableImageCache = ImageCacheDefault();
    s.LimitDifferenceCG = 0;
    // No control here shows this setting, so nothing has to be refreshed for it.
    s.HSceneSkip = 1;
    show_pause_inactive(page);
    check(page, id_adv_effect, s.AdvEffectEnable);
    check(page, id_image_cache, s.EnableImageCache);
    check(page, id_limit_difference_cg, s.LimitDifferenceCG);
    // 5.
    for (const char16_t* name : reset_deleted) (void)RegDeleteSettingValue(section_main, name);
    // 6. The battle options.
    s.BtlSkipMode = reset_battle_skip;
    s.BtlGridLine = reset_grid_line;
    for (const battle_box_t& b : battle_boxes) {
        s.*b.value = b.reset_value;
        check(page, b.id, b.reset_value);
    }
    // Filled again so that the selections follow the two settings just reset.
    fill_battle_lists(page);
    for (const battle_option_row_t& row : battle_option_rows) (void)RegDeleteSettingValue(section_main, row.name);
    // 7.
    DrawFrameNow(false);
}

// wparam holds the control's id in its low word and the notification code in its high word. List
// changes and clicks are the two codes acted on. Check boxes without a case, such as the image
// cache, need none because destroy reads them back.
void settings_game_page_on_command(dialog_t& page, platform::wparam_t wparam) {
    const auto id = static_cast<std::int32_t>(platform::low_word(wparam));
    const std::uint32_t code = platform::high_word(wparam);
    Settings& s = ProcessSettings();
    if (code == platform::cbn::selchange) {
        const platform::combo_box_t* c = page.combo_box(id);
        const std::int32_t index = c ? c->cur_sel() : platform::combo_box_t::no_selection;
        switch (id) {
            case id_window_cover:
            case id_fullscreen_cover:
            case id_cursor_image:
                // Without this test the marker for "no selection" would be cast to an unsigned
                // index and kept as the setting.
                if (index == platform::combo_box_t::no_selection) return;
                (id == id_window_cover       ? s.WindowDisguiseType
                 : id == id_fullscreen_cover ? s.FullScreenDisguiseType
                                             : s.CursorImage) = static_cast<std::uint32_t>(index);
                return;
            case id_battle_skip:
            case id_grid_lines: choose_battle_list(page, id); return;
            case id_filter_min:
            case id_filter_mag: choose_filter(page, id); return;
            default: return;
        }
    }
    if (code != platform::bn::clicked) return;
    switch (id) {
        case id_cursor_auto_move:
            // Stored before the message goes out, because update_label enables or disables the
            // speed slider by this setting.
            s.CursorAutoMove = checked(page, id);
            page.send(update_label_message, id_cursor_speed_label);
            return;
        case id_balloon_enable:
            s.BalloonEnable = checked(page, id);
            page.send(update_label_message, id_balloon_time_label);
            return;
        case id_shadow:
        case id_glare:
        case id_bump:
        case id_reflect: click_graphics_switch(page, id); return;
        case id_reset: reset(page); return;
        default: return;
    }
}

// Collects the boxes that were not followed while the page was open, then stores the settings.
// Reading has to come before writing, since the writes take their values from the settings. The
// filter levels are absent because choose_filter stores them itself.
void destroy(dialog_t& page) {
    Settings& s = ProcessSettings();
    // 1. The battle boxes are read back only when the battle options filled
    // them; without them the boxes hold the template's state, not the
    // settings.
    if (BattleOptionsService.installed())
        for (const battle_box_t& b : battle_boxes)
            if (page.item(b.id)) s.*b.value = checked(page, b.id);
    // Called after the loop, when the settings already hold the states of the battle boxes.
    BattleOptionsService->write_battle_options();
    // 2. A control the page lacks keeps its value: the template has no 1321.
    s.AdvEffectEnable = checked(page, id_adv_effect);
    s.EnableImageCache = checked(page, id_image_cache);
    if (page.item(id_limit_difference_cg)) s.LimitDifferenceCG = checked(page, id_limit_difference_cg);
    // In full screen the box is checked whatever the setting says, so reading it there would turn
    // a chosen 0 into 1. The write further down stands under the same condition.
    if (window_mode()) {
        s.PauseInactive = checked(page, id_pause_inactive);
        ::PauseInactive = s.PauseInactive;
    }
    // 3.
    auto write = [](const char16_t* name, std::uint32_t value, std::uint32_t default_value) {
        (void)RegWriteDwordUnlessDefault(section_main, name, value, default_value);
    };
    write(u"BalloonEnable", s.BalloonEnable, 1);
    write(u"BalloonTime", s.BalloonTime, default_balloon_time);
    write(u"AdvEffectEnable", s.AdvEffectEnable, 1);
    // The default depends on the machine: with 2 GiB of memory a 1 counts as the default, with 512
    // MiB a 0 does.
    write(u"EnableImageCache", s.EnableImageCache, ImageCacheDefault());
    write(u"ShadowEnable", s.ShadowEnable, 1);
    write(u"GlareEnable", s.GlareEnable, 1);
    write(u"BumpEnable", s.BumpEnable, 1);
    write(u"ReflectLevel", s.ReflectLevel, 1);
    write(u"CursorAutoMove", s.CursorAutoMove, 1);
    write(u"CursorSpeed", s.CursorSpeed, default_cursor_speed);
    write(u"CursorImage", s.CursorImage, MouseCursor().cursor_default());
    write(u"LimitDifferenceCG", s.LimitDifferenceCG, 0);
    write(u"HSceneSkip", s.HSceneSkip, 1);
    write(u"WindowDisguiseType", s.WindowDisguiseType, default_cover);
    write(u"FullScreenDisguiseType", s.FullScreenDisguiseType, default_cover);
    if (window_mode()) write(u"PauseInactive", s.PauseInactive, 0);
    // 4.
    if (s.EnableImageCache == 0) DeviceObjectsService->clear_image_cache();
    // 5.
    if (font_scaler()) font_scaler()->detach();
    // Destroyed after it has been detached; the next init_dialog makes a new one.
    font_scaler().reset();
}

}  // namespace

// Works from the numbers passed in and asks no device. With a greatest anisotropy of 8, levels 2,
// 3 and 4 pass (2, 4 and 8 samples), while level 5 with 16 samples does not.
std::vector<std::uint32_t> OfferedTextureFilterLevels(std::uint32_t texture_filter_caps, std::uint32_t max_anisotropy,
                                                      filter_list_t list) {
    // The two kinds have separate bits, so a device can offer a level in one list and not in the
    // other.
    const bool min = list == filter_list_t::minification;
    const std::uint32_t point = min ? filter::minfpoint : filter::magfpoint;
    const std::uint32_t linear = min ? filter::minflinear : filter::magflinear;
    const std::uint32_t anisotropic = min ? filter::minfanisotropic : filter::magfanisotropic;
    std::vector<std::uint32_t> levels;
    if (texture_filter_caps & point) levels.push_back(filter_point);
    if (texture_filter_caps & linear) levels.push_back(filter_linear);
    if (texture_filter_caps & anisotropic)
        for (std::uint32_t level = filter_linear + 1; level <= filter_anisotropic_16x; ++level)
            if ((1ull << (level - 1)) <= max_anisotropy) levels.push_back(level);
    return levels;
}

std::vector<std::uint32_t> OfferedTextureFilterLevels(filter_list_t list) {
    const D3DApplication* owner = GetD3DApplication();
    // All three tests come before caps is used, because its fields count only once they have been
    // read from a device.
    if (!owner || !owner->direct3d || !owner->caps_read) return {filter_point, filter_linear};
    return OfferedTextureFilterLevels(owner->caps.texture_filter_caps, owner->caps.max_anisotropy, list);
}

std::uint32_t ImageCacheDefault() { return GetMemoryStatus() >= image_cache_memory ? 1u : 0u; }

// Speed 4 takes its name from text 80 + 4 = 84, and that name is then set into text 80.
std::u16string CursorSpeedLabel(std::uint32_t cursor_speed) {
    const std::u16string name = settings_game_page_ui_text(text_cursor_speed + cursor_speed);
    return orvik::UI::format_ui_text(UiText::system_texts, text_cursor_speed, label_capacity, name);
}

// Integer division splits the delay: 1500 ms gives 1500 / 1000 = 1 second and (1500 / 100) % 10 =
// 5 tenths, and 500 ms gives 0 and 5.
std::u16string BalloonTimeLabel(std::uint32_t balloon_time_ms) {
    constexpr std::uint32_t ms_per_second = 1000, ms_per_tenth = 100, tenths_per_second = 10;
    return orvik::UI::format_ui_text(UiText::system_texts, text_balloon_time, label_capacity,
                                     static_cast<int>(balloon_time_ms / ms_per_second),
                                     static_cast<int>((balloon_time_ms / ms_per_tenth) % tenths_per_second));
}

}  // namespace game_page

// Returns 1 for the messages it handles and 0 for the others. Label updates are messages too, so
// opening, scrolling, clicking and resetting all reach the same code.
std::intptr_t GamePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                           platform::lparam_t lparam) {
    using namespace game_page;
    switch (message) {
        case platform::dm::initdialog: init_dialog(page); return 1;
        case update_label_message: update_label(page, static_cast<std::int32_t>(wparam)); return 1;
        case settings_page_rescale: settings_game_page_rescale(page, wparam, lparam); return 1;
        case platform::dm::hscroll: on_scroll(page, lparam); return 1;
        case platform::dm::command: settings_game_page_on_command(page, wparam); return 1;
        case platform::dm::destroy: destroy(page); return 1;
        default: return 0;
    }
}

}  // namespace shell
