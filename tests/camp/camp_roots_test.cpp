// The shop and fusion roots: "Result" reset when made, their entries and
// the screens they push, the holding lists and the money panel of the shop
// root, the camp menu over the shop root, and leaving a root.
#include "camp/camp_roots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camp/camp_menu.h"
#include "camp/camp_screen_fixture.h"
#include "data/unit_registry.h"
#include "olib/program_globals.h"
#include "ui/screens/corner_viewers.h"

namespace {

namespace Camp = orvik::Camp;
namespace UI = orvik::UI;
using Camp::root_shop_state_t;
using Camp::root_synthesize_state_t;

class CampRootsTest : public camp_test::CampScreenTest {
protected:
    void SetUp() override {
        CampScreenTest::SetUp();
        for (const auto& [id, text] : std::vector<std::pair<std::int32_t, const char*>>{
                 {69, "Buy"}, {70, "Sell"}, {92, "Camp menu"}, {114, "Fusion"}, {115, "Party"},
                 {116, "Rename"}, {117, "Release"}, {59, "Back"}})
            texts->add(id, text);
    }
};

// Each root resets "Result", shows its entries in white and the back row,
// and each entry pushes its screen with the deciding device; the screens
// still to come go back with the refusal sound and the root shows again.
TEST_F(CampRootsTest, EachRootListsItsEntriesAndPushesTheirScreens) {
    struct entry_t {
        const char16_t* label;
        const char* screen;
    };
    struct case_t {
        std::int32_t start;
        std::vector<entry_t> entries;
    };
    const std::vector<case_t> cases = {
        {Camp::start_shop,
         {{u"Buy", "retail_state_t"}, {u"Sell", "purchase_state_t"}, {u"Camp menu", "camp_menu_state_t"}}},
        {Camp::start_fusion,
         {{u"Fusion", "synthesize_branch_state_t"},
          {u"Party", "modify_party_state_t"},
          {u"Rename", "rename_state_t"},
          {u"Release", "relinquish_state_t"},
          {u"Camp menu", "camp_menu_state_t"}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.start);
        SetScriptVar("Result", 7);
        ASSERT_TRUE(show(c.start));
        EXPECT_EQ(GetScriptVar("Result"), 0) << "made with the camp";
        auto root = until<UI::choice_state_t>();
        ASSERT_TRUE(root);
        EXPECT_TRUE(is_named(root, c.start == Camp::start_shop ? "root_shop_state_t" : "root_synthesize_state_t"));
        std::vector<std::u16string> expected;
        for (const entry_t& e : c.entries) expected.emplace_back(e.label);
        expected.emplace_back(u"Back");
        EXPECT_EQ(labels(*root), expected);
        std::vector<std::uint32_t> white(c.entries.size(), 0xFFFFFFFFu);
        white.push_back(orvik::globals::InterfacePalette(0)[UI::palette_back]);
        EXPECT_EQ(colors(*root), white);

        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            SCOPED_TRACE(c.entries[i].screen);
            const std::int32_t button = static_cast<std::int32_t>(i % 2) - 1;
            decide(*root, i, button);
            const auto pushed = machine().pending_state();
            ASSERT_TRUE(is_named(pushed, c.entries[i].screen));
            EXPECT_EQ(UI::param_device(pushed->param()), button);
            if (const auto menu = until<Camp::camp_menu_state_t>()) {
                // The camp menu over the root: closing it returns there.
                decide(*menu, Camp::camp_menu_state_t::entry_count);
            }
            EXPECT_EQ(until<UI::choice_state_t>(), root) << "back on the root";
            EXPECT_TRUE(Camp::camp_process());
        }
        // Leaving the root ends the camp; "Result" stays 0.
        decide(*root, c.entries.size());
        root.reset();
        EXPECT_TRUE(until_closed());
        EXPECT_EQ(GetScriptVar("Result"), 0);
    }
}

// A missing text leaves the entry empty; it still opens its screen.
TEST_F(CampRootsTest, AnEntryWithoutItsTextIsEmptyAndStillOpensItsScreen) {
    texts->texts.erase(70);
    ASSERT_TRUE(show(Camp::start_shop));
    const auto root = until<root_shop_state_t>();
    ASSERT_TRUE(root);
    EXPECT_EQ(labels(*root)[1], u"");
    decide(*root, 1);
    EXPECT_TRUE(is_named(machine().pending_state(), "purchase_state_t"));
}

// The shop root empties one holding list at each arrival, in turn, and
// keeps the money panel it took at the first arrival up until it is left.
// The fusion root does neither.
TEST_F(CampRootsTest, TheShopRootEmptiesOneHoldingListPerArrivalAndKeepsTheMoneyUp) {
    const std::uint32_t before = orvik::Data::release_bin_counter();
    ASSERT_TRUE(show(Camp::start_shop));
    auto root = until<root_shop_state_t>();
    ASSERT_TRUE(root);
    EXPECT_EQ(orvik::Data::release_bin_counter(), before + 1);
    const auto money = UI::find_money_viewer();
    ASSERT_TRUE(money);
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        auto kept = std::make_shared<int>(round);
        const std::weak_ptr<int> watch = kept;
        orvik::Data::defer_release(std::move(kept));
        decide(*root, 0);  // buy, which goes back for now
        ASSERT_EQ(until<root_shop_state_t>(), root);
        EXPECT_EQ(orvik::Data::release_bin_counter(), before + 1 + round);
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(UI::find_money_viewer(), money);
        EXPECT_TRUE(money->shown());
    }
    decide(*root, std::size(root_shop_state_t::entries));
    root.reset();
    EXPECT_TRUE(until_closed());
}

TEST_F(CampRootsTest, TheFusionRootLeavesTheHoldingListsAndTheMoneyAlone) {
    const std::uint32_t before = orvik::Data::release_bin_counter();
    ASSERT_TRUE(show(Camp::start_fusion));
    const auto root = until<root_synthesize_state_t>();
    ASSERT_TRUE(root);
    decide(*root, 1);  // party order, which goes back for now
    ASSERT_EQ(until<root_synthesize_state_t>(), root);
    EXPECT_EQ(orvik::Data::release_bin_counter(), before);
    EXPECT_EQ(UI::find_money_viewer(), nullptr);
}

// The camp menu over the shop root: save ends the whole camp from there,
// the shop root let go with it.
TEST_F(CampRootsTest, SavingFromTheCampMenuOverTheShopEndsTheCamp) {
    texts->add(89, "Save");
    ASSERT_TRUE(show(Camp::start_shop));
    auto root = until<root_shop_state_t>();
    ASSERT_TRUE(root);
    decide(*root, 2);
    const std::weak_ptr<root_shop_state_t> watch = root;
    root.reset();
    auto menu = until<Camp::camp_menu_state_t>();
    ASSERT_TRUE(menu);
    decide(*menu, Camp::camp_menu_state_t::save);
    menu.reset();
    EXPECT_TRUE(watch.expired()) << "the shop root let go with the camp menu's save";
    EXPECT_EQ(GetScriptVar("Result"), 1);
    EXPECT_EQ(machine().stack_size(), 0u);
    frame();
    EXPECT_EQ(Camp::camp_process(), nullptr);
    EXPECT_EQ(GetScriptVar("Result"), 1);
}

}  // namespace
