// The areas of a status page and the cursor's links between them, over a
// small page of its own: a unit list as the screen menu, and the chosen
// groups' help menus (three skill rows, three spare rows, three item rows,
// three passives) built through the viewer's own build context. The
// scenarios press menu inputs on the menus as the toolkit delivers them.
#include "ui/screens/status_viewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "ui/menu/list_menu.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_registry.h"
#include "ui/status_fixture.h"

namespace {

using namespace orvik;
using menu2::Input_ID;
using UI::help_id;
using UI::HELP_ID;
using UI::HELP_MODE;

// The least a viewer needs for these tests: a plain panel, no unit data, and a switch for area
// entry.
class area_viewer_t final : public UI::helped_status_viewer_t {
public:
    explicit area_viewer_t(const std::shared_ptr<area_viewer_t>& self) : helped_status_viewer_t(self) {}
    void set_unit(gameid::UNIT_ID) override {}
    bool allows_area_entry() const override { return entry; }
    // Asked when an input arrives, not when the page is built, so a test may flip it after
    // build().
    bool entry = true;

protected:
    draw::has_children_t* make_panel(std::weak_ptr<const void>& frame) override {
        return open_at(100, 50, 400, 300, frame);
    }
};

// A row of the spare group, which no status page makes.
class spare_help_t final : public UI::help_t {
public:
    using help_t::help_t;
    // An id keeps the row in its low 16 bits and the kind above them: 0x20001 is row 1 of kind 2.
    std::int32_t index() const override { return id & 0xFFFF; }
    void publish(UI::observables_t&) const override {}
};

// The groups a page holds.
enum page_bits : unsigned { skills = 1, spares = 2, items = 4, passives = 8, unit_list = 16 };

// Builds a page from page_bits, sends inputs to its menus and reads the outcome from front() and
// the selected cell. The viewer owns the help entries, and through them the tests reach the area
// menus; the unit list is held apart and exists on pages built with unit_list.
class StatusAreasTest : public StatusFixture {
protected:
    void SetUp() override {
        StatusFixture::SetUp();
        // Off for these tests; the focus_entry test turns it on for itself and off again.
        CursorAutoMove.enabled = false;
    }
    void release() override {
        // The viewer goes first, as its master help entry refers to the list's menu.
        viewer.reset();
        list.reset();
    }

    // Builds the page's groups and links them; the build context dies at
    // once, and the areas wake at the steps after.
    void build(unsigned groups, UI::help_layout_t::decide_rule_t decide = nullptr,
               UI::help_layout_t::cancel_rule_t cancel = nullptr) {
        // The list must be registered as a help target before begin_areas runs, since that is
        // where the viewer picks up the unit list for its master entry.
        if (groups & unit_list) {
            list = pre_shared::make_shared<widget::Menu::list_t>(
                widget::rect_t{0, 0, 200, 200}, widget::Menu::construct_list_columns(1), widget::Menu::list_header_t{},
                20u);
            std::vector<std::shared_ptr<widget::Menu::list_item_t>> rows;
            // Thirty rows leave room below the first for a page move, which the paging tests
            // recognise by a row above 0.
            for (int i = 0; i < 30; ++i)
                rows.push_back(std::make_shared<widget::Menu::list_item_t>(std::vector<std::u16string>{u"unit"}));
            list->assign_rows(rows);
            list->rebuild_lines();
            // The rules travel with the help target, so they count for nothing on a page built
            // without unit_list.
            UI::add_help_target(list, std::move(decide), std::move(cancel));
        }
        viewer = pre_shared::make_shared<area_viewer_t>();
        viewer->show();
        viewer->show_unit(0, false);  // the page token and help order
        std::unique_ptr<UI::help_layout_t> context = viewer->begin_areas();
        // A failed ASSERT returns from build() alone; the calling test carries on.
        ASSERT_TRUE(context);
        UI::helps_t& helps = *viewer->helps();
        // Makes three entries of one kind, stacked 24 units apart: with top 100, row 1 spans 124
        // to 148. The helps own the entries, so the returned pointers are good while the page
        // keeps them.
        const auto rows = [&](std::int32_t kind, float top, auto make) {
            std::vector<UI::help_t*> entries;
            for (std::int32_t row = 0; row < 3; ++row)
                entries.push_back(helps.insert(make(help_id(kind, row),
                                                    widget::rect_t{700, top + 24 * row, 900, top + 24 + 24 * row}, row)));
            return entries;
        };
        // The HELP_RIGHT number names the group in the help order: skills 1, spares 2, items 3.
        // The rows of a group share one menu, with the cursor's row telling them apart.
        if (groups & skills)
            UI::open_group_menu(*context,
                                rows(UI::help_kind::active, 100,
                                     [](HELP_ID id, widget::rect_t r, std::int32_t row) {
                                         return std::make_unique<UI::active_help_t>(id, r, 50 + row, row);
                                     }),
                                UI::HELP_RIGHT{1});
        if (groups & spares)
            UI::open_group_menu(*context,
                                rows(UI::help_kind::spare, 200,
                                     [](HELP_ID id, widget::rect_t r, std::int32_t) {
                                         return std::make_unique<spare_help_t>(id, r);
                                     }),
                                UI::HELP_RIGHT{2});
        if (groups & items)
            UI::open_group_menu(*context,
                                rows(UI::help_kind::item, 300,
                                     [](HELP_ID id, widget::rect_t r, std::int32_t row) {
                                         return std::make_unique<UI::item_help_t>(id, r, UI::CHAR_ID{4},
                                                                                  UI::ITEM_INDEX(row));
                                     }),
                                UI::HELP_RIGHT{3});
        // Passives differ from the groups above: each entry opens a menu of its own, so
        // area(ability, 0) to area(ability, 2) are three separate menus.
        if (groups & passives)
            for (UI::help_t* entry : rows(UI::help_kind::ability, 400, [](HELP_ID id, widget::rect_t r, std::int32_t row) {
                     return std::make_unique<UI::ability_help_t>(id, r, Info::ABILITY_ID(row + 1), 0);
                 }))
                (void)entry->open_menu(*context);
        // Linking comes after the groups are opened, because it ties together the menus that exist
        // by then.
        viewer->link_areas(*context);
        context.reset();
        // The build's token lives on until the next step, so the page is stepped twice before a
        // test relies on its areas being awake.
        step();
        step();
    }

    // The menu of an entry; null without one.
    std::shared_ptr<menu2::CMenu2> area(std::int32_t kind, std::int32_t row = 0) const {
        const UI::help_t* entry = viewer->helps()->find(help_id(kind, row));
        return entry ? entry->menu : nullptr;
    }
    static std::shared_ptr<menu2::CBaseWidget> front() { return widget::Menu::front_top_level(); }
    // A press (or, with no-wrap, a repeat) through the toolkit's input slot.
    static void press(menu2::CMenu2& menu, Input_ID id, bool repeat = false) {
        (void)menu.OnInput(menu2::InputEvent{id, repeat ? menu2::event_flag::repeated : menu2::event_flag::press, 0, 0},
                           0);
    }
    // Brings the area forward with its cursor on the row.
    static void enter(const std::shared_ptr<menu2::CMenu2>& menu, std::int32_t row) {
        ASSERT_TRUE(UI::focus_area(menu, 0));
        // Cells are {column, row}. A reported move passes, and so does a cursor that already
        // stands on the row.
        ASSERT_TRUE(menu->SetCursorCell({0, row}, true) || menu->GetSelectedCell().row == row);
    }
    std::shared_ptr<menu2::CBaseWidget> list_menu() const {
        // Making a shared_ptr from an expired weak one throws, so a menu without an owner shows up
        // here and not as a null that could equal an empty front().
        return std::shared_ptr<menu2::CWidget>(list->menu().weak_from_this());
    }

    std::shared_ptr<widget::Menu::list_t> list;
    std::shared_ptr<area_viewer_t> viewer;
};

// Walks the cursor off the end of a group and checks where it lands. On a full page, up from the
// first skill row goes to the last item row, but a held up stays put: repeats cross between groups
// and stop at the page's ends.
TEST_F(StatusAreasTest, UpAndDownAtTheEndsOfAGroupFollowTheLinkTable) {
    struct case_t {
        unsigned page;
        std::int32_t from;  // the kind of the group left
        Input_ID input;
        // Sent as a repeated input; the toolkit's first press may wrap, a repeat may not.
        bool no_wrap;
        std::int32_t to;  // the kind of the group entered; 0 none (the cursor stays)
        // Compared when another area is entered; with to at 0 the cursor must still be on its
        // starting row.
        std::int32_t row;
    };
    using UI::help_kind::active, UI::help_kind::spare, UI::help_kind::item;
    constexpr unsigned all = skills | spares | items;
    const Input_ID up = menu2::INPUT_UP, down = menu2::INPUT_DOWN;
    const case_t cases[] = {
        {all, active, up, false, item, 2},
        {all, active, up, true, 0, 0},
        {all, active, down, false, spare, 0},
        {all, active, down, true, spare, 0},
        {all, spare, up, false, active, 2},
        {all, spare, up, true, active, 2},
        {all, spare, down, false, item, 0},
        {all, spare, down, true, item, 0},
        {all, item, up, false, spare, 2},
        {all, item, up, true, spare, 2},
        {all, item, down, false, active, 0},
        {all, item, down, true, 0, 2},
        // Without the spare group the later targets take over.
        {skills | items, active, down, true, item, 0},
        {skills | items, item, up, true, active, 2},
        {skills | spares, spare, down, false, active, 0},
        {skills | spares, spare, down, true, 0, 2},
        {spares | items, spare, up, false, item, 2},
        {spares | items, spare, up, true, 0, 0},
        // An equipment list alone wraps within itself, unless no-wrap.
        {items, item, up, false, item, 2},
        {items, item, down, false, item, 0},
        {items, item, up, true, 0, 0},
        {items, item, down, true, 0, 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << ", from kind " << c.from << ", input " << c.input
                                        << (c.no_wrap ? " no-wrap" : ""));
        // Every case gets a fresh page, so no cursor position or link carries over from the case
        // before.
        build(c.page);
        const auto from = area(c.from);
        // Up starts on row 0 and down on row 2, the edges where the link table takes over from
        // plain cursor movement.
        const std::int32_t start = c.input == up ? 0 : 2;
        enter(from, start);
        press(*from, c.input, c.no_wrap);
        const auto to = c.to ? area(c.to) : from;
        EXPECT_EQ(front(), to);
        EXPECT_EQ(to->GetSelectedCell().row, c.to ? c.row : start);
        step();
    }
}

// Row 1 has a neighbour on both sides, so neither input reaches an edge and the links stay out of
// it.
TEST_F(StatusAreasTest, WithinAGroupUpAndDownMoveTheCursorAsUsual) {
    build(skills | items);
    const auto rows = area(UI::help_kind::active);
    enter(rows, 1);
    press(*rows, menu2::INPUT_DOWN);
    EXPECT_EQ(front(), rows);
    EXPECT_EQ(rows->GetSelectedCell().row, 2);
    press(*rows, menu2::INPUT_UP);
    EXPECT_EQ(rows->GetSelectedCell().row, 1);
}

TEST_F(StatusAreasTest, AreasStayInactiveUntilTheBuildIsOverAndThenShowThemselvesInFront) {
    build(unit_list | skills | passives);
    ASSERT_EQ(front(), list_menu()) << "the unit list is reported first";
    for (const auto& menu : {area(UI::help_kind::active), area(UI::help_kind::ability, 0), area(UI::help_kind::ability, 2)}) {
        EXPECT_TRUE(menu->active);
        EXPECT_FALSE(menu->callbacks.advance) << "the per-frame callback removed itself";
    }

    // A page built now: its areas wait for the step after.
    viewer->show_unit(0, false);
    // Built by hand instead of through build(), to keep the context alive and look at an area
    // while the build is still under way.
    auto context = viewer->begin_areas();
    const auto rows = UI::open_group_menu(
        *context, {viewer->helps()->insert(std::make_unique<UI::active_help_t>(help_id(2, 0),
                                                                              widget::rect_t{700, 100, 900, 124}, 7, 0))},
        UI::HELP_RIGHT{1});
    viewer->link_areas(*context);
    EXPECT_FALSE(rows->active);
    // Calls the callback directly, as if the menu had just been shown; an area that is not yet
    // awake must not take the front from the unit list.
    rows->callbacks.shown_changed(*rows, true);
    EXPECT_EQ(front(), list_menu()) << "shown while building: not brought forward";
    context.reset();
    // Runs the per-frame callbacks without a full step. The context is gone but its token is not,
    // so the area goes on waiting.
    menu2::CAdvancables::Instance().AdvanceAll(0.1);
    EXPECT_FALSE(rows->active) << "the token lives until the next step";
    step();
    step();
    EXPECT_TRUE(rows->active);
    // The same call as before, now on an awake area, does bring it forward.
    rows->callbacks.shown_changed(*rows, true);
    EXPECT_EQ(front(), rows);
}

TEST_F(StatusAreasTest, TheUnitListEntersThePassivesOrTheGroupsByHelpOrder) {
    build(unit_list | skills | items | passives);
    press(list->menu(), menu2::INPUT_RIGHT);
    EXPECT_EQ(front(), area(UI::help_kind::ability, 0)) << "right enters the first passive";
    // The jump used up the input: had the list handled right itself, it would have paged down from
    // row 0.
    EXPECT_EQ(list->menu().GetSelectedCell().row, 0);

    (void)widget::Menu::notify_menu_changed(list_menu(), false);
    // The list was reported as front again just before, so a change of front here comes from this
    // press.
    press(list->menu(), menu2::INPUT_LEFT);
    EXPECT_EQ(front(), area(UI::help_kind::active)) << "without a help order group 2 comes first";

    // The first element is the latest visit, so group 3, the items, wins over group 1, the skills.
    viewer->help_order()->assign({UI::HELP_RIGHT{3}, UI::HELP_RIGHT{1}});
    (void)widget::Menu::notify_menu_changed(list_menu(), false);
    press(list->menu(), menu2::INPUT_LEFT);
    EXPECT_EQ(front(), area(UI::help_kind::item)) << "the group visited last";
    (void)widget::Menu::notify_menu_changed(list_menu(), false);
    press(list->menu(), menu2::INPUT_LEFT, true);
    EXPECT_EQ(front(), list_menu()) << "a repeat moves the list itself";
    EXPECT_EQ(list->menu().GetSelectedCell().row, 0);

    // The handler lapses with the page's entries: right pages the list.
    viewer->show_unit(0, false);
    // show_unit dropped the entries and no areas were built after it, so the list's own handling
    // of right is left.
    press(list->menu(), menu2::INPUT_RIGHT);
    EXPECT_GT(list->menu().GetSelectedCell().row, 0);
}

TEST_F(StatusAreasTest, WithoutAreaEntryLeftAndRightPageThroughTheUnitList) {
    build(unit_list | skills | passives);
    // Switched off after the page was linked, which shows that the handlers ask the viewer at each
    // press.
    viewer->entry = false;
    press(list->menu(), menu2::INPUT_RIGHT);
    EXPECT_EQ(front(), list_menu());
    const std::int32_t paged = list->menu().GetSelectedCell().row;
    EXPECT_GT(paged, 0) << "right became page down";
    press(list->menu(), menu2::INPUT_LEFT);
    EXPECT_EQ(list->menu().GetSelectedCell().row, 0) << "left became page up";
    press(list->menu(), menu2::INPUT_NEXT);
    press(list->menu(), menu2::INPUT_PREVIOUS);
    EXPECT_EQ(front(), list_menu());
    EXPECT_EQ(list->menu().GetSelectedCell().row, 0) << "next and previous are swallowed";
}

TEST_F(StatusAreasTest, ThePassivesChainToTheirNeighboursAndJumpBetweenGroups) {
    build(unit_list | skills | passives);
    const auto p0 = area(UI::help_kind::ability, 0), p1 = area(UI::help_kind::ability, 1),
               p2 = area(UI::help_kind::ability, 2);
    ASSERT_TRUE(p0 && p1 && p2);
    // A passive's menu has a single row, so the cursor is always put on row 0.
    enter(p0, 0);
    press(*p0, menu2::INPUT_RIGHT);
    EXPECT_EQ(front(), p1);
    press(*p1, menu2::INPUT_RIGHT);
    EXPECT_EQ(front(), p2);
    press(*p2, menu2::INPUT_LEFT);
    EXPECT_EQ(front(), p1);
    // The skills are the one right-hand group on this page, so the search through the groups ends
    // there.
    press(*p1, menu2::INPUT_NEXT);
    EXPECT_EQ(front(), area(UI::help_kind::active)) << "next: groups 2, 3, 4, then 1";
    enter(p1, 0);
    press(*p1, menu2::INPUT_PREVIOUS);
    EXPECT_EQ(front(), list_menu()) << "previous: group 1 first";

    enter(p2, 0);
    // Past the last passive the right-hand groups come before the unit list; the next test covers
    // a page without such groups.
    press(*p2, menu2::INPUT_RIGHT);
    EXPECT_EQ(front(), area(UI::help_kind::active)) << "right on the last goes to the right-hand groups";
    enter(p0, 0);
    press(*p0, menu2::INPUT_LEFT);
    EXPECT_EQ(front(), list_menu()) << "left on the first goes to the unit list";
}

TEST_F(StatusAreasTest, RightOnTheLastPassiveFallsBackToTheUnitList) {
    // No right-hand group exists here, so right has nowhere to go but the unit list.
    build(unit_list | passives);
    const auto last = area(UI::help_kind::ability, 2);
    enter(last, 0);
    press(*last, menu2::INPUT_LEFT);
    EXPECT_EQ(front(), area(UI::help_kind::ability, 1)) << "left stays in the chain";
    enter(last, 0);
    press(*last, menu2::INPUT_RIGHT);
    EXPECT_EQ(front(), list_menu());
}

TEST_F(StatusAreasTest, LeftAndRightInARightHandGroupReachThePassivesAndTheUnitList) {
    build(unit_list | items | passives);
    const auto rows = area(UI::help_kind::item);
    enter(rows, 1);
    // Coming from the right, the nearest passive is the last one, row 2, not the first.
    press(*rows, menu2::INPUT_LEFT);
    EXPECT_EQ(front(), area(UI::help_kind::ability, 2)) << "left: the last passive";
    enter(rows, 1);
    press(*rows, menu2::INPUT_RIGHT, true);
    EXPECT_EQ(front(), rows) << "a repeated right is not a jump";
    press(*rows, menu2::INPUT_RIGHT);
    EXPECT_EQ(front(), list_menu()) << "right: the unit list";
    // Leaving a group does not disturb its cursor, which is still on the row set by enter().
    EXPECT_EQ(rows->GetSelectedCell().row, 1);
}

TEST_F(StatusAreasTest, DecideAndCancelRulesPutTheCursorWhereTheyName) {
    std::vector<std::int32_t> decided;
    std::vector<input_info::device> devices;
    // Both rules hold references to the two vectors above and are kept by the help target, so they
    // must not run once this test body has ended.
    build(
        unit_list | skills | items,
        [&](UI::CHAR_ID unit, HELP_ID id, input_info::device device) {
            decided.push_back(unit);
            decided.push_back(id);
            devices.push_back(device);
            // The result names an entry, not a menu: the menu comes from the entry, and the cursor
            // goes to the entry's row, here 2.
            return UI::help_layout_t::rule_result_t{help_id(UI::help_kind::item, 2), HELP_MODE{1}};
        },
        [&](input_info::device device) {
            devices.push_back(device);
            return UI::help_layout_t::rule_result_t{help_id(UI::help_kind::active, 0), HELP_MODE{1}};
        });
    const auto skills_menu = area(UI::help_kind::active), items_menu = area(UI::help_kind::item);
    enter(skills_menu, 1);
    const menu2::Grid cell{0, 1};
    // The first flag chooses decide over cancel, and the last one tells the device: false reaches
    // the rule as key, true as mouse.
    skills_menu->callbacks.decide(*skills_menu, true, &cell, false);
    // Unit 0 comes from show_unit(0, false); 0x20001 is kind 2, the skills, with row 1 from the
    // cell.
    EXPECT_EQ(decided, (std::vector<std::int32_t>{0, 0x20001})) << "the origin unit and the row's key";
    EXPECT_EQ(front(), items_menu);
    EXPECT_EQ(items_menu->GetSelectedCell().row, 2);

    // A cancel has no cell, so null is passed, and the cancel rule gets the device but neither
    // unit nor id.
    items_menu->callbacks.decide(*items_menu, false, nullptr, true);
    EXPECT_EQ(front(), skills_menu);
    EXPECT_EQ(devices, (std::vector<input_info::device>{input_info::device::key, input_info::device::mouse}));
}

TEST_F(StatusAreasTest, TheReportNamesTheUnitListElseTheFirstAreaElseNothing) {
    build(skills | passives);
    EXPECT_EQ(front(), area(UI::help_kind::active));
    build(passives);
    EXPECT_EQ(front(), area(UI::help_kind::ability, 0));

    // Earlier builds have reported menus. Clearing the registry makes sure that an empty front
    // comes from a page that reports nothing.
    widget::Menu::reset_menu_registry_for_testing();
    build(0);
    EXPECT_FALSE(front()) << "nothing reported";
}

TEST_F(StatusAreasTest, FocusEntryPutsTheCursorOnTheFirstSkillRow) {
    build(unit_list | skills | items);
    CursorAutoMove.enabled = true;
    const auto rows = area(UI::help_kind::active);
    // The cursor is moved away first, so that row 0 afterwards must be the work of focus_entry.
    ASSERT_TRUE(rows->SetCursorCell({0, 2}, true));
    // The function is static and finds the live page by itself; 0x20000 is row 0 of kind 2.
    EXPECT_TRUE(UI::helped_status_viewer_t::focus_entry(HELP_ID{0x20000}, -1, HELP_MODE{2}));
    EXPECT_EQ(front(), rows);
    EXPECT_EQ(rows->GetSelectedCell().row, 0);
    CursorAutoMove.enabled = false;
}

TEST_F(StatusAreasTest, TheNewestLiveHelpTargetGivesTheUnitList) {
    auto older = pre_shared::make_shared<widget::Menu::list_t>(
        widget::rect_t{0, 0, 200, 200}, widget::Menu::construct_list_columns(1), widget::Menu::list_header_t{}, 20u);
    auto gone = pre_shared::make_shared<widget::Menu::list_t>(
        widget::rect_t{0, 0, 200, 200}, widget::Menu::construct_list_columns(1), widget::Menu::list_header_t{}, 20u);
    UI::add_help_target(older, nullptr, nullptr);
    UI::add_help_target(gone, nullptr, nullptr);
    // build() registers its own list third, after older and gone, which makes it the newest
    // target.
    build(unit_list);
    const auto* master = viewer->helps()->find(UI::master_help_id);
    ASSERT_TRUE(master);
    EXPECT_EQ(master->menu.get(), &list->menu()) << "the newest target";
    // With the two newer lists released, older is the one target left that is still alive.
    list.reset();
    gone.reset();
    UI::remove_help_targets(nullptr);
    // A new page is needed, as the master entry of the old one was made for the released list;
    // begin_areas then chooses again.
    viewer->show_unit(0, false);
    (void)viewer->begin_areas();
    EXPECT_EQ(viewer->helps()->find(UI::master_help_id)->menu.get(), &older->menu()) << "expired targets are passed";
    // The expired targets were removed from the collection, not just skipped, so older alone is
    // counted.
    EXPECT_EQ(UI::help_targets().size(), 1u);
}

}  // namespace
