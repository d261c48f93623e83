/*
 * Computes the damage, restore and condition tick rows of an active skill against a list of
 * targets. compute_damage and compute_restore replace each target by the unit covering it, swap
 * the two sides for a reverse row, and hand each pair to damage_one or restore_one. Those decide
 * the hit, work out the amount from the row's operands, passives and difficulty, and pass it to
 * the target's gauge. Forecasts run through the same code but skip the critical test, the notes
 * and the alert. Results gather in the work units and in the first action flag word, which records
 * that units changed.
 */
#include "battle/logic/damage_restore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/logic/active_computer.h"
#include "battle/logic/condition_triggers.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/gauge_changes.h"
#include "battle/logic/hit_tests.h"
#include "files/bt_config.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;
using active_efficacy = Info::Active::EFFICACY_ID;
using view_t = ActiveOutput::unit_t;

// Note kinds: a passive that showed itself, and one that changed an amount.
constexpr std::int32_t note_shown = 1;
constexpr std::int32_t note_bonus = 3;
constexpr std::int32_t note_none = 0;
// A passive's display flag.
constexpr std::uint32_t passive_shown = 0x01;
// A passive exempt from piercing: flag 0x20 of flags A of its condition.
constexpr std::uint8_t pierce_exempt = 0x20;
// The passive efficacies that the notes after a row name by their rows.
constexpr auto on_damage_dealt = static_cast<EFFICACY_ID>(15);
constexpr auto on_restore_given = static_cast<EFFICACY_ID>(16);
// The units changed flag of the row's first action flag word.
constexpr std::uint32_t units_changed = 0x1u;

bool damage_restore_shown(const passiveinf_t& passive) { return (passive.flags & passive_shown) != 0; }

// A passive whose second value names a condition takes part only while its
// unit holds that condition; 0 names none.
bool condition_held(Logic::unit_t& unit, const passiveinf_t& passive) {
    const double named = passive.value2;
    // The negated form also turns away not-a-number, and the range is tested first because casting
    // an out-of-range real is undefined.
    if (!(named >= std::numeric_limits<std::int32_t>::min() && named <= std::numeric_limits<std::int32_t>::max()))
        return false;
    const auto condition = static_cast<Info::CONDITION_ID>(named);
    return condition == 0 || unit.has_condition(condition);
}

// The integer part of an amount for a relocation mark, -1 for 0.
std::int32_t mark_of(double amount) {
    // damage_one reads a mark of 0 as no mark, so 0 is never returned: 37.9 gives 37, and 0.4
    // gives -1.
    const double whole = std::trunc(amount);
    if (whole == 0.0) return -1;
    if (!(whole < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(whole);
}

bool player_side(const Logic::unit_t& unit) { return unit.team() == 0; }

// Whether a damage row asks for a follow-up: a queued follow-up row, or a
// deferred follow-up mark on a unit that neither flies nor resists being
// moved.
bool wants_follow_up(const skill_set_t& rows, Logic::unit_t& target) {
    for (const activeinf_t& row : rows) {
        if (row.efficacy == active_efficacy::queued_follow_up) return true;
        // A target that blocks the deferred mark does not end the search, since a later row may
        // still hold a queued follow-up.
        if (row.efficacy == active_efficacy::deferred_follow_up && !target.has_efficacy(EFFICACY_ID::flies) &&
            !target.has_efficacy(EFFICACY_ID::resists_displacement))
            return true;
    }
    return false;
}

}  // namespace

random_t& restore_engine() {
    // One engine lives for the whole run and is handed out by reference, so each draw moves the
    // shared sequence on; a copy would repeat numbers.
    static random_t engine;
    return engine;
}

double randomised_restore(double a, double spread, random_t& engine) {
    // The offset is centred on 0.5 so that the caller's floor rounds instead of cutting. For 100
    // and a spread of 0.1 it runs from about -9.5 to 10.5, which floors to 90 to 110. Widening
    // both ends by one step keeps the interval from being empty when the spread is 0.
    const double s = std::fabs(spread) * a;
    const double low = std::nextafter(0.5 - s, -std::numeric_limits<double>::infinity());
    const double high = std::nextafter(0.5 + s, std::numeric_limits<double>::infinity());
    return a + engine.uniform(low, high);
}

// --- damage --------------------------------------------------------------------

bool active_computer_t::damage_one(const activeinf_t& row, ActiveWork::unit_t& a, ActiveWork::unit_t& t,
                                   std::int32_t row_step) {
    const bool executing = !forecast_active();
    // In amount rows the condition field is a packed description of the gauge, the source and
    // their flags, not a condition to look up.
    const amount_descriptor_t descriptor = amount_descriptor_t::of(row.condition);
    const std::uint32_t flags = row.modifier_flags;

    // A forecast keeps chance out: every target is hit.
    const std::int32_t hit = executing ? table_hit(*this, row, a, t, false) : view_t::hostile_hit;
    // The first row that decides a result keeps it; later rows do not replace it, apart from a
    // critical hit further down.
    if (t.result == view_t::undecided) t.result = hit;
    if (hit < 0) {
        // Negative results are misses. A nullified hit is not credited to the evasion passives.
        if (executing && hit != view_t::nullified) t.note_passives(EFFICACY_ID::evasion, note_shown);
        return false;
    }

    const amount_operands_t operands = evaluate_operands(row, t, a, t.unit_key);
    // With a base of 120, factors of 1.5 and 10 give 190.
    const double raw = operands.factor1 * operands.base + operands.factor2;

    double bonus = 0.0;
    if (!(flags & amount_flags::no_bonuses)) {
        if (executing && !(flags & amount_flags::no_critical)) {
            double c = 0.0;
            if (flags & amount_flags::own_critical)
                c = row.modifier[2] * 0.01;
            else if (row.flags & amount_row_flags::may_critical)
                c = btConfig::get_double(player_side(*a.unit) ? critical_rate_player_key : critical_rate_other_key,
                                         0.0) *
                    0.01;
            // Critical passives add to a chance that already exists; a row whose chance is 0 gains
            // none from them. They can also bring it down to 0, hence the second test.
            if (c > 0.0) {
                for (auto [it, end] = a.unit->efficacy_rows(EFFICACY_ID::critical_rate); it != end; ++it)
                    if (it->second != nullptr) c += it->second->value;
            }
            if (c > 0.0 && chance_test(chance_kind_t::critical, c, a.unit->team())) {
                bonus += btConfig::get_double(critical_bonus_key, 0.0) * 0.01;
                // Written without the undecided test, so a critical hit replaces an earlier
                // result.
                t.result = view_t::critical;
                a.note_passives(EFFICACY_ID::critical_rate, note_shown);
            }
        }
        for (auto [it, end] = a.unit->efficacy_rows(EFFICACY_ID::damage_bonus); it != end; ++it) {
            const passiveinf_t* passive = it->second;
            if (passive == nullptr || !passive_takes_part(*this, a, t, *passive) || !condition_held(*a.unit, *passive)) continue;
            // Bonuses are fractions that add up before they multiply: a critical bonus of 0.5 and
            // a passive of 0.25 give 1.75 times the raw amount.
            bonus += passive->value;
            if (executing && damage_restore_shown(*passive)) a.note(static_cast<std::uint32_t>(passive->owner), note_bonus);
        }
        // The same field that serves as the critical chance under own_critical is read here as a
        // percentage for piercing.
        const double pierce = row.modifier[2];
        const bool piercing = (flags & amount_flags::piercing) && pierce != 0.0;
        for (auto [it, end] = t.unit->efficacy_rows(EFFICACY_ID::damage_taken_bonus); it != end; ++it) {
            const passiveinf_t* passive = it->second;
            if (passive == nullptr || !passive_takes_part(*this, t, a, *passive) || !condition_held(*t.unit, *passive)) continue;
            double v = passive->value;
            if (piercing && !(Info::Passive::condition_t::of(*passive).flags_a & pierce_exempt)) {
                const double s = 1.0 + pierce * 0.01;
                // Piercing is applied just where it raises the damage. At -50, s is 0.5 and a
                // reduction of -0.4 shrinks to -0.2; at 50, a bonus of 0.2 grows to 0.3. The other
                // two combinations leave the value alone.
                if ((s >= 1.0 && v > 0.0) || (s < 1.0 && v < 0.0)) v *= s;
            }
            bonus += v;
            if (executing && damage_restore_shown(*passive)) t.note(static_cast<std::uint32_t>(passive->owner), note_bonus);
        }
    }

    float f = 1.0f;
    const Info::difficultyinf_t* difficulty = input->difficulty();
    // Difficulty scales damage to player-side targets, and not where the amount replaces the gauge
    // or the row merely counts as a hit.
    if (!(descriptor.gauge_flags & (amount_gauge_flags::hits_only | amount_gauge_flags::replaces)) &&
        player_side(*t.unit) && difficulty != nullptr && difficulty->damage_percent != 0.0f)
        f = 1.0f + difficulty->damage_percent * 0.01f;

    double amount = raw * (1.0 + bonus);
    // A raw 190 with a bonus of 0.25 is 237.5, and a factor of 1.5 makes it 356. A positive amount
    // deals at least 1, while bonuses of -1 or below bring it to 0.
    amount = amount > 0.0 ? std::max(1.0, std::floor(f * amount)) : 0.0;

    t.step = row_step;
    if (t.relocation) {
        // Marks are overwritten where one is already set; a 0 means there is none to fill in.
        if ((flags & amount_flags::collision_mark) && t.relocation->collision_mark != 0)
            t.relocation->collision_mark = mark_of(amount);
        if ((flags & amount_flags::fall_mark) && t.relocation->fall_mark != 0)
            t.relocation->fall_mark = mark_of(amount);
    }

    const bool defer_down = executing && (flags & amount_flags::follow_up) && wants_follow_up(*skill_rows, *t.unit);

    // For another gauge the amount still fills the marks above, but no gauge is changed.
    if (descriptor.gauge == gauge_descriptor::life || descriptor.gauge == gauge_descriptor::second) {
        const bool absolute = (descriptor.gauge_flags & amount_gauge_flags::replaces) != 0;
        float passed = static_cast<float>(amount);
        if (!absolute) {
            (void)t.unit->gauges();
            // Losses are passed as negative numbers. A hits_only row passes 0, so the hit is
            // registered without a loss.
            passed = (descriptor.gauge_flags & amount_gauge_flags::hits_only) ? 0.0f : -passed;
        }
        const std::int32_t gauge = descriptor.gauge == gauge_descriptor::life ? life_gauge : second_gauge_index;
        if (t.change_gauge(gauge, gauge_lower, skill_rows->record(), absolute, false, false, defer_down, passed))
            action_flags[0] |= units_changed;
    }

    // The alert itself tests that an enemy was struck by a player-side unit.
    if (executing) raise_attack_alert(a, t, alert_tag::damage);
    return true;
}

void active_computer_t::compute_damage(const activeinf_t& row, const work_list_t& targets, std::int32_t row_step) {
    ActiveWork::unit_t& a = row_user();
    const bool reverse = (row.flags & amount_row_flags::reverse) != 0;
    bool applied = false;
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr) continue;
        // Two targets covered by the same unit are both computed, so that unit can be struck
        // twice.
        ActiveWork::unit_t& t = cover_of(*target);
        // The |= always evaluates its right side; writing applied || damage_one(...) would skip
        // the remaining targets after the first hit.
        applied |= reverse ? damage_one(row, t, a, row_step) : damage_one(row, a, t, row_step);
    }
    if (!applied || forecast_active()) return;

    if (!reverse) {
        // The first shown sure-hit passive that took part is named once.
        for (auto [it, end] = a.unit->efficacy_rows(EFFICACY_ID::sure_hit); it != end; ++it) {
            const passiveinf_t* passive = it->second;
            if (passive == nullptr || !damage_restore_shown(*passive)) continue;
            // The passive may match either the listed target or the unit covering it, so both are
            // tried.
            const bool took_part = std::any_of(targets.begin(), targets.end(), [&](ActiveWork::unit_t* target) {
                return target != nullptr &&
                       (passive_takes_part(*this, a, *target, *passive) || passive_takes_part(*this, a, peek_cover(*target), *passive));
            });
            if (took_part) {
                a.note(static_cast<std::uint32_t>(passive->owner), note_bonus);
                break;
            }
        }
    }
    if (row.motion == 0) return;
    if (!reverse) {
        a.note_table_match(on_damage_dealt, row, note_none);
        return;
    }
    // In a reverse row the targets were the strikers, so the counter notes go to the affected
    // units' covers. A row_key other than 0 narrows this to one unit.
    for (const auto& [key, work] : works) {
        if (work == nullptr || !work->affected) continue;
        if (row_key != 0 && work->unit_key != row_key) continue;
        cover_of(*work).note_table_match(EFFICACY_ID::counter, row, note_bonus);
    }
}

// --- restore -------------------------------------------------------------------

bool active_computer_t::restore_one(const activeinf_t& row, ActiveWork::unit_t& a, ActiveWork::unit_t& t,
                                    std::int32_t row_step) {
    const bool executing = !forecast_active();
    const amount_descriptor_t descriptor = amount_descriptor_t::of(row.condition);
    const std::uint32_t flags = row.modifier_flags;
    // A plain restore skips the passive bonuses, the difficulty factor and the random spread.
    const bool plain = (descriptor.source_flags & plain_restore) != 0;

    std::int32_t hit = view_t::hit;
    if (executing) {
        // A restore by the losses dealt so far has nothing to give before
        // anything was hit.
        const std::int32_t fallback = descriptor.source == amount_source::losses_of_all && !any_hit(row.condition)
                                          ? view_t::missed
                                          : view_t::hit;
        // table_hit is not used here: simple_hit gets the cover test's outcome and the fallback
        // chosen above. A forecast skips this and keeps a hit.
        hit = simple_hit(row, a, t, true, cover_test(*this, t) == 1, fallback);
    }
    if (t.result == view_t::undecided) t.result = hit;
    if (hit < 0) return false;

    const amount_operands_t operands = evaluate_operands(row, t, a, t.unit_key);
    const double raw = operands.factor1 * operands.base + operands.factor2;

    double bonus = 0.0;
    double extra = 0.0;
    if (!plain && !(flags & amount_flags::no_bonuses)) {
        for (auto [it, end] = t.unit->efficacy_rows(EFFICACY_ID::restore_bonus); it != end; ++it) {
            const passiveinf_t* passive = it->second;
            // The bonuses come from the receiver, not the user, and a passive meant for another
            // gauge is passed over.
            if (passive == nullptr || static_cast<std::uint8_t>(passive->a) != descriptor.gauge) continue;
            if (!passive_takes_part(*this, t, a, *passive)) continue;
            bonus += passive->value;
            // Here value2 is a flat amount, whereas the damage passives use it to name a
            // condition, so condition_held must not be applied to these.
            extra += passive->value2;
            if (executing && damage_restore_shown(*passive)) t.note(static_cast<std::uint32_t>(passive->owner), note_bonus);
        }
    }

    float f = 1.0f;
    const Info::difficultyinf_t* difficulty = input->difficulty();
    if (!plain && !(descriptor.gauge_flags & (amount_gauge_flags::hits_only | amount_gauge_flags::replaces)) &&
        player_side(*t.unit) && (row.flags & amount_row_flags::difficulty_restores) && difficulty != nullptr) {
        if (descriptor.gauge == gauge_descriptor::life)
            f = 1.0f + difficulty->life_restore_percent * 0.01f;
        else if (descriptor.gauge == gauge_descriptor::second)
            f = 1.0f + difficulty->second_restore_percent * 0.01f;
    }

    // The flat part is not multiplied by the bonus, but the difficulty factor covers both: raw 80,
    // bonus 0.25 and extra 10 make 110, and a factor of 1.5 then gives 165.
    double amount = raw * (1.0 + bonus) + extra;
    // Written as a negation so that not-a-number also ends as 0.
    if (!(amount > 0.0)) {
        amount = 0.0;
    } else {
        double scaled = f * amount;
        // The spread is applied after the difficulty factor and so is proportional to the final
        // size. Without it the floor cuts the fraction: 10.9 restores 10.
        if ((flags & amount_flags::randomised) && !plain)
            scaled = randomised_restore(scaled, btConfig::get_double(restore_spread_key, 0.0), restore_engine());
        amount = std::max(1.0, std::floor(scaled));
    }

    t.step = row_step;
    const float passed = (descriptor.gauge_flags & amount_gauge_flags::hits_only) ? 0.0f : static_cast<float>(amount);
    // The low 16 bits carry the gauge part: 0x00030002 passes 0x0002. Unlike damage, there is no
    // filter for the life and second gauges here.
    const auto gauge_descriptor = static_cast<std::uint16_t>(static_cast<std::uint32_t>(row.condition) & 0xFFFF);
    if (t.change_gauge_by(gauge_descriptor, gauge_raise, skill_rows->record(), false, passed))
        action_flags[0] |= units_changed;
    // True means the target was hit, even if its gauge did not change; the notes depend on this.
    return true;
}

void active_computer_t::compute_restore(const activeinf_t& row, const work_list_t& targets, std::int32_t row_step) {
    ActiveWork::unit_t& a = row_user();
    const bool reverse = (row.flags & amount_row_flags::reverse) != 0;
    bool applied = false;
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr) continue;
        ActiveWork::unit_t& t = cover_of(*target);
        applied |= reverse ? restore_one(row, t, a, row_step) : restore_one(row, a, t, row_step);
    }
    // Unlike damage, a reverse restore leaves no notes.
    if (!applied || forecast_active() || row.motion == 0 || reverse) return;
    a.note_table_match(EFFICACY_ID::follow_up, row, note_bonus);
    a.note_table_match(on_restore_given, row, note_none);
    a.note_table_match(EFFICACY_ID::follow_up_on_condition, row, note_bonus);
    a.note_table_match(EFFICACY_ID::on_leaving_field, row, note_bonus);
}

// --- condition tick ----------------------------------------------------------------

void active_computer_t::compute_condition_tick(const activeinf_t& row, const work_list_t& targets,
                                               std::int32_t row_step) {
    ActiveWork::unit_t& a = row_user();
    for (ActiveWork::unit_t* target : targets) {
        if (target == nullptr) continue;
        // Conditions tick on the target itself; no cover steps in. The hit test below also runs in
        // a forecast, and a miss leaves the result undecided.
        ActiveWork::unit_t& t = *target;
        if (table_hit(*this, row, a, t, false) < 0) continue;
        Logic::unit_t& u = *t.unit;
        // Life below 1 counts as down, even at 0.5. The state has to be read before the tick,
        // which can change life.
        const bool alive_was = u.life() >= 1.0f;
        std::vector<Info::CONDITION_ID> held;
        if (!u.tick_conditions(row.condition != 0, held)) continue;
        // Kept from the first tick of the action, so a second tick row does not replace the
        // earlier list.
        if (!t.conditions_before) t.conditions_before = std::make_unique<std::vector<Info::CONDITION_ID>>(held);
        t.step = row_step;
        // The flag is raised when the tick carries life across 1 in either direction, not for a
        // plain loss.
        if ((u.life() >= 1.0f) != alive_was) action_flags[0] |= units_changed;
        if (t.result == view_t::undecided) t.result = view_t::hit;
    }
}

}  // namespace orvik::Logic
