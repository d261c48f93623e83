#include "adv/message_font.h"

#include <gtest/gtest.h>

#include "adv/adv_start.h"
#include "adv/scenario_joins.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "files/ui_fonts.h"
#include "graphics/graphics_fixture.h"
#include "olib/scenario_services.h"

namespace {

using graphics::D3DFont;

class MessageFontTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
        adv::ResetMessageWindowFonts();
        adv::MessageWindows().current = 0;
    }
    void TearDown() override {
        adv::ResetMessageWindowFonts();
        D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
    static void store(const graphics::LOGFONTW& font, std::size_t bytes = sizeof(graphics::LOGFONTW)) {
        ASSERT_TRUE(RegWriteValue(section_main, adv::GetMessageFontValueName(), platform::registry::value_type_t::binary,
                                  std::as_bytes(std::span<const graphics::LOGFONTW, 1>(&font, 1)).first(bytes)));
    }
    static const UiText::font_desc_t& language_default() { return UiText::message_font()[0]; }
};

TEST_F(MessageFontTest, RebuiltFromTheStoredFontOfTheLanguage) {
    const std::int32_t height = adv::MessageFontHeight();
    EXPECT_EQ(height, 27);  // trunc(25 x 1.1) at the design size

    // Nothing stored: the language's default; a window without a font keeps
    // the record at the message height.
    adv::LoadMessageFont();
    EXPECT_EQ(adv::MessageFontRecord().font, language_default().logfont);
    const adv::MessageWindowRecord& w = adv::MessageWindows().windows[0];
    EXPECT_EQ(w.text_font.get(), nullptr);
    EXPECT_EQ(w.font_record.font.lfHeight, height);

    adv::EnsureMessageFont();
    D3DFont* first = w.text_font.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(adv::FontRecordOf(*first).font.lfHeight, height);
    adv::EnsureMessageFont();
    EXPECT_EQ(w.text_font.get(), first);  // a window with a font keeps it

    // A stored font of another weight: size cleared, style word 2, and the
    // window's font is remade from it, the old one released.
    graphics::LOGFONTW bold = language_default().logfont;
    bold.lfWeight = language_default().logfont.lfWeight == 700 ? 400 : 700;
    bold.lfHeight = 99;
    bold.lfWidth = 5;
    graphics::SetFaceName(bold, u"DejaVu Sans");
    store(bold);
    adv::LoadMessageFont();
    EXPECT_EQ(adv::MessageFontRecord().font.lfHeight, 0);
    EXPECT_EQ(adv::MessageFontRecord().font.lfWidth, 0);
    EXPECT_EQ(adv::MessageFontRecord().flags, 2u);
    ASSERT_NE(w.text_font.get(), nullptr);
    EXPECT_NE(w.text_font.get(), first);
    EXPECT_FALSE(D3DFont::IsLive(first));
    const adv::font_record_t made = adv::FontRecordOf(*w.text_font);
    EXPECT_EQ(made.font.face(), u"DejaVu Sans");
    EXPECT_EQ(made.font.lfWeight, bold.lfWeight);
    EXPECT_EQ(made.font.lfHeight, height);
    EXPECT_EQ(w.font_record.font, made.font);  // the window uses the default font: its record follows

    // The default's weight: the style word by the face (not a monostep face here).
    graphics::LOGFONTW plain = bold;
    plain.lfWeight = language_default().logfont.lfWeight;
    store(plain);
    adv::LoadMessageFont();
    EXPECT_EQ(adv::MessageFontRecord().flags, (language_default().flags & 2) ? 2u : 4u);

    // A value of another size is not a font: the default again.
    store(bold, 40);
    adv::LoadMessageFont();
    EXPECT_EQ(adv::MessageFontRecord().font, language_default().logfont);
}

TEST_F(MessageFontTest, FontForARecordOnlyWhenItDiffersFromTheWindows) {
    bool owned = true;
    adv::font_record_t record = adv::MessageFontRecord();
    EXPECT_EQ(adv::AcquireFontForRecord(record), nullptr);  // no window font yet
    adv::EnsureMessageFont();
    D3DFont* window = adv::CurrentMessageWindow().text_font.get();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(adv::FontForRecordOrWindow(adv::FontRecordOf(*window), owned), window);
    EXPECT_FALSE(owned);

    record = adv::FontRecordOf(*window);
    record.font.lfHeight = 0;  // the window font's height
    EXPECT_EQ(adv::AcquireFontForRecord(record), nullptr);
    record.font.lfItalic = 1;
    record.font.lfWidth = 50;
    D3DFont* italic = adv::FontForRecordOrWindow(record, owned);
    ASSERT_NE(italic, nullptr);
    EXPECT_TRUE(owned);
    EXPECT_NE(italic, window);
    EXPECT_EQ(adv::FontRecordOf(*italic).font.lfItalic, 1);
    EXPECT_NE(adv::FontRecordOf(*italic).font.lfWidth, 50);  // the width is the font maker's
    italic->Release();
}

// The start-up reads the message font through the scenario service.
TEST_F(MessageFontTest, TheStartUpReadsTheStoredFont) {
    graphics::LOGFONTW font = language_default().logfont;
    graphics::SetFaceName(font, u"DejaVu Sans");
    store(font);
    adv::InstallAdvServices();
    ScenarioService->read_message_font();
    EXPECT_EQ(adv::MessageFontRecord().font.face(), u"DejaVu Sans");
    EXPECT_EQ(adv::MessageWindows().windows[0].font_record.font.lfHeight, adv::MessageFontHeight());
}

}  // namespace
