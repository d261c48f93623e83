#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/shell_fixture.h"
#include "app/startup.h"
#include "files/pak_archive.h"
#include "platform/image.h"
#include "program/program_services.h"
#include "ui/widget/balloon.h"

namespace gpu = platform::gpu;

namespace {


// The demo's frame picture: its fill and outline colours.
constexpr std::uint32_t fill = 0xFFFFFBEAu, outline = 0xFF2E3440u;

using UiStartupTest = DemoProgramTest;

// Each frame's input poll comes before the frame is drawn: the first one
// with a device makes the balloons, the next reads the frame they were
// drawn in (before that frame clears it) and ends them.
struct balloon_probe_t final : null_input_service_t {
    ui::CBalloon* shown = nullptr;
    ui::CBalloon* owners = nullptr;
    ui::balloon_rect_t shown_rect, owners_rect;
    platform::image::picture_t frame;
    bool made = false, read = false;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        gpu::device_t* d = shell::GetD3DDevice();
        if (!d || read) return;
        if (!made) {
            made = true;
            shown = ui::CreateBalloon(400, 300, nullptr, nullptr, 0);
            owners = ui::CreateBalloon(900, 300, nullptr, nullptr, ui::BALLOON_OWNER_ONLY);
            for (ui::CBalloon* b : {shown, owners}) {
                if (!b) continue;
                b->rect = {0, 0, 160, 80};
                b->Place();
            }
            if (shown) shown_rect = shown->rect;
            if (owners) owners_rect = owners->rect;
            return;
        }
        read = true;
        d->flush();
        std::shared_ptr<gpu::surface_t> back;
        if (!gpu::failed(d->get_back_buffer(0, back))) (void)gpu::read_surface(*back, nullptr, frame);
        ui::DeleteBalloon(shown);
        ui::DeleteBalloon(owners);
    }
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        std::uint32_t v = 0;
        std::memcpy(&v, frame.pixels.data() + std::size_t(y) * frame.pitch + std::size_t(x) * 4, 4);
        return v | 0xFF000000u;
    }
};

}  // namespace

// The program's start-up installs the widget service: the frame tick draws
// the balloon nobody drew, where its placement put it, and leaves the
// owner-only one alone. The frame is kept as a picture.
TEST_F(UiStartupTest, TheFramesPassDrawsTheSampleGamesBalloon) {
    program::InstallProgramServices();
    const auto probe = std::make_shared<balloon_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 4;
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->read);
    ASSERT_NE(probe->shown, nullptr) << "the sample game's \"bmp\\balloon.png\" did not load";
    ASSERT_GT(probe->frame.width, 0u);
    EXPECT_TRUE(ui::BalloonList().empty());

    const ui::balloon_rect_t r = probe->shown_rect;
    EXPECT_EQ(r.right - r.left, 160);
    EXPECT_EQ(r.bottom, 300 - 16) << "the box stands a cell above its anchor";
    const std::int32_t middle = (r.top + r.bottom) / 2;
    EXPECT_EQ(probe->at(r.left + 80, middle), fill);
    EXPECT_EQ(probe->at(r.left, middle), outline);
    EXPECT_NE(probe->at(r.left - 2, middle), outline);
    EXPECT_NE(probe->at(r.left - 2, middle), fill);
    EXPECT_EQ(probe->at(400, r.bottom + 4), fill) << "the tail below the box";

    const ui::balloon_rect_t o = probe->owners_rect;
    const std::int32_t owners_middle = (o.top + o.bottom) / 2;
    EXPECT_NE(probe->at(o.left + 80, owners_middle), fill);
    EXPECT_NE(probe->at(o.left, owners_middle), outline);

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(platform::image::encode_png(probe->frame, bytes));
    const std::filesystem::path folder = HALVORINE_TEST_OUTPUT;
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "balloon_frame.png";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_GT(std::filesystem::file_size(path), 0u);

    const std::string log = log_utf8();
    const std::size_t listed = log.find("Services not installed:");
    ASSERT_NE(listed, std::string::npos);
    EXPECT_EQ(log.substr(listed, log.find('\n', listed) - listed).find("widgets"), std::string::npos);
}
