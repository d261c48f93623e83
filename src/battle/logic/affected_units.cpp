/*
 * Collects the working records a skill row reaches and settles who takes an effect in another's
 * place. units_of_row answers from its table of lists when it can; otherwise it takes the cells
 * from effect_cells, asks single_cell_targets who is there, turns the units into records through
 * work_of and pairs covered units with link_cover. Later steps follow those pairs through
 * peek_cover, cover_of and covered_record. The lists hold plain pointers while works owns the
 * records, so a record must stay in works as long as a list naming it is used.
 */
#include "battle/logic/affected_units.h"

#include <algorithm>
#include <cmath>

#include "battle/logic/active_computer.h"
#include "battle/logic/target_areas.h"
#include "battle/logic/unit_registry.h"
#include "battle/logic/world.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;
using Info::Terrain::terraininf_t;

bool valid(cell_t cell) { return cell.x != Info::Terrain::invalid_cell.x; }

// Distances compared by the cover search: from whole cells.
double cell_distance(cell_t a, cell_t b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dz = static_cast<double>(a.z) - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Distances compared by the order of a row's units: from the aimed cell's
// corner, in 32-bit reals.
float aim_distance(cell_t cell, cell_t aim) {
    // The half cell shifts the order toward lower x and z: with the aim at (5, 5), the cells (5,
    // 5) and (4, 5) both give about 0.71, while (6, 5) gives about 1.58.
    const float dx = static_cast<float>(cell.x - aim.x) + 0.5f;
    const float dz = static_cast<float>(cell.z - aim.z) + 0.5f;
    return std::sqrt(dx * dx + dz * dz);
}

const terraininf_t* terrain_or_battle(const terraininf_t* given) {
    if (given != nullptr) return given;
    if (world_t* system = current_world()) return &system->terrain();
    return nullptr;
}

}  // namespace

// The acting unit's key gets the existing acting_work, so effects on the actor land in the same
// record the computer uses for it. works_version rises for a new key, not when an empty entry is
// filled.
ActiveWork::unit_t* active_computer_t::work_of(Logic::unit_t& unit) {
    const gameid::UNIT_ID key = unit.key();
    auto [entry, added] = works.try_emplace(key);
    if (!added && entry->second) return entry->second.get();
    if (added) ++works_version;
    if (key == acting->unit_key)
        entry->second = acting_work;
    else
        entry->second = std::make_shared<ActiveWork::unit_t>(*this, unit.shared_unit(), nullptr, false);
    return entry->second.get();
}

const Info::Range::cell_list_t& active_computer_t::effect_cells(const activeinf_t& row, const terraininf_t* terrain) {
    const auto known = area_cells.find(row.effect_range);
    if (known != area_cells.end()) return known->second;

    Logic::unit_t& actor = *acting->unit;
    const cell_t from = actor.cell();
    const std::int32_t direction =
        valid(target) && valid(from) && target != from ? direction_towards(from, target) : actor.facing();
    Info::Range::shape_t shape = Info::Range::shape_of(row.effect_range, direction);
    const std::int32_t extension = range_extension(actor);
    const terraininf_t* field = terrain_or_battle(terrain);
    const std::int32_t width = field != nullptr ? field->width : 0;
    const std::int32_t height = field != nullptr ? field->height : 0;
    if ((row.cost_flags & Info::Active::cost_flags::extend_effect_range) != 0 && extension != 0)
        shape = Info::Range::extend_shape(shape, extension, direction, Info::Range::grid_extent_t(width, height));

    Info::Range::cell_list_t cells;
    if (valid(target)) Info::Range::append_cells(shape, cells, target);
    // An invalid target or a missing field (taken as 0 by 0) leaves an empty list, which is kept
    // like a full one. With width 10, x from 0 to 9 stays.
    std::erase_if(cells, [width, height](const cell_t& c) { return c.x < 0 || c.z < 0 || c.x >= width || c.z >= height; });
    return area_cells.emplace(row.effect_range, std::move(cells)).first->second;
}

std::shared_ptr<work_list_t> active_computer_t::units_of_row(const activeinf_t& row, bool allow_self,
                                                             gameid::UNIT_ID key, bool allow_cover,
                                                             const terraininf_t* terrain) {
    const std::uint8_t units_byte = row.target[0];
    // Bit 0 alone among the low five bits means the actor itself: 0x01 qualifies, 0x03 does not
    // and goes through the area.
    const bool self = allow_self && (units_byte & 0x01) != 0 && (units_byte & 0x1E) == 0;
    // The selector bytes are packed low byte first, so 0x12 and 0x01 make 0x0112. allow_cover is
    // not part of the key: a list already known is returned without a cover search.
    const effect_key_t effect_key{key, static_cast<std::uint16_t>(row.target[2] | (row.target[3] << 8)),
                                  row.effect_range, static_cast<std::uint8_t>(self ? 1 : 0)};
    if (const auto known = effect_units.find(effect_key); known != effect_units.end()) return known->second;
    auto list = std::make_shared<work_list_t>();
    // Stored before it is filled. The table shares this list, so the early return for a named unit
    // also leaves a finished entry, empty when that unit is not found.
    effect_units.emplace(effect_key, list);

    if (key != 0) {
        ActiveWork::unit_t* work = nullptr;
        if (key == acting->unit_key) {
            work = acting;
        } else if (const auto found = works.find(key); found != works.end() && found->second) {
            work = found->second.get();
        } else if (auto unit = find_unit_shared(key)) {
            // A record for a named unit does not count as a change of works.
            auto made = std::make_shared<ActiveWork::unit_t>(*this, unit, nullptr, false);
            work = made.get();
            works[key] = std::move(made);
        }
        if (work != nullptr) list->push_back(work);
        return list;
    }

    Logic::unit_t& actor = *acting->unit;
    Info::Range::cell_list_t own_cell;
    if (self) own_cell.push_back(actor.cell());
    const Info::Range::cell_list_t& cells = self ? own_cell : effect_cells(row, terrain);
    list->reserve(cells.size() + (row.effect_range == Info::Range::range_it ? 0 : 16));
    const summon_choice_t* summon = input->summon_choice();
    const gameid::UNIT_ID summon_key =
        row.efficacy == Info::Active::EFFICACY_ID::summon && summon != nullptr ? summon->unit_key : 0;
    const target_condition_t selector{row.target[2], row.target[3]};
    const terraininf_t* field = terrain_or_battle(terrain);

    for (const cell_t& cell : cells) {
        const hit_result_t hits = single_cell_targets(actor, cell, selector, summon_key, field);
        for (Logic::unit_t& unit : hits.units) {
            ActiveWork::unit_t* work = work_of(unit);
            list->push_back(work);
            // The covered unit's own record stays in the list and its cover is reached through the
            // link. A link made for an earlier row is kept.
            if (!allow_cover || work->cover_link || !unit.has_efficacy(EFFICACY_ID::covered_by_link)) continue;

            std::vector<std::shared_ptr<Logic::unit_t>> candidates;
            for (const auto& weak : unit.linked_units)
                if (auto linked = weak.lock(); linked && find_unit(linked->key()) == linked.get())
                    candidates.push_back(std::move(linked));
            // The protected unit is measured from where it stood before the action, the candidates
            // from where they stand now.
            const cell_t home = work->cell_before;
            std::sort(candidates.begin(), candidates.end(), [home](const auto& a, const auto& b) {
                return cell_distance(a->cell(), home) < cell_distance(b->cell(), home);
            });
            for (const auto& candidate : candidates) {
                if (candidate.get() == &unit || candidate->team() != unit.team()) continue;
                // A missing entry reads as 0, which is unexamined. A marked candidate is passed
                // over for other units too, so it covers at most one while the marks last.
                std::int32_t& mark = cover_marks[candidate->key()];
                if (mark != cover_mark::unexamined) continue;
                if (candidate->down_state() != 0 || candidate->has_efficacy(EFFICACY_ID::cannot_move)) {
                    mark = cover_mark::cannot_cover;
                    continue;
                }
                if (link_cover(*work_of(*candidate), *work)) {
                    cover_marks[candidate->key()] = cover_mark::covering;
                    break;
                }
            }
        }
    }

    // Sorting by address brings duplicates together for unique, as a unit returned for several
    // cells was added once per cell. The second sort sets the final order; equal distances have no
    // promised order.
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
    const cell_t aim = target;
    std::sort(list->begin(), list->end(), [aim](const ActiveWork::unit_t* a, const ActiveWork::unit_t* b) {
        return aim_distance(a->unit->cell(), aim) < aim_distance(b->unit->cell(), aim);
    });
    return list;
}

// Both records must already be owned by a shared pointer, as shared_from_this needs one. The links
// are weak both ways, so the pair does not keep itself alive. False leaves both records untouched.
bool active_computer_t::link_cover(ActiveWork::unit_t& cover, ActiveWork::unit_t& protected_work) {
    if (protected_work.cover_link) return false;
    auto self = std::dynamic_pointer_cast<ActiveWork::unit_t>(cover.ActiveOutput::unit_t::shared_from_this());
    protected_work.cover_link = std::make_unique<std::weak_ptr<ActiveWork::unit_t>>(self);
    cover.covers = std::dynamic_pointer_cast<ActiveWork::unit_t>(protected_work.ActiveOutput::unit_t::shared_from_this());
    return true;
}

ActiveWork::unit_t& active_computer_t::peek_cover(ActiveWork::unit_t& work) {
    if (work.cover_link)
        if (auto cover = work.cover_link->lock()) return *cover;
    return work;
}

// Unlike peek_cover this leaves a trace: covered_by gets the cover's key, which phase_a turns into
// the result evaded. For mere reading, peek_cover is the one to call.
ActiveWork::unit_t& active_computer_t::cover_of(ActiveWork::unit_t& work) {
    ActiveWork::unit_t& cover = peek_cover(work);
    if (&cover != &work) work.covered_by = cover.unit_key;
    return cover;
}

ActiveWork::unit_t& active_computer_t::covered_record(ActiveWork::unit_t& work) {
    if (auto covered = work.covers.lock()) return *covered;
    return work;
}

}  // namespace orvik::Logic
