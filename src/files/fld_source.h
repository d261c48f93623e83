// Record tables from a readable source: a CSV text whose first row names
// the columns with their binary types, for the builder that makes the
// game's record tables. Records are packed column by column, little-endian,
// with no padding but what the columns ask for.
//
//   # lines beginning with '#' are comments; blank lines are skipped
//   id:i32,name:str16,hp:u16,rate:f32,flags:u8,_:pad3
//   1,Aria,120,0.5,3,
//
// Types: i8 u8 i16 u16 i32 u32 i64 u64 f32 f64 bool (one byte: 0/1/true/
// false), strN (UTF-8, at most N bytes, zero-filled), wstrN (UTF-16, at most
// N units, zero-filled), padN (N zero bytes; its field stays empty).
// Integers are decimal or 0x hexadecimal; an empty number field is 0.
// Fields may be quoted ("a, b" with "" for a quote).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::fld_source {

enum class type_t : std::uint8_t { i8, u8, i16, u16, i32, u32, i64, u64, f32, f64, boolean, str, wstr, pad };

struct column_t {
    std::string name;
    type_t type = type_t::i32;
    std::uint32_t size = 0;  // bytes in the record
};

struct table_t {
    std::vector<column_t> columns;
    std::uint32_t record_size = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> records;  // count * record_size bytes
};

// A source error, with the line it was found on in its message.
class source_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

table_t parse_csv(std::string_view text);

}  // namespace orvik::fld_source
