/*
 * Feeds SDL events to a devices_t and checks the key table, mouse state, focus handling and pad
 * readings that result. The key and mouse tests mostly hand-build their events and pass them
 * straight to handle_event() through feed(), while pump() drains SDL's real queue, where SDL also
 * announces joysticks that come and go. The pad tests depend on order: attach a virtual device,
 * pump, set its inputs, poll_pads(), then read. The queue and the virtual devices belong to the
 * process and not to a devices_t, so a test that attaches a device detaches it and pumps again
 * before it ends.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/input.h"

using namespace platform::input;

namespace {

// The scancode names the physical key and sym what the layout puts on it. Leaving sym out gives
// SDL_SCANCODE_C the value SDLK_a + 2, which is 'c'; passing it lets a test model another layout.
SDL_Event key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym = SDLK_UNKNOWN, Uint8 repeat = 0) {
    SDL_Event e {};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = scancode;
    // Letters carry their letter on a US layout, other keys their scancode.
    if (sym == SDLK_UNKNOWN)
        sym = scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z ? SDLK_a + (scancode - SDL_SCANCODE_A)
                                                                      : SDL_SCANCODE_TO_KEYCODE(scancode);
    e.key.keysym.sym = sym;
    return e;
}

// A fraction survives only in preciseY: 0.5 notches truncates to 0 in y, so the 60 units expected
// for it further down cannot come from the integer field.
SDL_Event wheel(float notches, bool flipped = false) {
    SDL_Event e {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = static_cast<Sint32>(notches);
    e.wheel.preciseY = notches;
    // The flag leaves the sign of the notches alone. Undoing the flip is up to the code under
    // test, which must turn 1 flipped notch into -120.
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

// The number is SDL's own, counted from 1 as left, middle, right, X1, X2. It is not an index into
// mouse_t's buttons.
SDL_Event button(Uint32 type, Uint8 which) {
    SDL_Event e {};
    e.type = type;
    e.button.button = which;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// The position is relative to a window and the deltas are set independently of it. windowID stays
// 0 unless the caller fills it in, as the screen pointer test does.
SDL_Event motion(int x, int y, int dx, int dy) {
    SDL_Event e {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

SDL_Event focus(bool gained) {
    SDL_Event e {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}

// Going round the queue means the key and mouse tests need no SDL subsystem, and the events arrive
// exactly in the order listed.
void feed(devices_t& d, std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& e : events) d.handle_event(&e);
}

// What the window's pump would hand over: every queued SDL event.
void pump(devices_t& d) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) d.handle_event(&e);
}

}  // namespace

// Letters and digits use their ASCII codes, and function keys count up from F1 at 0x70, so F24 is
// 0x70 + 23 = 0x87. A scancode with no virtual key gives 0.
TEST(InputKeys, ScancodesToVirtualKeys) {
    const std::pair<SDL_Scancode, int> cases[] = {
        {SDL_SCANCODE_A, 'A'},          {SDL_SCANCODE_Z, 'Z'},           {SDL_SCANCODE_1, '1'},
        {SDL_SCANCODE_0, '0'},          {SDL_SCANCODE_F1, 0x70},         {SDL_SCANCODE_F12, 0x7B},
        {SDL_SCANCODE_F24, 0x87},       {SDL_SCANCODE_RETURN, 0x0D},     {SDL_SCANCODE_KP_ENTER, 0xC3},
        {SDL_SCANCODE_ESCAPE, 0x1B},    {SDL_SCANCODE_SPACE, 0x20},      {SDL_SCANCODE_BACKSPACE, 0x08},
        {SDL_SCANCODE_LEFT, 0x25},      {SDL_SCANCODE_UP, 0x26},         {SDL_SCANCODE_RIGHT, 0x27},
        {SDL_SCANCODE_DOWN, 0x28},      {SDL_SCANCODE_PAGEUP, 0x21},     {SDL_SCANCODE_DELETE, 0x2E},
        {SDL_SCANCODE_KP_0, 0x60},      {SDL_SCANCODE_KP_9, 0x69},       {SDL_SCANCODE_KP_PERIOD, 0x6E},
        {SDL_SCANCODE_LSHIFT, 0xA0},    {SDL_SCANCODE_RSHIFT, 0xA1},     {SDL_SCANCODE_LCTRL, 0xA2},
        {SDL_SCANCODE_RCTRL, 0xA3},     {SDL_SCANCODE_LALT, 0xA4},       {SDL_SCANCODE_RALT, 0xA5},
        {SDL_SCANCODE_SEMICOLON, 0xBA}, {SDL_SCANCODE_GRAVE, 0xC0},      {SDL_SCANCODE_CAPSLOCK, 0x14},
        {SDL_SCANCODE_UNKNOWN, 0},      {SDL_SCANCODE_KP_MEMADD, 0},
    };
    for (const auto& [sc, expected] : cases) EXPECT_EQ(vk_from_scancode(sc), expected) << SDL_GetScancodeName(sc);
    EXPECT_EQ(generic_modifier(vk::rcontrol), vk::control);
    EXPECT_EQ(generic_modifier('A'), 0);
}

// The generic entry stands for either side being held. With both shifts down, releasing the right
// one must leave vk::shift set, so a release cannot simply clear it; only the second release
// brings it to 0.
TEST(InputKeys, SidesOfModifiersStayApartAndSetTheGenericKey) {
    devices_t d;
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT)});
    EXPECT_EQ(d.keys()[vk::rshift], key_down);
    EXPECT_EQ(d.keys()[vk::lshift], 0);
    EXPECT_EQ(d.keys()[vk::shift], key_down);
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT), key(SDL_KEYUP, SDL_SCANCODE_RSHIFT)});
    EXPECT_EQ(d.keys()[vk::shift], key_down);  // the left one still holds it
    feed(d, {key(SDL_KEYUP, SDL_SCANCODE_LSHIFT)});
    EXPECT_EQ(d.keys()[vk::shift], 0);

    // Opposite sides are pressed here so that a mix-up of left and right, or of the two modifier
    // pairs, would show.
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL), key(SDL_KEYDOWN, SDL_SCANCODE_LALT)});
    EXPECT_TRUE(d.is_down(vk::control));
    EXPECT_TRUE(d.is_down(vk::rcontrol));
    EXPECT_FALSE(d.is_down(vk::lcontrol));
    EXPECT_TRUE(d.is_down(vk::menu));
    EXPECT_TRUE(d.is_down(vk::lmenu));

    // The keypad Enter is its own key; the main Enter is not touched.
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER)});
    EXPECT_EQ(d.keys()[vk::numpad_enter], key_down);
    EXPECT_EQ(d.keys()[vk::return_], 0);
}

// A release has to clear the key that its scancode set when pressed, not the one its sym names
// now. Here the press sets 'A' and the release arrives with SDLK_q; going by the sym would clear
// 'Q' and leave 'A' held down.
TEST(InputKeys, LettersFollowTheLayoutAndReleaseWhatTheyPressed) {
    devices_t d;
    // The key in the place of Q types an A on this layout.
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_a)});
    EXPECT_TRUE(d.is_down('A'));
    EXPECT_FALSE(d.is_down('Q'));
    feed(d, {key(SDL_KEYUP, SDL_SCANCODE_Q, SDLK_q)});  // the layout changed meanwhile
    EXPECT_FALSE(d.is_down('A'));
    // An auto-repeat is no new press: after a release it sets nothing.
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_X, SDLK_x, 1)});
    EXPECT_FALSE(d.is_down('X'));
}

TEST(InputKeys, EventsArriveThroughSdlsQueue) {
    devices_t d;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_Event e = key(SDL_KEYDOWN, SDL_SCANCODE_F5);
    // SDL_PushEvent copies the event, so e can be reused for the wheel. It returns 1 when the
    // event was queued and 0 when a filter dropped it.
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e = wheel(-1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    pump(d);
    // Function keys are consecutive, so f1 + 4 is F5.
    EXPECT_TRUE(d.is_down(vk::f1 + 4));
    EXPECT_EQ(d.mouse().wheel, -120);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// The button table does not follow SDL's numbering: left is 0, right is 1, middle is 2 and X2 is
// 4, while SDL counts the middle button before the right one.
TEST(InputMouse, ButtonsMotionAndWheelUnits) {
    devices_t d;
    feed(d, {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT),
             button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X2), motion(10, 20, 3, -4), motion(12, 21, 2, 1)});
    const mouse_t& m = d.mouse();
    EXPECT_EQ(m.buttons[0], key_down);
    EXPECT_EQ(m.buttons[1], key_down);
    EXPECT_EQ(m.buttons[2], 0);
    EXPECT_EQ(m.buttons[4], key_down);
    EXPECT_TRUE(d.is_down(vk::lbutton));
    EXPECT_TRUE(d.is_down(vk::xbutton2));
    EXPECT_FALSE(d.is_down(vk::mbutton));
    EXPECT_EQ(d.keys()[vk::lbutton], 0);  // mouse buttons stay out of the key table
    // Deltas add up over events, 3 + 2 = 5 and -4 + 1 = -3, while the position is that of the last
    // event.
    EXPECT_EQ(m.dx, 5);
    EXPECT_EQ(m.dy, -3);
    EXPECT_EQ(m.x, 12);
    EXPECT_EQ(m.y, 21);

    struct case_t {
        float notches;
        bool flipped;
        int units;
    };
    // One notch is 120 units and fractions scale with it: 0.125 * 120 = 15.
    for (const case_t c : {case_t {1, false, 120}, case_t {-2, false, -240}, case_t {1, true, -120},
                           case_t {0.5f, false, 60}, case_t {0.125f, false, 15}}) {
        // The wheel accumulates like the deltas, so it is emptied before each case. Without this
        // the second case would read 120 - 240 = -120.
        d.take_motion();
        feed(d, {wheel(c.notches, c.flipped)});
        EXPECT_EQ(d.mouse().wheel, c.units) << c.notches;
    }
    // Taking returns what has gathered and resets it in one call, so the 15 units left by the last
    // case are handed out once.
    mouse_t taken = d.take_motion();
    EXPECT_EQ(taken.wheel, 15);
    EXPECT_EQ(d.mouse().wheel, 0);
    EXPECT_EQ(d.mouse().dx, 0);
    EXPECT_EQ(d.mouse().buttons[0], key_down);  // buttons are state, not motion

    const system_settings_t s = system_settings();
    EXPECT_FALSE(s.swap_buttons);
    EXPECT_TRUE(s.wheel_present);
}

// Losing focus drops held keys, held buttons and pending motion together, because the releases may
// never reach a window that is not active.
TEST(InputFocus, AnInactiveWindowReadsAsAllReleased) {
    devices_t d;
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT), key(SDL_KEYDOWN, SDL_SCANCODE_SPACE),
             button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE), motion(5, 5, 5, 5), wheel(3)});
    feed(d, {focus(false)});
    EXPECT_FALSE(d.active());
    // The sweep covers the whole table, so it also catches the generic shift entry that the left
    // shift had set.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(d.keys()[k], 0) << k;
    EXPECT_EQ(d.mouse().buttons[2], 0);
    EXPECT_EQ(d.mouse().dx, 0);
    EXPECT_EQ(d.mouse().wheel, 0);

    // Nothing gets through until the window is active again.
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_A), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), wheel(1),
             motion(6, 6, 1, 1)});
    EXPECT_FALSE(d.is_down('A'));
    EXPECT_FALSE(d.is_down(vk::lbutton));
    EXPECT_EQ(d.mouse().wheel, 0);
    EXPECT_EQ(d.mouse().x, 6);  // the cursor position is no press: it is kept

    // The order matters: the release of Space comes while the window is still inactive, and A
    // counts only because its press follows the focus event. The earlier press of A was dropped
    // and is not brought back.
    feed(d, {key(SDL_KEYUP, SDL_SCANCODE_SPACE), focus(true), key(SDL_KEYDOWN, SDL_SCANCODE_A)});
    EXPECT_TRUE(d.active());
    EXPECT_TRUE(d.is_down('A'));
    EXPECT_FALSE(d.is_down(vk::space));
    // Calling set_active() directly must release held keys just as the focus event does.
    d.set_active(false);
    EXPECT_FALSE(d.is_down('A'));
}

TEST(InputPads, ConversionsFromSdl) {
    struct thumb_t {
        std::int16_t sdl;
        std::int16_t x, y;
    };
    // The second argument asks for a reversed axis, since SDL's y grows downwards and XInput's
    // upwards. Negating -32768 gives 32768, which does not fit in 16 bits, so it is held to 32767;
    // in the other direction 32767 becomes -32767.
    for (const thumb_t c : {thumb_t {-32768, -32768, 32767}, thumb_t {32767, 32767, -32767}, thumb_t {0, 0, 0},
                            thumb_t {-100, -100, 100}}) {
        EXPECT_EQ(thumb_from_sdl(c.sdl, false), c.x) << c.sdl;
        EXPECT_EQ(thumb_from_sdl(c.sdl, true), c.y) << c.sdl;
    }
    // Negative readings count as released. Half way, 16384 * 255 / 32767 is about 127.5 and 128 is
    // expected, so plain truncation of that quotient would fail.
    const std::pair<std::int16_t, int> triggers[] = {{0, 0}, {-5, 0}, {32767, 255}, {3855, 30}, {3985, 31}, {16384, 128}};
    for (const auto& [sdl, xi] : triggers) EXPECT_EQ(trigger_from_sdl(sdl), xi) << sdl;

    // Angles are hundredths of a degree clockwise from up. As 0 is a real direction, the centre
    // needs a value of its own. Opposite directions cancel: up with down is centred, while left
    // with right and up leaves up.
    const std::pair<std::uint8_t, std::uint32_t> hats[] = {
        {SDL_HAT_CENTERED, pov_centred}, {SDL_HAT_UP, 0},         {SDL_HAT_RIGHTUP, 4500},
        {SDL_HAT_RIGHT, 9000},           {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},
        {SDL_HAT_LEFTDOWN, 22500},       {SDL_HAT_LEFT, 27000},   {SDL_HAT_LEFTUP, 31500},
        {SDL_HAT_UP | SDL_HAT_DOWN, pov_centred}, {SDL_HAT_LEFT | SDL_HAT_RIGHT | SDL_HAT_UP, 0},
    };
    for (const auto& [hat, pov] : hats) EXPECT_EQ(pov_from_hat(hat), pov) << int(hat);

    // The negative side has one step more than the positive one, yet both ends must land exactly
    // on the limits and 0 must stay in the middle.
    const std::pair<std::int16_t, std::int32_t> axes[] = {{-32768, -1000}, {32767, 1000}, {0, 0}, {16384, 500}, {-16384, -500}};
    for (const auto& [sdl, v] : axes) EXPECT_EQ(axis_to_range(sdl, -1000, 1000), v) << sdl;
    // The full span times the full range is 65535 * 65535, more than a signed 32-bit integer
    // holds, so a scaling that multiplies first needs a wider type.
    EXPECT_EQ(axis_to_range(32767, 0, 65535), 65535);
    EXPECT_EQ(wheel_units(-1.0f), -wheel_delta);
}

// A virtual game controller: buttons 0..14 are A, B, X, Y, back, guide,
// start, the sticks, the shoulders and the d-pad; axes 0..5 the sticks and
// the triggers.
TEST(InputPads, GameControllerReadsAsAnXInputPad) {
    devices_t d;
    ASSERT_TRUE(d.pads_available());
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // SDL queues an event for the new device. It has to reach d before the pad is polled.
    pump(d);
    d.poll_pads();
    EXPECT_TRUE(d.xinput_connected(0));
    EXPECT_FALSE(d.xinput_connected(1));
    EXPECT_FALSE(d.xinput_connected(-1));

    // The virtual setters need an open handle. SDL counts opens of the same joystick, so closing
    // this one later leaves any other holder's handle working.
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr);
    xinput_state_t s;
    ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
    const std::uint32_t first_packet = s.packet_number;
    SDL_JoystickSetVirtualAxis(j, 0, -20000);  // left x
    SDL_JoystickSetVirtualAxis(j, 1, -32768);  // left y, fully up
    SDL_JoystickSetVirtualAxis(j, 3, 32767);   // right y, fully down
    SDL_JoystickSetVirtualAxis(j, 4, 32767);   // left trigger
    SDL_JoystickSetVirtualButton(j, 0, 1);     // A
    SDL_JoystickSetVirtualButton(j, 10, 1);    // right shoulder
    SDL_JoystickSetVirtualButton(j, 11, 1);    // d-pad up
    SDL_JoystickSetVirtualButton(j, 14, 1);    // d-pad right
    // SDL applies virtual values at its next joystick update, so a state read before this poll
    // would still be the old one.
    d.poll_pads();
    ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
    EXPECT_NE(s.packet_number, first_packet);
    EXPECT_EQ(s.gamepad.buttons, xinput::a | xinput::right_shoulder | xinput::dpad_up | xinput::dpad_right);
    // The x axis passes through unchanged while both y axes are reversed, with full up held to
    // 32767. The trigger goes from 32767 to 255.
    EXPECT_EQ(s.gamepad.thumb_lx, -20000);
    EXPECT_EQ(s.gamepad.thumb_ly, 32767);
    EXPECT_EQ(s.gamepad.thumb_ry, -32767);
    EXPECT_EQ(s.gamepad.left_trigger, 255);
    EXPECT_EQ(s.gamepad.right_trigger, 0);
    // The packet number marks changes and not reads, so a caller can compare it to skip a state it
    // has already handled.
    xinput_state_t again;
    ASSERT_EQ(d.xinput_get_state(0, again), xinput::success);
    EXPECT_EQ(again.packet_number, s.packet_number);  // nothing changed

    // The virtual buttons and axes are still held at this point. An inactive window keeps the pad
    // connected, so the call succeeds, but the reading is neutral.
    d.set_active(false);
    ASSERT_EQ(d.xinput_get_state(0, s), xinput::success);
    EXPECT_EQ(s.gamepad.buttons, 0);
    EXPECT_EQ(s.gamepad.thumb_lx, 0);
    EXPECT_EQ(s.gamepad.left_trigger, 0);
    d.set_active(true);

    SDL_JoystickClose(j);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    pump(d);
    EXPECT_EQ(d.xinput_get_state(0, s), xinput::device_not_connected);
}

TEST(InputPads, JoystickReadsTheDirectInputWayAndComesBackAfterUnplugging) {
    devices_t d;
    ASSERT_TRUE(d.pads_available());
    // The result 1 means that no stick matched. It also comes back below for a guid that belongs
    // to no attached device.
    EXPECT_EQ(d.open_joystick(nullptr), 1);  // none attached
    joystate_t state;
    // Without a chosen stick the answer is "not acquired". This differs from "unplugged", which
    // needs a stick that was chosen and then went away.
    EXPECT_EQ(d.joystick_state(state), dierr_not_acquired);

    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 4, 20, 2);
    ASSERT_GE(index, 0) << SDL_GetError();
    pump(d);
    auto list = d.joysticks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].device_type, devtype_flight);
    guid_t other = list[0].guid;
    // Flipping every bit of one byte makes sure that the copy differs from the guid of the only
    // stick attached.
    other[15] ^= 0xFF;
    EXPECT_EQ(d.open_joystick(&other), 1);
    ASSERT_EQ(d.open_joystick(&list[0].guid), di_ok);
    EXPECT_TRUE(d.joystick_chosen());
    EXPECT_EQ(d.joystick_info().axes, 4);
    EXPECT_EQ(d.joystick_info().buttons, 20);
    EXPECT_EQ(d.joystick_info().hats, 2);
    // A range whose ends are equal has no span to scale into and is refused.
    EXPECT_EQ(d.set_joystick_range(5, 5), dierr_invalid_param);
    ASSERT_EQ(d.set_joystick_range(-1000, 1000), di_ok);

    // SDL finds a joystick by instance id only if it is already open, so a result here shows that
    // open_joystick() opened it. The handle is borrowed, which is why this test never closes it.
    SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    SDL_JoystickSetVirtualAxis(j, 1, -32768);
    SDL_JoystickSetVirtualAxis(j, 3, 16384);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(j, 19, 1);
    d.poll_pads();
    ASSERT_EQ(d.joystick_state(state), di_ok);
    // The axes fill x, y, z and rx in order. Unlike the XInput thumbs, y is not reversed: -32768
    // becomes -1000. Axis 3 at 16384 is half way and gives 500.
    EXPECT_EQ(state.x, 1000);
    EXPECT_EQ(state.y, -1000);
    EXPECT_EQ(state.z, 0);
    EXPECT_EQ(state.rx, 500);
    EXPECT_EQ(state.ry, 0);  // an axis the stick does not have
    EXPECT_EQ(state.pov[0], 4500u);
    // The second hat exists and rests, the third does not exist. Both must read as centred, since
    // 0 would mean up.
    EXPECT_EQ(state.pov[1], pov_centred);
    EXPECT_EQ(state.pov[2], pov_centred);
    EXPECT_EQ(state.buttons[19], key_down);
    EXPECT_EQ(state.buttons[0], 0);

    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    pump(d);
    // The state is written even when the call reports an error: x falls from 1000 to 0, so a
    // caller that ignores the result sees a stick at rest.
    EXPECT_EQ(d.joystick_state(state), dierr_unplugged);
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.pov[0], pov_centred);

    // Plugging in a stick of the same kind brings the readings back without another
    // open_joystick(), so the choice outlives the device. Only close_joystick() gives it up, and
    // then the answer is "not acquired" although the stick is still attached.
    index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 4, 20, 2);
    ASSERT_GE(index, 0);
    pump(d);
    EXPECT_EQ(d.joystick_state(state), di_ok);
    d.close_joystick();
    EXPECT_EQ(d.joystick_state(state), dierr_not_acquired);
    SDL_JoystickDetachVirtual(index);
    pump(d);
}

// Both Enter keys decide: the main one is the return key, the keypad's
// keeps a code of its own so that a screen can tell them apart.
TEST(InputKeys, BothEnterKeysAndBothShiftsLandApart) {
    devices_t d;
    feed(d, {key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER),
             key(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT), key(SDL_KEYDOWN, SDL_SCANCODE_APPLICATION)});
    EXPECT_TRUE(d.is_down(vk::return_));
    EXPECT_TRUE(d.is_down(vk::numpad_enter));
    EXPECT_EQ(vk::numpad_enter, 0xC3);
    EXPECT_TRUE(d.is_down(vk::rshift));
    EXPECT_FALSE(d.is_down(vk::lshift));
    EXPECT_TRUE(d.is_down(vk::apps));
    // Releasing one Enter must not release the other, since the two share no entry.
    feed(d, {key(SDL_KEYUP, SDL_SCANCODE_RETURN)});
    EXPECT_FALSE(d.is_down(vk::return_));
    EXPECT_TRUE(d.is_down(vk::numpad_enter));
}

TEST(InputMouse, DragRectangleIsFourByFourAroundThePress) {
    const system_settings_t s = system_settings();
    EXPECT_EQ(s.drag_width, 4);
    EXPECT_EQ(s.drag_height, 4);
    struct case_t {
        float x, y;
        bool within;
    };
    // The sizes are distances to each side of the press, edges included: from x = 100 a width of 4
    // accepts 96 to 104 and rejects 104.5.
    for (const case_t c : {case_t {100, 50, true}, case_t {104, 46, true}, case_t {96, 54, true},
                           case_t {104.5f, 50, false}, case_t {100, 45.5f, false}, case_t {95, 50, false}})
        EXPECT_EQ(within_drag_rectangle(s, 100, 50, c.x, c.y), c.within) << c.x << "," << c.y;
    // Each axis has its own limit. With the width at 10, x = 110 passes, but y = 55 is 5 away from
    // 50 and the height is still 4.
    system_settings_t wide = s;
    wide.drag_width = 10;
    EXPECT_TRUE(within_drag_rectangle(wide, 100, 50, 110, 50));
    EXPECT_FALSE(within_drag_rectangle(wide, 100, 50, 110, 55));
}

// The offscreen driver has no desktop: the system's pointer is the last
// motion seen, over the position of the window it was seen in.
TEST(InputMouse, ScreenPointerFollowsMotionOnTheOffscreenDriver) {
    // SDL picks its video driver during initialisation, so the hint has to come first. The check
    // of the driver's name catches a hint that had no effect.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    SDL_Window* w = SDL_CreateWindow("pointer", 100, 50, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(w) << SDL_GetError();
    // The position is read back because a driver need not place the window where it was asked to.
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(w, &wx, &wy);
    devices_t d;
    SDL_Event e = motion(7, 9, 7, 9);
    // Motion coordinates count from the window's corner, so the event must name the window whose
    // position is added. With the window at (100, 50), the motion to (7, 9) gives (107, 59).
    e.motion.windowID = SDL_GetWindowID(w);
    feed(d, {e});
    EXPECT_EQ(screen_pointer(), (screen_point_t {wx + 7, wy + 9}));
    e = motion(20, 3, 13, -6);
    e.motion.windowID = SDL_GetWindowID(w);
    feed(d, {e});
    EXPECT_EQ(screen_pointer(), (screen_point_t {wx + 20, wy + 3}));
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
