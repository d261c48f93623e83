// The camera environment: the field definition on narrow screens, the
// approach rates, shakes, applying to the device, the settled camera and
// picking against the newest live field.
#include <gtest/gtest.h>

#include <cmath>

#include "common/service_fakes.h"
#include "device_fixture.h"
#include "olib/camera_env.h"
#include "olib/random.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
namespace math = platform::math;
using olib_test::device_test_t;

using CameraEnvironmentTest = device_test_t;

// Widening starts from the authored source values and writes the current and target ones, so the
// source keeps its field of view and a definition can be applied again at will.
TEST_F(CameraEnvironmentTest, NarrowScreensWidenTheFieldOfViewOnce) {
    core::environment_t env;
    env.block().source.perspective.field_of_view = 0.5f;

    env.apply_definition();
    EXPECT_EQ(env.block().current.perspective.field_of_view, 0.5f) << "16:9 is not narrow";
    EXPECT_FLOAT_EQ(env.block().source.perspective.aspect, 16.0f / 9.0f);

    ScreenWidth = 1024;
    ScreenHeight = 768;
    const double factor = core::narrow_screen_factor(4.0 / 3.0);
    EXPECT_NEAR(factor, 1.27861, 1e-5) << "three steps for 4:3";
    // Applied twice on purpose. Working from the source gives 0.5 * 1.27861, about 0.639, both
    // times; working from the current value would give about 0.817 the second time.
    env.apply_definition();
    env.apply_definition();
    EXPECT_FLOAT_EQ(env.block().current.perspective.field_of_view, static_cast<float>(0.5 * factor))
        << "applying the same definition again does not widen twice";
    EXPECT_EQ(env.block().source.perspective.field_of_view, 0.5f);
    // The target is widened along with the current value; otherwise the approach would pull the
    // view back to the narrow field.
    EXPECT_FLOAT_EQ(env.block().target_perspective->field_of_view, static_cast<float>(0.5 * factor));
    EXPECT_EQ(env.block().target_camera->distance, env.block().current.camera.distance);
    EXPECT_NE(env.block().target_camera, graphic::zero_camera()) << "a target of its own";

    // The factor is the first narrow screen's, whatever comes later.
    EXPECT_EQ(core::narrow_screen_factor(1.0), factor);
    // Wide screens get 1 even after a narrow factor has been fixed.
    EXPECT_EQ(core::narrow_screen_factor(2.0), 1.0);
}

TEST_F(CameraEnvironmentTest, ApproachRates) {
    FieldDefinition d;
    d.camera = {};
    const graphic::raw_camera_t target{8, 8, 8, 8, 8, 8};
    // One rate for each camera value, x first. The share of the remaining way covered in a step is
    // 1 / (rate / steps + 1), where steps is elapsed time over base time. Rate 1 is a special
    // case: the formula would give one half, yet it jumps.
    const float rates[6] = {3, 1, 0, 3, 3, 3};
    std::copy(rates, rates + 6, d.camera_rates);
    const double base = 1.0 / 60;
    EXPECT_TRUE(d.ApproachCamera(target, base, base));
    EXPECT_FLOAT_EQ(d.camera.x, 2) << "rate 3 at one base step: a quarter of the way";
    EXPECT_EQ(d.camera.y, 8) << "rate 1 jumps";
    EXPECT_EQ(d.camera.z, 8) << "rate 0 jumps";
    d.ApproachCamera(target, 0, base);
    EXPECT_FLOAT_EQ(d.camera.x, 2) << "no time, no move";
    d.ApproachCamera(target, 2 * base, base);
    // The gap left is 6 and the share is 0.4, so x goes from 2 to 4.4.
    EXPECT_FLOAT_EQ(d.camera.x, 2 + 6 * 0.4f) << "two base steps: 1 / (3 / 2 + 1)";
    // Elapsed time is 0 here too, so the copy for base 0 takes precedence over standing still.
    d.ApproachCamera(target, 0, 0);
    EXPECT_EQ(d.camera, target) << "base 0 copies the whole block";

    FieldDefinition p;
    // Index 2 is the near plane. It covers 1 / (9 + 1) of the way from 0 to 10 and lands on 1,
    // while the far plane keeps its default rate and jumps.
    p.perspective_rates[2] = 9;
    p.perspective = {1, 1, 0, 1};
    EXPECT_TRUE(p.ApproachPerspective({2, 2, 10, 2}, base, base));
    EXPECT_FLOAT_EQ(p.perspective.near_z, 1);
    EXPECT_EQ(p.perspective.far_z, 2);
    // Each step leaves nine tenths of the gap, so a gap of 10 falls below 0.01 after about 66
    // steps and 400 are ample. The result turns false once nothing is left to approach.
    for (int i = 0; i < 400; ++i) p.ApproachPerspective({2, 2, 10, 2}, base, base);
    EXPECT_FALSE(p.ApproachPerspective({2, 2, 10, 2}, base, base)) << "settled within 0.01";
}

TEST_F(CameraEnvironmentTest, ShakesEaseOutAndEnd) {
    core::environment_t env;
    auto& b = env.block();
    // The second value is the amplitude and the fourth the duration. With a duration of 0 the
    // elapsed share cannot be computed, so the shake has to end with amplitude 0.
    b.shakes.push_back({0, 2.0f, 0, 0.0, 0});
    env.advance(0.1, 1.0 / 60);
    EXPECT_TRUE(b.shakes.empty()) << "a shake of no duration ends at once";
    EXPECT_EQ(b.current.shake_amplitude, 0);
    EXPECT_TRUE(b.shaking);
    env.advance(0.1, 1.0 / 60);
    EXPECT_FALSE(b.shaking) << "cleared one advance later";

    b.shakes.push_back({0, 2.0f, 0, 1.0, 0});
    b.shakes.push_back({0, 1.0f, 0, 0.3, 0});
    // Shakes do not add up; the strongest wins. After 0.25 s they stand at 1.5 and about 0.17.
    env.advance(0.25, 1.0 / 60);
    EXPECT_FLOAT_EQ(b.current.shake_amplitude, 1.5f) << "the greatest of (1 - 0.25) * 2 and (1 - 0.83) * 1";
    // At 0.5 s the shake of 0.3 s has ended and the other is at (1 - 0.5) * 2 = 1.
    env.advance(0.25, 1.0 / 60);
    EXPECT_EQ(b.shakes.size(), 1u);
    EXPECT_FLOAT_EQ(b.current.shake_amplitude, 1.0f);

    // The shaken camera draws from its own random sequence.
    const xorshift128_state_t before = xorshift128_engine();
    // The amplitude is still 1, so there is a shake to apply. A draw from the shared engine would
    // change w and show up in the comparison.
    env.apply();
    const xorshift128_state_t after = xorshift128_engine();
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.w, after.w);
}

TEST_F(CameraEnvironmentTest, ApplyPutsCameraProjectionWorldAndViewportOnTheDevice) {
    int derived = 0;
    test_services::device().derived = [&] { ++derived; };
    core::environment_t env;
    auto& d = env.block().source;
    d.camera = {1, 2, 3, 1.5707964f, 0, 10};
    // The look-at point is the camera position plus this offset: (1, 2, 3) becomes (1, 3, 3).
    d.look_at_offset[1] = 1;
    // The aspect of 1 does not last: apply_definition replaces it with the screen's 16:9, which
    // the projection check expects.
    d.perspective = {0.8f, 1, 2, 500};
    env.apply_definition();
    // Leaves a foreign world matrix on the device, so that finding the identity afterwards proves
    // it was reset.
    graphic::SetWorldTransform(math::translation(5, 5, 5));
    // No separate apply() is needed: advancing also puts the camera on the device.
    env.advance(1.0 / 60, 1.0 / 60);

    const graphic::device_cache_t& cache = graphic::DeviceCache();
    // Yawed a quarter turn: the eye sits 10 units toward -x.
    EXPECT_NEAR(cache.camera.eye.x, -9, 1e-5f);
    EXPECT_NEAR(cache.camera.eye.z, 3, 1e-5f);
    EXPECT_EQ(cache.camera.target, (graphic::vector3_t{1, 3, 3}));
    EXPECT_EQ(transform(graphic::transform_view),
              math::look_at_lh(cache.camera.eye, {1, 3, 3}, {0, 1, 0}));
    EXPECT_EQ(transform(graphic::transform_projection), math::perspective_fov_lh(0.8f, 16.0f / 9.0f, 2, 500));
    EXPECT_EQ(cache.field_of_view, 0.8f);
    EXPECT_EQ(transform(graphic::transform_world), graphic::matrix_t::identity());
    gpu::viewport_t vp;
    device->get_viewport(vp);
    EXPECT_EQ(vp, (gpu::viewport_t{0, 0, width, height, 0, 1}));
    EXPECT_EQ(derived, 1);
    EXPECT_EQ(env.screen().view, transform(graphic::transform_view)) << "captured after applying";
    // The hook refers to a local counter, so it must be removed before the test returns.
    test_services::device().derived = nullptr;

    // The back-buffer viewport is fixed at its first use.
    ASSERT_EQ(device->reset(nullptr), gpu::ok);
    EXPECT_EQ(core::back_buffer_viewport().width, width);
}

TEST_F(CameraEnvironmentTest, TheShakeMovesWhereTheCameraLooksNotTheEye) {
    FieldDefinition d;
    d.camera = {1, 2, 3, 0, 0, 10};
    d.look_at_offset[1] = 1;
    // An unshaken update first, to have an eye and a target to compare with.
    CFieldMap::UpdateCamera(d);
    const graphic::camera_block_t still = graphic::DeviceCache().camera;

    // A negative amplitude shakes as far as its size.
    d.shake_amplitude = -2;
    xorshift128_engine() = {1, 2, 3, 4};
    // A copy of the seeded state, so the test can work out the same three draws without moving the
    // engine on before UpdateCamera uses it.
    xorshift128_state_t draws = xorshift128_engine();
    graphic::vector3_t expected = still.target;
    for (float* axis : {&expected.x, &expected.y, &expected.z}) {
        // Scales a 32-bit draw to between 0 and 1, which the next line maps to -2 to 2; 0.5 gives
        // no shift. The comparison below is exact, so the conversion steps and the axis order
        // matter.
        const float u = static_cast<float>(static_cast<double>(xorshift128_next(draws))) / 4294967296.0f;
        *axis += 4 * u - 2;
    }
    CFieldMap::UpdateCamera(d);
    const graphic::camera_block_t& shaken = graphic::DeviceCache().camera;
    EXPECT_EQ(shaken.eye, still.eye) << "the eye stays where it was";
    EXPECT_EQ(shaken.target, expected) << "one draw each for x, y and z between -2 and 2";
    EXPECT_NE(shaken.target, still.target);
    EXPECT_EQ(transform(graphic::transform_view), math::look_at_lh(still.eye, expected, {0, 1, 0}));
}

TEST_F(CameraEnvironmentTest, SettledCameraSeesTheTargetsAndPutsEverythingBack) {
    core::environment_t env;
    auto& b = env.block();
    b.source.camera = {0, 0, 0, 0, 0, 10};
    env.apply_definition();
    // A base time of 0 copies the target outright, so the camera on the device is at distance 10
    // before anything is recorded.
    env.advance(0, 0);
    const graphic::matrix_t view_before = transform(graphic::transform_view);
    // Brings the view record up to date first, so that the generations counted from here come from
    // the settled camera alone.
    graphic::view_context().refresh();
    const std::int32_t generation = graphic::view_context().generation;

    // At rate 5 a normal step would cover only a sixth of the way, from 10 to 15. The settled
    // camera has to stand at 40 at once.
    env.set_target_camera(graphic::make_camera({0, 0, 0, 0, 0, 40}), {5, 5, 5, 5, 5, 5});
    b.shakes.push_back({0, 3.0f, 0, 10.0, 0});
    // Filled inside the callback, because the settled camera is in place only while the callback
    // runs.
    graphic::vector3_t eye_seen;
    std::int32_t generation_seen = 0;
    env.with_settled_camera([&] {
        eye_seen = graphic::DeviceCache().camera.eye;
        generation_seen = graphic::view_context().generation;
    });
    EXPECT_FLOAT_EQ(eye_seen.z, -40) << "at the target, unshaken";

    EXPECT_EQ(transform(graphic::transform_view), view_before);
    EXPECT_EQ(graphic::DeviceCache().view, view_before);
    EXPECT_EQ(b.current.camera.distance, 10);
    EXPECT_EQ(b.target_camera->distance, 40);
    EXPECT_EQ(b.current.camera_rates[0], 5) << "the rates come back";
    EXPECT_EQ(b.shakes.size(), 1u);
    EXPECT_EQ(generation_seen, generation + 1) << "the settled camera is a change";
    // The count ends three above the start and is not put back. A cache filled before or during
    // the callback therefore holds a generation that no longer matches.
    EXPECT_EQ(graphic::view_context().generation, generation_seen + 2) << "every generation cache is invalid";
    EXPECT_EQ(graphic::view_context().eye.distance, 10) << "the record's values come back";

    // Through a weak pointer: an expired environment just calls.
    int calls = 0;
    core::environment_t::with_settled_camera(std::weak_ptr<core::environment_t>(), [&] { ++calls; });
    // A null callback is accepted and does nothing, so the count stays at 1.
    core::environment_t::with_settled_camera(std::weak_ptr<core::environment_t>(), nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(CameraTargetTest, TargetPointMakesTheTargetItsOwn) {
    core::environment_t env;
    auto shared = graphic::make_camera({1, 1, 1, 0.5f, 0.5f, 5});
    env.set_target_camera(shared, {1, 1, 1, 1, 1, 1});
    // Only the position changes, so the angles and the distance of the shared camera must carry
    // over into a new target.
    env.set_target_point({7, 8, 9}, 4);
    EXPECT_EQ(shared->x, 1) << "the shared camera is left alone";
    EXPECT_EQ(*env.block().target_camera, (graphic::raw_camera_t{7, 8, 9, 0.5f, 0.5f, 5}));
    // The rate 4 goes to the three position values, indices 0 to 2. From index 3 on, the earlier
    // rate of 1 stays.
    EXPECT_EQ(env.block().current.camera_rates[2], 4);
    EXPECT_EQ(env.block().current.camera_rates[3], 1);
}

TEST(FieldPickingTest, NewestLiveFieldAnswersWithTheNearestHit) {
    // Holds only while no field registered earlier is still alive.
    EXPECT_FALSE(core::pick_field({0, 10, 0}, {0, -1, 0}, 0).hit);

    // A flat floor at height y that answers a ray with two hits.
    struct field_t : CFieldMap {
        explicit field_t(float y) : y(y) {}
        void RenderPasses(const FieldDefinition&, const rect32_t&) override {}
        void UpdateAllModels(double) override {}
        void WalkMeshRayPick(const graphic::vector3_t& origin, const graphic::vector3_t&, std::int32_t) override {
            // Reports the near hit first and one 3 units deeper after it, so keeping the last hit
            // would be wrong. From height 10 over a floor at 2 the distances are 8 and 11, and the
            // pick must answer with height 2.
            for (float d : {origin.y - y, origin.y - y + 3})
                WalkMeshHitCallback.function(WalkMeshHitCallback.context, d, {origin.x, origin.y - d, origin.z});
        }
        float y;
    };
    // Fields end through Release(), so the shared pointer uses that as its deleter instead of
    // delete.
    auto older = std::shared_ptr<CFieldMap>(new field_t(1), [](CFieldMap* f) { f->Release(); });
    core::register_pickable_field(older);
    {
        auto newer = std::shared_ptr<CFieldMap>(new field_t(2), [](CFieldMap* f) { f->Release(); });
        core::register_pickable_field(newer);
        const core::pick_result_t r = core::pick_field({4, 10, 5}, {0, -1, 0}, 0);
        EXPECT_TRUE(r.hit);
        EXPECT_EQ(r.point, (graphic::vector3_t{4, 2, 5}));
    }
    EXPECT_EQ(core::pick_field({4, 10, 5}, {0, -1, 0}, 0).point.y, 1) << "the newest live one";
    // Registering does not keep a field alive: once its last owner lets go, picking finds nothing
    // and the point is zero.
    older.reset();
    const core::pick_result_t none = core::pick_field({4, 10, 5}, {0, -1, 0}, 0);
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.point, graphic::vector3_t{});
}

}  // namespace
