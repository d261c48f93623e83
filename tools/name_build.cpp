// name_build: makes the speaker-name table "mainName.dat" from a CSV source
// in the record-table source form (see files/fld_source.h) whose header is
// exactly
//   name:wstr32,format:wstr32,indent:i32,color:u32
// The first row is the default for every other name; colours are ARGB
// (0x hexadecimal). The file is the records alone, without header. A name or
// format of more than 31 units is refused, as the game would cut it.
#include <stdexcept>
#include <string>

#include "files/fld_source.h"
#include "tool_io.h"

namespace {

void check_columns(const orvik::fld_source::table_t& table) {
    using orvik::fld_source::type_t;
    tools::require_columns<orvik::fld_source::table_t, type_t>(
        table, {{"name", type_t::wstr, 64}, {"format", type_t::wstr, 64}, {"indent", type_t::i32, 4}, {"color", type_t::u32, 4}},
                    "name:wstr32,format:wstr32,indent:i32,color:u32");
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder(
        "name_build", "name_build <source.csv> <output.dat>", argc, argv, {}, {},
        [&](const tools::command_line_t& cl, const std::string& source) {
            const auto table = orvik::fld_source::parse_csv(tools::read_text(source));
            check_columns(table);
            if (table.count == 0) throw std::runtime_error("no default row");
            for (std::uint32_t r = 0; r < table.count; ++r) {
                const std::uint8_t* record = table.records.data() + std::size_t(r) * table.record_size;
                // Unit 31 of each text field must be its terminator.
                for (std::size_t field : {std::size_t(0), std::size_t(64)})
                    if (record[field + 62] != 0 || record[field + 63] != 0)
                        throw std::runtime_error("row " + std::to_string(r + 1) + ": a text longer than 31 units");
            }
            tools::write_output(cl.positional[1], table.records);
        });
}
