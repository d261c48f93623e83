/*
 * Builds the font descriptions of the user interface from a language's font lists and checks every
 * role. A set holds four descriptions in fixed order: regular, bold, then the same two without
 * smoothing. Most tests start from the lists made by japanese(), change a switch or a list, and
 * compare whole sets. The last ones take the lists from a language pack written to a temporary
 * folder and from the program's current language.
 */
#include <gtest/gtest.h>

#include "files/file_test_support.h"
#include "files/ui_fonts.h"
#include "files/ui_text_language.h"

namespace {

using UiText::font_set_t;
using UiText::font_spec_t;
using UiText::language_fonts_t;

// Collects the four weights in set order, so one comparison covers regular and bold, smoothed and
// unsmoothed.
std::array<std::int32_t, 4> weights(const font_set_t& s) {
    return {s[0].logfont.lfWeight, s[1].logfont.lfWeight, s[2].logfont.lfWeight, s[3].logfont.lfWeight};
}

// Gives each role its own face, so a finished set shows which list it came from. No unsmoothed
// monospace list is set, which leaves that fallback to be tested.
language_fonts_t japanese() {
    language_fonts_t l;
    l.charset = 128;
    // The second entry must never appear in a set, as only the first one is used.
    l.proportional = {font_spec_t{u"Prop", 400, 1.0f}, font_spec_t{u"Unused"}};
    l.condensed = {font_spec_t{u"Cond", 500, 0.9f}};
    l.monospace = {font_spec_t{u"Mono", 700, 1.1f}};
    l.console = {font_spec_t{u"Console"}};
    l.dialogbox = {font_spec_t{u"Dialog", 300, 1.2f}};
    // The empty and the default entry in the middle must be skipped when the names are collected.
    l.monostep = {font_spec_t{u"Step A"}, font_spec_t{u""}, font_spec_t{}, font_spec_t{u"Step B"}};
    return l;
}

TEST(UiFonts, SetsHoldRegularBoldAndUnsmoothedDescriptions) {
    const font_set_t fixed = UiText::MakeLocalizedDialogFont(japanese());
    // The bold weights in these tests fit regular plus 300, held between 100 and 900: 700 would
    // give 1000 and stops at 900.
    EXPECT_EQ(weights(fixed), (std::array<std::int32_t, 4>{700, 900, 700, 900}));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& d = fixed[i];
        EXPECT_EQ(d.logfont.face(), u"Mono");  // no "monospace_wo_anti": the same face unsmoothed
        // In a Windows LOGFONT, quality 4 asks for smoothing and 3 forbids it.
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
    // The separate list fills only the last two places. Its regular weight of -250 is kept as
    // given, while bold comes to 50 and is raised to 100.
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
    // The shared accessor must hold the same set as a freshly built one.
    EXPECT_EQ(UiText::default_dialog_font(), arial);
}

TEST(UiFonts, RolesAndSwitchesChooseTheSets) {
    language_fonts_t l = japanese();
    const font_set_t fixed = UiText::MakeLocalizedDialogFont(l);
    const font_set_t list = UiText::MakeProportionalListFont(l);
    const font_set_t condensed = UiText::MakeProportionalFont(l);
    EXPECT_EQ(list[0].logfont.face(), u"Prop");
    // Variable pitch with the Swiss family; the console set below has fixed pitch with the Modern
    // family, 0x31.
    EXPECT_EQ(list[0].logfont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(list[0].flags, 2);
    EXPECT_EQ(condensed[0].logfont.face(), u"Cond");
    EXPECT_EQ(weights(condensed), (std::array<std::int32_t, 4>{500, 800, 500, 800}));
    const font_set_t console = UiText::MakeConsoleFont(l);
    EXPECT_EQ(console[2].logfont.face(), u"Console");
    EXPECT_EQ(console[0].logfont.lfPitchAndFamily, 0x31);

    // With the switches as they start, messages use the proportional list and both interface fonts
    // use the condensed one.
    EXPECT_EQ(UiText::MakeMessageFont(l), list);
    EXPECT_EQ(UiText::MakeInterfaceFont(l), condensed);
    EXPECT_EQ(UiText::MakeInterfaceFontP(l), condensed);
    // The first two switches move messages and the interface to monospace. Clearing the third
    // moves only the P variant, from condensed to proportional.
    l.monomessage = l.monointerfacem = true;
    l.condensedinterfacep = false;
    EXPECT_EQ(UiText::MakeMessageFont(l), fixed);
    EXPECT_EQ(UiText::MakeInterfaceFont(l), fixed);
    EXPECT_EQ(UiText::MakeInterfaceFontP(l), list);

    // A dialog box gets one description, not a set of four.
    const UiText::font_desc_t dialog = UiText::MakeDialogBoxFont(l);
    // Comparing the whole structure also catches a field that the builder changes without being
    // asked.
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
    // With no lists at all the set still has usable values: weight 400, its bold 700, scale 1 and
    // an empty face.
    const language_fonts_t nothing;
    const font_set_t set = UiText::MakeConsoleFont(nothing);
    EXPECT_EQ(weights(set), (std::array<std::int32_t, 4>{400, 700, 400, 700}));
    EXPECT_TRUE(set[0].logfont.face().empty());
    EXPECT_FLOAT_EQ(set[0].scale, 1.0f);

    // A LOGFONT face has room for 32 units with the terminator, so 31 fit. A name of 32 is dropped
    // whole, not cut, since a shortened name would be another font.
    const std::u16string fits(31, u'F');
    const std::u16string too_long(32, u'L');
    const font_set_t ok = UiText::BuildFontSetFromSpec(0, 0, 0, font_spec_t{fits});
    EXPECT_EQ(ok[0].logfont.face(), fits);
    const font_set_t refused = UiText::BuildFontSetFromSpec(0, 0, 0, font_spec_t{too_long});
    EXPECT_TRUE(refused[0].logfont.face().empty());
    // A null face pointer reads as empty text.
    EXPECT_EQ(UiText::FaceText(font_spec_t{static_cast<const char16_t*>(nullptr)}), u"");

    const UiText::face_list_t faces = UiText::MakeMonostepFaces(japanese());
    EXPECT_EQ(faces.first, (std::vector<std::u16string>{u"Step A", u"Step B"}));
    // The pointer list ends with a null entry, so two names make three entries.
    ASSERT_EQ(faces.second.size(), 3u);
    EXPECT_EQ(std::u16string(faces.second[1]), u"Step B");
    EXPECT_EQ(faces.second[2], nullptr);
}

// A language pack read as the program reads it: its font roles become the
// sets.
TEST(UiFonts, SetsComeFromTheLanguagesPack) {
    files_test::temp_tree_t tree;
    // The proportional face is a bare string and the monospace one an object with weight and
    // scale, so both forms of entry are read.
    const nlohmann::json settings = {
        {"1041",
         {{"langid", 1041},
          {"caption", "Nihongo"},
          {"tag", "ja-JP"},
          {"font",
           {{"charset", 128},
            {"monomessage", true},
            {"proportional", nlohmann::json::array({"\xef\xbc\xad\xef\xbc\xb3 Gothic"})},
            {"monospace", nlohmann::json::array({{{"face", "Mono JP"}, {"weight", 700}, {"scale", 1.5}}})}}}}}};
    // The pack is stored as CBOR, a binary form, with the languages under a settings key.
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_cbor({{"settings", settings}});
    tree.write("lang_ja-JP.bin", std::string(bytes.begin(), bytes.end()));
    INTERNATIONAL::language_environment_t environment;
    environment.program_folder = tree.root();
    environment.stored_language = 1041;
    const INTERNATIONAL::LocalizeInfoEx info(environment);
    // Stops here if another language was chosen, as every later check relies on this pack.
    ASSERT_EQ(info.langid, 1041);

    const language_fonts_t fonts =
        UiText::LanguageFonts(info, info.charset, info.monomessage, info.monointerfacem, info.condensedinterfacep);
    EXPECT_EQ(fonts.charset, 128);
    // A bare string carries no weight, so it gets 400.
    EXPECT_EQ(UiText::FirstFontSpec(info.GetProportionalFonts()).weight, 400);
    const font_set_t message = UiText::MakeMessageFont(fonts);
    // The pack sets monomessage, which sends messages to the monospace face.
    EXPECT_EQ(message[0].logfont.face(), u"Mono JP");
    EXPECT_EQ(weights(message), (std::array<std::int32_t, 4>{700, 900, 700, 900}));
    EXPECT_FLOAT_EQ(message[0].scale, 1.5f);
    EXPECT_EQ(message[0].logfont.lfCharSet, 128);
    // "condensed" and "dialogbox" were completed from "proportional".
    const font_set_t interface_p = UiText::MakeInterfaceFontP(fonts);
    // The UTF-8 bytes in the pack come out as two full-width letters.
    EXPECT_EQ(interface_p[0].logfont.face(), u"\uFF2D\uFF33 Gothic");
    EXPECT_EQ(UiText::MakeDialogBoxFont(fonts).logfont.face(), u"\uFF2D\uFF33 Gothic");
    // Monostep has no such completion: a pack without it gives no names.
    EXPECT_TRUE(UiText::MakeMonostepFaces(fonts).first.empty());
}

// The program's own language gives the names the texts and fonts use.
TEST(UiFonts, CurrentLanguageIsTheProgramsOne) {
    const INTERNATIONAL::LocalizeInfoEx& info = INTERNATIONAL::GetLocalizeInfo();
    // Both sides come from the running program, so the test holds whatever language is active.
    EXPECT_EQ(UiText::CurrentPackName(), info.overlay_folder);
    EXPECT_EQ(UiText::CurrentLangId(), info.langid);
    EXPECT_EQ(UiText::CurrentLanguageFonts().charset, info.charset);
    // The ready-made fonts must equal ones built now from the current language.
    EXPECT_EQ(UiText::message_font(), UiText::MakeMessageFont(UiText::CurrentLanguageFonts()));
    EXPECT_EQ(UiText::dialog_box_font(), UiText::MakeDialogBoxFont(UiText::CurrentLanguageFonts()));
}

}  // namespace
