/*
 * Draws the solid box and the balloon box widgets on a real test device and checks the pixels, the
 * device states and the balloon list they leave behind. Each test goes through one helper, which
 * builds a fresh draw state and runs both draw passes, as a scene would. The solid box tests are
 * about exact pixel coverage, blending and restored states. The balloon box tests follow the
 * balloon the widget owns: its placement is read after a draw, and its drawn mark shows whether
 * the widget or the global pass drew it. The frame picture has to be written before a balloon box
 * is built, or the box has no balloon.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "olib/device_guards.h"
#include "olib/pre_shared.h"
#include "ui/balloon_fixture.h"
#include "ui/widget/balloon_box.h"
#include "ui/widget/solid_box.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
using widget::rect_t;

constexpr std::uint32_t black = 0xFF000000u, red = 0xFFFF0000u;

// Adds widget drawing to the balloon fixture, which supplies the device, the text scene and the
// coloured frame picture.
class BoxesTest : public BalloonTest {
protected:
    // Vectors are rows here, so the offset belongs in the fourth row of the matrix, not in its
    // fourth column.
    static std::shared_ptr<graphic::matrix_t> translation(float x, float y) {
        auto m = std::make_shared<graphic::matrix_t>(platform::math::matrix_t::identity());
        m->m[3][0] = x;
        m->m[3][1] = y;
        return m;
    }
    // Prepares and draws the widget in a root state of the opacity.
    template <typename W>
    void show(W& widget, double opacity = 1.0,
              std::shared_ptr<const graphic::matrix_t> transform = transform::identity(), std::int32_t filter = 1) {
        // The state is new for each call, so an opacity or transform never carries over to the
        // next draw. Both passes run because the helper does not know which of them a widget draws
        // in.
        draw::state_t state(std::move(transform), filter);
        state.opacity = opacity;
        widget.draw_unsorted(state);
        widget.draw_sorted(state);
    }
};

TEST_F(BoxesTest, SolidBoxCoversExactlyItsPixelsAndRestoresTheDevice) {
    begin_text_scene(black);
    // Something else's states, which the box must leave as it found them.
    std::shared_ptr<gpu::texture_t> other;
    // Any real texture will do: the identity of the bound object is compared later, not its
    // contents.
    ASSERT_EQ(device().create_texture(4, 4, 1, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, other), gpu::ok);
    ASSERT_EQ(device().set_texture(0, other), gpu::ok);
    ASSERT_EQ(device().set_fvf(widget::fvf_textured_vertex), gpu::ok);

    auto box = pre_shared::make_shared<widget::solid_box_t>(rect_t{10, 10, 20, 30}, red, 1.0);
    EXPECT_EQ(box->priority(), 0);
    EXPECT_EQ(box->depth(), 0.0f);
    show(*box);
    // Unsnapped (linear filter), half-pixel edges land on pixel centres once
    // shifted: 40..49 by 10..19.
    auto fractional = pre_shared::make_shared<widget::solid_box_t>(rect_t{40.5f, 10.5f, 50.5f, 20.5f}, red, 1.0);
    show(*fractional, 1.0, transform::identity(), 2);

    // The ASSERT lines leave only this lambda when they fail, and they compile only because it
    // returns void; the test itself goes on.
    const auto expect_restored = [&](const char* when) {
        std::uint32_t fvf = 0;
        std::shared_ptr<gpu::texture_t> texture;
        ASSERT_EQ(device().get_fvf(fvf), gpu::ok);
        ASSERT_EQ(device().get_texture(0, texture), gpu::ok);
        EXPECT_EQ(fvf, widget::fvf_textured_vertex) << when;
        EXPECT_EQ(texture, other) << when;
    };
    expect_restored("after a draw");

    std::uint32_t w = 0;
    const auto frame = back_buffer(w);
    const auto at = [&](int x, int y) { return frame[std::size_t(y) * w + x]; };
    // The half-pixel shift puts the edges between pixels: 10..19 by 10..29.
    EXPECT_EQ(at(10, 10), red);
    EXPECT_EQ(at(19, 29), red);
    EXPECT_EQ(at(9, 15), black);
    EXPECT_EQ(at(20, 15), black);
    EXPECT_EQ(at(15, 9), black);
    EXPECT_EQ(at(15, 30), black);
    // Shifted by half a pixel, 40.5 to 50.5 becomes 40 to 50, exactly on pixel centres. The
    // rasteriser's top-left rule then takes column 40 and leaves out column 50, and likewise row
    // 10 but not row 20.
    EXPECT_EQ(at(40, 10), red);
    EXPECT_EQ(at(49, 19), red);
    EXPECT_EQ(at(50, 15), black);
    EXPECT_EQ(at(45, 20), black);

    // A draw the lost device refuses leaves the states as they were too.
    device().simulate_loss(gpu::device_t::loss_t::lost);
    box->set_color(0xFF0000FFu);
    show(*box);
    device().simulate_loss(gpu::device_t::loss_t::none);
    expect_restored("after a refused draw");
}

TEST_F(BoxesTest, SolidBoxFollowsTheContextsOpacityAndTransform) {
    begin_text_scene(black);
    auto box = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 4, 4}, 0xFFFFFFFFu, 1.0);
    show(*box, 0.5, translation(100, 50));
    // White at half opacity over black is 127.5 per channel, so the comparison has to allow for
    // rounding. The 4 by 4 box now covers 100..103 by 50..53.
    EXPECT_TRUE(near_argb(pixel(101, 51), 0xFF7F7F7Fu));
    EXPECT_EQ(pixel(1, 1), black);  // not where it stood untransformed
}

TEST_F(BoxesTest, ATranslucentBoxBlendsUnderTheScenes2DState) {
    begin_text_scene(black);
    // The device's own stage defaults take the alpha from the texture alone,
    // which reads opaque without one; the 2D state modulates by the vertices.
    ASSERT_EQ(device().set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::selectarg1), gpu::ok);
    ASSERT_EQ(device().set_texture_stage_state(0, gpu::tss::alphaarg1, gpu::ta::texture), gpu::ok);
    auto box = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 4, 4}, 0xFFFFFFFFu, 0.5);
    {
        // The inner block matters: the snapshot supplies the 2D state for the draw and puts the
        // earlier stage states back when it goes out of scope, which the check of the alpha
        // operation below relies on.
        graphic::device_state_snapshot_t state;
        show(*box);
    }
    EXPECT_TRUE(near_argb(pixel(1, 1), 0xFF7F7F7Fu)) << std::hex << pixel(1, 1);
    std::uint32_t op = 0;
    ASSERT_EQ(device().get_texture_stage_state(0, gpu::tss::alphaop, op), gpu::ok);
    EXPECT_EQ(op, gpu::top::selectarg1);
}

TEST_F(BoxesTest, AnInvisibleSolidBoxDrawsNothingAndTouchesNoState) {
    begin_text_scene(black);
    ASSERT_EQ(device().set_fvf(widget::fvf_textured_vertex), gpu::ok);
    const auto draws = device().stats().draw_calls;
    // Alpha byte 0 after the opacity, in three ways.
    auto clear_colour = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 8, 8}, 0x00FFFFFFu, 1.0);
    auto zero_alpha = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 8, 8}, red, 0.0);
    // An alpha byte of 1 at half strength is 0.5, which must come out as 0 and not be rounded up
    // to a visible step.
    auto faint = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 8, 8}, 0x01FF0000u, 0.5);
    show(*clear_colour);
    show(*zero_alpha);
    show(*faint);
    EXPECT_EQ(device().stats().draw_calls, draws);
    EXPECT_EQ(pixel(2, 2), black);
}

using balloon_rect_t = ::ui::balloon_rect_t;

// Compares addresses and never reads through the pointer, so it can also be asked about a balloon
// that has already ended.
bool listed(const ::ui::CBalloon* b) {
    const auto& list = ::ui::BalloonList();
    return std::find(list.begin(), list.end(), b) != list.end();
}

TEST_F(BoxesTest, BalloonBoxFramesItsRectInScreenPixelsAndFollowsItsParent) {
    write_frame_picture();
    auto box = pre_shared::make_shared<widget::balloon_box_t>(rect_t{100, 50, 300, 150}, 1.0);
    // Borrowed from the box, so its fields may be read only until the box is reset at the end of
    // the test.
    const ::ui::CBalloon* b = box->balloon();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(listed(b));
    EXPECT_EQ(b->flags, ::ui::BALLOON_OWNER_ONLY | ::ui::BALLOON_NO_CLAMP | ::ui::BALLOON_CENTER_Y);
    EXPECT_EQ(b->rect, (balloon_rect_t{-16, -16, 16, 16}));  // the bare frame, centred on (0, 0)

    struct step_t {
        const char* what;
        std::shared_ptr<const graphic::matrix_t> parent;
        std::array<float, 4> pixel_box;  // x, y, width, height
        std::int32_t anchor_x, anchor_y;
        balloon_rect_t rect;
    };
    auto scaled = std::make_shared<graphic::matrix_t>(platform::math::matrix_t::identity());
    scaled->m[0][0] = scaled->m[1][1] = 0.5f;
    auto collapsed = std::make_shared<graphic::matrix_t>(platform::math::matrix_t::identity());
    collapsed->m[0][0] = 0.0f;  // cannot be decomposed: the last placement stays
    // The steps share one box and depend on their order: the collapsed row expects the values the
    // scaled row left. The anchor is the centre of the pixel box and the frame adds a 16-pixel
    // cell on each side, so 100..300 gives 84..316. Scaling the parent halves the rect but not the
    // cells: 50..150 gives 34..166.
    const step_t steps[] = {
        {"identity", transform::identity(), {100, 50, 200, 100}, 200, 100, {84, 34, 316, 166}},
        {"parent moved", translation(10, -20), {110, 30, 200, 100}, 210, 80, {94, 14, 326, 146}},
        {"parent scaled", scaled, {50, 25, 100, 50}, 100, 50, {34, 9, 166, 91}},
        {"parent collapsed", collapsed, {50, 25, 100, 50}, 100, 50, {34, 9, 166, 91}},
    };
    for (const step_t& s : steps) {
        show(*box, 1.0, s.parent);
        const auto& p = box->pixel_box();
        EXPECT_EQ((std::array<float, 4>{p.x, p.y, p.width, p.height}), s.pixel_box) << s.what;
        EXPECT_EQ(b->anchor_x, s.anchor_x) << s.what;
        EXPECT_EQ(b->anchor_y, s.anchor_y) << s.what;
        EXPECT_EQ(b->rect, s.rect) << s.what;
        EXPECT_NE(b->tail_hidden, 0) << s.what;
    }

    // Its own rect moves it too; dropping the widget ends its balloon.
    box->set_rect({0, 0, 10, 10});
    show(*box);
    EXPECT_EQ(b->rect, (balloon_rect_t{-16, -16, 26, 26}));
    box.reset();
    EXPECT_FALSE(listed(b));
}

TEST_F(BoxesTest, BalloonBoxDrawsItsFrameItselfAndNeverThroughTheGlobalPass) {
    write_frame_picture();
    begin_text_scene(black);
    auto box = pre_shared::make_shared<widget::balloon_box_t>(rect_t{100, 50, 300, 150}, 2.0);
    ::ui::ClearBalloonDrawnFlags();
    // The states the balloon's frame and text change, as the scene left them.
    const auto states = [&] {
        // Uses EXPECT throughout, since ASSERT cannot be used in a function that returns a value.
        std::vector<std::uint32_t> v;
        for (std::uint32_t rs : {gpu::rs::alphablendenable, gpu::rs::srcblend, gpu::rs::destblend, gpu::rs::zenable,
                                 gpu::rs::alphatestenable, gpu::rs::alphafunc, gpu::rs::alpharef}) {
            std::uint32_t value = 0;
            EXPECT_EQ(device().get_render_state(rs, value), gpu::ok);
            v.push_back(value);
        }
        for (std::uint32_t ss : {gpu::samp::addressu, gpu::samp::addressv, gpu::samp::minfilter, gpu::samp::magfilter}) {
            std::uint32_t value = 0;
            EXPECT_EQ(device().get_sampler_state(0, ss, value), gpu::ok);
            v.push_back(value);
        }
        return v;
    };
    const auto before = states();
    show(*box);
    EXPECT_EQ(states(), before);
    const ::ui::CBalloon* b = box->balloon();
    EXPECT_EQ(b->color, 0xFFFFFFFFu);  // alpha limited to 1
    EXPECT_EQ(b->flags & (::ui::BALLOON_OWNER_ONLY | ::ui::BALLOON_DRAWN),
              ::ui::BALLOON_OWNER_ONLY | ::ui::BALLOON_DRAWN);
    // The centre cell fills the rect, the top-left corner stands outside it.
    std::uint32_t w = 0;
    const auto frame = back_buffer(w);
    // The frame's outer rect is 84, 34, 316, 166. Point (200, 100) is in its middle, (90, 40) lies
    // in the corner cell at 84..99 by 34..49, and (200, 20) is above the box, where a tail
    // pointing up would stand.
    EXPECT_EQ(frame[100 * w + 200], cell_colour(1, 1));
    EXPECT_EQ(frame[40 * w + 90], cell_colour(0, 0));
    EXPECT_EQ(frame[20 * w + 200], black);

    // The next frame's global pass leaves it alone.
    ::ui::ClearBalloonDrawnFlags();
    const auto draws = device().stats().draw_calls;
    ::ui::DrawAllBalloons();
    EXPECT_EQ(device().stats().draw_calls, draws);
    EXPECT_EQ(b->flags & ::ui::BALLOON_DRAWN, 0u);

    struct row_t {
        double alpha, opacity;
        std::uint32_t color;
    };
    // Alpha and opacity multiply and round to the nearest byte: 0.5 gives 127.5 and so 0x80, 0.25
    // gives 63.75 and so 0x40, 0.001 gives 0. The colour is stored even when that byte is 0.
    const row_t rows[] = {{0.5, 1.0, 0x80FFFFFFu}, {1.0, 0.25, 0x40FFFFFFu}, {1.0, 0.001, 0x00FFFFFFu}};
    for (const row_t& r : rows) {
        box->set_alpha(r.alpha);
        show(*box, r.opacity);
        EXPECT_EQ(b->color, r.color) << r.alpha << " " << r.opacity;
    }
    // Nothing at all at alpha 0.
    box->set_alpha(0.0);
    ::ui::ClearBalloonDrawnFlags();
    // The marks were cleared just before, because the draws in the loop would otherwise leave one
    // set and hide the result.
    show(*box);
    EXPECT_EQ(b->flags & ::ui::BALLOON_DRAWN, 0u);
}

// No frame picture is written here, so creating the balloon fails. The widget must accept the null
// balloon, draw nothing, and still work out its pixel box: 300 - 100 = 200 wide.
TEST_F(BoxesTest, BalloonBoxWithoutItsPictureKeepsNoBalloonButStillMeasures) {
    const std::size_t before = ::ui::BalloonList().size();
    auto box = pre_shared::make_shared<widget::balloon_box_t>(rect_t{100, 50, 300, 150}, 1.0);
    EXPECT_EQ(box->balloon(), nullptr);
    EXPECT_EQ(::ui::BalloonList().size(), before);
    begin_text_scene(black);
    const auto draws = device().stats().draw_calls;
    show(*box);
    EXPECT_EQ(device().stats().draw_calls, draws);
    EXPECT_EQ(box->pixel_box().width, 200.0f);
}

}  // namespace
