// lang_build: makes a language pack ("lang_*.bin", one CBOR data item) from
// its readable JSON source, checking first that the pack loader will take it.
#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "tool_io.h"

int main(int argc, char** argv) {
    try {
        const auto cl = tools::parse_command_line(argc, argv, {}, {});
        if (cl.positional.size() != 2) {
            std::fprintf(stderr, "usage: lang_build <source.json> <lang_TAG.bin>\n");
            return 2;
        }
        const std::string& source = cl.positional[0];
        try {
            const auto json = nlohmann::json::parse(tools::read_text(source), nullptr, true, /*ignore_comments=*/true);
            if (!json.is_object()) throw std::runtime_error("the root is not an object");
            const auto settings = json.find("settings");
            if (settings == json.end() || !settings->is_object() || settings->empty())
                throw std::runtime_error("no \"settings\" object with at least one language");
            tools::write_output(cl.positional[1], nlohmann::json::to_cbor(json));
        } catch (const std::exception& e) {
            throw std::runtime_error(source + ": " + e.what());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lang_build: %s\n", e.what());
        return 1;
    }
    return 0;
}
