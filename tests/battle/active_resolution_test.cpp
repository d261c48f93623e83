// The resolution of an active skill over a small field: the output of an
// action without rows, the mode that applies effects without committing
// (no costs, follow-ups or counters), follow-up and counter rows granted by
// passives, random-variant rows, and the refusals of a scripted action.
#include <gtest/gtest.h>

#include <algorithm>

#include "battle/active_fixture.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/unit_registry.h"
#include "olib/unbuilt.h"

namespace {

using namespace active_test;
using Info::Active::activeinf_t;
using Logic::active_computer_t;

constexpr gameid::RACE_ID guard = 0x21000002;
constexpr gameid::SKILL_ID follow = 0x20000020;
constexpr gameid::SKILL_ID riposte = 0x20000021;
constexpr gameid::SKILL_ID lunge = 0x20000022;  // reaches two cells away only
constexpr Info::RANGE_ID far_range = 0x32100004;

// Counts by walking the rows, the skill's own row included; extra() leaves that one out, so a
// skill with nothing added has a count of 1 and an empty extra().
std::size_t row_count(const Logic::skill_set_t& rows) {
    return static_cast<std::size_t>(std::distance(rows.begin(), rows.end()));
}

// Gives access to the working side of an output. The pointer must not be null, and the reference
// is valid only while the caller keeps the output; a different output type would throw
// std::bad_cast and fail the test.
active_computer_t& computer_of(const std::shared_ptr<Logic::active_output_t>& output) {
    return dynamic_cast<active_computer_t&>(*output);
}

// Every record ran both finishing phases once.
void expect_finished(const active_computer_t& c) {
    // Both marks start at 1 when a record is made, so a 0 shows that the phase has reached the
    // record. The acting unit's record is checked by itself, besides those filed in works.
    EXPECT_EQ(c.acting->phase_a_pending, 0);
    EXPECT_EQ(c.acting->phase_b_pending, 0);
    for (const auto& [key, work] : c.works) {
        EXPECT_EQ(work->phase_a_pending, 0) << key;
        EXPECT_EQ(work->phase_b_pending, 0) << key;
    }
}

class ActiveResolutionTest : public ::testing::Test {
public:
    // Only the rows are put in here. The load is left to the tests, because passives and further
    // skills they add have to be there before it.
    ActiveResolutionTest() {
        auto guard_race = race_record(guard);
        w.world.races.push_back(guard_race);
        w.world.actives.push_back(skill_row(follow, cross_range, Range::range_it));
        w.world.actives.push_back(skill_row(riposte, cross_range, Range::range_it, 0x24));
        w.world.actives.push_back(skill_row(lunge, far_range, Range::range_it));
        // The keys are range ids in decimal; the last, 839909380, is far_range. Each list reads as
        // pairs of cell offsets: the first holds the four neighbours (0, -1), (-1, 0), (1, 0) and
        // (0, 1), the second adds the middle (0, 0), and the third has the four cells at distance
        // two without the neighbours.
        w.world.records.put_bytes("btRange", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                                 R"({"839909378": [[0, -1, -1, 0, 1, 0, 0, 1], 1],
                                                     "839909379": [[0, -1, -1, 0, 0, 0, 1, 0, 0, 1], 1],
                                                     "839909380": [[0, -2, -2, 0, 2, 0, 0, 2], 1]})")));
        Logic::clear_unit_registry();
        orvik::unbuilt::forget_reports();
    }

    // A counter passive of the foe race: chance p, `reach` the skill whose
    // range must reach the attacker (0 none).
    void give_counter(double p, std::int32_t reach = 0) {
        // Must be called before the world is loaded. The chance goes into value and the skill that
        // has to reach the attacker into value4, while the row granted by a won draw is the
        // riposte's.
        auto counter = passive_record(foe, EFFICACY_ID::counter, riposte);
        counter.value = p;
        counter.value4 = reach;
        w.world.passives.push_back(counter);
    }

    field_world_t w;
};

TEST_F(ActiveResolutionTest, NoRowsStillGivesAnOutputWithTheActorMissing) {
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    // Skill id 0 gives an input without rows. The resolution still returns an output and runs both
    // phases; the actor's result of -1 is the sign that nothing was done.
    auto input = w.input_for(*hero_unit, 0, {2, 3});
    const auto output = Logic::run_active(*input, nullptr, 0);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->user->result, -1);
    EXPECT_EQ(output->user_key, hero_unit->key());
    expect_finished(computer_of(output));
}

// Phase A on a unit that lost a link during the action makes a record for
// the unit it was linked to: that record gets phase A in the same walk.
TEST_F(ActiveResolutionTest, ARecordAddedDuringPhaseAIsFinishedInTheSameWalk) {
    constexpr Info::CONDITION_ID links = 0x29000210;
    w.world.passives.push_back(passive_record(links, EFFICACY_ID::evasion_factor));
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto linking = w.world.add_enemy(foe, {2, 3});
    auto partner = w.world.add_enemy(foe, {5, 5});
    const auto record = condition_record(links);
    std::shared_ptr<Logic::condition_holder_t> holder;
    ASSERT_TRUE(linking->add_condition(&record, 3, false, &holder));
    // The link is set from both ends: the holder on the linking unit lists the partner, and the
    // partner lists the linking unit. Phase A compares the first with the snapshot and then clears
    // the second.
    holder->list_b = {partner};
    partner->linked_units = {linking};

    auto input = w.input_for(*hero_unit, poke, {2, 3});
    auto c = Logic::make_active_computer(*input, 0);
    // The snapshot has to be taken while the link still stands, since the loss is found by
    // comparing with it. Taken after the clear below, it would show no difference and the partner
    // would get no record.
    c->work_of(*linking)->snapshot();
    holder->list_b.clear();  // the link is lost during the action
    // The version rises when a record is added to works. A higher number after the finishing walk
    // shows that the partner's record was made during it, not before.
    const std::uint32_t version = c->works_version;
    c->finish_records(false, c->skills.record());

    EXPECT_GT(c->works_version, version);
    const auto added = c->works.find(partner->key());
    ASSERT_NE(added, c->works.end());
    EXPECT_EQ(added->second->phase_a_pending, 0);
    EXPECT_TRUE(partner->linked_units.empty());
    for (const auto& [key, work] : c->works) EXPECT_EQ(work->phase_a_pending, 0) << key;
}

TEST_F(ActiveResolutionTest, ExecutingGrantsFollowUpsAndCountersAndFinishesEveryRecord) {
    // The two passives stand on different sides: the follow-up is the hero's, the counter, at a
    // chance of 1, the foe's. Both must add a row to the one action.
    w.world.passives.push_back(passive_record(hero, EFFICACY_ID::follow_up, follow));
    give_counter(1.0);
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto input = w.input_for(*hero_unit, poke, {2, 3});
    const auto output = Logic::run_active(*input, nullptr, 0);
    const active_computer_t& c = computer_of(output);

    // The skill's own row, the follow-up row, then the counter row of the
    // struck foe, used by it against itself unless the passive aims it back.
    std::vector<std::pair<gameid::SKILL_ID, gameid::UNIT_ID>> extra;
    for (const auto& row : c.skills.extra()) extra.emplace_back(row.record.id, row.user_key);
    // A follow-up row names no user of its own, hence the key 0, while the counter row carries the
    // key of the struck foe. The order is part of the check: follow-ups come before counters.
    EXPECT_EQ(extra, (std::vector<std::pair<gameid::SKILL_ID, gameid::UNIT_ID>>{{follow, 0}, {riposte, target->key()}}));
    EXPECT_EQ(c.skills.extra().back().target_key, target->key());

    // Both units are in the output, each finished once.
    std::vector<Logic::ActiveOutput::unit_t*> expected{c.works.at(hero_unit->key()).get(),
                                                       c.works.at(target->key()).get()};
    // Both lists are sorted because the order of the units is not part of the rule. Comparing
    // whole vectors also catches a unit listed twice, which a search for the two records would
    // miss.
    auto units = c.units;
    std::sort(units.begin(), units.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(units, expected);
    expect_finished(c);
    EXPECT_EQ(c.works.at(target->key())->affected, 1);
}

TEST_F(ActiveResolutionTest, ApplyingModeChargesNothingAddsNoRowsAndDrawsNoCounter) {
    w.world.passives.push_back(passive_record(hero, EFFICACY_ID::follow_up, follow));
    give_counter(1.0);
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    const float second = hero_unit->second_gauge();
    auto input = w.input_for(*hero_unit, poke, {2, 3});
    // The last argument, 1, is the mode that applies the effects without committing. Both passives
    // would be sure to add a row in mode 0, so the single row counted below shows that neither was
    // asked.
    const auto output = Logic::run_active(*input, nullptr, 1);
    const active_computer_t& c = computer_of(output);
    EXPECT_EQ(c.charges, 0);
    EXPECT_EQ(c.commits, 0);
    EXPECT_EQ(row_count(c.skills), 1u);
    EXPECT_EQ(hero_unit->second_gauge(), second);
    // The tallies are read only when the unit has them, so having none and having a count of 0
    // both pass.
    EXPECT_FALSE(hero_unit->has_turn_tallies() && hero_unit->turn_tallies().actions != 0);
    // The effects still ran and both phases reached every record.
    EXPECT_EQ(c.works.at(target->key())->affected, 1);
    expect_finished(c);
}

// Under a forecast scope the action is predicted on the input's target
// units: nothing is charged, voiced, rewarded or reacted to.
TEST_F(ActiveResolutionTest, AForecastPredictsOnTheTargetUnitsOnly) {
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto input = Logic::make_action_input(*hero_unit, hero_unit->cell(), hero_unit->facing(), &w.field);
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(poke)));
    // The target units are given together with the cell, because a forecast works on these units
    // and the test leaves it nothing else to find them by.
    input->set_target({2, 3}, {target.get()});
    // The scope has to be open before the run and lasts as long as this pointer, here to the end
    // of the test.
    const auto scope = Logic::open_forecast_scope({});
    const auto output = Logic::run_active(*input, nullptr, 0);
    const active_computer_t& c = computer_of(output);
    EXPECT_EQ(c.open, 0);
    const auto& work = *c.works.at(target->key());
    EXPECT_GE(work.result, 1);
    EXPECT_EQ(work.affected, 1);
    expect_finished(c);
    EXPECT_TRUE(c.timed_voices.empty());
}

// Nor does anything react to a forecast: the hero's after-action passive,
// sure at its second chance, answers a blow that reaches the hero too only
// when the blow is carried out.
TEST_F(ActiveResolutionTest, AForecastQueuesNoReaction) {
    constexpr gameid::SKILL_ID rebound = 0x20000023;  // the plus around the aim, the actor included
    constexpr gameid::SKILL_ID answer = 0x20000024;
    w.world.actives.push_back(skill_row(rebound, cross_range, plus_range, 0x25));
    auto after_action = passive_record(hero, EFFICACY_ID::trigger_after_action, answer);
    // The second chance of the passive is set to 1, so once the reaction is considered it is
    // certain. A missing entry in the queue then cannot be put down to a lost draw.
    after_action.value2 = 1.0;
    w.world.passives.push_back(after_action);
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    // The same action runs first as a forecast and then for real. Each pass has its own input and
    // queue, so the count belongs to that pass alone.
    for (const bool forecast : {true, false}) {
        auto input = Logic::make_action_input(*hero_unit, hero_unit->cell(), hero_unit->facing(), &w.field);
        ASSERT_TRUE(input->set_skill(Logic::make_skill_use(rebound)));
        input->set_target({2, 3}, {target.get(), hero_unit.get()});
        const auto flow = std::make_shared<Logic::flow_shared_t>();
        std::shared_ptr<Logic::forecast_scope_t> scope;
        if (forecast) scope = Logic::open_forecast_scope({});
        const auto output = Logic::run_active(*input, flow, 0);
        // The scope is closed before the results are read and before the next pass, which must run
        // without one.
        scope.reset();
        const active_computer_t& c = computer_of(output);
        // The blow reaches the hero in both passes. This is what the reaction answers, so the
        // difference in the queue comes from the forecast and not from a missed hit.
        EXPECT_EQ(c.works.at(hero_unit->key())->affected, 1) << "forecast " << forecast;
        ASSERT_EQ(flow->scripted_count(), forecast ? 0u : 1u) << "forecast " << forecast;
        if (!forecast) EXPECT_EQ(flow->pop_scripted()->skill, answer);
    }
}

TEST_F(ActiveResolutionTest, CounterChanceAtTheEdges) {
    struct case_t {
        double p;
        bool counters;
    };
    // Chances outside 0 to 1 behave like the nearer end: 2.5 counters as surely as 1, and -1 as
    // little as 0. With the four cases at the ends no draw can make the test waver.
    for (const case_t k : {case_t{1.0, true}, case_t{2.5, true}, case_t{0.0, false}, case_t{-1.0, false}}) {
        // Every case has a world of its own, since the passive must be in place before the load
        // and the foe must not carry damage over from the case before.
        field_world_t fresh;
        fresh.world.races.push_back(race_record(guard));
        fresh.world.actives.push_back(skill_row(riposte, cross_range, Range::range_it));
        auto counter = passive_record(foe, EFFICACY_ID::counter, riposte);
        counter.value = k.p;
        fresh.world.passives = {counter};
        fresh.world.load();
        auto hero_unit = fresh.world.add_human(hero, {2, 2});
        fresh.world.add_enemy(foe, {2, 3});
        auto input = fresh.input_for(*hero_unit, poke, {2, 3});
        const auto output = Logic::run_active(*input, nullptr, 0);
        EXPECT_EQ(computer_of(output).skills.extra().size(), k.counters ? 1u : 0u) << k.p;
    }
}

TEST_F(ActiveResolutionTest, ACounterWonOutOfRangeLeavesNoTraceAndALossMovesOn) {
    // The lunge reaches two cells away: the attacker beside the foe is never
    // in it, so every won draw is refused and must leave no trace.
    give_counter(0.95, lunge);
    auto sure_loss = passive_record(guard, EFFICACY_ID::counter, riposte);
    // The guard counters at 0.05, so its draws are mostly lost. No guard is on the field yet; the
    // first loop concerns the foe's passive alone.
    sure_loss.value = 0.05;
    w.world.passives.push_back(sure_loss);
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    w.world.add_enemy(foe, {2, 3});
    // The generator and the streak records are shared by the process and may have been used
    // before. The test therefore compares the state before and after each run and expects no fixed
    // values.
    auto& state = Logic::counter_chance_state();
    auto streak_is = [](const orvik::streak_t& a, const orvik::streak_t& b) {
        return a.last == b.last && a.streak == b.streak;
    };
    // Streaks are filed by chance; this is the key of 0.95 on a scale of 20 steps, under which the
    // foe's draws are recorded.
    const std::int32_t high = orvik::Battle::rate_step_key(0.95, 20);
    bool saw_undone = false;
    // With plain draws at 0.95, eight losses in a row would have a chance of 0.05^8, about 4 in
    // 10^11, so a won draw that is refused for its range is as good as certain to come up.
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t engine_before = state.engine.state();
        const orvik::streak_t before = state.streaks[high];
        auto input = w.input_for(*hero_unit, poke, {2, 3});
        const auto output = Logic::run_active(*input, nullptr, 0);
        EXPECT_TRUE(computer_of(output).skills.extra().empty());
        const orvik::streak_t after = state.streaks[high];
        // Engine and streak both unchanged mean that a won draw was taken back. If either moved,
        // the draw must have been lost, and then the streak's last result is false. In neither
        // case does a counter row appear.
        if (state.engine.state() == engine_before && streak_is(after, before)) {
            saw_undone = true;
        } else {
            EXPECT_FALSE(after.last) << "only a lost draw may leave its trace";
        }
    }
    EXPECT_TRUE(saw_undone);

    // A lost draw in range moves the generator or the streak record on, so
    // that the next draw differs.
    auto guard_unit = w.world.add_enemy(guard, {1, 2});
    const std::int32_t low = orvik::Battle::rate_step_key(0.05, 20);
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t engine_before = state.engine.state();
        const orvik::streak_t before = state.streaks[low];
        auto input = w.input_for(*hero_unit, poke, {1, 2});
        const auto output = Logic::run_active(*input, nullptr, 0);
        const bool countered = !computer_of(output).skills.extra().empty();
        // A pass may win, which adds a row, or lose, which must leave a mark in the generator or
        // in the streak. If a loss left neither, the next draw would start from the same state and
        // be lost again.
        EXPECT_TRUE(countered || state.engine.state() != engine_before || !streak_is(state.streaks[low], before));
    }
}

TEST_F(ActiveResolutionTest, RandomVariantRowsPickACandidatePerUnitOrDoNothing) {
    auto variant = skill_row(0x20000030, cross_range, Range::range_it);
    variant.efficacy = Info::Active::EFFICACY_ID::random_variant;
    // This condition is the value the target's record must name as its variant after the action.
    variant.condition = 0x29000077;
    variant.modifier_flags = 0x80000000u;
    auto nothing = skill_row(0x20000031, cross_range, Range::range_it);
    nothing.efficacy = Info::Active::EFFICACY_ID::random_variant;
    // With not-a-number as its first modifier this row offers no candidate, so the action has to
    // end without a variant and without failing.
    nothing.modifier[0] = std::numeric_limits<double>::quiet_NaN();
    w.world.actives.push_back(variant);
    w.world.actives.push_back(nothing);
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});

    auto input = w.input_for(*hero_unit, 0x20000030, {2, 3});
    const auto picked = Logic::run_active(*input, nullptr, 0);
    EXPECT_EQ(computer_of(picked).works.at(target->key())->variant, 0x29000077u);

    auto empty_input = w.input_for(*hero_unit, 0x20000031, {2, 3});
    const auto none = Logic::run_active(*empty_input, nullptr, 0);
    const auto& works = computer_of(none).works;
    const auto it = works.find(target->key());
    // Doing nothing may show in two ways: the target has no record at all, or it has one whose
    // variant is still 0.
    EXPECT_TRUE(it == works.end() || it->second->variant == 0u);
}

// Scripted inputs take the battle's terrain.
class battle_field_t {
public:
    explicit battle_field_t(const Info::Terrain::terraininf_t& field) {
        auto& battle = Info::Terrain::default_terrain();
        // The members start out at zero and empty, and the swaps exchange them with the battle's
        // terrain, so the old values are kept without copying the cells. The field's values are
        // then copied in, which leaves the field itself unchanged.
        std::swap(width_, battle.width);
        std::swap(height_, battle.height);
        std::swap(cells_, battle.cells);
        battle.width = field.width;
        battle.height = field.height;
        battle.cells = field.cells;
    }
    // Putting the terrain back in the destructor makes it happen on each way out of a test, also
    // when a failed ASSERT returns early.
    ~battle_field_t() {
        auto& battle = Info::Terrain::default_terrain();
        battle.width = width_;
        battle.height = height_;
        battle.cells = std::move(cells_);
    }

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    decltype(Info::Terrain::terraininf_t::cells) cells_;
};

TEST_F(ActiveResolutionTest, ScriptedActionsAreRefusedOrRun) {
    // Stays alive to the end of the test, because each scripted action run below makes its input
    // on the battle's terrain.
    const battle_field_t on_field(w.field);
    constexpr gameid::SKILL_ID salve = 0x11000001;  // the skill of a carried item
    w.world.actives.push_back(skill_row(salve, cross_range, Range::range_it));
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    auto far = w.world.add_enemy(foe, {5, 5});
    auto fallen = w.world.add_enemy(foe, {0, 0});
    // The fallen unit is still on the field and in the world, so it is its down state alone that
    // has to get its request refused.
    fallen->set_down_state(2);

    auto request = [&](std::shared_ptr<Logic::unit_t> unit, std::shared_ptr<Logic::unit_t> aim,
                       gameid::SKILL_ID skill, std::int32_t mode, bool ignore_range = false) {
        Logic::scripted_action_t r;
        r.unit = unit;
        r.target_kind = Logic::scripted_action_t::target_kind_t::unit;
        r.target_unit = aim;
        r.skill = skill;
        r.mode = mode;
        r.ignore_range = ignore_range ? 1 : 0;
        return r;
    };
    const auto flow = std::make_shared<Logic::flow_shared_t>();
    EXPECT_EQ(Logic::run_scripted_action(flow), nullptr) << "empty queue";

    struct case_t {
        const char* name;
        Logic::scripted_action_t request;
        bool runs;
        std::int32_t mode;
    };
    // Modes 0 and 4 both run as mode 0 and mode 2 as mode 1. A skill of 0 picks the unit's default
    // attack. The far foe at (5, 5) is three cells off in both directions, beyond the four
    // neighbours of the range, and is reached only when the range is ignored.
    const case_t cases[] = {
        {"default attack beside", request(hero_unit, target, 0, 0), true, 0},
        {"mode 4 carries out", request(hero_unit, target, poke, 4), true, 0},
        {"mode 2 applies", request(hero_unit, target, poke, 2), true, 1},
        {"out of range", request(hero_unit, far, poke, 0), false, 0},
        {"range ignored", request(hero_unit, far, poke, 0, true), true, 0},
        {"unit down", request(fallen, target, poke, 0), false, 0},
        {"no such skill", request(hero_unit, target, 0x20000099, 0), false, 0},
        {"item not carried", request(hero_unit, target, salve, 0), false, 0},
        {"item skill of an enemy", request(target, hero_unit, salve, 0), false, 0},
    };
    for (const case_t& k : cases) {
        flow->push_scripted(k.request);
        const auto output = Logic::run_scripted_action(flow);
        // A refused request leaves the queue just as one that ran. If it stayed, it would be taken
        // up again in the next case and stop everything behind it.
        EXPECT_FALSE(flow->has_scripted()) << k.name;
        EXPECT_EQ(output != nullptr, k.runs) << k.name;
        if (output) {
            EXPECT_EQ(computer_of(output).mode, k.mode) << k.name;
            EXPECT_EQ(computer_of(output).input->scripted, 1) << k.name;
        }
    }

    // A unit gone from the battle is refused.
    std::weak_ptr<Logic::unit_t> gone = w.world.add_enemy(foe, {3, 3});
    w.world.units.pop_back();
    flow->push_scripted(request(gone.lock(), target, 0, 0));
    EXPECT_EQ(Logic::run_scripted_action(flow), nullptr);
}

// A follow-up or retaliation is granted, not chosen: carried out or
// applied, it charges nothing, also to a unit whose gauge could not pay.
TEST_F(ActiveResolutionTest, AScriptedActionChargesNothing) {
    const battle_field_t on_field(w.field);
    auto costly = skill_row(0x20000041, cross_range, Range::range_it);
    // The price lies between the two gauges tried below: 10 could not pay it, and 20 could but
    // would drop to 5. The first shows that a poor unit is not refused, the second that nothing is
    // taken from one able to pay.
    costly.amount = 15;  // second-gauge points
    w.world.actives.push_back(costly);
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    auto target = w.world.add_enemy(foe, {2, 3});
    const auto flow = std::make_shared<Logic::flow_shared_t>();
    for (const float gauge : {10.0f, 20.0f}) {
        for (const std::int32_t mode : {0, 1, 4}) {
            SCOPED_TRACE(::testing::Message() << "gauge " << gauge << ", mode " << mode);
            // The gauge is set anew in each pass, so a charge made in one mode cannot hide in the
            // starting value of the next.
            hero_unit->set_second_gauge(gauge);
            Logic::scripted_action_t r;
            r.unit = hero_unit;
            r.target_kind = Logic::scripted_action_t::target_kind_t::unit;
            r.target_unit = target;
            r.skill = 0x20000041;
            r.mode = mode;
            flow->push_scripted(r);
            const auto output = Logic::run_scripted_action(flow);
            ASSERT_NE(output, nullptr);
            // The cost has to be gone from the input itself, not just left uncollected; the gauge
            // is checked besides.
            EXPECT_EQ(computer_of(output).input->cost().gauge, 0);
            EXPECT_EQ(hero_unit->second_gauge(), gauge);
        }
    }
}

// The watched unit is closed when the resolution ends, while the input
// still lives.
TEST_F(ActiveResolutionTest, TheWatchedUnitClosesAtTheEndOfTheResolution) {
    w.world.load();
    auto hero_unit = w.world.add_human(hero, {2, 2});
    (void)w.world.add_enemy(foe, {2, 3});
    const auto input = Logic::make_action_input(*hero_unit);
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(poke)));
    std::vector<bool> closed;
    // The subscription is made before the target is set and the token is held until the end, so
    // the list would show a close at any time in between. Exactly one true is expected, after the
    // run.
    const auto token = input->watched_unit().subscribe({}, [&](const bool& f) { closed.push_back(f); });
    input->set_target({2, 3});
    ASSERT_NE(Logic::run_active(*input, nullptr, 1), nullptr);
    EXPECT_EQ(closed, std::vector<bool> {true});
    EXPECT_FALSE(input->has_watched_unit()) << "taken out of the input";
}

}  // namespace
