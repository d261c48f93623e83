// The battle texts as the battle screens read them: the captions and
// messages of group 0, the names of group 2, and the texts of group 0 used
// as printf-style patterns. Every text is converted to wide once and kept by
// the text table; a missing text reads as the empty text.
#pragma once

#include <cstdint>
#include <span>

#include "olib/shared_string.h"
#include "platform/format.h"

namespace orvik::Battle {

// The text of group 0 with the id; the empty (null) string when there is none.
shared_wstring_t battle_text_first(std::int32_t id);
// The same for group 2, the names of actions, races, items and stages.
shared_wstring_t battle_text_third(std::int32_t id);
// The wide characters of the group-0 text of the id at the index of its
// list (0: the main text); "" when there is none. They live for the run.
const char16_t* battle_text_chars(std::int32_t id, std::uint32_t index = 0);

// The group-0 text of the id used as a pattern for the arguments, through
// the checked formatter: a text that holds %n, or does not match the
// arguments, gives the empty text and a log line with the pattern.
shared_wstring_t vformat_battle_text(std::int32_t id, std::span<const platform::fmt_arg_t> args);
template <typename... A>
shared_wstring_t format_battle_text(std::int32_t id, const A&... args) {
    const platform::fmt_arg_t list[] = {platform::fmt_arg_t(args)..., platform::fmt_arg_t(0)};
    return vformat_battle_text(id, std::span<const platform::fmt_arg_t>(list, sizeof...(A)));
}

}  // namespace orvik::Battle
