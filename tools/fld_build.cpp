// fld_build: makes a record table from a CSV source whose header row names
// each column's binary type (see files/fld_source.h).
#include <cstdio>
#include <exception>
#include <string>

#include "files/fld_source.h"
#include "files/fld_table.h"
#include "tool_io.h"

// Turns one CSV source into one binary table through tools::run_builder, whose callback parses the
// text, checks the record layout and only then writes the file. A refused source or option throws
// before write_output is reached.
int main(int argc, char** argv) {
    return tools::run_builder(
        "fld_build", "fld_build <source.csv> <output.dat> [--version 0|1] [--record-size N]", argc, argv,
        {"--version", "--record-size"}, {}, [&](const tools::command_line_t& cl, const std::string& source) {
        // number_option is given the range 0 to 1; without the option the file is made as version
        // 1.
        const int version =
            cl.has("--version") ? int(tools::number_option("--version", cl.options.at("--version").c_str(), 0, 1)) : 1;
        const auto table = orvik::fld_source::parse_csv(tools::read_text(source));
        // Rows without any bytes would give a table whose record size is 0, so this stops before a
        // file is made.
        if (table.record_size == 0) throw std::runtime_error("the columns make empty records");
        // The option changes nothing in the output. It states the size the caller expects, and a
        // mismatch, such as 64 given for columns that add up to 60 bytes, stops the build.
        if (cl.has("--record-size") &&
            static_cast<unsigned long>(tools::number_option("--record-size", cl.options.at("--record-size").c_str(), 1, 0x7FFFFFFF)) !=
                table.record_size)
            throw std::runtime_error("the columns make records of " + std::to_string(table.record_size) + " bytes, not " +
                                     cl.options.at("--record-size"));
        tools::write_output(cl.positional[1], orvik::FLD::make_file(version, table.record_size, table.records.data(), table.count));
    });
}
