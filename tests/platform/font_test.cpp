// The font layer against the installed faces: the CJK family and the
// Latin one that the set-up script installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/font.h"
#include "platform/text.h"

using namespace platform::font;

namespace {

const std::u16string cjk_family = u"Noto Sans CJK JP";
const std::u16string latin_family = u"DejaVu Sans";

// Fields without a parameter here, such as quality and pitch_and_family, keep the defaults of
// description_t; tests that need others set them on the returned value.
description_t desc(std::u16string family, std::int32_t height, std::uint8_t charset = DEFAULT_CHARSET,
                   std::int32_t weight = FW_NORMAL, bool italic = false) {
    description_t d;
    d.family = std::move(family);
    d.height = height;
    d.charset = charset;
    d.weight = weight;
    d.italic = italic;
    return d;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed open
// therefore marks the test and still returns f, so a caller that goes on to use the font should
// check the pointer first.
font_ptr open_or_fail(const description_t& d, match_t* taken = nullptr) {
    font_ptr f;
    const status_t s = font_t::open(d, f, taken);
    EXPECT_EQ(s, status_t::ok) << status_name(s) << " for " << platform::text::utf16_to_utf8(d.family);
    return f;
}

// A missing character still counts as ok here, since the font then delivers its default glyph;
// callers look at g.missing to tell the two apart.
glyph_t rasterise_or_fail(const font_t& f, char32_t c) {
    glyph_t g;
    EXPECT_EQ(f.rasterise(c, g), status_t::ok) << std::hex << static_cast<unsigned>(c);
    return g;
}

// Total ink of the glyph, used to compare a drawn-in bold with the plain face. The int start value
// makes the sum run in int, so the small coverage values cannot wrap.
int coverage_sum(const glyph_t& g) { return std::accumulate(g.coverage.begin(), g.coverage.end(), 0); }

// The black box is tight: its outer rows and columns are inked.
void expect_tight_box(const glyph_t& g) {
    const auto w = g.metrics.black_box_x, h = g.metrics.black_box_y;
    // Coverage is one value for each pixel, row after row without padding, so pixel (x, y) is at y
    // * w + x. The assertion ends this helper on a wrong size, before the lambdas below could
    // index outside the vector.
    ASSERT_EQ(g.coverage.size(), static_cast<std::size_t>(w) * h);
    auto row_inked = [&](std::uint32_t y) {
        return std::any_of(g.coverage.begin() + y * w, g.coverage.begin() + (y + 1) * w, [](auto v) { return v > 0; });
    };
    auto column_inked = [&](std::uint32_t x) {
        for (std::uint32_t y = 0; y < h; ++y)
            if (g.coverage[y * w + x] > 0) return true;
        return false;
    };
    // Needs a box of at least one pixel each way: with h or w at 0 the unsigned h - 1 or w - 1
    // would wrap to a huge index. The caller asserts both sizes before coming here.
    EXPECT_TRUE(row_inked(0));
    EXPECT_TRUE(row_inked(h - 1));
    EXPECT_TRUE(column_inked(0));
    EXPECT_TRUE(column_inked(w - 1));
}

}  // namespace

TEST(FontLookup, TakesTheFamilyOrSubstitutesAndSaysWhich) {
    // The family, charset and pitch_and_family are the request; taken and substituted are the
    // answer. The last row has no name to miss, so the face chosen by pitch does not count as a
    // substitute.
    struct case_t {
        std::u16string family;
        std::uint8_t charset;
        std::uint8_t pitch_and_family;
        std::u16string taken;
        bool substituted;
    };
    const case_t cases[] = {
        {u"dejavu sans", ANSI_CHARSET, 0, latin_family, false},  // names compare without case
        {cjk_family, SHIFTJIS_CHARSET, 0, cjk_family, false},
        {u"No Such Family Anywhere", SHIFTJIS_CHARSET, 0, cjk_family, true},
        {u"No Such Family Anywhere", ANSI_CHARSET, 0, latin_family, true},
        // The charset outranks the name: a Latin face asked for Japanese.
        {latin_family, SHIFTJIS_CHARSET, 0, cjk_family, true},
        // No name: the pitch and family choose.
        {u"", ANSI_CHARSET, FIXED_PITCH | FF_MODERN, u"DejaVu Sans Mono", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.family) + " charset " + std::to_string(c.charset));
        description_t d = desc(c.family, -20, c.charset);
        d.pitch_and_family = c.pitch_and_family;
        match_t m;
        // Asserted together with the face below, because the later checks follow m.face and would
        // crash on a null pointer.
        ASSERT_EQ(lookup(d, m), status_t::ok);
        ASSERT_TRUE(m.face);
        EXPECT_EQ(m.family, c.taken);
        EXPECT_EQ(m.substituted, c.substituted);
        EXPECT_FALSE(m.face->file().empty());
        if (c.charset == SHIFTJIS_CHARSET) {
            EXPECT_TRUE(m.face->has_glyph(U'あ'));
        }
        // A second lookup answers the same from the cache.
        match_t again;
        ASSERT_EQ(lookup(d, again), status_t::ok);
        // Compares the face pointers, not just the names: the same request must yield the same
        // shared face object.
        EXPECT_EQ(again.face, m.face);
        EXPECT_EQ(again.substituted, m.substituted);
    }
}

// Weight is settled first by choosing among the installed faces. Drawing bold or slant in is the
// fallback for a family that has no such face, as the two fonts opened at the end show.
TEST(FontLookup, WeightAndSlantPickTheFaceOrAreDrawnIn) {
    match_t regular, bold;
    ASSERT_EQ(lookup(desc(latin_family, -20, ANSI_CHARSET, FW_NORMAL), regular), status_t::ok);
    ASSERT_EQ(lookup(desc(latin_family, -20, ANSI_CHARSET, FW_BOLD), bold), status_t::ok);
    EXPECT_NE(regular.face, bold.face);
    EXPECT_LT(regular.face->weight(), FW_SEMIBOLD);
    EXPECT_GE(bold.face->weight(), FW_BOLD);

    // A bold face is not emboldened again; the CJK family has no italic, so
    // the slant is drawn in.
    const font_ptr real_bold = open_or_fail(desc(latin_family, -20, ANSI_CHARSET, FW_BOLD));
    EXPECT_FALSE(real_bold->synthetic_bold());
    const font_ptr slanted = open_or_fail(desc(cjk_family, -20, SHIFTJIS_CHARSET, FW_NORMAL, true));
    EXPECT_TRUE(slanted->synthetic_italic());
    // The metrics report the slant that was asked for, even though the face itself is upright.
    EXPECT_TRUE(slanted->metrics().italic);
}

// The description asks for a Latin face. For a character that face lacks, another face is returned
// and marked as substituted; for 'A' the lookup stays with the named family and clears the mark,
// even though m still holds the earlier answer.
TEST(FontLookup, FindsAFaceForACharacterItsOwnFaceLacks) {
    const description_t latin = desc(latin_family, -20, ANSI_CHARSET);
    match_t m;
    ASSERT_EQ(lookup_for_character(latin, U'漢', m), status_t::ok);
    EXPECT_TRUE(m.face->has_glyph(U'漢'));
    EXPECT_TRUE(m.substituted);
    ASSERT_EQ(lookup_for_character(latin, U'A', m), status_t::ok);
    EXPECT_EQ(m.family, latin_family);
    EXPECT_FALSE(m.substituted);
    // Plane 16 private use: nothing installed holds it.
    EXPECT_EQ(lookup_for_character(latin, U'\U0010FFFD', m), status_t::no_match);
}

TEST(FontLookup, InstalledFamilies) {
    const auto families = installed_families();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    // The list is sorted, so equal names would stand next to each other; finding no equal
    // neighbours proves that there are no duplicates.
    EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
    EXPECT_NE(std::find(families.begin(), families.end(), cjk_family), families.end());
    EXPECT_NE(std::find(families.begin(), families.end(), latin_family), families.end());
    EXPECT_TRUE(family_installed(u"NOTO SANS CJK JP"));
    EXPECT_FALSE(family_installed(u"No Such Family Anywhere"));
    EXPECT_FALSE(family_installed(u"DejaVuSans"));  // blanks count, as case does not
    EXPECT_FALSE(family_installed(u""));
}

TEST(FontLookup, BadFilesAreRefused) {
    face_ptr face;
    EXPECT_EQ(open_face("/nonexistent/font.ttf", 0, face), status_t::open_failed);
    // This is a text file, not a font, and it gives the same status as a path that does not exist.
    EXPECT_EQ(open_face("/etc/hostname", 0, face), status_t::open_failed);
    // The refused opens must leave the output pointer null.
    EXPECT_FALSE(face);
    // An index past the faces of a collection.
    match_t m;
    ASSERT_EQ(lookup(desc(cjk_family, -20, SHIFTJIS_CHARSET), m), status_t::ok);
    EXPECT_EQ(open_face(m.face->file(), 999, face), status_t::open_failed);
}

// The sign of the height chooses what it measures. -24 asks for an em of 24 pixels and lets the
// cell come out as it will, 24 asks for a cell of 24 pixels with a smaller or equal em, and 0
// stands for default_height as a cell.
TEST(FontMetrics, NegativeHeightIsTheEmPositiveTheCell) {
    struct case_t {
        std::u16string family;
        std::uint8_t charset;
        std::int32_t height;
    };
    const case_t cases[] = {
        {latin_family, ANSI_CHARSET, -24}, {latin_family, ANSI_CHARSET, -13}, {latin_family, ANSI_CHARSET, 24},
        {latin_family, ANSI_CHARSET, 1},   {latin_family, ANSI_CHARSET, 0},   {cjk_family, SHIFTJIS_CHARSET, -24},
        {cjk_family, SHIFTJIS_CHARSET, 25}, {cjk_family, SHIFTJIS_CHARSET, -100}, {cjk_family, SHIFTJIS_CHARSET, max_height},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::utf16_to_utf8(c.family) + " " + std::to_string(c.height));
        const font_ptr f = open_or_fail(desc(c.family, c.height, c.charset));
        ASSERT_TRUE(f);
        const text_metrics_t& m = f->metrics();
        if (c.height < 0) {
            EXPECT_EQ(m.em, -c.height);
        } else {
            EXPECT_EQ(m.height, c.height == 0 ? default_height : c.height);
        }
        // These two identities hold exactly, in whole pixels: the cell splits at the baseline into
        // ascent and descent, and whatever the cell has beyond the em is internal leading.
        EXPECT_EQ(m.ascent + m.descent, m.height);
        EXPECT_EQ(m.internal_leading, m.height - m.em);
        EXPECT_GT(m.em, 0);
        EXPECT_GE(m.internal_leading, 0);
        EXPECT_GE(m.external_leading, 0);
        // line_spacing is a float while height and external leading are whole pixels, so rounding
        // may put their sum up to one pixel above it.
        EXPECT_GE(m.line_spacing + 1.0f, static_cast<float>(m.height + m.external_leading));
        EXPECT_GT(m.ave_char_width, 0);
        EXPECT_GE(m.max_char_width, m.ave_char_width);
    }
}

TEST(FontMetrics, CellOfAnEmGivesTheEmBack) {
    // Each font is opened twice: first by em with a negative height, then with the resulting cell
    // height passed as a positive one. The second must land on nearly the same em, which ties the
    // two ways of giving a size together.
    for (const auto& [family, charset] : {std::pair {latin_family, ANSI_CHARSET}, std::pair {cjk_family, SHIFTJIS_CHARSET}}) {
        for (const std::int32_t em : {12, 16, 24, 31, 48}) {
            const font_ptr by_em = open_or_fail(desc(family, -em, charset));
            const font_ptr by_cell = open_or_fail(desc(family, by_em->metrics().height, charset));
            // The cell is whole pixels, so the em comes back to within one.
            EXPECT_NEAR(by_cell->metrics().em, em, 1) << platform::text::utf16_to_utf8(family) << " " << em;
            EXPECT_NEAR(by_cell->metrics().ascent, by_em->metrics().ascent, 1);
        }
    }
}

TEST(FontMetrics, HeightsOutOfRangeAreRefused) {
    font_ptr f;
    // The extremes matter because INT_MIN has no positive counterpart in an int: code that negates
    // the height before checking its range would overflow. The first two values are one step past
    // the limit on each side.
    for (const std::int32_t h : {max_height + 1, -max_height - 1, INT_MIN, INT_MAX})
        EXPECT_EQ(font_t::open(desc(latin_family, h, ANSI_CHARSET), f), status_t::bad_height) << h;
    EXPECT_FALSE(f);
}

TEST(FontMetrics, PitchFlagSaysVariablePitch) {
    description_t mono = desc(u"DejaVu Sans Mono", -16, ANSI_CHARSET);
    const font_ptr fixed = open_or_fail(mono);
    const font_ptr proportional = open_or_fail(desc(latin_family, -16, ANSI_CHARSET));
    // Despite its name, a set TMPF_FIXED_PITCH bit means variable pitch, so the monospaced font
    // must have it clear and the proportional one must have it set.
    EXPECT_EQ(fixed->metrics().pitch_and_family & TMPF_FIXED_PITCH, 0);
    // The upper four bits hold the family class and the lower ones the pitch flags, so the mask
    // compares the class alone.
    EXPECT_EQ(fixed->metrics().pitch_and_family & 0xF0, FF_MODERN);
    EXPECT_EQ(fixed->metrics().ave_char_width, fixed->metrics().max_char_width);
    EXPECT_NE(proportional->metrics().pitch_and_family & TMPF_FIXED_PITCH, 0);
}

TEST(FontGlyphs, JapaneseAndLatinRasteriseInTheirBox) {
    // The same character appears at both qualities, so that the one-bit renderer and the
    // antialiased one are held to the same box and metrics rules.
    struct case_t {
        std::u16string family;
        std::uint8_t charset;
        std::uint8_t quality;
        char32_t c;
    };
    const case_t cases[] = {
        {cjk_family, SHIFTJIS_CHARSET, ANTIALIASED_QUALITY, U'あ'},
        {cjk_family, SHIFTJIS_CHARSET, ANTIALIASED_QUALITY, U'漢'},
        {cjk_family, SHIFTJIS_CHARSET, ANTIALIASED_QUALITY, U'\U00020BB7'},  // beyond the BMP
        {latin_family, ANSI_CHARSET, ANTIALIASED_QUALITY, U'A'},
        {latin_family, ANSI_CHARSET, ANTIALIASED_QUALITY, U'g'},
        {cjk_family, SHIFTJIS_CHARSET, NONANTIALIASED_QUALITY, U'あ'},
        {latin_family, ANSI_CHARSET, NONANTIALIASED_QUALITY, U'g'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<unsigned>(c.c)) + " quality " + std::to_string(c.quality));
        description_t d = desc(c.family, -32, c.charset);
        d.quality = c.quality;
        const font_ptr f = open_or_fail(d);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->antialiased(), c.quality != NONANTIALIASED_QUALITY);
        const glyph_t g = rasterise_or_fail(*f, c.c);
        const text_metrics_t& m = f->metrics();
        EXPECT_FALSE(g.missing);
        // Both sizes must be above zero before expect_tight_box and max_element run, since neither
        // copes with an empty glyph.
        ASSERT_GT(g.metrics.black_box_x, 0u);
        ASSERT_GT(g.metrics.black_box_y, 0u);
        expect_tight_box(g);
        EXPECT_EQ(*std::max_element(g.coverage.begin(), g.coverage.end()), coverage_max);
        // Partial coverage is the mark of antialiasing: an antialiased glyph must have some values
        // strictly between 0 and coverage_max, while a one-bit glyph has nothing but those two.
        const bool partial = std::any_of(g.coverage.begin(), g.coverage.end(), [](auto v) { return v > 0 && v < coverage_max; });
        EXPECT_EQ(partial, f->antialiased());
        // Inside the cell: under the ascent, over the descent, within the
        // advance give or take a pixel of overhang.
        EXPECT_LE(g.metrics.origin_y, m.ascent);
        // origin_y is the top of the box above the baseline, so the bottom is origin_y minus the
        // box height. A box 26 high with its top at 20 ends at -6, which fits a descent of 6 or
        // more. The cast keeps the subtraction signed; unsigned it would wrap instead of going
        // below zero.
        EXPECT_GE(g.metrics.origin_y - static_cast<std::int32_t>(g.metrics.black_box_y), -m.descent);
        EXPECT_GE(g.metrics.origin_x, -1);
        EXPECT_LE(g.metrics.origin_x + static_cast<std::int32_t>(g.metrics.black_box_x), g.metrics.cell_inc_x + 1);
        EXPECT_GT(g.metrics.cell_inc_x, 0);
        if (c.c == U'g') {  // the descender goes below the baseline
            EXPECT_LT(g.metrics.origin_y - static_cast<std::int32_t>(g.metrics.black_box_y), 0);
        }
        // Metrics alone agree with the rasterised glyph.
        glyph_metrics_t alone;
        // Layout code may measure without rasterising, so both ways must report the same box,
        // origin and advance.
        ASSERT_EQ(f->glyph_metrics(c.c, alone), status_t::ok);
        EXPECT_EQ(alone.black_box_x, g.metrics.black_box_x);
        EXPECT_EQ(alone.origin_y, g.metrics.origin_y);
        EXPECT_EQ(alone.cell_inc_x, g.metrics.cell_inc_x);
    }
}

TEST(FontGlyphs, FullWidthAdvancesTheEmAndSpaceHasNoInk) {
    const font_ptr f = open_or_fail(desc(cjk_family, -24, SHIFTJIS_CHARSET));
    const glyph_t kana = rasterise_or_fail(*f, U'あ');
    // A full-width character is as wide as the em, so a height of -24 gives 24 both as the
    // whole-pixel step and as the fractional advance.
    EXPECT_EQ(kana.metrics.cell_inc_x, 24);
    EXPECT_FLOAT_EQ(kana.metrics.advance, 24.0f);
    const glyph_t space = rasterise_or_fail(*f, U' ');
    EXPECT_FALSE(space.missing);
    // A space is a real glyph with an empty box, not a missing one: no coverage is stored, but it
    // still moves the pen.
    EXPECT_EQ(space.metrics.black_box_x, 0u);
    EXPECT_TRUE(space.coverage.empty());
    EXPECT_GT(space.metrics.cell_inc_x, 0);
    // The one-bit renderer gives a space no pixel either.
    description_t plain = desc(u"DejaVu Sans Mono", -16, ANSI_CHARSET);
    plain.quality = NONANTIALIASED_QUALITY;
    // The font is a temporary that lives until the end of this statement; the glyph is returned by
    // value and stays usable after it.
    const glyph_t mono_space = rasterise_or_fail(*open_or_fail(plain), U' ');
    EXPECT_EQ(mono_space.metrics.black_box_x, 0u);
    EXPECT_EQ(mono_space.metrics.cell_inc_x, 10);
}

TEST(FontGlyphs, MissingGlyphIsReportedWithTheDefaultGlyph) {
    const font_ptr latin = open_or_fail(desc(latin_family, -24, ANSI_CHARSET));
    // The four cases are a kana the Latin face lacks, a private use character, a lone surrogate,
    // and 0x110000, which is one past the last Unicode code point. The values that are not
    // characters are handled like a missing glyph, not as an error.
    for (const char32_t c : {U'あ', U'\U0010FFFD', char32_t {0xD800}, char32_t {0x110000}}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(latin->has_glyph(c));
        const glyph_t g = rasterise_or_fail(*latin, c);
        EXPECT_TRUE(g.missing);
        // Starts as false, so the check below proves that the call set it.
        bool missing = false;
        glyph_metrics_t m;
        ASSERT_EQ(latin->glyph_metrics(c, m, &missing), status_t::ok);
        EXPECT_TRUE(missing);
        // The measured step must be that of the default glyph that is drawn, or text laid out by
        // metrics would drift from what is painted.
        EXPECT_EQ(m.cell_inc_x, g.metrics.cell_inc_x);
    }
    EXPECT_FALSE(rasterise_or_fail(*latin, U'A').missing);
    EXPECT_TRUE(latin->has_glyph(U'A'));
}

TEST(FontGlyphs, BoldAndItalicDrawnInWhenTheFaceHasNone) {
    match_t regular;
    ASSERT_EQ(lookup(desc(latin_family, -24, ANSI_CHARSET), regular), status_t::ok);
    font_ptr plain, bold, italic;
    // Opens from a given face, which skips the lookup. A lookup by name would find the real bold
    // face of this family, and nothing would be drawn in.
    ASSERT_EQ(font_t::open(regular.face, desc(latin_family, -24, ANSI_CHARSET), plain), status_t::ok);
    ASSERT_EQ(font_t::open(regular.face, desc(latin_family, -24, ANSI_CHARSET, FW_BOLD), bold), status_t::ok);
    ASSERT_EQ(font_t::open(regular.face, desc(latin_family, -24, ANSI_CHARSET, FW_NORMAL, true), italic), status_t::ok);
    EXPECT_FALSE(plain->synthetic_bold());
    EXPECT_TRUE(bold->synthetic_bold());
    EXPECT_TRUE(italic->synthetic_italic());
    EXPECT_EQ(bold->metrics().weight, FW_BOLD);

    const glyph_t p = rasterise_or_fail(*plain, U'H');
    const glyph_t b = rasterise_or_fail(*bold, U'H');
    const glyph_t i = rasterise_or_fail(*italic, U'H');
    // Emboldening widens the strokes sideways: the box, the advance and the ink grow while the
    // height of the box stays the same. The font's average and maximum widths must grow too, or
    // text measured by them would come out too narrow.
    EXPECT_GT(b.metrics.black_box_x, p.metrics.black_box_x);
    EXPECT_GT(b.metrics.cell_inc_x, p.metrics.cell_inc_x);
    EXPECT_EQ(b.metrics.black_box_y, p.metrics.black_box_y);
    EXPECT_GT(coverage_sum(b), coverage_sum(p));
    EXPECT_GT(bold->metrics().ave_char_width, plain->metrics().ave_char_width);
    EXPECT_GT(bold->metrics().max_char_width, plain->metrics().max_char_width);
    EXPECT_EQ(bold->metrics().height, plain->metrics().height);
    // The slant leans the box, the advance stays.
    EXPECT_GT(i.metrics.black_box_x, p.metrics.black_box_x);
    EXPECT_EQ(i.metrics.cell_inc_x, p.metrics.cell_inc_x);
}

TEST(FontGlyphs, TextExtentSumsWholeAdvancesWithoutKerning) {
    const font_ptr f = open_or_fail(desc(cjk_family, -20, SHIFTJIS_CHARSET));
    // Measures one character alone. The expected widths below are sums of these steps, so kerning
    // between "AV" or fractional advances carried across characters would make a row fail.
    auto inc = [&](char32_t c) {
        glyph_metrics_t m;
        EXPECT_EQ(f->glyph_metrics(c, m), status_t::ok);
        return m.cell_inc_x;
    };
    struct case_t {
        std::u16string text;
        std::int32_t cx;
    };
    // At an em of 20 the two full-width characters of the third row add 2 * 20 = 40 to the Latin
    // steps. In the last row the lone low surrogate is measured as U+FFFD.
    const case_t cases[] = {
        {u"", 0},
        {u"AV", inc(U'A') + inc(U'V')},
        {u"Ab あ漢", inc(U'A') + inc(U'b') + inc(U' ') + 2 * 20},
        {u"\U00020BB7x", inc(U'\U00020BB7') + inc(U'x')},  // a pair counts once
        {std::u16string {u'a', char16_t {0xDC00}}, inc(U'a') + inc(U'\uFFFD')},
    };
    for (const auto& c : cases) {
        extent_t e;
        ASSERT_EQ(f->text_extent(c.text, e), status_t::ok);
        EXPECT_EQ(e.cx, c.cx) << platform::text::utf16_to_utf8(c.text);
        // The height is that of the cell and does not depend on the text, so the empty row has it
        // too.
        EXPECT_EQ(e.cy, f->metrics().height);
    }
}

TEST(FontGlyphs, CoverageAlphaFollowsTheGammaCurve) {
    struct case_t {
        std::uint8_t coverage;
        int bits, gamma;
        std::uint32_t alpha;
    };
    // With gamma 0 the coverage just loses its low bits: 63 at 4 bits is 63 >> 2 = 15, and at 1
    // bit 31 >> 5 = 0 but 32 >> 5 = 1. A positive gamma lifts the middle, so 32 at 6 bits and
    // gamma 60 gives 42, while 0 and full coverage keep their ends.
    const case_t cases[] = {
        {0, 6, 0, 0},   {0, 6, 60, 0},  {63, 6, 0, 63}, {63, 4, 0, 15}, {63, 1, 0, 1},  {31, 1, 0, 0},
        {32, 1, 0, 1},  {32, 6, 60, 42}, {63, 6, 60, 63}, {16, 4, 60, 6}, {1, 6, 60, 5}, {3, 4, 60, 0},
        {32, 2, 96, 2}, {200, 6, 0, 63},  // past the top counts as full
    };
    for (const auto& c : cases)
        EXPECT_EQ(coverage_alpha(c.coverage, c.bits, c.gamma), c.alpha)
            << int(c.coverage) << " " << c.bits << " bits, gamma " << c.gamma;
    // The bit count must lie from 1 to 6; the two calls are one step outside on either side.
    EXPECT_THROW(coverage_alpha(10, 0, 0), std::invalid_argument);
    EXPECT_THROW(coverage_alpha(10, 7, 0), std::invalid_argument);
}

TEST(FontThreads, ConcurrentLookupsAndGlyphsAgree) {
    const std::u32string chars = U"Aあ漢g字x";
    const font_ptr shared = open_or_fail(desc(cjk_family, -18, SHIFTJIS_CHARSET));
    // Rasterised on one thread before the others start, so it serves as the reference for the
    // shared font.
    std::vector<glyph_t> expected;
    for (const char32_t c : chars) expected.push_back(rasterise_or_fail(*shared, c));

    // One counter for each thread, so no two threads write the same element and no lock is needed.
    // The vector keeps its size while they run, and it is read after the joins.
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, since they are joined before the function ends.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Each thread also opens its own sizes of the same face.
                font_ptr own;
                // The ems run from 10 (t 0, round 0) to 19 (t 5, round 4), so threads often open
                // the same size at once, and 18 is also the size of the shared font.
                if (font_t::open(desc(cjk_family, -(10 + t + round % 5), SHIFTJIS_CHARSET), own) != status_t::ok) {
                    ++mismatches[t];
                    // own is not usable after a failed open, so the round is counted as one
                    // mismatch and skipped.
                    continue;
                }
                for (std::size_t i = 0; i < chars.size(); ++i) {
                    glyph_t g, mine;
                    // The shared glyph is compared with the reference, while for the thread's own
                    // size the status alone is checked. The switching between sizes must not
                    // disturb the shared result.
                    if (shared->rasterise(chars[i], g) != status_t::ok || g.coverage != expected[i].coverage ||
                        g.metrics.origin_x != expected[i].metrics.origin_x || own->rasterise(chars[i], mine) != status_t::ok)
                        ++mismatches[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
