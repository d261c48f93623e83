// The battle data's presentation tables: voices ("btVoice"), images
// ("btImage") and number sets ("btNumbers"). The sound front, the widgets
// and the icon tags read them; records are used in place in the loaded
// table and stay valid for the rest of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "app/sound_front.h"
#include "data/record_range.h"
#include "files/fld_table.h"

namespace orvik {

using IMAGE_ID = std::int32_t;

// One row of "btImage" (80 bytes), keyed by its id. Ids 1 to 4 are the item
// category icons, 51 to 55 the element icons 1 to 5.
#pragma pack(push, 1)
struct imageinf_t {
    IMAGE_ID id;
    // The icon's code in the text icon font; -1 for none.
    std::int32_t code;
    // Where the picture is anchored; NaN puts it at the picture's centre.
    float anchor_x;
    float anchor_y;
    // The picture's part of its file: left, top, right, bottom. Right and
    // bottom NaN reach to the picture's edge.
    float rect[4];
    // The picture's name in the image file-name table, narrow text in the
    // program's code page; it may fill the field without a terminator.
    char file_name[48];

    static IMAGE_ID get_key(const imageinf_t& record) { return record.id; }
    float width() const { return rect[2] - rect[0]; }
    float height() const { return rect[3] - rect[1]; }
};
#pragma pack(pop)
static_assert(sizeof(imageinf_t) == 80);
static_assert(offsetof(imageinf_t, code) == 4);
static_assert(offsetof(imageinf_t, anchor_x) == 8);
static_assert(offsetof(imageinf_t, rect) == 16);
static_assert(offsetof(imageinf_t, file_name) == 32);

// One row of "btNumbers" (124 bytes); a number set is the run of rows with
// one key, in file order.
#pragma pack(push, 1)
struct numbersinf_t {
    static constexpr std::uint32_t empty_entry = 0xFFFFFFFFu;
    static std::int32_t get_key(const numbersinf_t& r) { return r.key; }
    // A glyph entry: its index in the set and four words whose meaning is
    // the widgets' own (image id, offset, advance, width).
    struct entry_t {
        std::uint32_t index;
        std::uint32_t values[4];
    };

    std::int32_t key;
    entry_t entries[6];

    using fld_less = Info::first_field_less<numbersinf_t>;
};
#pragma pack(pop)
static_assert(sizeof(numbersinf_t::entry_t) == 20);
static_assert(sizeof(numbersinf_t) == 124);
static_assert(offsetof(numbersinf_t, entries) == 4);

using image_table_t = hash_fld_t<imageinf_t, IMAGE_ID, &imageinf_t::get_key>;
using numbers_table_t = fld_t<numbersinf_t, numbersinf_t::fld_less>;

// The table singletons; "btVoice" is the sound front's sound::voice_table().
image_table_t& image_table();
numbers_table_t& numbers_table();

namespace Info {

// The image record of an id, or null. (Qualified: the widgets have a view
// type of the same short name in this namespace.)
const orvik::imageinf_t* find_imageinf(IMAGE_ID id);

// The voice record of a 64-bit voice id, or null.
const sound::voiceinf_t* find_voiceinf(std::uint64_t id);

// The records of one number set in table order; empty when there are none.
std::span<const numbersinf_t> find_numbersinf(std::int32_t key);

}  // namespace Info

// A voice id from the voice player's three numbers: the low half, and the
// character index over a 16-bit number within the character as the high half.
constexpr std::uint64_t make_voice_id(std::uint32_t low, std::uint16_t number, std::uint16_t character) {
    return std::uint64_t {low} | (std::uint64_t {character} << 16 | number) << 32;
}

// The entries of a number set by index, record by record and entry by entry
// in table order; empty entries are skipped and a later entry of an index
// replaces an earlier one.
std::map<std::uint32_t, numbersinf_t::entry_t> gather_numbers(std::int32_t key);

// The record's picture name, read only inside its field and widened from the
// program's code page; empty when the field is empty or does not convert.
std::u16string image_file_name(const imageinf_t& record);

}  // namespace orvik
