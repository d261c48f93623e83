// 10,000 billboards of one kind and texture, updated and drawn in a frame by
// their sprite manager through the effect passes (an update pass and the
// layer draw: tracks, projection into the shared buffer, 40 indexed draws),
// against a bare loop writing the same vertices into one buffer and drawing
// them with the same indexed draws, in the same run on the same device. The
// manager should cost at most twice the bare loop. The quads are a pixel or
// two wide on a small target, so what is measured is the work per sprite
// rather than the rasteriser's.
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
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;

constexpr std::size_t sprite_count = 10000;
constexpr std::int32_t sprite_kind = 5;
constexpr double frame_seconds = 1.0 / 60;
constexpr std::uint32_t batch_vertices = 1024;

// Never closed: closing the window at exit would reach the shell's
// services after they are gone.
gpu::device_t& bench_device() {
    static platform::window::window_t* const window = OpenBenchDevice("bench_effects_sprites", 320, 180).release();
    (void)window;
    return *shell::GetD3DDevice();
}

// A grid of small billboards in front of the camera, living far longer than
// the run, each with its colour and a fade in and out.
std::vector<CBillboard*> make_sprites() {
    bench_device();
    InstallEffectEngine();
    ClearEffects();
    graphics::SetViewCamera({0, 0, -10}, {0, 0, 0}, 0.1f, 100.0f);
    std::vector<CBillboard*> sprites;
    const float size[2] = {0.02f, 0.02f}, rect[4] = {0, 0, 1, 1};
    for (std::size_t i = 0; i < sprite_count; ++i) {
        const float position[3] = {-5 + 0.1f * float(i % 100), -3 + 0.06f * float(i / 100), 0};
        SpriteInit init;
        SpriteInit::Make(init, position, size, 0xFF000000u | std::uint32_t(i * 2654435761u >> 8), rect, 0);
        auto* sprite = new CBillboard(init, 1e9, sprite_kind);
        sprite->depth_test = 0;
        sprite->alpha_track.interpolator = TrackFadeInOut;
        sprite->alpha_track.curve = EaseLinear;
        sprite->alpha_track.first[0] = 0.1f;
        sprite->alpha_track.second[0] = 0.9f;
        sprites.push_back(CVertexMgr::AddSprite(sprite));
    }
    UpdateEffects(0);
    return sprites;
}

void frame_scene(gpu::device_t& device) {
    (void)device.begin_scene();
    (void)device.clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1.0f, 0);
}

void BM_EffectSprites_Manager(benchmark::State& state) {
    gpu::device_t& device = bench_device();
    make_sprites();
    const std::uint64_t draws_before = SpriteDrawCount();
    for (auto _ : state) {
        frame_scene(device);
        UpdateEffects(frame_seconds);
        DrawEffectLayer(sprite_kind, all_effect_groups);
        (void)device.end_scene();
    }
    const std::uint64_t draws = SpriteDrawCount() - draws_before;
    if (draws != static_cast<std::uint64_t>(state.iterations()) * (sprite_count * 4 / batch_vertices + 1))
        state.SkipWithError("the manager did not make 40 draws a frame");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sprite_count));
    state.counters["per_sprite"] = benchmark::Counter(static_cast<double>(state.iterations() * sprite_count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ClearEffects();
}

void BM_EffectSprites_BareLoop(benchmark::State& state) {
    gpu::device_t& device = bench_device();
    const std::vector<CBillboard*> sprites = make_sprites();
    // The vertices the sprites build, taken once.
    ScreenContext::RefreshFromDevice();
    std::vector<screen_vertex_t> built(sprite_count * 4);
    for (std::size_t i = 0; i < sprite_count; ++i) sprites[i]->BuildVertices(&built[i * 4]);
    ScreenContext::ClearRefreshed();
    std::vector<std::uint16_t> indices(batch_vertices / 4 * 6);
    for (std::uint32_t q = 0; q < batch_vertices / 4; ++q) {
        const auto v = static_cast<std::uint16_t>(q * 4);
        const std::uint16_t six[6] = {v, std::uint16_t(v + 1), std::uint16_t(v + 2), std::uint16_t(v + 2),
                                      std::uint16_t(v + 1), std::uint16_t(v + 3)};
        std::memcpy(&indices[q * 6], six, sizeof six);
    }
    std::vector<screen_vertex_t> buffer(batch_vertices);
    const auto flush = [&](std::uint32_t count) {
        (void)device.draw_indexed_primitive_up(gpu::pt::trianglelist, 0, count, count / 2, indices.data(),
                                               gpu::fmt::index16, buffer.data(), sizeof(screen_vertex_t));
    };
    for (auto _ : state) {
        frame_scene(device);
        (void)device.set_fvf(sprite_screen_fvf);
        (void)device.set_texture(0, nullptr);
        (void)device.set_render_state(gpu::rs::zenable, 0);
        std::uint32_t count = 0;
        for (std::size_t i = 0; i < sprite_count; ++i) {
            if (count == batch_vertices) {
                flush(count);
                count = 0;
            }
            std::memcpy(&buffer[count], &built[i * 4], 4 * sizeof(screen_vertex_t));
            count += 4;
        }
        if (count) flush(count);
        (void)device.end_scene();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sprite_count));
    state.counters["per_sprite"] = benchmark::Counter(static_cast<double>(state.iterations() * sprite_count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ClearEffects();
}

BENCHMARK(BM_EffectSprites_Manager)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EffectSprites_BareLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
