// A raised cursor of 400 cells drawn as the field draws it, in pass 6 and
// in the draw walk, against one bare indexed draw of the same vertices (the
// pass's shadow and cursor copies and the walk's plain ones) under the same
// blend, alpha test and depth states on the same device in the same run. Its ratio_to_bare_draw (best time per frame of
// both draws over the bare draw's best, each frame flushed to OpenGL)
// should stay at most 1.1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "bench_device.h"
#include "data/terrain_cursors.h"
#include "olib/draw_state.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"
#include "olib/pre_shared.h"

namespace {

namespace Terrain = orvik::Info::Terrain;
namespace gpu = platform::gpu;
namespace math = platform::math;
using clock_type = std::chrono::steady_clock;

constexpr int cells_per_side = 20;  // 400 cells

gpu::device_t& device() {
    static bool done = [] {
        // Kept to the end of the process: closing the window at exit would
        // reach services already torn down.
        static platform::window::window_t* window = OpenBenchDevice("bench_data_cursors", 1280, 720).release();
        (void)window;
        orvik::graphic::set_view(math::look_at_lh({50, 60, -40}, {50, 0, -50}, {0, 1, 0}));
        orvik::graphic::set_projection(math::perspective_fov_lh(0.7853982f, 1280.0f / 720.0f, 1.0f, 400.0f));
        return true;
    }();
    (void)done;
    return *orvik::graphic::Device();
}

std::shared_ptr<Terrain::cursors_t> raised_cursor() {
    std::vector<Terrain::grid_cell_t> cells;
    for (int z = 0; z < cells_per_side; ++z)
        for (int x = 0; x < cells_per_side; ++x) cells.push_back({x, z});
    orvik::imageinf_t record{};
    record.id = 451;
    auto cursor = orvik::pre_shared::make_shared<Terrain::cursors_t>(
        record, std::make_shared<orvik::graphic::file_texture_t>(), true);
    cursor->add_cells(cells);
    return cursor;
}

void end_frame(gpu::device_t& d) {
    d.end_scene();
    d.flush();
    d.begin_scene();
}

// The best time per call of each, their rounds taken in turn so that both
// see the same load.
template <typename A, typename B>
std::pair<double, double> best_seconds(A&& a, B&& b) {
    constexpr int calls = 10;
    double best_a = 1e9, best_b = 1e9;
    for (int i = 0; i < 5; ++i) a(), b();  // warm up
    const auto time = [](auto& f) {
        const auto t0 = clock_type::now();
        for (int i = 0; i < calls; ++i) f();
        return std::chrono::duration<double>(clock_type::now() - t0).count() / calls;
    };
    for (int round = 0; round < 40; ++round) {
        best_a = std::min(best_a, time(a));
        best_b = std::min(best_b, time(b));
    }
    return {best_a, best_b};
}

void BM_RaisedCursor(benchmark::State& state) {
    gpu::device_t& d = device();
    const auto cursor = raised_cursor();
    orvik::render::render_state_t pass;
    pass.pass = Terrain::cursor_render_pass;
    orvik::draw::state_t walk(nullptr);
    cursor->render(pass);  // builds the pass's copies once

    // The bare draw: every vertex both draws send, in one indexed list.
    std::vector<Terrain::cursors_t::vertex_t> vertices = cursor->draw_vertices();
    vertices.insert(vertices.end(), cursor->vertices().begin(), cursor->vertices().end());
    std::vector<std::uint16_t> indices = cursor->draw_indices();
    const auto shift = static_cast<std::uint16_t>(cursor->draw_vertices().size());
    for (const std::uint16_t i : cursor->indices()) indices.push_back(static_cast<std::uint16_t>(i + shift));
    // The bare draw runs under the states the cursor sets, set once.
    const std::pair<std::uint32_t, std::uint32_t> states[] = {
        {gpu::rs::alphablendenable, 1}, {gpu::rs::srcblend, gpu::blend::srcalpha},
        {gpu::rs::destblend, gpu::blend::invsrcalpha}, {gpu::rs::cullmode, gpu::cull::none},
        {gpu::rs::fogenable, 0}, {gpu::rs::lighting, 0}, {gpu::rs::alphatestenable, 1},
        {gpu::rs::alphafunc, gpu::cmp::greater}, {gpu::rs::alpharef, 1}, {gpu::rs::zwriteenable, 0},
        {gpu::rs::zenable, 1},
    };
    const auto bare = [&] {
        for (const auto& [state, value] : states) (void)d.set_render_state(state, value);
        (void)d.set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
        (void)d.set_texture_stage_state(0, gpu::tss::alphaop, gpu::top::modulate);
        (void)d.set_fvf(Terrain::cursor_fvf);
        (void)d.draw_indexed_primitive_up(gpu::pt::trianglelist, 0, static_cast<std::uint32_t>(vertices.size()),
                                          static_cast<std::uint32_t>(indices.size() / 3), indices.data(),
                                          gpu::fmt::index16, vertices.data(), sizeof(vertices[0]));
        end_frame(d);
    };
    const auto both = [&] {
        cursor->render(pass);
        cursor->draw_sorted(walk);
        end_frame(d);
    };
    d.begin_scene();
    const auto [bare_time, cursor_time] = best_seconds(bare, both);
    for (auto _ : state) both();
    d.end_scene();
    state.counters["ratio_to_bare_draw"] = cursor_time / bare_time;
    state.counters["bare_us"] = bare_time * 1e6;
    state.counters["cursor_us"] = cursor_time * 1e6;
    state.counters["vertices"] = double(vertices.size());
}
BENCHMARK(BM_RaisedCursor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
