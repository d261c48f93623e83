// measure_text over a 200-character mixed text with colour tags and icon
// codes, against the bare grapheme walk of the same text (the walk that
// measure_text's count itself makes). measure_text also cleans the text
// (a walk of its own) and strips the tags; its ratio_to_bare_walk (best
// time per call over the bare walk's best, both under the same load) should
// stay at most 3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "files/grapheme.h"
#include "olib/shared_string.h"
#include "ui/widget/text_width.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t text_units = 200;

const std::u16string& mixed_text() {
    static const std::u16string text = [] {
        const std::u16string pieces[] = {
            u"[ff8000]Fire[] deals ",
            u"\u5F37\u529B\u306A\u653B\u6483",
            u" {0a} caf\u0065\u0301 ",
            u"[00ff00]\u56DE\u5FA9[] +25 HP ",
        };
        std::u16string t;
        for (std::size_t i = 0; t.size() < text_units; ++i) t += pieces[i % std::size(pieces)];
        t.resize(text_units);
        return t;
    }();
    return text;
}

long bare_walk(const std::u16string& text) {
    long columns = 0;
    (void)GRAPHEME::ForEachSegment(text.data(), std::int32_t(text.size()), [&](const GRAPHEME::SSEGMENT& s) {
        columns += (s.end - s.begin == 1 && text[std::size_t(s.begin)] < 128) ? 1 : 2;
        return true;
    });
    return columns;
}

template <typename F>
double best_seconds(F&& f) {
    constexpr int calls = 200;
    double best = 1e9;
    for (int i = 0; i < 20; ++i) f();  // warm up
    for (int round = 0; round < 15; ++round) {
        const auto t0 = clock_type::now();
        for (int i = 0; i < calls; ++i) f();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count() / calls);
    }
    return best;
}

void BM_BareGraphemeWalk(benchmark::State& state) {
    const std::u16string& text = mixed_text();
    for (auto _ : state) benchmark::DoNotOptimize(bare_walk(text));
}
BENCHMARK(BM_BareGraphemeWalk);

void BM_MeasureText(benchmark::State& state) {
    const orvik::shared_wstring_t text{std::u16string_view(mixed_text())};
    const auto measure = [&] { benchmark::DoNotOptimize(orvik::widget::measure_text(text)); };
    const auto walk = [&] { benchmark::DoNotOptimize(bare_walk(mixed_text())); };
    const double bare = best_seconds(walk);
    const double measured = best_seconds(measure);
    for (auto _ : state) measure();
    state.counters["ratio_to_bare_walk"] = measured / bare;
}
BENCHMARK(BM_MeasureText);

}  // namespace

BENCHMARK_MAIN();
