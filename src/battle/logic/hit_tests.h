// The common frame of the effect computation: which computation each
// efficacy of an active row gets and how it decides each target's hit,
// the chance tests with their streak records, and the forecast scope under
// which the same code predicts instead of acting.
//
// A target's hit result is the `result` of its output view: 0 until the
// first row that decides it, which fixes what is shown; a later row still
// uses its own decision for its own effect. The rules themselves, with
// their caches for one action, are members of active_computer_t
// (lookup_hit, store_hit, sure_hit, nullify, simple_hit, evasion_hit,
// condition_hit_chance, passive_covers_condition, predict_hit) and are
// defined in hit_tests.cpp.
//
// Main thread only: the streak tables, their generators and the forecast
// stack are process-wide and never reset between battles.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

#include "battle/logic/active_computer.h"
#include "battle/logic/dispatch.h"
#include "olib/chance_streak.h"

namespace orvik::Logic {

// Log lines of the effect computation name this source.
inline constexpr const char* compute_source_path = "battle\\btLgcCompute";
inline constexpr int line_no_condition_info = 1502;
inline constexpr const char* no_condition_info = "no condition info. #";
inline constexpr int line_unknown_efficacy = 1480;

// --- forecast scopes ---------------------------------------------------------

// Makes a scope that skips the given efficacies, pushes it on the forecast
// stack and hands back the only owning reference: the scope is live, and
// the resolution forecasts, while the caller keeps it.
[[nodiscard]] std::shared_ptr<forecast_scope_t> open_forecast_scope(
    std::unordered_set<Info::Active::EFFICACY_ID> skipped = {});

// --- the efficacy table --------------------------------------------------------

// How an efficacy decides a target's hit.
enum class hit_rule_t : std::uint8_t {
    none,      // no per-target result
    standard,  // lookup_hit; an undecided target goes to the efficacy's own rule
    simple,    // simple_hit with the entry's fallback
};

// A built computation: it settles each target's hit by its own rule and
// applies the row's effect. The row's acting record is the computer's
// row_user().
using computation_fn_t = void (*)(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets,
                                  std::int32_t step);

// Reaches a member computation of the computer through a plain function.
template <void (active_computer_t::*member)(const activeinf_t&, const work_list_t&, std::int32_t)>
void run_computation(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets,
                     std::int32_t step) {
    (computer.*member)(row, targets, step);
}

struct efficacy_entry_t {
    // The computation's name; null for the efficacies that do nothing.
    const char* computation = nullptr;
    hit_rule_t rule = hit_rule_t::none;
    std::int32_t fallback = 1;  // the simple rule's result
    // Predicting, the simple rule does not keep earlier misses.
    bool predict_ignores_misses = false;
    // Carried out by the dispatch frame itself (exchange, leap, queued
    // follow-up).
    bool by_dispatch = false;
    // The computation itself; null where the name is.
    computation_fn_t compute = nullptr;
};

// The entry of an efficacy; one outside the table gets an empty entry
// (and a warning, once per value).
const efficacy_entry_t& efficacy_entry(Info::Active::EFFICACY_ID efficacy);

// A hit by the row: 2 for a row with hostile results (flags 0x40), else 1.
std::int32_t hit_of(const activeinf_t& row);

// The hit of the row on the target by the efficacy's rule of the table,
// with the cover test of the dispatch; `predicting` takes the prediction's
// form of the rule. Decisions of the standard rule go through store_hit.
std::int32_t table_hit(active_computer_t& computer, const activeinf_t& row, ActiveWork::unit_t& acting,
                       ActiveWork::unit_t& target, bool predicting);

// Runs the row's computation over the targets (the dispatch frame calls it
// after counting the step). The acting unit is the unit of `user_key`
// (an extra row's user), or the action's when that is 0 or gone. A built
// computation settles each target's hit itself; for a missing one every
// target's hit is settled by the efficacy's rule and the log says once that
// the computation is missing.
void compute_row(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets, std::int32_t step,
                 bool in_run, gameid::UNIT_ID user_key = 0);

// --- chance tests ------------------------------------------------------------------

// The purposes of the chance tests; each keeps its own streak records and
// generators, by the team of the unit named.
enum class chance_kind_t : std::uint8_t {
    evasion,            // by the target's team
    critical,           // by the acting unit's team
    condition,          // by the target's team
    capture,            // one table
    capture_on_defeat,  // one table
};

// The streak-damped chance test over p: p at or below 0 fails and at or
// above 1 succeeds, both without a draw; otherwise the record of p's step
// (thirtieths) in the table of the kind, team and key offset decides.
// While a forecast scope is live the test runs on a copy of the table, so
// that a forecast leaves the generators and the streak records as they
// were.
bool chance_test(chance_kind_t kind, double p, std::int32_t team = 0, std::int32_t key_offset = 0);

// The table a test of that kind uses (key offsets 100 and 1000 of the
// condition chance select tables of their own). For tests.
Battle::chance_table_t& chance_table(chance_kind_t kind, std::int32_t team, std::int32_t key_offset = 0);

// --- the chances, for their callers and tests ------------------------------------------

// The evasion test's odds: the chance that the acting unit hits, and the
// origin marker (1 an evasion passive with `a` set, -1 one without or a
// factor of the acting unit, 0 none). A target whose fall is pending is hit
// surely: chance 1.
struct evasion_odds_t {
    double chance = 1.0;
    std::int32_t marker = 0;
};
evasion_odds_t evasion_odds(active_computer_t& computer, ActiveWork::unit_t& acting, ActiveWork::unit_t& target);

// The condition chance of the row's condition on the target before the
// draw; none when "btCondition" lacks the condition (logged).
std::optional<double> condition_chance(active_computer_t& computer, const activeinf_t& row, bool hostile,
                                       ActiveWork::unit_t& target, ActiveWork::unit_t& acting);

}  // namespace orvik::Logic
