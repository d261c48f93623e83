// The Game page of the settings dialog (resource 133, tab 3): the mouse
// cursor's automatic movement and picture, the explanation balloons, the
// boss-key covers, the texture filters, the battle options, the image cache
// and the scenario's effects. The page procedure is GamePageProc
// (app/settings_pages.h); what it computes is declared here.
//
// What takes effect when: the cursor, balloon and cover values at once; the
// texture filters at once and stored at once; the check boxes of the
// "Miscellaneous" and "Battle" groups when the page is destroyed, which is
// also when the other values are stored (each only when it differs from its
// default or is stored already). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog_model.h"

namespace shell::game_page {

// The page's controls.
inline constexpr std::int32_t id_cursor_auto_move = 1203, id_cursor_speed_label = 1204, id_cursor_speed = 1205;
inline constexpr std::int32_t id_balloon_enable = 1206, id_balloon_time_label = 1207, id_balloon_time = 1208;
inline constexpr std::int32_t id_window_cover = 1209, id_fullscreen_cover = 1210, id_cursor_image = 1211;
inline constexpr std::int32_t id_pause_inactive = 1212, id_adv_effect = 1213;
inline constexpr std::int32_t id_filter_min = 1214, id_filter_mag = 1215, id_reset = 1216;
inline constexpr std::int32_t id_limit_difference_cg = 1321, id_image_cache = 1352;
inline constexpr std::int32_t id_shadow = 1330, id_glare = 1331, id_bump = 1332, id_reflect = 1333;
inline constexpr std::int32_t id_battle_skip = 1368, id_grid_lines = 1372;
inline constexpr std::int32_t id_vertical_lines = 1379, id_eye_v_reverse = 1377, id_eye_h_reverse = 1376;
inline constexpr std::int32_t id_eye_diagonal = 1381, id_auto_correct = 1375;

// The page's own message: wparam id_cursor_speed_label or
// id_balloon_time_label brings that label up to date.
inline constexpr std::uint32_t update_label_message = platform::dm::user + 24;

// The texture filter levels, which are the item data of the two filter
// lists: point, linear, then anisotropic with 2, 4, 8 and 16 samples.
inline constexpr std::uint32_t filter_point = 0, filter_linear = 1, filter_anisotropic_16x = 5;

enum class filter_list_t { minification, magnification };

// The levels a list offers, in ascending order, for the device's texture
// filter capabilities (the GPU layer's ptfiltercaps bits) and its greatest
// anisotropy: point and linear each with its own bit of the list's kind
// (MINF or MAGF), an anisotropic level j while the anisotropic bit is there
// and 2^(j-1) is not above the greatest anisotropy.
std::vector<std::uint32_t> OfferedTextureFilterLevels(std::uint32_t texture_filter_caps,
                                                      std::uint32_t max_anisotropy, filter_list_t list);
// The same for the device owner's capabilities; before a device has told
// them, point and linear (the level GetMaxTextureFilterLevel assumes then).
std::vector<std::uint32_t> OfferedTextureFilterLevels(filter_list_t list);

// "EnableImageCache" without a stored value: on with at least 1 GiB of
// physical memory, else off.
std::uint32_t ImageCacheDefault();

// The labels beside the two sliders: the cursor speed's name (UI text 80
// over UI text 80 + speed) and the balloon delay in seconds and tenths
// (UI text 65).
std::u16string CursorSpeedLabel(std::uint32_t cursor_speed);
std::u16string BalloonTimeLabel(std::uint32_t balloon_time_ms);

}  // namespace shell::game_page
