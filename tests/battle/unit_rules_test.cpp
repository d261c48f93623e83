#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/logic/unit.h"
#include "battle/system/system.h"
#include "battle/battle_unit_fixture.h"
#include "data/stock_items.h"
#include "script/script_vars.h"

namespace {

using namespace battle_unit_test;
namespace flags = Info::Active::flags;
using Logic::skill_cost_t;
namespace reason = Logic::reason;

constexpr gameid::RACE_ID human_race = 3;
constexpr gameid::RACE_ID human_race_2 = 4;
constexpr gameid::RACE_ID valet_race = 0x20000101;
constexpr gameid::RACE_ID enemy_race = 0x20000201;
constexpr gameid::RACE_ID boss_race = 0x20000202;

// Passive owners that hand one efficacy to a race.
constexpr gameid::RACE_ID race_no_move = 0x20000301;      // 21
constexpr gameid::RACE_ID race_no_flagged = 0x20000302;   // 22
constexpr gameid::RACE_ID race_no_common = 0x20000303;    // 23
constexpr gameid::RACE_ID race_no_moving = 0x20000304;    // 24
constexpr gameid::RACE_ID race_two_actions = 0x20000305;  // 28 (1) and 29 (2)

constexpr gameid::SKILL_ID common = 0x20000010;
constexpr gameid::SKILL_ID flagged = 0x20000011;
constexpr gameid::SKILL_ID moving = 0x20000012;
constexpr gameid::SKILL_ID free_common = 0x20000013;
constexpr gameid::SKILL_ID free_moving = 0x20000014;
constexpr gameid::SKILL_ID item_skill = 0x12000015;  // id top byte 18
constexpr gameid::SKILL_ID moving_2 = 0x20000016;

class UnitRulesTest : public ::testing::Test {
protected:
    UnitRulesTest() {
        for (auto id : {human_race, human_race_2})
            w.races.push_back(race_record(id, Info::race_human));
        for (auto id : {valet_race, enemy_race, race_no_move, race_no_flagged, race_no_common, race_no_moving,
                        race_two_actions})
            w.races.push_back(race_record(id));
        w.races.push_back(race_record(boss_race, Info::race_boss));
        w.passives = {passive_record(race_no_move, EFFICACY_ID::cannot_move),
                      passive_record(race_no_flagged, EFFICACY_ID::no_flagged_skills),
                      passive_record(race_no_common, EFFICACY_ID::no_common_skills),
                      passive_record(race_no_moving, EFFICACY_ID::no_moving_skills),
                      passive_record(race_two_actions, EFFICACY_ID::action_limit, 1),
                      passive_record(race_two_actions, EFFICACY_ID::move_limit, 2)};
        w.actives = {active_record(common),
                     active_record(flagged, flags::target_filter_8),
                     active_record(moving, flags::moving),
                     active_record(moving_2, flags::moving_2),
                     active_record(free_common, flags::free_skill),
                     active_record(free_moving, flags::free_skill | flags::moving),
                     active_record(item_skill)};
        w.load();
    }

    static const Info::Active::activeinf_t* skill(gameid::SKILL_ID id) {
        const auto rows = Info::Active::find_activeinf(id);
        return rows.empty() ? nullptr : rows.data();
    }

    unit_world_t w;
};

// One row per reason code the unit checks answer, each a unit in a state
// and the question asked of it.
TEST_F(UnitRulesTest, EveryReasonCode) {
    struct row_t {
        std::int32_t code;
        std::string what;
        std::function<std::int32_t()> ask;
    };
    auto next = [this](gameid::RACE_ID race) {
        static int x = 0;
        return w.add_human(race, {++x, 0});
    };
    auto enemy = [this](gameid::RACE_ID race) {
        static int x = 0;
        return w.add_enemy(race, {++x, 9});
    };
    const std::vector<row_t> rows = {
        {0, "standing human, common skill", [&] { return next(human_race)->check_skill(skill(common), {}, false); }},
        {14, "enemy not roused",
         [&] {
             auto e = enemy(enemy_race);
             e->roused = 0;
             e->set_down_state(2);
             return e->check_act();
         }},
        {207, "efficacy 21: no move", [&] { return next(race_no_move)->check_usable(); }},
        {208, "efficacy 22: no flagged skill",
         [&] { return next(race_no_flagged)->check_skill(skill(flagged), {}, false); }},
        {209, "no skill given", [&] { return next(human_race)->check_skill(nullptr, {}, false); }},
        {209, "efficacy 23: no common skill",
         [&] { return next(race_no_common)->check_skill(skill(common), {}, false); }},
        {209, "valet with a Karuma cost",
         [&] { return w.add_valet(valet_race, {0, 5})->check_skill(skill(common), {0, 1, 0, -1}, false); }},
        {209, "enemy with an item cost",
         [&] { return enemy(enemy_race)->check_skill(skill(common), {0, 0, 0x11000001, 0}, false); }},
        {209, "enemy with a Karuma cost",
         [&] { return enemy(enemy_race)->check_skill(skill(common), {0, 1, 0, -1}, false); }},
        {210, "enemy moving skill", [&] { return enemy(enemy_race)->check_skill(skill(moving), {}, false); }},
        {210, "efficacy 24: no moving skill",
         [&] { return next(race_no_moving)->check_skill(skill(moving_2), {}, false); }},
        {210, "category-17 item not carried",
         [&] { return next(human_race)->check_skill(skill(common), {0, 0, 0x11000001, 0}, false); }},
        {211, "gauge cost above the second gauge",
         [&] { return next(human_race)->check_skill(skill(common), {21, 0, 0, -1}, false); }},
        {212, "Karuma cost above Karuma",
         [&] {
             SetScriptVar("Karuma", 5);
             return next(human_race)->check_skill(skill(common), {0, 6, 0, -1}, false);
         }},
        {213, "item of category 19",
         [&] { return next(human_race)->check_skill(skill(common), {0, 0, 0x13000001, -1}, false); }},
        {214, "item of category 18",
         [&] { return next(human_race)->check_skill(skill(common), {0, 0, 0x12000001, -1}, false); }},
        {214, "item skill at the action limit",
         [&] {
             auto h = next(human_race);
             h->count_action();
             return h->check_skill(skill(item_skill), {}, true);
         }},
        {215, "item of another category",
         [&] { return next(human_race)->check_skill(skill(common), {0, 0, 0x15000001, -1}, false); }},
        {218, "move limit reached",
         [&] {
             auto h = next(human_race);
             h->count_move();
             return h->check_usable();
         }},
        {219, "action limit reached",
         [&] {
             auto h = next(human_race);
             h->count_action();
             return h->check_skill(skill(item_skill), {}, false);
         }},
        {220, "moving skill already used",
         [&] {
             auto h = next(human_race);
             h->mark_moved();
             return h->check_skill(skill(moving), {}, false);
         }},
        {221, "human fallen",
         [&] {
             auto h = next(human_race);
             h->set_life(0.5f);
             return h->check_act();
         }},
        {222, "enemy out",
         [&] {
             auto e = enemy(enemy_race);
             e->set_life(0.5f);
             return e->check_skill(skill(common), {}, false);
         }},
    };
    for (const auto& row : rows) EXPECT_EQ(row.ask(), row.code) << row.what;
    SetScriptVar("Karuma", 0);
}

}  // namespace
