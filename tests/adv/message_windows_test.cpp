// The message windows through the real device: the layout of the frame, the
// render target's size and format, the planes over it and what they show,
// the fades and the reset of both windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adv/links.h"
#include "adv/message_buttons.h"
#include "adv/message_frame.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "graphics/sprite_file.h"
#include "olib/scenario_services.h"
#include "olib/shell_services.h"
#include "scene_fixture.h"

namespace {

namespace gpu = platform::gpu;

// Fixes the inputs the layout is computed from, a base text height of 25 and a screen scale of 1,
// so that the pixel numbers in the tests can be worked out by hand. The window records, fade
// timer, viewport rectangle and capture flag are globals shared with the code under test, which is
// why both ends of a test reset them.
class MessageWindowsTest : public SceneTest {
protected:
    // The scene fixture goes first because the tests need its device. The reset passes false so it
    // leaves the scene alone, and the fade timer is zeroed separately so that planes stand at
    // their final place unless a test starts a fade.
    void SetUp() override {
        SceneTest::SetUp();
        shell::Shell().base_text_height = 25;
        shell::Shell().screen_scale = 1.0;
        GameViewportRect = {};
        adv::ResetMessageWindows(false);
        adv::MessageWindows().fade_timer = 0.0;
    }
    void TearDown() override {
        // The records let go of their planes while the device still exists.
        adv::ResetScenarioJoins();
        GameViewportRect = {};
        CapturedFlag = 0;
        SceneTest::TearDown();
    }
    // Returns a reference into the shared records, so a test that writes through it changes what
    // the next adv call sees. Index 0 is the window at the bottom, 1 the upper one.
    static adv::MessageWindowRecord& window(int index) { return adv::MessageWindows().windows[index]; }
    // A missing plane and a plane without a name both read as an empty string, so a plane that was
    // not made fails the name comparison instead of crashing the test.
    static std::u16string name_of(const graphics::D3DPlane* plane) { return plane && plane->name ? *plane->name : u""; }
};

// Window 0 stands on the viewport's bottom; window 1 hangs below its top by 3A - A/2 + 4G + G/2,
// halves truncated. With A = 27 and G = 39 that is 81 - 13 + 156 + 19 = 243.
TEST(MessageFrameLayout, AnchorsAndLineStepFollowTheFontHeight) {
    adv::frame_metrics_t m;  // F = 25 on a 1280 x 720 viewport
    EXPECT_EQ(adv::MessageWindowAnchor(m, 0), 720);
    EXPECT_EQ(adv::MessageWindowAnchor(m, 1), 243);
    m.top = 40;
    m.bottom = 760;
    EXPECT_EQ(adv::MessageWindowAnchor(m, 1), 40 + 243);
    EXPECT_EQ(adv::MessageWindowAnchor(m, 0), 760);
    // At base height 25 a line step is the font height plus 12, so a height of 27 gives 39, the G
    // used in the layouts below.
    for (int height : {25, 27, 31}) EXPECT_EQ(adv::MessageLineStep(height, 25), height + 12) << height;
    // F = 50: A = 55, G = 79: 165 - 27 + 316 + 39.
    m = {};
    // The metrics were put back to their defaults just before; with the earlier top of 40 still
    // set, the anchor would come out 40 lower than 493.
    m.font_height = 50;
    EXPECT_EQ(adv::MessageWindowAnchor(m, 1), 493);
}

TEST_F(MessageWindowsTest, TheDefaultLayoutStandsOnTheAnchor) {
    adv::MessageWindows().current = 1;
    window(1).sprite_name = u"*";  // no frame sprite: the layout is written all the same
    // The result reports whether there is a frame, not whether a layout was written: false here,
    // yet the fields checked below are filled.
    EXPECT_FALSE(adv::PrepareMessageFrame());
    // A = 27, G = 39, C = (1280 - 756) / 2.
    EXPECT_EQ(window(1).frame_y, 243);
    EXPECT_EQ(window(1).text_left, 262);
    // Three line steps of 39 and a truncated half step of 19 above the anchor: 243 - 117 - 19 =
    // 107.
    EXPECT_EQ(window(1).text_top, 243 - 117 - 19);
    // One more line step up than the text, less half of A (13): 243 - 156 - 19 + 13 = 81. This
    // makes window_top the higher of the two edges, which later decides where the planes start.
    EXPECT_EQ(window(1).window_top, 243 - 156 - 19 + 13);
    EXPECT_EQ(window(1).icon_x, 262 + 29 * 27);
    EXPECT_EQ(window(1).icon_y, 243 - 19 + 2);
}

TEST_F(MessageWindowsTest, TheSampleGameFramesWindowZeroWithItsMessageSprite) {
    // The archive has to be mounted before the frame is prepared, since the sprite expected below
    // comes out of it.
    mount_demo_archive(home_);
    adv::ForgetMessageFrameFileTest();
    ASSERT_TRUE(adv::PrepareMessageFrame());
    ASSERT_TRUE(window(0).frame_sprite);
    EXPECT_EQ(window(0).frame_sprite->animation_name, "FRAME");
    EXPECT_EQ(window(0).frame_sprite->position.y, 720.0f);
    // Its points give the default layout at the design size, and the
    // markers the rule's left end.
    EXPECT_EQ(window(0).text_top, 720 - 117 - 19);
    EXPECT_EQ(window(0).text_left, 262);
    EXPECT_EQ(window(0).window_top, 720 - 156 - 19 + 13);
    EXPECT_EQ(window(0).icon_x, 262 + 29 * 27);
    EXPECT_EQ(window(0).icon_y, 720 - 19 + 2);
    EXPECT_EQ(window(0).marker_x, 512);
    EXPECT_EQ(window(0).marker_y, 720 - 170);
    EXPECT_TRUE(adv::PrepareMessageFrame());  // kept, not made again
}

// A frame file of its own, its "FRAME" animation carrying the points,
// read from a program folder of the test's.
class MessageFrameLocatorTest : public MessageWindowsTest {
protected:
    void SetUp() override {
        MessageWindowsTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "sprite");
        // Starts from the default roots and replaces only the program folder, so the other roots
        // keep their usual places.
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
    }
    // The base class lets go of the records first, while the test's program folder is still the
    // root; only then do the default roots return for later tests.
    void TearDown() override {
        MessageWindowsTest::TearDown();
        SetFileNameRoots(DefaultFileNameRoots());
    }
    // Writes a sprite file with one animation and one point list, the points in the order the
    // layout reads them: icon, name, text, markers. A failed assertion leaves only this helper, so
    // the calling test still runs on. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before a test loads it.
    void write_frame(const std::string& name, const std::vector<graphics::sprite_point_t>& points) {
        graphics::sprite_file_t f;
        f.animations = {{"FRAME", "s1000"}};
        f.point_lists.emplace_back();
        for (auto p : points) f.point_lists.back().push_back(graphics::PackSpritePoint(p));
        std::string error;
        const auto bytes = graphics::WriteSpriteFile(f, error);
        ASSERT_TRUE(bytes) << error;
        std::ofstream(program_ / "sprite" / (name + ".spr"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    }
    std::filesystem::path program_;
};

// At S = 1.5 on a viewport 40 pixels in, window 0 standing on 720, A = 27:
// every coordinate is scaled and truncated toward zero; the x of the icon
// and of the markers is shifted by L, that of the name and text is not.
TEST_F(MessageFrameLocatorTest, TheFramesPointsPlaceIconNameTextAndMarkers) {
    shell::Shell().screen_scale = 1.5;
    GameViewportRect = {40, 0, 1240, 720};
    // The coordinates are odd so that a scale of 1.5 leaves a half each time, which tells
    // truncation from flooring or rounding: 701 gives 1051.5 and becomes 1051, while -17 gives
    // -25.5 and becomes -25, not -26.
    write_frame("placed", {{701, -17}, {101, -149}, {103, -135}, {9, -3}});
    window(0).sprite_name = u"placed";
    ASSERT_TRUE(adv::PrepareMessageFrame());
    const adv::MessageWindowRecord& w = window(0);
    EXPECT_EQ(w.frame_sprite->animation_name, "FRAME");
    EXPECT_EQ(w.icon_x, 1051 + 40);
    EXPECT_EQ(w.icon_y, -25 + 720);
    EXPECT_EQ(w.layout_value, 151);
    // The name's y is also raised by half of A, 13 pixels, which is not scaled: -223 - 13 + 720 =
    // 484.
    EXPECT_EQ(w.window_top, -223 - 13 + 720);
    EXPECT_EQ(w.text_left, 154);
    EXPECT_EQ(w.text_top, -202 + 720);
    EXPECT_EQ(w.marker_x, 13 + 40);
    // One line step of 39 below the text's top: -202 + 720 + 39 = 557.
    EXPECT_EQ(w.marker_y, -4 + 720);
    // The buttons' limits follow the placed text.
    EXPECT_EQ(adv::MessageButtons().side_divider, w.text_top + 39);

    // A window laid out already keeps its layout when its frame is made again.
    window(0).frame_sprite.reset();
    // A marker value: a second layout would put 1091 back, so the 5 surviving below shows that
    // only the sprite was made again.
    window(0).icon_x = 5;
    ASSERT_TRUE(adv::PrepareMessageFrame());
    EXPECT_EQ(w.icon_x, 5);
    EXPECT_EQ(w.text_left, 154);
}

// Points the frame does not give keep the default layout.
TEST_F(MessageFrameLocatorTest, AFrameWithFewerPointsKeepsTheRestOfTheDefault) {
    // Only the icon's and the name's points are given; the text and the markers have none.
    write_frame("short", {{1000, -20}, {300, -150}});
    adv::MessageWindows().current = 1;
    window(0).sprite_name = u"*";  // window 0 is laid out first, without a frame
    window(1).sprite_name = u"short";
    ASSERT_TRUE(adv::PrepareMessageFrame());
    const adv::MessageWindowRecord& w = window(1);
    EXPECT_EQ(w.icon_x, 1000);
    EXPECT_EQ(w.icon_y, 243 - 20);
    EXPECT_EQ(w.layout_value, 300);
    // The name's point replaces the default of 81 with 243 - 150 - 13 = 80, half of A again being
    // taken off.
    EXPECT_EQ(w.window_top, 243 - 150 - 13);
    EXPECT_EQ(w.text_left, 262);  // the default from here on
    EXPECT_EQ(w.text_top, 243 - 117 - 19);
    // -1 stands for markers without a position, the same value a window reset leaves.
    EXPECT_EQ(w.marker_x, -1);
    EXPECT_EQ(w.marker_y, -1);
}

TEST_F(MessageWindowsTest, AMissingSystemIconSheetIsLoggedUnderItsOperationOnce) {
    adv::EnsureSystemIconFont();
    ASSERT_TRUE(window(0).icon_font);
    // The first call left a font object although its sheet is missing. The second call must find
    // that object and not try again, or the log would hold the line twice.
    adv::EnsureSystemIconFont();
    const std::string log = log_utf8();
    // The texture loader's line before it names no operation.
    const std::string line = std::string("EnsureSystemIconFont: ") + HResultName(gpu::e_fail) + " \"";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("sys_icons", at), std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
}

// The height holds two halves, mask above colour, each reaching from the window's upper edge to
// the bottom: 720 - 558 = 162, so 324 in total. With the power-of-two cap the width becomes the
// next power strictly above the viewport's and 324 becomes 512; with the square cap as well, the
// height follows the width.
TEST_F(MessageWindowsTest, TargetWidthFollowsTheDeviceCaps) {
    struct row_t {
        std::uint32_t caps;
        std::int32_t viewport_width;
        std::uint32_t width, height;
    } rows[] = {
        {gpu::ptexturecaps::pow2, 1280, 2048, 512},
        {gpu::ptexturecaps::pow2, 1024, 2048, 512},  // a power of two is doubled
        {0, 1280, 1280, 324},
        {gpu::ptexturecaps::pow2 | gpu::ptexturecaps::squareonly, 1280, 2048, 2048},
    };
    const std::uint32_t own_caps = device().caps().texture_caps;
    for (const row_t& row : rows) {
        adv::ResetScenarioJoins();  // a target, once made, is kept by the reset
        // Only the two bits under test are replaced; the device's other texture caps stay as they
        // were.
        device().set_texture_caps((own_caps & ~(gpu::ptexturecaps::pow2 | gpu::ptexturecaps::squareonly)) | row.caps);
        GameViewportRect.right = row.viewport_width;
        ASSERT_TRUE(adv::CreateMessageLayers());
        ASSERT_TRUE(window(0).render_target);
        EXPECT_EQ(window(0).render_target->level_width, row.width) << row.viewport_width << " caps " << row.caps;
        EXPECT_EQ(window(0).render_target->level_height, row.height) << row.viewport_width << " caps " << row.caps;
    }
}

TEST_F(MessageWindowsTest, EachWindowNamesItsPlanesAndBlendsThem) {
    struct row_t {
        int index;
        const char16_t* target;
        const char16_t* shadow;
        const char16_t* mask;
        const char16_t* word;
    } rows[] = {{0, u"MSG", u"MSG SHADOW", u"MSG MASK", u"MSG WORD"},
                {1, u"UpperMSG", u"UpperMSG SHADOW", u"UpperMSG MASK", u"UpperMSG WORD"}};
    for (const row_t& row : rows) {
        adv::MessageWindows().current = row.index;
        ASSERT_TRUE(adv::CreateMessageLayers());
        const auto& w = window(row.index);
        EXPECT_EQ(*w.render_target->name, row.target);
        EXPECT_EQ(name_of(w.shadow_plane.get()), row.shadow);
        EXPECT_EQ(name_of(w.mask_plane.get()), row.mask);
        EXPECT_EQ(name_of(w.word_plane.get()), row.word);
        // Zero and inverse source colour multiply the scene by one minus the plane: white turns it
        // black, black leaves it untouched. The word plane below uses one and one, so its colour
        // is added to what the darkening left.
        for (const graphics::D3DPlane* darkening : {w.shadow_plane.get(), w.mask_plane.get()}) {
            EXPECT_EQ(darkening->source_blend, gpu::blend::zero);
            EXPECT_EQ(darkening->destination_blend, gpu::blend::invsrccolor);
        }
        EXPECT_EQ(w.word_plane->source_blend, gpu::blend::one);
        EXPECT_EQ(w.word_plane->destination_blend, gpu::blend::one);
        // The planes start at the higher of the name's and the text's edges, here 81 for window 1
        // and not its text top of 107.
        const float top = float(std::min(w.window_top, w.text_top));
        EXPECT_EQ(w.shadow_plane->position[0], 2.0f);
        EXPECT_EQ(w.shadow_plane->position[1], top + 2);
        EXPECT_EQ(w.word_plane->position[1], top);
    }
}

TEST_F(MessageWindowsTest, TheTargetFallsBackToTheBackBufferFormatAndFailsWithoutEither) {
    // Refuses r5g6b5 for render targets only, so creation has to go on to the back buffer's
    // format.
    device().set_format_refusal([](std::uint32_t usage, std::uint32_t, std::uint32_t format) {
        return (usage & gpu::usage::rendertarget) && format == gpu::fmt::r5g6b5;
    });
    ASSERT_TRUE(adv::CreateMessageLayers());
    EXPECT_EQ(window(0).render_target->format, device().present_parameters().back_buffer_format);

    adv::ResetMessageWindows(false);
    // The reset keeps window 0's target, so the failing case needs window 1, which has none yet.
    adv::MessageWindows().current = 1;
    device().set_format_refusal([](std::uint32_t usage, std::uint32_t, std::uint32_t) {
        return (usage & gpu::usage::rendertarget) != 0;
    });
    EXPECT_FALSE(adv::CreateMessageLayers());
    EXPECT_FALSE(window(1).render_target);
    EXPECT_FALSE(window(1).word_plane);
    device().set_format_refusal({});
}

TEST_F(MessageWindowsTest, ShowingFadesOverAFifthOfASecondOnlyWithEffects) {
    ASSERT_TRUE(adv::CreateMessageLayers());
    adv::StoreSystemFlag(adv::system_flag::adv_effect_enable, true);
    adv::HideOtherMessageWindows();
    EXPECT_EQ(window(0).fade_state, adv::MessageWindowRecord::shown);
    EXPECT_DOUBLE_EQ(adv::MessageWindows().fade_timer, 0.2);
    struct row_t {
        double timer;
        std::uint32_t grey;
        float offset;
    } rows[] = {{0.2, 0, 4}, {0.1, 128, 2}, {0.0, 255, 0}};
    const float top = float(std::min(window(0).window_top, window(0).text_top));
    for (const row_t& row : rows) {
        adv::MessageWindows().fade_timer = row.timer;
        for (int plane : {0, 1, 2}) adv::MessagePlaneCallback(plane, 0);
        EXPECT_EQ(window(0).word_plane->colour, 0xFF000000u | row.grey * 0x010101u) << row.timer;
        EXPECT_EQ(window(0).word_plane->position[1], top + row.offset) << row.timer;
        // The shadow moves against the words: it starts at top - 2 and sinks to top + 2 while the
        // words rise from top + 4 to top.
        EXPECT_EQ(window(0).shadow_plane->position[1], top + 2 - row.offset) << row.timer;
    }
    // Hiding runs the other way: at its start the window is still all there.
    adv::ResetMessageWaits(false);
    EXPECT_EQ(window(0).fade_state, adv::MessageWindowRecord::hidden);
    EXPECT_DOUBLE_EQ(adv::MessageFadeShare(), 0.0);

    adv::StoreSystemFlag(adv::system_flag::adv_effect_enable, false);
    adv::HideOtherMessageWindows();
    // Without effects the timer stays at exactly zero in both directions, so the window changes
    // state with no frames in between.
    EXPECT_EQ(adv::MessageWindows().fade_timer, 0.0);
    adv::ResetMessageWaits(false);
    EXPECT_EQ(adv::MessageWindows().fade_timer, 0.0);
}

TEST_F(MessageWindowsTest, ARememberedWindowComesBackOnlyInDualMode) {
    for (bool dual : {true, false}) {
        adv::MessageWindows().dual = dual;
        // Window 0 is remembered while window 1 is current, so the call below has to settle a
        // window other than the one it shows.
        window(0).fade_state = adv::MessageWindowRecord::remembered;
        adv::MessageWindows().current = 1;
        adv::ShowMessageWindowNow();
        EXPECT_EQ(window(0).fade_state, dual ? adv::MessageWindowRecord::shown : adv::MessageWindowRecord::hidden);
        EXPECT_EQ(window(1).fade_state, adv::MessageWindowRecord::shown);
        // In dual mode, passing true turns the current window to remembered, the state from which
        // a later show can bring it back; outside dual mode it is simply hidden.
        adv::ResetMessageWaits(true);
        EXPECT_EQ(window(1).fade_state, dual ? adv::MessageWindowRecord::remembered : adv::MessageWindowRecord::hidden);
    }
}

TEST_F(MessageWindowsTest, ResetClearsBothWindowsAndTheSceneOnlyWhenAsked) {
    add(picture_layer("a.png", 4, 4, 0xFFFF0000u, 0, 0), 10, u"BG");
    struct row_t {
        bool clear_scene;
        std::uint8_t captured;
        bool scene_left;
    } rows[] = {{false, 0, true}, {true, 1, true}, {true, 0, false}};
    for (const row_t& row : rows) {
        // The state is dirtied again for each row, and on window 1, so the checks also show that
        // the reset reaches past window 0 and makes 0 current again.
        adv::MessageWindows().current = 1;
        adv::MessageWindows().dual = true;
        window(1).frame_name = u"frame";
        window(1).speaker_name = u"Ria";
        window(1).pending_texts = {u"Hello"};
        window(1).text_top = 500;
        window(1).marker_x = 7;
        window(1).page_lines = 2;
        window(1).fade_state = adv::MessageWindowRecord::shown;
        adv::Links().links.push_back({u"door", 1, {}});
        CapturedFlag = row.captured;
        adv::ResetMessageWindows(row.clear_scene);
        EXPECT_EQ(!adv::SceneObjects().empty(), row.scene_left) << row.clear_scene << int(row.captured);
        EXPECT_EQ(CapturedFlag, 0);
        EXPECT_EQ(adv::MessageWindows().current, 0);
        EXPECT_FALSE(adv::MessageWindows().dual);
        EXPECT_FALSE(adv::Links().exist());
        EXPECT_TRUE(window(1).frame_name.empty() && window(1).speaker_name.empty() && window(1).pending_texts.empty());
        EXPECT_EQ(window(1).text_top, 0);
        EXPECT_EQ(window(1).marker_x, -1);
        EXPECT_EQ(window(1).page_lines, -1);
        EXPECT_EQ(window(1).fade_state, adv::MessageWindowRecord::hidden);
        EXPECT_EQ(window(1).font_record.font.lfHeight, 27);
    }
}

TEST_F(MessageWindowsTest, AFrameNameWithAStarDrawsNoFramePlane) {
    adv::DrawMessageWindowFrame(0, 0.0, true);
    ASSERT_TRUE(window(0).frame_plane);  // the default "MsgBack.png" frame
    EXPECT_EQ(window(0).frame_plane->vertex_count, 6u);
    // The plane from the first draw still exists here, so the next draw has to drop it as well as
    // build no new one.
    window(0).frame_name = u"*none";
    adv::DrawMessageWindowFrame(0, 0.0, true);
    EXPECT_FALSE(window(0).frame_plane);
}

// Glyphs in the mask half darken the scene where they stand and two pixels
// down and right (the shadow); the colour half adds their colour on top.
TEST_F(MessageWindowsTest, TheMaskAndColourHalvesShowThroughThePlanes) {
    ASSERT_TRUE(adv::CreateMessageLayers());
    auto& w = window(0);
    w.fade_state = adv::MessageWindowRecord::shown;
    // The target is split at this height, 720 - 558 = 162: rows above it are the mask, rows from
    // it on the colour. The two rectangles below therefore mark the same glyph, at rows 20 to 40
    // and 182 to 202.
    const std::int32_t half = 720 - std::min(w.window_top, w.text_top);
    std::shared_ptr<gpu::surface_t> level;
    ASSERT_EQ(w.render_target->texture->surface_level(0, level), gpu::ok);
    const gpu::rect_t mask{100, 20, 140, 40}, colour{100, 20 + half, 140, 40 + half};
    ASSERT_EQ(device().color_fill(*level, &mask, 0xFFFFFFFFu), gpu::ok);
    ASSERT_EQ(device().color_fill(*level, &colour, 0xFFFF0000u), gpu::ok);

    // Goes back to the back buffer, which is where the pixels are read from. The states after it
    // are set by hand because the planes are drawn here directly; modulating texture with diffuse
    // is what lets a plane's colour dim it.
    ASSERT_EQ(shell::D3D_SetRenderTarget(nullptr), gpu::ok);
    device().set_render_state(gpu::rs::zenable, 0);
    device().set_render_state(gpu::rs::cullmode, gpu::cull::none);
    device().set_render_state(gpu::rs::alphablendenable, 1);
    device().set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
    device().set_texture_stage_state(0, gpu::tss::colorarg1, gpu::ta::texture);
    device().set_texture_stage_state(0, gpu::tss::colorarg2, gpu::ta::diffuse);
    clear(0xFF808080u);
    adv::DrawMessageWordPlanes(0, true);

    const std::int32_t top = 720 - half;
    std::uint32_t width = 0;
    const auto frame = back_buffer(width);
    auto at = [&](std::int32_t x, std::int32_t y) { return frame[std::size_t(y) * width + std::size_t(x)]; };
    EXPECT_TRUE(near_argb(at(120, top + 30), 0xFFFF0000u, 8));   // the glyph in its colour
    // The glyph ends before x 140 and top + 40, while its shadow reaches two pixels further each
    // way, so this point lies in the shadow alone.
    EXPECT_TRUE(near_argb(at(141, top + 41), 0xFF000000u, 8));   // its shadow
    EXPECT_TRUE(near_argb(at(60, top + 30), 0xFF808080u, 8));    // the scene beside it
    EXPECT_TRUE(near_argb(at(120, top - 20), 0xFF808080u, 8));   // the scene above the window

    // A window that is not current shows its words at half strength.
    clear(0xFF808080u);
    adv::DrawMessageWordPlanes(0, false);
    // Red drops to about half, but green and blue stay near 0 instead of showing the grey scene:
    // only the added colour is dimmed, the darkening keeps its full strength.
    EXPECT_TRUE(near_argb(pixel(120, top + 30), 0xFF7F0000u, 8));
}

}  // namespace
