// The main window: its creation (one instance), the switch between window
// mode and fullscreen, its size for the screen and the display's DPI, its
// remembered rectangle, the window menu with its web links, the documents
// the menu opens and the accelerator tables. The window procedure is in
// window_proc.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu_model.h"
#include "platform/window.h"

namespace shell {

inline constexpr const char* main_window_class = "halvorine_1";
inline constexpr std::uint32_t window_mode_style = 0x00CA0000u;  // overlapped, caption, system menu, minimise box
inline constexpr std::uint32_t window_mode_ex_style = platform::window::style::ex_appwindow;
inline constexpr std::uint32_t fullscreen_style = 0x91000000u;  // popup, visible, maximised
inline constexpr std::uint32_t fullscreen_ex_style =
    platform::window::style::ex_appwindow | platform::window::style::ex_topmost;

// The window menu's commands.
namespace command {
inline constexpr std::uint32_t load_slot_first = 40200, load_slot_last = 40309;
// The high word of a slot command posted by the scripts: a save without
// asking, a plain load; 0 asks as the menu does.
inline constexpr std::uint32_t slot_notification_save = 0x7F01, slot_notification_load = 0x7F00;
inline constexpr std::uint32_t save_slot_first = 40400, save_slot_last = 40499;
inline constexpr std::uint32_t quick_load = 41000, quick_save = 41001, return_to_title = 41002, exit = 41003;
inline constexpr std::uint32_t switch_screen_mode = 41004, save_screenshot = 41005, upload_screenshot = 41006;
inline constexpr std::uint32_t format_jpeg = 41007, format_png = 41008, format_bmp = 41009, open_image_folder = 41010;
inline constexpr std::uint32_t settings_page_first = 41011, settings_page_last = 41015;
inline constexpr std::uint32_t frame_overlay = 41016, fast_forward = 41017, auto_advance = 41018, re_reading = 41019;
inline constexpr std::uint32_t system_menu = 41020, support_mail = 41026, disguise = 41027, guide = 41028;
inline constexpr std::uint32_t about = 41029, restore_disguise = 41032, restart_script = 41036;
inline constexpr std::uint32_t open_popup = 41041, popup_back = 41042, settings = 41050, settings_first_page = 41051;
inline constexpr std::uint32_t reload = 41104, delete_on_open = 41102, reload_shifted = 41108;
inline constexpr std::uint32_t web_link_first = 41021, web_link_last = 41024, web_link_more = 41080;
}  // namespace command

// Makes the window of the class with the product name as its title, unless
// one exists already (then null): menu 151 with its texts and web links,
// centred on the primary screen or at the stored rectangle, shown, the
// system cursor hidden.
std::unique_ptr<platform::window::window_t> CreateMainWindow();

// 0 window mode, 1 fullscreen, 2 fullscreen on the kept monitor rectangle.
void ApplyWindowMode(int mode);
void PlaceWindow();
void SaveWindowRect();
void UpdateMenuBar();
bool SetScreenMode(int mode);
bool ToggleScreenMode();
// dpi 0: the DPI of the display that holds the window.
void FitWindowToMonitor(std::uint32_t dpi);
bool IsFullscreenOnPrimaryAdapter();
void CloseIme();

// The address or file a menu command opens.
std::optional<std::u16string> GetMenuCommandDocument(std::uint32_t command);
// Opens a command's document through the document opener: an address as
// it is, a file as its file URL; false when nothing opened it.
bool OpenMenuDocument(const std::u16string& document);
// Opens the command's document (asking first in fullscreen); false when the
// command has none.
bool OpenCommandDocument(platform::window::window_t& window, std::uint32_t message, platform::window::wparam_t wparam,
                         platform::window::lparam_t lparam, platform::window::lresult_t& result);

// The text with "&" before the first c in upper case, else in lower case,
// else " (&C)" appended.
std::u16string AddMnemonic(std::u16string_view text, char16_t c);
// Fills the web-site submenu of the Help menu and drops the items this
// build does not offer.
void RebuildWebLinkMenu(platform::menu_t& menu);

struct web_site_info_t {
    std::u16string text;
    std::int32_t link = 0;
    bool operator==(const web_site_info_t&) const = default;
};
// The web links for the scripts' "_GetWebSiteInfomations": 0 every link, 1
// those tagged 5, other filters none.
std::vector<web_site_info_t> GetWebSiteInfomations(std::int32_t filter);
// A link text without "&" marks and without parenthesised mnemonics.
std::u16string StripMnemonics(std::u16string_view text);

// An interface text, or empty when the language has none.
std::u16string UiTextOrEmpty(std::uint32_t number);
std::u16string GetUiText235();
std::u16string GetUiText236();
std::u16string GetUiText237();
std::u16string GetUiText238();

// The accelerator tables 103 (the game) and 253 (with the development keys).
std::span<const platform::window::accelerator_t> AcceleratorTable(std::int32_t id);

}  // namespace shell
