/*
 * Tests the bridge that ties screens to a running core, together with its helpers for state names
 * and offset matrices. Attaching gives the bridge its owner and observables, puts it on a
 * process-wide stack and, if there is a state machine, hooks a debug line to it. The line is
 * rewritten when the machine changes state, which the tests bring about by advancing the core one
 * step. Most links are weak, so much of the testing is about what ends with a bridge and what is
 * dropped at the next change. Dead stack entries go when current_bridge is asked, so every fixture
 * test has to let its bridges go.
 */
#include "ui/bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "olib/scene_fixture.h"
#include "ui/observables.h"
#include "ui/screens/offset_matrix.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

using namespace orvik::UI;
using orvik::shared_wstring_t;
using ui_test::test_bridge_t;

// Screens of the camp, named as the game names its states (names of their
// own: the real camp screens live in the same namespace).
namespace orvik::Camp {

// The states have no behaviour of their own. Their type names are the test data: the debug line is
// made from them, so renaming one changes the texts expected below, as rest_menu_state_t is shown
// as "rest_menu".
class rest_menu_state_t : public screen_state_t {
public:
    rest_menu_state_t(const std::shared_ptr<rest_menu_state_t>& self, std::weak_ptr<bridge_i> bridge,
                      const Any::any_t& param)
        : screen_state_t(self, std::move(bridge), param) {}
};

class pick_unit_state_t : public screen_state_t {
public:
    pick_unit_state_t(const std::shared_ptr<pick_unit_state_t>& self,
                              std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
        : screen_state_t(self, std::move(bridge), param) {}
};

class pick_slot_state_t : public screen_state_t {
public:
    pick_slot_state_t(const std::shared_ptr<pick_slot_state_t>& self, std::weak_ptr<bridge_i> bridge,
                       const Any::any_t& param)
        : screen_state_t(self, std::move(bridge), param) {}
};

}  // namespace orvik::Camp

namespace {

using orvik::Camp::rest_menu_state_t;
using orvik::Camp::pick_unit_state_t;
using orvik::Camp::pick_slot_state_t;

// The two values only need to differ, as each one names a single transition in these tests.
constexpr EVENT event_equip = EVENT {7};
constexpr EVENT event_slot = EVENT {8};

// A running core for the bridges to attach to. Each test leaves the bridge
// stack empty: every bridge it made is gone and current_bridge has dropped
// their entries.
class BridgeTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
    }
    void TearDown() override {
        // Has to come before the size check, since asking for the current bridge is what removes
        // the dead entries.
        EXPECT_EQ(current_bridge(), nullptr);
        EXPECT_EQ(bridge_stack_size(), 0u);
        // The machine is let go before the core that advanced it.
        machine.reset();
        core.reset();
        scene_test_t::TearDown();
    }

    // Makes a bridge attached to the fixture's core. The machine is kept by the fixture and knows
    // the bridge only weakly, so a test can end the bridge while its machine runs on. The prefix
    // may be null.
    std::shared_ptr<test_bridge_t> make_attached(const char* prefix, bool with_machine) {
        auto bridge = orvik::pre_shared::make_shared<test_bridge_t>();
        if (with_machine) machine = orvik::pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, prefix);
        return bridge;
    }

    template <typename S>
    orvik::StateMachine::internal::factory_t factory(const std::shared_ptr<bridge_i>& bridge) {
        // The machine stores the factory, so a strong pointer here would keep the bridge alive
        // after a test has reset it.
        std::weak_ptr<bridge_i> weak = bridge;
        return [weak](const orvik::Any::any_t& param) -> orvik::StateMachine::internal::state_ptr_t {
            return orvik::pre_shared::make_shared<S>(weak, param);
        };
    }

    // Advances the core once, which is when a started, pushed or popped state shows up in the
    // debug line.
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        core->advancers().walk_sorted(s);
    }

    // Needs a bridge that was attached with a machine; without one there is no debug line to read.
    std::u16string line(const std::shared_ptr<bridge_i>& bridge) {
        return std::u16string(bridge->debug_line()->text.view());
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<screen_machine_t> machine;
};

TEST_F(BridgeTest, BaseOperationsAnswerTheirDefaultsForEveryKey) {
    auto bridge = make_attached("Camp", false);
    bridge_i& base = *bridge;
    // Naming bridge_i in the call bypasses virtual dispatch, so the base version runs even where
    // the test bridge overrides it.
    EXPECT_EQ(base.bridge_i::entry_argument(), 0);
    // The base setters publish nothing, whatever the key: the bridge's empty
    // observables (what an absent key observes) stay silent.
    int heard = 0;
    // The tokens are named so that they live until the test ends; the silence must not come from a
    // subscription that was already over.
    const auto value_token = base.empty_value().subscribe([&](const std::int32_t&) { ++heard; }, {});
    const auto pair_token = base.empty_pair().subscribe([&](const value_pair_t&) { ++heard; }, {});
    for (const gameid::UNIT_ID key : {0u, 1u, 256u, 0xFFFFFFu, 0x30000001u, 0x35000000u}) {
        SCOPED_TRACE(key);
        base.bridge_i::call_script(5);
        base.bridge_i::set_observed_value(key, 9);
        base.bridge_i::set_first_pair(key, 1, 2);
        base.bridge_i::set_second_pair(key, 3, 4);
        base.bridge_i::set_observed_pair(key, 1, 5, 6);
    }
    EXPECT_EQ(heard, 0);
    // The two iterators are equal, so a loop over the passives runs zero times.
    const auto [first, last] = bridge_i::empty_passives();
    EXPECT_EQ(first, last);
    bridge.reset();
}

TEST_F(BridgeTest, EmptyObservablesBelongToTheirBridgeAndEndWithIt) {
    auto bridge = make_attached(nullptr, false);
    auto other = make_attached(nullptr, false);
    EXPECT_NE(&bridge->empty_value(), &other->empty_value());
    EXPECT_NE(&bridge->empty_pair(), &other->empty_pair());

    // What a subscription captures is let go with the bridge, and its
    // completion observers hear once that it is gone.
    auto captured = std::make_shared<int>(0);
    std::vector<bool> value_ends;
    std::vector<bool> pair_ends;
    const auto value_token = bridge->empty_value().subscribe([captured](const std::int32_t&) {},
                                                             [&](const bool& last) { value_ends.push_back(last); });
    const auto pair_token = bridge->empty_pair().subscribe([captured](const value_pair_t&) {},
                                                           [&](const bool& last) { pair_ends.push_back(last); });
    // One reference is the local variable and each of the two subscriptions holds one more.
    EXPECT_EQ(captured.use_count(), 3);
    bridge.reset();
    // The tokens are still held here, so it is the end of the bridge, and not of a token, that let
    // the captures go.
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_EQ(value_ends, std::vector<bool> {true});
    EXPECT_EQ(pair_ends, std::vector<bool> {true});
    other.reset();
}

TEST_F(BridgeTest, ConstructorMakesOnlyTheSoundPlayer) {
    auto bridge = orvik::pre_shared::make_shared<test_bridge_t>();
    ASSERT_NE(bridge->sound_player(), nullptr);
    // The declared type is an interface, so the cast checks which player the constructor made.
    EXPECT_NE(dynamic_cast<sound_effect_t*>(bridge->sound_player().get()), nullptr);
    EXPECT_EQ(bridge->observables(), nullptr);
    EXPECT_EQ(bridge->machine(), nullptr);
    EXPECT_EQ(bridge->debug_line(), nullptr);
    EXPECT_TRUE(bridge->owner().expired());
    EXPECT_EQ(current_bridge(), nullptr);  // not on the stack before attach
    // Another bridge has another player.
    auto other = orvik::pre_shared::make_shared<test_bridge_t>();
    EXPECT_NE(other->sound_player(), bridge->sound_player());
}

TEST_F(BridgeTest, AttachWithoutMachineSetsTheFieldsButNoLine) {
    auto bridge = make_attached("Camp", false);
    EXPECT_EQ(bridge->owner().lock(), std::static_pointer_cast<orvik::core::core_t>(core));
    ASSERT_NE(bridge->observables(), nullptr);
    EXPECT_TRUE(bridge->observables()->is_enabled());
    EXPECT_EQ(bridge->machine(), nullptr);
    EXPECT_EQ(bridge->debug_line(), nullptr);
    // Without a line nothing may be left with the overlay either, not even a dead entry.
    EXPECT_TRUE(core->debug_overlay()->text_display->suppliers.empty());
    EXPECT_EQ(current_bridge(), bridge.get());
    bridge.reset();
}

TEST_F(BridgeTest, StackGivesTheNewestLiveBridge) {
    auto first = make_attached(nullptr, false);
    auto second = make_attached(nullptr, false);
    EXPECT_EQ(current_bridge(), second.get());
    EXPECT_EQ(bridge_stack_size(), 2u);
    second.reset();
    // Asking drops the ended second bridge from the stack and finds the first. The size is read
    // afterwards, so it counts only what is left.
    EXPECT_EQ(current_bridge(), first.get());
    EXPECT_EQ(bridge_stack_size(), 1u);
    first.reset();
    EXPECT_EQ(current_bridge(), nullptr);
    EXPECT_EQ(bridge_stack_size(), 0u);
}

TEST_F(BridgeTest, AttachDropsDeadEntriesFromTheEndOnly) {
    auto bottom = make_attached(nullptr, false);
    auto middle = make_attached(nullptr, false);
    auto top = make_attached(nullptr, false);
    // Two dead entries now stand above the live bottom one, and nobody has asked for the current
    // bridge, so they are still on the stack.
    middle.reset();
    top.reset();
    // Attaching removes the dead entries from the end until it meets a live one, here top and then
    // middle, and pushes itself: bottom and fresh make 2.
    auto fresh = make_attached(nullptr, false);
    EXPECT_EQ(bridge_stack_size(), 2u);
    EXPECT_EQ(current_bridge(), fresh.get());
    fresh.reset();
    bottom.reset();
    EXPECT_EQ(current_bridge(), nullptr);
}

TEST_F(BridgeTest, AttachOfAnUnownedBridgeThrowsBeforeItIsPushed) {
    // Built with an empty self pointer, so there is no shared owner from which the stack entry
    // could be made.
    test_bridge_t unowned {std::shared_ptr<test_bridge_t>()};
    EXPECT_THROW(unowned.attach(*core, nullptr, "Camp"), std::bad_weak_ptr);
    // Steps before the push have happened.
    EXPECT_NE(unowned.observables(), nullptr);
    // The core was already recorded as the owner when the push failed; only the stack stays
    // untouched.
    EXPECT_FALSE(unowned.owner().expired());
    EXPECT_EQ(bridge_stack_size(), 0u);
    EXPECT_EQ(current_bridge(), nullptr);
}

TEST_F(BridgeTest, DebugLineNamesTheStatesNearestFirst) {
    auto bridge = make_attached("Camp", true);
    ASSERT_NE(bridge->debug_line(), nullptr);
    EXPECT_EQ(machine->observer_count(), 1u);
    const auto& suppliers = core->debug_overlay()->text_display->suppliers;
    ASSERT_EQ(suppliers.size(), 1u);
    // The overlay holds its suppliers weakly, so the bridge remains the one that keeps the line
    // alive.
    EXPECT_EQ(suppliers[0].lock(), bridge->debug_line());
    EXPECT_EQ(bridge->debug_line()->line(0), nullptr);  // empty until a state runs

    // A transition joins a source state, an event and a target state, so event_equip leads on from
    // the rest menu only.
    machine->register_transition<rest_menu_state_t, pick_unit_state_t>(
        event_equip, factory<pick_unit_state_t>(bridge));
    machine->register_transition<pick_unit_state_t, pick_slot_state_t>(
        event_slot, factory<pick_slot_state_t>(bridge));
    machine->initialize<rest_menu_state_t>(factory<rest_menu_state_t>(bridge));
    step();
    EXPECT_EQ(line(bridge), u"rest_menu");
    // The return value says that a transition was found; the line is read after the step that
    // follows.
    ASSERT_TRUE(machine->push_state(event_equip, {}));
    step();
    EXPECT_EQ(line(bridge), u"pick_unit < rest_menu");
    ASSERT_TRUE(machine->push_state(event_slot, {}));
    step();
    EXPECT_EQ(line(bridge), u"pick_slot < pick_unit < rest_menu");
    // Going back uncovers the state below, so the line loses its first name and keeps the rest.
    ASSERT_TRUE(machine->pop_state({}, false));
    step();
    EXPECT_EQ(line(bridge), u"pick_unit < rest_menu");

    // The line lives with the bridge; at the next change the hook is
    // dropped without running.
    std::weak_ptr<orvik::debug_overlay::single_supplier_t> weak_line = bridge->debug_line();
    bridge.reset();
    EXPECT_TRUE(weak_line.expired());
    // The hook is not removed when the bridge ends. It takes this change for the machine to notice
    // that the line is gone and drop it, which brings the count to 0.
    ASSERT_TRUE(machine->pop_state({}, false));
    step();
    EXPECT_EQ(machine->observer_count(), 0u);
    machine->shutdown(false);
}

TEST_F(BridgeTest, ShutDownMachineEmptiesTheLine) {
    auto bridge = make_attached("Camp", true);
    machine->initialize<rest_menu_state_t>(factory<rest_menu_state_t>(bridge));
    step();
    EXPECT_EQ(line(bridge), u"rest_menu");
    machine->shutdown(false);
    // The shutdown itself empties the text; unlike after a push or a pop, no step is needed.
    EXPECT_TRUE(bridge->debug_line()->text.empty());
    EXPECT_EQ(bridge->debug_line()->line(0), nullptr);
    bridge.reset();
}

TEST_F(BridgeTest, AnotherAttachReplacesTheLineAndItsHookKeepsItsMachine) {
    auto bridge = orvik::pre_shared::make_shared<test_bridge_t>();
    auto first = orvik::pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
    bridge->attach(*core, first, "Camp");
    // A strong pointer: it keeps the replaced line alive, and so its hook on the first machine
    // too.
    const auto first_line = bridge->debug_line();

    // A second machine: the first line, held here, still names the states
    // of the first machine, not of the machine the bridge now has.
    auto second = orvik::pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
    bridge->attach(*core, second, "Camp");
    EXPECT_NE(bridge->debug_line(), first_line);
    EXPECT_EQ(bridge->machine(), second);
    first->register_transition<rest_menu_state_t, pick_unit_state_t>(
        event_equip, factory<pick_unit_state_t>(bridge));
    // Only the first machine is started here, so whatever appears in a line has to come from it.
    first->initialize<rest_menu_state_t>(factory<rest_menu_state_t>(bridge));
    step();
    ASSERT_TRUE(first->push_state(event_equip, {}));
    step();
    EXPECT_EQ(std::u16string(first_line->text.view()), u"pick_unit < rest_menu");
    // The bridge's present line belongs to the second machine, which has not started yet.
    EXPECT_TRUE(bridge->debug_line()->text.empty());

    // Without a machine the line goes; the second machine's hook with it.
    std::weak_ptr<orvik::debug_overlay::single_supplier_t> second_line = bridge->debug_line();
    // Attaching again without a machine is allowed. Nobody but the bridge held the second line, so
    // it ends here.
    bridge->attach(*core, nullptr, "Camp");
    EXPECT_EQ(bridge->debug_line(), nullptr);
    EXPECT_TRUE(second_line.expired());
    // Starts the second machine to give it a change, at which the hook of the ended line is
    // dropped.
    second->initialize<rest_menu_state_t>(factory<rest_menu_state_t>(bridge));
    step();
    EXPECT_EQ(second->observer_count(), 0u);

    first->shutdown(true);
    second->shutdown(true);
    bridge.reset();
    EXPECT_EQ(current_bridge(), nullptr);
}

TEST_F(BridgeTest, DeadBridgeLeavesTheLineUnshortened) {
    auto bridge = make_attached("Camp", true);
    // Held here so that the line outlives its bridge and its hook still has something to write to.
    auto line_holder = bridge->debug_line();
    machine->initialize<rest_menu_state_t>(factory<rest_menu_state_t>(bridge));
    // The bridge ends between the start and the first step, so the hook runs without it. The names
    // are shortened with the bridge's help, so the full type name appears instead.
    bridge.reset();
    EXPECT_EQ(current_bridge(), nullptr);
    step();
    EXPECT_EQ(std::u16string(line_holder->text.view()), u"orvik::Camp::rest_menu_state_t");
    machine->shutdown(false);
}

TEST(TestBridge, DeferredCallsRunWhileTheirTokenLives) {
    auto bridge = orvik::pre_shared::make_shared<test_bridge_t>();
    std::vector<int> ran;
    std::shared_ptr<void> second;
    std::shared_ptr<void> added;
    // The first call ends the second's token: the second must not run.
    const auto first = bridge->add_deferred_call([&] {
        // In the first drain this call ends the second one's token before its turn and adds a
        // third call. In the next drain it runs again, as its own token still lives.
        ran.push_back(1);
        second.reset();
        // The check keeps the second drain from adding the call once more.
        if (!added) added = bridge->add_deferred_call([&] { ran.push_back(3); });
    });
    second = bridge->add_deferred_call([&] { ran.push_back(2); });
    // An empty call still gives a token, so callers need no special case, but it is not stored.
    const auto none = bridge->add_deferred_call({});
    EXPECT_NE(none, nullptr);
    bridge->run_deferred_calls();
    EXPECT_EQ(ran, (std::vector<int> {1}));  // the added call waits for the next drain
    // What remains is the first call and the added one; the second went with its token.
    EXPECT_EQ(bridge->deferred.size(), 2u);
    bridge->run_deferred_calls();
    // The earlier 1 is still in the vector; this drain adds another 1 and then the 3 that had been
    // waiting.
    EXPECT_EQ(ran, (std::vector<int> {1, 1, 3}));
}

// The pattern matches whatever should vanish from a type name: the class or struct word, the outer
// namespace, the prefix if there is one, and the _state_t ending. Replacing the matches with
// nothing leaves the short name, so orvik::Camp::shop_state_t without a matching prefix becomes
// Camp::shop.
TEST(BridgePattern, ShortensNamesAndTakesThePrefixLiterally) {
    struct case_t {
        const char* prefix;
        const char* name;
        const char* shortened;
    };
    const case_t cases[] = {
        {nullptr, "orvik::Camp::camp_menu_state_t", "Camp::camp_menu"},
        {"Camp", "orvik::Camp::camp_menu_state_t", "camp_menu"},
        {"Battle", "class orvik :: Battle :: show_map_state_t", "show_map"},
        {"Battle", "struct orvik::Camp::shop_state_t", "Camp::shop"},
        // Pattern characters in the prefix are literal: no error, and they
        // do not widen the match.
        {"C.mp", "orvik::Camp::camp_menu_state_t", "Camp::camp_menu"},
        {"C.mp", "orvik::C.mp::camp_menu_state_t", "camp_menu"},
        {"a(b", "orvik::a(b::x_state_t", "x"},
        {"[x]+|", "orvik::Camp::camp_menu_state_t", "Camp::camp_menu"},
        {"[x]+|", "orvik::[x]+|::y_state_t", "y"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.prefix ? c.prefix : "(none)") + " " + c.name);
        // An unescaped "a(b" would make this constructor throw, and an unescaped "C.mp" would
        // match Camp and wrongly remove it.
        const std::regex pattern(state_name_pattern(c.prefix), std::regex::ECMAScript);
        EXPECT_EQ(std::regex_replace(std::string(c.name), pattern, ""), c.shortened);
    }
    // A prefix that does not fit into the pattern's buffer is left out
    // rather than cut.
    const std::string long_prefix(600, '.');
    // The result has to equal the pattern for no prefix at all. A cut prefix could end in the
    // middle of an escape and give a broken pattern.
    EXPECT_EQ(state_name_pattern(long_prefix.c_str()), state_name_pattern(nullptr));
}

TEST(OffsetMatrix, ZeroIsTheSharedIdentityOtherOffsetsTranslate) {
    // Zero offsets return the shared identity object itself, so comparing the pointers is enough
    // to recognise them.
    EXPECT_EQ(make_offset_matrix(0.0f, 0.0f), orvik::transform::identity());
    const auto m = make_offset_matrix(582.0f, 38.0f);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, orvik::transform::identity());
    // The matrix type may ask for more alignment than plain heap memory gives, so the address
    // itself is checked.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.get()) % alignof(platform::math::matrix_t), 0u);
    EXPECT_EQ(*m, platform::math::translation(582.0f, 38.0f, 0.0f));
    // The offsets are added to x and y: 10 + 582 is 592 and 20 + 38 is 58, while z stays 5.
    const auto p = platform::math::transform_coord({10.0f, 20.0f, 5.0f}, *m);
    EXPECT_FLOAT_EQ(p.x, 592.0f);
    EXPECT_FLOAT_EQ(p.y, 58.0f);
    EXPECT_FLOAT_EQ(p.z, 5.0f);
    // A new matrix each time: a caller may keep it.
    EXPECT_NE(make_offset_matrix(582.0f, 38.0f), m);
}

}  // namespace
