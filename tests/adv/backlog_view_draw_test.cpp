// The backlog view's object and drawing: its snapshot plane, the scroll
// bar's and buttons' planes cut from "frame4" and read back from the frame,
// the text render states and the cache of the rows' fonts.
#include <gtest/gtest.h>

#include <filesystem>

#include "adv/backlog_view.h"
#include "adv/message_font.h"
#include "files/file_names.h"
#include "app/settings.h"
#include "graphics/shared_font.h"
#include "scene_fixture.h"

namespace {

namespace gpu = platform::gpu;

// The 32 × 32 "frame4": a colour per quadrant, so each plane's texture
// window shows in the frame.
constexpr std::uint32_t top_left = 0xFF0000FFu, top_right = 0xFFFF0000u, bottom_left = 0xFFFFFF00u,
                        bottom_right = 0xFF00FF00u;
constexpr std::int32_t frame_size = 32;

class BacklogViewDrawTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        reset_message_world();
        ProcessSettings() = Settings{};
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "bmp");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
    }
    void TearDown() override {
        SetFileNameRoots(DefaultFileNameRoots());
        adv::ClearBacklogFontCache();
        adv::SetBacklogFontClock({});
        graphics::D3DFont::ReleaseAll();
        SceneTest::TearDown();
    }
    void write_frame_picture() {
        const std::u16string path =
            write_picture("frame4.png", frame_size, frame_size, [](std::uint32_t x, std::uint32_t y) {
                const bool right = x >= frame_size / 2, bottom = y >= frame_size / 2;
                return bottom ? (right ? bottom_right : bottom_left) : (right ? top_right : top_left);
            });
        std::filesystem::rename(platform::text::utf16_to_utf8(path), program_ / "bmp" / "frame4.png");
    }
    std::filesystem::path program_;
    // The text states of begin_text_scene inside the scene already begun.
    void text_scene(std::uint32_t colour) {
        auto& d = device();
        d.set_render_state(gpu::rs::zenable, 0);
        d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
        d.set_render_state(gpu::rs::alphablendenable, 1);
        d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
        d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
        d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
        d.set_texture_stage_state(0, gpu::tss::alphaarg1, gpu::ta::texture);
        d.set_texture_stage_state(0, gpu::tss::alphaarg2, gpu::ta::diffuse);
        clear(colour);
    }
    void draw(graphics::D3DPlane* plane) {
        ASSERT_NE(plane, nullptr);
        text_scene(0xFF000000u);
        ASSERT_EQ(plane->Draw(true), gpu::ok);
    }
};

// Range at least 1, position within 0 … range; the thumb moves along the
// track (top 16, length 720 − 16 − 32 for a 32-pixel picture).
TEST_F(BacklogViewDrawTest, ScrollBarPlacesTheThumbAlongTheTrack) {
    write_frame_picture();
    struct row_t {
        std::int32_t position, range;
        std::int32_t want_position, want_range, want_y;
    } rows[] = {
        {0, 0, 0, 1, 16},     // one entry still gives range 1
        {5, 3, 3, 3, 688},    // clamped to the range: the end of the track
        {1, 2, 1, 2, 352},    // halfway
        {-4, 4, 0, 4, 16},    // never below 0
        {2, 3, 2, 3, 464},    // integer division: 16 + 1344 / 3
    };
    for (const row_t& r : rows) {
        adv::BacklogScrollBar bar;
        bar.SetPosition(r.position, r.range);
        ASSERT_TRUE(bar.shown) << r.position << "/" << r.range;
        EXPECT_EQ(bar.position, r.want_position) << r.position << "/" << r.range;
        EXPECT_EQ(bar.range, r.want_range) << r.position << "/" << r.range;
        EXPECT_EQ(bar.track_top, 16);
        EXPECT_EQ(bar.track_length, 672);
        EXPECT_EQ(bar.thumb_rect.top, r.want_y - 8) << r.position;
        EXPECT_EQ(bar.thumb_rect.bottom, r.want_y + 24) << r.position;
        EXPECT_EQ(bar.thumb_rect.left, 1264);
        EXPECT_EQ(bar.thumb_rect.right, 1280);
        EXPECT_EQ((gpu::rect_t{bar.track.left, bar.track.top, bar.track.right, bar.track.bottom}),
                  (gpu::rect_t{1264, 8, 1280, 712}));
        for (graphics::D3DPlane* plane : {bar.thumb.get(), bar.top_cap.get(), bar.bottom_cap.get()}) {
            ASSERT_NE(plane, nullptr);
            EXPECT_EQ(plane->position[1], float(r.want_y));
        }
        EXPECT_EQ(bar.thumb->log_name(), u"scroll-bar thumb");
        EXPECT_EQ(bar.top_cap->log_name(), u"scroll-bar thumb top");
        EXPECT_EQ(bar.bottom_cap->log_name(), u"scroll-bar thumb bottom");
    }
}

// A drag places the thumb at its origin plus offset, kept in the track;
// releasing drops the planes and every drag state.
TEST_F(BacklogViewDrawTest, ScrollBarDragStaysInTheTrackAndReleaseResets) {
    write_frame_picture();
    adv::BacklogScrollBar bar;
    bar.SetPosition(0, 10);
    bar.drag_origin = 100;
    bar.drag_offset = -500;
    bar.PlaceThumb();
    EXPECT_EQ(bar.thumb_rect.top, 16 - 8);
    bar.drag_offset = 5000;
    bar.PlaceThumb();
    EXPECT_EQ(bar.thumb_rect.top, 688 - 8);
    // The same range keeps the planes; a new one rebuilds them.
    graphics::D3DPlane* before = bar.thumb.get();
    bar.SetPosition(1, 10);
    EXPECT_EQ(bar.thumb.get(), before);
    bar.Release();
    EXPECT_FALSE(bar.shown);
    EXPECT_EQ(bar.thumb, nullptr);
    EXPECT_EQ(bar.top_cap, nullptr);
    EXPECT_EQ(bar.position, 0);
    EXPECT_EQ(bar.range, -1);
    EXPECT_EQ(bar.drag_origin, adv::backlog_no_drag);
}

// Without the picture no plane exists and the bar is not shown, but the
// range is kept so the same range does not retry every frame.
TEST_F(BacklogViewDrawTest, ScrollBarWithoutItsPictureIsNotShown) {
    adv::BacklogScrollBar bar;
    bar.SetPosition(2, 5);
    EXPECT_FALSE(bar.shown);
    EXPECT_EQ(bar.range, 5);
    EXPECT_EQ(bar.thumb, nullptr);
    EXPECT_EQ(bar.top_cap, nullptr);
    EXPECT_EQ(bar.bottom_cap, nullptr);
}

// The thumb shows the picture's top-right quarter (its body), the caps the
// top-left (its ends), at the screen's right edge.
TEST_F(BacklogViewDrawTest, ScrollBarPlanesShowTheirQuartersOfThePicture) {
    write_frame_picture();
    adv::BacklogScrollBar bar;
    bar.SetPosition(1, 2);  // thumb top at y 352
    draw(bar.thumb.get());
    EXPECT_EQ(pixel(1272, 352 + 8), top_right);
    EXPECT_EQ(pixel(1272, 352 - 8), 0xFF000000u);  // the body starts at the thumb's top
    draw(bar.top_cap.get());
    EXPECT_EQ(pixel(1272, 352 - 4), top_left);
    draw(bar.bottom_cap.get());
    EXPECT_EQ(pixel(1272, 352 + 20), top_left);
}

// The buttons take the lower half of the picture: up its right quarter at
// the top right of the screen, down its left quarter at the bottom right.
TEST_F(BacklogViewDrawTest, ScrollButtonsShowTheirArrowsAndHitTheirRectangles) {
    write_frame_picture();
    struct row_t {
        bool is_up;
        gpu::rect_t rectangle;
        std::uint32_t colour;
        const char16_t* name;
    } rows[] = {
        {true, {1264, 0, 1280, 16}, bottom_right, u"up button"},
        {false, {1264, 704, 1280, 720}, bottom_left, u"down button"},
    };
    for (const row_t& r : rows) {
        adv::BacklogScrollButton button;
        button.is_up = r.is_up;
        EXPECT_FALSE(button.HitTest(1270, r.rectangle.top + 4));
        button.SetVisible(true);
        ASSERT_TRUE(button.visible);
        EXPECT_EQ((gpu::rect_t{button.left, button.top, button.right, button.bottom}), r.rectangle) << r.is_up;
        EXPECT_EQ(button.plane->log_name(), r.name);
        EXPECT_TRUE(button.HitTest(1270, r.rectangle.top + 4));
        EXPECT_FALSE(button.HitTest(1263, r.rectangle.top + 4));
        draw(button.plane.get());
        EXPECT_EQ(pixel(1272, std::uint32_t(r.rectangle.top + 8)), r.colour) << r.is_up;
        // Inset by one pixel: the rectangle's outer column stays clear.
        EXPECT_EQ(pixel(1279, std::uint32_t(r.rectangle.top + 8)), 0xFF000000u) << r.is_up;
        button.SetVisible(false);
        EXPECT_FALSE(button.HitTest(1270, r.rectangle.top + 4));
        EXPECT_NE(button.plane, nullptr);  // kept for the next show
        button.Release();
        EXPECT_EQ(button.plane, nullptr);
    }
}

// The view starts with the close fade of the effect setting and a snapshot
// plane over the scene's screen rectangle; releasing its graphics drops it.
TEST_F(BacklogViewDrawTest, ViewMakesItsSnapshotPlaneAndReleasesIt) {
    GameViewportRect = {160, 90, 1120, 630, 1280, 720};
    for (std::uint32_t effects : {1u, 0u}) {
        ProcessSettings().AdvEffectEnable = effects;
        class adv::BacklogView view;  // "class": the view accessor shares the name
        EXPECT_EQ(view.close_fade, effects ? double(0.2f) : 0.0);
        EXPECT_TRUE(view.shown);
        EXPECT_EQ(view.selected_row, -1);
        EXPECT_EQ(view.scroll_bar.range, -1);
        EXPECT_TRUE(view.up_button.is_up);
        EXPECT_FALSE(view.down_button.is_up);
        ASSERT_NE(view.snapshot_plane, nullptr);
        EXPECT_EQ(view.snapshot_plane->log_name(), u"BACK MSG MESSAGE");
        EXPECT_EQ(view.snapshot_plane->width, 960);
        EXPECT_EQ(view.snapshot_plane->height, 540);
        EXPECT_EQ(view.snapshot_plane->position[0], 160.0f);
        EXPECT_EQ(view.snapshot_plane->position[1], 90.0f);
        view.ReleaseGraphics();
        EXPECT_EQ(view.snapshot_plane, nullptr);
        EXPECT_EQ(view.snapshot_rendered, nullptr);
    }
}

// The scope sets the text states and gives back every earlier value.
TEST_F(BacklogViewDrawTest, TextRenderStateScopeRestoresEveryState) {
    auto& d = device();
    const auto get = [&](std::uint32_t state) {
        std::uint32_t v = 0;
        (void)d.get_render_state(state, v);
        return v;
    };
    const auto sampler = [&](std::uint32_t state) {
        std::uint32_t v = 0;
        (void)d.get_sampler_state(0, state, v);
        return v;
    };
    d.set_render_state(gpu::rs::alphablendenable, 0);
    d.set_render_state(gpu::rs::srcblend, gpu::blend::one);
    d.set_render_state(gpu::rs::destblend, gpu::blend::zero);
    d.set_render_state(gpu::rs::separatealphablendenable, 1);
    d.set_render_state(gpu::rs::alphatestenable, 1);
    d.set_render_state(gpu::rs::zwriteenable, 1);
    d.set_render_state(gpu::rs::zenable, 1);
    d.set_sampler_state(0, gpu::samp::minfilter, gpu::texf::linear);
    d.set_sampler_state(0, gpu::samp::magfilter, gpu::texf::linear);
    {
        adv::TextRenderStateScope scope;
        EXPECT_EQ(get(gpu::rs::alphablendenable), 1u);
        EXPECT_EQ(get(gpu::rs::srcblend), gpu::blend::srcalpha);
        EXPECT_EQ(get(gpu::rs::destblend), gpu::blend::invsrcalpha);
        EXPECT_EQ(get(gpu::rs::separatealphablendenable), 0u);
        EXPECT_EQ(get(gpu::rs::alphatestenable), 0u);
        EXPECT_EQ(get(gpu::rs::zwriteenable), 0u);
        EXPECT_EQ(get(gpu::rs::zenable), 0u);
        EXPECT_EQ(sampler(gpu::samp::minfilter), gpu::texf::point);
        EXPECT_EQ(sampler(gpu::samp::magfilter), gpu::texf::point);
    }
    EXPECT_EQ(get(gpu::rs::alphablendenable), 0u);
    EXPECT_EQ(get(gpu::rs::srcblend), gpu::blend::one);
    EXPECT_EQ(get(gpu::rs::destblend), gpu::blend::zero);
    EXPECT_EQ(get(gpu::rs::separatealphablendenable), 1u);
    EXPECT_EQ(get(gpu::rs::alphatestenable), 1u);
    EXPECT_EQ(get(gpu::rs::zwriteenable), 1u);
    EXPECT_EQ(get(gpu::rs::zenable), 1u);
    EXPECT_EQ(sampler(gpu::samp::minfilter), gpu::texf::linear);
    EXPECT_EQ(sampler(gpu::samp::magfilter), gpu::texf::linear);
}

// Fonts are found by their record; a trim keeps the four used last.
TEST_F(BacklogViewDrawTest, FontCacheFindsByRecordAndKeepsTheFourUsedLast) {
    double now = 0.0;
    adv::SetBacklogFontClock([&now] { return now += 1.0; });
    std::vector<graphics::D3DFont*> fonts;
    std::vector<adv::font_record_t> records;
    for (std::int32_t i = 0; i < 6; ++i) {
        adv::font_record_t record;
        record.font.lfHeight = 20 + i;
        graphics::SetFaceName(record.font, u"Noto Sans");
        graphics::D3DFont* font = nullptr;
        ASSERT_EQ(graphics::D3DFont::Acquire(record, &font, 0), gpu::ok);
        records.push_back(adv::FontRecordOf(*font));
        fonts.push_back(font);
        adv::AddBacklogFont(std::shared_ptr<graphics::D3DFont>(font, [](graphics::D3DFont* f) { f->Release(); }));
    }
    for (std::size_t i = 0; i < fonts.size(); ++i) EXPECT_EQ(adv::FindBacklogFont(records[i]), fonts[i]) << i;
    // Fonts 0 and 1 are used again last, so 2 and 3 are the oldest.
    EXPECT_EQ(adv::FindBacklogFont(records[0]), fonts[0]);
    EXPECT_EQ(adv::FindBacklogFont(records[1]), fonts[1]);
    adv::TrimBacklogFontCache();
    for (std::size_t i : {0u, 1u, 4u, 5u}) EXPECT_EQ(adv::FindBacklogFont(records[i]), fonts[i]) << i;
    for (std::size_t i : {2u, 3u}) EXPECT_EQ(adv::FindBacklogFont(records[i]), nullptr) << i;
    adv::ClearBacklogFontCache();
    EXPECT_EQ(adv::FindBacklogFont(records[0]), nullptr);
}

}  // namespace

namespace {

// A block in white over grey: the text is white where drawn, its shadow
// darkens the grey two pixels down and right of the block's edge, and
// the edge colour in effect afterwards comes back to the caller.
TEST_F(BacklogViewDrawTest, ShadowedTextDrawsTheTextOverItsShadow) {
    graphics::GDIPLUS::Initialize();
    graphics::D3DFontDesc d;
    d.font.lfHeight = 40;
    graphics::SetFaceName(d.font, u"Noto Sans CJK JP");
    graphics::D3DFont* font = nullptr;
    ASSERT_EQ(graphics::D3DFont::Acquire(d, &font, 0), gpu::ok);
    constexpr std::uint32_t grey = 0xFF808080u;
    text_scene(grey);
    std::uint32_t edge = 0;
    {
        adv::TextRenderStateScope scope;
        adv::DrawShadowedText(100, 100, font, 0xFFFFFFFFu, &edge, u"\u2588", -1);
    }
    // Find the block's right edge on a row through its middle.
    const std::uint32_t row = 100 + 20;
    std::uint32_t right = 0;
    for (std::uint32_t x = 100; x < 180; ++x)
        if (pixel(x, row) == 0xFFFFFFFFu) right = x;
    ASSERT_GT(right, 100u) << "the block was drawn in white";
    const std::uint32_t shadow = pixel(right + 2, row);
    EXPECT_LT(shadow & 0xFFu, grey & 0xFFu) << std::hex << shadow;
    EXPECT_EQ(pixel(right + 8, row), grey);
    font->Release();
    graphics::GDIPLUS::Finalize();
}

// No font: nothing is drawn.
TEST_F(BacklogViewDrawTest, ShadowedTextWithoutAFontDrawsNothing) {
    text_scene(0xFF000000u);
    adv::DrawShadowedText(10, 10, nullptr, 0xFFFFFFFFu, nullptr, u"A", -1);
    EXPECT_EQ(pixel(12, 20), 0xFF000000u);
}

}  // namespace
