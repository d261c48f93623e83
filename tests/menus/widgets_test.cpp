#include <gtest/gtest.h>

#include <future>
#include <utility>

#include "ui/menu/widgets.h"
#include "widget_probe.h"

using menu2::CWidgets;
using menus_test::lock_is_free;
using menus_test::make_probe;
using menus_test::order;
using menus_test::probe_t;
using Names = std::vector<std::string>;

namespace {

CWidgets* top() { return CWidgets::GetTopLevel(); }

// A balloon request the registry must drop.
void request_balloon() { top()->balloon_request = std::make_unique<menu2::balloon_request_t>(); }

}  // namespace

TEST(MenuWidgets, NumberingStartsAtOneAndRestartsWhenAllAreGone) {
    ASSERT_EQ(menu2::CWidget::LiveCount(), 0u);
    {
        auto a = make_probe("a");
        EXPECT_EQ(a->creation_number, 1u);
        EXPECT_EQ(a->group, 1u);
        auto b = make_probe("b");
        EXPECT_EQ(b->creation_number, 2u);
        EXPECT_EQ(b->group, 1u);  // the front widget's group, first within it
        EXPECT_EQ(order(), (Names{"b", "a"}));
        EXPECT_TRUE(b->IsTop());
        EXPECT_EQ(menu2::CWidget::LiveCount(), 2u);
    }
    EXPECT_EQ(menu2::CWidget::LiveCount(), 0u);
    auto c = make_probe("c");
    EXPECT_EQ(c->creation_number, 1u);
    EXPECT_EQ(c->group, 1u);
}

// A widget that joined the bottom group must still be lifted above every
// group by Add and RaiseGroup.
TEST(MenuWidgets, AddAndRaiseAfterJoiningTheBottomGroupLiftAboveEveryGroup) {
    for (bool raise : {false, true}) {
        SCOPED_TRACE(raise ? "RaiseGroup" : "Add");
        auto a = make_probe("a");
        auto b = make_probe("b");
        top()->Add(b.get());
        auto c = make_probe("c");
        top()->Add(c.get());
        auto low = make_probe("low", /*bottom=*/true);
        EXPECT_EQ(low->group, a->group);
        EXPECT_EQ(order(), (Names{"c", "b", "low", "a"}));
        if (raise)
            top()->RaiseGroup(low.get());
        else
            top()->Add(low.get());
        EXPECT_GT(low->group, c->group);
        EXPECT_EQ(order().front(), "low");
        EXPECT_TRUE(low->IsTop());
        // RaiseGroup takes the whole group along; Add only the widget.
        EXPECT_EQ(a->group == low->group, raise);
    }
}

TEST(MenuWidgets, RaiseGroupMovesTheGroupAndFrontsAnActiveWidget) {
    auto a = make_probe("a");
    auto b = make_probe("b");
    top()->Add(b.get());
    auto a2 = make_probe("a2", /*bottom=*/true);
    EXPECT_EQ(order(), (Names{"b", "a2", "a"}));
    request_balloon();
    top()->RaiseGroup(a.get());
    EXPECT_EQ(order(), (Names{"a", "a2", "b"}));
    EXPECT_FALSE(top()->balloon_request);
    a2->active = false;
    top()->RaiseGroup(b.get());
    top()->RaiseGroup(a2.get());  // inactive: its group rises, it stays behind
    EXPECT_EQ(order(), (Names{"a", "a2", "b"}));
}

TEST(MenuWidgets, FocusOutcomes) {
    auto a = make_probe("a");
    auto b = make_probe("b");
    auto c = make_probe("c");  // order c, b, a
    struct row_t {
        const char* what;
        probe_t* widget;
        bool active;
        bool result;
        Names after;
    };
    const row_t rows[] = {
        {"inactive, not first", a.get(), false, false, {"c", "b", "a"}},
        {"already first", c.get(), true, true, {"c", "b", "a"}},
        {"active, not first", a.get(), true, true, {"a", "c", "b"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        r.widget->active = r.active;
        request_balloon();
        EXPECT_EQ(top()->Focus(r.widget), r.result);
        EXPECT_EQ(order(), r.after);
        EXPECT_FALSE(top()->balloon_request);
    }
    // Becoming active brings the first active entry to the front.
    a->active = false;
    b->active = false;
    c->active = false;
    b->SetActive(true);
    EXPECT_EQ(order().front(), "b");
    EXPECT_FALSE(a->Focus());
}

TEST(MenuWidgets, FocusCyclesMenusOfTheGroupByCreationNumber) {
    auto m1 = make_probe("m1", false, true);
    auto plain = make_probe("plain");
    auto m3 = make_probe("m3", false, true);
    auto m4 = make_probe("m4", false, true);
    auto other = make_probe("other", false, true);
    top()->Add(other.get());  // another group: never a candidate
    auto idle = make_probe("idle", true, true);
    idle->active = false;
    EXPECT_EQ(top()->FocusNext(m3.get()), m4.get());
    EXPECT_EQ(order()[1], "m4");
    EXPECT_EQ(top()->FocusNext(m4.get()), m1.get());  // wraps to the smallest
    EXPECT_EQ(top()->FocusPrevious(m1.get()), m4.get());
    EXPECT_EQ(top()->FocusPrevious(m3.get()), m1.get());
    EXPECT_EQ(top()->FocusNext(nullptr), other.get());  // the front, alone in its group
}

TEST(MenuWidgets, RegroupNumbersGroupsAndKeepsTheListedOrder) {
    auto a = make_probe("a");
    auto b = make_probe("b");
    top()->Add(b.get());
    auto c = make_probe("c");
    top()->Add(c.get());
    auto d = make_probe("d", true);
    request_balloon();
    top()->Regroup({{0, {a.get(), c.get()}}, {5, {nullptr}}});
    // Groups 1..3 renumbered, then key 0 is group 0 + 3 + 1.
    EXPECT_EQ(a->group, 4u);
    EXPECT_EQ(c->group, 4u);
    EXPECT_EQ(b->group, 2u);
    EXPECT_EQ(d->group, 1u);
    EXPECT_EQ(order(), (Names{"a", "c", "b", "d"}));
    EXPECT_EQ(top()->next_group, 5u);
    EXPECT_FALSE(top()->balloon_request);
    EXPECT_TRUE(top()->IsFirstOfGroup(a.get()));
    EXPECT_FALSE(top()->IsFirstOfGroup(c.get()));
    EXPECT_TRUE(top()->IsFirstOfGroup(b.get()));
}

TEST(MenuWidgets, TopAndTopGroupAnnouncements) {
    Names journal;
    auto a = make_probe("a");
    a->journal = &journal;
    top()->Front();
    EXPECT_EQ(journal, (Names{"a:group", "a:top"}));
    journal.clear();
    auto b = make_probe("b");
    b->journal = &journal;
    top()->Add(b.get());
    top()->Front();
    EXPECT_EQ(journal, (Names{"b:group", "a:ungroup", "a:untop", "b:top"}));
    journal.clear();
    b.reset();
    EXPECT_EQ(journal, (Names{"a:group", "a:top"}));
}

TEST(MenuWidgets, BlockTokenDefersAnnouncementsAndReleaseAnnouncesOnce) {
    auto a = make_probe("a");
    top()->Front();
    a->top_changes = a->top_group_changes = 0;
    std::shared_ptr<probe_t> b, c;
    {
        auto token = top()->BlockOnTopLevel();
        EXPECT_EQ(top()->BlockOnTopLevel(), token);  // the living token is shared
        b = make_probe("b");
        top()->Add(b.get());
        c = make_probe("c");
        top()->Add(c.get());
        top()->Front();
        a->Focus();
        c.reset();
        EXPECT_EQ(top()->Front(), b.get());  // the order still changes
        EXPECT_EQ(a->top_changes + a->top_group_changes + b->top_changes + b->top_group_changes, 0);
    }
    EXPECT_EQ(a->top_changes, 1);  // untop
    EXPECT_EQ(b->top_changes, 1);  // top
    EXPECT_TRUE(b->in_top_group);
    EXPECT_FALSE(a->in_top_group);
    EXPECT_FALSE(top()->reorder_pending);
}

// Callbacks that add and destroy widgets during a walk.
TEST(MenuWidgets, WalkVisitsEachLiveEntryOnce) {
    auto a = make_probe("a");
    auto b = make_probe("b");
    auto c = make_probe("c");  // order c, b, a
    std::shared_ptr<probe_t> made;
    Names visited;
    top()->Walk(true, [&](menu2::CWidget* w) {
        auto* p = static_cast<probe_t*>(w);
        visited.push_back(p->name);
        if (p->name == "c") a.reset();           // destroyed ahead of the walk
        if (p->name == "b") {
            made = make_probe("new");            // joins the front group, at the front
            top()->Add(c.get());                 // and the order changes
        }
        return false;
    });
    EXPECT_EQ(visited, (Names{"c", "b", "new"}));
    // The walk stays usable.
    visited.clear();
    top()->Walk(false, [&](menu2::CWidget* w) {
        visited.push_back(static_cast<probe_t*>(w)->name);
        return false;
    });
    EXPECT_EQ(visited, (Names{"b", "new", "c"}));
}

TEST(MenuWidgets, AdvanceWalkReachesObjectsMadeByACallbackAndFreesTheLockOnThrow) {
    struct ticker_t : menu2::CAdvancable {
        std::function<void(double)> f;
        void Advance(double dt) override { f(dt); }
    };
    std::vector<double> calls;
    std::unique_ptr<ticker_t> second;
    auto first = std::make_unique<ticker_t>();
    first->f = [&](double dt) {
        calls.push_back(dt);
        if (!second) {
            second = std::make_unique<ticker_t>();
            second->f = [&](double dt2) { calls.push_back(dt2 * 10); };
        }
    };
    menu2::CAdvancables::Instance().AdvanceAll(0.5);
    EXPECT_EQ(calls, (std::vector<double>{0.5, 5.0}));
    second->f = [](double) { throw std::runtime_error("advance"); };
    EXPECT_THROW(menu2::CAdvancables::Instance().AdvanceAll(1.0), std::runtime_error);
    EXPECT_TRUE(lock_is_free());
    second.reset();
    first->f = [&](double dt) { calls.push_back(dt); };
    calls.clear();
    menu2::CAdvancables::Instance().AdvanceAll(2.0);
    EXPECT_EQ(calls, (std::vector<double>{2.0}));
    first.reset();
    EXPECT_TRUE(menu2::CAdvancables::Instance().empty());
}

TEST(MenuWidgets, ChangeCounterSkipsZero) {
    EXPECT_EQ(CWidgets::next_nonzero(0xFFFFFFFFu), 1u);
    auto a = make_probe("a");
    top()->change_counter = 0xFFFFFFFFu;
    top()->Add(a.get());
    EXPECT_EQ(top()->change_counter, 1u);
}

// A handler that changes the order while the registry announces it: what
// the widgets heard last must match the order the registry ends with.
TEST(MenuWidgets, AnnouncementsEndWithTheRealFrontWhenAHandlerReorders) {
    enum hook_t { top_group_gained, top_lost };
    struct row_t {
        const char* name;
        hook_t hook;
    };
    // b is the top; a is raised above it. A handler raises b again and
    // reads the order, which announces b's return before the first pass ends.
    const row_t rows[] = {
        {"a raises b on joining the top group", top_group_gained},
        {"b raises itself on losing the top", top_lost},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        Names journal;
        auto a = make_probe("a");
        auto b = make_probe("b");
        top()->Add(b.get());
        top()->Front();
        a->journal = b->journal = &journal;
        bool once = true;
        auto raise_b = [&] {
            if (!std::exchange(once, false)) return;
            top()->RaiseGroup(b.get());
            EXPECT_TRUE(b->IsTop());
        };
        if (r.hook == top_group_gained)
            a->on_top_group = [&](bool in) { if (in) raise_b(); };
        else
            b->on_top = [&](bool is_top) { if (!is_top) raise_b(); };
        top()->RaiseGroup(a.get());
        top()->Front();
        ASSERT_FALSE(once);

        EXPECT_EQ(top()->Front(), b.get());
        EXPECT_EQ(top()->top_widget, b.get());
        EXPECT_TRUE(b->in_top_group);
        EXPECT_FALSE(a->in_top_group);
        // The last word each widget heard agrees with that (b may have
        // heard nothing: it never lost its place for good).
        auto last = [&](const std::string& name, const std::string& yes, const std::string& no) {
            for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
                if (*it == name + ":" + yes) return yes;
                if (*it == name + ":" + no) return no;
            }
            return std::string("nothing");
        };
        EXPECT_NE(last("b", "top", "untop"), "untop");
        EXPECT_NE(last("a", "top", "untop"), "top");
        EXPECT_NE(last("b", "group", "ungroup"), "ungroup");
        EXPECT_EQ(last("a", "group", "ungroup"), "ungroup");
        a->on_top_group = nullptr;
        b->on_top = nullptr;
    }
}
