/*
 * Gives access to the image, number set and voice records by key, and prepares two of them for
 * use. The image and number tables are function-local statics, each constructed on the first call
 * that needs it; voices come from the sound front's table. Number sets are merged into a map, and
 * picture names are converted to wide text.
 */
#include "data/media_records.h"

#include <algorithm>
#include <cstring>

#include "data/record_range.h"
#include "files/trans_code.h"

namespace orvik {

image_table_t& image_table() {
    static image_table_t table(u"btImage");
    return table;
}

numbers_table_t& numbers_table() {
    static numbers_table_t table(u"btNumbers");
    return table;
}

namespace Info {

const orvik::imageinf_t* find_imageinf(IMAGE_ID id) { return image_table().find(id); }

// One table for the file: the sound front's, whose record type this is.
const sound::voiceinf_t* find_voiceinf(std::uint64_t id) { return sound::voice_table().find(id); }

std::span<const numbersinf_t> find_numbersinf(std::int32_t key) { return key_range(numbers_table(), key); }

}  // namespace Info

std::map<std::uint32_t, numbersinf_t::entry_t> gather_numbers(std::int32_t key) {
    std::map<std::uint32_t, numbersinf_t::entry_t> out;
    // Overwriting makes the later entry win: if two records both hold index 5, the second one's
    // values remain.
    for (const numbersinf_t& record : Info::find_numbersinf(key))
        for (const numbersinf_t::entry_t& entry : record.entries)
            if (entry.index != numbersinf_t::empty_entry) out.insert_or_assign(entry.index, entry);
    return out;
}

std::u16string image_file_name(const imageinf_t& record) {
    const char* name = record.file_name;
    // The bound matters because a name of 48 bytes has no terminator to stop at.
    const std::size_t length = ::strnlen(name, sizeof record.file_name);
    if (length == 0) return {};
    // One wide unit per byte at most, and room for the terminator.
    char16_t wide[sizeof record.file_name + 1];
    const TRANS_CODE::result_t r = TRANS_CODE::MultiToWide(TRANS_CODE::CP_THREAD_ACP, name, static_cast<int>(length),
                                                           nullptr, wide, static_cast<int>(std::size(wide)));
    if (!r.ok()) return {};
    // The length is the converter's count, so no terminator is relied on.
    return std::u16string(wide, static_cast<std::size_t>(r.count));
}

}  // namespace orvik
