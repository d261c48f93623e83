/*
 * Stands in for the battle data until a real service is installed: a call comes in through the
 * slot, reports its own name through one shared helper and returns a fixed value. Nothing is
 * stored, so a setter has no effect on what a getter answers afterwards. The fixed values follow
 * the interface's own meanings for absence, so nullopt, 0 and false are not interchangeable here.
 */
#include "script/battle_data_host.h"

namespace {

// Returns nothing so that it can stand left of a comma: in `return said("money"), 0;` the report
// runs first and the 0 after the comma is the answer.
void said(const char* call) { orvik::service::report_null("battle data", call); }

// Defined above the slot, which is built from it and falls back to it while nothing is installed.
null_battle_data_host_t null_battle_data_host;

}  // namespace

orvik::service::slot_t<battle_data_host_t> BattleDataHost("battle data", null_battle_data_host);

std::int32_t null_battle_data_host_t::difficulty() { return said("difficulty"), 0; }
void null_battle_data_host_t::set_difficulty(std::int32_t) { said("set_difficulty"); }
std::int32_t null_battle_data_host_t::money() { return said("money"), 0; }
// Answers 1 because the interface promises a limit of at least 1, which a caller may rely on.
std::int32_t null_battle_data_host_t::money_limit() { return said("money_limit"), 1; }
// The answer is the change made and not the new amount, so 0 says that the money stayed as it was.
std::int32_t null_battle_data_host_t::set_money(std::int32_t) { return said("set_money"), 0; }
std::int32_t null_battle_data_host_t::add_money(std::int32_t) { return said("add_money"), 0; }
std::int32_t null_battle_data_host_t::valet_race(std::int32_t) { return said("valet_race"), 0; }
// The fallback view belongs to the caller, so its characters are copied into the returned string.
// A missing fallback and an empty one both give an empty name.
std::u16string null_battle_data_host_t::unit_name(std::int32_t, std::optional<std::u16string_view> fallback, bool) {
    said("unit_name");
    return fallback ? std::u16string(*fallback) : std::u16string();
}
void null_battle_data_host_t::empty_the_trash() { said("empty_the_trash"); }
// nullopt says that the unit does not exist; a block of zeros would pass for a real unit at level
// 0.
std::optional<unit_level_block_t> null_battle_data_host_t::level_block(std::int32_t) {
    return said("level_block"), std::nullopt;
}
std::optional<std::int32_t> null_battle_data_host_t::remain_exp(std::int32_t) {
    return said("remain_exp"), std::nullopt;
}
std::optional<unit_level_change_t> null_battle_data_host_t::set_level(std::int32_t, std::int32_t) {
    return said("set_level"), std::nullopt;
}
std::optional<unit_level_change_t> null_battle_data_host_t::set_level_cap(std::int32_t, std::int32_t) {
    return said("set_level_cap"), std::nullopt;
}
std::optional<unit_level_change_t> null_battle_data_host_t::set_experience(std::int32_t, std::int32_t) {
    return said("set_experience"), std::nullopt;
}
std::optional<unit_level_change_t> null_battle_data_host_t::add_experience(std::int32_t, std::int32_t) {
    return said("add_experience"), std::nullopt;
}
// 0 means that the highest level is not known, since a level table that was read gives at least 1.
std::int32_t null_battle_data_host_t::max_level() { return said("max_level"), 0; }
std::int64_t null_battle_data_host_t::experience_for_level(std::int32_t) {
    return said("experience_for_level"), 0;
}
std::int32_t null_battle_data_host_t::level_of_experience(std::int64_t) {
    return said("level_of_experience"), 0;
}
// false would claim that the unit exists but lacks the skill, so the answer has to be nullopt.
std::optional<bool> null_battle_data_host_t::is_master_skill(std::int32_t, std::int32_t) {
    return said("is_master_skill"), std::nullopt;
}
std::optional<std::int16_t> null_battle_data_host_t::master_level(std::int32_t, std::int32_t) {
    return said("master_level"), std::nullopt;
}
std::optional<bool> null_battle_data_host_t::modify_skill(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                          double) {
    return said("modify_skill"), std::nullopt;
}
bool null_battle_data_host_t::can_synthesize(std::int32_t, std::int32_t, std::int32_t) {
    return said("can_synthesize"), false;
}
std::int32_t null_battle_data_host_t::synthesize(std::int32_t, std::int32_t, std::int32_t) {
    return said("synthesize"), 0;
}
bool null_battle_data_host_t::can_synthesize_with(std::int32_t, bool, std::int32_t) {
    return said("can_synthesize_with"), false;
}
bool null_battle_data_host_t::valet_exists(std::int32_t) { return said("valet_exists"), false; }
bool null_battle_data_host_t::race_has_valet(std::int32_t) { return said("race_has_valet"), false; }
// 0 cannot be mistaken for a new valet, whose id carries 0x35 in its top byte.
std::int32_t null_battle_data_host_t::add_valet(std::int32_t, std::int32_t) { return said("add_valet"), 0; }
bool null_battle_data_host_t::del_valet(std::int32_t) { return said("del_valet"), false; }
bool null_battle_data_host_t::set_valet_name(std::int32_t, std::optional<std::u16string_view>) {
    return said("set_valet_name"), false;
}
std::int32_t null_battle_data_host_t::party_limit() { return said("party_limit"), 0; }
bool null_battle_data_host_t::is_in_party(std::int32_t) { return said("is_in_party"), false; }
bool null_battle_data_host_t::can_add_party(std::int32_t) { return said("can_add_party"), false; }
bool null_battle_data_host_t::add_party(std::int32_t) { return said("add_party"), false; }
bool null_battle_data_host_t::del_party(std::int32_t) { return said("del_party"), false; }
std::optional<bool> null_battle_data_host_t::can_carry_on_item(std::int32_t, std::int32_t) {
    return said("can_carry_on_item"), std::nullopt;
}
// A 0 here would mean a unit that exists but did not take the item; nullopt says there is no unit.
std::optional<std::int32_t> null_battle_data_host_t::push_carry_on_item(std::int32_t, std::int32_t) {
    return said("push_carry_on_item"), std::nullopt;
}
std::optional<bool> null_battle_data_host_t::erase_carry_on_item(std::int32_t, std::int32_t) {
    return said("erase_carry_on_item"), std::nullopt;
}
void null_battle_data_host_t::clear_carry_on_items(std::int32_t) { said("clear_carry_on_items"); }
std::optional<std::int32_t> null_battle_data_host_t::max_carry_on_items(std::int32_t) {
    return said("max_carry_on_items"), std::nullopt;
}
std::optional<bool> null_battle_data_host_t::carry_on_item_consumed(std::int32_t, std::int32_t) {
    return said("carry_on_item_consumed"), std::nullopt;
}
std::optional<bool> null_battle_data_host_t::set_carry_on_item_consumed(std::int32_t, std::int32_t, bool) {
    return said("set_carry_on_item_consumed"), std::nullopt;
}
// nullopt is an item without a stock entry, which differs from an entry whose total is 0.
std::optional<stock_counts_t> null_battle_data_host_t::stock_counts(std::int32_t) {
    return said("stock_counts"), std::nullopt;
}
std::int32_t null_battle_data_host_t::stock_limit(std::int32_t) { return said("stock_limit"), 0; }
bool null_battle_data_host_t::can_push_stock(std::int32_t) { return said("can_push_stock"), false; }
std::int32_t null_battle_data_host_t::set_stock_total(std::int32_t, std::int32_t) {
    return said("set_stock_total"), 0;
}
bool null_battle_data_host_t::push_stock(std::int32_t) { return said("push_stock"), false; }
bool null_battle_data_host_t::pop_stock(std::int32_t) { return said("pop_stock"), false; }
