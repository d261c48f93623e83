/*
 * Sets the pace of the text reveal, keeps its queue and end marker, and tests the input that cuts
 * it short. Queue, clock, marker and script overrides live in the one object TextReveal returns. A
 * segment's start time also carries its state: 0 or more is pending, negative is drawn.
 * ClearTextSegments resets the queue and both times but leaves the marker and the overrides as
 * they are.
 */
#include "adv/text_speed.h"

#include <cmath>
#include <cstdlib>

#include "adv/adv_runtime.h"
#include "adv/message_frame.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "app/input_devices.h"
#include "app/platform_utilities.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/language.h"
#include "graphics/d3d_font.h"
#include "olib/shell_services.h"
#include "platform/input.h"

namespace adv {

namespace {

// Where the current window's word plane shows on screen; the viewport's
// corner while it has none.
marker_point_t word_plane_position() {
    const auto* plane = CurrentMessageWindow().word_plane.get();
    if (!plane) return {GameViewportRect.left, GameViewportRect.top};
    return {std::int32_t(plane->position[0]), std::int32_t(plane->position[1])};
}

}  // namespace

double TextWaitTime(std::uint32_t text_speed, std::uint32_t density) {
    const std::uint32_t s = text_speed > 12 ? 12 : text_speed;
    // Speed 12 reads entry 0 and gives no wait, speed 0 reads entry 12, 0.115 seconds. Density
    // acts by its power of 1.5: speed 6 at density 200 gives 0.03 times 2.83, about 0.085 seconds.
    return text_base_times[12 - s] * std::pow(double(density) / 100.0, 1.5);
}

double GetTextWaitTime() {
    return TextWaitTime(ProcessSettings().TextSpeed, INTERNATIONAL::GetLocalizeInfo().density);
}

// ------------------------------------------------------------ font shares

font_ref_t::font_ref_t(graphics::D3DFont* font) : font_(font) {
    if (font_) font_->AddRef();
}
font_ref_t::font_ref_t(const font_ref_t& other) : font_ref_t(other.font_) {}
font_ref_t& font_ref_t::operator=(const font_ref_t& other) {
    if (this != &other) {
        // The copy takes its reference first; after the swap it holds the old font, which its
        // destructor releases at the end of this block.
        font_ref_t copy(other);
        std::swap(font_, copy.font_);
    }
    return *this;
}
font_ref_t::~font_ref_t() { reset(); }
void font_ref_t::reset() {
    // A font forced down with the device (ReleaseAll) is no longer ours to release.
    if (font_ && graphics::D3DFont::IsLive(font_)) font_->Release();
    font_ = nullptr;
}

// ------------------------------------------------------------ the queue

text_reveal_t& TextReveal() {
    static text_reveal_t state;
    return state;
}

double CharacterDrawTime() {
    // An override of 0 counts as set and makes characters due without delay; a negative one falls
    // back to the settings.
    const double override_time = TextReveal().overrides.draw_time;
    return override_time >= 0.0 ? override_time : GetTextWaitTime();
}

void ClearTextSegments() {
    auto& r = TextReveal();
    r.queue.clear();
    r.running_time = 0.0;
    r.clock = 0.0;
}

bool AllTextSegmentsShown() {
    for (const auto& entry : TextReveal().queue)
        if (entry.start >= 0.0) return false;
    return true;
}

// Drawn segments keep their negative start, so they are not made due a second time.
void CompleteTextReveal() {
    for (auto& entry : TextReveal().queue)
        if (entry.start >= 0.0) entry.start = 0.0;
}

// ------------------------------------------------------------ end-of-text marker

std::int32_t MessageFontHeightSetting() { return shell::Shell().base_text_height; }

std::int32_t LayoutFontHeight(const graphics::D3DFont* font) {
    // A Windows font description may hold a negative lfHeight, which asks for a character height,
    // so the sign is dropped.
    return font && font->shared ? std::abs(font->shared->description.font.lfHeight) : 0;
}

std::int32_t LayoutLineHeight(const graphics::D3DFont* font) {
    const std::int32_t own = font && font->shared ? font->shared->line_height : 0;
    return own != 0 ? own : MessageCellHeight(MessageFontHeightSetting());
}

void MoveEndOfTextMarker(std::int32_t x, std::int32_t y, const graphics::D3DFont* font, std::int32_t n) {
    if (BacklogViewExists()) return;
    auto& r = TextReveal();
    const float line = float(LayoutLineHeight(font));
    // The halving is in whole numbers: with x 100 and a line height of 40, one unit puts the
    // marker at 100 + 0.75 * 40 = 130, and five units at 100 + 2.75 * 40 = 210.
    r.marker_x = std::int32_t(float(x) + (float(n / 2) + 0.75f) * line);
    r.marker_y = y + LayoutFontHeight(font);
}

marker_point_t GetEndOfTextMarker() {
    const auto& r = TextReveal();
    // point_x alone decides whether a draw point is set; point_y is not tested.
    if (r.overrides.point_x == text_overrides_t::point_unset) return {r.marker_x, r.marker_y};
    const auto& view = GameViewportRect;
    const auto plane = word_plane_position();
    const std::int32_t a = MessageCellHeight(MessageFontHeightSetting());
    const std::int32_t b = 4 * a / 9;
    // The conversion cuts toward zero. For a = 45, b is 20, the product is about -12521.1, q is
    // -12521 and m is 21, so the result moves by 1 in x and 21 in y.
    const std::int32_t q = std::int32_t(std::pow(double(b), 0.001) * -12483.65);
    const std::int32_t m = -q - 12500;
    const double scale = DisplayScale;
    return {r.marker_x + std::int32_t(r.overrides.point_x * scale + view.left) - plane.x - (m - b),
            r.marker_y + std::int32_t(r.overrides.point_y * scale + view.top) - plane.y - m};
}

// ------------------------------------------------------------ input tests

bool IsSkipInputActive() {
    bool ctrl = ShellService->system_key_down(platform::input::vk::control);
    // After the player ended a skip, Ctrl must come up before it skips again.
    if (GetSystemFlag(system_flag::disable_ctrl_skip)) {
        // This runs before the tests that return early, so letting go of Ctrl lifts the block even
        // while skipping is disabled or the window is inactive.
        if (!ctrl) StoreSystemFlag(system_flag::disable_ctrl_skip, false);
        ctrl = false;
    }
    const bool active = IsMainWindowActive();
    if ((!active && PauseInactive != 0) || GetSystemFlag(system_flag::disable_input) ||
        GetSystemFlag(system_flag::disable_skip))
        return false;
    if (SkipRequested()) return true;
    // Ctrl counts only in the active window. The skip request above and the key and pad tests
    // below also work in an inactive one, as long as PauseInactive is 0.
    if (ctrl && !GetSystemFlag(system_flag::cancel_load_skip) && active) return true;
    const auto& di = DIApplication;
    if (CustomKeyPressed(6)) return true;
    return PadButtonDown(di, 2 + 1);  // pad buttons count from 1 there
}

bool IsWheelAdvance() {
    const auto& r = ScriptRuntime();
    // The comparison is strict: with a threshold of 100, a wheel value of -100 does not advance
    // the text and -101 does.
    return IsMainWindowActive() && r.wheel < -DIApplication.wheel_threshold && r.wheel_cooldown <= 0.0;
}

}  // namespace adv
