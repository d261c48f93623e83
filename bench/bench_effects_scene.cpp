// A full stream of the background scene's fast streaks (mode 3), its alive
// particles drawn by DrawParticles, against a bare loop drawing the same
// quads from one buffer with the same indexed draws, in the same run on the
// same device. DrawParticles should cost at most twice the bare loop.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_device.h"
#include "effects/engine/effect.h"
#include "effects/engine/screen_context.h"
#include "effects/scene/scene_mgr.h"
#include "olib/effect_services.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;
// Must be a multiple of 4, because the bare loop fills its buffer a quad at a time and flushes
// only when the count equals this exactly; 1024 vertices hold 256 quads.
constexpr std::uint32_t batch_vertices = 1024;

gpu::device_t& bench_device() {
    // Opened on the first call and shared by both benchmarks; release() gives up ownership, so the
    // window is never destroyed, not even at exit.
    static platform::window::window_t* const window = OpenBenchDevice("bench_effects_scene", 320, 180).release();
    (void)window;
    return *shell::GetD3DDevice();
}

// A scene whose streak stream has run long enough to be full.
CSceneMgr* full_stream() {
    bench_device();
    InstallEffectEngine();
    InstallSceneManager();
    ClearEffects();
    scene_particle_settings_t& s = GetSceneParticleSettings();
    s.mode = 3;
    s.speed = 40;
    s.size = 2;
    s.density = 50;  // a streak every 0.1 ms: hundreds in flight
    s.area_extent_x = s.area_extent_z = 50;
    s.area_top = 50;
    s.area_base = -50;
    s.sprite_name.clear();
    SceneService->exec(true);
    // Steps one simulated second in 60 updates. The timed loops never update the effects, so each
    // iteration draws the same particles.
    for (int i = 0; i < 60; ++i) UpdateEffects(1.0 / 60);
    return CurrentScene;
}

void BM_SceneParticles_DrawParticles(benchmark::State& state) {
    gpu::device_t& device = bench_device();
    CSceneMgr* scene = full_stream();
    scene->UpdateCamera();
    for (auto _ : state) {
        (void)device.begin_scene();
        (void)device.set_fvf(sprite_screen_fvf);
        scene->DrawParticles();
        (void)device.end_scene();
    }
    state.counters["particles"] = double(scene->AliveCount());
    ClearEffects();
}

void BM_SceneParticles_BareLoop(benchmark::State& state) {
    gpu::device_t& device = bench_device();
    CSceneMgr* scene = full_stream();
    scene->UpdateCamera();
    // The quads are built once, ahead of the timing, so the timed loop pays only for copying and
    // drawing them.
    ScreenContext::RefreshFromDevice();
    std::vector<screen_vertex_t> built;
    for (CBillboard* p : scene->particles) {
        if (!p || !(p->flags & CSceneMgr::particle_alive)) continue;
        screen_vertex_t four[4];
        // Keeping only complete quads makes the size of built a multiple of 4, which the loop
        // stepping by 4 below relies on.
        if (p->BuildVertices(four) == 4) built.insert(built.end(), four, four + 4);
    }
    std::vector<std::uint16_t> indices(batch_vertices / 4 * 6);
    for (std::uint32_t q = 0; q < batch_vertices / 4; ++q) {
        const auto v = static_cast<std::uint16_t>(q * 4);
        // Two triangles sharing the edge between the second and third vertices: quad 1 starts at
        // vertex 4 and gives 4, 5, 6 and 6, 5, 7.
        const std::uint16_t six[6] = {v, std::uint16_t(v + 1), std::uint16_t(v + 2), std::uint16_t(v + 2),
                                      std::uint16_t(v + 1), std::uint16_t(v + 3)};
        std::memcpy(&indices[q * 6], six, sizeof six);
    }
    std::vector<screen_vertex_t> buffer(batch_vertices);
    for (auto _ : state) {
        (void)device.begin_scene();
        (void)device.set_fvf(sprite_screen_fvf);
        std::uint32_t count = 0;
        for (std::size_t i = 0; i < built.size(); i += 4) {
            std::memcpy(&buffer[count], &built[i], 4 * sizeof(screen_vertex_t));
            count += 4;
            // A full buffer is drawn and refilled from the start. Four vertices make two
            // triangles, hence count / 2: 1024 vertices are 512 triangles.
            if (count == batch_vertices) {
                (void)device.draw_indexed_primitive_up(gpu::pt::trianglelist, 0, count, count / 2, indices.data(),
                                                       gpu::fmt::index16, buffer.data(), sizeof(screen_vertex_t));
                count = 0;
            }
        }
        // Draws the partly filled last batch: 300 quads are 1200 vertices, one full draw and then
        // 176 vertices as 88 triangles. An exact multiple of 256 quads leaves nothing to draw
        // here.
        if (count)
            (void)device.draw_indexed_primitive_up(gpu::pt::trianglelist, 0, count, count / 2, indices.data(),
                                                   gpu::fmt::index16, buffer.data(), sizeof(screen_vertex_t));
        (void)device.end_scene();
        benchmark::ClobberMemory();
    }
    // Counts the quads built, so an alive particle that did not yield four vertices is left out.
    state.counters["particles"] = double(built.size() / 4);
    ClearEffects();
}

BENCHMARK(BM_SceneParticles_DrawParticles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneParticles_BareLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
