/*
 * Runs the map cursor for screens that point at grid cells. on_start makes the cursor with this
 * state as its receiver; the cursor's notices then come in through on_cursor, which looks up the
 * unit or field object on the cell, publishes it and shows valet markers. Separately, the attached
 * input node drives unit cycling: cycle_direction reads the devices, a ring of cells gives the
 * target, and jump_to moves the cursor. The active flag gates lookups, publishing and input, so
 * after on_stop they answer with nothing. The free helpers hold the rules for picking and ordering
 * units.
 */
#include "battle/command/grid_input.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "battle/command/action_lists.h"
#include "battle/command/command_hooks.h"
#include "battle/command/player_phase.h"
#include "battle/command/screen_helpers.h"
#include "battle/command/step_input_node.h"
#include "battle/hud/cursor_input.h"
#include "battle/logic/under.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/system.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "ui/observables.h"
#include "ui/sound_effect.h"

namespace orvik::Battle {

namespace {

// The Tab key, and the pad buttons of unit cycling (counted from 0).
constexpr std::uint8_t tab_key = 0x09;
constexpr int cycle_pad_button = 3;
constexpr int reverse_pad_button = 2;
// Mouse buttons 4 and 5 (counted from 0).
constexpr int previous_mouse_button = 3;
constexpr int next_mouse_button = 4;

// The highlighted record of a field object, and that of nothing.
constexpr auto hot_kind_nothing_here = static_cast<UI::HOT_KIND>(3);
constexpr auto hot_kind_field_object = static_cast<UI::HOT_KIND>(4);

// A repeat timer fires on the step of the press and at each repeat: it is
// then negative until the next step.
bool trigger_fired(double timer) { return timer < 0.0; }

// The terrain rank of the pick rule: land lowest, water highest.
std::int32_t terrain_rank(Info::Terrain::TERRAIN_ID kind) {
    if (kind == Info::Terrain::terrain_land) return 0;
    if (kind == Info::Terrain::terrain_water) return 2;
    return 1;
}

// Negative charges count as 0, so units with -5 and 0 are equal here.
double turn_value(const Logic::unit_t& unit) { return unit.charge < 0.0 ? 0.0 : unit.charge; }

// Whether the candidate beats the best so far; nullopt when the rule has
// no say.
std::optional<bool> by_rule(const Logic::unit_t& candidate, const Logic::unit_t& best, const pick_rule_t& rule,
                            const Logic::unit_t* context, const Info::Terrain::terraininf_t* terrain) {
    // When both bits of a mask are set, the one tested here decides: 0x60 acts like 0x40. Units
    // with equal down states fall through to the next test.
    if ((rule.first & 0x60) != 0 && candidate.down_state() != best.down_state()) {
        const bool lower = candidate.down_state() < best.down_state();
        return (rule.first & 0x40) != 0 ? lower : !lower;
    }
    // Needs a context unit. Two units of its team, or two of other teams, are not told apart here,
    // even if those other teams differ.
    if ((rule.first & 0x06) != 0 && context) {
        const bool candidate_own = candidate.team() == context->team();
        const bool best_own = best.team() == context->team();
        if (candidate_own != best_own) return (rule.first & 0x04) != 0 ? candidate_own : !candidate_own;
    }
    // With 0x20 a unit on water (2) beats one on land (0); with only 0x10 the land unit wins.
    // Without terrain the test is skipped.
    if ((rule.second & 0x30) != 0 && terrain) {
        const std::int32_t c = terrain_rank(terrain->cell_at(candidate.cell()));
        const std::int32_t b = terrain_rank(terrain->cell_at(best.cell()));
        if (c != b) return (rule.second & 0x20) != 0 ? c > b : c < b;
    }
    return std::nullopt;
}

std::optional<bool> by_order(const Logic::unit_t& candidate, const Logic::unit_t& best) {
    if (candidate.team() != best.team()) return candidate.team() < best.team();
    if (candidate.down_state() != best.down_state()) return candidate.down_state() < best.down_state();
    return std::nullopt;
}

}  // namespace

// --- free helpers ----------------------------------------------------------------------------

Logic::unit_t* pick_unit(const std::vector<Logic::unit_t*>& units, const pick_rule_t* rule,
                         const Logic::unit_t* context, const Info::Terrain::terraininf_t* terrain) {
    // One pass that keeps the best so far. Null entries are skipped, and an empty list gives null.
    Logic::unit_t* best = nullptr;
    for (Logic::unit_t* candidate : units) {
        if (!candidate) continue;
        if (!best) {
            best = candidate;
            continue;
        }
        std::optional<bool> wins = rule ? by_rule(*candidate, *best, *rule, context, terrain) : by_order(*candidate, *best);
        // Charge decides only when the rule or the order has no say. The comparison is strict, so
        // of two equal units the earlier in the list stays.
        if (!wins) wins = turn_value(*candidate) > turn_value(*best);
        if (*wins) best = candidate;
    }
    return best;
}

// Sorting needs a strict order. The keys are compared as signed numbers, and the address comes
// last so that two distinct units never compare equal; std::less orders unrelated pointers
// reliably.
bool compare_target_units(const Logic::unit_t* a, const Logic::unit_t* b) {
    // The turn order's tie-breaks: the team (players first), then the side.
    if (a->team() != b->team()) return a->team() < b->team();
    if (a->side() != b->side()) return a->side() < b->side();
    if (a->race() != b->race()) return a->race() < b->race();
    if (a->key() != b->key()) return static_cast<std::int32_t>(a->key()) < static_cast<std::int32_t>(b->key());
    return std::less<const Logic::unit_t*>{}(a, b);
}

// Units that share a cell give that cell more than once; make_cycle_ring removes the repeats.
std::vector<grid_cell_t> all_unit_cells_in_map_order() {
    std::vector<Logic::unit_t*> units = Logic::all_units();
    std::sort(units.begin(), units.end(), compare_target_units);
    std::vector<grid_cell_t> cells;
    cells.reserve(units.size());
    for (const Logic::unit_t* unit : units) cells.push_back(unit->cell());
    return cells;
}

// Cells A, B, A, C become the order A, B, C, with next links A to B, B to C and C to A, and
// previous links the other way. A single cell links to itself. With no cells the loop never runs,
// so the modulo never sees a zero size.
cycle_ring_t make_cycle_ring(const std::vector<grid_cell_t>& cells) {
    std::vector<grid_cell_t> order;
    order.reserve(cells.size());
    for (const grid_cell_t& cell : cells)
        if (std::find(order.begin(), order.end(), cell) == order.end()) order.push_back(cell);
    cycle_ring_t ring;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const grid_cell_t& after = order[(i + 1) % order.size()];
        ring.next[order[i]] = after;
        ring.previous[after] = order[i];
    }
    return ring;
}

std::optional<grid_cell_t> cycle_target(const cycle_ring_t& ring, grid_cell_t from, bool forward) {
    const std::map<grid_cell_t, grid_cell_t>& links = forward ? ring.next : ring.previous;
    // Both maps hold the same cells as keys, so a cell on the ring has a link in either direction.
    if (const auto it = links.find(from); it != links.end()) return it->second;
    std::optional<grid_cell_t> nearest;
    double nearest_distance = std::numeric_limits<double>::infinity();
    for (const auto& [cell, linked] : links) {
        const double dx = static_cast<double>(cell.x) - from.x;
        const double dz = static_cast<double>(cell.z) - from.z;
        const double distance = std::hypot(dx, dz);
        // From (5, 5) with ring cells (4, 5) and (9, 5), the distances are 1 and 4, so (4, 5) is
        // the target. The strict comparison over the sorted map keeps the first of equally near
        // cells.
        if (distance < nearest_distance) {
            nearest_distance = distance;
            nearest = cell;
        }
    }
    return nearest;
}

std::int32_t cycle_direction(const CDIApplication& in) {
    using namespace UI::Cursor;
    // The first source that fires decides alone: mouse buttons, then Tab, then the pad, so inputs
    // in the same step never add up or cancel out.
    if (mouse_pressed(in, next_mouse_button)) return 1;
    if (mouse_pressed(in, previous_mouse_button)) return -1;
    if (trigger_fired(in.key_timers[tab_key])) return shift_held(in) ? -1 : 1;
    if (trigger_fired(in.pad_timers[cycle_pad_button])) return pad_held(in, reverse_pad_button) ? -1 : 1;
    return 0;
}

// --- the per-step input ------------------------------------------------------------------------

class base_grid_input_state_t::input_node_t final
    : public step_input_node_t<base_grid_input_state_t, &base_grid_input_state_t::input> {
public:
    using step_input_node_t::step_input_node_t;
};

// --- the state ---------------------------------------------------------------------------------

base_grid_input_state_t::base_grid_input_state_t(const std::shared_ptr<base_grid_input_state_t>& self,
                                                 std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& argument,
                                                 Logic::unit_t* context_unit, const pick_rule_t* rule)
    : UI::base_ui_state_t(self, std::move(bridge), argument), self_(self), grid_unit_(context_unit), rule_(rule) {
    // Read once here. Without a running battle the terrain stays null, and the cell lookups then
    // answer null.
    if (system_t* const battle = current_system()) terrain_ = &battle->terrain();
}

base_grid_input_state_t::~base_grid_input_state_t() {
    // Covers a state destroyed while its input node is still attached, which would otherwise go on
    // naming this state.
    if (input_node_) input_node_->detach();
}

std::shared_ptr<UI::Cursor::notice_i> base_grid_input_state_t::receiver() {
    const std::shared_ptr<base_grid_input_state_t> self = self_.lock();
    if (!self) return nullptr;
    // Shares ownership with the state but points at its receiver base, so whoever holds the
    // receiver keeps the whole state alive.
    return std::shared_ptr<UI::Cursor::notice_i>(self, static_cast<UI::Cursor::notice_i*>(this));
}

void base_grid_input_state_t::on_start(bool resumed, const Any::any_t& argument) {
    UI::base_ui_state_t::on_start(resumed, argument);
    // Set before the cursor is made, so a notice that arrives during its making is already
    // handled.
    active_ = true;
    if (UI::observables_t* const values = observables(); values && values->is_enabled())
        values->publish(UI::hot_inf_t());
    // A pause keeps the subscription, so a resumed state finds it here and does not ask for a
    // second one.
    if (!highlight_subscription_) highlight_subscription_ = CommandHooks->highlight_subscription();
    activity_token_ = bridge().hold_token();
    if (!cursor_) cursor_ = UI::Cursor::make_context(receiver());
    // Units may have moved or gone since the last entry; the ring is built again at the next
    // cycling step.
    ring_.reset();
    attach_step_input(input_node_, input_priority, self_);
}

void base_grid_input_state_t::on_stop(bool paused) {
    // Notices the cursor still sends while it goes are answered with nothing.
    active_ = false;
    display_nodes_.clear();
    // The state gives up its cursor on a pause as well as on exit; on_start makes a new one when
    // the state resumes.
    cursor_.reset();
    activity_token_.reset();
    if (input_node_) input_node_->detach();
    if (!paused) highlight_subscription_.reset();
    UI::base_ui_state_t::on_stop(paused);
}

Logic::unit_t* base_grid_input_state_t::unit_at(grid_cell_t cell) {
    // Checks the field before asking for units, so a cell off the field is never looked up.
    if (!active_ || !terrain_ || !terrain_->contains(cell)) return nullptr;
    return pick_unit(Logic::units_at(cell), rule_, grid_unit_, terrain_);
}

std::shared_ptr<Logic::under_t> base_grid_input_state_t::field_object_at(grid_cell_t cell) {
    if (!active_ || !terrain_ || !terrain_->contains(cell)) return nullptr;
    std::vector<std::shared_ptr<Logic::under_t>> objects = Logic::objects_at(cell);
    // Every field object here is typed (a marker under a unit or a ley
    // line), so the first one registered on the cell answers.
    return objects.empty() ? nullptr : std::move(objects.front());
}

void base_grid_input_state_t::jump_to(grid_cell_t cell) { (void)move_cursor_to(cell); }

bool base_grid_input_state_t::move_cursor_to(grid_cell_t cell) {
    if (!cursor_ || !cursor_->shared) return false;
    // The cursor refers weakly to its battle. A battle that is gone, or is no longer the current
    // one, makes the move fail instead of moving a cursor in the wrong battle.
    const std::shared_ptr<system_t> owner = cursor_->shared->system.lock();
    if (!owner || owner.get() != current_system()) return false;
    return UI::Cursor::move_to(*cursor_, cell, input_info::device::none, false);
}

void base_grid_input_state_t::publish_unit(const Logic::unit_t& unit) {
    if (UI::observables_t* const values = observables(); values && values->is_enabled())
        UI::publish_hot_char_id(*values, static_cast<UI::CHAR_ID>(unit.key()));
}

void base_grid_input_state_t::on_cursor(const grid_cell_t& cell, input_info::device, handles_t& handles) {
    on_cursor_notice(cell, handles);
}

void base_grid_input_state_t::on_cursor_notice(grid_cell_t cell, handles_t&) {
    cursor_cell_ = cell;
    // Markers of the previous cell go before the active check, so a late notice leaves none
    // behind.
    display_nodes_.clear();
    if (!active_) return;
    UI::observables_t* const values = observables();
    // Disabled observables stop the publishing only; the valet markers below are shown all the
    // same.
    const bool publish = values && values->is_enabled();
    const Info::Terrain::TERRAIN_ID kind = terrain_ ? terrain_->cell_at(cell) : Info::Terrain::terrain_none;
    if (publish) values->set_value(terrain_observable_key, kind);

    if (Logic::unit_t* const unit = unit_at(cell)) {
        publish_unit(*unit);
        // A valet under the cursor gets its own marker. A human unit instead gets one for each
        // valet whose master key is its key.
        if ((unit->flags() & Logic::unit_flags::human) == 0) {
            if (dynamic_cast<Logic::valet_t*>(unit)) display_nodes_.push_back(PreviewDisplays->valet_marker(unit->key()));
        } else {
            for (Logic::valet_t* valet : Logic::list_valet_units())
                if (valet->master_key == unit->key())
                    display_nodes_.push_back(PreviewDisplays->valet_marker(valet->key()));
        }
        // A unit hides a field object on the same cell, so only one highlight record is published.
        return;
    }
    if (const std::shared_ptr<Logic::under_t> object = field_object_at(cell)) {
        if (!publish) return;
        UI::hot_inf_t record(hot_kind_field_object);
        record.fields[UI::hot_char] = Any::any_t(static_cast<UI::CHAR_ID>(object->key()));
        record.fields[UI::hot_race] = Any::any_t(static_cast<gameid::RACE_ID>(object->kind()));
        values->publish(record);
        return;
    }
    if (publish) values->publish(UI::hot_inf_t(hot_kind_nothing_here));
}

void base_grid_input_state_t::input(const inputter::state_t& state) {
    if (!active_) return;
    cycle_units(state);
}

void base_grid_input_state_t::cycle_units(const inputter::state_t& state) {
    if (!state.input_accepted) return;
    const std::int32_t direction = cycle_direction(DIApplication);
    if (direction == 0) return;
    // Built on the first cycling step and reused for later ones, so units that move in between are
    // not seen until the ring is dropped.
    if (!ring_) ring_ = make_cycle_ring(cycle_cells());
    const std::optional<grid_cell_t> target = cycle_target(*ring_, cursor_cell_, direction > 0);
    // With no cells to visit, the input stays free for other nodes and no sound plays.
    if (!target) return;
    jump_to(*target);
    state.input_accepted = false;
    request_sound(UI::sound_request_decide);
}

void base_grid_input_state_t::add_first_overlay(handles_t& handles) {
    // The request captures nothing from this state, so it can run without the state being alive.
    handles.push_back(traffic_regulation_t::request([](traffic_regulation_t::nodes_t& nodes) {
        nodes.push_back(PreviewDisplays->terrain_overlay(terrain_overlay_alpha));
    }));
}

void base_grid_input_state_t::add_second_overlay(handles_t& handles) {
    std::vector<walk_areas_t> parts;
    // The enemies' areas are gathered first and united, so they are shown as one area and not one
    // per enemy.
    for (Logic::enemy_t* enemy : Logic::list_enemy_units()) parts.push_back(walk_areas_of(*enemy));
    nodes_t nodes;
    const std::shared_ptr<const void> token = show_walk_areas(unite_walk_areas(parts), std::nullopt, nodes);
    // The handles take pointers to non-const void, so the const is cast away; the token is only
    // held here.
    handles.push_back(std::const_pointer_cast<void>(token));
}

bool base_grid_input_state_t::ignores_pad_decisions() const {
    if (!cursor_ || !cursor_->shared) return false;
    const auto& keys = cursor_->shared->overlay_keys;
    // Of the overlay keys only entries 1 and 3 count; the others leave pad decisions working.
    return keys[1] != 0 || keys[3] != 0;
}

}  // namespace orvik::Battle
