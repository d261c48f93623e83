#include "platform/termination.h"

#include <SDL.h>
#include <signal.h>

#include <atomic>

namespace platform::termination {

namespace {

// Written by the handler: a lock-free atomic is safe to touch from one.
std::atomic<int> received {0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int signal_number) { received.store(signal_number, std::memory_order_relaxed); }

void handle(int signal_number) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // Calls the signal cuts short go on; the second signal finds the
    // system's own handling again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install() {
    // SDL would otherwise turn both into a quit event, which the program
    // answers as the close button: with a question.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    handle(SIGTERM);
    handle(SIGINT);
}

int take_request() { return received.exchange(0, std::memory_order_relaxed); }

bool requested() { return received.load(std::memory_order_relaxed) != 0; }

}  // namespace platform::termination
