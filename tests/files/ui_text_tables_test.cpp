#include <gtest/gtest.h>

#include <string>

#include "files/ui_text_fixture.h"
#include "files/ui_text_tables.h"
#include "platform/text.h"

namespace {

using files_test::load_pack;
using files_test::ui_reports_t;
using nlohmann::json;
using UiText::table_key_t;
namespace hr = platform::hr;

std::string utf8(const char16_t* s) { return s ? platform::text::utf16_to_utf8(s) : "<null>"; }

// A table loaded from a pack with the given section, and its lookup over a
// built-in table, as the program looks texts up.
struct loaded_table_t {
    loaded_table_t(const char* section, const json& value, const UiText::builtin_texts_t& builtin)
        : table(section), source{&table, &builtin} {
        json root = json::object();
        root[section] = value;
        document = load_pack(root);
        UiText::GetMessage(table, document ? &*document : nullptr, u"lang_xx");
    }
    std::string text(std::uint32_t i) { return utf8(orvik::UI::get_ui_text(source, i)); }

    std::optional<json> document;
    UiText::text_table_t table;
    UiText::text_source_t source;
};

const UiText::builtin_texts_t& system_builtin() { return UiText::builtin::system_texts; }

TEST(UiTextTables, ArrayFormOverridesFromTheStart) {
    ui_reports_t reports;
    loaded_table_t t("system", json::array({"", "Play full screen"}), system_builtin());
    EXPECT_EQ(t.table.state.load(), UiText::text_table_t::loaded);
    EXPECT_EQ(t.text(0), "");  // an empty override, not the built-in null
    EXPECT_EQ(t.text(1), "Play full screen");
    EXPECT_EQ(t.text(3), "Start the game.");
    EXPECT_EQ(t.text(240), "<null>");
    EXPECT_EQ(t.text(261), "<null>");
    EXPECT_TRUE(reports.log().lines().empty());
}

TEST(UiTextTables, ObjectFormHasHolesAndNulls) {
    ui_reports_t reports;
    loaded_table_t t("system", {{"5", "Ja"}, {" 7\t", nullptr}, {"-0", "zero"}}, system_builtin());
    EXPECT_EQ(t.text(5), "Ja");
    EXPECT_EQ(t.text(7), "Are you sure you want to return to the title screen?");
    EXPECT_EQ(t.text(0), "zero");
    EXPECT_EQ(t.text(4), "Finish and return to Windows.");
    EXPECT_EQ(t.text(6), "No");
    EXPECT_EQ(t.text(8), "Are you sure you want to exit the game?");
    bool unusable = false;
    EXPECT_EQ(UiText::GetMessageById(t.table, 7, unusable), nullptr);
    EXPECT_FALSE(unusable);
    EXPECT_EQ(UiText::GetMessageById(t.table, 8, unusable), nullptr);
    EXPECT_TRUE(unusable);
    EXPECT_TRUE(reports.log().lines().empty());
}

TEST(UiTextTables, BadKeysAreReportedAndSkipped) {
    ui_reports_t reports;
    loaded_table_t t("saveload", {{"Title", "x"}, {"   ", "blank"}, {"-3", "neg"}, {"2147483648", "big"}},
                     UiText::builtin::saveload_texts);
    EXPECT_EQ(t.table.state.load(), UiText::text_table_t::loaded);
    EXPECT_EQ(t.table.count, 0u);
    EXPECT_EQ(reports.log().count("Error: 'lang_xx.bin': saveload: Title: Unknown key."), 1u);
    EXPECT_EQ(reports.log().count("Error: 'lang_xx.bin': saveload: -3: The key was a negative number."), 1u);
    EXPECT_EQ(reports.log().count("Error: 'lang_xx.bin': saveload: 2147483648: Unknown key."), 1u);
    EXPECT_EQ(reports.log().lines().size(), 3u);
    EXPECT_EQ(t.text(2), "Game data has been saved.");
}

TEST(UiTextTables, ArrayEntriesDecodeOnFirstLookup) {
    ui_reports_t reports;
    const json entries = json::array({json::array(), json::array({"first", "second"}),
                                      {{"b", json::array({true, nullptr})}, {"a", 1}}, 2.5, nullptr});
    loaded_table_t t("app", entries, UiText::builtin::app_texts);
    EXPECT_TRUE(reports.log().lines().empty());
    bool unusable = false;
    const char16_t* failed = UiText::GetMessageById(t.table, 0, unusable);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(utf8(failed), "");
    EXPECT_TRUE(unusable);
    EXPECT_EQ(reports.log().count("Error: 'lang_xx.bin': app: 0: Decode error. (0x8000000b)"), 1u);
    EXPECT_EQ(t.text(0), "");  // a failed entry shows empty, not the built-in text
    EXPECT_EQ(reports.log().lines().size(), 1u);  // decoded once
    EXPECT_EQ(t.text(1), "first");
    EXPECT_EQ(t.text(2), "{a:1,b:[1,null]}");
    EXPECT_EQ(t.text(3), "2.5");
    EXPECT_EQ(t.text(4), "Invert left/right camera rotation when using keyboard or gamepad.");  // null: built-in
    EXPECT_EQ(t.text(5), "Timing for auto-displaying grid lines. \r\nLower options show more frequently.");
    EXPECT_EQ(t.text(15), "<null>");
}

TEST(UiTextTables, WithoutASectionTheBuiltInTextsServe) {
    ui_reports_t reports;
    const json shapes[] = {json("text"), json(5), json(nullptr)};
    for (const auto& shape : shapes) {
        loaded_table_t t("system", shape, system_builtin());
        EXPECT_EQ(t.table.state.load(), UiText::text_table_t::load_failed);
        EXPECT_EQ(t.text(0), "<null>");
        EXPECT_EQ(t.text(148), "");
        EXPECT_EQ(t.text(200), "Skip Battle Training(&B)");
    }
    UiText::text_table_t none("system");
    UiText::GetMessage(none, nullptr, u"lang_xx");
    EXPECT_EQ(none.state.load(), UiText::text_table_t::load_failed);
    bool unusable = false;
    EXPECT_EQ(UiText::GetMessageById(none, 0, unusable), nullptr);
    EXPECT_TRUE(unusable);
    EXPECT_TRUE(reports.log().lines().empty());
}

TEST(UiTextTables, KeysAreDecimalNumbersOfThirtyTwoBits) {
    struct case_t {
        const char* text;
        table_key_t::kind_t kind;
        std::int32_t value;
    };
    using k = table_key_t::kind_t;
    const case_t cases[] = {
        {"", k::blank, 0},          {" \t ", k::blank, 0},           {"12", k::number, 12},
        {" 12\t", k::number, 12},   {"-0", k::number, 0},            {"-7", k::number, -7},
        {"+1", k::not_a_number, 0}, {"1 2", k::not_a_number, 0},     {"-", k::not_a_number, 0},
        {"0x10", k::not_a_number, 0}, {"2147483647", k::number, 2147483647},
        {"2147483648", k::not_a_number, 0}, {"-2147483648", k::number, INT32_MIN},
        {"-2147483649", k::not_a_number, 0}, {"99999999999999999999", k::not_a_number, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const table_key_t key = UiText::ParseTableKey(c.text, std::char_traits<char>::length(c.text));
        EXPECT_EQ(key.kind, c.kind);
        if (c.kind == k::number) {
            EXPECT_EQ(key.value, c.value);
        }
    }
}

TEST(UiTextTables, ValuesBecomeDisplayText) {
    struct case_t {
        json value;
        const char* expected;
        hr::result_t code;
    };
    const case_t cases[] = {
        {json("h\xc3\xa9"), "h\xc3\xa9", hr::s_ok},
        {json(nullptr), "", hr::s_false},
        {json(true), "1", hr::s_ok},
        {json(-12), "-12", hr::s_ok},
        {json(18446744073709551615ull), "18446744073709551615", hr::s_ok},
        {json(1234567.0), "1.23457e+06", hr::s_ok},
        {json::array(), "[]", hr::s_ok},
        {json::object(), "{}", hr::s_ok},
        {json({{"k", "v w"}}), "{k:v w}", hr::s_ok},
        {json::binary({1, 2}), "{\"bytes\":[1,2],\"subtype\":null}", hr::s_ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::u16string out = u"previous";
        EXPECT_EQ(UiText::DecodeValueText(c.value, out), c.code);
        EXPECT_EQ(platform::text::utf16_to_utf8(out), c.expected);
    }
    std::u16string out = u"previous";
    EXPECT_EQ(UiText::DecodeElementText(json::array(), out), hr::e_bounds);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(UiText::DecodeElementText(json::array({json::array({1})}), out), hr::s_ok);
    EXPECT_EQ(out, u"[1]");
}

// Without a pack the built-in texts answer, null past their end; a pack's
// text takes the place of the built-in one.
TEST(UiTextTables, SystemTextsWithAndWithoutAPack) {
    ui_reports_t reports;
    UiText::text_table_t none("system");
    UiText::GetMessage(none, nullptr, u"lang_xx");
    const UiText::text_source_t plain{&none, &system_builtin()};
    struct case_t {
        std::uint32_t index;
        const char* text;
    };
    for (const case_t c : {case_t{5, "Yes"}, case_t{6, "No"}, case_t{128, "Select"}, case_t{129, "Cancel"},
                           case_t{130, "OK"}, case_t{235, "Error"}, case_t{238, "Information"},
                           case_t{261, "<null>"}, case_t{0xFFFFFFFFu, "<null>"}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(utf8(orvik::UI::get_ui_text(plain, c.index)), c.text);
    }
    loaded_table_t packed("system", {{"5", "Oui"}, {"261", "Beyond"}}, system_builtin());
    EXPECT_EQ(packed.text(5), "Oui");
    EXPECT_EQ(packed.text(6), "No");
    EXPECT_EQ(packed.text(261), "Beyond");  // the pack may go past the built-in texts
    EXPECT_EQ(packed.text(262), "<null>");
}

// A table whose pack failed stays failed: a later load, even of a good
// pack, does not replace it, and the lookup answers from the built-in
// texts. (Whether the lookup itself tries the load again cannot be seen
// from here: the program's document is read once per process.)
TEST(UiTextTables, APackThatFailedIsNotReadAgain) {
    ui_reports_t reports;
    loaded_table_t t("system", json("not a section"), system_builtin());
    ASSERT_EQ(t.table.state.load(), UiText::text_table_t::load_failed);

    const auto good = load_pack({{"system", {{"5", "Ja"}}}});
    ASSERT_TRUE(good);
    UiText::GetMessage(t.table, &*good, u"lang_xx");
    EXPECT_EQ(t.table.state.load(), UiText::text_table_t::load_failed);
    EXPECT_EQ(t.table.entries, nullptr);
    EXPECT_EQ(t.text(5), "Yes");
    EXPECT_EQ(t.table.state.load(), UiText::text_table_t::load_failed);
}

// Lines reported before the log had its path wait, through lookups too;
// the first lookup after the path is fixed writes them out, though it
// reports nothing itself (its table failed before). A line reported later
// comes after them all the same, since reporting writes waiting lines first.
TEST(UiTextTables, TheLookupWritesWaitingLinesFirst) {
    files_test::log_lines_t log;  // no log path yet: reports wait
    UiText::flush_log_buffer();
    UiText::PostLogLine(u"Error: waiting line");
    ASSERT_TRUE(UiText::log_lines_waiting());
    EXPECT_FALSE(log.has("waiting line"));

    UiText::text_table_t failed("app");
    UiText::GetMessage(failed, nullptr, u"lang_xx");
    const UiText::text_source_t source{&failed, &UiText::builtin::app_texts};
    EXPECT_NE(orvik::UI::get_ui_text(source, 4), nullptr);
    EXPECT_TRUE(UiText::log_lines_waiting()) << "no path: the lines stay waiting";
    EXPECT_FALSE(log.has("waiting line"));

    files_test::temp_tree_t tree;
    orvik::LOG::set_log_file_path(tree.game("test.log"));
    EXPECT_NE(orvik::UI::get_ui_text(source, 4), nullptr);
    EXPECT_FALSE(UiText::log_lines_waiting());
    EXPECT_EQ(log.count("Error: waiting line"), 1u);
    orvik::LOG::set_log_file_path(u"");
}

TEST(UiTextTables, ProgramTablesFallBackToTheirBuiltInTexts) {
    // The program's own sources: whatever the pack beside the test program
    // holds, a number past every table gives nothing.
    EXPECT_EQ(orvik::UI::get_ui_text(UiText::system_texts, 100000), nullptr);
    EXPECT_EQ(UiText::system_texts.builtin, &UiText::builtin::system_texts);
    EXPECT_EQ(UiText::saveload_texts.builtin, &UiText::builtin::saveload_texts);
    EXPECT_EQ(UiText::app_texts.builtin, &UiText::builtin::app_texts);
    EXPECT_NE(UiText::system_text_table.state.load(), UiText::text_table_t::not_loaded);
    UiText::flush_log_buffer();
}

// A pack's pattern is used when its conversions take the arguments; one that
// does not (a language pack mistake) must not reach the output or crash:
// the built-in pattern stands in.
TEST(UiTextTables, FormattedTextsFallBackToTheBuiltInPattern) {
    ui_reports_t reports;
    loaded_table_t t(
        "saveload",
        {{"31", "+Slot %03d: \"%s\" laden?"}, {"1", "+%d %d %d %d"}, {"33", "+Kaputt %s"}, {"32", "Geladen."}},
        UiText::builtin::saveload_texts);
    struct case_t {
        std::uint32_t index;
        std::string expected;
    };
    const std::u16string title = u"Chapter 2";
    const case_t cases[] = {
        {31, "+Slot 007: \"Chapter 2\" laden?"},  // a matching pack text
        // Too many conversions for (title, slot, title): the built-in text.
        {1,
         "+\"Chapter 2\"\r\n+Save the data by overwriting it here.\r\n+007 "
         "\"Chapter 2\"\r\n+Is that okay?"},
    };
    for (const case_t& c : cases) {
        const std::u16string out = c.index == 31 ? orvik::UI::format_ui_text(t.source, 31, 1024, 7, title)
                                                 : orvik::UI::format_ui_text(t.source, 1, 4096, title, 7, title);
        EXPECT_EQ(platform::text::utf16_to_utf8(out), c.expected) << c.index;
    }
    // A %s over no arguments falls back; when the built-in pattern does not
    // take the arguments either, no pattern reaches the screen.
    EXPECT_EQ(platform::text::utf16_to_utf8(orvik::UI::format_ui_text(t.source, 33, 64)), "Failed to load game data.");
    EXPECT_EQ(platform::text::utf16_to_utf8(orvik::UI::format_ui_text(t.source, 32, 64, 5)), "");
    EXPECT_EQ(platform::text::utf16_to_utf8(orvik::UI::format_ui_text(t.source, 32, 64)), "Geladen.");
    // A cut result is what a fixed buffer holds: kept, not replaced.
    EXPECT_EQ(platform::text::utf16_to_utf8(orvik::UI::format_ui_text(t.source, 31, 9, 7, title)), "+Slot 00");
    // Past the table there is no text.
    EXPECT_EQ(orvik::UI::format_ui_text(t.source, 500, 64), u"");
    UiText::flush_log_buffer();
}

}  // namespace
