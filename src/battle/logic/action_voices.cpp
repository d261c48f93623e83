/*
 * Picks the voice lines that units say once an action has been resolved and files them in the
 * active output by category and delay. action_voices compares each unit's state with what its
 * record noted before the action, so it has to run after the units have changed. It goes through
 * the records for the lines of single units, gathers flags on the way, and then adds the actor's
 * remarks, the group lines and the ley line remarks. battle_speeches stands apart and collects one
 * line from the battle's units into a plain list.
 */
#include "battle/logic/action_voices.h"

#include <algorithm>
#include <cmath>

#include "battle/logic/active_computer.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/ley_claims.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit_registry.h"
#include "data/skill_records.h"
#include "data/unit_records.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;

constexpr std::uint8_t race_speaks = 0x80;
// A delay is passed on under the name weight and is stored as the delay of its timed list.
constexpr double no_delay = 0.0;
constexpr double ley_line_delay = 0.5;
// The first row's flags bit that lets a struck unit cry out.
constexpr std::uint32_t struck_cries = 0x40;
// The first row's cost_flags bit that keeps the actor's line 4.
constexpr std::uint8_t no_felled_line = 0x20;
constexpr std::uint8_t valet_side_flag = 0x02;
constexpr double low_life_share = 0.2;

// A group line: a unit that can speak, holds no efficacy 36 and stands.
bool joins_group(unit_t& unit) {
    return can_speak(unit) && !unit.has_efficacy(EFFICACY_ID::silent) && unit.down_state() == 0;
}

// Writes the entry directly instead of going through queue_voice, so nothing here checks whether
// the unit may speak; callers ask joins_group first.
void add_group_line(active_output_t& output, unit_t& unit, std::int32_t line, double weight) {
    timed_voice_list(output, voice_category::end, weight)
        .push_back({static_cast<std::uint32_t>(unit.race()), 0u, static_cast<std::uint32_t>(line)});
}

// A life of 15 out of 100 is low and 25 is not. A maximum of 0 is never low, where the comparison
// alone would call a life of 0 low.
bool was_low(float life, float maximum) { return maximum != 0.0f && life <= low_life_share * maximum; }

// The struck unit's line, its low life, its new conditions or its fall.
void record_lines(active_output_t& output, ActiveWork::unit_t& record, const Info::Active::activeinf_t& first,
                  std::int32_t d) {
    unit_t& unit = *record.unit;
    const float life = unit.life();
    // Besides a strong enough result, a loss of life counts when the whole number falls: 50.8 to
    // 50.2 stays 50 and gives no cry, 50.1 to 49.9 does.
    if ((first.flags & struck_cries) != 0 &&
        (record.result > ActiveOutput::unit_t::hostile_hit ||
         static_cast<std::int32_t>(life) < static_cast<std::int32_t>(record.gauge_before[0])))
        (void)request_voice(output, record, voice_category::hit,
                            (first.voice_flags & voice_flags::struck_alt) ? voice_line::struck_alt : voice_line::struck,
                            no_delay);
    // A fallen unit says its down line and nothing about low life or conditions; a struck line
    // requested above stays.
    if (d != 0) {
        (void)request_voice(output, record, voice_category::end, voice_line::down, no_delay);
        return;
    }
    const float maximum = unit.status()[0];
    // Spoken on crossing into low life, not on each later blow. The earlier life is measured
    // against the present maximum.
    if (unit.is_life_low() && !was_low(record.gauge_before[0], maximum))
        (void)request_voice(output, record, voice_category::end, voice_line::low_life, no_delay);
    if (!record.conditions_before) return;
    const std::vector<Info::CONDITION_ID>& before = *record.conditions_before;
    // Conditions held before the action are passed over, so a unit remarks on newly gained ones.
    for (const Info::CONDITION_ID id : unit.condition_keys()) {
        if (std::find(before.begin(), before.end(), id) != before.end()) continue;
        if (const Info::conditioninf_t* condition = Info::find_conditioninf(id))
            (void)request_voice(output, record, voice_category::end, condition->voice_line, no_delay);
    }
}

void ley_line_lines(active_computer_t& computer, const std::vector<std::shared_ptr<ActiveWork::unit_t>>& records) {
    unit_t& actor = *computer.acting->unit;
    // The two claim lists are indexed by side, 0 for team 0 and 1 for any other team, so 1 - side
    // is the opposing one.
    const auto side = static_cast<std::size_t>(actor.team() == 0 ? 0 : 1);
    const ley_claims_t* own = computer.claimed[side].get();
    const ley_claims_t* other = computer.claimed[1 - side].get();
    const bool own_taken = own && !own->claims.empty();
    const bool other_taken = other && !other->claims.empty();
    if (own_taken && joins_group(actor)) add_group_line(computer, actor, voice_line::ley_taken, ley_line_delay);
    if (!other_taken) return;
    if (joins_group(actor)) add_group_line(computer, actor, voice_line::ley_lost, ley_line_delay);
    std::vector<unit_t*> within;
    for (const auto& record : records) {
        unit_t* unit = record->unit;
        // A unit is listed once even if several records point to it, so it does not repeat the
        // line.
        if (!unit || !can_speak(*unit) || std::find(within.begin(), within.end(), unit) != within.end()) continue;
        const bool inside = std::any_of(other->claims.begin(), other->claims.end(), [unit](const auto& claim) {
            return claim.ley_line != nullptr && claim.ley_line->is_at(unit->cell());
        });
        if (inside) within.push_back(unit);
    }
    for (unit_t* unit : within)
        if (joins_group(*unit)) add_group_line(computer, *unit, voice_line::ley_taken, ley_line_delay);
}

}  // namespace

bool can_speak(unit_t& unit) { return (unit.race_info().flags & race_speaks) != 0; }

// Delays are compared exactly, so requests at 0.0, 0.5 and 0.0 make two lists and the third joins
// the first. The reference points into a vector and must not be kept across a call that may add a
// delay to the same category.
voice_requests_t& timed_voice_list(active_output_t& output, std::int32_t category, double weight) {
    std::vector<timed_voice_t>& timing = output.timed_voices[category];
    const auto found =
        std::find_if(timing.begin(), timing.end(), [weight](const timed_voice_t& entry) { return entry.delay == weight; });
    if (found != timing.end()) return found->voices;
    timing.push_back({weight, {}});
    return timing.back().voices;
}

bool request_voice(active_output_t& output, ActiveWork::unit_t& record, std::int32_t category, std::int32_t line,
                   double weight) {
    // The line goes into a list of its own first, so a unit that refuses to speak leaves no empty
    // timed list in the output.
    if (!record.unit) return false;
    // The speech entry knows who may speak (and that line 0 is none).
    voice_requests_t said;
    if (!record.unit->queue_voice(said, line)) return false;
    voice_requests_t& list = timed_voice_list(output, category, weight);
    list.insert(list.end(), said.begin(), said.end());
    return true;
}

void action_voices(active_computer_t& computer, bool charges) {
    // A forecast runs the same resolution for a preview, which must not make units speak.
    if (forecast_active()) return;
    const Info::Active::activeinf_t* first = computer.skill_rows ? computer.skill_rows->record() : nullptr;
    if (first == nullptr || !computer.acting || !computer.acting->unit) return;
    ActiveWork::unit_t& acting = *computer.acting;
    unit_t& actor = *acting.unit;
    // Without a charge the actor's felled and evaded remarks are dropped. Its own struck and ley
    // line remarks do not depend on this.
    const bool speaks = charges && can_speak(actor);
    const bool others_speak = (first->voice_flags & voice_flags::actor_only) == 0;

    bool valet_fell = false, opponent_fell = false, someone_evaded = false, someone_hit = false;
    std::vector<std::shared_ptr<ActiveWork::unit_t>> records;
    records.reserve(computer.works.size());
    for (const auto& entry : computer.works)
        if (entry.second && entry.second->unit) records.push_back(entry.second);

    for (const auto& held : records) {
        ActiveWork::unit_t& record = *held;
        unit_t& unit = *record.unit;
        const std::int32_t d = record.down_state();
        const std::int32_t b = record.down_before;
        // A fall is a change from standing to down: 0 to 1 counts, 1 to 2 does not. It is noted
        // before the speech test below, so the fall of a unit that cannot speak is still remarked
        // on by others.
        const bool fell = b == 0 && d != 0;
        if ((unit.side_flags() & valet_side_flag) != 0 && fell) valet_fell = true;
        if (speaks) {
            if (unit.team() != actor.team() && fell) opponent_fell = true;
            if (record.result < ActiveOutput::unit_t::missed) someone_evaded = true;
            if (record.result > ActiveOutput::unit_t::hit) someone_hit = true;
        }
        if (!can_speak(unit) || !others_speak) continue;
        if (d == 0 && (first->voice_flags & voice_flags::bystanders) != 0 && &record != &acting)
            (void)request_voice(computer, record, voice_category::end, voice_line::bystander, no_delay);
        // A unit that was already down before the action gets none of these lines.
        if (b == 0) record_lines(computer, record, *first, d);
    }

    if (opponent_fell && (first->cost_flags & no_felled_line) == 0)
        (void)request_voice(computer, acting, voice_category::end, voice_line::felled, no_delay);
    // One hit is enough to silence the remark: with two units evading and one hit, the actor says
    // nothing.
    if (someone_evaded && !someone_hit)
        (void)request_voice(computer, acting, voice_category::hit_over, voice_line::evaded, no_delay);
    if (valet_fell && others_speak)
        for (player_t* player : list_player_units())
            if (player && joins_group(*player)) add_group_line(computer, *player, voice_line::valet_fell, no_delay);
    // Not bound by the actor-only flag, unlike the valet line above.
    ley_line_lines(computer, records);
}

// The event number is used as the line itself, and a unit that refuses it adds nothing.
voice_requests_t battle_speeches(std::int32_t event) {
    voice_requests_t lines;
    for (unit_t* unit : all_units())
        if (unit) (void)unit->queue_voice(lines, event);
    return lines;
}

}  // namespace orvik::Logic
