// The battle's hidden developer console. It has no window: while the
// activation key is held, a command word typed anywhere is recognised at the
// end of the shell's typed-character buffer and acts on the battle at once:
// it decides or restarts the battle, changes units or their levels, or flips
// the debug mode. The map browsing state and the unit command menu run it
// once per step of their input handling, on the cell under the map cursor
// resp. the acting unit's cell; its effects reach the root of the player's
// phase as a response or a unit action record (player_phase.h), with the
// reopen-map flag telling the root which screen to open again.
//
// Whether the screens call it at all is the build's choice
// (call_debug_console in command_hooks.h); the console itself is always
// built, so that it stays tested. Main thread only.
#pragma once

#include <cstdint>

#include "data/game_ids.h"
#include "data/grid_cell.h"
#include "platform/input.h"

namespace orvik::UI {
class base_ui_state_t;
}

namespace orvik::Battle {

// The key that must be held for every word: F2, which no accelerator and no
// battle screen uses. Read as the down bit of its entry in the current
// keyboard state.
inline constexpr std::uint8_t debug_console_key = platform::input::vk::f1 + 1;

// The command words, lowercase; the buffer matches them in any letter case.
namespace secret_word {
inline constexpr const char* victory = "zuq";
inline constexpr const char* defeat = "pruf";
inline constexpr const char* escape = "kwo";
inline constexpr const char* restart = "glimb";
inline constexpr const char* debug_mode = "zelt";
inline constexpr const char* slay = "frop";
inline constexpr const char* near_death = "wisps";
inline constexpr const char* refill_life = "plov";
inline constexpr const char* refill_second = "quop";
inline constexpr const char* karuma_to_cap = "tovex";
inline constexpr const char* reset_turns = "stumba";
inline constexpr const char* level_to_max = "grox";
inline constexpr const char* level_up = "qup";
inline constexpr const char* level_down = "qdn";
// The short repeat forms of level up and level down, recognised once the
// long word has been used.
inline constexpr const char* level_up_repeat = "uu";
inline constexpr const char* level_down_repeat = "dd";
}  // namespace secret_word

// The unit actions the console hands to the root, which passes them to the
// battle flow's unit action executor.
namespace secret_action {
inline constexpr gameid::SKILL_ID slay = 0x20001013;
inline constexpr gameid::SKILL_ID slay_humans = 0x20001014;
inline constexpr gameid::SKILL_ID near_death = 0x20001015;
inline constexpr gameid::SKILL_ID refill_life = 0x20001016;
inline constexpr gameid::SKILL_ID refill_second = 0x20001017;
}  // namespace secret_action

// Sound requests of the level commands beside decide, cancel and refusal:
// nothing changed, and levels raised to the maximum.
inline constexpr std::int32_t sound_request_unchanged = 3;
inline constexpr std::int32_t sound_request_maximum = 9;

// Tuning values of group 0 the console reads: the highest level it raises
// units to (default 1).
inline constexpr std::int32_t config_console_max_level = 9;

// True when the shell's typed buffer ends with the word, letter case aside
// (ASCII only, whatever the locale); a match empties the buffer, so a word
// has to be typed anew to act again. A word longer than the buffer never
// matches. A null word empties the buffer and answers false; so does a
// shell without a buffer, which matches nothing.
bool match_typed_word(const char* word);

// Set once the level up or level down word has been used; from then on
// their repeat forms act as well. Lasts for the process and is never saved;
// tests clear it.
std::uint8_t& level_repeat_flag();

// One step of the console for a player-phase state, on the cell, in a mode
// (1 from the map browsing state, 0 from the unit command menu). Tries the
// words in a fixed order and runs the first that matches: a decided or
// restarted battle goes back with its response; a unit action goes back
// with its record; the level commands and the debug mode switch stay in the
// map and go back with response 38 from the menu. Nothing happens while
// the activation key is up; the repeat forms need the key as well, so that
// ordinary typing never changes units.
// Answers whether a command ran (the state may then have moved on).
bool run_secret_command(UI::base_ui_state_t& state, Info::Terrain::grid_cell_t cell, std::int32_t mode);

}  // namespace orvik::Battle
