// The battle's bridge: what the game UI's screens reach of a running
// battle. Its join, its battle flag and its deferred calls work now; the
// unit operations, whose battle units come later, say once in the log that
// they are not built yet and answer what a key naming nothing gets.
#pragma once

#include <memory>

#include "ui/bridge.h"

namespace orvik::Battle {

class bridge_t : public UI::bridge_i {
public:
    explicit bridge_t(const std::shared_ptr<bridge_t>& self) : bridge_i(self) {}

    void attach(core::core_t& core, std::shared_ptr<UI::screen_machine_t> machine, const char* name_prefix) override;
    bool is_battle() override { return true; }
    std::shared_ptr<void> add_deferred_call(std::function<void()> callback) override;
    void run_deferred_calls() override;

    std::vector<gameid::UNIT_ID> human_keys() override;
    std::vector<gameid::UNIT_ID> valet_keys() override;
    std::vector<gameid::UNIT_ID> unit_keys() override;
    gameid::RACE_ID unit_race(gameid::UNIT_ID key) override;
    shared_wstring_t unit_name(gameid::UNIT_ID key) override;
    Data::unit_t* unit_data(gameid::UNIT_ID key) override;
    Data::unit_t* unit_base_data(gameid::UNIT_ID key) override;
    Data::human_t* unit_human(gameid::UNIT_ID key) override;
    Data::valet_t* unit_valet(gameid::UNIT_ID key) override;
    Data::level_state_t* unit_progress(gameid::UNIT_ID key) override;
    UI::gauge_pair_t unit_gauges(gameid::UNIT_ID key) override;
    UI::status_values_t unit_status(gameid::UNIT_ID key) override;
    Data::small_status_t unit_movement_pair(gameid::UNIT_ID key) override;
    std::int32_t unit_movement_range(gameid::UNIT_ID key) override;
    std::int32_t unit_movement_value(gameid::UNIT_ID key) override;
    bool unit_has_efficacy_1(gameid::UNIT_ID key) override;
    UI::equip_preview_t unit_equip_preview(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) override;
    std::vector<Info::ABILITY_ID> unit_abilities(gameid::UNIT_ID key) override;
    Data::passive_range_t unit_passives_of(gameid::UNIT_ID key, Info::Passive::EFFICACY_ID efficacy) override;
    std::vector<Data::mastered_active_t> unit_skills(gameid::UNIT_ID key, bool flag) override;
    std::int32_t unit_skill_capacity(gameid::UNIT_ID key) override;
    std::vector<Data::skill_entry_t> unit_all_skills(gameid::UNIT_ID key) override;
    gameid::ITEM_ID equip_item(gameid::UNIT_ID key, std::int32_t index) override;
    std::uint8_t equip_slot_flag(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) override;
    std::uint8_t equip_slot_flag2(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) override;
    std::int32_t equip_slot_count(gameid::UNIT_ID key) override;
    std::int32_t equip_flags(gameid::UNIT_ID key) override;
    std::int32_t unit_point_capacity(gameid::UNIT_ID key, std::int32_t value) override;
    shared_wstring_t valet_master_name(gameid::UNIT_ID key) override;
    std::int32_t valet_parameter_total(gameid::UNIT_ID key) override;
    bool can_equip(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) override;
    bool unit_has_efficacy_56(gameid::UNIT_ID key) override;
    std::int32_t battle_unit_value1(gameid::UNIT_ID key) override;
    std::int32_t battle_unit_value2(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<std::int32_t>& observable_value(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_first_pair(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_second_pair(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_pair(gameid::UNIT_ID key, std::int32_t index) override;
    std::int32_t observed_value(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_first_pair(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_second_pair(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_pair(gameid::UNIT_ID key, std::int32_t index) override;
    void look_at_unit(gameid::UNIT_ID key) override;
    void look_at_position(const platform::math::vector3_t& position, bool flag) override;
    std::shared_ptr<platform::math::vector3_t> focus_point() override;
    std::shared_ptr<std::int32_t> hold_token() override;
    void release_screen() override;
};

}  // namespace orvik::Battle
