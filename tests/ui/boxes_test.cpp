/*
 * Tests the solid box widget by drawing it into a scene and reading back pixels, device states and
 * draw counts. Each box goes through an unsorted and then a sorted pass under one state, which
 * brings the transform, the filter and the opacity.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "graphics/sprite_fixture.h"
#include "olib/pre_shared.h"
#include "ui/solid_box.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
using widget::rect_t;

constexpr std::uint32_t black = 0xFF000000u, red = 0xFFFF0000u;

class BoxesTest : public SpriteDeviceTest {
protected:
    // Prepares and draws the widget in a root state of the opacity.
    template <typename W>
    void show(W& widget, double opacity = 1.0,
              std::shared_ptr<const graphic::matrix_t> transform = transform::identity(), std::int32_t filter = 1) {
        draw::state_t state(std::move(transform), filter);
        state.opacity = opacity;
        // The unsorted pass prepares what the sorted pass draws, so the order matters and both
        // need the same state.
        widget.draw_unsorted(state);
        widget.draw_sorted(state);
    }
};

TEST_F(BoxesTest, SolidBoxCoversExactlyItsPixelsAndRestoresTheDevice) {
    begin_text_scene(black);
    // Something else's states, which the box must leave as it found them.
    std::shared_ptr<gpu::texture_t> other;
    // Binds a texture and a vertex format that the box does not set itself, so a missing restore
    // would show in the comparison below.
    ASSERT_EQ(device().create_texture(4, 4, 1, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, other), gpu::ok);
    ASSERT_EQ(device().set_texture(0, other), gpu::ok);
    ASSERT_EQ(device().set_fvf(widget::fvf_textured_vertex), gpu::ok);

    // The rectangle gives edges and not a size: this box is 10 pixels wide and 20 high, and its
    // right and bottom edges are not covered.
    auto box = pre_shared::make_shared<widget::solid_box_t>(rect_t{10, 10, 20, 30}, red, 1.0);
    show(*box);
    // Unsnapped (linear filter), half-pixel edges land on pixel centres once
    // shifted: 40..49 by 10..19.
    auto fractional = pre_shared::make_shared<widget::solid_box_t>(rect_t{40.5f, 10.5f, 50.5f, 20.5f}, red, 1.0);
    show(*fractional, 1.0, transform::identity(), 2);

    std::uint32_t fvf = 0;
    std::shared_ptr<gpu::texture_t> texture;
    ASSERT_EQ(device().get_fvf(fvf), gpu::ok);
    ASSERT_EQ(device().get_texture(0, texture), gpu::ok);
    EXPECT_EQ(fvf, widget::fvf_textured_vertex);
    EXPECT_EQ(texture, other);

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
    EXPECT_EQ(at(40, 10), red);
    EXPECT_EQ(at(49, 19), red);
    EXPECT_EQ(at(50, 15), black);
    EXPECT_EQ(at(45, 20), black);
}

TEST_F(BoxesTest, SolidBoxFollowsTheContextsOpacityAndTransform) {
    begin_text_scene(black);
    auto box = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 4, 4}, 0xFFFFFFFFu, 1.0);
    auto moved = std::make_shared<graphic::matrix_t>(platform::math::matrix_t::identity());
    // The matrix keeps its translation in the last row, so this moves the box to (100, 50).
    moved->m[3][0] = 100.0f;
    moved->m[3][1] = 50.0f;
    show(*box, 0.5, moved);
    // White at half opacity over black: 255 times 0.5 is about 127, hence 7F in each channel.
    EXPECT_TRUE(near_argb(pixel(101, 51), 0xFF7F7F7Fu));
    EXPECT_EQ(pixel(1, 1), black);  // not where it stood untransformed
}

TEST_F(BoxesTest, AnInvisibleSolidBoxDrawsNothingAndTouchesNoState) {
    begin_text_scene(black);
    ASSERT_EQ(device().set_fvf(widget::fvf_textured_vertex), gpu::ok);
    // Counted before the boxes are shown, because the black pixel alone could not tell an
    // invisible draw from none.
    const auto draws = device().stats().draw_calls;
    // Alpha byte 0 after the opacity, in three ways.
    auto clear_colour = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 8, 8}, 0x00FFFFFFu, 1.0);
    auto zero_alpha = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 8, 8}, red, 0.0);
    // Alpha 1 times 0.5 is below one whole step, so the byte becomes 0.
    auto faint = pre_shared::make_shared<widget::solid_box_t>(rect_t{0, 0, 8, 8}, 0x01FF0000u, 0.5);
    show(*clear_colour);
    show(*zero_alpha);
    show(*faint);
    EXPECT_EQ(device().stats().draw_calls, draws);
    EXPECT_EQ(pixel(2, 2), black);
}

}  // namespace
