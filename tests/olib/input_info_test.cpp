/*
 * Exercises the input record: how key tables and stick positions become directions, when held
 * directions repeat, which device steers, and how wheel, cursor and node dispatch behave. The rule
 * tests call apply_keypad_rule and apply_stick_rule with hand-made readings, while the device
 * tests write into the global DIApplication and let update_devices read from there. Directions
 * count clockwise from up in eighths of a turn, so 2 is right, 4 is down, 6 is left and -1 is
 * none. Records carry over between calls, so the order of the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "common/service_fakes.h"
#include "olib/input_info.h"
#include "olib/pre_shared.h"
#include "scene_fixture.h"

using namespace orvik;
using namespace orvik::input_info;

namespace {

class InputInfoTest : public olib_test::scene_test_t {};

// Fills a whole 256-entry table in which only the listed keys have the 0x80 bit, the mark of a
// held key.
keypad_reading_t reading(std::initializer_list<std::uint8_t> down) {
    std::uint8_t keys[256] {};
    for (std::uint8_t k : down) keys[k] = 0x80;
    return keypad_reading_t::from_keys(keys);
}

constexpr std::uint8_t up = 0x26, right = 0x27, down = 0x28, left = 0x25;

TEST_F(InputInfoTest, KeyPadRuleGivesDirectionsFromArrowsAndNumericPad) {
    struct case_t {
        std::vector<std::uint8_t> keys;
        // dir4 uses the same scale as dir8 but takes only even values, so a diagonal falls to one
        // of its neighbours. Which one depends on the keys: the arrows up and right give 0, while
        // numeric 9, the same diagonal, gives 2.
        int dir8, dir4;
        device source;
    };
    const std::vector<case_t> cases = {
        {{up}, 0, 0, device::key},
        {{up, right}, 1, 0, device::key},
        {{up, left}, 7, 0, device::key},
        {{right}, 2, 2, device::key},
        {{down, right}, 3, 4, device::key},
        {{down}, 4, 4, device::key},
        {{down, left}, 5, 4, device::key},
        {{left}, 6, 6, device::key},
        {{up, down}, -1, -1, device::none},                   // no vertical direction
        {{up, down, right}, 2, 2, device::key},               // the horizontal one stays
        {{up, down, left, right}, -1, -1, device::none},      // nothing at all
        {{0x69}, 1, 2, device::key},                          // numeric 9: up-right
        {{0x63}, 3, 4, device::key},                          // numeric 3
        {{0x67}, 7, 0, device::key},                          // numeric 7
        {{0x64}, 6, 6, device::key},                          // numeric 4
        {{0x68, 0x62}, -1, -1, device::none},                 // two pad keys: ignored
        {{0x62, right}, 2, 2, device::key},                   // an arrow wins over the pad
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        keypad_reading_t now;
        {
            std::uint8_t keys[256] {};
            for (std::uint8_t k : c.keys) keys[k] = 0x80;
            now = keypad_reading_t::from_keys(keys);
        }
        // A fresh record and an empty previous reading make each held direction a new press, which
        // is why the repeat value below is 2.
        direction_t record;
        apply_keypad_rule(now, keypad_reading_t(), record, {});
        EXPECT_EQ(record.source, c.source);
        // The -1 entries of the table are not compared: without a direction only the source, the
        // repeat value and the magnitude are checked.
        if (c.source == device::none) {
            EXPECT_EQ(record.repeat, 0);
            EXPECT_EQ(record.magnitude, 0.0f);
            continue;
        }
        EXPECT_EQ(record.dir8, c.dir8);
        EXPECT_EQ(record.dir4, c.dir4);
        // One step of dir8 is an eighth of a turn, so down-right, 3, must give 3 * pi / 4, about
        // 2.356.
        EXPECT_FLOAT_EQ(record.angle, static_cast<float>(c.dir8 * std::numbers::pi / 4));
        EXPECT_EQ(record.magnitude, 1.0f);
        EXPECT_EQ(record.repeat, 2);
    }
}

TEST_F(InputInfoTest, StickRuleSectorsAndDeadZone) {
    struct case_t {
        double degrees, deflection;
        int dir8, dir4;
    };
    // The pairs straddle the sector edges, which lie a little before the even split: 22.1 degrees
    // is already sector 1 although half of 45 is 22.5, and dir4 goes from 0 to 2 between 43.9 and
    // 44.1. The deflection has to exceed 0.4: 0.41 gives a direction and 0.4 itself gives none.
    const std::vector<case_t> cases = {
        {0.0, 1.0, 0, 0},     {21.9, 1.0, 0, 0},    {22.1, 1.0, 1, 0},    {43.9, 1.0, 1, 0},
        {44.1, 1.0, 1, 2},    {66.9, 1.0, 1, 2},    {67.1, 1.0, 2, 2},    {90.0, 1.0, 2, 2},
        {133.9, 1.0, 3, 2},   {134.1, 1.0, 3, 4},   {180.0, 1.0, 4, 4},   {224.1, 1.0, 5, 6},
        {270.0, 1.0, 6, 6},   {313.9, 1.0, 7, 6},   {314.1, 1.0, 7, 0},   {336.9, 1.0, 7, 0},
        {337.1, 1.0, 0, 0},   {359.9, 1.0, 0, 0},   {90.0, 0.41, 2, 2},   {90.0, 0.4, -1, -1},
        {90.0, 0.0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.degrees << "° at " << c.deflection);
        const double a = c.degrees * std::numbers::pi / 180.0;
        // x right, y up: clockwise from up.
        const float x = static_cast<float>(std::sin(a) * c.deflection);
        const float y = static_cast<float>(std::cos(a) * c.deflection);
        direction_t record;
        apply_stick_rule(x, y, 0.0f, 0.0f, record, {});
        if (c.dir8 < 0) {
            EXPECT_EQ(record.source, device::none);
            EXPECT_EQ(record.magnitude, 0.0f);
            continue;
        }
        EXPECT_EQ(record.source, device::pad);
        EXPECT_EQ(record.dir8, c.dir8);
        EXPECT_EQ(record.dir4, c.dir4);
        EXPECT_NEAR(record.magnitude, c.deflection, 1e-5);
        // The angle must stay within one positive turn, so 359.9 degrees comes out as about 6.281
        // and not as a small negative number.
        EXPECT_GE(record.angle, 0.0f);
        EXPECT_LT(record.angle, static_cast<float>(2 * std::numbers::pi));
        EXPECT_NEAR(record.angle, a, 1e-4);
    }
    direction_t nan_record;
    // With y at 1 the stick would point up, so this shows that NaN on a single axis is enough to
    // leave the record without a source.
    apply_stick_rule(NAN, 1.0f, 0.0f, 0.0f, nan_record, {});
    EXPECT_EQ(nan_record.source, device::none);
}

TEST_F(InputInfoTest, HeldDirectionsRepeatAfterTheDelayThenEveryInterval) {
    // Time, then the repeat value for a key and for a stick held from 0.
    struct tick_t {
        double now;
        int repeat;
    };
    // A value of 2 is a new press, 1 a repeat and -1 held with nothing due. The delay must be
    // passed and not just reached: 0.5 gives -1 and 0.51 gives 1. The next repeat comes at 0.62,
    // more than the interval of 0.1 later, while 0.52 and 0.65 fall too soon after one.
    const std::vector<tick_t> ticks = {{0.0, 2}, {0.3, -1}, {0.5, -1}, {0.51, 1}, {0.52, -1}, {0.62, 1}, {0.65, -1}};
    const repeat_timing_t base {0.0, 0.5, 0.1};

    direction_t key;
    direction_t stick;
    keypad_reading_t none;
    keypad_reading_t held = reading({right});
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(ticks[i].now);
        repeat_timing_t t = base;
        t.now = ticks[i].now;
        // Only the first tick has an empty previous reading. After that previous and current are
        // equal, so the direction counts as held and the times alone decide. The same record has
        // to be passed on every tick.
        apply_keypad_rule(held, i == 0 ? none : held, key, t);
        EXPECT_EQ(key.repeat, ticks[i].repeat);
        // The first pair is the position now and the second the position before, so the stick goes
        // through the same press and hold as the key.
        apply_stick_rule(1.0f, 0.0f, i == 0 ? 0.0f : 1.0f, 0.0f, stick, t);
        EXPECT_EQ(stick.repeat, ticks[i].repeat);
    }
    // Released: the direction is kept, the rest says "none".
    apply_keypad_rule(none, held, key, base);
    EXPECT_EQ(key.source, device::none);
    EXPECT_EQ(key.repeat, 0);
    EXPECT_EQ(key.dir8, 2);
    EXPECT_FLOAT_EQ(key.angle, static_cast<float>(std::numbers::pi / 2));
}

TEST_F(InputInfoTest, DeviceUpdateFollowsTheDeviceUsedLast) {
    input_inf_t state;
    DIApplication.clock = 1.0;
    DIApplication.keys[up] = 0x80;
    state.update_devices();
    EXPECT_EQ(state.key_direction.dir8, 0);
    EXPECT_EQ(state.direction.source, device::key);
    EXPECT_EQ(state.direction.repeat, 2);

    // The stick moves while the key is held: the keyboard keeps the record.
    DIApplication.Poll(CDIApplication::poll_all);
    // The stick's own record follows the stick even while the key steers, so stick_direction turns
    // to 2 and direction stays with the key.
    DIApplication.pad.joy.x = 1000;  // full right
    state.update_devices();
    EXPECT_EQ(state.direction.source, device::key);
    EXPECT_EQ(state.stick_direction.dir8, 2);

    // The key is let go: the stick takes over.
    DIApplication.Poll(CDIApplication::poll_all);
    DIApplication.keys[up] = 0;
    state.update_devices();
    // The stick has not moved since the last update, so the handover needs no new push, only the
    // end of the key's direction.
    EXPECT_EQ(state.direction.source, device::pad);
    EXPECT_EQ(state.direction.dir8, 2);

    // Axis Y grows downward on the pad: up is a negative value.
    DIApplication.Poll(CDIApplication::poll_all);
    DIApplication.pad.joy.x = 0;
    DIApplication.pad.joy.y = -1000;
    state.update_devices();
    EXPECT_EQ(state.stick_direction.dir8, 0);

    EXPECT_EQ(state.right_stick_direction.source, device::none) << "no XInput pad";
    EXPECT_EQ(state.trigger_source, -1);
}

TEST_F(InputInfoTest, XInputRightStickAndTriggers) {
    input_inf_t state;
    DIApplication.xinput_present = true;
    // This is full left, a quarter turn before up, which is direction 6.
    DIApplication.xinput.gamepad.thumb_rx = -32767;
    DIApplication.xinput.gamepad.left_trigger = 255;
    state.update_devices();
    EXPECT_EQ(state.right_stick_direction.source, device::pad);
    EXPECT_EQ(state.right_stick_direction.dir8, 6);
    EXPECT_EQ(state.direction.source, device::none) << "the right stick never steers the screens";
    EXPECT_EQ(state.trigger_source, 2);
    EXPECT_FLOAT_EQ(state.trigger, 1.0f);

    // The trigger value is left minus right over 255: 10 and 30 give -20 / 255, about -0.078. That
    // is too small to name a source, so trigger_source falls back to -1 although the value is
    // stored.
    DIApplication.xinput.gamepad.left_trigger = 10;
    DIApplication.xinput.gamepad.right_trigger = 30;
    state.update_devices();
    EXPECT_EQ(state.trigger_source, -1);
    EXPECT_NEAR(state.trigger, -20.0 / 255, 1e-6) << "small values are kept as read";

    // pad_flags takes the upper half of the buttons, so 3 shifted up by 16 comes back as 3.
    // Without a pad it gives 0 even though the old bits are still in place.
    DIApplication.xinput.buttons = 3u << 16;
    EXPECT_EQ(pad_flags(DIApplication), 3);
    DIApplication.xinput_present = false;
    EXPECT_EQ(pad_flags(DIApplication), 0);
    state.update_devices();
    // A released key keeps its last dir8, but a missing pad resets the direction completely.
    EXPECT_EQ(state.right_stick_direction.dir8, -1) << "reset without a pad";
    EXPECT_EQ(state.trigger, 0.0f);
}

TEST_F(InputInfoTest, WheelCountsNotchesWithTheOffsetAsHysteresis) {
    input_inf_t state;
    DIApplication.wheel_threshold = 100;
    DIApplication.wheel_offset = 20;
    // Delta, then the notches and the rest after it.
    struct turn_t {
        int delta, notches, rest;
    };
    // A notch drops the surplus: 110 leaves a rest of -20 and not 10, and -110 leaves 20. The next
    // notch the same way therefore needs more than 120, while the turn back from -20 needs more
    // than 80.
    const std::vector<turn_t> turns = {
        {60, 0, 40},     // started at -20
        {70, 1, -20},    // 110 > 100: one notch up, the rest starts below
        {100, 1, 80},
        {-150, 1, -70},  // turning back needs the whole way
        {-40, 0, 20},    // -110: one notch down
        {0, 0, 20},      // no delta: nothing
    };
    for (const auto& t : turns) {
        DIApplication.mouse.wheel = t.delta;
        state.update_devices();
        EXPECT_EQ(state.wheel_notches, t.notches) << t.delta;
        EXPECT_EQ(state.wheel_rest, t.rest) << t.delta;
    }
    // The total is the plain sum of the deltas, 60 + 70 + 100 - 150 - 40, and does not depend on
    // the notches.
    EXPECT_EQ(state.wheel_total, 40);

    WheelEnable = false;
    // 500 is far beyond the threshold of 100, so a count that stays at 0 can only come from the
    // switch.
    DIApplication.mouse.wheel = 500;
    state.update_devices();
    EXPECT_EQ(state.wheel_notches, 0) << "wheel switched off";
}

TEST_F(InputInfoTest, CursorIsReadOnlyWhenItChanged) {
    auto cursor = cursor_registry_get(77);
    // This is a plain reference into the object that cursor points to, so the shared pointer has
    // to live as long as the state is used.
    input_inf_t& state = state_of(*cursor);
    EXPECT_EQ(static_cast<void*>(&state), static_cast<void*>(cursor.get())) << "the cursor leads the state";
    EXPECT_EQ(cursor_registry().find(77), cursor);

    int reads = 0;
    std::int32_t mx = 10, my = 20;
    // The fake captures the locals by reference, so a later change to mx moves the mouse, and
    // reads counts how often it was asked.
    test_services::shell().cursor = [&](std::int32_t& x, std::int32_t& y) {
        ++reads;
        x = mx;
        y = my;
        return true;
    };
    cursor->update();
    // The stored position is the middle of the pixel, so 10 becomes 10.5.
    EXPECT_EQ(cursor->x, 10.5f);
    EXPECT_EQ(cursor->y, 20.5f);
    EXPECT_TRUE(cursor->inside);
    EXPECT_EQ(state.cursor_changes, 2);
    cursor->update();
    EXPECT_EQ(state.cursor_changes, 2) << "unchanged";
    mx = 1280;
    cursor->update();
    EXPECT_FALSE(cursor->inside) << "the right edge is outside";
    // Each of the three updates asked for the mouse position, also the one that found nothing new;
    // only the change count stood still there.
    EXPECT_EQ(reads, 3);

    const std::int32_t stamp = cursor->stale_stamp;
    state.update_devices();
    EXPECT_NE(cursor->stale_stamp, stamp) << "a device update marks the cursor stale";
    EXPECT_EQ(reads, 3) << "without reading the mouse";
}

TEST_F(InputInfoTest, DispatchGivesTheFocusedNodeFirstAndEachNodeItself) {
    struct node_t : inputter::node_t {
        // UpdateV2::node_t is a virtual base, so this most derived class has to construct it
        // itself.
        node_t(const std::shared_ptr<node_t>& o, int id, std::vector<std::pair<int, bool>>* log)
            : UpdateV2::node_t(o), inputter::node_t(o), id_(id), log_(log) {}
        void input(const inputter::state_t& s) override {
            // Records whether the state named this very node as focused at the moment of the call,
            // since dispatch_input changes that from node to node.
            log_->push_back({id_, s.focused.lock().get() == this});
        }
        int id_;
        std::vector<std::pair<int, bool>>* log_;
    };
    auto container = std::make_shared<inputter::container_t>();
    std::vector<std::pair<int, bool>> log;
    // pre_shared::make_shared supplies the owner pointer that the constructor takes first, so only
    // the remaining arguments are listed.
    auto a = pre_shared::make_shared<node_t>(1, &log);
    auto b = pre_shared::make_shared<node_t>(2, &log);
    auto c = pre_shared::make_shared<node_t>(3, &log);
    for (auto* n : {a.get(), b.get(), c.get()}) inputter::container_t::attach(container, *n);
    container->focused = b;
    inputter::state_t state;
    dispatch_input(*container, state);
    // The focused node 2 comes first and is not called again in its turn; the others follow in the
    // order they were attached.
    EXPECT_EQ(log, (std::vector<std::pair<int, bool>>{{2, true}, {1, true}, {3, true}}));
    EXPECT_TRUE(state.focused.expired()) << "cleared at the end";

    log.clear();
    // Neither the list nor the focus keeps a node alive, so this ends node 2.
    b.reset();
    dispatch_input(*container, state);
    EXPECT_EQ(log, (std::vector<std::pair<int, bool>>{{1, true}, {3, true}})) << "a dead focus is skipped";
}

TEST_F(InputInfoTest, DeviceTextsAndPadStateClearing) {
    EXPECT_EQ(describe_device(device::none), u"dat");
    EXPECT_EQ(describe_device(device::mouse), u"mouse");
    EXPECT_EQ(describe_device(device::key), u"key");
    EXPECT_EQ(describe_device(device::pad), u"pad");
    // A value without a name is written as its number, negative ones included.
    EXPECT_EQ(describe_device(static_cast<device>(7)), u"device(7)");
    std::basic_ostringstream<char16_t> stream;
    stream << device::pad << static_cast<device>(-5);
    // The two texts follow each other without a separator: pad, then device(-5).
    EXPECT_EQ(stream.str(), u"paddevice(-5)");

    unsigned char pad[pad_state_size];
    // The fill value is neither 0x00 nor 0xFF, so a byte that clear_pad_state left out would fail
    // the check.
    std::fill(std::begin(pad), std::end(pad), 0x5A);
    clear_pad_state(pad);
    for (std::size_t i = 0; i < pad_state_size; ++i)
        EXPECT_EQ(pad[i], (i >= 32 && i < 48) ? 0xFF : 0x00) << "byte " << i;
}

}  // namespace
