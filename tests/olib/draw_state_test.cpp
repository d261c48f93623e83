// The draw state: filter choice by the combined transform, inherited blend
// and opacity, the guards on sampler 0 and the plain blend; the line helpers,
// colour conversions and angle wrapping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "device_fixture.h"
#include "olib/color.h"
#include "olib/draw_state.h"
#include "olib/normalize_angle.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
namespace math = platform::math;
using olib_test::device_test_t;

using DrawStateTest = device_test_t;

// The matrix goes onto the heap behind a shared pointer, so tests can compare which matrix object
// a state holds and not only its elements.
std::shared_ptr<const graphic::matrix_t> matrix(const graphic::matrix_t& m) {
    return std::make_shared<const graphic::matrix_t>(m);
}

TEST_F(DrawStateTest, ChildFilterFollowsScaleAndRotationButNotTranslation) {
    constexpr float pi = 3.14159265f;
    struct case_t {
        const char* what;
        graphic::matrix_t bone;
        std::int32_t filter;
    };
    // Each bone hangs under an identity root with filter 1, so the expected filter depends on the
    // bone alone. A whole turn plus a move still counts as unrotated, which needs some tolerance
    // because the sine of a float 2 * pi is not exactly 0. The flat matrix has a zero x scale and
    // cannot be split into scale and rotation; that case falls to filter 2.
    const case_t cases[] = {
        {"translation only", math::translation(13.5f, -4, 0), 1},
        {"half scale", math::scaling(0.5f, 0.5f, 1), 2},
        {"quarter turn", math::rotation_z(pi / 2), 2},
        {"full turn", math::rotation_z(2 * pi) * math::translation(3, 0, 0), 1},
        {"flat (cannot decompose)", math::scaling(0, 1, 1), 2},
    };
    draw::state_t root(transform::identity(), 1);
    for (const auto& c : cases) {
        draw::bone_t bone;
        bone.transform = matrix(c.bone);
        draw::state_t child(root, bone);
        EXPECT_EQ(child.filter, c.filter) << c.what;
        EXPECT_EQ(child.point_sampling, c.filter == 1) << c.what;
        EXPECT_EQ(child.filter_guard != nullptr, c.filter != 1) << c.what << ": a guard only for a new filter";
    }

    // A matrix equal to the identity becomes the shared identity pointer.
    draw::bone_t same;
    // This is a fresh heap copy, so the pointer comparison below passes only if the state compares
    // the matrix by value and then swaps in the shared pointer.
    same.transform = matrix(graphic::matrix_t::identity());
    draw::state_t child(root, same);
    EXPECT_EQ(child.transform, transform::identity());
    EXPECT_EQ(child.filter, 1);

    // Under a linear parent: linear without looking at the transform, and
    // no new guard; the bone's own choice wins.
    draw::state_t linear_root(transform::identity(), 2);
    // A pure translation keeps filter 1 under a parent with filter 1, as the first table case
    // shows. Getting 2 here therefore proves that the parent's filter was inherited.
    draw::bone_t moved;
    moved.transform = matrix(math::translation(1, 1, 0));
    draw::state_t under_linear(linear_root, moved);
    EXPECT_EQ(under_linear.filter, 2);
    EXPECT_EQ(under_linear.filter_guard, nullptr);
    // An explicit filter on the bone comes before both the parent's filter and the transform test.
    moved.filter = 1;
    draw::state_t chosen(linear_root, moved);
    EXPECT_EQ(chosen.filter, 1);
}

TEST_F(DrawStateTest, GuardsHoldFilterAndBlendWhileTheStateLives) {
    // The sampler starts at 3, a value none of the states below choose, so reading 3 again at the
    // end can only mean that it was restored.
    device->set_sampler_state(0, gpu::samp::minfilter, 3);
    device->set_sampler_state(0, gpu::samp::magfilter, 3);
    device->set_render_state(gpu::rs::srcblend, gpu::blend::one);
    device->set_render_state(gpu::rs::destblend, gpu::blend::zero);
    {
        // No filter is passed, yet the root still puts filter 1 on the sampler. Its guards must
        // outlive those of the nested states, because each guard puts back what was current when
        // it was made; the nested scopes give that order.
        draw::state_t root(transform::identity());
        EXPECT_EQ(sampler_state(gpu::samp::minfilter), 1u);
        EXPECT_EQ(graphic::current_blend()->index, 1);
        {
            draw::bone_t bone;
            // Doubling the size changes the scale, so the child picks filter 2 by itself and needs
            // a guard of its own.
            bone.transform = matrix(math::scaling(2, 2, 1));
            bone.blend = 2;
            bone.opacity = 0.5;
            draw::state_t child(root, bone);
            EXPECT_EQ(sampler_state(gpu::samp::magfilter), 2u);
            EXPECT_EQ(graphic::current_blend()->index, 2);
            // The child remembers index 1, the blend it replaced, and that is the index expected
            // again once the inner scope closes.
            EXPECT_EQ(child.previous_blend, 1);

            // Only the opacity is set on this bone. Blend 2 and the matrix come from the child,
            // and the opacity becomes 0.5 * 0.5 = 0.25.
            draw::bone_t inherit;
            inherit.opacity = 0.5;
            draw::state_t grandchild(child, inherit);
            EXPECT_EQ(grandchild.blend, 2);
            EXPECT_EQ(grandchild.blend_guard, nullptr) << "an inherited blend makes no guard";
            EXPECT_DOUBLE_EQ(grandchild.opacity, 0.25) << "opacities multiply";
            EXPECT_EQ(grandchild.transform, child.transform) << "an identity bone shares the parent's matrix";
        }
        // The child's guard goes back to the root's filter 1 and not to the 3 from before the
        // root, so guards unwind one level at a time.
        EXPECT_EQ(sampler_state(gpu::samp::magfilter), 1u);
        EXPECT_EQ(graphic::current_blend()->index, 1);
    }
    EXPECT_EQ(sampler_state(gpu::samp::minfilter), 3u);
    EXPECT_EQ(render_state(gpu::rs::srcblend), gpu::blend::one);
    EXPECT_EQ(render_state(gpu::rs::destblend), gpu::blend::zero);
}

TEST_F(DrawStateTest, ModulateAlpha) {
    draw::state_t root(transform::identity());
    // Only the top byte may change; the colour bytes 123456 come through every call. With 0xC8 =
    // 200, factor 2 gives 400, held to 255 = 0xFF. With 0xC9 = 201, factor 0.5 gives 100.5, cut to
    // 100 = 0x64. A negative factor stops at 0.
    EXPECT_EQ(draw::modulate_alpha(root, 0xC8123456u, 1.0), 0xC8123456u);
    EXPECT_EQ(draw::modulate_alpha(root, 0xC8123456u, 2.0), 0xFF123456u) << "clamped";
    EXPECT_EQ(draw::modulate_alpha(root, 0xC9123456u, 0.5), 0x64123456u) << "truncated";
    EXPECT_EQ(draw::modulate_alpha(root, 0xC8123456u, -1.0), 0x00123456u);
    draw::bone_t half;
    // The state's opacity joins the product before the clamp: 200 * 2 * 0.5 = 200. Clamping after
    // the factor alone would give 255 * 0.5, about 127.
    half.opacity = 0.5;
    draw::state_t child(root, half);
    EXPECT_EQ(draw::modulate_alpha(child, 0xC8123456u, 2.0), 0xC8123456u) << "factor times opacity is 1";
}

TEST_F(DrawStateTest, PolylineDrawsThickSegmentsThroughTheStateTransform) {
    device->clear(0, nullptr, gpu::clear::target, 0xFF000000u, 1.0f, 0);
    graphic::device_state_snapshot_t snapshot;
    draw::state_t root(transform::identity());
    draw::bone_t bone;
    bone.transform = matrix(math::translation(20, 30, 0));
    draw::state_t moved(root, bone);

    draw::line_holder_t holder;
    holder.line = std::make_shared<graphic::line_t>();
    const math::vector2_t points[] = {{10, 10}, {60, 10}, {60, 30}};
    // Each of these three calls fails one condition: too few points, a colour with alpha 0, and a
    // factor of 0. The flush pushes out anything that was queued, so the black pixel shows that
    // none of them drew.
    draw::draw_polyline(holder, moved, points, 1, 4, 0xFFFF0000u, 1.0);
    draw::draw_polyline(holder, moved, points, 3, 4, 0x00FF0000u, 1.0);
    draw::draw_polyline(holder, moved, points, 3, 4, 0xFFFF0000u, 0.0);
    device->flush();
    EXPECT_EQ(pixel(50, 40), 0xFF000000u) << "one point, no alpha or factor 0: nothing";

    // The translation (20, 30) takes the points to (30, 40), (80, 40) and (80, 60). Width 4 covers
    // two pixels on each side of y = 40, so y = 41 is red and y = 45 stays black. Pixel (15, 10)
    // lies on the first segment as it would be without the transform, so it must stay black.
    draw::draw_polyline(holder, moved, points, 3, 4, 0xFFFF0000u, 1.0);
    EXPECT_EQ(holder.line->width(), 4.0f);
    EXPECT_EQ(pixel(50, 40), 0xFFFF0000u) << "the first segment, moved by the state";
    EXPECT_EQ(pixel(50, 41), 0xFFFF0000u) << "two pixels each side";
    EXPECT_EQ(pixel(80, 50), 0xFFFF0000u) << "the second segment";
    EXPECT_EQ(pixel(50, 45), 0xFF000000u);
    EXPECT_EQ(pixel(15, 10), 0xFF000000u);
}

TEST_F(DrawStateTest, LineBoxPreparation) {
    struct observer_t : widget::line_lists_observer_t {
        void points_emptied() override { ++calls; }
        int calls = 0;
    };
    widget::line_lists_t box;
    // Two of the lists hold points, yet the observer is expected to hear of the emptying just
    // once. The emptying happens even though the call returns false for want of a line object.
    box.points[0] = {{1, 2}};
    box.points[2] = {{3, 4}, {5, 6}};
    auto observer = std::make_shared<observer_t>();
    box.observer = observer;
    draw::line_box_prepared_t out;
    EXPECT_FALSE(draw::prepare_line_box(box, 0xFF000000u, 0xFF000000u, 1.0, 2.0f, out)) << "no line object";
    EXPECT_TRUE(box.points[2].empty());
    EXPECT_EQ(observer->calls, 1);

    box.line = std::make_shared<graphic::line_t>();
    // The width passed in is in unscaled units: 2 * 1.5 gives the 3 expected on the line.
    DisplayScale = 1.5;
    // One visible colour is enough for success. The first alpha becomes 0x80 * 0.5 = 0x40, while
    // the second is 0 from the start.
    ASSERT_TRUE(draw::prepare_line_box(box, 0x80FFFFFFu, 0x00000000u, 0.5, 2.0f, out));
    EXPECT_EQ(out.line, box.line.get());
    EXPECT_EQ(out.first_color, 0x40FFFFFFu);
    EXPECT_EQ(out.second_color, 0u);
    EXPECT_FLOAT_EQ(box.line->width(), 3.0f) << "width times the display scale";
    // Alpha 1 * 0.5 is cut to 0 for both colours, so there is nothing to draw. The line pointer in
    // the output is cleared too, so the one from the earlier success does not linger.
    EXPECT_FALSE(draw::prepare_line_box(box, 0x01FFFFFFu, 0x01000000u, 0.5, 2.0f, out)) << "both vanish";
    EXPECT_EQ(out.line, nullptr);
}

TEST(CopyStridedTest, BlockOrElementWise) {
    const std::uint8_t source[6] = {1, 2, 3, 4, 5, 6};
    std::uint8_t block[6] = {};
    draw::copy_strided(block, source, 3, 2, 2, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(block, block + 6), std::vector<std::uint8_t>(source, source + 6));

    // Two-byte elements from a stride of 3 into a stride of 4, zero-filled
    // up to the element size only.
    std::uint8_t wide[8];
    // The 0xEE fill tells a written zero from an untouched byte. Bytes 3 and 7 must end up 0, so
    // the gap after each group of three source bytes is really written.
    std::fill(std::begin(wide), std::end(wide), 0xEE);
    draw::copy_strided(wide, source, 2, 4, 3, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(wide, wide + 8), (std::vector<std::uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));

    // Source and destination are the same buffer here, and the second byte has to keep its 8.
    std::uint8_t same[2] = {7, 8};
    draw::copy_strided(same, same, 1, 1, 1, 2);
    EXPECT_EQ(same[1], 8);
}

TEST(ColorTest, HueSaturationLightness) {
    // Despite the function's name the third component is lightness: pure red gives 0.5, where an
    // HSV value would be 1. Hue is in radians, so blue sits at 4 * pi / 3.
    const auto hsl = [](float r, float g, float b) { return color::clamp_and_hsv(r, g, b, 0.5f); };
    EXPECT_EQ(hsl(0.3f, 0.3f, 0.3f).h, 0.0f);
    EXPECT_EQ(hsl(0.3f, 0.3f, 0.3f).s, 0.0f);
    const color::hsla_t red = hsl(1, 0, 0);
    EXPECT_EQ(red.h, 0.0f);
    EXPECT_EQ(red.s, 1.0f);
    EXPECT_EQ(red.l, 0.5f);
    EXPECT_EQ(red.a, 0.5f);
    // Components are clamped to 0..1 before the conversion, so (1.5, -1, 0) is treated as pure
    // red.
    const color::hsla_t clamped = hsl(1.5f, -1, 0);
    EXPECT_EQ(clamped.h, red.h);
    EXPECT_EQ(clamped.l, red.l);
    EXPECT_NEAR(hsl(0, 0, 1).h, 4 * 3.14159265f / 3, 1e-5f) << "blue";

    // The largest component is green, then red, then blue, so each way of working out the hue is
    // used; the grey covers the case without a hue. Alpha is only carried along, hence the exact
    // comparison.
    for (const color::rgba_t c : {color::rgba_t{0.2f, 0.7f, 0.4f, 1}, color::rgba_t{0.9f, 0.1f, 0.6f, 0.3f},
                                  color::rgba_t{0.1f, 0.2f, 0.95f, 0}, color::rgba_t{0.5f, 0.5f, 0.5f, 1}}) {
        const color::rgba_t back = color::hsl_to_rgb(color::clamp_and_hsv(c));
        EXPECT_NEAR(back.r, c.r, 1e-5f);
        EXPECT_NEAR(back.g, c.g, 1e-5f);
        EXPECT_NEAR(back.b, c.b, 1e-5f);
        EXPECT_EQ(back.a, c.a);
    }

    // Components are scaled by 255 and cut: 127.5 becomes 0x7F. An input of 1.5 gives 382 = 0x17E,
    // of which only the low byte 0x7E is kept.
    EXPECT_EQ(graphic::color4_to_argb({1, 0.5f, 0, 1}), 0xFFFF7F00u);
    EXPECT_EQ(graphic::color4_to_argb({1.5f, 0, 0, 1}), 0xFF7E0000u) << "wraps, no clamp";
    // Alpha 0x80 stays as it is and scales the rest: 255 * 128 / 255 = 0x80, 64 * 128 / 255 = 0x20
    // and 32 * 128 / 255 = 0x10.
    EXPECT_EQ(graphic::premultiply_argb(0x80FF4020u), 0x80802010u);
}

TEST(NormalizeAngleTest, WrapsIntoOnePeriod) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The second argument is the period: 7 - 5 = 2, and -1 + 5 = 4. A period of zero or below
    // gives 0 instead of a division.
    EXPECT_FLOAT_EQ(Battle::normalize_angle(7, 5), 2);
    EXPECT_FLOAT_EQ(Battle::normalize_angle(-1, 5), 4);
    EXPECT_FLOAT_EQ(Battle::normalize_angle(-10, 5), 0);
    EXPECT_EQ(Battle::normalize_angle(3, 0), 0);
    EXPECT_EQ(Battle::normalize_angle(3, -2), 0);
    EXPECT_TRUE(std::isnan(Battle::normalize_angle(nan, 5)));
    EXPECT_TRUE(std::isnan(Battle::normalize_angle(1, inf)));
    // The two infinities end differently: minus infinity gives 0, plus infinity gives the period
    // itself. Callers can thus get a result equal to the period, not just below it.
    EXPECT_EQ(Battle::normalize_angle(-inf, 5), 0);
    EXPECT_EQ(Battle::normalize_angle(inf, 5), 5);
}

}  // namespace
