// The effects' fog capture and fog factor, and the effect screen context
// refreshed from a real headless device and the device owner's cache: the
// viewport's pixel mapping, the camera's angles and axes, the pixel scale,
// the view-projection's order, the refreshed bytes and the held texture.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "effects/engine/screen_context.h"
#include "olib/device_fixture.h"
#include "platform/math.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;
namespace rs = gpu::rs;
using olib_test::device_test_t;

// Checks how the effects read fog and camera state from the device and its cache, and what they
// compute from it. The fog tests write render states, capture them into a FogState and turn
// distances into alpha bytes. The screen context tests write a camera, viewport and matrices into
// the device cache, refresh the one static context and read back its angles, axes, pixel scale and
// mapping. That context outlives a test, so it is reset on both sides of each one, and the texture
// it holds is released before it is overwritten.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

class EffectFogTest : public device_test_t {
protected:
    // Render states are 32-bit integers, so a float is stored by its bit pattern. A plain
    // conversion would turn 0.01 into 0.
    void set_float(std::uint32_t state, float v) { device->set_render_state(state, std::bit_cast<std::uint32_t>(v)); }
    // Linear fog 10 to 110 in the table mode, exponential fog of density
    // 0.01 in the vertex mode, red.
    void set_fog(std::uint32_t range) {
        device->set_render_state(rs::fogenable, 1);
        device->set_render_state(rs::rangefogenable, range);
        // The two modes differ on purpose, so the captured mode tells which of the two states was
        // read.
        device->set_render_state(rs::fogtablemode, gpu::fog::linear);
        device->set_render_state(rs::fogvertexmode, gpu::fog::exp);
        set_float(rs::fogstart, 10);
        set_float(rs::fogend, 110);
        set_float(rs::fogdensity, 0.01f);
        device->set_render_state(rs::fogcolor, 0xFFFF0000u);
    }
};

TEST_F(EffectFogTest, CaptureTakesTheModeFromTheVertexModeOnlyWithRangeFog) {
    set_fog(0);
    FogState fog;
    EXPECT_EQ(fog.Capture(), 1);
    EXPECT_EQ(fog.enabled, 1);
    EXPECT_EQ(fog.mode_state, rs::fogtablemode);
    EXPECT_EQ(fog.mode, gpu::fog::linear);
    // The accessor gives the start distance in linear mode and the density in an exponential one,
    // so the same call expects 0.01 after the second capture.
    EXPECT_EQ(fog.density_or_start(), 10.0f);
    EXPECT_EQ(fog.end, 110.0f);
    EXPECT_EQ(fog.colour, 0xFFFF0000u);

    set_fog(1);
    // The same object is captured again, so the end of 0 below shows that the 110 from the first
    // capture was cleared and not left over.
    EXPECT_EQ(fog.Capture(), 1);
    EXPECT_EQ(fog.mode_state, rs::fogvertexmode);
    EXPECT_EQ(fog.mode, gpu::fog::exp);
    EXPECT_EQ(fog.density_or_start(), 0.01f);
    EXPECT_EQ(fog.end, 0.0f) << "the end is read for linear fog only";

    // Off: nothing else is read and no sprite gets a fog factor.
    device->set_render_state(rs::fogenable, 0);
    // With fog off the mode goes back to 0, and AlphaAt then returns the colour it was given
    // unchanged, alpha included.
    EXPECT_EQ(fog.Capture(), 0);
    EXPECT_EQ(fog.mode, 0u);
    EXPECT_EQ(FogState::AlphaAt(fog, 60, 0), 0u);
    EXPECT_EQ(FogState::AlphaAt(fog, 60, 0x12345678u), 0x12345678u);

    // The field passes' capture reads as before.
    set_fog(0);
    // The static overload fills both the density and the start even in linear mode, unlike the
    // member, which reads only what the mode needs.
    FogState::Capture(fog);
    EXPECT_EQ(fog.enable, 1u);
    EXPECT_TRUE(fog.table);
    EXPECT_EQ(fog.mode, gpu::fog::linear);
    EXPECT_EQ(fog.density, 0.01f);
    EXPECT_EQ(fog.start, 10.0f);
}

// Each case picks the range flag that makes the capture reach the failing state. The vertex mode
// and the density are read only on the range path set up here, so those two rows use 1; the table
// mode, start and end need 0.
TEST_F(EffectFogTest, AnyFailedReadLeavesNoFog) {
    const struct {
        std::uint32_t range, failing;
    } cases[] = {
        {0, rs::fogenable}, {0, rs::rangefogenable}, {0, rs::fogtablemode}, {1, rs::fogvertexmode},
        {0, rs::fogstart},  {0, rs::fogend},         {1, rs::fogdensity},   {0, rs::fogcolor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        set_fog(c.range);
        const std::uint32_t failing = c.failing;
        // The hook stays on the device after this statement, so it holds its own copy of the state
        // number. It fails reads of that one render state and lets other reads through.
        device->set_get_failure([failing](gpu::get_kind_t kind, std::uint32_t state, std::uint32_t) {
            return kind == gpu::get_kind_t::render_state && state == failing;
        });
        FogState fog;
        // Starts as enabled, so the capture has to clear the flag itself when a read fails.
        fog.enabled = 1;
        EXPECT_EQ(fog.Capture(), 0);
        EXPECT_EQ(fog.enabled, 0);
        EXPECT_EQ(fog.mode, 0u);
        EXPECT_EQ(FogState::AlphaAt(fog, 60, 0), 0u);
        // Removed before the next case, which would otherwise run with this failure still in
        // force.
        device->set_get_failure(nullptr);
    }

    // No device: no fog.
    set_fog(0);
    orvik::graphic::SetDevice(nullptr);
    FogState fog;
    EXPECT_EQ(fog.Capture(), 0);
    // The device pointer is global, so it is put back before the fixture is torn down.
    orvik::graphic::SetDevice(device.get());
}

// The factor is (end - distance) / (end - start) for linear fog, e^-(density * distance) for exp
// and e^-((density * distance)^2) for exp2. It is clamped to 0 to 1, multiplied by 255 and
// truncated: exp at 100 gives 0.3679 * 255 = 93.8, so 93. Not-a-number becomes 0. The wall divides
// by zero: 10 / 0 is +inf and gives 255, 0 / 0 gives 0 and -10 / 0 gives 0.
TEST(EffectFogAlpha, FactorBecomesTheAlphaByteWithSaturation) {
    FogState linear;
    linear.mode = gpu::fog::linear;
    linear.start = 10;
    linear.end = 110;
    FogState exp;
    exp.mode = gpu::fog::exp;
    exp.density = 0.01f;
    FogState exp2;
    exp2.mode = gpu::fog::exp2;
    exp2.density = 0.005f;
    FogState wall;  // start and end equal
    wall.mode = gpu::fog::linear;
    wall.start = wall.end = 50;

    const struct {
        const char* name;
        const FogState& fog;
        float distance;
        std::uint32_t alpha;
    } cases[] = {
        {"linear half way: 0.5 * 255 truncated", linear, 60, 127},
        {"linear beyond the end", linear, 120, 0},
        {"linear before the start", linear, 5, 255},
        {"linear at the start", linear, 10, 255},
        {"linear at the end", linear, 110, 0},
        {"exp: e^-1", exp, 100, 93},
        {"exp2: e^-0.25", exp2, 100, 198},
        {"linear, NaN distance", linear, nan, 0},
        {"linear, +inf distance", linear, inf, 0},
        {"linear, -inf distance gives f +inf", linear, -inf, 255},
        {"exp, NaN distance", exp, nan, 0},
        {"exp, +inf distance", exp, inf, 0},
        {"exp, -inf distance overflows", exp, -inf, 255},
        {"exp2, NaN distance", exp2, nan, 0},
        {"wall, before", wall, 40, 255},
        {"wall, on it (0 / 0)", wall, 50, 0},
        {"wall, behind", wall, 60, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FogState::AlphaAt(c.fog, c.distance, 0), c.alpha << 24);
        // The shift binds tighter than the or, so the expected value is the new alpha byte above
        // the old colour. The 0x80 already there is replaced: an alpha of 127 gives 0x7F123456.
        EXPECT_EQ(FogState::AlphaAt(c.fog, c.distance, 0x80123456u), c.alpha << 24 | 0x123456u)
            << "the colour keeps its red, green and blue";
    }
}

// Fixture for the static screen context. Teardown resets it before the base class takes the device
// down, so a held texture is let go while the device still exists.
class ScreenContextTest : public device_test_t {
protected:
    void SetUp() override {
        device_test_t::SetUp();
        reset();
    }
    void TearDown() override {
        reset();
        device_test_t::TearDown();
    }
    // The release has to come first. Overwriting the context would lose the held pointer, and its
    // reference would never be given back.
    static void reset() {
        ScreenContext::ReleaseHeldTexture();
        ScreenContext::Context() = ScreenContext::context_t{};
        ScreenContext::valid = ScreenContext::current = 0;
    }
    // Writes only the cached camera. The cached view matrix is separate, so a test that needs both
    // has to set both.
    static void set_camera(math::vector3_t eye, math::vector3_t target, math::vector3_t up = {0, 1, 0}) {
        auto& camera = orvik::graphic::DeviceCache().camera;
        camera.eye = eye;
        camera.target = target;
        camera.up = up;
    }
    // Goes into the cache, not to the device, since the cache is where the refresh takes the
    // viewport from.
    static void set_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
        math::viewport_t v;
        v.x = x;
        v.y = y;
        v.width = width;
        v.height = height;
        orvik::graphic::DeviceCache().viewport = v;
    }
};

TEST_F(ScreenContextTest, RefreshMapsClipSpaceOntoTheViewport) {
    set_viewport(100, 50, 640, 480);
    device->set_render_state(rs::fogenable, 1);
    device->set_render_state(rs::fogtablemode, gpu::fog::linear);
    EXPECT_TRUE(ScreenContext::RefreshFromDevice());
    // A reference to the static context, not a copy, so the checks after the second refresh see
    // the new values through it.
    const ScreenContext::context_t& c = ScreenContext::Context();
    EXPECT_EQ(ScreenContext::valid, 1);
    EXPECT_EQ(c.fog.enabled, 1) << "the fog is captured";
    EXPECT_EQ(c.half_width, 320.0f);
    EXPECT_EQ(c.half_height, 240.0f);

    const struct {
        math::vector4_t clip;
        float x, y;
    } cases[] = {
        {{-1, 1, 0, 1}, 100, 50},    // top-left corner
        {{1, -1, 0, 1}, 740, 530},   // bottom-right corner
        {{0, 0, 0.5f, 1}, 420, 290}, // centre
        {{-2, 2, 0, 2}, 100, 50},    // divided by w
    };
    // A point is divided by w, scaled by the half size and moved to the centre, with y flipped
    // because screen y grows downwards. For (1, -1) that is 420 + 320 = 740 and 290 + 240 = 530.
    for (const auto& k : cases) {
        const math::vector2_t p = ScreenContext::ToScreen(c, k.clip);
        EXPECT_FLOAT_EQ(p.x, k.x);
        EXPECT_FLOAT_EQ(p.y, k.y);
    }

    // An empty viewport keeps every value finite.
    set_viewport(100, 50, 0, 0);
    EXPECT_TRUE(ScreenContext::RefreshFromDevice());
    EXPECT_TRUE(std::isfinite(c.offset_x) && std::isfinite(c.offset_y));
    EXPECT_EQ(c.scale, 0.0f);

    // Set by hand so that the clear has both flags to take down.
    ScreenContext::current = 1;
    ScreenContext::ClearRefreshed();
    EXPECT_EQ(ScreenContext::valid, 0);
    EXPECT_EQ(ScreenContext::current, 0);
}

// In the first case the target minus the eye is (3, -4, 0), of length 5, so forward is (0.6, -0.8,
// 0) and the pitch is asin(0.8), positive when looking down. Right is the world's up crossed with
// forward and is not normalized: its length is 0.6 there and 0 when looking straight up. An eye on
// its target has no direction and falls back to +z forward and +x right.
TEST_F(ScreenContextTest, RefreshCameraTakesAnglesAndAxesFromTheCamera) {
    constexpr float pi = std::numbers::pi_v<float>;
    const struct {
        const char* name;
        math::vector3_t eye, target;
        float yaw, pitch, distance;
        math::vector3_t forward, right;
    } cases[] = {
        {"looking down along +x", {1, 2, 3}, {4, -2, 3}, pi / 2, 0.9272952f, 5, {0.6f, -0.8f, 0}, {0, 0, -0.6f}},
        {"level, back and left", {0, 0, 0}, {-1, 0, -1}, -3 * pi / 4, 0, std::sqrt(2.0f),
         {-0.70710677f, 0, -0.70710677f}, {-0.70710677f, 0, 0.70710677f}},
        {"straight up", {0, 0, 0}, {0, 7, 0}, 0, -pi / 2, 7, {0, 1, 0}, {0, 0, 0}},
        {"eye on the target", {5, 5, 5}, {5, 5, 5}, 0, 0, 0, {0, 0, 1}, {1, 0, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        set_camera(k.eye, k.target);
        EXPECT_TRUE(ScreenContext::RefreshCamera());
        const ScreenContext::context_t& c = ScreenContext::Context();
        EXPECT_NEAR(c.yaw, k.yaw, 1e-6f);
        EXPECT_NEAR(c.pitch, k.pitch, 1e-6f);
        EXPECT_EQ(c.roll, 0.0f);
        EXPECT_NEAR(c.distance, k.distance, 1e-6f);
        EXPECT_NEAR(c.forward.x, k.forward.x, 1e-6f);
        EXPECT_NEAR(c.forward.y, k.forward.y, 1e-6f);
        EXPECT_NEAR(c.forward.z, k.forward.z, 1e-6f);
        EXPECT_NEAR(c.right.x, k.right.x, 1e-6f);
        EXPECT_NEAR(c.right.y, k.right.y, 1e-6f);
        EXPECT_NEAR(c.right.z, k.right.z, 1e-6f);
    }
}

TEST_F(ScreenContextTest, ScaleAndViewProjectionFollowTheProjection) {
    set_viewport(100, 50, 640, 480);
    const math::vector3_t eye{0, 10, -20}, target{5, 0, 5};
    set_camera(eye, target);
    auto& cache = orvik::graphic::DeviceCache();
    // Built from the same eye and target as the cached camera, so that the two describe one view.
    cache.view = math::look_at_lh(eye, target, {0, 1, 0});

    const struct {
        const char* name;
        math::matrix_t projection;
        float scale;
    } cases[] = {
        // cot(45 deg) / (4 / 3) = 0.75 per unit at depth 1, times 320.
        {"perspective", math::perspective_fov_lh(std::numbers::pi_v<float> / 2, 4.0f / 3, 1, 1000), 240},
        // No depth divide: 2 / 64 per unit, times 320.
        {"orthographic", math::ortho_lh(64, 48, 1, 1000), 10},
        {"degenerate", math::matrix_t{}, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Only the projection changes between cases; the viewport, camera and view stay as set
        // above.
        cache.projection = k.projection;
        EXPECT_TRUE(ScreenContext::RefreshFromDevice());
        const ScreenContext::context_t& c = ScreenContext::Context();
        EXPECT_FLOAT_EQ(c.scale, k.scale);
        // A zero scale marks the projection that cannot map a point, so there is no screen
        // position to check.
        if (k.scale == 0) continue;
        // The view is applied first: the target lands in the viewport's centre.
        const math::vector2_t p = ScreenContext::ToScreen(c, math::transform(target, c.view_projection));
        // The centre is 100 + 320 and 50 + 240. The target lies on the view axis, so it lands
        // there under either projection; with the matrices multiplied the other way round it would
        // not.
        EXPECT_NEAR(p.x, 420, 1e-3f);
        EXPECT_NEAR(p.y, 290, 1e-3f);
    }
}

// A texture that says when it is destroyed.
struct watched_texture_t : orvik::graphic::D3DTexture {
    // Keeps a reference to the caller's flag, which must outlive the texture because the
    // destructor writes to it.
    explicit watched_texture_t(bool& gone) : gone(gone) {}
    ~watched_texture_t() override { gone = true; }
    bool& gone;
};

TEST_F(ScreenContextTest, HeldTextureKeepsOneReference) {
    bool first_gone = false, second_gone = false;
    // A new texture starts with one reference, the test's own, so a count of 2 below means that
    // the context added exactly one.
    auto* first = new watched_texture_t(first_gone);
    auto* second = new watched_texture_t(second_gone);
    ScreenContext::HoldTexture(first);
    EXPECT_EQ(first->reference_count, 2);
    ScreenContext::HoldTexture(first);
    EXPECT_EQ(first->reference_count, 2) << "holding it again keeps one reference";
    // Holding another texture gives back the reference to the first, leaving only the test's.
    ScreenContext::HoldTexture(second);
    EXPECT_EQ(first->reference_count, 1);
    EXPECT_EQ(second->reference_count, 2);
    EXPECT_EQ(ScreenContext::Context().held_texture, second);

    // Drops the test's own reference, the last one left, so the texture is destroyed at once.
    first->Release();
    EXPECT_TRUE(first_gone);
    second->Release();
    EXPECT_FALSE(second_gone) << "the context still holds it";
    // By now the context has the only reference to the second texture, so this call destroys it,
    // and the pointer is cleared so that it is not left dangling.
    ScreenContext::ReleaseHeldTexture();
    EXPECT_TRUE(second_gone);
    EXPECT_EQ(ScreenContext::Context().held_texture, nullptr);
    ScreenContext::ReleaseHeldTexture();  // holding none: nothing
}

}  // namespace
