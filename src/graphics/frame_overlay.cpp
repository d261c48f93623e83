/*
 * Builds a few lines of diagnostic text per frame and draws them over the game picture, and wraps
 * the fonts, this overlay and screenshots in service objects that the shell calls. The on/off
 * switch and the font live in one static record: toggling flips the switch, the first visible draw
 * acquires the font, and a reset releases it and restores the defaults. The debug overlay gets a
 * separate font, owned by an adapter behind a shared pointer. InstallTextServices has to run
 * before the shell can reach this code through its hooks.
 */
#include "graphics/frame_overlay.h"

#include <algorithm>
#include <cmath>

#include "app/d3d_application.h"
#include "app/neighbour_services.h"
#include "app/screenshot.h"
#include "app/shell_state.h"
#include "files/ui_fonts.h"
#include "graphics/d3d_font.h"
#include "olib/debug_overlay.h"
#include "olib/graphics_services.h"
#include "olib/shell_services.h"
#include "platform/format.h"
#include "platform/window.h"

namespace graphics {

namespace gpu = platform::gpu;

namespace {

struct overlay_t {
    bool shown = false;
    // Set before the first attempt, so a font that cannot be acquired is not asked for again on
    // every frame; ResetFpsOverlay clears it.
    bool font_tried = false;
    // Holds one reference; null before the first attempt and after a failed one.
    D3DFont* font = nullptr;
};
overlay_t& Overlay() {
    static overlay_t overlay;
    return overlay;
}

D3DFont* OverlayFont() {
    overlay_t& o = Overlay();
    if (!o.font_tried) {
        o.font_tried = true;
        D3DFontDesc desc;
        const UiText::font_desc_t& dialog = UiText::default_dialog_font()[0];
        desc.font = dialog.logfont;
        desc.flags = std::uint32_t(dialog.flags);
        // The height is fixed at the first call; a later screen width counts only after
        // ResetFpsOverlay.
        desc.font.lfHeight = OverlayFontHeight(shell::Shell().screen_width);
        D3DFont* font = nullptr;
        if (gpu::failed(D3DFont::Acquire(desc, &font, 0)) && font) {
            font->Release();
            font = nullptr;
        }
        o.font = font;
    }
    return o.font;
}

}  // namespace

// Grows with the square root of the width and is cut to whole pixels: 1280 gives 13, 1920 gives 15
// (15.9), 2560 gives 18 (18.4). Narrower screens stay at 13.
std::int32_t OverlayFontHeight(std::int32_t screen_width) {
    return std::int32_t(std::max(1.0, std::sqrt(double(screen_width) / 1280.0)) * 13.0);
}

std::u16string OverlayText() { return OverlayText(platform::window::scroll_lock_on()); }

std::u16string OverlayText(bool recording) {
    const shell::shell_state_t& s = shell::Shell();
    // 120 frames in 2.0 seconds give 60.00. An interval of zero skips the division and shows the
    // floor of 0.01.
    const double fps = s.last_fps_seconds > 0.0 ? std::max(double(s.last_fps_frames) / s.last_fps_seconds, 0.01) : 0.01;
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    // These values are shown as they stand while there is no device: format 0, 0 Hz and windowed.
    std::uint32_t refresh = 0, back_format = 0, display_format = 0;
    bool windowed = true;
    if (owner && owner->device) {
        const gpu::display_mode_t mode = owner->device->display_mode();
        refresh = mode.refresh_rate;
        display_format = mode.format;
        back_format = owner->present_parameters.back_buffer_format;
        windowed = owner->present_parameters.windowed;
    }
    platform::window::point_t mouse{};
    if (s.main_window) mouse = s.main_window->cursor_pos();
    // The arguments must follow the conversions in order: %s takes UTF-16 text, %S a narrow
    // std::string.
    return platform::format(u"FPS=%.02f%s\r\n%dx%d(%s:%dHz)\r\n%S(%S)\r\n(%ld,%ld)", fps, recording ? u" REC" : u"", s.screen_width,
                            s.screen_height, windowed ? u"Win" : u"Full", int(refresh),
                            std::string(shell::D3DFormatName(back_format)), std::string(shell::D3DFormatName(display_format)),
                            long(mouse.x), long(mouse.y));
}

void ShowFpsOverlay() {
    if (!Overlay().shown) return;
    gpu::device_t* d = shell::GetD3DDevice();
    if (!d) return;
    d->set_render_state(gpu::rs::alphablendenable, 1);
    d->set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    d->set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    D3DFont* font = OverlayFont();
    if (!font) return;
    const std::u16string text = OverlayText();
    const std::int32_t x = GameViewportRect.left, y = GameViewportRect.top;
    // The colour belongs to the font object, so it is set before each Draw. The black copy, two
    // pixels right and down, must come first to lie under the green one as a shadow.
    font->default_color = 0xFF000000u;
    font->Draw(x + 2, y + 2, text);
    font->default_color = 0xFF00FF00u;
    font->Draw(x, y, text);
}

void ToggleFpsOverlay() { Overlay().shown = !Overlay().shown; }
bool FpsOverlayShown() { return Overlay().shown; }

void ResetFpsOverlay() {
    overlay_t& o = Overlay();
    // IsLive is asked first because Release may not be called on a font that is already gone.
    if (o.font && D3DFont::IsLive(o.font)) o.font->Release();
    o = overlay_t{};
}

namespace {

// The overlay's font: the dialog font's secondary face without smoothing,
// 13 pixels, opaque green.
class overlay_font_t : public orvik::debug_overlay::font_t {
public:
    // Takes over the caller's reference without adding one; the destructor gives it back.
    explicit overlay_font_t(D3DFont* font) : font_(font) {}
    ~overlay_font_t() override {
        if (font_) font_->Release();
    }
    void draw(std::int32_t x, std::int32_t y, std::u16string_view text) override { font_->Draw(x, y, text); }

private:
    D3DFont* font_;
};

std::shared_ptr<orvik::debug_overlay::font_t> AcquireOverlayFont() {
    const UiText::font_desc_t& source = UiText::localized_dialog_font()[2];
    D3DFontDesc desc;
    desc.font = source.logfont;
    desc.font.lfHeight = 13;
    desc.flags = 0;
    desc.scale = 1.0f;
    D3DFont* font = nullptr;
    // Success with a null font counts as failure too, and a font that comes with a failure code is
    // released.
    if (D3DFont::Acquire(desc, &font, 0) < 0 || !font) {
        if (font) font->Release();
        return nullptr;
    }
    font->default_color = orvik::debug_overlay::text_color;
    font->pending_color = 0;
    return std::make_shared<overlay_font_t>(font);
}

// The fonts as the start-up, the device owner and the debug overlay reach
// them.
class font_services_t final : public orvik::graphic::font_service_t {
public:
    bool start() override { return GDIPLUS::Initialize(); }
    void stop() override { GDIPLUS::Finalize(); }
    // The overlay lets go of its font first, while that font still exists; ReleaseAll then deals
    // with the rest.
    void release_all() override {
        ResetFpsOverlay();
        D3DFont::ReleaseAll();
    }
    orvik::graphic::device_reset_hook_t reset_hook() override { return {&D3DFont::OnDeviceReset, nullptr}; }
    std::shared_ptr<orvik::debug_overlay::font_t> overlay_font() override { return AcquireOverlayFont(); }
};

// Screenshots and the frame overlay.
class capture_services_t final : public shell::capture_service_t {
public:
    std::optional<std::u16string> save_screenshot() override {
        std::u16string path;
        if (!shell::SaveScreenshot(path)) return std::nullopt;
        return path;
    }
    void toggle_overlay() override { ToggleFpsOverlay(); }
    void draw_overlay() override { ShowFpsOverlay(); }
};

}  // namespace

void InstallTextServices() {
    orvik::graphic::FontService.install(std::make_shared<font_services_t>());
    shell::CaptureService.install(std::make_shared<capture_services_t>());
}

}  // namespace graphics
