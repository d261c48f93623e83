// What the start-up, the window procedure and the frame tick call in the
// units that sit above the shell (script host, scenario, widgets, system
// menus, online services) and in the shell and graphics units that join
// later (cursor, screenshots, sound, input devices, dialogs, fonts, planes,
// sprites). Each unit fills its hooks when it starts. An empty hook does
// nothing and answers as its absent unit would: no script frames, no
// disguise, no open menu, nothing drawn. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace shell {

using platform::window::lparam_t;
using platform::window::lresult_t;
using platform::window::window_t;
using platform::window::wparam_t;

// A (function, data) pair of the device reset list.
using device_reset_function_t = void (*)(std::int32_t phase, std::int32_t restored, void* data);
struct device_reset_hook_t {
    device_reset_function_t function = nullptr;
    void* data = nullptr;
    bool operator==(const device_reset_hook_t&) const = default;
};

// The script host.
struct script_host_hooks_t {
    std::function<void()> destroy;                  // DestroyScriptHost
    std::function<void()> refresh_save_slots;       // RefreshSaveSlotCatalogue
    std::function<bool()> has_script_frames;        // a host exists and its frame stack is not empty
    std::function<bool()> quick_save_exists;
};

// The scenario runtime.
struct scenario_hooks_t {
    std::function<void()> reset_runtime;                                 // ResetAdvRuntime
    std::function<void(bool, bool)> init_script;                         // InitAdvScript
    std::function<void(std::u16string_view path, std::u16string_view label)> exec_script_entry;
    std::function<void()> exec_restart_script;                           // ExecRestartScript
    std::function<void()> toggle_fast_forward, toggle_auto_advance;
    std::function<bool()> fast_forward_running, auto_advance_running;
    std::function<bool()> fast_forward_blocked;                          // the scenario's further state flag
    std::function<bool()> backlog_shown;
    std::function<void()> find_script_process;                           // FindScriptProcess (Re-Reading)
    std::function<bool()> save_snapshot_requested;
    std::function<void()> run_queued_script_calls;                       // RunQueuedScriptCalls
    std::function<void()> stop_all_voices;                               // StopAllVoices
    std::function<void()> dump_save_header;                              // DumpSaveHeader
    std::function<void(bool playing)> set_looping_sounds;                // AdvLoopingSounds stopped or played again
    std::function<bool(int flag)> system_flag;                           // the flags the scripts set (SetSystemFlag)
    std::function<void()> read_message_font;
    device_reset_hook_t device_reset_hook;                               // AdvDeviceResetHook
};

// The widget toolkit's registered text windows (FontTextureSet).
struct widget_hooks_t {
    std::function<void()> clear_drawn_flags;
    std::function<void()> draw_all;  // FontTextureSet::DrawAll
};

// The title and system menus, their popup menus and the boss-key covers.
struct menu_hooks_t {
    // The cover.
    std::function<bool()> disguise_active;
    std::function<bool()> disguise_can_close;
    std::function<bool()> disguise_available;                            // IsDisguiseAvailable
    std::function<void()> toggle_disguise;                               // ToggleDisguise
    // The cover's message hook: 0 ends the window procedure with 0.
    std::function<lresult_t(window_t&, std::uint32_t, wparam_t, lparam_t)> disguise_message;
    // 1 keeps the window, 2 closes as without a cover, anything else destroys it.
    std::function<int()> disguise_close_query;
    // The show command for the window when the game becomes inactive in fullscreen.
    std::function<int()> disguise_inactive_show;
    std::function<void()> disguise_window_changed;
    // While a cover is active it decides whether a frame is presented.
    std::function<bool()> disguise_draw;
    // The popup-menu layer sees every message; non-zero ends the procedure with 0.
    std::function<lresult_t(window_t&, std::uint32_t, wparam_t, lparam_t)> popup_message;
    std::function<bool()> all_popups_hidden;
    std::function<void(double dt)> update_popups;                        // older popup menus, then the top-level widgets
    std::function<void()> draw_popups;                                   // and advances the widget frame counter
    std::function<bool()> message_box_open;                              // a messagebox_t is open
    std::function<bool()> save_load_menu_open;                           // IsSaveLoadMenuOpen
    std::function<bool()> system_menu_open;
    std::function<bool()> system_menu_available;                         // IsSystemMenuAvailable
    std::function<void()> toggle_system_menu;                            // ToggleSystemMenu
    std::function<void(std::uint32_t command, std::int32_t mode, std::int32_t extra)> run_slot_command;
    std::function<void()> return_to_title;                               // ReturnToTitle
    // Asks the user and posts the quit message when they agree. Without the
    // menus nobody can be asked, so the quit message is posted at once.
    std::function<void()> request_quit;                                  // RequestQuit
    std::function<bool()> quit_refused;                                  // IsQuitRefused
    std::function<void(std::u16string_view path)> load_frame_image;      // LoadMenuFrameImage
};

// The online services.
struct online_hooks_t {
    std::function<int(window_t* owner)> run_update;                      // RunUpdate: non-zero ends the program
    std::function<void(window_t& owner, void* request)> show_login;      // NetService::ShowDialogLogin
};

// Later units of the shell and the graphics layer.
struct cursor_hooks_t {
    std::function<void()> load_table;                                    // "mainCursor.dat"
    std::function<void()> release_images;                                // ReleaseCursorImages
    std::function<bool()> hardware_usable;                               // IsHardwareCursorUsable
    std::function<void(bool show, bool force)> show_hardware;            // ShowHardwareCursor
    std::function<void(int x, int y)> move_hardware;                     // SetCursorPosition
    std::function<bool()> custom_picture;                                // the table is not empty and the cell is no system cursor
    std::function<void(double dt)> frame;                                // CreateCursor, UpdateCursorAutoMove and the software cursor
};
struct capture_hooks_t {
    std::function<std::optional<std::u16string>()> save_screenshot;      // the file's path when saved
    std::function<void()> toggle_overlay;
    std::function<void()> draw_overlay;
};
struct sound_hooks_t {
    std::function<bool()> initialize;                                    // DirectSound::Initialize
    std::function<void()> release;                                       // DirectSound::Release
    std::function<bool(window_t& parent)> create_music_window;
    std::function<void(bool paused)> set_music_paused;                   // SetMusicPaused
    std::function<void(std::u16string_view name)> play_effect;           // a sound of table 8 at the effect level
};
struct input_status_t {
    bool mouse = false, mouse_raw = false, swapped = false;
    bool keyboard = false, keyboard_raw = false;
};
struct input_hooks_t {
    std::function<input_status_t()> initialize;                         // DIApplication::Initialize and the devices
    std::function<void()> log_pad;                                       // DIApplication::LogPadDevice
    std::function<void()> release;                                       // DIApplication::Release
    std::function<void(std::uint32_t devices, bool acquire)> set_acquire;
    std::function<bool()> exists;                                        // the input object exists
    std::function<bool()> take_frame_request;                            // raw input asked for a frame
};
struct display_hooks_t {
    // The screen size of the display settings (GetDesktopModeList); 1280
    // by 720 without them.
    std::function<void(std::int32_t& width, std::int32_t& height)> choose_screen_size;
    // Fills the present parameters from the settings (LoadDisplaySettings).
    std::function<void()> load_display_settings;
};
struct dialog_hooks_t {
    std::function<std::int32_t(bool enable)> enable_dialog_box;          // EnableDialogBox
    std::function<void(std::uint32_t command)> show_settings;            // ShowSettingsDialog
    std::function<bool()> restart_program;                               // RestartProgram: true when started
    std::function<void()> send_support_mail;
};
struct graphics_hooks_t {
    std::function<bool()> start_fonts;                                   // GDI+ start-up
    std::function<void()> stop_fonts;                                    // GDI+ shutdown
    std::function<void()> release_all_fonts;                             // D3DFont::ReleaseAll
    device_reset_hook_t font_reset_hook;
    std::function<void(double dt)> run_plane_callbacks;                  // the planes' custom draw callbacks
    std::function<void()> draw_overlay_planes;
    std::function<void(double dt)> advance_sprites;
    std::function<void()> draw_overlay_sprites;
    // The device objects other units register: the device owner's reset
    // releases and restores them, and its release destroys them.
    std::function<void()> effects_lost, effects_reset;                  // OnLostDevice, OnResetDevice
    std::function<void()> release_plane_surfaces;                        // default-pool surfaces; copies stay
    std::function<std::int32_t()> restore_plane_surfaces;                // the first failure ends it
    std::function<void()> backup_textures;                               // to system memory, then released
    std::function<std::int32_t()> restore_textures;                      // the first failure ends it
    std::function<void()> release_meshes;                                // ReleaseAllD3DObjects
    std::function<void()> destroy_effects, destroy_planes, destroy_textures;
    std::function<void()> clear_texture_cache, clear_image_cache, release_imaging;
};

struct neighbour_services_t {
    script_host_hooks_t script_host;
    scenario_hooks_t scenario;
    widget_hooks_t widgets;
    menu_hooks_t menus;
    online_hooks_t online;
    cursor_hooks_t cursor;
    capture_hooks_t capture;
    sound_hooks_t sound;
    input_hooks_t input;
    dialog_hooks_t dialogs;
    display_hooks_t display;
    graphics_hooks_t graphics;
};

// The process-wide hooks.
neighbour_services_t& Services();

// Calls the hook when it is set, else answers the fallback.
template <typename R, typename... A, typename... P>
R call_or(const std::function<R(A...)>& hook, R fallback, P&&... args) {
    return hook ? hook(std::forward<P>(args)...) : fallback;
}
template <typename R, typename... A, typename... P>
void call_if(const std::function<R(A...)>& hook, P&&... args) {
    if (hook) hook(std::forward<P>(args)...);
}

// The scripts' system flags: 0 load allowed, 1 save allowed, 2 return to
// title allowed, 8 blocks skip and automatic advance, 13 screenshot uploads
// allowed, 16 redraw, 27 development keys. Without a scenario every flag is off.
bool SystemFlag(int flag);
bool DisguiseActive();

}  // namespace shell
