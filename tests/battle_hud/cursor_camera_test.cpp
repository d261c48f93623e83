// The battle camera as the map cursor steers it, on the 6 x 6 plain: turns
// that wrap and clamp, zoom steps and their limits, the eye options on a
// stick or the keys, the look-at point kept inside the field, and the
// screen points of cells and of the pointer.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cursor_fixture.h"

namespace {

using namespace cursor_test;
constexpr float pi = std::numbers::pi_v<float>;
constexpr float turn = 2.0f * pi;

enum { look_x, look_y, look_z, yaw, pitch, distance };

class CursorCameraTest : public cursor_test_t {
protected:
    void SetUp() override {
        cursor_test_t::SetUp();
        current() = {0, 0, 0, 1.0f, 0.7f, 100.0f};
        for (int i = 0; i < 6; ++i) block().current.camera_rates[i] = 0.25f;
    }
    // A context whose receiver answers can_start, so the shared part has an
    // active receiver.
    std::shared_ptr<Cursor::context_t> active(Cursor::action_t refused = static_cast<Cursor::action_t>(0)) {
        auto r = receiver("r");
        r->refused_action = refused;
        keep_receiver = r;
        return context_for(r);
    }
    static orvik::input_info::direction_t stick(float angle_degrees, float magnitude = 1.0f, int repeat = 2) {
        orvik::input_info::direction_t d;
        d.repeat = repeat;
        d.angle = angle_degrees * pi / 180.0f;
        d.magnitude = magnitude;
        return d;
    }

    std::shared_ptr<recorder_t> keep_receiver;
};

// The turn table: a yaw past a whole turn (or below 0) wraps and takes the
// current yaw with it; the pitch is clamped to 25..65 degrees; nothing to
// turn answers false and writes nothing.
TEST_F(CursorCameraTest, TurnsWrapTheYawAndClampThePitch) {
    struct row_t {
        float current_yaw, current_pitch, dx, dy, factor;
        bool result;
        float target_yaw, shifted_current_yaw, target_pitch;
        const char* what;
    };
    const row_t rows[] = {
        {6.0f, 0.7f, 1.0f, 0.0f, 0.5f, true, 6.5f - turn, 6.0f - turn, 0.0f, "past a whole turn"},
        {0.2f, 0.7f, -1.0f, 0.0f, 0.5f, true, 0.2f - 0.5f + turn, 0.2f + turn, 0.0f, "below zero"},
        {1.0f, 0.7f, 2.0f, 0.0f, 0.25f, true, 1.5f, 1.0f, 0.0f, "inside the turn"},
        {1.0f, 0.7f, 30.0f, 0.0f, 1.0f, true, 31.0f - 4.0f * turn, 1.0f - 4.0f * turn, 0.0f, "several turns at once"},
        {1.0f, 0.7f, 0.0f, 10.0f, 1.0f, true, 0.0f, 1.0f, Cursor::pitch_max, "pitch over 65 degrees"},
        {1.0f, 0.7f, 0.0f, -10.0f, 1.0f, true, 0.0f, 1.0f, Cursor::pitch_min, "pitch under 25 degrees"},
        {1.0f, Cursor::pitch_max, 0.0f, 1.0f, 1.0f, true, 0.0f, 1.0f, Cursor::pitch_max, "clamped where it was"},
        {1.0f, 0.7f, 0.0f, 0.0f, 1.0f, false, 0.0f, 1.0f, 0.0f, "nothing to turn"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        current().yaw = row.current_yaw;
        current().pitch = row.current_pitch;
        block().target_camera.reset();
        block().current.camera_rates[yaw] = block().current.camera_rates[pitch] = 0.25f;
        EXPECT_EQ(Cursor::rotate_camera(row.dx, row.dy, row.factor), row.result);
        EXPECT_NEAR(target().yaw, row.target_yaw, 1e-4f);
        EXPECT_NEAR(current().yaw, row.shifted_current_yaw, 1e-4f);
        EXPECT_NEAR(target().pitch, row.target_pitch, 1e-6f);
        EXPECT_FLOAT_EQ(current().pitch, row.current_pitch) << "the current pitch is the layer's to move";
        EXPECT_EQ(rate(yaw), row.dx != 0.0f ? Cursor::turn_rate : 0.25f);
        EXPECT_EQ(rate(pitch), row.dy != 0.0f ? Cursor::turn_rate : 0.25f);
        EXPECT_GE(target().yaw, 0.0f);
        EXPECT_LT(target().yaw, turn);
    }
}

// A zoom step scales with the square root of the distance and stays within
// 25..200; buttons zoom in by the amount and out by 2^(1/4) of it, times
// 1.1, and in and out together do nothing.
TEST_F(CursorCameraTest, ZoomStepsScaleWithTheDistanceAndStayInTheirLimits) {
    struct row_t {
        float distance, amount, factor;
        bool result;
        float target;
    };
    const row_t rows[] = {
        {100.0f, 2.0f, 1.1f, true, 122.0f},   {25.0f, -2.0f, 1.0f, true, 25.0f},
        {196.0f, 1.0f, 1.0f, true, 200.0f},   {81.0f, -1.0f, 0.5f, true, 76.5f},
        {100.0f, 0.0f, 1.0f, false, -1.0f},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.distance);
        current().distance = row.distance;
        block().target_camera = orvik::graphic::make_camera({0, 0, 0, 0, 0, -1.0f});
        block().current.camera_rates[distance] = 0.25f;
        EXPECT_EQ(Cursor::zoom_camera(row.amount, row.factor), row.result);
        EXPECT_FLOAT_EQ(target().distance, row.target);
        EXPECT_EQ(rate(distance), row.result ? Cursor::turn_rate : 0.25f);
        EXPECT_FLOAT_EQ(current().distance, row.distance);
    }

    auto c = active();
    auto& cursor = *c->shared;
    const auto buttons = [&](bool in, bool out, float amount) {
        current().distance = 100.0f;
        block().target_camera = orvik::graphic::make_camera({0, 0, 0, 0, 0, -1.0f});
        cursor.last_device = device::none;
        return Cursor::zoom_by_buttons(cursor, step, device::pad, in, out, amount);
    };
    EXPECT_TRUE(buttons(true, false, 1.0f));
    EXPECT_FLOAT_EQ(target().distance, 100.0f - 10.0f * 1.1f);
    EXPECT_EQ(cursor.last_device, device::pad);
    EXPECT_TRUE(buttons(false, true, 2.0f));
    EXPECT_FLOAT_EQ(target().distance, 100.0f + 10.0f * 2.0f * std::pow(2.0f, 0.25f) * 1.1f);
    EXPECT_FALSE(buttons(true, true, 1.0f));
    EXPECT_FLOAT_EQ(target().distance, -1.0f) << "in and out together";
    EXPECT_EQ(cursor.last_device, device::none);
    EXPECT_FALSE(buttons(false, false, 1.0f));

    c.reset();
    auto refusing = active(Cursor::action_zoom);
    EXPECT_FALSE(Cursor::zoom_by_buttons(*refusing->shared, step, device::key, true, false, 1.0f));
    EXPECT_FLOAT_EQ(target().distance, -1.0f) << "the receiver refused the zoom";
}

// A stick turns along the nearer axis with the snap; its four diagonal
// sectors do nothing; without the snap it turns both ways. The eye options
// turn the horizontal (unless "BtlEyeHReverse") and vertical turns around.
TEST_F(CursorCameraTest, TheStickSnapsToAnAxisAndTheEyeOptionsTurnItAround) {
    auto c = active();
    auto& cursor = *c->shared;
    constexpr float step_angle = Cursor::direction_turn_factor;
    struct row_t {
        float degrees;
        bool snap;
        std::uint32_t h_reverse, v_reverse;
        bool result;
        float yaw_change, pitch_change;
        const char* what;
    };
    const float s30 = std::sin(pi / 6.0f) * step_angle, c30 = std::cos(pi / 6.0f) * step_angle;
    const row_t rows[] = {
        {45.0f, true, 0, 0, false, 0, 0, "diagonal"},
        {135.0f, true, 0, 0, false, 0, 0, "diagonal down"},
        {30.0f, true, 0, 0, true, 0, step_angle, "nearer up"},
        {60.0f, true, 0, 0, true, -step_angle, 0, "nearer right"},
        {180.0f, true, 0, 0, true, 0, -step_angle, "down"},
        {270.0f, true, 0, 0, true, step_angle, 0, "left"},
        {350.0f, true, 0, 0, true, 0, step_angle, "just left of up"},
        {90.0f, true, 1, 0, true, step_angle, 0, "right, horizontal reversed"},
        {0.0f, true, 0, 1, true, 0, -step_angle, "up, vertical reversed"},
        {30.0f, false, 0, 0, true, -s30, c30, "no snap"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        ProcessSettings().BtlEyeHReverse = row.h_reverse;
        ProcessSettings().BtlEyeVReverse = row.v_reverse;
        current().yaw = 1.0f;
        current().pitch = 0.7f;
        block().target_camera = orvik::graphic::make_camera({0, 0, 0, 1.0f, 0.7f, 100.0f});
        cursor.last_device = device::none;
        EXPECT_EQ(Cursor::rotate_by_direction(cursor, step, device::pad, stick(row.degrees), row.snap), row.result);
        EXPECT_NEAR(target().yaw - 1.0f, row.yaw_change, 1e-6f);
        EXPECT_NEAR(target().pitch - 0.7f, row.pitch_change, 1e-6f);
        EXPECT_EQ(cursor.last_device, row.result ? device::pad : device::none);
    }

    EXPECT_FALSE(Cursor::rotate_by_direction(cursor, step, device::key, stick(0.0f, 1.0f, 0), false)) << "idle";
    c.reset();
    auto refusing = active(Cursor::action_rotate);
    EXPECT_FALSE(Cursor::rotate_by_direction(*refusing->shared, step, device::pad, stick(0.0f), true));
}

TEST_F(CursorCameraTest, TheSnapTakesSixteenSectors) {
    const struct {
        float degrees, expected;
    } rows[] = {{0.0f, 0.0f},         {11.0f, 0.0f},       {12.0f, 0.0f},      {33.0f, 0.0f},
                {34.0f, NAN},         {56.0f, NAN},        {57.0f, pi / 2},    {123.0f, pi / 2},
                {124.0f, NAN},        {180.0f, pi},        {270.0f, 1.5f * pi}, {340.0f, turn},
                {349.0f, 0.0f},       {-10.0f, 0.0f},      {370.0f, 0.0f},      {-45.0f, NAN}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.degrees);
        const float a = Cursor::snap_angle(row.degrees * pi / 180.0f);
        if (std::isnan(row.expected)) EXPECT_TRUE(std::isnan(a)) << a;
        else EXPECT_NEAR(a, row.expected, 1e-5f);
    }
    EXPECT_TRUE(std::isnan(Cursor::snap_angle(NAN)));
}

// The look-at point goes 5 above the ground, or above the point's own
// height, and never nearer the field's edge than half a cell; the target
// block is copied before it is written, the current values stay.
TEST_F(CursorCameraTest, TheLookAtPointStaysHalfACellInsideTheField) {
    const auto shared_target = orvik::graphic::make_camera({1, 2, 3, 0.5f, 0.6f, 70.0f});
    block().target_camera = shared_target;
    const auto other_holder = shared_target;
    const orvik::graphic::raw_camera_t before = current();

    const auto centre = ground(2.5f, 3.5f);
    Cursor::set_camera_target({centre.x, 40.0f, centre.z}, false);
    EXPECT_FLOAT_EQ(target().x, centre.x);
    EXPECT_FLOAT_EQ(target().y, centre.y + 5.0f);
    EXPECT_FLOAT_EQ(target().z, centre.z);
    EXPECT_FLOAT_EQ(target().yaw, 0.5f);
    EXPECT_EQ(*other_holder, (orvik::graphic::raw_camera_t{1, 2, 3, 0.5f, 0.6f, 70.0f})) << "copied, not written";
    EXPECT_EQ(current(), before);
    EXPECT_EQ(rate(look_x), 1.5f);
    EXPECT_EQ(rate(look_y), 10.0f);
    EXPECT_EQ(rate(look_z), 1.5f);

    Cursor::set_camera_target({centre.x, 40.0f, centre.z}, true);
    EXPECT_FLOAT_EQ(target().y, 45.0f);

    const auto far_outside = ground(-20.0f, 30.0f);
    Cursor::set_camera_target(far_outside, false);
    const auto corner = ground(0.5f, 5.5f);
    EXPECT_FLOAT_EQ(target().x, corner.x);
    EXPECT_FLOAT_EQ(target().z, corner.z);

    const auto edge = ground(6.2f, 0.1f);
    Cursor::set_camera_target(edge, false);
    EXPECT_FLOAT_EQ(target().x, ground(5.5f, 0.5f).x);
    EXPECT_FLOAT_EQ(target().z, ground(5.5f, 0.5f).z);

    const orvik::graphic::raw_camera_t kept = target();
    Cursor::set_camera_target({NAN, 0.0f, 0.0f}, false);
    EXPECT_EQ(target(), kept) << "a point that is no number leaves the camera";

    Cursor::follow_cell({4, 1});
    EXPECT_FLOAT_EQ(target().x, ground(4.5f, 1.5f).x);
    EXPECT_FLOAT_EQ(target().y, ground(4.5f, 1.5f).y + 5.0f);
    EXPECT_FLOAT_EQ(target().z, ground(4.5f, 1.5f).z);
}

// Cells' screen points under the flat view, and the pointer's aim: the
// point of the cell nearest the lower right, inside the client area, as
// a glide with the auto-move setting on and as a jump with it off.
TEST_F(CursorCameraTest, CellsProjectAndThePointerAimsInsideTheClientArea) {
    const auto screen_of = [](const orvik::graphic::vector3_t& w) {
        return std::pair{static_cast<int>(std::floor(640.0f + 6.4f * w.x)),
                         static_cast<int>(std::floor(360.0f - 3.6f * w.z))};
    };
    std::vector<Cursor::cell_entry_t> entries{{cell_t{0, 0}}, {cell_t{3, 4}}};
    Cursor::project_cells(entries);
    EXPECT_EQ(std::pair(entries[0].screen_x, entries[0].screen_y), screen_of(ground(0.5f, 0.5f)));
    EXPECT_EQ(std::pair(entries[1].screen_x, entries[1].screen_y), screen_of(ground(3.5f, 4.5f)));

    ::CursorAutoMove = cursor_auto_move_t{};
    ::CursorAutoMove.start_x = ::CursorAutoMove.start_y = 12.0;
    Cursor::set_pointer_target({2, 2});
    EXPECT_EQ(std::pair(::CursorAutoMove.target_x, ::CursorAutoMove.target_y), screen_of(ground(2.85f, 2.85f)))
        << "the lower right of the nine points";
    EXPECT_EQ(::CursorAutoMove.start_x, -1.0) << "the glide starts over";

    // A view that puts the field far off to the lower right.
    orvik::graphic::view_context().screen.combined.m[3][0] = 5.0f;
    orvik::graphic::view_context().screen.combined.m[3][1] = -5.0f;
    ClientDrawRect = {0, 0, 800, 600};
    Cursor::set_pointer_target({2, 2});
    EXPECT_EQ(::CursorAutoMove.target_x, 799);
    EXPECT_EQ(::CursorAutoMove.target_y, 599);

    use_flat_view();
    std::vector<std::pair<int, int>> jumps;
    test_services::shell().set_cursor = [&](std::int32_t x, std::int32_t y) {
        jumps.emplace_back(x, y);
        return true;
    };
    ::CursorAutoMove.enabled = false;
    Cursor::set_pointer_target({1, 1});
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0], screen_of(ground(1.85f, 1.85f)));
    EXPECT_EQ(::CursorAutoMove.target_x, -1);

    ClientDrawRect = {0, 0, 0, 0};
    Cursor::set_pointer_target({1, 1});
    EXPECT_EQ(jumps.size(), 1u) << "no client area, no move";
}

}  // namespace

namespace {

// Without a running battle there is no camera to steer and no field to
// project: everything answers false and moves nothing.
TEST_F(CursorCameraTest, WithoutABattleNothingIsSteered) {
    battle_test::end_test_battles();
    ASSERT_EQ(Battle::current_system(), nullptr);
    ::CursorAutoMove = cursor_auto_move_t{};
    EXPECT_FALSE(Cursor::rotate_camera(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(Cursor::zoom_camera(1.0f, 1.0f));
    Cursor::follow_cell({1, 1});
    Cursor::set_camera_target({0, 0, 0}, false);
    Cursor::set_pointer_target({1, 1});
    EXPECT_EQ(::CursorAutoMove.target_x, -1);
    std::vector<Cursor::cell_entry_t> entries{{cell_t{1, 1}}};
    Cursor::project_cells(entries);
    EXPECT_EQ(entries[0].screen_x, 0);
}

}  // namespace
