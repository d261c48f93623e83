// The copies of a mesh a puppet's first draw makes (a vertex and an index
// buffer each, registered with the device): made for 1,000 and for 10,000
// new puppets at once and then dropped (beside the allocations they make,
// which set the floor of their growth); and 100 made and dropped while
// 1,000 or 10,000 puppets' copies are alive. The device keeps a list of its
// live buffers; making one must not walk that list. The goal is at most 15
// times the time for ten times the puppets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/d3d_application.h"
#include "bench_device.h"
#include "platform/mesh.h"

namespace {

namespace gpu = platform::gpu;
namespace pm = platform::mesh;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_platform_mesh_clones: %s\n", what);
    std::exit(1);
}

// A small mesh of the size of a figure's part: a box of 8 corners and 12
// faces.
const std::shared_ptr<pm::mesh_t>& source_mesh() {
    static const std::shared_ptr<pm::mesh_t> mesh = [] {
        static auto window = OpenBenchDevice("bench_platform_mesh_clones", 64, 64);
        std::shared_ptr<pm::mesh_t> m;
        if (gpu::failed(pm::create_mesh_fvf(12, 8, pm::mesh_option::managed, gpu::fvf::xyz | gpu::fvf::normal,
                                            *shell::GetD3DDevice(), m)))
            fail("no mesh");
        return m;
    }();
    return mesh;
}

void BM_NewPuppetMeshCopies(benchmark::State& state) {
    const auto& source = source_mesh();
    const std::size_t count = std::size_t(state.range(0));
    std::vector<std::shared_ptr<pm::mesh_t>> copies;
    copies.reserve(count);
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            std::shared_ptr<pm::mesh_t> copy;
            if (gpu::failed(source->clone_mesh_fvf(source->options(), source->fvf(), source->device(), copy)))
                fail("no copy");
            copies.push_back(std::move(copy));
        }
        state.PauseTiming();
        copies.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NewPuppetMeshCopies)->RangeMultiplier(10)->Range(1000, 10000)->Unit(benchmark::kMillisecond)->Complexity();

// The floor of the copies' growth: the allocations one copy makes (counted
// with an allocation counter: ten of 16-31 bytes, three of 32-47, two of
// 48-63, one of 64-79, three of 128-143, one of 160-175 and one of 192-207)
// made for as many copies and dropped the same way. Past a few thousand
// copies the allocator's freed chunks no longer stay in the caches, and each
// allocation reaches cold memory; a copy cannot grow better than this.
void BM_AllocationsOfTheCopies(benchmark::State& state) {
    static constexpr std::size_t sizes[] = {24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 40, 40, 40, 56, 56, 72, 136, 136, 136, 168, 200};
    const std::size_t count = std::size_t(state.range(0));
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(count * std::size(sizes));
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t size : sizes) {
                blocks.emplace_back(new char[size]);
                benchmark::DoNotOptimize(blocks.back().get()[0] = char(i));
            }
        state.PauseTiming();
        blocks.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AllocationsOfTheCopies)->RangeMultiplier(10)->Range(1000, 10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_NewPuppetAmongOthers(benchmark::State& state) {
    const auto& source = source_mesh();
    const auto copy_of = [&] {
        std::shared_ptr<pm::mesh_t> copy;
        if (gpu::failed(source->clone_mesh_fvf(source->options(), source->fvf(), source->device(), copy)))
            fail("no copy");
        return copy;
    };
    std::vector<std::shared_ptr<pm::mesh_t>> others;
    for (std::int64_t i = 0; i < state.range(0); ++i) others.push_back(copy_of());
    constexpr int fresh = 100;
    for (auto _ : state)
        for (int i = 0; i < fresh; ++i) benchmark::DoNotOptimize(copy_of());
    state.SetItemsProcessed(state.iterations() * fresh);
}
BENCHMARK(BM_NewPuppetAmongOthers)->RangeMultiplier(10)->Range(1000, 10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
