// The number sets of the battle data, as the image text reads them: per
// numbers id, its glyph entries (a picture of the image table for each glyph
// index, with its offset, advance and width) and its kerning pairs. The
// battle data owns the records; the program installs the lookup over them
// (data_numbers_record_service_t). Until then every lookup answers an empty
// set and says so in the log.
#pragma once

#include <cstdint>
#include <vector>

#include "olib/service.h"

namespace orvik::Info {

// One glyph of a set: where its picture lies relative to the pen (offset),
// how far the pen moves after it (advance) and how wide it is (width), in
// glyph units.
struct numbers_glyph_t {
    // The empty glyph that fills indices no record names.
    static constexpr std::uint32_t no_index = 0xFFFFFFFFu;

    std::uint32_t index = no_index;
    std::int32_t image_id = 0;
    float offset = 0.0f, advance = 0.0f, width = 0.0f;
};

// A pen adjustment between two adjacent glyphs.
struct numbers_kerning_t {
    std::uint16_t first = 0, second = 0;
    float adjustment = 0.0f;
};

// The entries of one numbers id, over all its records in table order and
// each record's entries in order. Empty kerning entries (both glyphs 0) are
// left out; glyph entries keep their order, so a later entry of an index can
// replace an earlier one.
struct numbers_set_t {
    std::vector<numbers_glyph_t> glyphs;
    std::vector<numbers_kerning_t> kerning;
    bool empty() const noexcept { return glyphs.empty() && kerning.empty(); }
};

class numbers_record_service_t {
public:
    virtual ~numbers_record_service_t() = default;
    // The entries of the numbers id; an empty set when it has no records.
    virtual numbers_set_t find_numbers(std::int32_t id) = 0;
};

class null_numbers_record_service_t : public numbers_record_service_t {
public:
    numbers_set_t find_numbers(std::int32_t) override {
        orvik::service::report_null("numbers records", "find_numbers");
        return {};
    }
};

// The lookup over the battle data's "btNumbers" table (read again first
// when it is marked dirty). An entry whose first word is 0xFFFFFFFF is a
// kerning entry: the first and the second glyph as 16-bit halves of the next
// word, then the adjustment; any other entry is a glyph entry.
class data_numbers_record_service_t : public numbers_record_service_t {
public:
    numbers_set_t find_numbers(std::int32_t id) override;
};

extern orvik::service::slot_t<numbers_record_service_t> NumbersRecordService;

inline numbers_set_t find_numbers(std::int32_t id) { return NumbersRecordService->find_numbers(id); }

}  // namespace orvik::Info
