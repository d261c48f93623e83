/*
 * Checks how screen states pass parameters, answers, sounds and menus to one another through a
 * state machine. The fixture starts a machine on a screen that journals the hooks its base calls;
 * tests push a dialog over it or send it back, step the core, then compare the journal, the sound
 * queue and the current state. Requests are followed by a step before the new state is looked at.
 * The fixture is a template over its world, so the same steps run on a plain scene core or with a
 * sound output whose started buffers can be listed. SetUp leaves the machine empty, so
 * start_screen comes first in a test.
 */
#include "ui/screens/ui_states.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/sound_fixture.h"
#include "olib/program_globals.h"
#include "olib/scene_fixture.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
using device_t = input_info::device;

// The bridge of these tests counts the screens it was asked to release.
class counting_bridge_t : public ui_test::test_bridge_t {
public:
    explicit counting_bridge_t(const std::shared_ptr<counting_bridge_t>& self) : test_bridge_t(self) {}
    void release_screen() override { ++released; }
    int released = 0;
};

using journal_t = std::vector<std::string>;

// A screen that writes down what its base asks of it and answers as the
// test says.
class screen_t : public base_ui_state_ex {
public:
    // The journal is a bare pointer to the fixture's member, shared by the opener and its dialogs,
    // so one list shows the order of hooks across both. The states must be gone before the fixture
    // is.
    screen_t(const std::shared_ptr<screen_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param,
             journal_t* journal)
        : base_ui_state_ex(self, std::move(bridge), param), journal(journal) {}

    // The base passes this number on to open_menu, unless decide_entry overwrites it first.
    std::int32_t menu_keep_mode() override { return keep_mode; }
    // Called when a screen resumes with an answer; without one the base goes straight to
    // decide_entry and no "classify" line appears.
    std::int32_t classify_response(RESPONSE_ID response, const Any::any_t&) override {
        journal->push_back("classify " + std::to_string(response));
        return classify_as;
    }
    // Does not call the base, so an accepted entry ends with this journal line and opens no menu.
    void on_accept(const Any::any_t&) override { journal->push_back("accept"); }
    // Journals before calling the base, which then goes back; the "leave" that follows from it
    // therefore stands after "cancel".
    void on_cancel(const Any::any_t& param) override {
        journal->push_back("cancel");
        base_ui_state_ex::on_cancel(param);
    }
    // The local pointer dies on return, which leaves the chosen keep list as the menu's owner. The
    // weak member then tells the tests when that list has let go; a shared member would keep the
    // menu alive and hide it.
    void open_menu(bool resumed, const Any::any_t&, std::int32_t mode) override {
        journal->push_back(std::string(resumed ? "open_menu resumed" : "open_menu") + " keep " + std::to_string(mode));
        auto menu = std::make_shared<int>(0);
        this->menu = menu;
        // Mode 1 keeps the menu until the pause, and any other number, not just 0, keeps it until
        // the exit.
        if (mode == 1)
            keep_until_pause(menu);
        else
            keep_until_exit(menu);
    }
    // The mode comes by reference, so a value written here is the one open_menu receives. A
    // negative decide_keep_mode writes nothing.
    std::int32_t decide_entry(bool resumed, const Any::any_t&, std::int32_t& mode) override {
        journal->push_back(resumed ? "decide resumed" : "decide");
        if (decide_keep_mode >= 0) mode = decide_keep_mode;
        return decide_as;
    }
    // With paused true another state was pushed above and this one may resume; with false it
    // leaves for good.
    void on_leave_hook(bool paused) override { journal->push_back(paused ? "leave paused" : "leave"); }

    journal_t* journal;
    std::int32_t keep_mode = 1;
    std::int32_t classify_as = decision_open_menu;
    std::int32_t decide_as = decision_open_menu;
    std::int32_t decide_keep_mode = -1;  // -1: leave the keep mode alone
    std::weak_ptr<int> menu;             // what open_menu kept
};

// A dialog: its menu is the test, which answers through the base helpers.
class dialog_t : public screen_t {
public:
    using screen_t::screen_t;
};

// A running core, a bridge attached to it with a machine whose first state
// is a screen; the dialog is pushed for event_yes_no (and the others),
// event_leave goes to a close state. The world is the scene core's, or the
// shell's with its sound output for the tests that listen.
template <typename World>
class ui_states_fixture_t : public World {
protected:
    // The world is set up first and the core made inside it. The machine stays null until
    // start_screen.
    void SetUp() override {
        World::SetUp();
        globals::InitInterfacePalettes();
        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<counting_bridge_t>();
    }
    // Shutdown must come before the resets: the machine owns its states, so machine, state and
    // bridge hold one another in a ring that dropping the fixture's pointers would not break. The
    // core goes after the bridge that was attached to it.
    void TearDown() override {
        if (machine) machine->shutdown(true);  // the states hold the bridge, which holds the machine
        machine.reset();
        bridge.reset();
        core.reset();
        World::TearDown();
    }

    // A new machine on the bridge, its first screen entered with the keep
    // mode; the sounds filed so far have played.
    std::shared_ptr<screen_t> start_screen(std::int32_t keep_mode = 1) {
        // Tests that loop over cases call this again on the same core and bridge, so the earlier
        // machine's states are ended before a new one takes its place.
        if (machine) machine->shutdown(true);
        machine = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, "Test");
        // All three events lead to the same dialog class, which is enough because the tests look
        // at the parameter handed over. event_yes_no_cancel is left out, and the last test depends
        // on that.
        for (EVENT e : {event_notice, event_yes_no, event_count})
            machine->register_transition<void, dialog_t>(static_cast<unsigned int>(e), make<dialog_t>());
        machine->register_transition<void, close_state_t>(
            static_cast<unsigned int>(event_leave), [this](const Any::any_t& p) -> StateMachine::internal::state_ptr_t {
                return pre_shared::make_shared<close_state_t>(std::weak_ptr<bridge_i>(bridge), p);
            });
        // The keep mode is set inside the factory because the screen's first entry already opens a
        // menu with it; setting it on the returned screen would be too late.
        machine->template initialize<screen_t>([this, keep_mode](const Any::any_t& p) -> StateMachine::internal::state_ptr_t {
            auto s = pre_shared::make_shared<screen_t>(std::weak_ptr<bridge_i>(bridge), p, &journal);
            s->keep_mode = keep_mode;
            return s;
        });
        // The steps empty the sound queue and the clear drops the lines of the first entry, so a
        // test's expectations begin with its own first action.
        play_sounds();
        journal.clear();
        return current<screen_t>();
    }

    template <typename S>
    StateMachine::internal::factory_t make() {
        // The bridge is read when the transition runs, not when it is registered. After a test
        // resets the bridge, pushing a dialog would throw bad_weak_ptr.
        return [this](const Any::any_t& p) -> StateMachine::internal::state_ptr_t {
            return pre_shared::make_shared<S>(std::weak_ptr<bridge_i>(bridge), p, &journal);
        };
    }

    // One fixed tick of whatever hangs on the core's advancers. Pending state changes and waiting
    // sounds move on here, so nothing advances between two calls.
    void step() {
        inputter::state_t s;
        s.running = true;
        s.elapsed = core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    // Steps until a waiting sound batch has played.
    void play_sounds() {
        // A batch is still waiting after one or two steps, which lets tests read sound_queue()
        // after a state change; ten are enough for it to play and leave the queue empty.
        for (int i = 0; i < 10; ++i) step();
    }

    template <typename S>
    std::shared_ptr<S> current() const {
        // Gives null when the current state is of another type. A dialog is a screen_t too, so
        // current<screen_t>() also succeeds while a dialog is on top; tests for a return to the
        // opener compare the pointer as well.
        return std::dynamic_pointer_cast<S>(machine->current_state());
    }
    const std::vector<std::int32_t>& sound_queue() const {
        // Requests filed but not yet played, oldest first. The cast is to a reference, so a player
        // of another type throws instead of giving null.
        return dynamic_cast<sound_effect_t&>(*bridge->sound_player()).queue();
    }

    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<counting_bridge_t> bridge;
    std::shared_ptr<screen_machine_t> machine;
    journal_t journal;
};

class UiStatesTest : public ui_states_fixture_t<olib_test::scene_test_t> {};

// The shell's world with the sound output on its null driver and the
// interface sounds written as WAVs of their own lengths, so that a played
// buffer's size tells which sound was heard; the scene core's shell values
// at their start as well.
class sound_world_t : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        olib_test::reset_shell_values();
        // Buffers are cached by name, so one left from an earlier test could have another length
        // and heard() would not recognise it.
        ClearSoundCache();  // no sound of an earlier test under these names
        ProcessSettings().sound_level = full_sound_level;
        // Writes se001 with 160 data bytes and se002 with 320, before the output is opened.
        for (std::size_t i = 0; i < sound_files.size(); ++i)
            write("sound/" + sound_files[i] + ".wav", flat_wav(1, 8000, bytes_of(i), 0x10));
        open_sound();
    }
    void TearDown() override {
        olib_test::reset_shell_values();
        SoundTest::TearDown();
    }

    // The names of the sounds started so far, in order.
    static std::vector<std::string> heard() {
        std::vector<std::string> out;
        for (const shell::DSSound* s : shell::GetDirectSound()->sounds) {
            // A sound without a buffer, or with a length that matches no file, stays "?" in the
            // list, so an unexpected sound fails the comparison instead of being skipped.
            std::string name = "?";
            for (std::size_t i = 0; i < sound_files.size(); ++i)
                if (s->buffer && s->buffer->bytes() == bytes_of(i)) name = sound_files[i];
            out.push_back(name);
        }
        return out;
    }

private:
    static constexpr std::int32_t full_sound_level = 10000;
    static inline const std::vector<std::string> sound_files = {"se001", "se002"};
    // Index 0 gives 160 and index 1 gives 320. The lengths must differ, since heard() tells sounds
    // apart by length alone.
    static std::uint32_t bytes_of(std::size_t index) { return static_cast<std::uint32_t>(160 * (index + 1)); }
};

class UiStatesSoundTest : public ui_states_fixture_t<sound_world_t> {};

// Builds the shape in which a dialog's answer travels: the device first, then whatever was chosen,
// in an any of its own.
Any::any_t pair_of(device_t device, Any::any_t inner) { return Any::any_t(result_pair_t(device, std::move(inner))); }

// The device is found bare or as the first half of a pair, and is -1 otherwise. A response counts
// only inside a pair and only with its exact type: pad with RESPONSE_ID 5 reads as 5, while key
// with a plain int 5 reads as response_none, and so does a RESPONSE_ID without a pair.
TEST(UiStateParams, DeviceAndResponseAreReadFromWhatTheParameterHolds) {
    struct case_t {
        const char* what;
        Any::any_t param;
        std::int32_t device;
        RESPONSE_ID response;
    };
    const std::vector<case_t> cases = {
        {"empty", Any::any_t(), -1, response_none},
        {"a bare device", Any::any_t(device_t::mouse), static_cast<std::int32_t>(device_t::mouse), response_none},
        {"an answer", pair_of(device_t::pad, RESPONSE_ID{5}), static_cast<std::int32_t>(device_t::pad), RESPONSE_ID{5}},
        {"a bare response", Any::any_t(RESPONSE_ID{5}), -1, response_none},
        {"a pair holding a plain integer", pair_of(device_t::key, 5), static_cast<std::int32_t>(device_t::key),
         response_none},
        {"a pair opening a dialog", pair_of(device_t::key, notice_param_t(shared_wstring_t(u"x"))),
         static_cast<std::int32_t>(device_t::key), response_none},
        {"something else", Any::any_t(std::string("key")), -1, response_none},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(param_device(c.param), c.device);
        EXPECT_EQ(any_to_response(c.param), c.device);
        EXPECT_EQ(param_response(c.param), c.response);
    }
}

TEST_F(UiStatesTest, GoBackOnTheOnlyStateTakesTheLeaveEventWithTheSameParameter) {
    auto screen = start_screen();
    screen->go_back(Any::any_t(device_t::key));
    step();
    auto closing = current<close_state_t>();
    ASSERT_TRUE(closing) << "event_leave was taken";
    ASSERT_TRUE(closing->param().holds<device_t>());
    EXPECT_EQ(*closing->param().get_if<device_t>(), device_t::key);
    // The close state is current and the stack is empty, so it replaced the screen instead of
    // being laid over it.
    EXPECT_EQ(machine->stack_size(), 0u);
}

TEST_F(UiStatesTest, CloseStateReleasesTheScreenOnEntryOnly) {
    auto screen = start_screen();
    screen->back_cancelled(device_t::key);
    step();
    ASSERT_TRUE(current<close_state_t>());
    EXPECT_EQ(bridge->released, 1);

    // Something pushed above it and gone again: resumed, it releases nothing.
    ASSERT_TRUE(machine->push_state(static_cast<unsigned int>(event_notice), Any::any_t()));
    // The dialog now covers the close state. Without this step the pop below would have no entered
    // dialog to remove.
    step();
    ASSERT_TRUE(machine->pop_state(Any::any_t(), false));
    step();
    ASSERT_TRUE(current<close_state_t>());
    EXPECT_EQ(bridge->released, 1);
}

TEST_F(UiStatesTest, ADialogCancelledLeavesItsOpenerWithoutAnAnswer) {
    auto screen = start_screen();
    screen->open_yes_no(yes_no_param_t(shared_wstring_t(u"Sure?"), RESPONSE_ID{7}), device_t::pad);
    // The request is filed by the call itself, before any step has pushed the dialog.
    EXPECT_EQ(sound_queue(), (std::vector<std::int32_t>{sound_request_decide}));
    step();
    auto dialog = current<dialog_t>();
    ASSERT_TRUE(dialog);
    // One step does both halves: the opener pauses first, then the dialog is entered. Keep mode 1
    // drops the opener's menu at that pause.
    EXPECT_EQ(journal, (journal_t{"leave paused", "decide", "open_menu keep 1"})) << "the opener paused, the dialog opened";
    EXPECT_FALSE(screen->menu_open());
    EXPECT_TRUE(dialog->menu_open());
    journal.clear();

    dialog->back_cancelled(device_t::pad);
    step();
    ASSERT_EQ(current<screen_t>(), screen);
    EXPECT_EQ(journal, (journal_t{"leave", "decide resumed", "open_menu resumed keep 1"}))
        << "no response: straight to decide_entry";
    EXPECT_EQ(param_response(screen->param()), response_none);
    EXPECT_EQ(param_device(screen->param()), static_cast<std::int32_t>(device_t::pad));
    EXPECT_TRUE(screen->menu_open());
    // Only two steps have run since the first request, so both are still waiting.
    EXPECT_EQ(sound_queue(), (std::vector<std::int32_t>{sound_request_decide, sound_request_cancel}));
}

TEST_F(UiStatesSoundTest, AnAnswerMeaningCancelSoundsOnceAsTheAnswer) {
    auto screen = start_screen();
    screen->classify_as = base_ui_state_ex::decision_cancel;
    screen->open_yes_no(yes_no_param_t(shared_wstring_t(u"Sure?"), RESPONSE_ID{7}), device_t::key);
    step();
    auto dialog = current<dialog_t>();
    ASSERT_TRUE(dialog);
    // Plays the opening decide now, so that the queue checked later holds nothing but what the
    // answer leaves in it.
    play_sounds();
    ASSERT_TRUE(sound_queue().empty());
    ASSERT_EQ(heard(), std::vector<std::string>{"se001"}) << "the opening decide";
    journal.clear();

    dialog->back_with_response(RESPONSE_ID{7}, device_t::key);
    step();
    // All of this happens in one step: the dialog leaves, the opener resumes and reads 7 as
    // cancel, and it then leaves in turn because nothing lies below it.
    EXPECT_EQ(journal, (journal_t{"leave", "classify 7", "cancel", "leave"})) << "the opener went back too";
    EXPECT_TRUE(current<close_state_t>());
    EXPECT_EQ(sound_queue(), (std::vector<std::int32_t>{sound_request_decide}))
        << "the opener's cancel was withdrawn; the answer's decide is the one heard";
    play_sounds();
    // heard() lists everything since the output was opened, so the first entry is the opening
    // decide and the second belongs to the answer. A cancel that had played would add "se002".
    EXPECT_EQ(heard(), (std::vector<std::string>{"se001", "se001"})) << "the answer's decide, once";
}

// The counterpart of the test above: on_cancel is called with no answer before it, so there is no
// decide to take precedence and the cancel request stays.
TEST_F(UiStatesTest, ACancelAloneKeepsItsSound) {
    auto screen = start_screen();
    screen->on_cancel(Any::any_t(device_t::mouse));
    EXPECT_EQ(sound_queue(), (std::vector<std::int32_t>{sound_request_cancel}));
    step();
    ASSERT_TRUE(current<close_state_t>());
    EXPECT_EQ(*current<close_state_t>()->param().get_if<device_t>(), device_t::mouse);
}

// An answer is classified first, and decide_entry is asked only if that settles nothing. In the
// second row 7 is neither accept nor cancel, so the journal runs "classify 3", "decide resumed",
// "accept". Without an answer the classify step is missing.
TEST_F(UiStatesTest, AnswersAndEntryDecisionsPickAcceptCancelOrTheMenu) {
    struct case_t {
        const char* what;
        std::int32_t classify_as;
        std::int32_t decide_as;
        bool answered;
        journal_t journal;
    };
    using base = base_ui_state_ex;
    // Differs from the decide request, so the check below shows that back_with_sound files the
    // number it was given.
    constexpr std::int32_t given_sound = 11;
    const std::vector<case_t> cases = {
        {"answer accepted", base::decision_accept, base::decision_open_menu, true, {"classify 3", "accept"}},
        {"answer of no meaning", 7, base::decision_accept, true, {"classify 3", "decide resumed", "accept"}},
        {"entry accepts", base::decision_open_menu, base::decision_accept, false, {"decide resumed", "accept"}},
        {"entry cancels", base::decision_open_menu, base::decision_cancel, false, {"decide resumed", "cancel", "leave"}},
        {"any other number opens", base::decision_open_menu, 5, false, {"decide resumed", "open_menu resumed keep 1"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = start_screen();
        screen->open_notice(notice_param_t(shared_wstring_t(u"x")), device_t::key);
        step();
        auto dialog = current<dialog_t>();
        ASSERT_TRUE(dialog);
        // Set after the screen's first entry and before the dialog closes, so the values affect
        // just the resume under test.
        screen->classify_as = c.classify_as;
        screen->decide_as = c.decide_as;
        journal.clear();
        if (c.answered)
            dialog->back_with_response(RESPONSE_ID{3}, device_t::key);
        else
            dialog->back_with_sound(device_t::key, given_sound);
        // Looks at the last request, because the decide filed by open_notice is still waiting
        // ahead of it.
        EXPECT_EQ(sound_queue().back(), c.answered ? sound_request_decide : given_sound);
        step();
        journal_t expected{"leave"};  // the dialog's exit
        expected.insert(expected.end(), c.journal.begin(), c.journal.end());
        EXPECT_EQ(journal, expected);
    }
}

TEST_F(UiStatesTest, DecideEntryMayChangeTheKeepModeOfTheMenu) {
    auto screen = start_screen(1);
    // The screen's own keep mode stays 1, so the 0 in the journal can come from decide_entry
    // alone.
    screen->decide_keep_mode = 0;
    screen->open_notice(notice_param_t(shared_wstring_t(u"x")), device_t::key);
    step();
    current<dialog_t>()->back_cancelled(device_t::key);
    step();
    EXPECT_EQ(journal.back(), "open_menu resumed keep 0");
}

// The menu kept until pause dies under a dialog; the one kept until exit
// lives on and dies with the state.
TEST_F(UiStatesTest, KeepListsLetGoAtPauseAndAtExit) {
    for (std::int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        auto screen = start_screen(mode);
        ASSERT_TRUE(screen);
        // A copy of the weak pointer is needed because the resumed screen's open_menu overwrites
        // screen->menu.
        std::weak_ptr<int> first_menu = screen->menu;
        EXPECT_FALSE(first_menu.expired()) << "kept while the state runs";

        screen->open_count(count_param_t({0.0f, 0.0f}, 3), device_t::key);
        step();
        // In mode 1 the pause has released the menu; in mode 0 it lives on under the dialog.
        EXPECT_EQ(first_menu.expired(), mode == 1);

        current<dialog_t>()->back_cancelled(device_t::key);
        step();
        EXPECT_FALSE(screen->menu.expired()) << "the rebuilt menu";
        // In mode 0 the resume adds a second menu to the exit list without dropping the first, so
        // two are held until the state exits.
        EXPECT_EQ(first_menu.expired(), mode == 1);

        std::weak_ptr<int> second_menu = screen->menu;
        screen->back_cancelled(device_t::key);
        step();
        EXPECT_TRUE(first_menu.expired());
        EXPECT_TRUE(second_menu.expired()) << "both lists go at exit";
    }
}

TEST_F(UiStatesTest, OpenersPushTheirDialogWithACopyOfTheParameter) {
    auto screen = start_screen();
    auto kept = std::make_shared<int>(1);

    notice_param_t notice(shared_wstring_t(u"Saved./OK"));
    notice.keep_list.push_back(kept);
    screen->open_notice(notice, device_t::key);
    step();
    {
        auto dialog = current<dialog_t>();
        ASSERT_TRUE(dialog);
        const auto* pair = dialog->param().get_if<result_pair_t>();
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->first, device_t::key);
        const auto* copy = pair->second.get_if<notice_param_t>();
        ASSERT_TRUE(copy);
        // The single string above yields two lines.
        ASSERT_EQ(copy->lines.size(), 2u);
        // Comparing blocks instead of characters proves the sharing; equal text in a new block
        // would fail here.
        EXPECT_TRUE(copy->lines[0].same_block(notice.lines[0])) << "texts are shared, not copied";
        EXPECT_EQ(copy->keep_list, notice.keep_list);
        // Each dialog is closed again so that the opener is the current state when it opens the
        // next one.
        dialog->back_cancelled(device_t::key);
        step();
    }

    yes_no_param_t question(shared_wstring_t(u"Sure?"), RESPONSE_ID{4});
    screen->open_yes_no(question, device_t::mouse);
    step();
    {
        auto dialog = current<dialog_t>();
        ASSERT_TRUE(dialog);
        const auto* pair = dialog->param().get_if<result_pair_t>();
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->first, device_t::mouse);
        const auto* copy = pair->second.get_if<yes_no_param_t>();
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->question.same_block(question.question));
        EXPECT_EQ(copy->yes_response, RESPONSE_ID{4});
        // The question was built with a yes response alone, so the no response keeps its default.
        EXPECT_EQ(copy->no_response, response_no);
        dialog->back_cancelled(device_t::mouse);
        step();
    }

    // Wider than the callback's argument, so -1 can't be mistaken for a count and shows that the
    // callback has not run.
    std::int64_t told = -1;
    count_param_t count({10.0f, 20.0f}, 5);
    count.highlight_callback = [&told](std::uint32_t n) { told = n; };
    screen->open_count(count, device_t::pad);
    // Emptied before the step that enters the dialog; had the parameter been passed by reference,
    // the callback would be gone when it is checked below.
    count.highlight_callback = nullptr;  // the dialog holds a clone
    step();
    {
        auto dialog = current<dialog_t>();
        ASSERT_TRUE(dialog);
        const auto* pair = dialog->param().get_if<result_pair_t>();
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->first, device_t::pad);
        const auto* copy = pair->second.get_if<count_param_t>();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->maximum, 5);
        ASSERT_TRUE(copy->highlight_callback);
        copy->highlight_callback(3);
        EXPECT_EQ(told, 3);
    }
}

TEST_F(UiStatesTest, PushWithDeviceFilesTheDecideSoundAndHandsTheDevice) {
    auto screen = start_screen();
    screen->push_with_device(event_yes_no, device_t::mouse);
    EXPECT_EQ(sound_queue(), (std::vector<std::int32_t>{sound_request_decide}));
    step();
    auto dialog = current<dialog_t>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(param_device(dialog->param()), static_cast<std::int32_t>(device_t::mouse));
    // The parameter is the bare device, unlike the open_ calls, which wrap device and dialog
    // parameter in a pair; param_device reads both forms.
    EXPECT_FALSE(dialog->param().holds<result_pair_t>());
}

TEST_F(UiStatesTest, StatesNeedALiveBridgeAndEnterTheCoresListOfLiveStates) {
    start_screen();
    // The base needs the bridge while it is being constructed, so an empty one throws before any
    // state exists.
    EXPECT_THROW(pre_shared::make_shared<screen_t>(std::weak_ptr<bridge_i>(), Any::any_t(), &journal),
                 std::bad_weak_ptr);
    EXPECT_NO_THROW(pre_shared::make_shared<close_state_t>(std::weak_ptr<bridge_i>(), Any::any_t()))
        << "a bare state needs no bridge";

    std::vector<std::shared_ptr<screen_t>> alive;
    for (int i = 0; i < 3; ++i)
        alive.push_back(pre_shared::make_shared<screen_t>(std::weak_ptr<bridge_i>(bridge), Any::any_t(), &journal));
    // Each of these dies at the end of its own statement and can leave no more than an expired
    // entry in the core's list.
    for (int i = 0; i < 50; ++i)
        (void)pre_shared::make_shared<close_state_t>(std::weak_ptr<bridge_i>(bridge), Any::any_t());

    std::size_t live = 0;  // the machine's first screen and the three
    for (const auto& entry : core->live_states()) {
        if (const auto state = entry.lock()) {
            ++live;
            EXPECT_TRUE(std::dynamic_pointer_cast<screen_t>(state));
        }
    }
    // Three made here plus the machine's first screen: 4.
    EXPECT_EQ(live, alive.size() + 1);
    // If all the states made on this bridge stayed listed there would be 54: 1 + 3 + 50.
    EXPECT_LT(core->live_states().size(), 16u) << "dead entries are dropped as the list grows";
    // This state was never entered in the machine, yet it reports the machine its bridge was
    // attached with.
    EXPECT_EQ(alive[0]->machine(), machine.get());
    ASSERT_TRUE(bridge->observables());
    EXPECT_EQ(alive[0]->observables(), bridge->observables().get());
}

TEST_F(UiStatesTest, AStateKeepsItsBridgeAliveUntilTheMachineDropsIt) {
    // Held weakly, because a shared pointer here would keep the screen, and through it the bridge,
    // alive past the shutdown.
    std::weak_ptr<screen_t> screen = start_screen();
    std::weak_ptr<counting_bridge_t> watched = bridge;
    bridge.reset();
    ASSERT_FALSE(watched.expired()) << "the machine's screen holds its bridge";
    // The machine object itself stays in the fixture, so TearDown shuts it down a second time and
    // shutdown has to allow that.
    machine->shutdown(true);
    EXPECT_TRUE(screen.expired());
    EXPECT_TRUE(watched.expired()) << "nothing else held it";
}

TEST_F(UiStatesTest, ATransitionWithoutARegisteredEventThrowsTheMachinesException) {
    auto screen = start_screen();
    // Must stay out of the events start_screen registers, or nothing would be thrown.
    constexpr EVENT unregistered = event_yes_no_cancel;
    for (const bool push : {false, true}) {
        SCOPED_TRACE(push ? "push" : "change");
        try {
            if (push)
                screen->push_state(unregistered, Any::any_t());
            else
                screen->change_state(unregistered, Any::any_t());
            ADD_FAILURE() << "nothing thrown";
        } catch (const StateMachine::internal::state_machine_exception& e) {
            EXPECT_EQ(e.code(), StateMachine::internal::state_machine_exception::no_transition);
        }
    }
    // A change reserved before the throw would be carried out in this step, so finding the same
    // screen afterwards shows that the failed calls left nothing pending.
    step();
    EXPECT_EQ(current<screen_t>(), screen) << "nothing was reserved";
}

}  // namespace
