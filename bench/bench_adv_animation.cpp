// The frame's scene animation: UpdateWaitClock over 1,000 layers of four
// running commands each (position, alpha, eased scale, colour, side by
// side), advanced by 1/60 s a frame, against a bare loop doing the same
// interpolation of the 4,000 commands' values on plain arrays, and against
// the same interpolation walking the same scene list (its entries, their
// layers and the layers' command lists, writing the layers' own fields), in
// the same run. The layers are made by hand, without a device. The goal is
// at most 3 times the bare loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adv/animation_runner.h"
#include "adv/scene_objects.h"

namespace {

constexpr int layer_count = 1000;
constexpr int commands_per_layer = 4;
constexpr double frame = 1.0 / 60;
constexpr double long_time = 1e9;  // seconds: the commands never finish

// The benchmarks' scene: 1,000 layers of four running commands.
void make_scene() {
    using K = adv::AnimationCommand::kind_t;
    adv::ClearSceneObjects(nullptr);
    for (int i = 0; i < layer_count; ++i) {
        auto* layer = new adv::CLayer();
        layer->position[0] = float(i);
        layer->commands.emplace_back(K::position, 500.0f, 300.0f, -long_time, 0);
        layer->commands.emplace_back(K::alpha, 0, -long_time);
        layer->commands.emplace_back(K::scale, 2.0f, 2.0f, -long_time, 2);
        layer->commands.emplace_back(K::colour, std::int32_t(0xFF204080u), -long_time);
        adv::SceneObject o;
        o.name = u"layer" + std::u16string(1, char16_t(u'0' + i % 10));
        o.priority = i % 7;
        o.layer = layer;
        adv::SceneObjects().push_back(o);
    }
}

void BM_UpdateWaitClock(benchmark::State& state) {
    make_scene();
    for (auto _ : state) adv::UpdateWaitClock(frame);
    state.SetItemsProcessed(state.iterations() * layer_count * commands_per_layer);
    adv::ClearSceneObjects(nullptr);
}
BENCHMARK(BM_UpdateWaitClock);

// The same arithmetic on plain arrays: per command the elapsed time, its
// share of the duration (the scale's eased), then the values: a position
// pair, an alpha byte, a scale pair, four colour channels.
void BM_BareLoop(benchmark::State& state) {
    struct command_t {
        double elapsed = 0;
        float start[4] = {0, 0, 0, 0}, target[4] = {500, 300, 2, 2};
        float value[4] = {};
    };
    std::vector<command_t> commands(layer_count * commands_per_layer);
    for (auto _ : state) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            command_t& c = commands[i];
            c.elapsed += frame;
            float h = float(c.elapsed / long_time);
            const int kind = int(i % commands_per_layer);
            if (kind == 2) h = adv::EaseProgress(h, 2);
            const int values = kind == 1 ? 1 : kind == 3 ? 4 : 2;
            for (int k = 0; k < values; ++k) c.value[k] = c.start[k] + (c.target[k] - c.start[k]) * h;
        }
        benchmark::DoNotOptimize(commands.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * layer_count * commands_per_layer);
}
BENCHMARK(BM_BareLoop);

// The bare loop's arithmetic over the scene list itself: what walking the
// scene's entries, layers and command lists costs beside the arithmetic.
void BM_BareLoopOverTheScene(benchmark::State& state) {
    using K = adv::AnimationCommand::kind_t;
    make_scene();
    for (auto _ : state) {
        for (adv::SceneObject& o : adv::SceneObjects()) {
            adv::CLayer& layer = *o.layer;
            for (adv::AnimationCommand& c : layer.commands) {
                c.elapsed += frame;
                float h = float(c.elapsed / -c.duration);
                if (c.easing != 0) h = adv::EaseProgress(h, c.easing);
                switch (c.kind) {
                case K::position:
                    layer.position[0] = c.start_a.f + (c.a.f - c.start_a.f) * h;
                    layer.position[1] = c.start_b.f + (c.b.f - c.start_b.f) * h;
                    break;
                case K::alpha: {
                    const float alpha = float(c.start_a.i) + float(c.a.i - c.start_a.i) * h;
                    layer.colour = (layer.colour & 0x00FFFFFFu) | (std::uint32_t(alpha) << 24);
                    break;
                }
                case K::scale:
                    layer.scale[0] = c.start_a.f + (c.a.f - c.start_a.f) * h;
                    layer.scale[1] = c.start_b.f + (c.b.f - c.start_b.f) * h;
                    break;
                case K::colour: {
                    std::uint32_t colour = 0;
                    for (int k = 0; k < 4; ++k) {
                        const float from = float((std::uint32_t(c.start_a.i) >> (8 * k)) & 0xFFu);
                        const float to = float((std::uint32_t(c.a.i) >> (8 * k)) & 0xFFu);
                        colour |= std::uint32_t(from + (to - from) * h) << (8 * k);
                    }
                    layer.colour = colour;
                    break;
                }
                default: break;
                }
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * layer_count * commands_per_layer);
    adv::ClearSceneObjects(nullptr);
}
BENCHMARK(BM_BareLoopOverTheScene);

}  // namespace

BENCHMARK_MAIN();
