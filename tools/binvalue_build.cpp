// binvalue_build: makes a tagged value document from JSON. Objects are
// written with their members in key order; short strings are shared through
// the document's string table unless --no-table is given.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "files/binvalue_json.h"
#include "tool_io.h"

int main(int argc, char** argv) {
    const char* source = nullptr;
    const char* output = nullptr;
    bool intern = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-table") == 0) {
            intern = false;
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
        std::fprintf(stderr, "usage: binvalue_build <source.json> <output> [--no-table]\n");
        return 2;
    }
    try {
        const auto json = nlohmann::json::parse(tools::read_text(source), nullptr, true, /*ignore_comments=*/true);
        tools::write_output(output, orvik::binvalue::json_to_document(json, intern));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "binvalue_build: %s: %s\n", source, e.what());
        return 1;
    }
    return 0;
}
