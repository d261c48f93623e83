// The battle's one-line message bar, as far as its posters see it: a held
// line stays posted while the poster keeps the token it got back and goes
// when the token is released. Drawing the bar comes with later work: the
// first post says so once in the log, and the lines are only kept. Main
// thread only.
#pragma once

#include <memory>
#include <vector>

#include "olib/shared_string.h"

namespace orvik::UI {

// Posts the text as a held line; its token replaces the one in the holder
// (the line the old token kept ends when that token dies). An empty text
// posts nothing and leaves the holder empty.
void post_message_keep(std::shared_ptr<void>& holder, const shared_wstring_t& text);

// The held lines whose tokens still live, oldest first; lines whose tokens
// have died are dropped on the way.
std::vector<shared_wstring_t> posted_message_lines();

// Drops every line; for tests.
void forget_posted_messages();

}  // namespace orvik::UI
