/*
 * Makes a dialog control's font from a font description, and finds the DPI factor for it from the
 * main window or from a DPI change message. The size passes through whole pixels on its way from
 * points back to points, so it can differ slightly from the one asked for.
 */
#include "app/control_font.h"

#include <cmath>
#include <cstdlib>

#include "app/main_window.h"
#include "app/shell_state.h"

namespace shell {

namespace {

constexpr float points_per_inch = 72.0f, pixels_per_inch = 96.0f;
constexpr platform::wparam_t dpi_in_wparam = 0x10000;  // a wparam below carries no DPI

}  // namespace

std::optional<platform::dialog_font_t> ScaledControlFont(const UiText::font_desc_t& description, float points,
                                                         float dpi_scale) {
    const UiText::logfont_t& lf = description.logfont;
    if (lf.face().empty()) return std::nullopt;
    const auto height = static_cast<std::int32_t>(-std::lround(points * pixels_per_inch / points_per_inch));
    if (std::isnan(dpi_scale)) dpi_scale = 1.0f;
    const float scale = description.scale > 0.0f ? dpi_scale * description.scale : dpi_scale;
    const std::int32_t scaled = scale == 1.0f ? height : static_cast<std::int32_t>(std::trunc(height * scale));
    platform::dialog_font_t font;
    font.face = std::u16string(lf.face());
    // With no scale of the description's own, 9 points at a factor of 1.5 give a height of -12,
    // scaled to -18, which is 13.5 points; the division below brings it back to 9.
    font.points = static_cast<float>(std::abs(scaled)) * points_per_inch / pixels_per_inch;
    if (dpi_scale > 0.0f) font.points /= dpi_scale;
    // A weight of zero states no preference, so the default of dialog_font_t stands.
    font.weight = lf.lfWeight == 0 ? platform::dialog_font_t{}.weight : lf.lfWeight;
    font.charset = lf.lfCharSet;
    return font;
}

float OwnerDpiScale() {
    const platform::window::window_t* w = Shell().main_window;
    return w ? static_cast<float>(w->dpi()) / pixels_per_inch : 1.0f;
}

float DpiScaleOfMessage(platform::wparam_t wparam) {
    // A wparam of 0x00900090 carries 144, a factor of 1.5.
    return wparam >= dpi_in_wparam ? static_cast<float>(platform::high_word(wparam)) / pixels_per_inch
                                   : OwnerDpiScale();
}

}  // namespace shell
