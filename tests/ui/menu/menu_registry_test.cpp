// The widget-menu registry over the real menu toolkit: top-band orders by
// registration, the top-level stack, expired menus, the pause while a
// system menu or message box is open, and the focus request.
#include "ui/menu/menu_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/neighbour_services.h"
#include "graphics/graphics_fixture.h"
#include "olib/transform.h"
#include "ui/menu/menu_frame.h"

namespace {

using namespace orvik;
namespace Menu = widget::Menu;

struct open_menus_t : shell::null_system_menu_service_t {
    bool message_box_open() override { return box; }
    bool system_menu_open() override { return system; }
    bool box = false, system = false;
};

class MenuRegistryTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        Menu::reset_menu_registry_for_testing();
        shell::SystemMenuService.install(menus);
    }
    void TearDown() override {
        shell::SystemMenuService.uninstall();
        Menu::reset_menu_registry_for_testing();
        GraphicsTest::TearDown();
    }
    static std::shared_ptr<Menu::frame_box_t> frame(std::int32_t order) {
        auto f = pre_shared::make_shared<Menu::frame_box_t>(widget::rect_t{0, 0, 50, 50}, 1.0);
        f->set_priority(order);
        f->menu().SetActive(true);  // a frame box starts inactive
        return f;
    }
    static void show(Menu::frame_box_t& f) {
        const draw::state_t root(transform::identity());
        f.draw_unsorted(root);
        f.draw_sorted(root);
    }
    static std::shared_ptr<menu2::CBaseWidget> widget_of(Menu::frame_box_t& f) { return f.menu_pointer(); }

    std::shared_ptr<open_menus_t> menus = std::make_shared<open_menus_t>();
};

// A toolkit widget that is no widget menu, and no menu at all.
struct plain_widget_t : menu2::CWidget {
    void Draw(bool) override {}
    std::uint32_t OnInput(const menu2::InputEvent&, std::uint32_t flags) override { return flags; }
};

// A frame and a plain draw node that note every draw pass they get.
class noted_frame_t final : public Menu::base_frame_t<noted_frame_t> {
public:
    noted_frame_t(const std::shared_ptr<noted_frame_t>& self, std::vector<int>* log, int id)
        : UpdateV2::node_t(self), base_frame_t<noted_frame_t>(self), log_(log), id_(id) {
        rect = widget::rect_t{0, 0, 50, 50};
        alpha = 1.0;
    }
    void draw_bone(const draw::state_t& context) override {
        log_->push_back(id_);
        base_frame_t<void>::draw_bone(context);
    }

private:
    std::vector<int>* log_;
    int id_;
};

class noted_node_t : public draw::node_t {
public:
    noted_node_t(const std::shared_ptr<noted_node_t>& self, std::vector<int>* log, int id)
        : UpdateV2::node_t(self), draw::node_t(self), log_(log), id_(id) {}
    void draw_sorted(const draw::state_t&) override { log_->push_back(id_); }

private:
    std::vector<int>* log_;
    int id_;
};

TEST_F(MenuRegistryTest, TopBandMenusGetConsecutiveOrdersInRegistrationOrder) {
    auto first = frame(0x7FFFF000), second = frame(0x7FFF9000), below = frame(0x7FFE0001);
    EXPECT_EQ(Menu::registry_size(), 3u);
    Menu::synchronise();
    EXPECT_EQ(first->priority(), 0x7FFF8000);
    EXPECT_EQ(second->priority(), 0x7FFF8001);
    EXPECT_EQ(below->priority(), 0x7FFE0001);
    EXPECT_FALSE(Menu::registry_changed());
    EXPECT_FALSE(Menu::in_top_band(0x7FFFFFE0));
    EXPECT_TRUE(Menu::in_top_band(0x7FFFFFDF));
}

TEST_F(MenuRegistryTest, PushingTheFrontWidgetAgainChangesNothing) {
    auto a = frame(0), b = frame(0);
    Menu::synchronise();
    EXPECT_TRUE(Menu::push_top_level(widget_of(*a), false));
    EXPECT_TRUE(Menu::push_top_level(widget_of(*b), false));
    EXPECT_TRUE(Menu::push_top_level(widget_of(*a), false));
    EXPECT_EQ(Menu::top_level_stack_size(), 2u);  // a moved up, not added twice
    ASSERT_FALSE(Menu::registry_changed());
    EXPECT_FALSE(Menu::push_top_level(widget_of(*a), false));
    EXPECT_TRUE(Menu::notify_menu_changed(widget_of(*a), false));
    EXPECT_FALSE(Menu::registry_changed());
    // The null widget is not pushed onto an empty stack.
    Menu::reset_menu_registry_for_testing();
    EXPECT_TRUE(Menu::push_top_level(nullptr, false));
    EXPECT_EQ(Menu::top_level_stack_size(), 0u);
}

TEST_F(MenuRegistryTest, DestroyedMenuIsSkippedAtOnceAndLeavesAtTheNextSynchronisation) {
    auto kept = frame(0), gone = frame(0);
    show(*kept), show(*gone);
    (void)Menu::push_top_level(widget_of(*kept), false);
    (void)Menu::push_top_level(widget_of(*gone), false);
    EXPECT_EQ(Menu::current_top_level().widget, widget_of(*gone).get());
    gone.reset();
    EXPECT_EQ(Menu::current_top_level().widget, widget_of(*kept).get());
    EXPECT_EQ(Menu::registry_size(), 2u);
    Menu::notify_menu_changed(widget_of(*kept), true);
    EXPECT_EQ(Menu::registry_size(), 1u);
    // A hidden widget is passed over, up to the end of the stack.
    kept->set_alpha(0.0);
    show(*kept);
    EXPECT_EQ(Menu::current_top_level().widget, nullptr);
}

TEST_F(MenuRegistryTest, TheNullWidgetEndsTheSearchForTheCurrentTopLevel) {
    auto below = frame(0), above = frame(0);
    show(*below), show(*above);
    (void)Menu::push_top_level(widget_of(*below), false);
    (void)Menu::push_top_level(widget_of(*above), false);
    above->set_alpha(0.0);
    show(*above);
    // The hidden front is passed over...
    EXPECT_EQ(Menu::current_top_level().widget, widget_of(*below).get());
    // ...but not the null widget pushed between the two.
    EXPECT_TRUE(Menu::push_top_level(nullptr, false));
    EXPECT_TRUE(Menu::push_top_level(widget_of(*above), false));
    EXPECT_EQ(Menu::top_level_stack_size(), 3u);
    EXPECT_EQ(Menu::current_top_level().widget, nullptr);
    above->set_alpha(1.0);
    show(*above);
    EXPECT_EQ(Menu::current_top_level().widget, widget_of(*above).get());
}

TEST_F(MenuRegistryTest, NullPushedOverTheNullWidgetIsAPushAndMarksTheRegistryChanged) {
    auto a = frame(0);
    Menu::synchronise();
    (void)Menu::push_top_level(widget_of(*a), false);
    EXPECT_TRUE(Menu::push_top_level(nullptr, false));
    ASSERT_FALSE(Menu::registry_changed());
    // Null is not the null widget at the front: pushed again, not added twice.
    EXPECT_TRUE(Menu::push_top_level(nullptr, false));
    EXPECT_EQ(Menu::top_level_stack_size(), 2u);
    EXPECT_FALSE(Menu::notify_menu_changed(nullptr, false));  // no toolkit menu
    EXPECT_TRUE(Menu::registry_changed());
    // The null widget itself at the front is the front widget.
    Menu::synchronise();
    EXPECT_FALSE(Menu::push_top_level(Menu::null_widget(), false));
    EXPECT_FALSE(Menu::notify_menu_changed(Menu::null_widget(), false));
    EXPECT_FALSE(Menu::registry_changed());
}

TEST_F(MenuRegistryTest, NotifyWithSyncNowSynchronisesAlsoForTheFrontWidget) {
    auto a = frame(0);
    show(*a);
    (void)Menu::push_top_level(widget_of(*a), false);
    Menu::synchronise();
    menu2::CWidgets* top = menu2::CWidgets::GetTopLevel();
    top->focus_state = 0;
    top->focus_request = true;
    // Nothing changed: the pass does not run and the request waits.
    Menu::synchronise();
    ASSERT_TRUE(top->focus_request);
    EXPECT_TRUE(Menu::notify_menu_changed(widget_of(*a), true));
    EXPECT_EQ(Menu::top_level_stack_size(), 1u);
    EXPECT_FALSE(top->focus_request);
    EXPECT_EQ(top->focus_state, 2);
    EXPECT_FALSE(Menu::registry_changed());
    top->focus_state = 0;
}

TEST_F(MenuRegistryTest, SynchronisationPutsWidgetMenuGroupsBehindTheOthersAndOrdersInsideEachGroup) {
    menu2::CWidgets* top = menu2::CWidgets::GetTopLevel();
    ASSERT_TRUE(top->empty());
    // Widget menus, back group: no menu here can take the focus.
    auto hidden = frame(0), inactive = frame(0);
    auto plain = std::make_shared<plain_widget_t>();
    // Widget menus, front group: two menus behind a widget that is no menu.
    auto first_menu = frame(0), second_menu = frame(0);
    auto plain_front = std::make_shared<plain_widget_t>();
    // Two groups of the toolkit's own, behind the widget menus so far; the
    // front one holds the stack's front behind another active widget.
    auto own_off = std::make_shared<plain_widget_t>(), own_on = std::make_shared<plain_widget_t>();
    auto own_top = std::make_shared<plain_widget_t>(), own_back = std::make_shared<plain_widget_t>();

    inactive->menu().visible = first_menu->menu().visible = second_menu->menu().visible = true;
    inactive->menu().SetActive(false);
    own_off->active = false;
    (void)Menu::push_top_level(widget_of(*second_menu), false);
    (void)Menu::push_top_level(own_top, false);

    // The container before the pass: group values (greater in front) and
    // the order inside each group.
    struct placed_t {
        menu2::CWidget* widget;
        std::uint32_t group;
    } before[] = {
        {plain_front.get(), 30}, {&first_menu->menu(), 30}, {&second_menu->menu(), 30},
        {&hidden->menu(), 20},   {&inactive->menu(), 20},   {plain.get(), 20},
        {own_off.get(), 12},     {own_on.get(), 12},        {own_top.get(), 12},
        {own_back.get(), 10},
    };
    ASSERT_EQ(top->size(), std::size(before));
    top->entries.clear();
    for (const placed_t& p : before) {
        p.widget->group = p.group;
        top->entries.emplace_back(p.widget, 0u);
    }
    top->MarkDirty();
    top->focus_state = 0;
    top->focus_request = true;

    Menu::synchronise();
    top->SortIfDirty();

    EXPECT_FALSE(top->focus_request);
    EXPECT_EQ(top->focus_state, 2);
    std::vector<menu2::CWidget*> order;
    for (const auto& e : top->entries) order.push_back(e.first);
    const std::vector<menu2::CWidget*> expected = {
        own_top.get(), own_on.get(), own_off.get(),  // the current top level, then active before inactive
        own_back.get(),                              // the toolkit's own groups keep their stacking
        // The focus went to the first shown, active menu counting from the
        // back group, and brought it forward in its group.
        &first_menu->menu(), plain_front.get(), &second_menu->menu(),
        plain.get(), &hidden->menu(), &inactive->menu(),  // shown and active first
    };
    EXPECT_EQ(order, expected);
    // One group per slot, consecutive from the back.
    const std::uint32_t g = plain->group;
    EXPECT_EQ(hidden->menu().group, g);
    EXPECT_EQ(inactive->menu().group, g);
    EXPECT_EQ(first_menu->menu().group, g + 1);
    EXPECT_EQ(second_menu->menu().group, g + 1);
    EXPECT_EQ(plain_front->group, g + 1);
    EXPECT_EQ(own_back->group, g + 2);
    for (const auto& w : {own_top, own_on, own_off}) EXPECT_EQ(w->group, g + 3);
    top->focus_state = 0;
}

TEST_F(MenuRegistryTest, OrdersRenumberedDuringADrawWalkSkipNothingAndTakeEffectInTheNextWalk) {
    std::vector<int> log;
    auto container = std::make_shared<draw::container_t>();
    auto older = pre_shared::make_shared<noted_frame_t>(&log, 1);
    auto newer = pre_shared::make_shared<noted_frame_t>(&log, 2);
    auto between = pre_shared::make_shared<noted_node_t>(&log, 3);
    older->set_priority(0x7FFFF000);
    newer->set_priority(0x7FFF9000);
    between->set_priority(0x7FFFA000);
    for (draw::node_t* n : {static_cast<draw::node_t*>(older.get()), static_cast<draw::node_t*>(newer.get()),
                            static_cast<draw::node_t*>(between.get())})
        ASSERT_TRUE(draw::container_t::attach(container, *n));
    const draw::state_t root(transform::identity());

    // The first frame drawn synchronises and renumbers both frames while the
    // walk runs: each node is still drawn once, in the walk's order.
    container->walk_sorted(root);
    EXPECT_EQ(log, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(older->priority(), 0x7FFF8000);
    EXPECT_EQ(newer->priority(), 0x7FFF8001);
    EXPECT_TRUE(older->shown() && newer->shown());

    log.clear();
    container->walk_sorted(root);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST_F(MenuRegistryTest, NoSynchronisationWhileASystemMenuOrMessageBoxIsOpen) {
    for (bool box : {false, true}) {
        Menu::reset_menu_registry_for_testing();
        menus->box = box, menus->system = !box;
        auto f = frame(0x7FFFF000);
        Menu::synchronise();
        EXPECT_EQ(f->priority(), 0x7FFFF000) << box;
        EXPECT_TRUE(Menu::registry_changed());
        menus->box = menus->system = false;
        Menu::synchronise();
        EXPECT_EQ(f->priority(), 0x7FFF8000) << box;
    }
}

TEST_F(MenuRegistryTest, FocusRequestIsClearedAndTakenOnlyByAShownActiveMenu) {
    auto hidden = frame(0);
    menu2::CWidgets* top = menu2::CWidgets::GetTopLevel();
    top->focus_state = 0;
    top->focus_request = true;
    (void)Menu::notify_menu_changed(widget_of(*hidden), true);
    EXPECT_FALSE(top->focus_request);
    EXPECT_EQ(top->focus_state, 0);

    auto shown = frame(0);
    show(*shown);
    top->focus_request = true;
    (void)Menu::notify_menu_changed(widget_of(*shown), true);
    EXPECT_FALSE(top->focus_request);
    EXPECT_EQ(top->focus_state, 2);
    // The newest group stays in front of the older one.
    EXPECT_GT(shown->menu().group, hidden->menu().group);
    top->focus_state = 0;
}

}  // namespace
