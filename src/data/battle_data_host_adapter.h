// The battle data as the script host's battle data functions reach it
// (script/battle_data_host.h): money and difficulty, the persistent units'
// levels, skills and carried items, the party and the stock. Unit ids
// resolve by their top byte: 0 a human (1..255), 0x35 a valet, anything
// else no unit.
#pragma once

#include "script/battle_data_host.h"

namespace orvik::Data {

class carry_on_items_t;

class data_battle_data_host_t : public battle_data_host_t {
public:
    std::int32_t difficulty() override;
    void set_difficulty(std::int32_t value) override;
    std::int32_t money() override;
    std::int32_t money_limit() override;
    std::int32_t set_money(std::int32_t value) override;
    std::int32_t add_money(std::int32_t amount) override;
    std::int32_t valet_race(std::int32_t valet) override;
    std::u16string unit_name(std::int32_t id, std::optional<std::u16string_view> fallback, bool variant) override;
    void empty_the_trash() override;
    std::optional<unit_level_block_t> level_block(std::int32_t unit) override;
    std::optional<std::int32_t> remain_exp(std::int32_t unit) override;
    std::optional<unit_level_change_t> set_level(std::int32_t unit, std::int32_t level) override;
    std::optional<unit_level_change_t> set_level_cap(std::int32_t unit, std::int32_t cap) override;
    std::optional<unit_level_change_t> set_experience(std::int32_t unit, std::int32_t experience) override;
    std::optional<unit_level_change_t> add_experience(std::int32_t unit, std::int32_t experience) override;
    std::int32_t max_level() override;
    std::int64_t experience_for_level(std::int32_t level) override;
    std::int32_t level_of_experience(std::int64_t experience) override;
    std::optional<bool> is_master_skill(std::int32_t unit, std::int32_t skill) override;
    std::optional<std::int16_t> master_level(std::int32_t unit, std::int32_t skill) override;
    std::optional<bool> modify_skill(std::int32_t unit, std::int32_t slot, std::int32_t skill, std::int32_t level,
                                     double rate) override;
    // Both valets, and the fusion check (the skill to inherit included)
    // gives 0.
    bool can_synthesize(std::int32_t base, std::int32_t partner, std::int32_t skill) override;
    std::int32_t synthesize(std::int32_t base, std::int32_t partner, std::int32_t skill) override;
    bool can_synthesize_with(std::int32_t valet, bool need_level, std::int32_t skill) override;
    // A valet marked unavailable (its model is missing) counts as absent.
    bool valet_exists(std::int32_t valet) override;
    bool race_has_valet(std::int32_t race) override;
    std::int32_t add_valet(std::int32_t race, std::int32_t level) override;
    bool del_valet(std::int32_t valet) override;
    bool set_valet_name(std::int32_t valet, std::optional<std::u16string_view> name) override;
    std::int32_t party_limit() override;
    bool is_in_party(std::int32_t unit) override;
    bool can_add_party(std::int32_t unit) override;
    bool add_party(std::int32_t unit) override;
    bool del_party(std::int32_t unit) override;
    std::optional<bool> can_carry_on_item(std::int32_t unit, std::int32_t item) override;
    std::optional<std::int32_t> push_carry_on_item(std::int32_t unit, std::int32_t item) override;
    std::optional<bool> erase_carry_on_item(std::int32_t unit, std::int32_t position) override;
    void clear_carry_on_items(std::int32_t unit) override;
    std::optional<std::int32_t> max_carry_on_items(std::int32_t unit) override;
    std::optional<bool> carry_on_item_consumed(std::int32_t unit, std::int32_t position) override;
    std::optional<bool> set_carry_on_item_consumed(std::int32_t unit, std::int32_t position, bool consumed) override;
    std::optional<stock_counts_t> stock_counts(std::int32_t item) override;
    std::int32_t stock_limit(std::int32_t item) override;
    bool can_push_stock(std::int32_t item) override;
    std::int32_t set_stock_total(std::int32_t item, std::int32_t count) override;
    bool push_stock(std::int32_t item) override;
    bool pop_stock(std::int32_t item) override;

protected:
    // The carried items of the unit the id names; null when none. The
    // carried-item operations reach the lists only through it.
    virtual carry_on_items_t* carried_items(std::int32_t id);
};

// Installs data_battle_data_host_t as the script host's battle data service.
void InstallBattleDataHost();

}  // namespace orvik::Data
