// State of the scenario runtime shared by its units: the numbered system
// flags the scripts set, the scene's background colour and curtain, and
// the joins through which the scene objects reach the units built on them
// (animation pages, voices, links). Every join that reaches a unit not yet
// in the program says so in the log once, through the service report.
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace adv {

class CLayer;
class CSprite;

// The system flags 0 to 27, by number.
namespace system_flag {
inline constexpr int load_enable = 0, save_enable = 1, restart_enable = 2, msg_auto_mode = 3, disable_skip = 4,
                     disable_log = 5, disable_record = 6, disable_system_menu = 7, disable_input = 8,
                     adv_effect_enable = 9, movie_skip = 10, disable_save_point = 11, disable_sel_skip = 12,
                     ss_upload_enable = 13, msg_skip_flag = 14, msg_skip_low_cancel = 15, skip_render = 16,
                     msg_upper = 17, face_right = 18, multi_msg = 19, cancel_load_skip = 20,
                     enable_realtime_scene = 21, strict_wait_skipped = 22, msg_skip_mode = 23,
                     disable_ctrl_skip = 24, thumbnail_mosaic = 25, debug_msg_flag = 26, enable_reload = 27;
inline constexpr int count = 28;
}  // namespace system_flag

// True when the flag is set: the flags that stand for state kept elsewhere
// (the settings 9, 10 and 15, the frame loop's draw request 16, the
// message-window globals 17 to 19, the cut-short timed wait 22 and the
// thread's debug switch 26) read that state. False outside 0..27.
bool GetSystemFlag(int flag);
// The scripts' change of a flag with every special case of the flags (some
// are read only, some toggle a mode, some reset the windows); true when the
// flag held 1 before, false for the read-only and toggling numbers.
bool SetSystemFlag(int flag, std::uint8_t value);
// `_ResetSystemFlag`: 0, 2 and 26 set to 1 and every other number set to 0
// through SetSystemFlag (so 7 and 15 stay as they are, and 1 is cleared
// like every other number); 9 and 10 left alone; 22's cut-short state
// cleared directly. Nothing outside 0..27.
void ResetSystemFlag(int flag);
// The runtime's own store of a flag's word, without the scripts' special
// cases; the numbers that stand for state kept elsewhere write that state
// (17 selects the window, 16 both frame-loop requests, 26 the thread's
// switch), so this and GetSystemFlag agree. Nothing outside 0..27.
void StoreSystemFlag(int flag, bool on);
// The runtime reset of the flags' own words (0, 1 and 2 on, the rest off)
// and of the frame loop's requests; the settings (9, 10, 15), the message
// windows' (17 to 19, reset with the windows), the timed wait's 22 and the
// thread's 26 are left to their owners.
void ResetSystemFlags();

// Skipping is in effect in this frame (system flag 14): timed commands
// complete at once.
inline bool SkipInEffect() { return GetSystemFlag(system_flag::msg_skip_flag); }

// The scene's background colour (opaque black at reset) and the curtain.
struct scene_backdrop_t {
    std::uint32_t background_colour = 0xFF000000u;
    float curtain_time = 0.0f;
    bool curtain_closing = false;
};
scene_backdrop_t& SceneBackdrop();

// A script number or a scaled size as a 32-bit integer: truncated toward
// zero, limited to the 32-bit range, NaN as 0.
std::int32_t SaturateToInt32(double value);

// Joins to the units built on the scene objects.
// Plays a voice file of an animation command (voices).
void PlayAnimationVoice(std::u16string_view file);
// True when the sprite is the picture of a link (links).
bool IsLinkSprite(const CSprite& sprite);
// Shows page `page` of the layer's picture pages and the screen-capture
// fade's step: adv/layer_commands.h.

}  // namespace adv
