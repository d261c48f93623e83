// The widget-menu registry over the real menu toolkit: top-band orders by
// registration, the top-level stack, expired menus, the pause while a
// system menu or message box is open, and the focus request.
#include "ui/menu_registry.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/neighbour_services.h"
#include "graphics/graphics_fixture.h"
#include "olib/transform.h"
#include "ui/menu_frame.h"

namespace {

using namespace orvik;
namespace Menu = widget::Menu;

// Answers both questions from plain fields, so a test can open or close either one between two
// synchronise() calls. Both start false, which leaves the tests that never set them free to
// synchronise.
struct open_menus_t : shell::null_system_menu_service_t {
    bool message_box_open() override { return box; }
    bool system_menu_open() override { return system; }
    bool box = false, system = false;
};

class MenuRegistryTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // The registry is shared by all tests of the process; a menu left from an earlier one
        // would upset the sizes and the numbering from 0x7FFF8000.
        Menu::reset_menu_registry_for_testing();
        shell::SystemMenuService.install(menus);
    }
    void TearDown() override {
        shell::SystemMenuService.uninstall();
        Menu::reset_menu_registry_for_testing();
        GraphicsTest::TearDown();
    }
    // Building the frame box is enough to register it: three calls make registry_size() 3 with no
    // further step.
    static std::shared_ptr<Menu::frame_box_t> frame(std::int32_t order) {
        auto f = pre_shared::make_shared<Menu::frame_box_t>(widget::rect_t{0, 0, 50, 50}, 1.0);
        f->set_priority(order);
        f->menu().SetActive(true);  // a frame box starts inactive
        return f;
    }
    // Runs both draw passes under an identity transform. A frame that was never drawn does not
    // count as shown, so tests that need a visible menu call this first.
    static void show(Menu::frame_box_t& f) {
        const draw::state_t root(transform::identity());
        f.draw_unsorted(root);
        f.draw_sorted(root);
    }
    static std::shared_ptr<menu2::CBaseWidget> widget_of(Menu::frame_box_t& f) { return f.menu_pointer(); }

    std::shared_ptr<open_menus_t> menus = std::make_shared<open_menus_t>();
};

TEST_F(MenuRegistryTest, TopBandMenusGetConsecutiveOrdersInRegistrationOrder) {
    auto first = frame(0x7FFFF000), second = frame(0x7FFF9000), below = frame(0x7FFE0001);
    EXPECT_EQ(Menu::registry_size(), 3u);
    Menu::synchronise();
    // The first frame made gets the lower number although it asked for the greater one, 0x7FFFF000
    // against 0x7FFF9000. The third lies below the band and keeps its order.
    EXPECT_EQ(first->priority(), 0x7FFF8000);
    EXPECT_EQ(second->priority(), 0x7FFF8001);
    EXPECT_EQ(below->priority(), 0x7FFE0001);
    EXPECT_FALSE(Menu::registry_changed());
    // The band's upper end is exclusive: 0x7FFFFFDF is the last order inside.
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
    // True here does not mean that something changed: the push inside found the widget already in
    // front and left the registry unmarked.
    EXPECT_TRUE(Menu::notify_menu_changed(widget_of(*a), false));
    EXPECT_FALSE(Menu::registry_changed());
    // The null widget is not pushed onto an empty stack.
    Menu::reset_menu_registry_for_testing();
    // The result is true although the stack stays empty, so it cannot be used to count entries.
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
    // The stack does not keep a menu alive. The search passes over the dead entry without a
    // synchronisation, while registry_size() still counts it until the next pass.
    EXPECT_EQ(Menu::current_top_level().widget, widget_of(*kept).get());
    EXPECT_EQ(Menu::registry_size(), 2u);
    Menu::notify_menu_changed(widget_of(*kept), true);
    EXPECT_EQ(Menu::registry_size(), 1u);
    // A hidden widget is passed over; the null widget ends the search.
    kept->set_alpha(0.0);
    show(*kept);
    EXPECT_EQ(Menu::current_top_level().widget, nullptr);
}

TEST_F(MenuRegistryTest, NoSynchronisationWhileASystemMenuOrMessageBoxIsOpen) {
    for (bool box : {false, true}) {
        Menu::reset_menu_registry_for_testing();
        // One condition at a time: the first round has just the system menu open, the second just
        // the message box, so each must block by itself.
        menus->box = box, menus->system = !box;
        auto f = frame(0x7FFFF000);
        Menu::synchronise();
        EXPECT_EQ(f->priority(), 0x7FFFF000) << box;
        // The blocked call leaves the mark standing, so the later synchronise() does the work
        // without a new notification.
        EXPECT_TRUE(Menu::registry_changed());
        menus->box = menus->system = false;
        Menu::synchronise();
        EXPECT_EQ(f->priority(), 0x7FFF8000) << box;
    }
}

TEST_F(MenuRegistryTest, FocusRequestIsClearedAndTakenOnlyByAShownActiveMenu) {
    // Active but never drawn, so the request is used up and the focus state stays 0.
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
    // The top-level container outlives this test, so its focus state is put back.
    top->focus_state = 0;
}

}  // namespace
