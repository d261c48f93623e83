#include "battle/command/command_states.h"

#include <limits>
#include <map>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "battle/command/player_phase.h"
#include "battle/command/screen_helpers.h"
#include "battle/flow/auto_skills.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/state_factory.h"
#include "battle/flow/wait_states.h"
#include "battle/hud/command_viewers.h"
#include "battle/hud/karma_viewers.h"
#include "battle/hud/turn_order_viewer.h"
#include "battle/hud/viewer_base.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/judge_outcome.h"
#include "battle/logic/move_computer.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/turn_order.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/motion_states.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/system.h"
#include "olib/log_stream.h"
#include "olib/unbuilt.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

// --- the root of a player unit's turn -----------------------------------------------

namespace {

// The race flag of the units that stir at the start of their turn.
constexpr std::uint8_t race_stirs = 0x08;
constexpr char stirring_animation[] = "STIRRING";
// The mode the line-box overlay is held in during the turn.
constexpr std::int32_t line_box_mode = 1;

// The turn parameter inside the entry argument, or null.
const flow_control_state_t::param_t<Logic::player_t>* turn_parameter(const Any::any_t& argument) {
    const Any::any_t* payload = event_payload(argument);
    return payload ? payload->get_if<flow_control_state_t::param_t<Logic::player_t>>() : nullptr;
}

// The debug console's unit action inside a device pair, or null.
const std::shared_ptr<UI::unit_action_t>* unit_action_of(const Any::any_t& argument) {
    const Any::any_t* payload = event_payload(argument);
    return payload ? payload->get_if<std::shared_ptr<UI::unit_action_t>>() : nullptr;
}

Any::any_t unit_argument(input_info::device device, const std::shared_ptr<Logic::player_t>& unit) {
    return make_event_argument(device, Any::any_t(std::shared_ptr<Logic::unit_t>(unit)));
}

// The view puts the unit back on its cell facing the direction, and the
// camera turns to it.
void show_unit_put_back(const Logic::unit_t& unit, Info::Terrain::grid_cell_t cell, std::int32_t direction) {
    put_unit_back(cell, unit.key(), direction);
}

// The ley lines a taken-back move claimed get the states they had before
// it: their holder and their pending flag. The view follows in one change
// list per holder: its colour mode is the holder, and the highlight is on
// for a pending line, off for the others.
void restore_ley_lines(const Logic::ley_states_t& states) {
    // In the order of their ids, so the view's callbacks run the same way
    // every time.
    const std::map<std::uint32_t, Logic::ley_state_t> ordered(states.begin(), states.end());
    std::map<std::int32_t, reimyaku_change_list_t> lists;
    for (const auto& [id, state] : ordered) {
        const std::shared_ptr<Logic::under_t> object = Logic::find_registered(id);
        auto* const ley_line = dynamic_cast<Logic::reimyaku_t*>(object.get());
        if (!ley_line) continue;
        (void)ley_line->set_state(state.holder);
        ley_line->set_mark(state.pending);
        reimyaku_change_list_t& list = lists[state.holder];
        list.side_code = state.holder;
        list.claims.push_back({ley_line, state.pending != 0 ? 1 : -1, id});
    }
    for (const auto& [holder, list] : lists) apply_reimyaku_changes(list);
}

}  // namespace

float bring_life_in_line(Logic::unit_t& unit) {
    // The unit's own reading of its life does exactly this: an unset value
    // takes the maximum, a raised maximum scales a value of at least 1 (not
    // below 1), and a change recomputes the down state.
    return unit.life();
}

input_players_state_t::input_players_state_t(const std::shared_ptr<input_players_state_t>& self,
                                             std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : UI::base_ui_state_t(self, std::move(context), argument) {
    if (const auto* param = turn_parameter(argument)) {
        flow_control_state_t::param_t<Logic::player_t> copy = *param;
        flow_ = std::move(copy.shared);
        unit_ = std::move(copy.unit);
    }
    unit_raw_ = unit_.get();
    flow_raw_ = flow_.get();
    advance_holding_lists();
}

input_players_state_t::~input_players_state_t() = default;

void input_players_state_t::on_start(bool resumed, const Any::any_t& argument) {
    const auto device = UI::param_input_device(argument);
    if (!resumed) {
        move_history().clear();
        reopen_map_flag() = 0;
        clear_reopener();
        keep_until_exit(UI::CommandViewers->line_box_overlay(line_box_mode));
        // The battle's corner image stays in while the player's phase runs.
        keep_until_exit(UI::hold_corner_image(UI::corner_side_right));
        if (unit_raw_ && (unit_raw_->race_info().flags & race_stirs) && unit_raw_->down_state() == 0) {
            if (const std::shared_ptr<View::unit_t> view = unit_raw_->view.lock())
                (void)puppet::play_once(view->puppet().get(), stirring_animation, 0.0,
                                        std::numeric_limits<double>::quiet_NaN());
        }
    }
    if (!unit_raw_) {
        // The turn start always hands a unit over; without one there is
        // nothing to command, and the turn ends at once.
        DebugPrintf("Battle: a player turn without a unit ends at once.");
        change_state(event_end_turn, unit_argument(device, nullptr));
        return;
    }
    if (answer_response(argument, device)) return;
    if (start_action(argument, device)) return;
    if (run_queued_action(argument)) return;
    if (run_debug_action(argument, device)) return;

    if (Logic::judge_outcome() != Logic::outcome_undecided) {
        change_state(event_end_battle, Any::any_t());
        return;
    }
    if (unit_raw_->down_state() != 0 || !Logic::takes_turns(*unit_raw_)) {
        change_state(event_end_turn, unit_argument(device, unit_));
        return;
    }
    if (hud_nodes_.empty()) show_hud_nodes();
    if (reopen_map_flag() != 0) {
        reopen_map_flag() = 0;
        push_state(event_show_map, make_event_argument(device, Any::any_t(debug_to_show_map_t{1})));
        return;
    }
    push_state(event_unit_menu, make_event_argument(device, Any::any_t(unit_)));
}

void input_players_state_t::on_stop(bool paused) {
    if (paused) return;
    drop_hud_nodes();
    clear_reopener();
    // The records hold their units; a turn's moves cannot be taken back
    // once the turn is over, so they go with it instead of keeping the units
    // alive past their battle.
    move_history().clear();
}

bool input_players_state_t::answer_response(const Any::any_t& argument, input_info::device device) {
    // The debug console's answers that decide the battle; the outcome check
    // further on ends it.
    static constexpr std::pair<UI::RESPONSE_ID, std::int32_t> outcomes[] = {
        {player_response::victory, player_outcome::victory},
        {player_response::defeat, player_outcome::defeat},
        {player_response::escape, player_outcome::escape},
        {player_response::restart, player_outcome::restart}};
    const UI::RESPONSE_ID response = UI::param_response(argument);
    for (const auto& [answer, outcome] : outcomes) {
        if (response != answer) continue;
        if (system_t* const battle = current_system()) (void)battle->set_outcome(outcome, 0, true);
        return false;
    }
    switch (response) {
    case player_response::end_turn:
        change_state(event_end_turn, unit_argument(device, unit_));
        return true;
    case player_response::units_changed:
        drop_hud_nodes();
        return false;
    case player_response::undo_move:
        undo_last_move();
        return false;
    case player_response::drop_reopener:
        clear_reopener();
        return false;
    case player_response::open_system_menu:
        push_state(event_system_menu, argument);
        return true;
    case player_response::open_map:
        push_state(event_show_map, argument);
        return true;
    default:
        return false;
    }
}

bool input_players_state_t::start_action(const Any::any_t& argument, input_info::device device) {
    const std::shared_ptr<Logic::action_input_t> input = UI::any_to_shared_action_input(&argument);
    if (!input || !input->actor()) return false;
    switch (input->kind()) {
    case Logic::action_input_t::kind_move: {
        if (input->target() == Info::Terrain::invalid_cell) return false;
        std::shared_ptr<Logic::move_output_t> output =
            Logic::run_move(*input, static_cast<std::int32_t>(next_move_serial()), &move_history());
        if (!output) return false;
        drop_hud_nodes();
        last_moved_ = input->actor()->shared_unit();
        move_keep_alive_ = std::move(input->subscriptions);
        input->subscriptions.clear();
        push_state(event_move_motion, make_move_output_event(std::move(output), device));
        return true;
    }
    case Logic::action_input_t::kind_skill: {
        move_history().clear();
        input->subscriptions.push_back(active_action_token());
        std::shared_ptr<Logic::active_output_t> output = Logic::run_active(*input, flow_, 0);
        if (!output) return false;
        drop_hud_nodes();
        forget_last_move();
        push_state(event_active_motion, make_active_output_event(std::move(output), device));
        return true;
    }
    default:
        return false;
    }
}

void input_players_state_t::forget_last_move() {
    last_moved_.reset();
    move_keep_alive_.clear();
}

bool input_players_state_t::run_queued_action(const Any::any_t& argument) {
    const auto progress = [this](bool trying) {
        if (trying) {
            move_history().clear();
        } else {
            drop_hud_nodes();
            forget_last_move();
        }
    };
    if (!run_pending_reactions(flow_, *this, argument, unit_raw_, progress)) return false;
    // The flow's follow-up actions start without telling the progress.
    progress(false);
    return true;
}

bool input_players_state_t::run_debug_action(const Any::any_t& argument, input_info::device device) {
    const std::shared_ptr<UI::unit_action_t>* record = unit_action_of(argument);
    if (!record || !*record) return false;
    drop_hud_nodes();
    std::vector<Logic::unit_t*> units;
    units.reserve((*record)->second.size());
    for (Logic::unit_t& unit : (*record)->second) units.push_back(&unit);
    // An action that yields no motion leaves the root where it was: it goes
    // on to the outcome check and the menu rather than waiting for a motion
    // that never comes.
    return run_skill_for_units(*this, (*record)->first, units, nullptr, device);
}

void input_players_state_t::show_hud_nodes() {
    hud_nodes_.push_back(UI::TURN_ORDER_VIEWER::get_turn_order_viewer());
    // The party's karma stays on show while the player gives commands.
    hud_nodes_.push_back(UI::KARMA_VIEWER::update_karma_from_variable());
    const std::shared_ptr<View::unit_t> own_view = unit_raw_->view.lock();
    hud_nodes_.push_back(UI::CommandViewers->unit_status_viewer(own_view));
    for (Logic::unit_t* unit : Logic::all_units()) {
        if (!unit) continue;
        const std::shared_ptr<View::unit_t> view = unit->view.lock();
        if (!view) continue;
        (void)bring_life_in_line(*unit);
        hud_nodes_.push_back(UI::CommandViewers->life_gauge_viewer(view));
    }
}

void input_players_state_t::undo_last_move() {
    Logic::move_records_t& history = move_history();
    if (history.empty()) {
        request_sound(UI::sound_request_refused);
        return;
    }
    const Logic::move_record_t record = std::move(history.back());
    history.pop_back();
    if (!record.mover || !unit_in_battle(*record.mover)) {
        request_sound(UI::sound_request_refused);
        return;
    }
    Logic::unit_t& unit = *record.mover;
    const Logic::cell_t cell{record.from_x, record.from_y};
    unit.set_position(cell, record.from_facing);
    if (unit.has_turn_tallies() && unit.turn_tallies().moves > 0) --unit.turn_tallies().moves;
    show_unit_put_back(unit, cell, record.from_facing);
    restore_ley_lines(record.first_states);
    drop_hud_nodes();
    request_sound(UI::sound_request_decide);
}


}  // namespace orvik::Battle
