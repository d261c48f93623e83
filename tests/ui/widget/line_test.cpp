/*
 * Checks line drawing at three levels: a 2D drawer, a renderer that projects world points, and the
 * box, segment and polyline widgets. The renderer tests follow one path: begin takes the colours
 * and width and empties the last results, build projects points into runs and an optional fill
 * fan, and draw_2d or draw_3d puts the runs on the screen. Some tests compare the built lists,
 * others read pixels back or count draw calls. The fixture shares one camera and one render
 * context, whose pass number decides whether the polyline renders.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/d3d_application.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/balloon_fixture.h"
#include "ui/widget/line.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
namespace math = platform::math;
using widget::rect_t;
using widget::vector2_t;
using widget::vector3_t;

// Colours are ARGB with alpha in the top byte. Black has a red byte of 0, while red and white both
// have 255.
constexpr std::uint32_t black = 0xFF000000u, red = 0xFFFF0000u, white = 0xFFFFFFFFu;

// Over a black ground the red byte of a red or white line measures its blend strength: 0 is
// untouched, 255 is fully covered.
int red_of(std::uint32_t argb) { return int((argb >> 16) & 0xFFu); }

class LineTest : public BalloonTest {
protected:
    // The base set-up runs first because the viewport is read from the device.
    void SetUp() override {
        BalloonTest::SetUp();
        DisplayScale = 1.0;
        ASSERT_EQ(device().get_viewport(screen_.viewport), gpu::ok);
        // The eye at the origin looking along +z: x right, y up.
        const float aspect = float(screen_.viewport.width) / float(screen_.viewport.height);
        // The angle is 90 degrees, with the near plane at 1 and the far plane at 100. Points at z
        // = 5 are therefore in view, while z = -5 and z = 500 fall outside the depth range.
        screen_.combined = math::look_at_lh({0, 0, 0}, {0, 0, 1}, {0, 1, 0}) *
                           math::perspective_fov_lh(1.5707964f, aspect, 1.0f, 100.0f);
        context_.screen = &screen_;
        // Pass 5 matches the polyline's default timing; the polyline test changes it to see a pass
        // being skipped.
        context_.pass = 5;
    }
    // Where a world point lands on the screen.
    vector3_t at(const vector3_t& p) const {
        // The combined matrix already holds view and projection, so the other two matrices are
        // left null.
        return math::project(p, screen_.viewport, nullptr, nullptr, &screen_.combined);
    }
    // Runs both 2D passes under one state, so a test need not know in which of them a widget
    // draws.
    template <typename W>
    static void show(W& widget, double opacity = 1.0) {
        draw::state_t state(transform::identity(), 2);
        state.opacity = opacity;
        widget.draw_unsorted(state);
        widget.draw_sorted(state);
    }
    // A running total, so tests take the value before an action and compare the difference.
    std::uint64_t draws() { return device().stats().draw_calls; }

    graphic::screen_context_t screen_;
    render::render_state_t context_;
};

TEST_F(LineTest, WideLinesAreAntiAliasedAndJoined) {
    begin_text_scene(black);
    widget::aa_line_drawer_t drawer;
    ASSERT_TRUE(drawer.line());
    EXPECT_TRUE(drawer.line()->antialias());
    draw::state_t state(transform::identity(), 2);
    // An L of width 6: along y = 20, then down x = 60.
    const vector2_t points[] = {{20, 20}, {60, 20}, {60, 60}};
    // Width 6 centred on y = 20 covers y = 17 to 23, so the pixels at 17 and 23 lie on the fading
    // edge, and 15 and 25 are clear of it.
    drawer.draw(state, points, 3, 6.0f, red, 1.0);

    std::uint32_t w = 0;
    const auto frame = back_buffer(w);
    // back_buffer fills in w, and the frame is one flat array of rows, so pixel (x, y) sits at y *
    // w + x.
    const auto px = [&](int x, int y) { return frame[std::size_t(y) * w + x]; };
    EXPECT_EQ(px(40, 20), red) << "the middle";
    EXPECT_EQ(px(40, 18), red) << "inside the solid band";
    EXPECT_EQ(px(60, 40), red) << "the second segment";
    // One pixel of fringe each side fades the colour out.
    EXPECT_GT(red_of(px(40, 23)), 64);
    EXPECT_LT(red_of(px(40, 23)), 192);
    EXPECT_GT(red_of(px(40, 17)), 64);
    EXPECT_LT(red_of(px(40, 17)), 192);
    EXPECT_EQ(px(40, 25), black);
    EXPECT_EQ(px(40, 15), black);
    // The outer corner is mitred: separate quads would leave it black.
    EXPECT_EQ(px(62, 18), red);
    EXPECT_EQ(px(66, 14), black) << "the mitre ends at the outer edge";
}

TEST_F(LineTest, ProjectedPolylinesSplitIntoRuns) {
    widget::aa_line_render_t render;
    widget::aa_line_render_t::style_t style;
    // The third argument is the fill colour, where 0 means no fill; the last is the line width.
    ASSERT_TRUE(render.begin(style, white, 0, 1.0, 2.0f));
    // Point 2 is behind the eye.
    const std::vector<vector3_t> open = {{-1, 0, 5}, {1, 0, 5}, {0, 0, -5}, {-1, 1, 5}, {1, 1, 5}};
    // Mode 0 is an open line. Dropping point 2 leaves 0-1 and 3-4, and no segment may bridge the
    // gap.
    render.build(context_, style, open.data(), open.size(), 0);
    EXPECT_EQ(render.run_lengths(), (std::vector<std::uint32_t>{2, 2}));
    EXPECT_EQ(render.run_points(), (std::vector<vector3_t>{open[0], open[1], open[3], open[4]}));
    ASSERT_EQ(render.screen_points().size(), 4u);
    // Screen points run parallel to run points, across all runs in one list, so index 2 is the
    // first point of the second run, open[3].
    EXPECT_FLOAT_EQ(render.screen_points()[2].x, at(open[3]).x);
    EXPECT_FLOAT_EQ(render.screen_points()[2].y, at(open[3]).y);

    // A closed loop repeats its first point; begin forgets the last runs.
    ASSERT_TRUE(render.begin(style, white, 0, 1.0, 2.0f));
    const std::vector<vector3_t> square = {{-1, -1, 5}, {1, -1, 5}, {1, 1, 5}, {-1, 1, 5}};
    render.build(context_, style, square.data(), square.size(), 1);
    // Four corners plus the repeated first one make a run of 5.
    EXPECT_EQ(render.run_lengths(), (std::vector<std::uint32_t>{5}));
    ASSERT_EQ(render.screen_points().size(), 5u);
    EXPECT_EQ(render.screen_points()[4], render.screen_points()[0]);
    EXPECT_EQ(render.run_points()[4], square[0]);

    // A loop through the eye's plane: the point beyond is dropped with the
    // one-point run it would leave.
    ASSERT_TRUE(render.begin(style, white, 0, 1.0, 2.0f));
    const std::vector<vector3_t> far = {{-1, 0, 5}, {1, 0, 5}, {0, 0, 500}};
    // The loop visits points 0, 1, 2 and 0 again. Point 2 at z = 500 is past the far plane, so 0-1
    // stays as a run of two and the closing 0 stands alone; one point makes no line.
    render.build(context_, style, far.data(), far.size(), 1);
    EXPECT_EQ(render.run_lengths(), (std::vector<std::uint32_t>{2}));
}

TEST_F(LineTest, FilledModeFansAroundTheCentreOutsideTheLines) {
    widget::aa_line_render_t render;
    widget::aa_line_render_t::style_t style;
    ASSERT_TRUE(render.begin(style, white, 0x80FF0000u, 1.0, 2.0f));
    const std::vector<vector3_t> fan = {{0, 0, 5}, {-1, -1, 5}, {1, -1, 5}, {0, 1, 5}};
    // In mode 2 the first point is the centre and the rest form a closed ring. Two points give a
    // ring of one, too few for a line or a triangle.
    render.build(context_, style, fan.data(), 2, 2);
    EXPECT_TRUE(render.run_lengths().empty()) << "a centre and one point";

    render.build(context_, style, fan.data(), fan.size(), 2);
    EXPECT_EQ(render.run_lengths(), (std::vector<std::uint32_t>{4}));
    // The ring is closed by repeating fan[1], so three ring points give a run of four.
    EXPECT_EQ(render.run_points(), (std::vector<vector3_t>{fan[1], fan[2], fan[3], fan[1]}));
    for (const vector2_t& p : render.screen_points())
        EXPECT_FALSE(p.x == at(fan[0]).x && p.y == at(fan[0]).y) << "the centre is no line point";
    ASSERT_TRUE(render.fill());
    EXPECT_EQ(render.fill()->size(), 4u);
    // The fill keeps the centre as vertex 0 and ends each triangle with it. The last triangle, 1,
    // 3, 0, wraps from the final ring point back to the first.
    EXPECT_EQ(render.fill()->indices, (std::vector<std::uint16_t>{2, 1, 0, 3, 2, 0, 1, 3, 0}));

    // Without a fill colour there is no fan; begin empties it.
    ASSERT_TRUE(render.begin(style, white, 0, 1.0, 2.0f));
    EXPECT_TRUE(render.fill()->empty());
    render.build(context_, style, fan.data(), fan.size(), 2);
    EXPECT_TRUE(render.fill()->empty());
}

// With a textured set given, the fan goes into it, split in four, and
// begin empties it as it does the plain fill.
TEST_F(LineTest, ATexturedFillTakesTheFanInPlaceOfThePlainOne) {
    widget::aa_line_render_t render;
    // The set has to be in place before begin and build, as its presence decides where the fan
    // goes.
    render.textured_fill = std::make_shared<widget::aa_line_render_t::vertices_with_tex_t>();
    widget::aa_line_render_t::style_t style;
    ASSERT_TRUE(render.begin(style, white, 0x80FF0000u, 1.0, 2.0f));
    const std::vector<vector3_t> fan = {{0, 0, 5}, {-1, -1, 5}, {1, -1, 5}, {0, 1, 5}};
    render.build(context_, style, fan.data(), fan.size(), 2);
    EXPECT_EQ(render.fill(), nullptr) << "no plain fill";
    // Three fan triangles, each split into four with three unshared vertices, give 3 * 4 * 3 = 36.
    EXPECT_EQ(render.textured_fill->size(), 3u * 12u);
    ASSERT_TRUE(render.begin(style, white, 0x80FF0000u, 1.0, 2.0f));
    EXPECT_TRUE(render.textured_fill->empty());
}

TEST_F(LineTest, TheTexturedSetSplitsEachFanTriangleInFour) {
    widget::aa_line_render_t::vertices_with_tex_t set;
    // A centre and a ring of three, the last beyond the far plane: of the
    // fan's three triangles only (1, 0) .. (2, 1) stay.
    const vector3_t points[] = {{0, 0, 0.5f}, {10, 0, 0.5f}, {10, 10, 0.5f}, {0, 10, 1.5f}};
    // Point 3 has a depth of 1.5, past the limit of 1, and two of the three triangles touch it.
    // One triangle remains, split into four: 12 vertices.
    set.build(1, 5, points, 4);
    ASSERT_EQ(set.size(), 12u);
    // Exact comparison works here because the midpoints of these small whole numbers have exact
    // float values.
    const auto is = [](const widget::textured_vertex_t& v, float x, float y) { return v.x == x && v.y == y; };
    // (P2, P1, P0) at its midpoints (10, 5), (5, 0), (5, 5).
    EXPECT_TRUE(is(set.vertices[0], 10, 10) && is(set.vertices[1], 10, 5) && is(set.vertices[2], 5, 5));
    EXPECT_TRUE(is(set.vertices[3], 10, 5) && is(set.vertices[4], 10, 0) && is(set.vertices[5], 5, 0));
    EXPECT_TRUE(is(set.vertices[6], 5, 5) && is(set.vertices[7], 5, 0) && is(set.vertices[8], 0, 0));
    // The first three small triangles each hold one corner of the original; this fourth one joins
    // the three midpoints and fills the hole between them.
    EXPECT_TRUE(is(set.vertices[9], 5, 0) && is(set.vertices[10], 5, 5) && is(set.vertices[11], 10, 5));
    EXPECT_FLOAT_EQ(set.vertices[1].z, 0.5f);
    EXPECT_EQ(set.vertices[0].rhw, 1.0f);
    EXPECT_EQ(set.vertices[0].color, white);

    begin_text_scene(black);
    std::size_t seen = 0;
    set.callback = [&](widget::textured_vertex_t*, std::size_t count) { seen = count; };
    // Drawing hands the vertices to the callback and recolours them: they were white after build
    // and are red afterwards.
    set.draw(red);
    EXPECT_EQ(seen, 12u);
    EXPECT_EQ(set.vertices[5].color, red);
    set.clear();
    EXPECT_TRUE(set.empty());
}

TEST_F(LineTest, AFanPastSixteenBitIndicesIsLeftOut) {
    widget::aa_line_render_t render;
    widget::aa_line_render_t::style_t style;
    ASSERT_TRUE(render.begin(style, white, 0xFFFF0000u, 1.0, 2.0f));
    // Entry 0 is the centre, so 69999 entries lie on the circle, which is why the angle is divided
    // by size - 1.
    std::vector<vector3_t> ring(70000);
    ring[0] = {0, 0, 5};
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const float a = float(i) * 6.2831855f / float(ring.size() - 1);
        ring[i] = {std::cos(a), std::sin(a), 5};
    }
    render.build(context_, style, ring.data(), ring.size(), 2);
    // The 69999 ring points plus the repeated first one make 70000. Dropping the fill must not
    // drop the outline.
    EXPECT_EQ(render.run_lengths(), (std::vector<std::uint32_t>{70000})) << "the lines still draw";
    ASSERT_TRUE(render.fill());
    EXPECT_TRUE(render.fill()->empty());
    EXPECT_TRUE(render.fill()->indices.empty());
    EXPECT_NE(log_utf8().find("A fill of 70000 points is left out"), std::string::npos);

    // At the limit it is built whole.
    ring.resize(65536);
    ASSERT_TRUE(render.begin(style, white, 0xFFFF0000u, 1.0, 2.0f));
    render.build(context_, style, ring.data(), ring.size(), 2);
    EXPECT_EQ(render.fill()->size(), 65536u);
    // The last triangle ends with the centre, index 0, so the index list was written to its end.
    EXPECT_EQ(render.fill()->indices.back(), 0u);
}

TEST_F(LineTest, TheValueCrossFadesTheDepthTestedAndTheOnTopDraws) {
    begin_text_scene(black);
    widget::aa_line_render_t render;
    widget::aa_line_render_t::style_t style;
    const std::vector<vector3_t> line = {{-2, 0, 5}, {2, 0, 5}};
    // Clears and rebuilds for every reading, so that one draw does not blend over the one before.
    // The line is white on black, so the red byte at its middle is the opacity times 255.
    const auto drawn = [&](bool on_top) {
        clear(black);
        EXPECT_TRUE(render.begin(style, white, 0, 1.0, 8.0f));
        render.build(context_, style, line.data(), line.size(), 0);
        if (on_top)
            render.draw_2d(style, 0.25f);
        else
            render.draw_3d(context_, style, 0.25f);
        const vector3_t middle = at({0, 0, 5});
        return red_of(pixel(std::uint32_t(middle.x), std::uint32_t(middle.y)));
    };
    // On top the strength is the root of the value: 0.5 * 255 = 127.5. Depth-tested it is the root
    // of one minus the value: 0.866 * 255 = 220.8.
    EXPECT_NEAR(drawn(true), 127, 1) << "√0.25 of 255";
    EXPECT_NEAR(drawn(false), 220, 1) << "√0.75 of 255";
    render.on_top_only = true;
    EXPECT_EQ(drawn(true), 255) << "on top only ignores the value";
    // Counted after the on-top draws, so that only the depth-tested call falls between the two
    // readings.
    const std::uint64_t before = draws();
    drawn(false);
    EXPECT_EQ(draws(), before) << "and has no depth-tested draw";
}

TEST_F(LineTest, DepthTestedLinesHideBehindNearerDepth) {
    begin_text_scene(black);
    widget::aa_line_render_t render;
    widget::aa_line_render_t::style_t style;
    const std::vector<vector3_t> line = {{-2, 0, 5}, {2, 0, 5}};
    ASSERT_TRUE(render.begin(style, white, 0, 1.0, 8.0f));
    render.build(context_, style, line.data(), line.size(), 0);
    const vector3_t middle = at({0, 0, 5});
    // The left half of the screen is nearer than the line.
    const gpu::rect_t left{0, 0, std::int32_t(middle.x), std::int32_t(screen_.viewport.height)};
    // At z = 5 the line's depth is 100 / 99 * (1 - 1 / 5), about 0.81, so 0.1 is nearer and hides
    // it. Only depth is cleared, so the hidden half keeps its black.
    ASSERT_EQ(device().clear(1, &left, gpu::clear::zbuffer, 0, 0.1f, 0), gpu::ok);
    // A value of 0 gives the depth-tested draw full strength, so the visible half reads pure
    // white.
    render.draw_3d(context_, style, 0.0f);
    EXPECT_EQ(pixel(std::uint32_t(middle.x) + 10, std::uint32_t(middle.y)), white);
    EXPECT_EQ(pixel(std::uint32_t(middle.x) - 10, std::uint32_t(middle.y)), black);
    std::uint32_t z_write = 1;
    ASSERT_EQ(device().get_render_state(gpu::rs::zwriteenable, z_write), gpu::ok);
    EXPECT_EQ(z_write, 1u) << "restored";
}

TEST_F(LineTest, BoxAndSegmentDrawTheirPoints) {
    begin_text_scene(black);
    auto box = pre_shared::make_shared<widget::line_box_t>(rect_t{10, 20, 110, 70}, red, 1.0, 2.0f);
    show(*box);
    // The outline runs top left, top right, bottom right, bottom left and back to the start, so
    // the box needs five points.
    const vector2_t outline[] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}, {10, 20}};
    EXPECT_TRUE(std::equal(outline, outline + 5, box->outline()));
    EXPECT_EQ(pixel(60, 20), red);
    EXPECT_EQ(pixel(110, 45), red);
    EXPECT_EQ(pixel(60, 45), black);
    box->set_rect({10, 20, 50, 40});
    // The new corners are read after another draw. The old box is still in the frame, so the
    // points are compared and not the pixels.
    show(*box);
    EXPECT_EQ(box->outline()[2], (vector2_t{50, 40})) << "a new rect, new points";

    // Starts at alpha 0. Alpha and opacity are each brought to 0 in turn, and either one alone
    // must suppress the draw call.
    auto segment = pre_shared::make_shared<widget::line_segment_t>(vector2_t{150, 30}, vector2_t{200, 30}, 0.0, 3.0f);
    EXPECT_EQ(segment->get_color(), white);
    std::uint64_t before = draws();
    show(*segment);
    EXPECT_EQ(draws(), before) << "alpha 0";
    segment->set_alpha(1.0);
    show(*segment, 0.0);
    EXPECT_EQ(draws(), before) << "opacity 0";
    show(*segment);
    // show goes through both passes, yet the segment may draw in just one of them.
    EXPECT_EQ(draws(), before + 1);
    EXPECT_EQ(pixel(175, 30), white);
}

TEST_F(LineTest, ThePolylineDrawsInItsTimingAndOnTopAfterIt) {
    begin_text_scene(black);
    auto polyline = pre_shared::make_shared<widget::polyline3_t>(white, 1.0, 8.0f);
    EXPECT_EQ(polyline->get_timing(), 5);
    EXPECT_EQ(polyline->get_value(), 0.0f);
    EXPECT_EQ(polyline->priority(), 1);
    // The first edge runs through the middle of the view, where the pixel is read. Closed, the
    // three points give a run of four.
    polyline->polylines = {{{-2, 0, 5}, {2, 0, 5}, {0, 2, 5}}};
    polyline->closing_mode = widget::polyline3_t::closed;
    polyline->set_value(0.25f);
    context_.pass = 1;
    polyline->render(context_);
    EXPECT_TRUE(polyline->run_lengths().empty()) << "never in pass 1";
    context_.pass = 5;
    polyline->render(context_);
    EXPECT_EQ(polyline->run_lengths(), (std::vector<std::uint32_t>{4}));
    const vector3_t middle = at({0, 0, 5});
    EXPECT_NEAR(red_of(pixel(std::uint32_t(middle.x), std::uint32_t(middle.y))), 220, 1);
    // The 2D pass adds the on-top half over it.
    clear(black);
    show(*polyline);
    EXPECT_NEAR(red_of(pixel(std::uint32_t(middle.x), std::uint32_t(middle.y))), 127, 1);
}

TEST_F(LineTest, TheLineObjectFollowsDeviceResets) {
    // Taken before the drawer exists, to show that it adds one hook and takes it away again. The
    // inner block ends the drawer's life before the last count.
    const std::size_t hooks = shell::DeviceResetHookCount();
    {
        widget::aa_line_drawer_t drawer;
        EXPECT_EQ(shell::DeviceResetHookCount(), hooks + 1);
        ASSERT_TRUE(drawer.line());
        ASSERT_GE(shell::GetD3DApplication()->Reset(nullptr), 0);
        EXPECT_FALSE(drawer.line()->lost()) << "told of the reset after the loss";
        begin_text_scene(black);
        draw::state_t state(transform::identity(), 2);
        const vector2_t points[] = {{20, 20}, {60, 20}};
        const std::uint64_t before = draws();
        // Drawing after the reset shows that the line object still works, beyond merely reporting
        // that it is not lost.
        drawer.draw(state, points, 2, 4.0f, red, 1.0);
        EXPECT_EQ(draws(), before + 1);
    }
    EXPECT_EQ(shell::DeviceResetHookCount(), hooks);
}

}  // namespace
