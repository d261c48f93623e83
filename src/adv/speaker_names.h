// The speaker-name table "mainName.dat": how each speaker's name is shown
// in the message window and the backlog. The file is an array of 136-byte
// records without header (little-endian):
//   0   name, UTF-16, zero-terminated, at most 31 units
//   64  format, UTF-16 printf-style with the name as its one argument;
//       empty: the name as it is
//   128 int32 indent, in units of the message font height
//   132 uint32 colour, ARGB
// Record 0 is the default for any name no other record has. A missing file,
// or one shorter than a record, gives the one default {"*", "%s", 0,
// 0xFFFFFFFF}. Read once, on first use, and kept. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace adv {

inline constexpr std::size_t speaker_record_size = 136;
inline constexpr std::size_t speaker_field_units = 32;  // the name and format fields, terminator included

struct speaker_name_t {
    std::u16string name;
    std::u16string format;
    std::int32_t indent = 0;
    std::uint32_t color = 0xFFFFFFFFu;
};

// The complete records of a file's bytes; the default record alone when
// there is none. A field without a terminator is cut at 31 units.
std::vector<speaker_name_t> ParseSpeakerNames(std::span<const std::uint8_t> bytes);

// The table, read from the data folder on the first call.
const std::vector<speaker_name_t>& SpeakerNames();
// The table is read again on its next use (tests).
void ForgetSpeakerNames();

// The first record from record 1 on whose name equals the name exactly;
// record 0 when none does or the name is null.
const speaker_name_t& FindSpeakerName(const char16_t* name);

// The name as the record shows it. The format comes from a data file, so it
// goes through the checked formatter and is used only when it takes exactly
// the one text argument (one string conversion, "%%" aside) and fits 256
// units; otherwise the name is shown unchanged.
std::u16string FormatSpeakerName(const speaker_name_t& record, std::u16string_view name);

}  // namespace adv
