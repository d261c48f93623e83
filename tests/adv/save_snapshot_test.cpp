// The save snapshot: when the screen counts as calm, what the capture holds
// and at which size, and when queued automatic slots get their thumbnail.
#include <gtest/gtest.h>

#include <filesystem>

#include "adv/adv_runtime.h"
#include "adv/message_pages.h"
#include "adv/save_snapshot.h"
#include "app/app_service_fakes.h"
#include "graphics/d3d_texture.h"
#include "files/file_names.h"
#include "scene_fixture.h"
#include "script/slot_catalogue.h"

namespace {

namespace gpu = platform::gpu;
using adv::SaveSnapshot;
using adv::SavePoints;

constexpr std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;

class SaveSnapshotTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        reset_message_world();
        adv::ResetSystemFlags();
        adv::ResetSaveSnapshot();
        SavePoints() = {};
    }
    void TearDown() override {
        adv::ResetSaveSnapshot();
        adv::ResetSystemFlags();
        SavePoints() = {};
        SceneTest::TearDown();
    }
    // A scene layer running one command of that length.
    adv::SceneObject& running_layer(double seconds, bool exempt = false) {
        adv::CLayer* layer = picture_layer("fade.bmp", 4, 4, red, 0, 0);
        layer->commands.emplace_back(1, 0.0f, 1.0f, seconds, 0);
        adv::SceneObject& e = add(layer, 10, u"fade");
        e.snapshot_exempt = exempt;
        return e;
    }
    // The back buffer: red over its top-left quarter, the rest green.
    void paint_back_buffer() {
        clear(green);
        const float quarter[4] = {0, 0, 640, 360};
        ASSERT_EQ(shell::D3D_ColorFill(quarter, red), gpu::ok);
        device().flush();
    }
    static gpu::surface_desc_t snapshot_desc() {
        gpu::surface_desc_t d{};
        EXPECT_EQ(SaveSnapshot().snapshot->texture->level_desc(0, d), gpu::ok);
        return d;
    }
};

// Short effects hold the snapshot back; long ones, finished lists of no
// length and objects marked exempt do not.
TEST_F(SaveSnapshotTest, ShortEffectsHoldTheSnapshotBack) {
    struct row_t {
        double seconds;
        bool exempt, calm;
    } rows[] = {
        {2.0, false, false}, {3.0, false, false}, {5.0, false, true}, {2.0, true, true}, {0.0, false, true},
    };
    for (const row_t& r : rows) {
        clear_scene();
        SavePoints().snapshot_requested = false;
        running_layer(r.seconds, r.exempt);
        adv::UpdateSnapshotReadiness();
        EXPECT_EQ(SaveSnapshot().calm, r.calm) << r.seconds << " s, exempt " << r.exempt;
        EXPECT_EQ(SaveSnapshot().busy, !r.calm) << r.seconds;
        EXPECT_EQ(SavePoints().snapshot_requested, r.calm) << r.seconds;
    }
}

// A fade that ends and whose list is emptied lets the next frame ask.
TEST_F(SaveSnapshotTest, SnapshotFollowsOnceTheFadeListIsEmptied) {
    adv::SceneObject& e = running_layer(2.0);
    adv::UpdateSnapshotReadiness();
    EXPECT_FALSE(SavePoints().snapshot_requested);
    e.layer->commands.clear();
    adv::UpdateSnapshotReadiness();
    EXPECT_TRUE(SavePoints().snapshot_requested);
}

// The hold-back value and an open system menu leave the screen not calm, so
// neither a snapshot nor the queued slots go ahead; system flag 11 after a
// page that refused save points keeps the calm screen from asking.
TEST_F(SaveSnapshotTest, HoldBackMenuAndSavePointFlag) {
    SavePoints().snapshots_suppressed = true;
    adv::UpdateSnapshotReadiness();
    EXPECT_FALSE(SaveSnapshot().calm);
    EXPECT_FALSE(SavePoints().snapshot_requested);
    SavePoints().snapshots_suppressed = false;

    auto& menus = test_services::install_fake<test_services::fake_system_menus_t>(shell::SystemMenuService);
    menus.menu_open = [] { return true; };
    adv::UpdateSnapshotReadiness();
    EXPECT_FALSE(SaveSnapshot().calm);
    EXPECT_FALSE(SavePoints().snapshot_requested);
    menus.menu_open = [] { return false; };

    adv::StoreSystemFlag(adv::system_flag::disable_save_point, true);
    SavePoints().last_page_allowed = false;
    adv::UpdateSnapshotReadiness();
    EXPECT_TRUE(SaveSnapshot().calm);
    EXPECT_FALSE(SavePoints().snapshot_requested);
    SavePoints().last_page_allowed = true;  // forced
    adv::UpdateSnapshotReadiness();
    EXPECT_TRUE(SavePoints().snapshot_requested);
}

// `_wait` with its snapshot argument: the next check only takes the request
// in, so the snapshot is asked for one frame later.
TEST_F(SaveSnapshotTest, WaitRequestDelaysTheSnapshotByOneFrame) {
    SaveSnapshot().wait_request = 1;
    adv::UpdateSnapshotReadiness();
    EXPECT_TRUE(SaveSnapshot().request_seen);
    EXPECT_FALSE(SaveSnapshot().calm);
    EXPECT_FALSE(SavePoints().snapshot_requested);
    adv::UpdateSnapshotReadiness();
    EXPECT_FALSE(SaveSnapshot().request_seen);
    EXPECT_TRUE(SavePoints().snapshot_requested);
}

// The capture is the letterboxed screen stretched into 256 × 144, or
// 32 × 18 with system flag 25, the texture made again when the size changes.
TEST_F(SaveSnapshotTest, CaptureSizesAndContent) {
    paint_back_buffer();
    ASSERT_TRUE(adv::CaptureSaveSnapshot());
    adv::save_snapshot_t& s = SaveSnapshot();
    ASSERT_NE(s.snapshot, nullptr);
    EXPECT_EQ(s.snapshot, s.capture);
    EXPECT_FALSE(s.snapshot_reduced);
    EXPECT_EQ(snapshot_desc().width, 256u);
    EXPECT_EQ(snapshot_desc().height, 144u);
    gpu::texture_t& t = *s.snapshot->texture;
    EXPECT_EQ(texel(t, 0, 0), red);
    EXPECT_EQ(texel(t, 126, 70), red);
    EXPECT_EQ(texel(t, 129, 73), green);
    EXPECT_EQ(texel(t, 255, 143), green);

    const graphics::D3DTexture* full = s.capture;
    adv::StoreSystemFlag(adv::system_flag::thumbnail_mosaic, true);
    ASSERT_TRUE(adv::CaptureSaveSnapshot());
    EXPECT_TRUE(s.snapshot_reduced);
    EXPECT_NE(s.capture, full);
    EXPECT_EQ(snapshot_desc().width, 32u);
    EXPECT_EQ(snapshot_desc().height, 18u);
    EXPECT_EQ(texel(*s.snapshot->texture, 0, 0), red);
    EXPECT_EQ(texel(*s.snapshot->texture, 31, 17), green);

    // The same size again keeps the capture texture.
    const graphics::D3DTexture* reduced = s.capture;
    ASSERT_TRUE(adv::CaptureSaveSnapshot());
    EXPECT_EQ(s.capture, reduced);
}

// Only the letterboxed picture is copied, clipped to the back buffer.
TEST_F(SaveSnapshotTest, CaptureTakesTheLetterboxedRectangle) {
    clear(red);
    const float inner[4] = {100, 0, 1180, 720};
    ASSERT_EQ(shell::D3D_ColorFill(inner, green), gpu::ok);
    device().flush();
    GameViewportRect.left = 100;
    GameViewportRect.right = 1180;
    GameViewportRect.top = -50;  // past the back buffer: clipped
    ASSERT_TRUE(adv::CaptureSaveSnapshot());
    gpu::texture_t& t = *SaveSnapshot().snapshot->texture;
    EXPECT_EQ(texel(t, 0, 0), green);
    EXPECT_EQ(texel(t, 255, 143), green);
}

// Processing takes the snapshot with the collected text as its caption;
// queued slots wait for a calm screen, then each gets its thumbnail.
TEST_F(SaveSnapshotTest, ProcessingTakesCaptionAndWritesQueuedThumbnails) {
    file_roots_t roots = DefaultFileNameRoots();
    roots.saved_games = home_ / "saved";
    SetFileNameRoots(roots);
    paint_back_buffer();
    SavePoints().snapshot_text = u"Hello";
    adv::QueueSnapshotThumbnail(101);
    adv::QueueSnapshotThumbnail(102);

    running_layer(1.0);  // busy: not calm
    adv::UpdateSnapshotReadiness();
    SavePoints().snapshot_requested = true;
    adv::ProcessSnapshotRequests();
    adv::save_snapshot_t& s = SaveSnapshot();
    EXPECT_FALSE(SavePoints().snapshot_requested);
    EXPECT_TRUE(SavePoints().snapshot_restart);
    EXPECT_EQ(s.caption, u"Hello");
    EXPECT_NE(s.snapshot, nullptr);
    EXPECT_EQ(s.queued_slots.size(), 2u);

    clear_scene();
    adv::UpdateSnapshotReadiness();
    ASSERT_TRUE(SavePoints().snapshot_requested);
    adv::ProcessSnapshotRequests();
    EXPECT_TRUE(s.queued_slots.empty());
    EXPECT_FALSE(s.calm);
    for (int slot : {101, 102}) {
        SlotThumbnail shown;
        ASSERT_EQ(LoadSlotThumbnail(slot, shown, 0), 0) << slot;
        EXPECT_EQ(shown.caption, u"Hello");
        EXPECT_FALSE(shown.reduced);
        if (shown.texture) shown.texture->Release();
    }
    SetFileNameRoots(DefaultFileNameRoots());
}

TEST_F(SaveSnapshotTest, ResetDropsEverything) {
    paint_back_buffer();
    ASSERT_TRUE(adv::CaptureSaveSnapshot());
    SaveSnapshot().caption = u"x";
    SavePoints().snapshot_text = u"y";
    adv::QueueSnapshotThumbnail(100);
    adv::ResetSaveSnapshot();
    EXPECT_EQ(SaveSnapshot().snapshot, nullptr);
    EXPECT_EQ(SaveSnapshot().capture, nullptr);
    EXPECT_TRUE(SaveSnapshot().caption.empty());
    EXPECT_TRUE(SavePoints().snapshot_text.empty());
    EXPECT_TRUE(SaveSnapshot().queued_slots.empty());
}

}  // namespace
