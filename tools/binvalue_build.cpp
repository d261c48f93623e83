// binvalue_build: makes a tagged value document from JSON. Objects are
// written with their members in key order; short strings are shared through
// the document's string table unless --no-table is given.
#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "files/binvalue_json.h"
#include "tool_io.h"

int main(int argc, char** argv) {
    try {
        const auto cl = tools::parse_command_line(argc, argv, {}, {"--no-table"});
        if (cl.positional.size() != 2) {
            std::fprintf(stderr, "usage: binvalue_build <source.json> <output> [--no-table]\n");
            return 2;
        }
        const std::string& source = cl.positional[0];
        try {
            const auto json = nlohmann::json::parse(tools::read_text(source), nullptr, true, /*ignore_comments=*/true);
            tools::write_output(cl.positional[1], orvik::binvalue::json_to_document(json, !cl.has("--no-table")));
        } catch (const std::exception& e) {
            throw std::runtime_error(source + ": " + e.what());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "binvalue_build: %s\n", e.what());
        return 1;
    }
    return 0;
}
