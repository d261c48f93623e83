// lang_build: makes a language pack ("lang_*.bin", one CBOR data item) from
// its readable JSON source, checking first that the pack loader will take it.
#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "tool_io.h"

int main(int argc, char** argv) {
    return tools::run_builder(
        "lang_build", "lang_build <source.json> <lang_TAG.bin>", argc, argv, {}, {},
        [&](const tools::command_line_t& cl, const std::string& source) {
        const auto json = nlohmann::json::parse(tools::read_text(source), nullptr, true, /*ignore_comments=*/true);
        if (!json.is_object()) throw std::runtime_error("the root is not an object");
        const auto settings = json.find("settings");
        if (settings == json.end() || !settings->is_object() || settings->empty())
            throw std::runtime_error("no \"settings\" object with at least one language");
        tools::write_output(cl.positional[1], nlohmann::json::to_cbor(json));
    });
}
