// Writes the cursor table "mainCursor.dat" from JSON, with the shell's own
// record writer, so that what it writes reads back exactly:
//   {"entries": [{"name": "Arrow", "picture": "cursor", "cell": [32, 32],
//                 "modes": [{"hot": [x, y], "frames": n, "ms": t}, ...]}]}
// Modes not listed are zero. With --picture it also draws a picture for the
// first entry that has one: an arrow in every cell, a hue per column (mode) and a shade
// per row (animation frame), over transparent ground. The arrow is half a
// cell high with a dark edge, so that it reads over light and dark rows
// alike and leaves most of the text it points at to be read.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/mouse_cursor.h"
#include "platform/image.h"
#include "platform/text.h"
#include "tool_io.h"

namespace {

std::vector<shell::cursor_entry_t> read_table(const nlohmann::json& json) {
    std::vector<shell::cursor_entry_t> table;
    for (const nlohmann::json& j : json.at("entries")) {
        shell::cursor_entry_t e;
        e.name = platform::text::utf8_to_utf16(j.at("name").get<std::string>());
        e.picture = platform::text::utf8_to_utf16(j.at("picture").get<std::string>());
        e.cell_width = j.at("cell").at(0).get<std::int32_t>();
        e.cell_height = j.at("cell").at(1).get<std::int32_t>();
        const nlohmann::json& modes = j.value("modes", nlohmann::json::array());
        if (modes.size() > static_cast<std::size_t>(shell::cursor_mode_count))
            throw std::runtime_error("more than 16 modes");
        for (std::size_t m = 0; m < modes.size(); ++m) {
            const nlohmann::json hot = modes[m].value("hot", nlohmann::json::array({0, 0}));
            e.hot_spots[m] = {hot.at(0).get<std::int32_t>(), hot.at(1).get<std::int32_t>()};
            e.animations[m] = {modes[m].value("frames", 0), modes[m].value("ms", 0)};
        }
        table.push_back(std::move(e));
    }
    return table;
}

// The arrow's edge: near black, opaque.
constexpr std::uint32_t edge_colour = 0xFF141414u;

std::vector<std::uint8_t> draw_picture(const shell::cursor_entry_t& e) {
    std::int32_t rows = 1;
    for (const auto& a : e.animations) rows = std::max(rows, a.frames);
    platform::image::picture_t p;
    p.width = static_cast<std::uint32_t>(e.cell_width * shell::cursor_mode_count);
    p.height = static_cast<std::uint32_t>(e.cell_height * rows);
    p.pitch = p.width * 4;
    p.pixels.assign(p.pitch * p.height, 0);
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::int32_t column = static_cast<std::int32_t>(x) / e.cell_width;
            const std::int32_t row = static_cast<std::int32_t>(y) / e.cell_height;
            const std::int32_t cx = static_cast<std::int32_t>(x) % e.cell_width - e.hot_spots[column].x;
            const std::int32_t cy = static_cast<std::int32_t>(y) % e.cell_height - e.hot_spots[column].y;
            // The arrow: a wedge below and right of the hot spot, its two
            // slanting sides and its foot drawn in the edge colour.
            const std::int32_t height = e.cell_height / 2;
            if (cx < 0 || cy < 0 || cx > cy || cy >= height) continue;
            const bool edge = cx == 0 || cx == cy || cy == height - 1;
            const std::uint32_t shade = 0xFFu - static_cast<std::uint32_t>(row) * 0x30u;
            const std::uint32_t argb = edge ? edge_colour
                                            : 0xFF000000u | (column & 1 ? shade : 0xFFu) << 16 |
                                                  (column & 2 ? shade : 0xFFu) << 8 | (column & 4 ? shade : 0xFFu);
            for (int b = 0; b < 4; ++b) p.pixels[y * p.pitch + x * 4 + b] = static_cast<std::uint8_t>(argb >> (8 * b));
        }
    std::vector<std::uint8_t> png;
    if (!platform::image::encode_png(p, png)) throw std::runtime_error("cannot encode the picture");
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder(
        "cursor_build", "cursor_build <source.json> <output.dat> [--picture <output.png>]", argc, argv, {"--picture"}, {},
        [&](const tools::command_line_t& cl, const std::string& source) {
        const auto json = nlohmann::json::parse(tools::read_text(source), nullptr, true, /*ignore_comments=*/true);
        const std::vector<shell::cursor_entry_t> table = read_table(json);
        tools::write_output(cl.positional[1], shell::EncodeCursorTable(table));
        if (cl.has("--picture")) {
            const auto drawn = std::find_if(table.begin(), table.end(), [](const shell::cursor_entry_t& e) {
                return !e.system() && e.cell_width > 0 && e.cell_height > 0;
            });
            if (drawn == table.end()) throw std::runtime_error("no entry with a picture and a cell size to draw");
            tools::write_output(cl.options.at("--picture"), draw_picture(*drawn));
        }
    });
}
