// What the battle screens share to leave themselves and to read what they
// were entered with. A transition carries one payload: usually a pair of the
// device that caused it and the actual parameter (a response, a unit key, an
// action input, a unit, a unit action), sometimes the bare device. The
// transitions that carry a unit key, a panel or battle values live here,
// beside the plain ones of base_ui_state_t; like those they file their sound
// first, then move. The
// payload is the helper's own and is gone when the call returns, also when
// the machine refuses the transition and throws (the machine keeps a copy of
// what it takes). The readers never fail: a missing or mismatching payload
// gives the reader's none value. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "olib/any.h"
#include "olib/input_info.h"
#include "ui/observables.h"
#include "ui/screens/ui_states.h"

namespace orvik::Logic {
class action_input_t;
class unit_t;
}  // namespace orvik::Logic

namespace orvik::UI {

// An action of the debug console and the units it applies to.
using unit_action_t = std::pair<gameid::SKILL_ID, std::vector<std::reference_wrapper<Logic::unit_t>>>;

// The shared record of an action and its units, made in one allocation; the
// units are moved in, so the caller's vector is left empty.
std::shared_ptr<unit_action_t> make_unit_action(gameid::SKILL_ID action,
                                                std::vector<std::reference_wrapper<Logic::unit_t>>&& units);

// Decide sound; back with the pair (device, the unit key).
void back_with_char_id(base_ui_state_t& state, const CHAR_ID& key, input_info::device device);
// Decide sound; pushes the options dialog with the pair (device, the panel
// that stays shown under it).
void push_options_with_panel(base_ui_state_t& state, std::shared_ptr<const void> panel, input_info::device device);
// Decide sound; back with the pair (key device, the record), whatever device
// the command came from.
void back_with_units(base_ui_state_t& state, std::shared_ptr<unit_action_t> record);
// Decide sound; pushes the event with the pair (device, the action input).
// The caller passes its context's action input, which the context makes on
// first use, so the pushed state always finds a live one; the context keeps
// its own reference.
void push_with_pair(base_ui_state_t& state, EVENT event, std::shared_ptr<Logic::action_input_t> input,
                    input_info::device device);

// The device of a bare device payload or of a device pair; -1 for none.
std::int32_t any_to_device(const Any::any_t* payload) noexcept;
// The response inside a device pair; response_none (0x80000001) otherwise.
RESPONSE_ID pair_to_response(const Any::any_t* payload) noexcept;
// The unit key inside a device pair; 0 otherwise.
CHAR_ID pair_to_char_id(const Any::any_t* payload) noexcept;
// The shared action input inside a device pair; null otherwise.
std::shared_ptr<Logic::action_input_t> any_to_shared_action_input(const Any::any_t* payload);
// The action input of a device pair, held as a shared pointer, as a weak
// pointer that still locks, or as a plain pointer (through the input's own
// weak self reference); null otherwise.
std::shared_ptr<Logic::action_input_t> any_to_action_input(const Any::any_t* payload);
// A device pair holding the unit.
Any::any_t make_unit_param(input_info::device device, std::shared_ptr<Logic::unit_t>&& unit);

// Flags of publish_hot_help: the entry's text, and the third text of its list.
inline constexpr std::uint32_t hot_help_main_text = 1;
inline constexpr std::uint32_t hot_help_third_text = 2;

// Publishes the help lines of the battle text (group 0) with the id as the
// highlighted text list (kind 2): with hot_help_main_text the entry's text,
// with hot_help_third_text the third text of its list (the empty text when
// the list has no more than two).
void publish_hot_help(observables_t& observables, std::int32_t text_id, std::uint32_t flags);
// Publishes a unit key as the highlighted unit (kind 3).
void publish_hot_char_id(observables_t& observables, CHAR_ID key);
// Publishes an item id as the highlighted item (kind 2, no text lines).
void publish_hot_item(observables_t& observables, gameid::ITEM_ID item);

}  // namespace orvik::UI
