#include "battle/hud/battle_messages.h"

#include <algorithm>

#include "olib/unbuilt.h"

namespace orvik::UI {

namespace {

struct held_line_t {
    shared_wstring_t text;
    std::weak_ptr<void> token;
};

std::vector<held_line_t>& held_lines() {
    static std::vector<held_line_t> lines;
    return lines;
}

void drop_released() { std::erase_if(held_lines(), [](const held_line_t& line) { return line.token.expired(); }); }

const unbuilt::piece_t message_bar_piece("the battle message bar's drawing");

}  // namespace

void post_message_keep(std::shared_ptr<void>& holder, const shared_wstring_t& text) {
    if (text.empty()) {
        holder.reset();
        return;
    }
    message_bar_piece.reach();
    auto token = std::make_shared<int>(0);
    drop_released();
    held_lines().push_back({text, token});
    holder = std::move(token);
}

std::vector<shared_wstring_t> posted_message_lines() {
    drop_released();
    std::vector<shared_wstring_t> texts;
    texts.reserve(held_lines().size());
    for (const held_line_t& line : held_lines()) texts.push_back(line.text);
    return texts;
}

void forget_posted_messages() { held_lines().clear(); }

}  // namespace orvik::UI
