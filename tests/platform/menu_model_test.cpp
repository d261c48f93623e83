/*
 * Builds menu trees from static tables and checks lookup, edits, removal and copying on them. Each
 * call of sample() builds a new tree, so one test's edits do not reach another. Most edits take a
 * number and a flag that says whether the number is a command, searched for through the submenus,
 * or a position in that one menu.
 */
#include <gtest/gtest.h>

#include "platform/menu_model.h"

namespace {

using namespace platform;

// A bar with a File popup (holding a Load submenu) and a Help popup; the
// command 41017 appears twice to show which one a command names.
std::shared_ptr<menu_t> sample() {
    // A popup row points to the table of its items, so inner tables come first. A row with null
    // text becomes a separator.
    static const menu_template_item_t load[] = {{u"Slot 0", 40200}, {u"Twin", 41017}};
    static const menu_template_item_t file[] = {
        {u"&Load", 0, mf::popup, load}, {nullptr}, {u"&Quick Load", 41000, mf::grayed}, {u"E&xit", 41003}};
    static const menu_template_item_t help[] = {{u"Go to &Website", 0, mf::popup}, {u"&Fast", 41017, mf::checked}};
    static const menu_template_item_t bar[] = {{u"&File", 0, mf::popup, file}, {u"&Help", 0, mf::popup, help}};
    return build_menu(bar);
}

TEST(MenuModel, TemplatesBuildItemsSeparatorsAndSubmenus) {
    const auto bar = sample();
    ASSERT_EQ(bar->size(), 2u);
    menu_t* file = bar->sub_menu(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 4u);
    EXPECT_TRUE(file->item(1)->is_separator());
    EXPECT_EQ(file->item(2)->flags, mf::grayed);
    EXPECT_EQ(file->sub_menu(0)->item(0)->command, 40200u);
    EXPECT_EQ(file->sub_menu(2), nullptr);  // an item without a submenu
    EXPECT_EQ(file->sub_menu(9), nullptr);
    ASSERT_NE(bar->sub_menu(1)->sub_menu(0), nullptr);  // an empty popup is still a popup
    EXPECT_TRUE(bar->sub_menu(1)->sub_menu(0)->empty());
    EXPECT_EQ(bar->item(2), nullptr);
}

TEST(MenuModel, CommandsAreFoundInTheMenuFirstThenDepthFirst) {
    const auto bar = sample();
    // The Help menu holds 41017 itself; in the bar the File menu's submenu comes first.
    EXPECT_EQ(bar->sub_menu(1)->find_command(41017)->text, u"&Fast");
    EXPECT_EQ(bar->find_command(41017)->text, u"Twin");
    // Popups carry command 0 in these tables, so 0 must never match an item.
    EXPECT_EQ(bar->find_command(0), nullptr);
    EXPECT_EQ(bar->find_command(99999), nullptr);

    EXPECT_TRUE(bar->set_item_text(41003, false, u"Quit"));
    EXPECT_EQ(bar->sub_menu(0)->item(3)->text, u"Quit");
    EXPECT_TRUE(bar->set_item_text(1, true, u"Hilfe"));
    EXPECT_EQ(bar->item(1)->text, u"Hilfe");
    EXPECT_FALSE(bar->set_item_text(2, true, u"x"));
    EXPECT_FALSE(bar->set_item_text(12345, false, u"x"));

    // The item starts out grayed. Checking adds one flag and enabling removes the other, so only
    // checked remains.
    EXPECT_TRUE(bar->check(41000, false, true));
    EXPECT_TRUE(bar->enable(41000, false, true));
    EXPECT_EQ(bar->find_command(41000)->flags, mf::checked);
    EXPECT_TRUE(bar->enable(41003, false, false));
    EXPECT_EQ(bar->find_command(41003)->flags, mf::grayed | mf::disabled);

    // Only the first match goes: "Twin" is removed and the same command then finds "&Fast".
    EXPECT_TRUE(bar->remove(41017, false));
    EXPECT_EQ(bar->find_command(41017)->text, u"&Fast");
    EXPECT_TRUE(bar->sub_menu(0)->remove(1, true));
    EXPECT_EQ(bar->sub_menu(0)->size(), 3u);
    EXPECT_FALSE(bar->remove(0, false));
}

TEST(MenuModel, CopiesChangeOnTheirOwn) {
    const auto original = sample();
    const auto copy = original->clone();
    // Submenus are held by shared pointers, so the copy must clone them too, or this change would
    // show in both trees.
    copy->set_item_text(40200, false, u"Changed");
    copy->sub_menu(1)->sub_menu(0)->append_command(u"Site", 41085);
    EXPECT_EQ(original->find_command(40200)->text, u"Slot 0");
    EXPECT_TRUE(original->sub_menu(1)->sub_menu(0)->empty());
    EXPECT_EQ(copy->find_command(41085)->text, u"Site");

    menu_t m;
    m.append_command(u"b", 2);
    m.insert(0, {u"a", 1});
    // A position past the end appends, so "c" lands at index 2.
    m.insert(99, {u"c", 3});
    m.append_separator();
    m.append_popup(u"p", std::make_shared<menu_t>());
    EXPECT_EQ(m.item(0)->text, u"a");
    EXPECT_EQ(m.item(2)->text, u"c");
    EXPECT_TRUE(m.item(4)->is_popup());
    EXPECT_EQ(m.item(4)->flags & mf::popup, mf::popup);
}

}  // namespace
