/*
 * Collects the raw entries of one numbers id into a typed set, sorting them into glyphs and
 * kerning pairs by their first word.
 */
#include "ui/numbers_records.h"

#include <bit>

#include "data/media_records.h"

namespace orvik::Info {

namespace {
null_numbers_record_service_t null_numbers_records;

constexpr std::uint32_t glyph_half_bits = 16;
constexpr std::uint32_t glyph_half_mask = 0xFFFFu;
}  // namespace

orvik::service::slot_t<numbers_record_service_t> NumbersRecordService("numbers records", null_numbers_records);

numbers_set_t data_numbers_record_service_t::find_numbers(std::int32_t id) {
    numbers_set_t set;
    for (const orvik::numbersinf_t& record : orvik::Info::find_numbersinf(id)) {
        for (const orvik::numbersinf_t::entry_t& entry : record.entries) {
            if (entry.index == orvik::numbersinf_t::empty_entry) {
                // A word of 0x00420041 gives 0x0041 as the first glyph, from the low half, and
                // 0x0042 as the second.
                const std::uint16_t first = static_cast<std::uint16_t>(entry.values[0] & glyph_half_mask);
                const std::uint16_t second = static_cast<std::uint16_t>(entry.values[0] >> glyph_half_bits);
                if (first == 0 && second == 0) continue;  // an unused slot of its record
                set.kerning.push_back({first, second, std::bit_cast<float>(entry.values[1])});
            } else {
                // The words hold the bit patterns of floats, so they are reinterpreted, not
                // converted: 0x3F800000 becomes 1.0f.
                set.glyphs.push_back({entry.index, std::bit_cast<std::int32_t>(entry.values[0]),
                                      std::bit_cast<float>(entry.values[1]), std::bit_cast<float>(entry.values[2]),
                                      std::bit_cast<float>(entry.values[3])});
            }
        }
    }
    return set;
}

}  // namespace orvik::Info
