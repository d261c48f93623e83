// The hit tests of the effect computation: the standard and simple rules
// with cover, kept misses, sure hits and nullifying passives; the evasion
// odds and the condition chance; the efficacy table's entries; and the
// forecast scope, under which chance tests leave the battle's generators
// and streak records as they were.
#include <gtest/gtest.h>

#include <string>

#include "battle/hit_fixture.h"
#include "battle/logic/gauge_changes.h"
#include "battle/logic/hit_tests.h"
#include "olib/log_capture.h"

namespace {

using namespace hit_test;
using Info::Active::EFFICACY_ID;
namespace flags = Info::Active::flags;
using Logic::chance_kind_t;

// The race, ability and condition ids serve twice, as the id of a record and as the owner of a
// passive in the fixture's table. `comrade` owns no passive, and `unknown` gets no condition
// record, so that a row naming it has nothing to find.
constexpr gameid::RACE_ID dodger = 0x21000020;    // evasion 0.3, from a passive with `a` set
constexpr gameid::RACE_ID slippery = 0x21000021;  // evasion 1.0 without `a`
constexpr gameid::RACE_ID warded = 0x21000022;    // nullifies, curing its mark
constexpr gameid::RACE_ID guardian = 0x21000023;  // covers others
constexpr gameid::RACE_ID immune = 0x21000024;    // affinity level 2 to the curse
constexpr gameid::RACE_ID comrade = 7;             // a second human
constexpr gameid::SKILL_ID strike = 0x20000012;    // the skill of the hero's sure hits
constexpr std::int32_t covering = 0x2A000030;      // the guardian's ability
constexpr Info::CONDITION_ID mark = 0x29000130;
constexpr Info::CONDITION_ID curse = 0x29000140;
constexpr Info::CONDITION_ID unknown = 0x29000777;

// An evasion passive: the same value against both teams.
Info::Passive::passiveinf_t evasion_passive(gameid::RACE_ID race, double value, std::int32_t a) {
    auto p = open_passive(race, Info::Passive::EFFICACY_ID::evasion, value, a);
    p.value2 = value;
    return p;
}

// Gives each test a fresh world with the hero alone at (2, 2). The tests place their own targets
// around it, make a computer for one action and then ask for the hit decision on a target's work
// record.
class HitTestsTest : public ::testing::Test {
public:
    HitTestsTest() {
        for (const gameid::RACE_ID race : {comrade, dodger, slippery, warded, guardian, immune})
            w.world.races.push_back(race_record(race));
        // The poke is reached by position, so this relies on the base world keeping it as the
        // first active row.
        w.world.actives[0].cover_flags = Info::Active::cover_flags::allows_cover;  // poke
        w.world.actives.push_back(skill_row(strike, cross_range, Range::range_it));
        // The guardian covers through an ability, so that the battle's
        // index of units by efficacy lists it.
        give_abilities(w.world, guardian, covering);
        // `open_passive` leaves the trigger open to any skill. Narrowing `c` to the strike lets
        // one world serve both cases: the poke gets no sure hit from this passive, while the
        // strike does.
        auto sure = open_passive(hero, Info::Passive::EFFICACY_ID::sure_hit);
        sure.c = strike;  // only for the strike
        w.world.passives = {sure,
                            evasion_passive(dodger, 0.3, 1),
                            evasion_passive(slippery, 1.0, 0),
                            open_passive(warded, Info::Passive::EFFICACY_ID::cure_on_receiving, 0.0, mark),
                            open_passive(covering, Info::Passive::EFFICACY_ID::covers),
                            open_passive(immune, Info::Passive::EFFICACY_ID::condition_affinity, 2.0, curse),
                            open_passive(mark, Info::Passive::EFFICACY_ID::damage_bonus),
                            open_passive(curse, Info::Passive::EFFICACY_ID::damage_bonus),
                            open_passive(Info::condition_ids::removed_by_sure_hit,
                                         Info::Passive::EFFICACY_ID::damage_bonus)};
        // Shortest and longest are both 3, which leaves no spread in the duration. The curse alone
        // has a rate of 0.5 instead of 1.0, and that is the base from which the cases of
        // ConditionChances are worked out.
        w.conditions = {timed_condition(mark, 3, 3), timed_condition(curse, 3, 3, 0.5f),
                        timed_condition(Info::condition_ids::removed_by_sure_hit, 3, 3)};
        // All tables must be in place before the first unit is made, because units go on holding
        // the race records they were given.
        w.load();
        hero_unit = w.world.add_human(hero, {2, 2});
    }

    // A computer of the hero's poke at (2, 3) and the record of the unit.
    work_t& record_of(const std::shared_ptr<Logic::active_computer_t>& c, Logic::unit_t& unit) {
        // Dereferences the result of `work_of` without a check, so the unit must be one that the
        // computer has a record for. The tests therefore place their units before they make the
        // computer.
        return *c->work_of(unit);
    }

    hit_world_t w;
    std::shared_ptr<Logic::human_t> hero_unit;
};

// A row whose condition id has no record counts as a miss, -1, and leaves an error in the log
// instead of stopping the computation.
TEST_F(HitTestsTest, AMissingConditionIsLoggedAndMisses) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    const auto row = row_of(EFFICACY_ID::condition, flags::hostile, unknown);
    olib_test::log_capture_t log;
    EXPECT_EQ(c->condition_hit_chance(row, true, record_of(c, *target), *c->acting), -1);
    const std::u16string text = log.debug_text();
    // The message is matched in two pieces, so whatever is logged between the brackets after the
    // source name is left open.
    EXPECT_NE(text.find(u"battle\\btLgcCompute("), std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u"): error: no condition info. #29000777"), std::u16string::npos);
}

// The chance is that of hitting, one less the passive's value: 0.3 gives 0.7 and 1.0 gives 0.0.
// The marker tells how a failure is shown: 1 for a passive with `a` set, -1 for one without it and
// 0 when the target has no evasion passive.
TEST_F(HitTestsTest, EvasionOdds) {
    struct case_t {
        gameid::RACE_ID race;
        double chance;
        std::int32_t marker;
    };
    for (const case_t k : {case_t{dodger, 0.7, 1}, case_t{slippery, 0.0, -1}, case_t{foe, 1.0, 0}}) {
        auto target = w.world.add_enemy(k.race, {2, 3});
        auto c = w.computer_for(*hero_unit, {2, 3});
        const auto odds = Logic::evasion_odds(*c, *c->acting, record_of(c, *target));
        EXPECT_DOUBLE_EQ(odds.chance, k.chance) << std::hex << k.race;
        EXPECT_EQ(odds.marker, k.marker) << std::hex << k.race;
        // A target whose fall is pending is hit for sure.
        target->keep_up = true;
        EXPECT_EQ(Logic::evasion_odds(*c, *c->acting, record_of(c, *target)).chance, 1.0);
        (void)target->suicide();
        // Frees the cell (2, 3) for the next race. Removing the last entry is right only because
        // the target was the latest unit added; the hero before it must stay.
        w.world.units.pop_back();
    }
}

TEST_F(HitTestsTest, AFailedEvasionTestShowsEvadedOnHostileRowsOnly) {
    auto dodging = w.world.add_enemy(dodger, {2, 3});
    auto sliding = w.world.add_enemy(slippery, {3, 2});
    auto c = w.computer_for(*hero_unit, {2, 3});
    const auto hostile = row_of(EFFICACY_ID::damage, flags::hostile);
    const auto plain = row_of(EFFICACY_ID::damage);
    // A sure evasion draws nothing; an evasion passive without `a` shows a miss.
    EXPECT_EQ(c->evasion_hit(hostile, *c->acting, record_of(c, *sliding)), -1);
    // At 0.7 both outcomes come, and a failure on a hostile row is -2.
    std::set<std::int32_t> seen;
    // The set keeps only which results came up, not how often. With independent draws at 0.7,
    // sixty successes in a row would have odds of about 5 in ten billion, so a missing failure
    // points to the rule rather than to luck.
    for (int i = 0; i < 60; ++i) seen.insert(c->evasion_hit(hostile, *c->acting, record_of(c, *dodging)));
    EXPECT_EQ(seen, (std::set<std::int32_t>{-2, 2}));
    seen.clear();
    // The same target and odds on a row without the hostile flag give 1 and -1, so the larger
    // codes 2 and -2 of a drawn test belong to hostile rows.
    for (int i = 0; i < 60; ++i) seen.insert(c->evasion_hit(plain, *c->acting, record_of(c, *dodging)));
    EXPECT_EQ(seen, (std::set<std::int32_t>{-1, 1}));
}

// The guardian at (2, 3) stands next to the target at (2, 4) but three steps from the unit at (4,
// 4). Only the first is covered, and the second shows that the same row does hit when nobody steps
// in.
TEST_F(HitTestsTest, AnAlwaysHitRowStillMissesTheCoveredTarget) {
    auto target = w.world.add_enemy(foe, {2, 4});
    auto aside = w.world.add_enemy(foe, {4, 4});
    w.world.add_enemy(guardian, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 4});
    // Cover has to be prepared before the hits are asked for, since the always-hit flag alone
    // would otherwise decide for the target.
    Logic::prepare_cover(*c, true);
    const auto row = row_of(EFFICACY_ID::damage, flags::always_hit | flags::hostile);
    EXPECT_EQ(Logic::table_hit(*c, row, *c->acting, record_of(c, *target), false), -1);
    EXPECT_EQ(Logic::table_hit(*c, row, *c->acting, record_of(c, *aside), false), 2);
    // The simple rule too.
    const auto dash = row_of(EFFICACY_ID::dash, flags::always_hit);
    EXPECT_EQ(Logic::table_hit(*c, dash, *c->acting, record_of(c, *target), false), -1);
}

TEST_F(HitTestsTest, KeptMissesTheCacheAndTheFirstDecision) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *target);
    // The hit cache is keyed by the address of the row and then by the unit's key. The rows are
    // therefore named locals that live as long as the test, not temporaries whose addresses could
    // be used again.
    const auto always = row_of(EFFICACY_ID::knockback, flags::always_hit);
    const auto keeps = row_of(EFFICACY_ID::knockback, flags::always_hit | flags::keep_misses);
    const auto cursing = row_of(EFFICACY_ID::condition, 0, unknown);

    // The first row that decides the target fixes what is shown.
    const Logic::work_list_t targets{&t};
    Logic::compute_row(*c, always, targets, 1, true);
    EXPECT_EQ(t.result, 1);
    // The cursing row names a condition without a record, so it misses. The miss goes into the
    // cache under its own row, while the target's shown result stays at the 1 of the first row.
    Logic::compute_row(*c, cursing, targets, 2, true);
    EXPECT_EQ(t.result, 1) << "a later miss does not overwrite the hit";
    EXPECT_EQ(c->hit_cache.at(&cursing).at(t.unit_key), -1);

    // A kept miss wins over the always-hit flag; the cache over the rules.
    t.result = -1;
    // The result was set to -1 by hand to stand for an earlier miss. Both rows have the always-hit
    // flag, so the different answers come from `keep_misses` alone.
    EXPECT_EQ(c->lookup_hit(keeps, *c->acting, t, true, false), -1);
    EXPECT_EQ(c->lookup_hit(always, *c->acting, t, true, false), 1);
    (void)c->store_hit(always, t, -2);
    // By its flag this row would give 1, so -2 can only be the value just stored in the cache.
    EXPECT_EQ(c->lookup_hit(always, *c->acting, t, true, false), -2);
    // Predicting, the simple rules of moves do not keep misses.
    const auto cure = row_of(EFFICACY_ID::cure, flags::keep_misses);
    // The target's result is still the -1 set above. The simple rule honours it because of
    // `keep_misses`, whereas the prediction for the same row and target passes over it and gives
    // 1.
    EXPECT_EQ(c->simple_hit(cure, *c->acting, t, true, false, 1), -1);
    EXPECT_EQ(c->predict_hit(cure, t), 1);
}

// Runs the same setup in both modes. In mode 0 nullifying gives -3 and uses up the mark; in mode 1
// it gives 0 and the mark stays on the unit.
TEST_F(HitTestsTest, SureHitsAndNullifyingPassivesTakeTheirConditionsExceptInModeOne) {
    for (const std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        auto marked = w.world.add_enemy(foe, {2, 3});
        auto ward = w.world.add_enemy(warded, {3, 2});
        ASSERT_TRUE(marked->add_condition(Info::find_conditioninf(Info::condition_ids::removed_by_sure_hit), 3));
        ASSERT_TRUE(ward->add_condition(Info::find_conditioninf(mark), 3));
        // The sure-hit passive holds for the strike only.
        auto c = w.computer_for(*hero_unit, {2, 3}, mode);
        const auto row = row_of(EFFICACY_ID::damage);
        EXPECT_EQ(c->sure_hit(*c->acting, record_of(c, *marked)), 0) << "the trigger does not hold for the poke";
        EXPECT_EQ(c->nullify(*c->acting, record_of(c, *ward)), mode == 0 ? -3 : 0);
        EXPECT_EQ(ward->has_condition(mark), mode != 0);
        // In mode 0 the call to `nullify` above has already removed the mark, yet the full lookup
        // still answers -3.
        EXPECT_EQ(c->lookup_hit(row, *c->acting, record_of(c, *ward), true, false), mode == 0 ? -3 : 0);
        (void)marked->suicide();
        (void)ward->suicide();
        // Keeps only the hero, which the fixture added first, so that the next mode can fill the
        // same two cells again.
        w.world.units.resize(1);
    }
}

TEST_F(HitTestsTest, ASureHitTakesItsConditionAndSkipsTheRestOfTheRule) {
    auto marked = w.world.add_enemy(foe, {2, 3});
    ASSERT_TRUE(marked->add_condition(Info::find_conditioninf(Info::condition_ids::removed_by_sure_hit), 3));
    // The strike is passed in place of the default poke, because the hero's sure-hit passive has
    // its trigger narrowed to that skill.
    auto c = w.computer_for(*hero_unit, {2, 3}, 0, strike);
    work_t& t = record_of(c, *marked);
    const auto row = row_of(EFFICACY_ID::damage, flags::hostile);
    // The last argument is true here and in the lookup below. The hit shows that a sure hit is
    // settled before the covered state can turn it into a miss.
    EXPECT_EQ(c->lookup_hit(row, *c->acting, t, true, true), 1) << "the strike's first row is not hostile";
    EXPECT_FALSE(marked->has_condition(Info::condition_ids::removed_by_sure_hit));
    // A row of the plain rule passes over the sure hit: covered, it misses.
    auto plain = row;
    // The copy has an address of its own, so the decision cached for `row` cannot answer for it
    // and the rule is worked out anew.
    plain.voice_flags = 0x10;
    EXPECT_EQ(c->lookup_hit(plain, *c->acting, t, true, true), -1);
}

TEST_F(HitTestsTest, ConditionChances) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto proof = w.world.add_enemy(immune, {3, 2});
    auto c = w.computer_for(*hero_unit, {2, 3});
    struct case_t {
        const char* name;
        std::uint32_t modifier_flags;
        double modifier;
        bool hostile;
        double chance;
        std::int32_t result;  // 0: drawn
    };
    // The curse's rate is 0.5. Multiplied by 2.0 it becomes 1.0, with 0.25 added it becomes 0.75,
    // and replaced by 0.0 it becomes 0.0. When the effect is not hostile the modifier is passed
    // over and the chance is 1.0.
    const case_t cases[] = {
        {"rate", 0, 0.0, true, 0.5, 0},
        {"multiplied to one: no draw", 0x04 | 0x02, 2.0, true, 1.0, 2},
        {"added", 0x02 | 0x01, 0.25, true, 0.75, 0},
        {"replaced by nothing: no draw", 0x01, 0.0, true, 0.0, -1},
        {"not hostile", 0x01, 0.0, false, 1.0, 2},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        auto row = row_of(EFFICACY_ID::condition, flags::hostile, curse);
        row.modifier_flags = k.modifier_flags;
        row.modifier[1] = k.modifier;  // the foe's rate class
        const auto p = Logic::condition_chance(*c, row, k.hostile, record_of(c, *target), *c->acting);
        ASSERT_TRUE(p.has_value());
        EXPECT_DOUBLE_EQ(*p, k.chance);
        // With 0.5 or 0.75 either outcome is right, so those cases check only the chance. At 1.0
        // and 0.0 the result is certain: 2 or -1.
        if (k.result != 0) EXPECT_EQ(c->condition_hit_chance(row, k.hostile, record_of(c, *target), *c->acting), k.result);
    }
    // Affinity level 2: no chance and no draw.
    const auto row = row_of(EFFICACY_ID::condition, flags::hostile, curse);
    // 0.5 is the rate that would be tested if the affinity did not rule the curse out. The record
    // for that step is compared with its state before the calls, not expected to be absent, so
    // draws made earlier do not disturb the check.
    auto& table = Logic::chance_table(chance_kind_t::condition, 1, 0);
    const std::int32_t step = orvik::Battle::rate_step_key(0.5, 30);
    const bool had_record = table.find(step) != nullptr;
    EXPECT_EQ(*Logic::condition_chance(*c, row, true, record_of(c, *proof), *c->acting), 0.0);
    EXPECT_EQ(c->condition_hit_chance(row, true, record_of(c, *proof), *c->acting), -1);
    EXPECT_EQ(table.find(step) != nullptr, had_record);
}

TEST_F(HitTestsTest, AForecastLeavesTheChancesAsTheyWere) {
    auto& table = Logic::chance_table(chance_kind_t::evasion, 1);
    // Real draws come first so that the table has some history which a forecast could spoil. The
    // copy is taken after them and before the scope opens, and serves as the reference.
    for (int i = 0; i < 5; ++i) (void)Logic::chance_test(chance_kind_t::evasion, 0.5, 1);
    orvik::Battle::chance_table_t before = table;
    {
        auto scope = Logic::open_forecast_scope();
        for (int i = 0; i < 20; ++i) (void)Logic::chance_test(chance_kind_t::evasion, 0.5, 1);
        // A forecast keeps chance out of damage: every undecided target is hit.
        auto target = w.world.add_enemy(dodger, {2, 3});
        auto c = w.computer_for(*hero_unit, {2, 3});
        // The row is not hostile, so a real draw would give 1 or -1. The 2 shows that the forecast
        // settled the target without one.
        EXPECT_EQ(c->evasion_hit(row_of(EFFICACY_ID::damage), *c->acting, record_of(c, *target)), 2);
    }
    EXPECT_FALSE(Logic::forecast_active());
    // The real draws go on exactly as if no forecast had run.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Logic::chance_test(chance_kind_t::evasion, 0.5, 1), before.draw(0.5)) << i;
}

TEST_F(HitTestsTest, EachEfficacyEntrySettlesTheHitAndEveryNamedOneIsBuilt) {
    auto target = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = record_of(c, *target);
    const Logic::work_list_t targets{&t};
    olib_test::log_capture_t log;
    const auto capture = row_of(EFFICACY_ID::capture, flags::hostile);
    Logic::compute_row(*c, capture, targets, 1, true);
    // Running the same row again meets the decision that the first run left behind, and the target
    // must still end as a miss.
    Logic::compute_row(*c, capture, targets, 2, true);
    EXPECT_EQ(t.result, -1);
    Logic::compute_row(*c, row_of(EFFICACY_ID::random_variant), targets, 3, true);
    EXPECT_EQ(log.debug_text().find(u"Not built yet"), std::u16string::npos) << "efficacy 12 does nothing";
    for (int efficacy = 0; efficacy <= 25; ++efficacy) {
        // An entry that names a computation must also have a function to run. Entries without a
        // name are passed over, as there is nothing to call for them.
        const auto& entry = Logic::efficacy_entry(static_cast<EFFICACY_ID>(efficacy));
        if (entry.computation) EXPECT_NE(entry.compute, nullptr) << entry.computation;
    }

    // The table's rules by efficacy.
    struct case_t {
        EFFICACY_ID efficacy;
        Logic::hit_rule_t rule;
        bool by_dispatch;
    };
    // 99 lies outside the range swept above. Looking it up must still yield a usable entry, one
    // with no hit rule and no dispatch.
    for (const case_t k : {case_t{EFFICACY_ID::instant_defeat, Logic::hit_rule_t::standard, false},
                           case_t{EFFICACY_ID::restore, Logic::hit_rule_t::simple, false},
                           case_t{EFFICACY_ID::summon, Logic::hit_rule_t::none, false},
                           case_t{EFFICACY_ID::exchange_places, Logic::hit_rule_t::simple, true},
                           case_t{EFFICACY_ID::leap, Logic::hit_rule_t::simple, true},
                           case_t{EFFICACY_ID::queued_follow_up, Logic::hit_rule_t::simple, true},
                           case_t{static_cast<EFFICACY_ID>(99), Logic::hit_rule_t::none, false}}) {
        const auto& entry = Logic::efficacy_entry(k.efficacy);
        EXPECT_EQ(entry.rule, k.rule) << static_cast<int>(k.efficacy);
        EXPECT_EQ(entry.by_dispatch, k.by_dispatch) << static_cast<int>(k.efficacy);
    }
}

TEST_F(HitTestsTest, UndecidedTargetsFollowTheirEfficacysRule) {
    auto ally = w.world.add_human(comrade, {1, 2});
    auto enemy = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    struct case_t {
        const char* name;
        EFFICACY_ID efficacy;
        std::uint32_t flags;
        std::int32_t condition;
        Logic::unit_t* target;
        std::int32_t expected;
    };
    // The table fixes the kind of hit as well as the outcome: defeat, knockback and the deferred
    // mark hit with 2, refresh and restore with 1. The two refresh cases differ only in the
    // target's team, the two restore cases only in the condition field.
    const case_t cases[] = {
        {"defeat without a condition misses a human", EFFICACY_ID::instant_defeat, 0, 0, ally.get(), -1},
        {"defeat without a condition hits the rest", EFFICACY_ID::instant_defeat, flags::hostile, 0, enemy.get(), 2},
        {"a tick misses a unit without conditions", EFFICACY_ID::condition_tick, 0, 0, enemy.get(), -1},
        {"a knockback", EFFICACY_ID::knockback, 0, 0, enemy.get(), 2},
        {"nothing to steal", EFFICACY_ID::steal, 0, 0, ally.get(), -1},
        {"a refresh of the own team", EFFICACY_ID::refresh, 0, 0, ally.get(), 1},
        {"a refresh of the other team", EFFICACY_ID::refresh, 0, 0, enemy.get(), -1},
        {"a mark on a unit that neither flies nor resists", EFFICACY_ID::deferred_follow_up, 0, 0, enemy.get(), 2},
        {"restore from the missing source", EFFICACY_ID::restore, 0, static_cast<std::int32_t>(0x00210001u), enemy.get(), -1},
        {"restore", EFFICACY_ID::restore, 0, 0x00000001, enemy.get(), 1},
    };
    // Rows of their own: the hit cache keeps decisions per row.
    std::vector<activeinf_t> rows;
    // Every row is added before the first lookup. The cache goes by address, and a vector that
    // grew between lookups could move its rows.
    for (const case_t& k : cases) rows.push_back(row_of(k.efficacy, k.flags, k.condition));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const case_t& k = cases[i];
        EXPECT_EQ(Logic::table_hit(*c, rows[i], *c->acting, record_of(c, *k.target), false), k.expected) << k.name;
    }
}

}  // namespace
