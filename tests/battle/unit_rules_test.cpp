/*
 * Checks what a unit may do in its turn and the values it derives from its records. A test puts a
 * unit into a state through its tallies, gauges or life, asks whether it can act, be used or use a
 * skill, and compares the answer with a reason code, where 0 means yes. Further tests cover sides,
 * down states, battle keys and lookups, and a second fixture covers passives, gauges and the
 * default attack. Karuma, the item stock and the key counter live outside the fixture's world, so
 * the tests that touch them set them up or put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/unit.h"
#include "battle/system/system.h"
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
constexpr gameid::RACE_ID race_extreme = 0x20000306;      // 28 (largest) and 29 (-5)

constexpr gameid::SKILL_ID common = 0x20000010;
constexpr gameid::SKILL_ID flagged = 0x20000011;
constexpr gameid::SKILL_ID moving = 0x20000012;
constexpr gameid::SKILL_ID free_common = 0x20000013;
constexpr gameid::SKILL_ID free_moving = 0x20000014;
// The top byte decides here: 0x12 is 18. This skill has no flags, so its id is what sets it apart
// from the common one.
constexpr gameid::SKILL_ID item_skill = 0x12000015;  // id top byte 18
constexpr gameid::SKILL_ID moving_2 = 0x20000016;
// The category of an item is its top byte as well, 0x11 being 17. The costs below use 0x12, 0x13
// and 0x15 for 18, 19 and 21 in the same way.
constexpr gameid::ITEM_ID herb = 0x11000001;  // category 17

// Holds one world whose races, passives and skills are made so that a test can pick a rule by
// picking a race and a skill.
class UnitRulesTest : public ::testing::Test {
protected:
    UnitRulesTest() {
        for (auto id : {human_race, human_race_2}) w.races.push_back(race_record(id, Info::race_human));
        for (auto id :
             {valet_race, enemy_race, race_no_move, race_no_flagged, race_no_common, race_no_moving, race_two_actions})
            w.races.push_back(race_record(id));
        w.races.push_back(race_record(boss_race, Info::race_boss));
        // A passive names its owner by id, and here the owners are races, so a unit gains the
        // efficacy just by being of that race.
        w.passives = {passive_record(race_no_move, EFFICACY_ID::cannot_move),
                      passive_record(race_no_flagged, EFFICACY_ID::no_flagged_skills),
                      passive_record(race_no_common, EFFICACY_ID::no_common_skills),
                      passive_record(race_no_moving, EFFICACY_ID::no_moving_skills),
                      valued_passive(race_two_actions, EFFICACY_ID::action_limit, 1.0),
                      valued_passive(race_two_actions, EFFICACY_ID::move_limit, 2.0),
                      // The parameter a is not the amount.
                      passive_record(race_two_actions, EFFICACY_ID::action_limit, 7),
                      valued_passive(race_extreme, EFFICACY_ID::action_limit, 4.0e9),
                      valued_passive(race_extreme, EFFICACY_ID::move_limit, -5.0)};
        // The flags set the kinds apart. free_moving carries two of them, to show that being free
        // also lifts the limit on moving skills.
        w.actives = {active_record(common),
                     active_record(flagged, flags::target_filter_8),
                     active_record(moving, flags::moving),
                     active_record(moving_2, flags::moving_2),
                     active_record(free_common, flags::free_skill),
                     active_record(free_moving, flags::free_skill | flags::moving),
                     active_record(item_skill)};
        w.load();
    }

    // Gives the first row of the skill's run, or null for an unknown id. can_use_skill answers
    // null with 209, so a mistyped id shows up as that code.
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
        // The question is a function so that its unit is made and changed when the row runs, not
        // while the table is being built.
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
    // A cost is written as gauge, Karuma, item and slot index. An empty cost asks for nothing, so
    // such a row tests the unit and the skill alone.
    const std::vector<row_t> rows = {
        {0, "standing human, common skill", [&] { return next(human_race)->can_use_skill(skill(common), {}, false); }},
        {14, "enemy not roused",
         [&] {
             auto e = enemy(enemy_race);
             // The enemy is both not roused and out. The expected 14 shows that not being roused
             // is answered first.
             e->roused = 0;
             e->set_down_state(2);
             return e->can_act();
         }},
        {207, "efficacy 21: no move", [&] { return next(race_no_move)->check_usable(); }},
        {208, "efficacy 22: no flagged skill",
         [&] { return next(race_no_flagged)->can_use_skill(skill(flagged), {}, false); }},
        {209, "no skill given", [&] { return next(human_race)->can_use_skill(nullptr, {}, false); }},
        {209, "efficacy 23: no common skill",
         [&] { return next(race_no_common)->can_use_skill(skill(common), {}, false); }},
        {209, "valet with a Karuma cost",
         [&] {
             // The answer is 209 and not the 212 of a human with too little Karuma: a valet is
             // refused for having such a cost.
             return w.add_valet(valet_race, {0, 5})->can_use_skill(skill(common), {0, 1, 0, -1}, false);
         }},
        {209, "enemy with an item cost",
         [&] {
             return enemy(enemy_race)->can_use_skill(skill(common), {0, 0, 0x11000001, 0}, false);
         }},
        {209, "enemy with a Karuma cost",
         [&] {
             return enemy(enemy_race)->can_use_skill(skill(common), {0, 1, 0, -1}, false);
         }},
        {210, "enemy moving skill", [&] { return enemy(enemy_race)->can_use_skill(skill(moving), {}, false); }},
        {210, "efficacy 24: no moving skill",
         [&] { return next(race_no_moving)->can_use_skill(skill(moving_2), {}, false); }},
        {210, "category-17 item not carried",
         [&] {
             // The human carries nothing, so slot 0 can't hold the item. The code is the same 210
             // that a barred moving skill gets.
             return next(human_race)->can_use_skill(skill(common), {0, 0, 0x11000001, 0}, false);
         }},
        {211, "gauge cost above the second gauge",
         [&] {
             // The second gauge starts full at 20, so 21 is the smallest whole cost that fails.
             return next(human_race)->can_use_skill(skill(common), {21, 0, 0, -1}, false);
         }},
        {212, "Karuma cost above Karuma",
         [&] {
             // Karuma is a script variable and not part of the unit, so it is set right before the
             // question: 6 is asked of 5.
             SetScriptVar("Karuma", 5);
             return next(human_race)->can_use_skill(skill(common), {0, 6, 0, -1}, false);
         }},
        {213, "item of category 19",
         [&] {
             // The index -1 names no slot, yet the code tells the category, unlike an item of
             // category 17, which gives 210 when its slot does not match.
             return next(human_race)->can_use_skill(skill(common), {0, 0, 0x13000001, -1}, false);
         }},
        {214, "item of category 18",
         [&] {
             return next(human_race)->can_use_skill(skill(common), {0, 0, 0x12000001, -1}, false);
         }},
        {214, "item skill at the action limit",
         [&] {
             // One action uses up the default limit. With true as the last argument the item skill
             // answers 214, while the same state with false gives 219 below.
             auto h = next(human_race);
             h->count_action();
             return h->can_use_skill(skill(item_skill), {}, true);
         }},
        {215, "item of another category",
         [&] {
             return next(human_race)->can_use_skill(skill(common), {0, 0, 0x15000001, -1}, false);
         }},
        {218, "move limit reached",
         [&] {
             auto h = next(human_race);
             // The default limit on moves is one as well, so a single count reaches it.
             h->count_move();
             return h->check_usable();
         }},
        {219, "action limit reached",
         [&] {
             auto h = next(human_race);
             h->count_action();
             return h->can_use_skill(skill(item_skill), {}, false);
         }},
        {220, "moving skill already used",
         [&] {
             auto h = next(human_race);
             // Having moved is kept apart from the number of moves: this mark alone bars a moving
             // skill.
             h->mark_moved();
             return h->can_use_skill(skill(moving), {}, false);
         }},
        {221, "human fallen",
         [&] {
             auto h = next(human_race);
             // Life below 1 already counts as fallen, so 0.5 is enough.
             h->set_life(0.5f);
             return h->can_act();
         }},
        {222, "enemy out",
         [&] {
             auto e = enemy(enemy_race);
             e->set_life(0.5f);
             return e->can_use_skill(skill(common), {}, false);
         }},
    };
    for (const auto& row : rows) EXPECT_EQ(row.ask(), row.code) << row.what;
    // Puts Karuma back to 0, since the value set in a row would outlast this test.
    SetScriptVar("Karuma", 0);
}

// A free skill skips both the check against the limits and the tallies, but not the count of its
// uses.
TEST_F(UnitRulesTest, FreeSkillPassesAtTheLimitsAndCountsNothing) {
    auto h = w.add_human(human_race, {0, 0});
    h->count_action();
    h->mark_moved();
    // Shows first that ordinary skills are refused in this state, so the zeros below are due to
    // the free flag.
    ASSERT_EQ(h->can_use_skill(skill(common), {}, false), reason::actions_used);
    ASSERT_EQ(h->can_use_skill(skill(moving), {}, false), reason::already_moved);
    EXPECT_EQ(h->can_use_skill(skill(free_common), {}, false), 0);
    EXPECT_EQ(h->can_use_skill(skill(free_moving), {}, false), 0);

    h->count_skill_use(*skill(free_common));
    h->count_skill_use(*skill(free_moving));
    const auto& t = h->turn_tallies();
    // The 1 comes from count_action above; the two free skills added nothing. mark_moved does not
    // count as a move either.
    EXPECT_EQ(t.actions, 1);
    EXPECT_EQ(t.moves, 0);
    EXPECT_EQ(h->use_count(free_common), 1) << "the use count still rises";
}

// Uses a race with two actions and three moves, so that the tallies can be told apart from the
// limits.
TEST_F(UnitRulesTest, TallyUpdatesBySkillKind) {
    auto h = w.add_human(race_two_actions, {0, 0});
    h->count_skill_use(*skill(common));
    h->count_skill_use(*skill(flagged));
    EXPECT_EQ(h->turn_tallies().actions, 2);
    EXPECT_EQ(h->turn_tallies().moved, 0);
    // A moving skill sets the moved mark and leaves the actions at 2.
    h->count_skill_use(*skill(moving_2));
    EXPECT_EQ(h->turn_tallies().moved, 1);
    EXPECT_EQ(h->turn_tallies().actions, 2);

    // The whole-turn skill spends every move and one action past the limit.
    const auto whole_turn = active_record(0x20F00001);
    auto g = w.add_human(race_two_actions, {1, 0});
    g->count_skill_use(whole_turn);
    // The limits are 3 moves and 2 actions, so the tallies become 3 and 2 + 1 = 3, and nothing is
    // left to do.
    EXPECT_EQ(g->turn_tallies().moves, 3);
    EXPECT_EQ(g->turn_tallies().actions, 3);
    EXPECT_EQ(g->turn_tallies().moved, 1);
    EXPECT_FALSE(g->has_anything_to_do());

    g->drop_turn_tallies();
    EXPECT_EQ(g->turn_tallies().actions, 0) << "a new turn starts from zero";
}

// Both limits start from 1, and the values of efficacies 28 and 29 are added to that.
TEST_F(UnitRulesTest, LimitsFollowEfficacies28And29) {
    auto one = w.add_human(human_race, {0, 0});
    EXPECT_EQ(one->actions_per_turn(), 1);
    // True before anything is done: with a limit of one, the coming action is also the last.
    EXPECT_TRUE(one->is_last_action());
    EXPECT_EQ(one->can_use_skill(skill(common), {}, false), 0);
    one->count_action();
    EXPECT_EQ(one->can_use_skill(skill(common), {}, false), reason::actions_used) << "second common skill of a turn";
    EXPECT_FALSE(one->can_use_any_skill());
    EXPECT_TRUE(one->has_anything_to_do()) << "a move is still left";

    auto two = w.add_human(race_two_actions, {1, 0});
    // 1 + 1 = 2 actions and 1 + 2 = 3 moves. The row whose parameter is 7 adds nothing.
    EXPECT_EQ(two->actions_per_turn(), 2);
    EXPECT_EQ(two->moves_per_turn(), 3);
    EXPECT_FALSE(two->is_last_action());
    two->count_action();
    EXPECT_TRUE(two->is_last_action());
    EXPECT_EQ(two->can_use_skill(skill(common), {}, false), 0);
    // Two of three moves leave the unit usable, and the third closes it.
    for (int i = 0; i < 2; ++i) two->count_move();
    EXPECT_EQ(two->check_usable(), 0);
    two->count_move();
    EXPECT_EQ(two->check_usable(), reason::moves_used);

    auto extreme = w.add_human(race_extreme, {2, 0});
    // 1 + 4.0e9 does not fit in 32 signed bits and is held at the largest value; a wrap would have
    // made it negative.
    EXPECT_EQ(extreme->actions_per_turn(), INT32_MAX) << "no wrap past 32 bits";
    // 1 - 5 would be -4, but a unit keeps at least one move.
    EXPECT_EQ(extreme->moves_per_turn(), 1) << "raised to 1";
}

// The fraction of the gauge is cut off before comparing: 5.9 counts as 5 and pays, 4.99 counts as
// 4 and does not, where rounding would have let it through. An exact match is enough.
TEST_F(UnitRulesTest, GaugeCostAgainstTheTruncatedSecondGauge) {
    auto h = w.add_human(human_race, {0, 0});
    const skill_cost_t five {5, 0, 0, -1};
    h->set_second_gauge(5.9f);
    EXPECT_EQ(h->can_use_skill(skill(common), five, false), 0);
    h->set_second_gauge(4.99f);
    EXPECT_EQ(h->can_use_skill(skill(common), five, false), reason::gauge_short);
    h->set_second_gauge(5.0f);
    EXPECT_EQ(h->can_use_skill(skill(common), five, false), 0);
}

// An item cost is met by one slot and not by a search: the index must be valid and the slot must
// hold that very item, not yet used.
TEST_F(UnitRulesTest, HumanItemCostLooksAtTheNamedSlot) {
    // The stock is reached through a global function, so it is emptied first and then given the
    // one herb this test needs.
    orvik::Data::stock().restore({});
    ASSERT_TRUE(orvik::Data::stock().push(herb));
    auto h = w.add_human(human_race, {0, 0});
    auto herb_record = zero_record<Info::iteminf_t>();
    herb_record.id = herb;
    // The result 0 is the slot that the questions below name.
    ASSERT_EQ(h->carried().push(herb_record), 0u);

    const auto ask = [&](std::int32_t index, gameid::ITEM_ID item = herb) {
        return h->can_use_skill(skill(common), {0, 0, item, index}, false);
    };
    EXPECT_EQ(ask(-1), reason::no_moving_skill) << "index -1";
    EXPECT_EQ(ask(1), reason::no_moving_skill) << "past the slots";
    EXPECT_EQ(ask(0, 0x14000001), reason::no_moving_skill) << "another item in the slot";
    EXPECT_EQ(ask(0), 0);
    // The slot still knows its item after this, so the answer changes to item_used and not to the
    // code for a wrong slot.
    ASSERT_TRUE(h->carried().at(0)->give_back());
    EXPECT_EQ(ask(0), reason::item_used);
}

// The same costs meet other rules by class: what a human must carry, a valet need not, while an
// enemy is refused outright.
TEST_F(UnitRulesTest, ValetAndEnemyCosts) {
    auto v = w.add_valet(valet_race, {0, 0});
    EXPECT_EQ(v->can_use_skill(skill(common), {0, 0, 0x11000001, 0}, false), 0) << "a valet's item is not checked";
    EXPECT_EQ(v->can_use_skill(skill(moving), {}, false), 0);
    auto e = w.add_enemy(enemy_race, {1, 0});
    EXPECT_EQ(e->can_use_skill(skill(common), {}, false), 0);
    // An item id of 0 means no item, so slot index 0 next to it does no harm.
    EXPECT_EQ(e->can_use_skill(skill(common), {0, 0, 0, 0}, false), 0);
}

// Shows how the kind of unit fixes its numbers: team splits players (0) from enemies (1), and side
// tells the kinds within a team.
TEST_F(UnitRulesTest, EnemyKindsAndSides) {
    auto plain = w.add_enemy(enemy_race, {0, 0});
    // The two further arguments are what make this one an extra enemy: its race is the same as
    // that of plain, yet its side is 2.
    auto extra = w.add_enemy(enemy_race, {1, 0}, 1, 1);
    auto boss = w.add_enemy(boss_race, {2, 0});
    auto h = w.add_human(human_race, {3, 0});
    auto v = w.add_valet(valet_race, {4, 0});
    struct row_t {
        Logic::unit_t* unit;
        std::int32_t side, team, side_index;
    };
    // Extra and boss share side index 2 though their sides are 2 and 3, so the index can't be
    // turned back into a side.
    for (const auto& r : std::vector<row_t> {{plain.get(), 1, 1, 1},
                                             {extra.get(), 2, 1, 2},
                                             {boss.get(), 3, 1, 2},
                                             {h.get(), 0, 0, 0},
                                             {v.get(), 1, 0, 1}}) {
        EXPECT_EQ(r.unit->side(), r.side) << r.unit->key();
        EXPECT_EQ(r.unit->team(), r.team) << r.unit->key();
        EXPECT_EQ(r.unit->side_index(), r.side_index) << r.unit->key();
    }
    EXPECT_EQ(plain->enemy_flags(), 0x01);
    // 0x09 is the 0x01 of a plain enemy plus 0x08. The boss has 0x02 in place of 0x01, not on top
    // of it.
    EXPECT_EQ(extra->enemy_flags(), 0x09);
    EXPECT_EQ(boss->enemy_flags(), 0x02);
    EXPECT_EQ((plain->key() >> 24) & 0xFF, 0x30) << "enemies take battle-only keys";
}

// set_life also settles the down state: a human falls to 1, a valet goes straight out to 2, and
// life of 1 or more brings the human back up.
TEST_F(UnitRulesTest, DownStateFromLife) {
    auto h = w.add_human(human_race, {0, 0});
    auto v = w.add_valet(valet_race, {1, 0});
    // Set to show that it does not help a human, who falls all the same.
    h->keep_up = true;
    h->set_life(0.5f);
    EXPECT_EQ(h->down_state(), 1);
    v->set_life(0.5f);
    EXPECT_EQ(v->down_state(), 2);
    // For a valet it does count: the next set_life takes it from 2 back to 0 although its life is
    // still below 1.
    v->keep_up = true;
    v->set_life(0.4f);
    EXPECT_EQ(v->down_state(), 0);
    h->set_life(1.0f);
    EXPECT_EQ(h->down_state(), 0);
}

// The human must be down and must have a turn count of at least 1; being down alone is not enough.
TEST_F(UnitRulesTest, AnEnemySharesOnlyTheCellOfAHumanFallenLongEnough) {
    auto e = w.add_enemy(enemy_race, {0, 0});
    auto h = w.add_human(human_race, {1, 0});
    auto v = w.add_valet(valet_race, {2, 0});
    EXPECT_FALSE(e->can_finish(*h));
    h->set_life(0.0f);
    EXPECT_FALSE(e->can_finish(*h)) << "fell this turn";
    h->turn_count = 1;
    EXPECT_TRUE(e->can_finish(*h));
    v->set_life(0.0f);
    EXPECT_FALSE(e->can_finish(*v));
    // The relation does not run the other way: a human can't finish an enemy.
    EXPECT_FALSE(h->can_finish(*e));
}

// Needs no world, as it works on the counter alone.
TEST(BattleUnitKeys, CounterStartsAt30000002AndStaysInRange) {
    auto& counter = orvik::Battle::battle_unit_id_counter();
    const auto saved = counter.load();
    // A start below the range, one just before the first key and one that would wrap to 0 must all
    // give the same first key.
    for (const std::uint32_t start : {0u, 0x30000001u, 0xFFFFFFFFu}) {
        counter.store(start);
        EXPECT_EQ(Logic::next_battle_unit_key(), 0x30000002) << std::hex << start;
        EXPECT_EQ(Logic::next_battle_unit_key(), 0x30000003) << std::hex << start;
    }
    // Without this, units made by later tests could be given keys that were already handed out.
    counter.store(saved);
}

// Follows a unit through the key and cell lookups as it stands, moves and is released.
TEST_F(UnitRulesTest, RegistryByKeyAndCell) {
    auto h = w.add_human(human_race, {2, 3});
    auto e = w.add_enemy(enemy_race, {4, 4});
    EXPECT_EQ(Logic::find_unit(h->key()), h.get());
    EXPECT_EQ(Logic::cell_index_find({2, 3}), h.get());
    EXPECT_EQ(Logic::all_units(), (std::vector<Logic::unit_t*> {h.get(), e.get()}));
    EXPECT_EQ(Logic::units_of_side(0), (std::vector<Logic::unit_t*> {e.get()}));
    EXPECT_TRUE(Logic::any_enemy_at({4, 4}));
    EXPECT_FALSE(Logic::any_player_at({4, 4}));

    // One call changes both the cell and the facing. The old cell must be empty afterwards, or the
    // unit would be found in two places.
    h->set_position({5, 5}, 1);
    EXPECT_EQ(Logic::cell_index_find({2, 3}), nullptr);
    EXPECT_EQ(Logic::units_at({5, 5}, 0), (std::vector<Logic::unit_t*> {h.get()}));
    EXPECT_EQ(h->facing(), 1);

    const auto key = e->key();
    // Taking the last entry works because the enemy was added last. The local pointer has to go
    // too before the unit expires.
    w.units.pop_back();
    e.reset();
    EXPECT_EQ(Logic::find_unit(key), nullptr) << "a released unit leaves the registry";
    EXPECT_EQ(Logic::cell_index_find({4, 4}), nullptr);
    EXPECT_EQ(Logic::all_units().size(), 1u);
}

// The pack holds one pointer per class, null where the unit is not of that class. A human
// therefore fills two, as it is also a player.
TEST_F(UnitRulesTest, UnitPackSeesEveryClass) {
    const Logic::unit_pack_t human(w.add_human(human_race, {0, 0}));
    EXPECT_NE(human.player, nullptr);
    EXPECT_NE(human.human, nullptr);
    EXPECT_EQ(human.valet, nullptr);
    EXPECT_EQ(human.enemy, nullptr);
    // For a human the id equals the race; for the enemy just the race is compared, since its key
    // is generated.
    EXPECT_EQ(human.id, human_race);
    const Logic::unit_pack_t enemy(w.add_enemy(enemy_race, {1, 0}));
    EXPECT_EQ(enemy.player, nullptr);
    EXPECT_NE(enemy.enemy, nullptr);
    EXPECT_EQ(enemy.race, enemy_race);
}

// Derived state of a unit: passives by efficacy, status, gauges, walk
// profile and default attack, in a world of its own.
class UnitDerivedTest : public ::testing::Test {
protected:
    static constexpr gameid::RACE_ID flyer = 0x20000401;
    static constexpr std::uint32_t wings = 0x2A000001;  // an ability that flies
    static constexpr gameid::SKILL_ID strike = 0x20000020;

    UnitDerivedTest() {
        w.races = {race_record(human_race, Info::race_human), race_record(valet_race), race_record(flyer)};
        // The owners are of several kinds: a race, all valets, an ability, and a group id that
        // applies to units that fly. The row with 5 sets the parameter and not the value, so it
        // must not change a total.
        w.passives = {valued_passive(valet_race, EFFICACY_ID::range_extension, 2.0),
                      valued_passive(Info::Passive::owners::every_valet, EFFICACY_ID::range_extension, 1.0),
                      passive_record(Info::Passive::owners::every_valet, EFFICACY_ID::range_extension, 5),
                      passive_record(flyer, EFFICACY_ID::flies),
                      passive_record(0x28020000, EFFICACY_ID::movement_best),
                      passive_record(wings, EFFICACY_ID::flies)};
        // Two rows with one id form a single run, and the second carries the amount 7.
        w.actives = {active_record(strike), active_record(strike, 0, 7)};
        // The valet's default attack names a skill without any record, and the flyer has no
        // mastery row at all. Both cases must end in an empty attack.
        w.masters = {master_record(human_race, strike), master_record(valet_race, 0x20000099)};
        give_abilities(w, flyer, wings);
        w.load();
    }

    unit_world_t w;
};

TEST_F(UnitDerivedTest, PassivesByEfficacy) {
    auto v = w.add_valet(valet_race, {0, 0});
    // 2 from the race and 1 from the row for all valets; the 5 is left out.
    EXPECT_EQ(v->efficacy_52_total(), 3) << "race and every-valet passives";
    EXPECT_FALSE(v->has_efficacy(EFFICACY_ID::movement_best));
    auto bird = w.add_enemy(flyer, {1, 0});
    // No row gives the flyer this efficacy directly: it follows from flying.
    EXPECT_TRUE(bird->has_efficacy(EFFICACY_ID::movement_best)) << "a flyer gains the flying group";
    // The race and the ability both grant flying, but the index takes rows of abilities, so the
    // flyer is named once.
    EXPECT_EQ(Logic::units_with_efficacy(EFFICACY_ID::flies), (std::vector<Logic::unit_t*> {bird.get()}));
    EXPECT_EQ(w.add_human(human_race, {2, 0})->efficacy_52_total(), 0);
}

// Life is kept as a share of its maximum when the maximum changes.
TEST_F(UnitDerivedTest, GaugesFollowTheStatus) {
    auto h = w.add_human(human_race, {0, 0});
    EXPECT_EQ(h->status()[0], 100.0f);
    EXPECT_EQ(h->gauges(), (std::pair<float, float> {100.0f, 20.0f})) << "unset gauges take their maxima";
    // 20 of 100 counts as low and 40 does not.
    h->set_life(20.0f);
    EXPECT_TRUE(h->is_life_low());
    h->set_life(40.0f);
    EXPECT_FALSE(h->is_life_low());
    // A status modifier of +50 % life: 40 of 100 becomes 60 of 150.
    w.passives.push_back(passive_record(human_race, static_cast<EFFICACY_ID>(3), 1));
    // The value has to be set after the push and before the load, which is what makes the changed
    // row count.
    w.passives.back().value = 0.5;
    w.load();
    // The unit works from what it has already derived, so loading alone would not reach it. The
    // share of 0.4 then gives 0.4 * 150 = 60.
    h->refresh_passives();  // the static passives changed
    EXPECT_EQ(h->life(), 60.0f);
}

// The default attack goes from the mastery row of the race to a skill id and from there to the
// rows of that skill.
TEST_F(UnitDerivedTest, WalkProfileAndDefaultAttack) {
    auto h = w.add_human(human_race, {0, 0});
    EXPECT_EQ(h->movement()[0], 4);
    EXPECT_EQ(h->movement()[1], 1);
    const auto& attack = h->normal_attack();
    // Stops the test here if there is no attack, since the following lines read through its
    // pointers.
    ASSERT_FALSE(attack.empty());
    EXPECT_EQ(attack.skill.first->id, strike);
    // The two pointers bound a half-open run, so their difference is the number of rows.
    EXPECT_EQ(attack.skill.last - attack.skill.first, 2) << "the skill's whole run";
    EXPECT_EQ(h->attack_amount(attack.skill.first[1]), 7);
    EXPECT_TRUE(w.add_valet(valet_race, {1, 0})->normal_attack().empty()) << "a default attack without records";
    EXPECT_TRUE(w.add_enemy(flyer, {2, 0})->normal_attack().empty()) << "no mastery record";
}

}  // namespace
