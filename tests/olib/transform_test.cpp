// The shared identity, the 3D view record and its generation, window to
// design space and the world-to-pixel projectors.
#include <gtest/gtest.h>

#include <cmath>

#include "device_fixture.h"
#include "olib/transform.h"

namespace {

using namespace orvik;
namespace gpu = platform::gpu;
namespace math = platform::math;
using olib_test::device_test_t;

TEST(TransformTest, IdentityPointerStandsForNoTransform) {
    const auto& id = transform::identity();
    EXPECT_EQ(id, transform::identity()) << "one shared pointer";
    EXPECT_EQ(*id, graphic::matrix_t::identity());
    const auto m = std::make_shared<const graphic::matrix_t>(math::translation(1, 2, 3));
    EXPECT_EQ(transform::product(m, id), m);
    EXPECT_EQ(transform::product(id, m), m);
    const auto both = transform::product(m, m);
    EXPECT_NE(both, m);
    EXPECT_EQ(*both, math::translation(2, 4, 6));

    graphic::vector3_t s, t;
    math::quaternion_t r{1, 1, 1, 1};
    ASSERT_TRUE(transform::decompose(id, s, r, t));
    EXPECT_EQ(s, (graphic::vector3_t{1, 1, 1}));
    EXPECT_EQ(r, (math::quaternion_t{0, 0, 0, 1}));
}

TEST(TransformTest, WindowToDesign) {
    GameViewportRect = {160, 0, 1120, 720, 1280, 720};
    const graphic::vector3_t d = transform::window_to_design({640, 360, 0.25f});
    EXPECT_FLOAT_EQ(d.x, 640);
    EXPECT_FLOAT_EQ(d.y, 360);
    EXPECT_EQ(d.z, 0.25f);
    EXPECT_FLOAT_EQ(transform::window_to_design({160, 0, 0}).x, 0);
    GameViewportRect = {100, 50, 100, 50, 1280, 720};
    EXPECT_EQ(transform::window_to_design({7, 9, 0}).x, 1280) << "zero width";
    EXPECT_EQ(transform::window_to_design({7, 9, 0}).y, 720) << "zero height";
    GameViewportRect = game_viewport_t();
}

class ViewContextTest : public device_test_t {
protected:
    // The camera as the field camera sets it: the eye and point in the
    // device owner's cache, the view and a 90-degree projection on the
    // device, the whole back buffer as viewport and game viewport (a tenth
    // of the design size).
    void look(graphic::vector3_t eye, graphic::vector3_t at) {
        graphic::DeviceCache().camera.eye = eye;
        graphic::DeviceCache().camera.target = at;
        graphic::set_view(math::look_at_lh(eye, at, {0, 1, 0}));
        graphic::SetProjectionFov(1.5707964f, 16.0f / 9.0f, 1, 100);
        ASSERT_EQ(device->set_viewport({0, 0, width, height, 0, 1}), gpu::ok);
        GameViewportRect = {0, 0, width, height, width, height};
    }
};

TEST_F(ViewContextTest, GenerationMovesOnlyOnChangeAndSkipsZero) {
    graphic::view_context_t& record = graphic::view_context();
    look({0, 0, -10}, {0, 0, 0});
    record.generation = -1;
    record.refresh();
    EXPECT_EQ(record.generation, 1) << "never 0";
    record.refresh();
    EXPECT_EQ(record.generation, 1) << "nothing changed";
    EXPECT_FLOAT_EQ(record.perspective.field_of_view, 1.5707964f);
    EXPECT_FLOAT_EQ(record.eye.distance, 10);
    EXPECT_FLOAT_EQ(record.look_at.yaw, 0);
    EXPECT_FLOAT_EQ(record.direction.z, 1);

    look({-5, 5, 0}, {0, 0, 0});
    record.refresh();
    EXPECT_EQ(record.generation, 2);
    EXPECT_NEAR(record.eye.yaw, 1.5707964f, 1e-6f) << "atan2(dx, dz)";
    EXPECT_NEAR(record.eye.pitch, 0.7853982f, 1e-6f);
    EXPECT_NEAR(record.flat_direction.x, 1, 1e-6f);
    EXPECT_EQ(record.flat_direction.y, 0);

    // Straight down: yaw atan2(0, 0); an eye on the point: distance 0 and
    // pitch a quarter turn.
    graphic::DeviceCache().camera.eye = {0, 10, 0};
    graphic::DeviceCache().camera.target = {0, 0, 0};
    graphic::set_viewport({0, 0, 64, 36, 0, 1});
    record.refresh();
    EXPECT_EQ(record.eye.yaw, 0);
    graphic::DeviceCache().camera.eye = {1, 1, 1};
    graphic::DeviceCache().camera.target = {1, 1, 1};
    graphic::set_viewport({0, 0, width, height, 0, 1});
    record.refresh();
    EXPECT_EQ(record.eye.distance, 0);
    EXPECT_EQ(record.eye.pitch, 1.5707964f);
}

TEST_F(ViewContextTest, WorldToPixelProjectsAndScalesPerGeneration) {
    look({0, 0, -10}, {0, 0, 0});
    graphic::view_context().refresh();
    transform::world_to_pixel_t p({0, 0, 0}, 1.0f, 2.0f);
    p.update();
    EXPECT_NEAR(p.design_point.x, 640, 1e-3f);
    EXPECT_NEAR(p.design_point.y, 360, 1e-3f);
    // 90 degrees at distance 10: 360 pixels for 10 units either way.
    EXPECT_NEAR(p.x_scale(), 36, 1e-2f);
    EXPECT_NEAR(p.y_scale(), -72, 2e-2f) << "upward, times the y factor";

    transform::world_to_pixel_h h({2, 0, 0});
    h.offset_y = 1;
    const graphic::vector3_t& at = h.position();
    EXPECT_EQ(at.x, 712);
    EXPECT_EQ(at.y, 324) << "one unit up, rounded to whole units";

    // Cached until the view moves; a new generation recomputes.
    h.world_point = {-2, 0, 0};
    EXPECT_EQ(h.position().x, 712);
    look({0, 0, -20}, {0, 0, 0});
    graphic::view_context().refresh();
    EXPECT_EQ(h.position().x, 604);
    h.offset_y = 2;
    EXPECT_EQ(h.position().y, 342) << "still the cached result (one unit at 18 a unit)";
    h.invalidate();
    EXPECT_EQ(h.position().y, 324) << "two units at half the scale";
}

}  // namespace
