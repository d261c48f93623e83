// The enemy behaviours: the list built from a unit's skills and its order
// per turn, what each behaviour forbids and bars, the caller's chance
// memory, conditions, limits and costs, the engines they step, and the
// behaviours' claims on their skills once the battle's start-up has run.
#include "battle/ai/behaviours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "battle/ai/ai_random.h"
#include "battle/ai/plan_context.h"
#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/flow/enemy_turn.h"
#include "battle/hit_fixture.h"
#include "battle/logic/streak_draw.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "data/walk_units.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
using Battle::ai_t;
using Battle::skill_entry_t;
using Info::Active::activeinf_t;
using AE = Info::Active::EFFICACY_ID;
using result_t = ai_t::result_t;

// Puts enemies into small worlds and checks what their behaviours decide. A test gives a race its
// skills, writes the skill rows with load(), adds units, then calls decide() or prepare(), in that
// order, because the units work from the written tables. The outcome is read less from the
// returned result than from the skill barred for the unit and from how far the random engines have
// moved. Engines, draw state and claims are process-wide, so the fixture sets them before a test
// and puts them back or clears them afterwards. A second fixture takes its claims from the
// battle's start-up instead.
constexpr gameid::SKILL_ID hakkou = Battle::plan_ids::hakkou;
constexpr gameid::SKILL_ID warp = 0x20000201;
constexpr gameid::SKILL_ID warp_again = 0x20000202;  // a second random-warp skill
constexpr gameid::SKILL_ID swap = 0x20000203;
constexpr gameid::SKILL_ID summon = 0x20000204;
constexpr gameid::SKILL_ID strike = 0x20000205;      // no behaviour of its own
constexpr gameid::RACE_ID pet = 0x22000001;          // what the summon calls
constexpr gameid::RACE_ID leader = 0x21000009;       // a counted (boss-class) enemy
constexpr gameid::RACE_ID slow = 0x00000002;         // a player race that cannot walk
constexpr gameid::RACE_ID nobody = 0x22000099;       // a race without a record
constexpr std::uint8_t allies_alive = 0x23;
// A fair draw from this state comes out true, which the caller tests rely on.
constexpr std::uint64_t draw_seed = 0x0123456789abcdefull;

// A row of the skill: effect kind, flags and amount, aimed around the user.
activeinf_t row(gameid::SKILL_ID id, std::int32_t kind, std::uint32_t flags = 0, std::int32_t amount = 0) {
    auto r = skill_row(id, cross_range, Info::Range::range_it);
    r.efficacy = static_cast<AE>(kind);
    r.flags = flags;
    r.amount = amount;
    return r;
}

// A call record: the race to call under a link key, its limit and rate.
activeinf_t call_row(gameid::RACE_ID race, std::int32_t link = 1, std::int32_t limit = 0, std::int32_t amount = 0,
                     std::uint32_t flags = 0) {
    // The call data sits in general fields: condition holds the link key, modifier_flags the race
    // and effect_flags the limit. A limit of -1 is therefore stored as 0xffffffff.
    auto r = skill_row(summon, cross_range, Info::Range::range_near, 0);
    r.efficacy = static_cast<AE>(Battle::behaviour_ids::kind_call);
    r.condition = link;
    r.modifier_flags = static_cast<std::uint32_t>(race);
    r.effect_flags = static_cast<std::uint32_t>(limit);
    r.modifier[0] = 0.75;
    r.amount = amount;
    r.flags = flags;
    return r;
}

// A call condition of kinds 17 to 20 for the call record of the link key.
activeinf_t condition_row(std::int32_t kind, std::int32_t link, std::uint32_t argument, double chance,
                          double life = 0.0) {
    // The row has the same skill id as call_row(), so both records belong to one skill, and the
    // link key pairs them: a condition with link 2 leaves a call with link 1 alone. modifier[0] is
    // the chance the call falls to when the condition is met; modifier[1] is the life threshold
    // for the life kind.
    auto r = row(summon, kind);
    r.condition = link;
    r.modifier_flags = argument;
    r.modifier[0] = chance;
    r.modifier[1] = life;
    return r;
}

// Holds the world, the planning context and the enemy turn state that decide() needs. SetUp() runs
// the process-wide draws from a known seed, so the expected outcomes in the tables below can be
// exact.
class BehavioursTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        // Both states are copied before anything here overwrites them; TearDown() writes them
        // back, so later tests see the draws they would have seen.
        saved_seed_ = orvik::random_seed_state();
        saved_draw_ = Battle::process_draw_state();
        Battle::process_draw_state() = {orvik::random_t(draw_seed), {}};
        Battle::reset_ai_engine_sets();
        Battle::install_behaviour_claims(Battle::make_behaviour_claims());
        // The shared pointer is made with an empty owner, so it points at the walk units without
        // owning them, and letting it go deletes nothing.
        Info::Range::WalkUnitsService.install(std::shared_ptr<Info::Range::walk_units_service_t>(
            std::shared_ptr<void>(), &Logic::battle_walk_units()));
        w.world.races.push_back(race_record(pet));
        // A call of this race costs 3 unless a test sets another price. back() means the race just
        // pushed, so the line must stay directly below its push_back.
        w.world.races.back().valet_value = 3;
        w.world.races.push_back(race_record(leader, Info::race_boss));
        w.world.races.push_back(race_record(slow));
        // race_record() gives 4 on land and 1 on water; both must be 0 for the race to stay where
        // it is put. Its default attack below still lets it strike the cells beside it.
        w.world.races.back().move_land = 0;
        w.world.races.back().move_water = 0;
        w.world.masters.push_back(master_record(slow, poke));
        w.world.passives.push_back(open_passive(Battle::behaviour_ids::hakkou_blocked, EFFICACY_ID::damage_bonus));
        // The hakkou test looks this condition up by its id after load(), so the record has to be
        // in the world before then.
        w.conditions.push_back(condition_record(Battle::behaviour_ids::hakkou_blocked));
        bridge_ = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        // The state is handed only a weak pointer to the bridge. The bridge_ member is what keeps
        // the bridge alive for the whole test.
        state_ = orvik::pre_shared::make_shared<Battle::compute_enemy_state_t>(
            std::weak_ptr<orvik::UI::bridge_i>(bridge_), orvik::Any::any_t());
    }
    void TearDown() override {
        // The turn state goes before the bridge it refers to, and the planning context before the
        // units and the barred skills it was used with.
        state_.reset();
        bridge_.reset();
        context.reset();
        clear_units();
        // Empties group 0 again, so the call prices one test wrote do not reach the next.
        config("{}");
        Info::Range::WalkUnitsService.uninstall();
        Battle::install_behaviour_claims(nullptr);
        Battle::reset_ai_engine_sets();
        Battle::process_draw_state() = saved_draw_;
        orvik::random_seed_state() = saved_seed_;
        scene_test_t::TearDown();
    }

    // Group 0 of the tuning table.
    void config(const std::string& group0) {
        // The new group is written first and the table marked for loading after it, so that the
        // next read picks up the new values.
        w.world.records.config(("{\"0\": " + group0 + "}").c_str());
        orvik::btConfig::table().set_needs_load();
    }
    // Gives the race these skills (usable at every level) at the percent
    // chance in place of any it had; load() writes them.
    void give_skills(gameid::RACE_ID race, const std::vector<gameid::SKILL_ID>& skills, std::int32_t percent = 100) {
        // Any earlier record of the race goes first, so a table row can call this again without
        // leaving two mastery records for one race.
        std::erase_if(w.world.masters, [race](const auto& m) { return m.id == race; });
        auto& master = w.world.masters.emplace_back(master_record(race, poke));
        std::size_t slot = 0;
        // The level range 0 to 0x7fff is what makes a skill usable at every level. The slot index
        // is not checked, so the list must fit the record's skill slots.
        for (const gameid::SKILL_ID id : skills) master.skills[slot++] = {id, 0, 0x7fff, percent};
    }
    // Writes the tables with these skill rows and a fresh planning context.
    void load(std::vector<activeinf_t> rows) {
        // give_skills() names poke as the default attack of the race, so its skill row has to be
        // in the table whichever rows the test passes.
        rows.push_back(row(poke, 2));
        w.world.actives = std::move(rows);
        w.load();
        // The context is built after the tables are written, so it starts with nothing from
        // earlier ones. It works on the fixture's own barred map, which is how barred_for() sees
        // what a decision has barred.
        context = std::make_unique<Battle::plan_context_t>(w.field, leylines, barred);
    }
    // An enemy in its first turn.
    std::shared_ptr<Logic::enemy_t> enemy(gameid::RACE_ID race, cell_t cell) {
        auto unit = w.world.add_enemy(race, cell);
        unit->turn_count = 1;
        return unit;
    }
    // Forgets the units and what was barred for them (kept by address).
    void clear_units() {
        w.world.units.clear();
        Logic::clear_unit_registry();
        // A new unit may get the address of one just freed, and would then start with that unit's
        // skill already barred.
        barred.clear();
    }
    // Runs one decision with a candidate set built for this call. Without a parameter the
    // behaviour gets an empty any_t, the same as when prepare() had nothing to offer.
    result_t decide(ai_t& behaviour, Logic::enemy_t& unit, bool can_act = true, bool can_move = true,
                    const orvik::Any::any_t& parameter = {}) {
        Battle::candidate_set_t set;
        Battle::build_candidate_set(set, *context, unit, -1);
        return behaviour.decide(*state_, unit, *context, set, orvik::Any::any_t(), w.field, can_act, can_move,
                                parameter);
    }
    // Answers 0 when nothing is barred, so a test can compare with the skill id or 0 in one line.
    gameid::SKILL_ID barred_for(const Logic::unit_t& unit) const {
        const auto it = barred.find(&unit);
        return it == barred.end() ? 0 : it->second;
    }
    // The ratio is taken of the unit's full life in status()[0]: 0.2 of a life of 100 sets 20.
    static void set_life_ratio(Logic::unit_t& unit, float ratio) { unit.set_life(unit.status()[0] * ratio); }
    // The state of one engine of the unit's set.
    static std::uint64_t engine_state(Logic::enemy_t& unit, Battle::ai_engine_t which) {
        return Battle::unit_engine_set(unit)[which].state();
    }
    // Steps a copy made from the state, so the unit's engine stays untouched. The answer is the
    // state expected after exactly one draw; nesting two calls gives the state after two.
    static std::uint64_t stepped(std::uint64_t state) {
        orvik::random_t engine(state);
        engine.next();
        return engine.state();
    }

    hit_world_t w;
    Battle::leyline_map_t leylines;
    Battle::barred_skills_t barred;
    // Declared after the world, leylines and barred skills it is built over, so it would also be
    // destroyed before them.
    std::unique_ptr<Battle::plan_context_t> context;

private:
    std::uint32_t saved_seed_ = 0;
    // The engine of 1 is a mere starting value; SetUp() replaces it with the process's state.
    Battle::streak_draw_state_t saved_draw_ {orvik::random_t(1), {}};
    std::shared_ptr<ui_test::test_bridge_t> bridge_;
    std::shared_ptr<Battle::compute_enemy_state_t> state_;
};

// Checks the part of a result that the tested decisions share: none of them acts by itself and
// none forbids the default. Only the last resort differs between behaviours.
void expect_result(const result_t& result, bool last_resort, const char* what) {
    EXPECT_FALSE(result.acted) << what;
    EXPECT_EQ(result.allow_last_resort, last_resort) << what;
    EXPECT_TRUE(result.allow_default) << what;
}

// The kinds of a list, as letters: H hakkou, C caller, W random warp, S swap.
std::string kinds_of(const Battle::behaviour_list_t& list) {
    // One letter is added per recognised behaviour, in list order, so a position in the string is
    // also an index into the list as long as every behaviour is one of the four kinds.
    std::string out;
    for (const auto& behaviour : list) {
        if (dynamic_cast<const Battle::hakkou_ai_t*>(behaviour.get())) out += 'H';
        if (dynamic_cast<const Battle::caller_ai_t*>(behaviour.get())) out += 'C';
        if (dynamic_cast<const Battle::random_warp_ai_t*>(behaviour.get())) out += 'W';
        if (dynamic_cast<const Battle::swap_friendly_ai_t*>(behaviour.get())) out += 'S';
    }
    return out;
}

// --- the list ---------------------------------------------------------------------

TEST_F(BehavioursTest, ListHoldsOneBehaviourPerKindFoundInTheSkills) {
    // Two warp skills and a swap hidden behind a damage record still give
    // one behaviour each; the strike gives none.
    give_skills(foe, {strike, warp, warp_again, swap, summon, hakkou});
    // The first row of swap is of kind 2 and only its second is of kind 11, so the list has to be
    // built from all rows of a skill. load() sorts by id but keeps the rows of one id in this
    // order.
    load({row(hakkou, 2), row(warp, 10), row(warp_again, 2), row(warp_again, 10), row(swap, 2), row(swap, 11),
          call_row(pet), row(strike, 2)});
    auto unit = enemy(foe, {2, 2});

    const Battle::behaviour_list_t& list = Battle::unit_behaviours(*unit);
    ASSERT_EQ(list.size(), 4u);
    const std::string kinds = kinds_of(list);
    // Warp and swap have equal priority, so their order depends on the unit's engine, which this
    // test does not set. Both orders are right.
    EXPECT_TRUE(kinds == "HCWS" || kinds == "HCSW") << kinds;
    EXPECT_EQ(&Battle::unit_behaviours(*unit), &list) << "built once";

    // Lower numbers come first: hakkou 0, caller 1, then warp and swap with 2 each. The check by
    // index therefore holds for either order of the last two.
    const std::vector<std::int32_t> priorities {0, 1, 2, 2};
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->priority(), priorities[i]) << kinds[i];
    EXPECT_FALSE(list[0]->wants_prepare());
    // The place of swap is looked up, as it may be third or fourth.
    EXPECT_EQ(list[kinds.find('S')]->wants_prepare(), true);
}

TEST_F(BehavioursTest, ListOfOneOrNoneIsNeverShuffled) {
    give_skills(foe, {strike});
    give_skills(pet, {warp});
    load({row(warp, 10), row(strike, 2)});
    auto plain = enemy(foe, {1, 1});
    auto other = enemy(foe, {4, 4});
    auto warper = enemy(pet, {2, 2});
    // The states are read before the first call for the lists, so a step taken while building them
    // would show as well.
    const std::uint64_t foe_engine = engine_state(*plain, Battle::ai_engine_t::behaviours);
    const std::uint64_t pet_engine = engine_state(*warper, Battle::ai_engine_t::behaviours);

    for (int turn = 1; turn <= 3; ++turn) {
        plain->turn_count = other->turn_count = warper->turn_count = turn;
        // Units without a behaviour share one empty list. The addresses are compared, so an empty
        // list made for each unit would fail.
        EXPECT_EQ(&Battle::unit_behaviours(*plain), &Battle::shared_empty_behaviour_list());
        EXPECT_EQ(&Battle::unit_behaviours(*other), &Battle::shared_empty_behaviour_list());
        EXPECT_EQ(kinds_of(Battle::unit_behaviours(*warper)), "W");
    }
    // Three turns have passed and neither engine has moved: with fewer than two behaviours no draw
    // is spent on their order.
    EXPECT_EQ(engine_state(*plain, Battle::ai_engine_t::behaviours), foe_engine);
    EXPECT_EQ(engine_state(*warper, Battle::ai_engine_t::behaviours), pet_engine);
}

TEST_F(BehavioursTest, EqualPrioritiesAreOrderedByTheFirstEngineOncePerTurn) {
    give_skills(foe, {hakkou, warp, swap, summon});
    load({row(hakkou, 2), row(warp, 10), row(swap, 11), call_row(pet)});
    // The first engine's state before the first turn, and the order it gives
    // in each of three turns (hakkou and caller always lead).
    struct row_t {
        std::uint64_t engine;
        const char* orders[3];
    };
    // Each row was worked out from its starting state. From 0x1 the swap comes first in turn 1 and
    // the warp in turns 2 and 3, so the order is drawn anew per turn and does not simply
    // alternate.
    const row_t rows[] = {
        {0x1, {"HCSW", "HCWS", "HCWS"}},
        {0x2, {"HCWS", "HCSW", "HCSW"}},
        {0x7, {"HCWS", "HCSW", "HCWS"}},
        {0x2a, {"HCSW", "HCSW", "HCSW"}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(testing::Message() << "engine 0x" << std::hex << r.engine);
        clear_units();
        Battle::reset_ai_engine_sets();
        auto unit = enemy(foe, {2, 2});
        Battle::ai_engine_set_t& engines = Battle::unit_engine_set(*unit);
        // The engine must be replaced before the first call for the list, because that call
        // already takes the step for turn 1.
        engines[Battle::ai_engine_t::behaviours] = orvik::random_t(r.engine);
        const std::uint64_t support = engines[Battle::ai_engine_t::support].state();
        std::uint64_t expected = r.engine;
        for (int turn = 1; turn <= 3; ++turn) {
            unit->turn_count = turn;
            // Stepped once per turn although the list is asked for twice below. A second shuffle
            // within the turn would leave the engine one step ahead of this value.
            expected = stepped(expected);
            EXPECT_EQ(kinds_of(Battle::unit_behaviours(*unit)), r.orders[turn - 1]) << "turn " << turn;
            EXPECT_EQ(kinds_of(Battle::unit_behaviours(*unit)), r.orders[turn - 1]) << "kept within turn " << turn;
            EXPECT_EQ(engines[Battle::ai_engine_t::behaviours].state(), expected) << "one step in turn " << turn;
        }
        EXPECT_EQ(engines[Battle::ai_engine_t::support].state(), support) << "only the first engine moves";
    }
}

// --- hakkou -----------------------------------------------------------------------

TEST_F(BehavioursTest, HakkouForbidsTheLastResortAndBarsItsSkillWhenItCanMove) {
    give_skills(foe, {hakkou});
    load({row(hakkou, 2, 0, 5)});
    struct row_t {
        const char* what;
        bool can_act;
        bool can_move;
        bool blocked;
        float second_gauge;
        bool last_resort;
        bool bars;
    };
    // The last resort stays allowed only when the unit can neither act nor move. Barring needs
    // more: the unit can move, is free of the condition and can pay. The skill costs 5, so a gauge
    // of 5 is enough and 4 is not; both still forbid the last resort.
    const row_t rows[] = {
        {"neither act nor move", false, false, false, 20.0f, true, false},
        {"act only", true, false, false, 20.0f, false, false},
        {"move only", false, true, false, 20.0f, false, true},
        {"act and move", true, true, false, 20.0f, false, true},
        {"condition 0x290002e0", true, true, true, 20.0f, false, false},
        {"gauge equals the cost", true, true, false, 5.0f, false, true},
        {"gauge one short", true, true, false, 4.0f, false, false},
    };
    // One object serves all rows, so nothing it decided for an earlier unit may show in a later
    // one.
    Battle::hakkou_ai_t behaviour;
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        clear_units();
        auto unit = enemy(foe, {2, 2});
        unit->set_second_gauge(r.second_gauge);
        if (r.blocked) {
            // Asserted, because without the condition the row would be the same as the one above
            // it and fail for a misleading reason.
            ASSERT_TRUE(unit->add_condition(Info::find_conditioninf(Battle::behaviour_ids::hakkou_blocked), 3));
        }
        expect_result(decide(behaviour, *unit, r.can_act, r.can_move), r.last_resort, r.what);
        EXPECT_EQ(barred_for(*unit), r.bars ? hakkou : 0);
    }
}

TEST_F(BehavioursTest, HakkouLeavesARepeatableSkillUnbarred) {
    give_skills(foe, {hakkou});
    // Apart from the flag this is the row for act and move in the test above, which bars the
    // skill, so the missing bar comes from the flag alone.
    load({row(hakkou, 2, Battle::plan_bits::repeatable, 5)});
    auto unit = enemy(foe, {2, 2});
    Battle::hakkou_ai_t behaviour;
    expect_result(decide(behaviour, *unit), false, "repeatable");
    EXPECT_EQ(barred_for(*unit), 0);
}

// --- random warp ------------------------------------------------------------------

TEST_F(BehavioursTest, RandomWarpBarsItsSkillOnlyInAPinchWithinReach) {
    // The hero walks one cell and strikes the cells beside it: from (5, 3)
    // it reaches the enemy at (5, 5), from (0, 0) it does not.
    give_skills(foe, {warp});
    give_skills(pet, {warp_again});
    load({row(warp, 10), row(warp_again, 10, Battle::plan_bits::repeatable)});
    struct row_t {
        const char* what;
        float life;
        cell_t hero_cell;
        bool can_move;
        gameid::RACE_ID race;
        bool bars;
    };
    // All the conditions must hold together: life at or below a fifth, a hero who can reach the
    // unit, leave to move, and a skill that is not repeatable. The later rows each take one away
    // from a case that bars. The last resort stays allowed throughout.
    const row_t rows[] = {
        {"full life", 1.0f, {5, 3}, true, foe, false},
        {"above a fifth", 0.25f, {5, 3}, true, foe, false},
        {"at a fifth", 0.2f, {5, 3}, true, foe, true},
        {"below a fifth", 0.1f, {5, 3}, true, foe, true},
        {"out of reach", 0.1f, {0, 0}, true, foe, false},
        {"cannot move", 0.1f, {5, 3}, false, foe, false},
        {"repeatable skill", 0.1f, {5, 3}, true, pet, false},
    };
    Battle::random_warp_ai_t behaviour;
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        clear_units();
        w.world.add_human(hero, r.hero_cell);
        auto unit = enemy(r.race, {5, 5});
        set_life_ratio(*unit, r.life);
        expect_result(decide(behaviour, *unit, true, r.can_move), true, r.what);
        EXPECT_EQ(barred_for(*unit), r.bars ? warp : 0);
    }
}

TEST_F(BehavioursTest, BarredWarpIsRefusedByTheGateForTheRestOfTheTurn) {
    give_skills(foe, {warp});
    load({row(warp, 10)});
    // The hero is two cells from the enemy and walks one, so it can strike it; with life at a
    // tenth, the warp behaviour has its reason to bar the skill.
    w.world.add_human(hero, {2, 4});
    auto unit = enemy(foe, {2, 2});
    set_life_ratio(*unit, 0.1f);
    const ai_t& behaviour = *Battle::unit_behaviours(*unit).front();
    const skill_entry_t& entry = unit->usable_skills(false).front();
    // The gate is asked as the behaviour itself, since the claims installed by the fixture keep
    // the warp from other askers. It passes here because nothing is barred yet.
    EXPECT_TRUE(Battle::skill_gate(entry, Battle::barred_skill_of(*context, *unit), *unit, false, true, &behaviour));
    decide(*Battle::unit_behaviours(*unit).front(), *unit);
    // The same question as before the decision. Only the barred skill has changed, so the refusal
    // comes from it.
    EXPECT_FALSE(Battle::skill_gate(entry, Battle::barred_skill_of(*context, *unit), *unit, false, true, &behaviour));
}

// --- caller -----------------------------------------------------------------------

TEST_F(BehavioursTest, CallerDrawsAChanceOncePerTurnAndReusesIt) {
    // At 50 percent the call is neither certain nor impossible, so the caller has to draw.
    give_skills(foe, {summon}, 50);
    load({call_row(pet)});
    // The draw state's engine before the first draw, and the outcome of a
    // fair draw from it (from the second word's top bit).
    struct row_t {
        std::uint64_t engine;
        bool outcome;
    };
    // The states cover both outcomes: the first two draw true and bar the skill, the last draws
    // false and bars nothing.
    for (const row_t r : {row_t {draw_seed, true}, row_t {0x1, true}, row_t {0xdeadbeefcafef00dull, false}}) {
        SCOPED_TRACE(testing::Message() << "draw engine 0x" << std::hex << r.engine);
        clear_units();
        Battle::process_draw_state() = {orvik::random_t(r.engine), {}};
        auto unit = enemy(foe, {2, 2});
        // Made new for each row, so its chance memory starts empty and the first decision has to
        // draw.
        Battle::caller_ai_t caller;

        expect_result(decide(caller, *unit), true, "first decide");
        const std::uint64_t drawn = Battle::process_draw_state().engine.state();
        EXPECT_NE(drawn, r.engine);
        ASSERT_EQ(caller.chance_memory.count(summon), 1u);
        EXPECT_EQ(caller.chance_memory.at(summon), r.outcome);
        EXPECT_EQ(barred_for(*unit), r.outcome ? summon : 0);

        // Without this the bar from the first decision would still be there, and the check below
        // could not show that the remembered outcome was used again.
        barred.clear();
        decide(caller, *unit);
        EXPECT_EQ(Battle::process_draw_state().engine.state(), drawn) << "reused within the turn";
        EXPECT_EQ(barred_for(*unit), r.outcome ? summon : 0);

        // A new turn comes with a new enemy turn state and nothing barred.
        barred.clear();
        // The caller compares the turn count with its stamp. A remembered chance is good for one
        // turn, so the new count makes it draw again; the test asks for the draw, not for its
        // outcome.
        unit->turn_count = 2;
        decide(caller, *unit);
        EXPECT_NE(Battle::process_draw_state().engine.state(), drawn) << "drawn anew next turn";
        EXPECT_EQ(caller.turn_stamp, 2);
    }
}

TEST_F(BehavioursTest, CallConditionsOnlyLowerTheChance) {
    using Battle::behaviour_ids::kind_call_counted;
    using Battle::behaviour_ids::kind_call_life;
    using Battle::behaviour_ids::kind_call_race_alive;
    using Battle::behaviour_ids::kind_call_uses;
    // The situations set up before the decision; which one applies is acted on after the unit has
    // been made.
    enum class setup_t { none, used_twice, used_once, pet_alive, leader_alive, low_life };
    struct row_t {
        const char* what;
        activeinf_t condition;
        setup_t setup;
        bool bars;   // false: no candidate
        bool draws;  // the chance was lowered below 1 (not to 0)
    };
    // The skill is at 100 percent, and a met condition lowers that to its own chance: 0 removes
    // the call without a draw, 0.5 leaves a draw, 1.5 changes nothing. The limits differ by kind.
    // Uses are met at the argument (2 of 2), counted enemies only above it (1 over 0, but not 1
    // over 1), and life at or above the threshold. Race 0 stands for the called race itself.
    const row_t rows[] = {
        {"uses reached", condition_row(kind_call_uses, 1, 2, 0.0), setup_t::used_twice, false, false},
        {"uses short", condition_row(kind_call_uses, 1, 2, 0.0), setup_t::used_once, true, false},
        {"named race alive", condition_row(kind_call_race_alive, 1, pet, 0.0), setup_t::pet_alive, false, false},
        {"called race alive", condition_row(kind_call_race_alive, 1, 0, 0.0), setup_t::pet_alive, false, false},
        {"race not alive", condition_row(kind_call_race_alive, 1, pet, 0.0), setup_t::none, true, false},
        {"counted enemies reached", condition_row(kind_call_counted, 1, 0, 0.0), setup_t::leader_alive, false, false},
        {"counted enemies short", condition_row(kind_call_counted, 1, 1, 0.0), setup_t::leader_alive, true, false},
        {"life at the threshold", condition_row(kind_call_life, 1, 0, 0.0, 0.5), setup_t::none, false, false},
        {"life below it", condition_row(kind_call_life, 1, 0, 0.0, 0.5), setup_t::low_life, true, false},
        {"lowered to a draw", condition_row(kind_call_uses, 1, 0, 0.5), setup_t::none, true, true},
        {"above the chance", condition_row(kind_call_uses, 1, 0, 1.5), setup_t::none, true, false},
        {"no call of its link", condition_row(kind_call_uses, 2, 0, 0.0), setup_t::none, true, false},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        clear_units();
        give_skills(foe, {summon});
        load({call_row(pet), r.condition});
        // The draw comes out true from this state.
        Battle::process_draw_state() = {orvik::random_t(draw_seed), {}};
        auto unit = enemy(foe, {2, 2});
        // Half life is the usual setting because it lies exactly on the threshold of the life
        // rows; 0.4 is just below.
        set_life_ratio(*unit, r.setup == setup_t::low_life ? 0.4f : 0.5f);
        // Counts one use here and a second in the next line, which used_once runs by itself.
        if (r.setup == setup_t::used_twice) unit->count_use(summon);
        if (r.setup == setup_t::used_twice || r.setup == setup_t::used_once) unit->count_use(summon);
        if (r.setup == setup_t::pet_alive) enemy(pet, {5, 5});
        if (r.setup == setup_t::leader_alive) enemy(leader, {5, 5});
        Battle::caller_ai_t caller;
        expect_result(decide(caller, *unit), true, r.what);
        EXPECT_EQ(barred_for(*unit), r.bars ? summon : 0);
        // The engine has moved exactly when a draw was made, and the chance memory holds an entry
        // in the same cases: a certain or impossible call is not remembered.
        EXPECT_EQ(Battle::process_draw_state().engine.state() != draw_seed, r.draws);
        EXPECT_EQ(caller.chance_memory.size(), r.draws ? 1u : 0u);
    }
}

TEST_F(BehavioursTest, CallLimitCountsLiveUnitsOfTheCalledRace) {
    struct row_t {
        std::int32_t limit;
        int pets;
        bool bars;
    };
    // The call stops once as many pets live as the limit says: two of two stop it, two of three do
    // not. Limits of 0 and -1 set no bound, so even three pets leave the call open.
    for (const row_t r : {row_t {2, 2, false}, row_t {2, 1, true}, row_t {3, 2, true}, row_t {0, 3, true},
                          row_t {-1, 2, true}}) {
        SCOPED_TRACE(testing::Message() << "limit " << r.limit << ", pets " << r.pets);
        clear_units();
        give_skills(foe, {summon});
        load({call_row(pet, 1, r.limit)});
        auto unit = enemy(foe, {2, 2});
        // The pets stand in different cells of row 5, away from the caller. The world keeps them
        // alive, so the returned pointers can be dropped.
        for (int i = 0; i < r.pets; ++i) enemy(pet, {i, 5});
        Battle::caller_ai_t caller;
        decide(caller, *unit);
        EXPECT_EQ(barred_for(*unit), r.bars ? summon : 0);
    }
}

TEST_F(BehavioursTest, CallCostComesFromTheRaceUnlessTheSkillCostsGauge) {
    // The caller's second gauge is 20; the pet race's call cost is `price`.
    struct row_t {
        const char* what;
        std::int32_t amount;
        std::uint32_t flags;
        std::int32_t price;
        const char* keys;
        int pets;
        bool bars;
    };
    constexpr std::uint32_t fixed = Info::Active::flags::fixed_amount;
    // A call costs price x key 60 + live pets x key 61, with 1 and 0 when the keys are missing,
    // and may use up the whole gauge: 20 passes, 21 does not. An amount the skill takes from the
    // gauge replaces this, so 5 or half of 20 is paid despite a price of 100. A fixed amount is
    // not taken from the gauge, and the race's price applies again.
    const row_t rows[] = {
        {"default keys", 0, 0, 20, "{}", 2, true},
        {"default keys, one over", 0, 0, 21, "{}", 0, false},
        {"3 x 2 + 2 x 7 = 20", 0, 0, 3, R"({"60": 2, "61": 7})", 2, true},
        {"3 x 2 + 2 x 8 = 22", 0, 0, 3, R"({"60": 2, "61": 8})", 2, false},
        // 3 x 2^30 passes the 32-bit top: it saturates rather than wrapping
        // to an affordable negative cost.
        {"3 x 2^30 saturates", 0, 0, 3, R"({"60": 1073741824})", 0, false},
        {"fixed karuma amount priced by race", 30, fixed, 21, "{}", 0, false},
        {"fixed karuma amount, race affordable", 30, fixed, 3, "{}", 0, true},
        {"own gauge amount", 5, 0, 100, "{}", 0, true},
        {"own percentage: half of 20", -50, 0, 100, "{}", 0, true},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        clear_units();
        for (auto& race : w.world.races) {
            // The price has to be changed before load() below, which writes the races to the
            // table.
            if (race.id == pet) race.valet_value = r.price;
        }
        // Written for each row, so the empty group also removes the keys of the row before.
        config(r.keys);
        give_skills(foe, {summon});
        load({call_row(pet, 1, 0, r.amount, r.flags)});
        auto unit = enemy(foe, {2, 2});
        unit->set_second_gauge(20.0f);
        for (int i = 0; i < r.pets; ++i) enemy(pet, {i, 5});
        Battle::caller_ai_t caller;
        decide(caller, *unit);
        EXPECT_EQ(barred_for(*unit), r.bars ? summon : 0);
    }
}

TEST_F(BehavioursTest, CallCandidateShuffleStepsItsEngineEvenWithoutCandidates) {
    struct row_t {
        const char* what;
        gameid::RACE_ID race;
        bool can_move;
        int steps;
    };
    // steps is the number of engine steps per decision. A race without a record gives no
    // candidate, yet the empty list is still shuffled and costs a step; a unit that cannot move
    // never gets that far.
    const row_t rows[] = {
        {"candidates", pet, true, 1},
        {"race without a record", nobody, true, 1},
        {"cannot move", pet, false, 0},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        clear_units();
        give_skills(foe, {summon});
        load({call_row(r.race)});
        auto unit = enemy(foe, {2, 2});
        const std::uint64_t before = engine_state(*unit, Battle::ai_engine_t::call_candidates);
        const std::uint64_t first = engine_state(*unit, Battle::ai_engine_t::behaviours);
        Battle::caller_ai_t caller;
        decide(caller, *unit, true, r.can_move);
        decide(caller, *unit, true, r.can_move);
        // Two decisions were made, so one step per decision means two steps from the state read at
        // the start.
        const std::uint64_t expected = r.steps == 0 ? before : stepped(stepped(before));
        EXPECT_EQ(engine_state(*unit, Battle::ai_engine_t::call_candidates), expected);
        // The caller was made directly and not taken from the unit's list, so no order of
        // behaviours was drawn.
        EXPECT_EQ(engine_state(*unit, Battle::ai_engine_t::behaviours), first);
        EXPECT_EQ(barred_for(*unit), r.race == pet && r.can_move ? summon : 0);
    }
}

// --- swap with a friend ------------------------------------------------------------

TEST_F(BehavioursTest, SwapPreparesOnlyWhenInAPinchOrHealthy) {
    auto swap_row = row(swap, 11, 0, 5);
    swap_row.target[0] = allies_alive;
    swap_row.target[2] = allies_alive;
    give_skills(foe, {strike, swap});
    // The strike is there to be left out: the prepared entries must hold the swap alone.
    load({swap_row, row(strike, 2)});
    struct row_t {
        const char* what;
        float life;
        float gauge;
        bool prepared;
        bool pinch;
        bool healthy;
    };
    // A life of 0.2 counts as a pinch and full life as healthy, while 0.5 is neither and prepares
    // nothing. The last row is healthy, but its gauge of 4 does not cover the cost of 5.
    const row_t rows[] = {
        {"healthy", 1.0f, 20.0f, true, false, true},
        {"in a pinch", 0.2f, 20.0f, true, true, false},
        {"neither", 0.5f, 20.0f, false, false, false},
        {"cannot afford the swap", 1.0f, 4.0f, false, false, false},
    };
    Battle::swap_friendly_ai_t behaviour;
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        clear_units();
        auto unit = enemy(foe, {2, 2});
        set_life_ratio(*unit, r.life);
        unit->set_second_gauge(r.gauge);
        const orvik::Any::any_t parameter = behaviour.prepare(*unit, *context);
        const auto* prm = parameter.get_if<Battle::swap_friendly_ai_t::prm_t>();
        // Asserted in both directions; rows that prepare nothing have no parameter to look into
        // and stop at the next line.
        ASSERT_EQ(prm != nullptr, r.prepared);
        if (!prm) continue;
        EXPECT_EQ(prm->pinch, r.pinch);
        EXPECT_EQ(prm->healthy, r.healthy);
        EXPECT_EQ(prm->threshold, 1.0);
        ASSERT_EQ(prm->entries.size(), 1u);
        EXPECT_EQ(prm->entries.front()->first->id, swap);
    }
}

TEST_F(BehavioursTest, SwapOffersItsSkillToAFriendInDangerOnlyWithAPreparedParameter) {
    auto swap_row = row(swap, 11, 0, 5);
    swap_row.target[0] = allies_alive;
    swap_row.target[2] = allies_alive;
    give_skills(foe, {swap});
    load({swap_row});
    // A hero that cannot walk strikes only the cells beside it: the friend
    // at (2, 4), not the swapper at (2, 3).
    struct row_t {
        const char* what;
        float friend_life;
        bool prepared;
        bool bars;
    };
    const row_t rows[] = {
        {"friend in a pinch", 0.1f, true, true},
        {"friend well", 1.0f, true, false},
        {"no parameter", 0.1f, false, false},
    };
    Battle::swap_friendly_ai_t behaviour;
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.what);
        clear_units();
        w.world.add_human(slow, {2, 5});
        auto unit = enemy(foe, {2, 3});
        auto friend_unit = enemy(foe, {2, 4});
        // Only the friend's life varies. The swapper keeps its full life and can pay, so prepare()
        // gives it a parameter as a healthy unit.
        set_life_ratio(*friend_unit, r.friend_life);
        // The last row has the same friend in danger as the first but passes an empty parameter,
        // which shows that decide() does not prepare by itself.
        const orvik::Any::any_t parameter = r.prepared ? behaviour.prepare(*unit, *context) : orvik::Any::any_t();
        expect_result(decide(behaviour, *unit, true, true, parameter), true, r.what);
        EXPECT_EQ(barred_for(*unit), r.bars ? swap : 0);
    }
}

// --- claims -------------------------------------------------------------------------

class BehaviourClaimsStartupTest : public BehavioursTest {
protected:
    void SetUp() override {
        BehavioursTest::SetUp();
        // Takes away the claims the base fixture installed, so those the test sees can only come
        // from the start-up on the next line.
        Battle::install_behaviour_claims(nullptr);
        Battle::InstallBattleSystem();
    }
    void TearDown() override {
        // The battles end first, while the units, services and claims that the base fixture
        // removes are still in place.
        battle_test::end_test_battles();
        BehavioursTest::TearDown();
    }
};

TEST_F(BehaviourClaimsStartupTest, GateKeepsAClaimedSkillForItsBehaviour) {
    give_skills(foe, {strike, warp, hakkou});
    load({row(warp, 10), row(strike, 2), row(hakkou, 2)});
    auto unit = enemy(foe, {2, 2});
    // Finds the entry by id, so the test does not depend on the order of the usable skills. It
    // answers a reference and has nothing to return for a missing skill, hence the throw.
    const auto entry_of = [&](gameid::SKILL_ID id) -> const skill_entry_t& {
        for (const skill_entry_t& e : unit->usable_skills(false)) {
            if (e.first->id == id) return e;
        }
        throw std::runtime_error("no entry");
    };
    const Battle::behaviour_list_t& list = Battle::unit_behaviours(*unit);
    // Asserted because the two references below are taken by index: hakkou with priority 0 comes
    // first, the warp second.
    ASSERT_EQ(kinds_of(list), "HW");
    const ai_t& hakkou_behaviour = *list[0];
    const ai_t& warp_behaviour = *list[1];

    // The 0 means that no skill is barred, so the five answers depend on the claims alone. A
    // claimed skill passes for its own behaviour and is refused to another or to none; an
    // unclaimed one passes only when no behaviour asks.
    EXPECT_FALSE(Battle::skill_gate(entry_of(warp), 0, *unit, false, false, nullptr)) << "claimed";
    EXPECT_TRUE(Battle::skill_gate(entry_of(warp), 0, *unit, false, false, &warp_behaviour));
    EXPECT_FALSE(Battle::skill_gate(entry_of(warp), 0, *unit, false, false, &hakkou_behaviour));
    EXPECT_TRUE(Battle::skill_gate(entry_of(strike), 0, *unit, false, false, nullptr));
    EXPECT_FALSE(Battle::skill_gate(entry_of(strike), 0, *unit, false, false, &warp_behaviour));

    Battle::candidate_set_t set;
    Battle::build_candidate_set(set, *context, *unit, -1);
    EXPECT_TRUE(set.plain.empty()) << "the warp skill stays with its behaviour";
    EXPECT_TRUE(set.hakkou.empty());
    // Of the unit's three skills only the strike is unclaimed, so it is the one left for the
    // general choice.
    ASSERT_EQ(set.damage.size(), 1u);
    EXPECT_EQ(set.damage.front()->first->id, strike);
}

}  // namespace
