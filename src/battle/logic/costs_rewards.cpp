/*
 * Charges an active skill's costs to its user and books what the skill earns. charge_costs takes
 * from the second gauge, the "Karuma" script variable and the carried items. grant_rewards sorts
 * the units that fell in the action into reward groups, sums experience, money and "Karuma" as
 * reals, and rounds them when they are booked. The changes go straight into the persistent
 * records, the purse, the stock and the script variable, while the computer's rewards object keeps
 * the figures from before and after. Each before value therefore has to be read ahead of its
 * change.
 */
#include "battle/logic/costs_rewards.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "battle/logic/active_computer.h"
#include "battle/logic/karuma.h"
#include "battle/logic/rewards_service.h"
#include "battle/logic/unit_registry.h"
#include "data/money_and_difficulty.h"
#include "data/stock_items.h"
#include "data/unit_levels.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/log_stream.h"
#include "script/script_vars.h"

namespace orvik::Logic {

namespace {

// Second side byte: the unit leads its group.
constexpr std::uint8_t group_leader = 0x02;
// Side flags of the units that are not enemies.
constexpr std::uint8_t side_human = 0x01;
// The same bit as group_leader, but tested on side_flags() instead of enemy_flags(), so the two do
// not clash.
constexpr std::uint8_t side_valet = 0x02;

// Logs the line (the unit key, then the item id) once per kind, unit and
// item for the program's run.
void report_once(int kind, gameid::UNIT_ID unit, gameid::ITEM_ID item, const char* format) {
    static std::mutex mutex;
    static std::set<std::tuple<int, gameid::UNIT_ID, gameid::ITEM_ID>> reported;
    {
        // emplace tells whether the triple is new, and a repeat leaves here. The inner braces end
        // the lock before the line is printed, so log output never holds up another caller.
        std::lock_guard lock(mutex);
        if (!reported.emplace(kind, unit, item).second) return;
    }
    DebugPrintf(format, static_cast<std::uint32_t>(unit), static_cast<std::uint32_t>(item));
}

// The persistent record whose carried items pay an item cost: a valet's
// own, a human's own, else the human registered under the unit's key.
Data::unit_t* cost_record(unit_pack_t& work) {
    if (work.valet) return &work.valet->persistent_valet();
    if (work.human) return &work.human->persistent_human();
    // Just the raw pointer leaves this function, so the registry has to keep the record alive
    // while the caller uses it. It may be null, which charge_costs tests.
    return Data::find_human(work.unit->key()).get();
}

// Uses up one unused carried item of the id: the slot when it holds one,
// else the first. False when there is none or it cannot be used up.
bool use_carried_item(Data::carry_on_items_t& items, gameid::ITEM_ID item, std::int32_t slot) {
    Data::carry_on_item_t* entry = nullptr;
    // The sign is tested before the cast, since -1 would turn into a huge index. The slot must
    // still hold an unused item of this id; otherwise the search below picks another one.
    if (slot >= 0 && static_cast<std::size_t>(slot) < items.size()) {
        Data::carry_on_item_t* held = items.at(static_cast<std::size_t>(slot));
        if (held && held->item() == item && !held->consumed()) entry = held;
    }
    if (!entry) {
        const std::size_t first = items.find_by_state(item, false);
        if (first != Data::carry_on_items_t::npos) entry = items.at(first);
    }
    return entry && entry->consume(false);
}

// Callers add in 64 bits and narrow here, so a full counter stays at its limit: 2147483647 + 1
// gives 2147483647 instead of wrapping.
std::int32_t clamp_to_int32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// The fallen of one reward group: enemies counted by level, the units
// yielding race drops by race (in the order they were met), and the units
// giving "Karuma".
struct fallen_group_t {
    std::map<std::int32_t, std::int32_t> by_level;
    // A vector rather than a map, because the order of meeting decides the order of the drop draws
    // and which boss race gets the completion entry.
    std::vector<std::pair<gameid::RACE_ID, std::vector<gameid::UNIT_ID>>> by_race;
    std::vector<gameid::UNIT_ID> karuma;

    void list_race(gameid::RACE_ID race, gameid::UNIT_ID key) {
        auto it = std::find_if(by_race.begin(), by_race.end(), [race](const auto& entry) { return entry.first == race; });
        if (it == by_race.end()) it = by_race.insert(by_race.end(), {race, {}});
        it->second.push_back(key);
    }
};

}  // namespace

std::int32_t saturating_round(double value) noexcept {
    // Not-a-number fails both comparisons below, and casting it or an out-of-range real to an
    // integer is undefined, so these tests must come before the cast.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    // The default rounding mode takes halves to the even neighbour.
    return static_cast<std::int32_t>(std::nearbyint(value));
}

std::int64_t experience_to_next(std::int32_t level) {
    // The level is widened before the 1 is added, so even the largest 32-bit level does not
    // overflow.
    return Data::exp_start(std::int64_t{level} + 1) - Data::exp_start(level);
}

std::array<std::int32_t, 8> level_up_values(Data::unit_t& unit) {
    const Data::level_state_t& levels = unit.level_state;
    const std::array<float, 4> parameters = unit.compute_parameters();
    std::array<std::int32_t, 8> out{levels.experience, levels.raw_level.value, levels.skill_level.value,
                                    levels.level.value};
    // The parameters fill places 4 to 7. Truncating first leaves saturating_round nothing to
    // round, just the range to enforce: 12.9 is recorded as 12, not 13.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        out[4 + i] = std::isnan(parameters[i]) ? 0 : saturating_round(std::trunc(parameters[i]));
    return out;
}

active_rewards_t& active_computer_t::make_rewards() {
    if (!rewards) rewards = std::make_unique<active_rewards_t>();
    return *rewards;
}

// --- costs -------------------------------------------------------------------

void active_computer_t::charge_costs() {
    const activeinf_t* first = skill_rows->record();
    // Without a first row there is no flag to read, and the costs are charged.
    if (first && (first->cost_flags & Info::Active::cost_flags::costs_nothing) != 0) return;
    const skill_cost_t& cost = input->cost();
    unit_t& actor = *acting->unit;

    if (cost.gauge > 0) {
        const float maximum = actor.status()[1];
        // The cost comes off the capped value: with 120 in the gauge, a maximum of 100 and a cost
        // of 30, 70 remain, not 90.
        const float now = std::min(actor.second_gauge(), maximum);
        actor.set_second_gauge(now - static_cast<float>(cost.gauge));
    }

    if (cost.karuma > 0) {
        // The before value is read on the first charge and then kept, while change adds up the
        // requested costs and after is read anew each time. Two charges of 5 give a change of -10
        // against the first before value.
        if (!karuma_cost) {
            karuma_cost = std::make_unique<karuma_cost_t>();
            karuma_cost->before = GetScriptVar(Battle::karuma_variable);
        }
        karuma_cost->change = clamp_to_int32(std::int64_t{karuma_cost->change} - cost.karuma);
        (void)Battle::add_karuma_config_limit(-cost.karuma);
        karuma_cost->after = GetScriptVar(Battle::karuma_variable);
    }

    if (cost.item != 0) {
        Data::unit_t* record = cost_record(*acting);
        if (!record || !use_carried_item(record->carried(), cost.item, cost.item_index))
            report_once(0, actor.key(), cost.item,
                        "The item cost of the unit %08X was not charged: it carries no unused item %08X.");
    }
}

// --- rewards -----------------------------------------------------------------

void active_computer_t::record_level_up(Data::unit_t& unit, std::int32_t experience) {
    level_up_t& entry = make_rewards().level_ups[unit.id()];
    // Both snapshots read the live record, so add_experience has to stay between them. The entry
    // is keyed by unit id, and a later call for the same unit overwrites it.
    entry.before = level_up_values(unit);
    entry.experience = experience;
    const Data::level_change_t change = Data::add_experience(unit, experience);
    entry.gain = {change.level, change.status_level, change.skill_level, change.raw_level, change.synthesis_level};
    entry.after = level_up_values(unit);
}

void active_computer_t::record_drop(gameid::UNIT_ID unit_key, gameid::ITEM_ID item) {
    Data::stock_items_t& stock = Data::stock();
    // A refusal at either step returns before the count and the rewards service are touched, so a
    // recorded drop is one the stock took.
    if (!stock.can_push(item) || !stock.push(item)) {
        report_once(1, unit_key, item, "The unit %08X yielded the item %08X, which the stock refused; it is not dropped.");
        return;
    }
    std::int32_t& count = make_rewards().drops[item][unit_key];
    count = clamp_to_int32(std::int64_t{count} + 1);
    Battle::RewardsService->add_dropped_item(item, 1);
}

void active_computer_t::grant_rewards(bool commit) {
    Battle::rewards_service_t& battle = Battle::RewardsService.get();
    player_t* const player = acting->player;
    // Without a player there is no experience, money or race drop, but "Karuma" and the completion
    // check still run. With commit false just the experience is left out.
    const std::int32_t player_level = player ? player->level() : 0;
    double exp = 0.0;
    double money = 0.0;

    // Experience for using the skill.
    if (commit && player) {
        if (const activeinf_t* first = skill_rows->record()) {
            const std::int64_t need = experience_to_next(player_level);
            const float rate = first->exp_rate;
            const float flat = first->exp_flat;
            float earned = 0.0f;
            // With 200 points to the next level, a rate of 0.25 and a flat 5, using the skill
            // earns 55. A level with no distance to the next still earns the flat part.
            if (rate > 0.0f && need > 0) earned = static_cast<float>(need) * rate;
            if (flat > 0.0f) earned += flat;
            exp = earned;
        }
    }

    // The units that fell in this action, each once.
    std::array<fallen_group_t, Battle::reward_group_count> groups;
    std::vector<gameid::UNIT_ID> fallen_humans, fallen_valets;
    bool any_fallen = false;
    if (battle.battle_runs()) {
        for (const auto& [key, work] : works) {
            // A unit counts when it is down now and was not before the action, so earlier
            // casualties are not paid for again.
            if (!work || work->down_state() == 0 || work->down_before != 0) continue;
            any_fallen = true;
            if (enemy_t* enemy = work->enemy) {
                const std::int32_t g = enemy->reward_group();
                if (g < 0 || g >= Battle::reward_group_count) continue;
                fallen_group_t& group = groups[static_cast<std::size_t>(g)];
                // Reward-exempt and captured enemies are counted here too: the exemption touches
                // the lists below, not experience or money.
                std::int32_t& count = group.by_level[enemy->level()];
                count = clamp_to_int32(std::int64_t{count} + 1);
                const bool leader = (enemy->enemy_flags() & group_leader) != 0;
                // A leader is listed for race drops even when exempt or captured. Capture alone
                // does not keep a unit off the "Karuma" list; exemption does, for leaders as well.
                if ((!enemy->reward_exempt() && !work->has_capture()) || leader)
                    group.list_race(work->unit->race(), work->unit_key);
                if (!enemy->reward_exempt()) group.karuma.push_back(work->unit_key);
            } else {
                const std::uint8_t side = work->unit->side_flags();
                // The valet flag is tested first, so a unit with both flags is treated as a valet.
                if ((side & side_valet) != 0)
                    fallen_valets.push_back(work->unit_key);
                else if ((side & side_human) != 0)
                    fallen_humans.push_back(work->unit_key);
            }
        }
    }

    std::map<gameid::UNIT_ID, double> karuma_amounts;
    if (any_fallen) {
        for (std::int32_t g = 0; g < Battle::reward_group_count; ++g) {
            const fallen_group_t& group = groups[static_cast<std::size_t>(g)];
            for (const auto& [level, count] : group.by_level) {
                const Info::levelinf_t* record = Info::find_levelinf(level);
                if (!record) continue;
                if (commit && player) {
                    const double v = battle.defeat_experience(*record, player_level, level, g);
                    // The test keeps negative and not-a-number products out of the sum.
                    if (count * v > 0.0) exp += count * v;
                }
                if (player) {
                    const double k = std::max(0.0, record->reward * battle.money_factor(g));
                    if (count * k > 0.0) money += count * k;
                }
            }
            if (!group.karuma.empty()) {
                const double value = battle.karuma_value(g);
                for (const gameid::UNIT_ID key : group.karuma) karuma_amounts[key] += value;
            }
        }
        const auto ally_karuma = [&](const std::vector<gameid::UNIT_ID>& keys, std::int32_t config) {
            for (const gameid::UNIT_ID key : keys) {
                const auto it = works.find(key);
                if (it == works.end() || !it->second || it->second->down_state() == 0) continue;
                // The entry is created even when the tuning value is 0, and the payout below
                // counts every entry for at least 1 point.
                karuma_amounts[key] += btConfig::get_int(config, 0);
            }
        };
        ally_karuma(fallen_humans, config_fallen_human_karuma);
        ally_karuma(fallen_valets, config_fallen_valet_karuma);

        if (player) {
            // race_drop is asked once per listed unit, not once per race, and an id of 0 means no
            // drop.
            for (std::int32_t g = 0; g < Battle::reward_group_count; ++g)
                for (const auto& [race, keys] : groups[static_cast<std::size_t>(g)].by_race)
                    for (const gameid::UNIT_ID key : keys)
                        if (const gameid::ITEM_ID item = battle.race_drop(g, race)) record_drop(key, item);
        }

        const auto& bosses = groups[2].by_race;
        // Completion is checked when this action felled a listed unit of group 2 and no enemy is
        // left standing.
        if (!bosses.empty()) {
            const auto enemies = list_enemy_units();
            const bool none_standing =
                std::none_of(enemies.begin(), enemies.end(), [](enemy_t* e) { return e && e->down_state() == 0; });
            if (none_standing) {
                const std::int32_t value = battle.completion_check();
                if (value == 1 || value == 2) {
                    const auto with_units = std::find_if(bosses.begin(), bosses.end(),
                                                         [](const auto& entry) { return !entry.second.empty(); });
                    if (with_units != bosses.end()) make_rewards().completion[with_units->first] = value;
                    // This item is reported to the rewards service directly; it does not pass
                    // through record_drop, so no stock push or drop entry is made here.
                    battle.add_dropped_item(value == 1 ? completion_item_1 : completion_item_2, 1);
                }
            }
        }
    }

    if (exp > 0.0 || money > 0.0 || !karuma_amounts.empty()) (void)make_rewards();

    if (exp > 0.0 && commit && player) {
        // A positive sum never rounds away: 0.3 still pays 1 point.
        const std::int32_t e = std::max(1, saturating_round(exp));
        record_level_up(player->persistent(), e);
        // The master's share is taken from the rounded experience and added on top, not deducted:
        // at 20 percent, 250 points give the master 50 more. A share that rounds to 0 is skipped.
        if (valet_t* valet = acting->valet) {
            const std::int32_t share =
                saturating_round(btConfig::get_double(config_master_share_percent, 0.0) * 0.01 * e);
            if (share > 0) {
                // The lock keeps the master alive during the booking. A master that is gone or is
                // not a player fails the cast and gets nothing.
                const std::shared_ptr<unit_t> master = valet->master.lock();
                if (auto* master_player = dynamic_cast<player_t*>(master.get()))
                    record_level_up(master_player->persistent(), share);
            }
        }
    }

    if (money > 0.0 && player) {
        active_rewards_t& out = make_rewards();
        const std::int64_t before = Data::money();
        const std::int32_t gain = std::max(1, saturating_round(money));
        // With 900 in the purse, a gain of 300 and a cap of 1000, wanted is 1000 and the change
        // 100, while money_gain still records 300. With 1500 in the purse the change is 0.
        const std::int64_t cap = Data::money_cap();
        // In 64 bits: the sum never wraps; a purse above the cap is kept.
        const std::int64_t wanted = std::max<std::int64_t>(0, std::max(before, std::min(cap, before + gain)));
        out.money_before = static_cast<std::int32_t>(before);
        out.money_gain = gain;
        out.money_change = wanted > before ? Data::add_money(static_cast<std::int32_t>(wanted - before)) : 0;
        out.money_after = Data::money();
    }

    if (!karuma_amounts.empty()) {
        active_rewards_t& out = make_rewards();
        out.karuma_before = GetScriptVar(Battle::karuma_variable);
        std::int64_t sum = 0;
        for (const auto& [key, amount] : karuma_amounts) {
            // Rounding happens per unit, so the points by unit add up to the sum: amounts of 0.4
            // and 2.5 become 1 and 2, and 3 is added.
            const std::int32_t points = std::max(1, saturating_round(amount));
            out.karuma_by_unit[key] = points;
            sum += points;
        }
        (void)Battle::add_karuma_config_limit(clamp_to_int32(sum));
        // Read back rather than computed, so it shows what the call really left in the variable.
        out.karuma_after = GetScriptVar(Battle::karuma_variable);
    }
}

}  // namespace orvik::Logic
