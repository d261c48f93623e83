/*
 * Checks that SIGTERM and SIGINT are only noted when they arrive and are handed to the hook by the
 * next message pump. install() sets up the handling, raise() delivers a signal to this same
 * thread, and pump() lets the window code serve the request. Signal handling, the pending request
 * and the hook outlive a single test, so the fixture resets them around each one.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/termination.h"
#include "platform/window.h"

namespace win = platform::window;
namespace termination = platform::termination;

namespace {

// Puts both signals' handling back as the test found it.
class TerminationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::sigaction(SIGTERM, nullptr, &term_);
        ::sigaction(SIGINT, nullptr, &interrupt_);
        // Drops a request left pending by earlier code, which the first pump would otherwise
        // serve.
        termination::take_request();
    }
    void TearDown() override {
        // The hooks capture locals of the test body, which are gone by now, so the hook must not
        // stay set.
        win::set_termination_hook({});
        termination::take_request();
        ::sigaction(SIGTERM, &term_, nullptr);
        ::sigaction(SIGINT, &interrupt_, nullptr);
    }
    // The message is ignored; the call matters only because peeking also serves a pending request.
    static void pump() {
        win::message_t m;
        (void)win::peek_message(m, false);
    }
    struct sigaction term_ {}, interrupt_ {};
};

}  // namespace

TEST_F(TerminationTest, ASignalReachesTheHookOnceFromTheNextPump) {
    struct served_t {
        int calls = 0, number = 0;
    } served;
    win::set_termination_hook([&](int number) {
        ++served.calls;
        served.number = number;
    });
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        served = {};
        termination::install();
        ASSERT_EQ(::raise(signal_number), 0);
        // raise() returns only after the handler has run, so a zero here shows that the handler
        // did not call the hook.
        EXPECT_EQ(served.calls, 0) << "the handler only notes it";
        pump();
        EXPECT_EQ(served.calls, 1);
        EXPECT_EQ(served.number, signal_number);
        pump();
        EXPECT_EQ(served.calls, 1) << "served once";
        struct sigaction now {};
        ::sigaction(signal_number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "a second one ends the program the system's way";
    }

    // Without a hook the request waits for one.
    win::set_termination_hook({});
    // The loop left SIGTERM at its default action, so raising it without a new install would end
    // the test program.
    termination::install();
    ASSERT_EQ(::raise(SIGTERM), 0);
    pump();
    EXPECT_TRUE(termination::requested());
    served = {};
    win::set_termination_hook([&](int number) {
        ++served.calls;
        served.number = number;
    });
    pump();
    EXPECT_EQ(served.calls, 1);
    EXPECT_EQ(served.number, SIGTERM);
}

TEST_F(TerminationTest, ASignalIgnoredAtTheStartStaysIgnored) {
    ::signal(SIGINT, SIG_IGN);
    // Must come after SIG_IGN is set. Programs started under nohup or in the background can
    // inherit ignored signals, and installing must respect that.
    termination::install();
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_FALSE(termination::requested());
}
