#include "app/settings_message_page.h"

#include <gtest/gtest.h>

#include "app/registry_settings.h"
#include "app/settings.h"
#include "files/language.h"
#include "files/ui_fonts.h"
#include "platform/registry.h"
#include "platform/registry_test_support.h"

namespace {

namespace reg = platform::registry;

TEST(MessagePageParts, AutoFeedPresetOfAStoredUnit) {
    struct row_t {
        std::uint32_t unit;
        std::int32_t preset;
    } const rows[] = {
        {100, 0}, {200, 0}, {99, 1}, {80, 1}, {60, 2}, {50, 3}, {35, 3}, {10, 4},
        {5, 2},  // below every preset: the default one
        {0, 2},
    };
    for (const row_t& r : rows) EXPECT_EQ(shell::AutoFeedPresetIndex(r.unit), r.preset) << r.unit;
}

TEST(MessagePageParts, TypedNumbersAreBoundedNeverOverflowed) {
    struct row_t {
        std::u16string_view text;
        std::optional<std::int64_t> number;
    } const rows[] = {
        {u"300", 300},
        {u" 42 ", 42},
        {u"-7", -7},
        {u"99999999999", 99999999999},
        {u"99999999999999999999999999", 99999999999},
        {u"-99999999999999999999999999", -99999999999},
        {u"", std::nullopt},
        {u"-", std::nullopt},
        {u"12a", std::nullopt},
        {u"1 2", std::nullopt},
    };
    for (const row_t& r : rows) {
        const auto n = shell::ParseTypedNumber(r.text);
        EXPECT_EQ(n, r.number) << std::string(r.text.begin(), r.text.end());
    }
    using shell::color_component_t;
    EXPECT_EQ(shell::ClampComponent(color_component_t::alpha, 300), 255);
    EXPECT_EQ(shell::ClampComponent(color_component_t::hue, 300), 300);
    EXPECT_EQ(shell::ClampComponent(color_component_t::hue, 99999999999), 359);
    EXPECT_EQ(shell::ClampComponent(color_component_t::saturation, -99999999999), 0);
}

TEST(MessagePageParts, PreviewShowsSegmentsAtTheWaitThenPausesAndStartsAgain) {
    shell::text_preview_t preview;
    constexpr std::int32_t n = 4;
    EXPECT_EQ(preview.step(0.0, n, 0.1), 0);   // the first step starts it
    EXPECT_EQ(preview.step(0.05, n, 0.1), 0);
    EXPECT_EQ(preview.step(0.06, n, 0.1), 1);  // 0.11 s: one wait passed
    EXPECT_EQ(preview.step(0.25, n, 0.1), 3);  // 0.26 s more: two further
    EXPECT_EQ(preview.step(5.0, n, 0.1), n);   // never beyond the sample
    // All shown: it stays for half a second, counted from there.
    shell::text_preview_t paused;
    paused.step(0.0, n, 0.1);
    paused.step(0.4, n, 0.1);
    EXPECT_EQ(paused.shown(), n);
    EXPECT_EQ(paused.step(0.4, n, 0.1), n);
    EXPECT_EQ(paused.step(0.2, n, 0.1), 0);

    // No wait: the whole sample at once, from the first step.
    shell::text_preview_t instant;
    EXPECT_EQ(instant.step(0.0, n, 0.0), n);
    EXPECT_EQ(instant.step(0.01, n, -1.0), n);
}

TEST(MessagePageParts, PreviewCutsAtGraphemeClusters) {
    const std::u16string sample = u"A\u0301b\U0001F600c";  // a combining accent and a surrogate pair
    EXPECT_EQ(shell::SegmentCount(sample), 4);
    EXPECT_EQ(shell::PreviewText(sample, 0), u"");
    EXPECT_EQ(shell::PreviewText(sample, 1), u"A\u0301");
    EXPECT_EQ(shell::PreviewText(sample, 3), u"A\u0301b\U0001F600");
    EXPECT_EQ(shell::PreviewText(sample, 9), sample);
}

class MessageFontValue : public ::testing::Test {
protected:
    scoped_registry_t registry_{"message_page"};
    static const UiText::logfont_t& language_default() { return UiText::message_font()[0].logfont; }
};

TEST_F(MessageFontValue, OneValuePerLanguage) {
    const std::string& tag = INTERNATIONAL::GetLocalizeInfo().tag;
    EXPECT_EQ(shell::GetMessageFontValueName(), u"MessageFont_" + std::u16string(tag.begin(), tag.end()));
}

TEST_F(MessageFontValue, TheLanguageDefaultsFaceAndWeightDeleteTheStoredFont) {
    UiText::logfont_t other = language_default();
    other.lfWeight = language_default().lfWeight == 700 ? 400 : 700;
    other.lfItalic = 1;
    ASSERT_TRUE(shell::StoreMessageFont(other));
    const auto stored = shell::StoredMessageFont();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->lfWeight, other.lfWeight);
    EXPECT_EQ(stored->lfItalic, 0);  // the chooser's styles are not kept
    EXPECT_EQ(shell::CurrentMessageFont().lfWeight, other.lfWeight);

    // Back to the default's face and weight, whatever its size: no value.
    UiText::logfont_t same = language_default();
    same.lfHeight = 22;
    ASSERT_TRUE(shell::StoreMessageFont(same));
    EXPECT_FALSE(RegValueExists(section_main, shell::GetMessageFontValueName()));
    EXPECT_EQ(shell::CurrentMessageFont(), language_default());
}

TEST_F(MessageFontValue, AStoredFontOfAnotherLengthIsIgnored) {
    const std::byte short_value[40] = {};
    ASSERT_TRUE(RegWriteValue(section_main, shell::GetMessageFontValueName(), reg::value_type_t::binary, short_value));
    EXPECT_FALSE(shell::StoredMessageFont());
    EXPECT_EQ(shell::CurrentMessageFont(), language_default());
}

TEST_F(MessageFontValue, ResetDeletesTheFontsOfEveryLanguageOnly) {
    const std::byte font[shell::message_font_value_bytes] = {};
    for (std::u16string_view name : {u"MessageFont_en", u"messagefont_ja", u"MESSAGEFONT_de"})
        ASSERT_TRUE(RegWriteValue(section_main, name, reg::value_type_t::binary, font));
    ASSERT_TRUE(RegWriteDword(section_main, u"WndColor", 0x80FFFFFF));
    ASSERT_TRUE(RegWriteDword(section_main, u"MessageFon", 1));  // one letter short: not a font
    EXPECT_EQ(shell::DeleteStoredMessageFonts(), 3u);
    const auto left = reg::enum_values(SettingsKeyPath(section_main));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].name, u"WndColor");
    EXPECT_EQ(left[1].name, u"MessageFon");
}

TEST_F(MessageFontValue, ResetWithoutASectionDeletesNothing) { EXPECT_EQ(shell::DeleteStoredMessageFonts(), 0u); }

}  // namespace
