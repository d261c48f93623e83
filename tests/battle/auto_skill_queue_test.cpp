// The automatic skill queue: the unit whose turn the flow ends, the
// efficacy-62 passives that answer units leaving the field, and the weak
// hold of every request on its unit.
#include <gtest/gtest.h>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/auto_skill_queue.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/unit_registry.h"

namespace {

using namespace battle_unit_test;

constexpr gameid::RACE_ID hero = 1;
constexpr gameid::RACE_ID foe = 0x21000001;
constexpr gameid::RACE_ID watcher = 0x21000002;
constexpr std::uint32_t watching = 0x28300062;
constexpr gameid::SKILL_ID mourn = 0x20000040;
constexpr gameid::SKILL_ID rally = 0x20000041;

class AutoSkillQueueTest : public ::testing::Test {
public:
    AutoSkillQueueTest() {
        Logic::clear_unit_registry();
        world.races = {race_record(hero), race_record(foe), race_record(watcher)};
        // Two passives name skills, the one between names none.
        world.passives = {passive_record(watching, EFFICACY_ID::on_leaving_field, mourn),
                          passive_record(watching, EFFICACY_ID::on_leaving_field, 0),
                          passive_record(watching, EFFICACY_ID::on_leaving_field, rally)};
        give_abilities(world, watcher, watching);
        world.load();
    }

    // Takes the unit out of the battle.
    void leave(std::shared_ptr<Logic::unit_t>& unit) {
        std::erase(world.units, unit);
        unit.reset();
    }

    unit_world_t world;
    Logic::flow_shared_t queue;
};

TEST_F(AutoSkillQueueTest, UnitsLeavingQueueEachWatcherSkillOnceAfterTheFirstCheck) {
    auto guard = world.add_enemy(watcher, {0, 0});
    std::shared_ptr<Logic::unit_t> a = world.add_enemy(foe, {1, 0});
    std::shared_ptr<Logic::unit_t> b = world.add_enemy(foe, {2, 0});
    std::shared_ptr<Logic::unit_t> c = world.add_enemy(foe, {3, 0});
    leave(c);
    // The first check only remembers the count, though a unit left before.
    EXPECT_FALSE(Logic::next_auto_skill(queue, nullptr));
    EXPECT_EQ(guard->remembered_count, 3u);
    EXPECT_FALSE(Logic::next_auto_skill(queue, nullptr)) << "nobody left since";

    leave(a);
    leave(b);
    const Logic::follow_up_t first = Logic::next_auto_skill(queue, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.unit, guard);
    EXPECT_EQ(first.skill, mourn);
    const Logic::follow_up_t second = Logic::next_auto_skill(queue, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.skill, rally) << "passive-table order; the passive without a skill queues none";
    EXPECT_FALSE(Logic::next_auto_skill(queue, nullptr)) << "two units left, each skill comes once";
    EXPECT_EQ(guard->remembered_count, 1u);
}

TEST_F(AutoSkillQueueTest, TheTurnEndingUnitQueuesItsSideSkillBehindOlderRequests) {
    auto human = world.add_human(hero, {0, 0});
    auto enemy = world.add_enemy(foe, {1, 0});
    queue.auto_skills.push_back({enemy, mourn});
    Logic::follow_up_t next = Logic::next_auto_skill(queue, human.get());
    EXPECT_EQ(next.unit, enemy);
    EXPECT_EQ(next.skill, mourn);
    next = Logic::next_auto_skill(queue, nullptr);
    EXPECT_EQ(next.unit, human);
    EXPECT_EQ(next.skill, Logic::anger_skill_player_side);
    next = Logic::next_auto_skill(queue, enemy.get());
    EXPECT_EQ(next.unit, enemy);
    EXPECT_EQ(next.skill, Logic::anger_skill_other);
}

// Requests hold their units weakly: one whose unit left is dropped and the
// next is answered.
TEST_F(AutoSkillQueueTest, ARequestForAUnitThatLeftIsSkipped) {
    std::shared_ptr<Logic::unit_t> gone = world.add_enemy(foe, {0, 0});
    auto stays = world.add_enemy(foe, {1, 0});
    queue.auto_skills.push_back({gone, mourn});
    queue.auto_skills.push_back({stays, rally});
    leave(gone);
    const Logic::follow_up_t next = Logic::pop_auto_skill(queue);
    EXPECT_EQ(next.unit, stays);
    EXPECT_EQ(next.skill, rally);
    EXPECT_TRUE(queue.auto_skills.empty());
    queue.auto_skills.push_back({std::weak_ptr<Logic::unit_t>(), mourn});
    EXPECT_FALSE(Logic::pop_auto_skill(queue));
    EXPECT_TRUE(queue.auto_skills.empty());
}

}  // namespace
