// The player's command states of the battle machine: the turn's root state,
// the unit and battle menus, the choices of an action, the map and the
// status screens. The root is built (player_phase.h holds what the phase
// shares). The screens' behaviour comes with later work: the unit menu ends
// the turn at once, every other screen goes back to the state below at
// once; each says so once in the log. What their constructors set is
// already theirs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/command/action_lists.h"
#include "battle/command/choice_move.h"
#include "battle/command/choice_target.h"
#include "battle/command/command_bases.h"
#include "battle/command/show_map.h"
#include "battle/command/system_menu.h"
#include "battle/command/valet_choice.h"
#include "battle/command/status_screens.h"
#include "battle/flow/event_payloads.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/unit.h"
#include "data/game_ids.h"
#include "data/terrain.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/list_state.h"
#include "ui/screens/ui_states.h"

namespace orvik::Battle {

// The root state of a player unit's turn (event 105, the argument carries
// flow_control_state_t::param_t<Logic::player_t>). It shows no screen of its
// own: each time it is entered, and each time a state it pushed returns to
// it, it decides what comes next from the returning payload alone. In
// order: a response (32 ends the turn at once; 33, 34, 35 and 43 set the
// battle's outcome; 38 drops the HUD nodes; 39 takes the last move back;
// 45 drops the reopener; 47 and 48 open the system menu and the map); a
// finished action input, whose move (event 110) or active action (event
// 111) is computed and played; an action the battle flow has queued; a
// debug unit action; a decided battle (event 109); a unit that is down or
// out of the turn order (event 107); else the HUD nodes are shown and the
// unit menu (event 114) or, after the debug console, the map (event 301)
// opens.
class input_players_state_t : public UI::base_ui_state_t {
public:
    using hud_nodes_t = std::vector<std::shared_ptr<const void>>;

    // Keeps the unit and the flow state of the argument (both empty for an
    // argument of another shape) and advances the battle data's cache
    // generation.
    input_players_state_t(const std::shared_ptr<input_players_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                          const Any::any_t& argument);
    ~input_players_state_t() override;

    // The first entry also starts the turn's records afresh, holds the
    // HUD's line-box overlay until the state exits and plays "STIRRING" on
    // a standing unit whose race has flag bit 3.
    void on_start(bool resumed, const Any::any_t& argument) override;
    // Paused: nothing. Exiting: the HUD nodes go, the reopener is cleared
    // and the turn's move records with it.
    void on_stop(bool paused) override;

    // Takes the newest move of the turn back: the unit returns to its cell
    // and direction with one move less counted, the ley lines it took get
    // their states back, the view shows both, the HUD nodes go and the
    // decide sound plays. With no move recorded, or when the moved unit has
    // left the battle, only the refusal sound plays.
    void undo_last_move();

    const std::shared_ptr<Logic::player_t>& unit() const noexcept { return unit_; }
    const std::shared_ptr<Logic::flow_shared_t>& flow_state() const noexcept { return flow_; }
    const hud_nodes_t& hud_nodes() const noexcept { return hud_nodes_; }
    const std::weak_ptr<Logic::unit_t>& last_moved_unit() const noexcept { return last_moved_; }
    // What the last move's action input carried, kept until the next action.
    const std::vector<std::shared_ptr<void>>& move_keep_alive() const noexcept { return move_keep_alive_; }

private:
    // Step 3 of the entry; true when the root has moved on.
    bool answer_response(const Any::any_t& argument, input_info::device device);
    bool start_action(const Any::any_t& argument, input_info::device device);
    bool run_queued_action(const Any::any_t& argument);
    bool run_debug_action(const Any::any_t& argument, input_info::device device);
    void show_hud_nodes();
    void drop_hud_nodes() { hud_nodes_.clear(); }
    void forget_last_move();

    std::shared_ptr<Logic::player_t> unit_;
    std::shared_ptr<Logic::flow_shared_t> flow_;
    Logic::player_t* unit_raw_ = nullptr;
    Logic::flow_shared_t* flow_raw_ = nullptr;
    hud_nodes_t hud_nodes_;
    std::weak_ptr<Logic::unit_t> last_moved_;
    std::vector<std::shared_ptr<void>> move_keep_alive_;
};

// Takes a unit's hit points to its present maximum, as the HUD is about to
// show them: an unset value becomes the maximum; a value of at least 1
// grows with a raised maximum in proportion, never below 1; the down state
// follows a change. Answers the hit points.
float bring_life_in_line(Logic::unit_t& unit);

}  // namespace orvik::Battle
