/*
 * Runs the target choice of an action in two forms: one that may plan a move first, and one made
 * after that move. The shared base builds the reach once in its constructor, and snap turns the
 * cursor's cell into a target for both the previews and the decision, so what is shown is what
 * gets set. If a target needs a move, first_step saves the selection in a captured record and
 * writes the move into the input instead. The second state takes such a record from its input,
 * puts the cursor on its cell, and on cancel answers with undo_move.
 */
#include "battle/command/choice_target.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "app/settings.h"
#include "battle/command/action_lists.h"
#include "battle/command/battle_texts_access.h"
#include "battle/command/command_hooks.h"
#include "battle/command/screen_helpers.h"
#include "battle/command/step_input_node.h"
#include "battle/command/unit_previews.h"
#include "battle/flow/state_factory.h"
#include "battle/hud/battle_messages.h"
#include "battle/hud/grid_lines.h"
#include "battle/logic/action_input.h"
#include "battle/logic/action_previews.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/presentation/unit_operations.h"
#include "battle/presentation/view_unit.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

// A snapping candidate: the target it would take and how it ranks.
struct snap_candidate_t {
    grid_cell_t target{};
    // The defaults are the worst ranks at score 0. A plan with a score of 0 or more therefore
    // displaces them, while one with a negative score never does.
    std::int32_t score = 0;
    std::int32_t move_distance = std::numeric_limits<std::int32_t>::max();
    std::int32_t target_distance = std::numeric_limits<std::int32_t>::max();
    float move_length = std::numeric_limits<float>::max();
    float target_length = std::numeric_limits<float>::max();
};

std::int32_t manhattan(grid_cell_t a, grid_cell_t b) { return std::abs(a.x - b.x) + std::abs(a.z - b.z); }

// The length of the offset of a from b, each component moved by half a
// cell: a step toward negative x or z is shorter than one toward positive.
float half_cell_length(grid_cell_t a, grid_cell_t b) {
    // With b at (0, 0), a at (-1, 0) gives (-0.5, 0.5), a length of about 0.71, while a at (1, 0)
    // gives (1.5, 0.5), about 1.58. Two cells equally far in whole steps are told apart this way.
    const double dx = static_cast<double>(a.x) - b.x + 0.5;
    const double dz = static_cast<double>(a.z) - b.z + 0.5;
    return static_cast<float>(std::sqrt(dx * dx + dz * dz));
}

bool contains(const Logic::cell_list_t& cells, grid_cell_t cell) {
    // The list must be in ascending cell order, or the search can miss a cell that is there.
    return std::binary_search(cells.begin(), cells.end(), cell);
}

// The least unit on a cell in unit cycling's order, or null.
Logic::unit_t* least_unit_at(grid_cell_t cell) {
    const std::vector<Logic::unit_t*> units = Logic::units_at(cell);
    Logic::unit_t* least = nullptr;
    for (Logic::unit_t* unit : units)
        if (unit && (!least || compare_target_units(unit, least))) least = unit;
    return least;
}

// The action input of the payload, for the context.
std::shared_ptr<Logic::action_input_t> payload_input(const Any::any_t& argument) {
    return make_context_action_input(0, argument);
}

std::shared_ptr<Logic::unit_t> payload_actor(const Any::any_t& argument) {
    const std::shared_ptr<Logic::action_input_t> input = UI::any_to_action_input(&argument);
    return input && input->actor() ? input->actor()->shared_unit() : nullptr;
}

// Whether the effect range shows as an area of its own (bit 0 of its
// record's flags); a range the table lacks does not.
bool effect_range_marked(Info::RANGE_ID id) {
    return (Info::Range::shape_of(id, Info::Range::dir_all).flags & 0x01) != 0;
}

void keep_handle(UI::Cursor::handles_t& handles, std::shared_ptr<const void> handle) {
    if (handle) handles.push_back(std::const_pointer_cast<void>(std::move(handle)));
}

}  // namespace

// A cell that is itself a target is taken as it is, with or without correction. Otherwise the
// plans whose effect covers the cell compete, and the best of them supplies the target. The two
// special ranges never move the target: range_it fails, and range_infinity accepts the cell itself
// if it is among third_cells and there is at least one impact cell.
snap_t snap_target(const Logic::impactable_with_move_and_effect_t& reach, grid_cell_t cell, grid_cell_t unit_cell,
                   Info::RANGE_ID effect_range, bool auto_correct) {
    if (contains(reach.impact_cells, cell)) return {true, cell};
    if (!auto_correct) return {false, cell};
    if (effect_range == Info::Range::range_it) return {false, cell};
    if (effect_range == Info::Range::range_infinity)
        return {!reach.impact_cells.empty() && contains(reach.third_cells, cell), cell};
    if (reach.impact_cells.empty()) return {false, cell};

    snap_candidate_t best{cell};
    bool found = false;
    // Targets outside impact_cells compete only until the first pickable one turns up. That one
    // resets best, so nothing ranked earlier can beat it, and from then on unpickable targets are
    // skipped.
    for (const auto& [target, plan] : reach.plans) {
        if (!contains(plan.cells, cell)) continue;
        if (contains(reach.impact_cells, target)) {
            if (!found) {
                found = true;
                best = snap_candidate_t{cell};
            }
        } else if (found) {
            continue;
        }
        const snap_candidate_t candidate{target,
                                         plan.score,
                                         manhattan(plan.destination, unit_cell),
                                         manhattan(target, cell),
                                         half_cell_length(plan.destination, unit_cell),
                                         half_cell_length(target, cell)};
        const auto key = [](const snap_candidate_t& c) {
            // A smaller key wins, so the score is negated, in 64 bits so that the lowest 32-bit
            // value cannot overflow. For example, score 10 with a move of 1 beats score 10 with a
            // move of 3, and both beat score 8 with no move at all. The lengths decide only when
            // both whole-step distances are equal.
            return std::make_tuple(-static_cast<std::int64_t>(c.score), c.move_distance, c.target_distance,
                                   c.move_length, c.target_length);
        };
        // The strict comparison keeps the earlier plan on a full tie.
        if (key(candidate) < key(best)) best = candidate;
    }
    // The cell is known not to be a target itself, so best.target still equal to it means that no
    // pickable plan beat the starting value. An invalid result may still name another cell, the
    // best unpickable target, and the previews are then drawn from there.
    return {found && best.target != cell, best.target};
}

bool auto_correct_enabled() { return ProcessSettings().BtlAutoCorrect != 0; }

// Orders cells for cycling: two occupied cells by their least units, an occupied cell before an
// empty one, and two empty cells by position.
bool compare_target_cells(grid_cell_t a, grid_cell_t b) {
    Logic::unit_t* const on_a = least_unit_at(a);
    Logic::unit_t* const on_b = least_unit_at(b);
    if (on_a && on_b) return compare_target_units(on_a, on_b);
    if (on_a || on_b) return on_a != nullptr;
    return a < b;
}

void sort_target_cells(std::vector<grid_cell_t>& cells) {
    std::stable_sort(cells.begin(), cells.end(), compare_target_cells);
}

std::shared_ptr<reopener_t> make_reopener_from_capture(std::unique_ptr<Logic::captured_active_skill_t> captured) {
    auto reopener = std::make_shared<reopener_t>();
    reopener->mode = reopener_t::mode_selection;
    if (!captured) return reopener;
    reopener->unit = captured->actor;
    reopener->selection = captured->skill;
    reopener->cost = captured->cost;
    // The fields above are copied first because captured is null after this move. The valet
    // pointer is then read through the reopener, which owns the summon record it points into and
    // so keeps it valid for as long as it holds the capture.
    reopener->captured = std::move(captured);
    reopener->valet = reopener->captured->summon.get();
    return reopener;
}

std::optional<pick_rule_t> selection_pick_rule(const Logic::skill_set_t& selection) {
    // A selection held only as extra rows has an empty run: its first row
    // is the first extra one, never the run's end.
    const Logic::activeinf_t* first = selection.record();
    if (!first) return std::nullopt;
    return pick_rule_t{first->target[0], first->target[1]};
}

// --- the shared base -------------------------------------------------------------

class base_choice_move2impact_state_t::step_node_t final : public advancer::node_t {
public:
    // The owner is held weakly, so the node does not keep the state alive, and an advance after
    // the state is gone does nothing.
    step_node_t(const std::shared_ptr<step_node_t>& self, std::weak_ptr<base_choice_move2impact_state_t> owner)
        : UpdateV2::node_t(self), advancer::node_t(self), owner_(std::move(owner)) {}
    void advance(const inputter::state_t& state) override {
        if (const auto owner = owner_.lock()) owner->step(state);
    }

private:
    std::weak_ptr<base_choice_move2impact_state_t> owner_;
};

// The grid base receives only the address of rule_, since the member is not constructed until that
// base is finished; its values are written in the body. The context must already be set, because
// the unit, the rule and the factory all read the action input from it.
base_choice_move2impact_state_t::base_choice_move2impact_state_t(
    const std::shared_ptr<base_choice_move2impact_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
    const Any::any_t& argument, const reach_factory_t& factory)
    : base_grid_input_state_t(self, std::move(bridge), argument, context_unit().get(),
                              raw_action_input() && selection_pick_rule(raw_action_input()->skill()) ? &rule_
                                                                                                      : nullptr),
      self_(self) {
    if (raw_action_input()) {
        if (const std::optional<pick_rule_t> rule = selection_pick_rule(raw_action_input()->skill())) {
            has_rule_ = true;
            rule_ = *rule;
        }
    }
    // An empty factory or a null reach throws, so the other methods can use reach_raw_ without
    // testing it. The factory runs inside this constructor, before the derived class's own part
    // exists, and may touch only bases that are already built.
    if (!factory) throw std::bad_function_call();
    reach_ = factory();
    if (!reach_) throw std::logic_error("no reach");
    reach_raw_ = reach_.get();
}

base_choice_move2impact_state_t::~base_choice_move2impact_state_t() = default;

Logic::unit_t* base_choice_move2impact_state_t::acting_unit() const {
    Logic::action_input_t* const input = raw_action_input();
    return input ? input->actor() : nullptr;
}

void base_choice_move2impact_state_t::on_start(bool resumed, const Any::any_t& argument) {
    advance_holding_lists();
    base_grid_input_state_t::on_start(resumed, argument);
    Logic::unit_t* const unit = acting_unit();
    if (unit) publish_unit(*unit);
    if (auto lines = CommandHooks->grid_line_holder(UI::GRID_LINE::kind_choice)) kept_.push_back(std::move(lines));
    // A unit that fails the check gets the plain caption for the whole choice. For one that
    // passes, on_cursor_notice posts a line for each cell instead.
    if (unit && unit->check_usable() != 0) {
        std::shared_ptr<void> caption;
        UI::post_message_keep(caption, raw_action_input()->caption());
        if (caption) kept_.push_back(std::move(caption));
    }
    // What the action would do to the units it touches, shown while the
    // choice lasts.
    if (unit) add_unit_previews(kept_, *unit, {raw_action_input()->skill(), raw_action_input()->cost()});
    // The advancer holds the node weakly: it steps while the state is
    // active and goes with on_stop.
    if (!step_node_) {
        step_node_ = pre_shared::make_shared<step_node_t>(self_);
        (void)UpdateV2::attach_to_advancer(*step_node_);
    }
}

void base_choice_move2impact_state_t::on_stop(bool paused) {
    destination_.reset();
    displacement_.reset();
    // Unlike the move choice, nothing is handed to the core here: the grid lines, the caption and
    // the unit previews are let go at once.
    kept_.clear();
    caption_.reset();
    step_node_.reset();
    base_grid_input_state_t::on_stop(paused);
}

// Both the previews and on_decide go through here, so they agree on the target. The unit's present
// cell is the reference for move distances, with the reach's origin standing in when there is no
// unit.
snap_t base_choice_move2impact_state_t::snap(grid_cell_t cell) const {
    Logic::action_input_t* const input = raw_action_input();
    const Logic::activeinf_t* first = input ? input->skill().record() : nullptr;
    const grid_cell_t own = acting_unit() ? acting_unit()->cell() : reach_raw_->origin;
    return snap_target(*reach_raw_, cell, own, first ? first->effect_range : Info::Range::range_none,
                       auto_correct_enabled());
}

// A cell counts as pickable if it can be snapped to a target, even when it is not a target itself.
bool base_choice_move2impact_state_t::can_pick(const grid_cell_t& cell) { return snap(cell).valid; }

void base_choice_move2impact_state_t::on_cursor_notice(grid_cell_t cell, handles_t& handles) {
    base_grid_input_state_t::on_cursor_notice(cell, handles);
    Logic::action_input_t* const input = raw_action_input();
    Logic::unit_t* const unit = acting_unit();
    if (!active() || !input || !unit || cell == Info::Terrain::invalid_cell) return;
    const snap_t snapped = snap(cell);
    Info::Range::effect_rangeinf_ex& effect = input->effect_range();
    // The origin must be set before effect.cells() is read below, as the cells are taken for the
    // snapped target and not for the cursor's own cell.
    effect.set_origin(snapped.cell);

    const Logic::target_area_t* record = &reach_raw_->area_at(reach_raw_->origin);
    std::optional<Logic::cell_list_t> area;
    const Logic::impact_plan_t* plan = reach_raw_->plan_of(snapped.cell);
    // An unplanned or invalid target needs no move, so the copy at the destination goes. The area
    // then stays unset and is worked out after this branch.
    if (!plan || !snapped.valid) {
        destination_.reset();
    } else {
        // The plan's stored cells are used unless the target is the very cell the unit would move
        // to, in which case the effect range supplies them. The marked area is that of the
        // destination, if the reach has one for it, and otherwise that of the origin.
        area = snapped.cell == plan->destination ? effect.cells() : plan->cells;
        if (reach_raw_->has_area(plan->destination)) record = &reach_raw_->area_at(plan->destination);
        // No copy is shown when the unit already stands on the destination. An existing copy is
        // moved instead of being made anew for each cell the cursor passes.
        if (plan->destination == unit->cell()) {
            destination_.reset();
        } else if (destination_) {
            destination_->move_to(plan->destination, plan->facing);
        } else {
            std::shared_ptr<View::unit_t> view = unit->view.lock();
            destination_ = UI::show_half_unit(view, plan->destination, plan->facing);
        }
    }
    if (!area) {
        const Logic::activeinf_t* first = input->skill().record();
        // Three conditions together reduce the area to one cell: the target is the unit's own
        // cell, the effect range is not marked as an area, and the impact range at the present
        // facing leaves out offset (0, 0).
        const bool own_cell_only =
            first && snapped.cell == unit->cell() && !effect_range_marked(first->effect_range) &&
            !contains(Info::Range::find_range(first->impact_range, unit->facing()), grid_cell_t{0, 0});
        if (own_cell_only)
            area = Logic::cell_list_t{snapped.cell};
        else
            area = effect.cells();
    }

    keep_handle(handles, request_area_markers(*record));
    preview_displays_i& displays = PreviewDisplays.get();
    // Tests the cursor's cell, not the snapped one. After a snap the cursor can lie outside the
    // drawn area, and then it gets no marker of its own.
    const bool in_area = contains(*area, cell);
    if (snapped.valid) {
        keep_handle(handles, displays.cell_markers(*area, target_area_marker));
        if (in_area) keep_handle(handles, displays.cell_markers(Logic::cell_list_t{cell}, target_cursor_marker));
    } else {
        keep_handle(handles, displays.cell_markers(*area, target_invalid_marker));
        if (in_area) keep_handle(handles, displays.cell_markers(Logic::cell_list_t{cell}, target_invalid_marker));
    }

    // Where the action itself would leave the unit, unless a move comes
    // first and its copy already stands at the destination.
    const Logic::end_cell_t end = snapped.valid && !destination_
                                      ? Logic::end_cell(*unit, input->skill(), snapped.cell, &input->terrain())
                                      : Logic::end_cell_t{};
    // Shows where the action would leave the unit. It depends on destination_ as settled above,
    // because a planned move suppresses this second copy.
    if (!end.moves) {
        displacement_.reset();
    } else if (displacement_) {
        displacement_->move_to(end.cell, end.facing);
    } else {
        std::shared_ptr<View::unit_t> view = unit->view.lock();
        displacement_ = UI::show_half_unit(view, end.cell, end.facing);
    }

    if (unit->check_usable() == 0) {
        // The wording also follows destination_: with a move planned, the caption is set into the
        // pattern that announces one. This step therefore has to stay after the destination is
        // settled.
        std::shared_ptr<void> line;
        UI::post_message_keep(line, destination_ ? format_battle_text(target_after_move_text, input->caption().view())
                                                 : input->caption());
        if (line) handles.push_back(std::move(line));
    }
}

void base_choice_move2impact_state_t::on_decide(const inputter::state_t& state, const grid_cell_t& cell, bool,
                                                input_info::device device) {
    if (!state.input_accepted) return;
    // Tested before the flag is cleared, so an ignored pad press stays unconsumed. A refused
    // target, in contrast, does use up the input.
    if (device == input_info::device::pad && ignores_pad_decisions()) return;
    state.input_accepted = false;
    const snap_t snapped = snap(cell);
    if (!snapped.valid) {
        request_sound(UI::sound_request_refused);
        return;
    }
    // A false result means that first_step has dealt with the decision itself, by refusing it or
    // by going back with a move, so no target may be set here.
    if (!first_step(snapped.cell, device)) return;
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    if (!input) return;
    input->set_target(snapped.cell);
    if (input->summon_choice()) {
        // The called units are watched while the action resolves.
        auto owner = std::make_shared<int>(0);
        (void)input->watched_unit().subscribe_for(owner, [](const std::shared_ptr<Logic::unit_t>&) {}, {});
        // The input keeps the token, not this state, so the subscription's owner is still held
        // after the choice has closed.
        input->subscriptions.push_back(std::move(owner));
    }
    clear_reopener();
    back_with_sound(device, UI::sound_request_decide);
}

void base_choice_move2impact_state_t::on_cancel(const inputter::state_t& state, input_info::device device) {
    if (!state.input_accepted) return;
    state.input_accepted = false;
    // The acting unit is published again and the cursor returned to the input's origin before the
    // derived cancel decides how to leave.
    if (Logic::unit_t* const unit = acting_unit()) publish_unit(*unit);
    if (cursor() && raw_action_input()) (void)move_cursor_to(raw_action_input()->origin());
    cancel(device);
}

std::vector<grid_cell_t> base_choice_move2impact_state_t::cycle_cells() {
    // Sorts a copy: impact_cells itself must stay in cell order for the binary searches in
    // snap_target.
    std::vector<grid_cell_t> cells = reach_raw_->impact_cells;
    sort_target_cells(cells);
    return cells;
}

// By default no step comes before the target, so the decision goes straight on.
bool base_choice_move2impact_state_t::first_step(grid_cell_t, input_info::device) { return true; }

void base_choice_move2impact_state_t::step(const inputter::state_t& state) {
    // Waits for the first running step after entered_ was set, then notifies the cursor's cell
    // once. The flag is cleared even if the cursor is not active at that moment, so there is no
    // later retry.
    if (!entered_ || !state.running) return;
    entered_ = false;
    if (cursor() && cursor()->state == UI::Cursor::context_t::state_active)
        UI::Cursor::notify_cell(*cursor(), input_info::device::none, true);
}

void base_choice_move2impact_state_t::hand_cursor(const std::vector<grid_cell_t>& cells,
                                                  const std::vector<UI::Cursor::group_t>* groups) {
    // Without an active cursor, an input and a unit, the cursor is left where it is.
    if (!cursor() || cursor()->state != UI::Cursor::context_t::state_active) return;
    Logic::action_input_t* const input = raw_action_input();
    Logic::unit_t* const unit = acting_unit();
    if (!input || !unit) return;
    (void)UI::Cursor::jump_to_best(*cursor(), cells, input->origin(), unit->facing(), groups);
}

// --- event 123 ------------------------------------------------------------------------

choice_move2impact_state_t::choice_move2impact_state_t(const std::shared_ptr<choice_move2impact_state_t>& self,
                                                       std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument)
    : has_context_t(payload_actor(argument), payload_input(argument)),
      base_choice_move2impact_state_t(self, std::move(context), argument, [this]() -> std::unique_ptr<reach_t> {
          Logic::action_input_t* const input = raw_action_input();
          // With no input or actor an empty reach is built, since the base throws on a null one;
          // on_start then finds no unit and goes back.
          if (!input || !input->actor()) return std::make_unique<reach_t>(Logic::move_action_area_t{}, grid_cell_t{});
          const Logic::summon_choice_t* valet = input->summon_choice();
          return std::make_unique<reach_t>(*input, input->skill(), valet ? valet->unit_key : 0);
      }) {}

void choice_move2impact_state_t::on_start(bool resumed, const Any::any_t& argument) {
    if (forward_result(*this, argument)) return;
    if (!acting_unit()) {
        back_cancelled(UI::param_input_device(argument));
        return;
    }
    base_choice_move2impact_state_t::on_start(resumed, argument);
    if (cursor()) {
        reach_t& here = reach();
        // The cells reachable from where the unit stands come first. If there are none, all impact
        // cells serve as starting points, including those that need a move.
        std::vector<grid_cell_t> start = here.area_at(here.origin).valid_cells;
        if (start.empty()) start = here.impact_cells;
        std::vector<UI::Cursor::group_t> groups;
        const Logic::activeinf_t* first = raw_action_input()->skill().record();
        // Groups are skipped for range_it, the range for which snap_target does no correction
        // either.
        if (!first || first->effect_range != Info::Range::range_it) {
            // Each representative stands for the start cells that map to it.
            const auto gather = [&here](const std::vector<grid_cell_t>& cells,
                                        std::map<grid_cell_t, std::vector<grid_cell_t>>& jump) {
                for (const grid_cell_t& cell : cells) {
                    const auto found = here.representatives.find(cell);
                    if (found != here.representatives.end()) jump[found->second].push_back(cell);
                }
            };
            // If cells A and B map to R and C maps to S, start becomes R and S, with groups R: A,
            // B and S: C. Should no start cell have a representative, all impact cells are tried;
            // if that fails too, the plain start cells are kept and no groups are passed.
            std::map<grid_cell_t, std::vector<grid_cell_t>> jump;
            gather(start, jump);
            if (jump.empty()) gather(here.impact_cells, jump);
            if (!jump.empty()) {
                start.clear();
                for (auto& [representative, cells] : jump) {
                    start.push_back(representative);
                    std::sort(cells.begin(), cells.end());
                    groups.push_back({representative, std::move(cells)});
                }
            }
        }
        hand_cursor(start, groups.empty() ? nullptr : &groups);
    }
    // Arms step, which notifies the cursor's cell again once the state is running.
    entered_ = true;
}

bool choice_move2impact_state_t::first_step(grid_cell_t cell, input_info::device device) {
    Logic::unit_t* const unit = acting_unit();
    const Logic::impact_plan_t* plan = reach().plan_of(cell);
    // Returning true lets on_decide set the target at once: either no move is planned, or the
    // planned one ends where the unit already stands.
    if (!unit || !plan || plan->destination == unit->cell()) return true;
    // A target that needs a move is refused for a unit that fails the check, before anything in
    // the input is changed.
    if (unit->check_usable() != 0) {
        request_sound(UI::sound_request_refused);
        return false;
    }
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    // Saves the whole selection before the input is reset below and rewritten as a move; read any
    // later, the skill, cost and caption could not be relied on. The summon choice is copied, so
    // the record has its own.
    auto captured = std::make_unique<Logic::captured_active_skill_t>();
    captured->actor = unit->shared_unit();
    captured->skill = input->skill();
    captured->cost = input->cost();
    captured->caption = input->caption();
    if (const Logic::summon_choice_t* valet = input->summon_choice())
        captured->summon = std::make_unique<Logic::summon_choice_t>(*valet);
    captured->cell = cell;
    // The field named state takes the facing planned for the destination; the choice after the
    // move uses it to turn the unit.
    captured->state = plan->facing;
    captured->cells = plan->cells;
    input->set_captured_skill(nullptr);
    const grid_cell_t destination = plan->destination;
    input->reset();
    input->set_move(destination, false);
    // The reopener now owns the captured record, and with it the target that was picked before the
    // move.
    set_current_reopener(make_reopener_from_capture(std::move(captured)));
    back_with_sound(device, UI::sound_request_decide);
    return false;
}

void choice_move2impact_state_t::cancel(input_info::device device) {
    clear_reopener();
    back_cancelled(device);
}

// --- event 124 ------------------------------------------------------------------------

_choice_moved2action_state_t::_choice_moved2action_state_t() : has_context_t(nullptr) {
    Logic::action_input_t* const input = raw_action_input();
    input_raw_ = input;
    if (!input || !input->captured_skill()) return;
    // The record is copied before the input is told to drop its own, so captured_raw_ points to
    // something this object owns. It stays null when the input brought no record, and later code
    // tests for that.
    captured_ = std::make_unique<Logic::captured_active_skill_t>(*input->captured_skill());
    captured_raw_ = captured_.get();
    // The record is the state's now; the input no longer holds it.
    input->set_captured_skill(nullptr);
}

_choice_moved2action_state_t::~_choice_moved2action_state_t() = default;

choice_moved2action_state_t::choice_moved2action_state_t(const std::shared_ptr<choice_moved2action_state_t>& self,
                                                         std::weak_ptr<UI::bridge_i> context,
                                                         const Any::any_t& argument)
    : has_context_t(payload_actor(argument), payload_input(argument)),
      _choice_moved2action_state_t(),
      base_choice_move2impact_state_t(self, std::move(context), argument,
                                      [held = static_cast<_choice_moved2action_state_t*>(this)] {
                                          return held->reach_after_move();
                                      }) {}

// Builds the reach anew from the input as it is after the move, then makes sure that the target
// chosen before the move can still be picked, even if the new reach leaves it out.
std::unique_ptr<Logic::impactable_with_move_and_effect_t> _choice_moved2action_state_t::reach_after_move() {
    using reach_t = Logic::impactable_with_move_and_effect_t;
    Logic::action_input_t* const input = input_raw_;
    if (!input || !input->actor()) return std::make_unique<reach_t>(Logic::move_action_area_t{}, grid_cell_t{});
    const Logic::summon_choice_t* valet = captured_raw_ ? captured_raw_->summon.get() : nullptr;
    auto reach = std::make_unique<reach_t>(*input, input->skill(), valet ? valet->unit_key : 0);
    if (captured_raw_) {
        const grid_cell_t cell = captured_raw_->cell;
        Logic::cell_list_t& impact = reach->impact_cells;
        // Inserting at the lower bound keeps the list sorted and free of duplicates, as
        // snap_target needs. With (1, 0) and (3, 0) present, (2, 0) goes in between; a cell
        // already there is left alone. It is also taken out of second_cells, so it is not listed
        // in both.
        const auto at = std::lower_bound(impact.begin(), impact.end(), cell);
        if (at == impact.end() || *at != cell) impact.insert(at, cell);
        Logic::cell_list_t& second = reach->second_cells;
        const auto other = std::lower_bound(second.begin(), second.end(), cell);
        if (other != second.end() && *other == cell) second.erase(other);
    }
    return reach;
}

void choice_moved2action_state_t::on_start(bool resumed, const Any::any_t& argument) {
    if (forward_result(*this, argument)) return;
    Logic::unit_t* const unit = acting_unit();
    if (!unit) {
        back_cancelled(UI::param_input_device(argument));
        return;
    }
    base_choice_move2impact_state_t::on_start(resumed, argument);
    // Turns the unit to the facing stored with the plan while leaving it on its present cell.
    // Without a view there is nothing to place, and the step is skipped.
    if (captured_raw_ && unit->view.lock()) {
        const grid_cell_t at = unit->cell();
        View::set_unit_place(unit->key(), at.x, at.z, captured_raw_->state);
    }
    // Starts on the target picked before the move, so the player only has to confirm it.
    if (cursor() && captured_raw_) hand_cursor({captured_raw_->cell});
}

// Leaves with undo_move instead of a plain cancel, after restoring the earlier selection in the
// input and in a new reopener. Without a captured record, the reopener carries only its mode.
void choice_moved2action_state_t::cancel(input_info::device device) {
    const std::shared_ptr<Logic::action_input_t> input = action_input();
    auto reopener = std::make_shared<reopener_t>();
    reopener->mode = reopener_t::mode_selection;
    if (captured_raw_) {
        if (input) input->set_captured_skill(captured_raw_);
        reopener->unit = captured_raw_->actor;
        reopener->selection = captured_raw_->skill;
        if (captured_raw_->summon) {
            // The summon choice is copied because the captured record belongs to this state, which
            // is about to close; valet has to point into something the reopener owns.
            reopener->owned_valet = std::make_unique<Logic::summon_choice_t>(*captured_raw_->summon);
            reopener->valet = reopener->owned_valet.get();
        }
        reopener->cost = captured_raw_->cost;
    }
    set_current_reopener(std::move(reopener));
    request_sound(UI::sound_request_cancel);
    go_back(Any::any_t(UI::result_pair_t(device, Any::any_t(player_response::undo_move))));
}

}  // namespace orvik::Battle
