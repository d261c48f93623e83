#include "battle/system/battle_bridge.h"

#include "battle/system/later_units.h"
#include "battle/system/system.h"

namespace orvik::Battle {

namespace {

// The operations whose battle units come later.
void later(const char* operation) {
    report_later_unit(std::string("the battle bridge's ") + operation);
}

}  // namespace

void bridge_t::attach(core::core_t& core, std::shared_ptr<UI::screen_machine_t> machine, const char* name_prefix) {
    bridge_i::attach(core, std::move(machine), name_prefix);
}

std::shared_ptr<void> bridge_t::add_deferred_call(std::function<void()> callback) {
    system_t* const system = current_system();
    if (!system) return nullptr;
    return system->core().add_deferred_call(std::move(callback));
}

void bridge_t::run_deferred_calls() {
    if (system_t* const system = current_system()) system->core().run_deferred_calls();
}

std::vector<gameid::UNIT_ID> bridge_t::human_keys() { return later("human_keys"), std::vector<gameid::UNIT_ID>(); }
std::vector<gameid::UNIT_ID> bridge_t::valet_keys() { return later("valet_keys"), std::vector<gameid::UNIT_ID>(); }
std::vector<gameid::UNIT_ID> bridge_t::unit_keys() { return later("unit_keys"), std::vector<gameid::UNIT_ID>(); }
gameid::RACE_ID bridge_t::unit_race(gameid::UNIT_ID) { return later("unit_race"), 0; }
shared_wstring_t bridge_t::unit_name(gameid::UNIT_ID) { return later("unit_name"), shared_wstring_t(); }
Data::unit_t* bridge_t::unit_data(gameid::UNIT_ID) { return later("unit_data"), nullptr; }
Data::unit_t* bridge_t::unit_base_data(gameid::UNIT_ID) { return later("unit_base_data"), nullptr; }
Data::human_t* bridge_t::unit_human(gameid::UNIT_ID) { return later("unit_human"), nullptr; }
Data::valet_t* bridge_t::unit_valet(gameid::UNIT_ID) { return later("unit_valet"), nullptr; }
Data::level_state_t* bridge_t::unit_progress(gameid::UNIT_ID) { return later("unit_progress"), nullptr; }
UI::gauge_pair_t bridge_t::unit_gauges(gameid::UNIT_ID) { return later("unit_gauges"), UI::gauge_pair_t{0.0f, 0.0f}; }
UI::status_values_t bridge_t::unit_status(gameid::UNIT_ID) { return later("unit_status"), UI::status_values_t{}; }
Data::small_status_t bridge_t::unit_movement_pair(gameid::UNIT_ID) {
    return later("unit_movement_pair"), Data::small_status_t{};
}
std::int32_t bridge_t::unit_movement_range(gameid::UNIT_ID) { return later("unit_movement_range"), 0; }
// Absent: 100, not 0.
std::int32_t bridge_t::unit_movement_value(gameid::UNIT_ID) { return later("unit_movement_value"), 100; }
bool bridge_t::unit_has_efficacy_1(gameid::UNIT_ID) { return later("unit_has_efficacy_1"), false; }
UI::equip_preview_t bridge_t::unit_equip_preview(gameid::UNIT_ID, std::int32_t, gameid::ITEM_ID) {
    later("unit_equip_preview");
    UI::equip_preview_t preview;
    preview.before.movement_value = preview.after.movement_value = 100;
    preview.before.passives_45 = preview.before.passives_65 = empty_passives();
    preview.after.passives_45 = preview.after.passives_65 = empty_passives();
    return preview;
}
std::vector<Info::ABILITY_ID> bridge_t::unit_abilities(gameid::UNIT_ID) {
    return later("unit_abilities"), std::vector<Info::ABILITY_ID>();
}
Data::passive_range_t bridge_t::unit_passives_of(gameid::UNIT_ID, Info::Passive::EFFICACY_ID) {
    return later("unit_passives_of"), empty_passives();
}
std::vector<Data::mastered_active_t> bridge_t::unit_skills(gameid::UNIT_ID, bool) {
    return later("unit_skills"), std::vector<Data::mastered_active_t>();
}
std::int32_t bridge_t::unit_skill_capacity(gameid::UNIT_ID) { return later("unit_skill_capacity"), 0; }
std::vector<Data::skill_entry_t> bridge_t::unit_all_skills(gameid::UNIT_ID) {
    return later("unit_all_skills"), std::vector<Data::skill_entry_t>();
}
gameid::ITEM_ID bridge_t::equip_item(gameid::UNIT_ID, std::int32_t) { return later("equip_item"), 0; }
std::uint8_t bridge_t::equip_slot_flag(gameid::UNIT_ID, std::int32_t, std::uint8_t fallback) {
    return later("equip_slot_flag"), fallback;
}
std::uint8_t bridge_t::equip_slot_flag2(gameid::UNIT_ID, std::int32_t, std::uint8_t fallback) {
    return later("equip_slot_flag2"), fallback;
}
std::int32_t bridge_t::equip_slot_count(gameid::UNIT_ID) { return later("equip_slot_count"), 0; }
std::int32_t bridge_t::equip_flags(gameid::UNIT_ID) { return later("equip_flags"), 0; }
std::int32_t bridge_t::unit_point_capacity(gameid::UNIT_ID, std::int32_t) { return later("unit_point_capacity"), 0; }
shared_wstring_t bridge_t::valet_master_name(gameid::UNIT_ID) {
    return later("valet_master_name"), shared_wstring_t();
}
std::int32_t bridge_t::valet_parameter_total(gameid::UNIT_ID) { return later("valet_parameter_total"), 0; }
// The battle never equips.
bool bridge_t::can_equip(gameid::UNIT_ID, std::int32_t, gameid::ITEM_ID) { return false; }
bool bridge_t::unit_has_efficacy_56(gameid::UNIT_ID) { return later("unit_has_efficacy_56"), false; }
std::int32_t bridge_t::battle_unit_value1(gameid::UNIT_ID) { return later("battle_unit_value1"), 0; }
std::int32_t bridge_t::battle_unit_value2(gameid::UNIT_ID) { return later("battle_unit_value2"), 0; }
OBSERVABLE::observable_i<std::int32_t>& bridge_t::observable_value(gameid::UNIT_ID) {
    return later("observable_value"), empty_value();
}
OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_first_pair(gameid::UNIT_ID) {
    return later("observable_first_pair"), empty_pair();
}
OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_second_pair(gameid::UNIT_ID) {
    return later("observable_second_pair"), empty_pair();
}
OBSERVABLE::observable_i<UI::value_pair_t>& bridge_t::observable_pair(gameid::UNIT_ID, std::int32_t) {
    return later("observable_pair"), empty_pair();
}
std::int32_t bridge_t::observed_value(gameid::UNIT_ID) { return later("observed_value"), 0; }
UI::value_pair_t bridge_t::observed_first_pair(gameid::UNIT_ID) {
    return later("observed_first_pair"), UI::value_pair_t{0, 0};
}
UI::value_pair_t bridge_t::observed_second_pair(gameid::UNIT_ID) {
    return later("observed_second_pair"), UI::value_pair_t{0, 0};
}
UI::value_pair_t bridge_t::observed_pair(gameid::UNIT_ID, std::int32_t) {
    return later("observed_pair"), UI::value_pair_t{0, 0};
}
void bridge_t::look_at_unit(gameid::UNIT_ID) { later("look_at_unit"); }
void bridge_t::look_at_position(const platform::math::vector3_t&, bool) { later("look_at_position"); }
std::shared_ptr<platform::math::vector3_t> bridge_t::focus_point() { return later("focus_point"), nullptr; }
std::shared_ptr<std::int32_t> bridge_t::hold_token() { return later("hold_token"), nullptr; }
void bridge_t::release_screen() { later("release_screen"); }

}  // namespace orvik::Battle
