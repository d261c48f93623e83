/*
 * Checks how a menu item's text is drawn: the opacity of its outline, where its help balloon is
 * anchored, which characters are swapped at its end, and how its layout is placed, squeezed and
 * cached. The first tests compare plain values. The ItemTextDraw tests render with a real font,
 * then count lit pixels or read the layout cache the draw left behind. Expected positions come
 * from the font's own measurement, so they do not depend on exact glyph widths.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/d3d_font.h"
#include "graphics/graphics_fixture.h"
#include "ui/menu/item_text.h"
#include "ui/menu/widgets.h"

namespace gpu = platform::gpu;
using graphics::D3DFont;
using menu2::CMenu2Item;
namespace flag = menu2::item_text_flag;

// The outline fades faster than the text: alpha 128, about half, gives 14 and not 45, and alpha 16
// already gives 0.
TEST(ItemText, OutlineAlphaFollowsTheTextAlpha) {
    struct row_t {
        std::uint32_t color, alpha;
    } rows[] = {{0x80FFFFFFu, 14}, {0xFF000000u, 90}, {0x00FFFFFFu, 0}, {0x10FFFFFFu, 0}, {0xFE123456u, 89}};
    for (const auto& r : rows) EXPECT_EQ(menu2::OutlineAlpha(r.color), r.alpha) << std::hex << r.color;
}

TEST(ItemText, TheDefaultBalloonAnchorsHalfwayDownButAtMost16Pixels) {
    menu2::CWidgets* top = menu2::CWidgets::GetTopLevel();
    CMenu2Item item;
    // The rectangle starts at x 100, y 40 and is 80 wide and 50 high. The anchor's x is its
    // middle, 100 + 80 / 2 = 140.
    CMenu2Item::SBalloonParam p{&item, 0, 100, 40, 80, 50};
    EXPECT_EQ(CMenu2Item::CDefaultBalloon()(nullptr, p), 0u) << "no balloon text";
    EXPECT_EQ(CMenu2Item::CDefaultBalloon()(nullptr, CMenu2Item::SBalloonParam{}), 0u) << "no item";
    item.balloon_text = u"Help";
    struct row_t {
        float height, below_top;
    } rows[] = {{50, 16}, {20, 10}, {32, 16}, {0, 0}};
    for (const auto& r : rows) {
        p.height = r.height;
        // A serial of 0 means no balloon was requested. For y, height 50 would give 25 and is
        // capped at 16, while height 20 gives 10.
        const std::uint32_t serial = CMenu2Item::CDefaultBalloon()(nullptr, p);
        ASSERT_NE(serial, 0u);
        ASSERT_TRUE(top->balloon_request);
        EXPECT_EQ(top->balloon_request->serial, serial);
        EXPECT_FLOAT_EQ(top->balloon_request->x, 140.0f);
        EXPECT_FLOAT_EQ(top->balloon_request->y, 40.0f + r.below_top) << r.height;
    }
    // The top-level object is shared, so a request left on it would outlast this test.
    top->DropBalloon();
}

TEST(ItemText, LineEndRulesReplaceOnlyTheLastCharacter) {
    // Characters pair up by position, so the exclamation mark, third in the first list, gets no
    // rule.
    const auto rules = menu2::MakeLineEndRules(u"\u3002.!", u"\uFF0E,");  // the third has no partner
    ASSERT_EQ(rules.size(), 2u);
    struct row_t {
        std::u16string in, out;
    } rows[] = {
        {u"Done\u3002", u"Done\uFF0E"},
        {u"Done\u3002 \t\u3000", u"Done\uFF0E \t\u3000"},  // white space after it is kept
        {u"a\u3002b", u"a\u3002b"},                        // not at the end
        {u"Stop.", u"Stop,"},
        {u"Stopx", u"Stopx"},                              // "." is a character, not a pattern
        {u"one\ntwo.", u"one\ntwo."},                      // nothing crosses a line break before it
        {u"two.\n", u"two,\n"},                            // a break after it is white space
        {u"\u3002.", u"\u3002,"},                          // rules run in order on the changed text
        {u"!", u"!"},
        {u"", u""},
    };
    for (const auto& r : rows) EXPECT_EQ(menu2::ApplyLineEndRules(r.in, rules), r.out);
    // The built-in interface texts list no characters: no rule at all.
    EXPECT_TRUE(menu2::LineEndRules().empty());
    // Rules are built from the first list, so partners alone produce none.
    EXPECT_TRUE(menu2::MakeLineEndRules(u"", u"abc").empty());
}

namespace {

// Gives each test a font and an open scene to draw into, plus an item whose layout cache can be
// inspected after the draw.
class ItemTextDraw : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
        graphics::D3DFontDesc d;
        d.font.lfHeight = 24;
        d.font.lfWeight = platform::font::FW_NORMAL;
        d.font.lfCharSet = platform::font::SHIFTJIS_CHARSET;
        graphics::SetFaceName(d.font, u"Noto Sans CJK JP");
        ASSERT_EQ(D3DFont::Acquire(d, &font, 0), gpu::ok);
        // The scene stays open for the whole test and is closed in TearDown.
        begin_text_scene();
    }
    void TearDown() override {
        device().end_scene();
        // Fonts are released before GDI+ is shut down, the reverse of the order in SetUp.
        D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
    CMenu2Item::SDrawParam param(float x, float y, float w, float h) {
        return CMenu2Item::SDrawParam{font, &item, 0, {}, x, y, w, h, nullptr};
    }
    // Pixels of the rectangle whose channel `shift` is above a threshold.
    int lit(int x0, int y0, int x1, int y1, int shift) {
        std::uint32_t w = 0;
        const auto px = back_buffer(w);
        int n = 0;
        // Right and bottom edges are excluded, so neighbouring rectangles share no pixel. Shift 16
        // reads red and shift 0 blue, and the threshold ignores faint edge pixels.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += ((px[std::size_t(y) * w + x] >> shift) & 0xFF) > 0x30;
        return n;
    }
    D3DFont* font = nullptr;
    CMenu2Item item;
};

}  // namespace

TEST_F(ItemTextDraw, NothingIsDrawnForAnInvisibleColourNotEvenTheOutline) {
    item.text = u"MENU";
    item.outline_color = 0xFFFF0000u;
    item.flags = flag::align_center;
    menu2::DrawItemText(param(10, 10, 200, 40), 0x00FFFFFFu, item.outline_color, item.text.c_str(), -1);
    EXPECT_EQ(lit(0, 0, 230, 60, 16) + lit(0, 0, 230, 60, 0), 0);
    // The draw creates the cache object before it gives up, so only the filled mark tells whether
    // the text was measured.
    ASSERT_TRUE(item.layout_cache);
    EXPECT_FALSE(item.layout_cache->filled) << "an invisible text is not even measured";

    // The same item in an opaque colour: white ink, with red only around it.
    menu2::DrawItemText(param(10, 10, 200, 40), 0xFF0000FFu, item.outline_color, item.text.c_str(), -1);
    EXPECT_GT(lit(10, 10, 210, 50, 0), 20) << "the text";
    EXPECT_GT(lit(10, 10, 210, 50, 16), 20) << "its outline";
    EXPECT_EQ(lit(0, 0, 10, 60, 0) + lit(0, 0, 230, 8, 0), 0) << "nothing outside the rectangle";
}

TEST_F(ItemTextDraw, AlignmentAndShrinkPlaceTheText) {
    const graphics::size32_t size = font->MeasureText(u"A rather long item text");
    // The text has to be wider than the 100-pixel rows, or their squeeze and overflow cases would
    // not occur.
    ASSERT_GT(size.cx, 100);
    struct row_t {
        std::uint32_t flags;
        float width, height;
        float offset_x, offset_y, scale_x, scale_y;
    } rows[] = {
        // Wider than its rectangle, right-aligned and squeezed: 2 pixels from the left.
        {flag::align_right | flag::shrink_width, 100, 40, 2, (40 - size.cy) * 0.5f, 98.0f / size.cx, 1},
        // Not squeezed, it runs out on the left.
        {flag::align_right, 100, 40, 100.0f - size.cx, (40 - size.cy) * 0.5f, 1, 1},
        {flag::align_center | flag::align_bottom, 400, 40, (400.0f - size.cx) * 0.5f, 40.0f - size.cy, 1, 1},
        {flag::align_top | flag::shrink_height, 400, 10, 0, 0, 1, 10.0f / size.cy},
    };
    for (const auto& r : rows) {
        // Clears the cache of the previous row along with the item, so each row is measured
        // afresh.
        item = {};
        item.text = u"A rather long item text";
        item.flags = r.flags;
        menu2::DrawItemText(param(0, 0, r.width, r.height), 0xFFFFFFFFu, 0, item.text.c_str(), -1);
        ASSERT_TRUE(item.layout_cache) << std::hex << r.flags;
        const menu2::SLayoutCache& c = *item.layout_cache;
        EXPECT_FLOAT_EQ(c.offset_x, r.offset_x) << std::hex << r.flags;
        EXPECT_FLOAT_EQ(c.offset_y, r.offset_y) << std::hex << r.flags;
        EXPECT_FLOAT_EQ(c.scale_x, r.scale_x) << std::hex << r.flags;
        EXPECT_FLOAT_EQ(c.scale_y, r.scale_y) << std::hex << r.flags;
        EXPECT_EQ(font->scale_x, 1.0f) << "the font's own scales come back";
    }
    // The layout bits are the alignment word's, also for a text drawn
    // without an item (the slot menus draw their texts so).
    menu2::SLayoutCache cache;
    menu2::CMenu2Item::SDrawParam bare = param(0, 0, 100, 40);
    bare.item = nullptr;
    // With no item to hold the layout, the caller passes its own cache, and the flags come as an
    // argument.
    menu2::DrawTextInRect(bare, font, 0xFFFFFFFFu, 0, u"A rather long item text", -1,
                          flag::align_right | flag::shrink_width, &cache);
    EXPECT_FLOAT_EQ(cache.offset_x, 2);
    EXPECT_FLOAT_EQ(cache.scale_x, 98.0f / size.cx);
    // Top-left needs no measuring.
    item = {};
    item.text = u"x";
    item.flags = flag::align_top;
    menu2::DrawItemText(param(0, 0, 50, 20), 0xFFFFFFFFu, 0, item.text.c_str(), -1);
    // No cache is even created, since the offsets are zero whatever the text's size.
    EXPECT_FALSE(item.layout_cache);
}

TEST_F(ItemTextDraw, TheCacheHoldsWhileItsKeysHold) {
    item.text = u"Cached";
    item.flags = flag::align_center;
    menu2::DrawItemText(param(0, 0, 300, 40), 0xFFFFFFFFu, 0, item.text.c_str(), -1);
    ASSERT_TRUE(item.layout_cache);
    const float measured = item.layout_cache->offset_x;
    // A marker in the results shows whether the next draw measured again.
    auto draw_and_see = [&](float x, float w, const char* what) {
        // If the draw reuses the cache the marker survives, and if it measures again a real offset
        // replaces it.
        item.layout_cache->offset_x = -777;
        menu2::DrawItemText(param(x, 0, w, 40), 0xFFFFFFFFu, 0, item.text.c_str(), -1);
        return item.layout_cache->offset_x == -777 ? std::string("kept") : std::string("measured ") + what;
    };
    // Offsets are relative to the rectangle, so a new x alone does not make them stale. A new
    // width does.
    EXPECT_EQ(draw_and_see(50, 300, "moved"), "kept") << "moving the rectangle keeps it";
    EXPECT_NE(draw_and_see(50, 301, "wider"), "kept");
    // Marks the item as changed. The text itself is the same, so the revision alone must force the
    // new measurement.
    item.revision += 1;
    EXPECT_NE(draw_and_see(50, 301, "new revision"), "kept");
    font->scale_y = 2.0f;
    EXPECT_NE(draw_and_see(50, 301, "font scale"), "kept");
    font->scale_y = 1.0f;
    // The first draw gives the text width as 300 - 2 * measured. With an offset of 100 that is
    // 100, so a width of 301 must give 100.5. The doubled vertical scale of the last draw does not
    // affect it.
    EXPECT_FLOAT_EQ(item.layout_cache->offset_x, (301.0f - (300.0f - 2 * measured)) * 0.5f)
        << "measured again to the same text width";
}
