/*
 * Drives the shell's Direct3D owner object on a device that the fixture opens for each test, and
 * reads back what the device drew, logged and stored. The tests reach the owner through
 * GetD3DApplication and the device through GetD3DDevice, both of which answer null once
 * D3DApplication::Release has run. Two tests call Release themselves to see what goes with it:
 * held surfaces, the engine core's drawing and the shader queries. The camera test sets viewport,
 * view and projection first and then calls UpdateCameraDerived, which works out the matrices it
 * checks. The format name test needs no device and stands outside the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app_service_fakes.h"
#include "app/shell_fixture.h"
#include "olib/graphics_services.h"

namespace gpu = platform::gpu;

namespace {

class DeviceOwnerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The device is opened on top of the shell set-up, so the base SetUp has to run first.
        open_device();
    }
    // The back buffer's pixel as ARGB.
    static std::uint32_t back_buffer_pixel(int x, int y) {
        std::shared_ptr<gpu::surface_t> back;
        EXPECT_FALSE(gpu::failed(shell::GetD3DDevice()->get_back_buffer(0, back)));
        gpu::locked_rect_t locked;
        // The far edges of a rectangle are exclusive, so x + 1 and y + 1 lock exactly one pixel
        // and the first four bytes are that pixel.
        const gpu::rect_t one{x, y, x + 1, y + 1};
        EXPECT_FALSE(gpu::failed(back->lock_rect(locked, &one, gpu::lock::readonly)));
        std::uint32_t value = 0;
        std::memcpy(&value, locked.bits, 4);
        back->unlock_rect();
        // The back buffer is X8R8G8B8 and its top byte carries no meaning, so it is forced to FF
        // to let callers compare with opaque ARGB values.
        return value | 0xFF000000u;
    }
};

}  // namespace

TEST_F(DeviceOwnerTest, TheDeviceLogTellsWhatWasMade) {
    const std::string log = log_utf8();
    for (const char* line : {"Display Driver Name: ", "Driver File Name: ", "Driver Version: ", "Device Type: HAL",
                             "Behavior: ", "Pixel Shader: ", "Vertex Shader: ", "Backend: Direct3D 9", "Desktop: ",
                             "Changed windowed mode: 1280x720x32:", "Back Buffer:  1280x720(X8R8G8B8)",
                             "Depth Buffer: 1280x720(D16)"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The order counts as well: the device type is logged before the buffers made for it.
    EXPECT_LT(log.find("Device Type: HAL"), log.find("Back Buffer:"));
    const shell::D3DApplication& owner = *shell::GetD3DApplication();
    EXPECT_EQ(owner.viewport, (gpu::viewport_t{0, 0, 1280, 720, 0.0f, 1.0f}));
    // Both of the two lowest support bits must be set; the mask leaves the others free.
    EXPECT_EQ(owner.support_flags & 3u, 3u);
    // The engine core draws through the device now.
    EXPECT_EQ(orvik::graphic::DeviceClear(0, nullptr, orvik::graphic::clear_target, 0, 1.0f, 0), 0);
}

TEST_F(DeviceOwnerTest, ColorFillCoversTheWholeBackBufferOnPixelCentres) {
    gpu::device_t& d = *shell::GetD3DDevice();
    // Blending, depth testing and culling could each keep a filled pixel from reaching the buffer
    // as given, so all three are off before the fills.
    d.set_render_state(gpu::rs::alphablendenable, 0);
    d.set_render_state(gpu::rs::zenable, 0);
    d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
    ASSERT_FALSE(gpu::failed(d.begin_scene()));
    // Black first, so that a pixel the red fill misses reads 0xFF000000 and fails the corner
    // checks.
    d.clear(0, nullptr, gpu::clear::target, 0xFF000000u, 1.0f, 0);
    EXPECT_FALSE(gpu::failed(shell::D3D_ColorFill(nullptr, 0xFFFF0000u)));
    // A rectangle is taken as given.
    const gpu::rect_t box{100, 50, 200, 80};
    EXPECT_FALSE(gpu::failed(shell::D3D_ColorFillRect(&box, 0xFF00FF00u)));
    d.end_scene();
    // The two opposite corners catch a fill that is half a pixel off and loses an edge row or
    // column. For the box, 199,79 is the last pixel inside and 200,80 the first outside, where the
    // red must still show.
    EXPECT_EQ(back_buffer_pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(back_buffer_pixel(1279, 719), 0xFFFF0000u);
    EXPECT_EQ(back_buffer_pixel(100, 50), 0xFF00FF00u);
    EXPECT_EQ(back_buffer_pixel(199, 79), 0xFF00FF00u);
    EXPECT_EQ(back_buffer_pixel(200, 80), 0xFFFF0000u);
}

TEST_F(DeviceOwnerTest, TheCameraCacheDerivesTheScreenMatrix) {
    shell::D3D_SetViewport({0, 0, 1280, 720, 0.0f, 1.0f});
    shell::SetViewLookAt({0, 5, -10}, {0, 0, 0}, {0, 1, 0});
    shell::SetProjectionFov(0.785398f, 1280.0f / 720.0f, 1.0f, 100.0f);
    shell::UpdateCameraDerived();
    const shell::D3DApplication& o = *shell::GetD3DApplication();
    // The target lands on the viewport's centre.
    const auto& m = o.screen_matrix.m;
    // The camera looks at the origin. As a row vector, 0,0,0,1 times the matrix is its last row,
    // so dividing that row by its fourth element gives the origin's place on the screen: 640,360
    // in a 1280x720 viewport.
    const float w = m[3][3];
    EXPECT_NEAR(m[3][0] / w, 640.0f, 1e-3);
    EXPECT_NEAR(m[3][1] / w, 360.0f, 1e-3);
    const float length = std::sqrt(o.camera_direction.x * o.camera_direction.x +
                                   o.camera_direction.y * o.camera_direction.y +
                                   o.camera_direction.z * o.camera_direction.z);
    EXPECT_NEAR(length, 1.0f, 1e-6);
    // 640 is half the viewport's width, which turns the projection's horizontal scale into pixels.
    EXPECT_NEAR(o.projection_pixel_scale, 640.0f * o.projection.m[0][0], 1e-3);
    ASSERT_TRUE(o.inverse_valid);
    const gpu::matrix_t round_trip = o.screen_matrix * o.inverse_screen_matrix;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(round_trip.m[i][j], i == j ? 1.0f : 0.0f, 1e-3);
    // The matrices went to the device too.
    gpu::matrix_t on_device;
    shell::GetD3DDevice()->get_transform(gpu::ts::view, on_device);
    EXPECT_EQ(on_device, o.view);

    // An orthographic projection has no w: the scale stays a number.
    gpu::matrix_t ortho = gpu::matrix_t::identity();
    // With 2/1280 as the horizontal scale, half the width gives 640 * 2 / 1280 = 1 pixel per unit,
    // the value expected below.
    ortho.m[0][0] = 2.0f / 1280;
    ortho.m[1][1] = 2.0f / 720;
    shell::D3D_SetTransform(gpu::ts::projection, ortho);
    shell::UpdateCameraDerived();
    EXPECT_NEAR(o.projection_pixel_scale, 1.0f, 1e-6);
}

TEST(DeviceOwnerFormats, NamesAndBits) {
    struct case_t {
        std::uint32_t format;
        const char* name;
        std::uint32_t bits;
    };
    for (const case_t& c : {case_t{gpu::fmt::x8r8g8b8, "X8R8G8B8", 32}, case_t{gpu::fmt::d16, "D16", 16},
                            case_t{gpu::fmt::dxt5, "DXT5", 0}, case_t{12345, "Unknown", 0}}) {
        // 99 is none of the expected counts, so the check shows that the count is written even
        // where it is 0, as for DXT5 and the unknown format.
        std::uint32_t bits = 99;
        EXPECT_EQ(shell::D3DFormatName(c.format, &bits), c.name);
        EXPECT_EQ(bits, c.bits) << c.name;
    }
}

TEST_F(DeviceOwnerTest, ReleaseDestroysSurfacesStillHeldAndTheDevice) {
    shell::D3DSurface* held = shell::D3DSurface::Create(u"held");
    held->AddRef();
    // One reference is still out when the owner is released below, which is the case under test.
    EXPECT_EQ(held->Release(), 1);
    EXPECT_EQ(shell::RegisteredSurfaceCount(), 1u);
    // A reference, not a copy, so that what Release adds to the list below is seen here.
    const std::vector<std::string>& seen = test_services::device_objects().seen;
    shell::D3DApplication::Release();
    EXPECT_EQ(shell::RegisteredSurfaceCount(), 0u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "textures destroyed"), seen.end());
    EXPECT_EQ(shell::GetD3DApplication(), nullptr);
    EXPECT_EQ(shell::GetD3DDevice(), nullptr);
    EXPECT_NE(orvik::graphic::DeviceClear(0, nullptr, orvik::graphic::clear_target, 0, 1.0f, 0), 0);
}

TEST_F(DeviceOwnerTest, TheVideoMemoryReportSaysWhatItCouldNotFind) {
    shell::D3D_DispInfo();
    const std::string log = log_utf8();
    EXPECT_NE(log.find("AvailableTextureMem     : "), std::string::npos);
    EXPECT_NE(log.find("D3D_DispInfo: "), std::string::npos);
}

TEST_F(DeviceOwnerTest, ShaderAndFilterQueriesReadTheOwnersCapabilities) {
    shell::D3DApplication& owner = *shell::GetD3DApplication();
    ASSERT_TRUE(owner.caps_read);
    EXPECT_TRUE(IsVertexShader2Usable());
    EXPECT_TRUE(IsPixelShader2Usable());
    // The level is asked for with the device's real capabilities before any are changed below,
    // because the first answer is the one that stays.
    EXPECT_EQ(GetMaxTextureFilterLevel(),
              MaxTextureFilterLevel(owner.caps.texture_filter_caps, owner.caps.max_anisotropy));
    EXPECT_GE(GetMaxTextureFilterLevel(), 1u) << "the device filters linearly";

    // Each condition on its own turns the shader queries off.
    owner.caps.vertex_shader_version = gpu::shader_version::vs(1, 1);
    EXPECT_FALSE(IsVertexShader2Usable());
    EXPECT_TRUE(IsPixelShader2Usable());
    owner.caps.pixel_shader_version = gpu::shader_version::ps(2, 0);
    EXPECT_TRUE(IsPixelShader2Usable()) << "2.0 is enough";
    owner.caps.vertex_shader_version = gpu::shader_version::vs(2, 0);
    // Each switch is put back to 1 before the next is tried, so a false answer has one cause at a
    // time.
    ProcessSettings().ShaderEnable = 0;
    EXPECT_FALSE(IsVertexShader2Usable());
    EXPECT_FALSE(IsPixelShader2Usable());
    ProcessSettings().ShaderEnable = 1;
    ::ShaderSwitch = 0;
    EXPECT_FALSE(IsVertexShader2Usable());
    ::ShaderSwitch = 1;
    EXPECT_TRUE(IsVertexShader2Usable());

    // Computed once: later capabilities do not change the answer.
    const std::uint32_t level = GetMaxTextureFilterLevel();
    owner.caps.texture_filter_caps = 0;
    EXPECT_EQ(GetMaxTextureFilterLevel(), level);

    shell::D3DApplication::Release();
    EXPECT_FALSE(IsVertexShader2Usable()) << "no Direct3D object";
    // Without an owner the answer is 1, whatever level was given while there was one.
    EXPECT_EQ(GetMaxTextureFilterLevel(), 1u);
}
