// Test helper: the battle's screen machine over a test bridge and a plain
// scene core, with its transitions registered. The machine can be told to
// refuse every request, so a test can enter a state whose entry moves on at
// once and keep it current while it raises the event it is about.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

#include "battle/flow/state_factory.h"
#include "battle/flow/transition_table.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/unbuilt.h"
#include "ui/test_bridge.h"

namespace battle_test {

class holding_machine_t : public orvik::UI::screen_machine_t {
public:
    holding_machine_t(const std::shared_ptr<holding_machine_t>& self, std::weak_ptr<orvik::UI::bridge_i> bridge)
        : orvik::UpdateV2::node_t(self), orvik::UI::screen_machine_t(self, std::move(bridge)) {}

    // While set, every change, push and pop is refused.
    bool frozen = false;

protected:
    using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;
    bool veto_change(const state_ptr_t& current, unsigned int event, const orvik::Any::any_t& param) override {
        return frozen || orvik::UI::screen_machine_t::veto_change(current, event, param);
    }
    bool veto_push(const state_ptr_t& current, unsigned int event, const orvik::Any::any_t& param) override {
        return frozen || orvik::UI::screen_machine_t::veto_push(current, event, param);
    }
    bool veto_pop(const state_ptr_t& current, const orvik::Any::any_t& param) override {
        return frozen || orvik::UI::screen_machine_t::veto_pop(current, param);
    }
};

// What a state asked of the machine: a change, a push or a pop.
struct request_t {
    char kind;  // 'c' change, 'p' push, 'o' pop
    unsigned int event;
    orvik::Any::any_t param;
};

// The battle machine noting every request it lets through.
class trace_machine_t : public holding_machine_t {
public:
    trace_machine_t(const std::shared_ptr<trace_machine_t>& self, std::weak_ptr<orvik::UI::bridge_i> bridge)
        : orvik::UpdateV2::node_t(self), holding_machine_t(self, std::move(bridge)) {}

    std::vector<request_t> requests;

protected:
    bool veto_change(const state_ptr_t& current, unsigned int event, const orvik::Any::any_t& param) override {
        const bool refused = holding_machine_t::veto_change(current, event, param);
        if (!refused) requests.push_back({'c', event, param});
        return refused;
    }
    bool veto_push(const state_ptr_t& current, unsigned int event, const orvik::Any::any_t& param) override {
        const bool refused = holding_machine_t::veto_push(current, event, param);
        if (!refused) requests.push_back({'p', event, param});
        return refused;
    }
    bool veto_pop(const state_ptr_t& current, const orvik::Any::any_t& param) override {
        const bool refused = holding_machine_t::veto_pop(current, param);
        if (!refused) requests.push_back({'o', 0, param});
        return refused;
    }
};

// The battle machine noting every change, push and pop asked of it, also
// while it is frozen and refuses them all (it starts frozen), so the asking
// state stays current.
class recording_machine_t : public holding_machine_t {
public:
    recording_machine_t(const std::shared_ptr<recording_machine_t>& self, std::weak_ptr<orvik::UI::bridge_i> bridge)
        : orvik::UpdateV2::node_t(self), holding_machine_t(self, std::move(bridge)) {
        frozen = true;
    }

    std::vector<request_t> requests;

protected:
    bool veto_change(const state_ptr_t& current, unsigned int event, const orvik::Any::any_t& param) override {
        requests.push_back({'c', event, param});
        return holding_machine_t::veto_change(current, event, param);
    }
    bool veto_push(const state_ptr_t& current, unsigned int event, const orvik::Any::any_t& param) override {
        requests.push_back({'p', event, param});
        return holding_machine_t::veto_push(current, event, param);
    }
    bool veto_pop(const state_ptr_t& current, const orvik::Any::any_t& param) override {
        requests.push_back({'o', 0, param});
        return holding_machine_t::veto_pop(current, param);
    }
};

class battle_machine_test_t : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::unbuilt::forget_reports();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
        new_machine();
    }
    void TearDown() override {
        if (machine) machine->shutdown(true);  // the states hold the bridge, which holds the machine
        machine.reset();
        bridge.reset();
        core.reset();
        scene_test_t::TearDown();
    }

    // A fresh machine on the bridge with the battle's transitions.
    void new_machine() {
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<holding_machine_t>(std::weak_ptr<orvik::UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        orvik::Battle::register_transitions(*machine);
    }

    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }

    // Starts the machine in a T made with the argument; the entry runs with
    // every request refused, so T stays current.
    template <typename T>
    std::shared_ptr<T> enter(const orvik::Any::any_t& argument = orvik::Any::any_t()) {
        holding_machine_t* const owner = machine.get();
        machine->frozen = true;
        machine->initialize<T>(
            [owner](const orvik::Any::any_t& a) -> orvik::StateMachine::internal::state_ptr_t {
                return orvik::Battle::make_state<T>(owner->entity(), a);
            },
            argument);
        step();
        machine->frozen = false;
        EXPECT_EQ(class_of(machine->current_state()), typeid(T));
        return std::dynamic_pointer_cast<T>(machine->current_state());
    }

    // The dynamic class of a state, or of void for none.
    static const std::type_info& class_of(const orvik::StateMachine::internal::state_ptr_t& state) {
        return state ? typeid(*state) : typeid(void);
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<holding_machine_t> machine;
};

}  // namespace battle_test
