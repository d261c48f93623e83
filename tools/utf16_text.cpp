// utf16_text: a readable UTF-8 text made into the UTF-16LE text (with a
// byte-order mark and CR LF line ends) that the game's documentation
// files are read as:
//   utf16_text <source.txt> <output.txt>
// Text that is not well-formed UTF-8 is refused.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tool_io.h"

namespace {

std::vector<std::uint8_t> to_utf16le(const std::string& source) {
    std::u16string text;
    if (!platform::text::utf8_to_utf16_strict(source, text)) throw std::runtime_error("the text is not UTF-8");
    std::vector<std::uint8_t> out = {0xFF, 0xFE};
    auto put = [&out](char16_t c) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') continue;
        if (text[i] == u'\n') put(u'\r');
        put(text[i]);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder("utf16_text", "utf16_text <source.txt> <output.txt>", argc, argv, {}, {},
                              [&](const tools::command_line_t& cl, const std::string& source) {
                                  tools::write_output(cl.positional[1], to_utf16le(tools::read_text(source)));
                              });
}
