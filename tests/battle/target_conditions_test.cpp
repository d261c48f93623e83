#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/target_conditions.h"
#include "data/terrain.h"
#include "olib/log_capture.h"

namespace {

using namespace battle_unit_test;
using Logic::cell_t;
using Logic::target_condition_t;
namespace T = Info::Terrain;

constexpr gameid::RACE_ID hero = 1;
constexpr gameid::RACE_ID landbound = 0x20000101;  // no water movement
constexpr gameid::RACE_ID foe = 0x20000201;
constexpr gameid::RACE_ID guarded = 0x20000202;  // efficacy 32 and 22
constexpr gameid::SKILL_ID own_element_skill = 0x20000001;
constexpr gameid::SKILL_ID fire_skill = 0x20000002;

// A row of cells of the given kinds, z = 0.
T::terraininf_t row_terrain(std::vector<T::TERRAIN_ID> kinds) {
    T::terraininf_t t;
    t.width = static_cast<std::int32_t>(kinds.size());
    t.height = 1;
    t.cells = std::move(kinds);
    return t;
}

class TargetConditionsTest : public ::testing::Test {
protected:
    TargetConditionsTest() {
        auto h = race_record(hero, Info::race_human);
        h.element = 2;
        auto land = race_record(landbound);
        land.move_water = 0;
        w.races = {h, land, race_record(foe), race_record(guarded)};
        w.passives = {passive_record(guarded, EFFICACY_ID::trigger_guard),
                      passive_record(guarded, EFFICACY_ID::no_flagged_skills),
                      passive_record(Logic::hit_only_holding, EFFICACY_ID::evasion)};
        w.passives[0].flags = 0x01;
        auto own = active_record(own_element_skill, 0x0040);
        own.element = -1;
        auto fire = active_record(fire_skill, 0x0048);
        fire.element = 1;
        w.actives = {own, fire};
        w.load();
    }
    unit_world_t w;
};

// Who may be hit, by byte 0 (and the condition bit of byte 1), seen from
// a standing human with a valet beside it and an enemy further off.
TEST_F(TargetConditionsTest, RelationFollowsSidesStatesAndTheHeldCondition) {
    auto actor = w.add_human(hero, {0, 0});
    auto ally = w.add_valet(landbound, {1, 0});
    auto enemy = w.add_enemy(foe, {2, 0});
    struct row_t {
        std::uint8_t units, cells;
        bool actor, ally, enemy;
    };
    const row_t rows[] = {
        {0x22, 0, false, true, false},  // allies, standing: never the actor
        {0x23, 0, true, true, false},   // ... and the actor too
        {0x21, 0, true, false, false},  // the actor alone
        {0x24, 0, false, false, true},  // the other side
        {0x08, 0, false, false, false}, // side 0, but no state allowed
        {0x28, 0, true, true, false},   // side 0, standing
        {0x30, 0, false, false, true},  // side 1, standing
        {0x44, 0, false, false, false}, // down units only
        {0x24, 0x80, false, false, false},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << "byte 0 " << int(r.units) << " byte 1 " << int(r.cells));
        const target_condition_t c {r.units, r.cells};
        EXPECT_EQ(Logic::relation_matches(*actor, *actor, c), r.actor);
        EXPECT_EQ(Logic::relation_matches(*actor, *ally, c), r.ally);
        EXPECT_EQ(Logic::relation_matches(*actor, *enemy, c), r.enemy);
    }
    const auto holding = condition_record(Logic::hit_only_holding);
    ASSERT_TRUE(enemy->add_condition(&holding, 2));
    EXPECT_TRUE(Logic::relation_matches(*actor, *enemy, {0x24, 0x80}));
}

// 0x44 hits down units of the other side: state 1 only with side flags
// (a fallen player unit), state 2 only without (an enemy that is out).
TEST_F(TargetConditionsTest, DownUnitsAreHitByStateAndSideFlags) {
    auto enemy = w.add_enemy(foe, {0, 0});
    auto human = w.add_human(hero, {1, 0});
    auto valet = w.add_valet(landbound, {2, 0});
    auto other = w.add_enemy(foe, {3, 0});
    const target_condition_t down_others {0x44, 0};
    human->set_down_state(1);
    valet->set_down_state(2);
    EXPECT_TRUE(Logic::relation_matches(*enemy, *human, down_others));
    EXPECT_FALSE(Logic::relation_matches(*enemy, *valet, down_others));
    other->set_down_state(2);
    EXPECT_TRUE(Logic::relation_matches(*human, *other, down_others));
    other->set_down_state(1);
    EXPECT_FALSE(Logic::relation_matches(*human, *other, down_others));
}

TEST_F(TargetConditionsTest, TerrainBitsRefuseTheirKindsAndBridges) {
    auto actor = w.add_human(hero, {0, 0});
    auto t = row_terrain({T::terrain_land, T::terrain_land, T::terrain_water, T::terrain_bridge, T::terrain_fly});
    struct row_t {
        std::uint8_t cells;
        bool land, water, bridge, fly;
    };
    for (const row_t& r : {row_t {0x10, true, false, false, true}, row_t {0x20, false, true, false, true}}) {
        const target_condition_t c {0x24, r.cells};
        EXPECT_EQ(Logic::cell_matches(*actor, {1, 0}, c, &t), r.land);
        EXPECT_EQ(Logic::cell_matches(*actor, {2, 0}, c, &t), r.water);
        EXPECT_EQ(Logic::cell_matches(*actor, {3, 0}, c, &t), r.bridge);
        EXPECT_EQ(Logic::cell_matches(*actor, {4, 0}, c, &t), r.fly);
    }
}

// Byte 1 bit 0x40 asks for a ley line lying on the cell.
TEST_F(TargetConditionsTest, ALeyLineBitAsksForALeyLineOnTheCell) {
    auto actor = w.add_human(hero, {0, 0});
    auto t = row_terrain({T::terrain_land, T::terrain_land, T::terrain_land, T::terrain_land, T::terrain_land});
    const target_condition_t c {0x24, 0x40};
    EXPECT_FALSE(Logic::cell_matches(*actor, {1, 0}, c, &t)) << "no ley line yet";
    {
        const auto line = Logic::reimyaku_t::create({0x7A0001, 0x900010, 0, 1, 0, 2, 1});
        EXPECT_TRUE(Logic::cell_matches(*actor, {1, 0}, c, &t));
        EXPECT_FALSE(Logic::cell_matches(*actor, {2, 0}, c, &t)) << "beside it";
        EXPECT_TRUE(Logic::cell_matches(*actor, {2, 0}, {0x24, 0x00}, &t)) << "the bit not asked";
    }
    EXPECT_FALSE(Logic::cell_matches(*actor, {1, 0}, c, &t)) << "the ley line gone";
}

// The line and step tests: 0x08 alone looks at nothing; with 0x04 a unit
// in the way, or a first step the actor cannot take, refuses the cell.
TEST_F(TargetConditionsTest, LineAndStepTests) {
    auto t = row_terrain({T::terrain_land, T::terrain_land, T::terrain_land, T::terrain_land, T::terrain_land});
    auto actor = w.add_valet(landbound, {0, 0});
    auto blocker = w.add_enemy(foe, {2, 0});
    EXPECT_TRUE(Logic::cell_matches(*actor, {4, 0}, {0x24, 0x08}, &t));
    EXPECT_FALSE(Logic::cell_matches(*actor, {4, 0}, {0x24, 0x04}, &t));
    EXPECT_FALSE(Logic::cell_matches(*actor, {4, 0}, {0x24, 0x0C}, &t));
    // The blocker's own cell is the end of the line: it does not block.
    EXPECT_TRUE(Logic::cell_matches(*actor, {2, 0}, {0x24, 0x0C}, &t));

    blocker->set_position({4, 1}, 0);
    EXPECT_TRUE(Logic::cell_matches(*actor, {4, 0}, {0x24, 0x0C}, &t));
    t.cells[1] = T::terrain_water;  // the first step: no water movement
    EXPECT_TRUE(Logic::cell_matches(*actor, {4, 0}, {0x24, 0x04}, &t));
    EXPECT_FALSE(Logic::cell_matches(*actor, {4, 0}, {0x24, 0x0C}, &t));
    t.cells[1] = T::terrain_bridge;
    EXPECT_TRUE(Logic::cell_matches(*actor, {4, 0}, {0x24, 0x0C}, &t));
    // A neighbour: the end cell is the first step.
    t.cells[1] = T::terrain_none;
    EXPECT_FALSE(Logic::cell_matches(*actor, {1, 0}, {0x24, 0x0C}, &t));
}

// With 0x02 only the selected sides block: byte 0 0x08 from side 0 makes
// side-0 units block, not side-1 ones; units that are out never block.
TEST_F(TargetConditionsTest, OnlySelectedSidesBlockAndOutUnitsNever) {
    auto t = row_terrain(std::vector<T::TERRAIN_ID>(6, T::terrain_land));
    auto actor = w.add_human(hero, {0, 0});
    auto enemy = w.add_enemy(foe, {2, 0});
    const target_condition_t side0_line {0x08, 0x06};
    EXPECT_TRUE(Logic::cell_matches(*actor, {5, 0}, side0_line, &t));
    EXPECT_FALSE(Logic::cell_matches(*actor, {5, 0}, {0x10, 0x06}, &t));
    auto ally = w.add_valet(landbound, {3, 0});
    EXPECT_FALSE(Logic::cell_matches(*actor, {5, 0}, side0_line, &t));
    ally->set_down_state(2);
    EXPECT_TRUE(Logic::cell_matches(*actor, {5, 0}, side0_line, &t));
    ally->set_down_state(1);
    EXPECT_FALSE(Logic::cell_matches(*actor, {5, 0}, side0_line, &t));
    enemy->set_down_state(2);
    EXPECT_TRUE(Logic::cell_matches(*actor, {5, 0}, {0x10, 0x06}, &t));
}

struct fake_party_t final : Logic::passive_party_i {
    Logic::unit_t* unit = nullptr;
    std::weak_ptr<fake_party_t> opposing;
    std::uint8_t byte1 = 0;
    Logic::unit_t* party_unit() const override { return unit; }
    std::shared_ptr<Logic::passive_party_i> opposing_party() const override { return opposing.lock(); }
    std::uint8_t result_byte1() const override { return byte1; }
};

TEST_F(TargetConditionsTest, ContextTakesTheOpposingRecordWhileItLives) {
    auto a = w.add_human(hero, {0, 0});
    auto b = w.add_enemy(foe, {1, 0});
    auto mine = std::make_shared<fake_party_t>();
    mine->unit = a.get();
    EXPECT_EQ(Logic::passive_context(nullptr).own, nullptr);
    EXPECT_EQ(Logic::passive_context(nullptr).opposing, nullptr);
    {
        auto theirs = std::make_shared<fake_party_t>();
        theirs->unit = b.get();
        mine->opposing = theirs;
        const auto c = Logic::passive_context(mine.get());
        EXPECT_EQ(c.opposing_record, theirs);
        EXPECT_EQ(c.opposing, b.get());
        EXPECT_EQ(c.own, a.get());
    }
    const auto c = Logic::passive_context(mine.get());
    EXPECT_EQ(c.opposing_record, nullptr);
    EXPECT_EQ(c.opposing, a.get());
    EXPECT_EQ(c.own, a.get());
}

Info::Passive::condition_t cond(std::uint16_t skill_flags, std::uint8_t a, std::uint8_t b, std::int32_t skill = 0,
                                std::int32_t element = -2) {
    return {skill_flags, a, b, skill, element};
}

TEST_F(TargetConditionsTest, PassiveConditionsOverSkillElementAndUnits) {
    auto owner = w.add_human(hero, {0, 0});
    auto guard = w.add_enemy(guarded, {1, 0});
    const Logic::skill_set_t none;
    const auto own_skill = Logic::make_skill_set(own_element_skill);
    const auto fire = Logic::make_skill_set(fire_skill);
    const Logic::passive_context_t empty;
    struct row_t {
        const char* what;
        const Logic::skill_set_t& skill;
        Info::Passive::condition_t c;
        bool applies;
    };
    const row_t rows[] = {
        {"no requirement, no skill", none, cond(0, 0, 0), true},
        {"skill id without a skill", none, cond(0, 0, 0, fire_skill), false},
        {"skill id matches", fire, cond(0, 0, 0, fire_skill), true},
        {"skill id differs", own_skill, cond(0, 0, 0, fire_skill), false},
        {"flags all present", fire, cond(0x0048, 0, 0), true},
        {"flags one missing", own_skill, cond(0x0048, 0, 0), false},
        {"element of the skill", fire, cond(0, 0, 0, 0, 1), true},
        {"user's element taken from the owner", own_skill, cond(0, 0, 0, 0, 2), true},
        {"user's element refused by B 0x01", own_skill, cond(0, 0, 0x01, 0, 2), false},
        {"element needs a skill", none, cond(0, 0, 0, 0, 1), false},
        {"owner's race element", none, cond(0, 0x40, 0, 0, 2), true},
        {"own unit's element, none given", none, cond(0, 0x80, 0, 0, 3), true},
        // No own unit: the own-unit tests have nothing to refuse.
        {"B 0x08 without own unit", none, cond(0, 0, 0x08), true},
        {"B 0x20 without own unit", none, cond(0, 0, 0x20), true},
        {"B 0x40 without own unit", none, cond(0, 0, 0x40), true},
        {"B 0x04 owner lacks the condition", none, cond(0, 0, 0x04), false},
    };
    for (const row_t& r : rows) {
        EXPECT_EQ(Logic::passive_applies(r.skill, *owner, empty, r.c, false), r.applies) << r.what;
    }
    // The own unit is examined when there is one.
    const Logic::passive_context_t with_guard {nullptr, nullptr, guard.get()};
    EXPECT_FALSE(Logic::passive_applies(none, *owner, with_guard, cond(0, 0, 0x20), false));
    EXPECT_TRUE(Logic::passive_applies(none, *owner, with_guard, cond(0, 0, 0x40), false));
    EXPECT_FALSE(Logic::passive_applies(none, *owner, with_guard, cond(0, 0x80, 0, 0, 2), false));
}

// B 0x02: an owner with a guard passive (efficacy 32) never lets the
// passive apply; a set callback hears of the guards that report.
TEST_F(TargetConditionsTest, GuardPassivesStopAndReport) {
    auto guard = w.add_enemy(guarded, {0, 0});
    const Logic::skill_set_t none;
    EXPECT_FALSE(Logic::passive_applies(none, *guard, {}, cond(0, 0, 0x02), false));
    std::vector<std::int32_t> heard;
    Logic::passive_report_t report;
    report.callback = [&heard](Logic::unit_t&, std::int32_t owner) { heard.push_back(owner); };
    EXPECT_FALSE(Logic::passive_applies(none, *guard, {}, cond(0, 0, 0x02), false, nullptr, nullptr, &report));
    EXPECT_EQ(heard, std::vector<std::int32_t> {static_cast<std::int32_t>(guarded)});
}

TEST_F(TargetConditionsTest, ResultFlagsAndTerrainOfTheCells) {
    auto owner = w.add_human(hero, {0, 0});
    auto other = w.add_enemy(foe, {1, 0});
    auto t = row_terrain({T::terrain_water, T::terrain_land});
    const Logic::skill_set_t none;
    fake_party_t result;
    result.byte1 = 0x02;
    EXPECT_FALSE(Logic::passive_applies(none, *owner, {}, cond(0, 0, 0x10), false, &t, &result));
    result.byte1 = 0x04;
    EXPECT_TRUE(Logic::passive_applies(none, *owner, {}, cond(0, 0, 0x10), false, &t, &result));

    const Logic::passive_context_t against {nullptr, other.get(), owner.get()};
    // The own cell is water, the opposing unit's land.
    EXPECT_TRUE(Logic::passive_applies(none, *owner, against, cond(0, 0x08, 0), true, &t));
    EXPECT_FALSE(Logic::passive_applies(none, *owner, against, cond(0, 0x08, 0), false, &t));
    EXPECT_TRUE(Logic::passive_applies(none, *owner, against, cond(0, 0x04, 0), false, &t));
    // Neither the own cell nor an opposing unit: nothing to read.
    EXPECT_TRUE(Logic::passive_applies(none, *owner, {}, cond(0, 0x04, 0), false, &t));
}

}  // namespace
