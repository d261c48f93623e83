#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "data/range_shapes.h"
#include "data/skill_records.h"
#include "graphics/program_start.h"
#include "olib/shell_services.h"
#include "program/program_services.h"

namespace {

using RangeShapesStartupTest = DemoProgramTest;
using orvik::Info::Range::cell_t;
using cells_t = std::vector<cell_t>;

// The sample battle's default attack.
constexpr gameid::SKILL_ID default_attack = 0x20000001;

// What the running program's range table answered for the default attack,
// taken at the first input poll of the frame tick, when the start-up has
// mounted the sample game's data.
struct range_probe_t final : null_input_service_t {
    bool looked = false;
    bool skill_found = false;
    orvik::Info::RANGE_ID impact = 0, effect = 0;
    cells_t impact_shape, effect_shape, aimed_from_corner, hit_around_target;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        using namespace orvik::Info::Range;
        const auto rows = orvik::Info::Active::find_activeinf(default_attack);
        skill_found = !rows.empty();
        if (!skill_found) return;
        // Copied out of the packed record before use.
        impact = rows.front().impact_range;
        effect = rows.front().effect_range;
        impact_shape = shape_of(impact, dir_all).cells();
        effect_shape = shape_of(effect, dir_all).cells();

        impact_rangeinf_ex aim({8, 6}, {0, 0}, 1);
        aim.set_range(impact);
        aimed_from_corner = aim.cells();
        effect_rangeinf_ex hit({8, 6}, {0, 0}, 1, effect, 0);
        hit.set_origin({1, 0});
        hit_around_target = hit.cells();
    }
};

}  // namespace

// The program's start-up mounts the sample game's data: the range table
// loads "btRange" from it on first use, and the default attack reaches the
// four cells beside its user (no default gives that shape) and hits only
// the cell it is aimed at.
TEST_F(RangeShapesStartupTest, TheSampleSkillsReachTheCellsBesideTheirUser) {
    orvik::Info::Range::drop_table();
    orvik::Info::Active::active_table().set_needs_load();
    const auto probe = RunProgramWithProbe<range_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->skill_found);

    EXPECT_EQ(probe->impact, orvik::Info::Range::range_near);
    EXPECT_EQ(probe->effect, orvik::Info::Range::range_it);
    EXPECT_EQ(probe->impact_shape, (cells_t{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(probe->effect_shape, (cells_t{{0, 0}}));
    EXPECT_EQ(probe->aimed_from_corner, (cells_t{{1, 0}, {0, 1}}));
    EXPECT_EQ(probe->hit_around_target, (cells_t{{1, 0}}));

    orvik::Info::Range::drop_table();
    orvik::Info::Active::active_table().set_needs_load();
}
