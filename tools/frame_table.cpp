// frame_table: the menu frames' metrics table "mainFrame.dat" from a readable
// JSON object that names all sixteen metrics once:
//   frame_table <source.json> <output.dat>
// The table is sixteen signed 32-bit little-endian integers in this order, in
// pixels of the frame pictures; the game refuses a file of any other size,
// so a missing, unknown or repeated name stops the build instead.
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_io.h"

namespace {

constexpr std::array<const char*, 16> names = {
    "border_width",      "border_height",  // 0 takes the border from the corner picture
    "margin_left",       "margin_top",      "margin_right", "margin_bottom",  // where the centre picture begins
    "scroll_bar_across", "scroll_bar_along",
    "up_button_x",       "up_button_y",     "down_button_x", "down_button_y",
    "left_button_x",     "left_button_y",   "right_button_x", "right_button_y"};

std::vector<std::uint8_t> make_table(const nlohmann::json& json) {
    if (!json.is_object()) throw std::runtime_error("the source is not a JSON object");
    for (const auto& [key, value] : json.items()) {
        bool known = false;
        for (const char* name : names) known = known || key == name;
        if (!known) throw std::runtime_error("unknown metric \"" + key + "\"");
    }
    std::vector<std::uint8_t> table;
    for (const char* name : names) {
        const auto it = json.find(name);
        if (it == json.end()) throw std::runtime_error(std::string("the metric \"") + name + "\" is missing");
        if (!it->is_number_integer()) throw std::runtime_error(std::string("\"") + name + "\" is not a whole number");
        const bool fits = it->is_number_unsigned()
                              ? it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int32_t>::max())
                              : it->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                    it->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
        if (!fits)
            throw std::runtime_error(std::string("\"") + name + "\" is beyond a 32-bit integer");
        const std::uint32_t bits = static_cast<std::uint32_t>(it->get<std::int32_t>());
        for (int b = 0; b < 4; ++b) table.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder("frame_table", "frame_table <source.json> <output.dat>", argc, argv, {}, {},
                              [&](const tools::command_line_t& cl, const std::string& source) {
                                  // A name given twice would hide one of its values: refused.
                                  std::set<std::string> seen;
                                  const auto json = nlohmann::json::parse(
                                      tools::read_text(source),
                                      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
                                          if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
                                              !seen.insert(parsed.get<std::string>()).second)
                                              throw std::runtime_error("the metric \"" + parsed.get<std::string>() +
                                                                       "\" is given twice");
                                          return true;
                                      },
                                      true, /*ignore_comments=*/true);
                                  tools::write_output(cl.positional[1], make_table(json));
                              });
}
