/*
 * Drives platform::window from end to end: windows open through SDL with a real GL context, SDL
 * events or posted messages go in, and the messages that reach the window procedure are compared
 * with an expected order. The fixture's procedure notes a message in seen_ and then passes it to
 * the default handling, so what that handling sends in turn is recorded after its cause. The
 * message queue, SDL's modifier state and the instance folder belong to the whole process, which
 * is why the fixture drains the queue and tests that set modifiers clear them again.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"

namespace win = platform::window;
namespace wm = win::wm;

namespace {

struct seen_t {
    std::uint32_t message;
    win::wparam_t wparam;
    win::lparam_t lparam;
};

// Windows of their own class, their lock files in a folder of the test's own.
class WindowTest : public ::testing::Test {
protected:
    // The process id and the test's name make the folder unique, so test processes running side by
    // side do not meet in each other's lock files. It must be set before a window is created.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("h13_window_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        win::set_instance_folder(folder_);
        drain();
    }
    // Windows go first, because their destruction still calls the procedure and may leave messages
    // behind, which the drain then handles. The folder is deleted once it is no longer the one in
    // use.
    void TearDown() override {
        windows_.clear();
        drain();
        win::set_instance_folder({});
        std::filesystem::remove_all(folder_);
    }
    // Handles what waits, so that no test sees another's messages.
    static void drain() {
        win::message_t m;
        while (win::peek_message(m, true)) win::dispatch_message(m);
    }
    // Opens a hidden window of 640 by 480 (650 - 10 by 490 - 10) and returns a pointer that stays
    // good until TearDown, or null after a recorded failure, which is why callers assert on it.
    // The wm::create message has already been seen when it returns, so tests that compare later
    // messages clear seen_ first.
    win::window_t* make(const std::string& class_name, std::u16string title = u"title") {
        win::create_params_t p;
        p.class_name = class_name;
        p.title = std::move(title);
        p.style = win::style::caption;
        p.rect = {10, 10, 650, 490};
        // Recording comes before the default handling, so a close stands ahead of the destroy it
        // leads to. The capture of this means that the window must not outlive the fixture.
        p.procedure = [this](win::window_t& w, std::uint32_t m, win::wparam_t wp, win::lparam_t lp) -> win::lresult_t {
            seen_.push_back({m, wp, lp});
            return win::def_window_proc(w, m, wp, lp);
        };
        std::string error;
        auto w = win::window_t::create(p, error);
        EXPECT_TRUE(w) << error;
        if (!w) return nullptr;
        windows_.push_back(std::move(w));
        return windows_.back().get();
    }
    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        for (const seen_t& s : seen_) out.push_back(s.message);
        return out;
    }
    // Pumps SDL's events into messages and handles them.
    void pump() { drain(); }

    std::filesystem::path folder_;
    // Owns the window objects even after destroy(), so a test can still ask destroyed() of one.
    // TearDown empties it by hand because members die in reverse order: seen_ would be gone while
    // the windows' procedures still wrote to it.
    std::vector<std::unique_ptr<win::window_t>> windows_;
    std::vector<seen_t> seen_;
};

}  // namespace

// The window opens on the offscreen driver here, and the context is real:
// what we clear to is what we read back.
TEST_F(WindowTest, OpensCoreContextAndClearsForReal) {
    win::window_t* window = make("clear_test");
    ASSERT_TRUE(window);
    EXPECT_GE(epoxy_gl_version(), 33);
    EXPECT_EQ(window->drawable_width(), 640);
    EXPECT_EQ(window->drawable_height(), 480);
    struct case_t {
        float r, g, b;
        unsigned char want[3];
    };
    // 0.5 of 255 is 127.5, which a driver may round either way, so green is compared with a
    // tolerance of 1.
    for (const case_t& c : {case_t{1, 0, 0, {255, 0, 0}}, case_t{0, 0.5f, 1, {0, 128, 255}}}) {
        window->clear(c.r, c.g, c.b, 1);
        unsigned char px[4] = {};
        // Read before present(), since the back buffer's content is undefined after a swap. The
        // point is the middle of the 640 by 480 area.
        glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[0], c.want[0]);
        EXPECT_NEAR(px[1], c.want[1], 1);
        EXPECT_EQ(px[2], c.want[2]);
    }
    window->present();
}

TEST_F(WindowTest, LifecycleSendsCreateSizeOnFirstShowAndDestroyOnce) {
    win::window_t* window = make("life_test");
    ASSERT_TRUE(window);
    // Creation alone sends no size; that waits for the first showing.
    EXPECT_EQ(messages(), std::vector<std::uint32_t>{wm::create});
    EXPECT_FALSE(window->show(win::sw::show));
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[1].message, wm::size);
    EXPECT_EQ(seen_[1].wparam, win::size_kind::restored);
    // The size message packs width and height into lparam the way a mouse message packs x and y,
    // so the point helpers unpack it.
    EXPECT_EQ(win::point_x(seen_[1].lparam), 640);
    EXPECT_EQ(win::point_y(seen_[1].lparam), 480);
    EXPECT_TRUE(window->is_visible());
    // Only the first showing tells the size.
    window->show(win::sw::show);
    EXPECT_EQ(seen_.size(), 2u);

    // Left in the queue on purpose, so that destroy() has something to discard.
    win::post_message(window, wm::user + 1, 0, 0);
    window->destroy();
    // The second call must do nothing: the count below allows a single wm::destroy.
    window->destroy();
    const std::vector<std::uint32_t> all = messages();
    EXPECT_EQ(std::count(all.begin(), all.end(), wm::destroy), 1);
    EXPECT_FALSE(window->is_visible());
    // Its queued messages went with it, and it takes no more.
    EXPECT_FALSE(win::message_waiting(window, wm::user + 1));
    EXPECT_FALSE(win::post_message(window, wm::user + 2, 0, 0));
}

TEST_F(WindowTest, CreateFailsWhenTheProcedureRefuses) {
    win::create_params_t p;
    p.class_name = "refused_test";
    p.procedure = [](win::window_t&, std::uint32_t m, win::wparam_t, win::lparam_t) -> win::lresult_t {
        // Answering wm::create with -1 refuses the window, and create() must then fail with an
        // error text.
        return m == wm::create ? -1 : 0;
    };
    std::string error;
    EXPECT_FALSE(win::window_t::create(p, error));
    EXPECT_FALSE(error.empty());
    // The class was given up again.
    EXPECT_FALSE(win::find_window("refused_test", {}));

    p.procedure = nullptr;
    EXPECT_FALSE(win::window_t::create(p, error));
    // A working procedure is put back so that only the class name, which holds path parts, can be
    // the reason for the refusal.
    p.procedure = [](win::window_t&, std::uint32_t, win::wparam_t, win::lparam_t) -> win::lresult_t { return 0; };
    p.class_name = "../escape";
    EXPECT_FALSE(win::window_t::create(p, error));
}

// The queue holds +17, +16, +16 when the removal takes the two +16 messages; +20 is added
// afterwards, so +17 and then +20 are left to come out.
TEST_F(WindowTest, PostedMessagesKeepTheirOrderAndPayloads) {
    win::window_t* window = make("queue_test");
    ASSERT_TRUE(window);
    seen_.clear();
    auto payload = std::make_shared<std::string>("record");
    std::weak_ptr<std::string> watch = payload;
    // The pointer is moved in, so the test keeps no share of its own and watch shows exactly when
    // the message side lets go.
    win::post_message(window, wm::user + 17, 5, std::shared_ptr<void>(std::move(payload)));
    win::post_message(window, wm::user + 16, 2, 0);
    win::post_message(window, wm::user + 16, 3, 0);
    EXPECT_TRUE(win::message_waiting(window, wm::user + 16));
    EXPECT_FALSE(win::message_waiting(window, wm::user + 15));
    EXPECT_EQ(win::remove_messages(window, wm::user + 16, wm::user + 16), 2u);
    win::post_message(window, wm::user + 20, 0, 0);

    win::message_t m;
    // Peeking with false leaves the message queued, so the next peek must return the same one.
    ASSERT_TRUE(win::peek_message(m, false));
    EXPECT_EQ(m.message, wm::user + 17);
    ASSERT_TRUE(win::peek_message(m, true));
    // The payload lives while the message does, and its address is lparam.
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*reinterpret_cast<const std::string*>(m.lparam), "record");
    win::dispatch_message(m);
    // The queue has given the message up and dispatching keeps no share, so clearing m drops the
    // last reference to the payload.
    m = {};
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(win::get_message(m), 1);
    EXPECT_EQ(m.message, wm::user + 20);
    win::post_quit_message(3);
    // Quit shows up as a return of 0, which ends a message loop, with the exit code in wparam.
    ASSERT_EQ(win::get_message(m), 0);
    EXPECT_EQ(m.wparam, 3u);
}

TEST_F(WindowTest, PostingFromAnotherThreadWakesTheWait) {
    win::window_t* window = make("thread_test");
    ASSERT_TRUE(window);
    std::atomic<int> hook_calls{0};
    win::set_wait_hook([&] { ++hook_calls; }, 5);
    std::thread poster([window] {
        // The delay lets get_message find an empty queue and really wait, which gives the hook
        // time to run.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        win::post_message(window, wm::user + 28, 0, 0);
    });
    win::message_t m;
    ASSERT_EQ(win::get_message(m), 1);
    poster.join();
    // The hook refers to a local of this test, so it must be taken out before the test returns.
    win::set_wait_hook({});
    EXPECT_EQ(m.message, wm::user + 28);
    EXPECT_GT(hook_calls.load(), 0);
}

TEST_F(WindowTest, EventsBecomeNumberedMessages) {
    win::window_t* window = make("events_test");
    ASSERT_TRUE(window);
    window->show(win::sw::show);
    // The messages that come with showing are handled and forgotten first, so that seen_ holds
    // only the answers to the events below.
    pump();
    seen_.clear();
    // Events find their window by SDL's id; one without the right id would not reach this window.
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(window->native_handle()));

    // Only the scancode is filled in, not the key symbol, so the key code checked below has to
    // come from the scancode.
    auto key = [&](Uint32 type, SDL_Scancode code) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = id;
        e.key.keysym.scancode = code;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    };
    key(SDL_KEYDOWN, SDL_SCANCODE_F5);
    key(SDL_KEYUP, SDL_SCANCODE_F5);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    // One text event with two characters, three bytes in UTF-8, must become two char_ messages of
    // one UTF-16 unit.
    std::strcpy(text.text.text, "a\xC3\xA9");  // "aé"
    SDL_PushEvent(&text);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = id;
    motion.motion.x = 12;
    motion.motion.y = 34;
    SDL_PushEvent(&motion);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = id;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&focus);
    // SDL_PushEvent copies the event, so the same struct can be changed and pushed again.
    focus.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&focus);
    pump();

    // Losing the focus gives two messages, activate and activateapp. The destroy at the end has no
    // event of its own: it follows from the default handling of close.
    const std::vector<std::uint32_t> want{wm::keydown, wm::keyup, wm::char_, wm::char_, wm::mousemove,
                                          wm::activate, wm::activateapp, wm::close, wm::destroy};
    EXPECT_EQ(messages(), want);
    ASSERT_EQ(seen_.size(), want.size());
    EXPECT_EQ(seen_[0].wparam, 0x74u);  // F5
    // Bits 30 and 31 tell that the key was down before and that it is being released: both are
    // clear on a first press and both set on a release.
    EXPECT_EQ(seen_[0].lparam & 0xC0000000, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(seen_[1].lparam) & 0xC0000000u, 0xC0000000u);
    EXPECT_EQ(seen_[2].wparam, u'a');
    EXPECT_EQ(seen_[3].wparam, u'\u00E9');
    EXPECT_EQ(win::point_x(seen_[4].lparam), 12);
    EXPECT_EQ(win::point_y(seen_[4].lparam), 34);
    EXPECT_EQ(seen_[5].wparam, win::wa::inactive);
    EXPECT_EQ(seen_[6].wparam, 0u);
    // The default handling of the close request destroyed the window.
    EXPECT_TRUE(window->destroyed());
}

// Needs no window, only SDL's modifier state. That state is global, so it is cleared at the end
// for the tests that follow.
TEST(WindowModifiers, ScrollLockIsReadFromTheToggledModifiers) {
    SDL_SetModState(SDL_Keymod(KMOD_SCROLL | KMOD_NUM));
    EXPECT_TRUE(win::scroll_lock_on());
    EXPECT_EQ(win::held_modifiers(), 0);  // a toggle is not a held key
    SDL_SetModState(KMOD_NUM);
    EXPECT_FALSE(win::scroll_lock_on());
    SDL_SetModState(KMOD_NONE);
}

TEST_F(WindowTest, AltTurnsKeysIntoSystemKeysAndAltF4Closes) {
    win::window_t* window = make("alt_test");
    ASSERT_TRUE(window);
    seen_.clear();
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(window->native_handle()));
    // Alt is taken from SDL's modifier state while the event is pumped, not from the event, so it
    // must stay set until pump() returns.
    SDL_SetModState(KMOD_LALT);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.scancode = SDL_SCANCODE_F4;
    SDL_PushEvent(&e);
    pump();
    SDL_SetModState(KMOD_NONE);
    // The key press arrives as a system key, the default handling turns Alt+F4 into a system
    // command, and that leads to close and destroy.
    const std::vector<std::uint32_t> want{wm::syskeydown, wm::syscommand, wm::close, wm::destroy};
    EXPECT_EQ(messages(), want);
    // Bit 29 says that Alt was held.
    EXPECT_NE(seen_[0].lparam & (win::lparam_t(1) << 29), 0);
    EXPECT_TRUE(window->destroyed());
}

// A greyed Close: the close box, the session's request and Alt+F4 are
// dropped until the switch is on again; the program's own WM_CLOSE passes.
TEST_F(WindowTest, CloseRequestsAreDroppedWhileCloseIsOff) {
    win::window_t* window = make("close_switch_test");
    ASSERT_TRUE(window);
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(window->native_handle()));
    // Sends the three outside requests in one go and pumps them while Alt is still set; the window
    // event and SDL_QUIT do not depend on it.
    auto request_all = [&] {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.windowID = id;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&close);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        SDL_SetModState(KMOD_LALT);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = id;
        key.key.keysym.scancode = SDL_SCANCODE_F4;
        SDL_PushEvent(&key);
        pump();
        SDL_SetModState(KMOD_NONE);
    };
    ASSERT_TRUE(window->close_enabled());
    window->enable_close(false);
    seen_.clear();
    request_all();
    const std::vector<std::uint32_t> seen = messages();
    // Only close is counted, because the F4 press may still leave key messages of its own.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), wm::close), 0);
    EXPECT_FALSE(window->destroyed());

    // The refused requests must be gone for good: after switching on, just the one new request may
    // show up in seen_.
    window->enable_close(true);
    seen_.clear();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    pump();
    EXPECT_EQ(messages(), (std::vector<std::uint32_t>{wm::close, wm::destroy}));
    EXPECT_TRUE(window->destroyed());
}

TEST_F(WindowTest, SendingCloseItselfPassesWhileCloseIsOff) {
    win::window_t* window = make("close_send_test");
    ASSERT_TRUE(window);
    window->enable_close(false);
    seen_.clear();
    // send() runs the procedure before it returns, so the window is gone without a pump. The
    // switch filters requests from outside, not the message itself.
    window->send(wm::close, 0, 0);
    EXPECT_TRUE(window->destroyed());
}

// Vanishing keeps the window's place and size, whether the driver made it
// transparent or had to hide it.
TEST_F(WindowTest, VanishKeepsThePlacement) {
    win::window_t* window = make("vanish_test");
    ASSERT_TRUE(window);
    window->show(win::sw::show);
    const win::rect_t before = window->window_rect();
    const bool transparent = window->vanish();
    EXPECT_TRUE(window->vanished());
    const win::rect_t after = window->window_rect();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    // Transparent windows stay shown; the fallback hides.
    EXPECT_EQ(window->is_visible(), transparent);
}

TEST_F(WindowTest, AcceleratorsMatchKeyAndModifiersExactly) {
    win::window_t* window = make("accel_test");
    ASSERT_TRUE(window);
    seen_.clear();
    using namespace win::fvirt;
    // Modifiers must match in full: 0x7B alone gives 41005 and with control 41006, but with shift
    // it matches neither entry. 0x0D needs Alt, so the bare key is not taken, and a key release
    // does not count.
    const win::accelerator_t table[] = {
        {virtkey, 0x7B, 41005},
        {virtkey | control, 0x7B, 41006},
        {virtkey | alt, 0x0D, 41004},
    };
    struct case_t {
        std::uint32_t message;
        win::wparam_t key;
        std::uint8_t modifiers;
        int command;  // 0: not taken
    };
    const case_t cases[] = {
        {wm::keydown, 0x7B, 0, 41005},
        {wm::keydown, 0x7B, win::modifier::control, 41006},
        {wm::keydown, 0x7B, win::modifier::shift, 0},
        {wm::syskeydown, 0x0D, win::modifier::alt, 41004},
        {wm::keydown, 0x0D, 0, 0},
        {wm::keyup, 0x7B, 0, 0},
    };
    for (const case_t& c : cases) {
        seen_.clear();
        // The message is built by hand and never queued. It carries its own modifiers, so the
        // keyboard's present state plays no part.
        win::message_t m;
        m.window = window;
        m.message = c.message;
        m.wparam = c.key;
        m.modifiers = c.modifiers;
        EXPECT_EQ(win::translate_accelerator(table, m), c.command != 0) << c.key;
        if (c.command == 0) {
            // A key that is not taken must not reach the procedure in any form.
            EXPECT_TRUE(seen_.empty());
            continue;
        }
        ASSERT_EQ(seen_.size(), 1u);
        EXPECT_EQ(seen_[0].message, wm::command);
        // The low word of wparam is the command's number, and the 1 in the high word marks it as
        // coming from an accelerator rather than a menu.
        EXPECT_EQ(win::low_word(seen_[0].wparam), static_cast<std::uint32_t>(c.command));
        EXPECT_EQ(win::high_word(seen_[0].wparam), 1u);
    }
}

TEST_F(WindowTest, OneLiveWindowPerClassFoundByClassAndTitle) {
    EXPECT_FALSE(win::find_window("single_test", {}));
    win::window_t* first = make("single_test", u"Game Title");
    ASSERT_TRUE(first);
    EXPECT_TRUE(win::find_window("single_test", u"Game Title"));
    // An empty title matches whatever title the window has.
    EXPECT_TRUE(win::find_window("single_test", {}));
    EXPECT_FALSE(win::find_window("single_test", u"Other"));
    // The lookup must follow the title as it is now, not as it was at creation.
    first->set_title(u"Renamed");
    EXPECT_TRUE(win::find_window("single_test", u"Renamed"));

    win::create_params_t p;
    p.class_name = "single_test";
    p.procedure = [](win::window_t&, std::uint32_t, win::wparam_t, win::lparam_t) -> win::lresult_t { return 0; };
    std::string error;
    // The first window still lives, so its class is taken and the error says that it exists.
    EXPECT_FALSE(win::window_t::create(p, error));
    EXPECT_NE(error.find("exists"), std::string::npos);

    // Destroying frees the class at once, although the window object stays in windows_. The create
    // below therefore succeeds, and its window is dropped at the end of the statement.
    first->destroy();
    EXPECT_FALSE(win::find_window("single_test", {}));
    EXPECT_TRUE(win::window_t::create(p, error)) << error;
}

TEST_F(WindowTest, FullscreenCoversTheDisplayAndComesBack) {
    win::window_t* window = make("fullscreen_test");
    ASSERT_TRUE(window);
    window->show(win::sw::show);
    ASSERT_TRUE(window->set_fullscreen(win::window_t::fullscreen_t::desktop));
    EXPECT_EQ(window->fullscreen(), win::window_t::fullscreen_t::desktop);
    // Uses the display the window is on, so the comparison also holds where several displays
    // differ in size.
    const win::rect_t display = win::monitor_rect(window->display_index());
    EXPECT_EQ(window->client_rect().width(), display.width());
    EXPECT_EQ(window->client_rect().height(), display.height());
    ASSERT_TRUE(window->set_fullscreen(win::window_t::fullscreen_t::off));
    // The position is set anew after leaving fullscreen; the width passed is that of the client
    // area, as the check below shows.
    window->set_pos(win::z_order_t::keep, 20, 30, 640, 480, win::swp::nozorder);
    EXPECT_EQ(window->client_rect().width(), 640);
    EXPECT_EQ(window->window_rect().left, 20);
    EXPECT_EQ(window->window_rect().top, 30);
    EXPECT_GT(window->dpi(), 0u);
}

// Only refusals are tried, since an accepted address would start a real program on the machine
// that runs the tests.
TEST(WindowDocuments, OnlyWebMailAndFileAddressesOpen) {
    EXPECT_FALSE(win::open_url("javascript:alert(1)"));
    EXPECT_FALSE(win::open_url("no scheme"));
    // The scheme alone would pass; the line break inside the address is what must make it fail.
    EXPECT_FALSE(win::open_url("https://example.com/\n--option"));
}
