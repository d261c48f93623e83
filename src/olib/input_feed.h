// Feeds the shell's input-device record from the platform's devices until
// the shell reads its own: keys and mouse buttons, mouse motion and wheel,
// the first XInput pad and the chosen DirectInput joystick. Main thread only.
#pragma once

class CDIApplication;

namespace platform::input {
class devices_t;
}

namespace orvik::input_info {

// One poll: the devices' state into the record's current tables, and the
// record's clock and key repeat timing.
void read_devices(platform::input::devices_t& devices, CDIApplication& record);

// Makes the record's polls read the devices (which must outlive the feed);
// null stops the feed.
void feed_from_devices(platform::input::devices_t* devices);

}  // namespace orvik::input_info
