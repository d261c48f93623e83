// The backlog view's object and drawing: its snapshot plane, the scroll
// bar's and buttons' planes cut from "frame4" and read back from the frame,
// the text render states and the cache of the rows' fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "backlog_fixture.h"
#include "adv/adv_entry.h"
#include "adv/backlog.h"
#include "adv/backlog_view.h"
#include "adv/speaker_names.h"
#include "adv/message_font.h"
#include "common/program_folder.h"
#include "app/settings.h"
#include "graphics/shared_font.h"
#include "graphics/sprite.h"
#include "graphics/sprite_file.h"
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
        // Only the pictures a test writes: an archive an earlier test
        // mounted would supply its own "frame4".
        reset_message_world();
        ProcessSettings() = Settings{};
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "bmp");
        UseProgramFolder(program_);
    }
    void TearDown() override {
        RestoreProgramFolder();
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
// The shutdown runs the runtime reset before the device goes: an open view
// and the fonts its rows cached are released there, while the pages stay.
TEST_F(BacklogViewDrawTest, TheResetReleasesTheViewAndTheRowFontsButKeepsThePages) {
    // The view first: making it empties the cache.
    auto& backlog = adv::GetBacklog();
    backlog.entries.emplace_back();
    backlog.view = std::make_unique<adv::BacklogView>();
    adv::font_record_t record;
    record.font.lfHeight = 20;
    graphics::SetFaceName(record.font, u"Noto Sans");
    graphics::D3DFont* font = nullptr;
    ASSERT_EQ(graphics::D3DFont::Acquire(record, &font, 0), gpu::ok);
    bool released = false;
    adv::AddBacklogFont(std::shared_ptr<graphics::D3DFont>(font, [&released](graphics::D3DFont* f) {
        released = true;
        f->Release();
    }));
    const adv::font_record_t cached = adv::FontRecordOf(*font);
    ASSERT_EQ(adv::FindBacklogFont(cached), font);

    const auto& steps = adv::ResetAdvRuntimeSteps();
    const auto step = std::find_if(steps.begin(), steps.end(), [](const adv::reset_step_t& s) {
        return std::string_view(s.name) == "backlog";
    });
    ASSERT_NE(step, steps.end());
    step->run();
    EXPECT_EQ(backlog.view, nullptr);
    EXPECT_TRUE(released);
    EXPECT_EQ(backlog.entries.size(), 1u);
    backlog.entries.clear();
}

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

namespace {

// The view drawn over a grey frame: the program's backlog holds the pages,
// the view is made as opening makes it (its fields set by hand).
class BacklogViewFrameTest : public BacklogViewDrawTest {
protected:
    static constexpr std::uint32_t grey = 0xFF808080u;
    // At 1280 × 720 and a 25-pixel text size: font height 27, line height
    // 39, row height 180, text block left (1280 − 28 × 27) / 2.
    static constexpr std::int32_t h = 27, line = 39, row = 180, x0 = 262;
    static constexpr std::int32_t row_top(std::int32_t i) { return (row - 4 * line) / 2 + i * row; }

    void SetUp() override {
        BacklogViewDrawTest::SetUp();
        reset_backlog();
        adv::ForgetSpeakerNames();
        adv::ForgetBacklogVoiceSpriteTest();
        std::filesystem::create_directories(program_ / "sprite");
    }
    void TearDown() override {
        reset_backlog();
        adv::ForgetBacklogVoiceSpriteTest();
        // The window fonts go before every font is released.
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        BacklogViewDrawTest::TearDown();
    }
    static void reset_backlog() {
        backlog_fixture::forget_backlog();
    }
    struct page_t {
        std::u16string text, name, voice;
    };
    // The view over the pages, the newest at the bottom row.
    adv::BacklogView& open(const std::vector<page_t>& pages) {
        for (const page_t& p : pages) adv::AddBacklogText(p.text, p.name, p.voice, {});
        auto& b = adv::GetBacklog();
        b.view = std::make_unique<adv::BacklogView>();
        adv::BacklogView& view = *b.view;
        view.queue = {std::int32_t(b.first_index), std::int32_t(b.entries.size())};
        view.top = view.queue.oldest + view.queue.max_offset();
        view.close_fade = 0.0;
        (void)adv::FillBacklogRows();
        return view;
    }
    // A frame: the grey scene, then the view.
    void frame() {
        text_scene(grey);
        adv::DrawBacklogView();
    }
    // Whether some pixel of the area is exactly the colour.
    bool any_pixel(gpu::rect_t area, std::uint32_t colour) {
        std::uint32_t width = 0;
        const std::vector<std::uint32_t> all = back_buffer(width);
        for (std::int32_t y = area.top; y < area.bottom; ++y)
            for (std::int32_t x = area.left; x < area.right; ++x)
                if (all[std::size_t(y) * width + std::size_t(x)] == colour) return true;
        return false;
    }
    static std::int32_t channel(std::uint32_t argb, int shift) { return std::int32_t((argb >> shift) & 0xFFu); }
    static void expect_grey_near(std::uint32_t argb, std::int32_t level) {
        for (int shift : {0, 8, 16}) EXPECT_NEAR(channel(argb, shift), level, 2) << std::hex << argb;
    }
};

// The scene is dimmed by half and the page's name and text are drawn in
// white at their places, whether the view draws from its snapshot or,
// without one, directly.
TEST_F(BacklogViewFrameTest, DrawsTheDimmedSceneWithTheNameAndTheText) {
    for (bool snapshot : {true, false}) {
        SCOPED_TRACE(snapshot ? "from the snapshot" : "directly");
        reset_backlog();
        adv::BacklogView& view = open({{u"\u2588\u2588", u"Tilo", {}}});
        if (!snapshot) view.snapshot_plane.reset();
        frame();
        ASSERT_NE(adv::CurrentBacklogView(), nullptr);
        EXPECT_EQ(view.snapshot_rendered, snapshot ? view.snapshot_plane.get() : nullptr);
        expect_grey_near(pixel(100, 100), 0x40);
        // The only page sits in the bottom row: its name at the block's
        // left, its text one line lower and one font height further left.
        const std::int32_t y = row_top(3);
        EXPECT_TRUE(any_pixel({x0, y, x0 + 4 * h, y + line}, 0xFFFFFFFFu));
        EXPECT_TRUE(any_pixel({x0 - h, y + line + 4, x0 + h, y + 2 * line + 4}, 0xFFFFFFFFu));
        // Nothing left of the text, nor in the empty rows above.
        EXPECT_FALSE(any_pixel({x0 - 3 * h, y + line, x0 - h - 2, y + 2 * line}, 0xFFFFFFFFu));
        EXPECT_FALSE(any_pixel({0, 0, 1280, row_top(3) - 4}, 0xFFFFFFFFu));
    }
}

// The fade: half way in, the dimming is half; closing ends when the fade
// reaches 0, the view is deleted and nothing is drawn any more. A view
// whose fade was already 0 when it started closing is deleted as well.
TEST_F(BacklogViewFrameTest, FadesAndIsDeletedWhenItsCloseFadeEnds) {
    adv::BacklogView& view = open({{u"page", {}, {}}});
    view.close_fade = adv::backlog_fade_seconds / 2;
    frame();
    expect_grey_near(pixel(100, 100), 0x60);
    view.shown = false;  // closing, half way out
    frame();
    expect_grey_near(pixel(100, 100), 0x60);
    view.close_fade = 0.0;
    frame();
    EXPECT_EQ(adv::CurrentBacklogView(), nullptr);
    EXPECT_EQ(pixel(100, 100), grey);
    frame();  // no view: nothing happens
    EXPECT_EQ(pixel(100, 100), grey);

    reset_backlog();
    adv::BacklogView& opened = open({{u"page", {}, {}}});
    opened.close_fade = adv::backlog_fade_seconds;  // the first frame of the fade in
    frame();
    expect_grey_near(pixel(100, 100), 0x80);
    opened.shown = false;
    opened.close_fade = 0.0;
    frame();
    EXPECT_EQ(adv::CurrentBacklogView(), nullptr);
}

// The selected row is lit in blue (added), the scroll buttons and the bar
// are drawn over the view; moving the selection moves the light.
TEST_F(BacklogViewFrameTest, HighlightsTheSelectedRowAndDrawsTheButtons) {
    write_frame_picture();
    adv::BacklogView& view = open({{u"a", {}, {}}, {u"b", {}, {}}, {u"c", {}, {}}, {u"d", {}, {}}, {u"e", {}, {}}});
    view.selected_row = 2;
    view.up_button.SetVisible(true);
    view.scroll_bar.SetPosition(1, 1);
    frame();
    const std::uint32_t lit = pixel(100, std::uint32_t(2 * row + row / 2));
    EXPECT_NEAR(channel(lit, 0), 0x40 + 0xA0 * 192 / 255, 2) << std::hex << lit;
    EXPECT_NEAR(channel(lit, 16), 0x40, 2) << std::hex << lit;
    expect_grey_near(pixel(100, std::uint32_t(row + row / 2)), 0x40);
    EXPECT_EQ(pixel(1272, 8), bottom_right);                  // the up button
    EXPECT_EQ(pixel(1272, std::uint32_t(688 + 8)), top_right);  // the thumb at the end of the track

    view.selected_row = 0;
    view.dirty = true;
    frame();
    EXPECT_GT(channel(pixel(100, row / 2), 0), 0x60);
    expect_grey_near(pixel(100, std::uint32_t(2 * row + row / 2)), 0x40);
}

// With the "voice" sprite file, a page whose voice can be heard gets its
// mark playing "VOICE" left of its first line; when the voice cannot be
// heard, or the row is empty, the mark goes.
TEST_F(BacklogViewFrameTest, VoiceMarksFollowTheRowsVoices) {
    graphics::sprite_file_t f;
    f.version = 4;
    f.textures = {{"voice.png", 0}};
    graphics::sprite_file_t::cell_t cell;
    cell.pattern = 1;
    cell.width = cell.height = 8;
    f.cells = {cell};
    f.animations = {{"VOICE", "s100p1"}};
    std::string error;
    const auto bytes = graphics::WriteSpriteFile(f, error);
    ASSERT_TRUE(bytes) << error;
    std::ofstream(program_ / "sprite" / "voice.spr", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    const std::u16string png = write_picture("voice.png", 8, 8, [](std::uint32_t, std::uint32_t) { return 0xFFFFFF00u; });
    std::filesystem::rename(platform::text::utf16_to_utf8(png), program_ / "sprite" / "voice.png");

    // "_" names a voice heard at full volume whatever its character.
    ProcessSettings().voice_level = 100;
    adv::BacklogView& view = open({{u"quiet", {}, {}}, {u"spoken", {}, u"_v001"}});
    ASSERT_TRUE(adv::BacklogRowHasVoice(3));
    frame();
    EXPECT_EQ(view.voice_sprites[2], nullptr);
    ASSERT_NE(view.voice_sprites[3], nullptr);
    const graphics::ISprite& mark = *view.voice_sprites[3];
    EXPECT_EQ(mark.animation_name, "VOICE");
    EXPECT_EQ(mark.position.x, float(x0 - h));
    EXPECT_EQ(mark.position.y, float(row_top(3) + line));
    EXPECT_EQ(pixel(std::uint32_t(x0 - h + 4), std::uint32_t(row_top(3) + line + 4)), 0xFFFFFF00u);

    ProcessSettings().voice_level = 0;
    frame();
    EXPECT_EQ(view.voice_sprites[3], nullptr);

    view.voice_sprites[0] = std::make_shared<graphics::ISprite>();  // a row without a page
    frame();
    EXPECT_EQ(view.voice_sprites[0], nullptr);
}

// The sample game's mark: a yellow speaker left of the page's first line.
TEST_F(BacklogViewFrameTest, TheSampleGameHasItsVoiceMark) {
    mount_demo_archive(program_);
    ProcessSettings().voice_level = 100;
    adv::BacklogView& view = open({{u"spoken", {}, u"_v001"}});
    frame();
    ASSERT_NE(view.voice_sprites[3], nullptr);
    EXPECT_EQ(view.voice_sprites[3]->animation_name, "VOICE");
    const std::int32_t y = row_top(3) + line;
    EXPECT_TRUE(any_pixel({x0 - 3 * h, y, x0 - h, y + line}, 0xFFFFE040u));
}

// The glyph in place of the sprite leaves the window font as it was.
TEST_F(BacklogViewFrameTest, VoiceGlyphRestoresTheWindowFont) {
    adv::EnsureMessageFont();
    graphics::D3DFont* font = adv::CurrentMessageWindow().text_font.get();
    ASSERT_NE(font, nullptr);
    const std::uint32_t style = font->draw_flags;
    const auto icons = font->icons;
    text_scene(grey);
    adv::DrawBacklogVoiceMark(100, 100, 0xFFFFFF00u);
    EXPECT_EQ(font->draw_flags, style);
    EXPECT_EQ(font->icons, icons);
}

}  // namespace
