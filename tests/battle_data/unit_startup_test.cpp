#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "data/skill_records.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_passives.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "graphics/program_start.h"
#include "olib/shell_services.h"
#include "program/program_services.h"

namespace {

using UnitStartupTest = DemoProgramTest;

constexpr gameid::RACE_ID first_human = 1;
constexpr std::int32_t wanted_level = 3;

// What the running program's unit model answered, taken at the first input
// poll of the frame tick, when the start-up has mounted the sample game's
// data and installed every service.
struct unit_probe_t final : null_input_service_t {
    bool looked = false;
    bool human_found = false;
    std::int32_t level = 0, skill_level = 0, raw_level = 0, experience = -1;
    orvik::Data::level_change_t change;
    // The first active record of each usable skill, and of each mastery row
    // of the race whose band holds the skill level.
    std::vector<const orvik::Info::Active::activeinf_t*> usable, mastery_rows;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        using namespace orvik::Data;
        const std::shared_ptr<human_t> human = find_human(first_human);
        human_found = human != nullptr;
        if (!human) return;
        change = set_experience(*human, static_cast<std::int32_t>(exp_start(wanted_level)));
        level = human->level_state.level.value;
        skill_level = human->level_state.skill_level.value;
        raw_level = human->level_state.raw_level.value;
        experience = human->level_state.experience;
        for (const mastered_active_t& s : human->get_skills()) usable.push_back(s.first);
        if (const auto* master = orvik::Info::find_masterinf(first_human)) {
            for (const auto& slot : master->skills) {
                if (slot.skill == 0 || slot.rate <= 0) continue;
                if (slot.min_level <= skill_level && skill_level < slot.level_limit) {
                    mastery_rows.push_back(orvik::Info::Active::find_activeinf(slot.skill).data());
                }
            }
        }
    }
};

// The tables are process-wide: whatever an earlier test in this process
// read, the program's run reads the sample game's files, and the humans it
// makes leave with it.
void reset_units() {
    using namespace orvik::Info;
    race_table().set_needs_load();
    master_table().set_needs_load();
    level_table().set_needs_load();
    Active::active_table().set_needs_load();
    Passive::passive_table().set_needs_load();
    orvik::Data::human_table().clear();
    orvik::Data::mark_humans_dirty();
    orvik::Data::empty_the_trash();
}

}  // namespace

// The program's start-up installs the unit model over the sample game's
// data: the first playable character exists, setting its experience to the
// start of level 3 raises all three levels there, and its usable skills are
// its race's mastery rows whose band holds level 3, in the table's order.
TEST_F(UnitStartupTest, TheSampleHumanLevelsUpAndUsesItsMasteryRows) {
    reset_units();
    const auto probe = RunProgramWithProbe<unit_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->human_found);

    EXPECT_EQ(probe->raw_level, wanted_level);
    EXPECT_EQ(probe->skill_level, wanted_level);
    EXPECT_EQ(probe->level, wanted_level);
    EXPECT_EQ(probe->change, (orvik::Data::level_change_t {2, 2, 2, 2, 2}));
    ASSERT_FALSE(probe->mastery_rows.empty());
    // The sample race learns a second skill at level 3: both are usable now.
    EXPECT_GE(probe->mastery_rows.size(), 2u);
    EXPECT_EQ(probe->usable, probe->mastery_rows);
    for (const auto* row : probe->usable) EXPECT_NE(row, nullptr);
    reset_units();
}
