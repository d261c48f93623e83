/*
 * Decides, for one row of a skill and one target, whether the row hits, misses, is evaded or is
 * nullified, and runs the computation that belongs to the row's efficacy. compute_row looks the
 * efficacy up in a table and either calls its computation or fills in the targets' results through
 * table_hit. table_hit follows a simple rule with a fixed fallback, or a standard rule that goes
 * through lookup_hit and, when that answers 0, a test of the efficacy's own. Results are kept per
 * row and target, so a chance once drawn is not drawn again under the standard rule. The draws
 * come from tables shared by all computers and keyed by kind, team and offset, and a forecast
 * leaves their state untouched.
 */
#include "battle/logic/hit_tests.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "battle/logic/amount_operands.h"
#include "files/bt_config.h"
#include "olib/log_stream.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;
using Info::Passive::passiveinf_t;
using active_efficacy = Info::Active::EFFICACY_ID;
namespace row_flags = Info::Active::flags;

// A row whose standard rule passes over the sure hits and the always-hit
// flag (bit 4 of its voice flags).
constexpr std::uint8_t plain_rule = 0x10;
// The chance test's steps: thirtieths of a probability.
constexpr std::int32_t chance_steps = Battle::chance_table_t::thirtieths;
// Tuning values of the condition affinity: the factors of levels -1 and 1.
constexpr std::int32_t affinity_weak_key = 77;
constexpr std::int32_t affinity_strong_key = 78;
// The condition chance's key offsets: a human or boss-class target, a
// player-side target.
constexpr std::int32_t offset_notable = 100;
constexpr std::int32_t offset_player = 1000;
// The restore rows whose source kind is '!' miss by default (byte 2 of the
// amount descriptor).
constexpr std::uint8_t source_kind_miss = '!';

// --- the efficacy table -----------------------------------------------------------

constexpr efficacy_entry_t entry(const char* computation, hit_rule_t rule, std::int32_t fallback = 1,
                                 bool predict_ignores_misses = false, bool by_dispatch = false,
                                 computation_fn_t compute = nullptr) {
    // The values follow the member order of efficacy_entry_t, so a change of that order must be
    // repeated here.
    return {computation, rule, fallback, predict_ignores_misses, by_dispatch, compute};
}

// The member computations of the computer, by name.
constexpr computation_fn_t damage_fn = run_computation<&active_computer_t::compute_damage>;
constexpr computation_fn_t restore_fn = run_computation<&active_computer_t::compute_restore>;
constexpr computation_fn_t defeat_fn = run_computation<&active_computer_t::compute_defeat>;
constexpr computation_fn_t condition_fn = run_computation<&active_computer_t::compute_condition>;
constexpr computation_fn_t cure_fn = run_computation<&active_computer_t::compute_cure>;
constexpr computation_fn_t steal_fn = run_computation<&active_computer_t::compute_steal>;
constexpr computation_fn_t condition_tick_fn = run_computation<&active_computer_t::compute_condition_tick>;
constexpr computation_fn_t capture_fn = run_computation<&active_computer_t::compute_capture>;
// A summon and a call make their unit on the action's cell: no row targets.
void run_summon(active_computer_t& computer, const activeinf_t&, const work_list_t&, std::int32_t step) {
    // Neither the row nor the targets are passed on; the wrapper exists to give the call the
    // signature the table stores.
    computer.compute_summon(step);
}
void run_call(active_computer_t& computer, const activeinf_t&, const work_list_t&, std::int32_t step) {
    computer.compute_call(step, computer.call_pending);
}
constexpr computation_fn_t dash_fn = run_computation<&active_computer_t::compute_dash>;
constexpr computation_fn_t knockback_fn = run_computation<&active_computer_t::compute_knockback>;
constexpr computation_fn_t warp_fn = run_computation<&active_computer_t::compute_random_warp>;
constexpr computation_fn_t refresh_fn = run_computation<&active_computer_t::compute_refresh>;
constexpr computation_fn_t follow_up_mark_fn = run_computation<&active_computer_t::compute_follow_up_mark>;
constexpr computation_fn_t turn_shift_fn = run_computation<&active_computer_t::compute_turn_shift>;

// By efficacy, 0 to 25.
constexpr efficacy_entry_t efficacy_table[] = {
    entry(nullptr, hit_rule_t::none),                                    // 0
    entry("compute_defeat", hit_rule_t::standard, 1, false, false, defeat_fn),  // 1 instant defeat
    entry("compute_damage", hit_rule_t::standard, 1, false, false, damage_fn),    // 2 damage
    entry("compute_restore", hit_rule_t::simple, 1, false, false, restore_fn),    // 3 restore
    entry("compute_condition", hit_rule_t::standard, 1, false, false, condition_fn),  // 4 condition
    entry("compute_cure", hit_rule_t::simple, 1, true, false, cure_fn),  // 5 cure
    entry("compute_condition_tick", hit_rule_t::standard, 1, false, false, condition_tick_fn),  // 6 condition tick
    entry("compute_summon", hit_rule_t::none, 1, false, false, run_summon),  // 7 summon
    entry("compute_dash_step", hit_rule_t::simple, 1, true, false, dash_fn),  // 8 dash along a line
    entry("compute_knockback", hit_rule_t::standard, 1, false, false, knockback_fn),  // 9 knockback
    entry("compute_random_warp", hit_rule_t::simple, 1, true, false, warp_fn),  // 10 move to a reachable cell
    entry(nullptr, hit_rule_t::simple, 1, true, true),                   // 11 exchange places
    entry(nullptr, hit_rule_t::none),                                    // 12 random variant
    entry("compute_capture", hit_rule_t::standard, 1, false, false, capture_fn),  // 13 capture
    entry("compute_steal", hit_rule_t::standard, 1, false, false, steal_fn),  // 14 steal
    entry("compute_refresh", hit_rule_t::standard, 1, false, false, refresh_fn),  // 15 refresh
    entry("compute_call", hit_rule_t::none, 1, false, false, run_call),  // 16 call
    entry(nullptr, hit_rule_t::none),                                    // 17
    entry(nullptr, hit_rule_t::none),                                    // 18
    entry(nullptr, hit_rule_t::none),                                    // 19
    entry(nullptr, hit_rule_t::none),                                    // 20
    entry(nullptr, hit_rule_t::none),                                    // 21
    entry(nullptr, hit_rule_t::simple, 1, true, true),                   // 22 leap past the target
    entry("compute_follow_up_mark", hit_rule_t::standard, 1, false, false, follow_up_mark_fn),  // 23 deferred follow-up mark
    entry(nullptr, hit_rule_t::simple, 1, true, true),                   // 24 queued follow-up skill
    entry("compute_turn_shift", hit_rule_t::simple, 1, true, false, turn_shift_fn),  // 25 turn shift
};
// The efficacy's number is the index into the table, so an entry must stay at its own position,
// and a new one goes at the end with the next number. The bound check in efficacy_entry follows
// this size by itself.
constexpr std::int32_t table_size = static_cast<std::int32_t>(std::size(efficacy_table));

// --- passives ---------------------------------------------------------------------

// The passive's real for a team: the t-th of the reals from `value` on.
double value_for_team(const passiveinf_t& passive, std::int32_t team) {
    // Team 1 reads value2; any other team number reads value.
    return team == 1 ? passive.value2 : passive.value;
}

// Whether the passive's a to d name the condition.
bool hit_tests_lists_condition(const passiveinf_t& passive, Info::CONDITION_ID condition) {
    return passive.a == condition || passive.b == condition || passive.c == condition || passive.d == condition;
}

template <typename F>
void hit_tests_each_passive(Logic::unit_t& unit, EFFICACY_ID efficacy, F&& f) {
    // Rows come in the order of the unit's range, and null passives are skipped so that the
    // callback can take a plain reference. The callback cannot end the loop early, which is why
    // sure_hit and nullify write their own loops.
    for (auto [it, end] = unit.efficacy_rows(efficacy); it != end; ++it)
        if (it->second != nullptr) f(*it->second);
}

// --- chance tables ----------------------------------------------------------------

using table_key_t = std::tuple<chance_kind_t, std::int32_t, std::int32_t>;

std::map<table_key_t, Battle::chance_table_t>& chance_tables() {
    // Built at the first use and kept until the program ends, so the state of a table carries over
    // from one computer to the next. Entries of a std::map stay in place when others are added, so
    // a reference handed out by chance_table remains valid.
    static std::map<table_key_t, Battle::chance_table_t> tables;
    return tables;
}

std::int32_t team_of(const ActiveWork::unit_t& work) { return work.unit->team(); }

bool hostile_to(const ActiveWork::unit_t& acting, const ActiveWork::unit_t& target) {
    // Any enemy flag makes the target hostile, even when it is on the acting unit's own team.
    return target.unit->enemy_flags() != 0 || target.unit->team() != acting.unit->team();
}

// The efficacy's own rule for a target that the standard rule left
// undecided.
std::int32_t undecided_hit(active_computer_t& computer, const activeinf_t& row, ActiveWork::unit_t& acting,
                           ActiveWork::unit_t& target) {
    using view_t = ActiveOutput::unit_t;
    Logic::unit_t& t = *target.unit;
    switch (row.efficacy) {
        case active_efficacy::instant_defeat:
            // Without a condition no chance is drawn: the target is missed when bit 0 of its side
            // flags is set and hit otherwise.
            if (row.condition == 0) return (t.side_flags() & 0x01) ? view_t::missed : hit_of(row);
            // With a condition the defeat is drawn like that condition. For a target that is not
            // hostile the base chance is 1.0 instead of the record's rate.
            return computer.condition_hit_chance(row, hostile_to(acting, target), target, acting);
        case active_efficacy::damage:
            return computer.evasion_hit(row, acting, target);
        case active_efficacy::condition:
            // Passes true whatever the teams are, so the record's rate and the row's modifier
            // count for a target on the same team as well.
            return computer.condition_hit_chance(row, true, target, acting);
        case active_efficacy::condition_tick:
            // A tick needs at least one condition on the target to work on; otherwise the row
            // misses.
            return t.conditions().empty() ? view_t::missed : hit_of(row);
        case active_efficacy::knockback:
            return t.has_efficacy(EFFICACY_ID::resists_displacement) ? view_t::missed : view_t::hostile_hit;
        case active_efficacy::capture:
            return computer.capture_chance(row, acting, target);
        case active_efficacy::steal:
            // The answer is the plain hit even when the row carries the hostile flag, unlike the
            // cases that go through hit_of.
            return !t.has_efficacy(EFFICACY_ID::no_steal) && t.has_held_item() ? view_t::hit : view_t::missed;
        case active_efficacy::refresh:
            return t.team() == acting.unit->team() ? view_t::hit : view_t::missed;
        case active_efficacy::deferred_follow_up:
            // keep_up is tested first and overrides both passives: such a target is hit even if it
            // flies or resists displacement.
            return t.keep_up || (!t.has_efficacy(EFFICACY_ID::flies) && !t.has_efficacy(EFFICACY_ID::resists_displacement))
                       ? view_t::hostile_hit
                       : view_t::missed;
        default:
            return view_t::undecided;
    }
}

// Names the row's acting record while a computation runs.
class row_user_scope_t {
public:
    // The outer values are saved before they are replaced, so a computation that starts another
    // row inside its own gets its record and key back afterwards.
    row_user_scope_t(active_computer_t& computer, ActiveWork::unit_t& acting, gameid::UNIT_ID key)
        : computer_(computer), outer_(computer.row_acting), outer_key_(computer.row_key) {
        computer.row_acting = &acting;
        computer.row_key = key;
    }
    // Runs on every way out of the scope, including an exception, so row_acting does not keep
    // pointing at a record whose row has ended.
    ~row_user_scope_t() {
        computer_.row_acting = outer_;
        computer_.row_key = outer_key_;
    }
    // A copy would restore the outer values a second time, possibly in the middle of another row,
    // so copying is ruled out.
    row_user_scope_t(const row_user_scope_t&) = delete;
    row_user_scope_t& operator=(const row_user_scope_t&) = delete;

private:
    active_computer_t& computer_;
    ActiveWork::unit_t* outer_;
    gameid::UNIT_ID outer_key_;
};

// Finds the work record of the unit that uses the row. Key 0 and the acting unit's own key give
// computer.acting, and so does a key whose unit cannot be found or has no work record here.
// computer.acting must therefore be set before any row runs.
ActiveWork::unit_t& acting_for(active_computer_t& computer, gameid::UNIT_ID user_key) {
    if (user_key != 0 && user_key != computer.acting->unit_key) {
        if (Logic::unit_t* user = find_unit(user_key)) {
            if (ActiveWork::unit_t* work = computer.work_of(*user)) return *work;
        }
    }
    return *computer.acting;
}

}  // namespace

// --- forecast scopes -----------------------------------------------------------------

std::shared_ptr<forecast_scope_t> open_forecast_scope(std::unordered_set<Info::Active::EFFICACY_ID> skipped) {
    auto scope = std::make_shared<forecast_scope_t>();
    // Filled in before the push, so the scope is complete by the time it is registered.
    scope->skipped_efficacies = std::move(skipped);
    push_forecast_scope(scope);
    return scope;
}

// --- the efficacy table ------------------------------------------------------------------

const efficacy_entry_t& efficacy_entry(Info::Active::EFFICACY_ID efficacy) {
    const auto index = static_cast<std::int32_t>(efficacy);
    // Index 25 is the last one in the table; 26 or a negative number falls through to the unknown
    // entry.
    if (index >= 0 && index < table_size) return efficacy_table[index];
    static const efficacy_entry_t unknown{};
    static std::set<std::int32_t> told;
    // insert reports true only for a number not seen before, so each unknown efficacy is logged
    // once per run and not once per target.
    if (told.insert(index).second) {
        std::ostringstream text;
        text << "Unknown efficacy. " << index;
        LOG::write_line(compute_source_path, line_unknown_efficacy, LOG::level_t::warning, text.str());
    }
    return unknown;
}

std::int32_t hit_of(const activeinf_t& row) {
    return (row.flags & row_flags::hostile) ? ActiveOutput::unit_t::hostile_hit : ActiveOutput::unit_t::hit;
}

std::int32_t table_hit(active_computer_t& computer, const activeinf_t& row, ActiveWork::unit_t& acting,
                       ActiveWork::unit_t& target, bool predicting) {
    const efficacy_entry_t& e = efficacy_entry(row.efficacy);
    // Efficacies without a rule leave the target undecided, and the cover test is not run for
    // them.
    if (e.rule == hit_rule_t::none) return ActiveOutput::unit_t::undecided;
    const bool covered = cover_test(computer, target) == 1;
    if (e.rule == hit_rule_t::simple) {
        std::int32_t fallback = e.fallback;
        // A restore row's condition field holds its amount descriptor, and shifting by 16 takes
        // out byte 2. A value of 0x00210000 gives 0x21, which is '!', so the fallback turns from a
        // hit into a miss.
        if (row.efficacy == active_efficacy::restore &&
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(row.condition) >> 16) == source_kind_miss)
            fallback = ActiveOutput::unit_t::missed;
        // Earlier misses are disregarded only when both hold: the caller predicts and the
        // efficacy's entry asks for it. A real run respects them, provided the row has the
        // keep_misses flag.
        const bool respect_misses = !(predicting && e.predict_ignores_misses);
        return computer.simple_hit(row, acting, target, respect_misses, covered, fallback);
    }
    // A nonzero answer is final and is not stored here. 0 means that no general rule applied, and
    // the efficacy's own test decides.
    const std::int32_t decided = computer.lookup_hit(row, acting, target, true, covered);
    if (decided != 0) return decided;
    // Storing the result is what keeps a drawn chance stable: a second question about the same row
    // and target finds it in lookup_hit instead of drawing anew.
    return computer.store_hit(row, target, undecided_hit(computer, row, acting, target));
}

void compute_row(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets, std::int32_t step,
                 bool in_run, gameid::UNIT_ID user_key) {
    (void)in_run;
    const efficacy_entry_t& e = efficacy_entry(row.efficacy);
    // Leaves the targets as they are; for these efficacies the row has no effect through this
    // function.
    if (e.by_dispatch) return;
    ActiveWork::unit_t& acting = acting_for(computer, user_key);
    if (e.compute != nullptr) {
        // Must outlive the call below, since the computation reads the acting record and the key
        // from the computer.
        row_user_scope_t scope(computer, acting, user_key);
        e.compute(computer, row, targets, step);
        return;
    }
    if (e.rule != hit_rule_t::none) {
        for (ActiveWork::unit_t* target : targets) {
            if (target == nullptr) continue;
            const std::int32_t r = table_hit(computer, row, acting, *target, false);
            // The first result stays: a target that an earlier row decided keeps it. table_hit has
            // still run for that target, so its stored result and any draw happen either way.
            if (target->result == ActiveOutput::unit_t::undecided) target->result = r;
        }
    }
}

// --- chance tests ----------------------------------------------------------------------------

Battle::chance_table_t& chance_table(chance_kind_t kind, std::int32_t team, std::int32_t key_offset) {
    auto& tables = chance_tables();
    const table_key_t key{kind, team, key_offset};
    auto it = tables.find(key);
    // Looked up first so that a new table is built only for a key not seen yet; an existing one
    // keeps its state.
    if (it == tables.end()) it = tables.emplace(key, Battle::chance_table_t(chance_steps)).first;
    return it->second;
}

bool chance_test(chance_kind_t kind, double p, std::int32_t team, std::int32_t key_offset) {
    // Written as a negation so that NaN also fails. Probabilities of 0 or less and of 1 or more
    // are answered without a draw, so they do not change the table's state.
    if (!(p > 0.0)) return false;
    if (p >= 1.0) return true;
    Battle::chance_table_t& table = chance_table(kind, team, key_offset);
    if (forecast_active()) {
        // A forecast draws on a copy: the battle's chances stay as they were.
        Battle::chance_table_t copy = table;
        return copy.draw(p);
    }
    return table.draw(p);
}

// --- the rules -----------------------------------------------------------------------------------

std::int32_t active_computer_t::store_hit(const activeinf_t& row, ActiveWork::unit_t& target, std::int32_t result) {
    // The key is the row's address, not its content, so rows must stay where they are while the
    // cache is in use. Two equal rows at different addresses have separate results.
    hit_cache[&row][target.unit_key] = result;
    return result;
}

// Applies the general rules in order: a kept earlier miss, a stored result, a sure hit, cover, the
// always-hit flag, and last a nullifying passive. The first that applies wins; 0 means none did.
std::int32_t active_computer_t::lookup_hit(const activeinf_t& row, ActiveWork::unit_t& acting_record,
                                           ActiveWork::unit_t& target, bool respect_misses, bool covered) {
    if (respect_misses && (row.flags & row_flags::keep_misses) && target.result < 0) return target.result;
    // Read before the sure hit and cover tests, so a result once stored outlasts a later change in
    // either.
    if (const auto per_row = hit_cache.find(&row); per_row != hit_cache.end()) {
        if (const auto known = per_row->second.find(target.unit_key); known != per_row->second.end())
            return known->second;
    }
    const bool plain = (row.voice_flags & plain_rule) != 0;
    // A row with the plain_rule bit goes straight to cover and then to nullify.
    if (!plain) {
        if (const std::int32_t sure = sure_hit(acting_record, target)) return sure;
    }
    // Cover is tested before the always-hit flag: a row that always hits
    // still misses a covered target.
    if (covered) return ActiveOutput::unit_t::missed;
    if (!plain && (row.flags & row_flags::always_hit)) return hit_of(row);
    return nullify(acting_record, target);
}

// Shares the order of lookup_hit but does not read the stored result, look at the plain_rule bit
// or ask nullify. When no rule applies the fallback is the answer, so no chance is drawn.
std::int32_t active_computer_t::simple_hit(const activeinf_t& row, ActiveWork::unit_t& acting_record,
                                           ActiveWork::unit_t& target, bool respect_misses, bool covered,
                                           std::int32_t fallback) {
    if (respect_misses && (row.flags & row_flags::keep_misses) && target.result < 0) return target.result;
    if (const std::int32_t sure = sure_hit(acting_record, target)) return sure;
    if (covered) return ActiveOutput::unit_t::missed;
    if (row.flags & row_flags::always_hit) return hit_of(row);
    return store_hit(row, target, fallback);
}

std::int32_t active_computer_t::sure_hit(ActiveWork::unit_t& acting_record, ActiveWork::unit_t& target) {
    // Leaves before the cache and the condition removal below, so in this mode the sure hit plays
    // no part and the target is not changed.
    if (mode == mode_apply) return 0;
    if (const auto known = sure_hit_cache.find(target.unit_key); known != sure_hit_cache.end()) return known->second;
    std::int32_t result = 0;
    for (auto [it, end] = acting_record.unit->efficacy_rows(EFFICACY_ID::sure_hit); it != end; ++it) {
        // The first passive that takes part settles the matter; later ones are not looked at.
        if (it->second == nullptr || !passive_takes_part(*this, acting_record, target, *it->second)) continue;
        (void)target.remove_condition(Info::condition_ids::removed_by_sure_hit);
        // The kind of hit is taken from the skill's first record, not from the row being tested,
        // because the answer is kept per target and serves all rows.
        const activeinf_t* first = skill_rows->record();
        result = first != nullptr ? hit_of(*first) : ActiveOutput::unit_t::hit;
        break;
    }
    // A 0 is stored too. The passives are thus tested once per target, and the condition is not
    // removed again for each further row.
    sure_hit_cache[target.unit_key] = result;
    return result;
}

// Lets a passive of the target cancel the row: the condition the passive names in a is removed
// from the target, and the row counts as nullified. The answer, 0 included, is kept per target, so
// the removal is not repeated for further rows.
std::int32_t active_computer_t::nullify(ActiveWork::unit_t& acting_record, ActiveWork::unit_t& target) {
    if (mode == mode_apply) return 0;
    if (const auto known = nullify_cache.find(target.unit_key); known != nullify_cache.end()) return known->second;
    std::int32_t result = 0;
    for (auto [it, end] = target.unit->efficacy_rows(EFFICACY_ID::cure_on_receiving); it != end; ++it) {
        // The passive's owner comes first in this call; here that is the target, the reverse of
        // sure_hit.
        if (it->second == nullptr || !passive_takes_part(*this, target, acting_record, *it->second)) continue;
        (void)target.remove_condition(it->second->a);
        result = ActiveOutput::unit_t::nullified;
        break;
    }
    nullify_cache[target.unit_key] = result;
    return result;
}

// Works out the chance that a damage row hits, with a marker that tells evasion_hit how to name a
// miss. From a chance of 1.0, evasion values of 0.3 and -0.1 leave 0.7 if the first passive has a
// at 0, since the marker is then -1 and the negative value is dropped. With a nonzero a they leave
// 0.8.
evasion_odds_t evasion_odds(active_computer_t& computer, ActiveWork::unit_t& acting, ActiveWork::unit_t& target) {
    evasion_odds_t odds;
    Logic::unit_t& t = *target.unit;
    // A unit with keep_up gets the default odds; no passive of either side is looked at.
    if (t.keep_up) return odds;
    const std::int32_t team = team_of(target);
    // Collected rather than applied at once, because the marker is settled only after all evasion
    // passives have been seen.
    std::vector<double> negative;
    hit_tests_each_passive(t, EFFICACY_ID::evasion, [&](const passiveinf_t& passive) {
        if (!passive_takes_part(computer, target, acting, passive)) return;
        const double v = value_for_team(passive, team);
        if (v > 0.0) {
            odds.chance -= v;
            // A nonzero a sets the marker to 1 whatever the order: it replaces a -1, and a later
            // passive with a at 0 changes the marker only from 0.
            if (passive.a != 0)
                odds.marker = 1;
            else if (odds.marker == 0)
                odds.marker = -1;
        } else if (v < 0.0) {
            negative.push_back(v);
        }
    });
    // Negative evasion (an opening) counts unless a plain evasion decided
    // the marker.
    if (odds.marker != -1)
        for (const double v : negative) odds.chance -= v;
    hit_tests_each_passive(*acting.unit, EFFICACY_ID::evasion_factor, [&](const passiveinf_t& passive) {
        if (!passive_takes_part(computer, acting, target, passive)) return;
        // Scales what the evasion passives left, so it has to come after them. The value is the
        // same for both teams.
        odds.chance *= passive.value;
        // With no evasion passive counted, a miss now comes from the acting unit's own factor, and
        // -1 makes it a plain miss instead of an evasion.
        if (odds.marker == 0) odds.marker = -1;
    });
    return odds;
}

std::int32_t active_computer_t::evasion_hit(const activeinf_t& row, ActiveWork::unit_t& acting_record,
                                            ActiveWork::unit_t& target) {
    // A forecast keeps chance out: every undecided damage target is hit.
    if (forecast_active()) return ActiveOutput::unit_t::hostile_hit;
    const evasion_odds_t odds = evasion_odds(*this, acting_record, target);
    if (odds.chance >= 1.0) return hit_of(row);
    // The table is that of the target's team, so the draws against each team run separately.
    if (odds.chance > 0.0 && chance_test(chance_kind_t::evasion, odds.chance, team_of(target))) return hit_of(row);
    // A miss is shown as evaded only for a hostile row whose marker is 0 or 1; -1 gives a plain
    // miss.
    return (row.flags & row_flags::hostile) && odds.marker >= 0 ? ActiveOutput::unit_t::evaded
                                                                : ActiveOutput::unit_t::missed;
}

// Computes the probability that a condition takes hold, without drawing it. No value means that
// the condition has no record; a number may lie below 0 or above 1, and the caller has to handle
// both ends.
std::optional<double> condition_chance(active_computer_t& computer, const activeinf_t& row, bool hostile,
                                       ActiveWork::unit_t& target, ActiveWork::unit_t& acting) {
    const Info::CONDITION_ID id = row.condition;
    const Info::conditioninf_t* record = Info::find_conditioninf(id);
    if (record == nullptr) {
        std::ostringstream text;
        text << no_condition_info << std::hex << static_cast<std::uint32_t>(id);
        LOG::write_line(compute_source_path, line_no_condition_info, LOG::level_t::error, text.str());
        return std::nullopt;
    }
    Logic::unit_t& t = *target.unit;
    // Clamped because it indexes both the record's rates and the row's modifiers.
    const std::int32_t rate_class = std::clamp(t.side_index(), 0, 2);
    double base = 1.0;
    // For a target that is not hostile the base stays 1.0 and the row's modifier is ignored.
    if (hostile) {
        base = record->rate[rate_class];
        const double modifier = row.modifier[rate_class];
        // One modifier bit counts, in the order multiply, add, replace. With a rate of 0.5 and a
        // modifier of 0.2, bit 0x04 gives 0.1, 0x02 gives 0.7 and 0x01 gives 0.2; 0x06 gives 0.1,
        // since multiplying is tested first.
        if (row.modifier_flags & 0x04)
            base *= modifier;
        else if (row.modifier_flags & 0x02)
            base += modifier;
        else if (row.modifier_flags & 0x01)
            base = modifier;
    }
    double add = 0.0;
    hit_tests_each_passive(*acting.unit, EFFICACY_ID::condition_rate_add, [&](const passiveinf_t& passive) {
        // Bonuses of the acting unit are summed, while the factors of the target below are
        // multiplied with each other.
        if (computer.passive_covers_condition(acting, target, id, record, passive, false)) add += passive.value;
    });
    double mul = 1.0;
    hit_tests_each_passive(t, EFFICACY_ID::condition_rate_factor, [&](const passiveinf_t& passive) {
        if (computer.passive_covers_condition(acting, target, id, record, passive, true)) mul *= passive.value;
    });
    // With a base of 0.5, bonuses of 0.2 and 0.1 and one factor of 0.5, p is 1.3 * 0.5 * 0.5 =
    // 0.325.
    double p = (1.0 + add) * base * mul;

    // An instant defeat ignores the affinity unless bit 0x10 of its effect flags is set. A chance
    // that is already 0 or less needs no further change.
    if (p > 0.0 && (row.efficacy != active_efficacy::instant_defeat || (row.effect_flags & 0x10))) {
        bool listed = false;
        double highest = 0.0;
        hit_tests_each_passive(t, EFFICACY_ID::condition_affinity, [&](const passiveinf_t& passive) {
            if (!hit_tests_lists_condition(passive, id)) return;
            const double v = std::trunc(passive.value);
            // The first listed value replaces the starting 0 instead of being compared with it;
            // otherwise a single affinity of -1 would be lost to the 0.
            highest = listed ? std::max(highest, v) : v;
            listed = true;
        });
        double level = highest;
        hit_tests_each_passive(t, EFFICACY_ID::condition_affinity_add, [&](const passiveinf_t& passive) {
            if (hit_tests_lists_condition(passive, id)) level += std::trunc(passive.value);
        });
        // Clamped after the sum, so additions count in full: a highest level of 3 with an addition
        // of -2 ends at 1, not at 0. All parts are truncated, which leaves -1, 0, 1 or 2; level 0
        // keeps p as it is and level 2 makes the target immune.
        level = std::clamp(level, -1.0, 2.0);
        if (level <= -1.0)
            p *= btConfig::get_double(affinity_weak_key, 1.0);
        else if (level >= 2.0)
            p = 0.0;
        else if (level >= 1.0)
            p *= btConfig::get_double(affinity_strong_key, 1.0);
    }
    return p;
}

std::int32_t active_computer_t::condition_hit_chance(const activeinf_t& row, bool hostile, ActiveWork::unit_t& target,
                                                     ActiveWork::unit_t& acting_record) {
    const std::optional<double> p = condition_chance(*this, row, hostile, target, acting_record);
    // Covers a condition without a record, a chance of 0 or less, and NaN.
    if (!p || !(*p > 0.0)) return ActiveOutput::unit_t::missed;
    if (*p >= 1.0) return hit_of(row);
    Logic::unit_t& t = *target.unit;
    // The offsets add up, so targets draw from four separate tables: 0 for neither kind, 100 for
    // enemy bit 0x02 alone, 1000 for side flags without bit 0, and 1100 for both. Bit 0 of the
    // side flags alone already gives 1100, as it also makes the flags nonzero.
    std::int32_t offset = 0;
    if ((t.side_flags() & 0x01) || (t.enemy_flags() & 0x02)) offset += offset_notable;
    if (t.side_flags() != 0) offset += offset_player;
    return chance_test(chance_kind_t::condition, *p, team_of(target), offset) ? hit_of(row)
                                                                              : ActiveOutput::unit_t::missed;
}

bool active_computer_t::passive_covers_condition(ActiveWork::unit_t& acting_record, ActiveWork::unit_t& target,
                                                 Info::CONDITION_ID condition, const Info::conditioninf_t* record,
                                                 const passiveinf_t& passive, bool receiving) {
    // The passive's owner goes first: the target when receiving, otherwise the acting unit.
    const bool applies = receiving ? passive_takes_part(*this, target, acting_record, passive)
                                   : passive_takes_part(*this, acting_record, target, passive);
    if (!applies) return false;
    if (passive.a == condition) return true;
    // Without a record the bits are 0, so the two group values match nothing and only the exact
    // condition counts.
    const std::uint8_t bits = record != nullptr ? record->flags2 : 0;
    // a may name a group instead of one condition: every condition whose record has the matching
    // bit in flags2.
    if (passive.a == any_condition_bit_4) return (bits & 0x10) != 0;
    if (passive.a == any_condition_bit_5) return (bits & 0x20) != 0;
    return false;
}

// Asks with the computer's own acting record, not with that of a row's user. The result goes into
// the same cache, so a later standard-rule test of this row and target on this computer returns
// what was predicted.
std::int32_t active_computer_t::predict_hit(const activeinf_t& row, ActiveWork::unit_t& target) {
    return table_hit(*this, row, *acting, target, true);
}

}  // namespace orvik::Logic
