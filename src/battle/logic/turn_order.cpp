#include "battle/logic/turn_order.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "files/bt_config.h"
#include "olib/log_stream.h"

namespace orvik::Logic {

namespace {

constexpr std::int32_t config_other_step = 64;
constexpr std::int32_t config_plain_step = 65;
constexpr double default_step = 1.0;

// Log lines of the turn order. Its checks have no line of the unit's
// source of their own: 0.
constexpr const char* source_path = "battle\\btLgcUnit";
constexpr int line_own_check = 0;

// Each bad value is logged once while it stays what it is.
void report_bad_step(std::int32_t key, double value) {
    struct reported_t {
        bool any = false;
        double value = 0.0;
    };
    static reported_t reported[2];
    reported_t& last = reported[key == config_other_step ? 1 : 0];
    if (last.any && std::memcmp(&last.value, &value, sizeof value) == 0) return;
    last = {true, value};
    const std::string text = "Charge step " + std::to_string(key) + " is not a positive number (" +
                             std::to_string(value) + "); 1.0 is used.";
    LOG::write_line(source_path, line_own_check, LOG::level_t::warning, text);
}

}  // namespace

double charge_step(bool other) {
    const std::int32_t key = other ? config_other_step : config_plain_step;
    const btConfig::entry_t& entry = btConfig::find(0, key);
    double step = default_step;
    switch (entry.type) {
        case btConfig::entry_t::signed_int: step = static_cast<double>(entry.i); break;
        case btConfig::entry_t::unsigned_int: step = static_cast<double>(entry.u); break;
        case btConfig::entry_t::real: step = entry.d; break;
        default: return default_step;
    }
    if (!(step > 0.0) || !std::isfinite(step)) {
        report_bad_step(key, step);
        return default_step;
    }
    return step;
}

bool takes_turns(const unit_t& unit) {
    return unit.container() != nullptr && unit.down_state() != 2;
}

void advance_charge(unit_t& unit, double step) {
    if (!takes_turns(unit)) return;
    const double speed = unit.speed();
    double charge = unit.charge + ((speed - 100.0) * 0.25 + 100.0) * step;
    // Whole 64ths only, so that equal speeds stay exactly equal.
    if (std::isfinite(charge)) charge = std::floor(charge * 64.0) * 0.015625;
    unit.charge = charge;
}

namespace {

// 100.0 off as a turn takes it.
double after_turn(double charge) {
    const double next = charge - charge_to_act;
    // Kept on purpose: a charge too large to lose 100.0 still moves.
    if (!(next < charge)) return std::nextafter(charge, 0.0);
    return next;
}

}  // namespace

void take_turn(unit_t& unit) { unit.charge = after_turn(unit.charge); }

std::vector<turn_entry_t> predict_turn_order(const std::vector<unit_t*>& units, std::int32_t count, unit_t* previous,
                                             std::int32_t round) {
    std::vector<double> saved;
    saved.reserve(units.size());
    for (unit_t* u : units) saved.push_back(u->charge);
    // The unit that has just acted may stand outside the list.
    const double previous_charge = previous ? previous->charge : 0.0;
    unit_t* const previous_unit = previous;

    std::vector<turn_entry_t> result;
    if (count > 0) result.reserve(static_cast<std::size_t>(count) * 120 / 100);
    std::int64_t wanted = count;
    std::int32_t idle_rounds = 0;
    const double step = charge_step(false);

    // One step of the prediction: the unit's turn when it is ready, else a
    // round for everyone. False when the unit does not take part.
    const auto step_on = [&](unit_t& unit) {
        if (!takes_turns(unit)) return false;
        if (unit.charge >= charge_to_act) {
            unit.charge = after_turn(unit.charge);
            result.push_back({turn_entry_t::unit_turn, &unit, 0});
            idle_rounds = 0;
            return true;
        }
        for (unit_t* u : units) advance_charge(*u, step);
        round = round == INT32_MAX ? round : round + 1;
        result.push_back({turn_entry_t::round_start, nullptr, round});
        ++wanted;
        ++idle_rounds;
        return true;
    };

    while (static_cast<std::int64_t>(result.size()) < wanted) {
        bool going = false;
        if (previous) {
            previous->charge += charge_to_act;
            going = step_on(*previous);
            previous = nullptr;
        } else {
            const auto next = pick_next_actor(units.begin(), units.end());
            if (next == units.end()) break;
            going = step_on(**next);
        }
        if (!going) break;
        if (idle_rounds >= prediction_round_limit) {
            result.resize(result.size() - static_cast<std::size_t>(idle_rounds));
            LOG::write_line(source_path, line_own_check, LOG::level_t::warning,
                            std::string_view("No unit becomes ready in the turn order; the prediction ends."));
            break;
        }
    }

    if (previous_unit) previous_unit->charge = previous_charge;
    for (std::size_t i = 0; i < units.size(); ++i) units[i]->charge = saved[i];
    return result;
}

}  // namespace orvik::Logic
