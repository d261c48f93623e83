// The HUD viewer base: animated values, the viewer over a unit with a fake
// camera and a fake view unit, the corner image's slides and fades, and the
// widget property setters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "battle/hud/property_setters.h"
#include "battle/hud/viewer_base.h"
#include "battle/presentation/view_unit.h"
#include "battle_hud/still_unit.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/screens/offset_matrix.h"

namespace {

namespace UI = orvik::UI;
namespace math = platform::math;
using math::vector3_t;

// The tests drive HUD objects through explicit time steps and compare exact places, opacities and
// change counts. Scene tests share one core: step() walks its advancers with a chosen elapsed time
// and running flag, which moves the viewers and the corner image. A viewer reads its unit's place
// and the global view record, so a test changes one of them, steps, and looks at what was shown.
// The corner image stays while a token is held, then slides out; tests reach it through a global
// weak pointer. Step counts below rest on this step of about 0.017 s.
constexpr double step_seconds = 1.0 / 59.0;

// --- animated values -----------------------------------------------------------

TEST(AnimatedValue, AFreshOrJumpedValueIsMarkedAndSettlesInOneAdvance) {
    // A fresh value is already at its target, with progress a hair under one. The mark is an exact
    // double just below 1.0, so plain equality can test for it.
    UI::animated_value<float> f(3.0f);
    UI::animated_value<double> d(2.5);
    UI::animated_value<UI::float_pair_t> p({1.0f, 2.0f});
    EXPECT_EQ(f.progress, 0.9999999999999998);
    EXPECT_EQ(d.progress, 0.9999999999999998);
    EXPECT_EQ(p.progress, 0.9999999999999998);
    EXPECT_EQ(f.easing, 31);
    EXPECT_EQ(f.duration, 0.0);
    EXPECT_EQ(p.current, (UI::float_pair_t{1.0f, 2.0f}));

    // The mark settles even in a step of no time, once.
    EXPECT_TRUE(d.advance(0.0));
    EXPECT_EQ(d.progress, 1.0);
    EXPECT_EQ(d.current, 2.5);
    EXPECT_FALSE(d.advance(0.0));
    EXPECT_FALSE(d.advance(0.5));

    // A set without time jumps.
    d.set(7.0, 0.0, 8);
    // The jump puts 7 in current at once and keeps the old value in from. The requested curve 8
    // gives way to the 31 of a fresh value, and the mark is back so that the next advance reports
    // the change one time.
    EXPECT_EQ(d.current, 7.0);
    EXPECT_EQ(d.from, 2.5);
    EXPECT_EQ(d.progress, 0.9999999999999998);
    EXPECT_EQ(d.easing, 31);
    EXPECT_TRUE(d.advance(0.1));
    EXPECT_EQ(d.progress, 1.0);
    EXPECT_EQ(d.current, 7.0);
}

TEST(AnimatedValue, EasesFromWhereItIsAlongTheCurve) {
    UI::animated_value<double> d(0.0);
    // Half the duration gives t = 0.5, so the value is 1 + (-0.5)^3 = 0.875 of the way from 0 to
    // 100.
    d.set(100.0, 1.0, 8);  // 1 + (t - 1)^3
    EXPECT_EQ(d.progress, 0.0);
    EXPECT_FALSE(d.advance(0.0)) << "a running value does not move without time";
    EXPECT_TRUE(d.advance(0.5));
    EXPECT_DOUBLE_EQ(d.current, 87.5);
    // A new target starts from the current value, not the old target.
    d.set(0.0, 2.0, 0);
    // One second of the two is half way, and curve 0 is a straight line: 87.5 × 0.5 = 43.75.
    EXPECT_DOUBLE_EQ(d.from, 87.5);
    EXPECT_TRUE(d.advance(1.0));
    EXPECT_DOUBLE_EQ(d.current, 43.75);
    // Five more seconds would take progress to 0.5 + 2.5 = 3. Without the cap the value would run
    // past its target.
    EXPECT_TRUE(d.advance(5.0));
    EXPECT_EQ(d.progress, 1.0) << "progress is capped";
    EXPECT_EQ(d.current, 0.0);
    EXPECT_FALSE(d.advance(1.0));

    UI::animated_value<UI::float_pair_t> p({0.0f, 10.0f});
    // Both members share one progress: at a quarter, 0 to 10 gives 2.5 and 10 to 0 gives 7.5.
    p.set({10.0f, 0.0f}, 1.0, 0);
    EXPECT_TRUE(p.advance(0.25));
    EXPECT_EQ(p.current, (UI::float_pair_t{2.5f, 7.5f}));

    // Equal ends hold the value exactly, whatever the curve says.
    UI::animated_value<float> f(0.3f);
    // Blending 0.3 with itself could round to a neighbouring float. advance() still returns true
    // here, because it reports that progress moved and not that the value differs.
    f.set(0.3f, 1.0, 17);
    EXPECT_TRUE(f.advance(0.4));
    EXPECT_EQ(f.current, 0.3f);
}

TEST(OffsetMatrix, TheOriginIsTheSharedIdentity) {
    // Both sides are pointers, so this compares the object and not the numbers in it. A caller can
    // test for "no offset" by pointer alone.
    EXPECT_EQ(UI::make_offset_matrix(0.0f, 0.0f), orvik::transform::identity());
    const auto moved = UI::make_offset_matrix(3.0f, -4.0f);
    ASSERT_NE(moved, orvik::transform::identity());
    EXPECT_EQ(moved->m[3][0], 3.0f);
    EXPECT_EQ(moved->m[3][1], -4.0f);
    EXPECT_EQ(moved->m[3][2], 0.0f);
}

// --- property setters ----------------------------------------------------------

TEST(PropertySetters, ASetterAdvancesItsStampOncePerRealChange) {
    using namespace orvik::widget;
    auto text = orvik::pre_shared::make_shared<font_text_t>(20u, vector2_t{0, 0}, 0xFFFFFFFFu, 1.0);
    auto image = orvik::pre_shared::make_shared<image_box_t>(-1, vector2_t{0, 0}, 1.0f, true, 1.0);
    auto gauge = orvik::pre_shared::make_shared<image_gauge_t>(-1, directional_t::right, vector2_t{0, 0}, 1.0f,
                                                               true, 1.0);
    // One row pairs a setter with the stamp it must move. The stamp is a pointer into the widget,
    // so it reads the live count and the widget has to outlive the row.
    struct row_t {
        const char* name;
        std::function<void()> set;
        const std::int32_t* stamp;
    };
    const row_t rows[] = {
        {"text alpha", [&] { set_text_alpha(*text, 0.5); }, &text->color_stamp},
        {"text alignment", [&] { set_text_alignment(*text, 1, -1); }, &text->content_stamp},
        {"gauge alpha", [&] { set_gauge_alpha(*gauge, 0.25); }, &gauge->color_stamp},
        {"image scale", [&] { set_image_scale(*image, 0.5f); }, &image->geometry_stamp},
        {"image alpha", [&] { set_image_alpha(*image, 0.75); }, &image->color_stamp},
    };
    for (const row_t& row : rows) {
        const std::int32_t before = *row.stamp;
        // The second call passes the value already set. A setter that counted calls instead of
        // changes would end at +2.
        row.set();
        row.set();
        EXPECT_EQ(*row.stamp, before + 1) << row.name;
    }
    EXPECT_EQ(text->get_alpha(), 0.5);
    EXPECT_EQ(text->get_align_x(), 1);
    EXPECT_EQ(text->get_align_y(), -1);
    EXPECT_EQ(image->get_scale(), (vector2_t{0.5f, 0.5f}));
    // Equal addresses show that the setter returns the widget it was given and not a copy.
    EXPECT_EQ(&set_image_alpha(*image, 0.1), image.get()) << "setters chain";
    EXPECT_EQ(make_line_parameter(2.5), (line_parameter_t{2.5, -1}));
}

// One entry is left whatever came in: an empty list gains a zero, a longer one loses its tail. A
// caller can read the first entry afterwards without a size check.
TEST(KeepOne, LeavesExactlyTheFirstEntry) {
    std::vector<std::int64_t> none;
    UI::keep_one(none);
    EXPECT_EQ(none, (std::vector<std::int64_t>{0}));
    std::vector<std::int64_t> three{7, 8, 9};
    UI::keep_one(three);
    EXPECT_EQ(three, (std::vector<std::int64_t>{7}));
    std::vector<std::int64_t> one{5};
    UI::keep_one(one);
    EXPECT_EQ(one, (std::vector<std::int64_t>{5}));
}

// --- scenes with a fake camera -------------------------------------------------

// A unit that stands where the test puts it.
using fake_unit_t = battle_hud_test::still_unit_t;

struct shown_t {
    math::vector2_t head;
    float scale, depth;
};

// Records what the base asks to be drawn while the base's own projection still runs. node_t is a
// virtual base, so this most derived class has to construct it. pre_shared::make_shared supplies
// the leading self argument, which is why tests pass the unit and the height alone.
class recording_viewer_t final : public UI::unit_with_any_viewer_t {
public:
    recording_viewer_t(const std::shared_ptr<recording_viewer_t>& self,
                       const std::shared_ptr<orvik::Battle::Unit::unit_world_i>& unit, float height)
        : orvik::UpdateV2::node_t(self), unit_with_any_viewer_t(self, unit, height) {}
    void show(const math::vector2_t& head, float scale, float depth) override { shows.push_back({head, scale, depth}); }
    void hide() override { ++hides; }

    std::vector<shown_t> shows;
    int hides = 0;
};

// Keeps the base's own show() and hide(), so the tests see the real group change.
class group_viewer_t final : public UI::unit_with_group_viewer_t {
public:
    group_viewer_t(const std::shared_ptr<group_viewer_t>& self,
                   const std::shared_ptr<orvik::Battle::Unit::unit_world_i>& unit)
        : orvik::UpdateV2::node_t(self), unit_with_group_viewer_t(self, unit, 1.0f) {}
};

class HudSceneTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        GameViewportRect = game_viewport_t();
        // An image left by an earlier test would be shared by the next hold, with its old corner
        // and progress.
        UI::corner_image().reset();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        // A camera that maps world (x, y) by a tenth to the screen's -1..1
        // and world z straight to the depth, so depths are exact.
        auto& record = orvik::graphic::view_context();
        record.screen.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        math::matrix_t m;
        m.m[0][0] = 0.1f;
        m.m[1][1] = 0.1f;
        m.m[2][2] = 1.0f;
        m.m[3][3] = 1.0f;
        record.screen.combined = m;
        // Viewers react to the generation and not to the matrix, so it goes up once the record is
        // complete.
        move_camera();
    }
    void TearDown() override {
        UI::corner_image().reset();
        // The suicider container owns images that are still up, so it is emptied while the core is
        // alive and before the base fixture goes down.
        core->suiciders().drain();
        core.reset();
        scene_test_t::TearDown();
    }

    // What the view record does when the camera or the viewport changed.
    static void move_camera() {
        // Counting up from -1 goes to 1, so the increment does not land on zero.
        auto& g = orvik::graphic::view_context().generation;
        g = g == -1 ? 1 : g + 1;
    }
    // Runs one frame of the advancers. A paused frame still carries its elapsed time, so a pause
    // test shows that the running flag stops the motion and not a step of zero length.
    void step(double seconds = step_seconds, bool running = true) {
        orvik::inputter::state_t s;
        s.running = running;
        s.elapsed = seconds;
        core->advancers().walk_sorted(s);
    }
    void steps(int n, double seconds = step_seconds) {
        for (int i = 0; i < n; ++i) step(seconds);
    }

    std::shared_ptr<olib_test::test_core_t> core;
};

// The depth decides: strictly inside (0, 1) shows, the planes and beyond hide.
TEST_F(HudSceneTest, ProjectionTableShowsOnlyBetweenTheDepthPlanes) {
    // World z is the depth unchanged, so 0 and 1 lie exactly on the planes and both must hide.
    const std::pair<float, bool> rows[] = {{-0.5f, false}, {0.0f, false}, {0.5f, true}, {1.0f, false}, {1.5f, false}};
    for (const auto& [z, shown] : rows) {
        // A new viewer per row starts with its counts at zero. One that begins out of range gets a
        // hide() in its first step although it was never shown.
        auto unit = std::make_shared<fake_unit_t>(0x31000007);
        unit->raised = {0.0f, 0.0f, z};
        auto viewer = orvik::pre_shared::make_shared<recording_viewer_t>(unit, 0.5f);
        step();
        EXPECT_EQ(viewer->shows.size(), shown ? 1u : 0u) << z;
        EXPECT_EQ(viewer->hides, shown ? 0 : 1) << z;
        if (shown) {
            EXPECT_FLOAT_EQ(viewer->shows[0].depth, z);
            EXPECT_EQ(viewer->unit_key, 0x31000007);
        }
    }
}

TEST_F(HudSceneTest, AViewerProjectsAgainOnlyWhenTheCameraOrTheUnitMoved) {
    auto unit = std::make_shared<fake_unit_t>(0x31000007);
    unit->raised = {5.0f, 0.0f, 0.5f};
    auto viewer = orvik::pre_shared::make_shared<recording_viewer_t>(unit, 0.5f);
    // The offset is written straight into the anchor, so invalidate() is called to have the head
    // worked out with it.
    viewer->anchor.offset_y = 2.0f;  // a figure two units high
    viewer->anchor.invalidate();
    step();
    ASSERT_EQ(viewer->shows.size(), 1u);
    // x: (0.5 + 1) × 640; one unit up covers 36 pixels, the head sits
    // 0.64 × 36 × 2 × 0.5 = 23.04 above: 336.96, whole pixels.
    EXPECT_EQ(viewer->shows[0].head.x, 960.0f);
    // World zero is the middle row, 360, so the head is at 360 - 23.04, rounded to the nearest
    // pixel.
    EXPECT_EQ(viewer->shows[0].head.y, 337.0f);
    EXPECT_FLOAT_EQ(viewer->shows[0].scale, 0.64f) << "0.01 of 64 pixels per unit";

    steps(3);
    EXPECT_EQ(viewer->shows.size(), 1u) << "a still camera over a still unit shows nothing more";

    // The paused step must not lose this move: the next running step picks it up, at (-0.5 + 1) ×
    // 640 = 320.
    unit->raised = {-5.0f, 0.0f, 0.5f};
    step(step_seconds, false);
    EXPECT_EQ(viewer->shows.size(), 1u) << "a paused step does not follow the unit";
    step();
    ASSERT_EQ(viewer->shows.size(), 2u);
    EXPECT_EQ(viewer->shows[1].head.x, 320.0f);

    // The matrix is unchanged, so the new generation alone causes the third show.
    move_camera();
    step(step_seconds, false);
    EXPECT_EQ(viewer->shows.size(), 3u) << "visibility follows the camera in every step";

    // Behind the camera it hides, and shows again once back inside.
    unit->raised = {-5.0f, 0.0f, -1.0f};
    step();
    EXPECT_EQ(viewer->hides, 1);
    unit->raised = {-5.0f, 0.0f, 0.25f};
    step();
    EXPECT_EQ(viewer->shows.size(), 4u);
}

// A unit that went away leaves its viewer at the last place it was seen.
TEST_F(HudSceneTest, AViewerWhoseUnitIsGoneKeepsItsLastProjection) {
    auto unit = std::make_shared<fake_unit_t>(0x31000007);
    unit->raised = {2.0f, 1.0f, 0.5f};
    auto viewer = orvik::pre_shared::make_shared<recording_viewer_t>(unit, 0.5f);
    step();
    ASSERT_EQ(viewer->shows.size(), 1u);
    // The viewer holds its unit weakly, so dropping the test's pointer ends the unit while the
    // viewer lives on.
    unit.reset();
    EXPECT_TRUE(viewer->view_unit.expired());
    // This step finds neither a unit nor a moved camera and shows nothing. The second show comes
    // from move_camera() and the stored world point; the matrix is the same, so the pixels match
    // the first.
    step();
    move_camera();
    step();
    ASSERT_EQ(viewer->shows.size(), 2u);
    EXPECT_EQ(viewer->shows[1].head.x, viewer->shows[0].head.x);
    EXPECT_EQ(viewer->shows[1].head.y, viewer->shows[0].head.y);
    EXPECT_EQ(viewer->anchor.world_point.x, 2.0f);
}

TEST_F(HudSceneTest, AViewerFollowsTheFigureAcrossTheGroundOnlyWhenAsked) {
    auto unit = std::make_shared<fake_unit_t>(0x31000007);
    // Cell and figure differ on all three axes, so each checked axis tells which of the two it
    // came from.
    unit->raised = {0.0f, 1.0f, 0.5f};
    unit->figure = {3.0f, 4.0f, 0.25f};
    auto viewer = orvik::pre_shared::make_shared<recording_viewer_t>(unit, 0.5f);
    step();
    EXPECT_EQ(viewer->anchor.world_point.x, 0.0f);
    // The switch works on a live viewer: the next step takes x and z from the figure and y from
    // the cell, and the moved anchor is shown without a camera change.
    viewer->follow_puppet = 1;
    step();
    EXPECT_EQ(viewer->anchor.world_point.x, 3.0f);
    EXPECT_EQ(viewer->anchor.world_point.y, 1.0f) << "the height stays the cell's";
    EXPECT_EQ(viewer->anchor.world_point.z, 0.25f);
    EXPECT_EQ(viewer->shows.size(), 2u);
}

TEST_F(HudSceneTest, AGroupViewerCarriesItsGroupToTheHead) {
    auto unit = std::make_shared<fake_unit_t>(0x31000007);
    unit->raised = {0.0f, 0.0f, 0.5f};
    auto viewer = orvik::pre_shared::make_shared<group_viewer_t>(unit);
    ASSERT_TRUE(viewer->group);
    EXPECT_EQ(viewer->group->opacity(), 0.0) << "made hidden";
    EXPECT_EQ(viewer->group->priority(), 0);
    EXPECT_TRUE(viewer->group->attached());
    viewer->group_scale = 2.0f;
    step();
    EXPECT_EQ(viewer->group->opacity(), 1.0);
    EXPECT_EQ(viewer->group->depth(), 0.5f);
    const auto& m = viewer->group->bone().transform;
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->m[0][0], 1.28f) << "0.64 × group scale 2";
    // The unit stands at the world origin, which lands in the middle of the screen, half of 1280
    // and half of 720.
    EXPECT_EQ(m->m[3][0], 640.0f);
    EXPECT_EQ(m->m[3][1], 360.0f);

    // Unit scale at the origin leaves the transform the identity.
    viewer->group_scale = 1.0f;
    viewer->hide();
    EXPECT_EQ(viewer->group->opacity(), 0.0);
    // Called directly to give a scale of 1 at pixel (0, 0). The group must then hold the shared
    // identity itself, not an equal matrix.
    viewer->show({0.0f, 0.0f}, 1.0f, 0.5f);
    EXPECT_EQ(viewer->group->bone().transform, orvik::transform::identity());
}

// --- the corner image ----------------------------------------------------------

struct corner_row_t {
    // Side 0 is the top left corner and side 1 the top right. The image rests 64 pixels inside the
    // edge and leaves to 64 pixels outside, so side 1 has x = 1280 - 64 = 1216 and 1280 + 64 =
    // 1344.
    std::int32_t side;
    float leave_x, leave_y, enter_x, enter_y;
};

TEST_F(HudSceneTest, TheCornerImageSlidesInAndOutOfItsCornerInAFifthOfASecond) {
    const corner_row_t rows[] = {{0, -64.0f, -64.0f, 64.0f, 64.0f}, {1, 1344.0f, -64.0f, 1216.0f, 64.0f}};
    for (const corner_row_t& row : rows) {
        // The image of the row before must be gone by now, or this hold would get that image and
        // its corner.
        std::shared_ptr<std::int32_t> token = UI::hold_corner_image(row.side);
        ASSERT_TRUE(token);
        std::shared_ptr<UI::SIMPLE_IMAGE::enter_leave_image_t> image = UI::corner_image().lock();
        ASSERT_TRUE(image) << row.side;
        EXPECT_TRUE(image->placed_at(row.leave_x, row.leave_y)) << "starts outside the screen";
        EXPECT_EQ(image->group->priority(), 0x7FFE8072);
        ASSERT_EQ(image->children.size(), 1u);
        const auto* picture = dynamic_cast<const orvik::widget::image_box_t*>(image->children[0].get());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->get_scale(), (orvik::widget::vector2_t{0.5f, 0.5f}));
        EXPECT_TRUE(picture->get_round());

        step(0.1);  // half way along 1 + (t - 1)^3: 0.875 of the way
        // For side 0 this is -64 + 128 × 0.875 = 48 on both axes.
        EXPECT_TRUE(image->placed_at(row.leave_x + (row.enter_x - row.leave_x) * 0.875f,
                                     row.leave_y + (row.enter_y - row.leave_y) * 0.875f));
        step(0.1);
        EXPECT_TRUE(image->placed_at(row.enter_x, row.enter_y)) << row.side;
        step(0.1);
        EXPECT_TRUE(image->placed_at(row.enter_x, row.enter_y));

        // Dropping the token starts the way out.
        token.reset();
        image.reset();
        step(0.1);  // linear out
        image = UI::corner_image().lock();
        ASSERT_TRUE(image);
        // Half of 0.2 s on a straight line is the midpoint: (0, 0) for side 0 and (1280, 0) for
        // side 1.
        EXPECT_TRUE(image->placed_at((row.enter_x + row.leave_x) / 2, (row.enter_y + row.leave_y) / 2));
        // This lock has to go before the last step, or the test itself would keep the image alive.
        image.reset();
        step(0.1);
        EXPECT_TRUE(UI::corner_image().expired()) << "gone once out";
    }
}

TEST_F(HudSceneTest, TwoHoldsShareOneTokenAndTheFirstCorner) {
    std::shared_ptr<std::int32_t> first = UI::hold_corner_image(0);
    // Twenty steps are about 0.34 s, well past the slide of 0.2 s.
    steps(20);
    std::shared_ptr<std::int32_t> second = UI::hold_corner_image(1);
    // The second hold finds the image up and gets its token; the side it asks for is ignored.
    EXPECT_EQ(first, second);
    steps(20);
    EXPECT_TRUE(UI::corner_image().lock()->placed_at(64.0f, 64.0f));

    // A hold during the way out makes a second image that slides in.
    first.reset();
    // Both copies have to go, because the image stays while one of them is held.
    second.reset();
    step(0.1);
    // Copied now, because the next hold points the global pointer at the new image.
    std::weak_ptr<UI::SIMPLE_IMAGE::enter_leave_image_t> leaving = UI::corner_image();
    std::shared_ptr<std::int32_t> again = UI::hold_corner_image(1);
    EXPECT_NE(UI::corner_image().lock(), leaving.lock());
    // 0.2 s is a full slide for the new image and more than the half the old one still had to go.
    step(0.2);
    EXPECT_TRUE(leaving.expired());
    EXPECT_TRUE(UI::corner_image().lock()->placed_at(1216.0f, 64.0f));
}

TEST_F(HudSceneTest, TheHideTokenFadesOnlyWhenHeldPastATenthOfASecond) {
    EXPECT_EQ(UI::hide_corner_image(), nullptr) << "no image, nothing to hide";
    std::shared_ptr<std::int32_t> token = UI::hold_corner_image(1);
    // 15 steps are about 0.25 s, so the slide is over and what follows is the fade alone.
    steps(15);
    auto image = UI::corner_image().lock();
    ASSERT_TRUE(image);

    {
        // The token lives in this block, so leaving the block drops it about 0.015 s before the
        // delay is up.
        std::shared_ptr<std::int32_t> hide = UI::hide_corner_image();
        ASSERT_TRUE(hide);
        EXPECT_EQ(UI::hide_corner_image(), hide) << "one token while held";
        steps(5);  // 0.085 s
        EXPECT_EQ(image->group->opacity(), 1.0);
    }
    steps(30);
    EXPECT_EQ(image->group->opacity(), 1.0) << "dropped in time: no fade at all";

    // The delay counts from the start again: the 0.085 s of the first hold are not added, or the
    // fade would begin within the next seven steps.
    std::shared_ptr<std::int32_t> hide = UI::hide_corner_image();
    steps(7);  // the delay: 7 steps take the timer past 1.0333
    EXPECT_EQ(image->group->opacity(), 1.0);
    step();
    EXPECT_LT(image->group->opacity(), 1.0);
    // The eighth step began the fade, so these nine make ten fading steps, about 0.17 s. Opacity
    // stops at zero.
    steps(9);  // 0.15 s of fading in all
    EXPECT_EQ(image->group->opacity(), 0.0);
    EXPECT_TRUE(image->placed_at(1216.0f, 64.0f)) << "the fade leaves the place alone";
    hide.reset();
    // Five steps are about 0.085 s, a little over half of the way back.
    steps(5);
    EXPECT_GT(image->group->opacity(), 0.0);
    EXPECT_LT(image->group->opacity(), 1.0);
    steps(5);
    EXPECT_EQ(image->group->opacity(), 1.0) << "back in over 0.15 s";
    EXPECT_EQ(image->hide_timer, 0.0);
}

TEST_F(HudSceneTest, AnImageWithoutALeavingSpeedLeavesAtItsEnteringSpeed) {
    // A token made by hand works like one from hold_corner_image(): dropping it sends the image
    // out.
    auto token = std::make_shared<std::int32_t>(0);
    std::weak_ptr<UI::SIMPLE_IMAGE::enter_leave_image_t> image =
        orvik::pre_shared::make_shared<UI::SIMPLE_IMAGE::enter_leave_image_t>(
            UI::SIMPLE_IMAGE::waypoint_t{0.0f, 0.0f, 0}, UI::SIMPLE_IMAGE::waypoint_t{100.0f, 0.0f, 0}, token, 5,
            2.0, std::numeric_limits<double>::quiet_NaN());
    ASSERT_FALSE(image.expired()) << "its suicider container owns it";
    // NaN stands for no leaving speed and is replaced by the entering speed. NaN is unequal even
    // to itself, so this check could not pass if it had been kept.
    EXPECT_EQ(image.lock()->leave_speed, 2.0);
    // Speed 2 covers the way in 1 / 2 = 0.5 s. The first waypoint is the resting place, the second
    // the one outside.
    step(0.5);
    EXPECT_TRUE(image.lock()->placed_at(0.0f, 0.0f));
    token.reset();
    // 0.25 s at speed 2 is half of the way from 0 to 100.
    step(0.25);
    EXPECT_TRUE(image.lock()->placed_at(50.0f, 0.0f));
    step(0.25);
    EXPECT_TRUE(image.expired());
}

TEST_F(HudSceneTest, APausedStepNeitherSlidesNorFades) {
    std::shared_ptr<std::int32_t> token = UI::hold_corner_image(0);
    // In a running step 0.1 s would be half of the slide. Place and progress both stay at the
    // start, so the time was not counted.
    step(0.1, false);
    EXPECT_TRUE(UI::corner_image().lock()->placed_at(-64.0f, -64.0f));
    EXPECT_EQ(UI::corner_image().lock()->progress, 0.0);
}

}  // namespace
