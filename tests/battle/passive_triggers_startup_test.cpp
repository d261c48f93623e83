// Through the program's own start-up over the sample game: the first human
// of the sample stage, given an after-action passive of the test's own
// (sure at its second chance), heals itself and queues its reaction. The
// passive joins the sample's passives in a table file of the test, so the
// sample game itself is left as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_computer.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/stage_units_fixture.h"
#include "battle/system/system.h"
#include "battle_data/stage_recorder.h"
#include "data/skill_records.h"
#include "data/stage.h"
#include "files/fld_table.h"
#include "script/host_battle.h"

namespace {

using PassiveTriggersStartupTest = DemoProgramTest;
namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;
namespace Passive = orvik::Info::Passive;

constexpr gameid::SKILL_ID heal = 0x20000003;    // the sample's heal, aimed at the user itself
constexpr gameid::SKILL_ID answer = 0x20000007;  // the reaction the fixture passive offers

// Where the program looks for loose files; set by the test before the run.
std::filesystem::path program_folder;

std::filesystem::path passive_file() { return program_folder / "data" / "btPassive.dat"; }

// The sample's passives as the program read them, and one more: every human
// character answers its own action with `answer` (second chance 1.0).
void add_fixture_passive() {
    std::vector<Passive::passiveinf_t> rows(Passive::passive_table().begin(), Passive::passive_table().end());
    Passive::passiveinf_t row{};
    row.owner = Passive::owners::every_human;
    row.efficacy = Passive::EFFICACY_ID::trigger_after_action;
    row.value = 0.0;
    row.value2 = 1.0;
    row.a = static_cast<std::int32_t>(answer);
    row.d = -2;
    rows.push_back(row);
    const std::vector<std::uint8_t> bytes =
        orvik::FLD::make_file(1, sizeof(Passive::passiveinf_t), rows.data(), static_cast<std::uint32_t>(rows.size()));
    std::filesystem::create_directories(passive_file().parent_path());
    std::ofstream out(passive_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Passive::passive_table().set_needs_load();
}

void drop_fixture_passive() {
    std::error_code ignored;
    std::filesystem::remove(passive_file(), ignored);
    Passive::passive_table().set_needs_load();
}

struct after_action_probe_t final : null_input_service_t {
    bool looked = false, started = false, placed = false, resolved = false, aborted = false;
    bool table_has_row = false;
    gameid::UNIT_ID human_key = 0;
    std::uint8_t affected = 0;
    // Of each queued reaction: the skill, the acting and the target unit's
    // keys and the order key.
    struct reaction_t {
        gameid::SKILL_ID skill = 0;
        gameid::UNIT_ID unit = 0, target = 0;
        std::int32_t order_key = 0;
    };
    std::vector<reaction_t> queued;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        add_fixture_passive();
        for (const Passive::passiveinf_t& row : Passive::find_by_owner(Passive::owners::every_human))
            if (row.efficacy == Passive::EFFICACY_ID::trigger_after_action) table_has_row = true;
        started = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
        if (started && Battle::current_system()) {
            (void)Battle::current_system()->terrain().prepare();
            battle_data_test::recording_receiver_t receiver;
            battle_data_test::scripted_tester_t tester;
            orvik::Info::Stage::load_stage(1, 0, true)->run(receiver, tester, u"initialize.");
            battle_test::stage_units_t stage = battle_test::make_stage_units(receiver.placed);
            if (const auto human = stage.first_human) {
                placed = true;
                human_key = human->key();
                const auto action = Logic::make_action_input(*human);
                if (action->set_skill(Logic::make_skill_use(heal))) {
                    action->set_target(human->cell());
                    const auto flow = std::make_shared<Logic::flow_shared_t>();
                    const auto output = Logic::run_active(*action, flow, 0);
                    if (const auto* c = dynamic_cast<const Logic::active_computer_t*>(output.get())) {
                        resolved = true;
                        affected = c->acting->affected;
                    }
                    while (auto entry = flow->pop_scripted()) {
                        const auto unit = entry->unit.lock();
                        const auto target = entry->target_unit.lock();
                        queued.push_back({entry->skill, unit ? unit->key() : 0, target ? target->key() : 0,
                                          entry->order_key});
                    }
                }
            }
            stage.held.clear();
            Logic::clear_unit_registry();
            aborted = script_api::BTL_Abort();
        }
        drop_fixture_passive();
    }
};

}  // namespace

TEST_F(PassiveTriggersStartupTest, TheFirstHumanAnswersItsOwnHealWithItsAfterActionPassive) {
    program_folder = program_;
    const auto probe = RunProgramWithProbe<after_action_probe_t>();
    drop_fixture_passive();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->table_has_row) << "the fixture passive did not reach the loaded table";
    ASSERT_TRUE(probe->started);
    ASSERT_TRUE(probe->placed);
    ASSERT_TRUE(probe->resolved);
    EXPECT_EQ(probe->affected, 1) << "the heal reaches the human itself";
    ASSERT_EQ(probe->queued.size(), 1u);
    const auto& reaction = probe->queued[0];
    EXPECT_EQ(reaction.skill, answer);
    EXPECT_EQ(reaction.unit, probe->human_key);
    EXPECT_EQ(reaction.target, probe->human_key);
    EXPECT_EQ(reaction.order_key, 4);
    EXPECT_TRUE(probe->aborted);
}
