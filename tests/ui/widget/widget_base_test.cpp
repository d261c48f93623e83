/*
 * Checks the helpers and property mixins that the widgets are built on, without a device. The
 * helpers scale a colour's alpha, transform points into vertices of different layouts, and snap
 * and shift vertices in place. The mixins count changes in three stamps, for geometry, content and
 * colour, and the tests compare these before and after each setter. A setter given an equal value
 * must leave them alone.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/math.h"
#include "ui/widget/widget_base.h"

namespace {

using namespace orvik;
using widget::rect_t;
using widget::vector2_t;
using widget::vector3_t;

// A state at the root: no transform, the given opacity.
struct context_t {
    // The transform defaults to the identity, so a test names a matrix only when it needs one.
    explicit context_t(double opacity, std::shared_ptr<const graphic::matrix_t> m = transform::identity())
        : state(std::move(m), 1) {
        state.opacity = opacity;
    }
    draw::state_t state;
};

TEST(ApplyOpacity, ScalesTheAlphaByteByAlphaTimesOpacity) {
    struct row_t {
        double opacity, alpha;
        std::uint32_t color, expected;
    };
    // Only the top byte may change: 0x80 is 128, and half of it is 64, or 0x40. Doubling gives
    // 256, which is held at 255.
    const row_t rows[] = {
        {0.5, 1.0, 0x80FFFFFFu, 0x40FFFFFFu},
        {1.0, 1.0, 0x80FFFFFFu, 0x80FFFFFFu},
        {1.0, 1.0, 0x00123456u, 0x00123456u},  // unchanged, alpha 0 included
        {1.0, 0.5, 0xFF000000u, 0x7F000000u},  // 127.5 truncated
        {2.0, 1.0, 0x80ABCDEFu, 0xFFABCDEFu},  // clamped to 255
        {1.0, -1.0, 0xFF00FF00u, 0x0000FF00u}, // clamped to 0
        {0.5, 2.0, 0x10FFFFFFu, 0x10FFFFFFu},  // a product of exactly 1
    };
    for (const row_t& r : rows) {
        context_t c(r.opacity);
        EXPECT_EQ(widget::apply_opacity(c.state, r.color, r.alpha), r.expected)
            << r.opacity << " " << r.alpha << " " << std::hex << r.color;
    }
}

TEST(TransformPoints, CopiesUnderTheIdentityAndTransformsOtherwise) {
    const vector3_t points[2] = {{1, 2, 0}, {3, 4, 0}};
    widget::vertex_t out[2];
    context_t plain(1.0);
    // The stride is the size of the target vertex, which lets one function fill different vertex
    // types.
    widget::transform_points(plain.state, points, 2, out, sizeof(widget::vertex_t));
    EXPECT_EQ(out[1].x, 3.0f);
    EXPECT_EQ(out[1].y, 4.0f);
    EXPECT_EQ(out[1].rhw, 1.0f);  // the rest of the vertex is left alone

    auto m = std::make_shared<graphic::matrix_t>(platform::math::matrix_t::identity());
    m->m[0][0] = 2.0f;   // x scaled by 2
    m->m[3][0] = 10.0f;  // then moved 10 right
    m->m[3][1] = -1.0f;
    // Points are row vectors, with the move in the matrix's last row. So x = 1 gives 1 * 2 + 10 =
    // 12, x = 3 gives 16, and y = 2 gives 2 - 1 = 1.
    context_t moved(1.0, m);
    widget::transform_points(moved.state, points, 2, out, sizeof(widget::vertex_t));
    EXPECT_EQ(out[0].x, 12.0f);
    EXPECT_EQ(out[0].y, 1.0f);
    EXPECT_EQ(out[1].x, 16.0f);
    EXPECT_EQ(out[1].rhw, 1.0f);

    const vector2_t flat[1] = {{1, 2}};
    widget::textured_vertex_t textured[1];
    // A marker value, so that a write to z would show.
    textured[0].z = 7.0f;
    widget::transform_points(moved.state, flat, 1, textured, sizeof(widget::textured_vertex_t));
    EXPECT_EQ(textured[0].x, 12.0f);
    EXPECT_EQ(textured[0].y, 1.0f);
    EXPECT_EQ(textured[0].z, 7.0f);  // 2D points write x and y only
}

TEST(SnapAndShift, RoundHalfToEvenThenMoveHalfAPixelUpAndLeft) {
    widget::vertex_t v[3];
    v[0].x = 0.5f, v[0].y = 1.5f;
    v[1].x = 2.5f, v[1].y = -0.5f;
    v[2].x = 3.4f, v[2].y = 3.6f;
    v[2].z = 0.25f;
    // Snapping comes first. 0.5 rounds to 0 and ends at -0.5, while 1.5 and 2.5 both round to 2
    // and end at 1.5. Shifting first would leave whole numbers instead of halves.
    widget::snap_points(v, 3, sizeof(widget::vertex_t));
    widget::half_pixel_shift(v, 3, sizeof(widget::vertex_t));
    const float expected[3][2] = {{-0.5f, 1.5f}, {1.5f, -0.5f}, {2.5f, 3.5f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
    }
    EXPECT_EQ(v[2].z, 0.25f);
}

// A snapshot of the three stamps, so that one comparison also catches a setter that moves a stamp
// it should not.
struct stamps_t {
    std::int32_t geometry, content, color;
    bool operator==(const stamps_t&) const = default;
};
stamps_t stamps_of(const widget::base_t& b) { return {b.geometry_stamp, b.content_stamp, b.color_stamp}; }

// A widget with every kind of mixin, to see which stamp each setter moves.
class probe_t final : public widget::writable_position_t<probe_t, vector2_t>,
                      public widget::writable_color_t<probe_t>,
                      public widget::writable_align_t<probe_t>,
                      public widget::writable_range_t<probe_t, double>,
                      public widget::writable_width_t<probe_t> {};

TEST(PropertyMixins, OnlyAChangeAdvancesItsOwnStampByOne) {
    probe_t p;
    p.set_position({2, 4});
    const stamps_t before = stamps_of(p);
    // Only y differs, and that is enough to count as a change. The setter returns the probe
    // itself, not the mixin, which lets setters of different mixins be chained.
    probe_t& same = p.set_position({2, 3});
    EXPECT_EQ(&same, &p);
    EXPECT_EQ(stamps_of(p), (stamps_t{before.geometry + 1, before.content, before.color}));

    // Equal values change nothing, whatever the setter.
    const stamps_t steady = stamps_of(p);
    // Alignment and range are still at their defaults of 0 here, so these calls are repeats too.
    p.set_position({2, 3}).set_color(p.get_color()).set_alpha(p.get_alpha()).set_align(0, 0).set_range(0, 0);
    EXPECT_EQ(stamps_of(p), steady);

    p.set_alpha(0.5).set_color(0x80FFFFFFu);
    p.set_align(1, 0).set_range(0, 1);
    p.set_width(3.0f);  // read only while drawing: no stamp
    // Alpha and colour each add one to the colour stamp, alignment and range each add one to the
    // content stamp.
    EXPECT_EQ(stamps_of(p), (stamps_t{steady.geometry, steady.content + 2, steady.color + 2}));
    EXPECT_EQ(p.get_width(), 3.0f);
    EXPECT_EQ(p.get_maximum(), 1.0);
}

TEST(PropertyMixins, AStampWrapsInsteadOfOverflowing) {
    probe_t p;
    // One more change passes the largest value. A plain signed increment would be undefined
    // behaviour here, so the stamp has to wrap to the smallest.
    p.geometry_stamp = INT32_MAX;
    p.set_position({1, 1});
    EXPECT_EQ(p.geometry_stamp, INT32_MIN);
}

}  // namespace
