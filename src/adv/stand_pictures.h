// Stand pictures: the characters' picture layers (scene names beginning
// with "s_") at one of fourteen fixed stand positions or at a place of
// their own. Showing a stand shows, moves, replaces or removes it with
// fades made of animation commands; a changed picture is cross-faded
// through a capture of the screen. Stand touch areas name rectangles on a
// stand; they are the touch records that the script process tests clicks
// against (adv/touch_areas.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adv/touch_areas.h"

namespace adv {

class CLayer;

struct stand_position_t {
    float x = 0, y = 0;  // fractions of the viewport
    float scale = 0;     // times the screen scale
    std::int32_t priority = 0;
};
// Positions 0 to 15; 0 and 15 place no stand, 1 is a custom place.
extern const stand_position_t StandPositionTable[16];

// `_stand`: the stand layer, or null. `key` null: the picture name.
CLayer* ShowStandPicture(std::u16string_view picture, std::int32_t position, float fade, std::int32_t easing,
                         const char16_t* key);
// The scene drawn and captured into a layer of priority 199 that fades out
// over the time and removes itself; false when the capture fails.
bool CreateFadeCapture(float fade);

// `_stand_touch`: appends an area named after the script function a click
// on it calls to the layer's touch record (found by its exact name, or
// made). x and y below 1 in size are fractions of the design screen; all
// four are then scaled by the screen scale. Areas of one name are not merged.
void SetStandTouch(std::u16string_view layer, std::string_view area, float x, float y, float width, float height);
// The touch record of the layer of exactly that name, or null.
touch_record_t* FindStandTouchEntry(std::u16string_view layer);

}  // namespace adv
