// Setting the cell texts of a list row by column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/menu/list_menu.h"

namespace {

using orvik::widget::Menu::list_texts_t;

TEST(ListLineText, SetTextReplacesOrGrowsToTheColumn) {
    list_texts_t line({u"name"});
    // Column 3 lies past the single existing text, so the row grows to four entries.
    line.set_text(3, u"far");
    EXPECT_EQ(line, (std::vector<std::u16string>{u"name", u"", u"", u"far"})) << "columns 1 and 2 filled empty";

    // Column 1 exists and is overwritten in place; column 4 equals the current size, so one entry
    // is appended without filler.
    line.set_text(1, u"mid");
    line.set_text(4, u"next");
    EXPECT_EQ(line, (std::vector<std::u16string>{u"name", u"mid", u"", u"far", u"next"}));

    orvik::widget::set_number_text(line, 0, -2147483647 - 1);
    // With five texts present, column 5 becomes an empty filler.
    orvik::widget::set_number_text(line, 6, 42);
    orvik::widget::set_moved_text(line, 2, u"moved");
    EXPECT_EQ(line, (std::vector<std::u16string>{u"-2147483648", u"mid", u"moved", u"far", u"next", u"", u"42"}));
}

}  // namespace
