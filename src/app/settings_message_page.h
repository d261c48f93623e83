// The Message page of the settings dialog (tab 1, dialog 137): the
// fast-forward and ruby switches, the text speed with its live preview, the
// automatic-feed speed, the message window's background density and the
// message font. The speeds, the colour and the font take effect at once;
// the check boxes are read and the values written when the page is
// destroyed. The page procedure itself is MessagePageProc (settings_pages.h);
// what it is made of is declared here so that it can be tested alone.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "files/ui_fonts.h"

namespace shell {

// "MessageFont_" and the current language's code: the "main" value that
// holds the message font of that language, so that each language keeps its
// own.
std::u16string GetMessageFontValueName();
// A stored LOGFONTW is exactly this long; any other length is ignored.
inline constexpr std::uint32_t message_font_value_bytes = 92;
static_assert(sizeof(UiText::logfont_t) == message_font_value_bytes);
// The font the stored value of the current language names, when one of the
// right length is stored.
std::optional<UiText::logfont_t> StoredMessageFont();
// The font LoadMessageFont makes current: the stored one, else the
// language's default.
UiText::logfont_t CurrentMessageFont();
// The chooser's answer: italic, underline and strike-out cleared; a font
// with the language default's face and weight deletes the stored value (the
// default follows the language), any other is stored as 92 bytes. False
// when the settings store refused the write or the delete.
[[nodiscard]] bool StoreMessageFont(UiText::logfont_t font);
// Deletes every "main" value whose name begins with "MessageFont" (case
// ignored): the stored fonts of every language. The number deleted.
std::size_t DeleteStoredMessageFonts();

// The automatic-feed speeds, slowest first.
struct auto_feed_preset_t {
    std::uint32_t label_text;  // UI text of its label
    std::uint32_t interval;    // MsgAutoInterval, milliseconds
    std::uint32_t unit;        // MsgAutoUnit
};
std::span<const auto_feed_preset_t> AutoFeedPresets();
// The preset a stored MsgAutoUnit selects: the first whose unit is not
// greater, else the default preset (unit 60).
std::int32_t AutoFeedPresetIndex(std::uint32_t stored_unit);

// The four components of the window colour, as the page edits them.
enum class color_component_t { hue, saturation, value, alpha };
inline constexpr std::int32_t hue_maximum = 359, component_maximum = 255;
std::int32_t ComponentMaximum(color_component_t component);
// A typed or dragged value brought into 0..the component's maximum.
std::int32_t ClampComponent(color_component_t component, std::int64_t value);
// One component of a colour, and the colour with one component set.
std::int32_t GetComponent(const wnd_color_hsv_t& hsv, color_component_t component);
void SetComponent(wnd_color_hsv_t& hsv, color_component_t component, std::int32_t value);

// The text-speed preview: segments of the sample appear one by one at the
// current wait per character, the whole sample stays for half a second,
// then it starts again.
class text_preview_t {
public:
    static constexpr double pause_seconds = 0.5;
    // One step after dt seconds over a sample of segment_count segments
    // with wait seconds per segment (0 or less: no wait, all at once);
    // answers the number of segments to show.
    std::int32_t step(double dt, std::int32_t segment_count, double wait);
    std::int32_t shown() const { return shown_; }

private:
    std::int32_t shown_ = -1;  // -1: not started
    double time_ = 0.0;
};
// The sample's first count grapheme clusters.
std::u16string PreviewText(std::u16string_view sample, std::int32_t count);
// The number of grapheme clusters of a text.
std::int32_t SegmentCount(std::u16string_view text);

}  // namespace shell
