// staff_build: makes a staff-roll file ("data/<name>.dat") from a CSV source
// in the record-table source form (see files/fld_source.h) whose header is
// exactly
//   kind:i32,value:i32,align:str1,text:str256
// one row per record of 265 bytes, in the order the roll reads them: the
// start (kind 0) and duration (1) in milliseconds, text lines in font 0 to
// 4 (10 to 14) aligned C, L or R, scrolling pictures (20 to 22), fixed
// pictures (23 to 25, fade-in ms) with their end records (26, fade-out ms),
// gaps (100) and the final gap (101) in design pixels. The file is the
// records alone. Refused: a text of more than 255 bytes (the game would cut
// it at the field), an unknown kind, a text line without a known
// alignment, no positive duration before the first item, or no final gap.
#include <stdexcept>
#include <string>

#include "files/fld_source.h"
#include "tool_io.h"

namespace {

void check_columns(const orvik::fld_source::table_t& table) {
    using orvik::fld_source::type_t;
    tools::require_columns<orvik::fld_source::table_t, type_t>(
        table, {{"kind", type_t::i32, 4}, {"value", type_t::i32, 4}, {"align", type_t::str, 1}, {"text", type_t::str, 256}},
                    "kind:i32,value:i32,align:str1,text:str256");
}

std::int32_t read_i32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
                                     std::uint32_t(at[3]) << 24);
}

bool known_kind(std::int32_t kind) {
    return kind == 0 || kind == 1 || (kind >= 10 && kind <= 14) || (kind >= 20 && kind <= 26) || kind == 100 ||
           kind == 101;
}

void check_records(const orvik::fld_source::table_t& table) {
    bool timed = false, ended = false;
    for (std::uint32_t r = 0; r < table.count; ++r) {
        const std::uint8_t* record = table.records.data() + std::size_t(r) * table.record_size;
        const std::string row = "row " + std::to_string(r + 1) + ": ";
        const std::int32_t kind = read_i32(record), value = read_i32(record + 4);
        if (!known_kind(kind)) throw std::runtime_error(row + "unknown kind " + std::to_string(kind));
        if (record[9 + 255] != 0) throw std::runtime_error(row + "a text longer than 255 bytes");
        if (kind == 1) {
            if (value <= 0) throw std::runtime_error(row + "the duration must be positive");
            timed = true;
        } else if (kind != 0 && !timed) {
            throw std::runtime_error(row + "an item before the duration");
        }
        if (kind >= 10 && kind <= 14 && record[8] != 'C' && record[8] != 'L' && record[8] != 'R')
            throw std::runtime_error(row + "a text line is aligned C, L or R");
        if (kind >= 20 && kind <= 26 && record[9] == 0) throw std::runtime_error(row + "a picture without a name");
        if (kind == 101) ended = true;
    }
    if (!ended) throw std::runtime_error("no final gap (kind 101)");
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder(
        "staff_build", "staff_build <source.csv> <output.dat>", argc, argv, {}, {},
        [&](const tools::command_line_t& cl, const std::string& source) {
            const auto table = orvik::fld_source::parse_csv(tools::read_text(source));
            check_columns(table);
            if (table.count == 0) throw std::runtime_error("no records");
            check_records(table);
            tools::write_output(cl.positional[1], table.records);
        });
}
