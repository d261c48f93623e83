// Help entries over a small world of their own: a scene core whose steps
// run the build context's finishing call, a test bridge attached to it
// whose observables hear what the entries publish, and the real menu
// toolkit for the help menus.
#include "ui/screens/help_entries.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_registry.h"
#include "ui/observables.h"
#include "ui/test_bridge.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik;
using UI::help_t;
using UI::HELP_ID;
using UI::HELP_RIGHT;
using UI::helps_t;
using widget::rect_t;

// An integer field of a record; -1 when absent or of another type.
std::int32_t int_field(const UI::hot_inf_t& record, UI::HOT_FIELD key) {
    // An absent key and a value of another type both leave the pointer null, so both give -1. A
    // field that really holds -1 looks the same, so the tests compare against other numbers.
    const auto it = record.fields.find(key);
    const std::int32_t* value = it == record.fields.end() ? nullptr : it->second.get_if<std::int32_t>();
    return value ? *value : -1;
}

// Entries go into the page `helps`, a build context turns them into menus, and the tests then call
// the menu's cursor callback by hand. What the entries publish lands in `heard`, and the groups
// visited land in `order`.
class HelpEntriesTest : public WidgetMenuTest {
protected:
    void SetUp() override {
        WidgetMenuTest::SetUp();
        // The viewport is a global that some tests overwrite, so the old value is kept here and
        // put back in TearDown for the tests that follow.
        saved_viewport_ = GameViewportRect;
        GameViewportRect = game_viewport_t();
        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->attach(*core, nullptr, nullptr);
        // The callback writes into this fixture through `this`, so the token has to be dropped
        // while the fixture still stands.
        token = bridge->observables()->highlighted().subscribe(
            [this](const UI::hot_inf_t& record) { heard.push_back(record); }, nullptr);
        heard.clear();  // the current record, delivered on subscribing
        helps = pre_shared::make_shared<helps_t>(*bridge, nullptr);
    }
    void TearDown() override {
        // The page and the subscription go first. The step then runs what a destroyed context left
        // with the core, which needs both the core and the bridge alive, so these two go last.
        helps.reset();
        token.reset();
        step();  // a build context's finishing call lets its holds go
        bridge.reset();
        core.reset();
        GameViewportRect = saved_viewport_;
        WidgetMenuTest::TearDown();
    }

    // Walks only the core's advancers, in their sorted order, as one running step of the fixed
    // length. The finishing call of a build context is run from here.
    void step() {
        inputter::state_t s;
        s.running = true;
        s.advancing = true;
        s.elapsed = s.input_elapsed = core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    std::unique_ptr<UI::help_layout_t> context() {
        // The context gets the page as a bare pointer and shares `order` with the fixture, which
        // is how a test can read the groups that its menus recorded.
        return std::make_unique<UI::help_layout_t>(*bridge, helps.get(), nullptr, nullptr, nullptr, order);
    }
    help_t* skill(std::int32_t row, gameid::SKILL_ID id, rect_t rect = {100, 100, 300, 124}) {
        // The key is 0x20000 plus the row. Rows must differ within a test, because the page keeps
        // the first entry of a key and would hand that one back. The page owns the entry; the
        // pointer returned is good until the page is cleared or dropped.
        const HELP_ID key = UI::help_id(UI::help_kind::active, row);
        return helps->insert(std::make_unique<UI::active_help_t>(key, rect, id, row));
    }
    // What the toolkit calls when the menu's cursor lands on the row.
    static void move_cursor(menu2::CMenu2& menu, std::int32_t row) { menu.callbacks.cursor_moved(menu, {0, row}); }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<helps_t> helps;
    std::shared_ptr<UI::help_order_t> order = std::make_shared<UI::help_order_t>();
    OBSERVABLE::token_t token;
    std::vector<UI::hot_inf_t> heard;
    game_viewport_t saved_viewport_;
};

// The design space is 1280 by 720. A point is scaled by the box's size over that, moved by the
// box's corner and rounded.
TEST_F(HelpEntriesTest, DesignPointsMapThroughTheLetterboxRoundingHalvesToEven) {
    struct case_t {
        game_viewport_t box;
        float x, y;
        float screen_x, screen_y;
    };
    // In the second case the box is 960 wide and 540 high, a factor of 0.75, so 100 becomes 75 +
    // 160 = 235 across and 75 + 90 = 165 down. The two half-size cases swap x and y, so both axes
    // are checked for rounding 0.5 down to 0 and 1.5 up to 2. An empty box scales by 0 and leaves
    // its corner.
    const case_t cases[] = {
        {{0, 0, 1280, 720}, 640, 360, 640, 360},
        {{160, 90, 1120, 630}, 100, 100, 235, 165},  // three quarters, offset
        {{0, 0, 640, 360}, 1, 3, 0, 2},              // 0.5 and 1.5: to even
        {{0, 0, 640, 360}, 3, 1, 2, 0},
        {{5, 7, 5, 7}, 900, 400, 5, 7},              // no width or height
    };
    for (const case_t& c : cases) {
        GameViewportRect = c.box;
        const UI::screen_point_t p = UI::design_to_screen(c.x, c.y);
        EXPECT_EQ(p.x, c.screen_x) << c.x << " in a box from " << c.box.left;
        EXPECT_EQ(p.y, c.screen_y) << c.y << " in a box from " << c.box.top;
    }
}

TEST_F(HelpEntriesTest, GroupMenuSharesItsHeightAndReachesTenDesignUnitsPastTheRightEdge) {
    GameViewportRect = game_viewport_t{0, 0, 640, 360, 640, 360};  // half the design size
    // No single entry has the bounds of the union: the left edge 200 and the top 100 come from the
    // first, the right edge 500 from the second and the bottom 700 from the third.
    std::vector<help_t*> entries = {skill(0, 11, {200, 100, 400, 300}), skill(1, 12, {200, 300, 500, 500}),
                                    skill(2, 13, {240, 500, 360, 700})};
    auto build = context();
    const std::shared_ptr<menu2::CMenu2> menu = UI::open_group_menu(*build, entries, HELP_RIGHT{1});
    ASSERT_TRUE(menu);
    // The union spans 600 design units (300 pixels) high: rows of 100; its
    // right edge at 500 goes to 510, pixel 255.
    EXPECT_EQ(menu->construction_value.x, 100);
    EXPECT_EQ(menu->construction_value.y, 50);
    // The right edge at pixel 255 less the left edge at pixel 100.
    EXPECT_EQ(menu->size[0], 155);
    EXPECT_EQ(menu->size[1], 300);
    EXPECT_EQ(menu->cell_size[0], 155);
    EXPECT_EQ(menu->cell_size[1], 100);
    ASSERT_EQ(menu->GetAddressedColumnCellCount(), 3u);
    for (std::int32_t row = 0; row < 3; ++row) {
        // The cell carries the key of its entry rather than a pointer to it.
        const std::int32_t* key = menu->GetCell({0, row})->user_data.get_if<std::int32_t>();
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, 0x20000 + row) << "rows in the order given";
        EXPECT_EQ(entries[row]->menu, menu);
    }
    EXPECT_FALSE(menu->frame_shown);
    EXPECT_FALSE(menu->scroll_bars_enabled);

    EXPECT_FALSE(UI::open_group_menu(*build, {}, HELP_RIGHT{1})) << "no entries, no menu";

    // An entry that opens its own menu gets no ten units extra: 200 design units wide gives 100
    // pixels, and 60 high gives 30.
    help_t* single = skill(5, 15, {100, 200, 300, 260});
    const std::shared_ptr<menu2::CMenu2> one = single->open_menu(*build);
    ASSERT_TRUE(one);
    EXPECT_EQ(single->menu, one);
    EXPECT_EQ(one->size[0], 100);
    EXPECT_EQ(one->size[1], 30);
    EXPECT_EQ(one->cell_size[1], 30) << "one row over the whole entry";
    EXPECT_EQ(one->GetAddressedColumnCellCount(), 1u);
}

// A menu stays silent in two stages: while its context lives, and after the context's death until
// the core's next step. The cursor is moved once in each stage, then once more when the menu is
// live.
TEST_F(HelpEntriesTest, NothingIsPublishedBeforeTheStepAfterTheBuildContextDied) {
    help_t* entry = skill(0, 77);
    auto build = context();
    const std::shared_ptr<menu2::CMenu2> menu = UI::open_group_menu(*build, {entry}, HELP_RIGHT{3});
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu2::CWidgets::GetTopLevel()->block_token.expired()) << "input blocked while building";

    move_cursor(*menu, 0);
    // Destroying the context does not finish the build; it leaves the finishing call to the core,
    // so the input block and the silence both last until the step.
    build.reset();
    move_cursor(*menu, 0);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(order->empty());
    EXPECT_FALSE(menu2::CWidgets::GetTopLevel()->block_token.expired()) << "held until the next step";

    // This step runs the finishing call, which lets the input block go and makes the menu's
    // callbacks count.
    step();
    EXPECT_TRUE(menu2::CWidgets::GetTopLevel()->block_token.expired());
    move_cursor(*menu, 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, 9);
    EXPECT_EQ(int_field(heard[0], UI::hot_skill), 77);
    EXPECT_EQ(*order, UI::help_order_t{HELP_RIGHT{3}});
}

TEST_F(HelpEntriesTest, VisitedGroupsLeadTheHelpOrderOnceEachAndGroupZeroNever) {
    auto build = context();
    // Each menu holds a single entry, with a row and skill number of its own, so that the group is
    // what tells the menus apart.
    const auto menu_of = [&](std::int32_t row, std::int32_t group) {
        return UI::open_group_menu(*build, {skill(row, 40 + row)}, HELP_RIGHT{group});
    };
    const auto three = menu_of(0, 3), one = menu_of(1, 1), none = menu_of(2, 0);
    // All three menus come from one context, so one reset and one step bring them all to life.
    build.reset();
    step();
    // The visits are to groups 3, 1, 3 and 0. The second visit to 3 adds no second entry, and the
    // visit to 0 adds none and does not move 3 from the front, though both still publish.
    for (const auto& menu : {three, one, three, none}) move_cursor(*menu, 0);
    EXPECT_EQ(*order, (UI::help_order_t{HELP_RIGHT{3}, HELP_RIGHT{1}}));
    EXPECT_EQ(heard.size(), 4u) << "every visit publishes its entry";

    // A row past the items publishes nothing and leaves the order.
    move_cursor(*one, 4);
    EXPECT_EQ(order->front(), HELP_RIGHT{3});
}

TEST_F(HelpEntriesTest, CallbacksOfAClearedPageOrAGoneMenuPublishNothing) {
    auto build = context();
    const auto menu = UI::open_group_menu(*build, {skill(0, 21)}, HELP_RIGHT{1});
    build.reset();
    step();
    // The copy is called after the page has changed beneath it. The test also keeps the menu
    // alive, so the page's state alone decides whether anything is published.
    const auto callback = menu->callbacks.cursor_moved;

    // The page still stands but holds no entries, so the key carried by the row finds nothing.
    helps->clear();
    callback(*menu, {0, 0});
    EXPECT_TRUE(heard.empty()) << "the page's entries are gone";
    // Now the page is gone as well. The callback has to notice this by itself, since nothing tells
    // the menu.
    helps.reset();
    callback(*menu, {0, 0});
    EXPECT_TRUE(heard.empty()) << "the page itself is gone";
}

// The entries are made without a page and publish straight into the observables, so no context or
// step is needed. The master comes last, and the count of three shows that it added nothing.
TEST_F(HelpEntriesTest, EachKindPublishesItsSubjectAndTheMasterNothing) {
    const auto ability = std::make_unique<UI::ability_help_t>(HELP_ID{0x50002}, rect_t{}, 0x1234, 0xFFFE);
    EXPECT_EQ(ability->index(), 0xFFFE) << "taken from an unsigned 16-bit number";
    ability->publish(*bridge->observables());
    // Character 7 and slot 3 differ, so a mix-up of the two fields would show.
    const auto item = std::make_unique<UI::item_help_t>(HELP_ID{0x40001}, rect_t{}, UI::CHAR_ID{7}, UI::ITEM_INDEX{3});
    EXPECT_EQ(item->index(), 3);
    item->publish(*bridge->observables());
    const auto active = std::make_unique<UI::active_help_t>(HELP_ID{0x20004}, rect_t{}, 99, 4);
    EXPECT_EQ(active->index(), 4);
    active->publish(*bridge->observables());
    UI::master_help_t(nullptr).publish(*bridge->observables());

    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].kind, 10);
    EXPECT_EQ(int_field(heard[0], UI::hot_ability), 0x1234);
    EXPECT_EQ(heard[1].kind, 8);
    EXPECT_EQ(heard[1].get_item_index(), 3);
    EXPECT_EQ(heard[1].get_char(), 7);
    EXPECT_EQ(heard[2].kind, 9);
    EXPECT_EQ(int_field(heard[2], UI::hot_skill), 99);
}

TEST_F(HelpEntriesTest, FirstEntryOfAKeyStaysAndKindsSortAscending) {
    const auto item = [&](std::int32_t key, std::int32_t index) {
        return helps->insert(std::make_unique<UI::item_help_t>(HELP_ID{key}, rect_t{}, UI::CHAR_ID{1},
                                                               UI::ITEM_INDEX{index}));
    };
    help_t* first = item(0x40001, 1);
    // The second insert returns the entry already there and its own entry is dropped, so a caller
    // must use the pointer returned and not the one it made.
    EXPECT_EQ(item(0x40001, 2), first);
    EXPECT_EQ(helps->find(HELP_ID{0x40001})->index(), 1) << "a second item help with the same key keeps the first";

    // Eight new keys, given out of order, join the first for nine. The upper half of a key is its
    // kind; 0x80020000 differs from the keys of kind 2 by its top bit.
    for (std::int32_t key : {0x40003, 0x20002, 0x00005, 0x40000, 0x60000, std::int32_t(0x80020000u), 0x20001, 0x30000})
        (void)item(key, 0);
    EXPECT_EQ(helps->size(), 9u);

    helps_t::list_t lists[5] = {{nullptr}, {}, {}, {}, {}};
    // The lists take kinds 2, 3 and 4 in the middle three places, each in ascending key order. The
    // entries of kinds 0 and 6 and the one with the top bit set end up in none of the five.
    helps->sorted_by_kind(lists[0], lists[1], lists[2], lists[3], lists[4]);
    const auto keys = [](const helps_t::list_t& list) {
        std::vector<std::int32_t> out;
        for (const help_t* entry : list) out.push_back(entry->id);
        return out;
    };
    EXPECT_TRUE(lists[0].empty()) << "emptied first";
    EXPECT_EQ(keys(lists[1]), (std::vector<std::int32_t>{0x20001, 0x20002}));
    EXPECT_EQ(keys(lists[2]), (std::vector<std::int32_t>{0x30000}));
    EXPECT_EQ(keys(lists[3]), (std::vector<std::int32_t>{0x40000, 0x40001, 0x40003}));
    EXPECT_TRUE(lists[4].empty());
}

TEST_F(HelpEntriesTest, AnUnownedBridgeFailsTheConstructors) {
    // This bridge stands on the stack with no shared owner, so asking it for a shared pointer to
    // itself throws. The error has to reach the caller, also through make_shared.
    ui_test::test_bridge_t unowned(nullptr);
    EXPECT_THROW((void)pre_shared::make_shared<helps_t>(unowned, nullptr), std::bad_weak_ptr);
    EXPECT_THROW(UI::help_layout_t(unowned, nullptr, nullptr, nullptr, nullptr, nullptr), std::bad_weak_ptr);
}

}  // namespace
