// The unit registry's walks against the plainest weak store: 400 registered
// enemies, listed through the unit map (list_enemy_units) and read at one
// cell that holds them all (units_at), beside a loop that locks as many
// std::weak_ptr in a vector and collects the raw pointers. Same run, same
// units; the ratio of the times is what matters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "data/unit_records.h"
#include "olib/pre_shared.h"

namespace {

using namespace orvik;

constexpr std::int32_t unit_count = 400;

struct world_t {
    Info::raceinf_t race {};
    std::vector<std::shared_ptr<Logic::enemy_t>> units;
    std::vector<std::weak_ptr<Logic::unit_t>> weak;

    world_t() {
        race.id = 0x20000001;
        for (std::int32_t i = 0; i < unit_count; ++i) {
            Logic::enemy_init_t init;
            init.key = static_cast<gameid::UNIT_ID>(0x30100000 + i);
            init.race = race.id;
            init.race_record = &race;
            init.flags = Logic::unit_flags::enemy;
            init.cell = {3, 3};
            units.push_back(pre_shared::make_shared<Logic::enemy_t>(init));
            weak.push_back(units.back());
        }
    }
};

world_t& world() {
    static world_t w;
    return w;
}

void BM_list_enemy_units(benchmark::State& state) {
    world();
    for (auto _ : state) {
        auto out = Logic::list_enemy_units();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
}
BENCHMARK(BM_list_enemy_units);

void BM_units_at(benchmark::State& state) {
    world();
    for (auto _ : state) {
        auto out = Logic::units_at({3, 3});
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
}
BENCHMARK(BM_units_at);

void BM_lock_weak_vector(benchmark::State& state) {
    const auto& weak = world().weak;
    for (auto _ : state) {
        std::vector<Logic::unit_t*> out;
        out.reserve(weak.size());
        for (const auto& w : weak) {
            if (auto strong = w.lock()) out.push_back(strong.get());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * unit_count);
}
BENCHMARK(BM_lock_weak_vector);

}  // namespace

BENCHMARK_MAIN();
