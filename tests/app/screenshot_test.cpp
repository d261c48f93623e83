/*
 * Checks screenshots from drawing to file: a known frame is drawn on a real device, saved through
 * the shell, decoded again and sampled at chosen pixels. The capture format setting picks the file
 * type, and the game viewport rectangle decides which rows are saved. Both are set before the save
 * they are meant to affect. A fixed clock makes the generated names predictable, and naming is
 * also tested without a device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/screenshot.h"
#include "app/shell_fixture.h"
#include "platform/image.h"
#include "platform/path.h"

namespace gpu = platform::gpu;

namespace {

class ScreenshotTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        open_device();
        // With the time standing still, two captures always fall in the same second and must share
        // a base name. tm_mon counts from 0, so 11 is written as 12 in the name.
        shell::SetScreenshotClock([] {
            std::tm t{};
            t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 6, t.tm_min = 5, t.tm_sec = 9;
            return t;
        });
    }
    void TearDown() override {
        // The clock and the viewport rectangle are global and would carry over into the next test.
        shell::SetScreenshotClock({});
        GameViewportRect = {};
        ShellTest::TearDown();
    }
    // A frame of four coloured boxes on blue.
    void draw_frame() {
        gpu::device_t& d = *shell::GetD3DDevice();
        // With depth test, blending and culling off, the fills reach the target with exactly the
        // colours given, which the pixel checks rely on.
        d.set_render_state(gpu::rs::zenable, 0);
        d.set_render_state(gpu::rs::alphablendenable, 0);
        d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
        ASSERT_EQ(d.begin_scene(), gpu::ok);
        d.clear(0, nullptr, gpu::clear::target, 0xFF0000FFu, 1.0f, 0);
        // Edges run left, top, right, bottom. Red starts at row 40 to match the top of the
        // letterbox used in later tests.
        const gpu::rect_t red{0, 40, 100, 100}, green{1180, 600, 1280, 680}, grey{600, 300, 700, 400};
        shell::D3D_ColorFillRect(&red, 0xFFFF0000u);
        shell::D3D_ColorFillRect(&green, 0xFF00FF00u);
        shell::D3D_ColorFillRect(&grey, 0xFF808080u);
        d.end_scene();
        d.flush();
    }
    static platform::image::picture_t decode(const std::u16string& path) {
        std::ifstream in(platform::path::to_native(path), std::ios::binary);
        // The extra parentheses stop the compiler from reading this line as a function
        // declaration.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        platform::image::picture_t picture;
        std::string error;
        EXPECT_TRUE(platform::image::decode(bytes.data(), bytes.size(), picture, error)) << error;
        return picture;
    }
    static std::uint32_t at(const platform::image::picture_t& p, std::uint32_t x, std::uint32_t y) {
        std::uint32_t c = 0;
        // Rows are pitch bytes apart, which may be more than width * 4. The range isn't checked,
        // so x and y must lie inside the picture.
        std::memcpy(&c, p.pixels.data() + y * p.pitch + x * 4, 4);
        return c;
    }
};

}  // namespace

TEST(ScreenshotNames, TheCounterGoesBeforeTheExtension) {
    std::tm t{};
    t.tm_year = 2007 - 1900, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 5;
    std::vector<std::u16string> taken;
    auto exists = [&](const std::u16string& n) { return std::find(taken.begin(), taken.end(), n) != taken.end(); };
    // Each name joins the taken list before the next round asks for one, so the same second yields
    // the plain name, then (1), then (2).
    for (int i = 0; i < 3; ++i) taken.push_back(shell::AutomaticScreenshotName(u"/u/ss", t, u".jpg", exists));
    EXPECT_EQ(taken[0], u"/u/ss\\070102_030405.jpg");
    EXPECT_EQ(taken[1], u"/u/ss\\070102_030405(1).jpg");
    EXPECT_EQ(taken[2], u"/u/ss\\070102_030405(2).jpg");
    EXPECT_EQ(shell::CaptureExtension(0), u".bmp");
    EXPECT_EQ(shell::CaptureExtension(4), u".dds");
    EXPECT_EQ(shell::CaptureExtension(6), u".dib");
    // A format without an extension of its own gets a bare dot.
    EXPECT_EQ(shell::CaptureExtension(2), u".");
}

TEST_F(ScreenshotTest, TwoInOneSecondGetTheCounterAndDecodeToTheScreen) {
    draw_frame();
    std::u16string first, second;
    ASSERT_TRUE(shell::SaveScreenshot(first));
    ASSERT_TRUE(shell::SaveScreenshot(second));
    const std::u16string ending = u"ss\\261214_060509.png";
    ASSERT_GE(first.size(), ending.size());
    // Only the ending is compared, since the folder before it depends on the test's home
    // directory.
    EXPECT_EQ(first.substr(first.size() - ending.size()), ending);
    // Dropping the 4 characters of ".png" puts the counter between the time and the extension.
    EXPECT_EQ(second, first.substr(0, first.size() - 4) + u"(1).png");
    const auto picture = decode(second);
    ASSERT_EQ(picture.width, 1280u);
    ASSERT_EQ(picture.height, 720u);
    EXPECT_EQ(at(picture, 50, 60), 0xFFFF0000u);
    EXPECT_EQ(at(picture, 1200, 650), 0xFF00FF00u);
    EXPECT_EQ(at(picture, 650, 350), 0xFF808080u);
    // This point lies outside the boxes and shows the clear colour.
    EXPECT_EQ(at(picture, 300, 20), 0xFF0000FFu);
}

TEST_F(ScreenshotTest, TheFormatSettingChoosesTheFileAndOnlyTheLetterboxIsSaved) {
    draw_frame();
    // Rows 40 to 679 are kept, 680 - 40 = 640 of them, so screen row y becomes picture row y - 40.
    GameViewportRect = {0, 40, 1280, 680, 1280, 720};
    ProcessSettings().CaptureFormat = 0;
    std::u16string bmp;
    ASSERT_TRUE(shell::SaveScreenshot(bmp));
    EXPECT_EQ(bmp.substr(bmp.size() - 4), u".bmp");
    const auto picture = decode(bmp);
    ASSERT_EQ(picture.height, 640u);
    EXPECT_EQ(at(picture, 50, 10), 0xFFFF0000u);  // the red box starts at the letterbox's top
    // Picture row 600 is screen row 640, inside the green box.
    EXPECT_EQ(at(picture, 1200, 600), 0xFF00FF00u);

    ProcessSettings().CaptureFormat = 1;
    std::u16string jpg;
    ASSERT_TRUE(shell::SaveScreenshot(jpg));
    EXPECT_EQ(jpg.substr(jpg.size() - 4), u".jpg");
    const std::uint32_t grey = at(decode(jpg), 650, 310);
    // JPEG is lossy, so the green channel only has to come within 6 of 0x80.
    EXPECT_NEAR(int(grey >> 8 & 0xFF), 0x80, 6);

    // A given path takes the extension unless it has one.
    ProcessSettings().CaptureFormat = 3;
    // The path has no extension, so format 3 adds ".png" to it.
    std::u16string given = platform::text::utf8_to_utf16((home_ / "mine").string());
    ASSERT_TRUE(shell::SaveScreenshot(given));
    EXPECT_TRUE(std::filesystem::exists(home_ / "mine.png"));
    // No encoder for TGA: nothing is written.
    ProcessSettings().CaptureFormat = 2;
    std::u16string none;
    EXPECT_FALSE(shell::SaveScreenshot(none));
    // A failed save leaves the caller's path empty, with no name for a file that doesn't exist.
    EXPECT_TRUE(none.empty());
}

TEST_F(ScreenshotTest, ADdsCaptureReadsBackWithThePixelsOfTheScreen) {
    draw_frame();
    GameViewportRect = {0, 40, 1280, 680, 1280, 720};
    // The PNG is lossless and serves as the reference for the DDS taken of the same frame, so
    // nothing may be drawn between the two saves.
    ProcessSettings().CaptureFormat = 3;
    std::u16string png;
    ASSERT_TRUE(shell::SaveScreenshot(png));
    ProcessSettings().CaptureFormat = 4;
    std::u16string dds;
    ASSERT_TRUE(shell::SaveScreenshot(dds));
    EXPECT_EQ(dds.substr(dds.size() - 4), u".dds");
    const auto lossless = decode(png);
    const auto picture = decode(dds);
    // The back buffer has no alpha, and the file keeps its format.
    EXPECT_EQ(picture.format, gpu::fmt::x8r8g8b8);
    ASSERT_EQ(picture.width, 1280u);
    ASSERT_EQ(picture.height, 640u);
    // The file declares no alpha, yet the unused top byte still reads as 0xFF.
    EXPECT_EQ(at(picture, 50, 10), 0xFFFF0000u);
    EXPECT_EQ(at(picture, 1200, 600), 0xFF00FF00u);
    EXPECT_EQ(at(picture, 650, 310), 0xFF808080u);
    // Compares the whole buffers, which also catches a difference away from the sampled points.
    EXPECT_TRUE(picture.pixels == lossless.pixels);
}

TEST_F(ScreenshotTest, NoDeviceNoScreenshot) {
    // The fixture has already opened a device, so it has to be closed again to reach this case.
    close_device();
    std::u16string path;
    EXPECT_FALSE(shell::SaveScreenshot(path));
}
