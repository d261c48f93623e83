#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "adv/message_windows.h"
#include "adv/text_speed.h"
#include "app/d3d_application.h"
#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "graphics/d3d_font.h"
#include "graphics/program_start.h"
#include "olib/effect_services.h"
#include "olib/shell_services.h"
#include "platform/gpu.h"
#include "platform/image.h"
#include "program/program_services.h"

namespace {

using RestartStartupTest = DemoProgramTest;

// At this poll the opening page stands in the shown lower window; by the
// hidden one the page has gone on and the window has faded out.
constexpr int shown_poll = 3, hidden_poll = 12;
constexpr int run_frames = 14;

// The frame (its colour, without alpha) as the back buffer holds it.
std::vector<std::uint32_t> read_frame(platform::gpu::device_t& d, std::uint32_t& width) {
    d.flush();
    std::shared_ptr<platform::gpu::surface_t> back;
    platform::image::picture_t picture;
    if (platform::gpu::failed(d.get_back_buffer(0, back)) ||
        platform::gpu::failed(platform::gpu::read_surface(*back, nullptr, picture)))
        return {};
    width = picture.width;
    std::vector<std::uint32_t> rgb;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.pixels.data() + std::size_t(y) * picture.pitch + std::size_t(x) * 4;
            rgb.push_back(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
        }
    return rgb;
}

// The lower message window and the frame as the running program has them
// at two polls of the frame tick.
struct message_probe_t final : null_input_service_t {
    int polls = 0;
    bool shown = false, font_live = false, layers = false;
    std::int32_t text_left = 0, text_top = 0, marker_x = 0;
    std::uint32_t width = 0;
    std::vector<std::uint32_t> shown_frame, hidden_frame;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        platform::gpu::device_t* d = shell::GetD3DDevice();
        if (!d) return;
        ++polls;
        if (polls == hidden_poll) hidden_frame = read_frame(*d, width);
        if (polls != shown_poll) return;
        const adv::MessageWindowRecord& w = adv::MessageWindows().windows[0];
        shown = w.fade_state == adv::MessageWindowRecord::shown;
        font_live = w.text_font && graphics::D3DFont::IsLive(w.text_font.get());
        layers = w.render_target && w.shadow_plane && w.mask_plane && w.word_plane;
        text_left = w.text_left;
        text_top = w.text_top;
        marker_x = adv::TextReveal().marker_x;
        shown_frame = read_frame(*d, width);
    }
};

// Neither window holds a device object once the program has shut down.
void expect_windows_released() {
    for (const adv::MessageWindowRecord& w : adv::MessageWindows().windows) {
        EXPECT_FALSE(w.frame_plane);
        EXPECT_FALSE(w.shadow_plane || w.mask_plane || w.word_plane || w.render_target);
        EXPECT_FALSE(w.face_plane);
        EXPECT_FALSE(w.text_font || w.second_font || w.ruby_font);
        EXPECT_FALSE(w.icon_font);
        EXPECT_FALSE(w.frame_sprite);
    }
}

}  // namespace

// The program started and shut down twice in one process: the shutdown
// gives back the message windows' planes, targets and fonts before the
// device goes, so the second run makes its own and draws the opening page
// as the first did, pixel for pixel.
TEST_F(RestartStartupTest, ASecondStartUpDrawsTheOpeningMessageAsTheFirstDid) {
    std::shared_ptr<message_probe_t> runs[2];
    for (auto& probe : runs) {
        graphics::RunProgramStartup();
        program::InstallProgramServices();
        // Without the garden's fireflies, which fly at random: the frames
        // compared are the message windows'.
        SceneService.uninstall();
        probe = std::make_shared<message_probe_t>();
        InputService.install(probe);
        shell::shell_options_t options;
        options.frames = run_frames;
        ASSERT_EQ(shell::ShellMain(options), 0);
        // The opening page was laid out and drawn into the shown window.
        EXPECT_TRUE(probe->shown);
        EXPECT_TRUE(probe->font_live);
        EXPECT_TRUE(probe->layers);
        EXPECT_GT(probe->text_top, 0);
        EXPECT_GT(probe->marker_x, probe->text_left);
        ASSERT_FALSE(probe->shown_frame.empty());
        ASSERT_EQ(probe->hidden_frame.size(), probe->shown_frame.size());
        // The window's rows of the screen differ once it has gone.
        const std::size_t window_rows = std::size_t(probe->text_top) * probe->width;
        EXPECT_FALSE(std::equal(probe->shown_frame.begin() + std::ptrdiff_t(window_rows), probe->shown_frame.end(),
                                probe->hidden_frame.begin() + std::ptrdiff_t(window_rows)));
        expect_windows_released();
        // What the next test's set-up does between two start-ups.
        reset_world();
    }
    EXPECT_TRUE(runs[1]->shown_frame == runs[0]->shown_frame);
}
