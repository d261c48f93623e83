/*
 * Exercises the way a language pack gets from a CBOR file onto menus and dialogs. LoadDocument
 * yields a JSON object or nothing. The Apply functions then look up a section and an entry in it,
 * walk its list of alternating keys and values, and set the texts, with control texts filled out
 * by spaces to suit their alignment. Small sample menus and dialogs stand in for the program's
 * own, so the rules can be traced by hand. Faults in a pack are seen through the log, which holds
 * lines back until it has a path.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/ui_text_document.h"
#include "files/ui_text_fixture.h"
#include "platform/text.h"

namespace {

using files_test::load_pack;
using files_test::ui_reports_t;
using nlohmann::json;
using UiText::pad_mode_t;

std::string utf8(std::u16string_view s) { return platform::text::utf16_to_utf8(s); }

// Menu 151's shape, small: a File popup with a Load submenu, and a View popup.
std::shared_ptr<platform::menu_t> sample_menu() {
    static const platform::menu_template_item_t load[] = {{u"Slot 0", 40200}, {u"Slot 1", 40201}};
    // The entry with null text still takes a position, so Quick Load is item 2 and Exit is item 3;
    // keys in the tests below rely on that.
    static const platform::menu_template_item_t file[] = {
        {u"&Load", 0, platform::mf::popup, load}, {nullptr}, {u"&Quick Load", 41000}, {u"E&xit", 41003}};
    static const platform::menu_template_item_t view[] = {{u"&Fast Forward Mode\tF3", 41017}};
    static const platform::menu_template_item_t bar[] = {{u"&File", 0, platform::mf::popup, file},
                                                         {u"&View", 0, platform::mf::popup, view}};
    return platform::build_menu(bar);
}

std::u16string text_at(platform::menu_t& m, std::uint32_t item, bool by_position) {
    // A missing item gives a marker instead of an empty string, so a wrong address in a test
    // cannot look like an item with no text.
    const platform::menu_item_t* i = m.find(item, by_position);
    return i ? i->text : u"<none>";
}

TEST(UiTextDocument, PackThatCannotBeReadIsReportedAndGivesNoDocument) {
    ui_reports_t reports;
    files_test::temp_tree_t tree;
    EXPECT_FALSE(UiText::LoadDocument(tree.root(), u"lang_none"));
    ASSERT_EQ(reports.log().count("Error: lang_none.bin: "), 1u);

    // This is valid CBOR with an array at its root. Sections are looked up by name, so the root
    // has to be an object.
    EXPECT_FALSE(load_pack(json::array({1, 2})));
    EXPECT_TRUE(reports.log().has("Error: lang_xx.bin: Root was not a JSON object."));

    tree.write("lang_bad.bin", "\x7b\x7d");  // JSON text, not CBOR
    // In CBOR, 0x7b opens a text string with an eight-byte length, but one byte follows, so the
    // data ends too early.
    EXPECT_FALSE(UiText::LoadDocument(tree.root(), u"lang_bad"));
    EXPECT_EQ(reports.log().count("Error: lang_bad.bin: "), 1u);

    // The name comes from a pack: it may not lead out of the folder.
    tree.write("x.bin", std::string(1, '\xa0'));
    // The single byte 0xa0 is a complete CBOR document, an empty map. The content therefore gives
    // no ground for refusal, and the name has to.
    EXPECT_FALSE(UiText::LoadDocument(tree.root() / "sub", u"../x"));
    EXPECT_TRUE(reports.log().has("Error: ../x.bin: "));

    const auto good = load_pack({{"menu", json::object()}});
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->is_object());
}

TEST(UiTextDocument, MenuArraysSetTextsByCommandAndPosition) {
    struct case_t {
        const char* what;
        json array;
        std::uint32_t item;
        bool by_position;
        std::u16string expected;
        const char* submenu_path = "";  // positions walked from the bar first
    };
    // A positive key is a command; zero or a negative key is a position, after the fraction is
    // dropped: -1.7 becomes -1, position 1, and 0.5 becomes position 0. A null key means the item
    // that opened the current list, so it has no target at the top. In the last case -3 is Exit,
    // which has no submenu: Exit takes the null-key text, but the 40200 pair has nowhere to go and
    // Slot 0 keeps its text.
    const case_t cases[] = {
        {"null key names the item that opened the submenu", json::array({0, json::array({nullptr, "A", 41000, "B"})}),
         0, true, u"A"},
        {"command inside that submenu", json::array({0, json::array({nullptr, "A", 41000, "B"})}), 41000, false, u"B"},
        {"command anywhere below the bar", json::array({41017, "Fast"}), 41017, false, u"Fast"},
        {"a real key is truncated toward zero", json::array({-1.7, "View!"}), 1, true, u"View!"},
        {"0.5 is position 0", json::array({0.5, "File!"}), 0, true, u"File!"},
        {"a key written as text is ignored", json::array({"41000", "no"}), 41000, false, u"&Quick Load"},
        {"a string value for a submenu sets its text", json::array({-1, "V"}), 1, true, u"V"},
        {"null at the top changes nothing", json::array({nullptr, "top"}), 0, true, u"&File"},
        {"a value of another kind is ignored", json::array({41003, 7}), 41003, false, u"E&xit"},
        {"nested submenus", json::array({0, json::array({0, json::array({40201, "Second"})})}), 40201, false,
         u"Second"},
        {"a missing submenu still takes its null-key text",
         json::array({0, json::array({-3, json::array({nullptr, "Quick", 40200, "never"})})}), 40200, false,
         u"Slot 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui_reports_t reports;
        const json doc = {{"menu", {{"151", c.array}}}};
        // Each case gets a new menu, since texts set by one case would otherwise still be there in
        // the next.
        auto menu = sample_menu();
        EXPECT_EQ(UiText::ApplyMenuTexts(&doc, menu.get(), "151"), menu.get());
        EXPECT_EQ(utf8(text_at(*menu, c.item, c.by_position)), utf8(c.expected));
        EXPECT_TRUE(reports.log().lines().empty());
    }
    // Position 3 of the File menu is an item without a submenu: the null key
    // reaches it all the same.
    const json doc = {{"menu", {{"151", json::array({0, json::array({-2, json::array({nullptr, "QL"})})})}}}};
    auto menu = sample_menu();
    UiText::ApplyMenuTexts(&doc, menu.get(), "151");
    // Counted from zero, key -2 is item 2, which is Quick Load.
    EXPECT_EQ(utf8(menu->sub_menu(0)->item(2)->text), "QL");
}

TEST(UiTextDocument, OddMenuArrayReportsAndAppliesItsPairs) {
    ui_reports_t reports;
    const auto doc = load_pack({{"menu", {{"151", json::array({41000, "Quick", 41003})}}}});
    ASSERT_TRUE(doc);
    auto menu = sample_menu();
    // 41000 is applied with its text. 41003 is left without a value, so it is reported and its
    // item stays as it was.
    UiText::ApplyMenuTexts(&*doc, menu.get(), "151");
    EXPECT_EQ(utf8(text_at(*menu, 41000, false)), "Quick");
    EXPECT_EQ(utf8(text_at(*menu, 41003, false)), "E&xit");
    EXPECT_EQ(reports.log().count("Error: Odd amount of data in 151 for menu."), 1u);
}

TEST(UiTextDocument, MenuTextsNeedEverythingInPlace) {
    ui_reports_t reports;
    auto menu = sample_menu();
    const json no_menu = {{"dialog", json::object()}};
    const json wrong_kind = {{"menu", json::array({"151", json::array({41000, "x"})})}};
    const json other_name = {{"menu", {{"152", json::array({41000, "x"})}}}};
    // These calls lack, in turn, the document, the menu section, a section that is an object, the
    // named entry, the name and the menu. The return value is the menu passed in, so the last one
    // gives null.
    EXPECT_EQ(UiText::ApplyMenuTexts(nullptr, menu.get(), "151"), menu.get());
    UiText::ApplyMenuTexts(&no_menu, menu.get(), "151");
    UiText::ApplyMenuTexts(&wrong_kind, menu.get(), "151");
    UiText::ApplyMenuTexts(&other_name, menu.get(), "151");
    UiText::ApplyMenuTexts(&other_name, menu.get(), nullptr);
    EXPECT_EQ(UiText::ApplyMenuTexts(&other_name, nullptr, "152"), nullptr);
    EXPECT_EQ(utf8(text_at(*menu, 41000, false)), "&Quick Load");

    // A text longer than the menu text buffer is refused, not cut.
    const json long_text = std::string(5000, 'x');
    EXPECT_FALSE(UiText::SetMenuItemText(menu.get(), 41000, false, long_text));
    EXPECT_EQ(utf8(text_at(*menu, 41000, false)), "&Quick Load");
    // 4095 characters still fit where 5000 did not.
    EXPECT_TRUE(UiText::SetMenuItemText(menu.get(), 41000, false, json(std::string(4095, 'y'))));
    // A number is no text, so the value is refused. Refusals here show in the return value alone;
    // the check at the end confirms that nothing is logged.
    EXPECT_FALSE(UiText::SetMenuItemText(menu.get(), 1, true, json(1)));
    EXPECT_FALSE(UiText::SetMenuItemText(nullptr, 1, true, json("t")));
    // UTF-8 from the pack becomes UTF-16 in the menu: the bytes e3 83 95 are U+30D5, so these 12
    // bytes end as 4 characters.
    EXPECT_TRUE(UiText::SetMenuItemText(menu.get(), 0, true, json("\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab")));
    EXPECT_EQ(menu->item(0)->text, u"\u30D5\u30A1\u30A4\u30EB");
    EXPECT_TRUE(reports.log().lines().empty());
}

// Dialog 134, the Notice dialog, as far as its texts go.
std::unique_ptr<platform::dialog_t> notice_dialog() {
    using namespace platform;
    // The button has its text centred by added spaces, while the edit and static controls take
    // theirs unchanged, so one dialog shows both outcomes.
    static const control_template_t controls[] = {
        {1430, window_class::button, u"OK", ws::visible | ws::tabstop | bs::defpushbutton},
        {1267, window_class::edit, u"", ws::visible | es::multiline | es::readonly},
        {1001, window_class::static_text, u"Static", ws::visible},
    };
    return build_dialog({134, ws::popup | ws::caption | ws::sysmenu | ds::modalframe | ds::setfont, u"Notice",
                         u"Segoe UI", 9.0f, {0, 0, 300, 200}, controls});
}

UiText::font_desc_t arial_dialog_font() {
    // No height is set here, because ApplyDialogTexts works it out from the point size. The face
    // and flags are expected to come through to the result unchanged.
    UiText::font_desc_t base;
    UiText::SetFaceName(base.logfont, u"Arial");
    base.logfont.lfWeight = 400;
    base.flags = 2;
    base.scale = 1.0f;
    return base;
}

TEST(UiTextDocument, DialogTextsCaptionAndFont) {
    ui_reports_t reports;
    const auto doc = load_pack(
        {{"dialog",
          {{"134", {{"caption", "Hinweis"}, {"table", json::array({1430, "OK", 1267, "Text body", 9999, "none"})}}},
           {"135", {{"height", 10.5}, {"table", json::array({1001, "Odd", 1002})}}}}}});
    ASSERT_TRUE(doc);
    auto dialog = notice_dialog();
    UiText::font_desc_t font;
    // Entry 134 has no height, so the font falls back to 9 points, or -12. Hinweis has 7
    // characters and gets 7 spaces after it.
    UiText::ApplyDialogTexts(&*doc, arial_dialog_font(), font, dialog.get(), "134");
    EXPECT_EQ(utf8(dialog->item(1430)->text()), " OK ");  // default push button: centred
    EXPECT_EQ(utf8(dialog->item(1267)->text()), "Text body");
    EXPECT_EQ(utf8(dialog->text()), "Hinweis       ");  // a caption fills to the left
    EXPECT_EQ(font.logfont.lfHeight, -12);
    EXPECT_EQ(font.logfont.face(), u"Arial");
    EXPECT_EQ(font.flags, 2);

    auto other = notice_dialog();
    // 10.5 points give 10.5 * 96 / 72 = 14. The entry has no caption, so Notice stays as the
    // template has it, without fill. Control 1002 has no text after it, which makes the table odd.
    UiText::ApplyDialogTexts(&*doc, arial_dialog_font(), font, other.get(), "135");
    EXPECT_EQ(font.logfont.lfHeight, -14);
    EXPECT_EQ(utf8(other->item(1001)->text()), "Odd");
    EXPECT_EQ(utf8(other->text()), "Notice");
    EXPECT_EQ(reports.log().count("Error: Odd amount of data in table for dialog."), 1u);

    // Without a dialog the font still comes back; without an entry it is 9 points.
    UiText::ApplyDialogTexts(&*doc, arial_dialog_font(), font, nullptr, "135");
    EXPECT_EQ(font.logfont.lfHeight, -14);
    // font still holds -14 from the call before, so -12 shows that it is written anew even when
    // the entry is not found.
    UiText::ApplyDialogTexts(&*doc, arial_dialog_font(), font, nullptr, "999");
    EXPECT_EQ(font.logfont.lfHeight, -12);
}

TEST(UiTextDocument, DialogEntriesAndDirectTables) {
    ui_reports_t reports;
    const json doc = {{"product", {{"voice_name", json::array({1, "Alma", 2.9, "Bern", "3", "no", 4, 5, 1, "Alma2"})}}},
                      {"dialog", {{"149", {{"height", "big"}, {"caption", 5}, {"table", json::object()}}}}}};
    UiText::dialog_table_t voices;
    // With true, the entry is itself the list of pairs; with false, as below, it is an object
    // holding height, caption and table.
    UiText::ReadDialogEntry(&doc, voices, "voice_name", "product", true);
    // Five pairs leave two texts: 2.9 is cut to 2, the key "3" is skipped for being text, 4 is
    // skipped because its value is a number, and 1 comes twice.
    EXPECT_EQ(voices.texts.size(), 2u);
    EXPECT_EQ(utf8(voices.texts[1]), "Alma2");  // a later pair replaces the earlier
    EXPECT_EQ(utf8(voices.texts[2]), "Bern");

    UiText::dialog_table_t wrong;
    // Height, caption and table each have the wrong kind. They are passed over without a report,
    // and the result keeps its initial state.
    UiText::ReadDialogEntry(&doc, wrong, "149", "dialog", false);
    EXPECT_FALSE(wrong.point_size);
    EXPECT_FALSE(wrong.caption);
    EXPECT_TRUE(wrong.texts.empty());

    UiText::dialog_table_t none;
    // A null name, section or document leaves the result untouched.
    UiText::ReadDialogEntry(&doc, none, nullptr, "dialog", false);
    UiText::ReadDialogEntry(&doc, none, "149", nullptr, false);
    UiText::ReadDialogEntry(nullptr, none, "149", "dialog", false);
    EXPECT_TRUE(none.texts.empty());
    EXPECT_TRUE(reports.log().lines().empty());
}

TEST(UiTextDocument, ControlTextsAreFilledAsTheControlPlacesThem) {
    using namespace platform;
    struct case_t {
        const char* what;
        std::u16string_view cls;
        std::uint32_t style;
        bool child;
        const char* expected;  // for the text "ab"
    };
    // Left fill puts spaces after the text and right fill puts them before it, as many as the text
    // is long; centre splits them, so ab grows to four characters in each case. Push buttons
    // centre unless the style names a side. Radio buttons and check boxes fill as left, and
    // bs::right turns a radio button to centre. A push-like check box follows the push button
    // rule. Static, edit, group box and owner-drawn controls take the text as it is.
    const case_t cases[] = {
        {"push button", window_class::button, bs::pushbutton, true, " ab "},
        {"push button, left", window_class::button, bs::pushbutton | bs::left, true, "ab  "},
        {"push button, right", window_class::button, bs::defpushbutton | bs::right, true, "  ab"},
        {"button type 12", window_class::button, 12, true, " ab "},
        {"radio button", window_class::button, bs::autoradiobutton, true, "ab  "},
        {"radio button, right", window_class::button, bs::radiobutton | bs::right, true, " ab "},
        {"check box", window_class::button, bs::autocheckbox, true, "ab  "},
        {"push-like check box", window_class::button, bs::checkbox | bs::pushlike, true, " ab "},
        {"push-like check box, left", window_class::button, bs::checkbox | bs::pushlike | bs::left, true, "ab  "},
        {"group box", window_class::button, bs::groupbox, true, "ab"},
        {"owner-drawn button", window_class::button, bs::ownerdraw | bs::left, true, "ab"},
        {"list box", window_class::list_box, 0, true, "ab  "},
        {"combo box", window_class::combo_box, 0, true, "ab  "},
        {"static text", window_class::static_text, ss::center, true, "ab"},
        {"edit field", window_class::edit, 0, true, "ab"},
        {"window with a caption", window_class::dialog, ws::popup | ws::caption, false, "ab  "},
        {"window with a border only", window_class::dialog, ws::popup | ws::border, false, "ab  "},
        {"window without a frame", window_class::dialog, ws::popup, false, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        control_t control(7, c.cls, c.style, u"old");
        // The constructor makes the control a child. set_style replaces the whole style, so
        // passing one without the child bit turns it into a top-level window.
        if (!c.child) control.set_style(c.style);  // a top-level window
        EXPECT_EQ(control.is_child(), c.child);
        // The control starts with a text of another length, so the result shows that the fill is
        // measured on the new text.
        EXPECT_TRUE(UiText::SetControlText(&control, u"ab"));
        EXPECT_EQ(utf8(control.text()), c.expected);
    }
    EXPECT_FALSE(UiText::SetControlText(nullptr, u"ab"));
}

TEST(UiTextDocument, PaddingCountsTheSpacesAlreadyThere) {
    struct case_t {
        const char16_t* text;
        pad_mode_t mode;
        const char* expected;
    };
    // Centre adds h, half the length rounded up, to both sides when h exceeds the spaces already
    // there. For " ab ", h = 2 and each side becomes 1 + 2 = 3; for three blanks, h = 2 is not
    // above 3 and nothing is added. Left and right add the length less the trailing spaces: "ab "
    // gains 3 - 1 = 2 behind, while " ab" has none trailing and gains 3 in front.
    const case_t cases[] = {
        {u"ab", pad_mode_t::centre, " ab "},
        {u" ab ", pad_mode_t::centre, "   ab   "},
        {u"abc", pad_mode_t::centre, "  abc  "},
        {u"  ab  ", pad_mode_t::centre, "     ab     "},  // h = 3 > 2 spaces
        {u"   ", pad_mode_t::centre, "   "},
        {u"   ", pad_mode_t::left, "   "},
        {u"   ", pad_mode_t::right, "   "},
        {u"ab ", pad_mode_t::left, "ab   "},
        {u" ab", pad_mode_t::right, "    ab"},
        {u"", pad_mode_t::left, ""},
        {nullptr, pad_mode_t::centre, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(utf8(UiText::PadControlText(c.text, c.mode)), c.expected);
    }
    EXPECT_EQ(UiText::CountTrailingSpaces(u"a  ", -1), 2);
    // The second argument is the length to look at, and -1 takes the whole text. A length of 2
    // sees "a ", which ends in one space.
    EXPECT_EQ(UiText::CountTrailingSpaces(u"a  ", 2), 1);
    EXPECT_EQ(UiText::CountTrailingSpaces(nullptr, -1), 0);
}

TEST(UiTextDocument, ReportsWaitForTheLogFileAndKeepTheirOrder) {
    files_test::log_lines_t log;  // no log path yet
    files_test::temp_tree_t tree;
    // In a wide pattern %s takes wide text and %S narrow. The narrow pattern on the next line
    // swaps them, so its %S takes a wide character and logs it as the UTF-8 bytes c3 a9.
    UiText::ReportErrorW(u"first %s %S", u"wide", "narrow");
    UiText::ReportError("second %S %u", u"\u00e9", 7u);
    EXPECT_TRUE(UiText::log_lines_waiting());
    EXPECT_TRUE(log.lines().empty());

    orvik::LOG::set_log_file_path(tree.game("x.log"));
    // Posting with a path in place writes the waiting lines before the new one, which keeps the
    // order of the three calls.
    UiText::PostLogLine(u"third");
    ASSERT_EQ(log.lines(), (std::vector<std::string>{"first wide narrow", "second \xc3\xa9 7", "third"}));
    EXPECT_FALSE(UiText::log_lines_waiting());
    // The path is cleared while the temporary tree still exists, so reports from later tests do
    // not go to this file.
    orvik::LOG::set_log_file_path(u"");
}

}  // namespace
