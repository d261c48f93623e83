// The text font of the message windows: the process-wide message font
// record (the stored font of the current language, or the language's
// default), and for each of the two windows its text font and font record.
// A font record is the 100-byte description the fonts are made from: a
// LOGFONTW, the style word (bits 0-2 stay with the made font, the others
// are its drawing style, of which the markup reads bits 8, 25 and 26) and
// a height scale. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "adv/message_windows.h"
#include "app/settings_message_page.h"
#include "graphics/d3d_font.h"

namespace adv {

using font_record_t = graphics::D3DFontDesc;

// The current message font record (ScreenLayout's global record).
font_record_t& MessageFontRecord();

// The windows keep their text font, font record and font-ready flag in
// their records (message_windows.h). Both windows' text fonts released and
// their records back to the default message font.
void ResetMessageWindowFonts();

// The settings value of the stored font: the Message page's own name
// (shell::GetMessageFontValueName), so both read and write one value.
using shell::GetMessageFontValueName;
// The stored font of the current language (92 bytes of a LOGFONTW, its
// height and width cleared) becomes the message font record, with the style
// word the language's default and weight call for; any other value gives
// the language's default record. Then RebuildMessageFont.
void LoadMessageFont();

// trunc(base text size × 1.1): the message font's height.
std::int32_t MessageFontHeight();
// Gives the current window a text font made from the message font record
// at MessageFontHeight when it has none.
void EnsureMessageFont();
// Remakes the current window's text font after the font setting changed,
// keeping the old one when no new one could be made.
void RebuildMessageFont();

// Same style word, height (0 in the record: the current window font's),
// weight, italic, underline, strike-out and face name.
bool FontMatchesStyle(const font_record_t& record, const font_record_t& font_record);
// A font made from the record (one reference for the caller), or null.
graphics::D3DFont* AcquireMessageFont(const font_record_t& record);
// The record a font was made from (its drawing style word included).
font_record_t FontRecordOf(const graphics::D3DFont& font);
// Null when the current window has no text font or its font matches the
// record; else a new font from the record with width 0 (half the height).
// The caller owns the returned reference.
graphics::D3DFont* AcquireFontForRecord(const font_record_t& record);
// EnsureMessageFont, then AcquireFontForRecord, else the window's own font
// (then no reference is handed over: owned tells which).
graphics::D3DFont* FontForRecordOrWindow(const font_record_t& record, bool& owned);

}  // namespace adv
