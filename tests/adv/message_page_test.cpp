// A whole page through the real device: a two-line message with ruby and a
// colour tag shown in window 0 and revealed glyph by glyph into the window's
// render target, whose mask half and colour half are read back; the
// picture is kept as a PNG in the test's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "adv/message_layout.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/image.h"
#include "scene_fixture.h"

namespace {

namespace gpu = platform::gpu;

struct box_t {
    std::int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

class MessagePageTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        graphics::GDIPLUS::Initialize();
        reset_message_world();
        adv::MessageWindows().fade_timer = 0.0;
        graphics::D3DFontDesc d;
        d.font.lfHeight = 27;
        graphics::SetFaceName(d.font, u"Noto Sans CJK JP");
        ASSERT_EQ(graphics::D3DFont::Acquire(d, &font, 0), gpu::ok);
    }
    void TearDown() override {
        while (!ProcessStack().empty()) delete ProcessStack().back();
        adv::ScriptRuntime() = adv::script_runtime_t{};
        adv::ResetScenarioJoins();
        adv::ResetMessageWindows(false);
        if (font) font->Release();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GameViewportRect = {};
        SceneTest::TearDown();
    }
    // The inked area of a region of the target: pixels passing the test.
    template <typename Test>
    static box_t ink(const std::vector<std::uint32_t>& px, std::uint32_t width, std::int32_t y0, std::int32_t y1,
                     Test test) {
        box_t b;
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if (test(px[std::size_t(y) * width + x])) {
                    b.left = std::min(b.left, std::int32_t(x)), b.right = std::max(b.right, std::int32_t(x));
                    b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
                }
        return b;
    }
    graphics::D3DFont* font = nullptr;
};

std::uint32_t channel(std::uint32_t c, int shift) { return (c >> shift) & 0xFF; }

TEST_F(MessagePageTest, ATwoLinePageWithRubyAndAColourTagFillsBothHalves) {
    ASSERT_TRUE(adv::CreateMessageLayers());
    auto& w = adv::MessageWindows().windows[0];
    w.colour = 0xFFFFFFFFu;
    adv::TextReveal().overrides.draw_time = 0.05;
    bool new_page = true;
    ASSERT_TRUE(adv::ShowMessage(u"{漢字/かんじ}と[ff00ff00]緑[]\nつぎの行", new_page, font));

    // Queued, not drawn: one segment per glyph, the reading's three included.
    auto& queue = adv::TextReveal().queue;
    ASSERT_EQ(queue.size(), 2u + 3u + 2u + 4u);
    EXPECT_FALSE(adv::AllTextSegmentsShown());
    EXPECT_EQ(w.page_lines, 2);
    const std::int32_t first_y = queue.front().y, second_y = queue.back().y;
    EXPECT_EQ(second_y - first_y, 27 + 12);  // the line step: the font height + 12 at F = 25

    // The reveal: each segment's draw routine with its stored arguments;
    // the script process drops its font share once drawn.
    const std::int32_t references = font->reference_count;
    EXPECT_EQ(references, 1 + std::int32_t(queue.size()) - 3);  // the ruby is the window's font
    adv::CompleteTextReveal();
    for (auto& segment : queue) {
        segment.start = -1.0;
        adv::glyph_draw_t drawn = segment;
        segment.font.reset();
        drawn.draw(drawn);
    }
    EXPECT_EQ(font->reference_count, 1);

    std::shared_ptr<gpu::surface_t> level;
    ASSERT_EQ(w.render_target->texture->surface_level(0, level), gpu::ok);
    device().flush();
    std::uint32_t width = 0;
    const auto px = pixels(*level, width);
    const std::int32_t half = 720 - std::min(w.window_top, w.text_top);
    const auto lit = [](std::uint32_t c) { return channel(c, 16) > 60 || channel(c, 8) > 60 || channel(c, 0) > 60; };

    // The mask: grey only, both lines and the ruby above the first.
    const box_t mask = ink(px, width, 0, half, lit);
    ASSERT_FALSE(mask.empty());
    EXPECT_TRUE(ink(px, width, 0, half, [](std::uint32_t c) {
                    return std::max({channel(c, 16), channel(c, 8), channel(c, 0)}) -
                               std::min({channel(c, 16), channel(c, 8), channel(c, 0)}) > 8;
                }).empty());
    EXPECT_LT(mask.top, first_y);                   // the reading stands above the base line
    EXPECT_GT(mask.bottom, second_y);               // the second line is there

    // The colour: white text, the tagged glyph green, in the lower half.
    const box_t white = ink(px, width, half, 2 * half, [](std::uint32_t c) {
        return channel(c, 16) > 150 && channel(c, 8) > 150 && channel(c, 0) > 150;
    });
    const box_t green = ink(px, width, half, 2 * half, [](std::uint32_t c) {
        return channel(c, 8) > 150 && channel(c, 16) < 60 && channel(c, 0) < 60;
    });
    ASSERT_FALSE(white.empty());
    ASSERT_FALSE(green.empty());
    EXPECT_LT(green.bottom, half + second_y);       // only on the first line
    EXPECT_GT(white.bottom, half + second_y);       // the second line is white again
    EXPECT_GT(green.left, white.left);              // after the ruby base
    EXPECT_LT(std::abs(mask.top - (white.top - half)), 3);  // the halves hold the same text

    // The picture, kept beside the test's other files.
    platform::image::picture_t picture = platform::image::picture_t::make(width, std::uint32_t(2 * half),
                                                                          gpu::fmt::a8r8g8b8);
    for (std::int32_t y = 0; y < 2 * half; ++y)
        std::memcpy(picture.pixels.data() + std::size_t(y) * picture.pitch, &px[std::size_t(y) * width], width * 4);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(platform::image::encode_png(picture, bytes));
    const auto path = home_ / "data" / "message_page.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
}

TEST_F(MessagePageTest, WhileSkippingTheTextIsDrawnAtOnceAndNothingIsQueued) {
    test_services::install_fake<test_services::fake_shell_t>(ShellService);
    adv::StoreSystemFlag(adv::system_flag::msg_skip_mode, true);
    ASSERT_TRUE(adv::CreateMessageLayers());
    bool new_page = true;
    ASSERT_TRUE(adv::ShowMessage(u"skipped [ff00ff00]text", new_page, font));
    EXPECT_TRUE(adv::TextReveal().queue.empty());
    std::shared_ptr<gpu::surface_t> level;
    ASSERT_EQ(adv::MessageWindows().windows[0].render_target->texture->surface_level(0, level), gpu::ok);
    std::uint32_t width = 0;
    const auto px = pixels(*level, width);
    EXPECT_FALSE(ink(px, width, 0, std::int32_t(px.size() / width), [](std::uint32_t c) {
                     return channel(c, 8) > 150 && channel(c, 16) < 60;
                 }).empty());
    adv::StoreSystemFlag(adv::system_flag::msg_skip_mode, false);
    test_services::uninstall_all_services();
}

}  // namespace

namespace {

// The player's advance closes the page: the next text starts a page of its
// own, at the top of the cleared target and revealed from its start, not
// as a further line under the old one.
TEST_F(MessagePageTest, AfterThePageAdvanceTheNextTextStandsAloneAndRevealsFromTheStart) {
    test_services::install_fake<test_services::fake_shell_t>(ShellService);
    auto& process = *new adv::CScriptProcess(0);
    adv::ScriptRuntime().advance_lock = 1;  // no script step: the test writes the next page
    ASSERT_TRUE(adv::CreateMessageLayers());
    adv::TextReveal().overrides.draw_time = 0.05;
    auto& windows = adv::MessageWindows();
    bool new_page = true;
    ASSERT_TRUE(adv::ShowMessage(u"first page", new_page, font));
    const std::int32_t first_y = adv::TextReveal().queue.front().y;
    windows.page_waits = true;
    windows.windows[0].fade_state = adv::MessageWindowRecord::shown;
    process.Update(3.0);  // the whole text shows
    ASSERT_TRUE(adv::AllTextSegmentsShown());
    ASSERT_EQ(windows.windows[0].page_lines, 1);

    DIApplication.keys[platform::input::vk::return_] = 0x80;
    process.Update(1.0 / 60);
    DIApplication.keys[platform::input::vk::return_] = 0;
    DIApplication.BeginStep();
    EXPECT_FALSE(windows.page_waits);
    EXPECT_EQ(windows.windows[0].page_lines, -1);

    new_page = true;
    ASSERT_TRUE(adv::ShowMessage(u"x", new_page, font));
    ASSERT_EQ(adv::TextReveal().queue.size(), 1u);
    EXPECT_EQ(adv::TextReveal().queue[0].start, 0.0);
    EXPECT_EQ(adv::TextReveal().queue[0].y, first_y);
    EXPECT_EQ(adv::TextReveal().clock, 0.0);
    EXPECT_EQ(windows.windows[0].page_lines, 1);
    test_services::uninstall_all_services();
}

}  // namespace
