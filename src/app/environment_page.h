// The environment page (dialog resource 146): the start-up dialog's page on
// which the player chooses, before the main window and the device exist,
// how the game is displayed (full screen or window, resolution and adapter,
// vertical synchronisation, hardware cursor, DWM composition, 9-on-12,
// shaders, mip-maps), the mouse wheel, the game pad and the two network
// switches. Every change is written to registry section "main" at once and,
// where the program keeps the setting in a process-wide value, to that
// value as well; the display controls are then filled again by
// LoadDisplaySettings. Everything takes effect in the run that follows the
// start-up dialog. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_model.h"
#include "platform/input.h"

namespace shell {

// The page procedure: answers 1 for WM_INITDIALOG, WM_COMMAND, WM_NOTIFY and
// the rescale message (environment_page::rescale_message), 0 otherwise.
//   WM_INITDIALOG: texts of entry "146", fonts, theme, tooltips, the display
//     controls (LoadDisplaySettings), the pad mode box, the pads and the
//     network switches.
//   WM_COMMAND: the group write of the display check boxes, full screen,
//     the resolution box, highest resolution, standard settings, restore
//     resolution, the network switches (turning updates on while the
//     network is on runs the update check; when it says the program must
//     end, the start-up dialog is ended with 2), the pads and the reset.
//   WM_NOTIFY: the drop-down arrow of "Set to Highest Resolution" shows the
//     adapter menu (TrackPopupMenu): one item per adapter of the fullscreen
//     modes, command adapter + 1; a chosen item sets that adapter's highest
//     mode.
//   WM_DESTROY: disables the pad device box and lets go of the fonts.
// What is stored: a value with a default only when it differs from the
// default or is stored already; the mode values ("ScreenWidth",
// "ScreenHeight", "RefreshRate", "DisplayAdapter") always; a value the page
// deletes takes its default as its live value. The pad device box lists
// the XInput slots that answer (connected or not), then the game
// controllers by joystick id; UI text 215 stands for a stored device that
// was not found, and choosing it stores nothing. While the devices are
// listed "PadState" is 0 (when stored), and 1 once the list is made.
std::intptr_t EnvironmentPageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t wparam,
                                  platform::lparam_t lparam);

// LoadDisplaySettings (display_settings.h), then the page's display
// controls from what it chose: the resolution box gets one line per
// resolution line with the mode in use selected (UI text 145, selected,
// when there is none), and the display check boxes are set, enabled and
// shown as the settings and the system allow.
void LoadDisplaySettings(platform::dialog_t& page);

}  // namespace shell

namespace shell::environment_page {

// The resource of the page.
inline constexpr std::int32_t resource = 146;

// The page's controls (check boxes unless marked).
inline constexpr std::int32_t id_fullscreen = 1272, id_fullcolor = 1273;
inline constexpr std::int32_t id_resolution = 1274;  // drop-down list
inline constexpr std::int32_t id_restore_resolution = 1275;  // button
inline constexpr std::int32_t id_highest_resolution = 1276;  // split button
inline constexpr std::int32_t id_standard_settings = 1277;  // button
inline constexpr std::int32_t id_vsync = 1278, id_shader = 1279, id_hw_cursor = 1280, id_mipmap = 1281;
inline constexpr std::int32_t id_dwm_off = 1282, id_pad_enable = 1283, id_wheel = 1284;
inline constexpr std::int32_t id_movie_skip = 1285, id_movie_new_way = 1286;
inline constexpr std::int32_t id_connect_network = 1287, id_auto_update = 1288;
inline constexpr std::int32_t id_reset = 1295;  // button
inline constexpr std::int32_t id_d3d9on12 = 1296;
inline constexpr std::int32_t id_pad_mode = 1349, id_pad_device = 1343;  // drop-down lists
inline constexpr std::int32_t id_pad_group = 1438;                       // group box

// The notify code of a split button's drop-down arrow.
inline constexpr std::int32_t bcn_dropdown = platform::bcn::dropdown;

// The page-private message by which the start-up dialog (and the page
// itself after its set-up, with 0 and 0) asks it to rescale its fonts:
// wparam as a DPI-change message's (high word the new DPI, or below
// 0x10000 for the page's own), lparam nonzero to force.
inline constexpr std::uint32_t rescale_message = platform::dm::user + 25;

// The pads as the page lists them. An XInput slot: the user index 0..3
// and whether a game pad answers there. A DirectInput game controller:
// its instance GUID, its name and its joystick id.
struct xinput_slot_t {
    std::int32_t user_index = 0;
    bool connected = false;
};
struct pad_device_t {
    platform::input::guid_t guid{};
    std::u16string name;
    std::int32_t joystick_id = 0;
};

// Where the pads come from: the platform's (SDL's game controllers as the
// XInput slots, its joysticks as the DirectInput list) unless replaced
// (tests). xinput_capabilities answers platform::input::xinput::success
// (connected), device_not_connected (an empty slot) or any other code (the
// slot is skipped); game_controllers lists the attached game controllers
// and may throw, which leaves the page without that list. An empty member
// takes the platform's.
struct pad_source_t {
    std::function<std::uint32_t(std::int32_t user_index)> xinput_capabilities;
    std::function<std::vector<pad_device_t>()> game_controllers;
};
void SetPadSource(pad_source_t source);

// What the page asks of the system: the Vista bit of the system
// information record's operating-system flags, whether desktop
// composition can be switched (IsDwmCompositionSwitchable) and whether the
// system has 9-on-12 (the shell's probe at start-up).
struct system_facts_t {
    bool vista = false;
    bool composition_switchable = false;
    bool d3d9on12 = false;
};
// Replaces the system's facts (tests); nothing goes back to the system's.
void SetSystemFacts(std::optional<system_facts_t> facts);

}  // namespace shell::environment_page
