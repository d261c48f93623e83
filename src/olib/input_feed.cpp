/*
 * Fills the shell's input record from the platform devices through two hooks on DIApplication. The
 * read hook runs a whole poll, while the resync hook refreshes only keys and mouse buttons and
 * leaves motion, pads and clock alone. Both hooks hold the bare device pointer, so the feed has to
 * be stopped with null before the devices go away.
 */
#include "olib/input_feed.h"

#include <algorithm>

#include "olib/shell_services.h"
#include "platform/input.h"

namespace orvik::input_info {

namespace {

namespace vk = platform::input::vk;
constexpr std::uint8_t mouse_keys[] = {vk::lbutton, vk::rbutton, vk::mbutton, vk::xbutton1, vk::xbutton2};

// The key and mouse-button tables as the system reports them now.
void read_keys(platform::input::devices_t& devices, CDIApplication& record) {
    const auto& keys = devices.keys();
    std::copy(keys.begin(), keys.end(), std::begin(record.keys));
    // Has to follow the copy above, which would overwrite these entries: the mouse buttons' key
    // codes are filled from is_down, not from the key table.
    for (std::uint8_t key : mouse_keys) record.keys[key] = devices.is_down(key) ? platform::input::key_down : 0;
    const auto& buttons = devices.mouse().buttons;
    std::copy(buttons.begin(), buttons.end(), std::begin(record.mouse_buttons));
}

}  // namespace

void read_devices(platform::input::devices_t& devices, CDIApplication& record) {
    read_keys(devices, record);
    const platform::input::mouse_t motion = devices.take_motion();
    // Motion adds to what the record already holds, whereas the wheel is replaced by each poll.
    record.mouse_dx += motion.dx;
    record.mouse_dy += motion.dy;
    record.wheel_delta = motion.wheel;
    record.wheel_threshold = platform::input::wheel_delta;

    platform::input::xinput_state_t pad;
    record.xinput_present = devices.xinput_get_state(0, pad) == platform::input::xinput::success;
    if (record.xinput_present) {
        record.xinput_now.right_x = pad.gamepad.thumb_rx;
        record.xinput_now.right_y = pad.gamepad.thumb_ry;
        record.xinput_now.left_trigger = pad.gamepad.left_trigger;
        record.xinput_now.right_trigger = pad.gamepad.right_trigger;
    } else {
        // Zeroed so that a pad that was unplugged does not leave its last deflection standing.
        record.xinput_now = CDIApplication::xinput_state_t();
    }

    platform::input::joystate_t stick;
    if (devices.joystick_chosen() && devices.joystick_state(stick) == platform::input::di_ok) {
        record.pad_x = stick.x;
        record.pad_y = stick.y;
        std::copy(std::begin(stick.buttons), std::end(stick.buttons), std::begin(record.pad_buttons));
    } else {
        record.pad_x = record.pad_y = 0;
        std::fill(std::begin(record.pad_buttons), std::end(record.pad_buttons), std::uint8_t {0});
    }

    const platform::input::system_settings_t settings = platform::input::system_settings();
    // Quarter-second steps: setting 0 gives 0.25 s, setting 3 gives 1 s.
    record.repeat_delay = (settings.keyboard_delay + 1) * 0.25;
    // Speed 0..31 spans about 2.5 to 30 repeats a second.
    record.repeat_interval = 1.0 / (2.5 + settings.keyboard_speed * (27.5 / 31.0));
    record.clock = GetTimeSeconds();
}

void feed_from_devices(platform::input::devices_t* devices) {
    if (!devices) {
        DIApplication.read_hook = nullptr;
        DIApplication.resync_hook = nullptr;
        return;
    }
    DIApplication.read_hook = [devices](CDIApplication& record, std::uint32_t) { read_devices(*devices, record); };
    DIApplication.resync_hook = [devices](CDIApplication& record) { read_keys(*devices, record); };
}

}  // namespace orvik::input_info
