// The shell's process-wide state: what start-up sets, the window procedure
// and the frame tick change, and the cursor, screenshot and drawing code
// read. The values the engine core reads (the main window handle, the
// letterbox, the display scale, the frame counters, a few settings) live in
// the engine core's shell services and are written from here. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/ui_fonts.h"
#include "platform/window.h"

namespace platform {
class menu_t;
}

namespace shell {

// The design picture every screen is laid out for.
inline constexpr std::int32_t design_width = 1280;
inline constexpr std::int32_t design_height = 720;

// The game's own window messages.
namespace user_message {
inline constexpr std::uint32_t base = platform::window::wm::user;
inline constexpr std::uint32_t quit_now = base + 10;
inline constexpr std::uint32_t wait = base + 12;
inline constexpr std::uint32_t fit_window = base + 16;
inline constexpr std::uint32_t message_box = base + 17;
inline constexpr std::uint32_t activation = base + 18;
inline constexpr std::uint32_t screen_mode_failed = base + 19;
inline constexpr std::uint32_t reacquire_pads = base + 20;
inline constexpr std::uint32_t close_ime = base + 21;
inline constexpr std::uint32_t settings_changed = base + 22;
inline constexpr std::uint32_t text_input = base + 23;
inline constexpr std::uint32_t created = base + 26;
inline constexpr std::uint32_t account_login = base + 28;
}  // namespace user_message

struct shell_state_t {
    // Start-up.
    platform::window::window_t* main_window = nullptr;
    bool d3d9on12_available = false;
    std::int32_t screen_width = design_width, screen_height = design_height;
    double screen_scale = 1.0;
    bool letterbox_ready = false;
    std::int32_t base_text_height = 25;
    UiText::font_desc_t interface_font;
    std::int32_t pause = 0;
    std::int32_t redraw_request = 0;
    bool loop_running = false;
    std::int32_t quitting = 0;
    std::int32_t outside_message_wait = 1;
    std::int32_t music_kind = 0;

    // The window.
    std::shared_ptr<platform::menu_t> window_menu;
    std::shared_ptr<platform::menu_t> popup_menu;  // its first item opens the "Menu" submenu
    bool window_mode = true;
    platform::window::rect_t fullscreen_monitor_rect;
    std::int32_t active = 0;
    std::uint8_t closing = 0;
    std::int32_t click_activation = 0;
    std::string typed_characters;  // at most typed_character_limit
    std::int32_t space_resumed = 0;
    std::int32_t screen_mode_recovery = 0;
    // Commands (WM_COMMAND's wparam and lparam) that wait for the message
    // loop's next frame, each once.
    std::vector<std::pair<platform::window::wparam_t, platform::window::lparam_t>> commands_waiting_for_frame;

    // The frame tick.
    double last_frame_time = 0.0;
    double next_present_time = 0.0;  // the pacing's deadline; 0 before the first present
    double fps_window_start = 0.0;
    std::int32_t frames_in_window = 1;
    std::int32_t last_fps_frames = 0;
    double last_fps_seconds = 0.0;
    std::int32_t skip_drawing_request = 0;
    bool dialog_box_mode = false;
};

inline constexpr std::size_t typed_character_limit = 79;

shell_state_t& Shell();
// Back to the start values (tests).
void ResetShellState();

// The screen scale, the letterbox rectangle and the base text height for
// the screen size; the letterbox and the scale go to the engine core's
// values as well.
void ComputeScreenScale(shell_state_t& s);
std::int32_t BaseTextHeight(std::int32_t width, std::int32_t height);

}  // namespace shell
