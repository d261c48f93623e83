// The battle units' gauges, ratios, caches and held items, and what the
// kinds add: an enemy's drop, rousing and leaving, a valet's starting
// gauges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_engines.h"
#include "battle/logic/unit_registry.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "olib/random.h"
#include "olib/update_v2.h"
#include "platform/text.h"

namespace {

using namespace battle_unit_test;

constexpr gameid::RACE_ID human_race = 3;
constexpr gameid::RACE_ID valet_race = 0x20000101;
constexpr gameid::RACE_ID enemy_race = 0x20000201;
constexpr gameid::RACE_ID boss_race = 0x20000202;
constexpr gameid::RACE_ID keeper_race = 0x20000203;    // leaving enemies keep their ratio
constexpr gameid::RACE_ID talented_race = 0x20000204;  // abilities from the mastery record
constexpr gameid::RACE_ID voiced_race = 0x20000205;
constexpr gameid::RACE_ID muted_race = 0x20000206;  // voiced, with a passive that mutes
// Serves as the ability named by the mastery record and as the owner key of two passive rows,
// which is how the ability brings those passives to the unit.
constexpr std::int32_t talent = 0x28100001;
constexpr gameid::ITEM_ID herb = 0x11000001;
constexpr gameid::ITEM_ID salve = 0x11000002;
constexpr gameid::ITEM_ID tonic = 0x11000003;

// Runs without a battle: the units stand in a world of eight races, each picked for a flag, a
// mastery record or a passive. The checks below rest on a maximum of 100 for life and 20 for the
// second gauge.
class UnitKindsTest : public ::testing::Test {
protected:
    UnitKindsTest() {
        w.races = {race_record(human_race, Info::race_human), race_record(valet_race), race_record(enemy_race),
                   race_record(boss_race, Info::race_boss), race_record(keeper_race),
                   race_record(talented_race, 0x40), race_record(voiced_race, 0x80), race_record(muted_race, 0x80)};
        // Index 4 is keeper_race, so this depends on the order of the list above. The flag makes
        // an enemy of that race leave its gauge ratio behind for the next one.
        w.races[4].flags2 = 0x01;
        // Gives every race a speed of 100, the base from which the talented race reaches 120.
        for (auto& r : w.races) r.base_value_74 = 100;
        auto master = master_record(talented_race, 0);
        master.own_passive = talent;
        w.masters = {master};
        w.passives = {passive_record(talent, EFFICACY_ID::cannot_move),
                      passive_record(talent, static_cast<EFFICACY_ID>(74), 20),
                      passive_record(muted_race, static_cast<EFFICACY_ID>(36))};
        w.load();
    }

    unit_world_t w;
};

// 40 of 100 is a share of 0.4, so when the rate of 0.5 lifts the maximum to 150, life becomes 60.
// Back at a maximum of 100 it stays 60 and does not return to 40.
TEST_F(UnitKindsTest, LifeKeepsItsShareWhenTheMaximumRisesAndStaysWhenItFalls) {
    auto e = w.add_enemy(enemy_race, {0, 0});
    e->set_life(40.0f);
    e->life_rate = 0.5f;
    // The status is cached; a changed rate shows only after the caches are dropped.
    e->invalidate_caches();
    EXPECT_EQ(e->status()[0], 150.0f);
    EXPECT_EQ(e->life(), 60.0f);
    e->life_rate = 0.0f;
    e->invalidate_caches();
    EXPECT_EQ(e->status()[0], 100.0f);
    EXPECT_EQ(e->life(), 60.0f) << "a falling maximum leaves the value";
}

TEST_F(UnitKindsTest, RatiosNeverShowZeroOrOneForALivingUnitBelowItsMaximum) {
    auto h = w.add_human(human_race, {0, 0});
    struct row_t {
        float life;
        double ratio;
    };
    // The ratio is not held between 0 and 1: 120 of 100 reads 1.2 and -5 reads -0.05. Below one
    // point it loses the fraction, so 0.9 reads 0.0 and not 0.009, while 1 reads 0.01.
    for (const auto& r :
         std::vector<row_t> {{99.0f, 0.99}, {100.0f, 1.0}, {120.0f, 1.2}, {0.9f, 0.0}, {-5.0f, -0.05}, {1.0f, 0.01}}) {
        h->set_life(r.life);
        EXPECT_DOUBLE_EQ(h->life_ratio(), r.ratio) << r.life;
    }
    // Life is still 1 from the last row, which gives 0.01; the second gauge holds 5 of 20, which
    // gives 0.25.
    h->set_second_gauge(5.0f);
    EXPECT_EQ(h->gauge_ratios(), (std::pair<double, double> {0.01, 0.25}));
}

// At 0.5 life a human gets state 1 and an enemy state 2. `keep_up` spares the enemy but makes no
// difference to the human.
TEST_F(UnitKindsTest, HalfALifeFellsAHumanAndPutsOthersOut) {
    auto h = w.add_human(human_race, {0, 0});
    auto kept = w.add_human(human_race, {1, 0});
    auto e = w.add_enemy(enemy_race, {2, 0});
    auto held_up = w.add_enemy(enemy_race, {3, 0});
    kept->keep_up = true;
    held_up->keep_up = true;
    struct row_t {
        Logic::unit_t* unit;
        float life;
        std::int32_t state;
    };
    // The rows run in order on shared units: the last one lifts the enemy put out by the third
    // back to 1 life, and its state returns to 0.
    for (const auto& r : std::vector<row_t> {
             {h.get(), 0.5f, 1}, {kept.get(), 0.5f, 1}, {e.get(), 0.5f, 2}, {held_up.get(), 0.5f, 0}, {e.get(), 1.0f, 0}}) {
        r.unit->set_life(r.life);
        EXPECT_EQ(r.unit->down_state(), r.state) << r.unit->key() << " at " << r.life;
    }
}

// The kinds' own rules, one case each.
TEST_F(UnitKindsTest, KindsTable) {
    {
        SCOPED_TRACE("an enemy without items whose drop was rolled has nothing to give");
        auto e = w.add_enemy(enemy_race, {0, 0});
        EXPECT_TRUE(e->has_held_item()) << "the drop is still pending";
        // Stands in for a roll that has already happened; until then a pending drop counts as
        // something held.
        e->drop_pending = 0;
        EXPECT_FALSE(e->has_held_item());
        // Starts as true so that the check proves the call writes false.
        bool taken = true;
        EXPECT_EQ(e->take_held_item(taken), 0);
        EXPECT_FALSE(taken);
    }
    {
        SCOPED_TRACE("a down leader rouses nobody; an up one rouses the others");
        // The boss flag of its race makes this enemy a leader. All three enemies share the world,
        // so whoever is roused by a call can be told apart from its caller.
        auto leader = w.add_enemy(boss_race, {1, 0});
        auto follower = w.add_enemy(enemy_race, {2, 0});
        auto plain = w.add_enemy(enemy_race, {3, 0});
        // Both start from a known 0, so a later 1 can only come from the calls below.
        follower->roused = 0;
        plain->roused = 0;
        plain->rouse(1, true, "plain");
        EXPECT_EQ(follower->roused, 0) << "only a leader passes it on";
        leader->set_life(0.0f);
        leader->rouse(1, true, "down");
        EXPECT_EQ(follower->roused, 0);
        // Any life from 1 up puts the leader back on its feet, so the same call now reaches the
        // follower.
        leader->set_life(10.0f);
        leader->rouse(1, true, "up");
        EXPECT_EQ(follower->roused, 1);
    }
    {
        SCOPED_TRACE("an enemy leaving a drained container stores no ratio and no loot");
        auto container = std::make_shared<orvik::suicider::container_t>();
        auto drained = w.add_enemy(keeper_race, {4, 0});
        ASSERT_TRUE(orvik::suicider::container_t::attach(container, *drained));
        drained->give_held_item(herb);
        // Draining removes the enemy from outside, unlike its own suicide(): it leaves the
        // registry, yet it keeps its item and stores no ratio. The test's pointer keeps the object
        // alive for these checks.
        container->drain();
        EXPECT_FALSE(Logic::has_remembered_ratio(keeper_race));
        EXPECT_EQ(drained->held_items().size(), 1u) << "nothing handed over";
        EXPECT_EQ(Logic::find_unit(drained->key()), nullptr) << "it left the registry";

        auto leaving = w.add_enemy(keeper_race, {5, 0});
        ASSERT_TRUE(orvik::suicider::container_t::attach(container, *leaving));
        // 5 of 20 is the 0.25 remembered below, so the ratio kept is that of the second gauge, not
        // of life.
        leaving->set_second_gauge(5.0f);
        EXPECT_TRUE(leaving->suicide());
        EXPECT_FLOAT_EQ(Logic::remembered_ratio(keeper_race), 0.25f) << "its own departure keeps the ratio";
        // The remembered ratio serves once: making the next enemy of the race uses it up.
        w.add_enemy(keeper_race, {6, 0});
        EXPECT_FALSE(Logic::has_remembered_ratio(keeper_race)) << "a new enemy of the race takes it";
    }
    {
        SCOPED_TRACE("a valet made with ratios starts from them");
        auto full = w.add_valet(valet_race, {7, 0}, nullptr, 1.0, 1.0);
        EXPECT_EQ(full->gauges(), (std::pair<float, float> {100.0f, 20.0f}));
        // A life ratio of 0 is raised to 1 point, and 1 of 100 is written back to the persistent
        // valet as 0.01. The second gauge has no such need here: 0.5 of 20 is 10.
        auto drained = w.add_valet(valet_race, {8, 0}, nullptr, 0.0, 0.5);
        EXPECT_EQ(drained->gauges(), (std::pair<float, float> {1.0f, 10.0f})) << "life never starts below 1";
        EXPECT_EQ(drained->down_state(), 0);
        EXPECT_DOUBLE_EQ(drained->persistent_valet().for_battle().factor_1, 0.01);
        EXPECT_DOUBLE_EQ(drained->persistent_valet().for_battle().factor_2, 0.5);
    }
}

TEST_F(UnitKindsTest, EnemyGroupsAndTheirCounters) {
    // The counters are static, so counts left by earlier tests must go first.
    Logic::enemy_t::reset_enemy_counts();
    auto plain = w.add_enemy(enemy_race, {0, 0});
    auto extra = w.add_enemy(enemy_race, {1, 0}, 1, 1);
    auto boss = w.add_enemy(boss_race, {2, 0});
    struct row_t {
        Logic::enemy_t* enemy;
        std::int32_t group, enemy_class, band;
    };
    for (const auto& r : std::vector<row_t> {{plain.get(), 0, 0, 0}, {extra.get(), 1, 0, 1}, {boss.get(), 2, 1, 1}}) {
        EXPECT_EQ(r.enemy->enemy_group(), r.group) << r.enemy->key();
        EXPECT_EQ(r.enemy->enemy_class(), r.enemy_class) << r.enemy->key();
        EXPECT_EQ(r.enemy->enemy_band(), r.band) << r.enemy->key();
    }
    // The counts go by class: plain and extra are class 0, the boss class 1. Counting by band
    // would give 1 and 2, and by group 1 and 1.
    EXPECT_EQ(Logic::enemy_t::enemy_count(0), 2);
    EXPECT_EQ(Logic::enemy_t::enemy_count(1), 1);
    Logic::enemy_t::reset_enemy_counts();
    EXPECT_EQ(Logic::enemy_t::enemy_count(0), 0);
}

// Without a battle there are no tables to roll from. The roll returns 0 and leaves the caller's
// rate at -1, and a failed take does not use up the pending drop.
TEST_F(UnitKindsTest, NoBattleNoDrop) {
    auto e = w.add_enemy(enemy_race, {0, 0});
    double rate = -1.0;
    EXPECT_EQ(e->drop_roll(0, 0, &rate, false), 0);
    EXPECT_EQ(rate, -1.0);
    bool taken = true;
    EXPECT_EQ(e->take_held_item(taken), 0);
    EXPECT_EQ(e->drop_pending, 1) << "still to be rolled in a battle";
}

// A drawn item the stock cannot supply stays held; a copy given back goes
// into the stock only when it has room: held items and stock agree.
TEST_F(UnitKindsTest, HeldItemsAndTheStockAgree) {
    // The unit's held items and the shared stock are counted apart: after two givings the unit
    // holds 2 herbs while the stock has 1.
    auto h = w.add_human(human_race, {0, 0});
    auto& stock = orvik::Data::stock();
    EXPECT_FALSE(h->give_held_item(0));
    ASSERT_TRUE(h->give_held_item(herb));
    EXPECT_EQ(stock.count(herb), 1) << "the stock had room";
    EXPECT_TRUE(h->give_held_item(herb));
    EXPECT_EQ(stock.count(herb), 1) << "a full stock takes no second copy";
    EXPECT_EQ(h->held_items().at(herb), 2);

    stock.find(herb)->lent = 1;  // the one copy is carried elsewhere
    bool taken = true;
    EXPECT_EQ(h->take_held_item(taken), 0);
    EXPECT_FALSE(taken);
    EXPECT_EQ(h->held_items().at(herb), 2) << "the drawn item stays held";
    EXPECT_EQ(stock.count(herb), 1);

    // With the copy free again, one take lowers both counts by one: held from 2 to 1, stock from 1
    // to 0.
    stock.find(herb)->lent = 0;
    EXPECT_EQ(h->take_held_item(taken), herb);
    EXPECT_TRUE(taken);
    EXPECT_EQ(h->held_items().at(herb), 1);
    EXPECT_EQ(stock.count(herb), 0);
}

TEST_F(UnitKindsTest, AUsedUpCarriedItemIsGivenThenRestored) {
    auto h = w.add_human(human_race, {0, 0});
    auto& stock = orvik::Data::stock();
    // The carried entry needs a copy in the stock behind it; the take below brings this 1 down to
    // 0.
    stock.assign(herb, 1);
    auto record = zero_record<Info::iteminf_t>();
    record.id = herb;
    ASSERT_NE(h->persistent().carried().push(record), orvik::Data::carry_on_items_t::npos);
    EXPECT_TRUE(h->has_held_item()) << "a carried item that can be given";
    bool taken = false;
    EXPECT_EQ(h->take_held_item(taken), herb);
    // The entry stays in its place when its item is taken and is only marked, so the same pointer
    // can show the marks cleared once the herb is given back.
    const auto* entry = h->persistent().carried().at(0);
    EXPECT_TRUE(entry->consumed());
    EXPECT_TRUE(entry->used());
    EXPECT_EQ(stock.count(herb), 0);
    EXPECT_FALSE(h->has_held_item());

    EXPECT_TRUE(h->give_held_item(herb));
    EXPECT_EQ(stock.count(herb), 1);
    EXPECT_FALSE(entry->consumed()) << "the carried entry took its copy again";
    EXPECT_FALSE(entry->used());
}

TEST_F(UnitKindsTest, HeldItemDrawsFollowTheSeededEngine) {
    // Each run seeds the engine anew and uses a fresh enemy, with the pending drop cleared so that
    // only held items are drawn.
    const auto draws = [this](std::uint64_t seed) {
        Logic::set_unit_engine_seed(seed);
        auto e = w.add_enemy(enemy_race, {0, 0});
        e->drop_pending = 0;
        for (auto item : {herb, salve, tonic, herb}) e->give_held_item(item);
        // The first draw, worked out from the engine: one step, then the
        // next value picks among the distinct items in the map's order.
        orvik::random_t model(Logic::unit_engine_start(seed, Logic::unit_engine_t::held_items));
        // The pick is among 3 distinct items, not 4 copies, so two herbs weigh no more than one
        // salve. It must be worked out before the loop, because drawing changes the map.
        model.next();
        auto it = e->held_items().begin();
        std::advance(it, static_cast<std::ptrdiff_t>(model.next() % e->held_items().size()));
        const auto expected_first = it->first;
        std::vector<gameid::ITEM_ID> out;
        bool taken = false;
        while (const auto item = e->take_held_item(taken)) out.push_back(item);
        EXPECT_FALSE(taken) << "nothing left";
        EXPECT_EQ(out.front(), expected_first);
        // Takes this enemy out before the next run puts another on the same cell.
        e->suicide();
        return out;
    };
    const auto first = draws(0x1234);
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(std::count(first.begin(), first.end(), herb), 2);
    EXPECT_EQ(draws(0x1234), first) << "the same seed, the same draws";
}

TEST_F(UnitKindsTest, DroppedCachesStayReadableUntilTheirListIsEmptied) {
    auto e = w.add_enemy(enemy_race, {0, 0});
    // This reference outlives the dropping of the caches: the old record is parked and still reads
    // 100 while a new status reads 200. It must not be used once the trash has been emptied.
    const auto& before = e->status();
    EXPECT_EQ(e->speed(), 100);
    e->life_rate = 1.0f;
    e->invalidate_caches();
    EXPECT_EQ(before[0], 100.0f) << "the parked record is still alive";
    EXPECT_EQ(e->status()[0], 200.0f);
    for (int i = 0; i < 4; ++i) orvik::Data::empty_the_trash();

    auto talented = w.add_enemy(talented_race, {1, 0});
    // The mastery record's `own_passive` is listed as an ability, and both of its rows act: one
    // stops movement, the other, with value 20, takes speed from 100 to 120.
    EXPECT_EQ(talented->abilities(), (std::vector<Info::ABILITY_ID> {talent}));
    EXPECT_TRUE(talented->has_efficacy(EFFICACY_ID::cannot_move)) << "the ability's passives";
    EXPECT_EQ(talented->speed(), 120);
}

// Speaking needs the race's voice flag, and kind 0 is refused even then. The muting passive blocks
// kind 3 but not 19; a fallen unit is refused kind 3 but allowed 5 and 9.
TEST_F(UnitKindsTest, WhoMaySpeak) {
    auto silent = w.add_enemy(enemy_race, {0, 0});
    auto voiced = w.add_enemy(voiced_race, {1, 0});
    auto muted = w.add_enemy(muted_race, {2, 0});
    auto fallen = w.add_enemy(voiced_race, {3, 0});
    fallen->set_life(0.0f);
    struct row_t {
        Logic::unit_t* unit;
        std::int32_t kind;
        bool may;
    };
    for (const auto& r : std::vector<row_t> {{silent.get(), 3, false},
                                             {voiced.get(), 0, false},
                                             {voiced.get(), 3, true},
                                             {muted.get(), 3, false},
                                             {muted.get(), 19, true},
                                             {fallen.get(), 3, false},
                                             {fallen.get(), 5, true},
                                             {fallen.get(), 9, true}}) {
        EXPECT_EQ(r.unit->may_speak(r.kind), r.may) << r.unit->race() << " kind " << r.kind;
    }
    Logic::voice_requests_t list;
    // A refused request adds nothing, which is why the list holds one entry after two calls.
    EXPECT_FALSE(silent->queue_voice(list, 3));
    EXPECT_TRUE(voiced->queue_voice(list, 4));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].race, static_cast<std::uint32_t>(voiced_race));
    EXPECT_EQ(list[0].variant, 0u);
    EXPECT_EQ(list[0].kind, 4u);
}

TEST_F(UnitKindsTest, ExperienceIsSharedAmongTheLivePlayers) {
    // The 50 is a percentage split among the players: 0.5 over a human and a valet gives 0.25
    // each. With no players the share is 0 and nothing is divided.
    w.records.config(R"({"0": {"14": 50}})");
    orvik::btConfig::table().set_needs_load();
    EXPECT_EQ(Logic::player_t::experience_share(), 0.0) << "no players";
    auto h = w.add_human(human_race, {0, 0});
    w.add_valet(valet_race, {1, 0});
    EXPECT_DOUBLE_EQ(Logic::player_t::experience_share(), 0.25);
    const auto before = h->persistent().level_state.experience;
    const double total = h->persistent().for_battle().battle_scale;
    // A negative amount is ignored and does not lower the battle's total.
    h->add_experience(-3.0);
    EXPECT_EQ(h->persistent().for_battle().battle_scale, total);
    h->add_experience(0.25);
    EXPECT_DOUBLE_EQ(h->persistent().for_battle().battle_scale, total + 0.25) << "the battle's total, unrounded";
    EXPECT_EQ(h->persistent().level_state.experience, before) << "experience comes at the battle's end";
    // The table is shared between tests; marking it again keeps the 50 from staying loaded for the
    // next one.
    orvik::btConfig::table().set_needs_load();
}

TEST_F(UnitKindsTest, AnUnknownRaceIsLoggedAndReadsAsZeros) {
    // Must exist before the lookup, or the message would be missed.
    olib_test::log_capture_t capture;
    // An unknown race yields a reference to a zero record, so callers can read fields without a
    // null check. The log names the race in decimal: 0x7777 is 30583.
    const auto& record = Logic::get_raceinf(0x7777);
    EXPECT_EQ(record.id, 0);
    EXPECT_EQ(record.param_mul[0], 0.0f);
    const auto log = platform::text::utf16_to_utf8(capture.debug_text());
    EXPECT_NE(log.find("battle\\btLgcUnit(930): error: No race information. 30583"), std::string::npos) << log;
}

}  // namespace
