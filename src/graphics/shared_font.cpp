// The interface's font factory: one place that turns a font kind, a height
// and a style into a new font object, so the widget and menu code share the
// same descriptions.
#include "graphics/shared_font.h"

#include <mutex>

#include "files/ui_fonts.h"

namespace graphics {

namespace {

// The lock is made on first use and kept, so a font released at exit never
// meets a destroyed lock.
std::recursive_mutex& SharedFontFontLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

const UiText::font_set_t& KindTable(std::int32_t kind) {
    switch (kind) {
    case font_kind::default_dialog: return UiText::default_dialog_font();
    // Role 34 is the condensed proportional set; role 18 has no table of
    // its own in our language data, the nearest is the plain proportional list.
    case font_kind::role34: return UiText::proportional_font();
    case font_kind::role18: return UiText::proportional_list_font();
    case font_kind::console: return UiText::console_font();
    case font_kind::proportional:
    case 9: return UiText::proportional_font();
    case font_kind::message: return UiText::message_font();
    case font_kind::interface: return UiText::interface_font();
    case font_kind::alternate_interface: return UiText::interface_font_p();
    default: return UiText::localized_dialog_font();
    }
}

}  // namespace

shared_font_t ShareFont(D3DFont* acquired) {
    if (!acquired) return {};
    // A font forced down by D3DFont::ReleaseAll (device teardown) is gone
    // already; its last owner must not release it a second time.
    return shared_font_t(acquired, [](D3DFont* font) {
        if (D3DFont::IsLive(font)) font->Release();
    });
}

bool SharedFontDescription(std::int32_t height, std::int32_t kind, std::int32_t style, D3DFontDesc& out) {
    if (style < 0 || style > 3) return false;
    const UiText::font_desc_t& entry = KindTable(kind)[static_cast<std::size_t>(style)];
    out.font = entry.logfont;
    out.font.lfHeight = height;
    out.flags = static_cast<std::uint32_t>(entry.flags) & 2u;
    out.scale = entry.scale;
    return true;
}

shared_font_t AcquireSharedFont(std::int32_t height, std::int32_t kind, std::int32_t style, std::int32_t size_hint) {
    std::lock_guard guard(SharedFontFontLock());
    D3DFontDesc desc;
    if (!SharedFontDescription(height, kind, style, desc)) return {};
    D3DFont* font = nullptr;
    if (D3DFont::Acquire(desc, &font, size_hint) < 0) {
        // The handle is kept even when its glyph object failed; give it back.
        if (font) font->Release();
        return {};
    }
    return ShareFont(font);
}

std::int32_t InterfaceGlyphTextureSize(double display_scale) { return display_scale < 1.35 ? 512 : 1024; }

}  // namespace graphics
