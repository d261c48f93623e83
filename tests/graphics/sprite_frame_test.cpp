// The sample game's sprites, read from its packed data, played by the frame
// tick through the sprite service the start-up installs.
#include <filesystem>

#include "app/ds_sound.h"
#include "app/frame_tick.h"
#include "app/shell_state.h"
#include "files/pak_archive.h"
#include "graphics/sprite.h"
#include "sprite_fixture.h"

using namespace graphics;

namespace {
// Time here is now_ alone: the frame clock reads it, and it grows only through the sleep callback
// and frames(), so the patterns reached do not depend on how fast the machine runs.
class SpriteFrameTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        // The base goes first because it sets program_, the folder the demo archive is mounted
        // for.
        SpriteDeviceTest::SetUp();
        mount_demo_archive(program_);
        shell::SetFrameClock({[this] { return now_; }, [this](std::uint32_t ms) { now_ += ms / 1000.0; }});
        shell::Shell().active = 1;
    }
    void TearDown() override {
        ClearArchives();
        SpriteDeviceTest::TearDown();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            shell::FrameTick(true);
            // The clock moves on after the tick, so eight rounds cover about 0.4 s.
            now_ += 0.05;
        }
    }
    double now_ = 10.0;
};
}  // namespace

TEST_F(SpriteFrameTest, TheDemoSpritesPlayThroughTheFrameTick) {
    ASSERT_FALSE(platform::hr::failed(shell::DirectSound::Initialize()));
    auto gem = CreateSprite(u"gem", 1);
    ASSERT_TRUE(gem);
    EXPECT_EQ(gem->data->is_3d, 0);
    EXPECT_EQ(gem->data->cells.size(), 4u);
    EXPECT_EQ(gem->sound_count, 1) << "the chime of \"sparkle\"";
    auto gem3d = CreateSprite(u"gem3d", 1);
    ASSERT_TRUE(gem3d);
    EXPECT_EQ(gem3d->data->is_3d, 1);

    ASSERT_TRUE(gem->Play("spin", sprite_flag::auto_draw | sprite_flag::playing | sprite_flag::loop, 0));
    gem->position = {640, 400, 0};
    EXPECT_EQ(gem->current_pattern, 1);
    frames(8);
    EXPECT_NE(gem->current_pattern, 1);
    EXPECT_EQ(gem->drawn, 1) << "drawn over the frame";
    platform::gpu::rect_t r;
    gem->GetBounds(r);
    // The 32 by 32 cell stands on the position: 640 is the middle of 624 to 656, and 400 is the
    // bottom edge.
    EXPECT_EQ(r, (platform::gpu::rect_t{624, 368, 656, 400}));

    gem->held = 1;
    gem->drawn = 0;
    const std::int32_t pattern = gem->current_pattern;
    frames(8);
    EXPECT_EQ(gem->current_pattern, pattern) << "a held sprite waits";
    EXPECT_EQ(gem->drawn, 0) << "and is not drawn";
    // gem holds a sound, so both sprites are let go before the sound device is released.
    gem.reset();
    gem3d.reset();
    shell::DirectSound::Release();
}
