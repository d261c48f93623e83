// Line breaking, indentation, ruby placement and the typewriter queue of the
// message layout over a real font, with the runs it draws recorded; and the
// plain-text, count and global-word functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/message_layout.h"
#include "adv/scenario_joins.h"
#include "app/settings.h"
#include "graphics/d3d_font.h"
#include "graphics/graphics_fixture.h"
#include "olib/log_stream.h"
#include "platform/codepage.h"
#include "script/script_vars.h"

namespace {

// One call of the draw routine. ruby comes from the font used, not from size or position, so a
// ruby run has to be drawn with a font object other than base_font.
struct drawn_t {
    std::int32_t x, y;
    std::u16string text;
    bool ruby;
};
// Kept at file level, like base_font, because record_run has no parameter through which a test
// object could reach it.
std::vector<drawn_t> drawn;
graphics::D3DFont* base_font = nullptr;

// Copies the text by its length and does not look for a terminator, since a run may be a slice of
// a longer line. Colour is ignored, so a test that cares about colour has to look at the queue
// instead.
void record_run(std::int32_t x, std::int32_t y, graphics::D3DFont* font, std::uint32_t, std::uint32_t*,
                const char16_t* text, std::int32_t length) {
    drawn.push_back({x, y, std::u16string(text, std::size_t(length)), font != base_font});
}

// Runs the layout with a real font but swaps the drawing for record_run, so results are read from
// the recorded runs and not from pixels. Layout language, settings, windows and reveal state are
// shared by the whole process, hence the resets on both sides of a test.
class LayoutTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
        // The ruby test leaves MsgUseRuby at 0; starting from default settings keeps that from
        // reaching the next test.
        ProcessSettings() = Settings{};
        adv::ResetScenarioJoins();
        // Saved before the font assertion below: if that fails, gtest skips the test body but
        // still runs TearDown, which writes this value back.
        saved_language = adv::LayoutLanguage();
        // HangingIndentAtLineStarts differs from this set in the second switch alone. With it off,
        // an unwrapped line starts at the x given to DrawMessageText.
        adv::LayoutLanguage() = {true, false, true};
        graphics::D3DFontDesc d;
        d.font.lfHeight = 20;
        graphics::SetFaceName(d.font, u"Noto Sans CJK JP");
        ASSERT_EQ(graphics::D3DFont::Acquire(d, &font, 0), platform::gpu::ok);
        base_font = font;
        drawn.clear();
    }
    void TearDown() override {
        adv::ResetScenarioJoins();
        adv::ResetMessageWindows(false);
        adv::LayoutLanguage() = saved_language;
        // The fixture never releases its own font, so this call does it, and it comes before
        // Finalize to undo SetUp in reverse order.
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
    // Lays the text out at (100, 50) at once; the lines as their runs' texts joined.
    std::vector<std::u16string> lay_out(std::u16string_view text, std::int32_t columns) {
        drawn.clear();
        adv::TextReveal().overrides.columns = columns;
        context = {};
        context.line_step = 30;
        context.text = text;
        context.draw = &record_run;
        context.font = font;
        // Without animation the runs are drawn inside DrawMessageText, so drawn is complete when
        // the call returns.
        context.animate = false;
        EXPECT_TRUE(adv::DrawMessageText(context, 100, 50));
        std::vector<std::u16string> lines;
        // No run can have this y, so the first one opens a line and lines.back() is never called
        // on an empty vector.
        std::int32_t y = INT_MIN;
        for (const auto& d : drawn) {
            // A reading sits above its base at a y of its own and would otherwise be counted as a
            // separate line.
            if (d.ruby) continue;
            // Runs at y 50, 50 and 80 give two lines. A line on which nothing is drawn leaves no
            // entry.
            if (d.y != y) lines.emplace_back(), y = d.y;
            lines.back() += d.text;
        }
        return lines;
    }
    std::int32_t width(std::u16string_view s) { return font->MeasureText(s).cx; }

    graphics::D3DFont* font = nullptr;
    adv::message_context_t context;
    adv::layout_language_t saved_language;
};

TEST_F(LayoutTest, WordModeBreaksBetweenWordsEvenWithARunOfFive) {
    // The run of "!" neither splits the words nor lets them hyphenate.
    const auto lines = lay_out(u"Hello world!!!!! and more words here", 1);
    ASSERT_GE(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_EQ(line.find(u'\u2010'), std::u16string::npos);
    // The space at a break stays at the end of the line before it.
    EXPECT_EQ(lines[0].substr(0, 6), u"Hello ");
    std::u16string joined;
    for (const auto& line : lines) joined += line;
    // Joining the lines gives back the exact input, so wrapping here neither drops nor adds a
    // character.
    EXPECT_EQ(joined, u"Hello world!!!!! and more words here");
    // No break falls between two word characters.
    std::size_t at = 0;
    // at is the offset of each break in the joined text. If the first line is "Hello ", at becomes
    // 6 and the pair tested is the space at 5 and the w at 6. The last line is left out because
    // its end is not a break.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        at += lines[i].size();
        EXPECT_FALSE(adv::IsWordCharacter(joined.substr(at - 1, 1)) && adv::IsWordCharacter(joined.substr(at, 1)))
            << at;
    }
    EXPECT_EQ(context.lines, std::int32_t(lines.size()));
}

TEST_F(LayoutTest, ALongRunOfOneLetterBreaksWithAHyphen) {
    // The repeated letter is what permits the split: the alphabet in the next test, with no
    // repeats, stays whole at the same width.
    const auto lines = lay_out(u"Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaah", 1);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].back(), u'\u2010');
    EXPECT_EQ(lines.back().back(), u'h');
}

TEST_F(LayoutTest, BreaksOnlyBeyondTheHardLimitOverflowOneLine) {
    // No break at all: one line, wider than the hard limit.
    auto lines = lay_out(u"abcdefghijklmnopqrstuvwxyz", 1);
    ASSERT_EQ(lines.size(), 1u);
    // For a line height of 20, the soft limit is 100 + ceil(60 + 15) = 175 and the hard limit 175
    // + 30 = 205. The 100 is the x that lay_out passes.
    const std::int32_t line = adv::LayoutLineHeight(font);
    const std::int32_t soft = 100 + std::int32_t(std::ceil(line * 3.0 + 0.75 * line));
    EXPECT_GT(100 + width(lines[0]), soft + 150 * line / 100);
    // The only break lies beyond the hard limit: the word overflows, the rest follows.
    lines = lay_out(u"abcdefghijklmnopqrstuvwxyz ok", 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"abcdefghijklmnopqrstuvwxyz ");
    EXPECT_EQ(lines[1], u"ok");
}

TEST_F(LayoutTest, AProhibitedLineStartHangsPastTheSoftLimit) {
    adv::LayoutLanguage() = {false, false, false};
    // As many wide characters as fit, then narrow ones that cannot all fit.
    const std::size_t fit = lay_out(std::u16string(60, u'あ'), 4)[0].size();
    const std::u16string text = std::u16string(fit, u'あ') + u"!!!!!" + u"あああ";
    auto lines = lay_out(text, 4);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1][0], u'!');

    // Prohibited, it stays on the line within the hard limit.
    adv::LayoutLanguage().prohibit_line_start = true;
    lines = lay_out(text, 4);
    ASSERT_EQ(lines.size(), 2u);
    // All five marks hang together, which leaves only the three wide characters for the second
    // line.
    EXPECT_EQ(lines[0], text.substr(0, fit + 5));
}

TEST_F(LayoutTest, HangingIndentAtLineStarts) {
    adv::LayoutLanguage() = {true, true, true};
    const std::int32_t indent = width(u"  ");
    struct row_t {
        std::u16string text;
        std::uint32_t style;
        std::int32_t first_x;
    };
    // An opening bracket at the start cancels the first line's indent. With style 0x2 it is moved
    // left by its own width instead, so the letter after it lands on the indent: with an indent of
    // 10 and a bracket 6 wide, the bracket is at 104 and the letter at 110.
    const row_t rows[] = {
        {u"plain words that go on and wrap", 0, 100 + indent},
        {u"(opened words that go on and wrap", 0, 100},
        {u"(opened words that go on and wrap", 0x2, 100 + indent - width(u"(")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.style);
        font->draw_flags = row.style;
        const auto lines = lay_out(row.text, 4);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(drawn.front().x, row.first_x);
        // Wrapped lines are indented too.
        const auto second = std::find_if(drawn.begin(), drawn.end(), [](const drawn_t& d) { return d.y == 80; });
        ASSERT_NE(second, drawn.end());
        EXPECT_EQ(second->x, 100 + indent);
    }
    font->draw_flags = 0;
}

TEST_F(LayoutTest, ScriptColumnsCannotOverflowTheLineWidth) {
    // Scaled by a line height of 20, 2000000000 columns would be 40000000000, far beyond 32 bits;
    // a wrapped, negative width would break the text into many lines.
    for (const std::int32_t columns : {INT_MAX, 2000000000, adv::max_text_columns}) {
        SCOPED_TRACE(columns);
        const auto lines = lay_out(u"some words that fit on one line", columns);
        EXPECT_EQ(lines.size(), 1u);
    }
    // Zero or fewer count as one.
    const std::u16string text = u"a few words that wrap at one column";
    EXPECT_EQ(lay_out(text, -5), lay_out(text, 1));
}

// While the backlog's view exists, shown or still closing, a line holds 28
// characters whatever the script set.
TEST_F(LayoutTest, WhileABacklogViewExistsALineHoldsTwentyEightCharacters) {
    const std::u16string_view text = u"some words that fit on one line";
    // Shows that five columns alone do wrap this text, so the single line below can only come from
    // the view.
    EXPECT_GT(lay_out(text, 5).size(), 1u);
    for (const bool shown : {true, false}) {
        adv::GetBacklog().view = std::make_unique<adv::BacklogView>();
        adv::GetBacklog().view->shown = shown;
        EXPECT_EQ(lay_out(text, 5).size(), 1u) << shown;
    }
    adv::GetBacklog().view.reset();
}

TEST_F(LayoutTest, RubyIsCentredOrSpreadOverItsBase) {
    lay_out(u"{字/かんじ}", 10);
    std::vector<drawn_t> ruby;
    for (const auto& d : drawn)
        if (d.ruby) ruby.push_back(d);
    // A reading is drawn one character per run, while its base is a single run drawn first.
    ASSERT_EQ(ruby.size(), 3u);
    const auto& base = drawn.front();
    EXPECT_FALSE(base.ruby);
    EXPECT_EQ(base.text, u"字");
    EXPECT_LT(ruby[0].x, base.x);  // wider: starts left of the base by half the excess
    EXPECT_LT(ruby[0].y, base.y);
    EXPECT_EQ(base.y - ruby[0].y, 14);  // F = 25 in the tests

    lay_out(u"{漢字漢字/か}", 10);
    // lay_out clears drawn but not this local list, which still holds the three runs from above.
    ruby.clear();
    for (const auto& d : drawn)
        if (d.ruby) ruby.push_back(d);
    ASSERT_EQ(ruby.size(), 1u);
    EXPECT_GT(ruby[0].x, drawn.front().x);  // narrower: spread with a gap before it

    ProcessSettings().MsgUseRuby = 0;
    lay_out(u"{漢字/かんじ}", 10);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, u"漢字");
}

TEST_F(LayoutTest, AnimatedTextIsQueuedGlyphByGlyphWithTagsAndRuby) {
    // At 0.5 per glyph, a starts at 0, b at 0.5 and the base at 1.0, which ends at 1.5. The colour
    // tag takes no time.
    adv::TextReveal().overrides.draw_time = 0.5;
    context = {};
    context.line_step = 30;
    context.text = u"a[ff00ff00]b{字/じ}";
    context.color = 0x80FFFFFFu;
    context.font = font;
    context.animate = true;
    ASSERT_TRUE(adv::DrawMessageText(context, 0, 0));
    const auto& q = adv::TextReveal().queue;
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].text, u"a");
    EXPECT_EQ(q[0].color, 0x80FFFFFFu);
    EXPECT_EQ(q[1].text, u"b");
    EXPECT_EQ(q[1].color, 0x8000FF00u);  // the tag's alpha over the base's
    EXPECT_EQ(q[1].start, 0.5);
    EXPECT_EQ(q[2].text, u"字");
    EXPECT_EQ(q[3].text, u"じ");
    EXPECT_EQ(q[3].start, 1.5);  // at the time its base reached, adding none
    EXPECT_EQ(adv::TextReveal().running_time, 1.5);
    EXPECT_EQ(context.graphemes, 4);  // a, the tag, b, the ruby region

    // No per-character time: drawn at once, nothing queued.
    adv::ClearTextSegments();
    adv::TextReveal().overrides.draw_time = 0.0;
    // The context is reused with animate still true; the zero time alone makes it draw at once,
    // and that needs a draw function, which the queued pass did without.
    context.draw = &record_run;
    ASSERT_TRUE(adv::DrawMessageText(context, 0, 0));
    EXPECT_TRUE(adv::TextReveal().queue.empty());
    EXPECT_FALSE(drawn.empty());
}

TEST(MessageText, CountsAndPlainText) {
    struct row_t {
        std::u16string text;
        std::int32_t mode0, mode2;
    };
    // Mode 0 counts UTF-16 units and mode 2 whole graphemes: the emoji is a surrogate pair, so 2 +
    // 1 against 1 + 1. Readings and tags count in neither.
    const row_t rows[] = {
        {u"{漢字/かんじ}", 2, 2},
        {u"[ff0000]ab[]", 2, 2},
        {u"a\r\nb", 3, 3},
        {u"\U0001F600x", 3, 2},
        {u"{e\u0301/x}", 2, 1},
        {u"", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        EXPECT_EQ(adv::CountMessageChars(-1, row.text.c_str(), 0), row.mode0);
        EXPECT_EQ(adv::CountMessageChars(std::int32_t(row.text.size()), row.text.data(), 2), row.mode2);
    }
    platform::codepage::set_thread_ansi(platform::codepage::shift_jis);
    // Mode 1 counts bytes in the thread's code page: two kanji of two bytes each in Shift_JIS plus
    // one for the letter make 5.
    EXPECT_EQ(adv::CountMessageChars(-1, u"{漢字/かんじ}a", 1), 5);
    platform::codepage::clear_thread_ansi();

    EXPECT_EQ(adv::StripMessageMarkup(u"[ff0000]Hi {漢字/かんじ}\n<x>!"), u"Hi 漢字\n<x>!");
    ProcessSettings() = Settings{};
}

TEST(MessageText, WordCharacters) {
    // No-break spaces count as word characters, which fits the rule that no break falls between
    // two of them.
    for (const char16_t* yes : {u"a", u"7", u"é", u"\u00A0", u"\u202F", u"漢"}) EXPECT_TRUE(adv::IsWordCharacter(yes));
    for (const char16_t* no : {u" ", u"!", u"-", u""}) EXPECT_FALSE(adv::IsWordCharacter(no));
}

class GlobalWordsTest : public ShellTest {};

TEST_F(GlobalWordsTest, NumbersVariablesAndTheErrorLine) {
    ClearScriptLocalVars();
    SetScriptVar("Result", -5);
    SetScriptVar("Code", 12);
    struct row_t {
        std::u16string text, expanded;
    };
    // Word 0, also meant by a bare #, is Result, and word 1 is Code. Word 2 is Result as unsigned:
    // 4294967296 - 5 = 4294967291. In "##1" the first # stands alone and gives -5, then #1 gives
    // 12.
    const row_t rows[] = {
        {u"#0x", u"-5x"},    {u"#x", u"-5x"},          {u"[#1]", u"[12]"},
        {u"#2", u"4294967291"}, {u"#6!", u"!"},        {u"##1", u"-512"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(adv::ExpandGlobalWords(row.text), row.expanded) << std::string(row.text.begin(), row.text.end());
    SetScriptVarF("Result", 1.0 / 3.0);
    EXPECT_EQ(adv::GetGlobalWord(4), u"0.333333");

    orvik::LOG::set_thread_log_switch(1);
    // An unknown number gives an empty string and a log line, not a failure; the switch is on
    // around this call so that the line gets written.
    EXPECT_EQ(adv::GetGlobalWord(6), u"");
    orvik::LOG::set_thread_log_switch(0);
    EXPECT_NE(log_text().find(u"GetGlobalWord: error. no(6)"), std::u16string::npos);
    ClearScriptLocalVars();
}

}  // namespace
