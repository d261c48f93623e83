// The battle options: seven process-wide values that change how battles
// look and are controlled, kept in section "main" of the settings.
//
// The values themselves are the process settings' Btl* fields, read by the
// start-up with every other value of "main" (app/settings.h lists their
// names, defaults and order in battle_option_rows); this unit gives their
// texts and lists, writes them back, and fills the battle group of the
// settings dialog's game page through the shell's battle options service.
//
// A value read from the settings file is kept as it was stored, even when
// it is outside its range (a hand-edited "BtlGridLine" of 9): whoever reads
// it checks it, and no list of choices is indexed with it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/neighbour_services.h"
#include "app/settings.h"
#include "platform/dialog_model.h"

namespace orvik::Battle {

// The skip modes and their interface texts (app texts 7, 8 and 9).
inline constexpr std::int32_t skip_mode_count = 3;
inline constexpr std::uint32_t skip_mode_first_text = 7;

// The text of skip mode 0, 1 or 2; a negative mode stands for the current
// "BtlSkipMode". Any other mode (a stored value out of range among them)
// gives the empty text.
std::u16string skip_mode_text(std::int32_t mode);

// (skip_mode_text(0), 0), (skip_mode_text(1), 1), (skip_mode_text(2), 2):
// the lines of the page's "Battle Skip" list.
std::vector<shell::battle_list_entry_t> skip_mode_choices();

// The lines of the page's "Grid Lines" list: the battle data's grid line
// options, each with its text of battle text group 11.
std::vector<shell::battle_list_entry_t> grid_line_choices();

// Stores one option: RegWriteDwordUnlessDefault's answer (-1 not written
// because it is at its default and not stored, 1 written, 0 failed).
using option_writer_t =
    std::function<int(std::u16string_view name, std::uint32_t value, std::uint32_t default_value)>;

// Writes the seven options to section "main" in the order of
// battle_option_rows: a value at its default that is not stored yet is
// skipped; any other value is written as a DWORD (so a value set back to its
// default after it was stored is written). A failed write is logged with
// its error code by the settings layer and the remaining options are still
// written. Answers the number of failed writes.
std::int32_t write_battle_options();
// The same through another writer (tests).
std::int32_t write_battle_options(const option_writer_t& write);

// Fills a combo box of the dialog: the list's texts in order, each line's
// item data the control id + its value, and the line whose value equals
// current selected (none when no line has it). Nothing without the combo
// box.
void fill_combo_from_list(platform::dialog_t& dialog, std::int32_t combo_id,
                          std::span<const shell::battle_list_entry_t> list, std::int32_t current);

// The battle group of the game page as the battle offers it: the camp-only
// controls 1334 and 1335 disabled and hidden; the five check boxes from
// their options; the skip list (1368, disabled with its label 1369: skipping
// is chosen in the scenario) and the grid line list (1372) filled; the
// controls the battle does not offer (1370, 1371, 1378, 1318) hidden; and
// the seven battle controls' tooltips from app texts 6, 5, 12, 3, 4, 13, 11.
void init_battle_option_controls(platform::dialog_t& page);

// The shell's battle options service over the functions above.
std::shared_ptr<shell::battle_options_service_t> make_battle_options_service();

// Installs it (the program's start-up).
void InstallBattleOptions();

}  // namespace orvik::Battle
