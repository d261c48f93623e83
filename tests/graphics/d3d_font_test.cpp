/*
 * Checks D3DFont text from the rules for sizes, gamma and texels through glyph sharing, tags,
 * measuring and icons to device resets and failed creation. The plain tests call the functions
 * directly, while the FontTest ones run on the graphics fixture. There, a test builds a
 * description with `Desc`, takes a handle with `acquire`, opens a scene with `begin`, draws, and
 * calls `ink`, which ends the scene and returns the box around the bright pixels. Drawing again
 * after `ink` takes a new `begin`. Handles share glyph objects, so a test that looks at cells or
 * textures goes through `shared`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "graphics/d3d_font.h"
#include "graphics/graphics_fixture.h"

namespace gpu = platform::gpu;
namespace pf = platform::font;
using graphics::D3DFont;
using graphics::D3DFontDesc;

namespace {

// `flags` takes `font_option` and `font_flag` bits in one word. A scale of 0 leaves the height
// alone, while 1.5 turns 20 into 30. The width is not set here, because normalizing derives it
// from the height.
D3DFontDesc Desc(std::int32_t height, std::uint32_t flags = 0, std::uint8_t charset = pf::SHIFTJIS_CHARSET,
                 std::int32_t weight = pf::FW_NORMAL, std::uint8_t quality = 0, float scale = 0.0f) {
    D3DFontDesc d;
    d.font.lfHeight = height;
    d.font.lfWeight = weight;
    d.font.lfCharSet = charset;
    d.font.lfQuality = quality;
    graphics::SetFaceName(d.font, u"Noto Sans CJK JP");
    d.flags = flags;
    d.scale = scale;
    return d;
}

// Right and bottom are exclusive. The start values are inverted so that the first pixel replaces
// all four: a single pixel at (5, 7) gives 5, 7, 6, 8. With no pixel, `right` stays -1 and the box
// is empty.
struct ink_box_t {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

class FontTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
    }
    // Handles go first, while GDIPLUS and the device they were made with still exist.
    void TearDown() override {
        D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
    // Size 0 leaves the atlas size to the automatic rule, which gives 256 for height 24. A failed
    // Acquire is recorded but the test continues.
    D3DFont* acquire(const D3DFontDesc& d, std::int32_t size = 0) {
        D3DFont* f = nullptr;
        EXPECT_EQ(D3DFont::Acquire(d, &f, size), gpu::ok);
        return f;
    }
    void begin(std::uint32_t background = 0xFF000000u) { begin_text_scene(background); }
    // The box of pixels brighter than the threshold (on a black frame).
    ink_box_t ink(int x0, int y0, int x1, int y1, std::uint32_t mask = 0x00FFFFFFu) {
        // The scene must be ended and flushed before the back buffer is read. The result is
        // ignored because some tests have already ended the scene, and others call `ink` several
        // times on one frame.
        device().end_scene();
        device().flush();
        std::shared_ptr<gpu::surface_t> bb;
        EXPECT_EQ(device().get_back_buffer(0, bb), gpu::ok);
        std::uint32_t w = 0;
        const auto px = pixels(*bb, w);
        ink_box_t box;
        // The rectangle is half open and is not clamped, so it must lie within the back buffer.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t c = px[std::size_t(y) * w + x] & mask;
                // A pixel counts when one colour channel that the mask keeps is above 0x60 (96 of
                // 255). Fainter anti-aliased edges are left out, so boxes can be slightly tighter
                // than the glyph.
                if (((c >> 16 & 0xFF) > 0x60) || ((c >> 8 & 0xFF) > 0x60) || ((c & 0xFF) > 0x60)) {
                    box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
                }
            }
        return box;
    }
};

}  // namespace

TEST(FontRules, HeightWidthQualityAndGamma) {
    // Normalizing drops the height's sign, applies the scale and halves the height for the width,
    // rounding down but never below 1: 35 gives 17 and 1 gives 1. In the normal-weight rows from
    // 25 to 34, gamma fits 60 + 4 × (height - 25), so 30 gives 80. At 35, for bold and for quality
    // 3 it is 0.
    struct row_t {
        std::int32_t height;
        float scale;
        std::int32_t weight;
        std::uint8_t quality;
        std::int32_t want_height, want_width, want_gamma;
        std::uint8_t want_quality;
    } rows[] = {
        {-24, 0.0f, 400, 0, 24, 12, 60, 4},  {25, 0.0f, 400, 5, 25, 12, 60, 4},  {26, 0.0f, 400, 0, 26, 13, 64, 4},
        {30, 0.0f, 400, 0, 30, 15, 80, 4},   {34, 0.0f, 400, 0, 34, 17, 96, 4},  {35, 0.0f, 400, 0, 35, 17, 0, 4},
        {24, 0.0f, 700, 0, 24, 12, 0, 4},    {24, 0.0f, 400, 3, 24, 12, 0, 3},   {20, 1.5f, 400, 0, 30, 15, 80, 4},
        {1, 0.0f, 400, 0, 1, 1, 60, 4},
    };
    for (const auto& r : rows) {
        D3DFontDesc d = Desc(r.height, 7, 128, r.weight, r.quality, r.scale);
        const D3DFontDesc n = graphics::NormalizeFontDesc(d);
        EXPECT_EQ(n.font.lfHeight, r.want_height) << r.height;
        EXPECT_EQ(n.font.lfWidth, r.want_width) << r.height;
        EXPECT_EQ(n.font.lfQuality, r.want_quality) << r.height;
        // Gamma is taken from the normalized font, so height 20 at scale 1.5 gets the 80 that
        // belongs to height 30.
        EXPECT_EQ(graphics::FontGamma(n.font), r.want_gamma) << r.height << " " << r.weight;
    }
}

TEST(FontRules, AutomaticAtlasSizes) {
    // Sizes are multiples of 256 but need not be powers of two, as 1280 and 1536 show. The last
    // two rows sit on either side of a step: with option 2, height 36 fits 512 but 38 needs 1024.
    struct row_t {
        std::uint32_t options;
        std::int32_t height, size;
    } rows[] = {{0, 24, 256}, {0, 100, 1280}, {0, 200, 2048}, {1, 10, 256},  {2, 24, 512},
                {2, 120, 2048}, {3, 24, 256},  {3, 120, 1536}, {2, 36, 512}, {2, 38, 1024}};
    for (const auto& r : rows)
        EXPECT_EQ(graphics::AutomaticTextureSize(r.options, r.height), r.size) << r.options << " " << r.height;
}

TEST(FontRules, CoverageTexelsPerFormat) {
    // Coverage goes up to 63. The colour bits are all ones and alpha carries the coverage, cut to
    // the bits the format has. Eight bits give 4 × coverage + 3, so 32 becomes 131 (0x83); four
    // bits give coverage / 4, so 8 becomes 2; with two bits 16 becomes 1 but 15 becomes 0.
    struct row_t {
        std::uint32_t format;
        std::uint8_t coverage;
        std::int32_t gamma;
        std::uint32_t texel;
    } rows[] = {
        {gpu::fmt::a8r8g8b8, 63, 0, 0xFFFFFFFFu}, {gpu::fmt::a8r8g8b8, 32, 0, 0x83FFFFFFu},
        {gpu::fmt::a8, 63, 0, 0xFF},              {gpu::fmt::a8l8, 63, 0, 0xFFFF},
        {gpu::fmt::a8l8, 1, 0, 0x07FF},           {gpu::fmt::a8r3g3b2, 16, 0, 0x43FF},
        {gpu::fmt::a4r4g4b4, 63, 0, 0xFFFF},      {gpu::fmt::a4r4g4b4, 8, 0, 0x2FFF},
        {gpu::fmt::a4l4, 63, 0, 0xFF},            {gpu::fmt::a4l4, 3, 0, 0x0F},
        {gpu::fmt::a2b10g10r10, 63, 0, 0xFFFFFFFFu}, {gpu::fmt::a2b10g10r10, 16, 0, 0x7FFFFFFFu}, {gpu::fmt::a2b10g10r10, 15, 0, 0x3FFFFFFFu},
        {gpu::fmt::a1r5g5b5, 63, 0, 0xFFFF},      {gpu::fmt::a1r5g5b5, 31, 0, 0x7FFF},
        // Gamma 60: (32/64)^0.6 * 64 = 42.2 -> 42.
        {gpu::fmt::a8l8, 32, 60, (42u << 10) | 0x3FF},
        {gpu::fmt::a4l4, 32, 60, (10u << 4) | 0xF},
    };
    for (const auto& r : rows) {
        // No row expects 1, so a texel that was never written fails the comparison.
        std::uint32_t texel = 1;
        ASSERT_TRUE(graphics::CoverageTexel(r.format, r.coverage, r.gamma, texel)) << r.format;
        EXPECT_EQ(texel, r.texel) << r.format << " " << int(r.coverage);
        // Zero coverage clears the colour bits as well. That differs from a low coverage whose
        // alpha rounds to 0, such as 3 in `a4l4`, which still gives 0x0F.
        ASSERT_TRUE(graphics::CoverageTexel(r.format, 0, r.gamma, texel));
        EXPECT_EQ(texel, 0u) << "no coverage is nothing in " << r.format;
    }
    std::uint32_t texel = 0;
    // These formats have no alpha bits to hold coverage, so the call returns false.
    EXPECT_FALSE(graphics::CoverageTexel(gpu::fmt::r5g6b5, 63, 0, texel));
    EXPECT_FALSE(graphics::CoverageTexel(gpu::fmt::x8r8g8b8, 63, 0, texel));
}

TEST_F(FontTest, GlyphObjectsAreSharedByDescriptionAndSize) {
    // The sign of the height is gone after normalizing, so -24 and 24 describe the same font and
    // share one object.
    D3DFont* a = acquire(Desc(-24));
    D3DFont* b = acquire(Desc(24));
    ASSERT_TRUE(a && b && a->shared);
    EXPECT_EQ(a->shared, b->shared);
    EXPECT_EQ(a->shared->texture_size, 256);
    // The existing object is 256 and too small for 512, so a second one is made. The request for
    // 300 then reuses it instead of making a third.
    D3DFont* larger = acquire(Desc(24), 512);
    EXPECT_NE(larger->shared, a->shared);
    D3DFont* smaller = acquire(Desc(24), 300);
    EXPECT_EQ(smaller->shared, larger->shared);  // only the larger object is large enough
    D3DFont* bold = acquire(Desc(24, 0, 128, 700));
    EXPECT_NE(bold->shared, a->shared);
    EXPECT_EQ(bold->shared->gamma, 0);
    // Bold glyphs advance one pixel further than normal ones at the same height.
    EXPECT_EQ(bold->shared->default_advance, a->shared->default_advance + 1);
    // Draw flags stay with the handle, not the object.
    D3DFont* flagged = acquire(Desc(24, graphics::font_flag::angle_tags));
    EXPECT_EQ(flagged->shared, a->shared);
    EXPECT_EQ(flagged->draw_flags, graphics::font_flag::angle_tags);

    // Handles held elsewhere are forced down.
    a->AddRef();
    // Six calls to `acquire` made six handles, though they share only three objects. The extra
    // AddRef raises a count, not the number of handles. After ReleaseAll, none of these pointers
    // may be used.
    EXPECT_EQ(D3DFont::HandleCount(), 6u);
    D3DFont::ReleaseAll();
    EXPECT_EQ(D3DFont::HandleCount(), 0u);
}

TEST_F(FontTest, TheAtlasAndTheCellsFollowTheCharset) {
    // With the same option and height, the charset decides which textures exist: ANSI gets only
    // the ASCII atlas, while Shift-JIS gets the glyph cells as well.
    D3DFont* latin = acquire(Desc(20, graphics::font_option::ascii_atlas, pf::ANSI_CHARSET));
    ASSERT_TRUE(latin->shared);
    EXPECT_TRUE(latin->shared->ascii_texture);
    EXPECT_FALSE(latin->shared->glyph_texture);
    EXPECT_EQ(latin->shared->ascii_texture->name.value_or(u""), u"ANSI:Noto Sans CJK JP(20)");
    D3DFont* japanese = acquire(Desc(20, graphics::font_option::ascii_atlas, pf::SHIFTJIS_CHARSET));
    EXPECT_TRUE(japanese->shared->ascii_texture);
    ASSERT_TRUE(japanese->shared->glyph_texture);
    EXPECT_EQ(japanese->shared->glyph_texture->name.value_or(u""), u"SJIS:Noto Sans CJK JP(10,20)");
    EXPECT_EQ(japanese->shared->glyph_texture->format, gpu::fmt::a8) << "the device has per-stage constants";
    // Cells are sized by the advance, not by the face's widest symbol.
    const auto& o = *japanese->shared;
    EXPECT_EQ(o.default_advance, 20);
    EXPECT_LE(o.cell_width, 30);
    EXPECT_GE(o.cell_width, 20);
    // Only whole cells count, in each direction: a cell 30 wide gives 256 / 30 = 8 columns, and
    // one 20 wide gives 12.
    EXPECT_EQ(o.cell_count, std::uint32_t((256 / o.cell_width) * (256 / o.cell_height)));
    D3DFont* plain = acquire(Desc(20, 0, pf::SHIFTJIS_CHARSET, 400, pf::NONANTIALIASED_QUALITY));
    EXPECT_EQ(plain->shared->rendering_hint, 1);
    EXPECT_EQ(plain->shared->glyph_texture->format, gpu::fmt::a8);
}

TEST_F(FontTest, WithoutPerStageConstantsTheGlyphsTakeALuminanceFormat) {
    gpu::caps_t& caps = shell::GetD3DApplication()->caps;
    // `caps` refers to the application's own capabilities, so the bit must be cleared before
    // `acquire`, where the glyph texture's format is chosen.
    caps.primitive_misc_caps &= ~gpu::pmisccaps::perstageconstant;
    D3DFont* smooth = acquire(Desc(20, 0, pf::SHIFTJIS_CHARSET));
    ASSERT_TRUE(smooth->shared->glyph_texture);
    EXPECT_EQ(smooth->shared->glyph_texture->format, gpu::fmt::a8l8);
    D3DFont* plain = acquire(Desc(20, 0, pf::SHIFTJIS_CHARSET, 400, pf::NONANTIALIASED_QUALITY));
    ASSERT_TRUE(plain->shared->glyph_texture);
    EXPECT_EQ(plain->shared->glyph_texture->format, gpu::fmt::a4l4);
}

TEST_F(FontTest, DebugLogAWritesOnlyWhileTheThreadsSwitchIsOn) {
    graphics::DebugLogA("font %s %d", "probe", 7);
    orvik::LOG::set_thread_log_switch(0);
    graphics::DebugLogA("font %s %d", "silent", 8);
    orvik::LOG::set_thread_log_switch(1);
    const std::string log = log_utf8();
    // The format string has no line ending, so the "\r\n" shows that DebugLogA adds one.
    EXPECT_NE(log.find("font probe 7\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("silent"), std::string::npos);
}

TEST_F(FontTest, CellsAgeAndTheOldestIsTakenWhenAllAreFull) {
    // A 64-texel atlas keeps the number of cells small, so a few characters fill it.
    D3DFont* f = acquire(Desc(20), 64);
    auto& o = *f->shared;
    const std::uint32_t n = o.cell_count;
    ASSERT_GE(n, 2u);
    std::u16string text;
    // This makes n + 2 different characters: n to fill the cells and two more that must each push
    // one out.
    for (std::uint32_t i = 0; i <= n + 1; ++i) text.push_back(char16_t(0x4E00 + i));
    begin();
    for (std::uint32_t i = 0; i < n; ++i) f->Draw(10, 10, text.substr(i, 1));
    // A new cell starts at 32766, and each later insertion lowers the older ones by 1. With three
    // cells the ages are 32764, 32765 and 32766, so the smallest value marks the oldest.
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(o.cells[i].age, 32766 - std::int32_t(n - 1 - i));
    // Drawing or measuring cached text changes no age.
    const std::int32_t first_age = o.cells[0].age;
    f->Draw(10, 10, text.substr(0, n));
    f->MeasureText(text.substr(0, n));
    EXPECT_EQ(o.cells[0].age, first_age);
    // Cell 0 was drawn again just above, yet it is the one replaced: the order follows insertion,
    // not last use. The next new character takes cell 1 in the same way.
    f->Draw(10, 10, text.substr(n, 1));
    EXPECT_EQ(o.cells[0].text, text.substr(n, 1));
    EXPECT_EQ(o.cells[0].age, 32766);
    f->Draw(10, 10, text.substr(n + 1, 1));
    EXPECT_EQ(o.cells[1].text, text.substr(n + 1, 1));
    device().end_scene();
}

TEST_F(FontTest, AdvancesOfSpacesAndWideCharacters) {
    D3DFont* f = acquire(Desc(20));
    auto& o = *f->shared;
    EXPECT_EQ(f->MeasureText(u" ").cx, o.default_advance / 2);
    // The widest CJK character cannot advance more than the default advance.
    const auto wide = f->MeasureText(u"日");
    EXPECT_GT(wide.cx, 0);
    EXPECT_LE(wide.cx, o.default_advance);
    // Nothing has been drawn in this test, so finding the cell proves that measuring alone puts a
    // glyph into the cache.
    const std::int32_t cell = o.FindCell(D3DFont::SGlyphKey::Make(u"日", false));
    ASSERT_GE(cell, 0);
    EXPECT_LE(o.cells[std::size_t(cell)].advance, float(o.default_advance));
}

TEST_F(FontTest, ColourTagsSetTheCurrentColour) {
    D3DFont* f = acquire(Desc(20, graphics::font_option::ascii_atlas));
    begin();
    f->Draw(0, 100, u"Red [FFFF0000]x");
    EXPECT_EQ(f->current_color, 0xFFFF0000u);
    // The empty tag goes back to the default colour, and `current_color` keeps whatever was in
    // force when the text ended.
    f->Draw(0, 100, u"Red [FFFF0000]x[] y");
    EXPECT_EQ(f->current_color, 0xFFFFFFFFu);
    // Six digits get full alpha, times the default colour's alpha.
    f->default_color = 0x80FFFFFFu;
    f->Draw(0, 100, u"[FF0000]x");
    EXPECT_EQ(f->current_color, 0x80FF0000u);
    // Eight digits carry their own alpha, which is still multiplied by the default's: 0x80 times
    // 0x80 out of 0xFF is about 0x40.
    f->Draw(0, 100, u"[80FF0000]x");
    EXPECT_EQ(f->current_color, 0x40FF0000u);
    f->Draw(0, 100, u"[1FFFFFFFFFFFFFFFF0]x");  // too large: the largest value, so white
    EXPECT_EQ(f->current_color, 0x80FFFFFFu);
    f->Draw(0, 100, u"[zz]x");  // no digits: black with the default alpha
    EXPECT_EQ(f->current_color, 0x80000000u);
    // With this flag, the colour in force after the draw is the default, not the tag's red.
    f->draw_flags = graphics::font_flag::color_sets_default;
    f->Draw(0, 100, u"[FFFF0000]x");
    EXPECT_EQ(f->current_color, 0x80FFFFFFu);
    // A pending colour starts one draw.
    f->draw_flags = 0;
    // The pending colour is taken as it stands, without the default's 0x80 alpha, and is reset to
    // 0 once used.
    f->pending_color = 0xFF00FF00u;
    f->Draw(0, 100, u"x");
    EXPECT_EQ(f->current_color, 0xFF00FF00u);
    EXPECT_EQ(f->pending_color, 0u);
    device().end_scene();
}

TEST_F(FontTest, ColourTagsColourTheirGlyphs) {
    D3DFont* f = acquire(Desc(24, graphics::font_option::ascii_atlas));
    begin();
    f->Draw(100, 100, u"II[FFFF0000]II");
    // Tags take no width, so measuring the first two letters gives the column where red begins.
    const std::int32_t split = 100 + f->MeasureText(u"II").cx;
    const ink_box_t white = ink(100, 80, split, 160, 0x0000FF00u);
    const ink_box_t red = ink(split, 80, split + 60, 160, 0x00FF0000u);
    // White contains green and pure red does not, so green to the right of the split would mean
    // that the tag came too late.
    const ink_box_t red_green = ink(split, 80, split + 60, 160, 0x0000FF00u);
    EXPECT_FALSE(white.empty());
    EXPECT_FALSE(red.empty());
    EXPECT_TRUE(red_green.empty());
}

TEST_F(FontTest, TagsCanBeTextAndAnglesNeedTheirFlag) {
    D3DFont* f = acquire(Desc(20, graphics::font_option::ascii_atlas));
    // A colour tag adds no width unless `no_tags` makes it plain text. Angle tags work the other
    // way round: they are plain text until `angle_tags` is set.
    EXPECT_EQ(f->MeasureText(u"[FF0000]ab").cx, f->MeasureText(u"ab").cx);
    f->draw_flags = graphics::font_flag::no_tags;
    EXPECT_GT(f->MeasureText(u"[FF0000]ab").cx, f->MeasureText(u"ab").cx);
    f->draw_flags = 0;
    EXPECT_GT(f->MeasureText(u"<30:10,20>ab").cx, f->MeasureText(u"ab").cx);
    f->draw_flags = graphics::font_flag::angle_tags;
    EXPECT_EQ(f->MeasureText(u"<30:10,20>ab").cx, f->MeasureText(u"ab").cx);
}

TEST_F(FontTest, AngleTagsMoveAndRotateGlyphs) {
    D3DFont* f = acquire(Desc(20, graphics::font_option::ascii_atlas | graphics::font_flag::angle_tags));
    begin();
    f->Draw(100, 100, u"I");
    const ink_box_t plain = ink(60, 60, 200, 200);
    begin();
    f->Draw(100, 100, u"<0:10,20>I");  // 10 and 20 per cent of 20 pixels
    const ink_box_t moved = ink(60, 60, 200, 200);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(moved.left - plain.left, 2);
    EXPECT_EQ(moved.top - plain.top, 4);
    begin();
    f->Draw(100, 100, u"<90>I<>");
    const ink_box_t turned = ink(60, 60, 200, 200);
    // The letter is taller than wide, so a quarter turn must make it wider than tall. The
    // direction of the turn is not checked.
    EXPECT_GT(plain.bottom - plain.top, plain.right - plain.left);
    EXPECT_GT(turned.right - turned.left, turned.bottom - turned.top);
}

TEST_F(FontTest, MeasuringCountsLinesAndIcons) {
    D3DFont* f = acquire(Desc(20, graphics::font_option::ascii_atlas));
    std::int32_t lines = 0;
    const auto two = f->MeasureText(u"ab\r\ncd", &lines);
    // "\r\n" is one line break, so two lines of 20 pixels give 40.
    EXPECT_EQ(two.cy, 40);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(two.cx, f->MeasureText(u"ab").cx);
    EXPECT_EQ(f->MeasureNarrow("ab\r\ncd", -1).cy, 40);
    // The second argument limits how many characters are read; -1 above takes the text up to its
    // terminator.
    EXPECT_EQ(f->MeasureNarrow("abcd", 2).cx, f->MeasureText(u"ab").cx);
    const auto none = f->MeasureText(u"", &lines);
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(none.cy, 0);
    // Empty text has no height but still counts as one line, so the height cannot be derived from
    // the line count alone.
    EXPECT_EQ(lines, 1);
    // With glyph cells a fixed-pitch font gives ASCII half the advance;
    // without them atlas glyphs measure their advances plus the edge columns.
    EXPECT_EQ(f->MeasureText(u"ab").cx, f->shared->default_advance);
    D3DFont* latin = acquire(Desc(20, graphics::font_option::ascii_atlas, pf::ANSI_CHARSET));
    const auto& r = latin->shared->ascii_rects;
    // The table starts at the space, hence the minus 32; entries 0 and 2 are the left and right
    // edges. Each rectangle has two edge columns outside the advance, and the text adds two back
    // once: widths of 12 and 13 would give 10 + 11 + 2 = 23.
    EXPECT_EQ(latin->MeasureText(u"ab").cx, (r['a' - 32][2] - r['a' - 32][0] - 2) + (r['b' - 32][2] - r['b' - 32][0] - 2) + 2);

    // A line with only an icon counts with the flag and an icon sheet.
    const std::u16string sheet = write_picture("icons.png", 32, 32, [](std::uint32_t, std::uint32_t) { return 0xFF00FF00u; });
    ASSERT_TRUE(graphics::LoadUserIconSheet(sheet, 2, 2, 16));
    EXPECT_EQ(f->MeasureText(u"a\n{1}", &lines).cy, 20);
    f->draw_flags = graphics::font_flag::measure_icons;
    const auto with_icon = f->MeasureText(u"a\n{1}", &lines);
    EXPECT_EQ(with_icon.cy, 40);
    // The letter alone is only half the default advance wide, so this width comes from the icon's
    // line.
    EXPECT_EQ(with_icon.cx, f->shared->default_advance);
}

TEST_F(FontTest, IconsDrawFromTheSheet) {
    D3DFont* f = acquire(Desc(20, graphics::font_option::ascii_atlas));
    // The left half is red and the right half blue, so the colour drawn tells which part of the
    // sheet `{1}` came from: the right.
    const std::u16string sheet = write_picture("icons.png", 32, 32, [](std::uint32_t x, std::uint32_t) {
        return x < 16 ? 0xFFFF0000u : 0xFF0000FFu;
    });
    ASSERT_TRUE(graphics::LoadUserIconSheet(sheet, 2, 2, 16));
    begin();
    f->Draw(100, 100, u"{1}");
    EXPECT_FALSE(ink(90, 70, 140, 140, 0x000000FFu).empty());
    EXPECT_TRUE(ink(90, 70, 140, 140, 0x00FF0000u).empty());
    begin();
    // With icons off, the tag vanishes completely; its braces are not drawn as text either.
    f->draw_flags = graphics::font_flag::no_icons;
    f->Draw(100, 100, u"{1}");
    EXPECT_TRUE(ink(90, 70, 140, 140).empty());
}

TEST_F(FontTest, JapaneseAndEnglishLandWhereMeasuringSaysTheyAre) {
    D3DFont* f = acquire(Desc(24, graphics::font_option::ascii_atlas | graphics::font_option::proportional));
    const std::u16string english = u"Hello ", japanese = u"日本語です";
    const auto whole = f->MeasureText(english + japanese);
    const auto first = f->MeasureText(english);
    ASSERT_GT(whole.cx, first.cx);
    EXPECT_EQ(whole.cy, 24);
    begin();
    const int x = 200, y = 300;
    ASSERT_EQ(f->Draw(x, y, english + japanese), gpu::ok);
    device().end_scene();
    const ink_box_t all = ink(0, 0, 1280, 720);
    ASSERT_FALSE(all.empty());
    EXPECT_GE(all.left, x);
    EXPECT_LE(all.right, x + whole.cx + 1);
    // The glyphs sit in the line box, allowing for a pixel of anti-aliasing.
    EXPECT_GE(all.top, y - 2);
    EXPECT_LE(all.bottom, y + whole.cy + 2);
    begin();
    f->Draw(x, y, english + japanese);
    // The English part ends in a space, so stopping four pixels early loses no letter and keeps
    // the first Japanese glyph out of the box.
    const ink_box_t latin = ink(x, y - 4, x + first.cx - 4, y + whole.cy + 4);
    begin();
    f->Draw(x, y, english + japanese);
    const ink_box_t kana = ink(x + first.cx, y - 4, x + whole.cx + 2, y + whole.cy + 4);
    EXPECT_FALSE(latin.empty());
    ASSERT_FALSE(kana.empty());
    // Five full-width characters fill most of their measured width.
    EXPECT_GT(kana.right - kana.left, (whole.cx - first.cx) * 3 / 4);
}

TEST_F(FontTest, DrawingOutsideTheTargetDrawsNothing) {
    D3DFont* f = acquire(Desc(20, graphics::font_option::ascii_atlas));
    begin();
    // The target is 1280 wide, so x = 1300 is wholly outside. That is a success with nothing
    // drawn, not an error, and so is empty text.
    EXPECT_EQ(f->Draw(1300, 100, u"abc"), gpu::ok);
    EXPECT_EQ(f->Draw(100, 100, u""), gpu::ok);
    EXPECT_TRUE(ink(0, 0, 1280, 720).empty());
}

TEST_F(FontTest, ShadowOffsetsDrawEveryCopy) {
    D3DFont* f = acquire(Desc(20));
    const graphics::offset_t offsets[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    begin();
    // The counter is read after `begin`, so the difference covers this Draw alone: all four copies
    // go out in one call.
    const auto before = device().stats().draw_calls;
    f->Draw(100, 100, u"日", offsets, 4);
    EXPECT_EQ(device().stats().draw_calls - before, 1u);
    const ink_box_t four = ink(60, 60, 200, 200);
    begin();
    f->Draw(100, 100, u"日");
    const ink_box_t one = ink(60, 60, 200, 200);
    // The offsets of -1 and 1 widen the box by one pixel on each side.
    EXPECT_EQ(four.left, one.left - 1);
    EXPECT_EQ(four.right, one.right + 1);
}

TEST_F(FontTest, GlyphsSurviveADeviceReset) {
    shell::AddDeviceResetHook(&D3DFont::OnDeviceReset, nullptr);
    D3DFont* f = acquire(Desc(20, graphics::font_option::ascii_atlas));
    // Measuring caches these glyphs before the reset, so the Draw afterwards cannot depend on them
    // being new.
    f->MeasureText(u"日本");
    ASSERT_FALSE(gpu::failed(shell::GetD3DApplication()->Reset(nullptr)));
    begin();
    f->Draw(100, 100, u"A日本");
    EXPECT_FALSE(ink(90, 70, 200, 140).empty());
    // The hook was registered by this test, so it is removed here and not left for later resets.
    shell::RemoveDeviceResetHook(&D3DFont::OnDeviceReset, nullptr);
}

TEST(FontText, ExpandingDropsTagsAndKeepsAngles) {
    char16_t out[4096];
    const std::u16string text = u"a[FF0000]b{1}\r\nc<30>d";
    // Colour and icon tags and the carriage return go; the line feed and the angle tag stay.
    EXPECT_EQ(std::u16string(D3DFont::ExpandText(out, text.data(), text.data() + text.size())), u"ab\nc<30>d");
    std::u16string longer;
    // Every hundredth step adds a tag and a letter. Without the tags 5000 characters remain, so
    // the output stops at 4095 plus the terminator.
    for (int i = 0; i < 5000; ++i) longer += (i % 100 == 0) ? u"[FF]x" : u"y";
    D3DFont::ExpandText(out, longer.data(), longer.data() + longer.size());
    const std::u16string expanded(out);
    EXPECT_EQ(expanded.size(), 4095u);
    EXPECT_EQ(expanded.find(u'['), std::u16string::npos);
    // A null buffer gives null, while an empty range gives an empty string.
    EXPECT_EQ(D3DFont::ExpandText(nullptr, text.data(), text.data() + 1), nullptr);
    EXPECT_EQ(std::u16string(D3DFont::ExpandText(out, text.data(), text.data())), u"");
}

TEST(FontHelpers, TheFirstInstalledFaceIsChosen) {
    std::vector<UiText::font_spec_t> faces(3);
    faces[0].face = std::u16string(u"No Such Face 4711");
    faces[1].face = std::u16string(u"DejaVu Sans");
    faces[2].face = std::u16string(u"Also Missing");
    // Addresses are compared because the function returns a reference to an element of the list.
    // DejaVu Sans must be installed, or the last entry would be chosen.
    EXPECT_EQ(&graphics::ChooseInstalledFace(faces), &faces[1]);
    faces[1].face = std::u16string(u"Missing Too");
    EXPECT_EQ(&graphics::ChooseInstalledFace(faces), &faces[2]);  // the last one without asking
    faces.resize(1);
    EXPECT_EQ(&graphics::ChooseInstalledFace(faces), &faces[0]);
    EXPECT_THROW(graphics::ChooseInstalledFace({}), std::invalid_argument);
    EXPECT_STREQ(graphics::WideToUtf8Buffer(u"日本x", 2), "日本");
    EXPECT_TRUE(graphics::GDIPLUS::Initialize());
    // Initialize returns false while already active and does not nest: the single Finalize below
    // undoes both calls, so the next Initialize returns true again.
    EXPECT_FALSE(graphics::GDIPLUS::Initialize());
    graphics::GDIPLUS::Finalize();
    EXPECT_TRUE(graphics::GDIPLUS::Initialize());
    graphics::GDIPLUS::Finalize();
    EXPECT_STREQ(graphics::WideToUtf8Buffer(nullptr, 3), "");
}

TEST_F(FontTest, ClippedGlyphsKeepTheirVisiblePartAndScaledGlyphsGrow) {
    D3DFont* f = acquire(Desc(24));
    // Reads `count` colours of one row with alpha masked off. It does not end the scene, so
    // callers do that first.
    auto row_pixels = [&](int x0, int count, int y) {
        device().flush();
        std::shared_ptr<gpu::surface_t> bb;
        EXPECT_EQ(device().get_back_buffer(0, bb), gpu::ok);
        std::uint32_t w = 0;
        const auto px = pixels(*bb, w);
        std::vector<std::uint32_t> out;
        for (int x = x0; x < x0 + count; ++x) out.push_back(px[std::size_t(y) * w + x] & 0xFFFFFF);
        return out;
    };
    begin();
    f->Draw(100, 100, u"日");
    device().end_scene();
    std::vector<std::vector<std::uint32_t>> whole;
    // Columns 110 to 123 of a glyph drawn at 100 are its columns 10 to 23, the same ones that land
    // at 0 to 13 when it is drawn at -10.
    for (int y = 95; y < 125; ++y) whole.push_back(row_pixels(110, 14, y));
    begin();
    f->Draw(-10, 100, u"日");  // the left ten columns fall outside the target
    device().end_scene();
    int inked = 0;
    for (int y = 95; y < 125; ++y) {
        const auto part = row_pixels(0, 14, y);
        EXPECT_EQ(part, whole[std::size_t(y - 95)]) << y;
        for (auto c : part) inked += c != 0;
    }
    // Two black rows would also match, so this makes sure that the visible part really holds ink.
    EXPECT_GT(inked, 10);

    begin();
    f->Draw(100, 100, u"日");
    const ink_box_t one = ink(60, 60, 300, 300);
    begin();
    f->scale_x = f->scale_y = 2.0f;
    f->Draw(100, 100, u"日");
    const ink_box_t two = ink(60, 60, 300, 300);
    EXPECT_NEAR(two.right - two.left, 2 * (one.right - one.left), 3);
    EXPECT_NEAR(two.bottom - two.top, 2 * (one.bottom - one.top), 3);
    // This is the only character the font has used, so it sits in cell 0. The expected width is
    // its unscaled advance although the scale is still 2.
    EXPECT_EQ(f->MeasureText(u"日").cx, f->shared->cells[0].advance);  // measuring ignores the scale
}

TEST_F(FontTest, AFontThatCannotBeMadeStillGivesAHandleThatDrawsNothing) {
    D3DFont* f = nullptr;
    // Acquire fails for this height but still sets the handle, so the caller can draw with it and
    // must release it.
    EXPECT_TRUE(gpu::failed(D3DFont::Acquire(Desc(5000), &f, 0)));
    ASSERT_NE(f, nullptr);
    EXPECT_NE(log_utf8().find("D3DFont::Create: "), std::string::npos);
    begin();
    EXPECT_FALSE(gpu::failed(f->Draw(10, 10, u"ab\r\ncd日")));
    EXPECT_TRUE(ink(0, 0, 200, 200).empty());
    std::int32_t lines = 0;
    // With no glyphs the width is 0, but line breaks are still counted.
    EXPECT_EQ(f->MeasureText(u"ab\ncd", &lines).cx, 0);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(f->Release(), 0);
    EXPECT_EQ(D3DFont::HandleCount(), 0u);
}
