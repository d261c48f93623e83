/*
 * Builds the face record of a unit: make_face_record reads the number from the race data and
 * formats the picture name from that same number, so the two fields agree.
 */
#include "battle/command/face_record.h"

#include <cstdio>

#include "battle/logic/unit.h"
#include "data/unit_records.h"

namespace orvik::Battle {

std::int32_t face_number(const Logic::unit_t& unit) {
    return static_cast<std::int32_t>(Logic::get_raceinf(unit.race()).unassigned_4);
}

std::u16string face_picture_name(std::int32_t face) {
    char digits[16];
    // Zero padded to at least three digits: 7 gives ch007, 1234 gives ch1234.
    const int n = std::snprintf(digits, sizeof digits, "%03d", face);
    std::u16string name = u"battle\\face\\ch";
    for (int i = 0; i < n; ++i) name.push_back(static_cast<char16_t>(digits[i]));
    return name;
}

std::shared_ptr<face_record_t> make_face_record(const Logic::unit_t& unit) {
    auto record = std::make_shared<face_record_t>();
    record->face = face_number(unit);
    record->picture = face_picture_name(record->face);
    return record;
}

}  // namespace orvik::Battle
