// Test helper for the grid screens: a running battle on a 6 x 6 plain with
// the hit world's units, a frozen machine on a battle bridge in which a
// screen is entered, field displays that note what they are asked to draw,
// and readers of the sounds and machine requests the screen made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle_machine_fixture.h"
#include "battle/battle_teardown.h"
#include "battle/command/action_lists.h"
#include "battle/command/player_phase.h"
#include "battle/flow/event_payloads.h"
#include "battle/hit_fixture.h"
#include "battle/plain_battle.h"
#include "battle/system/system.h"
#include "common/service_fakes.h"
#include "data/terrain.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/shell_services.h"
#include "olib/unbuilt.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

namespace grid_test {

namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
namespace Logic = orvik::Logic;
using cell_t = orvik::Info::Terrain::grid_cell_t;
using device_t = orvik::input_info::device;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;

// The field displays, noting each request: what was asked, the cells, the
// colour, the picture and the cell left untinted.
struct recording_displays_t final : Battle::preview_displays_i {
    // The requests below fill this by position, so the member order matters: a field added in the
    // middle would shift the values of every call. Members left out keep their defaults.
    struct call_t {
        std::string what;
        Logic::cell_list_t cells;
        std::uint32_t argb = 0;
        float alpha = 0.0f;
        std::int32_t image = 0;
        cell_t own{};
    };
    std::vector<call_t> calls;

    // Returns a fresh, non-null handle for the screen to hold. Releasing it leaves no trace in
    // calls, so a test of removal has to look at the screen's own nodes instead.
    std::shared_ptr<const void> note(call_t call) {
        calls.push_back(std::move(call));
        return std::make_shared<int>(0);
    }
    std::shared_ptr<const void> cell_overlay(const Logic::cell_list_t& cells, std::uint32_t argb,
                                             float alpha) override {
        return note({"overlay", cells, argb, alpha});
    }
    std::shared_ptr<const void> grid_lines(const Logic::cell_list_t& cells) override { return note({"lines", cells}); }
    std::shared_ptr<const void> cell_markers(const Logic::cell_list_t& cells, std::int32_t image) override {
        return note({"markers", cells, 0, 0.0f, image});
    }
    std::shared_ptr<const void> cursor_marker(cell_t cell, std::int32_t image) override {
        return note({"cursor", {cell}, 0, 0.0f, image});
    }
    std::shared_ptr<const void> cell_overlay_around(const Logic::cell_list_t& cells, std::uint32_t argb, float alpha,
                                                    cell_t own) override {
        return note({"overlay around", cells, argb, alpha, 0, own});
    }
    std::shared_ptr<const void> range_outline(const Logic::cell_list_t& move, const Logic::cell_list_t&,
                                              const Logic::cell_list_t&) override {
        // Only the first list is kept; the other two areas are not recorded.
        return note({"outline", move});
    }
    std::shared_ptr<const void> valet_marker(gameid::UNIT_ID valet) override {
        // The valet's key travels in the image field, so tests compare image with the unit's key.
        return note({"valet", {}, 0, 0.0f, static_cast<std::int32_t>(valet)});
    }
    std::shared_ptr<const void> terrain_overlay(float alpha) override { return note({"terrain", {}, 0, alpha}); }

    // Gives the pictures of cell and cursor markers in the order they were asked for; other
    // requests are skipped.
    std::vector<std::int32_t> markers() const {
        std::vector<std::int32_t> out;
        for (const call_t& c : calls)
            if (c.what == "markers" || c.what == "cursor") out.push_back(c.image);
        return out;
    }
};

// Builds the whole surrounding of a grid screen for each test. The services and the input object
// are global, so both ends of a test reset them.
class grid_states_test_t : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        bool started = false;
        // The battle has to be running before the world loads and before battle() is called.
        files = battle_test::start_plain_battle(started);
        ASSERT_TRUE(started);
        w = std::make_unique<hit_test::hit_world_t>();
        w->load();
        shell = std::make_shared<test_services::fake_shell_t>();
        ShellService.install(shell);
        // Clears keys and timers that would otherwise carry over into this test.
        DIApplication = CDIApplication();
        displays = std::make_shared<recording_displays_t>();
        Battle::PreviewDisplays.install(displays);
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
        // Comes last because it attaches the machine to the bridge and core made just above.
        new_machine();
    }
    // Takes things down from the screen outwards. The machine holds the bridge only weakly, so it
    // is shut down while the bridge still exists, and the battle ends after the screens and units
    // that use it are gone.
    void TearDown() override {
        state.reset();
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        // The move history and the reopener outlive a single battle object, so they are emptied by
        // hand.
        Battle::move_history().clear();
        Battle::clear_reopener();
        Battle::PreviewDisplays.uninstall();
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        ShellService.uninstall();
        DIApplication = CDIApplication();
        scene_test_t::TearDown();
    }

    // Replaces the machine but keeps the bridge and core. The old one is shut down first; the
    // check covers the call from SetUp, when there is none yet. Transitions are registered again
    // because they belong to the machine.
    void new_machine() {
        state.reset();
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<battle_test::recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
    }
    // Enters the screen on a fresh machine with the argument.
    template <class S>
    std::shared_ptr<S> enter(const Any::any_t& argument) {
        new_machine();
        battle_test::recording_machine_t* const owner = machine.get();
        // The callable keeps a plain pointer, so the machine does not come to own itself through
        // it.
        machine->initialize<S>(
            [owner](const Any::any_t& a) -> state_ptr_t { return Battle::make_state<S>(owner->entity(), a); },
            argument);
        // One step lets the machine carry out the entry before its current state is read. If the
        // current state is not an S, the cast gives null, and the caller receives that.
        step();
        auto entered = std::dynamic_pointer_cast<S>(machine->current_state());
        // Keeps a share of the screen, whatever its type, until the next machine or the teardown.
        state = entered;
        return entered;
    }
    // Runs one fixed time step through the core's sorted advancers. It does not give the screen
    // input; tests do that themselves.
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    // Casts away const so that tests can clear the queue as well as read it. The reference cast
    // throws if the bridge carries another kind of sound player.
    std::vector<std::int32_t>& sounds() {
        return const_cast<std::vector<std::int32_t>&>(
            dynamic_cast<UI::sound_effect_t&>(*bridge->sound_player()).queue());
    }
    // The requests made: "p117" for a push, "o" for a back.
    std::string asked() const {
        std::string out;
        for (const auto& r : machine->requests) {
            // A 'c' request with event 0 counts as a back, and any other keeps its letter and
            // number. Each entry ends in a space, so a back followed by push 117 reads "o p117 ",
            // and expected strings need that last space.
            const bool back = r.kind == 'o' || (r.kind == 'c' && r.event == 0);
            out += back ? std::string("o") : r.kind + std::to_string(r.event);
            out += ' ';
        }
        return out;
    }
    // Usable only while a battle is running, because the current system is dereferenced unchecked.
    Battle::system_t& battle() const { return *Battle::current_system(); }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    std::unique_ptr<hit_test::hit_world_t> w;
    std::shared_ptr<test_services::fake_shell_t> shell;
    std::shared_ptr<recording_displays_t> displays;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<battle_test::recording_machine_t> machine;
    std::shared_ptr<void> state;
};

}  // namespace grid_test
