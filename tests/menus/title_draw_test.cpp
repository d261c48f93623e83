// Title items drawn on the real device and read back: picture choice, the
// animation walk, the drop shadow, dimming, the additive highlight, the
// layer order of the screen and the balloon of a hovered item.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/settings.h"
#include "common/argb_compare.h"
#include "graphics/program_folder_fixture.h"
#include "menus/title_process.h"
#include "olib/shell_services.h"
#include "ui/widget/balloon.h"

namespace {

namespace gpu = platform::gpu;
using menus::CTitleProcess;
using menus::TitleAnimationRecord;
using menus::TitleItem;

constexpr std::uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u, red = 0xFFFF0000u, green = 0xFF00FF00u,
                        blue = 0xFF0000FFu;

class TitleDraw : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        DisplayScale = 1.0;
        GameViewportRect = {};
        menus::ResetTitleFlags();
        CTitleProcess::Init();
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        CTitleProcess::DrawScreen();  // the screen's 2D states, under which items draw
        clear(white);
    }
    void TearDown() override {
        (void)device().end_scene();
        menus::CurrentTitleState().reset();
        menus::ReleaseTitleBalloon();
        menus::ResetTitleFlags();
        ProgramFolderTest::TearDown();
    }

    // An item showing a w × h picture of one colour (the picture file named
    // after it) in the rectangle; pictures of the other states on request.
    TitleItem& add(const std::string& name, std::uint32_t colour, menus::TitleRect rect, std::int32_t layer = 0) {
        auto item = std::make_unique<TitleItem>();
        set_picture(*item, menus::title_state_normal, name, colour);
        item->rect = rect;
        item->layer = layer;
        menus::CurrentTitleState()->items.push_back(std::move(item));
        return *menus::CurrentTitleState()->items.back();
    }
    void set_picture(TitleItem& item, std::int32_t state, const std::string& name, std::uint32_t colour) {
        constexpr std::uint32_t size = 8;
        graphics::D3DTexture* texture = nullptr;
        const std::u16string path =
            write_picture(name + ".png", size, size, [colour](std::uint32_t, std::uint32_t) { return colour; });
        ASSERT_EQ(graphics::LoadTexture(path.c_str(), &texture, 0, 0, 0, gpu::pool::managed), gpu::ok);
        item.pictures[std::size_t(state)] = graphics::TakeTexture(texture);
        item.sourceRects[std::size_t(state)] = {0, 0, std::int32_t(size), std::int32_t(size)};
    }
    static TitleAnimationRecord record(std::uint32_t type, std::uint32_t curve, float p0, float p1 = 0, float p2 = 1,
                                       float p3 = 1) {
        TitleAnimationRecord r;
        r.flags = menus::title_anim_normal;
        r.duration = 1.0f;
        r.type = type;
        r.curve = curve;
        r.p0 = p0, r.p1 = p1, r.p2 = p2, r.p3 = p3;
        return r;
    }
    static menus::TitleScreen& title() { return *menus::CurrentTitleState(); }
};

constexpr std::uint32_t linear = 1, constant = 8;

// A state without its own picture falls back to the next lower one, which
// is then the drawn state: no highlight for a hovered item that has only a
// normal picture, and the pressed picture only where there is one.
TEST_F(TitleDraw, StateFallsBackToTheNearestLowerPicture) {
    TitleItem& only_normal = add("n1", red, {10, 10, 30, 30});
    only_normal.flags = menus::title_item_highlight;
    TitleItem& with_hover = add("n2", red, {40, 10, 60, 30});
    set_picture(with_hover, menus::title_state_hover, "h2", green);
    TitleItem& none = add("n3", red, {70, 10, 90, 30});
    none.pictures[0].reset();

    struct row_t {
        TitleItem* item;
        std::int32_t state;
        std::uint32_t want;
    } rows[] = {
        {&only_normal, menus::title_state_hover, red},   // normal picture, no highlight
        {&only_normal, menus::title_state_pressed, red},
        {&with_hover, menus::title_state_pressed, green},  // the hover picture stands in
        {&with_hover, menus::title_state_hover, green},
        {&none, menus::title_state_normal, white},  // nothing at all
    };
    for (const row_t& r : rows) {
        clear(white);
        r.item->Draw(r.state, 0, 255);
        const std::int32_t x = r.item->rect.left, y = r.item->rect.top;
        EXPECT_EQ(pixel(std::uint32_t(x), std::uint32_t(y)), r.want) << "state " << r.state << " at " << x;
        EXPECT_EQ(pixel(std::uint32_t(r.item->rect.right - 1), std::uint32_t(r.item->rect.bottom - 1)), r.want);
        // The rectangle's far edges are outside.
        EXPECT_EQ(pixel(std::uint32_t(r.item->rect.right), std::uint32_t(r.item->rect.bottom)), white);
    }
}

// Each record type moves its own value; of a run of one type only the
// first unfinished record acts, and a finished one hands over to the next.
TEST_F(TitleDraw, AnimationRecordsMoveScaleTurnAndColourTheItem) {
    TitleItem& item = add("a", red, {100, 100, 140, 110});
    struct probe_t {
        std::uint32_t x, y, want;
    };
    struct row_t {
        const char* what;
        std::vector<TitleAnimationRecord> records;
        std::vector<probe_t> probes;
    };
    TitleAnimationRecord finished = record(menus::title_anim_move, constant, 500, 500);
    finished.duration = 0;
    TitleAnimationRecord half_linear = record(menus::title_anim_move, linear, 20, 40);
    half_linear.elapsed = 0.5f;
    TitleAnimationRecord fade_in = record(menus::title_anim_color, linear, 1, 1, 1, 0);
    fade_in.reverse = 1;
    fade_in.elapsed = 0.5f;
    // Reversed, a turn runs the other way (-t, not 1 - t): an eighth of a
    // quarter turn lifts the right end instead of lowering it.
    TitleAnimationRecord turn_back = record(menus::title_anim_rotate, linear, 0.25f);
    turn_back.reverse = 1;
    turn_back.elapsed = 0.25f;
    TitleAnimationRecord turn_on = turn_back;
    turn_on.reverse = 0;
    const row_t rows[] = {
        {"move", {record(menus::title_anim_move, constant, 50, 20)}, {{150, 120, red}, {100, 100, white}}},
        {"move halfway on the linear curve", {half_linear}, {{110, 120, red}, {109, 120, white}}},
        {"a finished record hands over to the next of its run",
         {finished, record(menus::title_anim_move, constant, 0, 30)},
         {{100, 130, red}, {100, 110, white}}},
        {"only the first of a run acts",
         {record(menus::title_anim_move, constant, 0, 30), record(menus::title_anim_move, constant, 0, 60)},
         {{100, 130, red}, {100, 160, white}}},
        {"scale about the centre", {record(menus::title_anim_scale, constant, 2, 1)}, {{85, 105, red}, {154, 105, red}}},
        // A quarter turn stands the wide item upright about its centre.
        {"rotate", {record(menus::title_anim_rotate, constant, 0.25f)}, {{120, 90, red}, {120, 119, red}, {102, 105, white}}},
        {"reversed rotation", {turn_back}, {{136, 98, red}, {104, 111, red}, {136, 112, white}}},
        {"forward rotation", {turn_on}, {{136, 112, red}, {104, 98, red}, {136, 98, white}}},
        {"colour", {record(menus::title_anim_color, constant, 0, 1, 1, 1)}, {{100, 100, black}}},
        // Reversed with p3 0, the alpha stands at half way through.
        {"fade in", {fade_in}, {{100, 100, 0xFFFF8080u}}},
        {"a record for the pressed picture only",
         {[] {
             TitleAnimationRecord r = record(menus::title_anim_move, constant, 50, 20);
             r.flags = menus::title_anim_pressed;
             return r;
         }()},
         {{100, 100, red}}},
    };
    for (const row_t& r : rows) {
        clear(white);
        item.animations = r.records;
        item.Draw(menus::title_state_normal, 0, 0);
        std::uint32_t w = 0;
        const auto frame = back_buffer(w);
        for (const probe_t& p : r.probes)
            EXPECT_TRUE(near_argb(frame[p.y * w + p.x], p.want)) << r.what << " at " << p.x << "," << p.y;
    }
}

// The shadow multiplies what lies beneath by 0.625 of the item's own
// colour: a faded item and a plain one each get their own shadow, whatever
// was drawn first.
TEST_F(TitleDraw, EachShadowTakesItsOwnItemsColour) {
    TitleItem& faded = add("s1", blue, {10, 10, 30, 30});
    faded.flags = menus::title_item_shadow;
    faded.animations = {record(menus::title_anim_color, constant, 0, 1, 1, 1)};  // red off
    TitleItem& plain = add("s2", blue, {60, 10, 80, 30});
    plain.flags = menus::title_item_shadow;
    for (int round = 0; round < 2; ++round) {  // the second round finds the first's colour drawn before
        clear(white);
        faded.Draw(menus::title_state_normal, 0, 0);
        plain.Draw(menus::title_state_normal, 0, 0);
        std::uint32_t w = 0;
        const auto frame = back_buffer(w);
        // Right strip and bottom strip, 6 pixels at scale 1.
        EXPECT_TRUE(near_argb(frame[20 * w + 32], 0xFF009F9Fu)) << round;
        EXPECT_TRUE(near_argb(frame[32 * w + 20], 0xFF009F9Fu)) << round;
        EXPECT_TRUE(near_argb(frame[20 * w + 82], 0xFF9F9F9Fu)) << round;
        EXPECT_TRUE(near_argb(frame[32 * w + 70], 0xFF9F9F9Fu)) << round;
        EXPECT_EQ(frame[20 * w + 36], white) << "6 pixels wide";
        EXPECT_EQ(frame[12 * w + 32], white) << "starts 6 pixels down";
    }
}

// Dimming halves the normal picture only; the highlight adds blue at 0.625
// of the item's blue, scaled by the highlight alpha, to hover and pressed.
TEST_F(TitleDraw, DimmingAndHighlightFollowTheDrawnState) {
    TitleItem& item = add("d", 0xFF808080u, {10, 10, 30, 30});
    set_picture(item, menus::title_state_hover, "dh", 0xFF808080u);
    item.flags = menus::title_item_dim | menus::title_item_highlight;
    struct row_t {
        std::int32_t state, alpha;
        std::uint32_t want;
    } rows[] = {
        {menus::title_state_normal, 255, 0xFF404040u},  // dimmed, no highlight
        {menus::title_state_hover, 0, 0xFF808080u},     // neither
        {menus::title_state_hover, 255, 0xFF8080FFu},   // 0x80 + 0x9F saturates
        {menus::title_state_hover, 128, 0xFF8080D0u},   // half the highlight
    };
    for (const row_t& r : rows) {
        clear(white);
        item.Draw(r.state, 0, r.alpha);
        EXPECT_TRUE(near_argb(pixel(20, 20), r.want)) << r.state << " " << r.alpha;
    }
}

// The screen draws the layers in order, list order within a layer, and the
// hovered and chosen items above every layer with their own pictures.
TEST_F(TitleDraw, ScreenDrawsLayersThenHoverAndChosenOnTop) {
    TitleItem& high = add("l15", red, {10, 10, 50, 50}, 15);
    (void)high;
    add("l3", green, {30, 30, 70, 70}, 3);
    TitleItem& hovered = add("l0", blue, {0, 0, 20, 20}, 0);
    set_picture(hovered, menus::title_state_hover, "l0h", black);
    CTitleProcess::DrawScreen();
    EXPECT_EQ(pixel(40, 40), red) << "layer 15 above layer 3";
    EXPECT_EQ(pixel(60, 60), green);
    EXPECT_EQ(pixel(12, 12), red) << "layer 15 above layer 0";

    title().hover = 2;
    title().hoverTime = 0;  // the pulse at full strength; no highlight flag
    clear(white);
    CTitleProcess::DrawScreen();
    EXPECT_EQ(pixel(12, 12), black) << "the hovered item lies on top with its hover picture";

    // The highlight of the hovered item pulses with |cos(3 t)|.
    hovered.flags = menus::title_item_highlight;
    set_picture(hovered, menus::title_state_hover, "l0g", 0xFF808080u);
    struct pulse_t {
        double time;
        std::uint32_t want;
    } pulses[] = {
        {0.0, 0xFF8080FFu},                  // full: 0x80 + 0x9F saturates
        {std::acos(0.5) / 3, 0xFF8080CFu},   // half: 0x80 + 0x9F * 127 / 255
        {std::acos(0.0) / 3, 0xFF808080u},   // none
        {std::acos(-0.5) / 3, 0xFF8080CFu},  // the pulse's magnitude, not its sign
    };
    for (const pulse_t& p : pulses) {
        title().hoverTime = p.time;
        clear(white);
        CTitleProcess::DrawScreen();
        EXPECT_TRUE(near_argb(pixel(5, 5), p.want)) << "hover time " << p.time;
    }
    hovered.flags = 0;

    // A chosen item with a pressed picture takes the place of the hover.
    set_picture(hovered, menus::title_state_pressed, "l0p", green);
    title().chosen = 2;
    clear(white);
    CTitleProcess::DrawScreen();
    EXPECT_EQ(pixel(12, 12), green);
}

// With a letterbox the whole target is cleared to black first; sampling is point at scale 1
// and linear otherwise.
TEST_F(TitleDraw, ScreenClearsTheLetterboxAndSetsSamplingByScale) {
    // Item rectangles are in back-buffer pixels, the display origin included.
    add("lb", red, {110, 10, 120, 20});
    std::uint32_t filter = 0;
    CTitleProcess::DrawScreen();
    EXPECT_EQ(pixel(50, 300), white) << "no letterbox, nothing cleared";
    ASSERT_EQ(device().get_sampler_state(0, gpu::samp::magfilter, filter), gpu::ok);
    EXPECT_EQ(filter, gpu::texf::point);

    GameViewportRect = {100, 0, 1180, 720, 1280, 720};
    DisplayScale = 1.5;
    CTitleProcess::DrawScreen();
    EXPECT_EQ(pixel(50, 300), black);
    EXPECT_EQ(pixel(115, 15), red);
    ASSERT_EQ(device().get_sampler_state(0, gpu::samp::magfilter, filter), gpu::ok);
    EXPECT_EQ(filter, gpu::texf::linear);
}

// Off the exact scale the right and bottom edges reach half a pixel
// further, so linear sampling keeps the last texel row and column: an edge
// 0.3 pixel past a column then covers it. At the exact scale they stay.
TEST_F(TitleDraw, FarEdgesWidenOnlyOffTheExactScale) {
    TitleItem& item = add("w", red, {10, 10, 30, 30});
    item.animations = {record(menus::title_anim_move, constant, 0.2f, 0.2f)};  // 0.2 design pixel
    struct row_t {
        double scale;
        bool widened;
    } rows[] = {{1.0, false}, {1.5, true}};
    for (const row_t& r : rows) {
        DisplayScale = r.scale;
        clear(white);
        item.Draw(menus::title_state_normal, 0, 0);
        EXPECT_EQ(pixel(30, 20) == red, r.widened) << "right edge at scale " << r.scale;
        EXPECT_EQ(pixel(20, 30) == red, r.widened) << "bottom edge at scale " << r.scale;
        EXPECT_EQ(pixel(29, 29), red);
        EXPECT_EQ(pixel(31, 20), white);
    }
}

// A hovered item opens the balloon of its flag entry once the hover time
// reaches the delay, at the centre of its top edge; "*" texts, entries past
// the table and the other states open none.
TEST_F(TitleDraw, HoveredItemOpensItsBalloonAfterTheDelay) {
    const std::u16string frame = write_picture("frame.png", 64, 64, [](std::uint32_t, std::uint32_t) { return blue; });
    std::filesystem::copy_file(platform::text::utf16_to_utf8(frame), program_ / "bmp" / "balloon.png");
    ProcessSettings().BalloonTime = 500;
    menus::TitleFlags().balloonTexts = {u"First", u"*hidden"};
    TitleItem& item = add("b", red, {100, 200, 141, 240});
    set_picture(item, menus::title_state_hover, "bh", green);

    struct row_t {
        std::int32_t state, flagIndex;
        double time;
        bool opens;
    } rows[] = {
        {menus::title_state_hover, 0, 0.499, false},  // before the delay
        {menus::title_state_normal, 0, 1.0, false},
        {menus::title_state_hover, -1, 1.0, false},
        {menus::title_state_hover, 1, 1.0, false},  // "*": no balloon
        {menus::title_state_hover, 2, 1.0, false},  // past the table
        {menus::title_state_hover, 0, 0.5, true},
    };
    for (const row_t& r : rows) {
        menus::ReleaseTitleBalloon();
        item.flagIndex = r.flagIndex;
        item.Draw(r.state, r.time, 0, &title());
        EXPECT_EQ(menus::TitleBalloon() != nullptr, r.opens) << r.state << " " << r.flagIndex << " " << r.time;
    }
    ASSERT_TRUE(menus::TitleBalloon());
    EXPECT_EQ(menus::TitleBalloon()->anchor_x, 120);
    EXPECT_EQ(menus::TitleBalloon()->anchor_y, 200);
    ui::CBalloon* shown = menus::TitleBalloon().get();
    item.Draw(menus::title_state_hover, 2.0, 0, &title());
    EXPECT_EQ(menus::TitleBalloon().get(), shown) << "one balloon at a time";
}

}  // namespace
