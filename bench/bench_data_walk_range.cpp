// The movement range search of one unit over a whole 40 x 40 field (land
// with a river, two bridges, a few holes and rolling ground, friends and
// foes, one foe with flank control) against a plain breadth-first flood of
// the same grid from the same cell, in the same run. The search asks its
// rules for every step and settles ties; the goal is at most 4 times the
// flood.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/skill_records.h"
#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "data/walk_range.h"
#include "data/walk_units.h"

namespace {

using namespace orvik::Info;
using Terrain::grid_cell_t;
using Terrain::terraininf_t;

constexpr std::int32_t side = 40;
constexpr grid_cell_t start{20, 20};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_data_walk_range: %s\n", what);
    std::exit(1);
}

// Level ground that rises in steps of one level every few cells: most steps
// are flat, some climb one level.
float ground_height(std::int32_t x, std::int32_t z) {
    return Terrain::height_step * static_cast<float>((x / 7 + z / 9) % 3);
}

// The field, made current with its ground as flat planes per cell, as a
// prepared field answers heights.
terraininf_t& field() {
    static terraininf_t* made = [] {
        auto* t = new terraininf_t;
        t->width = t->height = side;
        t->cells.assign(side * side, Terrain::terrain_land);
        for (std::int32_t z = 0; z < side; ++z) t->cells[13 + side * z] = Terrain::terrain_water;  // the river
        t->cells[13 + side * 8] = t->cells[13 + side * 30] = Terrain::terrain_bridge;
        for (std::int32_t i = 0; i < side; i += 6) t->cells[(i * 7) % side + side * i] = Terrain::terrain_none;
        t->geometry.resize(t->cells.size());
        for (std::int32_t z = 0; z < side; ++z)
            for (std::int32_t x = 0; x < side; ++x) {
                Terrain::cell_geometry_t& g = t->geometry[x + side * z];
                const float h = ground_height(x, z);
                for (auto& plane : g.planes) plane = {0, 1, 0, -h};
                g.average_height = h;
            }
        Terrain::make_current(*t);
        if (Terrain::cell_center_world({8, 3}, 0).y != ground_height(8, 3)) fail("the field's heights are not read");
        return t;
    }();
    return *made;
}

struct unit_t final : Range::walk_unit_i {
    unit_t(grid_cell_t at, std::int32_t side_number) : at(at), side_number(side_number) {}
    grid_cell_t cell() const override { return at; }
    std::int32_t side() const override { return side_number; }
    std::uint8_t hostility_flags() const override { return side_number == 0 ? 0 : 1; }
    bool is_down() const override { return false; }
    bool is_at(const grid_cell_t& cell) const override { return cell == at; }
    bool shares_cell_with(const walk_unit_i&) const override { return false; }
    const orvik::Data::walk_profile& walk_profile() override { return profile; }
    bool has_efficacy(Passive::EFFICACY_ID efficacy) override {
        return flanks && efficacy == Passive::EFFICACY_ID::flank_control;
    }

    grid_cell_t at;
    std::int32_t side_number;
    orvik::Data::walk_profile profile{40, 40, 1, 2};
    bool flanks = false;
};

// Six friends and foes around the mover, answered from a cell-indexed board
// as a battle's cell index would.
struct units_t final : Range::walk_units_service_t {
    units_t() {
        mover.at = start;
        const grid_cell_t friends[] = {{21, 20}, {18, 25}, {30, 10}};
        const grid_cell_t foes[] = {{20, 16}, {25, 28}, {5, 5}};
        for (const grid_cell_t& c : friends) others.emplace_back(c, 0);
        for (const grid_cell_t& c : foes) others.emplace_back(c, 1);
        others[3].flanks = true;
        board.assign(side * side, nullptr);
        for (unit_t& u : others) board[u.at.x + side * u.at.z] = &u;
        board[start.x + side * start.z] = &mover;
    }
    std::vector<Range::walk_unit_i*> all_units() override {
        std::vector<Range::walk_unit_i*> out{&mover};
        for (unit_t& u : others) out.push_back(&u);
        return out;
    }
    std::vector<Range::walk_unit_i*> units_with_efficacy(Passive::EFFICACY_ID efficacy) override {
        std::vector<Range::walk_unit_i*> out;
        for (unit_t& u : others)
            if (u.has_efficacy(efficacy)) out.push_back(&u);
        return out;
    }
    const unit_t* at(const grid_cell_t& c) const {
        return c.x >= 0 && c.x < side && c.z >= 0 && c.z < side ? board[c.x + side * c.z] : nullptr;
    }
    bool any_unit_at(const grid_cell_t& c) override { return at(c) != nullptr; }
    bool player_unit_at(const grid_cell_t& c) override { return at(c) && at(c)->side_number == 0; }
    bool enemy_unit_at(const grid_cell_t& c) override { return at(c) && at(c)->side_number != 0; }

    unit_t mover{start, 0};
    std::vector<unit_t> others;
    std::vector<const unit_t*> board;
};

void BM_WalkRangeSearch(benchmark::State& state) {
    terraininf_t& terrain = field();
    units_t units;
    std::size_t reached = 0;
    for (auto _ : state) {
        Range::walk_range_traits_t rules(Terrain::terrain_ref_t(&terrain), units.mover, Range::walk_normal, units);
        const Range::walk_result_t result = Range::search(start, rules);
        reached = result.reached.size();
        benchmark::DoNotOptimize(result.offsets.data());
    }
    state.counters["cells"] = static_cast<double>(reached);
}
BENCHMARK(BM_WalkRangeSearch)->Unit(benchmark::kMicrosecond);

// The plain flood: every cell with ground, breadth first, four directions.
void BM_GridFlood(benchmark::State& state) {
    terraininf_t& terrain = field();
    std::size_t reached = 0;
    for (auto _ : state) {
        std::vector<char> seen(terrain.cells.size(), 0);
        std::vector<grid_cell_t> queue{start};
        seen[start.x + side * start.z] = 1;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            for (DIR_ID d = 0; d < 4; ++d) {
                const grid_cell_t step = direction_step(d);
                const grid_cell_t next{queue[i].x + step.x, queue[i].z + step.z};
                if (terrain.cell_at(next) == Terrain::terrain_none) continue;
                char& mark = seen[next.x + side * next.z];
                if (mark) continue;
                mark = 1;
                queue.push_back(next);
            }
        }
        reached = queue.size();
        benchmark::DoNotOptimize(queue.data());
    }
    state.counters["cells"] = static_cast<double>(reached);
}
BENCHMARK(BM_GridFlood)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
