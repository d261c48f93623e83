/*
 * Draws panels through the one widget registry and checks the passes and device state each panel
 * met, and in some tests the pixels left on the back buffer. The fixture puts the registry's
 * drawing fields back to a known start and opens a scene; a test then stacks panels from back to
 * front, runs a frame and compares. Where pixels are read, the scene is ended first and begun
 * again afterwards, so that TearDown has a scene to end. The registry outlives each test, so
 * panels, balloons and counters must not leak from one to the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <memory>
#include <vector>

#include "graphics/graphics_fixture.h"
#include "menus/menus_start.h"
#include "olib/graphics_services.h"
#include "ui/menu/draw_guards.h"
#include "ui/menu/widgets.h"
#include "ui/widget/balloon.h"

namespace gpu = platform::gpu;
using menu2::CWidgets;
using menus::CPanelWidget;

namespace {

// A panel that notes each draw: the pass and the stencil state it met.
class Noting : public CPanelWidget {
public:
    struct call_t {
        bool stencil_pass;
        std::uint32_t reference, function;
    };
    using CPanelWidget::CPanelWidget;
    // The state is read before the panel draws, so it is what the registry set up for this pass.
    // The record is stored before the callback runs, so a draw that throws still counts as a call.
    void Draw(bool stencil_pass) override {
        call_t c{stencil_pass, 0, 0};
        orvik::graphic::Device()->get_render_state(gpu::rs::stencilref, c.reference);
        orvik::graphic::Device()->get_render_state(gpu::rs::stencilfunc, c.function);
        calls.push_back(c);
        if (on_draw) on_draw();
        CPanelWidget::Draw(stencil_pass);
    }
    std::vector<call_t> calls;
    std::function<void()> on_draw;
};

class WidgetsDraw : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        top = CWidgets::GetTopLevel();
        top->stencil_state = 0;  // the check runs again for this test's device
        top->lowest_drawn_group = 0;
        // A widget left by another test would add a group and shift the stencil levels expected
        // here.
        ASSERT_TRUE(top->empty());
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        clear(0xFF000000u);
    }
    void TearDown() override {
        // Destroying the panels takes them out of the registry, and it happens while the device is
        // still there.
        widgets.clear();
        device().end_scene();
        GraphicsTest::TearDown();
    }
    // A panel in a new group above the others (or in the front group).
    Noting& panel(gpu::rect_t r, std::uint32_t color, bool new_group = true) {
        // Construction alone registers the panel in the front group; Add then moves it to a new
        // group above. With new_group false the panel therefore shares the group of the last one
        // added.
        widgets.push_back(std::make_shared<Noting>(r, color));
        if (new_group) top->Add(widgets.back().get());
        return static_cast<Noting&>(*widgets.back());
    }
    // Draw stamps widgets with the current frame number and AdvanceFrame makes that number the
    // previous one: drawn in frame 2, a panel keeps 2 while the registry goes on to 3.
    void frame() {
        top->Draw();
        top->AdvanceFrame();
    }
    // A depth-stencil surface of that format in place of the device's own.
    void use_depth_format(std::uint32_t format) {
        std::shared_ptr<gpu::surface_t> ds;
        ASSERT_EQ(device().create_depth_stencil_surface(1280, 720, format, 0, 0, false, ds), gpu::ok);
        ASSERT_EQ(device().set_depth_stencil_surface(ds), gpu::ok);
        // Zero makes the registry look at the depth format again; otherwise it would go on with
        // its answer for the old surface.
        top->stencil_state = 0;
    }

    CWidgets* top = nullptr;
    std::vector<std::shared_ptr<menu2::CWidget>> widgets;
};

// Gives stencil references for the stencil pass but comparison functions for the colour pass, in
// call order. An empty result means the panel had no such pass.
std::vector<std::uint32_t> references(const Noting& w, bool stencil_pass) {
    std::vector<std::uint32_t> out;
    for (const auto& c : w.calls)
        if (c.stencil_pass == stencil_pass) out.push_back(stencil_pass ? c.reference : c.function);
    return out;
}

}  // namespace

TEST_F(WidgetsDraw, ThreeGroupsWriteRisingStencilLevels) {
    use_depth_format(gpu::fmt::d24s8);  // as the display settings choose it
    Noting& low = panel({10, 10, 110, 110}, 0xFFFF0000u);
    Noting& mid = panel({60, 10, 160, 110}, 0xFF00FF00u);
    Noting& high = panel({40, 40, 140, 140}, 0x800000FFu);
    frame();
    // Eight stencil bits hold at most 255, which goes to the front group, and each group behind
    // gets one less: 255 - 2 = 253 for the lowest of three.
    EXPECT_EQ(references(low, true), std::vector<std::uint32_t>{253});
    EXPECT_EQ(references(mid, true), std::vector<std::uint32_t>{254});
    EXPECT_EQ(references(high, true), std::vector<std::uint32_t>{255});
    // Colour pass: lower groups only where nothing higher wrote a greater level.
    EXPECT_EQ(references(low, false), std::vector<std::uint32_t>{gpu::cmp::greaterequal});
    // Nothing lies above the front group, so it needs no test. At (50, 50) the low group's 253 is
    // compared with the stored 255 and fails, which keeps red out from under the translucent
    // panel.
    EXPECT_EQ(references(high, false), std::vector<std::uint32_t>{gpu::cmp::always});
    EXPECT_EQ(low.drawn_frame, 2u);
    EXPECT_EQ(top->previous_frame_number, 2u);
    EXPECT_EQ(top->frame_number, 3u);

    // Pixels: under the translucent top panel only the black back buffer
    // shows, not the red and green panels it covers; elsewhere each group
    // shows itself, the green one over the red one.
    device().end_scene();
    std::uint32_t w = 0;
    const auto px = back_buffer(w);
    auto at = [&](int x, int y) { return px[std::size_t(y) * w + std::size_t(x)]; };
    // Half-transparent blue over black gives 255 * 128 / 255 = 0x80 blue. The alpha byte is forced
    // to FF on both sides, so only colour is compared.
    EXPECT_TRUE(near_argb(at(50, 50) | 0xFF000000u, 0xFF000080u)) << "over red";
    EXPECT_TRUE(near_argb(at(120, 60) | 0xFF000000u, 0xFF000080u)) << "over green";
    EXPECT_TRUE(near_argb(at(20, 20) | 0xFF000000u, 0xFFFF0000u));
    EXPECT_TRUE(near_argb(at(80, 20) | 0xFF000000u, 0xFF00FF00u));
    EXPECT_TRUE(near_argb(at(150, 20) | 0xFF000000u, 0xFF00FF00u));
    EXPECT_TRUE(near_argb(at(5, 5) | 0xFF000000u, 0xFF000000u));
    ASSERT_EQ(device().begin_scene(), gpu::ok);

    // Without stencil layers the same panels mix: the proof the layers did it.
    top->stencil_state = -1;
    clear(0xFF000000u);
    frame();
    device().end_scene();
    // Blended over red, the panel would leave about half of the 255 in the red channel, far
    // outside the tolerance of 20.
    EXPECT_FALSE(near_argb(pixel(50, 50) | 0xFF000000u, 0xFF000080u, 20)) << "the plain path lets red through";
    ASSERT_EQ(device().begin_scene(), gpu::ok);
}

TEST_F(WidgetsDraw, PlainPathCases) {
    // The stencil pass needs both a format with stencil bits and at least two groups; each of the
    // first three rows lacks one of these.
    struct row_t {
        const char* name;
        std::uint32_t depth_format;
        int groups;
        bool stencil_pass;
    } rows[] = {
        {"D24S8, one group", gpu::fmt::d24s8, 1, false},
        {"D24X8 has no stencil", gpu::fmt::d24x8, 3, false},
        {"D16 has no stencil", gpu::fmt::d16, 2, false},
        {"D24S8, two groups", gpu::fmt::d24s8, 2, true},
    };
    for (const auto& r : rows) {
        use_depth_format(r.depth_format);
        for (int g = 0; g < r.groups; ++g) panel({10 + 10 * g, 10, 50 + 10 * g, 50}, 0xFFFFFFFFu, g > 0 || widgets.empty());
        // It makes two panels in the one-group row, which shows that groups are counted and not
        // widgets.
        panel({0, 0, 5, 5}, 0xFFFFFFFFu, false);  // a second one in the front group
        frame();
        for (auto& w : widgets)
            EXPECT_EQ(references(static_cast<Noting&>(*w), true).empty(), !r.stencil_pass) << r.name;
        // Empties the registry, or this row's groups would be counted in the next one.
        widgets.clear();
    }
}

TEST_F(WidgetsDraw, D15S1CapsTheLowerGroupAtZero) {
    use_depth_format(gpu::fmt::d15s1);
    Noting& low = panel({10, 10, 60, 60}, 0xFFFF0000u);
    Noting& high = panel({30, 30, 80, 80}, 0xFF0000FFu);
    frame();
    // One stencil bit holds only 0 and 1: the front group takes 1 and the one behind it 0, which
    // still loses the comparison against 1.
    EXPECT_EQ(references(low, true), std::vector<std::uint32_t>{0});
    EXPECT_EQ(references(high, true), std::vector<std::uint32_t>{1});
    device().end_scene();
    EXPECT_TRUE(near_argb(pixel(40, 40), 0xFF0000FFu));
    EXPECT_TRUE(near_argb(pixel(20, 20), 0xFFFF0000u));
    ASSERT_EQ(device().begin_scene(), gpu::ok);
}

TEST_F(WidgetsDraw, HiddenAndLowWidgetsAreSkippedAndAddedOnesDrawn) {
    Noting& hidden = panel({0, 0, 10, 10}, 0xFFFFFFFFu);
    hidden.visible = false;
    Noting& below = panel({0, 0, 10, 10}, 0xFFFFFFFFu);
    Noting& shown = panel({0, 0, 10, 10}, 0xFFFFFFFFu);
    // The limit is inclusive: this group is drawn and those below it are not.
    top->lowest_drawn_group = shown.group;
    // A panel made by a draw callback is drawn in the same draw.
    Noting* made = nullptr;
    shown.on_draw = [&] {
        if (made) return;
        // Without Add the new panel joins the front group, the one being drawn. Growing the vector
        // moves only the shared pointers, so the panel references taken above stay valid.
        widgets.push_back(std::make_shared<Noting>(gpu::rect_t{0, 0, 4, 4}, 0xFFFFFFFFu));
        made = static_cast<Noting*>(widgets.back().get());
    };
    frame();
    EXPECT_TRUE(hidden.calls.empty());
    EXPECT_TRUE(below.calls.empty());
    // Zero can stand for "not drawn yet" because frame numbers skip it.
    EXPECT_EQ(hidden.drawn_frame, 0u) << "keeps its drawn frame";
    EXPECT_EQ(below.drawn_frame, 0u);
    // Skipped widgets don't count as groups, so no stencil pass is made and the panel is drawn
    // once.
    EXPECT_EQ(shown.calls.size(), 1u) << "one group on screen: plain";
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->calls.size(), 1u);
    top->lowest_drawn_group = 0;
}

TEST_F(WidgetsDraw, TheDeviceStateComesBack) {
    panel({0, 0, 10, 10}, 0xFFFFFFFFu);
    panel({5, 5, 15, 15}, 0x80FFFFFFu);
    const std::uint32_t states[] = {gpu::rs::cullmode, gpu::rs::zenable, gpu::rs::zfunc, gpu::rs::alphatestenable,
                                    gpu::rs::stencilenable, gpu::rs::stencilref, gpu::rs::stencilfunc,
                                    gpu::rs::stencilzfail, gpu::rs::scissortestenable, gpu::rs::destblend};
    // Marker values that the draw has to bring back, whatever it sets in between.
    for (std::uint32_t s : states) device().set_render_state(s, s == gpu::rs::zfunc ? gpu::cmp::less : 2);
    device().set_sampler_state(0, gpu::samp::addressu, gpu::taddress::clamp);
    device().set_sampler_state(0, gpu::samp::minfilter, gpu::texf::linear);
    device().set_fvf(gpu::fvf::xyz | gpu::fvf::normal);
    // A state the device cannot read is left alone, not written.
    device().set_get_failure([](gpu::get_kind_t k, std::uint32_t a, std::uint32_t) {
        return k == gpu::get_kind_t::render_state && a == gpu::rs::lighting;
    });
    // Only reads of this state fail, so the write still arrives. The draw can't save the value and
    // so must not touch it.
    device().set_render_state(gpu::rs::lighting, 1);
    frame();
    // Reads must work again before the checks below, which include the lighting state.
    device().set_get_failure({});
    for (std::uint32_t s : states) {
        std::uint32_t v = 0;
        device().get_render_state(s, v);
        EXPECT_EQ(v, s == gpu::rs::zfunc ? gpu::cmp::less : 2u) << "render state " << s;
    }
    std::uint32_t v = 0;
    device().get_render_state(gpu::rs::lighting, v);
    EXPECT_EQ(v, 1u);
    device().get_sampler_state(0, gpu::samp::addressu, v);
    EXPECT_EQ(v, gpu::taddress::clamp);
    device().get_sampler_state(0, gpu::samp::minfilter, v);
    EXPECT_EQ(v, gpu::texf::linear);
    device().get_fvf(v);
    EXPECT_EQ(v, gpu::fvf::xyz | gpu::fvf::normal);
}

TEST_F(WidgetsDraw, FrameNumbersSkipZero) {
    top->frame_number = 0xFFFFFFFFu;
    // Adding one to the largest 32-bit value wraps to 0, which is passed over for 1.
    top->AdvanceFrame();
    EXPECT_EQ(top->previous_frame_number, 0xFFFFFFFFu);
    EXPECT_EQ(top->frame_number, 1u);
    // Leaves the shared registry with an ordinary pair of neighbouring numbers.
    top->frame_number = 2;
    top->previous_frame_number = 1;
}

TEST_F(WidgetsDraw, ClipGuardUsesTheScissorElseAViewport) {
    const gpu::rect_t clip{20, 30, 120, 90};
    const gpu::viewport_t full{0, 0, 1280, 720, 0, 1};
    device().set_viewport(full);
    device().set_scissor_rect({1, 2, 3, 4});
    {
        menu2::CClipGuard guard(clip);
        EXPECT_TRUE(guard.by_scissor());
        gpu::rect_t r;
        device().get_scissor_rect(r);
        EXPECT_EQ(r, clip);
        std::uint32_t on = 0;
        device().get_render_state(gpu::rs::scissortestenable, on);
        EXPECT_EQ(on, 1u);
    }
    gpu::rect_t r;
    device().get_scissor_rect(r);
    EXPECT_EQ(r, (gpu::rect_t{1, 2, 3, 4}));

    // The scissor state unreadable: a viewport over the rectangle, up to Z 1000.
    device().set_get_failure([](gpu::get_kind_t k, std::uint32_t, std::uint32_t) {
        // An old rectangle that can't be read can't be restored either, so the guard has to clip
        // in another way.
        return k == gpu::get_kind_t::scissor_rect;
    });
    {
        menu2::CClipGuard guard(clip);
        EXPECT_TRUE(guard.by_viewport());
        gpu::viewport_t v;
        device().get_viewport(v);
        // A viewport takes a size where the clip has edges: 120 - 20 = 100 wide and 90 - 30 = 60
        // high.
        EXPECT_EQ(v, (gpu::viewport_t{20, 30, 100, 60, 0, 1000}));
        guard.Set({0, 0, 10, 10});
        device().get_viewport(v);
        EXPECT_EQ(v, (gpu::viewport_t{0, 0, 10, 10, 0, 1000}));
        // Starting off the target, the clip is cut where the target begins.
        guard.Set({-10, -5, 100, 50});
        device().get_viewport(v);
        // The right and bottom edges stay at 100 and 50, so the size is 100 by 50 and not the
        // clip's own 110 by 55.
        EXPECT_EQ(v, (gpu::viewport_t{0, 0, 100, 50, 0, 1000}));
    }
    device().set_get_failure({});
    gpu::viewport_t v;
    device().get_viewport(v);
    // The viewport from before the guard returns, not one of the rectangles passed to Set.
    EXPECT_EQ(v, full);
}

TEST_F(WidgetsDraw, AThrowingWidgetLeavesTheStateAndTheLockAsTheyWere) {
    Noting& bad = panel({0, 0, 10, 10}, 0xFFFFFFFFu);
    bad.on_draw = [] { throw std::runtime_error("draw failed"); };
    device().set_render_state(gpu::rs::cullmode, gpu::cull::cw);
    EXPECT_THROW(top->Draw(), std::runtime_error);
    std::uint32_t cull = 0;
    device().get_render_state(gpu::rs::cullmode, cull);
    EXPECT_EQ(cull, gpu::cull::cw);
    // Another thread has to try: on the drawing thread a recursive lock would succeed even if it
    // were still held.
    EXPECT_TRUE(std::async(std::launch::async, [] {
                    const bool free = menu2::GetMenuLock().try_lock();
                    if (free) menu2::GetMenuLock().unlock();
                    return free;
                }).get());
    bad.on_draw = nullptr;
    // The exception came out of Draw called directly, so the frame has not been advanced yet.
    top->AdvanceFrame();
    frame();
    // One call is the draw that threw, the other the frame after it.
    EXPECT_EQ(bad.calls.size(), 2u) << "the next frame draws";
}

TEST_F(WidgetsDraw, TheBalloonIsDrawnLastWithOrWithoutWidgets) {
    mount_demo_archive(home_);
    graphics::GDIPLUS::Initialize();
    top->balloon.reset(ui::CreateBalloon(300, 300, u"A balloon", nullptr, 0));
    ASSERT_TRUE(top->balloon);
    const ui::balloon_rect_t r = top->balloon->rect;
    // A point midway across and 3 pixels below the top edge, used for both readings.
    const int cx = (r.left + r.right) / 2, cy = r.top + 3;
    frame();
    EXPECT_TRUE(top->balloon->flags & ui::BALLOON_DRAWN);
    device().end_scene();
    const std::uint32_t alone = pixel(std::uint32_t(cx), std::uint32_t(cy));
    EXPECT_FALSE(near_argb(alone, 0xFF000000u, 8)) << "drawn with no widget at all";
    ASSERT_EQ(device().begin_scene(), gpu::ok);

    // Two groups covering it (their Add drops a balloon, so it comes after
    // them): the balloon still comes out on top.
    panel({0, 0, 1280, 720}, 0xFFFF0000u);
    panel({0, 0, 1280, 720}, 0xFF00FF00u);
    // The same arguments as before put the balloon in the same place, so the earlier pixel can be
    // compared.
    top->balloon.reset(ui::CreateBalloon(300, 300, u"A balloon", nullptr, 0));
    ASSERT_TRUE(top->balloon);
    frame();
    device().end_scene();
    EXPECT_TRUE(near_argb(pixel(std::uint32_t(cx), std::uint32_t(cy)), alone, 8));
    // Green here proves that the panels were drawn, so the balloon's pixel above really lies over
    // them.
    EXPECT_TRUE(near_argb(pixel(5, 5), 0xFF00FF00u));
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    // The balloon goes before the fonts and GDI+ are shut down, since it may still hold a font.
    top->balloon.reset();
    graphics::D3DFont::ReleaseAll();
    graphics::GDIPLUS::Finalize();
    ClearArchives();
}
