// Lightning bolts and beams, checked on the vertices they build: the
// segment clamps and the automatic count (width 0 and a path of length 0
// included), a volt's jitter and segments, a run's visible stretch, pointed
// tips, strips split behind the camera, neighbours on one pixel, a beam
// dropping its oldest point, and a thunder ball's bolt count.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/engine/lightning.h"
#include "effects/engine/screen_context.h"

namespace {

// An identity view-projection: clip = (x, y, z, 1), z below 0 behind.
class LightningTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        // The screen context is one global object, so its values go in after the base SetUp has
        // run, and TearDown puts a default-built context back; otherwise this scale and matrix
        // would leak into the next test.
        effect_pictures_test_t::SetUp();
        ScreenContext::context_t& c = ScreenContext::Context();
        c.view_projection = platform::math::matrix_t::identity();
        c.scale = 10;
        c.half_width = 100;
        c.half_height = 100;
        c.offset_x = 1;
        c.offset_y = 1;
    }
    void TearDown() override {
        ScreenContext::Context() = ScreenContext::context_t{};
        effect_pictures_test_t::TearDown();
    }
    // Counts the registered effects that are a T or derived from it: dynamic_cast gives null for
    // every other entry.
    template <class T>
    static std::size_t registered() {
        std::size_t n = 0;
        for (CEffect* e : Effects().entries)
            if (dynamic_cast<T*>(e)) ++n;
        return n;
    }
};

// A straight, evenly spaced path of length 10 along x, so that expected points can be worked out
// by hand.
constexpr float a[3] = {0, 0, 0}, b[3] = {5, 0, 0}, c[3] = {10, 0, 0};

TEST_F(LightningTest, SegmentsAreClampedAndTheAutomaticCountNeverDividesBadly) {
    auto* bolt = new CEffectThunder(a, b, c, 0.5f, 0, 0);
    for (const auto& [given, built] : {std::pair{0, 1}, std::pair{40, 32}, std::pair{-3, 1}, std::pair{7, 7}}) {
        // Set anew on each pass, because Regenerate writes the clamped count (1 to 32) back into
        // segments: 0 and -3 become 1, 40 becomes 32, and 7 stays.
        bolt->segments = given;
        EXPECT_TRUE(bolt->Regenerate());
        EXPECT_EQ(bolt->segments, built);
        EXPECT_EQ(bolt->built_segments, built);
    }
    delete bolt;
    EXPECT_EQ(AutomaticSegments(10, 0.5f), 4);
    EXPECT_EQ(AutomaticSegments(10, 0), 1) << "width 0";
    EXPECT_EQ(AutomaticSegments(0, 0), 1) << "0 / 0";
    // The quotient 1e60 is beyond a float's range but must still give the upper limit, while width
    // 0 above gives 1. The limit has to apply before any conversion to int, which is undefined for
    // such a value.
    EXPECT_EQ(AutomaticSegments(1e30f, 1e-30f), 32);
    auto* thin = new ::CLightningVolt(a, b, c, 0, 0, 0, 1.0);
    EXPECT_EQ(thin->segments, 1);
    EXPECT_EQ(thin->jitter, 0);
    delete thin;
}

TEST_F(LightningTest, AVoltTakesItsJitterAndSegmentsFromItsPath) {
    auto* volt = new ::CLightningVolt(a, b, c, 0.5f, 0, 0, 1.0);
    EXPECT_FLOAT_EQ(volt->jitter, 0.5f);
    EXPECT_EQ(volt->segments, 4);
    // The visible range ends at the last segment, so a volt shows its whole path at once, unlike a
    // run.
    EXPECT_EQ(volt->draw_to, 4);
    // The base points of a straight path lie on it; the bolt's ends are its
    // ends and its inner points within the jitter.
    for (int i = 0; i <= 4; ++i) EXPECT_NEAR(volt->base_points[i][0], 2.5f * float(i), 1e-5f);
    EXPECT_EQ(volt->bolt_points[0][0], 0);
    EXPECT_EQ(volt->bolt_points[4][0], 10);
    for (int i = 1; i < 4; ++i) {
        // The path has y and z of 0, so the bolt's own y and z are already offsets; only x needs
        // its base point subtracted. The jitter limits the length of the whole 3D offset, not each
        // axis.
        const float dx = volt->bolt_points[i][0] - volt->base_points[i][0];
        const float dy = volt->bolt_points[i][1], dz = volt->bolt_points[i][2];
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 0.5f + 1e-5f);
    }
    volt->time = 0.5;
    EXPECT_TRUE(volt->Update(0));
    // Half of the one-second life is left: 255 x 0.5 = 127.5, cut to 127.
    EXPECT_EQ(volt->edge_color >> 24, 127u);
    volt->time = 0.9;
    EXPECT_TRUE(volt->Update(0));
    EXPECT_EQ(volt->interval, 0) << "frozen for its last fifth";
    volt->time = 1.01;
    EXPECT_FALSE(volt->Update(0.01));
    delete volt;
}

TEST_F(LightningTest, ARunShowsItsStretchRunningAlongThePath) {
    CLightningRun* run = MakeLightningRun(u"thunder_00", a, b, c, 0.5f, 0, 8, 1.0, 0.25f);
    EXPECT_EQ(run->pointed_tips, 1);
    run->time = 0;
    EXPECT_TRUE(run->Update(0));
    EXPECT_TRUE(run->RibbonNodes().empty()) << "nothing at time 0";
    run->time = 0.5;
    EXPECT_TRUE(run->Update(0));
    // At half the life the quarter-long stretch covers 0.375 to 0.625 of the path. Over 8 segments
    // that is points 3 to 5, and both ends count, hence three nodes.
    EXPECT_EQ(run->draw_from, 3);  // 0.375 n
    EXPECT_EQ(run->draw_to, 5);    // 0.625 n
    std::vector<ribbon_node_t> nodes = run->RibbonNodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_TRUE(nodes.front().tip);
    EXPECT_FALSE(nodes[1].tip);
    EXPECT_TRUE(nodes.back().tip);
    EXPECT_EQ(nodes.front().color, run->tip_color);
    // One segment spans the full height of the picture's rectangle.
    EXPECT_FLOAT_EQ(nodes[1].v - nodes[0].v, run->rect[3] - run->rect[1]);
    // Tips sit on their point, with u in the middle of the rectangle. (In
    // front of the camera whatever the jitter.)
    for (ribbon_node_t& node : nodes) node.position[2] += 2;
    const auto strips = BuildRibbonStrips(nodes);
    ASSERT_EQ(strips.size(), 1u);
    // Two vertices a node, also for a tip, whose two vertices coincide.
    ASSERT_EQ(strips[0].size(), 6u);
    EXPECT_EQ(strips[0][0].x, strips[0][1].x);
    EXPECT_EQ(strips[0][0].y, strips[0][1].y);
    EXPECT_FLOAT_EQ(strips[0][0].u, 0.125f);
    EXPECT_NE(strips[0][2].y, strips[0][3].y) << "the middle point has width";
    run->time = 1.01;
    EXPECT_FALSE(run->Update(0.01));
    delete run;
}

TEST_F(LightningTest, APointBehindTheCameraSplitsTheRibbon) {
    std::vector<ribbon_node_t> nodes;
    for (int i = 0; i < 5; ++i) {
        // Only point 2 has a negative z, so the ribbon breaks into points 0 and 1 and points 3 and
        // 4.
        ribbon_node_t n{{float(i) * 0.1f, 0, i == 2 ? -1.0f : 0.5f}, 0xFFFFFFFFu, 1, 0, 1, float(i)};
        nodes.push_back(n);
    }
    const auto strips = BuildRibbonStrips(nodes);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].size(), 4u);  // 2 points: 2 triangles
    EXPECT_EQ(strips[1].size(), 4u);
    // Along x on screen, the sides stand apart in y by twice scale x width.
    EXPECT_FLOAT_EQ(std::abs(strips[0][0].y - strips[0][1].y), 20);
    // With points 2 and 3 behind the camera, point 4 is left alone and cannot form a triangle.
    nodes[3].position[2] = -1;
    EXPECT_EQ(BuildRibbonStrips(nodes).size(), 1u) << "a strip of one point is dropped";
}

TEST_F(LightningTest, NeighboursOnOnePixelGiveNoNaN) {
    // Three identical nodes have no direction between them on screen, and normalising that zero
    // vector would divide 0 by 0. The strip must be kept, with finite vertices.
    std::vector<ribbon_node_t> nodes(3, ribbon_node_t{{0.2f, 0.2f, 0.5f}, 0xFFFFFFFFu, 1, 0, 1, 0});
    const auto strips = BuildRibbonStrips(nodes);
    ASSERT_EQ(strips.size(), 1u);
    for (const screen_vertex_t& v : strips[0]) {
        EXPECT_TRUE(std::isfinite(v.x));
        EXPECT_TRUE(std::isfinite(v.y));
    }
}

TEST_F(LightningTest, TheHundredAndThirtiethBeamPointDropsTheFirst) {
    auto* beam = new CEffectBeam(0xFF8080FFu, true, 0.5f, 0, 1.0);
    for (int i = 0; i < CEffectBeam::max_points; ++i) {
        const float p[3] = {float(i), 0, 0};
        beam->AddPoint(p);
        // Distinct ages act as labels: after the shift they show which point landed in which slot.
        beam->ages[i] = 0.001 * i;
    }
    EXPECT_EQ(beam->last_index, 128);
    EXPECT_FLOAT_EQ(beam->lengths[1], 1.0f) << "distance 1 x (1 - 0) / (2 x 0.5)";
    // Saved before the next AddPoint moves the entries down.
    const float lengths_2 = beam->lengths[2];
    const float p[3] = {129, 0, 0};
    beam->AddPoint(p);
    EXPECT_EQ(beam->last_index, 128);
    EXPECT_EQ(beam->points[0][0], 1);
    EXPECT_EQ(beam->points[128][0], 129);
    EXPECT_DOUBLE_EQ(beam->ages[0], 0.001);
    EXPECT_DOUBLE_EQ(beam->ages[128], 0);
    // Lengths are running totals that move down with their points. They are not counted again from
    // the new first point, which would make this 1 instead of the old second total.
    EXPECT_FLOAT_EQ(beam->lengths[1], lengths_2);
    EXPECT_FLOAT_EQ(beam->lengths[128], beam->lengths[127] + 1);
    const float q[3] = {131, 0, 0};
    beam->MoveLastPoint(q);
    // Measured from the previous point, now at x = 128: 131 - 128 = 3, not from the moved point's
    // old place at 129.
    EXPECT_FLOAT_EQ(beam->lengths[128], beam->lengths[127] + 3);
    // Ageing: every point reaches the lifetime, and the beam ends.
    beam->time = 2;
    EXPECT_FALSE(beam->Update(2));
    EXPECT_EQ(beam->all_expired, 1);
    delete beam;
}

TEST_F(LightningTest, ABeamNarrowsOrFadesWithAge) {
    // The second argument picks the way of ageing: false narrows the ribbon at full colour, true
    // fades its alpha at full width.
    auto* narrowing = new CEffectBeam(0xFF8080FFu, false, 2, 0, 1.0);
    auto* fading = new CEffectBeam(0xFF8080FFu, true, 2, 0, 1.0);
    for (CEffectBeam* beam : {narrowing, fading}) {
        const float p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0};
        beam->AddPoint(p0);
        beam->AddPoint(p1);
        // Set after AddPoint, which starts a point at age 0. The node follows its own age and not
        // the beam's time of 1.5: a quarter of the life is left, so the half width is 2 x 0.25 =
        // 0.5, or the alpha 255 x 0.25 = 63.75, cut to 63.
        beam->ages[0] = 0.75;
        beam->time = 1.5;
    }
    EXPECT_FLOAT_EQ(narrowing->RibbonNodes()[0].half_width, 0.5f);
    EXPECT_EQ(narrowing->RibbonNodes()[0].color, 0xFF8080FFu);
    EXPECT_EQ(fading->RibbonNodes()[0].half_width, 2);
    EXPECT_EQ(fading->RibbonNodes()[0].color >> 24, 63u) << "1 - 0.75 of 255";
    delete narrowing;
    delete fading;
}

TEST_F(LightningTest, AThunderBallOfOneSecondThrowsThirtyFiveBolts) {
    const float centre[3] = {0, 0, 0};
    CThunderBall* ball = MakeThunderBall(0, 1.0, centre, 18, 1);
    EXPECT_FLOAT_EQ(ball->unit, 1);
    bool alive = true;
    int steps = 0;
    // The limit of 1000 makes a ball that never ends fail the test instead of hanging it.
    for (; alive && steps < 1000; ++steps) {
        // The caller advances the clock before Update. A step of 16.7 ms is longer than a 15 ms
        // tick, so some steps have to catch up with two ticks.
        ball->time += 1.0 / 60;
        alive = ball->Update(1.0 / 60);
    }
    EXPECT_FALSE(alive);
    EXPECT_EQ(ball->bolts_thrown, 35);
    // Only the ball is updated in the loop, so the bolts never age and all of them are still
    // registered to be counted.
    EXPECT_EQ(registered<::CLightningVolt>(), 35u);
    EXPECT_LT(steps, 60) << "a tick every 15 ms, several in a step";
    delete ball;
}

}  // namespace
