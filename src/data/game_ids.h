// The identifiers the battle's records are keyed by. Plain 32-bit values:
// records store them as they are, and script numbers reach them unchanged.
#pragma once

#include <cstdint>

namespace gameid {

// 1 to 255 human characters, top byte 0x35 valets, top byte 0x30 units that
// exist only in a battle.
using UNIT_ID = std::int32_t;
// The top byte is the item's category.
using ITEM_ID = std::int32_t;
using SKILL_ID = std::int32_t;
// The unit kind: key of the race and mastery tables.
using RACE_ID = std::int32_t;

}  // namespace gameid

namespace orvik::Data {

// A valet's key (top byte 0x35): its own type, so that a value holding one
// is never read back as a race or a unit kind.
enum VALET_ID : std::int32_t {};

}  // namespace orvik::Data
