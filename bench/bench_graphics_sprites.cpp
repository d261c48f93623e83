// The frame's sprite advance: AdvanceAllSprites over 2,000 looping sprites
// (a four-pattern list of 20 ms steps, advanced by 1/60 s a frame) against
// two bare loops in the same run: one adding the step to 2,000 counters, and
// one that reaches each of the same sprite objects through the live list's
// kind of pointer array, tests its flags and adds the step to its times,
// comparing the list time with the list's duration as the player must. The
// counter loop is below the least a sprite costs (it touches no sprite). The
// player also reads the shared command stream at each step it crosses (five
// frames of six here), sets the pattern and works out the next step's and
// list's durations; the goal is at most 6 times the sprite-object loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "graphics/sprite.h"
#include "graphics/sprite_file.h"

namespace {

constexpr int sprite_count = 2000;
constexpr double frame = 1.0 / 60;

// The benchmark's sprites: each plays the looping list from its own start.
std::vector<std::unique_ptr<graphics::ISprite>> make_sprites() {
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
    return sprites;
}

void BM_AdvanceAllSprites(benchmark::State& state) {
    const auto sprites = make_sprites();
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

// The least of the player's work on the same sprites: per sprite the test of
// its data, hold and playing flag, the step added to its three times, and the
// list time compared with the list's duration, wrapping it when it is past.
void BM_BareSpriteLoop(benchmark::State& state) {
    const auto sprites = make_sprites();
    std::vector<graphics::ISprite*> list;
    for (const auto& s : sprites) list.push_back(s.get());
    std::size_t wraps = 0;
    for (auto _ : state) {
        for (graphics::ISprite* s : list) {
            if (!s->data || s->held || !(s->flags & graphics::sprite_flag::playing)) continue;
            const double d = double(s->speed) * frame;
            s->total_time += d;
            s->list_time += d;
            s->step_time += d;
            if (s->list_time > s->list_duration) {
                s->list_time -= s->list_duration;
                ++wraps;
            }
        }
        benchmark::DoNotOptimize(wraps);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * sprite_count);
}
BENCHMARK(BM_BareSpriteLoop);

}  // namespace

BENCHMARK_MAIN();
