/*
 * Drives process bodies on the shared process stack, from start through run, suspend and draw to
 * release. The start helpers hand a factory to the library, which keeps the body in a global owner
 * for that system type; the tests then read the owner, the stack and the system's counters. Owners
 * and stack outlive a test, so TearDown releases both bodies and requires an empty stack. Factory
 * failures are observed through the captured log, and window messages through the system's timing
 * state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "log_capture.h"
#include "olib/pre_shared.h"
#include "olib/process_body.h"
#include "platform/text.h"
#include "scene_fixture.h"

using namespace orvik;
namespace proc = orvik::process;

namespace {

// pause replaces the base behaviour and just counts, whereas resume runs the base version first,
// so whatever the base does on resuming still takes effect in the tests.
class battle_system_t : public core::stepping::core_t {
public:
    explicit battle_system_t(const std::shared_ptr<battle_system_t>& owner) : core::stepping::core_t(owner, 0) {}
    void pause() override { ++pauses; }
    void resume() override {
        core::stepping::core_t::resume();
        ++resumes;
    }
    int pauses = 0, resumes = 0;
};

// The shared int stands for the camp being alive: it is registered at construction, and a test
// ends the camp by resetting the member. The member initialiser runs before the constructor body,
// so push receives a valid pointer.
class camp_system_t : public core::core_t {
public:
    explicit camp_system_t(const std::shared_ptr<camp_system_t>& owner) : core::core_t(owner, 0) {
        apothanasia().push(alive);
    }
    std::shared_ptr<int> alive = std::make_shared<int>(1);
};

// Systems whose making fails, each with an owner of its own.
class failing_battle_t : public battle_system_t {
    using battle_system_t::battle_system_t;
};
class failing_camp_t : public camp_system_t {
    using camp_system_t::camp_system_t;
};

using battle_owner_t = proc::stepping::process_t<battle_system_t>;
using camp_owner_t = proc::immediate::process_t<camp_system_t>;

// Returns a copy with the bottom of the stack first and the top last.
std::vector<CProcess*> stack_now() { return ProcessStack(); }

class ProcessBodyTest : public olib_test::scene_test_t {
protected:
    // Runs after the processes declared in a test body have been destroyed, so what remains on the
    // stack can be the bodies. No test starts both systems, so release_body must cope with an
    // owner that has no body. The running flag is cleared by hand to give the next test an idle
    // battle.
    void TearDown() override {
        proc::common::release_body(battle_owner_t::global().body);
        proc::common::release_body(camp_owner_t::global().body);
        battle_owner_t::global().running = false;
        EXPECT_TRUE(ProcessStack().empty());
        olib_test::scene_test_t::TearDown();
    }

    // Gives 1 for a started battle and -1 when one exists already. The system's constructor wants
    // a shared pointer to its own type, which std::make_shared without arguments could not supply,
    // hence pre_shared.
    static int start_battle() {
        return proc::stepping::start<battle_system_t>([] { return pre_shared::make_shared<battle_system_t>(); });
    }
    static int start_camp() {
        return proc::immediate::start<camp_system_t>([] { return pre_shared::make_shared<camp_system_t>(); });
    }
};

TEST_F(ProcessBodyTest, BattleStartsSuspendedBeneathTheScriptsAndRuns) {
    // Built bottom to top as title, script1, script2. Starting the battle slips its body under the
    // run of Script processes at the top but keeps it above the title.
    CProcess title("Title");
    CProcess script1("Script");
    CProcess script2("Script");
    ASSERT_EQ(start_battle(), 1);
    auto& owner = battle_owner_t::global();
    CProcess* body = owner.body;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "Battle");
    EXPECT_EQ(stack_now(), (std::vector<CProcess*>{&title, body, &script1, &script2}))
        << "the scripts go back above the battle in their order";
    EXPECT_FALSE(body->updates);
    EXPECT_FALSE(body->draws);
    EXPECT_EQ(owner.stepping_body()->mode, 0);
    EXPECT_EQ(start_battle(), -1) << "one battle at a time";

    owner.run();
    EXPECT_EQ(CProcess::Top(), body);
    EXPECT_TRUE(owner.running);
    EXPECT_TRUE(body->updates);
    EXPECT_EQ(owner.stepping_body()->mode, 1);
    EXPECT_EQ(owner.system()->resumes, 1);
    EXPECT_TRUE(owner.system()->state_maker().zero_next_elapsed);
    EXPECT_EQ(input_info::cursor_owner_stack().owners.back().lock(), owner.system()) << "the resumed battle owns the cursor";

    // Its core has nothing alive: the body suspends the battle.
    EXPECT_EQ(body->Draw(), 1);
    // One draw undoes run: the body returns beneath both scripts and pause is called once. Draw
    // still gave 1 and the body stays in its owner, unlike a camp, whose body goes when nothing
    // lives.
    EXPECT_EQ(stack_now(), (std::vector<CProcess*>{&title, body, &script1, &script2}));
    EXPECT_FALSE(owner.running);
    EXPECT_FALSE(body->updates);
    EXPECT_EQ(owner.stepping_body()->mode, 0);
    EXPECT_EQ(owner.system()->pauses, 1);

    owner.suspend();
    EXPECT_EQ(owner.system()->pauses, 1) << "not on top, not running: nothing to do";
}

// With no other process to put on top the order cannot change, yet the running flag must still
// fall and pause must still be called.
TEST_F(ProcessBodyTest, SuspendAloneOnTheStackOnlyStopsTheBattle) {
    ASSERT_EQ(start_battle(), 1);
    auto& owner = battle_owner_t::global();
    owner.run();
    owner.suspend();
    EXPECT_EQ(stack_now(), std::vector<CProcess*>({owner.body}));
    EXPECT_FALSE(owner.running);
    EXPECT_EQ(owner.system()->pauses, 1);
}

TEST_F(ProcessBodyTest, CampBodyEndsDuringItsDrawWhenNothingLives) {
    ASSERT_EQ(start_camp(), 1);
    auto& owner = camp_owner_t::global();
    CProcess* body = owner.body;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name, "Camp");
    EXPECT_TRUE(body->updates);
    EXPECT_TRUE(body->draws);
    EXPECT_EQ(start_camp(), -1);

    EXPECT_EQ(body->Update(0.016), 1);
    EXPECT_EQ(body->Draw(), 1) << "the camp is alive";
    // Held weakly, because a shared pointer here would itself keep the system alive and hide
    // whether the body let go of it.
    std::weak_ptr<camp_system_t> system = owner.system();
    // Dropping the registered int leaves nothing alive. The next Draw takes the body out of both
    // owner and stack, so the local body pointer is not used after it.
    owner.system()->alive.reset();
    EXPECT_EQ(body->Draw(), 0);
    EXPECT_EQ(owner.body, nullptr);
    EXPECT_TRUE(ProcessStack().empty());
    EXPECT_TRUE(system.expired()) << "the body released its system";
    // This second camp is left for TearDown to release.
    EXPECT_EQ(start_camp(), 1) << "a new camp may start";
}

// Four kinds of failure are tried: a std::exception, a thrown value of another type, an empty
// function and a factory returning null. Each must give 0 without letting an exception reach the
// caller.
TEST_F(ProcessBodyTest, FailedStartsAreLoggedAndLeaveNothing) {
    olib_test::log_capture_t log;
    EXPECT_EQ(proc::stepping::start<failing_battle_t>([]() -> std::shared_ptr<failing_battle_t> {
                  throw std::runtime_error("no stage");
              }),
              0);
    EXPECT_EQ(proc::stepping::start<failing_battle_t>([]() -> std::shared_ptr<failing_battle_t> { throw 42; }), 0);
    // Calling an empty std::function throws std::bad_function_call, so this case is logged like an
    // ordinary exception, and the line expected below depends on the standard library's what()
    // text.
    EXPECT_EQ(proc::stepping::start<failing_battle_t>(nullptr), 0);
    EXPECT_EQ(proc::stepping::start<failing_battle_t>([] { return std::shared_ptr<failing_battle_t>(); }), 0);
    EXPECT_EQ(proc::immediate::start<failing_camp_t>([]() -> std::shared_ptr<failing_camp_t> {
                  throw std::runtime_error("no camp");
              }),
              0);
    EXPECT_EQ(proc::immediate::start<failing_camp_t>([]() -> std::shared_ptr<failing_camp_t> { throw 1.5; }), 0);
    proc::log_exception("caught");
    proc::log_exception(nullptr);

    EXPECT_EQ(proc::stepping::process_t<failing_battle_t>::global().body, nullptr);
    EXPECT_EQ(proc::immediate::process_t<failing_camp_t>::global().body, nullptr);
    EXPECT_TRUE(ProcessStack().empty());

    const std::string text = platform::text::utf16_to_utf8(log.file_text());
    // The number in brackets tells the paths apart: 235 and 237 for stepping starts, 183 and 185
    // for immediate ones, 150 for direct calls. The loop asks only that each line occurs, not in
    // which order or how often.
    for (const char* line : {"olib\\odlProcess(235): error: no stage\r\n",
                             "olib\\odlProcess(237): error: Unknown exception.\r\n",
                             "olib\\odlProcess(235): error: bad_function_call\r\n",
                             "olib\\odlProcess(235): error: The factory made no system.\r\n",
                             "olib\\odlProcess(183): error: no camp\r\n",
                             "olib\\odlProcess(185): error: Unknown exception.\r\n",
                             "olib\\odlProcess(150): error: caught\r\n",
                             "olib\\odlProcess(150): error: Unknown exception.\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST_F(ProcessBodyTest, WindowMessagesReachTheTimingState) {
    int window = 0, other = 0;
    // Only the addresses matter: messages for &window count as the main window's, those for &other
    // as another window's.
    MainWindowHandle = &window;
    ASSERT_EQ(start_camp(), 1);
    CProcess* body = camp_owner_t::global().body;
    auto& maker = camp_owner_t::global().system()->state_maker();

    EXPECT_EQ(body->WndProc(&window, shell_message::activate, 1, 0), 1);
    EXPECT_TRUE(maker.foreground);
    EXPECT_EQ(maker.input_block, 0.25);
    // Zeroed by hand so that a value other than 0 after the deactivation could come only from that
    // message.
    maker.input_block = 0.0;
    body->WndProc(&window, shell_message::activate, 0, 0);
    EXPECT_FALSE(maker.foreground);
    EXPECT_TRUE(maker.suppress_foreground_once);
    EXPECT_EQ(maker.input_block, 0.0) << "deactivation blocks nothing";
    // foreground is false at this point, so an activation wrongly accepted from the other window
    // would show as true.
    body->WndProc(&other, shell_message::activate, 1, 0);
    EXPECT_FALSE(maker.foreground) << "another window's activation";

    int calls = 0, clears = 0;
    std::size_t cached = 2;
    auto token = camp_owner_t::global().system()->add_deferred_call([&] { ++calls; });
    test_services::sound().cache_size = [&] { return cached; };
    test_services::sound().clear_cache = [&] { ++clears; };
    EXPECT_EQ(body->WndProc(&window, shell_message::modal_dialog_ended, 0, 0), 1);
    // The first message found a cache size of 2 and cleared it; the second finds 0 and must not.
    // The deferred call stays registered after running, so the two messages bring calls to 2.
    cached = 0;
    body->WndProc(&window, shell_message::modal_dialog_ended, 0, 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(clears, 1) << "an empty cache is left alone";
}

}  // namespace
