// The per-frame advancer walk: 10,000 nodes, with and without a tenth of
// them destroyed by other nodes during the walk. Reports the cost per node.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace {

using namespace orvik;

constexpr std::size_t node_count = 10000;
constexpr std::size_t no_victim = static_cast<std::size_t>(-1);

using holders_t = std::vector<std::shared_ptr<class bench_node_t>>;

// Advancing costs a counter; a killer also drops the only owner of its victim.
class bench_node_t : public advancer::node_t {
public:
    bench_node_t(const std::shared_ptr<bench_node_t>& owner, holders_t* holders, std::size_t victim)
        : UpdateV2::node_t(owner), advancer::node_t(owner), holders_(holders), victim_(victim) {
        UpdateV2::attach_to_advancer(*this);
    }
    void advance(const inputter::state_t&) override {
        ++advanced;
        if (victim_ != no_victim) (*holders_)[victim_].reset();
    }
    static inline std::size_t advanced = 0;

private:
    holders_t* holders_;
    std::size_t victim_;
};

// Every tenth node (index 0, 10, ...) kills the node five places after it.
void fill(holders_t& holders, bool with_killers) {
    for (std::size_t i = 0; i < holders.size(); ++i) {
        if (holders[i]) continue;
        const std::size_t victim = with_killers && i % 10 == 0 ? i + 5 : no_victim;
        holders[i] = pre_shared::make_shared<bench_node_t>(&holders, victim);
    }
}

void run_walks(benchmark::State& state, bool with_killers) {
    auto container = std::make_shared<advancer::container_t>();
    UpdateV2::publish_advancer_container(container);
    holders_t holders(node_count);
    const inputter::state_t step;
    fill(holders, with_killers);
    bench_node_t::advanced = 0;
    for (auto _ : state) {
        // The destroyed tenth is made again (appended at the back, which
        // also makes the next walk re-sort), off the clock.
        state.PauseTiming();
        fill(holders, with_killers);
        state.ResumeTiming();
        container->walk_limited(step);
    }
    const auto nodes = static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(node_count);
    state.SetItemsProcessed(nodes);
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["advanced_per_walk"] =
        static_cast<double>(bench_node_t::advanced) / static_cast<double>(state.iterations());
    holders.clear();
    UpdateV2::publish_advancer_container(nullptr);
}

void BM_AdvancerWalk_TenthDestroyedMidWalk(benchmark::State& state) { run_walks(state, true); }
void BM_AdvancerWalk_AllLive(benchmark::State& state) { run_walks(state, false); }

BENCHMARK(BM_AdvancerWalk_TenthDestroyedMidWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvancerWalk_AllLive)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
