// What a hit does beyond an amount: the attack alert, the instant defeat,
// the condition with its companion rule, linked units and time stop, the
// cure with the home marker's return, the steal and the spoils of defeat
// with their refusals.
#include <gtest/gtest.h>

#include <string>

#include "battle/hit_fixture.h"
#include "battle/logic/condition_triggers.h"
#include "battle/logic/unit_registry.h"
#include "data/unit_records.h"
#include "olib/log_capture.h"

namespace {

using namespace hit_test;
using Info::Active::EFFICACY_ID;

constexpr gameid::RACE_ID boss = 0x21000030;
constexpr gameid::RACE_ID comrade = 7;

class ConditionTriggersTest : public ::testing::Test {
public:
    ConditionTriggersTest() {
        w.world.races.push_back(race_record(boss, Info::race_boss));
        w.world.races.push_back(race_record(comrade));
    }

    hit_world_t w;
};

TEST_F(ConditionTriggersTest, OnlyEnemiesStruckByPlayerSideUnitsAreAlerted) {
    w.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto ally = w.world.add_human(comrade, {0, 0});
    auto chief = w.world.add_enemy(boss, {2, 3});
    auto grunt = w.world.add_enemy(foe, {4, 4});
    auto other = w.world.add_enemy(foe, {5, 5});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& h = *c->work_of(*hero_unit);

    // A player-side target is never alerted; an enemy acting alerts nobody.
    Logic::raise_attack_alert(h, *c->work_of(*ally), Logic::alert_tag::damage);
    Logic::raise_attack_alert(*c->work_of(*grunt), *c->work_of(*other), Logic::alert_tag::damage);
    EXPECT_EQ(other->attacked, 0);

    // A plain enemy takes the alert alone.
    Logic::raise_attack_alert(h, *c->work_of(*grunt), Logic::alert_tag::damage);
    EXPECT_EQ(grunt->attacked, 1);
    EXPECT_EQ(other->attacked, 0);

    // A boss that is down keeps its alert to itself; one that is up passes
    // it to every enemy that is not boss-class.
    grunt->attacked = 0;
    chief->set_life(0.0f);
    ASSERT_EQ(chief->down_state(), 2);
    Logic::raise_attack_alert(h, *c->work_of(*chief), Logic::alert_tag::condition);
    EXPECT_EQ(chief->attacked, 1);
    EXPECT_EQ(grunt->attacked + other->attacked, 0);
    chief->set_life(100.0f);
    Logic::raise_attack_alert(h, *c->work_of(*chief), Logic::alert_tag::condition);
    EXPECT_EQ(grunt->attacked, 1);
    EXPECT_EQ(other->attacked, 1);
}

}  // namespace
