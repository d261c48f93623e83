// The cluster tests, the ruby split, the repeat detector and the queued
// append of the typewriter effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/scenario_joins.h"
#include "adv/text_segments.h"
#include "app/settings.h"
#include "platform/icu_runtime.h"

namespace {

TEST(TextSegments, DigitClusters) {
    struct row_t {
        std::u16string text;
        bool with_icu, without_icu;
    };
    const row_t rows[] = {
        {u"", false, false},
        {u"7", true, true},
        {u"x", false, false},
        {u"\u0663", true, false},        // Arabic-Indic three: ICU knows it, the C locale does not
        {u"\U0001D7CE", true, true},     // beyond the basic plane the fallback says digit
        {u"\u0301\u0301", false, false}, // led by a combining mark
        {u"3\u20E3", true, true},        // keycap: its leading code point decides
    };
    const bool icu = platform::icu::char_classes().available();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        if (icu) {
            EXPECT_EQ(adv::IsDigitSegment(row.text.data(), std::int32_t(row.text.size())), row.with_icu);
        }
        platform::icu::force_absent(true);
        EXPECT_EQ(adv::IsDigitSegment(row.text.data(), std::int32_t(row.text.size())), row.without_icu);
        platform::icu::force_absent(false);
    }
    EXPECT_FALSE(adv::IsDigitSegment(nullptr, 1));
}

TEST(TextSegments, RubySplit) {
    ProcessSettings() = Settings{};
    const std::u16string text = u"{漢字/かんじ}{base}{/x}{b/}";
    // Regions are given without their brackets.
    const auto split = [&](std::int32_t begin, std::int32_t end) {
        return adv::SplitRubyRegion(u'}', {begin, end}, text.data());
    };
    auto r = split(1, 7);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.base.begin, 1);
    EXPECT_EQ(r.base.end, 3);
    EXPECT_TRUE(r.has_ruby);
    EXPECT_EQ(r.ruby.begin, 4);
    EXPECT_EQ(r.ruby.end, 7);

    r = split(9, 13);  // no "/": all base
    EXPECT_EQ(r.base.end, 13);
    EXPECT_FALSE(r.has_ruby);
    r = split(15, 17);  // empty base
    EXPECT_EQ(r.base.end - r.base.begin, 0);
    EXPECT_TRUE(r.has_ruby);
    r = split(19, 21);  // empty reading
    EXPECT_FALSE(r.has_ruby);

    ProcessSettings().MsgUseRuby = 0;
    r = split(1, 7);
    EXPECT_FALSE(r.has_ruby);
    EXPECT_EQ(r.base.end, 3);
    ProcessSettings() = Settings{};

    EXPECT_EQ(adv::SplitRubyRegion(u']', {1, 7}, text.data()).kind, 0);
}

TEST(TextSegments, RepeatDetectorMarksOnlyInsideLongRuns) {
    struct row_t {
        std::u16string text;
        std::vector<std::int32_t> breaks;
    };
    const row_t rows[] = {
        {u"Hello world!!!!!", {12, 13, 14, 15}},   // the letters stay whole
        {u"Hello world!!!!", {}},                  // four in a row is no run
        {u"Aaaaaah, so long", {2, 3, 4, 5}},       // "A" differs; five "a"
        {u"ok!!!!!", {}},                          // under ten units: not scanned
        {u"e\u0301e\u0301e\u0301e\u0301e\u0301xx", {2, 4, 6, 8}},  // clusters, not units
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        EXPECT_EQ(adv::FindRepeatBreaks(row.text.data(), std::int32_t(row.text.size())), row.breaks);
    }
}

TEST(TextSegments, QueuedRunsTakeTheRunningTime) {
    adv::ResetScenarioJoins();
    adv::TextReveal().overrides.draw_time = 0.25;
    adv::text_run_state_t run{10, 20, nullptr, 0xFF112233u, nullptr};
    adv::AddTextRun(run, u"a", 1, true);
    run.x = 30;
    adv::AddTextRun(run, u"\U0001F600", 2, true);
    adv::AddTextRun(run, u"ru", 2, false);  // ruby keeps the base's time
    const auto& r = adv::TextReveal();
    ASSERT_EQ(r.queue.size(), 3u);
    EXPECT_EQ(r.queue[0].start, 0.0);
    EXPECT_EQ(r.queue[1].start, 0.25);
    EXPECT_EQ(r.queue[2].start, 0.5);
    EXPECT_EQ(r.running_time, 0.5);
    EXPECT_EQ(r.queue[1].text, u"\U0001F600");
    EXPECT_EQ(r.queue[1].color, 0xFF112233u);
    EXPECT_EQ(r.marker_x, std::int32_t(30 + 1.75f * std::int32_t(1.1 * 25)));
    adv::ResetScenarioJoins();
}

}  // namespace
