// What the scripts' battle data functions (BTL_GetMoney, _BTL_GetLevel,
// BTL_AddParty, BTL_PushStockItem …) need of the persistent battle data:
// the money and difficulty, the units' levels, skills and carried items,
// valets and fusion, the party and the shared item stock. The battle data
// sits above the script host, so it installs the service at start-up; until
// then the null service has no units, no stock and no money, changes
// nothing and says in the log once per call that it was reached.
//
// Units are named by their 32-bit id: top byte 0 a human (ids 1..255),
// top byte 0x35 a valet; the service resolves them. A call whose unit does
// not resolve answers nullopt (or false, 0 where told), and the host
// function turns that into its own "no unit" value. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "olib/service.h"

// The top byte of a unit id names its kind.
inline constexpr std::uint32_t unit_id_human_top = 0x00;
inline constexpr std::uint32_t unit_id_valet_top = 0x35;
inline constexpr std::uint32_t unit_id_top(std::int32_t id) { return static_cast<std::uint32_t>(id) >> 24; }

// A unit's level block.
struct unit_level_block_t {
    std::int32_t raw_level = 0;    // the level the experience gives
    std::int32_t skill_level = 0;  // the highest raw level reached
    std::int32_t level_cap = 0;    // unit_level_no_cap for none
    std::int32_t level = 0;        // raw level limited by the cap
    std::int32_t experience = 0;
};
inline constexpr std::int32_t unit_level_no_cap = 2147483647;

// What a level operation changed, in the order the level block reports it.
struct unit_level_change_t {
    std::int32_t level = 0;
    std::int32_t level_for_status = 0;  // the level again
    std::int32_t skill_level = 0;
    std::int32_t raw_level = 0;
    std::int32_t raw_level_for_synthe = 0;  // the raw level again
};

// The stock's entry of one item: copies held and copies lent to units.
struct stock_counts_t {
    std::int32_t total = 0;
    std::int32_t lent = 0;
};

class battle_data_host_t {
public:
    virtual ~battle_data_host_t() = default;

    // --- Difficulty and money.
    virtual std::int32_t difficulty() = 0;
    // Stores the value limited to the difficulty range (-2..1).
    virtual void set_difficulty(std::int32_t value) = 0;
    virtual std::int32_t money() = 0;
    // The most money the party may hold, at least 1.
    virtual std::int32_t money_limit() = 0;
    // The money becomes the value limited to 0..limit; the change made
    // (0 when the value equals the money).
    virtual std::int32_t set_money(std::int32_t value) = 0;
    // Adds or takes money, stopping at 0 and at the limit without overflow;
    // the change made.
    virtual std::int32_t add_money(std::int32_t amount) = 0;

    // --- Names, holding lists.
    // A valet's race; 0 when no such valet exists.
    virtual std::int32_t valet_race(std::int32_t valet) = 0;
    // A unit's display name: a valet's own name, else its race's name, else
    // empty; other ids their battle name text (the variant first when asked).
    // Without any: the fallback, or empty when there is none.
    virtual std::u16string unit_name(std::int32_t id, std::optional<std::u16string_view> fallback, bool variant) = 0;
    // Empties the current holding list and moves on to the next one.
    virtual void empty_the_trash() = 0;

    // --- Levels and experience. nullopt: no such unit.
    virtual std::optional<unit_level_block_t> level_block(std::int32_t unit) = 0;
    // Experience still needed for the next level, honouring the cap.
    virtual std::optional<std::int32_t> remain_exp(std::int32_t unit) = 0;
    virtual std::optional<unit_level_change_t> set_level(std::int32_t unit, std::int32_t level) = 0;
    // The cap (at least 1); the level becomes the lower of cap and raw level.
    virtual std::optional<unit_level_change_t> set_level_cap(std::int32_t unit, std::int32_t cap) = 0;
    virtual std::optional<unit_level_change_t> set_experience(std::int32_t unit, std::int32_t experience) = 0;
    virtual std::optional<unit_level_change_t> add_experience(std::int32_t unit, std::int32_t experience) = 0;
    // The highest level a unit may reach, at least 1 once the level table
    // is read; 0 while it cannot be known.
    virtual std::int32_t max_level() = 0;
    // The experience total at which a level begins (64 bits: beyond the
    // table it passes the 32-bit range).
    virtual std::int64_t experience_for_level(std::int32_t level) = 0;
    // The level an experience total reaches.
    virtual std::int32_t level_of_experience(std::int64_t experience) = 0;

    // --- Skills.
    // Whether the skill is among the unit's usable active skills.
    virtual std::optional<bool> is_master_skill(std::int32_t unit, std::int32_t skill) = 0;
    // The skill's level in the unit's own skill list; nullopt when the unit
    // or the skill is not there.
    virtual std::optional<std::int16_t> master_level(std::int32_t unit, std::int32_t skill) = 0;
    // The unit's skill change: a human refuses; a valet takes slot 0 only.
    virtual std::optional<bool> modify_skill(std::int32_t unit, std::int32_t slot, std::int32_t skill,
                                             std::int32_t level, double rate) = 0;

    // --- Valets and fusion.
    // Whether both are valets and the fusion check accepts the pair with
    // the skill to inherit.
    virtual bool can_synthesize(std::int32_t base, std::int32_t partner, std::int32_t skill) = 0;
    // Fuses the partner into the base valet when the check accepts; the
    // base valet's id, or 0.
    virtual std::int32_t synthesize(std::int32_t base, std::int32_t partner, std::int32_t skill) = 0;
    // False for no valet; false when need_level and the raw level is below
    // the sum of its individual parameters; else skill 0 or a skill it has.
    virtual bool can_synthesize_with(std::int32_t valet, bool need_level, std::int32_t skill) = 0;
    virtual bool valet_exists(std::int32_t valet) = 0;
    // Whether at least one valet of the race exists.
    virtual bool race_has_valet(std::int32_t race) = 0;
    // The new valet's id, 0 when none was made.
    virtual std::int32_t add_valet(std::int32_t race, std::int32_t level) = 0;
    // True when a valet was removed (from the party and the valet table).
    virtual bool del_valet(std::int32_t valet) = 0;
    // The valet's own name (nullopt clears it); false when no such valet.
    virtual bool set_valet_name(std::int32_t valet, std::optional<std::u16string_view> name) = 0;

    // --- Party.
    // The party size limit, at least 0.
    virtual std::int32_t party_limit() = 0;
    virtual bool is_in_party(std::int32_t unit) = 0;
    // The unit is a valet, not in the party, and the party has room.
    virtual bool can_add_party(std::int32_t unit) = 0;
    // Appends the unit when it can be added.
    virtual bool add_party(std::int32_t unit) = 0;
    // True when the party got shorter.
    virtual bool del_party(std::int32_t unit) = 0;

    // --- Carried items; positions count from 1. nullopt: no such unit.
    virtual std::optional<bool> can_carry_on_item(std::int32_t unit, std::int32_t item) = 0;
    // The new entry's position, 0 when not added or the item has no record.
    virtual std::optional<std::int32_t> push_carry_on_item(std::int32_t unit, std::int32_t item) = 0;
    virtual std::optional<bool> erase_carry_on_item(std::int32_t unit, std::int32_t position) = 0;
    virtual void clear_carry_on_items(std::int32_t unit) = 0;
    virtual std::optional<std::int32_t> max_carry_on_items(std::int32_t unit) = 0;
    // The entry's done flag; false outside 1..count or for an empty entry.
    virtual std::optional<bool> carry_on_item_consumed(std::int32_t unit, std::int32_t position) = 0;
    // consumed: uses the item up; else gives its lent copy back. False
    // outside 1..count, for an empty entry or when it is already done.
    virtual std::optional<bool> set_carry_on_item_consumed(std::int32_t unit, std::int32_t position,
                                                           bool consumed) = 0;

    // --- Stock. nullopt: the stock has no entry for the item.
    virtual std::optional<stock_counts_t> stock_counts(std::int32_t item) = 0;
    // 0 for item 0 and outside the stock's categories; else at least 1.
    virtual std::int32_t stock_limit(std::int32_t item) = 0;
    virtual bool can_push_stock(std::int32_t item) = 0;
    // The total becomes the count limited to lent..limit (lent wins),
    // creating the entry; the change (0 for item 0).
    virtual std::int32_t set_stock_total(std::int32_t item, std::int32_t count) = 0;
    // Adds one copy when it can be pushed (an entry is made with total 1).
    virtual bool push_stock(std::int32_t item) = 0;
    // Takes one copy away: total − 1 when the entry exists.
    virtual bool pop_stock(std::int32_t item) = 0;
};

// No battle data: nothing exists, nothing changes, the limits are their
// least values (1 for money, 0 for the party and the stock).
class null_battle_data_host_t : public battle_data_host_t {
public:
    std::int32_t difficulty() override;
    void set_difficulty(std::int32_t) override;
    std::int32_t money() override;
    std::int32_t money_limit() override;
    std::int32_t set_money(std::int32_t) override;
    std::int32_t add_money(std::int32_t) override;
    std::int32_t valet_race(std::int32_t) override;
    std::u16string unit_name(std::int32_t, std::optional<std::u16string_view> fallback, bool) override;
    void empty_the_trash() override;
    std::optional<unit_level_block_t> level_block(std::int32_t) override;
    std::optional<std::int32_t> remain_exp(std::int32_t) override;
    std::optional<unit_level_change_t> set_level(std::int32_t, std::int32_t) override;
    std::optional<unit_level_change_t> set_level_cap(std::int32_t, std::int32_t) override;
    std::optional<unit_level_change_t> set_experience(std::int32_t, std::int32_t) override;
    std::optional<unit_level_change_t> add_experience(std::int32_t, std::int32_t) override;
    std::int32_t max_level() override;
    std::int64_t experience_for_level(std::int32_t) override;
    std::int32_t level_of_experience(std::int64_t) override;
    std::optional<bool> is_master_skill(std::int32_t, std::int32_t) override;
    std::optional<std::int16_t> master_level(std::int32_t, std::int32_t) override;
    std::optional<bool> modify_skill(std::int32_t, std::int32_t, std::int32_t, std::int32_t, double) override;
    bool can_synthesize(std::int32_t, std::int32_t, std::int32_t) override;
    std::int32_t synthesize(std::int32_t, std::int32_t, std::int32_t) override;
    bool can_synthesize_with(std::int32_t, bool, std::int32_t) override;
    bool valet_exists(std::int32_t) override;
    bool race_has_valet(std::int32_t) override;
    std::int32_t add_valet(std::int32_t, std::int32_t) override;
    bool del_valet(std::int32_t) override;
    bool set_valet_name(std::int32_t, std::optional<std::u16string_view>) override;
    std::int32_t party_limit() override;
    bool is_in_party(std::int32_t) override;
    bool can_add_party(std::int32_t) override;
    bool add_party(std::int32_t) override;
    bool del_party(std::int32_t) override;
    std::optional<bool> can_carry_on_item(std::int32_t, std::int32_t) override;
    std::optional<std::int32_t> push_carry_on_item(std::int32_t, std::int32_t) override;
    std::optional<bool> erase_carry_on_item(std::int32_t, std::int32_t) override;
    void clear_carry_on_items(std::int32_t) override;
    std::optional<std::int32_t> max_carry_on_items(std::int32_t) override;
    std::optional<bool> carry_on_item_consumed(std::int32_t, std::int32_t) override;
    std::optional<bool> set_carry_on_item_consumed(std::int32_t, std::int32_t, bool) override;
    std::optional<stock_counts_t> stock_counts(std::int32_t) override;
    std::int32_t stock_limit(std::int32_t) override;
    bool can_push_stock(std::int32_t) override;
    std::int32_t set_stock_total(std::int32_t, std::int32_t) override;
    bool push_stock(std::int32_t) override;
    bool pop_stock(std::int32_t) override;
};
extern orvik::service::slot_t<battle_data_host_t> BattleDataHost;
