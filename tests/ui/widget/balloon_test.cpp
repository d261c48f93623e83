#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "olib/shell_services.h"
#include "ui/balloon_fixture.h"

namespace gpu = platform::gpu;
using ui::balloon_ptr;
using ui::balloon_rect_t;
using ui::CBalloon;

namespace {

balloon_ptr make(std::int32_t x, std::int32_t y, const char16_t* text, const graphics::D3DFontDesc& font,
                 std::uint32_t flags = 0) {
    return balloon_ptr(ui::CreateBalloon(x, y, text, &font, flags));
}

// Puts a box of w by h at the origin and places it again.
void reshape(CBalloon& b, std::int32_t w, std::int32_t h) {
    b.rect = {0, 0, w, h};
    b.Place();
}

}  // namespace

TEST(BalloonText, LineBreaksBecomeOneLineFeed) {
    struct row_t {
        std::u16string text;
        std::uint32_t flags;
        std::optional<std::u16string> want;
    };
    const row_t rows[] = {
        {u"a/b", 0, u"a\nb"},
        {u"a/b", ui::BALLOON_NO_SLASH_BREAK, u"a/b"},
        {u"a\r\nb", 0, u"a\nb"},
        {u"a\r\nb", ui::BALLOON_NO_SLASH_BREAK, u"a\nb"},
        {u"a\n\nb", 0, u"a\n\nb"},
        {u"a\rb/", 0, u"a\rb\n"},  // a lone CR is no break
        {u"\r\n\r\n", 0, u"\n\n"},
        {u"", 0, std::nullopt},
    };
    for (const row_t& r : rows) {
        EXPECT_EQ(ui::NormalizeBalloonText(r.text, r.flags), r.want) << std::string(r.text.begin(), r.text.end());
    }
}

// Sizes from a 64x64 frame (cells of 16) and a 20-pixel font: line height
// 24, one line 24 - 4 + 32 = 52 high, each further line 24 more.
TEST_F(BalloonTest, TheBoxCountsTheTextsLines) {
    write_frame_picture();
    const auto font = font_of(20);
    struct row_t {
        const char16_t* text;
        std::uint32_t flags;
        std::int32_t height;
    };
    const row_t rows[] = {
        {nullptr, 0, 52},
        {u"", 0, 52},
        {u"a/b", 0, 76},
        {u"a/b", ui::BALLOON_NO_SLASH_BREAK, 52},
        {u"a\r\nb", 0, 76},
        {u"a\r\nb", ui::BALLOON_NO_SLASH_BREAK, 76},
    };
    for (const row_t& r : rows) {
        const balloon_ptr b = make(400, 300, r.text, font, r.flags);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->quarter_width(), 16);
        EXPECT_EQ(b->line_height, 24);
        EXPECT_EQ(b->rect.bottom - b->rect.top, r.height) << (r.text ? "text" : "null");
        if (!r.text || !*r.text) {
            EXPECT_TRUE(b->body.empty());
            EXPECT_EQ(b->rect.right - b->rect.left, 32);
        }
    }
}

TEST_F(BalloonTest, PlacementFollowsTheAnchorTheTailAndTheFlags) {
    write_frame_picture();
    const auto font = font_of(20);
    struct row_t {
        std::int32_t x, y;
        std::uint32_t flags;
        std::int32_t tail_hidden;
        balloon_rect_t want;
    };
    // A 96 by 80 box, qh 16, line height 24.
    const row_t rows[] = {
        {400, 300, 0, 0, {352, 204, 448, 284}},                        // above, bottom at the anchor - qh
        {400, 300, 0, 1, {352, 236, 448, 316}},                        // no tail: qh lower
        {400, 79, 0, 0, {352, 103, 448, 183}},                         // no room above: one line below
        {400, 80, 0, 0, {352, -16, 448, 64}},                          // just room above
        {400, 300, ui::BALLOON_CENTER_Y, 0, {352, 260, 448, 340}},     // centred on the anchor
        {-5, 300, 0, 0, {-53, 204, 43, 284}},                          // w/2 truncates toward zero
    };
    for (const row_t& r : rows) {
        const balloon_ptr b = make(r.x, r.y, nullptr, font, r.flags);
        ASSERT_TRUE(b);
        b->tail_hidden = r.tail_hidden;
        reshape(*b, 96, 80);
        EXPECT_EQ(b->rect, r.want) << r.x << "," << r.y << " flags " << r.flags;
    }
}

TEST_F(BalloonTest, WithoutItsPictureNoBalloonIsMadeAndTheListKeepsNothing) {
    const auto font = font_of(20);
    EXPECT_EQ(ui::CreateBalloon(10, 10, u"x", &font, 0), nullptr);
    EXPECT_TRUE(ui::BalloonList().empty());

    write_frame_picture();
    CBalloon* first = ui::CreateBalloon(10, 10, u"x", &font, 0);
    CBalloon* second = ui::CreateBalloon(10, 10, u"y", nullptr, 0);  // the interface font
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(second->font);
    EXPECT_EQ((std::vector<CBalloon*>(ui::BalloonList().begin(), ui::BalloonList().end())),
              (std::vector<CBalloon*>{first, second}));
    ui::DeleteBalloon(first);
    ui::DeleteBalloon(nullptr);
    EXPECT_EQ((std::vector<CBalloon*>(ui::BalloonList().begin(), ui::BalloonList().end())),
              (std::vector<CBalloon*>{second}));
    ui::DeleteBalloon(second);
    EXPECT_TRUE(ui::BalloonList().empty());
}

// The nine pieces and the tail, read back by their cell colours.
TEST_F(BalloonTest, TheFrameIsCutFromTheCellsAndTheTailPointsAtTheAnchor) {
    write_frame_picture();
    const auto font = font_of(20);
    begin_text_scene();
    const balloon_ptr below = make(200, 300, nullptr, font);  // box above the anchor, tail down
    reshape(*below, 96, 80);
    const balloon_ptr above = make(700, 40, nullptr, font);  // no room above: tail up
    reshape(*above, 96, 80);
    EXPECT_EQ(below->Draw(), 1);
    EXPECT_EQ(above->Draw(), 1);
    EXPECT_TRUE(below->flags & ui::BALLOON_DRAWN);

    std::uint32_t w = 0;
    const std::vector<std::uint32_t> px = back_buffer(w);
    auto at = [&](std::int32_t x, std::int32_t y) { return px[std::size_t(y) * w + std::size_t(x)] | 0xFF000000u; };
    const balloon_rect_t r = below->rect;  // (152, 204, 248, 284)
    struct probe_t {
        std::int32_t x, y;
        int column, row;
    };
    const probe_t probes[] = {
        {r.left + 8, r.top + 8, 0, 0},     {r.right - 8, r.top + 8, 2, 0},     {r.right - 8, r.bottom - 8, 2, 2},
        {r.left + 8, r.bottom - 8, 0, 2},  {r.left + 24, r.top + 8, 1, 0},     {r.left + 24, r.bottom - 8, 1, 2},
        {r.left + 8, r.top + 40, 0, 1},    {r.right - 8, r.top + 40, 2, 1},    {r.left + 30, r.top + 40, 1, 1},
        // The tail: its lower cell below the box, its upper one over the bottom edge.
        {200, r.bottom + 8, 3, 1},         {200, r.bottom - 8, 3, 0},
    };
    for (const probe_t& p : probes)
        EXPECT_TRUE(near_argb(at(p.x, p.y), cell_colour(p.column, p.row))) << p.x << "," << p.y;
    EXPECT_TRUE(near_argb(at(200, r.bottom + 20), 0xFF000000u)) << "the tail ends 16 below the box";

    // Pointing up the tail is flipped: its lower cell stands above the box.
    const balloon_rect_t u = above->rect;  // one line below the anchor
    EXPECT_EQ(u.top, 40 + 24);
    EXPECT_TRUE(near_argb(at(700, u.top - 8), cell_colour(3, 1)));
    EXPECT_TRUE(near_argb(at(700, u.top + 8), cell_colour(3, 0)));
    EXPECT_TRUE(near_argb(at(700, u.bottom + 8), 0xFF000000u));
    device().end_scene();
}

TEST_F(BalloonTest, BothTailFlagsPointUpAndNoFrameOrNoPictureDrawsNoPiece) {
    write_frame_picture();
    const auto font = font_of(20);
    begin_text_scene();
    const balloon_ptr both = make(200, 300, nullptr, font, ui::BALLOON_TAIL_UP | ui::BALLOON_TAIL_DOWN);
    reshape(*both, 96, 80);
    const balloon_ptr bare = make(600, 300, nullptr, font, ui::BALLOON_NO_FRAME);
    reshape(*bare, 96, 80);
    // Built by hand without its picture, as the balloon box may be.
    CBalloon* pictureless = new CBalloon();
    pictureless->rect = {900, 200, 1000, 280};
    both->Draw();
    bare->Draw();
    pictureless->Draw();
    EXPECT_TRUE(near_argb(pixel(950, 240), 0xFF000000u));
    ui::DeleteBalloon(pictureless);
    EXPECT_TRUE(near_argb(pixel(200, both->rect.top - 8), cell_colour(3, 1)));
    EXPECT_TRUE(near_argb(pixel(200, both->rect.bottom + 8), 0xFF000000u));
    EXPECT_TRUE(near_argb(pixel(600, bare->rect.top + 40), 0xFF000000u));
    EXPECT_TRUE(near_argb(pixel(600, bare->rect.bottom + 8), 0xFF000000u));
    device().end_scene();
}

// Pushed into the screen rectangle left then right, top then bottom, for
// this draw only.
TEST_F(BalloonTest, TheClampPushesTheBoxIntoTheScreenForTheDrawOnly) {
    write_frame_picture();
    const auto font = font_of(20);
    GameViewportRect = {100, 50, 1180, 670, 1280, 720};
    struct row_t {
        std::int32_t x, y, w, h;
        std::uint32_t flags;
        std::int32_t probe_x, probe_y;
        int column, row;
    };
    const row_t rows[] = {
        // Wider than the screen: its right edge piece at the screen's right edge.
        {640, 400, 1200, 80, 0, 1179 - 8, 350, 2, 1},
        // Unclamped, the centre piece is there instead.
        {640, 400, 1200, 80, ui::BALLOON_NO_CLAMP, 1179 - 8, 350, 1, 1},
        // Taller than the screen: the bottom edge piece at the screen's bottom.
        {640, 700, 96, 700, ui::BALLOON_CENTER_Y, 640, 669 - 8, 1, 2},
        // Off the left: pushed right to the screen's left edge.
        {110, 400, 96, 80, 0, 100 + 8, 330, 0, 1},
    };
    for (const row_t& r : rows) {
        begin_text_scene();
        const balloon_ptr b = make(r.x, r.y, nullptr, font, r.flags);
        reshape(*b, r.w, r.h);
        const balloon_rect_t placed = b->rect;
        b->tail_hidden = 1;
        b->Draw();
        EXPECT_EQ(b->rect, placed) << "the clamp lasts for the draw only";
        EXPECT_TRUE(near_argb(pixel(std::uint32_t(r.probe_x), std::uint32_t(r.probe_y)) | 0xFF000000u,
                              cell_colour(r.column, r.row)))
            << r.w << "x" << r.h << " flags " << r.flags;
        device().end_scene();
    }
}

// The owner's draw marks the balloon: the frame's pass leaves it, and the
// owner-only one, alone until the flags are cleared.
TEST_F(BalloonTest, TheGlobalPassDrawsOnlyWhatNoOwnerDrew) {
    write_frame_picture();
    const auto font = font_of(20);
    begin_text_scene();
    const balloon_ptr owned = make(200, 300, nullptr, font);
    reshape(*owned, 96, 80);
    const balloon_ptr only = make(600, 300, nullptr, font, ui::BALLOON_OWNER_ONLY);
    reshape(*only, 96, 80);
    const balloon_ptr free = make(1000, 300, nullptr, font);
    reshape(*free, 96, 80);
    auto centre = [&](const balloon_ptr& b) { return pixel(std::uint32_t(b->rect.left + 48), std::uint32_t(b->rect.top + 40)); };

    owned->Draw();
    clear(0xFF000000u);
    ui::DrawAllBalloons();
    EXPECT_TRUE(near_argb(centre(owned), 0xFF000000u)) << "drawn again by the pass";
    EXPECT_TRUE(near_argb(centre(only), 0xFF000000u));
    EXPECT_TRUE(near_argb(centre(free), cell_colour(1, 1)));

    ui::ClearBalloonDrawnFlags();
    for (CBalloon* b : ui::BalloonList()) EXPECT_FALSE(b->flags & ui::BALLOON_DRAWN);
    clear(0xFF000000u);
    ui::DrawAllBalloons();
    EXPECT_TRUE(near_argb(centre(owned), cell_colour(1, 1)));
    EXPECT_TRUE(near_argb(centre(only), 0xFF000000u)) << "an owner-only balloon is never the pass's";
    device().end_scene();
}

// The frame's and the text's states are the balloon's own: whoever called
// it finds the device as it left it.
TEST_F(BalloonTest, DrawingLeavesTheDeviceStatesAsItFoundThem) {
    write_frame_picture();
    const auto font = font_of(20);
    begin_text_scene();
    const balloon_ptr b = make(400, 300, u"tip", font);
    struct render_t {
        std::uint32_t state, value;
    };
    const render_t renders[] = {
        {gpu::rs::alphablendenable, 0},   {gpu::rs::srcblend, gpu::blend::one},
        {gpu::rs::destblend, gpu::blend::zero}, {gpu::rs::zenable, 1},
        {gpu::rs::zwriteenable, 1},       {gpu::rs::zfunc, gpu::cmp::always},
        {gpu::rs::alphatestenable, 0},    {gpu::rs::alphafunc, gpu::cmp::always},
        {gpu::rs::alpharef, 7},
    };
    struct sampler_t {
        std::uint32_t state, value;
    };
    const sampler_t samplers[] = {
        {gpu::samp::addressu, gpu::taddress::mirror}, {gpu::samp::addressv, gpu::taddress::border},
        {gpu::samp::minfilter, gpu::texf::linear},    {gpu::samp::magfilter, gpu::texf::linear},
    };
    auto set_all = [&] {
        for (const render_t& r : renders) device().set_render_state(r.state, r.value);
        for (const sampler_t& s : samplers) device().set_sampler_state(0, s.state, s.value);
    };
    auto expect_all = [&](const char* after) {
        for (const render_t& r : renders) {
            std::uint32_t v = 0;
            device().get_render_state(r.state, v);
            EXPECT_EQ(v, r.value) << "render state " << r.state << " after " << after;
        }
        for (const sampler_t& s : samplers) {
            std::uint32_t v = 0;
            device().get_sampler_state(0, s.state, v);
            EXPECT_EQ(v, s.value) << "sampler state " << s.state << " after " << after;
        }
    };
    set_all();
    b->Draw();
    expect_all("a draw");
    ui::ClearBalloonDrawnFlags();
    ui::DrawAllBalloons();
    expect_all("the pass");
    device().end_scene();
}

// Empty lines take no step: "X\n\nX" draws as "X\nX" does.
TEST_F(BalloonTest, EmptyLinesLeaveNoGap) {
    write_frame_picture();
    const auto font = font_of(20);
    const balloon_ptr b = make(400, 300, nullptr, font, ui::BALLOON_NO_FRAME);
    reshape(*b, 96, 80);
    auto frame_of = [&](const char16_t* body) {
        begin_text_scene(0xFF808080u);  // the text is black
        b->body = body;
        b->Draw();
        std::uint32_t w = 0;
        std::vector<std::uint32_t> px = back_buffer(w);
        device().end_scene();
        return px;
    };
    const auto two = frame_of(u"X\nX");
    const auto gap = frame_of(u"X\n\nX");
    const auto one = frame_of(u"X");
    EXPECT_NE(two, one) << "the font drew nothing, so nothing is shown";
    EXPECT_EQ(gap, two);
}
