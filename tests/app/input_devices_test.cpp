/*
 * Checks how keyboard, mouse, XInput pads and DirectInput joysticks end up in the global
 * DIApplication after a poll. A test fills the fixture's fake_devices_t, which fake_system_t
 * serves to DIApp through input_system_t, while key and mouse events are pushed in through DIApp's
 * own setters and wait in buffers. A poll then moves buffered and device input into DIApplication,
 * whose fields the tests compare with exact values. Since that state is global, the fixture
 * initialises DIApp before a test and releases it afterwards, and the poll clock is set by hand so
 * that repeat timers come out as known numbers.
 */
#include <array>
#include <cmath>
#include <set>

#include "common/service_fakes.h"
#include "app/input_devices.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "shell_fixture.h"

namespace {

using namespace shell;
namespace input = platform::input;
namespace vk = platform::input::vk;
namespace hr = platform::hr;

// Devices as a test sets them.
struct fake_devices_t {
    // What the system reports as down right now. It is separate from the events sent with
    // SetKeyState, so the two can disagree, and the resynchronisation test relies on that.
    std::set<std::uint8_t> held;
    input::system_settings_t settings;
    std::array<bool, 4> connected {};
    std::array<input::xinput_gamepad_t, 4> pads {};
    std::vector<input::joystick_info_t> joysticks;
    // Index into joysticks of the open device, or -1 when none is open.
    int opened = -1;
    const input::guid_t* asked_guid = nullptr;
    input::guid_t last_guid {};
    std::int32_t range_min = 0, range_max = 0;
    input::joystate_t stick;
    // Returned next to the stick data, so that a read can fail while the device stays open.
    std::int32_t stick_result = input::di_ok;
};

// Serves fake_devices_t to the shell. It keeps no state of its own, so a change a test makes to
// its devices is seen at the next call.
class fake_system_t final : public input_system_t {
public:
    explicit fake_system_t(fake_devices_t& d) : d_(d) {}
    bool key_down(std::uint8_t key) override { return d_.held.count(key) != 0; }
    input::system_settings_t settings() override { return d_.settings; }
    bool pads_available() override { return true; }
    std::uint32_t xinput_get_state(int user, input::xinput_state_t& out) override {
        // The range check comes before the array access, and on failure the caller's state is left
        // untouched.
        if (user < 0 || user > 3 || !d_.connected[user]) return input::xinput::device_not_connected;
        out.gamepad = d_.pads[user];
        return input::xinput::success;
    }
    std::uint32_t xinput_get_capabilities(int user) override {
        return user >= 0 && user < 4 && d_.connected[user] ? input::xinput::success : input::xinput::device_not_connected;
    }
    // A null guid matches the first joystick in the list, otherwise the first with an equal guid.
    // Without a match the result is 1, which is not di_ok, and opened keeps its old value.
    std::int32_t open_joystick(const input::guid_t* guid) override {
        d_.asked_guid = guid;
        if (guid) d_.last_guid = *guid;
        for (std::size_t i = 0; i < d_.joysticks.size(); ++i) {
            if (!guid || d_.joysticks[i].guid == *guid) {
                d_.opened = static_cast<int>(i);
                return input::di_ok;
            }
        }
        return 1;
    }
    void close_joystick() override { d_.opened = -1; }
    input::joystick_info_t joystick_info() override {
        // The index is not compared with the size of the list, so joysticks must not shrink
        // between an open and this call.
        return d_.opened >= 0 ? d_.joysticks[d_.opened] : input::joystick_info_t {};
    }
    std::int32_t set_joystick_range(std::int32_t min, std::int32_t max) override {
        d_.range_min = min;
        d_.range_max = max;
        return input::di_ok;
    }
    std::int32_t joystick_state(input::joystate_t& out) override {
        // The data is copied even when the result is an error, so a released pad after a failed
        // read can only come from the shell's handling of the result.
        out = d_.stick;
        return d_.stick_result;
    }

private:
    // A reference to the fixture's member, so the fixture has to outlive the shell's use of this
    // object.
    fake_devices_t& d_;
};

// Gives each test a freshly initialised DIApp over a default set of devices: no keys held, no pads
// connected and no joysticks.
class InputDevicesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        orvik::LOG::set_thread_log_switch(1);
        // The services have to be in place before start() initialises DIApp.
        InstallInputServices();
        start();
    }
    void TearDown() override {
        // Released before the base fixture goes down, the reverse of SetUp. A test may have
        // released DIApp itself, so this can be the second call.
        DIApp::Release();
        ShellTest::TearDown();
    }
    void start() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(DIApp::Initialize(std::make_unique<fake_system_t>(devices)), hr::s_ok);
        // The mouse and keyboard settings are taken over by these two calls, so a test that
        // changes devices.settings must repeat the matching one to see an effect.
        DIApp::SetMouseDevice();
        DIApp::SetKeyboardDevice();
    }
    // A poll at that clock.
    static void poll_at(double clock) {
        // Set before the poll because the timers are computed from it: a press at clock 1.0 with a
        // delay of 0.5 is next due at 1.5. No test has to wait for real time.
        DIApplication.clock = clock;
        DIApplication.Poll(CDIApplication::poll_all);
    }
    static input::joystick_info_t joystick(std::uint8_t id, int hats = 1) {
        input::joystick_info_t info;
        // Each byte gets the id, so joysticks with different ids have different guids and one can
        // be looked up again by its id.
        info.guid.fill(id);
        info.name = "Stick " + std::to_string(id);
        info.device_type = input::devtype_joystick;
        info.axes = 3;
        info.buttons = 12;
        info.hats = hats;
        info.firmware_revision = 7;
        return info;
    }

    fake_devices_t devices;
};

// MergeAxis combines a stick and a d-pad on one axis: a stick within a third of the range gives
// way to a pushed hat, one beyond it is averaged with the hat.
TEST_F(InputDevicesTest, MergeRule) {
    struct case_t {
        std::int32_t stick, hat, min, max, out;
    };
    // The first row sums to -1 and expects 0, so the halving truncates toward zero. In the -333
    // row the limit is the integer -1000 / 3 = -333, which the stick equals but does not pass, so
    // the hat counts alone.
    const case_t cases[] = {
        {32767, -32768, -32768, 32767, 0},  // the d-pad left against the stick right
        {0, 1000, -1000, 1000, 1000},       // the hat alone
        {400, 0, -1000, 1000, 400},         // the stick alone, past a third
        {200, 1000, -1000, 1000, 1000},     // a stick inside a third does not count
        {600, 1000, -1000, 1000, 800},      // both: the mean
        {-500, -1000, -1000, 1000, -750},
        {-333, -1000, -1000, 1000, -1000},  // -333 is not below -1000 / 3
        {-334, 0, -1000, 1000, -334},
        {1500, 0, -1000, 1000, 1000},       // clamped to the range
    };
    for (const case_t& c : cases) EXPECT_EQ(MergeAxis(c.stick, c.hat, c.min, c.max), c.out) << c.stick << " " << c.hat;
}

// The first delay is a quarter second for each step of keyboard_delay, counted from one: 0 gives
// 0.25 and 3 gives 1.0.
TEST_F(InputDevicesTest, RepeatTimingsFromTheKeyboardSettings) {
    struct case_t {
        int delay, speed;
        double first, interval;
    };
    // The interval is 1.2 / (27.5 * speed / 31 + 2.5). Speed 0 gives 1.2 / 2.5 = 0.48 and speed 31
    // gives 1.2 / 30 = 0.04; speed 10 is left as a formula because it has no short decimal.
    const case_t cases[] = {{0, 0, 0.25, 0.48}, {1, 31, 0.5, 0.04}, {3, 31, 1.0, 0.04}, {2, 10, 0.75, 1.2 / (275.0 / 31 + 2.5)}};
    for (const case_t& c : cases) {
        devices.settings.keyboard_delay = c.delay;
        devices.settings.keyboard_speed = c.speed;
        DIApp::SetKeyboardDevice();
        EXPECT_DOUBLE_EQ(DIApplication.repeat_delay, c.first);
        EXPECT_DOUBLE_EQ(DIApplication.repeat_interval, c.interval);
    }
}

// A timer holds the clock of the next repeat. It is negative in the poll where the key fires,
// positive while the key is held and waiting, and 0 while it is up, so callers can test the sign
// alone.
TEST_F(InputDevicesTest, HeldKeyFiresOnPressThenOnEachRepeat) {
    DIApplication.repeat_delay = 0.5;
    DIApplication.repeat_interval = 0.1;
    // Sent once only: the key stays down over all the polls below until its release is sent.
    DIApp::SetKeyState('A', true);
    struct step_t {
        double clock;
        double timer;
    };
    // The late step shows how the next time is found: the repeat was due at 1.6 but polled at
    // 1.65, so the next is 1.65 + 0.1 = 1.75, not 1.7. Missed repeats are not caught up.
    const step_t steps[] = {
        {1.0, -1.5},   // the press fires; the next at 1.5
        {1.2, 1.5},    // waiting
        {1.45, 1.5},
        {1.5, -1.6},   // the first repeat
        {1.55, 1.6},
        {1.65, -1.75}, // late steps repeat from their own clock
        {1.7, 1.75},
    };
    for (const step_t& s : steps) {
        poll_at(s.clock);
        EXPECT_DOUBLE_EQ(DIApplication.key_timers['A'], s.timer) << s.clock;
        EXPECT_EQ(DIApplication.keys['A'], 0x80);
    }
    DIApp::SetKeyState('A', false);
    poll_at(1.8);
    EXPECT_EQ(DIApplication.key_timers['A'], 0.0);
    // The previous state still reads down in the poll that sees the release, which is how a key
    // going up can be recognised.
    EXPECT_EQ(DIApplication.previous_keys['A'], 0x80);
}

TEST_F(InputDevicesTest, KeysMouseAndResynchronisation) {
    // The sides of the modifiers stay apart; the keypad Enter has its own code.
    DIApp::SetKeyState(vk::rshift, true);
    DIApp::SetKeyState(vk::numpad_enter, true);
    DIApp::SetKeyState(0xC5, true);        // a pad key
    DIApp::SetKeyState(vk::lbutton, true);  // mouse buttons are not keys here
    poll_at(1.0);
    EXPECT_EQ(DIApplication.keys[vk::rshift], 0x80);
    EXPECT_EQ(DIApplication.keys[vk::shift], 0);
    EXPECT_EQ(DIApplication.keys[vk::numpad_enter], 0x80);
    EXPECT_EQ(DIApplication.keys[0xC5], 0);
    EXPECT_EQ(DIApplication.keys[vk::lbutton], 0);
    EXPECT_TRUE(DIApplication.changed);

    // Motion and wheel belong to one step.
    DIApp::AddMouseMotion(5, -3);
    // Motions between two polls add up: 5 + 1 = 6 and -3 + 1 = -2.
    DIApp::AddMouseMotion(1, 1);
    DIApp::AddWheel(120);
    poll_at(1.1);
    EXPECT_EQ(DIApplication.mouse.dx, 6);
    EXPECT_EQ(DIApplication.mouse.dy, -2);
    EXPECT_EQ(DIApplication.mouse.wheel, 120);
    poll_at(1.2);
    EXPECT_EQ(DIApplication.mouse.dx, 0);
    EXPECT_EQ(DIApplication.mouse.wheel, 0);
    EXPECT_EQ(DIApplication.previous_mouse.wheel, 120);

    // Resynchronising reads what the system holds, generic modifiers included.
    devices.held = {'B', vk::lshift, vk::shift, vk::lbutton};
    DIApp::AddMouseMotion(9, 9);
    // With false the buffers are refilled from key_down. Right Shift was pressed above and never
    // released by an event, yet it goes up because held does not list it.
    DIApplication.Update(false);
    EXPECT_EQ(DIApplication.keys['B'], 0x80);
    EXPECT_EQ(DIApplication.keys[vk::shift], 0x80);
    EXPECT_EQ(DIApplication.keys[vk::rshift], 0) << "no longer held";
    EXPECT_EQ(DIApplication.mouse.buttons[0], 0x80);
    EXPECT_EQ(DIApplication.mouse.dx, 0) << "motion is dropped";
    // Right Shift went up in the resynchronisation, so the left one is the last side. devices.held
    // still lists the generic Shift, so the 0 below comes from this event and not from asking the
    // system.
    DIApp::SetKeyState(vk::lshift, false);
    poll_at(1.3);
    EXPECT_EQ(DIApplication.keys[vk::shift], 0) << "the generic key goes up with its last side";

    // Built from what the system holds, not from the polled keys: left Shift was just released by
    // an event, but held still contains Shift. The bits are those of the Windows MK_ mouse flags.
    EXPECT_EQ(GetMouseButtonState(), 0x01u | 0x04u) << "left button and Shift";
    devices.held = {vk::control, vk::xbutton2, vk::mbutton};
    EXPECT_EQ(GetMouseButtonState(), 0x08u | 0x40u | 0x10u);

    DIApplication.Update(true);
    EXPECT_EQ(DIApplication.keys['B'], 0);
    EXPECT_EQ(DIApplication.mouse.buttons[0], 0);
}

// A press has to be remembered until a poll has read it, even if the release arrives first;
// otherwise a quick tap between two frames would be lost.
TEST_F(InputDevicesTest, APressLetGoBeforeThePollReadsDownOnce) {
    // A key and a mouse button tapped between two polls: pressed once at the
    // next poll, with the press's timer, and up at the one after.
    DIApp::SetKeyState(vk::return_, true);
    DIApp::SetKeyState(vk::return_, false);
    DIApp::SetMouseButton(0, true);
    DIApp::SetMouseButton(0, false);
    poll_at(1.0);
    EXPECT_EQ(DIApplication.keys[vk::return_], 0x80);
    // Up before and down now, so the tap also shows as an edge to code that compares the two
    // states.
    EXPECT_EQ(DIApplication.previous_keys[vk::return_], 0);
    EXPECT_LT(DIApplication.key_timers[vk::return_], 0.0) << "it fires as a press";
    EXPECT_EQ(DIApplication.mouse.buttons[0], 0x80);
    EXPECT_TRUE(MouseButtonPressed(DIApplication, 0));
    poll_at(1.1);
    EXPECT_EQ(DIApplication.keys[vk::return_], 0);
    EXPECT_EQ(DIApplication.mouse.buttons[0], 0);

    // A held key is pressed once, however often it is polled; let go and
    // pressed again between two polls, it stays held, no new press.
    DIApp::SetKeyState('A', true);
    poll_at(2.0);
    // Both clocks lie within the shortest first delay of 0.25 seconds after the press at 2.0, so a
    // negative timer here would mean a second press and not a repeat.
    for (double clock : {2.01, 2.02}) {
        poll_at(clock);
        EXPECT_EQ(DIApplication.keys['A'], 0x80);
        EXPECT_GT(DIApplication.key_timers['A'], 0.0) << "no new press at " << clock;
    }
    DIApp::SetKeyState('A', false);
    poll_at(2.03);
    EXPECT_EQ(DIApplication.keys['A'], 0);

    // A resynchronisation reads only what is held: a tap it did not read
    // (the key that closed a dialog) is not played into the game.
    DIApp::SetKeyState(vk::escape, true);
    DIApp::SetKeyState(vk::escape, false);
    DIApp::SetMouseButton(1, true);
    DIApp::SetMouseButton(1, false);
    // Nothing is in devices.held, so the remembered taps are the only thing that could make these
    // read as down.
    DIApplication.Update(false);
    EXPECT_EQ(DIApplication.keys[vk::escape], 0);
    EXPECT_EQ(DIApplication.mouse.buttons[1], 0);
    // A further poll shows that the tap was discarded and not just put off.
    poll_at(3.0);
    EXPECT_EQ(DIApplication.keys[vk::escape], 0);
}

// Button swapping and the wheel values follow the system settings at the time SetMouseDevice is
// called.
TEST_F(InputDevicesTest, SwappedButtonsAndTheWheelSetting) {
    devices.settings.swap_buttons = true;
    devices.settings.wheel_present = false;
    DIApp::SetMouseDevice();
    EXPECT_EQ(DIApplication.swap_buttons, 1);
    // Without a wheel all three values are 0. With one, the unit is 120, the threshold is half of
    // it, 60, and the offset is one less, 59.
    EXPECT_EQ(DIApplication.wheel_unit, 0);
    EXPECT_EQ(DIApplication.wheel_threshold, 0);
    EXPECT_EQ(DIApplication.wheel_offset, 0);
    DIApp::SetMouseButton(1, true);  // the physical right button
    poll_at(1.0);
    EXPECT_EQ(DIApplication.mouse.buttons[0], 0x80);
    EXPECT_EQ(DIApplication.mouse.buttons[1], 0);

    devices.settings = {};
    DIApp::SetMouseDevice();
    EXPECT_EQ(DIApplication.wheel_unit, 120);
    EXPECT_EQ(DIApplication.wheel_threshold, 60);
    EXPECT_EQ(DIApplication.wheel_offset, 59);
}

// While another window is active, keys, mouse and pads read as released even though the devices
// still report them down.
TEST_F(InputDevicesTest, InactiveWindowReadsAsReleased) {
    int main_window = 0;
    // Only the address matters; it serves as a handle to compare with the active window.
    DIApplication.window = &main_window;
    test_services::shell().active = [] { return window_handle_t {}; };
    devices.connected[0] = true;
    devices.pads[0].buttons = input::xinput::a;
    DIApp::SetPadDevice(nullptr, 0);
    DIApp::SetKeyState('A', true);
    DIApp::SetMouseButton(0, true);
    poll_at(1.0);
    EXPECT_EQ(DIApplication.keys['A'], 0);
    EXPECT_EQ(DIApplication.key_timers['A'], 0.0) << "no timer fires";
    EXPECT_EQ(DIApplication.mouse.buttons[0], 0);
    EXPECT_EQ(DIApplication.pad.joy.buttons[0], 0);
    EXPECT_EQ(DIApplication.xinput.buttons, 0u);
    EXPECT_EQ(DIApplication.pad.joy.pov[0], input::pov_centred);
    EXPECT_EQ(DIApplication.key_buffer['A'], 0) << "the buffers are emptied too";

    test_services::shell().active = [&] { return window_handle_t {&main_window}; };
    poll_at(1.1);
    EXPECT_EQ(DIApplication.keys['A'], 0) << "a key held while inactive waits for its next press";
    // Unlike the keyboard, which arrives as events, the pad is read from the device at each poll.
    // A button held during activation therefore shows up at once and fires as a new press.
    EXPECT_EQ(DIApplication.pad.joy.buttons[0], 0x80);
    EXPECT_LT(DIApplication.pad_timers[0], 0.0);
    // The callback refers to main_window, a local of this test, so it has to be removed before the
    // test ends.
    test_services::shell().active = {};
}

TEST_F(InputDevicesTest, XInputPadTranslationHatAndMergedSticks) {
    struct case_t {
        std::int16_t lx, ly;
        std::uint8_t lt, rt;
        std::int32_t x, y, z;
    };
    // Sticks are scaled from the 16-bit range to the requested one, so 16384, half of full
    // deflection, gives 500. The triggers share z as left minus right, so two equal ones cancel to
    // 0.
    const case_t cases[] = {
        {-32768, 0, 0, 0, -1000, 0, 0},
        {32767, 32767, 0, 0, 1000, -1000, 0},  // up reads negative
        {0, -32768, 255, 0, 0, 1000, 1000},    // a full left trigger reads the maximum
        {16384, 0, 0, 255, 500, 0, -1000},
        {0, 0, 100, 100, 0, 0, 0},
    };
    for (const case_t& c : cases) {
        input::xinput_gamepad_t g;
        g.thumb_lx = c.lx;
        g.thumb_ly = c.ly;
        g.left_trigger = c.lt;
        g.right_trigger = c.rt;
        input::joystate_t out;
        TranslateXInput(g, -1000, 1000, out);
        EXPECT_EQ(out.x, c.x) << c.lx;
        EXPECT_EQ(out.y, c.y) << c.ly;
        EXPECT_EQ(out.z, c.z) << int(c.lt) << " " << int(c.rt);
    }

    struct hat_t {
        std::uint16_t dpad;
        std::uint32_t pov;
        std::int32_t x, y;
    };
    namespace xi = input::xinput;
    // The pov counts hundredths of a degree clockwise from up. For up and right, 4500 is 45
    // degrees and both axes have the length 1000 * sin(45) = 707, with y negative because up is
    // negative.
    const hat_t hats[] = {
        {xi::dpad_up, 0, 0, -1000},
        {xi::dpad_up | xi::dpad_right, 4500, 707, -707},
        {xi::dpad_right, 9000, 1000, 0},
        {xi::dpad_down | xi::dpad_left, 22500, -707, 707},
        {xi::dpad_left | xi::dpad_right, input::pov_centred, 0, 0},  // opposites cancel
        {0, input::pov_centred, 0, 0},
    };
    devices.connected[1] = true;
    // User 1 is chosen, so the pads[1] entry is the one the polls below read.
    ASSERT_EQ(DIApp::SetPadDevice(nullptr, 1), hr::s_ok);
    for (const hat_t& h : hats) {
        devices.pads[1] = {};
        devices.pads[1].buttons = h.dpad;
        poll_at(1.0);
        EXPECT_EQ(DIApplication.pad.joy.pov[0], h.pov) << h.dpad;
        EXPECT_EQ(DIApplication.pad.hat_x, h.x) << h.dpad;
        EXPECT_EQ(DIApplication.pad.hat_y, h.y) << h.dpad;
        EXPECT_EQ(DIApplication.pad.stick_x, h.x) << "the hat steers a centred stick";
        EXPECT_EQ(DIApplication.pad.stick_y, h.y);
    }

    // The d-pad left against the stick right at full deflection.
    devices.pads[1] = {};
    // The d-pad and the stick pull fully against each other, so the merged x is their mean, 0.
    devices.pads[1].buttons = xi::dpad_left | xi::a | xi::start;
    devices.pads[1].thumb_lx = 32767;
    // A trigger counts as a button only above 30: 31 sets the extra bit 0x10000 in the button
    // word, while the right one at exactly 30 sets none.
    devices.pads[1].left_trigger = 31;
    devices.pads[1].right_trigger = 30;
    poll_at(2.0);
    EXPECT_EQ(DIApplication.xinput.stick_x, 0);
    EXPECT_EQ(DIApplication.xinput.buttons, xi::dpad_left | xi::a | xi::start | 0x10000u);
    EXPECT_LT(DIApplication.xinput.timers[12], 0.0) << "A is bit 12 of the button word";
    // Button numbers in joy differ from the bit numbers of the XInput word: A is button 0 here but
    // bit 12 there.
    EXPECT_EQ(DIApplication.pad.joy.buttons[0], 0x80);
    EXPECT_EQ(DIApplication.pad.joy.buttons[7], 0x80) << "start is button 7";
    EXPECT_EQ(DIApplication.pad.joy.buttons[1], 0);
}

// A direction fires when its axis was inside the threshold at the previous poll and is past it
// now. The threshold is 500, half the range, and reaching it exactly counts.
TEST_F(InputDevicesTest, StickDirectionsFireOnlyFromInsideTheThreshold) {
    // No hat, so the stick values are not merged with anything.
    devices.joysticks = {joystick(1, 0)};
    ASSERT_EQ(DIApp::SetPadDevice(nullptr, 0xFFFFFFFF), hr::s_ok);
    DIApplication.repeat_delay = 0.5;
    DIApplication.repeat_interval = 0.1;
    // The order has to match that of stick_timers, which these names index.
    enum { left, right, up, down };
    struct step_t {
        std::int32_t x, y;
        double left, right, up;
    };
    // The axes are judged separately: up fires in the fifth step although x was past its threshold
    // just before. In the last step up shows 1.5 because it is now held and waits, the clock
    // standing still at 1.0.
    const step_t steps[] = {
        {0, 0, 0, 0, 0},
        {1000, 0, 0, -1.5, 0},   // pressed from the centre
        {-1000, 0, 0, 0, 0},     // straight across: nothing fires
        {-1000, -499, 0, 0, 0},  // still past the threshold, up inside it
        {0, -500, 0, 0, -1.5},   // back inside on x; up reaches the threshold from inside
        {-500, -500, -1.5, 0, 1.5},
    };
    for (const step_t& s : steps) {
        devices.stick.x = s.x;
        devices.stick.y = s.y;
        poll_at(1.0);
        EXPECT_EQ(DIApplication.stick_timers[left], s.left) << s.x << "," << s.y;
        EXPECT_EQ(DIApplication.stick_timers[right], s.right) << s.x << "," << s.y;
        EXPECT_EQ(DIApplication.stick_timers[up], s.up) << s.x << "," << s.y;
        EXPECT_EQ(DIApplication.stick_timers[down], 0.0);
    }
}

// Reads a joystick with a hat, then makes the read fail in two ways, one of which is logged and
// one not.
TEST_F(InputDevicesTest, JoystickHatErrorsAndTheirLogLines) {
    devices.joysticks = {joystick(1), joystick(2)};
    ASSERT_EQ(DIApp::SetPadDevice(nullptr, 0xFFFFFFFF), hr::s_ok);
    EXPECT_TRUE(DIApplication.pad_device);
    EXPECT_EQ(devices.opened, 0) << "the lowest joystick";
    EXPECT_EQ(devices.range_min, -1000);
    EXPECT_EQ(devices.range_max, 1000);
    EXPECT_EQ(DIApplication.pad_caps.device_type, input::devtype_joystick);
    EXPECT_EQ(DIApplication.pad_button_count, 12u);

    // 100 is less than a third of 1000, so the hat alone decides and x becomes 1000.
    devices.stick.x = 100;
    devices.stick.pov[0] = 9000;
    devices.stick.buttons[11] = 0x80;
    poll_at(1.0);
    EXPECT_EQ(DIApplication.pad.stick_x, 1000) << "the hat right with a small stick";
    EXPECT_EQ(DIApplication.pad.stick_y, 0);
    // PadButtonPressed counts from 1, so 12 asks for buttons[11].
    EXPECT_TRUE(PadButtonPressed(DIApplication, 12));

    // The fake still delivers button 11 down and the hat at 9000, so the released state below
    // follows from the result code.
    devices.stick_result = input::dierr_unplugged;
    EXPECT_EQ(DIApp::Poll(), input::dierr_unplugged);
    EXPECT_EQ(DIApplication.pad.joy.buttons[11], 0) << "an unplugged pad reads as released";
    EXPECT_EQ(DIApplication.pad.joy.pov[0], input::pov_centred);
    devices.stick_result = input::di_fail;
    EXPECT_EQ(DIApp::Poll(), input::di_fail);
    const std::string log = log_utf8();
    // Looks for a second match after the first. With no match at all, npos + 1 wraps to 0 and this
    // check would pass too, so the next one makes sure there is at least one line.
    EXPECT_EQ(log.find("DIApplication::Poll: ", log.find("DIApplication::Poll: ") + 1), std::string::npos)
        << "logged once: an unplugged pad is quiet";
    EXPECT_NE(log.find("DIApplication::Poll: "), std::string::npos);

    // The failed polls have not dropped the device; it is still described in full.
    DIApp::LogPadDevice();
    const std::string pad_log = log_utf8();
    for (const char* line : {"Game Controller: DirectInput", "  Device name: Stick 1(Stick 1)", "  Firmware Revision: 7",
                             "  Hardware Revision: 0", "  Driver Version: 0", "  Device Type: joystick (0x14, sub:0x00)",
                             "  Axes: 3", "  Buttons: 12", "  POVs: 1"})
        EXPECT_NE(pad_log.find(line), std::string::npos) << line;
}

// Covers how a pad is chosen, first by the arguments of SetPadDevice and then by the values stored
// in the registry.
TEST_F(InputDevicesTest, PadChoiceAndTheStoredSettings) {
    struct case_t {
        const char* name;
        std::array<bool, 4> connected;
        bool joystick;
        std::uint32_t user;
        input_result_t result;
        bool xinput;
        std::int32_t user_index;
        bool direct;
    };
    // 0xFFFFFFFF asks for whichever pad is found, XInput before joysticks. A particular user
    // number is accepted even when that pad is not connected.
    const case_t cases[] = {
        {"first connected XInput pad", {false, true, false, false}, true, 0xFFFFFFFF, hr::s_ok, true, 1, false},
        {"no XInput pad: the joystick", {}, true, 0xFFFFFFFF, hr::s_ok, false, 0, true},
        {"nothing at all", {}, false, 0xFFFFFFFF, hr::s_false, false, 0, false},
        {"a user asked for, not connected", {}, false, 2, hr::s_ok, true, 2, false},
    };
    for (const case_t& c : cases) {
        devices.connected = c.connected;
        devices.joysticks.clear();
        if (c.joystick) devices.joysticks.push_back(joystick(5));
        // The rows run on the same DIApp, so a new choice also has to clear the one before it: the
        // second row expects xinput_present to be false again after the first set it.
        EXPECT_EQ(DIApp::SetPadDevice(nullptr, c.user), c.result) << c.name;
        EXPECT_EQ(DIApplication.xinput_present, c.xinput) << c.name;
        EXPECT_EQ(DIApplication.pad_device, c.direct) << c.name;
        if (c.xinput) {
            EXPECT_EQ(DIApplication.xinput.user_index, c.user_index) << c.name;
            // The low byte 0x15 is the game pad type and the byte above it, 0x02, the subtype.
            EXPECT_EQ(DIApplication.pad_caps.device_type, 0x215u);
            EXPECT_EQ(DIApplication.pad_caps.flags, c.connected[c.user_index] ? 1u : 0u) << c.name;
            EXPECT_EQ(DIApplication.pad_button_count, 10u);
        }
    }

    // The settings: automatic falls back to XInput user 0 when nothing is found.
    devices.connected = {};
    devices.joysticks.clear();
    DIApp::ChooseStoredPad();
    EXPECT_TRUE(DIApplication.xinput_present);
    EXPECT_EQ(DIApplication.xinput.user_index, 0);

    RegWriteDword(section_main, u"PadState", 1);
    // As a number the identity is an XInput user. User 3 is not connected here but is selected all
    // the same.
    RegWriteDword(section_main, u"PadIdentity", 3);
    DIApp::ChooseStoredPad();
    EXPECT_EQ(DIApplication.xinput.user_index, 3);

    input::guid_t guid;
    guid.fill(9);
    devices.joysticks = {joystick(5), joystick(9)};
    // The same value now holds bytes instead of a number, and that switches the choice from an
    // XInput user to a joystick guid. The bytes equal those that joystick(9) fills in.
    RegWriteValue(section_main, u"PadIdentity", platform::registry::value_type_t::binary, std::as_bytes(std::span(guid)));
    DIApp::ChooseStoredPad();
    EXPECT_TRUE(DIApplication.pad_device);
    EXPECT_EQ(devices.opened, 1) << "the joystick of the stored GUID";
    // The stored guid gives kind 3 with the argument 1, and kind 0 with the argument 0.
    EXPECT_EQ(ReadPadIdentity(1).kind, 3);
    EXPECT_EQ(ReadPadIdentity(0).kind, 0);

    RegWriteDword(section_main, u"PadEnable", 0);
    DIApp::SetPadDevice(nullptr, 0);
    // The restart comes after PadEnable is written, so the setting is in place however early it is
    // read, and the choice just made must not carry over.
    DIApp::Release();
    start();
    DIApp::ChooseStoredPad();
    EXPECT_FALSE(DIApplication.xinput_present) << "pads are off";
    EXPECT_FALSE(DIApplication.pad_device);
    DIApp::LogPadDevice();
    EXPECT_NE(log_utf8().find("Game Controller: No devices."), std::string::npos);
}

// Describes an XInput pad in the log, then checks Poll both with the shell running and after its
// release.
TEST_F(InputDevicesTest, TheEngineCoresPollGoesThroughTheShell) {
    devices.connected[0] = true;
    DIApp::SetPadDevice(nullptr, 0);
    DIApp::LogPadDevice();
    const std::string log = log_utf8();
    for (const char* line : {"Game Controller: XInput", "  User index: 0", "  Device Type: game pad (0x15, sub:0x02)",
                             "  Axes: 5", "  Buttons: 10", "  POVs: 1"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // Counting up from -1 would reach 0, which is passed over, so one poll gives 1.
    DIApplication.poll_counter = -1;
    DIApp::SetKeyState('Q', true);
    DIApplication.Poll(CDIApplication::poll_all);
    EXPECT_EQ(DIApplication.poll_counter, 1) << "the count skips 0";
    EXPECT_EQ(DIApplication.keys['Q'], 0x80);

    DIApp::Release();
    EXPECT_FALSE(DIApp::Exists());
    EXPECT_FALSE(DIApplication.created);
    // Written directly, because the shell that would deliver the key is gone. The poll still moves
    // the current keys to the previous ones.
    DIApplication.keys['Q'] = 0x80;
    DIApplication.Poll(CDIApplication::poll_all);
    EXPECT_EQ(DIApplication.previous_keys['Q'], 0x80) << "without the shell only the step advances";
    EXPECT_EQ(DIApp::SetAcquire(7, true), hr::e_fail);
}

}  // namespace
