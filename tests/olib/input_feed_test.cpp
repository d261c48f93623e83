/*
 * Checks that a poll moves the key table into the previous one and refills the tables from the
 * attached devices, and that without a feed a poll leaves them alone. The feed gets the address of
 * a local object and is taken off again with a null pointer before the test ends.
 */
#include <gtest/gtest.h>

#include "olib/input_feed.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "scene_fixture.h"

namespace {

class InputFeedTest : public olib_test::scene_test_t {};

TEST_F(InputFeedTest, PollsReadTheDevicesIntoTheRecord) {
    platform::input::devices_t devices;
    // Seeds values that the attached devices do not report, so the zeros after the poll prove that
    // the tables were really read again.
    DIApplication.keys[0x41] = 0x80;
    DIApplication.pad_buttons[3] = 0x80;
    DIApplication.pad_x = 500;
    DIApplication.xinput_present = true;
    orvik::input_info::feed_from_devices(&devices);

    const std::int32_t polls = DIApplication.poll_counter;
    DIApplication.Poll(CDIApplication::poll_all);
    EXPECT_EQ(DIApplication.poll_counter, polls + 1);
    EXPECT_EQ(DIApplication.previous_keys[0x41], 0x80) << "the last poll's table moved back";
    EXPECT_EQ(DIApplication.keys[0x41], 0) << "nothing is held on these devices";
    EXPECT_EQ(DIApplication.pad_buttons[3], 0) << "no joystick chosen";
    EXPECT_EQ(DIApplication.pad_x, 0);
    EXPECT_FALSE(DIApplication.xinput_present) << "no game controller attached";
    EXPECT_EQ(DIApplication.wheel_threshold, 120);
    EXPECT_GT(DIApplication.clock, 0.0);
    EXPECT_DOUBLE_EQ(DIApplication.repeat_delay, 0.5);
    EXPECT_NEAR(DIApplication.repeat_interval, 1.0 / 30, 1e-9);

    // Letting go of everything, then reading the devices again.
    DIApplication.keys[0x42] = 0x80;
    // Update(false) has to clear both a key and a mouse movement, hence one of each.
    DIApplication.mouse_dx = 7;
    DIApplication.Update(false);
    EXPECT_EQ(DIApplication.keys[0x42], 0);
    EXPECT_EQ(DIApplication.mouse_dx, 0);

    orvik::input_info::feed_from_devices(nullptr);
    DIApplication.keys[0x43] = 0x80;
    DIApplication.Poll(CDIApplication::poll_all);
    EXPECT_EQ(DIApplication.keys[0x43], 0x80) << "without a feed the tables stay";
}

}  // namespace
