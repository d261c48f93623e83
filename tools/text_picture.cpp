// text_picture: a small picture drawn as text, one character a pixel, made
// into a PNG so that the demo keeps its hand-drawn pictures readable:
//   text_picture <source.txt> <output.png>
// The source holds, in this order, lines of
//   size <width> <height>
//   colour <character> <AARRGGBB>      one line for each character used
//   picture
// and then exactly <height> rows of <width> characters. Lines starting with
// "#" before "picture" are comments.
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image.h"
#include "tool_io.h"

namespace {

// Turns a hand-drawn text into PNG bytes. main passes the source text to parse_picture, which goes
// through it once: header lines fill a size and a map from character to colour, then each row is
// looked up in that map and copied into a 32-bit picture. Errors are thrown as exceptions, and
// output is written only after the whole source has parsed and the picture has encoded.
std::uint32_t parse_colour(const std::string& text) {
    // Checked before the conversion because std::stoul alone would take a sign, leading spaces or
    // "0x" and stop quietly at the first bad character. Eight hex digits fit 32 bits exactly, so
    // the cast loses nothing.
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("a colour is 8 hex digits AARRGGBB, not \"" + text + "\"");
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

platform::image::picture_t parse_picture(const std::string& source) {
    std::istringstream in(source);
    std::string line;
    std::uint32_t width = 0, height = 0;
    std::map<char, std::uint32_t> colours;
    std::size_t number = 0;
    auto where = [&] { return "line " + std::to_string(number) + ": "; };
    bool in_picture = false;
    while (!in_picture && std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Rows are read by the second loop, so a row may begin with "#", and "#" may be given a
        // colour.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "size") {
            if (!(words >> width >> height) || width == 0 || height == 0 || width > 4096 || height > 4096)
                throw std::runtime_error(where() + "size takes a width and a height from 1 to 4096");
        } else if (word == "colour") {
            std::string key, value;
            // size() counts bytes, so a key that takes several bytes in UTF-8 is refused. A space
            // cannot be a key, as >> skips it.
            if (!(words >> key >> value) || key.size() != 1) throw std::runtime_error(where() + "colour takes one character and AARRGGBB");
            if (!colours.emplace(key[0], parse_colour(value)).second)
                throw std::runtime_error(where() + "the character '" + key + "' has a colour already");
        } else if (word == "picture") {
            in_picture = true;
        } else {
            throw std::runtime_error(where() + "unknown line \"" + line + "\"");
        }
    }
    if (!in_picture) throw std::runtime_error("no \"picture\" line");
    // The size line refuses 0, so a width of 0 here means that none was read.
    if (width == 0) throw std::runtime_error("no \"size\" line before the picture");
    auto picture = platform::image::picture_t::make(width, height, platform::gpu::fmt::a8r8g8b8);
    std::uint32_t y = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Once all rows are in, empty lines are let through and anything else is an error. An
        // empty line before that counts as a row of 0 characters and fails the width test.
        if (y == height) {
            if (!line.empty()) throw std::runtime_error(where() + "more than " + std::to_string(height) + " rows");
            continue;
        }
        if (line.size() != width)
            throw std::runtime_error(where() + "a row of " + std::to_string(line.size()) + " characters, not " +
                                     std::to_string(width));
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto it = colours.find(line[x]);
            if (it == colours.end()) throw std::runtime_error(where() + "the character '" + line.substr(x, 1) + "' has no colour");
            // Rows start pitch bytes apart, and a pixel takes 4 bytes: x = 3 lies 12 bytes into
            // its row.
            std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &it->second, 4);
        }
        ++y;
    }
    if (y != height) throw std::runtime_error(std::to_string(y) + " rows, not " + std::to_string(height));
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder("text_picture", "text_picture <source.txt> <output.png>", argc, argv, {}, {},
                              [&](const tools::command_line_t& cl, const std::string& source) {
                                  const auto picture = parse_picture(tools::read_text(source));
                                  std::vector<std::uint8_t> bytes;
                                  if (!platform::image::encode_png(picture, bytes))
                                      throw std::runtime_error("the picture does not encode");
                                  tools::write_output(cl.positional[1], bytes);
                              });
}
