// What the states of the player's phase share around the root of a unit's
// turn (input_players_state_t, command_states.h): the events and responses
// of the phase, the turn's move records, the reopen records of the command
// menu, the battle context every command screen carries, the payload
// readers that find a unit or an action input, and the display arbiter that
// lets the newest of several range displays show.
//
// The process-wide records here belong to the battle's main thread; nothing
// is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "battle/logic/action_input.h"
#include "battle/logic/move_computer.h"
#include "battle/logic/skill_set.h"
#include "battle/logic/summon_choice.h"
#include "battle/logic/unit.h"
#include "battle/system/battle_events.h"
#include "olib/any.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"
#include "ui/screens/ui_states.h"

namespace orvik::Battle {

// --- events and responses of the phase ------------------------------------------

// What a screen above the root answers it with.
namespace player_response {
inline constexpr UI::RESPONSE_ID end_turn = static_cast<UI::RESPONSE_ID>(32);
inline constexpr UI::RESPONSE_ID victory = static_cast<UI::RESPONSE_ID>(33);
inline constexpr UI::RESPONSE_ID defeat = static_cast<UI::RESPONSE_ID>(34);
inline constexpr UI::RESPONSE_ID escape = static_cast<UI::RESPONSE_ID>(35);
inline constexpr UI::RESPONSE_ID units_changed = static_cast<UI::RESPONSE_ID>(38);
inline constexpr UI::RESPONSE_ID undo_move = static_cast<UI::RESPONSE_ID>(39);
inline constexpr UI::RESPONSE_ID restart = static_cast<UI::RESPONSE_ID>(43);
// Passed down the screens like undo_move; the root takes it as no answer.
inline constexpr UI::RESPONSE_ID pass_down = static_cast<UI::RESPONSE_ID>(44);
inline constexpr UI::RESPONSE_ID drop_reopener = static_cast<UI::RESPONSE_ID>(45);
inline constexpr UI::RESPONSE_ID open_system_menu = static_cast<UI::RESPONSE_ID>(47);
inline constexpr UI::RESPONSE_ID open_map = static_cast<UI::RESPONSE_ID>(48);
}  // namespace player_response

// The battle outcomes the debug console's responses write.
namespace player_outcome {
inline constexpr std::int32_t victory = 1;
inline constexpr std::int32_t defeat = -3;
inline constexpr std::int32_t escape = -1;
inline constexpr std::int32_t restart = -5;
}  // namespace player_outcome

// The inner value of event 301 when the root reopens the map after the
// debug console (value 1): the map state then leaves its cursor where it
// was. It has no text form of its own, so it prints as its type's name.
struct debug_to_show_map_t {
    std::int32_t value = 1;
    friend bool operator==(const debug_to_show_map_t&, const debug_to_show_map_t&) = default;
};

// --- the turn's records -------------------------------------------------------------

// The moves made in the current turn, newest last. The root hands the list
// to the move computer, which appends; the root clears it at each turn
// start and when an active action starts, and undo pops it.
Logic::move_records_t& move_history();

// Set by the debug console before it returns: the root then reopens the map
// browsing state instead of the unit menu. Cleared at each turn start.
std::uint8_t& reopen_map_flag();

// How the unit menu reopens after a command screen was left.
struct reopener_t {
    // The modes: back to the screen the selection came from (or the plain
    // menu), straight into the move destination choice, or the target
    // choice after the move with the unit's basic attack.
    static constexpr std::int32_t mode_selection = 0;
    static constexpr std::int32_t mode_move_choice = 1;
    static constexpr std::int32_t mode_after_move = 2;

    reopener_t() = default;
    reopener_t(std::shared_ptr<Logic::unit_t> who, std::int32_t how) : unit(std::move(who)), mode(how) {}

    std::shared_ptr<Logic::unit_t> unit;
    std::int32_t mode = mode_selection;
    Logic::skill_set_t selection;
    // The valet choice the reopener owns, and the one in use (the owned one,
    // the captured record's, or none).
    std::unique_ptr<Logic::summon_choice_t> owned_valet;
    const Logic::summon_choice_t* valet = nullptr;
    Logic::skill_cost_t cost;
    std::unique_ptr<Logic::captured_active_skill_t> captured;
};

// The current reopener: one slot, replaced by each new one.
void set_current_reopener(std::shared_ptr<reopener_t> reopener);
void clear_reopener();
// The current reopener, or one shared empty record (no unit, mode 0) when
// the slot is empty.
const reopener_t& current_reopener();
bool has_current_reopener();

// Drops the newest move records whose unit has left the battle, stopping at
// the first whose unit still stands.
void drop_departed_moves();
// drop_departed_moves, then whether the newest record left is the unit's
// (false for an empty list).
bool is_last_mover(const Logic::unit_t& unit);

// Whether the unit still stands in the battle: registered under its key
// and not destroyed. A move record of a unit that has left cannot be taken
// back.
bool unit_in_battle(const Logic::unit_t& unit);

// The active-action token: the live one, or a new one (holding 0) when none
// lives. An active action's input holds it while it is resolved and
// played, and the HUD's status panel sees it alive meanwhile.
std::shared_ptr<int> active_action_token();
bool active_action_running();

// --- the battle context of the command screens -----------------------------------------

// The unit among the usual payload values of a device pair: a shared or weak
// pointer to a unit of any kind, or the turn parameter of a player or an
// enemy; null when none matches.
std::shared_ptr<Logic::unit_t> payload_unit(const Any::any_t& payload);

// The action input a new context starts with. Mode 1: a new input for the
// unit the payload carries (none when it carries none). Any other mode: the
// input the payload carries.
std::shared_ptr<Logic::action_input_t> make_context_action_input(std::int32_t mode, const Any::any_t& payload);

// What every command screen of the phase carries: the action input it
// works on and the unit whose turn it is.
class has_context_t : public virtual virtual_t {
public:
    // Without a unit, the input's actor is the context's unit.
    explicit has_context_t(std::shared_ptr<Logic::unit_t> unit,
                           std::shared_ptr<Logic::action_input_t> input = nullptr);
    ~has_context_t() override;

    // The context's action input, made on first use for the unit over the
    // battle's terrain; null without a unit.
    std::shared_ptr<Logic::action_input_t> action_input();
    Logic::action_input_t* raw_action_input() const noexcept { return input_raw_; }
    const std::shared_ptr<Logic::unit_t>& context_unit() const noexcept { return unit_; }

    // The rule by which a finished action travels down the screens, asked
    // first by every resumed command screen. A complete input (kind 1 or 2)
    // goes back with hand-back sound 0 and a pair (the payload's device,
    // the input); a payload with response 39 or 44 goes back with that
    // response. Either way the context lets its input go and answers true;
    // otherwise false, and nothing happens.
    bool forward_result(UI::base_ui_state_t& state, const Any::any_t& payload);

private:
    std::shared_ptr<Logic::action_input_t> input_;
    Logic::action_input_t* input_raw_ = nullptr;
    std::shared_ptr<Logic::unit_t> unit_;
};

// --- the display arbiter -------------------------------------------------------------

// Several screens may ask at once to show a display (a range, an overlay):
// the newest request whose holder still keeps its token is shown, the
// others wait below it. One regulator lives while any request does.
class traffic_regulation_t : public advancer::node_t, public suicider::node_t {
public:
    // What a builder fills: the handles of the display it makes.
    using nodes_t = std::vector<std::shared_ptr<const void>>;
    using builder_t = std::function<void(nodes_t&)>;

    // Use make_traffic_regulation. Attaches to the current advancer and
    // suicider containers.
    explicit traffic_regulation_t(const std::shared_ptr<traffic_regulation_t>& self);

    // Registers a display request under key 0 and returns its token
    // (holding 1): the request lasts while the caller keeps it. Makes the
    // regulator when none lives in a container. An empty builder is not
    // registered; its token is returned all the same.
    static std::shared_ptr<int> request(builder_t builder);

    // Per step, for each key in order: the requests whose token has expired
    // leave the top of its stack; an emptied stack goes; otherwise, when the
    // top request is not the one last built, its builder fills a fresh node
    // list that replaces the shown one. An empty map ends the regulator.
    void advance(const inputter::state_t& state) override;

    // The handles shown now under the key; null when nothing is shown.
    const nodes_t* shown(std::int32_t key = 0) const;
    std::size_t request_count(std::int32_t key = 0) const;

private:
    struct request_t {
        std::weak_ptr<int> token;
        builder_t builder;
    };
    // Only the top request's display is shown: its nodes are the entry's.
    struct entry_t {
        std::vector<request_t> stack;
        std::weak_ptr<int> built;
        nodes_t nodes;
    };

    std::map<std::int32_t, entry_t> entries_;
};

// The regulator's pre-shared factory.
std::shared_ptr<traffic_regulation_t> make_traffic_regulation();
// The live regulator, or null.
std::shared_ptr<traffic_regulation_t> current_traffic_regulation();

}  // namespace orvik::Battle
