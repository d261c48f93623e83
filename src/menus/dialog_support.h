// Small services for the program's dialogs: a per-dialog font that follows
// the DPI of the display the game is shown on, a registry of 100 ms
// housekeeping timers that keeps the idle work going while a modal dialog
// runs its own loop, widening a control to fit its text, and the holder
// that makes an icon's picture for an owner-drawn static. The shell
// reaches them through shell::DialogSupportService, which
// InstallDialogSupportService fills.
//
// Main thread, except the timer registry, which takes its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/neighbour_services.h"
#include "files/ui_fonts.h"
#include "platform/dialog_model.h"

namespace menus {

// The DPI factor (DPI / 96) of the display that holds the main window, the
// owner of every dialog; 1.0 without a main window.
float GetDialogOwnerDpi();
// The same for a dialog, page or control: the top-most of its parents is
// drawn over the main window, so its display is the main window's.
float GetDialogOwnerDpi(const platform::window_t& window);

// The font for the dialog and, with children, for each of its controls and
// pages (a control's own font gives way to it). Every frame draws the
// dialog anew, so redraw asks nothing more.
void SetFontToWindowAndChildren(platform::dialog_t& dialog, const platform::dialog_font_t& font, bool redraw,
                                bool children);

// What an owner-drawn picture control shows: each call makes a new picture,
// null when it cannot.
class ImageHolder {
public:
    virtual ~ImageHolder() = default;
    virtual std::shared_ptr<const platform::image::picture_t> CreateBitmap() const = 0;
};
// The picture of an icon of the interface pictures ("icon" is the
// program's), read through the file layer when a picture is asked for.
class ImageHolderFromIconResource final : public ImageHolder {
public:
    explicit ImageHolderFromIconResource(std::u16string icon_name) : icon_name_(std::move(icon_name)) {}
    std::shared_ptr<const platform::image::picture_t> CreateBitmap() const override;

private:
    std::u16string icon_name_;
};

// The dialog font a description makes: its face, its height in points (a
// pixel height at 96 pixels an inch), weight and character set; nothing
// for a description without a face.
std::optional<platform::dialog_font_t> DialogFontFromDescription(const UiText::font_desc_t& description);

// DialogFontScaler: one holder per dialog procedure, holding at most one
// dialog (see shell::dialog_font_scaler_t for attach, on_dpi_changed and
// detach).
class DialogFontScaler final : public shell::dialog_font_scaler_t {
public:
    // owner_dpi answers the DPI factor of the dialogs' display.
    explicit DialogFontScaler(std::function<float()> owner_dpi = static_cast<float (*)()>(GetDialogOwnerDpi));
    // Forgets the record without touching its dialog, which may be gone.
    ~DialogFontScaler() override = default;

    void attach(platform::dialog_t& dialog, const UiText::font_desc_t& font, bool redraw, bool children) override;
    bool on_dpi_changed(platform::wparam_t wparam, bool redraw, bool force) override;
    void detach() override;

    // The held record's font made again for the scale (not-a-number counts
    // as 1.0; the description's own factor above 0 multiplies it; a scale
    // other than exactly 1 scales lfHeight, truncated). The dialog gets that
    // pixel height as points at the scale's DPI, since the presenter draws
    // points at the display's DPI: at a scale of 1.5, lfHeight -12 becomes
    // -18 pixels, 9 points, drawn 18 pixels high at 144 DPI. False, and
    // nothing changed, without a record or when the description makes no
    // font.
    bool CreateScaledFont(float scale);

    bool attached() const { return record_.has_value(); }
    // The scale the held font was made for; 0 without a record.
    float scale() const { return record_ ? record_->scale : 0.0f; }

private:
    struct record_t {
        UiText::font_desc_t description;
        platform::dialog_font_t font;
        float scale = 1.0f;
        platform::dialog_t* dialog = nullptr;
        bool children = false;
        platform::dialog_font_t previous;  // the dialog's font before attach
    };
    void set_font(bool redraw);

    std::function<float()> owner_dpi_;
    std::optional<record_t> record_;
};

// DialogTimerRegistry: dialogs by their timer, and the time before which
// the housekeeping does not run again.
class DialogTimerRegistry {
public:
    // The housekeeping's period, and the timers'.
    static constexpr double housekeeping_interval = 0.1;
    static constexpr std::uint32_t period_ms = 100;

    // clock answers seconds (GetTimeSeconds); housekeeping trims the
    // work-string buffers (RefreshWorkStringBuffer).
    DialogTimerRegistry(std::function<double()> clock, std::function<void()> housekeeping);

    // The dialog's timer (shell::dialog_housekeeping_timer), started once.
    std::uintptr_t Start(platform::dialog_t& dialog);
    // Stops and forgets the dialog's timer; with none left, the
    // housekeeping runs once.
    void Stop(platform::dialog_t& dialog);
    // The timer procedure: the housekeeping, when its interval has passed.
    void OnTimer();
    std::size_t count() const;

private:
    std::function<double()> clock_;
    std::function<void()> housekeeping_;
    mutable std::mutex lock_;
    std::map<platform::dialog_t*, std::uintptr_t> timers_;
    double next_time_ = 0.0;
};
// The process-wide registry.
DialogTimerRegistry& DialogTimers();

// The text's width in pixels in the dialog's font; nothing when no face
// can be had for it.
std::optional<std::int32_t> DialogTextWidth(const platform::dialog_t& dialog, std::u16string_view text);
// The dialog font's base units; nothing when no face can be had for it.
std::optional<shell::dialog_base_units_t> DialogBaseUnits(const platform::dialog_t& dialog);
// FitControlToText (see shell::dialog_support_service_t): the control's
// rectangle is in dialog units, which the dialog's font fixes (a quarter
// of its average letter width across, an eighth of its height down).
bool FitControlToText(platform::control_t& control);

// Fills shell::DialogSupportService.
void InstallDialogSupportService();

}  // namespace menus
