#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/graphics_fixture.h"
#include "graphics/shared_font.h"
#include "olib/shell_services.h"
#include "ui/widget/text_width.h"

namespace {

using orvik::shared_wstring_t;
namespace w = orvik::widget;

class TextWidthTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
    }
    void TearDown() override {
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
    // The font a font text of kind 2 and the size draws with.
    static graphics::shared_font_t kind_2_font(std::int32_t size) {
        return graphics::AcquireSharedFont(size, 3, 0, graphics::InterfaceGlyphTextureSize(DisplayScale));
    }
    // The glyph cells the font's cache holds, by their text.
    static std::vector<std::u16string> cached_glyphs(const graphics::D3DFont& font) {
        std::vector<std::u16string> out;
        for (const auto& cell : font.shared->cells) out.push_back(cell.text);
        return out;
    }
};

}  // namespace

// Columns without a font: ASCII 1, anything else 2 per cluster, colour
// tags gone, icon codes two columns.
TEST(TextWidthColumns, CountsClustersAfterTheTags) {
    struct row_t {
        const char16_t* text;
        float columns;
    } rows[] = {
        {u"ab", 2},
        {u"\u6F22\u5B57", 4},               // two kanji
        {u"[ff0000]a{01}", 3},              // the tag removed, the icon code as two spaces
        {u"e\u0301", 2},                    // a letter and a combining mark: one cluster of two units
        {u"[]x[ff00ff]", 1},                // the colour's end is a tag as well
        {u"[ab", 3},                        // an unclosed bracket is text
        {u"[a-b]", 5},                      // not a tag: '-' is no tag character
        {u"{}{zz}", 4},                     // two icon codes
        {u"", 0},
    };
    for (const row_t& r : rows) {
        EXPECT_EQ(w::measure_text(shared_wstring_t(r.text)), r.columns) << std::u16string(r.text).size();
    }
    EXPECT_EQ(w::measure_text(shared_wstring_t()), 0.0f) << "a missing text counts as empty";
    EXPECT_EQ(w::measure_text(shared_wstring_t(u"a\tb")), 3.0f) << "white space that does not print is one space";
    EXPECT_EQ(w::measure_text_auto(nullptr, shared_wstring_t(u"\u6F22a")), 3.0f) << "no font: the column count";
    EXPECT_EQ(w::font_face_of_kind(1), 1);
    EXPECT_EQ(w::font_face_of_kind(2), 3);
    EXPECT_EQ(w::font_face_of_kind(0), 2);
    EXPECT_EQ(w::font_face_of_kind(7), 2);
}

// With a font, ASCII counts as columns without any measuring, and the other
// clusters as their measured pixels over the font's height × √8.
TEST_F(TextWidthTest, WrappedMeasureCountsAsciiAndScalesTheRest) {
    const auto font = kind_2_font(20);
    ASSERT_TRUE(font);
    ASSERT_EQ(std::abs(font->shared->description.font.lfHeight), 20);

    const std::vector<std::u16string> before = cached_glyphs(*font);
    EXPECT_EQ(w::measure_text_wrapped(*font, shared_wstring_t(u"[ff0000]Hello{01}")), 7.0f);
    EXPECT_EQ(cached_glyphs(*font), before) << "pure ASCII reaches no glyph of the font";

    const std::int32_t kanji = w::text_width(*font, shared_wstring_t(u"\u6F22\u5B57"));
    ASSERT_GT(kanji, 0);
    const float want = 2.0f + std::sqrt(8.0f) * float(kanji) / 20.0f;
    EXPECT_FLOAT_EQ(w::measure_text_wrapped(*font, shared_wstring_t(u"a\u6F22[00ff00]b\u5B57")), want)
        << "the wide clusters measured together";
    EXPECT_FLOAT_EQ(w::measure_text_auto(font.get(), shared_wstring_t(u"ab\u6F22\u5B57")), want);
    EXPECT_FLOAT_EQ(w::measure_text_for(2, 20, shared_wstring_t(u"ab\u6F22\u5B57")), want)
        << "kind 2 measures with the font of face 3";
    EXPECT_EQ(w::text_width_for(2, 20, shared_wstring_t(u"\u6F22\u5B57"), -1), kanji);

    // A font of pixel height 0 falls back to the columns.
    auto& height = font->shared->description.font.lfHeight;
    const std::int32_t kept = height;
    height = 0;
    EXPECT_EQ(w::measure_text_wrapped(*font, shared_wstring_t(u"a\u6F22")), 3.0f);
    height = kept;
}

// Pixel widths: nothing for an empty range, without touching the font;
// a length cuts the text, -1 stops at its terminating zero.
TEST_F(TextWidthTest, TextWidthOfRanges) {
    const auto font = kind_2_font(20);
    ASSERT_TRUE(font);
    const shared_wstring_t text(u"\u3042\u3044\u3046\u3048");
    const std::vector<std::u16string> before = cached_glyphs(*font);
    EXPECT_EQ(w::text_width(*font, shared_wstring_t()), 0);
    EXPECT_EQ(w::text_width(*font, shared_wstring_t(u"")), 0);
    EXPECT_EQ(w::text_width(*font, text, 0), 0);
    EXPECT_EQ(cached_glyphs(*font), before) << "an empty range never reaches the font";

    const std::int32_t two = w::text_width(*font, shared_wstring_t(u"\u3042\u3044"));
    EXPECT_GT(two, 0);
    EXPECT_EQ(w::text_width(*font, text, 2), two);
    EXPECT_GT(w::text_width(*font, text), two);
    EXPECT_EQ(w::text_width(*font, text, 100), w::text_width(*font, text)) << "a length beyond the text stops at its end";
    const shared_wstring_t with_zero(std::u16string_view(u"\u3042\u3044\0\u3046", 4));
    EXPECT_EQ(w::text_width(*font, with_zero, -1), two) << "-1: up to the terminating zero";
}
