/*
 * Fills the records that carry a skill's result from the battle units to the presentation. Making
 * a working record copies a unit's identity, cell, facing and gauges into its view, then writes
 * the adjusted gauges and facing back, so unit and record start out equal. The output keeps its
 * per-unit maps by view address and drops the presentation's links when it is destroyed.
 */
#include "battle/logic/active_output.h"

#include <algorithm>

#include "battle/logic/active_computer.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/world.h"
#include "data/unit.h"

namespace orvik::Logic {

namespace {

// A gauge as the record keeps it: below 1.0 counts as 0, never above the
// maximum.
float gauge_at_start(float value, float maximum) {
    // The negated test also sends NaN to 0. With a maximum of 100, 0.6 gives 0, 1.0 stays 1.0 and
    // 120 gives 100.
    if (!(value >= 1.0f)) return 0.0f;
    return std::min(value, maximum);
}

bool is_current_unit(const Logic::unit_t& unit) {
    world_t* system = current_world();
    if (system == nullptr) return false;
    const auto acting = system->acting_unit();
    return acting.get() == &unit;
}

shared_wstring_t name_of(Logic::unit_t& unit) {
    if (auto* player = dynamic_cast<player_t*>(&unit)) return player->persistent().name();
    if (auto* enemy = dynamic_cast<enemy_t*>(&unit)) return enemy->data().name();
    return {};
}

}  // namespace

// A missing kind yields the shared empty list instead of a new entry, so asking for a kind never
// changes what empty() reports.
const std::vector<std::int32_t>& number_map_t::values(std::int32_t kind) const {
    static const std::vector<std::int32_t> none;
    const auto it = entries_.find(kind);
    return it == entries_.end() ? none : it->second;
}

void ActiveOutput::unit_t::attach_view(const std::shared_ptr<void>& view) {
    view_link = view;
    view_link_weak = view;
}

void ActiveOutput::unit_t::reset_view_link() {
    view_link.reset();
    view_link_weak.reset();
}

active_output_t::active_output_t(const std::shared_ptr<active_output_t>& self, action_input_t& input)
    : user_key(input.actor_id()),
      skills(input.skill()),
      target(input.target()),
      target_units(input.target_units()),
      power(input.rate()),
      user_efficacy48(input.use_rate) {
    set_weak_this(self);
}

// The raw view pointers are still valid here: the working records belong to the computer's first
// base, which is destroyed after this one.
active_output_t::~active_output_t() { reset_presentation(); }

void active_output_t::reset_presentation() {
    presentation_link.reset();
    if (user != nullptr) user->reset_view_link();
    for (ActiveOutput::unit_t* view : units)
        if (view != nullptr) view->reset_view_link();
}

bool active_output_t::commit() {
    if (committed) return false;
    committed = 1;
    return true;
}

// The list is made even when no ley line lies on the cell, so a non-null list does not prove a
// claim. Side 0 gets code 1 and side 1 gets code 2.
void active_output_t::claim_ley_lines(std::int32_t side, cell_t cell) {
    if (side != 0 && side != 1) return;
    auto& list = claimed[static_cast<std::size_t>(side)];
    if (!list) {
        list = std::make_unique<ley_claims_t>();
        list->side_code = side + 1;
    }
    for (reimyaku_t* ley_line : reimyaku_at(cell))
        if (ley_line != nullptr) (void)list->claim(*ley_line);
}

// Adding records for other views leaves a returned pointer valid, since the map never moves its
// elements.
hit_record_t* active_output_t::hit_record(const ActiveOutput::unit_t& view, bool make) {
    if (make) return &hit_records[&view];
    const auto it = hit_records.find(&view);
    return it == hit_records.end() ? nullptr : &it->second;
}

namespace ActiveWork {

unit_t::unit_t(active_computer_t& owner, const std::shared_ptr<Logic::unit_t>& battle_unit, const cell_t* target_cell,
               bool turn)
    : unit_pack_t(battle_unit), output(&owner) {
    Logic::unit_t& u = *battle_unit;
    unit_key = u.key();
    origin_key = u.key();
    name = name_of(u);
    race_key = u.race();
    side_flags = u.side_flags();
    down_before = u.down_state();
    down_after = u.down_state();
    cell_before = u.cell();
    cell_after = u.cell();
    std::int32_t facing = u.facing();
    if (target_cell != nullptr && target_cell->x != Info::Terrain::invalid_cell.x && turn && u.down_state() == 0) {
        const std::int32_t toward = direction_towards(u.cell(), *target_cell);
        if (toward >= 0) facing = toward;
    }
    // Both fields take the turned facing, so turning towards the target does not count as a change
    // made by the skill.
    facing_before = facing;
    facing_after = facing;
    timing = u.charge;
    timing_copy = u.charge;
    is_current = is_current_unit(u) ? 1 : 0;
    const auto& status = u.status();
    // The maxima must be stored before the gauges, which are clamped to them on the next line.
    maximum_before = {status[0], status[1]};
    gauge_before = {gauge_at_start(u.life(), maximum_before[0]), gauge_at_start(u.second_gauge(), maximum_before[1])};
    // The unit's stored gauges follow the record from here on.
    u.set_life(gauge_before[0]);
    u.set_second_gauge(gauge_before[1]);
    u.set_position(u.cell(), facing_before);
}

unit_t::~unit_t() = default;

// -1 means no override; 0 is a real override and hides the unit's own state.
std::int32_t unit_t::down_state() const { return down_kind != -1 ? down_kind : unit->down_state(); }

}  // namespace ActiveWork

std::size_t pre_active_computer_t::key_hash_t::operator()(std::uint32_t key) const noexcept {
    std::uint32_t hash = 2166136261u;
    for (int i = 0; i < 4; ++i) {
        // Shifting picks the bytes by value, so the hash does not depend on the machine's byte
        // order: 0x01020304 feeds in 4, 3, 2, 1.
        hash ^= (key >> (8 * i)) & 0xFFu;
        hash *= 16777619u;
    }
    return hash;
}

pre_active_computer_t::pre_active_computer_t() : works(8) { works.max_load_factor(1.0f); }

}  // namespace orvik::Logic
