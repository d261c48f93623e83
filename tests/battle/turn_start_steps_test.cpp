// The turn start's own steps: the stage's pending script call, the ley-line
// cells acting on the unit that starts its turn in them, and the enemies
// that pop up on the enemies' ley-line cells (marked at one round start,
// summoned at the next), with the draws behind both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/flow/auto_skills.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/turn_start_steps.h"
#include "battle/flow/wait_states.h"
#include "battle/hit_fixture.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/bookkeeping.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "files/binvalue.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "script/script_vars.h"
#include "ui/screens/ui_states.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
namespace Stage = orvik::Info::Stage;
using Logic::reimyaku_t;

constexpr gameid::RACE_ID swimmer = 0x20000103;  // water only
// SetUp adds no record under this id, and the row "a race without a record" depends on that.
constexpr gameid::RACE_ID unknown_race = 0x20000199;
// These two values go into the flags field of a ley-line cell. The tests treat a cell with 0x4 as
// the humans' own, one with 0x400 as the enemies' own, and one with 0 as neutral.
constexpr std::uint32_t held_by_players = 0x4;
constexpr std::uint32_t held_by_enemies = 0x400;

// The state the steps push over: notes each push.
class pushing_state_t : public UI::base_ui_state_t {
public:
    // Tests pass only the bridge: orvik::pre_shared::make_shared puts the object's own pointer in
    // front as `self`, which the base state needs during construction.
    pushing_state_t(const std::shared_ptr<pushing_state_t>& self, std::weak_ptr<UI::bridge_i> bridge)
        : UI::base_ui_state_t(self, std::move(bridge), Any::any_t()) {}
    // The push is only noted and no state is entered, so a test can call a step several times and
    // read the events back in order.
    void push_state(UI::EVENT event, const Any::any_t& param) override { pushes.emplace_back(event, param); }
    std::vector<std::pair<UI::EVENT, Any::any_t>> pushes;
};

// The battle as the pop-up steps see it: a grid of land, the stage's
// answers as the test sets them.
class fake_host_t final : public Battle::popup_host_i {
public:
    // The field is held by reference, so terrain a test changes after making the host is seen by
    // the next query. The field must outlive the host.
    explicit fake_host_t(const Info::Terrain::terraininf_t& field) : field(field) {}
    std::int32_t check_popup() override { return popup_count; }
    // The first call answers 1, and `marks` then equals the number of calls. The spawn tests use
    // it to count how often the step remembered the round.
    std::int32_t mark_popup() override { return ++marks; }
    Stage::pop_entry_t stage_pick() override {
        ++picks_taken;
        // A used-up queue answers with a default entry, because calling front() on an empty deque
        // is undefined behaviour. Tests therefore need to queue only the picks they care about.
        if (picks.empty()) return {};
        const Stage::pop_entry_t pick = picks.front();
        picks.pop_front();
        return pick;
    }
    Info::Terrain::TERRAIN_ID terrain_at(cell_t cell) const override { return field.cell_at(cell); }

    const Info::Terrain::terraininf_t& field;
    std::int32_t popup_count = 0;
    std::int32_t marks = 0;
    std::int32_t picks_taken = 0;
    std::deque<Stage::pop_entry_t> picks;
};

// The ley-line joins: the cells listed as acting act; every call noted.
class fake_leyline_t final : public Battle::leyline_services_i {
public:
    // Stands in for the cell's effect. Returning true must go with an entry in the collector,
    // since that is what the caller later hands to play_leyline_triggers.
    bool trigger_leyline_cell(Battle::leyline_triggers_t& collector, reimyaku_t& cell, Logic::unit_t& unit) override {
        // Noted before the filter below, so a cell that declines still appears in `asked`. Tests
        // can then tell "never asked" from "asked and refused".
        asked.push_back(cell.key());
        if (std::find(acting.begin(), acting.end(), cell.key()) == acting.end()) return false;
        // The caller has to fill in the collector's unit before it asks the first cell.
        EXPECT_EQ(collector.unit, &unit);
        collector.entries.push_back({cell.key(), 7});
        return true;
    }
    // Keeps a copy, so the entries can still be checked once the caller's collector is gone.
    void play_leyline_triggers(const Battle::leyline_triggers_t& triggers) override { played.push_back(triggers); }
    void show_popup_marker(reimyaku_t& cell, bool shown) override { markers.emplace_back(cell.key(), shown); }

    std::vector<std::uint32_t> acting;
    std::vector<std::uint32_t> asked;
    std::vector<Battle::leyline_triggers_t> played;
    std::vector<std::pair<std::uint32_t, bool>> markers;
};

// The logic's pop-up summon: an output unless refused; every call noted.
class fake_summon_t final : public Battle::auto_action_logic_i {
public:
    std::shared_ptr<Logic::active_output_t> compute_auto_action(Logic::unit_t&, gameid::SKILL_ID) override {
        return nullptr;
    }
    gameid::SKILL_ID propose_passive_skill(Logic::unit_t&, const Info::Passive::passiveinf_t&) override { return 0; }
    std::shared_ptr<Logic::active_output_t> compute_popup_summon(Logic::unit_t& summoner, cell_t cell,
                                                                 const Stage::pop_entry_t& pick) override {
        // Noted before the refusal, so a refused summon still counts as a call. The refusal row
        // relies on this when it expects two calls and no push.
        calls.push_back({&summoner, cell, pick.race, pick.level});
        if (refuse) return nullptr;
        // Borrows a real output from the hit world, built on the summoner's own cell, so the
        // caller gets something non-null to push. No unit is put on the field, so a second summon
        // finds the same cells free as the first.
        return world->computer_for(summoner, summoner.cell());
    }
    struct call_t {
        Logic::unit_t* summoner;
        cell_t cell;
        gameid::RACE_ID race;
        std::int32_t level;
    };
    // Not owned. SetUp points it at the fixture's world, and it must be set before a summon that
    // is not refused, which dereferences it.
    hit_world_t* world = nullptr;
    bool refuse = false;
    std::vector<call_t> calls;
};

// Runs the steps against a 12 by 12 field of land with the ley-line and summon services replaced
// by fakes. The services and both pop-up generators are global, so SetUp installs and reseeds them
// for each test and TearDown takes the fakes out again.
class TurnStartStepsTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        auto water = race_record(swimmer);
        // With land at 0 and water at 1 this race can stand on water and bridges but not on land,
        // so on the default field it has nowhere to appear.
        water.move_land = 0;
        water.move_water = 1;
        // Added before load(), so that the swimmer is among the races the world loads.
        w.world.races.push_back(water);
        w.load();
        w.field.width = 12;
        w.field.height = 12;
        // 144 is 12 × 12, one entry per cell. It must change together with width and height,
        // because set_terrain computes its index from the width: cell (11, 11) is 11 + 12 × 11 =
        // 143, the last entry.
        w.field.cells.assign(144, Info::Terrain::terrain_land);
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        state = orvik::pre_shared::make_shared<pushing_state_t>(std::weak_ptr<UI::bridge_i>(bridge));
        leyline = std::make_shared<fake_leyline_t>();
        Battle::install_leyline_services(leyline);
        summon = std::make_shared<fake_summon_t>();
        summon->world = &w;
        Battle::install_auto_action_logic(summon);
        // A fixed seed for each generator keeps the random choices the same whichever tests ran
        // before.
        Battle::popup_spawn_generator().reseed(1);
        Battle::popup_shuffle_generator().reseed(1);
    }
    // The global services are cleared first, so nothing can reach the fakes while the rest is
    // taken down. The cells, state and bridge then go before the scene they were made in.
    void TearDown() override {
        Battle::install_auto_action_logic(nullptr);
        Battle::install_leyline_services(nullptr);
        cells.clear();
        state.reset();
        bridge.reset();
        scene_test_t::TearDown();
    }

    // Makes a square ley-line cell whose rectangle includes its start and excludes its end: {1, 1}
    // with size 2 covers x 1 to 2 and z 1 to 2. The fixture owns it through a shared pointer, so
    // the returned reference survives growth of `cells` and ends when `cells` is cleared.
    reimyaku_t& ley_line(std::uint32_t key, std::uint32_t flags, cell_t at, std::int32_t size = 1,
                         std::uint8_t mark = 0) {
        cells.push_back(reimyaku_t::create({key, 0x900010, flags, at.x, at.z, at.x + size, at.z + size}));
        cells.back()->set_mark(mark);
        return *cells.back();
    }
    // Cells are stored row by row: (7, 5) on the 12-wide field is entry 7 + 12 × 5 = 67. The index
    // is not checked, so the cell must lie on the field.
    void set_terrain(cell_t cell, Info::Terrain::TERRAIN_ID kind) {
        w.field.cells[static_cast<std::size_t>(cell.x + w.field.width * cell.z)] = kind;
    }
    // Unwraps the event argument around a noted push and returns the output inside. A missing
    // payload, a payload of another type and a null output all give nullptr, while an index past
    // the last push throws from at().
    std::shared_ptr<Logic::active_output_t> pushed_output(std::size_t index) const {
        const Any::any_t* payload = Battle::event_payload(state->pushes.at(index).second);
        if (!payload) return nullptr;
        const auto* output = payload->get_if<std::shared_ptr<Logic::active_output_t>>();
        return output ? *output : nullptr;
    }

    hit_world_t w;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<pushing_state_t> state;
    std::shared_ptr<fake_leyline_t> leyline;
    std::shared_ptr<fake_summon_t> summon;
    std::vector<std::shared_ptr<reimyaku_t>> cells;
};

// --- the stage's pending script call ----------------------------------------------

TEST_F(TurnStartStepsTest, APendingScriptCallIsPushedWithItsModuleAsTheArgumentText) {
    EXPECT_FALSE(Battle::push_stage_script_call(*state, std::nullopt));
    EXPECT_TRUE(state->pushes.empty()) << "nothing pending, nothing pushed";

    const Stage::script_call_entry_t call{orvik::shared_string_t(std::string_view("ushimitsu")),
                                          orvik::shared_wstring_t(std::u16string_view(u"battle"))};
    EXPECT_TRUE(Battle::push_stage_script_call(*state, call));
    ASSERT_EQ(state->pushes.size(), 1u);
    EXPECT_EQ(state->pushes[0].first, Battle::event_scenario_call);
    // The parameter is wrapped twice: the outer value holds an event argument, a pair of input
    // device and inner value, and the inner value holds the call itself. No device caused this
    // push, hence `none`.
    const auto* argument = state->pushes[0].second.get_if<Battle::event_argument_t>();
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->first, orvik::input_info::device::none);
    const auto* payload = argument->second.get_if<Battle::scenario_call_t>();
    ASSERT_NE(payload, nullptr);
    // The order turns round on the way: the stage entry has the function name first and the module
    // second, while the pushed call carries the module first, as wide text.
    EXPECT_EQ(std::get<0>(*payload), u"battle");
    EXPECT_EQ(std::get<1>(*payload), "ushimitsu");
}

// --- ley-line cells under the acting unit --------------------------------------------

TEST_F(TurnStartStepsTest, OnlyCellsInAnotherStateThanTheUnitsSideActOnIt) {
    const auto hero_unit = w.world.add_human(hero, {2, 2});
    const auto foe_unit = w.world.add_enemy(foe, {8, 8});
    ley_line(11, held_by_players, {2, 2});         // the humans' own
    ley_line(12, held_by_enemies, {1, 1}, 2);      // covers (2, 2) among four
    ley_line(13, 0, {8, 8});                       // neutral, under the foe
    ley_line(14, held_by_enemies, {8, 8});         // the foe's own
    ley_line(15, 0, {5, 5});                       // nobody stands in it
    // All five would act if asked, so whatever is missing from `asked` was ruled out by the step
    // itself and not by the fake.
    leyline->acting = {11, 12, 13, 14, 15};

    EXPECT_TRUE(Battle::trigger_under_objects(*hero_unit));
    EXPECT_EQ(leyline->asked, (std::vector<std::uint32_t>{12})) << "only the enemies' cell it stands in";
    ASSERT_EQ(leyline->played.size(), 1u);
    ASSERT_EQ(leyline->played[0].entries.size(), 1u);
    EXPECT_EQ(leyline->played[0].entries[0].cell_key, 12u);

    leyline->asked.clear();
    leyline->played.clear();
    // The foe stands in 13 and 14. Cell 14 belongs to its own side and is passed over, while the
    // neutral 13 counts as a state other than its own and is asked.
    EXPECT_TRUE(Battle::trigger_under_objects(*foe_unit));
    EXPECT_EQ(leyline->asked, (std::vector<std::uint32_t>{13}));
    EXPECT_EQ(leyline->played.size(), 1u);

    // A cell that declines to act starts nothing.
    leyline->asked.clear();
    leyline->played.clear();
    leyline->acting.clear();
    EXPECT_FALSE(Battle::trigger_under_objects(*foe_unit));
    EXPECT_EQ(leyline->asked, (std::vector<std::uint32_t>{13}));
    EXPECT_TRUE(leyline->played.empty());
}

TEST_F(TurnStartStepsTest, WithoutTheLogicNoCellActsAndTheLogSaysSo) {
    // Takes out the fake that SetUp installed, leaving the step with no service to ask.
    Battle::install_leyline_services(nullptr);
    const auto hero_unit = w.world.add_human(hero, {2, 2});
    ley_line(12, held_by_enemies, {2, 2});
    olib_test::log_capture_t log;
    EXPECT_FALSE(Battle::trigger_under_objects(*hero_unit));
    EXPECT_NE(log.debug_text().find(u"Not built yet: the ley-line cells acting on the unit standing in them."),
              std::u16string::npos);
}

// --- pop-up enemies ----------------------------------------------------------------

TEST_F(TurnStartStepsTest, ACellMarkedAtOneRoundStartSpawnsAtTheNext) {
    fake_host_t host(w.field);
    host.popup_count = 1;
    host.picks = {{foe, 3, 0.5f, 9}};
    w.world.add_enemy(foe, {10, 10});
    w.world.add_enemy(foe, {11, 11});
    // Read from the registry's list instead of assuming that the unit added first stands at its
    // front, since the front of that list is the expected summoner.
    Logic::unit_t* const first_enemy = Logic::list_enemy_units().front();
    reimyaku_t& cell = ley_line(21, held_by_enemies, {4, 4});
    ley_line(22, held_by_players, {6, 6});

    // Round N: nothing is marked yet, so nothing spawns; then the marking.
    EXPECT_FALSE(Battle::spawn_popup_enemy(*state, host));
    // The round is remembered only when a marked cell is reached, so a round without marks leaves
    // the counter at 0.
    EXPECT_EQ(host.marks, 0);
    // The order within a round matters: spawning comes before choosing. The other way round, a
    // cell would be marked and spent in the same round and the players would get no warning.
    Battle::choose_popup_cells(host);
    EXPECT_EQ(cell.mark(), 1);
    EXPECT_EQ(leyline->markers, (std::vector<std::pair<std::uint32_t, bool>>{{21, true}}))
        << "only the enemies' cells are shown";

    // Round N + 1.
    leyline->markers.clear();
    EXPECT_TRUE(Battle::spawn_popup_enemy(*state, host));
    EXPECT_EQ(host.marks, 1);
    EXPECT_EQ(cell.mark(), 0);
    EXPECT_EQ(leyline->markers, (std::vector<std::pair<std::uint32_t, bool>>{{21, false}}));
    ASSERT_EQ(summon->calls.size(), 1u);
    EXPECT_EQ(summon->calls[0].summoner, first_enemy) << "the first enemy of the list summons";
    // Cell (4, 4) is free land, so the search ends at distance 0 and the enemy appears on the
    // ley-line cell itself.
    EXPECT_EQ(summon->calls[0].cell, (cell_t{4, 4}));
    EXPECT_EQ(summon->calls[0].race, foe);
    EXPECT_EQ(summon->calls[0].level, 3);
    ASSERT_EQ(state->pushes.size(), 1u);
    EXPECT_EQ(state->pushes[0].first, Battle::event_active_motion);
    EXPECT_NE(pushed_output(0), nullptr);

    EXPECT_FALSE(Battle::spawn_popup_enemy(*state, host)) << "the mark is spent";
}

TEST_F(TurnStartStepsTest, TwoMarkedCellsSpawnOneEnemyPerCall) {
    fake_host_t host(w.field);
    // Two equal picks, one for each cell, so the outcome does not depend on which cell is reached
    // first.
    host.picks = {{foe, 1, 1.0f, 0}, {foe, 1, 1.0f, 0}};
    w.world.add_enemy(foe, {10, 10});
    reimyaku_t& a = ley_line(21, held_by_enemies, {2, 2}, 1, 1);
    reimyaku_t& b = ley_line(22, held_by_enemies, {6, 6}, 1, 1);

    EXPECT_TRUE(Battle::spawn_popup_enemy(*state, host));
    // Checked as a sum because which of the two goes first follows the object map's order, not the
    // order they were made in.
    EXPECT_EQ(a.mark() + b.mark(), 1) << "one cell spent, one left for the next call";
    EXPECT_TRUE(Battle::spawn_popup_enemy(*state, host));
    EXPECT_FALSE(Battle::spawn_popup_enemy(*state, host));
    EXPECT_EQ(state->pushes.size(), 2u);
    ASSERT_EQ(summon->calls.size(), 2u);
    EXPECT_NE(summon->calls[0].cell, summon->calls[1].cell);
}

TEST_F(TurnStartStepsTest, NoEnemyOnTheFieldSpawnsNothing) {
    fake_host_t host(w.field);
    host.picks = {{foe, 1, 1.0f, 0}};
    reimyaku_t& a = ley_line(21, held_by_enemies, {2, 2}, 1, 1);
    reimyaku_t& b = ley_line(22, held_by_enemies, {6, 6}, 1, 1);
    EXPECT_FALSE(Battle::spawn_popup_enemy(*state, host));
    EXPECT_EQ(host.marks, 1) << "the round is remembered before the field is looked at";
    // Without an enemy there is no one to summon, so the step gives up before it draws from the
    // stage. The marks stay and can still spawn in a later call.
    EXPECT_EQ(host.picks_taken, 0);
    EXPECT_EQ(a.mark(), 1);
    EXPECT_EQ(b.mark(), 1);
    EXPECT_TRUE(state->pushes.empty());
}

// The first three rows fail while looking for a race and a place, before the cell gives up its
// mark. The fourth fails at the summon, after the mark is gone. In each row the walk must go on to
// the second cell.
TEST_F(TurnStartStepsTest, ACellThatCannotSpawnKeepsItsMarkAndTheNextOneIsTried) {
    struct row_t {
        const char* what;
        Stage::pop_entry_t pick;
        bool refuse;
    };
    const row_t rows[] = {
        {"no race drawn", {0, 1, 1.0f, 0}, false},
        {"a race without a record", {unknown_race, 1, 1.0f, 0}, false},
        {"no water within distance 4", {swimmer, 1, 1.0f, 0}, false},
        {"the summon yields no output", {foe, 1, 1.0f, 0}, true},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        cells.clear();
        state->pushes.clear();
        summon->calls.clear();
        summon->refuse = row.refuse;
        fake_host_t host(w.field);
        host.picks = {row.pick, {foe, 1, 1.0f, 0}};
        // This unit is there to summon. At (11, 11) it is 18 steps from the cell at (2, 2) and 12
        // from the one at (8, 2), so it takes no place from either search.
        w.world.add_enemy(foe, {11, 11});
        ley_line(21, held_by_enemies, {2, 2}, 1, 1);
        ley_line(22, held_by_enemies, {8, 2}, 1, 1);
        // The cells are walked in the object map's order.
        const std::vector<reimyaku_t*> walk = Logic::reimyaku_in_state(2);
        ASSERT_EQ(walk.size(), 2u);
        reimyaku_t& first = *walk[0];
        reimyaku_t& second = *walk[1];
        // Only the refused summon gets far enough to spend the first cell's mark. `refuse` stays
        // on for the second cell too, so that row ends with two calls and no push.
        const bool failed_first = row.refuse;

        const bool pushed = Battle::spawn_popup_enemy(*state, host);
        EXPECT_EQ(host.marks, 2) << "each marked cell remembers the round";
        EXPECT_EQ(first.mark(), failed_first ? 0 : 1) << "a cell with room gives up its mark before the summon";
        if (failed_first) {
            EXPECT_FALSE(pushed) << "the second summon is refused too";
            EXPECT_EQ(summon->calls.size(), 2u);
        } else {
            EXPECT_TRUE(pushed);
            EXPECT_EQ(second.mark(), 0);
            ASSERT_EQ(summon->calls.size(), 1u);
            // The second cell is one field in size and free, so its corner is the only candidate
            // at distance 0.
            EXPECT_EQ(summon->calls[0].cell, (cell_t{second.rect().x0, second.rect().y0}));
        }
    }
}

// The last two arguments are the race's land and water movement, so (4, 1) walks and swims and (0,
// 1) only swims. The search returns the suitable free cells of the nearest ring that has any, and
// an empty list if there are none up to distance 4.
TEST_F(TurnStartStepsTest, CandidatesWidenRingByRingUpToDistanceFour) {
    fake_host_t host(w.field);
    reimyaku_t& small = ley_line(21, held_by_enemies, {5, 5});
    reimyaku_t& square = ley_line(22, held_by_enemies, {1, 8}, 2);
    // Results are sorted before comparing, so these checks cover which cells are found and not
    // their order.
    const auto sorted = [](std::vector<cell_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    };

    EXPECT_EQ(Battle::popup_candidates(host, small, 4, 1), (std::vector<cell_t>{{5, 5}}));
    // Distance 0 is the whole rectangle, so a cell of size 2 offers all four of its fields at
    // once.
    EXPECT_EQ(sorted(Battle::popup_candidates(host, square, 4, 1)),
              (std::vector<cell_t>{{1, 8}, {2, 8}, {1, 9}, {2, 9}}));

    // An occupied cell is not free: the first ring, less its occupied cell.
    w.world.add_enemy(foe, {5, 5});
    w.world.add_enemy(foe, {5, 4});
    // With (5, 5) taken, distance 0 has nothing free and the search widens. The four neighbours
    // less the occupied (5, 4) leave three; diagonal cells are two steps away and do not belong to
    // this ring.
    EXPECT_EQ(sorted(Battle::popup_candidates(host, small, 4, 1)), (std::vector<cell_t>{{4, 5}, {6, 5}, {5, 6}}));

    // Water two and five cells away: a swimmer finds the nearer ring only.
    set_terrain({7, 5}, Info::Terrain::terrain_water);
    set_terrain({5, 0}, Info::Terrain::terrain_water);
    set_terrain({5, 3}, Info::Terrain::terrain_bridge);
    // The bridge at (5, 3) and the water at (7, 5) are both two steps away. The search stops at
    // that ring, so the water at (5, 0) is not reached.
    EXPECT_EQ(sorted(Battle::popup_candidates(host, small, 0, 1)), (std::vector<cell_t>{{5, 3}, {7, 5}}));
    // Both cells of the second ring become kinds that suit no race, which leaves (5, 0), five
    // steps away, as the only water on the field.
    set_terrain({7, 5}, Info::Terrain::terrain_fly);
    set_terrain({5, 3}, Info::Terrain::terrain_none);
    EXPECT_TRUE(Battle::popup_candidates(host, small, 0, 1).empty()) << "five cells is too far";
}

TEST_F(TurnStartStepsTest, TerrainsSuitTheRaceByItsMovementBytes) {
    namespace T = Info::Terrain;
    struct row_t {
        T::TERRAIN_ID terrain;
        std::int32_t land, water;
        bool suits;
    };
    // Land asks for the land value, water for the water value, and a bridge accepts either; the
    // last two kinds refuse even a race with both. The final row shows that a value must be above
    // zero, since -1 does not count as able to move.
    const row_t rows[] = {
        {T::terrain_land, 1, 0, true},    {T::terrain_land, 0, 1, false},  {T::terrain_water, 0, 1, true},
        {T::terrain_water, 1, 0, false},  {T::terrain_bridge, 1, 0, true}, {T::terrain_bridge, 0, 1, true},
        {T::terrain_bridge, 0, 0, false}, {T::terrain_fly, 1, 1, false},   {T::terrain_none, 1, 1, false},
        {T::terrain_land, -1, 1, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "terrain " << row.terrain << " land " << row.land << " water " << row.water);
        EXPECT_EQ(Battle::popup_terrain_suits(row.terrain, row.land, row.water), row.suits);
    }
}

TEST_F(TurnStartStepsTest, MarkingBringsMarkedCellsForwardAndMarksUpToTheCount) {
    struct row_t {
        std::int32_t count;
        std::int32_t marked_after;
    };
    // Two of the five cells start marked, and the count is a total that includes them: 0 leaves
    // the 2, 3 adds one, and 9 stops at the 5 cells there are.
    const row_t rows[] = {{0, 2}, {3, 3}, {9, 5}};
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "count " << row.count);
        cells.clear();
        leyline->markers.clear();
        fake_host_t host(w.field);
        host.popup_count = row.count;
        for (std::uint32_t k = 0; k < 5; ++k)
            ley_line(31 + k, held_by_enemies, {static_cast<std::int32_t>(k), 0}, 1, k == 1 || k == 3);
        reimyaku_t& players = ley_line(40, held_by_players, {0, 5}, 1, 1);
        // Cleared before the call, so a mark found on this cell afterwards could only come from
        // the choosing step.
        players.set_mark(0);

        Battle::choose_popup_cells(host);
        std::int32_t marked = 0;
        // The enemies' cells were made first, so entries 0 to 4 are keys 31 to 35 and the humans'
        // cell is entry 5. A mark is 0 or 1, so the sum is the number of marked cells.
        for (std::size_t k = 0; k < 5; ++k) marked += cells[k]->mark();
        EXPECT_EQ(marked, row.marked_after);
        EXPECT_EQ(cells[1]->mark(), 1) << "earlier marks stay";
        EXPECT_EQ(cells[3]->mark(), 1);
        EXPECT_EQ(players.mark(), 0) << "the humans' cells are never marked";
        // A count of 0 ends the step early: the two marks already set are not shown again either.
        if (row.count == 0) {
            EXPECT_TRUE(leyline->markers.empty());
            continue;
        }
        ASSERT_EQ(leyline->markers.size(), 5u) << "every enemies' cell shows its mark";
        for (const auto& [key, shown] : leyline->markers)
            EXPECT_EQ(shown, cells[key - 31]->mark() != 0) << "cell " << key;
    }
}

TEST_F(TurnStartStepsTest, OrderingExchangesFromBothEndsThenShufflesTheRest) {
    std::vector<reimyaku_t*> order;
    for (std::uint32_t k = 0; k < 5; ++k)
        order.push_back(&ley_line(31 + k, held_by_enemies, {static_cast<std::int32_t>(k), 0}, 1, k == 1 || k == 3));
    // [u0 m1 u2 m3 u4]: u0 and m3 change places, then the scans meet.
    // Seed 2 draws 0 for position 1 and 0 for position 2 of the rest.
    Battle::popup_shuffle_generator().reseed(2);
    // Returns how many marked cells now stand at the front, which is also where the shuffled part
    // begins. After the exchange the order is 34, 32, 33, 31, 35, and only the last three are
    // shuffled.
    EXPECT_EQ(Battle::order_popup_cells(order), 2u);
    EXPECT_EQ(order[0]->key(), 34u);
    EXPECT_EQ(order[1]->key(), 32u);
    // The rest [u2 u0 u4]: position 1 with 0 gives [u0 u2 u4], position 2
    // with 0 gives [u4 u2 u0].
    std::vector<std::uint32_t> rest;
    for (std::size_t k = 2; k < 5; ++k) rest.push_back(order[k]->key());
    EXPECT_EQ(rest, (std::vector<std::uint32_t>{35, 33, 31}));

    // All marked or none: nothing to exchange.
    std::vector<reimyaku_t*> marked{order[0], order[1]};
    // With every cell marked the unmarked part is empty, so the result is the full size.
    EXPECT_EQ(Battle::order_popup_cells(marked), 2u);
    std::vector<reimyaku_t*> none;
    EXPECT_EQ(Battle::order_popup_cells(none), 0u);
}

// The generator's values under seed 0x9E3779B97F4A7C15 (low 32 bits):
// 0x0BF34DAD, 0x026E6076, 0xE5906136, 0x368DCC74, 0xA1C54AEC, 0x4E7BFB79,
// 0xD6E8F2CF, 0x1AF470EA.
TEST(PopupGeneratorTest, DrawsRejectTheUnevenTopUnlessTheSpanDividesEvenly) {
    struct row_t {
        std::uint32_t up_to;
        std::uint32_t index;
        const char* why;
    };
    // The bound is inclusive, so the span is up_to + 1 and up_to 6 means mod 7. A span of
    // 0x80000001 fits only once into 32 bits, so a value at or above it is thrown away instead of
    // favouring the low results.
    const row_t rows[] = {
        {6, 5, "0x0BF34DAD mod 7"},
        {1, 0, "0x026E6076 mod 2"},
        {0x80000000u, 0x368DCC74u, "0xE5906136 lies in the uneven top and is drawn again"},
        {0x7FFFFFFFu, 0x21C54AECu, "a span of 2^31 divides evenly: 0xA1C54AEC is kept"},
        {0x80000000u, 0x4E7BFB79u, "kept at once"},
        {0x9FFFFFFFu, 0x1AF470EAu, "0xD6E8F2CF is drawn again"},
    };
    // One generator serves all rows, which together use up the eight values listed above: two rows
    // draw twice. Moving, adding or removing a row shifts the values the later rows see.
    Battle::popup_generator_t generator(0x9E3779B97F4A7C15);
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(generator.draw_index_up_to(row.up_to), row.index);
    }
}

// --- through the battle's real start-up ---------------------------------------------

class TurnStartStepsStartupTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        // The table is global and may already be loaded from an earlier test. It is dropped so
        // that the terrain written next is the one read.
        orvik::Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [8, 8]]})")));
        auto level = battle_data_test::zero_record<orvik::Info::levelinf_t>();
        files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
        files.reload(orvik::Info::level_table());
        files.folder.write("script/battle.scb", "-- battle hooks\n");
        // The stage holds two script calls, the first without a module and the second naming
        // "battle". The test expects "battle" for both, so an entry that leaves the module out
        // gets it as the default.
        files.put_bytes("bt00000001", orvik::binvalue::json_to_document(nlohmann::json::parse(
                                          R"([[9, "ushimitsu"], [9, "dusk", "battle"]])")));
        SetScriptVar(Battle::outcome_variable, 0);
        Battle::InstallBattleSystem();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        state = orvik::pre_shared::make_shared<pushing_state_t>(std::weak_ptr<UI::bridge_i>(bridge));
    }
    // The state and bridge are released before the battle is ended, and the battle before the
    // scene. The outcome variable set in SetUp is erased so that it does not reach the next test.
    void TearDown() override {
        state.reset();
        bridge.reset();
        battle_test::end_test_battles();
        ScriptLocalVars().erase(Battle::outcome_variable);
        scene_test_t::TearDown();
    }

    battle_data_test::record_fixture_t files;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<pushing_state_t> state;
};

TEST_F(TurnStartStepsStartupTest, TheStagesScriptCallsArePushedOneAtATimeInOrder) {
    ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
    Battle::system_t* const system = Battle::current_system();
    ASSERT_NE(system, nullptr);
    std::vector<std::string> labels;
    while (Battle::call_pending_stage_script(*state, *system)) {
        // The stage has two calls, so a third push would mean that a call is not used up when it
        // is pushed. Failing here ends the test, where the loop would otherwise run for ever.
        ASSERT_LE(state->pushes.size(), 2u);
        const Any::any_t* payload = Battle::event_payload(state->pushes.back().second);
        ASSERT_NE(payload, nullptr);
        const auto* call = payload->get_if<Battle::scenario_call_t>();
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(std::get<0>(*call), u"battle");
        labels.push_back(std::get<1>(*call));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"ushimitsu", "dusk"}));
}

}  // namespace
