// The scene list's sort over 1,000 and over 10,000 layers made by hand (ten
// priorities, x across an 800-pixel screen), shuffled afresh before each
// sort outside the timing (the same order every time would let the
// processor learn the small sort's branches). The goal is at most 15 times
// the time for ten times the layers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "adv/scene_objects.h"

namespace {

void BM_SortSceneObjects(benchmark::State& state) {
    const int count = int(state.range(0));
    adv::ClearSceneObjects(nullptr);
    std::mt19937 rng(3);
    for (int i = 0; i < count; ++i) {
        auto* layer = new adv::CLayer();
        layer->position[0] = float(rng() % 800);
        adv::SceneObject o;
        o.name = u"layer";
        o.priority = std::int32_t(rng() % 10);
        o.layer = layer;
        adv::SceneObjects().push_back(o);
    }
    auto& list = adv::SceneObjects();
    std::vector<adv::SceneObjectList::iterator> scrambled;
    for (auto it = list.begin(); it != list.end(); ++it) scrambled.push_back(it);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(scrambled.begin(), scrambled.end(), rng);
        for (auto it : scrambled) list.splice(list.end(), list, it);
        state.ResumeTiming();
        adv::SortSceneObjects();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
    adv::ClearSceneObjects(nullptr);
}
BENCHMARK(BM_SortSceneObjects)->RangeMultiplier(10)->Range(1000, 10000)->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
