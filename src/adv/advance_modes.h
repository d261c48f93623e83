// The three ways message text advances: standard (the player advances each
// page), automatic (pages advance by themselves after a wait) and skip (text
// and animations complete at once and pages fly by). The mode flags and
// their toggles, the waits the frame driver counts down, and the mode icon:
// the "tilo" sprite that plays "STANDARD", "AUTO_BEGIN"/"AUTO"/"AUTO_END" or
// "SKIP_BEGIN"/"SKIP"/"SKIP_END" at the end of the text or at the window's
// icon point, with a bouncing glyph in its place when the sprite file is
// missing. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace graphics {
class ISprite;
}

namespace adv {

struct advance_modes_t {
    std::int32_t auto_countdown = 0;      // milliseconds until the automatic advance
    double remaining_auto_wait = 0.0;     // seconds still due after the text
    std::int32_t auto_interval = 0;       // the automatic interval in effect (ms)
    std::int32_t auto_wait = 0;           // the page's text adds to the automatic wait (ms)
    std::int32_t timed_wait_state = 0;    // 0 none, 1 running, -1 cut short
    double timed_wait_deadline = 0.0;     // seconds of the program clock; 0 none
    double post_advance_delay = 0.0;      // seconds
    bool current_text_read = true;        // the text on the page has been read before
    bool voice_started = false;           // a voice was started for the current message
};
advance_modes_t& AdvanceModes();

// The mode icon's record.
struct mode_icon_t {
    // Icon flags: bit 0 a creation attempt ended (the frame driver makes no
    // further attempt of its own), bit 1 the page-end marker is visible.
    static constexpr std::uint32_t attempted = 0x1, marker_visible = 0x2;

    std::shared_ptr<graphics::ISprite> sprite;  // "tilo", or none
    std::uint32_t flags = 0;
    bool shows_auto = false;  // the animations are the "AUTO" family (else "SKIP")
    bool last_mode = false;   // the automatic mode for which an animation last started
    // `_SetEnterCursor`: an icon is wanted, it follows the text instead of
    // the window's icon point, the sprite is suppressed.
    bool enabled = true, follows_text = false, hidden = false;
};
mode_icon_t& ModeIcon();

bool SkipRequested();  // system flag 23
bool AutoModeOn();     // system flag 3
// Both end with the message buttons and the icon brought up to date.
void ToggleSkipMode();
void ToggleAutoMode();
// Switches both modes off (the automatic mode as ToggleAutoMode does).
void SwitchModesOff();
void SetAutoModeOff();

// The begin or end animation from the current modes.
void UpdateModeIcon();
void ShowModeIconBegin();
void ShowModeIconEnd();
// Always true; the sprite exists afterwards only when icons are wanted and
// the "tilo" file is there. Placed at the current window's icon point and
// sized by the screen scale (point-filtered at exactly 1).
bool CreateModeIcon();
void DestroyModeIcon();
// Whether the "tilo" file exists is asked once per process; tests forget
// the answer as a new process would.
void ForgetModeIconFileTest();
void SetModeIconVisible(bool show);
// Every frame after the message windows: places (or makes, or deletes) the
// sprite, or, with no sprite and the marker visible, draws interface text 9
// bouncing into the current window's text (drawn on every frame without a
// sprite, since each of those repeats the creation attempt).
void DrawModeIcon();

}  // namespace adv
