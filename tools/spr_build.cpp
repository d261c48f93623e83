// spr_build: makes a sprite-animation file (.spr) from JSON:
//   {"magic": "SPA5",                      SPA2..SPA5, SPX0, SPX3..SPX5
//    "textures": [{"name": "hero.png", "blend": 0}],
//    "point_lists": [[1, 2]],
//    "cells": [{"texture": 0, "pattern": 1, "x": 0, "y": 0, "width": 32, "height": 32,
//               "offset_x": -16, "offset_y": -32}],
//    "cell_extension": [{"pattern": 1, "index": 0, "rotation": [0, 0, 0], "scale": [1, 1, 1]}],
//    "animations": [{"name": "walk", "script": "p1-4", "points": [[10, -20]]}]}
// An animation's "points" are its locator points, [x, y] pairs of 16-bit
// signed values; the builder packs them into the point list of the
// animation's index (SPA3/SPX3 lists hold at most two). Raw "point_lists"
// and animation points exclude each other.
// The file is written with the game's own writer and read back with its
// reader before it is kept, and every script is compiled once so that a
// script the game would empty is reported.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "graphics/sprite_file.h"
#include "tool_io.h"

namespace {

using nlohmann::json;

template <typename T>
T field(const json& j, const char* name, T fallback) {
    return j.contains(name) ? j.at(name).get<T>() : fallback;
}

graphics::sprite_file_t from_json(const json& j) {
    graphics::sprite_file_t file;
    const std::string magic = j.at("magic").get<std::string>();
    if (magic.size() != 4 || magic[0] != 'S' || magic[1] != 'P' || (magic[2] != 'A' && magic[2] != 'X'))
        throw std::runtime_error("magic must be SPA2..SPA5 or SPX0, SPX3..SPX5");
    file.spx = magic[2] == 'X';
    file.version = magic[3] - '0';
    for (const json& t : field(j, "textures", json::array()))
        file.textures.push_back({t.at("name").get<std::string>(), field<std::int32_t>(t, "blend", 0)});
    for (const json& p : field(j, "point_lists", json::array())) file.point_lists.push_back(p.get<std::vector<std::int32_t>>());
    for (const json& c : field(j, "cells", json::array())) {
        graphics::sprite_file_t::cell_t cell;
        cell.texture = field<std::uint16_t>(c, "texture", 0);
        cell.pattern = c.at("pattern").get<std::uint16_t>();
        cell.x = field<std::int16_t>(c, "x", 0);
        cell.y = field<std::int16_t>(c, "y", 0);
        cell.width = c.at("width").get<std::int16_t>();
        cell.height = c.at("height").get<std::int16_t>();
        cell.offset_x = field<std::int16_t>(c, "offset_x", 0);
        cell.offset_y = field<std::int16_t>(c, "offset_y", 0);
        file.cells.push_back(cell);
    }
    if (j.contains("cell_extension")) {
        file.has_cell_extension = true;
        for (const json& e : j.at("cell_extension")) {
            graphics::sprite_file_t::cell_extension_t x;
            x.pattern = e.at("pattern").get<std::uint16_t>();
            x.index = field<std::uint16_t>(e, "index", 0);
            const auto rotation = field(e, "rotation", std::vector<float>{0, 0, 0});
            const auto scale = field(e, "scale", std::vector<float>{1, 1, 1});
            if (rotation.size() != 3 || scale.size() != 3) throw std::runtime_error("rotation and scale take 3 values");
            for (int i = 0; i < 3; ++i) x.rotation[i] = rotation[std::size_t(i)], x.scale[i] = scale[std::size_t(i)];
            file.cell_extensions.push_back(x);
        }
    }
    for (const json& a : field(j, "animations", json::array())) {
        file.animations.push_back({a.at("name").get<std::string>(), a.at("script").get<std::string>()});
        if (!a.contains("points")) continue;
        if (j.contains("point_lists")) throw std::runtime_error("give either point_lists or animation points, not both");
        std::vector<std::int32_t> packed;
        for (const json& p : a.at("points")) {
            const auto xy = p.get<std::vector<std::int64_t>>();
            if (xy.size() != 2) throw std::runtime_error("animation " + file.animations.back().name + ": a point is [x, y]");
            for (std::int64_t v : xy)
                if (v < INT16_MIN || v > INT16_MAX)
                    throw std::runtime_error("animation " + file.animations.back().name + ": point values are 16-bit");
            packed.push_back(graphics::PackSpritePoint({std::int16_t(xy[0]), std::int16_t(xy[1])}));
        }
        file.point_lists.resize(file.animations.size());
        file.point_lists.back() = std::move(packed);
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder(
        "spr_build", "spr_build <source.json> <output.spr>", argc, argv, {}, {},
        [&](const tools::command_line_t& cl, const std::string& source) {
        const auto j = json::parse(tools::read_text(source), nullptr, true, /*ignore_comments=*/true);
        const graphics::sprite_file_t file = from_json(j);
        std::string error;
        const auto bytes = graphics::WriteSpriteFile(file, error);
        if (!bytes) throw std::runtime_error(error);
        if (!graphics::ReadSpriteFile(std::span<const std::uint8_t>(*bytes), error))
            throw std::runtime_error("the written file does not read back: " + error);
        std::size_t used = 0;
        for (const auto& a : file.animations) {
            const auto compiled = graphics::CompileSpriteScript(a.script, file.spx, nullptr);
            if (compiled.overflow) throw std::runtime_error("animation " + a.name + ": commands beyond 65,536 bytes");
            if (compiled.words.empty() && !a.script.empty())
                std::fprintf(stderr, "spr_build: %s: animation %s compiles to nothing\n", source.c_str(), a.name.c_str());
            used += 2 * (compiled.words.size() + 2) + a.name.size() + 2;
        }
        if (used > graphics::sprite_command_block_bytes)
            throw std::runtime_error("the animations compile beyond 65,536 bytes");
        tools::write_output(cl.positional[1], *bytes);
    });
}
