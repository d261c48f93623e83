/*
 * Drives state_machine_t by hand over a bare advancer container. A call to initialize,
 * change_state, push_state or pop_state only reserves a transition; the stages run when step()
 * walks the container. The states are recording_state_t objects that write each stage into the
 * fixture's journal, so a test makes a request, steps, and compares the journal. The fixture keeps
 * only weak references to the states it made, which lets the tests also see when the machine lets
 * go of one. Errors, vetoes, release lists, observers, shutdown and requests made from inside a
 * stage are checked in the same way.
 */
#include "olib/state_machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "olib/log_capture.h"
#include "olib/update_v2.h"
#include "platform/text.h"

namespace {

using namespace orvik;
using namespace orvik::StateMachine::internal;
using ::testing::ElementsAre;

// Stands for the machine's entity, which is held by weak pointer; the tests look only at its
// identity.
struct bridge_t {};
// No test registers a transition for missing, so a request with it reaches the error for an
// unknown pattern.
enum class event_t : unsigned int { back = 0, go = 1, menu = 2, dialog = 3, missing = 99 };

using machine_t = state_machine_t<std::weak_ptr<bridge_t>, event_t, 1>;
using typed_state_t = machine_t::typed_state_t;

// Every stage the states see, in order: "A.enter", "B.pause", "A.resume(7)".
using journal_t = std::vector<std::string>;

// Only an int leaves a trace: "A.enter" in a journal means that no int parameter came with the
// stage.
std::string param_text(const Any::any_t& p) {
    if (const int* v = p.get_if<int>()) return "(" + std::to_string(*v) + ")";
    return "";
}

// A state steered from outside: the flags answer the vetoes, the two lists fill the release lists,
// and the two actions run inside the stages. The journal is borrowed and must outlive the state.
class recording_state_t : public typed_state_t {
public:
    // pre_shared::make_shared supplies self; the factories pass only the arguments after it.
    recording_state_t(const std::shared_ptr<recording_state_t>& self, std::weak_ptr<bridge_t> bridge,
                      const Any::any_t& param, std::string name, journal_t* journal)
        : typed_state_t(self, std::move(bridge), param), name(std::move(name)), journal(journal) {}

    bool veto_change(event_t, const Any::any_t&) override { return refuse_change; }
    bool veto_push(event_t, const Any::any_t&) override { return refuse_push; }
    bool veto_pop(const Any::any_t&) override { return refuse_pop; }

    // Moving the pointers out and clearing the list leaves this state without a share, so an
    // object's end shows when the machine dropped its release list.
    void collect_pause_releases(release_list_t& list) override {
        for (auto& p : hand_on_pause) list.push_back(std::move(p));
        hand_on_pause.clear();
    }
    void collect_exit_releases(release_list_t& list) override {
        for (auto& p : hand_on_exit) list.push_back(std::move(p));
        hand_on_exit.clear();
    }
    void on_start(bool resumed, const Any::any_t& param) override {
        // Written before the action runs, so the stage is on record even if the action throws or
        // requests another transition.
        journal->push_back(name + (resumed ? ".resume" : ".enter") + param_text(param));
        if (start_action) start_action();
    }
    void on_stop(bool paused) override {
        journal->push_back(name + (paused ? ".pause" : ".exit"));
        if (stop_action) stop_action();
    }

    std::string name;
    journal_t* journal;
    bool refuse_change = false, refuse_push = false, refuse_pop = false;
    // Emptied when collected, so each object is handed over once.
    std::vector<std::shared_ptr<void>> hand_on_pause, hand_on_exit;
    std::function<void()> start_action, stop_action;
};

// Distinct dynamic types for the transition table.
template <int N>
class state_n : public recording_state_t {
public:
    // Each N gives a type of its own with the same behaviour, so a transition registered for A
    // does not match a current state of type B.
    state_n(const std::shared_ptr<state_n>& self, std::weak_ptr<bridge_t> bridge, const Any::any_t& param,
            std::string name, journal_t* journal)
        : recording_state_t(self, std::move(bridge), param, std::move(name), journal) {}
};
using A = state_n<1>;
using B = state_n<2>;
using C = state_n<3>;

// A machine over a bare advancer container that the test steps.
class StateMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        UpdateV2::publish_advancer_container(container);
        machine = pre_shared::make_shared<machine_t>(bridge);
    }
    // The machine goes while its container is still published; the container is then withdrawn so
    // that the next test starts with its own.
    void TearDown() override {
        machine.reset();
        UpdateV2::publish_advancer_container(nullptr);
    }

    // Gives a factory that builds the state only when the machine calls it. Names should differ
    // within a test, because a second state of the same name takes over the entry in made.
    template <typename S>
    factory_t make(const std::string& name) {
        return [this, name](const Any::any_t& param) -> state_ptr_t {
            auto s = pre_shared::make_shared<S>(std::weak_ptr<bridge_t>(bridge), param, name, &journal);
            // Stored as a weak pointer: a strong one would keep the states alive and defeat the
            // expired() checks.
            made[name] = s;
            return s;
        };
    }
    // Gives null when the state is gone, was not made yet, or has another type.
    template <typename S>
    std::shared_ptr<S> state(const std::string& name) {
        return std::dynamic_pointer_cast<S>(made[name].lock());
    }

    // One walk of the container; it reaches the machine only while a reservation keeps it
    // attached.
    void step() {
        inputter::state_t s;
        s.running = true;
        container->walk_sorted(s);
    }
    static unsigned ev(event_t e) { return static_cast<unsigned>(e); }

    // A running, entered at the bottom.
    void start_with_a() {
        // The step enters A and the journal is then cleared, so a test's expected list starts
        // after "A.enter".
        machine->initialize<A>(make<A>("A"));
        step();
        journal.clear();
    }

    std::shared_ptr<advancer::container_t> container = std::make_shared<advancer::container_t>();
    std::shared_ptr<bridge_t> bridge = std::make_shared<bridge_t>();
    std::shared_ptr<machine_t> machine;
    journal_t journal;
    std::map<std::string, std::weak_ptr<untyped_state_t>> made;
};

// Returns a copy of the exception so that code and text can be checked together. If nothing is
// thrown, the test fails and code 0 comes back, which matches none of the expected codes; other
// exception types pass through.
template <typename F>
state_machine_exception catch_machine_error(F f) {
    try {
        f();
    } catch (const state_machine_exception& e) {
        return e;
    }
    ADD_FAILURE() << "no state machine exception";
    return state_machine_exception(0, "");
}

TEST_F(StateMachineTest, IsAnAdvancerOnlyWhileAReservationWaits) {
    EXPECT_FALSE(machine->attached());
    // As a signed number this is -2147483646, two above the lowest priority an int32 can hold.
    EXPECT_EQ(machine->priority(), static_cast<std::int32_t>(0x80000002u));
    auto first = machine->initialize<A>(make<A>("A"), Any::any_t(3));
    // Made at reservation, entered at the step.
    ASSERT_TRUE(first);
    // A state that has not been entered yet reports exited, the same stage as one that has left.
    EXPECT_EQ(first->stage(), untyped_state_t::exited);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(machine->attached());
    EXPECT_EQ(machine->pending_state(), first);

    step();
    EXPECT_THAT(journal, ElementsAre("A.enter(3)"));
    EXPECT_EQ(machine->current_state(), first);
    EXPECT_EQ(first->stage(), untyped_state_t::entered);
    EXPECT_FALSE(machine->attached());
    EXPECT_FALSE(machine->has_pending());
    EXPECT_EQ(machine->phase(), 0);

    step();  // detached: nothing runs
    EXPECT_THAT(journal, ElementsAre("A.enter(3)"));
}

TEST_F(StateMachineTest, PushAndPopRunTheStagesInOrder) {
    machine->register_transition<A, B>(ev(event_t::menu), make<B>("B"));
    start_with_a();
    auto a = state<A>("A");

    EXPECT_TRUE(machine->push_state(ev(event_t::menu), Any::any_t(1)));
    step();
    EXPECT_THAT(journal, ElementsAre("A.pause", "B.enter(1)"));
    EXPECT_EQ(a->stage(), untyped_state_t::paused);
    EXPECT_EQ(machine->stack_size(), 1u);
    EXPECT_EQ(machine->stacked_state(0), a);

    auto b = state<B>("B");
    // The parameter goes to the state that is resumed: A sees 7 and keeps it as its param(), while
    // B's exit gets none.
    EXPECT_TRUE(machine->pop_state(Any::any_t(7), false));
    step();
    EXPECT_THAT(journal, ElementsAre("A.pause", "B.enter(1)", "B.exit", "A.resume(7)"));
    EXPECT_EQ(a->stage(), untyped_state_t::resumed);
    EXPECT_EQ(*a->param().get_if<int>(), 7);
    EXPECT_EQ(machine->current_state(), a);
    EXPECT_EQ(machine->stack_size(), 0u);
    EXPECT_EQ(b->stage(), untyped_state_t::exited);
    // This local pointer is a strong reference and has to go before expired() can show that the
    // machine released B.
    b.reset();
    EXPECT_TRUE(made["B"].expired()) << "the exited state is released";
}

TEST_F(StateMachineTest, TransitionsByStateTypeThenByEventAlone) {
    machine->register_transition<void, B>(ev(event_t::go), make<B>("B-any"));
    machine->register_transition<A, C>(ev(event_t::go), make<C>("C-from-A"));
    // Without a current state only the wildcard entry is looked at.
    machine->register_transition<void, A>(ev(event_t::back), make<A>("A"));
    EXPECT_TRUE(machine->change_state(ev(event_t::back), {}));
    step();
    EXPECT_THAT(journal, ElementsAre("A.enter"));

    // Both entries for go fit while A is current; the one for A's type wins although the wildcard
    // was registered first.
    EXPECT_TRUE(machine->change_state(ev(event_t::go), {}));
    step();
    EXPECT_THAT(journal, ElementsAre("A.enter", "A.exit", "C-from-A.enter"));

    // C has no entry of its own for go: the wildcard serves.
    EXPECT_TRUE(machine->change_state(ev(event_t::go), {}));
    step();
    EXPECT_EQ(journal.back(), "B-any.enter");

    // Registering the same key again keeps the second factory.
    machine->register_transition<void, C>(ev(event_t::go), make<C>("C-any"));
    EXPECT_TRUE(machine->change_state(ev(event_t::go), {}));
    step();
    EXPECT_EQ(journal.back(), "C-any.enter");
}

TEST_F(StateMachineTest, ErrorsCarryTheirCodesAndTextsAndChangeNothing) {
    machine->register_transition<A, B>(ev(event_t::menu), make<B>("B"));
    machine->register_transition<A, B>(ev(event_t::go), make<B>("B2"));
    // A factory's own exception comes out as code 4 with its text kept; the next one returns null,
    // and the message then names the registered type.
    machine->register_transition<void, C>(ev(event_t::dialog),
                                          [](const Any::any_t&) -> state_ptr_t { throw std::runtime_error("no room"); });
    machine->register_transition<void, C>(ev(event_t::back), [](const Any::any_t&) -> state_ptr_t { return nullptr; });
    start_with_a();

    // The order of the rows matters: the last one leaves a reservation waiting, and the rows
    // before it need none.
    struct row_t {
        std::function<void()> call;
        std::int32_t code;
        std::string text;
    };
    const std::string c_name = type_name(typeid(C));
    const row_t rows[] = {
        {[&] { machine->initialize<A>(make<A>("A2")); }, 1, "It is running and cannot be initialized anymore."},
        {[&] { machine->change_state(ev(event_t::missing), {}); }, 3,
         "Transition information for the pattern is not registered."},
        {[&] { machine->push_state(ev(event_t::dialog), {}); }, 4, "no room"},
        {[&] { machine->change_state(ev(event_t::back), {}); }, 4, "Failed to create '" + c_name + "'."},
        {[&] { machine->pop_state({}, false); }, 5, "The state stack is empty and cannot be returned."},
        {[&] {
             machine->change_state(ev(event_t::menu), {});
             machine->change_state(ev(event_t::go), {});
         },
         2, "It is already in the reservation state."},
    };
    // Each failed call must leave the machine as it was, otherwise the next row would meet a
    // different error.
    for (const auto& row : rows) {
        const auto e = catch_machine_error(row.call);
        EXPECT_EQ(e.code(), row.code) << row.text;
        EXPECT_STREQ(e.what(), row.text.c_str());
    }
    // The expected text above uses type_name too, so this checks separately that the name is a
    // readable one.
    EXPECT_NE(c_name.find("state_n<3>"), std::string::npos) << c_name;

    // The first change of the last row is still the one reserved.
    EXPECT_EQ(machine->pending_state(), state<B>("B"));
    step();
    EXPECT_THAT(journal, ElementsAre("A.exit", "B.enter"));
}

TEST_F(StateMachineTest, ExceptionCopiesShareTheirMessage) {
    const state_machine_exception e(3, "Transition information for the pattern is not registered.");
    const state_machine_exception copy = e;
    EXPECT_EQ(copy.code(), 3);
    // Compares the two pointers, not the characters: a copy must share the message, not duplicate
    // it.
    EXPECT_EQ(copy.what(), e.what());
    const state_machine_exception empty(2, "");
    EXPECT_STREQ(empty.what(), "");
}

TEST_F(StateMachineTest, AChangeFromOnStartIsAppliedInTheSameStep) {
    machine->register_transition<A, B>(ev(event_t::go), make<B>("B"));
    machine->initialize<A>(make<A>("A"));
    // A's on_start runs inside the step, after it was made current.
    machine->register_transition<void, A>(ev(event_t::back), make<A>("unused"));
    auto first = machine->pending_state();
    // A is already current when the action runs, so the entry for A and go is found, and one step
    // carries out both the enter and the change.
    std::dynamic_pointer_cast<A>(first)->start_action = [&] { machine->change_state(ev(event_t::go), Any::any_t(5)); };
    step();
    EXPECT_THAT(journal, ElementsAre("A.enter", "A.exit", "B.enter(5)"));
    EXPECT_FALSE(machine->attached());
}

TEST_F(StateMachineTest, ARequestFromAnExitStageIsRefusedAndLogged) {
    olib_test::log_capture_t log;
    machine->register_transition<A, B>(ev(event_t::go), make<B>("B"));
    // The wildcard makes the request below a valid one, so it can be refused only because an exit
    // is under way.
    machine->register_transition<void, C>(ev(event_t::menu), make<C>("C"));
    start_with_a();
    state<A>("A")->stop_action = [&] {
        EXPECT_EQ(machine->phase(), 2);
        machine->change_state(ev(event_t::menu), {});
    };
    machine->change_state(ev(event_t::go), {});
    step();
    // The exit stage counts as done; B enters all the same.
    EXPECT_THAT(journal, ElementsAre("A.exit", "B.enter"));
    // The whole debug text is compared, so a second log line or any change of wording fails here.
    EXPECT_EQ(log.debug_text(), u"olib\\odlStateMachine(182): error: exit: It cannot be transitioned during exit.\r\n");
}

TEST_F(StateMachineTest, AnUnknownExceptionFromAStageIsLoggedAndSwallowed) {
    olib_test::log_capture_t log;
    machine->initialize<A>(make<A>("A"));
    // An int is no std::exception and has no what(), hence the fixed text "unknown exception" in
    // the log.
    std::dynamic_pointer_cast<A>(machine->pending_state())->start_action = [] { throw 42; };
    step();
    EXPECT_EQ(log.debug_text(), u"olib\\odlStateMachine(184): error: enter: unknown exception.\r\n");
    EXPECT_EQ(machine->current_state()->stage(), untyped_state_t::entered);
}

TEST_F(StateMachineTest, VetoesRefuseWithoutReserving) {
    machine->register_transition<A, B>(ev(event_t::go), make<B>("B"));
    start_with_a();
    auto a = state<A>("A");
    a->refuse_change = true;
    a->refuse_push = true;
    // A veto is an ordinary answer: the call returns false, throws nothing, and leaves the machine
    // detached.
    EXPECT_FALSE(machine->change_state(ev(event_t::go), {}));
    EXPECT_FALSE(machine->push_state(ev(event_t::go), {}));
    EXPECT_FALSE(machine->has_pending());
    EXPECT_FALSE(machine->attached());

    a->refuse_change = false;
    a->refuse_push = false;
    ASSERT_TRUE(machine->push_state(ev(event_t::go), {}));
    step();
    state<B>("B")->refuse_pop = true;
    // Force overrides a waiting reservation but not the state's own veto.
    EXPECT_FALSE(machine->pop_state({}, true));
    EXPECT_FALSE(machine->has_pending());
}

TEST_F(StateMachineTest, AForcedPopReplacesAWaitingReservation) {
    machine->register_transition<A, B>(ev(event_t::menu), make<B>("B"));
    machine->register_transition<B, C>(ev(event_t::go), make<C>("C"));
    start_with_a();
    machine->push_state(ev(event_t::menu), {});
    step();
    journal.clear();

    ASSERT_TRUE(machine->change_state(ev(event_t::go), {}));
    // The refused pop leaves the change to C reserved, so the forced pop below still has something
    // to replace.
    EXPECT_EQ(catch_machine_error([&] { machine->pop_state({}, false); }).code(), 2);
    ASSERT_TRUE(machine->pop_state(Any::any_t(9), true));
    EXPECT_EQ(machine->pending_state(), state<A>("A")) << "a pop's target is the top of the stack";
    // Only the reservation held C, which was made but never entered, so it goes without a stage in
    // the journal.
    EXPECT_TRUE(made["C"].expired()) << "the replaced reservation's state is dropped";
    step();
    EXPECT_THAT(journal, ElementsAre("B.exit", "A.resume(9)"));
}

TEST_F(StateMachineTest, ReleaseListsGoAtTheirStages) {
    machine->register_transition<A, B>(ev(event_t::menu), make<B>("B"));
    machine->register_transition<void, C>(ev(event_t::go), make<C>("C"));
    machine->initialize<A>(make<A>("A"));
    auto a = std::dynamic_pointer_cast<A>(machine->pending_state());

    // Handed over at enter: released right after on_start.
    auto at_enter = std::make_shared<int>(1);
    std::weak_ptr<int> at_enter_seen = at_enter;
    // The pause list is also collected at the enter, so an object put there beforehand lasts
    // through on_start and is gone after the step.
    a->hand_on_pause.push_back(std::move(at_enter));
    bool alive_in_on_start = false;
    a->start_action = [&] { alive_in_on_start = !at_enter_seen.expired(); };
    step();
    EXPECT_TRUE(alive_in_on_start);
    EXPECT_TRUE(at_enter_seen.expired());
    // on_start runs again when A is resumed further down; without this the first action would run
    // a second time.
    a->start_action = nullptr;

    // Handed over for pause: gone when paused; for exit: kept until the exit.
    auto for_pause = std::make_shared<int>(2);
    auto for_exit = std::make_shared<int>(3);
    std::weak_ptr<int> for_pause_seen = for_pause, for_exit_seen = for_exit;
    a->hand_on_pause.push_back(std::move(for_pause));
    machine->push_state(ev(event_t::menu), {});
    step();
    EXPECT_TRUE(for_pause_seen.expired());

    machine->pop_state({}, false);
    step();
    // The test still holds A through a, so this object can go only by way of the exit's release
    // list, not because A itself was destroyed.
    a->hand_on_exit.push_back(std::move(for_exit));
    EXPECT_FALSE(for_exit_seen.expired());
    machine->change_state(ev(event_t::go), {});
    step();
    EXPECT_TRUE(for_exit_seen.expired());
}

TEST_F(StateMachineTest, ShutdownDropsEverythingWithoutStagesAndTellsObserversOnce) {
    machine->register_transition<A, B>(ev(event_t::menu), make<B>("B"));
    auto owner = std::make_shared<int>(0);
    int told = 0;
    // Only compared, not dereferenced: the state it points to may be gone by the time of the
    // check.
    typed_state_t* told_state = nullptr;
    machine->add_observer(
        [&](std::weak_ptr<bridge_t>& entity, typed_state_t* s) {
            ++told;
            told_state = s;
            EXPECT_EQ(entity.lock(), bridge);
        },
        owner);

    // No current state: nothing to tell.
    machine->shutdown(false);
    EXPECT_EQ(told, 0);

    // A machine that was shut down refuses further requests, so the second half needs a new one.
    machine = pre_shared::make_shared<machine_t>(bridge);
    machine->register_transition<A, B>(ev(event_t::menu), make<B>("B"));
    machine->add_observer([&](std::weak_ptr<bridge_t>&, typed_state_t* s) { ++told, told_state = s; }, owner);
    start_with_a();
    // Observers are told of A's enter and of B's enter after the push; the shutdown tells them
    // once more, with null because no state is current.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(told_state, state<A>("A").get());
    machine->push_state(ev(event_t::menu), {});
    step();
    EXPECT_EQ(told, 2);

    machine->shutdown(false);
    EXPECT_EQ(told, 3);
    EXPECT_EQ(told_state, nullptr);
    // The two entries are A.pause and B.enter from the push; an exit stage would have added a
    // third.
    EXPECT_TRUE(journal.size() == 2) << "no stage runs in a shutdown";
    EXPECT_TRUE(made["A"].expired());
    EXPECT_TRUE(made["B"].expired());
    EXPECT_TRUE(machine->exiting());
    // After a shutdown the requests return false and do not throw, even the pop, whose stack is
    // empty.
    EXPECT_FALSE(machine->change_state(ev(event_t::menu), {}));
    EXPECT_FALSE(machine->push_state(ev(event_t::menu), {}));
    EXPECT_FALSE(machine->pop_state({}, true));
}

// A screen that ends the whole mode from above its roots lets the paused
// states go first: no stage runs for them, the current state and the
// machine stay, and a change then runs as usual.
TEST_F(StateMachineTest, ReleasingTheStackedStatesRunsNoStageAndKeepsTheCurrentOne) {
    machine->register_transition<A, B>(ev(event_t::menu), make<B>("B"));
    machine->register_transition<B, C>(ev(event_t::dialog), make<C>("C"));
    // Keyed by C's type, so the change at the end also shows that C is still the current state
    // after the release.
    machine->register_transition<C, A>(ev(event_t::back), make<A>("A2"));
    start_with_a();
    machine->push_state(ev(event_t::menu), {});
    step();
    machine->push_state(ev(event_t::dialog), {});
    step();
    ASSERT_EQ(machine->stack_size(), 2u);
    journal.clear();

    machine->release_stacked_states();
    EXPECT_EQ(machine->stack_size(), 0u);
    EXPECT_TRUE(made["A"].expired());
    EXPECT_TRUE(made["B"].expired());
    EXPECT_EQ(machine->current_state(), state<C>("C"));
    EXPECT_TRUE(journal.empty()) << "no stage runs for the released states";

    EXPECT_TRUE(machine->change_state(ev(event_t::back), {}));
    step();
    // A and B were let go without an exit, so C's is the only one in the journal.
    EXPECT_THAT(journal, ElementsAre("C.exit", "A2.enter"));
    EXPECT_EQ(machine->stack_size(), 0u);
}

TEST_F(StateMachineTest, ObserversWhoseOwnerIsGoneAreErased) {
    auto kept = std::make_shared<int>(0);
    auto dropped = std::make_shared<int>(0);
    int kept_calls = 0, dropped_calls = 0;
    // Added before the observer that stays, so erasing this entry must not make the walk skip the
    // next one.
    machine->add_observer([&](auto&, auto*) { ++dropped_calls; }, dropped);
    machine->add_observer([&](auto&, auto*) { ++kept_calls; }, kept);
    dropped.reset();
    start_with_a();
    EXPECT_EQ(dropped_calls, 0);
    EXPECT_EQ(kept_calls, 1);
    EXPECT_EQ(machine->observer_count(), 1u);
}

TEST_F(StateMachineTest, AStepFromInsideAStepIsIgnored) {
    machine->initialize<A>(make<A>("A"));
    std::dynamic_pointer_cast<A>(machine->pending_state())->start_action = [&] {
        machine->register_transition<void, B>(ev(event_t::go), make<B>("B"));
        // Reserves B while A's enter stage is still running. If the nested advance applied it, A
        // would exit inside its own on_start; the outer step applies it once that returns.
        machine->change_state(ev(event_t::go), {});
        inputter::state_t s;
        machine->advance(s);  // re-entered: does nothing now
        EXPECT_THAT(journal, ElementsAre("A.enter"));
    };
    step();
    EXPECT_THAT(journal, ElementsAre("A.enter", "A.exit", "B.enter"));
}

}  // namespace
