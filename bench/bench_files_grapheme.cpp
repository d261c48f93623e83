// Grapheme walks over 1 MB of mixed Japanese and English text, against a
// bare ICU character break iterator over the same text. Each walk reports
// ratio_to_bare_icu: its best time per walk divided by the bare iterator's
// best, both taken under the same load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "files/grapheme.h"
#include "bench_icu.h"
#include "platform/icu_runtime.h"

namespace {

using clock_type = std::chrono::steady_clock;

const std::u16string& mixed_text() {
    static const std::u16string text = [] {
        // The pieces include clusters of several UTF-16 units: kana and a Latin letter with
        // combining marks, a CR LF pair and an emoji stored as a surrogate pair. A walk that
        // merely counted units would get these wrong.
        const std::u16string pieces[] = {
            u"The party rests at camp before the battle. ",
            u"\u4EF2\u9593\u305F\u3061\u306F\u91CE\u55B6\u5730\u3067\u4F11\u3080\u3002",
            u"\u304B\u3099\u304D\u3099 caf\u0065\u0301 ",
            u"\u300C\u3088\u308D\u3057\u304F\u304A\u9858\u3044\u3057\u307E\u3059\uFF01\u300D\r\n",
            u"Level up! \U0001F600 ",
        };
        std::u16string t;
        // 1 MB is counted in bytes, so this is 524,288 UTF-16 units. The loop overshoots by part
        // of a piece and resize cuts the text to the exact length.
        const std::size_t units = (1u << 20) / sizeof(char16_t);
        for (std::size_t i = 0; t.size() < units; ++i) t += pieces[i % std::size(pieces)];
        t.resize(units);
        return t;
    }();
    return text;
}

long bare_icu_walk(const std::u16string& text) { return BareIcuClusterWalk(text); }

// Measured again before each benchmark, so that both sides of a ratio see
// the same machine load.
double bare_icu_seconds() {
    // The lowest of 15 timed walks is kept, as interruptions by other work can only lengthen a
    // walk. The start value of 1e9 seconds is larger than any real time.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(bare_icu_walk(mixed_text()));  // warm up
    for (int i = 0; i < 15; ++i) {
        const auto t0 = clock_type::now();
        benchmark::DoNotOptimize(bare_icu_walk(mixed_text()));
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    return best;
}

template <typename Walk>
void run_walk(benchmark::State& state, bool with_icu, Walk walk) {
    const std::u16string& text = mixed_text();
    if (with_icu && !platform::icu::break_iteration().available()) {
        state.SkipWithError("the system has no ICU");
        return;
    }
    const double bare = bare_icu_seconds();
    // This has to come after bare_icu_seconds, which needs ICU itself. From here to the reset
    // below, a fallback run sees ICU as absent.
    platform::icu::force_absent(!with_icu);
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        benchmark::DoNotOptimize(walk(text));
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    // The switch outlives this function, so it is put back for the benchmarks that run next.
    platform::icu::force_absent(false);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size() * 2));
    // Best time against best time: 2.0 means the walk takes twice as long as the bare iterator.
    state.counters["ratio_to_bare_icu"] = best / bare;
}

long segment_walk(const std::u16string& text) {
    long n = 0;
    GRAPHEME::ForEachSegment(text.data(), static_cast<std::int32_t>(text.size()), [&](const GRAPHEME::SSEGMENT&) {
        ++n;
        return true;
    });
    return n;
}

// All three callbacks raise the same counter, so the result is a total of calls rather than a
// number of graphemes. The pairing function knows one pair, the corner brackets U+300C and U+300D,
// which the mixed text contains, and gives 0 for other characters.
long layout_walk(const std::u16string& text) {
    long n = 0;
    auto count = [&](const GRAPHEME::SSEGMENT&) {
        ++n;
        return true;
    };
    GRAPHEME::ForEachGraphemeEx(text.data(), static_cast<std::int32_t>(text.size()), count, count,
                                [](int c) { return c == 0x300C ? 0x300D : 0; },
                                [&](int, const GRAPHEME::SSEGMENT&) {
                                    ++n;
                                    return true;
                                });
    return n;
}

void BM_BareIcuCharacterBreaks(benchmark::State& state) {
    run_walk(state, true, bare_icu_walk);
}

void BM_ForEachSegment(benchmark::State& state) { run_walk(state, true, segment_walk); }
// The same walk as above with ICU forced absent, so the difference between the two is the cost of
// the fallback path.
void BM_ForEachSegmentFallback(benchmark::State& state) { run_walk(state, false, segment_walk); }
void BM_ForEachGraphemeEx(benchmark::State& state) { run_walk(state, true, layout_walk); }

BENCHMARK(BM_BareIcuCharacterBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForEachSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForEachSegmentFallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForEachGraphemeEx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
