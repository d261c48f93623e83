// The map browsing state on a running battle: where its cursor starts, the
// first unit jump going to the acting unit, what deciding and cancelling
// do, the markers under the cursor, and the opponents' abilities against a
// unit.
#include "battle/command/show_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/battle_machine_fixture.h"
#include "battle/battle_teardown.h"
#include "battle/command/action_lists.h"
#include "battle/command/command_hooks.h"
#include "battle/command/player_phase.h"
#include "battle/flow/event_payloads.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/hit_fixture.h"
#include "battle/hud/map_cursor.h"
#include "battle/logic/unit.h"
#include "battle/plain_battle.h"
#include "battle/system/system.h"
#include "olib/input_info.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "olib/unbuilt.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
using device_t = orvik::input_info::device;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;
using Battle::grid_cell_t;
using Battle::show_map_state_t;
using battle_test::recording_machine_t;

constexpr std::int32_t wary = 0x41000002;
constexpr std::int32_t hidden = 0x41000003;

// The field displays, noting the markers asked for.
struct marker_displays_t final : Battle::preview_displays_i {
    struct marker_t {
        Logic::cell_list_t cells;
        std::int32_t image;
    };
    std::vector<marker_t> markers;
    std::int32_t overlays = 0;

    static std::shared_ptr<const void> token() { return std::make_shared<int>(0); }
    std::shared_ptr<const void> cell_overlay(const Logic::cell_list_t&, std::uint32_t, float) override {
        ++overlays;
        return token();
    }
    std::shared_ptr<const void> grid_lines(const Logic::cell_list_t&) override { return token(); }
    std::shared_ptr<const void> cell_markers(const Logic::cell_list_t& cells, std::int32_t image) override {
        markers.push_back({cells, image});
        return token();
    }
    std::shared_ptr<const void> cursor_marker(grid_cell_t cell, std::int32_t image) override {
        markers.push_back({{cell}, image});
        return token();
    }
    std::shared_ptr<const void> cell_overlay_around(const Logic::cell_list_t&, std::uint32_t, float,
                                                    grid_cell_t) override {
        ++overlays;
        return token();
    }
    std::shared_ptr<const void> range_outline(const Logic::cell_list_t&, const Logic::cell_list_t&,
                                              const Logic::cell_list_t&) override {
        return token();
    }
    std::shared_ptr<const void> valet_marker(gameid::UNIT_ID) override { return token(); }
    std::shared_ptr<const void> terrain_overlay(float) override { return token(); }
};

// A running battle on a 6 x 6 plain with the hit world's units and a frozen
// machine on a battle bridge in which the map is entered as the root pushes
// it.
class ShowMapTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        bool started = false;
        files = battle_test::start_plain_battle(started);
        ASSERT_TRUE(started);
        w = std::make_unique<hit_world_t>();
        // The foe holds two abilities against moves, one of them listed.
        auto reacts = [](std::int32_t owner, std::uint32_t flags) {
            auto p = passive_record(owner, EFFICACY_ID::move_reactions);
            p.flags = flags;
            return p;
        };
        w->world.passives = {reacts(wary, 1), reacts(wary, 1), reacts(hidden, 0)};
        give_abilities(w->world, foe, wary, hidden);
        w->load();
        displays = std::make_shared<marker_displays_t>();
        Battle::PreviewDisplays.install(displays);
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
        hero_unit = w->world.add_human(hero, {1, 1});
        foe_unit = w->world.add_enemy(foe, {4, 4});
        Battle::current_system()->set_acting_unit(hero_unit);
    }
    void TearDown() override {
        DIApplication = CDIApplication();
        map.reset();
        if (machine) machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        Battle::clear_reopener();
        hero_unit.reset();
        foe_unit.reset();
        Battle::PreviewDisplays.uninstall();
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        scene_test_t::TearDown();
    }

    // Enters the map on a fresh machine with the inner value of the
    // root's push (none: the command menu's cancel).
    void enter(std::optional<Any::any_t> inner = std::nullopt) {
        map.reset();
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
        recording_machine_t* const owner = machine.get();
        const Any::any_t argument = inner ? Battle::make_event_argument(device_t::key, *inner) : Any::any_t(device_t::key);
        machine->initialize<show_map_state_t>(
            [owner](const Any::any_t& a) -> state_ptr_t {
                return Battle::make_state<show_map_state_t>(owner->entity(), a);
            },
            argument);
        step();
        map = std::dynamic_pointer_cast<show_map_state_t>(machine->current_state());
        ASSERT_NE(map, nullptr);
        machine->requests.clear();
        sounds().clear();
    }
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    std::vector<std::int32_t>& sounds() {
        return const_cast<std::vector<std::int32_t>&>(
            dynamic_cast<UI::sound_effect_t&>(*bridge->sound_player()).queue());
    }
    // A step's input that no node has taken yet.
    static orvik::inputter::state_t fresh_input() {
        orvik::inputter::state_t s;
        s.input_accepted = true;
        return s;
    }
    void decide(grid_cell_t cell, device_t device = device_t::key) {
        const orvik::inputter::state_t s = fresh_input();
        map->on_decide(s, cell, true, device);
    }
    // The requests made: "o" for a back, "p301" for a push.
    std::string asked() const {
        std::string out;
        for (const auto& r : machine->requests) {
            const bool back = r.kind == 'o' || (r.kind == 'c' && r.event == 0);
            out += back ? std::string("o") : r.kind + std::to_string(r.event);
            out += ' ';
        }
        return out;
    }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    std::unique_ptr<hit_world_t> w;
    std::shared_ptr<marker_displays_t> displays;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<recording_machine_t> machine;
    std::shared_ptr<show_map_state_t> map;
    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::enemy_t> foe_unit;
};

// From the command menu the cursor goes to the acting unit; reopened after
// the debug console it stays where it was.
TEST_F(ShowMapTest, TheCursorStartsOnTheActingUnitUnlessTheConsoleReopenedTheMap) {
    UI::Cursor::cursor_cell = {3, 0};
    enter();
    if (HasFatalFailure()) return;
    ASSERT_NE(map->cursor(), nullptr);
    EXPECT_EQ(UI::Cursor::cursor_cell, (grid_cell_t{1, 1}));
    EXPECT_TRUE(map->examined_nodes().empty()) << "nothing is examined on entry";

    UI::Cursor::cursor_cell = {3, 0};
    enter(Any::any_t(Battle::debug_to_show_map_t{1}));
    if (HasFatalFailure()) return;
    EXPECT_EQ(UI::Cursor::cursor_cell, (grid_cell_t{3, 0}));
}

// The first jump goes to the acting unit and shows its ranges, whatever
// cell was asked; the next one examines the unit on its cell, and a jump to
// an empty cell lets the ranges go.
TEST_F(ShowMapTest, TheFirstJumpExaminesTheActingUnit) {
    enter();
    if (HasFatalFailure()) return;
    map->jump_to({4, 4});
    EXPECT_EQ(UI::Cursor::cursor_cell, (grid_cell_t{1, 1}));
    EXPECT_EQ(map->examined_unit(), hero_unit);
    EXPECT_EQ(map->examined_nodes().size(), 1u) << "the range display's token";

    map->jump_to({4, 4});
    EXPECT_EQ(UI::Cursor::cursor_cell, (grid_cell_t{4, 4}));
    EXPECT_EQ(map->examined_unit(), foe_unit);
    EXPECT_EQ(map->examined_nodes().size(), 1u);

    map->jump_to({2, 3});
    EXPECT_EQ(UI::Cursor::cursor_cell, (grid_cell_t{2, 3}));
    EXPECT_EQ(map->examined_unit(), nullptr);
    EXPECT_TRUE(map->examined_nodes().empty());
}

// Through the step's input: the first Tab goes to the acting unit although
// the foe is next on the ring; the second goes on to the foe. Each takes the
// input and plays the decide sound.
TEST_F(ShowMapTest, TheFirstTabGoesToTheActingUnit) {
    enter();
    if (HasFatalFailure()) return;
    DIApplication = CDIApplication();
    DIApplication.key_timers[0x09] = -1.0;  // Tab fired this step
    const orvik::inputter::state_t first = fresh_input();
    map->input(first);
    EXPECT_FALSE(first.input_accepted);
    EXPECT_EQ(UI::Cursor::cursor_cell, (grid_cell_t{1, 1}));
    EXPECT_EQ(map->examined_unit(), hero_unit);
    const orvik::inputter::state_t second = fresh_input();
    map->input(second);
    EXPECT_EQ(UI::Cursor::cursor_cell, (grid_cell_t{4, 4}));
    EXPECT_EQ(map->examined_unit(), foe_unit);
    EXPECT_EQ(sounds(), (std::vector<std::int32_t>{1, 1}));
}

TEST_F(ShowMapTest, TheUnitsCycleInMapOrder) {
    enter();
    if (HasFatalFailure()) return;
    EXPECT_EQ(map->cycle_cells(), (std::vector<grid_cell_t>{{1, 1}, {4, 4}})) << "players first";
}

// Deciding on another unit examines it with the decide sound; on the
// acting unit the map goes back to the menu with the cancel sound and the
// reopener cleared; on an empty cell shown ranges go with the cancel sound,
// and with none shown nothing happens.
TEST_F(ShowMapTest, DecisionsExamineClearOrReturn) {
    enter();
    if (HasFatalFailure()) return;

    decide({2, 3});
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{}) << "nothing shown: nothing happens";
    EXPECT_EQ(asked(), "");

    decide({4, 4});
    EXPECT_EQ(map->examined_unit(), foe_unit);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{1});
    EXPECT_EQ(asked(), "");

    sounds().clear();
    decide({2, 3});
    EXPECT_EQ(map->examined_unit(), nullptr);
    EXPECT_TRUE(map->examined_nodes().empty());
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{2});

    sounds().clear();
    Battle::set_current_reopener(std::make_shared<Battle::reopener_t>(hero_unit, 0));
    decide({1, 1});
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{2});
    EXPECT_EQ(asked(), "o ");
    EXPECT_FALSE(Battle::has_current_reopener());
}

// A taken input is left alone; the cancel goes back to the menu with the
// cursor on the acting unit.
TEST_F(ShowMapTest, ATakenInputIsLeftAloneAndTheCancelReturns) {
    enter();
    if (HasFatalFailure()) return;
    orvik::inputter::state_t taken;
    taken.input_accepted = false;
    map->on_decide(taken, {4, 4}, true, device_t::key);
    map->on_cancel(taken, device_t::key);
    EXPECT_EQ(map->examined_unit(), nullptr);
    EXPECT_EQ(asked(), "");

    map->jump_to({4, 4});
    map->jump_to({4, 4});
    sounds().clear();
    const orvik::inputter::state_t s = fresh_input();
    map->on_cancel(s, device_t::key);
    EXPECT_FALSE(s.input_accepted) << "consumed";
    EXPECT_EQ(UI::Cursor::cursor_cell, (grid_cell_t{1, 1}));
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{2});
    EXPECT_EQ(asked(), "o ");
}

// The marker under the cursor follows the terrain kind; a cell off the
// field gets 455.
TEST_F(ShowMapTest, TheCursorMarkerFollowsTheTerrain) {
    Info::Terrain::terraininf_t& field = Battle::current_system()->terrain();
    const auto kept = field.cells;
    field.cells[field.index_of({2, 0})] = Info::Terrain::terrain_water;
    field.cells[field.index_of({3, 0})] = Info::Terrain::terrain_bridge;
    field.cells[field.index_of({4, 0})] = Info::Terrain::terrain_fly;
    field.cells[field.index_of({5, 0})] = Info::Terrain::terrain_none;
    enter();
    if (HasFatalFailure()) return field.cells = kept, void();
    const struct {
        grid_cell_t cell;
        std::int32_t image;
    } rows[] = {{{1, 0}, 451}, {{2, 0}, 452}, {{3, 0}, 453}, {{4, 0}, 454}, {{5, 0}, 455}, {{-1, 2}, 455}, {{6, 6}, 455}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cell.x << "," << row.cell.z);
        displays->markers.clear();
        UI::Cursor::handles_t handles;
        map->on_cursor_notice(row.cell, handles);
        ASSERT_EQ(displays->markers.size(), 1u);
        EXPECT_EQ(displays->markers[0].image, row.image);
        EXPECT_EQ(displays->markers[0].cells, (Logic::cell_list_t{row.cell}));
        EXPECT_FALSE(handles.empty()) << "the cursor keeps the marker";
    }
    field.cells = kept;
}

// On a unit, the map shows what the acting unit's basic attack would do to
// that unit alone: here the life its bar would keep.
TEST_F(ShowMapTest, AUnitUnderTheCursorShowsTheBasicAttacksPreviewOfItsOwn) {
    namespace cockpits = orvik::UI::LOWER_COCKPIT_VIEWER;
    auto blow = skill_row(poke, cross_range, Range::range_it);
    blow.efficacy = Info::Active::EFFICACY_ID::damage;
    blow.condition = 1;  // on life
    w->add_skill_rows({blow});
    const auto other = w->world.add_enemy(foe, {0, 4});
    cockpits::cockpit_registry().clear();
    enter();
    if (HasFatalFailure()) return;
    UI::Cursor::handles_t handles;
    map->on_cursor_notice(foe_unit->cell(), handles);
    const auto& previews = cockpits::cockpit_entry(foe_unit->key()).previews;
    ASSERT_EQ(previews.size(), 1u);
    ASSERT_FALSE(previews[0].expired());
    EXPECT_DOUBLE_EQ(*previews[0].lock(), 1.0);
    EXPECT_TRUE(cockpits::cockpit_entry(other->key()).previews.empty()) << "only the unit under the cursor";
    handles.clear();
    EXPECT_TRUE(previews[0].expired()) << "the cursor's handles hold it";

    map->on_cursor_notice(hero_unit->cell(), handles);
    EXPECT_TRUE(cockpits::cockpit_entry(hero_unit->key()).previews.empty()) << "the attacker is no target";
    cockpits::cockpit_registry().clear();
}

// The standing opponents with listed abilities against moves, each turned
// toward the unit.
TEST_F(ShowMapTest, TheLinkedAbilitiesAreTheStandingOpponentsListedOnes) {
    const auto beside = w->world.add_enemy(foe, {1, 3});
    const auto fallen = w->world.add_enemy(foe, {0, 1});
    fallen->set_down_state(1);
    const std::vector<Battle::linked_ability_t> linked = Battle::linked_abilities_of(*hero_unit);
    ASSERT_EQ(linked.size(), 2u);
    EXPECT_EQ(linked[0].unit, foe_unit);
    EXPECT_EQ(linked[0].abilities, (std::vector<std::int32_t>{wary}));
    EXPECT_EQ(linked[0].direction, 0) << "(4, 4) looks north-west at (1, 1): north";
    EXPECT_EQ(linked[1].unit, beside);
    EXPECT_EQ(linked[1].direction, 0);
    EXPECT_TRUE(Battle::linked_abilities_of(*foe_unit).empty()) << "the hero holds none";
}

TEST(ShowMapValues, AffinitiesShowAsPercentagesRoundedHalfToEven) {
    EXPECT_EQ(Battle::affinity_percentage(0.5), 50);
    EXPECT_EQ(Battle::affinity_percentage(0.125), 12);
    EXPECT_EQ(Battle::affinity_percentage(0.375), 38);
    EXPECT_EQ(Battle::affinity_percentage(-0.625), -62);
}

}  // namespace
