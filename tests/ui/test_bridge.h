// Test helper: a bridge over no game mode. Every unit operation gives the
// empty result a key that names nothing gets, except where a test has set
// a value: the party's human keys, unit names by key and the battle flag.
// The operations 0, 1, 5 and 44 to 47 keep the base behaviour; the
// deferred-call pair runs a queue of its own, so that states which defer
// work can be driven step by step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "olib/pre_shared.h"
#include "ui/bridge.h"

namespace ui_test {

class test_bridge_t : public orvik::UI::bridge_i {
public:
    using UNIT_ID = gameid::UNIT_ID;

    // Made through orvik::pre_shared::make_shared<test_bridge_t>().
    explicit test_bridge_t(const std::shared_ptr<test_bridge_t>& self) : bridge_i(self) {}

    // What a test may set.
    bool battle = false;
    std::vector<UNIT_ID> humans;
    std::vector<UNIT_ID> valets;
    std::map<UNIT_ID, orvik::shared_wstring_t> names;

    bool is_battle() override { return battle; }

    std::shared_ptr<void> add_deferred_call(std::function<void()> callback) override {
        auto token = std::make_shared<int>(0);
        if (callback) deferred.push_back({token, std::move(callback)});
        return token;
    }
    // Runs the callbacks whose token lives, in the order they were added,
    // then drops those whose token has died. A token is looked at just
    // before its callback would run, so a callback that ends a later one's
    // token stops it; callbacks added during the drain wait for the next.
    void run_deferred_calls() override {
        const std::size_t queued = deferred.size();
        for (std::size_t i = 0; i < queued && i < deferred.size(); ++i) {
            if (deferred[i].token.expired()) continue;
            // A copy: the callback may add calls and so move the queue.
            const std::function<void()> function = deferred[i].function;
            function();
        }
        std::erase_if(deferred, [](const deferred_t& call) { return call.token.expired(); });
    }

    std::vector<UNIT_ID> human_keys() override { return humans; }
    std::vector<UNIT_ID> valet_keys() override { return valets; }
    std::vector<UNIT_ID> unit_keys() override {
        std::vector<UNIT_ID> keys = humans;
        keys.insert(keys.end(), valets.begin(), valets.end());
        return keys;
    }

    gameid::RACE_ID unit_race(UNIT_ID) override { return 0; }
    orvik::shared_wstring_t unit_name(UNIT_ID key) override {
        const auto it = names.find(key);
        return it == names.end() ? orvik::shared_wstring_t() : it->second;
    }
    orvik::Data::unit_t* unit_data(UNIT_ID) override { return nullptr; }
    orvik::Data::unit_t* unit_base_data(UNIT_ID) override { return nullptr; }
    orvik::Data::human_t* unit_human(UNIT_ID) override { return nullptr; }
    orvik::Data::valet_t* unit_valet(UNIT_ID) override { return nullptr; }
    orvik::Data::level_state_t* unit_progress(UNIT_ID) override { return nullptr; }
    orvik::UI::gauge_pair_t unit_gauges(UNIT_ID) override { return {0.0f, 0.0f}; }
    orvik::UI::status_values_t unit_status(UNIT_ID) override { return {}; }
    orvik::Data::small_status_t unit_movement_pair(UNIT_ID) override { return {}; }
    std::int32_t unit_movement_range(UNIT_ID) override { return 0; }
    std::int32_t unit_movement_value(UNIT_ID) override { return absent_movement_value; }
    bool unit_has_efficacy_1(UNIT_ID) override { return false; }
    orvik::UI::equip_preview_t unit_equip_preview(UNIT_ID, std::int32_t, gameid::ITEM_ID) override {
        orvik::UI::equip_preview_t preview;
        for (auto* half : {&preview.before, &preview.after}) {
            half->passives_45 = half->passives_65 = empty_passives();
            half->movement_value = absent_movement_value;
        }
        return preview;
    }
    std::vector<orvik::Info::ABILITY_ID> unit_abilities(UNIT_ID) override { return {}; }
    orvik::Data::passive_range_t unit_passives_of(UNIT_ID, orvik::Info::Passive::EFFICACY_ID) override {
        return empty_passives();
    }
    std::vector<orvik::Data::mastered_active_t> unit_skills(UNIT_ID, bool) override { return {}; }
    std::int32_t unit_skill_capacity(UNIT_ID) override { return 0; }
    std::vector<orvik::Data::skill_entry_t> unit_all_skills(UNIT_ID) override { return {}; }

    gameid::ITEM_ID equip_item(UNIT_ID, std::int32_t) override { return 0; }
    std::uint8_t equip_slot_flag(UNIT_ID, std::int32_t, std::uint8_t fallback) override { return fallback; }
    std::uint8_t equip_slot_flag2(UNIT_ID, std::int32_t, std::uint8_t fallback) override { return fallback; }
    std::int32_t equip_slot_count(UNIT_ID) override { return 0; }
    std::int32_t equip_flags(UNIT_ID) override { return 0; }
    std::int32_t unit_point_capacity(UNIT_ID, std::int32_t) override { return 0; }
    orvik::shared_wstring_t valet_master_name(UNIT_ID) override { return {}; }
    std::int32_t valet_parameter_total(UNIT_ID) override { return 0; }
    bool can_equip(UNIT_ID, std::int32_t, gameid::ITEM_ID) override { return false; }
    bool unit_has_efficacy_56(UNIT_ID) override { return false; }
    std::int32_t battle_unit_value1(UNIT_ID) override { return 0; }
    std::int32_t battle_unit_value2(UNIT_ID) override { return 0; }

    orvik::OBSERVABLE::observable_i<std::int32_t>& observable_value(UNIT_ID) override { return empty_value(); }
    orvik::OBSERVABLE::observable_i<orvik::UI::value_pair_t>& observable_first_pair(UNIT_ID) override {
        return empty_pair();
    }
    orvik::OBSERVABLE::observable_i<orvik::UI::value_pair_t>& observable_second_pair(UNIT_ID) override {
        return empty_pair();
    }
    orvik::OBSERVABLE::observable_i<orvik::UI::value_pair_t>& observable_pair(UNIT_ID, std::int32_t) override {
        return empty_pair();
    }
    std::int32_t observed_value(UNIT_ID) override { return 0; }
    orvik::UI::value_pair_t observed_first_pair(UNIT_ID) override { return {0, 0}; }
    orvik::UI::value_pair_t observed_second_pair(UNIT_ID) override { return {0, 0}; }
    orvik::UI::value_pair_t observed_pair(UNIT_ID, std::int32_t) override { return {0, 0}; }

    void look_at_unit(UNIT_ID) override {}
    // The camera's focus point the bridge hands out copies of (none: no
    // battle camera), and every point the camera was turned to.
    void look_at_position(const platform::math::vector3_t& position, bool) override { looked_at.push_back(position); }
    std::shared_ptr<platform::math::vector3_t> focus_point() override {
        return focus ? std::make_shared<platform::math::vector3_t>(*focus) : nullptr;
    }
    std::optional<platform::math::vector3_t> focus;
    std::vector<platform::math::vector3_t> looked_at;
    std::shared_ptr<std::int32_t> hold_token() override { return nullptr; }
    void release_screen() override {}

    // The movement value of a key that names nothing.
    static constexpr std::int32_t absent_movement_value = 100;

    struct deferred_t {
        std::weak_ptr<void> token;
        std::function<void()> function;
    };
    std::vector<deferred_t> deferred;
};

}  // namespace ui_test
