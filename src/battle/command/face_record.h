// The face picture record of a player unit's turn: what the command screens
// show of the unit whose turn it is. Flow control makes one for each player
// turn and stores it as the battle's current turn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "battle/logic/logic_types.h"

namespace orvik::Battle {

struct face_record_t {
    std::int32_t face = 0;   // the face number of the unit's race
    std::u16string picture;  // "battle\face\ch%03d" of the face number
};

// The face number of the unit: the value of its race record that numbers
// its face picture.
std::int32_t face_number(const Logic::unit_t& unit);
// The picture name of a face number.
std::u16string face_picture_name(std::int32_t face);

std::shared_ptr<face_record_t> make_face_record(const Logic::unit_t& unit);

}  // namespace orvik::Battle
