// The move-then-act area of one unit of move 5 with a skill aimed at three
// cells beside it, on an open 20 x 20 field with eight allies it may hit,
// against the same movement search plus placing the actor on each
// destination and laying out its aims, with no hit test and no effect
// range, in the same run. The goal is at most 3 times the bare walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/logic/skill_set.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "data/range_shapes.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "data/walk_range.h"
#include "files/binvalue_json.h"
#include "files/file_names.h"
#include "olib/pre_shared.h"

namespace {

using namespace orvik;
using Logic::cell_t;

constexpr std::int32_t side = 20;
constexpr cell_t start{10, 10};
// In decimal this is 839909381, the key under which the constructor writes the shape into
// btRange.dat. The two must change together, or the lookup misses the record.
constexpr Info::RANGE_ID three_cells = 0x32100005;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_battle_move_action_area: %s\n", what);
    std::exit(1);
}

// The field, the race record, the skill row and the units share one object because the units are
// given a pointer to race and the skill set views row. The object must therefore stay in place
// while either is in use.
struct world_t {
    std::filesystem::path folder;
    Info::raceinf_t race{};
    Info::Terrain::terraininf_t field;
    Info::Active::activeinf_t row{};
    std::vector<std::shared_ptr<Logic::enemy_t>> units;

    world_t() {
        // The range document, read from a program folder of the bench's own.
        folder = std::filesystem::temp_directory_path() /
                 ("bench_move_action_area_" + std::to_string(static_cast<long long>(::getpid())));
        std::filesystem::create_directories(folder / "data");
        // The six numbers pair up into three cell offsets, which is the count checked below once
        // the table has been read back.
        const auto bytes = binvalue::json_to_document(
            nlohmann::json::parse(R"({"839909381": [[0, -1, -1, 0, 1, 0], 1]})"));
        std::ofstream(folder / "data" / "btRange.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = folder;
        SetFileNameRoots(roots);
        // Dropped only after the file is written and the roots point at the new folder, so that
        // the shape_of call below reads this document and not a table loaded earlier.
        Info::Range::drop_table();
        if (Info::Range::shape_of(three_cells, Info::Range::dir_all).cells().size() != 3)
            fail("the three-cell range is not read");

        field.width = field.height = side;
        field.cells.assign(side * side, Info::Terrain::terrain_land);

        race.id = 0x20000001;
        race.move_land = 5;
        race.move_water = 0;
        row.id = 0x20000050;
        row.impact_range = three_cells;
        row.effect_range = Info::Range::range_it;
        row.target[0] = 0x22;  // allies, standing

        // The start cell comes first because actor() returns the front unit. The other eight are
        // the allies, from 3 cells away ({12, 9}: 2 + 1) to 7 ({13, 14}: 3 + 4), so not all are
        // equally near.
        const cell_t cells[] = {start, {7, 8}, {12, 9}, {9, 13}, {14, 11}, {6, 11}, {10, 6}, {13, 14}, {11, 12}};
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            Logic::enemy_init_t init;
            init.key = static_cast<gameid::UNIT_ID>(0x30100000 + i);
            init.race = race.id;
            init.race_record = &race;
            init.flags = Logic::unit_flags::enemy;
            init.cell = cells[i];
            units.push_back(pre_shared::make_shared<Logic::enemy_t>(init));
        }
        if (actor().movement()[0] != 5) fail("the actor's move is not 5");
    }
    // The units go before the registry is cleared, and the roots are restored before the folder
    // they named is deleted. The error code overload keeps a failed removal from throwing out of
    // the destructor.
    ~world_t() {
        units.clear();
        Logic::clear_unit_registry();
        SetFileNameRoots(DefaultFileNameRoots());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Logic::unit_t& actor() { return *units.front(); }
    // The set is built over a one-element span of the member row, not over a temporary.
    Logic::skill_set_t skill() const { return Logic::skill_set_t(std::span<const Info::Active::activeinf_t>(&row, 1)); }
};

// Built on the first call, outside the timed loops, and shared by both benchmarks, so each must
// leave the actor on its start cell for the other.
world_t& world() {
    static world_t w;
    return w;
}

// Starts from the actor's current cell, so both benchmarks search the same area only while the
// actor stands on start between iterations.
Info::Range::walk_result_t search(world_t& w) {
    Info::Range::walk_range_traits_t rules(Info::Terrain::terrain_ref_t(&w.field), w.actor().walk_unit(),
                                           Info::Range::walk_normal, Logic::battle_walk_units());
    return Info::Range::search(w.actor().cell(), rules);
}

void BM_move_action_area(benchmark::State& state) {
    world_t& w = world();
    const Logic::skill_set_t skill = w.skill();
    std::size_t destinations = 0;
    for (auto _ : state) {
        const Info::Range::walk_result_t walk = search(w);
        Logic::move_action_area_t area;
        area.compute(walk, w.actor(), skill, 0, &w.field);
        destinations = area.destinations.size();
        benchmark::DoNotOptimize(area.choices.size());
    }
    // Forty is a floor, not the exact count: five orthogonal steps on an empty field span 61
    // cells, the start included. The cell test matters because an actor left elsewhere would move
    // the next search.
    if (destinations < 40 || w.actor().cell() != start) fail("the area did not visit the walk");
    state.counters["destinations"] = static_cast<double>(destinations);
}
BENCHMARK(BM_move_action_area);

// The bare walk: the search, and on each destination the actor placed and
// its aims laid out on the grid.
void BM_search_and_place_aims(benchmark::State& state) {
    world_t& w = world();
    // Looked up once before timing, so the loop pays for using the shape and not for finding it.
    const Info::Range::shape_t shape = Info::Range::shape_of(three_cells, Info::Range::dir_all);
    const Info::Range::grid_extent_t grid(w.field);
    for (auto _ : state) {
        const Info::Range::walk_result_t walk = search(w);
        std::vector<cell_t> aims;
        std::size_t placed = 0;
        const std::int32_t facing = w.actor().facing();
        for (const cell_t& d : walk.cells()) {
            // Moving the actor does not disturb the loop, since walk already holds its cells.
            w.actor().set_position(d, facing);
            aims.clear();
            for (const cell_t& o : shape.cells()) {
                const cell_t t{d.x + o.x, d.z + o.z};
                // With steps of one cell the actor stays within 5 to 15 on each axis and its aims
                // within 4 to 16, so on this 20-cell side the test costs time but drops nothing.
                if (grid.contains(t)) aims.push_back(t);
            }
            std::sort(aims.begin(), aims.end());
            placed += aims.size();
        }
        // Without this the next search would begin at the last destination and the measured area
        // would drift.
        w.actor().set_position(start, facing);
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(BM_search_and_place_aims);

}  // namespace

BENCHMARK_MAIN();
