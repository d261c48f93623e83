// Through the program's own start-up over the sample game: the sample
// battle begins, the stage's units are placed, and the first human's
// actions against the shards are resolved and carried out. The damage they
// deal is computed by later work, which says so once in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "battle/logic/action_input.h"
#include "battle/logic/active_computer.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/gauge_changes.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/stage_units_fixture.h"
#include "battle/system/system.h"
#include "battle_data/stage_recorder.h"
#include "data/skill_records.h"
#include "data/stage.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/unbuilt.h"
#include "script/host_battle.h"

namespace {

using ActiveStartupTest = DemoProgramTest;
namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;
using Logic::active_computer_t;
using Logic::cell_t;

constexpr gameid::SKILL_ID attack = 0x20000001;
constexpr gameid::SKILL_ID hailstones = 0x20000009;
constexpr gameid::RACE_ID shard = 0x20000201;

// The two shards of the sample stage stand on one row, two cells apart.
constexpr cell_t west_shard{1, 1}, east_shard{3, 1};

// What one resolution left behind, read from its computer.
struct resolved_t {
    bool ran = false;
    std::int32_t target_result = 0;
    bool finished = false;  // both phases ran on every record
    std::vector<std::pair<gameid::SKILL_ID, gameid::UNIT_ID>> extra;  // skill, user
    std::vector<gameid::UNIT_ID> extra_targets;
    std::vector<gameid::UNIT_ID> covering;
    std::vector<gameid::UNIT_ID> view_units;  // one per scattered hit
    std::size_t cells_hit = 0;                // of those, the empty cells
    std::shared_ptr<Logic::active_output_t> output;
};

resolved_t resolve(Logic::unit_t& actor, gameid::SKILL_ID skill, cell_t from, std::int32_t facing,
                   Logic::unit_t& target) {
    resolved_t out;
    actor.set_position(from, facing);
    const auto input = Logic::make_action_input(actor);
    if (!input->set_skill(Logic::make_skill_use(skill))) return out;
    input->set_target(target.cell());
    const auto output = Logic::run_active(*input, nullptr, 0);
    auto* computer = dynamic_cast<active_computer_t*>(output.get());
    if (!computer) return out;
    out.ran = true;
    out.output = output;
    if (const auto it = computer->works.find(target.key()); it != computer->works.end())
        out.target_result = it->second->result;
    out.finished = computer->acting->phase_a_pending == 0 && computer->acting->phase_b_pending == 0;
    for (const auto& [key, work] : computer->works)
        out.finished = out.finished && work->phase_a_pending == 0 && work->phase_b_pending == 0;
    for (const auto& row : computer->skills.extra()) {
        out.extra.emplace_back(row.record.id, row.user_key);
        out.extra_targets.push_back(row.target_key);
    }
    out.covering.assign(computer->covering_units.begin(), computer->covering_units.end());
    if (const auto* views = computer->pending_view_records()) {
        for (const auto& view : *views) {
            out.view_units.push_back(view.unit_key);
            if (view.unit_key == 1) ++out.cells_hit;
        }
    }
    return out;
}

struct active_probe_t final : null_input_service_t {
    bool looked = false, started = false, placed = false, aborted = false;
    gameid::UNIT_ID human_key = 0, west_key = 0, east_key = 0;
    float endured_life = 0.0f;
    resolved_t strike, hail, covered;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        started = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
        if (!started || !Battle::current_system()) return;
        (void)Battle::current_system()->terrain().prepare();

        battle_data_test::recording_receiver_t receiver;
        battle_data_test::scripted_tester_t tester;
        orvik::Info::Stage::load_stage(1, 0, true)->run(receiver, tester, u"initialize.");
        battle_test::stage_units_t stage = battle_test::make_stage_units(receiver.placed);
        const std::shared_ptr<Logic::human_t> first = stage.first_human;
        std::shared_ptr<Logic::unit_t> west, east;
        for (const auto& enemy : stage.enemies) {
            if (enemy->race() == shard && enemy->cell() == west_shard) west = enemy;
            if (enemy->race() == shard && enemy->cell() == east_shard) east = enemy;
        }
        if (first && west && east) {
            placed = true;
            human_key = first->key();
            west_key = west->key();
            east_key = east->key();
            // From the cell south of the west shard: its default attack,
            // then the hail over the shard's cell and the four beside it.
            strike = resolve(*first, attack, {1, 2}, 0, *west);
            // A defeating loss on the human's record of that action: its
            // endurance keeps it standing.
            if (auto* computer = dynamic_cast<active_computer_t*>(strike.output.get())) {
                first->set_life(3.0f);
                (void)computer->acting->change_gauge(Logic::life_gauge, Logic::gauge_lower, nullptr, false, false,
                                                     false, false, -10.0f);
                endured_life = first->life();
            }
            hail = resolve(*first, hailstones, {1, 2}, 0, *west);
            // From between the shards, facing east: the west shard stands
            // on the line behind the attacker and covers the east one.
            covered = resolve(*first, attack, {2, 1}, 1, *east);
        }
        strike.output.reset();
        hail.output.reset();
        covered.output.reset();
        stage.held.clear();
        Logic::clear_unit_registry();
        aborted = script_api::BTL_Abort();
    }
};

std::size_t occurrences(const std::u16string& text, const std::u16string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::u16string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

TEST_F(ActiveStartupTest, TheFirstHumansAttacksOnTheShardsAreResolved) {
    orvik::unbuilt::forget_reports();
    olib_test::log_capture_t log;
    const auto probe = RunProgramWithProbe<active_probe_t>();
    ASSERT_TRUE(probe->looked);
    ASSERT_TRUE(probe->started);
    ASSERT_TRUE(probe->placed);

    // The attack reaches the shard and decides its result; the shard's sure
    // counter answers with its default attack aimed back at the human.
    const resolved_t& strike = probe->strike;
    ASSERT_TRUE(strike.ran);
    EXPECT_NE(strike.target_result, 0);
    EXPECT_TRUE(strike.finished);
    EXPECT_EQ(strike.extra, (std::vector<std::pair<gameid::SKILL_ID, gameid::UNIT_ID>>{{attack, probe->west_key}}));
    EXPECT_EQ(strike.extra_targets, std::vector<gameid::UNIT_ID>{probe->human_key});
    EXPECT_TRUE(strike.covering.empty());
    EXPECT_EQ(probe->endured_life, 1.0f) << "3 life, losing 10, with the first human's endurance";

    // The hail's five hits fall on the shard or on the empty cells around
    // it; the shard is struck when any fell on it, else missed.
    const resolved_t& hail = probe->hail;
    ASSERT_TRUE(hail.ran);
    EXPECT_TRUE(hail.finished);
    ASSERT_EQ(hail.view_units.size(), 5u);
    const auto on_shard =
        static_cast<std::size_t>(std::count(hail.view_units.begin(), hail.view_units.end(), probe->west_key));
    EXPECT_EQ(on_shard + hail.cells_hit, 5u);
    EXPECT_EQ(hail.target_result, on_shard > 0 ? 2 : -1);

    // Covered by the west shard, the east one is missed.
    const resolved_t& covered = probe->covered;
    ASSERT_TRUE(covered.ran);
    EXPECT_LT(covered.target_result, 0);
    EXPECT_EQ(covered.covering, std::vector<gameid::UNIT_ID>{probe->west_key});
    EXPECT_TRUE(covered.finished);

    // Every attack reached the damage computation, which is built.
    EXPECT_EQ(occurrences(log.debug_text(), u"Not built yet: compute_damage."), 0u);
    EXPECT_TRUE(probe->aborted);
}
