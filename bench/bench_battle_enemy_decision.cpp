// One enemy's decision on an open 24 x 24 field with 12 player units out
// of its reach (so it walks: the first decision, both candidate sets, the
// default action and the last resort are all tried), against the movement
// search with the basic attack's overlay run once per player unit and once
// for the enemy, in the same run. The goal is at most 2 times the searches.
// The enemy is put back on its cell after each decision.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/flow/enemy_turn.h"
#include "battle/flow/flow_control.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "data/range_shapes.h"
#include "data/skill_records.h"
#include "data/terrain.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "files/binvalue_json.h"
#include "files/file_names.h"
#include "files/fld_table.h"
#include "olib/pre_shared.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using Logic::cell_t;

constexpr std::int32_t side = 24;
constexpr cell_t start{2, 12};
constexpr gameid::RACE_ID foe_race = 0x21000001;
constexpr gameid::RACE_ID hero_race = 1;
constexpr gameid::SKILL_ID strike = 0x20000010;  // the cell beside the user
constexpr gameid::SKILL_ID burst = 0x20000011;   // the same with the cross around the aim
constexpr Info::RANGE_ID cross_range = 0x32100002;
constexpr Info::RANGE_ID plus_range = 0x32100003;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_battle_enemy_decision: %s\n", what);
    std::exit(1);
}

template <typename R>
R zero() {
    R r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// The enemy turn with its pushes noted instead of made: the bench has no
// machine to play the motions.
class bench_turn_t final : public Battle::compute_enemy_state_t {
public:
    bench_turn_t(const std::shared_ptr<bench_turn_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                 const Any::any_t& argument)
        : Battle::compute_enemy_state_t(self, std::move(bridge), argument) {}
    void push_state(UI::EVENT event, const Any::any_t&) override {
        last_event = static_cast<std::int32_t>(event);
        ++pushes;
    }
    std::int32_t last_event = 0;
    std::size_t pushes = 0;
};

struct world_t {
    std::filesystem::path folder;
    Info::Terrain::terraininf_t field;
    std::vector<std::shared_ptr<Logic::unit_t>> units;
    std::shared_ptr<Logic::enemy_t> foe;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<bench_turn_t> turn;

    void write(const std::string& table, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(folder / "data" / (table + ".dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    template <typename R>
    void write_records(const std::string& table, const std::vector<R>& records) {
        write(table, FLD::make_file(1, sizeof(R), records.data(), static_cast<std::uint32_t>(records.size())));
    }

    world_t() {
        // The record tables, read from a program folder of the bench's own.
        folder = std::filesystem::temp_directory_path() /
                 ("bench_enemy_decision_" + std::to_string(static_cast<long long>(::getpid())));
        std::filesystem::create_directories(folder / "data");
        write("btRange", binvalue::json_to_document(nlohmann::json::parse(
                             R"({"839909378": [[0, -1, -1, 0, 1, 0, 0, 1], 1],
                                 "839909379": [[0, -1, -1, 0, 0, 0, 1, 0, 0, 1], 1]})")));
        std::vector<Info::raceinf_t> races;
        for (const gameid::RACE_ID id : {hero_race, foe_race}) {
            auto r = zero<Info::raceinf_t>();
            r.id = id;
            r.move_land = 4;
            r.move_water = 1;
            r.jump = 2;
            r.param_base[0] = 100.0f;
            r.param_base[1] = 20.0f;
            for (float& m : r.param_mul) m = 1.0f;
            races.push_back(r);
        }
        write_records("btRace", races);
        std::vector<Info::Active::activeinf_t> actives;
        for (const auto& [id, effect] : std::map<gameid::SKILL_ID, Info::RANGE_ID>{{strike, Info::Range::range_it},
                                                                                 {burst, plus_range}}) {
            auto a = zero<Info::Active::activeinf_t>();
            a.id = id;
            a.impact_range = cross_range;
            a.effect_range = effect;
            a.efficacy = Info::Active::EFFICACY_ID::damage;
            a.target[0] = a.target[2] = 0x24;  // standing units of the other side
            actives.push_back(a);
        }
        write_records("btActive", actives);
        auto master = zero<Info::Master::masterinf_t>();
        master.id = foe_race;
        master.default_skill = strike;
        master.default_rate = 100.0f;
        master.skills[0] = {burst, 0, 0x7fff, 100};
        write_records("btMaster", std::vector<Info::Master::masterinf_t>{master});
        write_records("btPassive", std::vector<Info::Passive::passiveinf_t>{});
        write("btConfig", binvalue::json_to_document(nlohmann::json::parse(R"({"0": {}})")));
        InitFileNameTables(u"MorwickWorks\\halvorine_1_trial", u"", true);
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = folder;
        SetFileNameRoots(roots);
        Info::Range::drop_table();
        Info::race_table().set_needs_load();
        Info::Active::active_table().set_needs_load();
        Info::master_table().set_needs_load();
        Info::Passive::passive_table().set_needs_load();

        field.width = field.height = side;
        field.cells.assign(side * side, Info::Terrain::terrain_land);

        // Twelve heroes on the far side, beyond one walk and strike.
        for (std::int32_t i = 0; i < 12; ++i) {
            Logic::human_init_t init;
            init.persistent = pre_shared::make_shared<Data::human_t>(hero_race);
            init.key = static_cast<gameid::UNIT_ID>(hero_race);
            init.race = hero_race;
            init.cell = {14 + (i % 4) * 3, 3 + (i / 4) * 8};
            units.push_back(pre_shared::make_shared<Logic::human_t>(init));
        }
        foe = pre_shared::make_shared<Logic::enemy_t>(Logic::make_enemy_init(foe_race, 1, start, 0));
        units.push_back(foe);
        if (foe->movement()[0] != 4) fail("the enemy's move is not 4");
        if (foe->normal_attack().empty()) fail("the enemy has no normal attack");

        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        Battle::flow_control_state_t::param_t<Logic::enemy_t> param;
        param.unit = foe;
        turn = pre_shared::make_shared<bench_turn_t>(
            std::weak_ptr<UI::bridge_i>(bridge), Battle::make_event_argument(input_info::device::key, Any::any_t(param)));
    }
    ~world_t() {
        turn.reset();
        foe.reset();
        units.clear();
        Logic::clear_unit_registry();
        SetFileNameRoots(DefaultFileNameRoots());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

world_t& world() {
    static world_t w;
    return w;
}

void BM_enemy_decision(benchmark::State& state) {
    world_t& w = world();
    const Any::any_t parameter = Battle::make_event_argument(input_info::device::key, Any::any_t());
    const std::int32_t facing = w.foe->facing();
    for (auto _ : state) {
        if (!w.turn->decide_action(*w.foe, parameter, w.field, {})) fail("the enemy decided nothing");
        w.foe->set_position(start, facing);
        w.foe->drop_turn_tallies();
    }
    if (w.turn->last_event != 110) fail("the decision was not a walk");
}
BENCHMARK(BM_enemy_decision)->Unit(benchmark::kMicrosecond);

// The searches: the movement search and the basic attack's overlay of each
// player unit and of the enemy.
void BM_walk_range_searches(benchmark::State& state) {
    world_t& w = world();
    std::size_t cells = 0;
    for (auto _ : state) {
        cells = 0;
        for (const auto& unit : w.units) cells += Logic::walk_range(*unit, &w.field).origin_cells.size();
        benchmark::DoNotOptimize(cells);
    }
    if (cells < 13 * 20) fail("the searches found too few cells");
}
BENCHMARK(BM_walk_range_searches)->Unit(benchmark::kMicrosecond);

// Prints each run as the console does and, at the end, the ratio of the
// decision to the searches.
class ratio_reporter_t : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto decision = seconds_.find("BM_enemy_decision");
        const auto searches = seconds_.find("BM_walk_range_searches");
        if (decision == seconds_.end() || searches == seconds_.end() || searches->second <= 0.0) return;
        std::printf("decision %.1f us, searches %.1f us, ratio %.2f (goal at most 2)\n", decision->second,
                    searches->second, decision->second / searches->second);
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter_t reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
