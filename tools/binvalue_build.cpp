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
    return tools::run_builder(
        "binvalue_build", "binvalue_build <source.json> <output> [--no-table]", argc, argv, {}, {"--no-table"},
        [&](const tools::command_line_t& cl, const std::string& source) {
        const auto json = nlohmann::json::parse(tools::read_text(source), nullptr, true, /*ignore_comments=*/true);
        tools::write_output(cl.positional[1], orvik::binvalue::json_to_document(json, !cl.has("--no-table")));
    });
}
