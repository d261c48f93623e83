#include <gtest/gtest.h>

#include "files/ui_fonts.h"

namespace {

using UiText::font_set_t;
using UiText::font_spec_t;
using UiText::language_fonts_t;

std::array<std::int32_t, 4> weights(const font_set_t& s) {
    return {s[0].logfont.lfWeight, s[1].logfont.lfWeight, s[2].logfont.lfWeight, s[3].logfont.lfWeight};
}

language_fonts_t japanese() {
    language_fonts_t l;
    l.charset = 128;
    l.proportional = {font_spec_t{u"Prop", 400, 1.0f}, font_spec_t{u"Unused"}};
    l.condensed = {font_spec_t{u"Cond", 500, 0.9f}};
    l.monospace = {font_spec_t{u"Mono", 700, 1.1f}};
    l.console = {font_spec_t{u"Console"}};
    l.dialogbox = {font_spec_t{u"Dialog", 300, 1.2f}};
    l.monostep = {font_spec_t{u"Step A"}, font_spec_t{u""}, font_spec_t{}, font_spec_t{u"Step B"}};
    return l;
}

TEST(UiFonts, SetsHoldRegularBoldAndUnsmoothedDescriptions) {
    const font_set_t fixed = UiText::MakeLocalizedDialogFont(japanese());
    EXPECT_EQ(weights(fixed), (std::array<std::int32_t, 4>{700, 900, 700, 900}));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& d = fixed[i];
        EXPECT_EQ(d.logfont.face(), u"Mono");  // no "monospace_wo_anti": the same face unsmoothed
        EXPECT_EQ(d.logfont.lfQuality, i < 2 ? 4 : 3);
        EXPECT_EQ(d.logfont.lfCharSet, 128);
        EXPECT_EQ(d.logfont.lfPitchAndFamily, 0x30);
        EXPECT_EQ(d.logfont.lfHeight, 0);
        EXPECT_EQ(d.flags, 0);
        EXPECT_FLOAT_EQ(d.scale, 1.1f);
    }

    language_fonts_t with_plain = japanese();
    with_plain.monospace_wo_anti = {font_spec_t{u"Bitmap", -250, 1.0f}};
    const font_set_t pair = UiText::MakeLocalizedDialogFont(with_plain);
    EXPECT_EQ(weights(pair), (std::array<std::int32_t, 4>{700, 900, -250, 100}));
    EXPECT_EQ(pair[1].logfont.face(), u"Mono");
    EXPECT_EQ(pair[2].logfont.face(), u"Bitmap");
    EXPECT_EQ(pair[3].logfont.lfQuality, 3);
    EXPECT_FLOAT_EQ(pair[3].scale, 1.0f);

    const font_set_t arial = UiText::MakeDefaultDialogFont();
    EXPECT_EQ(weights(arial), (std::array<std::int32_t, 4>{400, 700, 400, 700}));
    for (const auto& d : arial) {
        EXPECT_EQ(d.logfont.face(), u"Arial");
        EXPECT_EQ(d.flags, 1);
        EXPECT_EQ(d.logfont.lfCharSet, 0);
        EXPECT_EQ(d.logfont.lfPitchAndFamily, 0);
    }
    EXPECT_EQ(UiText::default_dialog_font(), arial);
}

TEST(UiFonts, RolesAndSwitchesChooseTheSets) {
    language_fonts_t l = japanese();
    const font_set_t fixed = UiText::MakeLocalizedDialogFont(l);
    const font_set_t list = UiText::MakeProportionalListFont(l);
    const font_set_t condensed = UiText::MakeProportionalFont(l);
    EXPECT_EQ(list[0].logfont.face(), u"Prop");
    EXPECT_EQ(list[0].logfont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(list[0].flags, 2);
    EXPECT_EQ(condensed[0].logfont.face(), u"Cond");
    EXPECT_EQ(weights(condensed), (std::array<std::int32_t, 4>{500, 800, 500, 800}));
    const font_set_t console = UiText::MakeConsoleFont(l);
    EXPECT_EQ(console[2].logfont.face(), u"Console");
    EXPECT_EQ(console[0].logfont.lfPitchAndFamily, 0x31);

    EXPECT_EQ(UiText::MakeMessageFont(l), list);
    EXPECT_EQ(UiText::MakeInterfaceFont(l), condensed);
    EXPECT_EQ(UiText::MakeInterfaceFontP(l), condensed);
    l.monomessage = l.monointerfacem = true;
    l.condensedinterfacep = false;
    EXPECT_EQ(UiText::MakeMessageFont(l), fixed);
    EXPECT_EQ(UiText::MakeInterfaceFont(l), fixed);
    EXPECT_EQ(UiText::MakeInterfaceFontP(l), list);

    const UiText::font_desc_t dialog = UiText::MakeDialogBoxFont(l);
    UiText::font_desc_t expected;
    expected.logfont.lfWeight = 300;
    expected.logfont.lfCharSet = 128;
    expected.logfont.lfQuality = 4;
    expected.logfont.lfPitchAndFamily = 0x22;
    UiText::SetFaceName(expected.logfont, u"Dialog");
    expected.flags = 2;
    expected.scale = 1.2f;
    EXPECT_EQ(dialog, expected);
}

TEST(UiFonts, EmptyListsAndLongFacesLeaveTheChoiceToTheSystem) {
    const language_fonts_t nothing;
    const font_set_t set = UiText::MakeConsoleFont(nothing);
    EXPECT_EQ(weights(set), (std::array<std::int32_t, 4>{400, 700, 400, 700}));
    EXPECT_TRUE(set[0].logfont.face().empty());
    EXPECT_FLOAT_EQ(set[0].scale, 1.0f);

    const std::u16string fits(31, u'F');
    const std::u16string too_long(32, u'L');
    const font_set_t ok = UiText::BuildFontSetFromSpec(0, 0, 0, font_spec_t{fits});
    EXPECT_EQ(ok[0].logfont.face(), fits);
    const font_set_t refused = UiText::BuildFontSetFromSpec(0, 0, 0, font_spec_t{too_long});
    EXPECT_TRUE(refused[0].logfont.face().empty());
    EXPECT_EQ(UiText::FaceText(font_spec_t{static_cast<const char16_t*>(nullptr)}), u"");

    const UiText::face_list_t faces = UiText::MakeMonostepFaces(japanese());
    EXPECT_EQ(faces.first, (std::vector<std::u16string>{u"Step A", u"Step B"}));
    ASSERT_EQ(faces.second.size(), 3u);
    EXPECT_EQ(std::u16string(faces.second[1]), u"Step B");
    EXPECT_EQ(faces.second[2], nullptr);
}

}  // namespace
