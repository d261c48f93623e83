// What an active skill costs and what it earns: the cost record charged to
// the acting unit, and the experience, money, "Karuma", race drops and the
// stage's completion granted after the action, over a small field with a
// battle of the test's own answering the rewards.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/active_fixture.h"
#include "battle/logic/active_computer.h"
#include "battle/logic/costs_rewards.h"
#include "battle/logic/karuma.h"
#include "battle/logic/rewards_service.h"
#include "data/money_and_difficulty.h"
#include "data/stock_items.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "platform/text.h"
#include "script/script_vars.h"

namespace {

namespace Battle = orvik::Battle;
namespace Data = orvik::Data;
namespace Info = orvik::Info;
namespace Logic = orvik::Logic;
using active_test::field_world_t;
using active_test::foe;
using active_test::hero;
using active_test::poke;
using Logic::active_computer_t;
using Logic::cell_t;

constexpr gameid::RACE_ID chief = 0x21000002;  // a boss-class race: reward group 2
constexpr gameid::RACE_ID pet = 0x21000003;
constexpr gameid::RACE_ID friend_race = 0x21000004;
constexpr gameid::ITEM_ID herb = 0x11000005;
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// The battle's side of the rewards, as a test sets it.
class fake_battle_t final : public Battle::rewards_service_t {
public:
    bool battle_runs() override { return runs; }
    // The group indexes a three-element array without a check, so only groups 0 to 2 may reach it.
    double money_factor(std::int32_t group) override { return money[static_cast<std::size_t>(group)]; }
    std::int32_t karuma_value(std::int32_t group) override { return karuma[static_cast<std::size_t>(group)]; }
    // Ignores the level record and the numbers it is given: a test sets the experience of a defeat
    // directly.
    double defeat_experience(const Info::levelinf_t&, std::int32_t, std::int32_t, std::int32_t) override {
        return experience;
    }
    gameid::ITEM_ID race_drop(std::int32_t, gameid::RACE_ID race) override {
        // A race without an entry answers 0, which means no drop.
        const auto it = drops.find(race);
        return it == drops.end() ? 0 : it->second;
    }
    // Only notes the call and leaves the stock alone, so a test can compare what was announced
    // here with what Data::stock() really holds.
    void add_dropped_item(gameid::ITEM_ID item, std::int32_t count) override { granted.emplace_back(item, count); }
    std::int32_t completion_check() override { return completion; }

    bool runs = true;
    std::array<double, 3> money{1.0, 1.0, 1.0};
    // The values differ by group so that a total shows which group was used: an ordinary foe gives
    // 2 and the chief, in group 2, gives 4.
    std::array<std::int32_t, 3> karuma{2, 3, 4};
    double experience = 0.0;
    std::map<gameid::RACE_ID, gameid::ITEM_ID> drops;
    std::int32_t completion = 0;
    std::vector<std::pair<gameid::ITEM_ID, std::int32_t>> granted;
};

// Fields other than these two stay zero. The experience is the total at which the level begins,
// and the reward is the money a fallen enemy of that level is worth.
Info::levelinf_t level_record(std::int32_t experience, std::int16_t reward) {
    auto r = battle_data_test::zero_record<Info::levelinf_t>();
    r.experience = experience;
    r.reward = reward;
    return r;
}

using ActiveWork_unit = Logic::ActiveWork::unit_t;

class CostsRewardsTest : public testing::Test {
protected:
    // Sets up state that is shared by the whole process: the installed rewards service, the purse,
    // the "Karuma" script variable and the configuration table. The tables themselves are not
    // written here; a test calls load() once it has made its own changes.
    CostsRewardsTest() {
        // Level 1 begins at 0, 2 at 10, 3 at 30; a fallen enemy of level n
        // is worth the reward of record n.
        f.world.races.push_back(battle_unit_test::race_record(chief, 0x20));
        f.world.races.push_back(battle_unit_test::race_record(pet));
        f.world.races.push_back(battle_unit_test::race_record(friend_race));
        // The position in the vector is the level, so the first record only fills the place below
        // level 1. A level-2 enemy reads {10, 40} and is worth 40.
        f.world.records.put("btLevel", std::vector<Info::levelinf_t>{level_record(0, 0), level_record(0, 10),
                                                                      level_record(10, 40), level_record(30, 90)});
        // Key "1" is the most money the purse holds, and key "3" is the limit that makes the stock
        // refuse a further item.
        tuning(R"({"0": {"1": 1000, "3": 99, "7": 4, "11": 99}})");
        // The fixture keeps its own pointer to the service, so a test can change the answers after
        // the installation.
        Battle::RewardsService.install(battle);
        Data::reset_money_and_difficulty();
        SetScriptVar(Battle::karuma_variable, 0);
    }
    // Undoes what the constructor did to the shared state. The script variable is erased rather
    // than set to 0, and the configuration is marked stale so that the next user reads its own
    // values.
    ~CostsRewardsTest() override {
        Battle::RewardsService.uninstall();
        Data::reset_money_and_difficulty();
        ScriptLocalVars().erase(Battle::karuma_variable);
        orvik::btConfig::table().set_needs_load();
    }

    void tuning(const char* json) {
        f.world.records.config(json);
        // Without this mark the table would go on answering from the configuration it read before.
        orvik::btConfig::table().set_needs_load();
    }
    // Writes the tables; the skill rows may be changed before.
    void load() {
        f.world.load();
        // The level records were put in by this fixture, so their table is reloaded here, after
        // the world has written its records.
        f.world.records.reload(Info::level_table());
    }
    // A reference into the world's first skill row, the poke's. A change made through it counts
    // only from the next load().
    Info::Active::activeinf_t& poke_row() { return f.world.actives[0]; }

    // A computer for the actor's poke at the cell east of it.
    std::shared_ptr<active_computer_t> computer(Logic::unit_t& actor, std::int32_t mode = 0,
                                                const Logic::skill_cost_t& cost = {}) {
        auto input = f.input_for(actor, 0, {actor.cell().x + 1, actor.cell().z});
        Logic::skill_use_t use = Logic::make_skill_use(poke);
        // Replaces whatever cost the skill use came with; the default argument therefore makes the
        // poke free.
        use.cost = cost;
        EXPECT_TRUE(input->set_skill(use));
        input->set_target({actor.cell().x + 1, actor.cell().z});
        return Logic::make_active_computer(*input, mode);
    }
    // The unit takes part standing and falls during the action.
    static ActiveWork_unit* falls(active_computer_t& c, Logic::unit_t& unit);

    field_world_t f;
    std::shared_ptr<fake_battle_t> battle = std::make_shared<fake_battle_t>();
};

// The record must be taken while the unit still stands. grant_rewards counts a unit as fallen in
// the action only if it was up when its record was made, so setting the life to 0 first would
// leave it out. The record is returned for tests that change it further.
ActiveWork_unit* CostsRewardsTest::falls(active_computer_t& c, Logic::unit_t& unit) {
    ActiveWork_unit* work = c.work_of(unit);
    unit.set_life(0.0f);
    return work;
}

std::string utf8(const std::u16string& text) { return platform::text::utf16_to_utf8(text); }

// --- costs -------------------------------------------------------------------

TEST_F(CostsRewardsTest, GaugeCostGoesBelowZeroAndKarumaCostStopsAtZero) {
    load();
    auto human = f.world.add_human(hero, {2, 2});
    SetScriptVar(Battle::karuma_variable, 3);
    // The gauge cost exceeds the 20 points the human has, and the "Karuma" cost exceeds the 3 in
    // the variable, so both lower ends are tried at once.
    auto c = computer(*human, 0, {.gauge = 30, .karuma = 5});
    c->charge_costs();

    EXPECT_FLOAT_EQ(human->second_gauge(), -10.0f) << "20 points less 30, without a lower limit";
    ASSERT_TRUE(c->karuma_cost);
    // The record keeps the cost that was asked, -5, although only 3 points could be taken; before
    // and after show the real movement from 3 to 0.
    EXPECT_EQ(c->karuma_cost->change, -5);
    EXPECT_EQ(c->karuma_cost->before, 3);
    EXPECT_EQ(c->karuma_cost->after, 0);
    EXPECT_EQ(GetScriptVar(Battle::karuma_variable), 0);
}

TEST_F(CostsRewardsTest, SkillThatCostsNothingChargesNothing) {
    // The flag sits on the skill's row and overrides the costs in the skill use, which names a
    // gauge, a "Karuma" and an item cost below.
    poke_row().cost_flags = Info::Active::cost_flags::costs_nothing;
    load();
    auto human = f.world.add_human(hero, {2, 2});
    Data::stock().assign(herb, 1);
    const auto herb_record = [] {
        auto r = battle_data_test::zero_record<Info::iteminf_t>();
        r.id = herb;
        return r;
    }();
    // push answers the slot it filled. The cost names slot 0, so the test depends on the herb
    // having landed there.
    ASSERT_EQ(human->persistent().carried().push(herb_record), 0u);
    SetScriptVar(Battle::karuma_variable, 3);
    auto c = computer(*human, 0, {.gauge = 5, .karuma = 2, .item = herb, .item_index = 0});
    c->charge_costs();

    EXPECT_FLOAT_EQ(human->second_gauge(), 20.0f);
    EXPECT_EQ(GetScriptVar(Battle::karuma_variable), 3);
    // No record is made at all, rather than one with a change of 0.
    EXPECT_FALSE(c->karuma_cost);
    EXPECT_EQ(Data::stock().count(herb), 1);
}

TEST_F(CostsRewardsTest, ItemCostUsesTheNamedSlotElseTheFirstUnusedAndLogsWhenNoneIsLeft) {
    load();
    auto human = f.world.add_human(hero, {2, 2});
    auto herb_record = battle_data_test::zero_record<Info::iteminf_t>();
    herb_record.id = herb;
    Data::stock().assign(herb, 2);
    auto& carried = human->persistent().carried();
    // Two herbs in slots 0 and 1, matching the two in the stock, give the charges below something
    // to use up in a known order.
    ASSERT_EQ(carried.push(herb_record), 0u);
    ASSERT_EQ(carried.push(herb_record), 1u);
    // The capture opens before the first charge, so a message logged too early, while herbs are
    // left, would be seen as well.
    olib_test::log_capture_t log;

    // A fresh computer is made for each charge, so what is used up is remembered by the carried
    // slots and the stock and not by the computer.
    computer(*human, 0, {.item = herb, .item_index = 1})->charge_costs();
    EXPECT_FALSE(carried.at(0)->consumed());
    EXPECT_TRUE(carried.at(1)->consumed()) << "the named slot";

    computer(*human, 0, {.item = herb, .item_index = 1})->charge_costs();
    EXPECT_TRUE(carried.at(0)->consumed()) << "the named slot is used up: the first unused one";
    EXPECT_EQ(Data::stock().count(herb), 0);

    // Both slots are consumed by now. The charge is tried twice to show that the second failure
    // adds no further line.
    computer(*human, 0, {.item = herb, .item_index = 0})->charge_costs();
    computer(*human, 0, {.item = herb, .item_index = 0})->charge_costs();
    const std::string text = utf8(log.debug_text());
    const std::string line = "The item cost of the unit 00000001 was not charged: it carries no unused item 11000005.";
    ASSERT_NE(text.find(line), std::string::npos) << text;
    // The first and the last occurrence coincide only when the line appears exactly once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << "logged once";
}

// --- experience ----------------------------------------------------------------

TEST_F(CostsRewardsTest, SkillExperienceIsAtLeastOnePointAndNoneForNothing) {
    struct case_t {
        float rate, flat;
        std::int32_t expected;  // 0: no level-up entry
    };
    // Level 1 to 2 needs 10 points.
    for (const case_t& row : {case_t{0.0f, 0.4f, 1}, case_t{0.0f, 0.0f, 0}, case_t{0.25f, 0.0f, 2},
                              case_t{0.5f, 1.0f, 6}, case_t{-1.0f, 3.0f, 3}}) {
        SCOPED_TRACE(testing::Message() << "rate " << row.rate << " flat " << row.flat);
        poke_row().exp_rate = row.rate;
        poke_row().exp_flat = row.flat;
        load();
        auto human = f.world.add_human(hero, {2, 2});
        auto c = computer(*human);
        c->grant_rewards(true);
        if (row.expected == 0) {
            // The rewards object is created only when there is something to record, so a skill
            // worth nothing leaves it null.
            EXPECT_FALSE(c->rewards);
        } else {
            ASSERT_TRUE(c->rewards);
            const Logic::level_up_t& entry = c->rewards->level_ups.at(hero);
            EXPECT_EQ(entry.experience, row.expected);
            // Index 0 of before and after holds the experience points; a new human starts from 0.
            EXPECT_EQ(entry.before[0], 0);
            EXPECT_EQ(entry.after[0], row.expected);
            EXPECT_EQ(human->persistent().level_state.experience, row.expected);
        }
        // The hero is removed from the world and the registry, so the next row starts with a new
        // one that has no experience yet.
        f.world.units.clear();
        Logic::clear_unit_registry();
    }
}

TEST_F(CostsRewardsTest, LevelUpEntryRecordsTheGainAndTheLevelsAroundIt) {
    // From 0, 12 points pass the 10 where level 2 begins and stay short of the 30 for level 3, so
    // exactly one level is gained.
    poke_row().exp_flat = 12.0f;
    load();
    auto human = f.world.add_human(hero, {2, 2});
    auto c = computer(*human);
    c->grant_rewards(true);
    ASSERT_TRUE(c->rewards);
    const Logic::level_up_t& entry = c->rewards->level_ups.at(hero);
    EXPECT_EQ(entry.experience, 12);
    EXPECT_EQ(entry.before[1], 1) << "raw level";
    EXPECT_EQ(entry.after[1], 2);
    EXPECT_EQ(entry.after[3], 2) << "level";
    // gain holds differences, unlike before and after, which hold the states on either side: 2
    // less 1 is 1.
    EXPECT_EQ(entry.gain[0], 1) << "the change of the level";
}

TEST_F(CostsRewardsTest, ValetsMasterSharesTheExperience) {
    // Key "45" is the master's share in percent.
    tuning(R"({"0": {"45": 50.0}})");
    poke_row().exp_flat = 7.0f;
    load();
    auto human = f.world.add_human(hero, {1, 1});
    auto valet = f.world.add_valet(pet, {2, 2}, human);
    auto c = computer(*valet);
    c->grant_rewards(true);
    ASSERT_TRUE(c->rewards);
    // The share is granted on top: the valet keeps its full 7 points.
    EXPECT_EQ(c->rewards->level_ups.at(valet->key()).experience, 7);
    // Half of 7 is 3.5, which lies between 3 and 4 and goes to the even 4.
    EXPECT_EQ(c->rewards->level_ups.at(hero).experience, 4) << "50 % of 7, half to even";
    EXPECT_EQ(human->persistent().level_state.experience, 4);

    // Without a master nothing is shared.
    auto alone = f.world.add_valet(pet, {3, 3});
    auto d = computer(*alone);
    d->grant_rewards(true);
    ASSERT_TRUE(d->rewards);
    // The only entry is the valet's own.
    EXPECT_EQ(d->rewards->level_ups.size(), 1u);
}

// --- the fallen ----------------------------------------------------------------

TEST_F(CostsRewardsTest, ApplyingModeGrantsMoneyAndKarumaButNoExperience) {
    poke_row().exp_flat = 5.0f;
    load();
    battle->experience = 8.0;
    auto human = f.world.add_human(hero, {2, 2});
    auto enemy = f.world.add_enemy(foe, {3, 2}, 2);
    auto c = computer(*human, active_computer_t::mode_apply);
    // The mode must leave commits at 0, or the call below would grant experience and the test
    // would not cover this case.
    ASSERT_EQ(c->commits, 0);
    falls(*c, *enemy);
    c->grant_rewards(c->commits);

    ASSERT_TRUE(c->rewards);
    EXPECT_TRUE(c->rewards->level_ups.empty());
    EXPECT_EQ(human->persistent().level_state.experience, 0);
    // The reward of level record 2, which is 40, times the money factor of 1.
    EXPECT_EQ(c->rewards->money_gain, 40);
    EXPECT_EQ(c->rewards->money_change, 40);
    // An ordinary foe is in group 0, whose value is 2.
    EXPECT_EQ(c->rewards->karuma_by_unit.at(enemy->key()), 2);
    EXPECT_EQ(GetScriptVar(Battle::karuma_variable), 2);

    // Carried out, the same fall gives the skill's 5 and the enemy's 8.
    auto enemy2 = f.world.add_enemy(foe, {2, 3}, 2);
    // The default mode commits, so the same call now passes true.
    auto d = computer(*human);
    // The second enemy does not stand on the cell the poke aims at; having a work record and
    // falling is enough to be counted.
    falls(*d, *enemy2);
    d->grant_rewards(d->commits);
    ASSERT_TRUE(d->rewards);
    // The skill's share and the defeat's share are added up in a single entry for the hero.
    EXPECT_EQ(d->rewards->level_ups.at(hero).experience, 13);
}

TEST_F(CostsRewardsTest, OnlyUnitsNewlyFallenInTheActionCount) {
    // Key "43" is the "Karuma" that a fallen ally of the player's side gives.
    tuning(R"({"0": {"1": 1000, "11": 99, "43": 6}})");
    load();
    auto human = f.world.add_human(hero, {2, 2});
    auto fallen = f.world.add_enemy(foe, {3, 2}, 2);
    // At level 3 this enemy would be worth 90, so counting it by mistake would show as 130 instead
    // of 40.
    auto already = f.world.add_enemy(foe, {1, 2}, 3);
    auto ally = f.world.add_human(friend_race, {2, 3});
    already->set_life(0.0f);
    auto c = computer(*human);
    // The record is made after the life was set to 0, so the unit enters the action already
    // fallen.
    c->work_of(*already);
    falls(*c, *fallen);
    falls(*c, *ally);
    c->grant_rewards(true);

    ASSERT_TRUE(c->rewards);
    EXPECT_EQ(c->rewards->money_gain, 40) << "the level-2 enemy only";
    // Comparing the whole map also shows that the enemy which was down before has no entry.
    EXPECT_EQ(c->rewards->karuma_by_unit,
              (std::unordered_map<gameid::UNIT_ID, std::int32_t>{{fallen->key(), 2}, {ally->key(), 6}}));
    EXPECT_EQ(c->rewards->karuma_before, 0);
    // 2 for the enemy and 6 for the ally, starting from 0.
    EXPECT_EQ(c->rewards->karuma_after, 8);
}

TEST_F(CostsRewardsTest, NothingFallsWithoutARunningBattle) {
    load();
    // The service still answers its other questions as before; this one answer alone keeps the
    // fall from being counted.
    battle->runs = false;
    auto human = f.world.add_human(hero, {2, 2});
    auto enemy = f.world.add_enemy(foe, {3, 2}, 2);
    auto c = computer(*human);
    falls(*c, *enemy);
    c->grant_rewards(true);
    // The poke as loaded gives no experience either, so nothing creates the rewards object.
    EXPECT_FALSE(c->rewards);
    EXPECT_EQ(Data::money(), 0);
}

TEST_F(CostsRewardsTest, RaceDropsAndKarumaFollowTheExemptCaptureAndLeaderFlags) {
    load();
    // Both races yield the same herb, so a difference between the rows comes from the flags and
    // the race's class, not from the table.
    battle->drops = {{foe, herb}, {chief, herb}};
    struct case_t {
        const char* name;
        gameid::RACE_ID race;
        bool exempt, captured;
        bool drops, gives_karuma;
    };
    // A plain foe gives both. Capture takes away the drop but not the "Karuma", and the exempt
    // mark takes away both. The chief drops its item even when it is exempt and captured, yet the
    // mark still withholds its "Karuma".
    for (const case_t& row : {case_t{"plain", foe, false, false, true, true},
                              case_t{"captured", foe, false, true, false, true},
                              case_t{"exempt", foe, true, false, false, false},
                              case_t{"exempt leader", chief, true, true, true, false}}) {
        SCOPED_TRACE(row.name);
        battle->granted.clear();
        auto human = f.world.add_human(hero, {2, 2});
        auto enemy = f.world.add_enemy(row.race, {3, 2}, 1);
        // A logic_mark of 1 is what makes the unit exempt.
        enemy->logic_mark = row.exempt ? 1 : 0;
        auto c = computer(*human);
        auto* work = falls(*c, *enemy);
        // Set on the record after the fall and before the grant, which is when it is read.
        work->capture_result = row.captured ? 1 : 0;
        c->grant_rewards(true);
        ASSERT_TRUE(c->rewards);
        const bool dropped = c->rewards->drops.contains(herb);
        EXPECT_EQ(dropped, row.drops);
        if (dropped) {
            // Drops are kept by item and then by the unit that yielded it, with the count as the
            // value.
            EXPECT_EQ(c->rewards->drops.at(herb).at(enemy->key()), 1);
            EXPECT_EQ(battle->granted.front(), (std::pair<gameid::ITEM_ID, std::int32_t>{herb, 1}));
        }
        EXPECT_EQ(c->rewards->karuma_by_unit.contains(enemy->key()), row.gives_karuma);
        f.world.units.clear();
        Logic::clear_unit_registry();
    }
    // The stock is not emptied between the rows, so the two rows with a drop add up to 2.
    EXPECT_EQ(Data::stock().count(herb), 2);
}

TEST_F(CostsRewardsTest, DropTheStockRefusesIsLoggedOnceAndNotCounted) {
    // A limit of 1 together with the one herb assigned below leaves no room for the drop.
    tuning(R"({"0": {"1": 1000, "3": 1, "11": 99}})");
    load();
    battle->drops = {{foe, herb}};
    Data::stock().assign(herb, 1);
    auto human = f.world.add_human(hero, {2, 2});
    auto enemy = f.world.add_enemy(foe, {3, 2}, 1);
    olib_test::log_capture_t log;
    auto c = computer(*human);
    falls(*c, *enemy);
    c->grant_rewards(true);
    // A second refusal for the same unit and item, made directly, to see that it adds no second
    // line.
    c->record_drop(enemy->key(), herb);

    // The enemy's "Karuma" still creates the rewards object, so the empty drops below are read
    // from a real record.
    ASSERT_TRUE(c->rewards);
    EXPECT_TRUE(c->rewards->drops.empty());
    // The battle is told of an item only after the stock has accepted it.
    EXPECT_TRUE(battle->granted.empty());
    EXPECT_EQ(Data::stock().count(herb), 1);
    char line[128];
    std::snprintf(line, sizeof line, "The unit %08X yielded the item 11000005, which the stock refused; it is not dropped.",
                  enemy->key());
    const std::string text = utf8(log.debug_text());
    ASSERT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "logged once";
}

TEST_F(CostsRewardsTest, CompletionGivesItsItemWhenTheLastBossFalls) {
    load();
    struct case_t {
        std::int32_t value;
        gameid::ITEM_ID item;  // 0: none
    };
    // Values 1 and 2 each have an item of their own. 0 and 3 have none and must leave no trace,
    // neither an entry nor a granted item.
    for (const case_t& row : {case_t{1, Logic::completion_item_1}, case_t{2, Logic::completion_item_2},
                              case_t{0, 0}, case_t{3, 0}}) {
        SCOPED_TRACE(row.value);
        battle->completion = row.value;
        battle->granted.clear();
        auto human = f.world.add_human(hero, {2, 2});
        auto boss = f.world.add_enemy(chief, {3, 2}, 1);
        auto c = computer(*human);
        falls(*c, *boss);
        c->grant_rewards(true);
        ASSERT_TRUE(c->rewards);
        if (row.item != 0) {
            // The entry is filed under the race of the fallen boss and holds the value the battle
            // answered.
            EXPECT_EQ(c->rewards->completion, (std::unordered_map<gameid::RACE_ID, std::int32_t>{{chief, row.value}}));
            // The chief has no race drop in this test, so the completion item must be the only one
            // granted.
            EXPECT_EQ(battle->granted, (std::vector<std::pair<gameid::ITEM_ID, std::int32_t>>{{row.item, 1}}));
        } else {
            EXPECT_TRUE(c->rewards->completion.empty());
            EXPECT_TRUE(battle->granted.empty());
        }
        f.world.units.clear();
        Logic::clear_unit_registry();
    }

    // While another enemy stands, the stage is not checked.
    battle->completion = 1;
    battle->granted.clear();
    auto human = f.world.add_human(hero, {2, 2});
    auto boss = f.world.add_enemy(chief, {3, 2}, 1);
    // It takes no part in the action; merely standing on the field is enough to hold the check
    // back.
    auto standing = f.world.add_enemy(foe, {4, 4}, 1);
    auto c = computer(*human);
    falls(*c, *boss);
    c->grant_rewards(true);
    ASSERT_TRUE(c->rewards);
    EXPECT_TRUE(c->rewards->completion.empty());
}

// --- money ---------------------------------------------------------------------

TEST_F(CostsRewardsTest, MoneyRecordsTheOfferAndTheChangeWithinTheCap) {
    load();
    struct case_t {
        const char* name;
        std::int32_t before;
        double factor;
        std::int32_t gain, change;
    };
    // The level-2 enemy is worth 40 at factor 1; the cap is 1000.
    for (const case_t& row : {case_t{"room", 100, 1.0, 40, 40}, case_t{"near the cap", 980, 1.0, 40, 20},
                              case_t{"at the cap", 1000, 1.0, 40, 0}, case_t{"a fraction", 0, 0.01, 1, 1},
                              case_t{"huge", 500, 1e300, int_max, 500}, case_t{"not a number", 7, NAN, 0, 0},
                              case_t{"negative", 7, -2.0, 0, 0}}) {
        SCOPED_TRACE(row.name);
        Data::restore_money(row.before);
        // The same factor for the three groups keeps the result independent of the enemy's group.
        battle->money = {row.factor, row.factor, row.factor};
        auto human = f.world.add_human(hero, {2, 2});
        auto enemy = f.world.add_enemy(foe, {3, 2}, 2);
        auto c = computer(*human);
        falls(*c, *enemy);
        c->grant_rewards(true);
        ASSERT_TRUE(c->rewards) << "the enemy gives Karuma";
        EXPECT_EQ(c->rewards->money_gain, row.gain);
        EXPECT_EQ(c->rewards->money_change, row.change);
        EXPECT_EQ(Data::money(), row.before + row.change);
        // The purse's before and after are checked only when something was offered. An offer at
        // the cap still counts as one: both are then 1000.
        if (row.gain != 0) {
            EXPECT_EQ(c->rewards->money_before, row.before);
            EXPECT_EQ(c->rewards->money_after, row.before + row.change);
        }
        f.world.units.clear();
        Logic::clear_unit_registry();
    }
}

// --- conversions and the "Karuma" adder -----------------------------------------

TEST(SaturatingRoundTest, RoundsHalfToEvenAndSaturates) {
    // Halves go to the even neighbour, so 1.5 and 2.5 both become 2. A value that is not a number
    // becomes 0. Values beyond the 32-bit range stop at its ends: -2147483648.6 would round to one
    // below the smallest integer and is held at that integer.
    const std::pair<double, std::int32_t> cases[] = {
        {0.4, 0},          {0.5, 0},           {1.5, 2},         {2.5, 2},       {-2.5, -2},
        {NAN, 0},          {INFINITY, int_max}, {-INFINITY, int_min}, {1e300, int_max}, {-1e300, int_min},
        {2147483647.4, int_max}, {-2147483648.6, int_min}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(Logic::saturating_round(value), expected) << value;
}

TEST(KarumaAdderTest, SetAndAddKeepWithinTheCapAndAboveZero) {
    struct case_t {
        const char* name;
        bool add;
        std::int32_t current, amount, cap;
        std::int32_t after, change;
    };
    // The cap limits a rise but does not pull down a value already above it: 8 plus 3 under a cap
    // of 5 stays 8, and setting 9 over 9 changes nothing. From 3, a gain of 5 reaches 5, a change
    // of 2. The last two rows need sums wider than 32 bits; in the very last, the value starts at
    // -5 and is brought up to 0, a change of 5.
    for (const case_t& row : {case_t{"set above the cap", false, 2, 7, 5, 5, 3},
                              case_t{"set below zero", false, 2, -4, 5, 0, -2},
                              case_t{"set the same", false, 9, 9, 5, 9, 0},
                              case_t{"gain over a value above the cap", true, 8, 3, 5, 8, 0},
                              case_t{"gain up to the cap", true, 3, 5, 5, 5, 2},
                              case_t{"loss below zero", true, 4, -10, 5, 0, -4},
                              case_t{"gain past 32 bits", true, int_max - 1, 10, int_max, int_max, 1},
                              case_t{"loss past 32 bits", true, -5, int_min, 5, 0, 5}}) {
        SCOPED_TRACE(row.name);
        SetScriptVar(Battle::karuma_variable, row.current);
        // Both functions answer the change that really took place, not the amount asked for.
        const std::int32_t change = row.add ? Battle::add_karuma(row.amount, row.cap)
                                            : Battle::set_karuma(row.amount, row.cap);
        EXPECT_EQ(GetScriptVar(Battle::karuma_variable), row.after);
        EXPECT_EQ(change, row.change);
    }
    ScriptLocalVars().erase(Battle::karuma_variable);
}

}  // namespace
