// A 400-cell grid of closed polylines on the ground, each projected and
// split into runs by the line renderer's build, against a bare loop that
// projects the same points with platform::math. The renderer also keeps
// the world and screen points of every run; its ratio_to_bare_projection
// (best time per grid over the bare loop's best, both under the same load)
// should stay at most 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "olib/transform.h"
#include "ui/widget/line.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace math = platform::math;
using orvik::widget::vector3_t;

constexpr int cells_per_side = 20;      // 400 cells
constexpr int points_per_side = 4;      // 16 points a cell
constexpr float cell_size = 2.0f;

std::vector<std::vector<vector3_t>> grid() {
    std::vector<std::vector<vector3_t>> cells;
    for (int row = 0; row < cells_per_side; ++row)
        for (int column = 0; column < cells_per_side; ++column) {
            const float x0 = (float(column) - cells_per_side / 2) * cell_size, z0 = float(row) * cell_size + 2.0f;
            std::vector<vector3_t> cell;
            const float step = cell_size * 0.9f / points_per_side;
            for (int i = 0; i < points_per_side; ++i) cell.push_back({x0 + step * float(i), 0, z0});
            for (int i = 0; i < points_per_side; ++i) cell.push_back({x0 + cell_size * 0.9f, 0, z0 + step * float(i)});
            for (int i = 0; i < points_per_side; ++i)
                cell.push_back({x0 + cell_size * 0.9f - step * float(i), 0, z0 + cell_size * 0.9f});
            for (int i = 0; i < points_per_side; ++i) cell.push_back({x0, 0, z0 + cell_size * 0.9f - step * float(i)});
            cells.push_back(std::move(cell));
        }
    return cells;
}

orvik::graphic::screen_context_t screen() {
    orvik::graphic::screen_context_t s;
    s.viewport = {0, 0, 1280, 720, 0, 1};
    s.combined = math::look_at_lh({0, 12, -6}, {0, 0, 16}, {0, 1, 0}) *
                 math::perspective_fov_lh(0.7853982f, 1280.0f / 720.0f, 1.0f, 200.0f);
    return s;
}

template <typename F>
double best_seconds(F&& f) {
    constexpr int calls = 20;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) f();  // warm up
    for (int round = 0; round < 15; ++round) {
        const auto t0 = clock_type::now();
        for (int i = 0; i < calls; ++i) f();
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count() / calls);
    }
    return best;
}

void bare_projection(const std::vector<std::vector<vector3_t>>& cells, const orvik::graphic::screen_context_t& s,
                     std::vector<vector3_t>& out) {
    out.clear();
    for (const auto& cell : cells)
        for (const vector3_t& p : cell) out.push_back(math::project(p, s.viewport, nullptr, nullptr, &s.combined));
    benchmark::DoNotOptimize(out.data());
}

void BM_BareProjection(benchmark::State& state) {
    const auto cells = grid();
    const auto s = screen();
    std::vector<vector3_t> out;
    for (auto _ : state) bare_projection(cells, s, out);
}
BENCHMARK(BM_BareProjection);

void BM_PolylineGrid(benchmark::State& state) {
    const auto cells = grid();
    const auto s = screen();
    orvik::render::render_state_t context;
    context.screen = &s;
    // No device here: begin only forgets the last grid's runs, and build
    // needs no line object.
    orvik::widget::aa_line_render_t render;
    orvik::widget::aa_line_render_t::style_t style;
    const auto build = [&] {
        render.begin(style, 0xFFFFFFFFu, 0, 1.0, 2.0f);
        for (const auto& cell : cells) render.build(context, style, cell.data(), cell.size(), 1);
        benchmark::DoNotOptimize(render.screen_points().data());
    };
    std::vector<vector3_t> out;
    const double bare = best_seconds([&] { bare_projection(cells, s, out); });
    const double built = best_seconds(build);
    for (auto _ : state) build();
    state.counters["ratio_to_bare_projection"] = built / bare;
    state.counters["runs"] = double(render.run_lengths().size());
}
BENCHMARK(BM_PolylineGrid);

}  // namespace

BENCHMARK_MAIN();
