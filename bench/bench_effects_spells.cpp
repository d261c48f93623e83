// Effect id 585 (three columns of 120 wind strands and the vortex of id
// 661: ten rings and 300 puffs) spawned and run frame by frame for two
// seconds through the effect passes (update pass, the layer draws of kinds
// 2 and 5: tracks, world quads and billboards into the shared buffer,
// batched indexed draws), against a bare loop that draws the same quads of
// every frame, taken from the same run, with the same indexed draws on the
// same device. The passes should cost at most twice the bare loop.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_device.h"
#include "effects/engine/effect.h"
#include "effects/engine/screen_context.h"
#include "effects/engine/sprites.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/development_view.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/random.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;

constexpr double frame_seconds = 1.0 / 60;
constexpr int frame_count = 120;
constexpr std::uint32_t batch_vertices = 1024;
constexpr std::int32_t drawn_kinds[] = {2, 5};

gpu::device_t& bench_device() {
    static platform::window::window_t* const window = OpenBenchDevice("bench_effects_spells", 320, 180).release();
    (void)window;
    return *shell::GetD3DDevice();
}

// The same run every time: a fixed generator, an empty table, the camera
// back from the columns.
void spawn_columns() {
    bench_device();
    InstallEffectEngine();
    ClearEffects();
    xorshift128_engine() = {123456789u, 362436069u, 521288629u, 88675123u};
    graphics::SetViewCamera({0, 10, -60}, {0, 8, 0}, 0.1f, 200.0f);
    EffectRequest request;
    request.id = 585;
    (void)SpawnRequestedEffect(request);
    UpdateEffects(0);
}

void frame_scene(gpu::device_t& device) {
    (void)device.begin_scene();
    (void)device.clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1.0f, 0);
}

// One indexed draw of the bare loop: its vertex format and vertices.
struct batch_t {
    std::uint32_t fvf = 0, stride = 0, count = 0;
    std::uint8_t depth_test = 1;
    std::vector<std::uint8_t> bytes;
};

// The batches the managers of the drawn kinds make this frame, split as
// they split them: on a change of texture, depth test or vertex format and
// at 256 quads.
std::vector<batch_t> take_batches() {
    std::vector<batch_t> batches;
    ScreenContext::RefreshFromDevice();
    for (std::int32_t kind : drawn_kinds) {
        CVertexMgr* manager = SpriteManagers()[kind];
        if (!manager) continue;
        const graphics::D3DTexture* texture = nullptr;
        for (CBillboard* sprite : manager->sprites) {
            if (!sprite || sprite->time < 0) continue;
            batch_t* last = batches.empty() ? nullptr : &batches.back();
            if (!last || sprite->texture != texture || sprite->depth_test != last->depth_test ||
                sprite->GetFVF() != last->fvf || last->count + 4 > batch_vertices) {
                batches.push_back({sprite->GetFVF(), sprite->GetStride(), 0, sprite->depth_test, {}});
                texture = sprite->texture;
                last = &batches.back();
            }
            std::uint8_t built[4 * sizeof(screen_vertex_t)];
            const std::uint32_t written = sprite->BuildVertices(built);
            if (written == 0) continue;
            last->bytes.insert(last->bytes.end(), built, built + 4 * last->stride);
            last->count += 4;
        }
    }
    ScreenContext::ClearRefreshed();
    return batches;
}

void BM_EffectSpells_Passes(benchmark::State& state) {
    gpu::device_t& device = bench_device();
    std::uint64_t draws = 0;
    for (auto _ : state) {
        state.PauseTiming();
        spawn_columns();
        const std::uint64_t before = SpriteDrawCount();
        state.ResumeTiming();
        for (int frame = 0; frame < frame_count; ++frame) {
            frame_scene(device);
            UpdateEffects(frame_seconds);
            for (std::int32_t kind : drawn_kinds) DrawEffectLayer(kind, all_effect_groups);
            (void)device.end_scene();
        }
        draws += SpriteDrawCount() - before;
    }
    state.counters["draws_per_run"] = double(draws) / double(state.iterations());
    ClearEffects();
}

void BM_EffectSpells_BareLoop(benchmark::State& state) {
    gpu::device_t& device = bench_device();
    // Every frame's quads, taken once from the same run.
    spawn_columns();
    std::vector<std::vector<batch_t>> frames;
    for (int frame = 0; frame < frame_count; ++frame) {
        UpdateEffects(frame_seconds);
        frames.push_back(take_batches());
    }
    ClearEffects();
    std::vector<std::uint16_t> indices(batch_vertices / 4 * 6);
    for (std::uint32_t q = 0; q < batch_vertices / 4; ++q) {
        const auto v = static_cast<std::uint16_t>(q * 4);
        const std::uint16_t six[6] = {v, std::uint16_t(v + 1), std::uint16_t(v + 2), std::uint16_t(v + 2),
                                      std::uint16_t(v + 1), std::uint16_t(v + 3)};
        std::memcpy(&indices[q * 6], six, sizeof six);
    }
    std::vector<std::uint8_t> buffer(batch_vertices * sizeof(screen_vertex_t));
    std::uint64_t draws = 0;
    for (auto _ : state) {
        for (const std::vector<batch_t>& batches : frames) {
            frame_scene(device);
            (void)device.set_texture(0, nullptr);
            for (const batch_t& batch : batches) {
                if (batch.count == 0) continue;
                (void)device.set_fvf(batch.fvf);
                (void)device.set_render_state(gpu::rs::zenable, batch.depth_test);
                std::memcpy(buffer.data(), batch.bytes.data(), batch.bytes.size());
                (void)device.draw_indexed_primitive_up(gpu::pt::trianglelist, 0, batch.count, batch.count / 2,
                                                       indices.data(), gpu::fmt::index16, buffer.data(),
                                                       batch.stride);
                ++draws;
            }
            (void)device.end_scene();
        }
        benchmark::ClobberMemory();
    }
    state.counters["draws_per_run"] = double(draws) / double(state.iterations());
}

BENCHMARK(BM_EffectSpells_Passes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectSpells_BareLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
