// Touch areas and idle calls of scene layers: a click on a layer's area
// calls a script function by name, and a layer left alone for its period
// calls its idle function. The scripts register the records; the script
// process steps them once a frame. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace adv {

struct touch_area_t {
    std::string function;  // UTF-8 name of the script function
    // The centre, offset from the layer's place, and the size, in screen
    // pixels (`_stand_touch` scales them by the screen scale).
    float x = 0, y = 0, width = 0, height = 0;
};

struct idle_call_t {
    std::string function;
    double period = 0.0;     // seconds
    double remaining = 0.0;  // seconds until the call
};

struct touch_record_t {
    std::u16string layer;  // the scene layer the record follows; gone: the record goes too
    std::vector<touch_area_t> areas;
    std::vector<idle_call_t> idle_calls;
};

std::vector<touch_record_t>& TouchRecords();

class CLayer;

// The frame's input as the touch records see it.
struct touch_input_t {
    bool active = false;   // a key, button or stick fires this frame
    bool clicked = false;  // the left button newly pressed
    bool in_scene = false; // the cursor lies in the scene's screen rectangle
    std::int32_t x = 0, y = 0;  // the cursor, client pixels
};

// Steps one record over its layer: the names of the script functions due,
// in order (every area under the click, then the idle calls that ran out).
std::vector<std::string> StepTouchRecord(touch_record_t& record, const CLayer& layer, const touch_input_t& input,
                                         double dt);

// One frame of the touch records: calls the areas under a fresh left click
// on a fully opaque layer, and counts down the idle calls.
void UpdateTouchAreas(double dt);

}  // namespace adv
