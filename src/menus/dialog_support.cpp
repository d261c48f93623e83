/*
 * Fits dialogs' fonts to the display's DPI, measures text in those fonts, keeps a timer per dialog
 * for idle work, and decodes icon pictures. A font description becomes a dialog font in points.
 * The scaler keeps that font with its dialog from attach to detach, remakes it on a DPI change and
 * gives the old font back at the end. Measuring opens the dialog's current font at 96 DPI, so
 * widths and base units agree with each other whatever the display. The shell gets at the scaler,
 * the timers and the measuring through one service object at the end, which has no state of its
 * own; the timers live in a process-wide registry.
 */
#include "menus/dialog_support.h"

#include <cmath>
#include <memory>

#include "app/shell_state.h"
#include "files/binvalue.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "platform/image.h"
#include "files/work_buffer.h"
#include "olib/shell_services.h"
#include "platform/font.h"

namespace menus {

namespace {

constexpr float standard_dpi = 96.0f;
// The interface pictures' row of the data file names.
constexpr std::int32_t interface_picture_row = 17;
constexpr float points_per_inch = 72.0f;
// wparam of WM_DPICHANGED carries the DPI in its high word; below this
// there is none.
constexpr platform::wparam_t dpi_in_wparam = 0x10000;
// Dialog units: a quarter of the average letter width across, an eighth
// of the font's height down.
constexpr std::int32_t dialog_units_across = 4, dialog_units_down = 8;
constexpr std::u16string_view average_letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Compares the same four fields that open_dialog_font builds a face from. The exact comparison of
// points is enough here: the question is whether the dialog still carries the very font it was
// given, not whether two sizes are close.
bool same_font(const platform::dialog_font_t& a, const platform::dialog_font_t& b) {
    return a.face == b.face && a.points == b.points && a.weight == b.weight && a.charset == b.charset;
}

// Opens the face at 96 DPI, not at the display's DPI: 9 points give 9 * 96 / 72 = 12, passed as
// -12, where the minus sign asks for the em height rather than the cell height. Null for an empty
// face name or a face that does not open; the callers then report that nothing could be measured.
std::shared_ptr<platform::font::font_t> open_dialog_font(const platform::dialog_font_t& font) {
    if (font.face.empty()) return nullptr;
    platform::font::description_t d;
    d.family = font.face;
    d.height = -static_cast<std::int32_t>(std::lround(font.points * standard_dpi / points_per_inch));
    d.weight = font.weight;
    d.charset = font.charset;
    std::shared_ptr<platform::font::font_t> out;
    if (platform::font::font_t::open(d, out) != platform::font::status_t::ok) return nullptr;
    return out;
}

// Adds up the glyphs' advances. One glyph without metrics voids the whole measurement, so a caller
// gets no width rather than one that is too small; empty text measures 0.
std::optional<std::int32_t> width_in(const platform::font::font_t& font, std::u16string_view text) {
    std::int32_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair counts as one character: D83D DE00 becomes 10000 + (3D << 10) + 200 =
        // 1F600 (hex), and the ++i below steps over the second half. A half without its partner is
        // looked up as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        platform::font::glyph_metrics_t m;
        if (font.glyph_metrics(c, m) != platform::font::status_t::ok) return std::nullopt;
        width += m.cell_inc_x;
    }
    return width;
}

}  // namespace

float GetDialogOwnerDpi() {
    const platform::window::window_t* window = shell::Shell().main_window;
    return window ? static_cast<float>(window->dpi()) / standard_dpi : 1.0f;
}

float GetDialogOwnerDpi(const platform::window_t&) {
    // Whichever dialog tops the window's parents, it is drawn over the main
    // window, on its display.
    return GetDialogOwnerDpi();
}

void SetFontToWindowAndChildren(platform::dialog_t& dialog, const platform::dialog_font_t& font, bool,
                                bool children) {
    dialog.set_font(font);
    if (!children) return;
    for (std::size_t i = 0; i < dialog.control_count(); ++i) dialog.control_at(i)->set_font(font);
    // A page is a dialog itself, so the call repeats for it with children on, which also reaches
    // its own controls and any pages nested in it. An empty page slot is skipped.
    for (std::size_t i = 0; i < dialog.page_count(); ++i)
        if (platform::dialog_t* page = dialog.page_at(i)) SetFontToWindowAndChildren(*page, font, false, true);
}

// Reads and decodes the file on each call and caches nothing. No path, no file and an undecodable
// file all give null, but only the decoding failure is logged.
std::shared_ptr<const platform::image::picture_t> ImageHolderFromIconResource::CreateBitmap() const {
    const char16_t* path = CreateFileName(DataFileNames, interface_picture_row, icon_name_.c_str());
    if (!path || !*path) return nullptr;
    const ::file_data_t file = orvik::LoadFile(path);
    if (!file) return nullptr;
    auto picture = std::make_shared<platform::image::picture_t>();
    std::string error;
    if (!platform::image::decode(file.data.get(), file.size, *picture, error)) {
        DebugPrintf("%s: %s", "ImageHolderFromIconResource", error.c_str());
        return nullptr;
    }
    return picture;
}

std::optional<platform::dialog_font_t> DialogFontFromDescription(const UiText::font_desc_t& description) {
    const UiText::logfont_t& lf = description.logfont;
    if (lf.face().empty()) return std::nullopt;
    platform::dialog_font_t font;
    font.face = std::u16string(lf.face());
    // Em or cell height alike: the dialog's controls are laid out by it.
    font.points = static_cast<float>(std::abs(lf.lfHeight)) * points_per_inch / standard_dpi;
    // A height of 0 means "default size" in a font description; without this line it would become
    // a font of 0 points. It also catches a small height that scaling has truncated to 0.
    if (lf.lfHeight == 0) font.points = platform::dialog_font_t{}.points;
    font.weight = lf.lfWeight == 0 ? platform::font::FW_NORMAL : lf.lfWeight;
    font.charset = lf.lfCharSet;
    return font;
}

// ---------------------------------------------------------------------------
// DialogFontScaler

DialogFontScaler::DialogFontScaler(std::function<float()> owner_dpi) : owner_dpi_(std::move(owner_dpi)) {}

// Works on the held record only and does not touch the dialog: attach and on_dpi_changed call
// set_font after it succeeds. The record is written last, so a failure leaves the former font and
// scale in place.
bool DialogFontScaler::CreateScaledFont(float scale) {
    if (!record_) return false;
    if (std::isnan(scale)) scale = 1.0f;
    // The description's own factor enlarges the font for good, while the DPI scale is divided out
    // again below. With lfHeight -12, a factor of 2 and a scale of 1.5, the height becomes -36
    // pixels, that is 27 points, and 27 / 1.5 = 18 points.
    const float own = record_->description.scale;
    float height_scale = own > 0.0f ? scale * own : scale;
    UiText::font_desc_t scaled = record_->description;
    if (height_scale != 1.0f)
        scaled.logfont.lfHeight = static_cast<std::int32_t>(std::trunc(scaled.logfont.lfHeight * height_scale));
    std::optional<platform::dialog_font_t> font = DialogFontFromDescription(scaled);
    if (!font) return false;
    // The scaled height is in pixels of the display the scale is for; a
    // dialog font is in points, which the presenter draws at the display's
    // DPI (DialogFontPixels). Counted back at that DPI, so that the DPI
    // counts once and the font is drawn exactly as high as scaled here.
    if (scale > 0.0f) font->points /= scale;
    record_->font = *font;
    record_->scale = scale;
    return true;
}

// Needs a held record; both callers get here only after CreateScaledFont has returned true.
void DialogFontScaler::set_font(bool) {
    // One font covers the dialog and its controls; a redraw follows by
    // itself, as every frame draws the dialog anew.
    record_->dialog->set_font(record_->font);
}

void DialogFontScaler::attach(platform::dialog_t& dialog, const UiText::font_desc_t& font, bool redraw,
                              bool children) {
    // Comes before dialog.font() is read below: when the same dialog is attached twice, its own
    // font is back in place by then, and previous does not pick up a scaled one.
    detach();
    record_t record;
    record.description = font;
    if (record.description.logfont.lfQuality == platform::font::ANTIALIASED_QUALITY)
        record.description.logfont.lfQuality = platform::font::CLEARTYPE_QUALITY;
    record.dialog = &dialog;
    record.children = children;
    record.previous = dialog.font();
    // The record has to be in place first, as CreateScaledFont reads the description from it. If
    // no font can be made, the record is dropped again and the dialog keeps the font it had.
    record_ = std::move(record);
    if (!CreateScaledFont(owner_dpi_ ? owner_dpi_() : 1.0f)) {
        record_.reset();
        return;
    }
    set_font(redraw);
}

bool DialogFontScaler::on_dpi_changed(platform::wparam_t wparam, bool redraw, bool force) {
    if (!record_) return false;
    // A wparam of 0x00900090 has 0x90 = 144 in its high word, a scale of 1.5; a wparam of 0 asks
    // owner_dpi_ instead.
    const float scale = wparam >= dpi_in_wparam ? static_cast<float>(platform::high_word(wparam)) / standard_dpi
                                                : (owner_dpi_ ? owner_dpi_() : 1.0f);
    // An equal scale alone is not enough to stop here: if something else has changed the dialog's
    // font meanwhile, the scaled one is set again.
    if (!force && scale == record_->scale && same_font(record_->dialog->font(), record_->font)) return false;
    if (!CreateScaledFont(scale)) return false;
    set_font(redraw);
    return true;
}

// The dialog object must still exist, even if its window has been destroyed, because destroyed()
// is asked of it. A second call does nothing.
void DialogFontScaler::detach() {
    if (!record_) return;
    if (!record_->dialog->destroyed()) record_->dialog->set_font(record_->previous);
    record_.reset();
}

// ---------------------------------------------------------------------------
// DialogTimerRegistry

DialogTimerRegistry::DialogTimerRegistry(std::function<double()> clock, std::function<void()> housekeeping)
    : clock_(std::move(clock)), housekeeping_(std::move(housekeeping)) {}

// A dialog already registered gets its existing timer id back, and its running timer is not set
// again.
std::uintptr_t DialogTimerRegistry::Start(platform::dialog_t& dialog) {
    std::lock_guard guard(lock_);
    if (const auto it = timers_.find(&dialog); it != timers_.end()) return it->second;
    dialog.set_timer(shell::dialog_housekeeping_timer, period_ms);
    timers_.emplace(&dialog, shell::dialog_housekeeping_timer);
    return shell::dialog_housekeeping_timer;
}

void DialogTimerRegistry::Stop(platform::dialog_t& dialog) {
    std::lock_guard guard(lock_);
    const auto it = timers_.find(&dialog);
    if (it == timers_.end()) return;
    (void)dialog.kill_timer(it->second);
    timers_.erase(it);
    // The housekeeping runs with lock_ held, here and in OnTimer. The mutex is not recursive, so
    // the housekeeping must not call back into this registry.
    if (timers_.empty() && housekeeping_) housekeeping_();
}

// All dialogs' timers share next_time_, so several open dialogs do not multiply the work: after a
// run at 5.00 s, a tick at 5.05 returns at once and one at 5.12 runs it again. Without a clock,
// now stays 0 and the housekeeping does not run from here.
void DialogTimerRegistry::OnTimer() {
    std::lock_guard guard(lock_);
    const double now = clock_ ? clock_() : 0.0;
    if (now <= next_time_) return;
    next_time_ = now + housekeeping_interval;
    if (housekeeping_) housekeeping_();
}

std::size_t DialogTimerRegistry::count() const {
    std::lock_guard guard(lock_);
    return timers_.size();
}

DialogTimerRegistry& DialogTimers() {
    static DialogTimerRegistry registry([] { return ::GetTimeSeconds(); }, [] { RefreshWorkStringBuffer(); });
    return registry;
}

// ---------------------------------------------------------------------------
// Measuring

std::optional<std::int32_t> DialogTextWidth(const platform::dialog_t& dialog, std::u16string_view text) {
    const std::shared_ptr<platform::font::font_t> font = open_dialog_font(dialog.font());
    if (!font) return std::nullopt;
    return width_in(*font, text);
}

std::optional<shell::dialog_base_units_t> DialogBaseUnits(const platform::dialog_t& dialog) {
    const std::shared_ptr<platform::font::font_t> font = open_dialog_font(dialog.font());
    if (!font) return std::nullopt;
    const std::optional<std::int32_t> letters = width_in(*font, average_letters);
    const std::int32_t count = static_cast<std::int32_t>(average_letters.size());
    if (!letters || *letters <= 0 || font->metrics().height <= 0) return std::nullopt;
    // Rounds the average to the nearest pixel: 52 letters with a total width of 338 give (338 +
    // 26) / 52 = 7.
    return shell::dialog_base_units_t{(*letters + count / 2) / count, font->metrics().height};
}

// Sets the width outright, so a control that is too wide shrinks as well; its position and height
// stay. False leaves the control as it was.
bool FitControlToText(platform::control_t& control) {
    const platform::dialog_t* dialog = control.parent();
    if (!dialog) return false;
    const std::shared_ptr<platform::font::font_t> font = open_dialog_font(dialog->font());
    if (!font) return false;
    const std::optional<std::int32_t> text = width_in(*font, control.text());
    const std::optional<shell::dialog_base_units_t> units = DialogBaseUnits(*dialog);
    if (!text || !units || units->x <= 0) return false;
    platform::dialog_rect_t r = control.rect();
    // Room for the check mark or radio circle: as wide as the control is high.
    const std::int32_t height_px = r.cy * units->y / dialog_units_down;
    const std::int32_t width_px = *text + height_px;
    // Rounds up so that the text is not cut off. With base units of 7 by 15, a height of 10 units
    // is 18 pixels; text of 80 pixels then needs 98, and (98 * 4 + 6) / 7 = 56 units, which is 98
    // pixels again.
    r.cx = static_cast<std::int16_t>((width_px * dialog_units_across + units->x - 1) / units->x);
    control.set_rect(r);
    return true;
}

// ---------------------------------------------------------------------------
// The service

namespace {

class dialog_support_t final : public shell::dialog_support_service_t {
public:
    // Each caller gets a scaler of its own, since one holds a single dialog; it asks
    // GetDialogOwnerDpi for the scale by default.
    std::unique_ptr<shell::dialog_font_scaler_t> make_font_scaler() override {
        return std::make_unique<DialogFontScaler>();
    }
    std::uintptr_t start_dialog_timer(platform::dialog_t& dialog) override { return DialogTimers().Start(dialog); }
    void stop_dialog_timer(platform::dialog_t& dialog) override { DialogTimers().Stop(dialog); }
    void on_dialog_timer() override { DialogTimers().OnTimer(); }
    bool fit_control_to_text(platform::control_t& control) override { return FitControlToText(control); }
    std::optional<std::int32_t> text_width(const platform::dialog_t& dialog, std::u16string_view text) override {
        return DialogTextWidth(dialog, text);
    }
    std::optional<shell::dialog_base_units_t> base_units(const platform::dialog_t& dialog) override {
        return DialogBaseUnits(dialog);
    }
};

}  // namespace

void InstallDialogSupportService() { shell::DialogSupportService.install(std::make_shared<dialog_support_t>()); }

}  // namespace menus
