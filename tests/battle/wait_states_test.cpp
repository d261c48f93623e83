// The states laid over the battle: the timed wait, the closing messages and
// the scenario call, driven through the battle's machine; the batch cuts of
// the closing messages and the calls that raise the states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/wait_states.h"
#include "battle/hud/karma_state.h"
#include "battle/hud/karma_viewers.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "battle/hud/show_messages.h"
#include "battle/logic/karuma.h"
#include "battle/presentation/motion_states.h"
#include "battle_data/record_fixture.h"
#include "battle_machine_fixture.h"
#include "common/service_fakes.h"
#include "files/bt_config.h"
#include "olib/input_info.h"
#include "olib/log_capture.h"
#include "olib/shell_services.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "ui/sound_effect.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;
using battle_test::battle_machine_test_t;
using StateMachine::internal::state_ptr_t;
using device_t = input_info::device;

// The length is counted without the terminator, so line(u"one") makes a text of three characters.
UI::message_line_t line(const char16_t* text, std::uint8_t flag = 0) {
    return {shared_wstring_t::from_chars(text, static_cast<std::int32_t>(std::char_traits<char16_t>::length(text))),
            flag};
}

// Shared ground for the state tests. A test pushes a state over a turn state, calls its advance or
// dispatches input by hand, then lets settle carry out the reserved change. Keeping these steps
// apart lets a test see a reservation before the machine acts on it.
class WaitStates : public battle_machine_test_t {
public:
    void SetUp() override {
        battle_machine_test_t::SetUp();
        // The input devices are global, so they are cleared before and after each test; a key left
        // down would otherwise reach the next one.
        clear_input();
    }
    void TearDown() override {
        clear_input();
        battle_machine_test_t::TearDown();
    }

    // The previous step's input is cleared along with the current one. A press is a button down
    // now and up before, so a stale previous value would hide a press that a test sets.
    static void clear_input() {
        DIApplication.mouse = {};
        DIApplication.previous_mouse = {};
        std::memset(DIApplication.keys, 0, sizeof DIApplication.keys);
        std::memset(DIApplication.previous_keys, 0, sizeof DIApplication.previous_keys);
        DIApplication.pad = {};
        DIApplication.previous_pad = {};
    }

    // A turn state at the bottom with the state of the event pushed over it.
    template <typename T>
    std::shared_ptr<T> push_over_turn(unsigned int event, const Any::any_t& argument) {
        // Kept in the fixture because resumed_device later compares the machine's top state with
        // it.
        bottom = enter<compute_enemy_state_t>();
        return push<T>(event, argument);
    }
    template <typename T = wait_state_t>
    std::shared_ptr<T> push(unsigned int event, const Any::any_t& argument) {
        machine->push_state(event, argument);
        settle();
        // Null when the state on top after settling is of another type, for example when the
        // pushed state has already given way to the one below.
        return std::dynamic_pointer_cast<T>(machine->current_state());
    }

    // A step of the machine in which time does not run: it carries out a
    // reservation and leaves the states' countdowns alone.
    void settle() {
        inputter::state_t s;
        s.elapsed = core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }

    // One step of the given length for the state's advancer node.
    static inputter::state_t step_state(double seconds, bool running = true, bool top = true) {
        inputter::state_t s;
        s.elapsed = seconds;
        s.running = running;
        s.top = top;
        return s;
    }

    // The step's input handed to the core's inputter nodes.
    inputter::state_t dispatch() {
        inputter::state_t s;
        s.running = true;
        s.input_accepted = true;
        input_info::dispatch_input(core->inputters(), s);
        return s;
    }

    // The device the state below resumed with (it pops at the next step).
    std::optional<device_t> resumed_device() {
        // This settle carries out the pending pop, so callers check has_pending first. No value
        // comes back if another state is on top or if the turn state's parameter is not a device.
        settle();
        if (machine->current_state() != bottom) return std::nullopt;
        const auto* device = bottom->param().get_if<device_t>();
        return device ? std::optional<device_t>(*device) : std::nullopt;
    }

    // The queue keeps earlier sounds, so a test that triggers several has to compare the whole
    // list or its last entry. A player of another type reads as an empty list.
    std::vector<std::int32_t> sounds() const {
        const auto player = std::dynamic_pointer_cast<UI::sound_effect_t>(bridge->sound_player());
        return player ? player->queue() : std::vector<std::int32_t>();
    }

    std::shared_ptr<compute_enemy_state_t> bottom;
    olib_test::log_capture_t log;
};

// ------------------------------------------------------------ the wait

TEST_F(WaitStates, AWaitEndsWhenItsRunningTimeIsUsedUp) {
    struct row_t {
        const char* what;
        Any::any_t payload;
        double remaining;
        bool accepts_input;
    };
    // The last two rows hold the fallback: NaN and a payload of an unexpected type both give a
    // wait of 0 seconds that accepts input, not a wait that never ends.
    const row_t rows[] = {
        {"seconds and input", Any::any_t(wait_param_t(0.5, false)), 0.5, false},
        {"seconds alone", Any::any_t(0.25), 0.25, true},
        {"not a number", Any::any_t(std::numeric_limits<double>::quiet_NaN()), 0.0, true},
        {"another type", Any::any_t(std::int32_t(7)), 0.0, true},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        new_machine();
        const auto wait = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::key, row.payload));
        ASSERT_NE(wait, nullptr);
        EXPECT_EQ(wait->remaining(), row.remaining);
        EXPECT_EQ(wait->accepts_input(), row.accepts_input);
        // Refusing input is done by leaving the input node unattached, so no press can reach such
        // a wait.
        EXPECT_EQ(wait->inputter::node_t::attached(), row.accepts_input);

        // A step in which time does not run leaves it alone.
        wait->advance(step_state(1.0, false));
        EXPECT_EQ(wait->remaining(), row.remaining);
        if (row.remaining > 0.0) {
            // Half the time must not end the wait: 0.5 goes to 0.25 with nothing pending, and the
            // second half brings it to 0. The values halve exactly in binary, so no rounding
            // remainder is left.
            wait->advance(step_state(row.remaining / 2));
            EXPECT_FALSE(machine->has_pending());
        }
        // For the rows that start at 0 this is a step of length zero, and it still ends the wait.
        wait->advance(step_state(row.remaining / 2));
        EXPECT_TRUE(machine->has_pending());
        // The node detaches as soon as the end is reserved, before the machine pops the state, so
        // a further step cannot reserve a second end.
        EXPECT_FALSE(wait->advancer::node_t::attached());
        EXPECT_TRUE(sounds().empty()) << "sound request 0 files nothing";
        // A wait that runs out resumes the state below with device none, although its argument
        // named the key device.
        EXPECT_EQ(resumed_device(), device_t::none);
    }
}

// Each press has a device and a sound of its own. The ten-second wait takes no time step here, so
// only the press can end it.
TEST_F(WaitStates, ThePressesEndTheWaitInTheirOrder) {
    using press = wait_state_t::press_t;
    struct down_t {
        press::kind_t kind;
        std::int32_t index;
    };
    struct row_t {
        std::vector<down_t> down;
        device_t device;
        std::int32_t sound;
    };
    // In the single presses, the first four file sound 1 and the next four sound 2. The last two
    // rows set two buttons in one step: mouse button 0 wins over pad button 1 although it is
    // listed second, and key 227 wins over key 40.
    const row_t rows[] = {
        {{{press::mouse, 0}}, device_t::mouse, 1},
        {{{press::key, 45}}, device_t::key, 1},
        {{{press::key, 227}}, device_t::key, 1},
        {{{press::pad, 0}}, device_t::pad, 1},
        {{{press::mouse, 1}}, device_t::mouse, 2},
        {{{press::key, 59}}, device_t::key, 2},
        {{{press::key, 40}}, device_t::key, 2},
        {{{press::pad, 1}}, device_t::pad, 2},
        // Together, the table's order decides.
        {{{press::pad, 1}, {press::mouse, 0}}, device_t::mouse, 1},
        {{{press::key, 40}, {press::key, 227}}, device_t::key, 1},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(::testing::Message() << "first down: " << row.down.front().index);
        // A fresh machine for each row, since the sound check below expects exactly one entry, the
        // sound of this row's press.
        new_machine();
        clear_input();
        const auto wait = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, 10.0));
        ASSERT_NE(wait, nullptr);
        for (const down_t& p : row.down) {
            // The high bit marks a button or key as down. The previous input stays clear, so each
            // of these counts as a new press.
            if (p.kind == press::mouse) DIApplication.mouse.buttons[p.index] = 0x80;
            if (p.kind == press::key) DIApplication.keys[p.index] = 0x80;
            if (p.kind == press::pad) DIApplication.pad.joy.buttons[p.index] = 0x80;
        }
        const inputter::state_t s = dispatch();
        EXPECT_FALSE(s.input_accepted) << "the wait takes the input";
        EXPECT_EQ(sounds(), std::vector<std::int32_t>{row.sound});
        // The turn state learns which device ended the wait, in place of the none that the
        // argument carried.
        EXPECT_EQ(resumed_device(), row.device);
    }
}

TEST_F(WaitStates, InputThatIsHeldTakenOrRefusedDoesNotEndTheWait) {
    // Held since the step before: no press.
    auto wait = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, 10.0));
    // Key 45 ends a wait when newly pressed; with the previous step set as well it is only held.
    DIApplication.keys[45] = DIApplication.previous_keys[45] = 0x80;
    // The wait takes the input even when nothing in it ends the wait, so states and nodes behind
    // it do not react to a held key.
    EXPECT_FALSE(dispatch().input_accepted);
    // Input another node has taken already.
    clear_input();
    DIApplication.keys[45] = 0x80;
    inputter::state_t taken;
    // Called directly instead of through dispatch, which would set input_accepted. The key is a
    // fresh press here, so only the missing flag keeps the wait going.
    wait->input(taken);
    EXPECT_FALSE(machine->has_pending());
    EXPECT_EQ(machine->current_state(), wait);

    // A wait that does not accept input cannot be cut short.
    new_machine();
    wait = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, wait_param_t(10.0, false)));
    // With no input node attached the flag passes through untouched, and other nodes may still use
    // this input.
    EXPECT_TRUE(dispatch().input_accepted);
    EXPECT_FALSE(machine->has_pending());
}

TEST_F(WaitStates, AWaitPushedOverAWaitLeavesTheLowerOneItsTime) {
    const auto lower = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, 1.0));
    // Leaves 0.75 of the lower wait's second, the value expected again once the upper wait is
    // gone.
    lower->advance(step_state(0.25));
    const auto upper = push(event_wait, make_event_argument(device_t::none, 0.5));
    ASSERT_NE(upper, lower);
    // A covered wait gives up both nodes, so neither time nor a press meant for the upper wait can
    // reach it.
    EXPECT_FALSE(lower->advancer::node_t::attached());
    EXPECT_FALSE(lower->inputter::node_t::attached());
    // Ends the upper wait early. If the lower wait were still attached, the same press could end
    // it too.
    DIApplication.keys[40] = 0x80;
    (void)dispatch();
    settle();
    EXPECT_EQ(machine->current_state(), lower);
    // Coming back to the top attaches the nodes again but does not read the argument anew; that
    // would have restored the full 1.0.
    EXPECT_EQ(lower->remaining(), 0.75);
    EXPECT_TRUE(lower->advancer::node_t::attached());
    EXPECT_TRUE(lower->inputter::node_t::attached());
}

TEST_F(WaitStates, PushWaitBuildsEitherArgument) {
    const auto lower = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, 1.0));
    // The first argument is the state the push is made from. With the flag given, the new wait
    // takes both values; without it, as further down, it accepts input by default.
    push_wait(*lower, device_t::pad, 2.5, false);
    settle();
    auto upper = std::dynamic_pointer_cast<wait_state_t>(machine->current_state());
    // The lower state is a wait too, so the cast succeeds even if nothing was pushed. Only this
    // comparison shows that a new state is on top.
    ASSERT_NE(upper, lower);
    EXPECT_EQ(upper->remaining(), 2.5);
    EXPECT_FALSE(upper->accepts_input());

    // A step longer than the remaining time, 3.0 against 2.5, simply ends the wait, which clears
    // the way for the second push.
    upper->advance(step_state(3.0));
    settle();
    push_wait(*lower, device_t::pad, 1.5);
    settle();
    upper = std::dynamic_pointer_cast<wait_state_t>(machine->current_state());
    ASSERT_NE(upper, lower);
    EXPECT_EQ(upper->remaining(), 1.5);
    EXPECT_TRUE(upper->accepts_input());
}

// ------------------------------------------------------------ messages

class MessageStates : public WaitStates {
public:
    void SetUp() override {
        WaitStates::SetUp();
        // The closing messages are raised from the end state; here a wait
        // stands in for it.
        machine->register_transition<wait_state_t, show_messages_state_t>(
            112, [this](const Any::any_t& a) -> state_ptr_t {
                return make_state<show_messages_state_t>(machine->entity(), a);
            });
    }
};

// The hundred-second wait below serves only as a state to return to. The test follows one batch
// from the queue to the screen and back.
TEST_F(MessageStates, ABatchIsShownUntilAPressAndItsCallbackRunsOnceWhenItShows) {
    const auto owner = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, 100.0));
    std::vector<bool> calls;
    message_batch_queue_t queue;
    // A batch pairs its lines with one callback. The callback records its argument, so the list
    // shows both how often it ran and with what value.
    queue.push_back({{line(u"one"), line(u"two", 1)}, [&calls](bool b) { calls.push_back(b); }});
    ASSERT_TRUE(push_messages(*owner, device_t::key, queue));
    // push_messages takes the batch out of the queue it is given; the second call then finds the
    // queue empty, reports false and pushes nothing.
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(push_messages(*owner, device_t::key, queue)) << "nothing left to show";
    settle();
    const auto shown = std::dynamic_pointer_cast<show_messages_state_t>(machine->current_state());
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->window(), nullptr);
    ASSERT_EQ(shown->window()->lines.size(), 2u);
    EXPECT_EQ(shown->window()->lines[1].flag, 1);
    EXPECT_EQ(shown->remaining(), show_messages_state_t::show_seconds);
    // The callback has already run after this one settle, without a press or a time step.
    EXPECT_EQ(calls, std::vector<bool>{false}) << "the page came on screen";
    EXPECT_FALSE(shown->window()->widgets.empty());

    DIApplication.mouse.buttons[1] = 0x80;
    (void)dispatch();
    settle();
    EXPECT_EQ(machine->current_state(), owner);
    EXPECT_EQ(calls, std::vector<bool>{false}) << "once";
    // The test still holds the state through shown, so the window is gone because the state
    // released it on leaving, not because the state was destroyed.
    EXPECT_EQ(shown->window(), nullptr) << "the page let go";
}

TEST_F(MessageStates, ABatchWithoutLinesOpensTheWindowOnlyWhenItHasACallback) {
    const auto owner = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, 100.0));
    // No lines, but a callback: the window opens all the same and, without a press, stays for the
    // full show time.
    auto shown = push<show_messages_state_t>(112, make_event_argument(device_t::key, message_page_t({}, [](bool) {})));
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->window(), nullptr);
    shown->advance(step_state(show_messages_state_t::show_seconds));
    settle();
    EXPECT_EQ(machine->current_state(), owner);

    // Nothing to show, or no batch at all: back at once with sound -1.
    for (const Any::any_t& payload : {Any::any_t(message_page_t()), Any::any_t(std::int32_t(3))}) {
        shown = push<show_messages_state_t>(112, make_event_argument(device_t::pad, payload));
        // After the push has settled, the owner may already be on top again, which makes the cast
        // null. Both outcomes are accepted as long as no window was opened.
        if (shown) {
            EXPECT_EQ(shown->window(), nullptr);
        }
        // Only the last entry is compared, because sounds filed earlier in the test are still in
        // the queue.
        EXPECT_EQ(sounds().back(), -1);
        settle();
        EXPECT_EQ(machine->current_state(), owner);
        ASSERT_NE(owner->param().get_if<device_t>(), nullptr);
        // The refused state hands back the device from its argument, unlike a wait that runs out,
        // which resumes with none.
        EXPECT_EQ(*owner->param().get_if<device_t>(), device_t::pad);
    }
}

TEST(MessageBatches, RequestsAreCutIntoBatchesOfNearlyEqualSize) {
    // Each row gives a number of requests and the expected batch sizes. Twelve stay together,
    // while 13 become 6 and 7 rather than 12 and 1. Twenty make three batches, 6, 7 and 7, and 25
    // make four; where sizes differ, the larger ones come last.
    const std::pair<std::size_t, std::vector<std::size_t>> rows[] = {
        {0, {}}, {1, {1}}, {12, {12}}, {13, {6, 7}}, {20, {6, 7, 7}}, {25, {6, 6, 6, 7}},
    };
    for (const auto& [n, sizes] : rows) {
        SCOPED_TRACE(n);
        std::vector<message_request_t> requests;
        // One line for each request, so the number of lines in a batch equals the number of
        // requests in it.
        for (std::size_t i = 0; i < n; ++i) requests.emplace_back(line(u"x"), 1, nullptr);
        message_batch_queue_t queue;
        // A batch already waiting must keep its place at the front, and the count of the new ones
        // below therefore starts at index 1.
        queue.push_back({{line(u"earlier")}, nullptr});
        queue_message_batches(requests, queue, {});
        EXPECT_TRUE(requests.empty());
        std::vector<std::size_t> cut;
        for (std::size_t i = 1; i < queue.size(); ++i) cut.push_back(queue[i].first.size());
        EXPECT_EQ(cut, sizes);
        EXPECT_EQ(queue.front().first.size(), 1u) << "appended at the back";
    }
}

// The three requests carry sounds 0, 9 and 3, and the batch files only the largest, 9. The second
// has no callback and is passed over, so the order is a, then d.
TEST_F(WaitStates, ABatchFilesItsLargestSoundThenRunsItsCallbacksInOrder) {
    std::vector<std::string> order;
    std::vector<message_request_t> requests;
    requests.emplace_back(line(u"a"), 0, [&order] { order.push_back("a"); });
    requests.emplace_back(std::vector<UI::message_line_t>{line(u"b"), line(u"c")}, 9, nullptr);
    // The callback looks at the sound queue while the batch is still running, which is the only
    // moment the order of sound and callbacks can be seen.
    requests.emplace_back(line(u"d"), 3, [this, &order] {
        order.push_back("d");
        // The sound was filed before the callbacks ran.
        EXPECT_FALSE(sounds().empty());
    });
    message_batch_queue_t queue;
    queue_message_batches(requests, queue, bridge);
    ASSERT_EQ(queue.size(), 1u);
    // One line from the first request, two from the second and one from the third, joined in
    // order, so index 2 is the second line of the middle request.
    ASSERT_EQ(queue[0].first.size(), 4u);
    EXPECT_EQ(queue[0].first[2].text.view(), u"c");
    queue[0].second(true);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{9});

    // A batch of silent requests still sounds 1.
    requests.emplace_back(line(u"e"), 0, nullptr);
    queue_message_batches(requests, queue, bridge);
    // The first batch was never taken out, so the new one sits at index 1. Its largest sound is 0,
    // which is raised to 1. The flag is false here and true above, and a sound is filed in both
    // cases.
    queue[1].second(false);
    EXPECT_EQ(sounds(), (std::vector<std::int32_t>{9, 1}));
}

TEST(KarumaMessage, ItsCallbackAddsTheAmountWithinTheTunedCap) {
    battle_data_test::record_fixture_t files;
    // The cap comes from the configuration table, which has to be reloaded after the fixture's
    // data is set. With 4 at the start and 5 to add, the sum 9 is cut to 6.
    files.config(R"({"0": {"11": 6}})");
    files.reload(btConfig::table());
    orvik::unbuilt::forget_reports();
    SetScriptVar(karuma_variable, 4);
    // The shown value is kept apart from the script variable and set to match it, so the panel has
    // a known value to count from.
    UI::KARMA_VIEWER::set_shown_karma(4);
    message_request_t request = make_karuma_message(line(u"karuma"), 1, 5, {});
    ASSERT_EQ(request.lines.size(), 1u);
    EXPECT_EQ(request.sound, 1);
    EXPECT_EQ(GetScriptVar(karuma_variable), 4) << "nothing happens before the window runs the callback";
    // The karma panel lives in the scene's containers.
    const auto core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
    // The core has to exist by now, since the callback puts up the panel. The variable and the
    // panel's target change at once, while the shown value stays at 4 until the panel counts.
    request.callback();
    EXPECT_EQ(GetScriptVar(karuma_variable), 6);
    const auto viewer = UI::KARMA_VIEWER::current_karma_viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->target, 6) << "the panel counts to the new value";
    EXPECT_EQ(UI::KARMA_VIEWER::shown_karma(), 4);
    core->suiciders().drain();
    // Script variables outlive the test, so the entry is removed to keep it from setting the karma
    // of a later one.
    ScriptLocalVars().erase(karuma_variable);
}

// ------------------------------------------------------------ scenario call

class ScenarioCallStates : public WaitStates {
public:
    // One recorded call to the scenario service. The text (none) stands for an absent argument,
    // which keeps it apart from an argument that is present but empty.
    struct call_t {
        std::u16string path, label, argument;
    };

    void SetUp() override {
        WaitStates::SetUp();
        // Names resolve for table 6 alone; a lookup in another table fails. The frame's script
        // name trial becomes script\trial.scb.
        test_services::data_files().name = [](std::int32_t table, std::u16string_view name, std::u16string& path) {
            if (table != 6) return false;
            path = u"script\\" + std::u16string(name) + u".scb";
            return true;
        };
        test_services::scenario().call = [this](std::u16string_view path, std::u16string_view label,
                                                std::optional<std::u16string_view> argument) {
            calls.push_back({std::u16string(path), std::u16string(label),
                             argument ? std::u16string(*argument) : u"(none)"});
            // The scenario refuses a label its script lacks.
            return label == u"ushimitsu" || label == u"end" ? 1 : 0;
        };
        // The scenario script that runs the battle.
        CreateScriptHost();
        ScriptFrame frame;
        frame.script_name = u"trial";
        frame.label = "battle";
        GetScriptHost()->frames.push_back(frame);
    }
    void TearDown() override {
        DestroyScriptHost();
        // The scenario service's function captures this fixture, so it must be removed before the
        // fixture is destroyed.
        test_services::uninstall_all_services();
        WaitStates::TearDown();
    }

    std::vector<call_t> calls;
};

TEST_F(ScenarioCallStates, TheCallWaitsForTheBattleToBeOnTopAgain) {
    const auto call = push_over_turn<adv_call_state_t>(
        event_scenario_call, make_event_argument(device_t::none, scenario_call_t(u"text", "ushimitsu")));
    ASSERT_NE(call, nullptr);
    // The call is made on entering the state, before any time step, so it is already recorded
    // here.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, u"script\\trial.scb");
    EXPECT_EQ(calls[0].label, u"ushimitsu");
    EXPECT_EQ(calls[0].argument, u"text");
    EXPECT_EQ(call->remaining(), adv_call_state_t::settle_seconds);

    // While the scenario runs the battle is not on top: no countdown.
    call->advance(step_state(1.0, true, false));
    call->advance(step_state(1.0, false, true));
    EXPECT_EQ(call->remaining(), adv_call_state_t::settle_seconds);
    // The settling time outlasts the first 0.05 on top and is used up by the second.
    call->advance(step_state(0.05));
    EXPECT_FALSE(machine->has_pending());
    call->advance(step_state(0.05));
    EXPECT_EQ(resumed_device(), device_t::none);
    EXPECT_EQ(calls.size(), 1u) << "one call per entry";
}

TEST_F(ScenarioCallStates, ArgumentsAndRefusals) {
    struct row_t {
        const char* what;
        Any::any_t payload;
        std::vector<std::u16string> call;  // label and argument text; empty for no call
        bool stays;
    };
    // A label alone, narrow or wide, is sent with the text battle, but a tuple with an empty text
    // sends that empty text. A label the script lacks is still called and then refused, whereas a
    // bare number leads to no call at all.
    const row_t rows[] = {
        {"label alone", Any::any_t(std::string("end")), {u"end", u"battle"}, true},
        {"wide label alone", Any::any_t(std::u16string(u"ushimitsu")), {u"ushimitsu", u"battle"}, true},
        {"tuple without text", Any::any_t(scenario_call_t(std::u16string(), "end")), {u"end", u""}, true},
        {"missing label", Any::any_t(std::string("nowhere")), {u"nowhere", u"battle"}, false},
        {"a bare number", Any::any_t(113.0), {}, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        new_machine();
        calls.clear();
        const auto call =
            push_over_turn<adv_call_state_t>(event_scenario_call, make_event_argument(device_t::key, row.payload));
        if (row.call.empty()) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].label, row.call[0]);
            EXPECT_EQ(calls[0].argument, row.call[1]);
        }
        // Only a state that stays is checked for its node; for a refused one the cast result means
        // nothing, because the turn state may already be back on top.
        if (row.stays) {
            ASSERT_NE(call, nullptr);
            EXPECT_TRUE(call->advancer::node_t::attached());
            continue;
        }
        // Refused: back at once with the argument's device and sound 2.
        EXPECT_EQ(sounds(), std::vector<std::int32_t>{2});
        EXPECT_EQ(resumed_device(), device_t::key);
    }
}

TEST_F(ScenarioCallStates, AResumedCallReturnsAndPushScenarioCallAsksForEnd) {
    const auto lower = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, 100.0));
    // Given only a state and a device, the helper asks for the label end with the text battle, the
    // same call as the label-alone row above.
    push_scenario_call(*lower, device_t::pad);
    settle();
    const auto call = std::dynamic_pointer_cast<adv_call_state_t>(machine->current_state());
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].label, u"end");
    EXPECT_EQ(calls[0].argument, u"battle");

    // Something laid over the call, then gone: the call is over.
    machine->push_state(event_wait, make_event_argument(device_t::none, 0.0));
    settle();
    EXPECT_FALSE(call->advancer::node_t::attached());
    // Makes sure the wait really is on top before the cast below is used without a null check.
    ASSERT_NE(machine->current_state(), call);
    std::dynamic_pointer_cast<wait_state_t>(machine->current_state())->advance(step_state(0.1));
    // Two steps of the machine are needed: the first pops the wait and resumes the call, which
    // then reserves its own end, and the second carries that out.
    settle();
    settle();
    EXPECT_EQ(machine->current_state(), lower);
    // Being resumed does not start the scenario a second time.
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WaitStates, PushActiveOutputsRaisesTheMotionWithTheOutputs) {
    const auto lower = push_over_turn<wait_state_t>(event_wait, make_event_argument(device_t::none, 100.0));
    std::size_t outputs_seen = 0;
    // The transition's factory is the place to look at the argument on its way in. It counts the
    // outputs and then builds the real state from the same argument.
    machine->register_transition<wait_state_t, active_motion_state_t>(
        111, [this, &outputs_seen](const Any::any_t& a) -> state_ptr_t {
            using outputs_t = std::vector<std::shared_ptr<Logic::active_output_t>>;
            // The count stays 0 if the payload is missing or of another type, so the check for 2
            // also proves the type that push_active_outputs sends.
            if (const Any::any_t* payload = event_payload(a))
                if (const auto* outputs = payload->get_if<outputs_t>()) outputs_seen = outputs->size();
            return make_state<active_motion_state_t>(machine->entity(), a);
        });
    // A vector of two null pointers: enough to count, with nothing for the motion to play.
    push_active_outputs(*lower, device_t::pad, std::vector<std::shared_ptr<Logic::active_output_t>>(2));
    settle();
    EXPECT_EQ(outputs_seen, 2u);
    // Null outputs show nothing: the motion pops back at once.
    settle();
    EXPECT_EQ(machine->current_state(), lower);
}

}  // namespace
