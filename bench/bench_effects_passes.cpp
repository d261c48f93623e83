// The effect table's frame passes over 5,000 live effects: one update pass
// and one layer draw (layer 0, with its render states) through the engine
// core's entry points and the installed effect service, against a bare loop
// of the same virtual Update and Draw calls over a vector of the same
// effects. The passes should cost at most 1.5 times the bare loop. Runs
// without a device: the layer's state savers stay inert, so what is
// measured is the table's own work per effect.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "olib/effect_services.h"

namespace {

constexpr std::size_t effect_count = 5000;
constexpr double frame_seconds = 1.0 / 60;

// Work enough to be a call: a counter each. Kept out of line: the compiler
// sees this class in the bare loop and would otherwise guess the target and
// inline the body there, so that loop would make no call at all, while the
// table (built apart from this file) always calls.
class bench_effect_t : public CEffect {
public:
    bench_effect_t() : CEffect(0, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot) {}
    [[gnu::noinline]] bool Update(double dt) override {
        elapsed += dt;
        return true;
    }
    [[gnu::noinline]] bool Draw() override {
        ++draws;
        return true;
    }
    double elapsed = 0;
    std::uint64_t draws = 0;
};

// The effects, registered in the table and updated once (an effect is
// drawn only after its first update).
std::vector<CEffect*> make_effects() {
    InstallEffectEngine();
    ClearEffects();
    std::vector<CEffect*> effects;
    for (std::size_t i = 0; i < effect_count; ++i) effects.push_back(new bench_effect_t);
    UpdateEffects(0);
    return effects;
}

void BM_EffectPasses_Table(benchmark::State& state) {
    const std::vector<CEffect*> effects = make_effects();
    for (auto _ : state) {
        UpdateEffects(frame_seconds);
        DrawEffectLayer(0, all_effect_groups);
    }
    const std::uint64_t draws = static_cast<bench_effect_t*>(effects.front())->draws;
    if (draws < static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("the layer draw drew nothing");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * effect_count));
    state.counters["per_effect"] = benchmark::Counter(static_cast<double>(state.iterations() * effect_count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ClearEffects();
}

void BM_EffectPasses_BareLoop(benchmark::State& state) {
    const std::vector<CEffect*> effects = make_effects();
    for (auto _ : state) {
        for (CEffect* effect : effects) benchmark::DoNotOptimize(effect->Update(frame_seconds));
        for (CEffect* effect : effects) benchmark::DoNotOptimize(effect->Draw());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * effect_count));
    state.counters["per_effect"] = benchmark::Counter(static_cast<double>(state.iterations() * effect_count),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ClearEffects();
}

BENCHMARK(BM_EffectPasses_Table)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EffectPasses_BareLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
