// What the start-up, the window procedure, the frame tick and the device
// owner call in the units that sit above the shell (script host, widgets,
// popup menus, covers, system menus, online services) and in the shell and
// graphics units that join later (capture, dialogs, display settings,
// planes and textures, sprites, meshes, shader effects). Each is a service:
// an interface declared here, with a null implementation that answers as
// its absent unit would (no script frames, no cover, no open menu, nothing
// drawn) and says in the log, once per call, that it was reached; the unit
// installs its own at start-up. The services the engine core also calls
// (scenario, cursor, sound, input, fonts) are declared beneath it, in
// olib. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/ui_fonts.h"
#include "olib/graphics_services.h"
#include "olib/scenario_services.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "platform/dialog_model.h"
#include "platform/window.h"

namespace shell {

using platform::window::lparam_t;
using platform::window::lresult_t;
using platform::window::window_t;
using platform::window::wparam_t;

using orvik::graphic::device_reset_function_t;
using orvik::graphic::device_reset_hook_t;

// The script host.
class script_host_service_t {
public:
    virtual ~script_host_service_t() = default;
    virtual void destroy() = 0;                 // DestroyScriptHost
    virtual void refresh_save_slots() = 0;      // RefreshSaveSlotCatalogue
    virtual bool has_script_frames() = 0;       // a host exists and its frame stack is not empty
    virtual bool quick_save_exists() = 0;
    // Loads the global script and starts the scenario at the label of the
    // script file (the start-up's last step); false when it did not start.
    virtual bool exec_script_entry(std::u16string_view path, std::u16string_view label) = 0;
};
class null_script_host_service_t : public script_host_service_t {
public:
    void destroy() override { said("destroy"); }
    void refresh_save_slots() override { said("refresh_save_slots"); }
    bool has_script_frames() override { return said("has_script_frames"), false; }
    bool quick_save_exists() override { return said("quick_save_exists"), false; }
    bool exec_script_entry(std::u16string_view, std::u16string_view) override {
        return said("exec_script_entry"), false;
    }

private:
    static void said(const char* call) { orvik::service::report_null("script host", call); }
};
extern orvik::service::slot_t<script_host_service_t> ScriptHostService;

// The widget toolkit's registered text windows (FontTextureSet).
class widget_service_t {
public:
    virtual ~widget_service_t() = default;
    virtual void clear_drawn_flags() = 0;
    virtual void draw_all() = 0;  // FontTextureSet::DrawAll
};
class null_widget_service_t : public widget_service_t {
public:
    void clear_drawn_flags() override { said("clear_drawn_flags"); }
    void draw_all() override { said("draw_all"); }

private:
    static void said(const char* call) { orvik::service::report_null("widgets", call); }
};
extern orvik::service::slot_t<widget_service_t> WidgetService;

// The game screens' deferred calls: the main window runs them when the
// settings dialog has ended (settings_changed), so that a screen showing a
// setting shows its new value at once.
class deferred_call_service_t {
public:
    virtual ~deferred_call_service_t() = default;
    // The current bridge's deferred calls; nothing without one.
    virtual void run_deferred_calls() = 0;
};
class null_deferred_call_service_t : public deferred_call_service_t {
public:
    void run_deferred_calls() override { orvik::service::report_null("game screens", "run_deferred_calls"); }
};
extern orvik::service::slot_t<deferred_call_service_t> DeferredCallService;

// The in-game popup menus and their frame picture.
class popup_menu_service_t {
public:
    virtual ~popup_menu_service_t() = default;
    // Sees every message; non-zero ends the window procedure with 0.
    virtual lresult_t message(window_t& window, std::uint32_t message, wparam_t wparam, lparam_t lparam) = 0;
    virtual bool all_hidden() = 0;
    // Older popup menus, then the top-level widgets.
    virtual void update(double dt) = 0;
    // And advances the widget frame counter.
    virtual void draw() = 0;
    virtual void load_frame_image(std::u16string_view path) = 0;  // LoadMenuFrameImage
    // A popup menu is registered (hidden or not).
    virtual bool any_registered() = 0;
    // The top-level widget container holds an open widget.
    virtual bool top_level_widget_open() = 0;
};
class null_popup_menu_service_t : public popup_menu_service_t {
public:
    lresult_t message(window_t&, std::uint32_t, wparam_t, lparam_t) override { return said("message"), 0; }
    bool all_hidden() override { return said("all_hidden"), true; }
    void update(double) override { said("update"); }
    void draw() override { said("draw"); }
    void load_frame_image(std::u16string_view) override { said("load_frame_image"); }
    bool any_registered() override { return said("any_registered"), false; }
    bool top_level_widget_open() override { return said("top_level_widget_open"), false; }

private:
    static void said(const char* call) { orvik::service::report_null("popup menus", call); }
};
extern orvik::service::slot_t<popup_menu_service_t> PopupMenuService;

// The boss-key covers.
class cover_service_t {
public:
    virtual ~cover_service_t() = default;
    virtual bool active() = 0;
    virtual bool can_close() = 0;
    virtual bool available() = 0;  // IsDisguiseAvailable
    virtual void toggle() = 0;     // ToggleDisguise
    // The cover's message hook: 0 ends the window procedure with 0.
    virtual lresult_t message(window_t& window, std::uint32_t message, wparam_t wparam, lparam_t lparam) = 0;
    // 1 keeps the window, 2 closes as without a cover, anything else
    // destroys it.
    virtual int close_query() = 0;
    // The show command for the window when the game becomes inactive in
    // fullscreen.
    virtual int inactive_show(int fallback) = 0;
    virtual void window_changed() = 0;
    // While a cover is active it decides whether a frame is presented.
    virtual bool draw() = 0;
};
class null_cover_service_t : public cover_service_t {
public:
    bool active() override { return said("active"), false; }
    bool can_close() override { return said("can_close"), false; }
    bool available() override { return said("available"), false; }
    void toggle() override { said("toggle"); }
    lresult_t message(window_t&, std::uint32_t, wparam_t, lparam_t) override { return said("message"), 1; }
    int close_query() override { return said("close_query"), 2; }
    int inactive_show(int fallback) override { return said("inactive_show"), fallback; }
    void window_changed() override { said("window_changed"); }
    bool draw() override { return said("draw"), true; }

private:
    static void said(const char* call) { orvik::service::report_null("covers", call); }
};
extern orvik::service::slot_t<cover_service_t> CoverService;

// The title and system menus: message boxes, the system menu, the save and
// load menus, returning to the title and quitting.
class system_menu_service_t {
public:
    virtual ~system_menu_service_t() = default;
    virtual bool message_box_open() = 0;     // a messagebox_t is open
    virtual bool save_load_menu_open() = 0;  // IsSaveLoadMenuOpen
    virtual bool system_menu_open() = 0;
    virtual bool system_menu_available() = 0;  // IsSystemMenuAvailable
    // Closes the open system menu's episode, or opens the menu when it is
    // available; true when something closed or opened.
    virtual bool toggle_system_menu() = 0;  // ToggleSystemMenu
    virtual void run_slot_command(std::uint32_t command, std::int32_t mode, std::int32_t extra) = 0;
    virtual void return_to_title() = 0;  // ReturnToTitle
    // Asks the user and posts the quit message to the window when they
    // agree.
    virtual void request_quit(window_t& window) = 0;  // RequestQuit
    virtual bool quit_refused() = 0;  // IsQuitRefused
    // Marks a picture file (UTF-8 name) as seen for the title's gallery.
    virtual void set_me_flag(std::string_view utf8_file, std::int32_t value) = 0;  // SetMeFlag
};
class null_system_menu_service_t : public system_menu_service_t {
public:
    bool message_box_open() override { return said("message_box_open"), false; }
    bool save_load_menu_open() override { return said("save_load_menu_open"), false; }
    bool system_menu_open() override { return said("system_menu_open"), false; }
    bool system_menu_available() override { return said("system_menu_available"), false; }
    bool toggle_system_menu() override { return said("toggle_system_menu"), false; }
    void run_slot_command(std::uint32_t, std::int32_t, std::int32_t) override { said("run_slot_command"); }
    void return_to_title() override { said("return_to_title"); }
    // Without the menus nobody can be asked, so the quit message is posted
    // at once.
    void request_quit(window_t& window) override;
    bool quit_refused() override { return said("quit_refused"), false; }
    void set_me_flag(std::string_view, std::int32_t) override { said("set_me_flag"); }

private:
    static void said(const char* call) { orvik::service::report_null("system menus", call); }
};
extern orvik::service::slot_t<system_menu_service_t> SystemMenuService;

// A text field of a form posted to the information server, and a file
// field (the file's path).
struct info_form_field_t {
    std::string name, value;
};
struct info_file_field_t {
    std::string name;
    std::u16string path;
};

// The online services.
class online_service_t {
public:
    virtual ~online_service_t() = default;
    // RunUpdate: non-zero ends the program.
    virtual int run_update(window_t* owner) = 0;
    // NetService::ShowDialogLogin
    virtual void show_login(window_t& owner, void* request) = 0;
    // OpenInfoServer: a GET of the page, relative to the product's folder on
    // the information server ("../ss_regulation.php"), with the identifying
    // query and then the extra query when it is not empty. True with the
    // reply (at most 4095 bytes) when it was fetched; false, the reply left
    // empty, without network access or on any failure.
    virtual bool open_info_server(std::string_view page, std::string_view query, std::string& reply) = 0;
    // CheckForUpdate over an internet handle opened for it and closed after,
    // when the system allows a connection: true when an update is offered.
    virtual bool check_update() = 0;
    // UploadToInfoServer: posts the fields and the files as one multipart
    // form to the page (the upload dialog's "../ss_upload.php") of the
    // information server with the
    // identifying query, only while network access is allowed. The post
    // carries the fields given and nothing else (no account token). The
    // reply (at most 4095 bytes), empty on failure.
    virtual std::string upload_to_info_server(std::string_view page, std::span<const info_form_field_t> fields,
                                              std::span<const info_file_field_t> files) = 0;
};
class null_online_service_t : public online_service_t {
public:
    int run_update(window_t*) override { return said("run_update"), 0; }
    void show_login(window_t&, void*) override { said("show_login"); }
    // Without the online services no server can be reached.
    bool open_info_server(std::string_view, std::string_view, std::string& reply) override {
        reply.clear();
        return said("open_info_server"), false;
    }
    bool check_update() override { return said("check_update"), false; }
    std::string upload_to_info_server(std::string_view, std::span<const info_form_field_t>,
                                      std::span<const info_file_field_t>) override {
        return said("upload_to_info_server"), std::string();
    }

private:
    static void said(const char* call) { orvik::service::report_null("online", call); }
};
extern orvik::service::slot_t<online_service_t> OnlineService;

// Screenshots and the frame overlay.
class capture_service_t {
public:
    virtual ~capture_service_t() = default;
    // The file's path when saved.
    virtual std::optional<std::u16string> save_screenshot() = 0;
    virtual void toggle_overlay() = 0;
    virtual void draw_overlay() = 0;
};
class null_capture_service_t : public capture_service_t {
public:
    std::optional<std::u16string> save_screenshot() override { return said("save_screenshot"), std::nullopt; }
    void toggle_overlay() override { said("toggle_overlay"); }
    void draw_overlay() override { said("draw_overlay"); }

private:
    static void said(const char* call) { orvik::service::report_null("capture", call); }
};
extern orvik::service::slot_t<capture_service_t> CaptureService;

// The settings, help and notice dialogs.
class dialog_service_t {
public:
    virtual ~dialog_service_t() = default;
    virtual std::int32_t enable_dialog_box(bool enable) = 0;  // EnableDialogBox
    virtual void show_settings(std::uint32_t command) = 0;    // ShowSettingsDialog
    virtual bool restart_program() = 0;                       // RestartProgram: true when started
    virtual void send_support_mail() = 0;
};
class null_dialog_service_t : public dialog_service_t {
public:
    std::int32_t enable_dialog_box(bool) override { return said("enable_dialog_box"), 0; }
    void show_settings(std::uint32_t) override { said("show_settings"); }
    bool restart_program() override { return said("restart_program"), false; }
    void send_support_mail() override { said("send_support_mail"); }

private:
    static void said(const char* call) { orvik::service::report_null("dialogs", call); }
};
extern orvik::service::slot_t<dialog_service_t> DialogService;

// ---- The settings dialog's neighbours

// What the settings pages need of the scenario presentation: the message
// window's font and colour, the text speed's wait and the characters'
// voice words. Without the scenario nothing is rebuilt, text shows at once
// and no character has a sample.
class scenario_settings_service_t {
public:
    virtual ~scenario_settings_service_t() = default;
    virtual void rebuild_message_font() = 0;        // RebuildMessageFont
    virtual void update_message_window_fade() = 0;  // UpdateMessageWindowFade: takes WndColor
    // GetTextWaitTime: seconds per character at the current TextSpeed; 0 or
    // less shows the text at once.
    virtual double text_wait_time() = 0;
    // ReadVoiceSetting: voice-table row to its sample file name; rows
    // without a name are absent.
    virtual std::map<std::int32_t, std::u16string> read_voice_setting() = 0;
    // WriteVoiceSetting: the character of the check box gets the volume
    // (bits 0-15) and its off bit (16) in memory; the group bit follows the
    // stored group switch.
    virtual void write_voice_setting(std::int32_t control_id, std::int32_t volume, bool on) = 0;
};
class null_scenario_settings_service_t : public scenario_settings_service_t {
public:
    void rebuild_message_font() override { said("rebuild_message_font"); }
    void update_message_window_fade() override { said("update_message_window_fade"); }
    double text_wait_time() override { return said("text_wait_time"), 0.0; }
    std::map<std::int32_t, std::u16string> read_voice_setting() override {
        said("read_voice_setting");
        return {};
    }
    void write_voice_setting(std::int32_t, std::int32_t, bool) override { said("write_voice_setting"); }

private:
    static void said(const char* call) { orvik::service::report_null("scenario settings", call); }
};
extern orvik::service::slot_t<scenario_settings_service_t> ScenarioSettingsService;

// A dialog's font that follows the DPI of the display it is shown on
// (DialogFontScaler): one per dialog procedure, holding at most one
// dialog. A dialog's font covers its controls; pages keep their own.
class dialog_font_scaler_t {
public:
    virtual ~dialog_font_scaler_t() = default;
    // Attach: detaches first; then the description (antialiased quality
    // raised to ClearType), scaled to the DPI of the main window's display
    // (1.0 without a window) and by its own scale factor when that is above
    // 0, becomes the dialog's font: in points at that DPI, as the presenter
    // draws a dialog font's points at the display's DPI (the DPI counts
    // once). A description that makes no font (no face) leaves the dialog's
    // font and holds nothing.
    virtual void attach(platform::dialog_t& dialog, const UiText::font_desc_t& font, bool redraw,
                        bool children) = 0;
    // OnDpiChanged: the new DPI is wparam's high word when wparam is at
    // least 0x10000, else the display's. False (nothing done) without a
    // dialog, or when not forced, the scale is the same and the dialog
    // still has the scaled font; else the font is made again and set, true.
    virtual bool on_dpi_changed(platform::wparam_t wparam, bool redraw, bool force) = 0;
    // Detach: the dialog, when it is not destroyed, gets back the font it
    // had before attach; the scaler holds nothing after.
    virtual void detach() = 0;
};
class null_dialog_font_scaler_t : public dialog_font_scaler_t {
public:
    // Without the service the dialog keeps its template's font.
    void attach(platform::dialog_t&, const UiText::font_desc_t&, bool, bool) override { said("attach"); }
    bool on_dpi_changed(platform::wparam_t, bool, bool) override { return said("on_dpi_changed"), false; }
    void detach() override { said("detach"); }

private:
    static void said(const char* call) { orvik::service::report_null("dialog font scaler", call); }
};

// The timer id of the dialogs' housekeeping timer (DialogTimerRegistry):
// a procedure passes WM_TIMER of this id to on_dialog_timer.
inline constexpr std::uintptr_t dialog_housekeeping_timer = 0x7D10;

// A dialog font's base units in pixels: its average letter width and its
// height. A dialog unit is a quarter of the first across, an eighth of the
// second down.
struct dialog_base_units_t {
    std::int32_t x = 0, y = 0;
};

// The dialog services of the title and system menus: dialog fonts that
// follow the DPI, the housekeeping timer of modal loops, fitting a control
// to its text.
class dialog_support_service_t {
public:
    virtual ~dialog_support_service_t() = default;
    virtual std::unique_ptr<dialog_font_scaler_t> make_font_scaler() = 0;
    // DialogTimerRegistry::Start: a 100 ms timer of id
    // dialog_housekeeping_timer on the dialog, one per dialog (a second
    // start keeps the first); answers its id, 0 when none was started.
    virtual std::uintptr_t start_dialog_timer(platform::dialog_t& dialog) = 0;
    // DialogTimerRegistry::Stop: stops and forgets the dialog's timer; the
    // last one gone trims the work-string buffers once.
    virtual void stop_dialog_timer(platform::dialog_t& dialog) = 0;
    // DialogTimerRegistry::OnTimer: trims the per-thread work-string
    // buffers, at most once per 0.1 s however many dialogs tick.
    virtual void on_dialog_timer() = 0;
    // FitControlToText: the control's width becomes its text's width in the
    // dialog's font plus its own height, position and height kept; false
    // (nothing changed) without a dialog or a font to measure with.
    virtual bool fit_control_to_text(platform::control_t& control) = 0;
    // The text's width in pixels in the dialog's font; nothing when no
    // face of the font can be had.
    virtual std::optional<std::int32_t> text_width(const platform::dialog_t& dialog, std::u16string_view text) = 0;
    // The dialog font's base units; nothing when no face can be had.
    virtual std::optional<dialog_base_units_t> base_units(const platform::dialog_t& dialog) = 0;
};
class null_dialog_support_service_t : public dialog_support_service_t {
public:
    std::unique_ptr<dialog_font_scaler_t> make_font_scaler() override {
        said("make_font_scaler");
        return std::make_unique<null_dialog_font_scaler_t>();
    }
    std::uintptr_t start_dialog_timer(platform::dialog_t&) override { return said("start_dialog_timer"), 0; }
    void stop_dialog_timer(platform::dialog_t&) override { said("stop_dialog_timer"); }
    void on_dialog_timer() override { said("on_dialog_timer"); }
    bool fit_control_to_text(platform::control_t&) override { return said("fit_control_to_text"), false; }
    std::optional<std::int32_t> text_width(const platform::dialog_t&, std::u16string_view) override {
        return said("text_width"), std::nullopt;
    }
    std::optional<dialog_base_units_t> base_units(const platform::dialog_t&) override {
        return said("base_units"), std::nullopt;
    }

private:
    static void said(const char* call) { orvik::service::report_null("dialog support", call); }
};
extern orvik::service::slot_t<dialog_support_service_t> DialogSupportService;

// A line of a battle option list: its text and its value.
struct battle_list_entry_t {
    std::u16string text;
    std::int32_t value = 0;
};

// The battle options on the game page: the battle HUD fills and stores
// them, the battle data gives the lists. Without them the page's battle
// group stays as its template made it and nothing is stored.
class battle_options_service_t {
public:
    virtual ~battle_options_service_t() = default;
    // InitBattleOptionControls: hides what the battle does not offer, sets
    // the check boxes and lists from the Btl* settings, adds their tooltips.
    virtual void init_battle_option_controls(platform::dialog_t& page) = 0;
    // orvik::Battle::write_battle_options: the seven Btl* values, each
    // unless at its default and not stored.
    virtual void write_battle_options() = 0;
    // orvik::Battle::skip_mode_text: mode 0-2, or the current mode when
    // negative; empty when there is none.
    virtual std::u16string skip_mode_text(std::int32_t mode) = 0;
    // FillComboFromList: the list's lines with item data combo id + value,
    // the line of the current value selected; nothing without the combo box.
    virtual void fill_combo_from_list(platform::dialog_t& dialog, std::int32_t combo_id,
                                      std::span<const battle_list_entry_t> list, std::int32_t current) = 0;
    virtual std::vector<battle_list_entry_t> grid_line_texts() = 0;  // GridLineTexts
};
class null_battle_options_service_t : public battle_options_service_t {
public:
    void init_battle_option_controls(platform::dialog_t&) override { said("init_battle_option_controls"); }
    void write_battle_options() override { said("write_battle_options"); }
    std::u16string skip_mode_text(std::int32_t) override { return said("skip_mode_text"), std::u16string(); }
    void fill_combo_from_list(platform::dialog_t&, std::int32_t, std::span<const battle_list_entry_t>,
                              std::int32_t) override {
        said("fill_combo_from_list");
    }
    std::vector<battle_list_entry_t> grid_line_texts() override {
        said("grid_line_texts");
        return {};
    }

private:
    static void said(const char* call) { orvik::service::report_null("battle options", call); }
};
extern orvik::service::slot_t<battle_options_service_t> BattleOptionsService;

// The display settings.
class display_service_t {
public:
    virtual ~display_service_t() = default;
    // The screen size of the display settings (GetDesktopModeList).
    virtual void choose_screen_size(std::int32_t& width, std::int32_t& height) = 0;
    // Fills the present parameters from the settings (LoadDisplaySettings);
    // false when it did nothing and the start-up's plain reading serves.
    virtual bool load_display_settings() = 0;
};
class null_display_service_t : public display_service_t {
public:
    // 1280 by 720 without the display settings: the sizes stay as given.
    void choose_screen_size(std::int32_t&, std::int32_t&) override { said("choose_screen_size"); }
    bool load_display_settings() override { return said("load_display_settings"), false; }

private:
    static void said(const char* call) { orvik::service::report_null("display", call); }
};
extern orvik::service::slot_t<display_service_t> DisplayService;

// The graphics layer's planes and textures with their caches: the frame
// tick runs the planes, and the device owner's reset and release reach them.
class device_objects_service_t {
public:
    virtual ~device_objects_service_t() = default;
    virtual void run_plane_callbacks(double dt) = 0;  // the planes' custom draw callbacks
    virtual void draw_overlay_planes() = 0;
    virtual void release_plane_surfaces() = 0;          // default-pool surfaces; copies stay
    virtual std::int32_t restore_plane_surfaces() = 0;  // the first failure ends it
    virtual void backup_textures() = 0;                 // to system memory, then released
    virtual std::int32_t restore_textures() = 0;        // the first failure ends it
    virtual void destroy_planes() = 0;
    virtual void destroy_textures() = 0;
    virtual void clear_texture_cache() = 0;
    virtual void clear_image_cache() = 0;
};
class null_device_objects_service_t : public device_objects_service_t {
public:
    void run_plane_callbacks(double) override { said("run_plane_callbacks"); }
    void draw_overlay_planes() override { said("draw_overlay_planes"); }
    void release_plane_surfaces() override { said("release_plane_surfaces"); }
    std::int32_t restore_plane_surfaces() override { return said("restore_plane_surfaces"), 0; }
    void backup_textures() override { said("backup_textures"); }
    std::int32_t restore_textures() override { return said("restore_textures"), 0; }
    void destroy_planes() override { said("destroy_planes"); }
    void destroy_textures() override { said("destroy_textures"); }
    void clear_texture_cache() override { said("clear_texture_cache"); }
    void clear_image_cache() override { said("clear_image_cache"); }

private:
    static void said(const char* call) { orvik::service::report_null("planes and textures", call); }
};
extern orvik::service::slot_t<device_objects_service_t> DeviceObjectsService;

// The graphics layer's overlay sprites.
class sprite_service_t {
public:
    virtual ~sprite_service_t() = default;
    virtual void advance(double dt) = 0;
    virtual void draw_overlay() = 0;
};
class null_sprite_service_t : public sprite_service_t {
public:
    void advance(double) override { said("advance"); }
    void draw_overlay() override { said("draw_overlay"); }

private:
    static void said(const char* call) { orvik::service::report_null("sprites", call); }
};
extern orvik::service::slot_t<sprite_service_t> SpriteService;

// The graphics layer's meshes and shader effects, which the device owner's
// reset and release reach.
class mesh_service_t {
public:
    virtual ~mesh_service_t() = default;
    virtual void release_meshes() = 0;  // ReleaseAllD3DObjects
    virtual void effects_lost() = 0;    // OnLostDevice of every shader effect
    virtual void effects_reset() = 0;   // OnResetDevice of every shader effect
    virtual void destroy_effects() = 0;
};
class null_mesh_service_t : public mesh_service_t {
public:
    void release_meshes() override { said("release_meshes"); }
    void effects_lost() override { said("effects_lost"); }
    void effects_reset() override { said("effects_reset"); }
    void destroy_effects() override { said("destroy_effects"); }

private:
    static void said(const char* call) { orvik::service::report_null("meshes", call); }
};
extern orvik::service::slot_t<mesh_service_t> MeshService;

// The development view: a process that shows what a view file lists
// (`--view NAME`).
class development_view_service_t {
public:
    virtual ~development_view_service_t() = default;
    // Puts the view on top of the process stack; false (logged) when it
    // cannot be shown.
    virtual bool start(std::u16string_view name) = 0;
    // Ends a running view; the shutdown does so before the device goes.
    virtual void end() = 0;
};
class null_development_view_service_t : public development_view_service_t {
public:
    bool start(std::u16string_view) override {
        orvik::service::report_null("development view", "start");
        return false;
    }
    void end() override { orvik::service::report_null("development view", "end"); }
};
extern orvik::service::slot_t<development_view_service_t> DevelopmentViewService;

// The scripts' system flags: 0 load allowed, 1 save allowed, 2 return to
// title allowed, 8 blocks skip and automatic advance, 13 screenshot uploads
// allowed, 16 redraw, 27 development keys. Without a scenario every flag is off.
bool SystemFlag(int flag);
bool DisguiseActive();

}  // namespace shell
