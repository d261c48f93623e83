// Menu frames over the real menu toolkit: the frame margins read from the
// data folder, the pixel rect through the draw transform, showing by
// opacity, the children's draw replayed from the menu with the device
// states kept, the prepare hooks, and the cancel button's mouse handling.
#include "ui/menu/menu_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <variant>
#include <vector>

#include "graphics/program_folder_fixture.h"
#include "olib/cursor_owner.h"
#include "olib/input_info.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/image_records.h"

namespace {

using namespace orvik;
using widget::rect_t;
using widget::Menu::frame_box_t;
namespace Menu = widget::Menu;
namespace math = platform::math;
namespace gpu = platform::gpu;

// Knows just the ids 523 to 525 and returns null for others, which lets a test ask for a missing
// picture with an id such as 9999.
class known_images_t : public Info::image_record_service_t {
public:
    // One record serves all ids and its id is overwritten on each call, even a failing one, so a
    // returned pointer must not be relied on to keep its id past the next lookup.
    const Info::imageinf_t* find_imageinf(std::int32_t id) override {
        record.id = id;
        return id >= 523 && id <= 525 ? &record : nullptr;
    }
    Info::imageinf_t record;
};

class MenuFrameTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Installed before a test creates a frame or button, and removed in TearDown before the
        // base fixture goes, in the reverse order of the set-up.
        Info::ImageRecordService.install(std::make_shared<known_images_t>());
    }
    void TearDown() override {
        Info::ImageRecordService.uninstall();
        ProgramFolderTest::TearDown();
    }

    static std::shared_ptr<frame_box_t> frame(const rect_t& r, double opacity = 1.0) {
        return pre_shared::make_shared<frame_box_t>(r, opacity);
    }
    // Points are scaled first and then moved, so the shift itself is not scaled: x 100 under scale
    // 1.5 and shift 10 lands on 160.
    static std::shared_ptr<const graphic::matrix_t> placed(float scale, float x, float y) {
        return std::make_shared<const graphic::matrix_t>(math::scaling(scale, scale, 1) * math::translation(x, y, 0));
    }
    // Both passes of one frame under the transform and opacity.
    static void pass(draw::node_t& node, const std::shared_ptr<const graphic::matrix_t>& m, double opacity = 1.0) {
        const draw::state_t root(m);
        // The opacity comes in through a bone above the node, so it is the inherited one and stays
        // separate from the frame's own opacity.
        const draw::bone_t faded{transform::identity(), 0, -1, opacity};
        const draw::state_t context(root, faded);
        node.draw_unsorted(context);
        node.draw_sorted(context);
    }
};

// Sets the Z function while drawn, as a careless child would.
class z_changer_t : public draw::node_t {
public:
    // The self pointer comes from pre_shared::make_shared, which is why the tests create the node
    // without passing any argument.
    explicit z_changer_t(const std::shared_ptr<z_changer_t>& self) : UpdateV2::node_t(self), draw::node_t(self) {}
    void draw_sorted(const draw::state_t&) override {
        ++draws;
        (void)graphic::Device()->set_render_state(gpu::rs::zfunc, 1);
        (void)graphic::Device()->set_render_state(gpu::rs::stencilref, 9);
    }
    int draws = 0;
};

TEST_F(MenuFrameTest, MarginsAreTheFilesFirstTwoValuesOr32WhenMissingOrShort) {
    const auto file = program_ / "data" / "mainFrame.dat";
    // No file has been written yet, so this is the answer for a missing one.
    EXPECT_EQ(Menu::read_frame_margins(), (Menu::frame_margins_t{32, 32}));
    // Two 32-bit values need 8 bytes. At 7 bytes the first value would be complete, but both
    // margins fall back to 32 and the 5 is not used; at 64 bytes the values after the second are
    // ignored.
    struct row_t {
        std::vector<std::int32_t> values;
        std::size_t bytes;
        Menu::frame_margins_t expected;
    } rows[] = {
        {{5, 6}, 7, {32, 32}},
        {{5, 6}, 8, {5, 6}},
        {std::vector<std::int32_t>(16, 12), 64, {12, 12}},
    };
    for (const row_t& r : rows) {
        // The temporary stream truncates the old file and closes at the end of this statement, so
        // the whole content is on disk before the margins are read again.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(r.values.data()), std::streamsize(r.bytes));
        EXPECT_EQ(Menu::read_frame_margins(), r.expected) << r.bytes;
    }
}

// The sample game's margins keep what its menus carry on their frames
// beside the item area: the cancel button's disc wholly above and right
// of it, and the battle's turn portrait (64 high, centred 8 below the
// outer top-left corner, 24 right of it) above its first row.
TEST_F(MenuFrameTest, TheSampleMarginsKeepTheCancelButtonAndATurnPortraitOffTheItems) {
    mount_demo_archive(home_);
    const Menu::frame_margins_t m = Menu::read_frame_margins();
    const rect_t r{400, 200, 700, 500};
    const Menu::button_description_t cancel = Menu::default_cancel_button();
    // std::get throws if the default button ever stops being a circle, which would end this test
    // with an error instead of a wrong radius.
    const float radius = std::get<Menu::circle_shape_t>(cancel.shape).radius;
    const auto button = Menu::anchor_offset(cancel.placement, r, m);
    // Offsets count from the rect's top-left corner with y growing downwards, so the disc clears
    // the rows only if the offset plus the radius is not above 0.
    EXPECT_LE(r.top + button.y + radius, r.top) << "the disc reaches into the first row";
    EXPECT_GE(r.left + button.x, r.right) << "the button's centre stands over the rows";
    const Menu::shoulder_image_t<void> portrait{24, 8, Menu::anchor::left, 1};
    constexpr float portrait_height = 64;
    // The portrait's offset is 8 less the vertical margin, and half its height is 32, so the
    // margin has to be 40 or more. The fallback of 32 would not do: 8 - 32 + 32 leaves 8 pixels
    // over the first row.
    EXPECT_LE(r.top + Menu::anchor_offset(portrait, r, m).y + portrait_height / 2, r.top)
        << "the portrait covers the first row";
}

TEST_F(MenuFrameTest, AnchorOffsetSitsOnTheOuterBorderEdgeAboveTheRect) {
    const rect_t r{100, 50, 300, 250};
    const Menu::frame_margins_t m{32, 20};
    // The rect is 200 wide and the horizontal margin 32, so the anchors sit at -32, at half the
    // width, 100, and at 200 + 32 = 232. The placement's own x of -10 is added to each, while y is
    // 10 less the vertical margin of 20 whatever the anchor.
    struct row_t {
        std::int32_t anchor;
        float x;
    } rows[] = {{Menu::anchor::left, -32}, {Menu::anchor::centre, 100}, {Menu::anchor::right, 232}};
    for (const row_t& row : rows) {
        Menu::shoulder_image_t<void> p{-10, 10, row.anchor, 1};
        const auto off = Menu::anchor_offset(p, r, m);
        EXPECT_EQ(off.x, row.x - 10) << row.anchor;
        EXPECT_EQ(off.y, 10 - 20) << row.anchor;
    }
}

TEST_F(MenuFrameTest, PixelRectFollowsTheTransformAndLaysOutOnlyOnChange) {
    auto f = frame({100, 50, 300, 250});
    int layouts = 0;
    // A hook is tied to the life of its owner, so this pointer has to stay alive for as long as
    // layouts are counted.
    auto owner = std::make_shared<int>(0);
    f->add_prepare_hook(owner, [&](menu2::CMenu2&, const draw::state_t&, const rect_t&, bool laid_out) { layouts += laid_out; });

    pass(*f, placed(1.5f, 10, 20));
    const auto& p = f->pixel_rect();
    // The corner becomes 100 x 1.5 + 10 = 160 and 50 x 1.5 + 20 = 95; the sides of 200 become 300.
    EXPECT_EQ(p.x, 160);
    EXPECT_EQ(p.y, 95);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 300);
    EXPECT_EQ(f->menu().construction_value.x, 160);
    EXPECT_EQ(f->menu().size[0], 300);
    EXPECT_EQ(layouts, 1);

    // An equal transform in a newly made matrix: the frame must compare the resulting values and
    // not the pointer, or it would lay out again on each frame.
    pass(*f, placed(1.5f, 10, 20));
    EXPECT_EQ(layouts, 1);

    // Only the position changes, by 5 and -3. That still counts as a layout, but the size must
    // stay as it was.
    pass(*f, placed(1.5f, 15, 17));
    EXPECT_EQ(layouts, 2);
    EXPECT_EQ(f->menu().construction_value.x, 165);
    EXPECT_EQ(f->menu().construction_value.y, 92);
    EXPECT_EQ(f->menu().size[0], 300);
    EXPECT_EQ(f->menu().size[1], 300);

    // The new rect reaches the menu with the next pass, where a width of 10 turns into 15.
    f->set_rect({0, 0, 10, 10});
    pass(*f, placed(1.5f, 15, 17));
    EXPECT_EQ(layouts, 3);
    EXPECT_EQ(f->menu().size[0], 15);
}

TEST_F(MenuFrameTest, OpacityZeroOwnOrInheritedHidesTheMenuAndRecordsNoChildJob) {
    // The two opacities multiply, so a single zero hides the menu, while 0.5 and 0.5 leave 0.25
    // and it is shown.
    struct row_t {
        double own, context;
        bool shown;
    } rows[] = {{0.0, 1.0, false}, {1.0, 0.0, false}, {0.5, 0.5, true}};
    for (const row_t& r : rows) {
        auto f = frame({0, 0, 100, 100}, r.own);
        auto child = pre_shared::make_shared<z_changer_t>();
        (void)f->add_child(child);
        std::vector<bool> told;
        // Set before the first pass because a new menu starts out not visible. A frame that stays
        // hidden therefore changes nothing and tells nothing.
        f->menu().callbacks.shown_changed = [&](menu2::CMenu2&, bool shown) { told.push_back(shown); };
        EXPECT_FALSE(f->menu().visible);
        pass(*f, transform::identity(), r.context);
        EXPECT_EQ(f->shown(), r.shown) << r.own << " " << r.context;
        EXPECT_EQ(f->menu().visible, r.shown);
        EXPECT_EQ(f->has_draw_job(), r.shown);
        EXPECT_EQ(told, r.shown ? std::vector<bool>{true} : std::vector<bool>{});
        // Never drawn by the tree walk itself.
        EXPECT_EQ(child->draws, 0);
    }
}

TEST_F(MenuFrameTest, MenuReplaysTheChildrenAndKeepsTheDeviceStatesWhenAsked) {
    auto f = frame({0, 0, 100, 100});
    auto child = pre_shared::make_shared<z_changer_t>();
    (void)f->add_child(child);
    pass(*f, transform::identity());
    ASSERT_TRUE(f->has_draw_job());

    gpu::device_t* device = graphic::Device();
    // Known values other than the child's 1 and 9, so the checks after the replay can tell kept
    // states from changed ones.
    ASSERT_EQ(device->set_render_state(gpu::rs::zfunc, 4), gpu::ok);
    ASSERT_EQ(device->set_render_state(gpu::rs::stencilref, 2), gpu::ok);
    f->menu().callbacks.after_draw(f->menu(), true);
    EXPECT_EQ(child->draws, 1);
    std::uint32_t z = 0, ref = 0;
    (void)device->get_render_state(gpu::rs::zfunc, z);
    (void)device->get_render_state(gpu::rs::stencilref, ref);
    EXPECT_EQ(z, 4u);
    EXPECT_EQ(ref, 2u);

    // With false the states are not put back, so the child's Z function of 1 remains on the
    // device.
    f->menu().callbacks.after_draw(f->menu(), false);
    EXPECT_EQ(child->draws, 2);
    (void)device->get_render_state(gpu::rs::zfunc, z);
    EXPECT_EQ(z, 1u);

    // Without live children nothing is recorded.
    child.reset();
    // The frame does not own its children: the test held the only lasting pointer, and with that
    // gone the child no longer counts.
    pass(*f, transform::identity());
    EXPECT_FALSE(f->has_draw_job());
}

TEST_F(MenuFrameTest, FrameBoxIsInactiveAndShowsNoCursorScrollBarsOrArrows) {
    auto f = frame({0, 0, 100, 40});
    menu2::CMenu2& m = f->menu();
    EXPECT_FALSE(m.active);
    // Rows enough to scroll: a menu with its switches on shows a bar, an
    // arrow and the cursor here.
    const float cell[2] = {100, 20};
    // Two rows of 20 fit into the height of 40, so twenty rows are far more than the page holds.
    m.SetCellSize(cell);
    for (int n = 0; n < 20; ++n) m.GetAddressedCells().emplace_back(u"row", 0u, 0xFFFFFFFFu);
    pass(*f, transform::identity());
    // Set before the first layout so that the missing cursor below is due to the frame box's
    // switches and not to the menu's group.
    m.in_top_group = true;
    m.PrepareLayout();
    EXPECT_FALSE(m.cursor_drawn);
    EXPECT_FALSE(m.bar_shown[0] || m.bar_shown[1]);
    EXPECT_FALSE(m.arrow_shown[0] || m.arrow_shown[1] || m.arrow_shown[2] || m.arrow_shown[3]);

    m.cursor_enabled = m.scroll_bars_enabled = m.arrows_enabled = true;
    // The switches above are written as plain fields, so the menu has to be told that the cursor
    // and the placements need working out again before the next layout.
    m.MarkDirty(menu2::menu_dirty::cursor | menu2::menu_dirty::placements);
    m.PrepareLayout();
    EXPECT_TRUE(m.cursor_drawn);
    EXPECT_TRUE(m.bar_shown[0]);
    EXPECT_TRUE(m.arrow_shown[2]);
}

TEST_F(MenuFrameTest, ActiveChangedIsToldOnlyWhenTheFlagChanges) {
    auto f = frame({0, 0, 100, 100});
    std::vector<bool> told;
    f->menu().callbacks.active_changed = [&](menu2::CMenu2&, bool active) { told.push_back(active); };
    f->menu().SetActive(false);  // a frame box starts inactive
    f->menu().SetActive(true);
    f->menu().SetActive(true);
    f->menu().SetActive(false);
    // Four calls, but only two of them change the flag; the first and the repeated true stay
    // silent.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(MenuFrameTest, DestroyedFrameClearsTheMenuCallbacksAndHidesIt) {
    auto f = frame({0, 0, 100, 100});
    pass(*f, transform::identity());
    // This pointer keeps the menu alive beyond its frame. The callbacks lead back into the frame,
    // so they have to be empty once it is gone.
    std::shared_ptr<menu2::CMenu2> menu = f->menu_pointer();
    ASSERT_TRUE(menu->visible);
    f.reset();
    EXPECT_FALSE(menu->visible);
    EXPECT_FALSE(menu->active);
    EXPECT_FALSE(menu->callbacks.after_draw);
}

TEST_F(MenuFrameTest, HookThatDropsItsOwnerOrAddsAHookDoesNotBreakTheWalk) {
    auto f = frame({0, 0, 100, 100});
    std::vector<int> calls;
    auto first = std::make_shared<int>(1), second = std::make_shared<int>(2), third = std::make_shared<int>(3);
    f->add_prepare_hook(first, [&](menu2::CMenu2&, const draw::state_t&, const rect_t&, bool) {
        calls.push_back(1);
        // The lambda captures first by reference, so this drops the hook's last owner while the
        // hook is still running. The walk has to keep the running function alive and must also
        // survive the list growing in the next statement.
        first.reset();
        f->add_prepare_hook(third, [&](menu2::CMenu2&, const draw::state_t&, const rect_t&, bool) { calls.push_back(3); });
    });
    f->add_prepare_hook(second, [&](menu2::CMenu2&, const draw::state_t&, const rect_t&, bool) { calls.push_back(2); });
    pass(*f, transform::identity());
    // A hook added during a walk waits for the next pass, and the one whose owner is gone is
    // missing from then on.
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    calls.clear();
    pass(*f, transform::identity());
    EXPECT_EQ(calls, (std::vector<int>{2, 3}));
}

class ButtonTest : public MenuFrameTest {
protected:
    void SetUp() override {
        MenuFrameTest::SetUp();
        // The mouse state is global, so it is reset before and after each test; a button left held
        // would otherwise look like an earlier press to the next one.
        DIApplication = CDIApplication();
        input_info::cursor_owner_stack().block.reset();
        f = frame({100, 50, 300, 250});
        button = Menu::make_menu_button([this] { ++clicks; });
        f->set_button(button);
        // The pass gives the button its centre and scale, which the tests read to aim the mouse.
        pass(*f, transform::identity());
        state.inputters = inputters.get();
        state.input = &input;
        input.cursor.read_stamp = input.cursor.stale_stamp;  // the test places the mouse
    }
    void TearDown() override {
        DIApplication = CDIApplication();
        MenuFrameTest::TearDown();
    }
    // One input step with the mouse at (x, y) and the left button held or not.
    void step(float x, float y, bool held) {
        // The button recognises a press or a release by comparing two successive states, so the
        // current one has to be moved to the previous before it is changed. The high bit, 0x80,
        // marks a held button.
        DIApplication.previous_mouse = DIApplication.mouse;
        DIApplication.mouse.buttons[0] = held ? 0x80 : 0;
        input.cursor.x = x, input.cursor.y = y;
        // Offered afresh at each step because the button clears it when it takes the input.
        state.input_accepted = true;
        button->input(state);
    }

    std::shared_ptr<frame_box_t> f;
    std::shared_ptr<Menu::button_t> button;
    int clicks = 0;
    // The state below keeps only raw pointers to this container and to the input, so both are
    // members that live as long as the fixture.
    std::shared_ptr<inputter::container_t> inputters = std::make_shared<inputter::container_t>();
    input_info::input_inf_t input;
    inputter::state_t state;
};

TEST_F(ButtonTest, FramePlacesTheButtonOnItsBorderAndItsPicturesAsChildren) {
    const auto off = Menu::anchor_offset(*button, f->get_rect(), Menu::frame_margins());
    // Under the identity transform the centre is simply the rect's corner, 100 and 50, plus the
    // anchor offset.
    EXPECT_EQ(button->centre_x, 100 + off.x);
    EXPECT_EQ(button->centre_y, 50 + off.y);
    EXPECT_EQ(button->scale, 1.0f);
    EXPECT_EQ(button->radius, 15.5f);
    ASSERT_TRUE(button->images[0]);
    EXPECT_EQ(button->images[0]->get_position(), (widget::vector2_t{100 + off.x, 50 + off.y}));
    // One child for each picture: normal, hover and pressed.
    EXPECT_EQ(f->children().size(), 3u);
}

TEST_F(ButtonTest, UnderTheRootTransformTheCentreIsTheScreenRectCornerPlusTheScaledOffsetAndAClickThereHits) {
    // Both globals are put back at the end. The checks in between are EXPECT and not ASSERT, so a
    // failed one does not return early and skip that.
    const double old_scale = DisplayScale;
    const game_viewport_t old_viewport = GameViewportRect;
    // A 800 by 600 back buffer: the design screen at 0.625, bars of 75 above and below.
    DisplayScale = 0.625;
    GameViewportRect = game_viewport_t{0, 75, 800, 525, 800, 600};
    const auto root = placed(float(DisplayScale), float(GameViewportRect.left), float(GameViewportRect.top));
    pass(*f, root);

    const rect_t r = f->get_rect();
    const auto off = Menu::anchor_offset(*button, r, Menu::frame_margins());
    const float s = float(DisplayScale);
    // The corner is scaled and moved, here to 62.5 and 106.25, but the offset is a distance and is
    // only scaled. Moving it as well would add the bar of 75 twice.
    const float cx = float(r.left * DisplayScale + GameViewportRect.left) + off.x * s;
    const float cy = float(r.top * DisplayScale + GameViewportRect.top) + off.y * s;
    EXPECT_FLOAT_EQ(button->centre_x, cx);
    EXPECT_FLOAT_EQ(button->centre_y, cy);
    EXPECT_FLOAT_EQ(button->scale, s);
    // The radius shrinks with the screen: 15.5 x 0.625.
    EXPECT_TRUE(button->hit(cx + 9.6f, cy));
    // The scaled radius is 9.6875, so 9.6 lies just inside and 9.8 just outside.
    EXPECT_FALSE(button->hit(cx + 9.8f, cy));

    step(cx, cy, false);
    step(cx, cy, true);
    step(cx, cy, false);
    EXPECT_EQ(clicks, 1);

    DisplayScale = old_scale;
    GameViewportRect = old_viewport;
}

TEST_F(ButtonTest, RectangleShapeHitsFromItsLeftTopEdgesUpToButNotOnItsRightBottomEdges) {
    Menu::button_description_t d = Menu::default_cancel_button();
    d.placement.scale = 2.0f;
    // The edges are relative to the button's centre, so the shape is 20 wide and 10 high around
    // it.
    d.shape = Menu::rect_shape_t{-10, -5, 10, 5};
    auto b = pre_shared::make_shared<Menu::button_t>(d, nullptr);
    f->set_button(b);
    // Placement scale 2 and frame scale 0.5: the rect as described.
    pass(*f, placed(0.5f, 0, 0));
    ASSERT_TRUE(b->is_rect);
    // Read after the pass, which has moved the centre to the new frame scale.
    const float cx = b->centre_x, cy = b->centre_y;
    // The left and top edges belong to the shape and the right and bottom ones do not: -10 hits
    // and 10 misses. A corner needs both directions inside, hence the miss at 10 and 5.
    struct row_t {
        float dx, dy;
        bool hit;
    } rows[] = {
        {0, 0, true},     {-10, 0, true},  {9.9f, 0, true},  {10, 0, false}, {-10.1f, 0, false},
        {0, -5, true},    {0, 4.9f, true}, {0, 5, false},    {0, -5.1f, false},
        {9.9f, 4.9f, true}, {10, 5, false},
    };
    for (const row_t& row : rows) EXPECT_EQ(b->hit(cx + row.dx, cy + row.dy), row.hit) << row.dx << ", " << row.dy;
}

TEST_F(ButtonTest, PressAndReleaseInsideClicksOnceAndReleaseOutsideDoesNot) {
    const float cx = button->centre_x, cy = button->centre_y;
    // The button up over the target first, so that the next step is a fresh press. Hovering alone
    // must not take the input away from others.
    step(cx, cy, false);
    EXPECT_EQ(button->visual, Menu::button_visual::hover);
    EXPECT_TRUE(state.input_accepted);
    EXPECT_TRUE(button->cursor);

    step(cx, cy, true);
    EXPECT_EQ(button->visual, Menu::button_visual::pressed);
    EXPECT_FALSE(state.input_accepted);
    EXPECT_EQ(inputters->focused.lock().get(), static_cast<inputter::node_t*>(button.get()));
    // The pictures are switched by alpha, so all of them stay children whatever the state.
    EXPECT_EQ(button->images[Menu::button_slot::pressed]->get_alpha(), 1.0);
    EXPECT_EQ(button->images[Menu::button_slot::normal]->get_alpha(), 0.0);

    step(cx + 5, cy, true);  // held: still pressed, the input still taken
    EXPECT_FALSE(state.input_accepted);
    // Five pixels off the centre is well inside the radius of 15.5, so moving a little during the
    // press still gives a click.
    step(cx + 5, cy, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->visual, Menu::button_visual::hover);
    EXPECT_TRUE(inputters->focused.expired());
    // A further step with the button up must not repeat the click.
    step(cx, cy, false);
    EXPECT_EQ(clicks, 1);

    step(cx, cy, true);
    // Leaving with the button held shows the normal picture again, and the release out there does
    // not count.
    step(cx + 100, cy, true);
    EXPECT_EQ(button->visual, Menu::button_visual::normal);
    step(cx + 100, cy, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->cursor);
}

TEST_F(ButtonTest, MovingOntoTheButtonWithTheMouseHeldShowsTheNormalPictureAndConsumedInputIsLeftAlone) {
    const float cx = button->centre_x, cy = button->centre_y;
    step(cx + 100, cy, false);
    // The press begins outside, so entering afterwards must not turn it into a press of this
    // button, nor the release inside into a click.
    step(cx + 100, cy, true);
    step(cx, cy, true);
    EXPECT_EQ(button->visual, Menu::button_visual::normal);
    step(cx, cy, false);
    EXPECT_EQ(clicks, 0);

    // The change from up to down is set up by hand here, because step would mark the input as
    // accepted again.
    DIApplication.mouse.buttons[0] = 0;
    DIApplication.previous_mouse.buttons[0] = 0;
    DIApplication.mouse.buttons[0] = 0x80;
    input.cursor.x = cx, input.cursor.y = cy;
    state.input_accepted = false;
    button->input(state);
    EXPECT_NE(button->press, Menu::button_press::pressed);
}

TEST_F(ButtonTest, ClickThatDropsTheButtonsOwnersEndsCleanly) {
    const float cx = button->centre_x, cy = button->centre_y;
    // Drops the frame's and the fixture's pointers from inside the click, so the button loses its
    // owners while its own input call and this callback are still running.
    button->clicked = [this] {
        ++clicks;
        f->set_button(nullptr);
        button.reset();
    };
    Menu::button_t* raw = button.get();
    std::shared_ptr<Menu::button_t> hold = button;
    step(cx, cy, false);
    step(cx, cy, true);
    // With this copy gone, only the two pointers that the callback drops remain. The release is
    // then written out instead of using step, so that the call goes through the raw pointer, which
    // must not be used afterwards.
    hold.reset();
    DIApplication.previous_mouse = DIApplication.mouse;
    DIApplication.mouse.buttons[0] = 0;
    state.input_accepted = true;
    raw->input(state);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button);
    EXPECT_EQ(f->children().size(), 0u);
}

TEST_F(ButtonTest, UnknownPictureLeavesTheSlotEmptyButTheButtonStillHits) {
    button->set_state_image(Menu::button_slot::hover, 9999, Menu::button_visual::hover);
    // The old hover picture goes with its slot instead of staying in use, which leaves two
    // children.
    EXPECT_FALSE(button->images[Menu::button_slot::hover]);
    EXPECT_EQ(f->children().size(), 2u);
    const float cx = button->centre_x, cy = button->centre_y;
    step(cx, cy, false);
    step(cx, cy, true);
    step(cx, cy, false);
    EXPECT_EQ(clicks, 1);
}

}  // namespace
