// Damage, restore and the condition tick: the amount after bonuses,
// critical hits and the floor; the cover taking a covered unit's share;
// relocation marks and the deferred fall; the restore's hit by the losses
// so far, its bonus passives and its randomisation; the tick's hit and the
// conditions it ends; and the computations reached through the efficacy
// table.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/hit_fixture.h"
#include "battle/logic/amount_operands.h"
#include "battle/logic/damage_restore.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/hit_tests.h"
#include "battle/system/system.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/log_capture.h"
#include "olib/scene_fixture.h"

namespace {

using namespace hit_test;
using Info::Active::EFFICACY_ID;
namespace flags = Info::Active::flags;
namespace passive = Info::Passive;

constexpr gameid::RACE_ID brute = 8;               // a human whose damage is raised by half
constexpr gameid::RACE_ID armoured = 0x21000040;   // takes half again
constexpr gameid::RACE_ID exempt = 0x21000041;     // takes half again, exempt from piercing
constexpr gameid::RACE_ID soft = 0x21000042;       // takes half less
constexpr gameid::RACE_ID healer = 0x21000043;     // restores of life raised by half, plus 2
constexpr gameid::RACE_ID guardian = 0x21000044;
constexpr gameid::SKILL_ID combo = 0x20000020;     // a damage row and a queued follow-up
constexpr Info::CONDITION_ID brief = 0x29000150;   // one turn, unmarked phase
constexpr Info::CONDITION_ID lasting = 0x29000151; // three turns, marked phase
constexpr Info::CONDITION_ID rage = 0x29000152;

// The amount descriptor: gauge kind, gauge flags, source kind, source flags.
constexpr std::int32_t descriptor(std::uint8_t gauge, std::uint8_t gauge_flags, std::uint8_t source,
                                  std::uint8_t source_flags = 0) {
    // One byte for each part, from the lowest up: descriptor(1, 0x20, 1) is 0x00012001. The source
    // flags are widened to unsigned before the shift by 24, because a byte of 0x80 or more would
    // not fit a signed int there.
    return static_cast<std::int32_t>(gauge | (gauge_flags << 8) | (source << 16) |
                                     (static_cast<std::uint32_t>(source_flags) << 24));
}

// A row whose raw amount is `amount`: factor1 0, factor2 = r1.
activeinf_t amount_row(EFFICACY_ID efficacy, double amount, std::uint32_t modifier_flags = 0,
                       std::int32_t condition = descriptor(1, 0, 1), std::uint32_t row_flags = flags::hostile) {
    // By default the row is a hostile one that works on life, gauge kind 1. The third modifier is
    // left to the tests that need it, as the rate of a critical hit or of piercing.
    auto row = row_of(efficacy, row_flags, condition);
    row.modifier_flags = modifier_flags;
    row.modifier[1] = amount;
    return row;
}

// Holds one world with the special races, their passives and three conditions. The tests either
// strike through the efficacy table or call a computation directly on a computer of their own, and
// then read the unit and its work record.
class DamageRestoreTest : public ::testing::Test {
public:
    DamageRestoreTest() {
        for (const gameid::RACE_ID race : {brute, armoured, exempt, soft, healer, guardian})
            w.world.races.push_back(race_record(race));
        auto combo_row = skill_row(combo, cross_range, Range::range_it);
        // The follow-up starts as a copy of the first row and differs in its efficacy and its
        // number, so both belong to the same skill.
        auto follow = combo_row;
        follow.efficacy = EFFICACY_ID::queued_follow_up;
        follow.number = 2;
        w.world.actives.push_back(combo_row);
        w.world.actives.push_back(follow);
        auto exempt_bonus = open_passive(exempt, passive::EFFICACY_ID::damage_taken_bonus, 0.5);
        // This bit is what exempts the bonus from piercing; without it the race would behave like
        // the armoured one.
        exempt_bonus.b = 0x20 << 16;
        // The last argument ties the bonus to gauge kind 1, so a restore of the second gauge gets
        // nothing from it. With the flat 2 below, a restore of 10 becomes 10 * 1.5 + 2 = 17.
        auto restore_bonus = open_passive(healer, passive::EFFICACY_ID::restore_bonus, 0.5, 1);
        restore_bonus.value2 = 2.0;
        auto raging = open_passive(brute, passive::EFFICACY_ID::damage_bonus, 1.0);
        // The second value of a damage bonus names a condition that must be held; the brute's
        // first bonus names none and applies at all times.
        raging.value2 = rage;  // only while raging
        w.world.passives = {open_passive(brute, passive::EFFICACY_ID::damage_bonus, 0.5),
                            raging,
                            open_passive(armoured, passive::EFFICACY_ID::damage_taken_bonus, 0.5),
                            exempt_bonus,
                            open_passive(soft, passive::EFFICACY_ID::damage_taken_bonus, -0.5),
                            restore_bonus,
                            open_passive(brief, passive::EFFICACY_ID::damage_bonus),
                            open_passive(lasting, passive::EFFICACY_ID::damage_bonus),
                            open_passive(rage, passive::EFFICACY_ID::damage_bonus)};
        auto marked = timed_condition(lasting, 3, 3);
        // Puts the condition into the marked group, which a tick row counts down only if it asks
        // for that group.
        marked.flags = 0x02;
        w.conditions = {timed_condition(brief, 1, 1), marked, timed_condition(rage, 3, 3)};
        // The races, skills, passives and conditions must be in place before the load writes the
        // tables, and the hero is added only after it.
        w.load();
        hero_unit = w.world.add_human(hero, {2, 2});
    }
    ~DamageRestoreTest() override { orvik::btConfig::table().set_needs_load(); }

    void tuning(const char* json) {
        w.world.records.config(json);
        // The table keeps its values until it is marked, so a test may call this between two
        // strikes and change the rules for the second one.
        orvik::btConfig::table().set_needs_load();
    }

    work_t& record_of(const std::shared_ptr<Logic::active_computer_t>& c, Logic::unit_t& unit) {
        // The record is dereferenced without a check, so the unit must be one for which the
        // computer can make a record.
        return *c->work_of(unit);
    }

    // One damage or restore row by the actor on the unit at `cell` (a new
    // computer each time); answers the target's record.
    work_t& strike(Logic::unit_t& actor, Logic::unit_t& target, const activeinf_t& row,
                   gameid::SKILL_ID skill = poke) {
        // The computer is kept in the list because the returned record belongs to it. A growing
        // list moves the pointers and not the computers, so records from earlier strikes stay
        // valid.
        computers.push_back(w.computer_for(actor, target.cell(), 0, skill));
        auto& c = computers.back();
        work_t& t = record_of(c, target);
        Logic::compute_row(*c, row, {&t}, 1, true);
        return t;
    }

    hit_world_t w;
    std::shared_ptr<Logic::human_t> hero_unit;
    // Declared after the world and therefore destroyed before it.
    std::vector<std::shared_ptr<Logic::active_computer_t>> computers;
};

TEST_F(DamageRestoreTest, TheDamageAmount) {
    struct case_t {
        const char* name;
        double raw;
        float life;
    };
    // The amount is cut down to a whole number, so 10.9 takes 10. Anything above 0 takes at least
    // 1, which is why 0.4 costs a point, while 0 and negative amounts take nothing.
    const case_t cases[] = {
        {"a whole amount", 10.0, 90.0f},
        {"the floor of the amount", 10.9, 90.0f},
        {"a positive amount is never below 1", 0.4, 99.0f},
        {"exactly 0 stays 0", 0.0, 100.0f},
        {"a negative amount is 0", -5.0, 100.0f},
    };
    for (const case_t& k : cases) {
        // Each case gets a new enemy with 100 life; the one before was removed at the end of its
        // turn, which frees the cell.
        auto target = w.world.add_enemy(foe, {2, 3});
        const work_t& t = strike(*hero_unit, *target, amount_row(EFFICACY_ID::damage, k.raw));
        EXPECT_EQ(target->life(), k.life) << k.name;
        EXPECT_EQ(t.result, 2) << k.name << ": a hit even without a change";
        (void)target->suicide();
    }
    // With gauge flag 0x10 the row only hits; with 0x20 the amount is the
    // new value.
    auto target = w.world.add_enemy(foe, {2, 3});
    (void)strike(*hero_unit, *target, amount_row(EFFICACY_ID::damage, 10, 0, descriptor(1, 0x10, 1)));
    EXPECT_EQ(target->life(), 100.0f);
    (void)strike(*hero_unit, *target, amount_row(EFFICACY_ID::damage, 30, 0, descriptor(1, 0x20, 1)));
    // The value is set and not subtracted: taking 30 off would have left 70.
    EXPECT_EQ(target->life(), 30.0f);
    (void)strike(*hero_unit, *target, amount_row(EFFICACY_ID::damage, 4, 0, descriptor(2, 0, 1)));
    // Gauge kind 2 is the second gauge, where the enemy starts with 20.
    EXPECT_EQ(target->second_gauge(), 16.0f);
}

TEST_F(DamageRestoreTest, CriticalHits) {
    // The row's own rate of 100 % always succeeds, without a draw.
    constexpr std::uint32_t sure_critical = 0x04;
    // Flag 0x04 makes the third modifier the rate of a critical hit in percent. The caller may add
    // flags that forbid it.
    auto crit_row = [](std::uint32_t more) {
        auto row = amount_row(EFFICACY_ID::damage, 10, sure_critical | more);
        row.modifier[2] = 100.0;
        return row;
    };
    auto target = w.world.add_enemy(foe, {2, 3});
    // A result of 3 means a critical hit and 2 an ordinary one. No critical bonus is configured
    // yet, so the damage stays at 10.
    EXPECT_EQ(strike(*hero_unit, *target, crit_row(0)).result, 3) << "a critical with a bonus of 0";
    EXPECT_EQ(target->life(), 90.0f);
    EXPECT_EQ(strike(*hero_unit, *target, crit_row(0x100)).result, 2) << "no critical";
    EXPECT_EQ(strike(*hero_unit, *target, crit_row(0x200)).result, 2) << "no bonuses at all";
    // Key "71" is the bonus of a critical hit in percent.
    tuning(R"({"0": {"71": 50}})");
    EXPECT_EQ(strike(*hero_unit, *target, crit_row(0)).result, 3);
    // Three strikes of 10 leave 70, and the fourth takes 15.
    EXPECT_EQ(target->life(), 55.0f) << "10 with half again";
    // The battle's rates apply to rows with flags 0x08 only.
    tuning(R"({"0": {"69": 100, "71": 50}})");
    EXPECT_EQ(strike(*hero_unit, *target, amount_row(EFFICACY_ID::damage, 10)).result, 2);
    // The same damage row with row flag 0x08 added, which lets the configured rate of 100, key
    // "69", apply.
    EXPECT_EQ(strike(*hero_unit, *target, amount_row(EFFICACY_ID::damage, 10, 0, descriptor(1, 0, 1),
                                                     flags::hostile | 0x08))
                  .result,
              3);
    // From 55, the ordinary strike takes 10 and the critical one 15.
    EXPECT_EQ(target->life(), 30.0f);
    // A forecast has no critical hits.
    auto scope = Logic::open_forecast_scope();
    // The row's rate is still 100 %, so only the open forecast scope can have kept the critical
    // hit away.
    EXPECT_EQ(strike(*hero_unit, *target, crit_row(0)).result, 2);
}

TEST_F(DamageRestoreTest, PassiveBonusesAndPiercing) {
    auto brute_unit = w.world.add_human(brute, {1, 2});
    // Flag 0x02 makes the third modifier a piercing rate in percent, which scales the target's own
    // bonus.
    auto piercing = [](double r) {
        auto row = amount_row(EFFICACY_ID::damage, 10, 0x02);
        row.modifier[2] = r;
        return row;
    };
    struct case_t {
        const char* name;
        Logic::unit_t* actor;
        gameid::RACE_ID target;
        activeinf_t row;
        float loss;
    };
    // The bonuses of both sides are added before they are applied: 0.5 and 0.5 make 20 out of 10,
    // not 22.5. Piercing multiplies the target's bonus by 1 + rate / 100, so 100 turns 0.5 into 1.
    // A rate of -50 turns -0.5 into -0.25, and 7.5 is cut to 7.
    const case_t cases[] = {
        {"the acting unit's bonus", brute_unit.get(), foe, amount_row(EFFICACY_ID::damage, 10), 15},
        {"no bonuses with 0x200", brute_unit.get(), foe, amount_row(EFFICACY_ID::damage, 10, 0x200), 10},
        {"the target's bonus", hero_unit.get(), armoured, amount_row(EFFICACY_ID::damage, 10), 15},
        {"both", brute_unit.get(), armoured, amount_row(EFFICACY_ID::damage, 10), 20},
        {"piercing doubles a positive bonus", hero_unit.get(), armoured, piercing(100), 20},
        {"an exempt bonus is not pierced", hero_unit.get(), exempt, piercing(100), 15},
        {"a negative bonus is not raised", hero_unit.get(), soft, piercing(100), 5},
        {"piercing below 1 scales a negative bonus", hero_unit.get(), soft, piercing(-50), 7},
        {"piercing of 0 does nothing", hero_unit.get(), armoured, piercing(0), 15},
    };
    for (const case_t& k : cases) {
        auto target = w.world.add_enemy(k.target, {2, 3});
        (void)strike(*k.actor, *target, k.row);
        EXPECT_EQ(100.0f - target->life(), k.loss) << k.name;
        (void)target->suicide();
    }
    // A bonus naming a condition counts while its unit holds it.
    const Info::conditioninf_t* raging = Info::find_conditioninf(rage);
    // The brute now has 0.5 and 1.0 together, so 10 becomes 25. The passive row belonging to the
    // condition itself adds nothing.
    ASSERT_TRUE(brute_unit->add_condition(raging, 3));
    auto target = w.world.add_enemy(foe, {2, 3});
    (void)strike(*brute_unit, *target, amount_row(EFFICACY_ID::damage, 10));
    EXPECT_EQ(target->life(), 75.0f);
}

TEST_F(DamageRestoreTest, ACoveredUnitsShareGoesToItsCover) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto cover = w.world.add_enemy(guardian, {3, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *target);
    work_t& g = record_of(c, *cover);
    // The covering record comes first and the covered one second.
    ASSERT_TRUE(c->link_cover(g, t));
    // Only the covered unit is passed as a target; the cover is found through the link.
    c->compute_damage(amount_row(EFFICACY_ID::damage, 10), {&t}, 4);
    EXPECT_EQ(target->life(), 100.0f);
    EXPECT_EQ(cover->life(), 90.0f);
    EXPECT_EQ(g.result, 2);
    // The hit and its step are written to the cover's record, as if the row had been aimed at it.
    EXPECT_EQ(g.step, 4);
    EXPECT_EQ(t.covered_by, cover->key());
}

TEST_F(DamageRestoreTest, RelocationMarksAndTheDeferredFall) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *target);
    t.relocation = Logic::make_relocation_record();
    // A mark other than 0 is taken as set, and only a set mark is overwritten. The fall mark is
    // left at 0 for comparison.
    t.relocation->collision_mark = 5;
    // The flags combine two bits: 0x800 asks for the collision mark, as its use alone further down
    // shows, and 0x1000 for the fall mark.
    c->compute_damage(amount_row(EFFICACY_ID::damage, 12, 0x1800), {&t}, 1);
    EXPECT_EQ(t.relocation->collision_mark, 12);
    EXPECT_EQ(t.relocation->fall_mark, 0) << "an unset mark stays unset";
    c->compute_damage(amount_row(EFFICACY_ID::damage, 0, 0x800), {&t}, 2);
    // -1 keeps the mark set while telling it apart from both an amount and an unset mark.
    EXPECT_EQ(t.relocation->collision_mark, -1) << "no amount marks -1";

    // A fall is deferred when a follow-up row of the skill may still come.
    for (const bool follow_up : {false, true}) {
        auto doomed = w.world.add_enemy(foe, {3, 2});
        (void)strike(*hero_unit, *doomed, amount_row(EFFICACY_ID::damage, 150, follow_up ? 0x2000 : 0), combo);
        // Both turns use the skill that owns a follow-up row and do the same fatal damage, so the
        // row's flag 0x2000 alone decides whether the fall waits.
        EXPECT_EQ(doomed->keep_up, follow_up);
        EXPECT_LT(doomed->life(), 1.0f);
        (void)doomed->suicide();
    }
}

TEST_F(DamageRestoreTest, RestoreAmounts) {
    struct case_t {
        const char* name;
        gameid::RACE_ID race;
        activeinf_t row;
        float life;
    };
    // An ordinary restore cuts the amount down, so 10.7 gives 10, while a randomised one without a
    // spread goes to the nearest number, 10.4 to 10 and 10.6 to 11. The healer's passives make 17
    // out of 10. The row on the second gauge leaves life at 50.
    const case_t cases[] = {
        {"a plain restore", foe, amount_row(EFFICACY_ID::restore, 10.7, 0, descriptor(1, 0, 1), 0), 60},
        {"randomised restores round to nearest: down", foe, amount_row(EFFICACY_ID::restore, 10.4, 0x400, descriptor(1, 0, 1), 0), 60},
        {"randomised restores round to nearest: up", foe, amount_row(EFFICACY_ID::restore, 10.6, 0x400, descriptor(1, 0, 1), 0), 61},
        {"the bonus passives", healer, amount_row(EFFICACY_ID::restore, 10, 0, descriptor(1, 0, 1), 0), 67},
        {"bonus passives by gauge kind", healer, amount_row(EFFICACY_ID::restore, 10, 0, descriptor(2, 0, 1), 0), 50},
        {"no bonus with 0x200", healer, amount_row(EFFICACY_ID::restore, 10, 0x200, descriptor(1, 0, 1), 0), 60},
        {"no bonus with source flag 0x04", healer, amount_row(EFFICACY_ID::restore, 10, 0, descriptor(1, 0, 1, 0x04), 0), 60},
        {"nothing to restore", foe, amount_row(EFFICACY_ID::restore, -3, 0, descriptor(1, 0, 1), 0), 50},
    };
    for (const case_t& k : cases) {
        auto target = w.world.add_enemy(k.race, {2, 3});
        // Half of the maximum, so that a restore is not cut off at full life.
        target->set_life(50.0f);
        const work_t& t = strike(*hero_unit, *target, k.row);
        EXPECT_EQ(target->life(), k.life) << k.name;
        // A restore counts as a hit even when nothing was given back.
        EXPECT_EQ(t.result, 1) << k.name;
        (void)target->suicide();
    }
}

TEST_F(DamageRestoreTest, ARestoreByTheLossesSoFarNeedsAHit) {
    auto struck = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *struck);
    work_t& self = *c->acting;
    // Drain: the acting unit regains the life its targets lost.
    auto drain = amount_row(EFFICACY_ID::restore, 0, 0, descriptor(1, 0, '!'), 0);
    // The factor multiplies the losses so far and the second modifier is added to that, so the
    // drain gives back exactly what was lost.
    drain.modifier[0] = 1.0;
    drain.modifier[1] = 0.0;
    hero_unit->set_life(50.0f);
    c->compute_restore(drain, {&self}, 1);
    // With no losses the restore is a miss, not a hit of 0 like the row with nothing to restore in
    // the test above.
    EXPECT_EQ(self.result, -1) << "nothing was hit yet";
    EXPECT_EQ(hero_unit->life(), 50.0f);

    // Marks the struck unit by hand as affected, since the damage is computed directly and not
    // through a full run of the skill.
    t.affected = 1;
    c->compute_damage(amount_row(EFFICACY_ID::damage, 12), {&t}, 2);
    ASSERT_EQ(t.result, 2);
    work_t& again = record_of(c, *hero_unit);
    // The miss from the first try is taken back, so that the result read below comes from the
    // second one.
    again.result = 0;
    // The hit of a row on a unit is remembered, and the same row object is used again; without
    // this the remembered miss would answer.
    c->hit_cache.clear();
    c->compute_restore(drain, {&again}, 3);
    EXPECT_EQ(again.result, 1);
    // 50 and the 12 that the enemy lost.
    EXPECT_EQ(hero_unit->life(), 62.0f);
}

TEST_F(DamageRestoreTest, TheRestoreSpread) {
    // The fixed seed gives the same draws in each run, so the test cannot fail by chance.
    orvik::random_t engine(0x1234567890ABCDEFull);
    std::set<double> seen;
    for (int i = 0; i < 400; ++i) {
        const double a = Logic::randomised_restore(10.0, 0.1, engine);
        // A spread of 0.1 moves 10 by up to 1 either way, and 0.5 is added for the rounding, which
        // gives 9.5 up to but not including 11.5. The caller's floor then yields 9, 10 or 11.
        EXPECT_GE(a, 9.5);
        EXPECT_LT(a, 11.5);
        seen.insert(std::floor(a));
    }
    EXPECT_EQ(seen, (std::set<double>{9, 10, 11}));
    // Without a spread: to the nearest whole number.
    for (int i = 0; i < 50; ++i) {
        // Only the 0.5 is left: 10.4 becomes 10.9 and floors to 10, while 10.6 becomes 11.1 and
        // floors to 11.
        EXPECT_EQ(std::floor(Logic::randomised_restore(10.4, 0.0, engine)), 10.0);
        EXPECT_EQ(std::floor(Logic::randomised_restore(10.6, 0.0, engine)), 11.0);
    }
}

TEST_F(DamageRestoreTest, TheConditionTick) {
    auto plain = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& none = record_of(c, *plain);
    const auto tick = row_of(EFFICACY_ID::condition_tick);
    c->compute_condition_tick(tick, {&none}, 1);
    // The cache is keyed by the address of the row and then by the unit. The miss is visible only
    // there, because the record's result stays 0.
    EXPECT_EQ(c->hit_cache[&tick][plain->key()], -1) << "a unit without conditions is missed";
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.conditions_before, nullptr);

    auto held = w.world.add_enemy(foe, {3, 3});
    // The conditions fall into the two groups, so each tick below can touch only one of them.
    ASSERT_TRUE(held->add_condition(Info::find_conditioninf(brief), 1));
    ASSERT_TRUE(held->add_condition(Info::find_conditioninf(lasting), 3));
    work_t& t = record_of(c, *held);
    // The marked group: one turn less, nothing ends.
    const auto marked_tick = row_of(EFFICACY_ID::condition_tick, 0, 1);
    c->compute_condition_tick(marked_tick, {&t}, 2);
    // The lasting condition goes from three turns to two. Counting down alone is not a result;
    // only an ending is.
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(held->condition_keys(), (std::vector<Info::CONDITION_ID>{brief, lasting}));
    // The other group: the one-turn condition ends.
    c->compute_condition_tick(tick, {&t}, 3);
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.step, 3);
    EXPECT_EQ(held->condition_keys(), std::vector<Info::CONDITION_ID>{lasting});
    ASSERT_NE(t.conditions_before, nullptr);
    // The list is a copy from before the tick, so it still names the condition that has just
    // ended.
    EXPECT_EQ(*t.conditions_before, (std::vector<Info::CONDITION_ID>{brief, lasting}));
}

TEST_F(DamageRestoreTest, TheTableRunsTheComputationsForTheRowsUser) {
    auto first = w.world.add_enemy(foe, {2, 3});
    auto second = w.world.add_enemy(foe, {3, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *first);
    olib_test::log_capture_t log;
    // The rows go through the efficacy table here, not straight to the computations as in several
    // tests above.
    Logic::compute_row(*c, amount_row(EFFICACY_ID::damage, 10), {&t}, 1, true);
    Logic::compute_row(*c, amount_row(EFFICACY_ID::restore, 4, 0, descriptor(1, 0, 1), 0), {&t}, 2, true);
    Logic::compute_row(*c, row_of(EFFICACY_ID::condition_tick), {&t}, 3, true);
    // 100 less 10 plus 4; the tick finds no conditions and leaves life alone.
    EXPECT_EQ(first->life(), 94.0f);
    // A reversed row of another user: the target acts on that user.
    auto reversed = amount_row(EFFICACY_ID::damage, 7, 0, descriptor(1, 0, 1), flags::hostile | 0x08000000);
    // The last argument names the user of the row. Because the row is reversed, the record's unit
    // strikes that user, so the second enemy loses 7 and the first keeps its 94.
    Logic::compute_row(*c, reversed, {&t}, 4, true, second->key());
    EXPECT_EQ(second->life(), 93.0f);
    EXPECT_EQ(first->life(), 94.0f);
    EXPECT_EQ(c->row_acting, nullptr) << "the row's user is named only while it runs";
    const std::u16string text = log.debug_text();
    // The log must not mention the computations, which it would if the table only reported them.
    for (const char16_t* name : {u"compute_damage", u"compute_restore", u"compute_condition_tick"})
        EXPECT_EQ(text.find(name), std::u16string::npos) << std::string(text.begin(), text.end());
}

TEST_F(DamageRestoreTest, AnEnemyStruckByThePlayersSideIsAlerted) {
    auto struck = w.world.add_enemy(foe, {2, 3});
    auto by_enemy = w.world.add_enemy(foe, {3, 3});
    (void)strike(*struck, *by_enemy, amount_row(EFFICACY_ID::damage, 5));
    // The strike does land, so it is the side of the striker that decides about the alert.
    EXPECT_EQ(by_enemy->attacked, 0) << "struck by an enemy";
    (void)strike(*hero_unit, *struck, amount_row(EFFICACY_ID::damage, 5, 0, descriptor(1, 0x10, 1)));
    EXPECT_EQ(struck->attacked, 1) << "a row that only hits alerts too";
}

TEST_F(DamageRestoreTest, AForecastHitsAndKeepsTheFallingUnitStanding) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto scope = Logic::open_forecast_scope();
    const work_t& t = strike(*hero_unit, *target, amount_row(EFFICACY_ID::damage, 150, 0, descriptor(1, 0, 1), 0));
    EXPECT_EQ(t.result, 2);
    // The damage of 150 would be fatal. While forecasting, the unit is held at 1 life and the
    // defeat is noted in the scope instead.
    EXPECT_EQ(target->life(), 1.0f);
    EXPECT_TRUE(scope->defeated_units.contains(target->key()));
    EXPECT_EQ(target->attacked, 0) << "no alerts while forecasting";
}

// The battle's difficulty: extra damage taken and extra restores received
// by player-side units.
class DifficultyTest : public olib_test::scene_test_t {
protected:
    // The order matters: the scene comes first, then the tables, then the installation of the
    // battle system and last the start of a battle, which needs all of them. The started battle is
    // what supplies the difficulty record that the computations read.
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::unbuilt::forget_reports();
        // Drops a terrain table kept from before, so that the battle reads the small one written
        // below.
        orvik::Info::Terrain::drop_terrain_table();
        f.world.load();
        f.world.records.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                                   nlohmann::json::parse(R"({"1": ["plain", [6, 6]]})")));
        auto level = zero_record<Info::levelinf_t>();
        level.unassigned_4 = 10;
        f.world.records.put("btLevel", std::vector<Info::levelinf_t>{level, level});
        f.world.records.reload(Info::level_table());
        // Every difficulty alike: half again the damage, a fifth more life
        // and half again the second gauge restored.
        std::vector<Info::difficultyinf_t> difficulties;
        // The records differ only in their id, so the expected numbers hold whichever difficulty
        // the battle starts with.
        for (const Info::DIFFICULTY_ID id : {-2, -1, 0, 1}) {
            auto d = zero_record<Info::difficultyinf_t>();
            d.id = id;
            d.damage_percent = 50.0f;
            d.life_restore_percent = 20.0f;
            d.second_restore_percent = 50.0f;
            difficulties.push_back(d);
        }
        f.world.records.put("btDifficulty", difficulties);
        f.world.records.reload(Info::difficulty_table());
        orvik::btConfig::table().set_needs_load();
        orvik::Battle::InstallBattleSystem();
        ASSERT_TRUE(orvik::Battle::start_battle(1, 1, false, 0, false, false, 0));
        ASSERT_NE(orvik::Battle::current_system(), nullptr);
    }
    void TearDown() override {
        // What refers to the units goes first: the computers, then the inputs, then the units
        // themselves. The battle ends after them, and the scene is taken down last.
        computers.clear();
        f.inputs.clear();
        f.world.units.clear();
        battle_test::end_test_battles();
        scene_test_t::TearDown();
    }

    // Works like the strike of the other fixture: the computer is kept so that the returned record
    // stays valid.
    work_t& strike(Logic::unit_t& actor, Logic::unit_t& target, const activeinf_t& row) {
        computers.push_back(f.computer_for(actor, target.cell()));
        auto& c = computers.back();
        work_t& t = *c->work_of(target);
        Logic::compute_row(*c, row, {&t}, 1, true);
        return t;
    }

    hit_world_t f;
    std::vector<std::shared_ptr<Logic::active_computer_t>> computers;
};

TEST_F(DifficultyTest, PlayerSideUnitsTakeTheDifficultysShare) {
    auto hero_unit = f.world.add_human(hero, {2, 2});
    auto foe_unit = f.world.add_enemy(foe, {2, 3});
    // The row flag that lets a restore take the difficulty's share; damage needs no such flag.
    constexpr std::uint32_t by_difficulty = 0x20000000;
    struct case_t {
        const char* name;
        Logic::unit_t* actor;
        Logic::unit_t* target;
        activeinf_t row;
        float life;
        float second;
    };
    // On the player's side 10 damage becomes 15, which leaves 85, and a restore of 10 becomes 12,
    // from 50 to 62. The second gauge gets 6 * 1.5 = 9 on top of 10. Enemies get the plain
    // amounts, and so do rows that set a new value, lack the row flag or carry source flag 0x04.
    const case_t cases[] = {
        {"10 on a player-side unit", foe_unit.get(), hero_unit.get(), amount_row(EFFICACY_ID::damage, 10), 85, 10},
        {"10 on an enemy", hero_unit.get(), foe_unit.get(), amount_row(EFFICACY_ID::damage, 10), 90, 10},
        {"a new value takes no share", foe_unit.get(), hero_unit.get(),
         amount_row(EFFICACY_ID::damage, 10, 0, descriptor(1, 0x20, 1)), 10, 10},
        {"a restore of life by the difficulty", foe_unit.get(), hero_unit.get(),
         amount_row(EFFICACY_ID::restore, 10, 0, descriptor(1, 0, 1), by_difficulty), 62, 10},
        {"a restore of the second gauge by the difficulty", foe_unit.get(), hero_unit.get(),
         amount_row(EFFICACY_ID::restore, 6, 0, descriptor(2, 0, 1), by_difficulty), 50, 19},
        {"a restore without the row flag", foe_unit.get(), hero_unit.get(),
         amount_row(EFFICACY_ID::restore, 10, 0, descriptor(1, 0, 1), 0), 60, 10},
        {"a plain restore", foe_unit.get(), hero_unit.get(),
         amount_row(EFFICACY_ID::restore, 10, 0, descriptor(1, 0, 1, 0x04), by_difficulty), 60, 10},
        {"a restore of an enemy", hero_unit.get(), foe_unit.get(),
         amount_row(EFFICACY_ID::restore, 10, 0, descriptor(1, 0, 1), by_difficulty), 60, 10},
    };
    // Were the record empty, the rows that expect a plain amount would pass without proving
    // anything.
    ASSERT_NE(orvik::Battle::current_system()->difficulty_record().damage_percent, 0.0f);
    for (const case_t& k : cases) {
        // The same two units serve all the rows, so both are reset before each one.
        for (Logic::unit_t* u : std::initializer_list<Logic::unit_t*>{hero_unit.get(), foe_unit.get()}) {
            // Restores start from half life to leave room, while damage starts from full life.
            u->set_life(k.row.efficacy == EFFICACY_ID::restore ? 50.0f : 100.0f);
            u->set_second_gauge(10.0f);
        }
        (void)strike(*k.actor, *k.target, k.row);
        EXPECT_EQ(k.target->life(), k.life) << k.name;
        // Checked for the rows on life as well, where the second gauge must keep its 10.
        EXPECT_EQ(k.target->second_gauge(), k.second) << k.name;
    }
}

}  // namespace
