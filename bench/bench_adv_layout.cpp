// Laying out a 200-character message page with ruby and queuing its glyphs
// for the typewriter reveal, against the least any layout must do over the
// same text: a bare ICU character-break walk and one measuring call. Reports
// ratio_to_bare: the layout's best time over the bare pair's best, both
// taken under the same load. The goal is at most 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "adv/message_layout.h"
#include "adv/scenario_joins.h"
#include "bench_device.h"
#include "bench_icu.h"
#include "graphics/d3d_font.h"
#include "platform/icu_runtime.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace gpu = platform::gpu;

// 200 characters of mixed text with ruby groups and a colour tag.
const std::u16string& page() {
    static const std::u16string text = [] {
        const std::u16string part =
            u"{勇者/ゆうしゃ}たちは北の{砦/とりで}へ向かった。[ff8080]Battle start![] 今日は良い天気ですね。";
        std::u16string t;
        while (t.size() < 200) t += part;
        return t.substr(0, 200);
    }();
    return text;
}

struct world_t {
    std::unique_ptr<platform::window::window_t> window;
    graphics::D3DFont* font = nullptr;

    world_t() {
        window = OpenBenchDevice("bench_adv_layout", 1280, 720);
        graphics::GDIPLUS::Initialize();
        graphics::D3DFontDesc desc;
        desc.font.lfHeight = 27;
        desc.font.lfCharSet = 128;
        graphics::SetFaceName(desc.font, u"Noto Sans CJK JP");
        desc.flags = graphics::font_option::ascii_atlas | graphics::font_option::proportional;
        if (gpu::failed(graphics::D3DFont::Acquire(desc, &font, 1024))) {
            std::fprintf(stderr, "bench_adv_layout: no font\n");
            std::exit(1);
        }
    }
};

world_t& World() {
    // Kept to the end of the process, as the window must outlive the exit handlers.
    static world_t& world = *new world_t;
    return world;
}

long bare_walk_and_measure(graphics::D3DFont* font, const std::u16string& text) {
    return BareIcuClusterWalk(text) + font->MeasureText(text).cx;
}

std::size_t lay_out_and_queue(graphics::D3DFont* font, const std::u16string& text) {
    adv::ClearTextSegments();
    adv::message_context_t context;
    context.line_step = 39;
    context.text = text;
    context.font = font;
    context.animate = true;
    adv::DrawMessageText(context, 0, 14);
    return adv::TextReveal().queue.size();
}

template <typename F>
double best_of(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = clock_type::now();
        f();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    return best;
}

void BM_LayOutAndQueuePage(benchmark::State& state) {
    world_t& w = World();
    if (!platform::icu::break_iteration().available()) {
        state.SkipWithError("the system has no ICU");
        return;
    }
    const std::u16string& text = page();
    // Warm the glyph cells and the ruby font on both sides first.
    lay_out_and_queue(w.font, text);
    const double bare = best_of(50, [&] { benchmark::DoNotOptimize(bare_walk_and_measure(w.font, text)); });
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        benchmark::DoNotOptimize(lay_out_and_queue(w.font, text));
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    adv::ClearTextSegments();
    state.counters["ratio_to_bare"] = best / bare;
}
BENCHMARK(BM_LayOutAndQueuePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
