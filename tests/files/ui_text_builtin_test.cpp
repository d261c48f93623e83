/*
 * Pins the built-in interface texts: the size of each table, which entries are null or empty, and
 * the exact characters of chosen ones. Null and empty are different results here, so texts are
 * compared in a form that keeps them apart. Lookups go through at(), which answers null past the
 * end.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/ui_text_builtin.h"
#include "platform/text.h"

namespace {

using UiText::builtin_texts_t;

// Null becomes a visible marker, since turning it into an empty string would let a missing text
// pass as an empty one.
std::string utf8(const char16_t* s) { return s ? platform::text::utf16_to_utf8(s) : "<null>"; }

TEST(UiTextBuiltin, TablesHaveTheirCountsNullsAndEmptyTexts) {
    struct case_t {
        const char* name;
        const builtin_texts_t& table;
        std::uint32_t count;
        std::vector<std::uint32_t> nulls;
        std::vector<std::uint32_t> empties;
    };
    // The last entry of each table is null and is counted: the 16 app entries end at index 15. The
    // system texts also have nulls at 0 and 240, so a null does not mark the end.
    const case_t cases[] = {
        {"system", UiText::builtin::system_texts, 261, {0, 240, 260}, {45, 46, 62, 148, 162, 241, 242, 250, 259}},
        {"saveload", UiText::builtin::saveload_texts, 63, {62}, {0, 4, 5, 7, 20, 21, 52, 53, 54}},
        {"app", UiText::builtin::app_texts, 16, {15}, {14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table.count, c.count);
        std::uint32_t nulls = 0;
        for (std::uint32_t i = 0; i < c.table.count; ++i) nulls += c.table.at(i) == nullptr;
        // With the loop below, an equal number of nulls proves that the listed ones are the
        // complete set.
        EXPECT_EQ(nulls, c.nulls.size());
        for (auto i : c.nulls) EXPECT_EQ(c.table.at(i), nullptr) << i;
        for (auto i : c.empties) EXPECT_EQ(utf8(c.table.at(i)), "") << i;
        EXPECT_EQ(c.table.at(c.count), nullptr);
        // The largest index catches a bounds check that adds one to it, as the sum would wrap to 0
        // and pass.
        EXPECT_EQ(c.table.at(0xFFFFFFFFu), nullptr);
    }
    // Of the system texts, 218 are listed, 251 is the driver page, the rest empty.
    std::uint32_t empty = 0;
    for (std::uint32_t i = 0; i < 261; ++i)
        if (const char16_t* t = UiText::builtin::system_texts.at(i); t && !*t) ++empty;
    // 261 entries less 3 nulls and 219 texts (218 listed plus 251) leave 39.
    EXPECT_EQ(empty, 39u);
}

TEST(UiTextBuiltin, TextsKeepTheirEscapesAndSigns) {
    struct case_t {
        const builtin_texts_t& table;
        std::uint32_t index;
        const char* expected;
    };
    // Entry 156 is a printf pattern, so its %% has to stay doubled: 12 and 5 then print as 12.5%.
    const case_t cases[] = {
        {UiText::builtin::system_texts, 1, "Play the game using the entire screen."},
        {UiText::builtin::system_texts, 11, "([{'\""},
        {UiText::builtin::system_texts, 13, " \t\r\n"},
        {UiText::builtin::system_texts, 110,
         "  Failed to switch screen mode.\n  The resolution may not be supported.\n\n    Yes\tResume the game at the "
         "original resolution.\n    No\tExit the game."},
        {UiText::builtin::system_texts, 113, " (unused)"},
        {UiText::builtin::system_texts, 156, "Downloading %s (%s/%s)\n%d.%01d%% Completed."},
        {UiText::builtin::system_texts, 223, "  "},
        {UiText::builtin::system_texts, 232, "#%d Display Monitor \xe2\x80\x94 Set to highest resolution"},
        {UiText::builtin::system_texts, 257, "Login failed.\n\nDo you want to start the game without logging in?"},
        {UiText::builtin::saveload_texts, 1,
         "+\"%s\"\r\n+Save the data by overwriting it here.\r\n+%03d \"%s\"\r\n+Is that okay?"},
        {UiText::builtin::saveload_texts, 61, "+\"%s\"\r\n+Save data not found."},
        {UiText::builtin::app_texts, 0, "The character becomes naked in the scenario part."},
        {UiText::builtin::app_texts, 13, "Enable diagonal rotation with gamepad analog stick."},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8(c.table.at(c.index)), c.expected) << c.index;
    const std::string driver_page = utf8(UiText::builtin::system_texts.at(251));
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(driver_page.rfind("https://", 0), 0u);
}

}  // namespace
