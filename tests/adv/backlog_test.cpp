// The backlog model: lines gathered into the open page, commits, logged
// entries with their clean-up and condensing, and the bound on its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backlog_fixture.h"
#include "adv/backlog.h"
#include "adv/backlog_view.h"
#include "adv/adv_runtime.h"

namespace {

using adv::GetBacklog;
using lines_t = std::vector<std::u16string>;

// The tests drive the program-wide backlog through adv's free functions and read the outcome
// straight from GetBacklog(). Lines, voices and a face gather in open_entry until
// StartBacklogEntry commits them to entries, while AddBacklogText logs a finished page without
// touching the open one. The backlog and the disable_record flag both outlive a test, so the
// fixture resets them before and after each one.
class BacklogTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        backlog_fixture::forget_backlog();
        adv::StoreSystemFlag(adv::system_flag::disable_record, false);
    }
    // Needs at least one entry, since back() on an empty container is undefined; hence the size
    // checks before it is first used.
    static const adv::BacklogEntry& newest() { return GetBacklog().entries.back(); }
};

// A line gets "[]" in front when the line before it leaves a colour open, unless it starts with a
// colour of its own. An empty line gets it too, and a stray "]" does not count as an open colour.
TEST_F(BacklogTest, LinesAfterAnOpenColourStartPlain) {
    struct case_t {
        lines_t before;
        std::u16string text, stored;
    };
    const case_t cases[] = {
        {{}, u"first", u"first"},
        {{u"[ff0000]red"}, u"next", u"[]next"},
        {{u"[ff0000]red"}, u"", u"[]"},
        {{u"[ff0000]red"}, u"[00ff00]x", u"[00ff00]x"},
        {{u"[ff0000]red[]"}, u"next", u"next"},
        {{u"plain"}, u"next", u"next"},
        {{u"]odd"}, u"next", u"next"},
    };
    for (const auto& c : cases) {
        auto& open = GetBacklog().open_entry;
        // Overwriting the lines gives each case its own history; otherwise the line added by the
        // previous case would decide the result.
        open.lines = c.before;
        adv::AddBacklogLine(c.text);
        ASSERT_EQ(open.lines.size(), c.before.size() + 1);
        EXPECT_EQ(open.lines.back(), c.stored) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(BacklogTest, CommitKeepsOnlyPagesWithTextOrVoice) {
    auto& b = GetBacklog();
    // Neither blanks nor a face make a page worth keeping, yet the commit still empties the open
    // page so nothing leaks into the next.
    adv::AddBacklogLine(u" \t ");
    adv::SetBacklogFace(u"face");
    adv::StartBacklogEntry();
    EXPECT_TRUE(b.entries.empty());
    EXPECT_TRUE(b.open_entry.lines.empty());
    EXPECT_TRUE(b.open_entry.face.empty());

    adv::AddBacklogVoice(u"");  // a page with a voice element is kept even without text
    adv::StartBacklogEntry();
    ASSERT_EQ(b.entries.size(), 1u);

    b.open_entry.name = u"Ann";
    adv::AddBacklogLine(u"Hello");
    adv::AddBacklogVoice(u"v001");
    adv::SetBacklogFace(u"ann_smile");
    adv::StartBacklogEntry();
    ASSERT_EQ(b.entries.size(), 2u);
    EXPECT_EQ(newest().name, u"Ann");
    EXPECT_EQ(newest().lines, lines_t{u"Hello"});
    EXPECT_EQ(newest().voices, lines_t{u"v001"});
    EXPECT_EQ(newest().face, u"ann_smile");
    EXPECT_TRUE(b.open_entry.name.empty());
}

TEST_F(BacklogTest, NothingIsRecordedWithRecordingOffOrTheViewShown) {
    auto& b = GetBacklog();
    adv::StoreSystemFlag(adv::system_flag::disable_record, true);
    adv::AddBacklogLine(u"passed over");
    adv::StartBacklogEntry();
    adv::AddBacklogText(u"logged", {}, {}, {});
    EXPECT_TRUE(b.entries.empty());
    EXPECT_TRUE(b.open_entry.lines.empty());  // the page is cleared all the same
    // With recording on again, only the shown view can hold anything back below.
    adv::StoreSystemFlag(adv::system_flag::disable_record, false);

    adv::AddBacklogLine(u"waiting");
    b.view = std::make_unique<adv::BacklogView>();
    b.view->shown = true;
    ASSERT_TRUE(adv::IsBacklogShown());
    adv::SetBacklogFace(u"face");
    adv::AddBacklogVoice(u"voice");
    adv::AddBacklogText(u"logged", u"name", u"voice", u"face");
    EXPECT_TRUE(b.entries.empty());
    EXPECT_EQ(b.open_entry.lines, lines_t{u"waiting"});
    EXPECT_TRUE(b.open_entry.face.empty());
    EXPECT_TRUE(b.open_entry.voices.empty());
    adv::StartBacklogEntry();
    EXPECT_TRUE(b.entries.empty());

    b.view->shown = false;  // closing: recording goes on
    // The view object still exists here: its shown flag decides, not its presence.
    EXPECT_FALSE(adv::IsBacklogShown());
}

TEST_F(BacklogTest, LoggedTextLeavesTheOpenPageAsItWas) {
    auto& b = GetBacklog();
    b.open_entry.name = u"Ann";
    adv::AddBacklogLine(u"gathering");
    adv::AddBacklogVoice(u"v1");

    // Even an empty text logs a page, with one empty line and one empty voice element rather than
    // empty lists.
    adv::AddBacklogText(u"", u"Select", {}, {});
    ASSERT_EQ(b.entries.size(), 1u);
    EXPECT_EQ(newest().name, u"Select");
    EXPECT_EQ(newest().lines, lines_t{u""});
    EXPECT_EQ(newest().voices, lines_t{u""});

    EXPECT_EQ(b.open_entry.name, u"Ann");
    EXPECT_EQ(b.open_entry.lines, lines_t{u"gathering"});
    EXPECT_EQ(b.open_entry.voices, lines_t{u"v1"});
}

TEST_F(BacklogTest, LoggedTextIsCleanedAndCut) {
    struct case_t {
        std::u16string text;
        lines_t lines;
    };
    // In the fourth case the breaks give "one", "two", "three" and "four", the blank line being
    // dropped. Four lines are too many, so those before the longest, "three", are joined with "
    // []".
    const case_t cases[] = {
        {u"a{cafe}b{}c{02}", {u"abc"}},
        {u"{漢字/かんじ}", {u"{漢字/かんじ}"}},
        {u"{12", {u"{12"}},
        {u"one\r\ntwo\rthree\n\nfour", {u"one []two", u"three", u"four"}},
        {u"\r\n\n", {}},
        // Only item codes that lead a line go: the same characters later are text.
        {u"Hello!", {u"Hello!"}},
        {u"&a&bText", {u"Text"}},
        {u"&-x*@+!Deal + more!", {u"Deal + more!"}},
        {u"& not a code", {u"& not a code"}},
        {u"!first\n*second", {u"first", u"second"}},
    };
    for (const auto& c : cases) {
        adv::AddBacklogText(c.text, {}, {}, {});
        // Entries pile up over the cases, so this guards only back(); a page that was not logged
        // would show up as the previous case's lines.
        ASSERT_FALSE(GetBacklog().entries.empty());
        EXPECT_EQ(newest().lines, c.lines) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(BacklogTest, LongLoggedTextIsCondensedAroundItsLongestLine) {
    struct case_t {
        std::u16string text;
        lines_t lines;
    };
    // Three lines stay as they are; with more, the longest stands alone and those before and after
    // it are joined into one line each. In the last case "[ff0000]aa" counts as 2, so "bbbbb" with
    // 5 is the longest.
    const case_t cases[] = {
        // The first longest is line 2, the last longest line 4 is not the last line.
        {u"aaa\nbbbbbbbbb\ncccc\nddddddddd\nee", {u"aaa", u"bbbbbbbbb", u"cccc []ddddddddd []ee"}},
        {u"aaa\nbbbb\ncccc\ndd\neeeeeeeee", {u"aaa []bbbb []cccc []dd", u"eeeeeeeee"}},
        {u"aaaaaaaa\nbb\ncc\ndd", {u"aaaaaaaa", u"bb []cc []dd"}},
        // Markup does not count towards the length; blank lines go before counting.
        {u"[ff0000]a\n   \nbbbbb\n  \ncc", {u"[ff0000]a", u"bbbbb", u"cc"}},
        {u"[ff0000]aa\nbbbbb\ncc\ndd", {u"[ff0000]aa", u"bbbbb", u"cc []dd"}},
    };
    for (const auto& c : cases) {
        adv::AddBacklogText(c.text, {}, {}, {});
        EXPECT_EQ(newest().lines, c.lines) << std::string(c.text.begin(), c.text.end());
    }
}

TEST_F(BacklogTest, OldestPagesAreDroppedBeyondTheLimitAndIndicesStayAbsolute) {
    auto& b = GetBacklog();
    // Two pages too many push out indices 0 and 1, so first_index becomes 2 and the end index
    // still equals total.
    const std::size_t total = adv::MessageBacklog::max_entries + 2;
    for (std::size_t i = 0; i < total; ++i) {
        // A voice alone keeps a page, and its digit tells neighbouring pages apart: index 2 holds
        // "v2".
        adv::AddBacklogVoice(u"v" + std::u16string(1, char16_t(u'0' + i % 10)));
        adv::StartBacklogEntry();
    }
    EXPECT_EQ(b.entries.size(), adv::MessageBacklog::max_entries);
    EXPECT_EQ(b.first_index, 2u);
    EXPECT_EQ(b.end_index(), total);
    EXPECT_EQ(b.At(1), nullptr);
    EXPECT_EQ(b.At(total), nullptr);
    ASSERT_NE(b.At(2), nullptr);
    EXPECT_EQ(b.At(2)->voices, lines_t{u"v2"});
    EXPECT_EQ(b.At(total - 1), &b.entries.back());
}

}  // namespace
