/*
 * Pushes made-up keyboard, mouse, text and gamepad input and checks what arrives at the receiving
 * end. The window tests push events, run the message loop with pump and compare the messages that
 * the window procedure wrote to seen_. The pad tests need no window: they attach a virtual pad,
 * hand SDL's queued events to devices_t and read the state back the XInput way, and in the last
 * test as a joystick too. One test looks up key and button names without sending anything.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/input_inject.h"
#include "platform/window.h"

namespace win = platform::window;
namespace wm = win::wm;
namespace inject = platform::input_inject;
using namespace platform::input;

namespace {

struct seen_t {
    std::uint32_t message;
    win::wparam_t wparam;
    win::lparam_t lparam;
};

// One window of its own class that records what its procedure receives.
class InputInjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("h27_inject_" + std::to_string(::getpid()));
        win::set_instance_folder(folder_);
        win::create_params_t p;
        p.class_name = "inject_test";
        p.title = u"inject";
        p.procedure = [this](win::window_t& w, std::uint32_t m, win::wparam_t wp, win::lparam_t lp) -> win::lresult_t {
            // Recorded before the default handling, so messages sent from inside it come later in
            // the list.
            seen_.push_back({m, wp, lp});
            return win::def_window_proc(w, m, wp, lp);
        };
        std::string error;
        window_ = win::window_t::create(p, error);
        ASSERT_TRUE(window_) << error;
        pump();
        // Messages from creating the window are dropped here, so the tests count just what they
        // push.
        seen_.clear();
    }
    void TearDown() override {
        // The procedure writes to seen_, which is declared after window_ and would be destroyed
        // before it. Ending the window here keeps seen_ alive for its last messages.
        window_.reset();
        pump();
        win::set_instance_folder({});
        std::filesystem::remove_all(folder_);
    }
    static void pump() {
        win::message_t m;
        while (win::peek_message(m, true)) win::dispatch_message(m);
    }
    // Copies the matching messages in order of arrival. The result may be empty, so callers assert
    // the size before they index it.
    std::vector<seen_t> of(std::uint32_t message) const {
        std::vector<seen_t> out;
        for (const seen_t& s : seen_)
            if (s.message == message) out.push_back(s);
        return out;
    }

    std::filesystem::path folder_;
    std::unique_ptr<win::window_t> window_;
    std::vector<seen_t> seen_;
};

}  // namespace

TEST_F(InputInjectTest, PushedEventsBecomeTheWindowsMessages) {
    ASSERT_TRUE(inject::push_key(*window_, "Return", true));
    ASSERT_TRUE(inject::push_key(*window_, "F3", false));
    ASSERT_TRUE(inject::push_mouse_move(*window_, 120, 45));
    // The first flag picks the right button and the second says pressed: false, true is left down,
    // and true, false on the next line is right up.
    ASSERT_TRUE(inject::push_mouse_button(*window_, false, true));
    ASSERT_TRUE(inject::push_mouse_button(*window_, true, false));
    ASSERT_TRUE(inject::push_wheel(*window_, -2));
    pump();

    ASSERT_EQ(of(wm::keydown).size(), 1u);
    EXPECT_EQ(of(wm::keydown)[0].wparam, vk::return_);
    ASSERT_EQ(of(wm::keyup).size(), 1u);
    // Function key codes are consecutive, so F3 is two after F1.
    EXPECT_EQ(of(wm::keyup)[0].wparam, vk::f1 + 2u);
    ASSERT_EQ(of(wm::mousemove).size(), 1u);
    EXPECT_EQ(win::point_x(of(wm::mousemove)[0].lparam), 120);
    EXPECT_EQ(win::point_y(of(wm::mousemove)[0].lparam), 45);
    // The click lands where the pointer was moved to.
    ASSERT_EQ(of(wm::lbuttondown).size(), 1u);
    EXPECT_EQ(win::point_x(of(wm::lbuttondown)[0].lparam), 120);
    EXPECT_EQ(win::point_y(of(wm::lbuttondown)[0].lparam), 45);
    EXPECT_EQ(of(wm::rbuttonup).size(), 1u);
    ASSERT_EQ(of(wm::mousewheel).size(), 1u);
    // Two notches towards the user are -2 * 120 = -240. The cast to a signed 16-bit value matters:
    // unsigned, the same word would read 65296.
    EXPECT_EQ(static_cast<std::int16_t>(win::high_word(of(wm::mousewheel)[0].wparam)), -240);
}

// Text longer than one event holds is cut between characters, never inside
// one: the 16th two-byte character straddles byte 31.
TEST_F(InputInjectTest, LongTextArrivesWhole) {
    // 20 characters of two bytes plus " end" make 44 bytes. An event has room for 31, so at most
    // 15 of the characters fit into the first one and the rest needs another.
    std::string text;
    for (int i = 0; i < 20; ++i) text += "\xC3\xA9";  // é
    text += " end";
    ASSERT_TRUE(inject::push_text(*window_, text));
    pump();
    std::u16string typed;
    // A character message carries one UTF-16 unit, which is enough for a whole é, so joining them
    // in order gives back the text.
    for (const seen_t& s : of(wm::char_)) typed.push_back(static_cast<char16_t>(s.wparam));
    EXPECT_EQ(typed, std::u16string(20, u'é') + u" end");
}

TEST(InputInjectNames, KeysAndPadButtonsAreKnownBySdlsNames) {
    EXPECT_TRUE(inject::key_name_known("Escape"));
    EXPECT_TRUE(inject::key_name_known("A"));
    EXPECT_EQ(inject::key_virtual_code("A"), 'A');
    EXPECT_EQ(inject::key_virtual_code("Escape"), vk::escape);
    EXPECT_FALSE(inject::key_name_known("Nokey"));
    EXPECT_FALSE(inject::key_name_known(""));
    EXPECT_TRUE(inject::pad_button_known("dpup"));
    EXPECT_TRUE(inject::pad_button_known("start"));
    EXPECT_FALSE(inject::pad_button_known("z"));
}

// The pad the game's devices open is the virtual one, read the XInput way.
TEST(InputInjectPad, VirtualPadReadsAsAnXInputPad) {
    // Declared outside the inner block so that it outlives the pad and can see it leave.
    devices_t d;
    ASSERT_TRUE(d.pads_available());
    {
        inject::virtual_pad_t pad;
        ASSERT_TRUE(pad.attach()) << SDL_GetError();
        // Attaching the pad queues events. They have to reach handle_event before slot 0 can
        // report a pad.
        SDL_Event e;
        while (SDL_PollEvent(&e)) d.handle_event(&e);
        d.poll_pads();
        ASSERT_TRUE(d.xinput_connected(0));

        EXPECT_TRUE(pad.set_button("b", true));
        EXPECT_TRUE(pad.set_button("dpleft", true));
        // An unknown name is refused and must not disturb the buttons already held, as the exact
        // mask below shows.
        EXPECT_FALSE(pad.set_button("nobutton", true));
        EXPECT_TRUE(pad.set_stick(-1, 2));  // clamped to full up
        d.poll_pads();
        xinput_state_t s;
        ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
        EXPECT_EQ(s.gamepad.buttons, xinput::b | xinput::dpad_left);
        // Full left is -32767 and not -32768, so both directions have the same reach.
        EXPECT_EQ(s.gamepad.thumb_lx, -32767);
        EXPECT_EQ(s.gamepad.thumb_ly, 32767);

        EXPECT_TRUE(pad.set_button("b", false));
        d.poll_pads();
        ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
        EXPECT_EQ(s.gamepad.buttons, xinput::dpad_left);
    }
    // Gone with its object.
    SDL_Event e;
    while (SDL_PollEvent(&e)) d.handle_event(&e);
    xinput_state_t s;
    // Handling the queued events was enough for slot 0 to report the loss; poll_pads is not called
    // again.
    EXPECT_EQ(d.xinput_get_state(0, s), xinput::device_not_connected);
}

// A button pressed and let go between two reads of the pad, as a short tap
// is: the next read has it down, the one after up; a held button is down at
// every read. The same through the joystick way of reading it.
TEST(InputInjectPad, AButtonTappedBetweenTwoReadsReadsDownOnce) {
    devices_t d;
    ASSERT_TRUE(d.pads_available());
    inject::virtual_pad_t pad;
    ASSERT_TRUE(pad.attach()) << SDL_GetError();
    auto pump = [&] {
        SDL_Event e;
        while (SDL_PollEvent(&e)) d.handle_event(&e);
    };
    pump();
    d.poll_pads();
    ASSERT_TRUE(d.xinput_connected(0));
    // Opens the same pad the joystick way as well, so that both readers can be compared on one
    // tap.
    ASSERT_EQ(d.open_joystick(nullptr), di_ok);
    xinput_state_t s;
    joystate_t j;
    ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);

    ASSERT_TRUE(pad.set_button("a", true));
    ASSERT_TRUE(pad.set_button("a", false));
    pump();
    EXPECT_TRUE(d.xinput_connected(0)) << "asking for the pad reads no state";
    ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
    EXPECT_EQ(s.gamepad.buttons, xinput::a);
    // The XInput read just before has already reported the tap, and the joystick must still see
    // it: one reader does not use up the press for the other.
    ASSERT_EQ(d.joystick_state(j), di_ok);
    EXPECT_EQ(j.buttons[0], key_down);
    ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
    EXPECT_EQ(s.gamepad.buttons, 0);
    ASSERT_EQ(d.joystick_state(j), di_ok);
    EXPECT_EQ(j.buttons[0], 0);

    ASSERT_TRUE(pad.set_button("x", true));
    pump();
    // Two reads with no event between them: a button still held must not be cleared by the first
    // read, as a finished tap is.
    for (int read = 0; read < 2; ++read) {
        ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
        EXPECT_EQ(s.gamepad.buttons, xinput::x) << "read " << read;
    }
    ASSERT_TRUE(pad.set_button("x", false));
    pump();
    ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
    EXPECT_EQ(s.gamepad.buttons, 0);
    d.close_joystick();
}
