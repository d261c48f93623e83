#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "data/unit_records.h"
#include "data/walk_range.h"
#include "graphics/program_start.h"
#include "olib/shell_services.h"
#include "program/program_services.h"

namespace {

using WalkRangeStartupTest = DemoProgramTest;
using namespace orvik::Info::Range;
using namespace orvik::Info::Terrain;
using orvik::Info::Passive::EFFICACY_ID;
using cells_t = std::vector<grid_cell_t>;
namespace Range = orvik::Info::Range;

constexpr std::int32_t sample_field = 1;
constexpr gameid::RACE_ID first_human = 1;

// A battle unit of the test's own.
struct unit_t final : walk_unit_i {
    unit_t(grid_cell_t at, orvik::Data::walk_profile p, bool flies = false) : at(at), profile(p), flies(flies) {}
    grid_cell_t cell() const override { return at; }
    std::int32_t side() const override { return 0; }
    std::uint8_t hostility_flags() const override { return 0; }
    bool is_down() const override { return false; }
    bool is_at(const grid_cell_t& c) const override { return c == at; }
    bool shares_cell_with(const walk_unit_i&) const override { return false; }
    const orvik::Data::walk_profile& walk_profile() override { return profile; }
    bool has_efficacy(EFFICACY_ID e) override { return flies && e == EFFICACY_ID::flies; }

    grid_cell_t at;
    orvik::Data::walk_profile profile;
    bool flies;
};

// The battle's registry as the battle system will install it: here three
// player units on the sample field.
struct units_t final : walk_units_service_t {
    unit_t walker{{0, 3}, {3, 0, 1, 1}};
    unit_t swimmer{{2, 0}, {0, 4, 1, 1}};
    unit_t flier{{3, 4}, {3, 3, 1, 1}, true};
    std::vector<walk_unit_i*> all_units() override { return {&walker, &swimmer, &flier}; }
    std::vector<walk_unit_i*> units_with_efficacy(EFFICACY_ID e) override {
        std::vector<walk_unit_i*> out;
        for (walk_unit_i* u : all_units())
            if (u->has_efficacy(e)) out.push_back(u);
        return out;
    }
    bool any_unit_at(const grid_cell_t& c) override {
        const auto units = all_units();
        return std::any_of(units.begin(), units.end(), [&](walk_unit_i* u) { return u->is_at(c); });
    }
    bool player_unit_at(const grid_cell_t& c) override { return any_unit_at(c); }
    bool enemy_unit_at(const grid_cell_t&) override { return false; }
};

// What the running program answered at the first input poll of the frame
// tick, once the start-up has mounted the sample game's data and installed
// every service: the sample field is prepared as a battle set-up would, and
// each unit's range is searched over its surface.
struct walk_probe_t final : null_input_service_t {
    explicit walk_probe_t(units_t& units) : units(units) {}

    bool looked = false;
    bool prepared = false;
    std::shared_ptr<walk_mesh_i> mesh;
    walk_result_t walked, swum, flown;
    std::vector<TERRAIN_ID> walked_kinds;
    bool human_stands_on_land = false, human_stands_on_hole = true;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        auto [terrain, walk_mesh] = select_terrain(sample_field);
        if (terrain.is_default() || &current_terrain() != terrain.get()) return;
        prepared = true;
        mesh = walk_mesh;
        // The rules reach the battle's registry through its join.
        Range::walk_range_traits_t walker(terrain, units.walker, walk_normal);
        walked = search(units.walker.cell(), walker);
        for (const grid_cell_t& c : walked.cells()) walked_kinds.push_back(terrain->cell_at(c));
        Range::walk_range_traits_t swimmer(terrain, units.swimmer, walk_normal);
        swum = search(units.swimmer.cell(), swimmer);
        Range::walk_range_traits_t flier(terrain, units.flier, walk_normal);
        flown = search(units.flier.cell(), flier);
        if (const orvik::Info::raceinf_t* race = orvik::Info::find_raceinf(first_human)) {
            human_stands_on_land = can_stand_on(terrain, *race, {1, 1});
            human_stands_on_hole = can_stand_on(terrain, *race, {4, 0});
        }
    }

    units_t& units;
};

}  // namespace

// The sample field is 6 by 6: a river down column 2 with a bridge at (2, 3),
// a fly-only pit at (4, 4) and a hole over (4..5, 0..1).
TEST_F(WalkRangeStartupTest, UnitsWalkTheSampleField) {
    drop_terrain_table();
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto units = std::make_shared<units_t>();
    const auto probe = std::make_shared<walk_probe_t>(*units);
    InputService.install(probe);
    WalkUnitsService.install(units);
    shell::shell_options_t options;
    options.frames = 2;
    EXPECT_EQ(shell::ShellMain(options), 0);
    WalkUnitsService.uninstall();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->prepared) << "the sample field was not prepared";

    // Land 3 from (0, 3): over the bridge, never into the river.
    EXPECT_FALSE(probe->walked_kinds.empty());
    for (TERRAIN_ID kind : probe->walked_kinds) EXPECT_TRUE(kind == terrain_land || kind == terrain_bridge) << kind;
    EXPECT_EQ(probe->walked.route({3, 3}), (cells_t{{3, 3}, {2, 3}, {1, 3}, {0, 3}}));
    EXPECT_FALSE(probe->walked.reached.count({2, 2})) << "a river cell";

    // Water 4 from (2, 0): down the river and over the bridge, four steps.
    EXPECT_EQ(probe->swum.cells(), (cells_t{{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}));

    // A flier from (3, 4) reaches the pit and the river, but not the hole.
    const cells_t flown = probe->flown.cells();
    EXPECT_TRUE(std::binary_search(flown.begin(), flown.end(), grid_cell_t{4, 4}));
    EXPECT_FALSE(std::binary_search(flown.begin(), flown.end(), grid_cell_t{4, 1}));
    EXPECT_TRUE(std::binary_search(flown.begin(), flown.end(), grid_cell_t{2, 4})) << "over the river";

    EXPECT_TRUE(probe->human_stands_on_land);
    EXPECT_FALSE(probe->human_stands_on_hole);
    drop_terrain_table();
}
