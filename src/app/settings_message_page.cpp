#include "app/settings_message_page.h"

#include <algorithm>
#include <cstring>

#include "app/registry_settings.h"
#include "files/grapheme.h"
#include "files/language.h"
#include "olib/log_stream.h"

namespace shell {

namespace {

constexpr std::u16string_view message_font_prefix = u"MessageFont";

bool starts_without_case(std::u16string_view name, std::u16string_view prefix) {
    if (name.size() < prefix.size()) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(name[i]) != lower(prefix[i])) return false;
    return true;
}

const UiText::logfont_t& language_default_font() { return UiText::message_font()[0].logfont; }

}  // namespace

std::u16string GetMessageFontValueName() {
    const std::string& tag = INTERNATIONAL::GetLocalizeInfo().tag;
    return std::u16string(message_font_prefix) + u"_" + std::u16string(tag.begin(), tag.end());
}

std::optional<UiText::logfont_t> StoredMessageFont() {
    UiText::logfont_t font;
    std::uint32_t size = 0;
    if (RegReadValue(section_main, GetMessageFontValueName(), font, &size) && size == message_font_value_bytes) return font;
    return std::nullopt;
}

UiText::logfont_t CurrentMessageFont() { return StoredMessageFont().value_or(language_default_font()); }

bool StoreMessageFont(UiText::logfont_t font) {
    font.lfItalic = font.lfUnderline = font.lfStrikeOut = 0;
    const UiText::logfont_t& language_default = language_default_font();
    if (font.lfWeight == language_default.lfWeight && font.face() == language_default.face())
        return RegDeleteSettingValue(section_main, GetMessageFontValueName());
    return RegWriteValue(section_main, GetMessageFontValueName(), platform::registry::value_type_t::binary,
                         std::as_bytes(std::span<const UiText::logfont_t, 1>(&font, 1)));
}

std::size_t DeleteStoredMessageFonts() {
    std::size_t deleted = 0;
    // An unreadable or missing section lists nothing, and nothing is deleted.
    for (const platform::registry::value_info_t& value : platform::registry::enum_values(SettingsKeyPath(section_main)))
        if (starts_without_case(value.name, message_font_prefix) && RegDeleteSettingValue(section_main, value.name))
            ++deleted;
    return deleted;
}

std::span<const auto_feed_preset_t> AutoFeedPresets() {
    static constexpr auto_feed_preset_t presets[] = {
        {37, 2000, 100}, {38, 1500, 80}, {39, 1000, 60}, {40, 700, 35}, {41, 300, 10},
    };
    return presets;
}

std::int32_t AutoFeedPresetIndex(std::uint32_t stored_unit) {
    const auto presets = AutoFeedPresets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].unit <= stored_unit) return std::int32_t(i);
    constexpr std::uint32_t default_unit = 60;
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].unit == default_unit) return std::int32_t(i);
    return 0;
}

std::optional<std::int64_t> ParseTypedNumber(std::u16string_view text) {
    std::size_t i = 0, end = text.size();
    while (i < end && text[i] == u' ') ++i;
    while (end > i && text[end - 1] == u' ') --end;
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i == end) return std::nullopt;
    std::int64_t value = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        // Saturate before the next digit could overflow.
        value = std::min<std::int64_t>(typed_number_limit, value * 10 + (text[i] - u'0'));
    }
    return negative ? -value : value;
}

std::int32_t ComponentMaximum(color_component_t component) {
    return component == color_component_t::hue ? hue_maximum : component_maximum;
}

std::int32_t ClampComponent(color_component_t component, std::int64_t value) {
    return std::int32_t(std::clamp<std::int64_t>(value, 0, ComponentMaximum(component)));
}

void SetComponent(wnd_color_hsv_t& hsv, color_component_t component, std::int32_t value) {
    switch (component) {
        case color_component_t::hue: hsv.hue = value; break;
        case color_component_t::saturation: hsv.saturation = value; break;
        case color_component_t::value: hsv.value = value; break;
        case color_component_t::alpha: hsv.alpha = value; break;
    }
}

std::int32_t text_preview_t::step(double dt, std::int32_t segment_count, double wait) {
    if (wait <= 0) {
        shown_ = segment_count;
    } else if (shown_ < 0) {
        shown_ = 0;
    } else {
        time_ += dt;
        if (shown_ >= segment_count) {
            // The whole sample stays a moment before it starts again.
            if (time_ >= pause_seconds) {
                time_ -= pause_seconds;
                shown_ = 0;
            }
        } else {
            while (time_ >= wait && shown_ < segment_count) {
                time_ -= wait;
                ++shown_;
            }
        }
    }
    return shown_;
}

std::u16string PreviewText(std::u16string_view sample, std::int32_t count) {
    std::int32_t end = 0, seen = 0;
    if (count > 0 && !sample.empty())
        (void)GRAPHEME::ForEachSegment(sample.data(), std::int32_t(sample.size()), [&](const GRAPHEME::SSEGMENT& s) {
            end = s.end;
            return ++seen < count;
        });
    return std::u16string(sample.substr(0, std::size_t(end)));
}

std::int32_t SegmentCount(std::u16string_view text) {
    std::int32_t n = 0;
    if (!text.empty())
        (void)GRAPHEME::ForEachSegment(text.data(), std::int32_t(text.size()), [&](const GRAPHEME::SSEGMENT&) {
            ++n;
            return true;
        });
    return n;
}

}  // namespace shell
