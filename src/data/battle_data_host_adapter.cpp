/*
 * Answers battle data requests made by plain id, by looking up the unit, valet, item or text and
 * passing the work to the functions of Data and Info. Results are turned into plain numbers,
 * strings and small structs, so callers hold no game objects. Where a method returns an optional,
 * an empty one mostly means that the id has no unit, which keeps that case apart from a real 0 or
 * false; the valet methods answer 0 or false instead. Carried items are addressed by positions
 * from 1 and converted to list indexes here. InstallBattleDataHost makes an instance of this host
 * the active one.
 */
#include "data/battle_data_host_adapter.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "data/battle_texts.h"
#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/stock_items.h"
#include "data/unit_passives.h"
#include "data/unit.h"
#include "data/unit_levels.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "data/valet_creation.h"

namespace orvik::Data {

namespace {

// Battle text group of the units' names.
constexpr std::int32_t unit_name_text_group = race_name_text_group;
// The alternate name a script's variant asks for.
constexpr std::uint32_t variant_name_index = 1;

// The braces fill the result by position, so this order must match the order of the fields in
// unit_level_change_t. Swapping two of them would still compile, as they are all levels.
unit_level_change_t host_change(const level_change_t& change) {
    return {change.level, change.status_level, change.skill_level, change.raw_level, change.synthesis_level};
}

// Shared path of the four level setters. The shared pointer keeps the unit alive while the
// operation runs on it, and an unknown id returns before the operation is called, so nothing is
// changed.
template <typename Operation>
std::optional<unit_level_change_t> change_levels(std::int32_t id, Operation operation) {
    const std::shared_ptr<unit_t> unit = find_unit(id);
    if (!unit) return std::nullopt;
    return host_change(operation(*unit));
}

// The item at a script position (from 1) of the list, or null.
carry_on_item_t* carried_at(const carry_on_items_t& list, std::int32_t position) {
    // Tested before the subtraction because the index is unsigned: position 0 would wrap to the
    // largest index instead of becoming -1. Position 1 gives index 0.
    if (position < 1) return nullptr;
    return list.at(static_cast<std::size_t>(position) - 1);
}


// Copies the characters, so the returned name does not depend on the text entry staying loaded.
std::u16string text_of(const text_holder_t& entry) { return std::u16string(entry.wide().view()); }


}  // namespace

// The Data:: prefix matters in these forwarding methods. Without it, a call such as
// set_difficulty(value) would find the member of the same name first and call itself without end.
std::int32_t data_battle_data_host_t::difficulty() { return Data::difficulty(); }

void data_battle_data_host_t::set_difficulty(std::int32_t value) { Data::set_difficulty(value); }

std::int32_t data_battle_data_host_t::money() { return Data::money(); }

std::int32_t data_battle_data_host_t::money_limit() { return money_cap(); }

std::int32_t data_battle_data_host_t::set_money(std::int32_t value) { return Data::set_money(value); }

std::int32_t data_battle_data_host_t::add_money(std::int32_t amount) { return Data::add_money(amount); }

// Race 0 stands for an id that has no valet.
std::int32_t data_battle_data_host_t::valet_race(std::int32_t valet) {
    const std::shared_ptr<valet_t> found = find_valet(valet);
    return found ? found->race : 0;
}

std::u16string data_battle_data_host_t::unit_name(std::int32_t id, std::optional<std::u16string_view> fallback,
                                                  bool variant) {
    // The top part of the id decides the source. A valet id whose valet is gone goes straight to
    // the fallback and is not looked up among the text entries; id 0 does the same.
    if (unit_id_top(id) == unit_id_valet_top) {
        // A valet's own name, else its race's.
        if (const std::shared_ptr<valet_t> valet = find_valet(id)) return std::u16string(valet->name().view());
    } else if (id != 0) {
        const std::uint32_t index = variant ? variant_name_index : 0;
        const text_holder_t* entry = Info::find_bt_text_entry(unit_name_text_group, id, index);
        // An alternate that is missing or empty falls back to the plain name.
        if (index != 0 && (!entry || entry->text().empty()))
            entry = Info::find_bt_text_entry(unit_name_text_group, id, 0);
        // Only a missing entry leads to the fallback. A plain name that exists but is empty is
        // returned as it is.
        if (entry) return text_of(*entry);
    }
    // Without a fallback the answer is an empty string, so the caller cannot tell a missing name
    // from an empty one.
    return fallback ? std::u16string(*fallback) : std::u16string();
}

void data_battle_data_host_t::empty_the_trash() { Data::empty_the_trash(); }

std::optional<unit_level_block_t> data_battle_data_host_t::level_block(std::int32_t id) {
    const std::shared_ptr<unit_t> unit = find_unit(id);
    if (!unit) return std::nullopt;
    const level_state_t& s = unit->level_state;
    // Filled by position: raw level, skill level, cap, level, experience. The level comes fourth,
    // after the cap, and not next to the raw level.
    return unit_level_block_t{s.raw_level.value, s.skill_level.value, s.level_cap, s.level.value, s.experience};
}

std::optional<std::int32_t> data_battle_data_host_t::remain_exp(std::int32_t id) {
    const std::shared_ptr<unit_t> unit = find_unit(id);
    if (!unit) return std::nullopt;
    return unit->remain_exp();
}

std::optional<unit_level_change_t> data_battle_data_host_t::set_level(std::int32_t id, std::int32_t level) {
    return change_levels(id, [level](unit_t& unit) { return Data::set_level(unit, level); });
}

std::optional<unit_level_change_t> data_battle_data_host_t::set_level_cap(std::int32_t id, std::int32_t cap) {
    return change_levels(id, [cap](unit_t& unit) { return Data::set_level_cap(unit, cap); });
}

std::optional<unit_level_change_t> data_battle_data_host_t::set_experience(std::int32_t id, std::int32_t experience) {
    return change_levels(id, [experience](unit_t& unit) { return Data::set_experience(unit, experience); });
}

std::optional<unit_level_change_t> data_battle_data_host_t::add_experience(std::int32_t id, std::int32_t experience) {
    return change_levels(id, [experience](unit_t& unit) { return Data::add_experience(unit, experience); });
}

std::int32_t data_battle_data_host_t::max_level() { return Info::max_level(0); }

std::int64_t data_battle_data_host_t::experience_for_level(std::int32_t level) { return exp_start(level); }

std::int32_t data_battle_data_host_t::level_of_experience(std::int64_t experience) {
    return Info::level_of_experience(experience);
}

// Three answers are possible: empty for an unknown unit, otherwise true or false for the skill.
std::optional<bool> data_battle_data_host_t::is_master_skill(std::int32_t id, std::int32_t skill) {
    const std::shared_ptr<unit_t> unit = find_unit(id);
    if (!unit) return std::nullopt;
    return Data::is_master_skill(*unit, skill);
}

// The host gives its own "no entry" value: nothing here.
std::optional<std::int16_t> data_battle_data_host_t::master_level(std::int32_t id, std::int32_t skill) {
    const std::shared_ptr<unit_t> unit = find_unit(id);
    if (!unit) return std::nullopt;
    const std::int32_t level = Data::master_level(*unit, skill);
    // The marker is compared at full width, before the value is narrowed to 16 bits. An empty
    // result therefore has two causes, an unknown unit or a skill without a master level, and the
    // caller sees no difference.
    if (level == no_master_level) return std::nullopt;
    return static_cast<std::int16_t>(level);
}

std::optional<bool> data_battle_data_host_t::modify_skill(std::int32_t id, std::int32_t slot, std::int32_t skill,
                                                          std::int32_t level, double rate) {
    const std::shared_ptr<unit_t> unit = find_unit(id);
    if (!unit) return std::nullopt;
    return unit->set_extra_skill(slot, skill, level, rate);
}

bool data_battle_data_host_t::can_synthesize(std::int32_t base_id, std::int32_t partner_id, std::int32_t skill) {
    const std::shared_ptr<valet_t> base = find_valet(base_id);
    const std::shared_ptr<valet_t> partner = find_valet(partner_id);
    if (!base || !partner) return false;
    // Only synthesis_allowed counts as yes. The check's other results all become false, so the
    // reason for a refusal is lost here.
    return check_synthesis_skill(*base, *partner, skill) == synthesis_allowed;
}

std::int32_t data_battle_data_host_t::synthesize(std::int32_t base, std::int32_t partner, std::int32_t skill) {
    return synthesize_by_id(base, partner, skill);
}

// Judges one valet alone, without a partner: it must be a valet id with a living entry, then pass
// the level test if asked for, then know the skill if one is given.
bool data_battle_data_host_t::can_synthesize_with(std::int32_t id, bool need_level, std::int32_t skill) {
    if (unit_id_top(id) != unit_id_valet_top) return false;
    const std::shared_ptr<valet_t> valet = find_valet(id);
    if (!valet) return false;
    if (need_level) {
        // The level needed is the sum of the individual parameters, compared with the raw level
        // and not the effective one. Parameters 3, 4 and 5 need raw level 12, so 12 passes and 11
        // fails. The sum is kept in 64 bits so that adding 32-bit values cannot overflow it.
        std::int64_t needed = 0;
        for (const std::int32_t p : valet->individual_params) needed += p;
        if (valet->level_state.raw_level.value < needed) return false;
    }
    // Skill 0 asks about no particular skill, so the level test alone decides and the skill list
    // is not built.
    if (skill == 0) return true;
    // The list is built with the valet's current efficacies, and a match needs the skill id only;
    // the level of the entry is not looked at.
    const std::vector<skill_entry_t> list = valet->base_skills(valet->efficacy_map());
    return std::any_of(list.begin(), list.end(), [skill](const skill_entry_t& e) { return e.skill == skill; });
}

bool data_battle_data_host_t::valet_exists(std::int32_t id) {
    const std::shared_ptr<valet_t> valet = find_valet(id);
    // Being in the registry is not enough: a valet that is found but not available is reported as
    // not existing.
    return valet && valet->is_available();
}

bool data_battle_data_host_t::race_has_valet(std::int32_t race) {
    const valet_table_t& valets = valet_table();
    return std::any_of(valets.begin(), valets.end(), [race](const auto& entry) {
        // Table entries can hold a null pointer, so that is tested before the race is read. The
        // search stops at the first available valet of the race, and an empty table gives false.
        return entry.second && entry.second->race == race && entry.second->is_available();
    });
}

std::int32_t data_battle_data_host_t::add_valet(std::int32_t race, std::int32_t level) {
    const std::shared_ptr<valet_t> valet = Data::add_valet(race, level);
    // Id 0 reports that no valet was created.
    return valet ? valet->id() : 0;
}

bool data_battle_data_host_t::del_valet(std::int32_t valet) { return Data::del_valet(valet) != nullptr; }

bool data_battle_data_host_t::set_valet_name(std::int32_t id, std::optional<std::u16string_view> name) {
    const std::shared_ptr<valet_t> valet = find_valet(id);
    if (!valet) return false;
    // No name and an empty name both store an empty text, which removes the custom name and lets
    // unit_name give the race's name again. The result is true in that case too, since it only
    // says whether the valet was found.
    valet->custom_name = name && !name->empty() ? shared_wstring_t(*name) : shared_wstring_t();
    return true;
}

std::int32_t data_battle_data_host_t::party_limit() { return Data::party_limit(); }

bool data_battle_data_host_t::is_in_party(std::int32_t unit) { return Data::is_in_party(unit); }

bool data_battle_data_host_t::can_add_party(std::int32_t unit) { return Data::can_add_party(unit); }

bool data_battle_data_host_t::add_party(std::int32_t unit) { return Data::add_party(unit); }

bool data_battle_data_host_t::del_party(std::int32_t unit) { return Data::del_party(unit); }

std::optional<bool> data_battle_data_host_t::can_carry_on_item(std::int32_t id, std::int32_t item) {
    carry_on_items_t* const list = carried_items(id);
    if (!list) return std::nullopt;
    return list->can_add(item);
}

// An empty result means no such unit, 0 means that the item has no record or was not taken, and
// anything higher is the item's position from 1.
std::optional<std::int32_t> data_battle_data_host_t::push_carry_on_item(std::int32_t id, std::int32_t item) {
    carry_on_items_t* const list = carried_items(id);
    if (!list) return std::nullopt;
    const Info::iteminf_t* record = Info::find_iteminf(item);
    if (!record) return 0;
    const std::size_t position = list->push(*record);
    // An index at or past the end is how push reports a refusal. If the item went in as the third,
    // push gives 2 with a size of 3, and the script gets position 3.
    if (position >= list->size()) return 0;
    return static_cast<std::int32_t>(position) + 1;
}

std::optional<bool> data_battle_data_host_t::erase_carry_on_item(std::int32_t id, std::int32_t position) {
    carry_on_items_t* const list = carried_items(id);
    if (!list) return std::nullopt;
    // The same guard as in carried_at: position 0 would wrap to a huge index. A bad position gives
    // false, while an unknown unit gives an empty result.
    if (position < 1) return false;
    return list->erase(static_cast<std::size_t>(position) - 1);
}

void data_battle_data_host_t::clear_carry_on_items(std::int32_t id) {
    // An unknown id is ignored, as this method has no result to report it with.
    if (carry_on_items_t* const list = carried_items(id)) list->clear();
}

std::optional<std::int32_t> data_battle_data_host_t::max_carry_on_items(std::int32_t id) {
    carry_on_items_t* const list = carried_items(id);
    if (!list) return std::nullopt;
    // The maximum is unsigned, so it is capped before the cast. A value of 4294967295 comes out as
    // 2147483647 and not as a negative number.
    return static_cast<std::int32_t>(
        std::min<std::uint32_t>(list->maximum(), std::numeric_limits<std::int32_t>::max()));
}

std::optional<bool> data_battle_data_host_t::carry_on_item_consumed(std::int32_t id, std::int32_t position) {
    carry_on_items_t* const list = carried_items(id);
    if (!list) return std::nullopt;
    const carry_on_item_t* item = carried_at(*list, position);
    // A position without an item counts as not consumed, so false does not prove that an item is
    // there.
    return item && item->consumed();
}

std::optional<bool> data_battle_data_host_t::set_carry_on_item_consumed(std::int32_t id, std::int32_t position,
                                                                        bool consumed) {
    carry_on_items_t* const list = carried_items(id);
    if (!list) return std::nullopt;
    carry_on_item_t* item = carried_at(*list, position);
    if (!item) return false;
    // Only battle items are used up unless forced; a script never forces.
    if (consumed) return item->consume(false);
    // Giving back works on the item alone, so the list is told of the change separately, and only
    // when the item really was given back.
    if (!item->give_back()) return false;
    list->notify_changed();
    return true;
}

std::optional<stock_counts_t> data_battle_data_host_t::stock_counts(std::int32_t item) {
    const std::shared_ptr<stock_item_t> entry = stock().find(item);
    // An item without a stock entry gives an empty result, not a pair of zeros.
    if (!entry) return std::nullopt;
    return stock_counts_t{entry->total, entry->lent};
}

// The limit depends on the item alone, so it can be asked for an item that has no stock entry.
std::int32_t data_battle_data_host_t::stock_limit(std::int32_t item) { return stock_items_t::limit(item); }

bool data_battle_data_host_t::can_push_stock(std::int32_t item) { return stock().can_push(item); }

std::int32_t data_battle_data_host_t::set_stock_total(std::int32_t item, std::int32_t count) {
    if (item == 0) return 0;
    stock_items_t& items = stock();
    // The inner call runs first, and the total it returns, not the requested count, is what assign
    // receives. The script gets the result of assign, so it should read that value and not assume
    // its own count was kept.
    return items.assign(item, items.set_total(item, count).total);
}

bool data_battle_data_host_t::push_stock(std::int32_t item) { return stock().push(item); }

bool data_battle_data_host_t::pop_stock(std::int32_t item) { return stock().pop(item); }

// The local shared pointer ends with this call, so the returned list pointer does not keep the
// unit alive. Callers look it up anew for each request, use it at once and do not store it.
carry_on_items_t* data_battle_data_host_t::carried_items(std::int32_t id) {
    const std::shared_ptr<unit_t> unit = find_unit(id);
    return unit ? &unit->carried() : nullptr;
}

// Ownership passes to BattleDataHost through the shared pointer. Requests made through
// BattleDataHost reach the methods above only after this has run.
void InstallBattleDataHost() { BattleDataHost.install(std::make_shared<data_battle_data_host_t>()); }

}  // namespace orvik::Data
