/*
 * Converts CSV text with a typed header into packed binary records. parse_csv pulls records one by
 * one through read_record and drops blank and '#' lines; the first one left defines the columns
 * through parse_column, and each later one is written field by field by pack. Text position and
 * line number are passed along by reference, so errors can name the source line. The first problem
 * throws source_error, and no partial table is returned.
 */
#include "files/fld_source.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace orvik::fld_source {

namespace {

// Being noreturn, it can end a function such as parse_column without a return value.
[[noreturn]] void fail(std::size_t line, const std::string& what) {
    throw source_error("line " + std::to_string(line) + ": " + what);
}

// One CSV record; quoted fields may hold commas, quotes ("") and line ends.
// Advances pos past the record's line end; line counts the lines consumed.
std::vector<std::string> read_record(std::string_view text, std::size_t& pos, std::size_t& line) {
    // Starting with one field means an empty line yields a single empty field, which skipped
    // relies on.
    std::vector<std::string> fields(1);
    bool quoted = false;
    // An unclosed quote runs to the end of the text, so the error names the line where the record
    // began.
    const std::size_t start_line = line;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (quoted) {
            if (c == '"') {
                // A doubled quote stands for one: "a""b" reads as a"b. A single one closes the
                // quoted part, and text after it still joins the same field.
                if (pos < text.size() && text[pos] == '"') {
                    fields.back() += '"';
                    ++pos;
                } else {
                    quoted = false;
                }
            } else {
                // Line ends inside quotes stay in the field but still count, which keeps later
                // error lines right.
                if (c == '\n') ++line;
                fields.back() += c;
            }
        } else if (c == '"') {
            // Quotes may also open in the middle of a field: ab"c,d" reads as abc,d.
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            ++line;
            break;
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    if (quoted) fail(start_line, "a quoted field is not closed");
    return fields;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// The size returned here is in bytes and becomes the column's width in every record.
column_t parse_column(const std::string& spec, std::size_t line) {
    // Splits at the last colon, so a name may contain colons: "a:b:u8" is column "a:b" of type u8.
    const auto colon = spec.rfind(':');
    if (colon == std::string::npos) fail(line, "column \"" + spec + "\" has no type (name:type)");
    column_t c;
    c.name = trim(std::string_view(spec).substr(0, colon));
    const std::string type = trim(std::string_view(spec).substr(colon + 1));
    struct fixed_t {
        const char* name;
        type_t type;
        std::uint32_t size;
    };
    static const fixed_t fixed[] = {{"i8", type_t::i8, 1},   {"u8", type_t::u8, 1},   {"i16", type_t::i16, 2},
                                    {"u16", type_t::u16, 2}, {"i32", type_t::i32, 4}, {"u32", type_t::u32, 4},
                                    {"i64", type_t::i64, 8}, {"u64", type_t::u64, 8}, {"f32", type_t::f32, 4},
                                    {"f64", type_t::f64, 8}, {"bool", type_t::boolean, 1}};
    for (const auto& f : fixed) {
        if (type == f.name) {
            c.type = f.type;
            c.size = f.size;
            return c;
        }
    }
    struct sized_t {
        const char* prefix;
        type_t type;
        std::uint32_t unit;
    };
    // The number after the prefix counts units, not bytes: wstr16 takes 32 bytes and str16 takes
    // 16.
    static const sized_t sized[] = {{"wstr", type_t::wstr, 2}, {"str", type_t::str, 1}, {"pad", type_t::pad, 1}};
    for (const auto& s : sized) {
        const std::size_t n = std::strlen(s.prefix);
        if (type.compare(0, n, s.prefix) != 0) continue;
        std::uint32_t count = 0;
        const char* first = type.data() + n;
        const char* last = type.data() + type.size();
        // The digits must fill the rest of the type, so "str", "str0" and "str8x" are all refused.
        // The largest count is 65536.
        const auto r = std::from_chars(first, last, count);
        if (first == last || r.ec != std::errc() || r.ptr != last || count == 0 || count > 0x10000)
            fail(line, "column \"" + c.name + "\": bad size in type \"" + type + "\"");
        c.type = s.type;
        c.size = count * s.unit;
        return c;
    }
    fail(line, "column \"" + c.name + "\": unknown type \"" + type + "\"");
}

// An integer field as its 64-bit pattern, range-checked for the column.
std::uint64_t parse_integer(const std::string& field, const column_t& c, std::size_t line) {
    const std::string s = trim(field);
    // An empty field is zero, so cells may be left blank.
    if (s.empty()) return 0;
    std::string_view v = s;
    bool negative = false;
    // The sign is taken off before the base is chosen, so -0x10 works and means -16. A second sign
    // fails, as from_chars takes none for an unsigned value.
    if (v.front() == '-' || v.front() == '+') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // from_chars does not accept a 0x prefix itself. A bare "0x" is left as decimal and fails at
    // the x.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size()) fail(line, "column \"" + c.name + "\": \"" + s + "\" is not a number");
    const bool is_signed = c.type == type_t::i8 || c.type == type_t::i16 || c.type == type_t::i32 || c.type == type_t::i64;
    const unsigned bits = c.size * 8;
    bool fits;
    if (is_signed) {
        const std::uint64_t limit = std::uint64_t{1} << (bits - 1);  // magnitude of the most negative value
        // The negative side reaches one further: for i8 the limit is 128, so -128 fits and 128
        // does not.
        fits = negative ? magnitude <= limit : magnitude < limit;
    } else {
        // The 64-bit case is tested first because shifting by the full width is undefined. Any
        // minus sign is refused here, even "-0".
        fits = !negative && (bits == 64 || magnitude < (std::uint64_t{1} << bits));
    }
    if (!fits) fail(line, "column \"" + c.name + "\": " + s + " does not fit");
    // Unsigned subtraction wraps to two's complement, of which pack stores the low bytes: -2 in an
    // i16 column becomes FE FF.
    return negative ? std::uint64_t{0} - magnitude : magnitude;
}

double parse_real(const std::string& field, const column_t& c, std::size_t line) {
    const std::string s = trim(field);
    if (s.empty()) return 0.0;
    double d = 0;
    const char* first = s.data();
    // from_chars refuses a leading plus, so it is stepped over.
    if (*first == '+') ++first;
    const auto r = std::from_chars(first, s.data() + s.size(), d);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) fail(line, "column \"" + c.name + "\": \"" + s + "\" is not a number");
    return d;
}

void put_le(std::uint8_t* out, std::uint64_t v, std::uint32_t bytes) {
    // Shifting gives the same byte order on any machine: 0x1234 in two bytes is 34 12.
    for (std::uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Writes no more than c.size bytes and leaves the rest alone. It counts on parse_csv having zeroed
// the record, which fills the tail of short text and padding columns.
void pack(std::uint8_t* out, const column_t& c, const std::string& field, std::size_t line) {
    switch (c.type) {
        case type_t::f32: {
            const auto f = static_cast<float>(parse_real(field, c, line));
            std::uint32_t bits;
            // Copies the float's bit pattern, where a cast would convert its value.
            std::memcpy(&bits, &f, 4);
            put_le(out, bits, 4);
            break;
        }
        case type_t::f64: {
            const double d = parse_real(field, c, line);
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            put_le(out, bits, 8);
            break;
        }
        case type_t::boolean: {
            const std::string s = trim(field);
            if (s.empty() || s == "0" || s == "false")
                out[0] = 0;
            else if (s == "1" || s == "true")
                out[0] = 1;
            else
                fail(line, "column \"" + c.name + "\": \"" + s + "\" is not 0, 1, true or false");
            break;
        }
        case type_t::str:
            // Text is not trimmed, and it may fill the column entirely: "abcd" in str4 leaves no
            // room for a terminator.
            if (field.size() > c.size) fail(line, "column \"" + c.name + "\": text longer than " + std::to_string(c.size) + " bytes");
            std::memcpy(out, field.data(), field.size());
            break;
        case type_t::wstr: {
            std::u16string wide;
            if (!platform::text::utf8_to_utf16_strict(field, wide)) fail(line, "column \"" + c.name + "\": text is not UTF-8");
            // The limit is in UTF-16 units, so a character outside the basic plane uses two.
            if (wide.size() * 2 > c.size) fail(line, "column \"" + c.name + "\": text longer than " + std::to_string(c.size / 2) + " units");
            for (std::size_t i = 0; i < wide.size(); ++i) put_le(out + 2 * i, wide[i], 2);
            break;
        }
        case type_t::pad:
            if (!trim(field).empty()) fail(line, "column \"" + c.name + "\": a padding field stays empty");
            break;
        default: put_le(out, parse_integer(field, c, line), c.size); break;
    }
}

bool skipped(const std::vector<std::string>& fields) {
    // A line holding only a comma has two fields and does not count as blank.
    if (fields.size() == 1 && trim(fields[0]).empty()) return true;
    return !fields.empty() && !fields[0].empty() && trim(fields[0]).front() == '#';
}

}  // namespace

table_t parse_csv(std::string_view text) {
    // A UTF-8 byte order mark would otherwise become part of the first column's name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    table_t table;
    std::size_t pos = 0;
    std::size_t line = 1;
    bool have_header = false;
    while (pos < text.size()) {
        // Saved before read_record moves on, so errors name the record's first line even when
        // quoted fields span several.
        const std::size_t at = line;
        const auto fields = read_record(text, pos, line);
        if (skipped(fields)) continue;
        if (!have_header) {
            for (const auto& spec : fields) {
                table.columns.push_back(parse_column(spec, at));
                // Written as a subtraction because the 32-bit sum itself could wrap and pass the
                // check.
                if (table.record_size > 0xFFFFFFFFu - table.columns.back().size) fail(at, "the record is too large");
                table.record_size += table.columns.back().size;
            }
            have_header = true;
            continue;
        }
        // Counts must match exactly; a trailing comma adds an empty field and fails here.
        if (fields.size() != table.columns.size())
            fail(at, std::to_string(fields.size()) + " fields where the header names " + std::to_string(table.columns.size()));
        const std::size_t base = table.records.size();
        // Fills the new record with zeros. It may also move the storage, so the output pointer is
        // taken afterwards.
        table.records.resize(base + table.record_size);
        std::uint8_t* out = table.records.data() + base;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            pack(out, table.columns[i], fields[i], at);
            // Columns follow each other without alignment: u8 then u32 sit at offsets 0 and 1 in a
            // 5-byte record. Gaps need a pad column.
            out += table.columns[i].size;
        }
        ++table.count;
    }
    // Text that is empty or holds only skipped lines ends here; a header without rows is accepted.
    if (!have_header) fail(line, "no header row (name:type,...)");
    return table;
}

}  // namespace orvik::fld_source
