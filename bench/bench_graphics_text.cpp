// A 200-character message (Japanese with some Latin) drawn every frame at
// 1280x720: once with every glyph already in its cell (warm), once with the
// cells emptied before each frame so that every grapheme is rasterised again
// (cold). Both report the cost per character in the drawing thread's
// processor time; the warm one also in that of all threads, the software
// renderer's included.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_device.h"
#include "app/d3d_application.h"
#include "app/main_window.h"
#include "app/shell_state.h"
#include "graphics/d3d_font.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace {

namespace gpu = platform::gpu;

std::u16string Message() {
    const std::u16string part = u"今日は良い天気ですね。Battle start! 勇者たちは北の砦へ向かった。";
    std::u16string text;
    while (text.size() < 200) text += part;
    return text.substr(0, 200);
}

struct world_t {
    std::unique_ptr<platform::window::window_t> window;
    graphics::D3DFont* font = nullptr;

    world_t() {
        window = OpenBenchDevice("bench_text", 1280, 720);
        graphics::GDIPLUS::Initialize();
        graphics::D3DFontDesc desc;
        desc.font.lfHeight = 24;
        desc.font.lfCharSet = 128;
        graphics::SetFaceName(desc.font, u"Noto Sans CJK JP");
        desc.flags = graphics::font_option::ascii_atlas | graphics::font_option::proportional;
        if (gpu::failed(graphics::D3DFont::Acquire(desc, &font, 1024))) fail("no font");
        gpu::device_t& d = *shell::GetD3DDevice();
        d.set_render_state(gpu::rs::zenable, 0);
        d.set_render_state(gpu::rs::alphablendenable, 1);
        d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
        d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
        d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
    }
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "bench_graphics_text: %s\n", what);
        std::exit(1);
    }
    // One frame with the message drawn over four lines' worth of width.
    void frame(const std::u16string& text) {
        gpu::device_t& d = *shell::GetD3DDevice();
        d.begin_scene();
        d.clear(0, nullptr, gpu::clear::target, 0xFF000000u, 1.0f, 0);
        for (int line = 0; line < 4; ++line)
            font->Draw(20, 40 + line * 40, std::u16string_view(text).substr(std::size_t(line) * 50, 50));
        d.end_scene();
        d.flush();
    }
};

world_t& World() {
    // Kept to the end of the process: taking the window down in the exit
    // handlers would reach the shell after its thread's values are gone.
    static world_t& world = *new world_t;
    return world;
}

void BM_TextWarmCache(benchmark::State& state) {
    world_t& w = World();
    const std::u16string text = Message();
    w.frame(text);
    for (auto _ : state) w.frame(text);
    state.SetItemsProcessed(state.iterations() * std::int64_t(text.size()));
    state.counters["time_per_char"] =
        benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TextWarmCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextWarmCache)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_TextColdCache(benchmark::State& state) {
    world_t& w = World();
    const std::u16string text = Message();
    auto& cells = w.font->shared->cells;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& c : cells) c = {};
        state.ResumeTiming();
        w.frame(text);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(text.size()));
    state.counters["time_per_char"] =
        benchmark::Counter(double(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TextColdCache)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
