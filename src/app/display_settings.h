// The display settings: how large the game picture is on screen, which
// mode and adapter a fullscreen game uses, the present parameters filled
// from the settings, and the two lists of sizes the resolution box offers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/display_modes.h"

namespace shell {

// A size the desktop could take as its game picture.
struct desktop_candidate_t {
    std::int32_t width = 0, height = 0;
    double aspect = 0, scale = 0;
    std::int32_t whole_scale = 0;
    double waste = 0;
};
desktop_candidate_t MakeDesktopCandidate(std::int32_t width, std::int32_t height);
// Moves the candidates whose scale is within the tolerance of a multiple of
// 0.5 to the front; returns the end of that part.
std::size_t PartitionModesByHalfScale(std::vector<desktop_candidate_t>& candidates, double tolerance);
// The screen size for a desktop of that size listing those modes: 1280 by
// 720 unless the desktop is at least 2560 wide and offers a whole multiple.
std::pair<std::int32_t, std::int32_t> ChooseDesktopScreenSize(std::int32_t desktop_width, std::int32_t desktop_height,
                                                              const std::vector<display_mode_t>& modes);
// The same for the primary display, remembered while its size stays.
std::pair<std::int32_t, std::int32_t> GetDesktopModeList();

// One line of the resolution box.
struct resolution_line_t {
    std::u16string text;
    display_mode_t mode;
    bool marked = false;  // window size without a fullscreen mode of its size
};

struct display_lists_t {
    std::vector<display_mode_t> window_sizes, fullscreen_modes;
    std::uint32_t fullscreen_adapter = 0, fullscreen_refresh = 0;
    std::uint32_t present_adapter = 0;
    double screen_aspect = 16.0 / 9.0;
    bool d3d9on12 = false;
    std::vector<resolution_line_t> lines;
    int selected = -1;  // the line of the mode in use
};
display_lists_t& DisplayLists();

// UI texts for the labels ("wide", "tall", "no fullscreen mode", "none");
// without them the labels are left off.
void SetDisplayTextSource(std::function<std::u16string(std::uint32_t)> text);

// Fills the present parameters from the current settings.
void FillPresentParameters();
// Reads the display settings, fills the present parameters, builds both
// lists and the resolution box's lines, and chooses the mode in use.
void LoadDisplaySettings();

// Installs the display hooks of the shell.
void InstallDisplayServices();

}  // namespace shell
