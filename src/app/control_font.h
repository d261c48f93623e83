// A dialog control's own font beside its dialog's (the system page's log
// view, the version dialog's text), made from a font description at a size
// in points and following the DPI of the dialogs' display as the dialog
// fonts do. Main thread only.
#pragma once

#include <optional>

#include "files/ui_fonts.h"
#include "platform/dialog_model.h"

namespace shell {

// The description's face, weight and character set at `points`, made as a
// pixel height of -round(points × 96 / 72) and scaled (truncated) by the DPI
// factor (96 DPI = 1.0; not-a-number counts as 1.0) times the description's
// own scale factor when that is above 0. Its points are that height at the
// factor's DPI, since the presenter draws points at the display's DPI: the
// DPI counts once. Nothing when the description has no face.
std::optional<platform::dialog_font_t> ScaledControlFont(const UiText::font_desc_t& description, float points,
                                                         float dpi_scale);

// The DPI factor of the main window's display; 1.0 without a main window.
float OwnerDpiScale();

// The DPI factor a WM_DPICHANGED wparam carries in its high word, or the
// owner's when it carries none (below 0x10000).
float DpiScaleOfMessage(platform::wparam_t wparam);

}  // namespace shell
