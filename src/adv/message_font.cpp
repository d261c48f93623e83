/*
 * Makes the fonts that message text is measured and drawn with. LoadMessageFont fills the
 * process-wide record from the stored value or the language default, then RebuildMessageFont swaps
 * the current window's font for one made from it. EnsureMessageFont makes that font when it is
 * first needed, taking its height from the screen layout. FontForRecordOrWindow serves text with a
 * style of its own: it compares the wanted record with the window's font and makes another font
 * when they differ.
 */
#include "adv/message_font.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adv/scenario_joins.h"
#include "app/platform_utilities.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/language.h"
#include "files/ui_fonts.h"

namespace adv {

namespace {

constexpr std::uint32_t logfont_bytes = 92;
// LoadMessageFont reads the stored bytes straight into this struct, so its size must equal the
// stored value's.
static_assert(sizeof(graphics::LOGFONTW) == logfont_bytes);

font_record_t to_record(const UiText::font_desc_t& d) {
    return font_record_t{d.logfont, std::uint32_t(d.flags), d.scale};
}

}  // namespace

font_record_t& MessageFontRecord() {
    static font_record_t record = to_record(UiText::message_font()[0]);
    return record;
}

void ResetMessageWindowFonts() {
    for (MessageWindowRecord& w : MessageWindows().windows) {
        ReleaseMessageWindowFont(w.text_font);
        w.font_record = MessageFontRecord();
        w.font_ready = 1;
    }
}

void LoadMessageFont() {
    const UiText::font_desc_t& language_default = UiText::message_font()[0];
    graphics::LOGFONTW stored;
    std::uint32_t size = 0;
    font_record_t& record = MessageFontRecord();
    if (RegReadValue(section_main, GetMessageFontValueName(),
                     std::as_writable_bytes(std::span<graphics::LOGFONTW, 1>(&stored, 1)), logfont_bytes, &size) &&
        size == logfont_bytes) {
        // The size comes from the language, never from the stored value.
        stored.lfHeight = stored.lfWidth = 0;
        record.font = stored;
        // The style word is replaced whole. A weight unlike the default's gives 2; with the same
        // weight a face in the monostep set gives 0, and another face gives 2 if the default has
        // bit 1 set, else 4.
        if (stored.lfWeight != language_default.logfont.lfWeight) {
            record.flags = 2;
        } else {
            const bool mono = GetMonostepFaceSet().contains(std::u16string(stored.face()));
            record.flags = mono ? 0 : (language_default.flags & 2) ? 2 : 4;
        }
    } else {
        record = to_record(language_default);
    }
    RebuildMessageFont();
}

std::int32_t MessageFontHeight() { return std::int32_t(shell::Shell().base_text_height * 1.1); }

void EnsureMessageFont() {
    MessageWindowRecord& w = CurrentMessageWindow();
    if (w.text_font) return;
    // The height goes into a copy, so a zero height in the shared record survives and fonts made
    // later follow the current base text size.
    font_record_t record = MessageFontRecord();
    record.font.lfHeight = MessageFontHeight();
    w.text_font.reset(AcquireMessageFont(record));
}

void RebuildMessageFont() {
    MessageWindowRecord& w = CurrentMessageWindow();
    if (w.text_font) {
        // The old font stays when no new one can be made.
        graphics::D3DFont* old = w.text_font.release();
        // EnsureMessageFont returns at once while the window holds a font, which is why the old
        // pointer was taken out of text_font first.
        EnsureMessageFont();
        if (w.text_font)
            old->Release();
        else
            w.text_font.reset(old);
    }
    if (w.font_ready) w.font_record = w.text_font ? FontRecordOf(*w.text_font) : MessageFontRecord();
    if (w.font_record.font.lfHeight == 0) w.font_record.font.lfHeight = MessageFontHeight();
}

graphics::D3DFont* AcquireMessageFont(const font_record_t& record) {
    graphics::D3DFont* font = nullptr;
    if (graphics::D3DFont::Acquire(record, &font, 0) == platform::gpu::ok) return font;
    if (font) font->Release();
    return nullptr;
}

font_record_t FontRecordOf(const graphics::D3DFont& font) {
    font_record_t r = font.shared ? font.shared->description : font_record_t();
    // Drawing bits are read from the font object, since DrawTextRun changes them after the font
    // was made.
    r.flags = (r.flags & graphics::font_option::mask) | font.draw_flags;
    return r;
}

bool FontMatchesStyle(const font_record_t& record, const font_record_t& font_record) {
    std::int32_t height = record.font.lfHeight;
    // A zero height is filled in for the first argument alone, so the two cannot be swapped.
    if (height == 0) {
        const MessageWindowRecord& w = CurrentMessageWindow();
        height = w.text_font ? FontRecordOf(*w.text_font).font.lfHeight : 0;
    }
    const graphics::LOGFONTW& a = record.font;
    const graphics::LOGFONTW& b = font_record.font;
    return record.flags == font_record.flags && height == b.lfHeight && a.lfWeight == b.lfWeight &&
           a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut &&
           a.face() == b.face();
}

graphics::D3DFont* AcquireFontForRecord(const font_record_t& record) {
    const MessageWindowRecord& w = CurrentMessageWindow();
    if (!w.text_font || FontMatchesStyle(record, FontRecordOf(*w.text_font))) return nullptr;
    font_record_t copy = record;
    copy.font.lfWidth = 0;
    return AcquireMessageFont(copy);
}

graphics::D3DFont* FontForRecordOrWindow(const font_record_t& record, bool& owned) {
    EnsureMessageFont();
    graphics::D3DFont* font = AcquireFontForRecord(record);
    // When owned is true the caller must Release the font; otherwise the reference stays with the
    // window.
    owned = font != nullptr;
    return font ? font : CurrentMessageWindow().text_font.get();
}

}  // namespace adv
