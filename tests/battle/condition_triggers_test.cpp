// What a hit does beyond an amount: the attack alert, the instant defeat,
// the condition with its companion rule, linked units and time stop, the
// cure with the home marker's return, the steal and the spoils of defeat
// with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "battle/hit_fixture.h"
#include "battle/logic/condition_triggers.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/invert_units.h"
#include "battle/presentation/time_stop_view.h"
#include "data/stock_items.h"
#include "data/unit_records.h"
#include "olib/log_capture.h"
#include "platform/text.h"

namespace {

using namespace hit_test;
using Info::Active::EFFICACY_ID;
namespace flags = Info::Active::flags;

constexpr gameid::RACE_ID boss = 0x21000030;
constexpr gameid::RACE_ID stubborn = 0x21000031;  // endures a fall
constexpr gameid::RACE_ID comrade = 7;
constexpr Info::CONDITION_ID time_stop = 0x29000300;
constexpr Info::CONDITION_ID paired = Logic::pair_link_condition;
constexpr Info::CONDITION_ID grouped = Logic::group_link_condition;
constexpr Info::CONDITION_ID chorus = 0x29000400;  // needs a companion
constexpr Info::CONDITION_ID poison = 0x29000500;
constexpr gameid::ITEM_ID herb = 0x11000001;
constexpr gameid::ITEM_ID salve = 0x11000002;

// An enemy that accepts no item.
class refusing_enemy_t : public Logic::enemy_t {
public:
    refusing_enemy_t(const std::shared_ptr<refusing_enemy_t>& self, const Logic::enemy_init_t& init)
        : Logic::enemy_t(self, init) {}
    // Always refusing forces the giving side to put the item back, which is what the refusal test
    // looks at.
    bool give_held_item(gameid::ITEM_ID) override { return false; }
};

// The constructor only fills the record tables. Loading waits for start(), so a test can still add
// records of its own before calling it.
class ConditionTriggersTest : public ::testing::Test {
public:
    ConditionTriggersTest() {
        w.world.races.push_back(race_record(boss, Info::race_boss));
        w.world.races.push_back(race_record(stubborn));
        w.world.races.push_back(race_record(comrade));
        w.world.passives.push_back(open_passive(stubborn, Info::Passive::EFFICACY_ID::endurance));
        // The order of this list matters: the flags below are set by index, where 0 is time_stop
        // and 3 is chorus. A new id belongs at the end, or those indexes must change with it.
        for (const Info::CONDITION_ID id : {time_stop, paired, grouped, chorus, poison}) {
            w.world.passives.push_back(open_passive(id, Info::Passive::EFFICACY_ID::damage_bonus));
            w.conditions.push_back(timed_condition(id, 3, 3));
        }
        w.conditions[0].flags = Logic::condition_flags::time_stop;
        w.conditions[3].flags = Logic::condition_flags::needs_companion;
    }
    ~ConditionTriggersTest() override {
        refusers.clear();
    }

    // Call this before adding units or making computers, and after the last change to the records,
    // since it loads the world and then places the hero.
    void start(Logic::cell_t hero_cell = {2, 2}) {
        w.load();
        hero_unit = w.world.add_human(hero, hero_cell);
    }
    // Builds the unit directly, because the world's add_enemy gives no way to choose the class.
    // The fixture keeps it alive in refusers.
    std::shared_ptr<refusing_enemy_t> add_refuser(Logic::cell_t cell) {
        auto unit = orvik::pre_shared::make_shared<refusing_enemy_t>(Logic::make_enemy_init(foe, 1, cell, 0));
        refusers.push_back(unit);
        return unit;
    }
    static Logic::work_list_t list(std::initializer_list<work_t*> works) { return Logic::work_list_t(works); }

    // Declared first and therefore destroyed last, so the unit pointers below are released while
    // the world still exists.
    hit_world_t w;
    std::shared_ptr<Logic::human_t> hero_unit;
    std::vector<std::shared_ptr<Logic::unit_t>> refusers;
};

TEST_F(ConditionTriggersTest, OnlyEnemiesStruckByPlayerSideUnitsAreAlerted) {
    start();
    auto ally = w.world.add_human(comrade, {0, 0});
    auto chief = w.world.add_enemy(boss, {2, 3});
    auto grunt = w.world.add_enemy(foe, {4, 4});
    auto other = w.world.add_enemy(foe, {5, 5});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& h = *c->work_of(*hero_unit);

    // A player-side target is never alerted; an enemy acting alerts nobody.
    Logic::raise_attack_alert(h, *c->work_of(*ally), Logic::alert_tag::damage);
    // Here the enemy grunt is the one acting, so the struck enemy hears nothing.
    Logic::raise_attack_alert(*c->work_of(*grunt), *c->work_of(*other), Logic::alert_tag::damage);
    EXPECT_EQ(other->attacked, 0);

    // A plain enemy takes the alert alone.
    Logic::raise_attack_alert(h, *c->work_of(*grunt), Logic::alert_tag::damage);
    EXPECT_EQ(grunt->attacked, 1);
    EXPECT_EQ(other->attacked, 0);

    // A boss that is down keeps its alert to itself; one that is up passes
    // it to every enemy that is not boss-class.
    grunt->attacked = 0;
    // Zero life puts the chief in down state 2, which is what silences the passing on; with life
    // back at 100 the same call reaches both plain enemies.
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

TEST_F(ConditionTriggersTest, AnInstantDefeatWithAConditionLeavesLifeJustBelowZero) {
    start();
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto tough = w.world.add_enemy(stubborn, {3, 2});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*foe_unit);
    work_t& e = *c->work_of(*tough);
    // Naming a condition in the row is what selects the result just below zero. The same efficacy
    // without one ends at exactly 0, as a later test shows.
    const auto row = row_of(EFFICACY_ID::instant_defeat, flags::always_hit, poison);
    c->compute_defeat(row, list({&t, &e}), 4);

    // Confirms the full life of 100 that the record's maximum is compared with below.
    ASSERT_EQ(foe_unit->status()[0], 100.0f);
    EXPECT_GT(foe_unit->life(), -1.0f);
    // The unit's own life is a fraction below zero, between -1 and 0, while the record made for it
    // says 0. Code that reads the two must not expect them to be equal.
    EXPECT_LT(foe_unit->life(), 0.0f);
    EXPECT_EQ(foe_unit->down_state(), 2);
    EXPECT_EQ(c->life_records.at(&t.view()).value, 0);
    EXPECT_EQ(c->life_records.at(&t.view()).maximum, 100);
    // The step is the last argument of the compute call, noted on the work that was hit.
    EXPECT_EQ(t.step, 4);
    EXPECT_EQ(foe_unit->attacked, 1) << "the K alert";
    // The endurance passive stops the fall at 1, and the record agrees, so this unit does not
    // count as fallen.
    EXPECT_EQ(tough->life(), 1.0f) << "endurance holds";
    EXPECT_EQ(c->life_records.at(&e.view()).value, 1);
    EXPECT_EQ(c->action_flags[0] & 1u, 1u) << "a unit fell";
}

TEST_F(ConditionTriggersTest, AForecastOnlyNotesTheDefeat) {
    start();
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*foe_unit);
    // The scope has to stay alive across the compute call, since its presence makes the run a
    // forecast.
    const auto scope = Logic::open_forecast_scope();
    c->compute_defeat(row_of(EFFICACY_ID::instant_defeat, flags::always_hit, poison), list({&t}), 1);
    // In a forecast the unit stops at 1 instead of falling. The defeat is noted by key in the
    // scope, and the action's flag for a fallen unit stays clear.
    EXPECT_EQ(foe_unit->life(), 1.0f);
    EXPECT_TRUE(scope->defeated_units.contains(foe_unit->key()));
    EXPECT_EQ(c->action_flags[0] & 1u, 0u);
}

// Without a condition the standard rule leaves both undecided: the human is
// missed, the enemy falls.
TEST_F(ConditionTriggersTest, AnUndecidedDefeatWithoutConditionMissesHumansOnly) {
    start();
    auto ally = w.world.add_human(comrade, {1, 2});
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& h = *c->work_of(*ally);
    work_t& t = *c->work_of(*foe_unit);
    auto row = row_of(EFFICACY_ID::instant_defeat);
    row.effect_flags = 0x04 | 0x01 | 0x08;
    c->compute_defeat(row, list({&h, &t}), 2);
    // A result of -1 is a miss and 1 a hit. Both units get the same row, so the difference comes
    // from the side each one is on.
    EXPECT_EQ(h.result, -1);
    EXPECT_EQ(ally->life(), 100.0f);
    EXPECT_EQ(h.aftermath, 1);
    EXPECT_EQ(t.result, 1);
    // Exactly zero here, unlike the defeat by a condition, which leaves a small negative value.
    EXPECT_EQ(foe_unit->life(), 0.0f);
    EXPECT_EQ(t.down_kind, 2);
    EXPECT_EQ(t.aftermath, -1);
    EXPECT_EQ(foe_unit->attacked, 0) << "only a defeat by a condition alerts";
}

TEST_F(ConditionTriggersTest, ATimeStopReusesItsInversionObjectsForTheLatestCaster) {
    // The battle's screens make what a time stop shows, as the start-up
    // installs them.
    Logic::TimeStopView.install(orvik::Battle::View::make_time_stop_view());
    start();
    auto ally = w.world.add_human(comrade, {2, 1});
    auto c = w.computer_for(*hero_unit, {2, 2});
    const auto row = row_of(EFFICACY_ID::condition, flags::always_hit, time_stop);
    // The caster is its own target, so the unit that holds the condition is also the one that
    // keeps moving.
    c->compute_condition(row, list({c->acting}), 1);
    ASSERT_TRUE(hero_unit->has_condition(time_stop));
    const auto found = w.input->named_objects.find(orvik::shared_wstring_t(Logic::time_stop_name));
    ASSERT_NE(found, w.input->named_objects.end());
    // The holders keep only weak pointers, so locking them succeeds just as long as something else
    // owns the objects.
    auto node = orvik::Battle::View::invert_units_holder().lock();
    auto field = orvik::Battle::View::invert_field_holder().lock();
    ASSERT_TRUE(node && field);
    EXPECT_EQ(node->moving(), std::vector<gameid::UNIT_ID>{hero_unit->key()});
    // Kept so that the first time stop's objects can be compared with the second's after the
    // second cast.
    auto first_holder = std::static_pointer_cast<Logic::condition_holder_t>(found->second);
    // These local pointers would keep the objects alive by themselves, so they are dropped before
    // the second cast has to find them through their real owners.
    node.reset();
    field.reset();

    // The second time stop while the first lives: the same objects, listing
    // only the new caster.
    auto c2 = w.computer_for(*ally, {2, 1});
    c2->compute_condition(row, list({c2->acting}), 1);
    auto second = orvik::Battle::View::invert_units_holder().lock();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->moving(), std::vector<gameid::UNIT_ID>{ally->key()});
    // Entry 1 of the first holder is the very node the second cast uses, which proves reuse and
    // not an equal copy. The cast to void matches the untyped entry.
    EXPECT_EQ(first_holder->kept.at(1), std::static_pointer_cast<void>(second));
    second.reset();

    // Both end with the conditions that keep them.
    first_holder.reset();
    // Each remaining owner is released in turn: the named objects, the inputs, both computers and
    // then the conditions on the two units. Leaving one out could keep the objects alive and fail
    // the expiry checks.
    w.input->named_objects.clear();
    w.inputs.clear();
    c.reset();
    c2.reset();
    (void)hero_unit->remove_condition(time_stop);
    (void)ally->remove_condition(time_stop);
    // Released objects can wait in the trash, so it is emptied before the weak holders are
    // checked.
    orvik::Data::empty_the_trash();
    EXPECT_TRUE(orvik::Battle::View::invert_units_holder().expired());
    EXPECT_TRUE(orvik::Battle::View::invert_field_holder().expired());
    // The installed view outlives the test, so it is taken out again for those that follow.
    Logic::TimeStopView.install(nullptr);
}

TEST_F(ConditionTriggersTest, ACompanionConditionNeedsAnotherHolderInTheAction) {
    start();
    auto first = w.world.add_enemy(foe, {2, 3});
    auto second = w.world.add_enemy(foe, {3, 3});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& a = *c->work_of(*first);
    const auto row = row_of(EFFICACY_ID::condition, flags::always_hit | flags::hostile, chorus);
    c->compute_condition(row, list({&a}), 1);
    // A condition that is turned down raises no alert either, although the row always hits and is
    // hostile.
    EXPECT_FALSE(first->has_condition(chorus)) << "nobody else holds it";
    EXPECT_EQ(first->attacked, 0);

    // Holding it itself does not count; another unit of the action does.
    work_t& b = *c->work_of(*second);
    // Added straight to the unit, because going through the action would meet the same companion
    // rule and fail.
    ASSERT_TRUE(second->add_condition(Info::find_conditioninf(chorus), 3));
    // A separate row gives this attempt a hit of its own instead of that of the first row.
    const auto again = row_of(EFFICACY_ID::condition, flags::always_hit | flags::hostile, chorus);
    c->compute_condition(again, list({&a}), 2);
    EXPECT_TRUE(first->has_condition(chorus));
    EXPECT_EQ(a.step, 2);
    EXPECT_EQ(first->attacked, 1) << "the C alert of a hostile row";
    (void)b;
}

TEST_F(ConditionTriggersTest, LinkingConditionsListTheirUnits) {
    start();
    auto ally = w.world.add_human(comrade, {2, 3});
    auto foe_unit = w.world.add_enemy(foe, {3, 2});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*ally);
    c->compute_condition(row_of(EFFICACY_ID::condition, flags::always_hit, paired), list({&t}), 1);
    // The order is part of the result: the acting unit first, then the one that received the
    // condition.
    const auto pair = ally->condition_links_a();
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0], hero_unit);
    EXPECT_EQ(pair[1], ally);

    // The group link lists the action's linked units, and only with some.
    work_t& f = *c->work_of(*foe_unit);
    c->compute_condition(row_of(EFFICACY_ID::condition, flags::always_hit, grouped), list({&f}), 1);
    // The condition may be on the unit already, but with no linked units in the action its list
    // stays empty. It is removed before the next try so that the link is made afresh.
    EXPECT_TRUE(foe_unit->condition_links_b().empty());
    (void)foe_unit->remove_condition(grouped);
    w.input->linked_units = {ally, hero_unit};
    c->compute_condition(row_of(EFFICACY_ID::condition, flags::always_hit, grouped), list({&f}), 1);
    // The list repeats the action's linked units in their order, and the unit carrying the
    // condition is not added to it.
    EXPECT_EQ(foe_unit->condition_links_b(), (std::vector<std::shared_ptr<Logic::unit_t>>{ally, hero_unit}));
}

TEST_F(ConditionTriggersTest, ACureOfTheMarkerPassiveSendsTheUnitHome) {
    // The poison carries the home marker's passive.
    w.world.passives.push_back(open_passive(poison, Info::Passive::EFFICACY_ID::movement_best));
    start();
    auto ally = w.world.add_human(comrade, {2, 3});
    ASSERT_TRUE(ally->add_condition(Info::find_conditioninf(poison), 3));
    // A marker at (0, 0) that accepts no cell but its own.
    ally->home_marker = std::make_shared<Logic::home_marker_t>(
        w.field, [](Info::Terrain::TERRAIN_ID) { return false; }, Logic::cell_t{0, 0});
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*ally);
    // Curing the condition takes the marker's passive with it, and that sends the unit from (2, 3)
    // to (0, 0). The cell it left is kept in the work's restore entry.
    c->compute_cure(row_of(EFFICACY_ID::cure, 0, poison), list({&t}), 3);
    EXPECT_FALSE(ally->has_condition(poison));
    EXPECT_EQ(ally->cell(), (Logic::cell_t{0, 0}));
    ASSERT_TRUE(t.restore);
    EXPECT_EQ(t.restore->cell, (Logic::cell_t{2, 3}));
    EXPECT_EQ(t.restore->value, 0);

    // Nothing left to cure: nothing moves.
    ally->set_position({2, 3}, 0);
    c->compute_cure(row_of(EFFICACY_ID::cure, 0, poison), list({&t}), 4);
    EXPECT_EQ(ally->cell(), (Logic::cell_t{2, 3}));
}

TEST_F(ConditionTriggersTest, AStealTakesTheOnlyItemAndASecondStealMisses) {
    start();
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    // With no drop pending, the herb given next is the only thing there is to take.
    foe_unit->drop_pending = 0;
    foe_unit->give_held_item(herb);
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*foe_unit);
    // Two rows of one action, each with its own hit.
    const auto first = row_of(EFFICACY_ID::steal, flags::hostile);
    const auto second = row_of(EFFICACY_ID::steal, flags::hostile);
    c->compute_steal(first, list({&t}), 5);
    EXPECT_TRUE(foe_unit->held_items().empty());
    EXPECT_EQ(hero_unit->held_items().at(herb), 1);
    ASSERT_TRUE(c->rewards);
    // Rewards are counted by item and then by the key of the unit they came from, so one herb
    // taken from this enemy reads as 1.
    EXPECT_EQ(c->rewards->taken_plain.at(herb).at(foe_unit->key()), 1);
    EXPECT_EQ(t.result, 2);
    EXPECT_EQ(t.step, 5);
    EXPECT_EQ(foe_unit->attacked, 1) << "the S alert";

    // Cleared so that the -1 below can only come from the second steal.
    t.result = 0;
    c->compute_steal(second, list({&t}), 6);
    EXPECT_EQ(t.result, -1);
    // A miss leaves the step alone: it is still 5 from the first steal, not the 6 passed here.
    EXPECT_EQ(t.step, 5);
}

// A refused item stays exactly where it was: held, in the stock, or in its
// carried entry.
TEST_F(ConditionTriggersTest, ARefusedItemStaysWithItsOwner) {
    // Capturing starts before any item is refused, so the count of messages at the end covers the
    // whole test.
    olib_test::log_capture_t capture;
    start();
    auto& stock = orvik::Data::stock();
    ASSERT_TRUE(hero_unit->give_held_item(herb));
    // The herb a human holds is counted in the stock too, so a refused steal must leave both
    // places unchanged.
    ASSERT_EQ(stock.count(herb), 1);
    auto thief = add_refuser({2, 3});
    auto c = w.computer_for(*thief, {2, 2});
    work_t& h = *c->work_of(*hero_unit);
    c->compute_steal(row_of(EFFICACY_ID::steal, flags::always_hit), list({&h}), 1);
    EXPECT_EQ(hero_unit->held_items().at(herb), 1);
    EXPECT_EQ(stock.count(herb), 1);
    EXPECT_TRUE(thief->held_items().empty());
    // The step stays 0 and no rewards are made, so a refused steal leaves no trace of a success.
    EXPECT_EQ(h.step, 0);
    EXPECT_FALSE(c->rewards);

    // A carried item: its copy comes back, lent again and unused.
    auto ally = w.world.add_human(comrade, {1, 2});
    // One salve in the stock, which the push below lends to the ally. Total 1 and lent 1
    // afterwards mean that the copy is neither lost nor doubled.
    stock.assign(salve, 1);
    auto record = zero_record<Info::iteminf_t>();
    record.id = salve;
    ASSERT_NE(ally->persistent().carried().push(record), orvik::Data::carry_on_items_t::npos);
    // The pointer is kept across the steal, so the later checks look at this same entry and not at
    // a replacement.
    const auto* entry = ally->persistent().carried().at(0);
    ASSERT_FALSE(entry->consumed());
    work_t& a = *c->work_of(*ally);
    c->compute_steal(row_of(EFFICACY_ID::steal, flags::always_hit), list({&a}), 1);
    EXPECT_FALSE(entry->consumed());
    EXPECT_FALSE(entry->used());
    EXPECT_EQ(stock.find(salve)->total, 1);
    EXPECT_EQ(stock.find(salve)->lent, 1);
    EXPECT_TRUE(ally->has_held_item());

    // An enemy's held item and its pending drop.
    auto foe_unit = w.world.add_enemy(foe, {3, 2});
    foe_unit->give_held_item(herb);
    work_t& f = *c->work_of(*foe_unit);
    // Called directly, without a steal's hit test in front, so a false return can only concern the
    // handing over.
    EXPECT_FALSE(c->hand_over_item(f, *c->acting));
    EXPECT_EQ(foe_unit->held_items().at(herb), 1);
    EXPECT_EQ(foe_unit->drop_pending, 1);

    const std::string log = platform::text::utf16_to_utf8(capture.debug_text());
    char line[96];
    std::snprintf(line, sizeof line, "unit %08x does not accept item %08x", thief->key(), herb);
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // The thief turns down a herb twice, from the hero and from this enemy, yet the line may
    // appear only once. The search resumes one character after the first match to find a second.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "told once";
}

TEST_F(ConditionTriggersTest, TheSpoilsOfAFallenEnemyGoToAPlayerSideActor) {
    start();
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    foe_unit->drop_pending = 0;
    for (const auto item : {herb, herb, salve}) foe_unit->give_held_item(item);
    // Made while the enemy still stands. The computer goes by who was up when the action began, so
    // it must exist before the life is set to 0.
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*foe_unit);
    EXPECT_FALSE(c->take_spoils(t)) << "still standing";
    foe_unit->set_life(0.0f);
    EXPECT_TRUE(c->take_spoils(t));
    EXPECT_TRUE(foe_unit->held_items().empty());
    EXPECT_EQ(hero_unit->held_items().at(herb), 2);
    EXPECT_EQ(hero_unit->held_items().at(salve), 1);
    // Two herbs from the same enemy add up under one key.
    EXPECT_EQ(c->rewards->taken_plain.at(herb).at(foe_unit->key()), 2);

    // Nothing for an enemy actor, nor for one that was down already.
    auto other = w.world.add_enemy(foe, {3, 3});
    other->drop_pending = 0;
    other->give_held_item(herb);
    other->set_life(0.0f);
    // The actor here is an enemy, which is enough for the spoils to be denied.
    auto c2 = w.computer_for(*foe_unit, {3, 3});
    EXPECT_FALSE(c2->take_spoils(*c2->work_of(*other)));
    // Unlike the first computer, this one is made after the unit fell. The same hero therefore
    // gets nothing, and the herb stays where it was.
    auto c3 = w.computer_for(*hero_unit, {3, 3});
    EXPECT_FALSE(c3->take_spoils(*c3->work_of(*other))) << "down when the action began";
    EXPECT_EQ(other->held_items().at(herb), 1);
}

TEST_F(ConditionTriggersTest, AForecastMovesNoItems) {
    start();
    auto foe_unit = w.world.add_enemy(foe, {2, 3});
    foe_unit->drop_pending = 0;
    foe_unit->give_held_item(herb);
    auto c = w.computer_for(*hero_unit, {2, 3});
    work_t& t = *c->work_of(*foe_unit);
    // As long as this scope lives, the steal is only worked out: the herb stays with the enemy and
    // the hero's items stay empty.
    const auto scope = Logic::open_forecast_scope();
    c->compute_steal(row_of(EFFICACY_ID::steal), list({&t}), 1);
    EXPECT_EQ(foe_unit->held_items().at(herb), 1);
    EXPECT_TRUE(hero_unit->held_items().empty());
}

}  // namespace
