// The status viewer core over a small world of its own: a scene core with
// its draw container, a test bridge attached to it whose observables the
// viewers follow, the device, and a viewer whose set_unit shows the unit
// (the camp's page).
#include "ui/screens/status_viewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "ui/menu/list_menu.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_frame.h"
#include "ui/menu/menu_registry.h"
#include "ui/status_fixture.h"

namespace {

using namespace orvik;
using UI::helped_status_viewer_t;
using UI::HELP_ID;
using UI::HELP_MODE;

// Stands for a page that follows the highlight: set_unit notes the key and then shows the unit. A
// test that calls show_unit directly on a shown viewer leaves units as it was, so the list tells
// which calls came from the viewer core.
class page_viewer_t final : public helped_status_viewer_t {
public:
    explicit page_viewer_t(const std::shared_ptr<page_viewer_t>& self) : helped_status_viewer_t(self) {}

    std::vector<gameid::UNIT_ID> units;  // every set_unit

    void set_unit(gameid::UNIT_ID key) override {
        units.push_back(key);
        show_unit(key, false);
    }
    // A viewer that was never shown has no root, and that counts as no cells.
    std::size_t cells() const { return root() ? root()->children().size() : 0; }

protected:
    draw::has_children_t* make_panel(std::weak_ptr<const void>& frame) override {
        return open_at(100, 50, 400, 300, frame);
    }
};

class StatusViewerTest : public StatusFixture {
protected:
    // The viewer is made but not shown. It already counts among the helped viewers at this point,
    // which the joining test relies on.
    static std::shared_ptr<page_viewer_t> viewer() { return pre_shared::make_shared<page_viewer_t>(); }
    static std::shared_ptr<page_viewer_t> shown_viewer() {
        auto v = viewer();
        v->show();
        return v;
    }
    void publish(std::int32_t kind, std::int32_t character = 0) {
        // The kind is cast from a plain number, so a test can also send kinds the viewer ignores.
        // The character field is left unset for 0.
        UI::hot_inf_t record(static_cast<UI::HOT_KIND>(kind));
        if (character != 0) record.fields[UI::hot_char] = UI::CHAR_ID{character};
        bridge->observables()->publish(record);
    }
    // The caller's pointer keeps the list alive. A test that needs it as the screen menu makes it
    // before the page is shown, since the master help entry takes the first live widget menu.
    static std::shared_ptr<widget::Menu::list_t> unit_list() {
        return pre_shared::make_shared<widget::Menu::list_t>(
            widget::rect_t{0, 0, 200, 200},
            widget::Menu::construct_list_columns(1), widget::Menu::list_header_t{}, 20u);
    }
    // The skill rows a page would carry: entries over the viewer's help
    // entries in one group menu, live once the build context's step ran.
    std::shared_ptr<menu2::CMenu2> skill_rows(page_viewer_t& v, std::int32_t count) {
        std::vector<UI::help_t*> rows;
        // The viewer's helps own the entries, and the vector just borrows them. Rows are 24 pixels
        // high: row 2 reaches from 148 to 172 and stands for skill 52.
        for (std::int32_t row = 0; row < count; ++row)
            rows.push_back(v.helps()->insert(std::make_unique<UI::active_help_t>(
                UI::help_id(UI::help_kind::active, row), widget::rect_t{700, 100.0f + 24 * row, 900, 124.0f + 24 * row},
                50 + row, row)));
        // The build context ends with this function, but the returned menu is not live before the
        // next step(), so callers run one before they use it.
        UI::help_layout_t build(*bridge, v.helps().get(), nullptr, nullptr, nullptr, v.help_order());
        return UI::open_group_menu(build, rows, UI::HELP_RIGHT{1});
    }
};

TEST_F(StatusViewerTest, ShowUnitBeforeTheFirstShowIsReplayedOnShow) {
    auto v = viewer();
    v->show_unit(5, false);
    // The early call must not reach set_unit; the key waits in pending_unit instead. The replay in
    // show() goes through set_unit, which is why 5 appears in units there.
    EXPECT_TRUE(v->units.empty());
    ASSERT_TRUE(v->pending_unit());
    EXPECT_EQ(*v->pending_unit(), 5);

    v->show();
    EXPECT_EQ(v->units, (std::vector<gameid::UNIT_ID>{5}));
    EXPECT_EQ(v->shown_unit(), 5);
    EXPECT_EQ(v->origin_unit(), 5);
    EXPECT_GT(v->cells(), 0u) << "the unit's page";
    EXPECT_FALSE(v->pending_unit()) << "the cell is gone once the content was made";

    v->show_unit(8, false);
    EXPECT_EQ(v->shown_unit(), 8) << "acts at once from now on";

    // Key 0 blanks a shown page.
    v->show_unit(0, false);
    EXPECT_EQ(v->shown_unit(), 0);
    EXPECT_EQ(v->origin_unit(), 0);
    EXPECT_EQ(v->cells(), 0u);
    EXPECT_FALSE(v->helps());
    EXPECT_TRUE(v->root()) << "the frame stays";
}

TEST_F(StatusViewerTest, AShownPageHasHelpEntriesOverTheScreenListUnlessAreasAreSuppressed) {
    const auto list = unit_list();
    auto v = shown_viewer();
    v->show_unit(4, false);
    ASSERT_TRUE(v->helps());
    const UI::help_t* master = v->helps()->find(UI::master_help_id);
    ASSERT_TRUE(master) << "the first live widget menu is the screen menu";
    // Compared by address: the entry refers to the list's own menu and not to a copy.
    EXPECT_EQ(master->menu.get(), &list->menu());
    EXPECT_TRUE(v->help_order() && v->help_order()->empty());

    // Suppression takes effect when the next page is built, so unit 6 is shown as usual but
    // without help entries, and focus_entry finds nothing to focus.
    const auto suppression = std::make_shared<int>(1);
    UI::status_area_suppression() = suppression;
    v->show_unit(6, false);
    EXPECT_EQ(v->shown_unit(), 6);
    EXPECT_FALSE(v->helps()) << "no selectable sections";
    EXPECT_FALSE(helped_status_viewer_t::focus_entry(UI::master_help_id, 0, HELP_MODE{1}));
}

TEST_F(StatusViewerTest, HighlightedEntriesShowOrBlankThePage) {
    struct case_t {
        std::int32_t kind, character;
        gameid::UNIT_ID shown;  // what the page shows afterwards
    };
    // The cases run on one viewer and build on each other: an ignored kind must leave what the
    // case before it showed, such as 12 after kind 2 and 7 after kinds 14 and 15.
    const case_t cases[] = {
        {3, 9, 9},   // a unit: field 2's
        {0, 0, 0},   // blank
        {3, 12, 12},
        {2, 0, 12},  // a text: ignored
        {1, 0, 0},   // blank
        {3, 7, 7},
        {14, 0, 7},  // kinds 14 and above are ignored
        {15, 0, 7},
    };
    auto v = shown_viewer();
    for (const case_t& c : cases) {
        publish(c.kind, c.character);
        EXPECT_EQ(v->shown_unit(), c.shown) << "after kind " << c.kind;
        EXPECT_EQ(v->cells() > 0, c.shown != 0) << "after kind " << c.kind;
    }
    // Blanking does not go through set_unit, so no 0 appears among the keys.
    EXPECT_EQ(v->units, (std::vector<gameid::UNIT_ID>{9, 12, 7}));
}

TEST_F(StatusViewerTest, AViewerShownAgainFollowsTheHighlightOnce) {
    auto older = shown_viewer();
    auto newer = shown_viewer();
    EXPECT_FALSE(older->shown()) << "the status stack shows the newest viewer only";
    // This was the last pointer to the newer viewer. Its end uncovers the older one, which is then
    // shown for the second time; a second subscription would make the list below {9, 9}.
    newer.reset();
    ASSERT_TRUE(older->shown());

    publish(3, 9);
    EXPECT_EQ(older->units, (std::vector<gameid::UNIT_ID>{9})) << "one subscription, however often shown";
}

TEST_F(StatusViewerTest, RefreshAllBlanksEveryViewerAndPutsTheNullWidgetFirst) {
    const auto list = unit_list();
    auto first = viewer(), second = viewer();
    first->show();
    first->show_unit(3, false);
    second->show();
    second->show_unit(4, false);
    ASSERT_EQ(widget::Menu::front_top_level().get(), static_cast<menu2::CBaseWidget*>(&list->menu()));

    // Reaches the first viewer too, although the second covers it, and takes the unit list's menu
    // from the front.
    helped_status_viewer_t::refresh_all();
    for (const auto& v : {first, second}) {
        EXPECT_EQ(v->shown_unit(), 0);
        EXPECT_FALSE(v->helps());
    }
    EXPECT_EQ(second->cells(), 0u);
    EXPECT_EQ(widget::Menu::front_top_level(), widget::Menu::null_widget());
}

TEST_F(StatusViewerTest, FocusEntryPutsTheCursorOnTheNamedRowOfTheNewestViewer) {
    const auto list = unit_list();
    list->assign_rows(std::vector<std::shared_ptr<widget::Menu::list_item_t>>{
        std::make_shared<widget::Menu::list_item_t>(), std::make_shared<widget::Menu::list_item_t>()});
    list->rebuild_lines();
    // Row 1 marks the list's cursor. The check at the end expects it to be there still, so a focus
    // call that moved this cursor would be noticed.
    ASSERT_TRUE(list->menu().SetCursorRow(1, false));
    auto v = shown_viewer();
    v->show_unit(4, false);
    const auto rows = skill_rows(*v, 3);
    // The skill rows become live in this step; focusing them needs that.
    step();
    ASSERT_TRUE(rows);

    CursorAutoMove.enabled = true;
    // Cleared first, so that the 2 found later must come from the focus call.
    menu2::CWidgets::GetTopLevel()->focus_state = 0;
    // The row comes from the id: 0x20002 is skill row 2, whatever the second argument says.
    EXPECT_TRUE(helped_status_viewer_t::focus_entry(HELP_ID{0x20002}, 1, HELP_MODE{0}));
    EXPECT_EQ(rows->GetSelectedCell().row, 2);
    EXPECT_TRUE(helped_status_viewer_t::focus_entry(HELP_ID{0x20000}, -1, HELP_MODE{2}));
    EXPECT_EQ(rows->GetSelectedCell().row, 0) << "the first skill row";
    EXPECT_EQ(widget::Menu::front_top_level(), rows);
    EXPECT_EQ(menu2::CWidgets::GetTopLevel()->focus_state, 2);

    // The master entry's menu is the unit list's: reported, its cursor kept.
    EXPECT_TRUE(helped_status_viewer_t::focus_entry(UI::master_help_id, 0, HELP_MODE{1}));
    EXPECT_EQ(widget::Menu::front_top_level().get(), static_cast<menu2::CBaseWidget*>(&list->menu()));
    EXPECT_EQ(list->menu().GetSelectedCell().row, 1);

    // Three ways to fail: an id of 0, a row the page does not have, and no viewer left at all.
    EXPECT_FALSE(helped_status_viewer_t::focus_entry(HELP_ID{0}, -1, HELP_MODE{2}));
    EXPECT_FALSE(helped_status_viewer_t::focus_entry(HELP_ID{0x20007}, -1, HELP_MODE{2})) << "no such entry";
    v.reset();
    EXPECT_FALSE(helped_status_viewer_t::focus_entry(HELP_ID{0x20000}, -1, HELP_MODE{2})) << "no viewer lives";
    EXPECT_TRUE(UI::helped_viewers().empty());
}

TEST_F(StatusViewerTest, HelpMenusOfAGoneViewerPublishNothing) {
    auto v = shown_viewer();
    v->show_unit(4, false);
    // Holding the menu here lets it outlive its page, which is the case under test: its callbacks
    // can still be called after their entries are gone.
    const auto rows = skill_rows(*v, 2);
    step();
    std::vector<UI::hot_inf_t> heard;
    const auto token = bridge->observables()->highlighted().subscribe(
        [&](const UI::hot_inf_t& record) { heard.push_back(record); }, nullptr);
    // Drops whatever the subscription itself may have delivered, so the counts below start from
    // zero.
    heard.clear();

    rows->callbacks.cursor_moved(*rows, {0, 1});
    ASSERT_EQ(heard.size(), 1u) << "a live page speaks";
    v->show_unit(5, false);  // a new page: the old entries are gone
    rows->callbacks.cursor_moved(*rows, {0, 0});
    v.reset();
    // Called once after a new page and once after the viewer's end. Both must leave the count at
    // 1.
    rows->callbacks.cursor_moved(*rows, {0, 0});
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(StatusViewerTest, TheUnitListKeepsTheShownUnitQuietWhileItsPageLasts) {
    const auto list = unit_list();
    std::vector<std::shared_ptr<widget::Menu::list_item_t>> rows;
    for (gameid::UNIT_ID unit : {4, 6}) {
        rows.push_back(std::make_shared<widget::Menu::list_item_t>(std::vector<std::u16string>{u"unit"}));
        // The list passes this value to its cursor listeners as the unit key.
        rows.back()->user_value_2 = unit;
    }
    list->assign_rows(rows);
    list->rebuild_lines();
    auto v = shown_viewer();
    v->show_unit(4, false);
    // A listener after the page's hears only the walks the page lets on.
    std::vector<std::int32_t> walked;
    const auto owner = std::make_shared<int>(0);
    // Must be added after show_unit(4). Listeners are walked in order, and the page's own has to
    // come first to stop the walk for unit 4.
    list->add_cursor_listener(owner, [&](const widget::Menu::base_menu_t<void, void>&, std::int32_t,
                                         std::int32_t unit) {
        walked.push_back(unit);
        return true;
    });

    list->highlight({0, 0});
    list->highlight({0, 1});
    EXPECT_EQ(walked, (std::vector<std::int32_t>{6})) << "the unit already shown is not published";
    v->show_unit(6, false);
    // Unit 4 was kept quiet by the first page. It is heard now because that page has been replaced
    // by the one for unit 6.
    list->highlight({0, 0});
    EXPECT_EQ(walked, (std::vector<std::int32_t>{6, 4})) << "the old page's listener lapsed";

    list->menu().callbacks.shown_changed(list->menu(), false);
    EXPECT_EQ(v->shown_unit(), 0) << "a hidden list forgets the shown unit";
}

TEST_F(StatusViewerTest, JoiningDropsExpiredViewersAtTheEndsOnly) {
    auto a = viewer(), b = viewer(), c = viewer();
    a.reset();
    c.reset();
    auto d = viewer();
    // When d joins, a has expired at the front and c at the back. Both are dropped, which leaves b
    // and d.
    ASSERT_EQ(UI::helped_viewers().size(), 2u);
    EXPECT_EQ(UI::helped_viewers().front().lock(), b);

    auto e = viewer(), f = viewer();
    e.reset();
    auto g = viewer();
    // The viewers are now b, d, the expired e, f and g. Code that walks this list must therefore
    // expect a weak pointer that no longer locks.
    EXPECT_EQ(UI::helped_viewers().size(), 5u) << "an expired viewer between live ones stays";
}

TEST_F(StatusViewerTest, HelpTargetsGoByTheirListAndWhenTheirListIsGone) {
    auto kept = unit_list(), removed = unit_list(), gone = unit_list();
    UI::add_help_target(kept, nullptr, nullptr);
    UI::add_help_target(removed, nullptr, nullptr);
    UI::add_help_target(gone, nullptr, nullptr);
    UI::add_help_target(removed, nullptr, nullptr);
    UI::add_help_target(kept, nullptr, nullptr);
    gone.reset();
    // One call removes both entries of this list, and the target whose list has expired is gone as
    // well. Of the five added, the two for kept remain, so adding the same list twice does not
    // merge them.
    UI::remove_help_targets(removed.get());
    ASSERT_EQ(UI::help_targets().size(), 2u);
    for (const auto& target : UI::help_targets()) EXPECT_EQ(target.identity, kept.get());
}

}  // namespace
