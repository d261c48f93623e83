/*
 * Checks how battle states are built by make_state and by the machine's transitions. Two small
 * states look at construction from within: one records whether its own pointer already works, the
 * other throws. The tests then drive the machine of the shared fixture: enter puts it in a
 * starting state, change_state builds the next one as pending, and step takes it over. The last
 * test parks an object in the release bin before a state is built, and reads from its lifetime
 * whether the building emptied the current holding list.
 */
#include "battle/flow/state_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_states.h"
#include "battle_machine_fixture.h"
#include "data/unit_registry.h"
#include "ui/screens/ui_states.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;
using battle_test::battle_machine_test_t;
using StateMachine::internal::state_ptr_t;

// A state that looks at itself while it is being built, and one that
// throws from its constructor after its bases are built.
struct probe_state_t : UI::base_state_t {
    probe_state_t(const std::shared_ptr<probe_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                  const Any::any_t& argument)
        : UI::base_state_t(self, std::move(context), argument) {
        // Compares addresses only: self must already point at the object whose constructor is
        // still running, before make_state has returned.
        self_in_constructor = self.get() == this;
        shared_in_constructor = shared_from_this().get() == this;
    }
    bool self_in_constructor = false;
    bool shared_in_constructor = false;
};

// When a constructor throws, C++ runs the destructors of the finished bases but not the class's
// own, so destroyed must stay 0. The counter is static and outlives a test, which is why the test
// sets it back first.
struct throwing_state_t : UI::base_state_t {
    static inline int destroyed = 0;
    throwing_state_t(const std::shared_ptr<throwing_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                     const Any::any_t& argument)
        : UI::base_state_t(self, std::move(context), argument) {
        throw std::runtime_error("refused");
    }
    ~throwing_state_t() override { ++destroyed; }
};

class BattleStateFactory : public battle_machine_test_t {
protected:
    std::size_t live_states() const {
        std::size_t n = 0;
        // The core's list may still hold entries of states that are gone, so expired ones count as
        // 0 and its plain size would be too high.
        for (const auto& state : core->live_states()) n += state.expired() ? 0 : 1;
        return n;
    }
};

TEST_F(BattleStateFactory, AStateReachesItselfWhileBuiltAndAfterwards) {
    std::shared_ptr<probe_state_t> state = make_state<probe_state_t>(bridge, Any::any_t(7));
    EXPECT_TRUE(state->self_in_constructor);
    EXPECT_TRUE(state->shared_in_constructor);
    EXPECT_EQ(state->shared_from_this(), state);
    ASSERT_NE(state->param().get_if<int>(), nullptr);
    EXPECT_EQ(*state->param().get_if<int>(), 7);

    // The weak self pointer does not keep the state alive.
    const auto weak = state->weak_from_this();
    // This must be the last owner: if make_state or the core kept a strong pointer, the weak one
    // would not expire.
    state.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(BattleStateFactory, AThrowingConstructorLeavesNothing) {
    throwing_state_t::destroyed = 0;
    const std::size_t before = live_states();
    EXPECT_THROW(make_state<throwing_state_t>(bridge, Any::any_t()), std::runtime_error);
    EXPECT_EQ(throwing_state_t::destroyed, 0);
    EXPECT_EQ(live_states(), before);

    // Through a transition: the change fails and nothing is reserved.
    enter<begin_both_turn_state_t>(make_round_parameter());
    // The builder runs inside change_state, so the exception reaches the caller of change_state
    // and leaves no pending state for the later step to enter.
    machine->register_transition<void, throwing_state_t>(
        900, [this](const Any::any_t& a) -> state_ptr_t { return make_state<throwing_state_t>(machine->entity(), a); });
    const state_ptr_t current = machine->current_state();
    EXPECT_THROW(machine->change_state(900, Any::any_t()), std::runtime_error);
    EXPECT_FALSE(machine->has_pending());
    step();
    EXPECT_EQ(machine->current_state(), current);
    EXPECT_EQ(throwing_state_t::destroyed, 0);
}

TEST_F(BattleStateFactory, EachTransitionBuildsAFreshState) {
    enter<begin_both_turn_state_t>(make_round_parameter());
    machine->change_state(103, make_event_argument(input_info::device::key, Any::any_t(1)));
    // Holding the first state keeps its memory in use, so the second cannot land on the same
    // address and the comparison of the two pointers means something.
    const state_ptr_t first = machine->pending_state();
    // Each state entered stays: what it asks for on entry is refused.
    const auto step_held = [this] {
        machine->frozen = true;
        step();
        machine->frozen = false;
    };
    step_held();
    // Event 104 leads out of the state that 103 entered, so that 103 can be raised a second time
    // with another argument.
    machine->change_state(104, make_round_parameter());
    step_held();
    machine->change_state(103, make_event_argument(input_info::device::pad, Any::any_t(2)));
    const state_ptr_t second = machine->pending_state();

    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(typeid(*second), typeid(flow_control_state_t));
    EXPECT_EQ(UI::param_device(first->param()), 1);
    EXPECT_EQ(UI::param_device(second->param()), 2);
}

// The four states that advance the holding lists, and one that does not.
TEST_F(BattleStateFactory, BuildingAStepStateEmptiesTheCurrentHoldingList) {
    using T = BattleStateFactory;
    constexpr int start = -1;  // the machine's start instead of an event
    const struct {
        const char* name;
        std::function<void(T&)> prepare;
        int event;
        bool advances;
    } cases[] = {
        {"begin battle", [](T&) {}, start, true},
        {"flow control", [](T& t) { t.enter<begin_both_turn_state_t>(make_round_parameter()); }, 103, true},
        {"enemy turn", [](T& t) { t.enter<begin_both_turn_state_t>(make_round_parameter()); }, 106, true},
        {"end battle", [](T& t) { t.enter<begin_both_turn_state_t>(make_round_parameter()); }, 109, true},
        {"end turn", [](T& t) { t.enter<begin_both_turn_state_t>(make_round_parameter()); }, 107, false},
    };
    for (const auto& c : cases) {
        new_machine();
        c.prepare(*this);
        auto parked = std::make_shared<int>(5);
        // The bin gets the only strong pointer, so the weak one expires exactly when the bin lets
        // the object go.
        const std::weak_ptr<int> watch = parked;
        Data::defer_release(std::move(parked));
        // Only the difference counts, as the counter runs on from case to case: 1 for a state that
        // advances the lists, 0 for the end of a turn.
        const std::uint32_t counter = Data::release_bin_counter();
        if (c.event == start)
            initialize_battle_machine(*machine);
        else
            // A turn end needs its turn.
            machine->change_state(static_cast<unsigned int>(c.event),
                                  c.event == 107 ? make_round_parameter() : Any::any_t());
        EXPECT_EQ(watch.expired(), c.advances) << c.name;
        EXPECT_EQ(Data::release_bin_counter() - counter, c.advances ? 1u : 0u) << c.name;
        // The end turn case leaves its object parked, so the bin is emptied here to keep it out of
        // whatever runs next.
        Data::empty_the_trash();
    }
}

}  // namespace
