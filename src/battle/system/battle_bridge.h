// The battle's bridge: what the game UI's screens reach of a running
// battle. Every unit operation takes a unit key and looks it up twice over:
//   battle unit: a key below 0x1000000 names the human battle unit of that
//     race, top byte 0x30 the battle unit registered under the key, top
//     byte 0x35 the valet battle unit of that persistent valet; any other
//     key names none (Logic::find_unit_by_any_key);
//   persistent unit (when there is no battle unit): keys 1 to 255 a human,
//     top byte 0x35 a valet (Data::find_unit); every other key none.
// An operation answers from the battle unit's live state when there is one,
// else from the persistent unit where its comment says so, else the empty
// answer of the interface ("absent:" in ui/bridge.h).
//
// The view values (operations 40 to 51) come from a cache of observed
// units by key: the battle unit's view when it has one, else a view of the
// bridge's own. Writes take the process-wide serial counter's next serial.
//
// Made once per battle through the pre-shared factory and kept by the
// battle process; screens hold it weakly. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

#include "ui/bridge.h"
#include "ui/observables.h"

namespace orvik::Logic {
class unit_t;
}

namespace orvik::Battle::View {
class observable_unit_t;
}

namespace orvik::Battle {

// The seconds the camera takes to turn to what the screens point at.
inline constexpr float bridge_camera_time = 1.5f;

class bridge_t : public UI::bridge_i {
public:
    explicit bridge_t(const std::shared_ptr<bridge_t>& self);
    ~bridge_t() override;

    // The base join, then: while the bridge lives, a newly highlighted entry
    // that carries a unit key other than 0 turns the camera to that unit
    // (look_at_unit) unless a camera-hold token is alive.
    void attach(core::core_t& core, std::shared_ptr<UI::screen_machine_t> machine, const char* name_prefix) override;
    bool is_battle() override { return true; }
    std::shared_ptr<void> add_deferred_call(std::function<void()> callback) override;
    void run_deferred_calls() override;

    // The keys of the human (valet) battle units in the unit map's order;
    // unit_keys the humans, then the valets.
    std::vector<gameid::UNIT_ID> human_keys() override;
    std::vector<gameid::UNIT_ID> valet_keys() override;
    std::vector<gameid::UNIT_ID> unit_keys() override;
    // The battle unit's race as it was made; else the persistent unit's;
    // else, for a key of top byte 0x30, the kind of the object still
    // registered under the key (Logic::find_registered).
    gameid::RACE_ID unit_race(gameid::UNIT_ID key) override;
    // The name of the battle unit's persistent record; else the persistent
    // unit's; else battle text (2, key) for a key below 0x1000000, the
    // registered object's name for top byte 0x30.
    shared_wstring_t unit_name(gameid::UNIT_ID key) override;
    // The persistent unit behind a human or valet battle unit (an enemy has
    // none of this type), else the persistent unit.
    Data::unit_t* unit_data(gameid::UNIT_ID key) override;
    // The persistent unit of the player-side battle unit, else the
    // persistent unit.
    Data::unit_t* unit_base_data(gameid::UNIT_ID key) override;
    Data::human_t* unit_human(gameid::UNIT_ID key) override;
    Data::valet_t* unit_valet(gameid::UNIT_ID key) override;
    // The battle unit's growth record (an enemy's own), else the persistent
    // unit's.
    Data::level_state_t* unit_progress(gameid::UNIT_ID key) override;
    // The battle unit's gauges refreshed; else the persistent unit's first
    // two status values.
    UI::gauge_pair_t unit_gauges(gameid::UNIT_ID key) override;
    UI::status_values_t unit_status(gameid::UNIT_ID key) override;
    // The walk profile: land, water, climb, water climb.
    Data::small_status_t unit_movement_pair(gameid::UNIT_ID key) override;
    // The battle unit's vertical reach at its cell; else the climb of the
    // persistent unit's walk profile.
    std::int32_t unit_movement_range(gameid::UNIT_ID key) override;
    // The battle unit's speed; else the persistent unit's efficacy-74 sum;
    // 100 when neither exists.
    std::int32_t unit_movement_value(gameid::UNIT_ID key) override;
    bool unit_has_efficacy_1(gameid::UNIT_ID key) override;
    // Both halves the same: the values of now.
    UI::equip_preview_t unit_equip_preview(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) override;
    // Operations 23 to 25 and 27 answer from a battle unit only.
    std::vector<Info::ABILITY_ID> unit_abilities(gameid::UNIT_ID key) override;
    Data::passive_range_t unit_passives_of(gameid::UNIT_ID key, Info::Passive::EFFICACY_ID efficacy) override;
    // The battle unit's skill list for the flag, without the entries that
    // are never usable (rate 0 or less).
    std::vector<Data::mastered_active_t> unit_skills(gameid::UNIT_ID key, bool flag) override;
    // The skill slots of the persistent unit of the player-side battle unit;
    // 0 without one.
    std::int32_t unit_skill_capacity(gameid::UNIT_ID key) override;
    // The skill entries before filtering over the battle unit's passives: a
    // player's from its persistent unit; an enemy's from its race, keeping
    // the skills its list offers.
    std::vector<Data::skill_entry_t> unit_all_skills(gameid::UNIT_ID key) override;
    // Operations 28 to 32 read the carried items of the persistent unit (a
    // player battle unit's own, else the persistent unit's): the item, the
    // used-up mark (first flag) and the used-in-battle mark (second flag)
    // of the entry at the index, the number of entries and the list's
    // maximum.
    gameid::ITEM_ID equip_item(gameid::UNIT_ID key, std::int32_t index) override;
    std::uint8_t equip_slot_flag(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) override;
    std::uint8_t equip_slot_flag2(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) override;
    std::int32_t equip_slot_count(gameid::UNIT_ID key) override;
    std::int32_t equip_flags(gameid::UNIT_ID key) override;
    // A valet's race value times tuning (0, 60); the integer is not read.
    std::int32_t unit_point_capacity(gameid::UNIT_ID key, std::int32_t value) override;
    // For a valet battle unit: the name of its master while that unit
    // lives, else of the persistent unit of the master's key, else battle
    // text (2, master's race).
    shared_wstring_t valet_master_name(gameid::UNIT_ID key) override;
    // A valet's four heredity values summed.
    std::int32_t valet_parameter_total(gameid::UNIT_ID key) override;
    bool can_equip(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) override;
    bool unit_has_efficacy_56(gameid::UNIT_ID key) override;
    // The battle unit's charge gauge truncated toward zero, and its own turn
    // count.
    std::int32_t battle_unit_value1(gameid::UNIT_ID key) override;
    std::int32_t battle_unit_value2(gameid::UNIT_ID key) override;

    // The view's level and gauges (0 the life, 1 the second gauge; any other
    // index answers as a key without a view).
    OBSERVABLE::observable_i<std::int32_t>& observable_value(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_first_pair(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_second_pair(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_pair(gameid::UNIT_ID key, std::int32_t index) override;
    // Each write takes the next serial; it stores and, unless the value's
    // notifications are held, publishes when that serial is newer than the
    // value's.
    void set_observed_value(gameid::UNIT_ID key, std::int32_t value) override;
    void set_first_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second) override;
    void set_second_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second) override;
    void set_observed_pair(gameid::UNIT_ID key, std::int32_t index, std::int32_t first, std::int32_t second) override;
    std::int32_t observed_value(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_first_pair(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_second_pair(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_pair(gameid::UNIT_ID key, std::int32_t index) override;

    // The running system's look_at_unit_id over bridge_camera_time.
    void look_at_unit(gameid::UNIT_ID key) override;
    // The running system's look at the position, the flag inverted as its
    // raise argument.
    void look_at_position(const platform::math::vector3_t& position, bool flag) override;
    // A copy of the camera target of the running battle's view object.
    std::shared_ptr<platform::math::vector3_t> focus_point() override;
    std::shared_ptr<std::int32_t> hold_token() override;
    // The release operation of every live node of the running system's
    // advancer container.
    void release_screen() override;

    // The observed unit of the key as the view operations find it (made and
    // cached on first use); null for key 0.
    View::observable_unit_t* find_view(gameid::UNIT_ID key);
    // Entries of the view cache; for tests.
    std::size_t view_cache_size() const noexcept { return views_.size(); }
    std::size_t view_cache_buckets() const noexcept { return views_.bucket_count(); }

private:
    struct view_entry_t {
        std::shared_ptr<View::observable_unit_t> view;
        // Made by the bridge because the unit had no view then.
        bool stand_in = false;
    };
    OBSERVABLE::reactive_serialed_value_t<UI::value_pair_t>* find_gauge(gameid::UNIT_ID key, std::int32_t index);

    std::unordered_map<gameid::UNIT_ID, view_entry_t, UI::fnv1a_key_hash_t> views_;
    std::weak_ptr<std::int32_t> camera_hold_;
    OBSERVABLE::token_t highlight_following_;
};

// The ids the command input collects of a unit, one set each: its key, its
// race now, 0, and, for a valet, its persistent valet's id.
using unit_id_sets_t = std::array<std::set<std::int32_t>, 4>;
void collect_unit_ids(unit_id_sets_t& sets, Logic::unit_t& unit);

}  // namespace orvik::Battle
