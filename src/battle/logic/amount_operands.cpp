/*
 * Works out the base, factors and additions that an effect row feeds into a gauge change.
 * evaluate_operands runs in two stages: the modifier flags pick one of three ways to fill the
 * factors, then the source kind supplies the base unless the first stage has set it. The loss
 * sources and current gauges read the state left by effects already applied, so the result depends
 * on when it is called. Random factors advance a generator that outlives the action.
 */
#include "battle/logic/amount_operands.h"

#include <algorithm>
#include <cmath>

#include "battle/logic/active_computer.h"
#include "battle/logic/reimyaku.h"
#include "data/terrain_surface.h"
#include "olib/rounding.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;
using view_t = ActiveOutput::unit_t;

// The note kind of a passive that changed an amount.
constexpr std::int32_t note_bonus = 3;
// The boss-class bit of a unit's second side-flags byte.
constexpr std::uint8_t boss_class = 0x02;
// Integers of a double are exact below 2^53.
constexpr double exact_integers = 9007199254740992.0;

// The record whose unit the source flags name.
ActiveWork::unit_t& source_record(std::uint8_t flags, ActiveWork::unit_t& target, ActiveWork::unit_t& acting) {
    if (flags & amount_source_flags::target) return target;
    if (flags & amount_source_flags::acting) return acting;
    return target;
}

// Gauge g (0 life, 1 second gauge) of the record's unit: its maximum, its
// value before the action or its current value, by the source flags.
double gauge_value(ActiveWork::unit_t& record, std::int32_t g, std::uint8_t flags) {
    Logic::unit_t& u = *record.unit;
    const auto index = static_cast<std::size_t>(g);
    if (flags & amount_source_flags::maximum) return u.status()[index];
    if (flags & amount_source_flags::before) return record.gauge_before[index];
    return g == 0 ? u.life() : u.second_gauge();
}

// A whole number between round-half-even of both bounds, both included.
double draw_whole(double a, double b) {
    // The bounds may come in either order: 5.5 and 2.5 round to 6 and 2, the span is 5, and steps
    // 0 to 4 give 2 to 6.
    const double low = std::min(Battle::round_half_even_double(a), Battle::round_half_even_double(b));
    const double high = std::max(Battle::round_half_even_double(a), Battle::round_half_even_double(b));
    // Negated so that a bound that is not a number fails here too; evaluate_operands turns the
    // result into 0.
    if (!(std::fabs(low) < exact_integers && std::fabs(high) < exact_integers)) return std::nan("");
    if (low == high) return low;
    const double span = high - low + 1.0;
    const double step = std::floor(operand_engine().uniform(0.0, span));
    // The cap covers a draw that reaches the span itself, which would give high + 1.
    return low + std::min(step, span - 1.0);
}

// The fall in height steps from the unit's cell before the action to its
// landing cell, halves to even.
double fall_steps(const ActiveWork::unit_t& record, cell_t landing) {
    // Positive when the landing is lower, negative when it is higher; 2.5 steps count as 2.
    const float from = Info::Terrain::cell_center_world(record.cell_before, 0.0f).y;
    const float to = Info::Terrain::cell_center_world(landing, 0.0f).y;
    return Battle::round_half_even((from - to) / Info::Terrain::height_step);
}

}  // namespace

// Whether the owner's passive takes part against the other unit.
bool passive_takes_part(active_computer_t& computer, ActiveWork::unit_t& owner, ActiveWork::unit_t& other,
                        const passiveinf_t& passive) {
    passive_context_t context;
    context.opposing = other.unit;
    context.own = owner.unit;
    return passive_applies(*computer.skill_rows, *owner.unit, context, Info::Passive::condition_t::of(passive), false,
                           &computer.input->terrain());
}

// Bit 0 of the side flags is tested first, so a unit that also has enemy flags is still class 1.
// evaluate_operands compares the result with a ley line's state.
std::int32_t ley_class_of(const unit_t& unit) {
    if (unit.side_flags() & 0x01) return 1;
    if (unit.enemy_flags() != 0) return 2;
    return 0;
}

// Draws share one sequence, so adding or dropping a draw shifts the values of those after it.
random_t& operand_engine() {
    static random_t engine;
    return engine;
}

// Sources other than losses_of_all give false at once. The affected mark is read from the unit's
// own record, the result from its cover's.
bool active_computer_t::any_hit(std::int32_t descriptor) {
    if (amount_descriptor_t::of(descriptor).source != amount_source::losses_of_all) return false;
    for (const auto& [key, work] : works) {
        if (work == nullptr || !work->affected) continue;
        if (peek_cover(*work).result > 0) return true;
    }
    return false;
}

amount_operands_t active_computer_t::evaluate_operands(const activeinf_t& row, ActiveWork::unit_t& target,
                                                       ActiveWork::unit_t& acting_record,
                                                       gameid::UNIT_ID given_key) {
    amount_operands_t out;
    // For example, 0x06010001 reads as gauge life, no gauge flags, source life and source flags
    // 0x06: the acting unit's life before the action.
    const amount_descriptor_t descriptor = amount_descriptor_t::of(row.condition);
    const std::uint32_t flags = row.modifier_flags;
    const double r0 = row.modifier[0], r1 = row.modifier[1], r2 = row.modifier[2], r3 = row.modifier[3],
                 r4 = row.modifier[4];
    ActiveWork::unit_t& source = source_record(descriptor.source_flags, target, acting_record);
    Logic::unit_t& u = *source.unit;

    // This flag outranks drawn and by_class. The target's cell before the action decides, so a
    // move during the action does not change factor1.
    if (flags & operand_flags::ley_lines) {
        const std::int32_t c = ley_class_of(*target.unit);
        const auto lines = reimyaku_at(target.cell_before);
        const bool held = std::any_of(lines.begin(), lines.end(), [c](const reimyaku_t* line) {
            return line != nullptr && line->state() == c;
        });
        out.factor1 = held ? r3 : r4;
        const bool boss = (u.enemy_flags() & boss_class) != 0;
        if (descriptor.source == amount_source::ley_count) {
            // With r0 = 10, r2 = 2 and strength 5, a unit that is no boss gives 20. A base set
            // here makes the source switch below be skipped.
            out.base = (boss ? r1 : r0) + r2 * ley_lines_of_class(c).strength;
            Logic::unit_t& actor = *acting_record.unit;
            for (auto [it, end] = actor.efficacy_rows(EFFICACY_ID::restore_bonus); it != end; ++it) {
                const passiveinf_t* passive = it->second;
                if (passive == nullptr) continue;
                if (static_cast<std::uint8_t>(passive->a) != descriptor.gauge) continue;
                if (!passive_takes_part(*this, acting_record, target, *passive)) continue;
                out.base += passive->value;
                if (passive->flags & 0x01) acting_record.note(static_cast<std::uint32_t>(passive->owner), note_bonus);
            }
            out.factor2 = 0.0;
        } else {
            out.factor2 = boss ? r1 : r0;
        }
    } else if (!(flags & (operand_flags::drawn | operand_flags::by_class))) {
        out.factor1 = r0;
        out.factor2 = r1;
        if (flags & operand_flags::addition1) out.addition1 += r2;
        if (flags & operand_flags::addition2) out.addition2 += r2;
    } else {
        // The slot not chosen stays 0, and the addition flags have no effect in this branch. When
        // drawn and by_class are both set, drawn wins.
        double v = 0.0;
        if (flags & operand_flags::drawn) {
            if ((flags & operand_flags::second_slot) && descriptor.gauge == 2)
                v = draw_whole(r1, r0);
            else
                v = operand_engine().uniform(r0, r1);
        } else {
            v = row.modifier[std::clamp(acting_record.unit->side_index(), 0, 2)];
        }
        if (std::isnan(v)) v = 0.0;
        (flags & operand_flags::second_slot ? out.factor2 : out.factor1) = v;
    }

    if (!std::isnan(out.base)) return out;

    switch (descriptor.source) {
        case amount_source::status_3:
        case amount_source::status_4:
            out.base = u.status()[descriptor.source == amount_source::status_3 ? 2 : 3];
            break;
        case amount_source::ley_count:
            out.base = ley_lines_of_class(ley_class_of(u)).count;
            break;
        case amount_source::losses_of_all:
        case amount_source::losses_of_unit: {
            const std::size_t g = descriptor.gauge == 2 ? 1 : 0;
            double sum = 0.0;
            for (const auto& [key, work] : works) {
                if (work == nullptr || !work->affected) continue;
                ActiveWork::unit_t& record = peek_cover(*work);
                // A covered unit's losses are read from its cover, so given_key is matched against
                // the cover's key.
                if (descriptor.source == amount_source::losses_of_unit && record.unit_key != given_key) continue;
                Logic::unit_t& w = *record.unit;
                const double maximum = w.status()[g];
                const double now = g == 0 ? w.life() : w.second_gauge();
                const double before = record.gauge_before[g];
                // Clamping keeps overkill out: with maximum 100, before 30 and now -20, the loss
                // is 30. A gain counts as negative, so 30 to 50 gives -20.
                sum += std::min(std::max(before, 0.0), maximum) - std::min(std::max(now, 0.0), maximum);
            }
            out.base = sum;
            break;
        }
        case amount_source::second_cost:
            out.base = input->cost().gauge;
            break;
        case amount_source::fall_height:
        case amount_source::fixed_height: {
            // Set first so that a flier or a short fall ends with 0 instead of the undecided mark.
            out.base = 0.0;
            if (u.has_efficacy(EFFICACY_ID::flies)) break;
            const cell_t landing = source.landing_cell ? *source.landing_cell : u.cell();
            // A fixed height comes in units of two steps: r4 = 3 gives 6.
            const double h = descriptor.source == amount_source::fall_height ? fall_steps(source, landing)
                                                                               : std::trunc(r4 + 0.5) * 2.0;
            const std::size_t w = input->terrain().cell_at(landing) == Info::Terrain::terrain_water ? 1 : 0;
            const double b = u.movement()[2 + w];
            // The movement entry is the height that costs nothing, with a separate one for water.
            // A fall of 7 with 2 free gives 2.5, cut to 2, so the base is twice the life value
            // chosen by the source flags.
            const double d = std::trunc((h - b) / 2.0);
            if (d > 0.0) out.base = d * gauge_value(source, 0, descriptor.source_flags);
            break;
        }
        default:
            // Life, the second gauge, and any other kind as life.
            out.base = gauge_value(source, descriptor.source == amount_source::second_gauge ? 1 : 0,
                                   descriptor.source_flags);
            break;
    }
    return out;
}

}  // namespace orvik::Logic
