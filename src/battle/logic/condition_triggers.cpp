#include "battle/logic/condition_triggers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "battle/logic/active_computer.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/gauge_changes.h"
#include "battle/logic/grid_walks.h"
#include "battle/logic/hit_tests.h"
#include "battle/logic/time_stop_view.h"
#include "battle/logic/unit.h"
#include "battle/logic/world.h"
#include "olib/log_stream.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;
using view_t = ActiveOutput::unit_t;
namespace row_flags = Info::Active::flags;

// The row's effect flags of an instant defeat without a condition.
constexpr std::uint32_t defeat_sets_life = 0x04;
constexpr std::uint32_t defeat_sets_aftermath = 0x01;
constexpr std::uint32_t defeat_aftermath_gone = 0x08;
// The bit of the first action flag word that tells the dispatch that some
// unit's alive state changed.
constexpr std::uint32_t units_changed = 0x01;
// The passive efficacies the notes of a condition row match against.
constexpr auto applied_on_self = static_cast<EFFICACY_ID>(17);
constexpr auto cured_on_self = static_cast<EFFICACY_ID>(18);
constexpr auto applied_by_reverse = EFFICACY_ID::counter;    // 34
constexpr auto applied_follow_up = EFFICACY_ID::follow_up;  // 33
// Note kinds.
constexpr std::int32_t note_plain = 0;
constexpr std::int32_t note_failure = active_output_t::note_failure_passives;

bool shown(const passiveinf_t& passive) { return (passive.flags & 0x01) != 0; }

bool lists_condition(const passiveinf_t& passive, Info::CONDITION_ID id) {
    return passive.a == id || passive.b == id || passive.c == id || passive.d == id;
}

bool alive(Logic::unit_t& unit) { return unit.life() >= 1.0f; }

// A gauge as a whole number: truncated, then limited to 0..maximum.
std::int32_t whole_clamped(float value, std::int32_t maximum) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(
        std::clamp(std::trunc(static_cast<double>(value)), 0.0, static_cast<double>(std::max(maximum, 0))));
}

std::int32_t whole(float value) {
    if (std::isnan(value)) return 0;
    constexpr double limit = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(static_cast<double>(value)), -limit, limit));
}

template <typename F>
void each_passive(Logic::unit_t& unit, EFFICACY_ID efficacy, F&& f) {
    for (auto [it, end] = unit.efficacy_rows(efficacy); it != end; ++it)
        if (it->second != nullptr) f(*it->second);
}

// A unit that has fallen under a forecast is only noted: its life stays at
// 1.0 and its key goes to the scope's set of defeated units.
float forecast_floor(const Logic::unit_t& unit, float life) {
    if (life >= 1.0f) return life;
    if (const auto scope = current_forecast()) {
        scope->defeated_units.insert(unit.key());
        return 1.0f;
    }
    return life;
}

// Keeps only the live entries of a list of linked units.
void drop_expired(std::vector<std::weak_ptr<Logic::unit_t>>& list) {
    std::erase_if(list, [](const std::weak_ptr<Logic::unit_t>& entry) { return entry.expired(); });
}

// Refused items are told once per receiving unit and item.
void report_refused(gameid::UNIT_ID unit, gameid::ITEM_ID item) {
    static std::set<std::pair<gameid::UNIT_ID, gameid::ITEM_ID>> told;
    if (!told.emplace(unit, item).second) return;
    DebugPrintf("Item refused: unit %08x does not accept item %08x; it stays with its owner.",
                static_cast<std::uint32_t>(unit), static_cast<std::uint32_t>(item));
}

}  // namespace

// --- the attack alert -------------------------------------------------------------

void raise_attack_alert(const ActiveWork::unit_t& acting, const ActiveWork::unit_t& target, const char* tag) {
    // A forecast rouses nobody: the preview leaves the enemies' flags alone.
    if (forecast_active()) return;
    if (target.enemy == nullptr || acting.unit == nullptr || acting.unit->side_flags() == 0) return;
    target.enemy->alert(true, true, tag);
}

// --- the time stop's objects ------------------------------------------------------

void active_computer_t::start_time_stop(const std::shared_ptr<condition_holder_t>& holder,
                                        const ActiveWork::unit_t& caster) {
    holder->kept.push_back(TimeStopView->field_inversion());
    std::shared_ptr<void> node = TimeStopView->inverted_units(caster.unit_key);
    if (world_t* world = current_world()) world->add_lock(node);
    holder->kept.push_back(std::move(node));

    input->named_objects[shared_wstring_t(time_stop_name)] = holder;
}

// --- items ---------------------------------------------------------------------------

bool active_computer_t::hand_over_item(ActiveWork::unit_t& from, ActiveWork::unit_t& to) {
    // A forecast moves no items: the preview restores gauges and places,
    // not what units carry.
    if (forecast_active()) return false;
    const held_item_draw_t draw = from.unit->draw_held_item();
    if (draw.item == 0) return false;
    if (!to.unit->give_held_item(draw.item)) {
        from.unit->return_held_item(draw);
        report_refused(to.unit_key, draw.item);
        return false;
    }
    if (!rewards) rewards = std::make_unique<active_rewards_t>();
    // From a unit without side flags, an item its drop gave goes to the
    // flagged map and one it held to the plain map.
    item_tally_t& tally = from.unit->side_flags() != 0                         ? rewards->taken_players
                          : draw.source == held_item_draw_t::source_t::drop ? rewards->taken_flagged
                                                                              : rewards->taken_plain;
    ++tally[draw.item][from.unit_key];
    return true;
}

bool active_computer_t::take_spoils(ActiveWork::unit_t& work) {
    if (acting == nullptr || acting->unit->side_flags() == 0 || acting->down_state() != 0) return false;
    if (work.unit->enemy_flags() == 0 || work.down_state() != 2 || work.down_before != 0) return false;
    bool taken = false;
    // Each draw takes one item; an empty draw or a refusal ends it.
    while (hand_over_item(work, *acting)) taken = true;
    return taken;
}

// --- instant defeat ----------------------------------------------------------------------

void active_computer_t::compute_defeat(const activeinf_t& row, const work_list_t& targets, std::int32_t step) {
    ActiveWork::unit_t& a = row_user();
    const Info::CONDITION_ID id = row.condition;
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr) continue;
        ActiveWork::unit_t& t = *target;
        Logic::unit_t& u = *t.unit;
        const std::int32_t hit = table_hit(*this, row, a, t, false);
        if (t.result == view_t::undecided) t.result = hit;
        const bool alive_before = alive(u);

        if (hit <= 0) {
            // The passives that kept the condition off explain the miss.
            if (id != 0 && Info::find_conditioninf(id) != nullptr) {
                each_passive(u, EFFICACY_ID::condition_affinity, [&](const passiveinf_t& passive) {
                    if (shown(passive) && lists_condition(passive, id))
                        t.note(static_cast<std::uint32_t>(passive.owner), note_failure);
                });
            }
            continue;
        }
        t.step = step;

        if (id == 0) {
            if (row.effect_flags & defeat_sets_life) {
                u.set_life(forecast_floor(u, 0.0f));
                t.down_kind = (u.side_flags() & unit_flags::human) ? 1 : 2;
            }
            if (row.effect_flags & defeat_sets_aftermath) t.aftermath = (row.effect_flags & defeat_aftermath_gone) ? -1 : 2;
        } else {
            const activeinf_t* first = skill_rows->record();
            if (first != nullptr && (first->cost_flags & Info::Active::cost_flags::one_hit_each))
                ++hit_record(t.view(), true)->hit_counts[life_gauge];
            // Just below 0 whatever the life was: the largest float below
            // floor(maximum) + 1 taken from the life.
            const float maximum = u.status()[0];
            const float cut = std::nextafter(std::floor(maximum) + 1.0f, -std::numeric_limits<float>::infinity());
            float life = std::min(u.life(), maximum) - cut;
            if (alive_before) {
                each_passive(u, EFFICACY_ID::endurance, [&](const passiveinf_t& passive) {
                    if (passive_holds(u, t, passive, false)) life = 1.0f;
                });
            }
            life = forecast_floor(u, life);
            u.set_life(life);
            const std::int32_t whole_maximum = whole(maximum);
            life_records[&t.view()] = {whole_clamped(life, whole_maximum), whole_maximum};
            raise_attack_alert(a, t, alert_tag::defeat);
        }
        if (alive(u) != alive_before) action_flags[0] |= units_changed;
    }
}

// --- conditions ----------------------------------------------------------------------------

bool active_computer_t::condition_one(const activeinf_t& row, ActiveWork::unit_t& from, ActiveWork::unit_t& onto,
                                      std::int32_t step) {
    const Info::CONDITION_ID id = row.condition;
    const Info::conditioninf_t* record = Info::find_conditioninf(id);
    Logic::unit_t& u = *onto.unit;
    const std::int32_t hit = table_hit(*this, row, from, onto, false);
    if (onto.result == view_t::undecided) onto.result = hit;

    if (hit <= 0) {
        if (record == nullptr) return false;
        // The passives that kept the condition off explain the miss.
        each_passive(u, EFFICACY_ID::condition_rate_factor, [&](const passiveinf_t& passive) {
            if (shown(passive) && passive_covers_condition(from, onto, id, record, passive, true))
                onto.note(static_cast<std::uint32_t>(passive.owner), note_failure);
        });
        for (const EFFICACY_ID efficacy : {EFFICACY_ID::condition_affinity_add, EFFICACY_ID::condition_affinity}) {
            each_passive(u, efficacy, [&](const passiveinf_t& passive) {
                if (shown(passive) && lists_condition(passive, id) && passive.value > 0.0)
                    onto.note(static_cast<std::uint32_t>(passive.owner), note_failure);
            });
        }
        return false;
    }

    // A condition that needs a companion takes only while some other unit
    // of the action already holds it.
    if (record != nullptr && (record->flags & condition_flags::needs_companion)) {
        bool companion = false;
        for (const auto& [key, work] : works) {
            if (work && work->unit != &u && work->unit->has_condition(id)) {
                companion = true;
                break;
            }
        }
        if (!companion) return false;
    }

    onto.step = step;
    if (record == nullptr) return false;
    const bool time_stop = (record->flags & condition_flags::time_stop) != 0;
    const bool wants_holder = time_stop || id == pair_link_condition ||
                              (id == group_link_condition && !input->linked_units.empty());
    const bool alive_before = alive(u);
    std::shared_ptr<condition_holder_t> holder;
    if (!onto.add_condition(record, wants_holder ? &holder : nullptr)) return false;
    if (alive(u) != alive_before) action_flags[0] |= units_changed;
    // The acting unit and the target as the action names them, whichever
    // of them took the condition.
    ActiveWork::unit_t& actor = row_user();
    ActiveWork::unit_t& target = &onto == &actor ? from : onto;
    if (row.flags & row_flags::hostile) raise_attack_alert(actor, target, alert_tag::condition);

    if (holder) {
        // A forecast gives the condition but shows and holds nothing of it.
        if (time_stop && !forecast_active()) start_time_stop(holder, actor);
        if (id == pair_link_condition) {
            drop_expired(holder->list_a);
            holder->list_a.push_back(actor.shared);
            holder->list_a.push_back(target.shared);
        }
        if (id == group_link_condition && !input->linked_units.empty()) {
            drop_expired(holder->list_b);
            for (const auto& linked : input->linked_units) holder->list_b.push_back(linked);
        }
    }
    return true;
}

void active_computer_t::compute_condition(const activeinf_t& row, const work_list_t& targets, std::int32_t step) {
    ActiveWork::unit_t& a = row_user();
    const bool reverse = (row.flags & row_flags::reverse) != 0;
    bool applied = false;
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr) continue;
        ActiveWork::unit_t& t = cover_of(*target);
        if (reverse ? condition_one(row, t, a, step) : condition_one(row, a, t, step)) applied = true;
    }
    if (!applied) return;
    a.note_passives(EFFICACY_ID::condition_rate_add, note_failure);
    if (row.motion == 0) return;
    if (!reverse) {
        a.note_table_match(applied_follow_up, row, note_failure);
        a.note_table_match(applied_on_self, row, note_plain);
        return;
    }
    for (const auto& [key, work] : works)
        if (work && work->affected) cover_of(*work).note_table_match(applied_by_reverse, row, note_failure);
}

// --- cure -------------------------------------------------------------------------------------

void active_computer_t::compute_cure(const activeinf_t& row, const work_list_t& targets, std::int32_t step) {
    ActiveWork::unit_t& a = row_user();
    const bool reverse = (row.flags & row_flags::reverse) != 0;
    bool removed = false;
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr) continue;
        ActiveWork::unit_t& covered = cover_of(*target);
        ActiveWork::unit_t& from = reverse ? covered : a;
        ActiveWork::unit_t& onto = reverse ? a : covered;
        Logic::unit_t& u = *onto.unit;
        const std::int32_t hit = table_hit(*this, row, from, onto, false);
        if (onto.result == view_t::undecided) onto.result = hit;
        if (hit <= 0) continue;

        onto.step = step;
        const bool marked_before = u.has_efficacy(EFFICACY_ID::movement_best);
        onto.snapshot();
        const bool alive_before = alive(u);
        if (onto.remove_condition(row.condition) == 0) continue;
        removed = true;
        if (alive(u) != alive_before) action_flags[0] |= units_changed;

        // A unit that lost its home marker's passive goes back to the
        // marked cell when it stands where the marker would not stay.
        if (marked_before && !u.has_efficacy(EFFICACY_ID::movement_best) && u.home_marker &&
            !marker_accepts(*u.home_marker, u.cell())) {
            const cell_t left = u.cell();
            u.set_position(u.home_marker->cell, u.facing());
            if (!onto.restore) onto.restore = std::make_shared<restore_locate_data_t>();
            onto.restore->cell = left;
            onto.restore->value = 0;
        }
    }
    if (removed && row.motion != 0 && !reverse) a.note_table_match(cured_on_self, row, note_plain);
}

// --- steal ---------------------------------------------------------------------------------------

void active_computer_t::compute_steal(const activeinf_t& row, const work_list_t& targets, std::int32_t step) {
    ActiveWork::unit_t& a = row_user();
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr) continue;
        ActiveWork::unit_t& t = *target;
        const std::int32_t hit = table_hit(*this, row, a, t, false);
        if (hit <= 0) {
            if (t.result == view_t::undecided) t.result = hit;
            continue;
        }
        if (!hand_over_item(t, a)) continue;
        t.step = step;
        const bool hostile = (row.flags & row_flags::hostile) != 0;
        if (hostile && (t.result == view_t::undecided || t.result == view_t::hit))
            t.result = view_t::hostile_hit;
        else if (t.result == view_t::undecided)
            t.result = view_t::hit;
        if (hostile) raise_attack_alert(a, t, alert_tag::steal);
    }
}

}  // namespace orvik::Logic
