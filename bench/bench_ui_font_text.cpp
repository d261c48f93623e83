// 1,000 unchanged font texts a frame at 1280x720: prepared and drawn as
// widgets, against the same texts drawn straight with their device font.
// The widgets' cost over the plain draws is their per-frame overhead
// (font choice, stamp checks, guards, colour and flag hand-over).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "bench_device.h"
#include "graphics/d3d_font.h"
#include "olib/pre_shared.h"
#include "olib/transform.h"
#include "ui/widget/font_text.h"

namespace {

namespace gpu = platform::gpu;
using orvik::widget::font_text_t;

constexpr int text_count = 1000;

// Holds the window and the widgets that both benchmarks draw. The two kinds of frame share begin
// and end, so clearing and flushing weigh equally on both, and the difference lies in how the
// texts are drawn.
struct world_t {
    std::unique_ptr<platform::window::window_t> window;
    std::vector<std::shared_ptr<font_text_t>> texts;

    world_t() {
        // The window comes first: the device fetched below is used at once to set the render
        // states.
        window = OpenBenchDevice("bench_ui_font_text", 1280, 720);
        graphics::GDIPLUS::Initialize();
        gpu::device_t& d = *shell::GetD3DDevice();
        d.set_render_state(gpu::rs::zenable, 0);
        d.set_render_state(gpu::rs::alphablendenable, 1);
        d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
        d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
        d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
        for (int i = 0; i < text_count; ++i) {
            // Ten columns 126 apart and a hundred rows 7 apart: the last text, i = 999, starts at
            // (1144, 703), still inside 1280x720.
            auto t = orvik::pre_shared::make_shared<font_text_t>(
                20u, orvik::widget::vector2_t{float(10 + (i % 10) * 126), float(10 + (i / 10) * 7)}, 0xFFFFFFFFu, 1.0);
            char16_t label[32];
            platform::format_to(label, 32, u"Item %04d", i);
            t->set_text(std::u16string_view(label)).set_align(-1, -1);
            texts.push_back(std::move(t));
        }
        // One widget frame runs before the font is tested, and frame_fonts relies on it: it
        // dereferences each widget's font without a check.
        frame_widgets();
        if (!texts.front()->font()) {
            std::fprintf(stderr, "bench_ui_font_text: no font\n");
            std::exit(1);
        }
    }
    void begin() {
        gpu::device_t& d = *shell::GetD3DDevice();
        d.begin_scene();
        d.clear(0, nullptr, gpu::clear::target, 0xFF000000u, 1.0f, 0);
    }
    void end() {
        gpu::device_t& d = *shell::GetD3DDevice();
        d.end_scene();
        d.flush();
    }
    void frame_widgets() {
        begin();
        {
            // The inner scope destroys the state before end closes the scene. Every text is
            // prepared before the first is drawn.
            orvik::draw::state_t state(orvik::transform::identity(), 1);
            for (auto& t : texts) t->prepare(state);
            for (auto& t : texts) t->draw(state);
        }
        end();
    }
    void frame_fonts() {
        begin();
        {
            // Nothing in the loop reads this state, but making and destroying it costs the same
            // here as in frame_widgets, so it drops out of the comparison.
            orvik::draw::state_t state(orvik::transform::identity(), 1);
            for (auto& t : texts) {
                graphics::D3DFont& font = *t->font();
                font.pending_color = 0xFFFFFFFFu;
                // Clears the three lowest flag bits and keeps the others: 0x15 becomes 0x10.
                // Colour and flags are set before each Draw because they live in the font, not in
                // the text.
                font.draw_flags = t->draw_flags & ~7u;
                font.Draw(std::int32_t(t->get_position().x), std::int32_t(t->get_position().y), *t->text());
            }
        }
        end();
    }
};

world_t& World() {
    // Kept to the end of the process, like the other device benches.
    static world_t& world = *new world_t;
    return world;
}

void BM_FontTextWidgets(benchmark::State& state) {
    // Fetched before the loop, so opening the window and making the texts is not timed.
    world_t& w = World();
    for (auto _ : state) w.frame_widgets();
    state.SetItemsProcessed(state.iterations() * text_count);
}
BENCHMARK(BM_FontTextWidgets)->Unit(benchmark::kMicrosecond);

void BM_FontTextPlainFont(benchmark::State& state) {
    // Works even when this benchmark runs alone, as the constructor has already put a widget frame
    // through.
    world_t& w = World();
    for (auto _ : state) w.frame_fonts();
    state.SetItemsProcessed(state.iterations() * text_count);
}
BENCHMARK(BM_FontTextPlainFont)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
