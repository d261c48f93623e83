// The caption shown for an action: the skill's text, and for a player-side
// summon or call the name of what is brought in.
#pragma once

#include <cstdint>

#include "data/game_ids.h"
#include "olib/shared_string.h"

namespace orvik::Logic {

// The battle text of group 2 that names a skill or a human character.
inline constexpr std::int32_t caption_text_group = 2;
// The battle text of group 0 that joins a skill's caption (first) and a
// chosen name (second).
inline constexpr std::int32_t caption_format_text = 243;

// The skill's caption; empty when there is no text.
shared_wstring_t skill_caption(gameid::SKILL_ID id);

// The name of what a summon or call brings in: a valet's name for a valet
// key (top byte 0x35), the group 2 text of a human id (top byte 0, not 0),
// else empty; a missing valet or text gives empty.
shared_wstring_t chosen_name(gameid::UNIT_ID unit_key);

// Joins a skill caption and a name with the caption format: the format's
// two text conversions take the caption and the name in that order. The
// texts are arguments and never read as patterns, so a name holding "%s"
// or "%n" shows as written. Either text empty gives the other; a format
// that is missing or does not take exactly two texts gives the caption.
shared_wstring_t join_caption(const shared_wstring_t& caption, const shared_wstring_t& name);

}  // namespace orvik::Logic
