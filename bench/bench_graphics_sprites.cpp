// The frame's sprite advance: AdvanceAllSprites over 2,000 looping sprites
// (a four-pattern list of 20 ms steps, advanced by 1/60 s a frame) against a
// bare loop adding the step to 2,000 counters, in the same run. The goal is
// at most 5 times the bare loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "graphics/sprite.h"
#include "graphics/sprite_file.h"

namespace {

constexpr int sprite_count = 2000;
constexpr double frame = 1.0 / 60;

void BM_AdvanceAllSprites(benchmark::State& state) {
    graphics::sprite_file_t file;
    file.version = 4;
    file.textures = {{"cells.png", 0}};
    file.animations = {{"loop", "p1-4"}};
    auto* data = new graphics::SpriteData();
    graphics::BuildSpriteData(file, *data, nullptr);
    std::vector<std::unique_ptr<graphics::ISprite>> sprites;
    for (int i = 0; i < sprite_count; ++i) {
        auto s = std::make_unique<graphics::ISprite>();
        data->AddRef();
        s->data = data;
        s->Play("loop", graphics::sprite_flag::playing | graphics::sprite_flag::loop, i * 0.001);
        sprites.push_back(std::move(s));
    }
    data->Release();
    for (auto _ : state) graphics::AdvanceAllSprites(frame);
    state.SetItemsProcessed(state.iterations() * sprite_count);
}
BENCHMARK(BM_AdvanceAllSprites);

void BM_BareLoop(benchmark::State& state) {
    std::vector<double> counters(sprite_count);
    for (auto _ : state) {
        for (double& c : counters) c += frame;
        benchmark::DoNotOptimize(counters.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * sprite_count);
}
BENCHMARK(BM_BareLoop);

}  // namespace

BENCHMARK_MAIN();
