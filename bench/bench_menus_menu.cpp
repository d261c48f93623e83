// A 10 x 20 grid menu of 200 short texts drawn once a frame (layout brought
// up to date, frame, cursor, every cell through the default drawer under
// the body's clip), against the same 200 texts drawn straight with the
// menu's D3DFont at the same places. The ratio is the menu's per-frame
// overhead (goal: at most 1.5x). Runs on the offscreen device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "bench_device.h"
#include "graphics/d3d_font.h"
#include "platform/format.h"
#include "ui/menu/menu2.h"

namespace {

namespace gpu = platform::gpu;

constexpr int columns = 10, rows = 20;

struct world_t {
    std::unique_ptr<platform::window::window_t> window;
    std::shared_ptr<menu2::CMenu2> menu;
    // Where the menu's drawer put each text.
    struct placed_t {
        const std::u16string* text;
        std::int32_t x, y;
    };
    std::vector<placed_t> placed;

    world_t() {
        window = OpenBenchDevice("bench_menus_menu", 1280, 720);
        graphics::GDIPLUS::Initialize();
        // Every row fits: 20 rows of 24 pixels and a column of 120.
        const float position[2] = {40, 60}, size[2] = {1200, 480};
        menu = std::make_shared<menu2::CMenu2>(position, size, nullptr);
        // Fixed cells, so that no font's line height can push rows out.
        const float cell[2] = {120, 24};
        menu->SetCellSize(cell);
        menu->SetColumnCount(columns);
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r) {
                char16_t label[32];
                platform::format_to(label, 32, u"Item %03d", c * rows + r);
                menu->columns[std::size_t(c)].cells.emplace_back(label, 0, 0xFFFFFFFFu);
            }
        // One counted frame: the ratio compares like with like only when
        // the menu draws every cell the plain path draws.
        int drawn = 0;
        const auto draw_cell = menu->callbacks.draw_cell;
        menu->callbacks.draw_cell = [&](const menu2::CMenu2& m, const menu2::CMenu2Item::SDrawParam& p) {
            ++drawn;
            draw_cell(m, p);
        };
        frame_menu();
        menu->callbacks.draw_cell = draw_cell;
        if (!menu->font) {
            std::fprintf(stderr, "bench_menus_menu: no font\n");
            std::exit(1);
        }
        if (drawn != columns * rows) {
            std::fprintf(stderr, "bench_menus_menu: the menu drew %d of %d cells\n", drawn, columns * rows);
            std::exit(1);
        }
        // The places the default drawer measured, so the plain path draws
        // the very same texts at the very same pixels.
        const auto& l = menu->GetLayout();
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r) {
                const menu2::CMenu2Item& item = menu->columns[std::size_t(c)].cells[std::size_t(r)];
                const float x = l.cells_origin[0] + float(c) * l.pitch[0], y = l.cells_origin[1] + float(r) * l.pitch[1];
                const menu2::SLayoutCache* cache = item.layout_cache.get();
                placed.push_back({&item.text, std::int32_t(x + (cache ? cache->offset_x : 0) + 0.5f),
                                  std::int32_t(y + (cache ? cache->offset_y : 0) + 0.5f)});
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
    void frame_menu() {
        begin();
        menu->Draw(false);
        end();
    }
    void frame_font() {
        begin();
        graphics::D3DFont& font = *menu->font;
        for (const placed_t& p : placed) {
            font.default_color = 0xFFFFFFFFu;
            font.pending_color = 0;
            font.Draw(p.x, p.y, *p.text);
        }
        end();
    }
};

world_t& World() {
    // Kept to the end of the process, like the other device benches.
    static world_t& world = *new world_t;
    return world;
}

void BM_MenuDraw(benchmark::State& state) {
    world_t& w = World();
    for (auto _ : state) w.frame_menu();
    state.SetItemsProcessed(state.iterations() * columns * rows);
}
BENCHMARK(BM_MenuDraw)->Unit(benchmark::kMicrosecond);

void BM_MenuTextsPlainFont(benchmark::State& state) {
    world_t& w = World();
    for (auto _ : state) w.frame_font();
    state.SetItemsProcessed(state.iterations() * columns * rows);
}
BENCHMARK(BM_MenuTextsPlainFont)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
