/*
 * Turns the bytes of a data file into display records, one per speaker, and looks speakers up in
 * them. The first SpeakerNames call loads and parses the file into a function-local optional,
 * which later calls reuse until ForgetSpeakerNames empties it. FindSpeakerName searches that
 * table, and FormatSpeakerName applies the format of the record it is given.
 */
#include "adv/speaker_names.h"

#include <cstring>
#include <optional>

#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "platform/format.h"

namespace adv {

namespace {

constexpr std::int32_t data_file_id = 4;  // "data\%s" ".dat"
constexpr std::size_t format_offset = 64, indent_offset = 128, color_offset = 132;
constexpr std::size_t shown_name_units = 256;

std::u16string read_field(const std::uint8_t* p) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < speaker_field_units; ++i) {
        const char16_t c = char16_t(p[2 * i] | p[2 * i + 1] << 8);
        if (c == 0) break;
        s += c;
    }
    return s;
}

std::uint32_t read_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::optional<std::vector<speaker_name_t>>& table() {
    static std::optional<std::vector<speaker_name_t>> t;
    return t;
}

}  // namespace

std::vector<speaker_name_t> ParseSpeakerNames(std::span<const std::uint8_t> bytes) {
    std::vector<speaker_name_t> out;
    // Stops at the last whole record: 300 bytes give the records at 0 and 136, and the 28 bytes
    // left over are dropped.
    for (std::size_t at = 0; at + speaker_record_size <= bytes.size(); at += speaker_record_size) {
        const std::uint8_t* r = bytes.data() + at;
        out.push_back({read_field(r), read_field(r + format_offset), std::int32_t(read_u32(r + indent_offset)),
                       read_u32(r + color_offset)});
    }
    // Keeps the table from ever being empty, which FindSpeakerName relies on when it returns t[0]
    // unchecked.
    if (out.empty()) out.push_back({u"*", u"%s", 0, 0xFFFFFFFFu});
    return out;
}

const std::vector<speaker_name_t>& SpeakerNames() {
    auto& t = table();
    if (!t) {
        const file_data_t file = orvik::LoadFile(CreateFileName(DataFileNames, data_file_id, u"mainName"));
        t = ParseSpeakerNames(file ? std::span<const std::uint8_t>(file.data.get(), file.size)
                                   : std::span<const std::uint8_t>());
    }
    return *t;
}

// References handed out by SpeakerNames and FindSpeakerName point into the table and must not be
// used after this.
void ForgetSpeakerNames() { table().reset(); }

const speaker_name_t& FindSpeakerName(const char16_t* name) {
    const std::vector<speaker_name_t>& t = SpeakerNames();
    if (name)
        for (std::size_t i = 1; i < t.size(); ++i)
            if (t[i].name == name) return t[i];
    return t[0];
}

std::u16string FormatSpeakerName(const speaker_name_t& record, std::u16string_view name) {
    if (record.format.empty()) return std::u16string(name);
    char16_t shown[shown_name_units];
    const platform::format_result_t r = platform::format_to(shown, shown_name_units, record.format, name);
    return r.ok() ? std::u16string(shown, r.length) : std::u16string(name);
}

}  // namespace adv
