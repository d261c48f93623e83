// The anger search over a running battle's link map: humans before enemies,
// each partner letting a unit through once, groups without a qualifying
// unit removed, the battle's locks, and the token that keeps the groups.
#include <gtest/gtest.h>

#include <memory>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/hit_fixture.h"
#include "battle/logic/unit.h"
#include "battle/system/anger_search.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;

// The two angry races are given race_flag_anger in SetUp and calm_human is not, so a search that
// returns a calm_human unit has ignored the race flag.
constexpr gameid::RACE_ID angry_human = 5;
constexpr gameid::RACE_ID calm_human = 6;
constexpr gameid::RACE_ID angry_foe = 0x21000005;
constexpr std::int32_t partner = 77;

// Runs the search against a really started battle, because the links and locks live in its system,
// while the units come from a separate hit_world_t. Each test adds units, links them by group and
// partner, then calls find_angry_unit with the shared token.
class AngerSearchTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        // Terrain, levels and config are held in tables, so each one is dropped, reloaded or
        // marked for loading here. Otherwise the battle started below could run on records left by
        // an earlier test.
        Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [4, 3]]})")));
        auto level = battle_data_test::zero_record<Info::levelinf_t>();
        files.put("btLevel", std::vector<Info::levelinf_t>{level, level});
        files.reload(Info::level_table());
        files.config(R"({"0": {}})");
        orvik::btConfig::table().set_needs_load();
        Battle::InstallBattleSystem();
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
        system = Battle::current_system();
        ASSERT_NE(system, nullptr);

        w = std::make_unique<hit_world_t>();
        w->world.races.push_back(race_record(angry_human, Logic::race_flag_anger));
        w->world.races.push_back(race_record(calm_human));
        w->world.races.push_back(race_record(angry_foe, Logic::race_flag_anger));
        // Both conditions need their records in place before load(), since the tests look them up
        // with find_conditioninf to put them on units.
        for (const Info::CONDITION_ID id : {Logic::anger_barring_condition, Logic::anger_while_locked_condition}) {
            w->world.passives.push_back(open_passive(id, EFFICACY_ID::damage_bonus));
            w->conditions.push_back(timed_condition(id, 3, 3));
        }
        w->load();
    }
    void TearDown() override {
        // The token goes first, because its end removes link groups from the battle's system, and
        // end_test_battles comes only after that. The base fixture, set up first, is torn down
        // last.
        token.reset();
        w.reset();
        battle_test::end_test_battles();
        scene_test_t::TearDown();
    }

    battle_data_test::record_fixture_t files;
    // Borrowed from current_system(), not owned: do not use it once TearDown has ended the battle.
    Battle::system_t* system = nullptr;
    std::unique_ptr<hit_world_t> w;
    // Passed by reference to every search, which fills it on a find and empties it when nobody is
    // left.
    std::shared_ptr<Logic::anger_t> token;
};

// The human's race qualifies, so the missing link alone keeps it from being found. A null system
// also gives null.
TEST_F(AngerSearchTest, WithoutLinksNothingIsFoundAndNoTokenIsMade) {
    (void)w->world.add_human(angry_human, {1, 1});
    EXPECT_EQ(Logic::find_angry_unit(system, token), nullptr);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(Logic::find_angry_unit(nullptr, token), nullptr);
}

// Humans come first; each partner lets a unit through once, and then the
// search moves on to the enemies.
TEST_F(AngerSearchTest, HumansComeBeforeEnemiesAndEachPartnerLetsAUnitThroughOnce) {
    // The enemy is created first and the calm human before the angry one, so neither creation
    // order nor mere membership of the human side can produce the expected result.
    auto foe_unit = w->world.add_enemy(angry_foe, {4, 4});
    auto calm = w->world.add_human(calm_human, {0, 0});
    auto human = w->world.add_human(angry_human, {1, 1});
    system->link_units(Logic::anger_group_humans, partner);
    system->link_units(Logic::anger_group_enemies, partner);

    EXPECT_EQ(Logic::find_angry_unit(system, token), human.get());
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->system.lock().get(), system);
    EXPECT_TRUE(token->reserved.empty());

    // The human has had its pass: the human group goes, the enemy is found.
    EXPECT_EQ(Logic::find_angry_unit(system, token), foe_unit.get());
    // The enemy group stays because this same search has just found its unit there; it goes only
    // when a later search finds no one.
    EXPECT_FALSE(system->has_links(Logic::anger_group_humans));
    EXPECT_TRUE(system->has_links(Logic::anger_group_enemies));

    // Nobody is left: every group goes and the token is released.
    EXPECT_EQ(Logic::find_angry_unit(system, token), nullptr);
    EXPECT_EQ(token, nullptr);
    EXPECT_FALSE(system->has_links(Logic::anger_group_enemies));

    // A second partner lets the human through again.
    system->link_units(Logic::anger_group_humans, partner);
    // Two partners give the human two passes. The next_link call below uses one up, so the search
    // can still find the human through the other.
    system->link_units(Logic::anger_group_humans, partner + 1);
    (void)system->next_link(Logic::anger_group_humans, human->key());
    EXPECT_EQ(Logic::find_angry_unit(system, token), human.get());
}

// Both units have an angry race and a link, so only the barring condition and the down state rule
// them out. One search passes over both groups and removes them.
TEST_F(AngerSearchTest, UnfitUnitsAreNotFound) {
    auto barred = w->world.add_human(angry_human, {1, 1});
    ASSERT_TRUE(barred->add_condition(Info::find_conditioninf(Logic::anger_barring_condition), 3));
    auto down = w->world.add_enemy(angry_foe, {4, 4});
    down->set_down_state(2);
    system->link_units(Logic::anger_group_humans, partner);
    system->link_units(Logic::anger_group_enemies, partner);
    EXPECT_EQ(Logic::find_angry_unit(system, token), nullptr);
    EXPECT_FALSE(system->has_links(Logic::anger_group_humans));
    EXPECT_FALSE(system->has_links(Logic::anger_group_enemies));
}

// While a lock lives only units holding condition 0x29000310 qualify.
TEST_F(AngerSearchTest, WhileLockedOnlyTheExemptQualify) {
    // Without the lock this human would be found first, as humans come before enemies.
    auto plain = w->world.add_human(angry_human, {1, 1});
    auto exempt = w->world.add_enemy(angry_foe, {4, 4});
    ASSERT_TRUE(exempt->add_condition(Info::find_conditioninf(Logic::anger_while_locked_condition), 3));
    // The local pointer keeps the lock alive until the test ends, and so throughout the search.
    auto lock = std::make_shared<int>(1);
    system->add_lock(lock);
    system->link_units(Logic::anger_group_humans, partner);
    system->link_units(Logic::anger_group_enemies, partner);
    EXPECT_EQ(Logic::find_angry_unit(system, token), exempt.get());
    EXPECT_FALSE(system->has_links(Logic::anger_group_humans)) << "the plain human does not qualify while locked";
}

// The token's end removes both groups from the system it saw.
TEST_F(AngerSearchTest, TheTokensEndRemovesTheLinkGroups) {
    auto human = w->world.add_human(angry_human, {1, 1});
    system->link_units(Logic::anger_group_humans, partner);
    // With a second partner the human still has a pass after the first find, so the human group is
    // there for the token's end to remove.
    system->link_units(Logic::anger_group_humans, partner + 1);
    system->link_units(Logic::anger_group_enemies, partner);
    ASSERT_EQ(Logic::find_angry_unit(system, token), human.get());
    EXPECT_TRUE(system->has_links(Logic::anger_group_humans));
    // No further search runs, so the removal of both groups, including the enemies the search
    // never had to reach, comes from the release alone.
    token.reset();
    EXPECT_FALSE(system->has_links(Logic::anger_group_humans));
    EXPECT_FALSE(system->has_links(Logic::anger_group_enemies));
}

}  // namespace
