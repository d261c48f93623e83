// Through the program's own start-up over the sample game: the first
// human's default attack on a shard of the sample stage is carried out
// (mode 0) and does damage; a shard brought low falls to it, and the
// defeat pays money from the shard's level record and "Karuma" from the
// stage's values, both through the battle the start-up installed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/demo_program_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_computer.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/stage_units_fixture.h"
#include "battle/system/system.h"
#include "battle_data/stage_recorder.h"
#include "data/money_and_difficulty.h"
#include "data/stage.h"
#include "olib/log_capture.h"
#include "olib/unbuilt.h"
#include "platform/text.h"
#include "script/host_battle.h"

namespace {

using CostsRewardsStartupTest = DemoProgramTest;
namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;
using Logic::active_computer_t;
using Logic::cell_t;

constexpr gameid::SKILL_ID attack = 0x20000001;
constexpr gameid::RACE_ID shard = 0x20000201;
// Race alone could match several enemies of the stage, so the target is picked by race and cell
// together.
constexpr cell_t west_shard{1, 1};
// Attempts allowed for a hit or a fall: a shard may evade.
constexpr int attempts = 30;

// The first human attacks the shard from the cell south of it.
std::shared_ptr<Logic::active_output_t> strike(Logic::human_t& human, Logic::unit_t& target) {
    // The standing cell is fixed, not worked out from the target: it suits a target on west_shard,
    // {1, 1}, one cell away.
    human.set_position({1, 2}, 0);
    // Life goes back to its maximum before each attack, so an earlier attempt cannot leave the
    // human weakened for this one.
    human.set_life(human.status()[0]);
    const auto input = Logic::make_action_input(human);
    // A refused skill gives null; the callers' dynamic_cast of null is null again, which ends
    // their loop with nothing recorded.
    if (!input->set_skill(Logic::make_skill_use(attack))) return nullptr;
    input->set_target(target.cell());
    return Logic::run_active(*input, nullptr, 0);
}

// Plays the whole scenario inside one poll of the running program and copies the outcome into
// plain fields, because the units and the battle are gone by the time the test reads them.
struct rewards_probe_t final : null_input_service_t {
    bool looked = false, started = false, placed = false, aborted = false;
    bool hit = false, fell = false;
    float life_before = 0.0f, life_after = 0.0f;
    std::int32_t money_before = 0, money_after = 0;
    std::int32_t money_change = 0, money_gain = 0;
    // The two start out different, so the comparison in the test fails if no "Karuma" entry was
    // found for the shard.
    std::int32_t karuma_earned = -1, karuma_expected = 0;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        // Later polls only begin the input step; the scenario runs once.
        if (looked) return;
        looked = true;
        started = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
        Battle::system_t* system = Battle::current_system();
        // Leaving here keeps placed false, and the test stops at its first unmet assertion.
        if (!started || !system) return;
        (void)system->terrain().prepare();

        battle_data_test::recording_receiver_t receiver;
        battle_data_test::scripted_tester_t tester;
        // The stage's script runs against a recording receiver, so its placements come back as
        // data from which the units are built.
        orvik::Info::Stage::load_stage(1, 0, true)->run(receiver, tester, u"initialize.");
        battle_test::stage_units_t stage = battle_test::make_stage_units(receiver.placed);
        std::shared_ptr<Logic::enemy_t> west;
        for (const auto& enemy : stage.enemies)
            if (enemy->race() == shard && enemy->cell() == west_shard) west = enemy;
        if (stage.first_human && west) {
            placed = true;
            Logic::human_t& human = *stage.first_human;
            // The attack as it stands: the shard loses life when it is hit.
            for (int i = 0; i < attempts && !hit; ++i) {
                // Full life before each blow makes life_before and life_after measure a single
                // attack.
                west->set_life(west->status()[0]);
                life_before = west->life();
                const auto output = strike(human, *west);
                auto* computer = dynamic_cast<active_computer_t*>(output.get());
                if (!computer) break;
                const auto it = computer->works.find(west->key());
                // A unit without a work record, or with a result of 0 or below, counts as not hit,
                // and the loop tries again.
                hit = it != computer->works.end() && it->second->result > 0;
                life_after = west->life();
            }
            // Brought low, the shard falls to the attack.
            money_before = orvik::Data::money();
            for (int i = 0; i < attempts && !fell; ++i) {
                // A positive damage amount is never below 1, so one damaging hit is enough to
                // bring down a shard with 1 life.
                west->set_life(1.0f);
                const auto output = strike(human, *west);
                auto* computer = dynamic_cast<active_computer_t*>(output.get());
                if (!computer) break;
                fell = west->down_state() != 0;
                if (fell && computer->rewards) {
                    // The change is what the purse really took, while the gain is the amount
                    // offered before the cap.
                    money_change = computer->rewards->money_change;
                    money_gain = computer->rewards->money_gain;
                    if (const auto k = computer->rewards->karuma_by_unit.find(west->key());
                        k != computer->rewards->karuma_by_unit.end())
                        karuma_earned = k->second;
                }
            }
            // The purse is compared over the whole loop, so the test's sum also demands that
            // attempts without a fall pay nothing.
            money_after = orvik::Data::money();
            const auto values = system->stage_record();
            const std::int32_t group = west->reward_group();
            // Group 0 takes the small value, group 1 the large one, and any other group the boss
            // value.
            karuma_expected = group == 0 ? values.small_zako : group == 1 ? values.large_zako : values.boss;
        }
        stage.held.clear();
        // The unit registry is shared state that outlives this function, so it is emptied before
        // the battle is aborted.
        Logic::clear_unit_registry();
        aborted = script_api::BTL_Abort();
    }
};

}  // namespace

TEST_F(CostsRewardsStartupTest, TheFirstHumansAttackDamagesAShardAndItsFallPays) {
    orvik::unbuilt::forget_reports();
    olib_test::log_capture_t log;
    const auto probe = RunProgramWithProbe<rewards_probe_t>();
    // The assertions follow the order of the scenario: each one shows that the fields checked
    // after it were really written.
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->started);
    ASSERT_TRUE(probe->placed);

    ASSERT_TRUE(probe->hit) << "no hit in " << attempts << " attacks";
    EXPECT_LT(probe->life_after, probe->life_before);

    ASSERT_TRUE(probe->fell) << "no fall in " << attempts << " attacks";
    EXPECT_GT(probe->money_gain, 0);
    EXPECT_GT(probe->money_change, 0);
    EXPECT_EQ(probe->money_after, probe->money_before + probe->money_change);
    EXPECT_GT(probe->karuma_expected, 0);
    EXPECT_EQ(probe->karuma_earned, probe->karuma_expected) << "the stage's value for the shard's group";

    const std::string text = platform::text::utf16_to_utf8(log.debug_text());
    EXPECT_EQ(text.find("Unknown efficacy"), std::string::npos);
    // Finding one of these texts in the log fails the test and prints the text, so the damage and
    // the rewards must have come about without such a report.
    for (const char* step : {"compute_defeat.", "compute_damage.", "compute_restore.", "compute_condition.",
                             "compute_cure.", "compute_condition_tick.", "compute_steal.", "charge_costs",
                             "grant_rewards", "Service not installed: battle rewards"})
        EXPECT_EQ(text.find(step), std::string::npos) << step;
    EXPECT_TRUE(probe->aborted);
}
