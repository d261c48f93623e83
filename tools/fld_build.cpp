// fld_build: makes a record table from a CSV source whose header row names
// each column's binary type (see files/fld_source.h).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "files/fld_source.h"
#include "files/fld_table.h"
#include "tool_io.h"

int main(int argc, char** argv) {
    const char* source = nullptr;
    const char* output = nullptr;
    int version = 1;
    long record_size = -1;
    try {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--version") == 0) {
                version = static_cast<int>(tools::number_option("--version", i + 1 < argc ? argv[++i] : nullptr, 0, 1));
            } else if (std::strcmp(argv[i], "--record-size") == 0) {
                record_size = tools::number_option("--record-size", i + 1 < argc ? argv[++i] : nullptr, 1, 0x7FFFFFFF);
            } else if (!source) {
                source = argv[i];
            } else if (!output) {
                output = argv[i];
            } else {
                source = nullptr;
                break;
            }
        }
        if (!source || !output) {
            std::fprintf(stderr, "usage: fld_build <source.csv> <output.dat> [--version 0|1] [--record-size N]\n");
            return 2;
        }
        const auto table = orvik::fld_source::parse_csv(tools::read_text(source));
        if (record_size >= 0 && static_cast<unsigned long>(record_size) != table.record_size)
            throw std::runtime_error("the columns make records of " + std::to_string(table.record_size) + " bytes, not " +
                                     std::to_string(record_size));
        if (table.record_size == 0) throw std::runtime_error("the columns make empty records");
        tools::write_output(output, orvik::FLD::make_file(version, table.record_size, table.records.data(), table.count));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fld_build: %s: %s\n", source ? source : "", e.what());
        return 1;
    }
    return 0;
}
