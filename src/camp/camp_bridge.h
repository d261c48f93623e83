// The camp's bridge: what the camp screens reach of the party between
// battles. The camp works on the persistent units only; a unit key names
//   keys 1 to 255: the human of that race (Data::find_human);
//   top byte 0x35: the valet of that key (Data::find_valet);
//   any other key (0, 256 to 0xFFFFFF, battle-only keys): nothing,
// and every operation answers the interface's empty value for nothing
// (ui/bridge.h), without logging.
//
// The view values (operations 40 to 51) are display copies made on first
// request per key: the level at the unit's level, the two gauges at their
// maxima. A set stores and notifies only a value that differs from the
// current one, and never writes back to the unit.
//
// Made by the camp's entry through make before the camp process starts,
// kept by the camp process; its screens hold it weakly. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/bridge.h"

namespace orvik::Camp {

// The script function the camp calls after the party's goods changed:
// CMP_Save(start id, reason).
inline constexpr const char* save_function_name = "CMP_Save";

class bridge_t : public UI::bridge_i {
public:
    // The view maps' first bucket count.
    static constexpr std::size_t initial_view_buckets = 8;

    // Made through pre_shared::make_shared; use make.
    bridge_t(const std::shared_ptr<bridge_t>& self, std::int32_t start_id, std::int32_t start_option);
    // Lets go of the magic-point, hit-point and level views, in that
    // order, then the interface part.
    ~bridge_t() override;

    // A new bridge for a camp opened with the two numbers of its entry.
    static std::shared_ptr<bridge_t> make(std::int32_t start_id, std::int32_t start_option);

    std::int32_t start_id() const noexcept { return start_id_; }
    std::int32_t start_option() const noexcept { return start_option_; }

    // 1. The start option.
    std::int32_t entry_argument() override { return start_option_; }
    bool is_battle() override { return false; }
    // 3. 4. The running camp's end-of-frame queue; an empty token and
    // nothing without a camp.
    std::shared_ptr<void> add_deferred_call(std::function<void()> callback) override;
    void run_deferred_calls() override;
    // 5. CMP_Save(start id, value) through the script host's protected
    // call; nothing without a script state. A missing or failing function
    // is one error line of the script host; the stack is left as found.
    void call_script(std::int32_t value) override;

    // 6. Every human in the table's own order, the table rebuilt first when
    // marked dirty.
    std::vector<gameid::UNIT_ID> human_keys() override;
    // 7. The available valets sorted by the order keys; with party_first
    // the party members come first, in party order. The interface's form
    // is the plain sort.
    std::vector<gameid::UNIT_ID> valet_keys(bool party_first);
    std::vector<gameid::UNIT_ID> valet_keys() override { return valet_keys(false); }
    // 8. The humans in their sorted order, then valet_keys(party_first).
    std::vector<gameid::UNIT_ID> unit_keys(bool party_first);
    std::vector<gameid::UNIT_ID> unit_keys() override { return unit_keys(false); }

    // 9. A key below 0x1000000 is itself the race; a valet key its valet's
    // race; anything else 0.
    gameid::RACE_ID unit_race(gameid::UNIT_ID key) override;
    // 10. The unit's name; without a unit battle text (2, key), or empty.
    shared_wstring_t unit_name(gameid::UNIT_ID key) override;
    Data::unit_t* unit_data(gameid::UNIT_ID key) override;
    Data::unit_t* unit_base_data(gameid::UNIT_ID key) override;
    Data::human_t* unit_human(gameid::UNIT_ID key) override;
    Data::valet_t* unit_valet(gameid::UNIT_ID key) override;
    Data::level_state_t* unit_progress(gameid::UNIT_ID key) override;
    // 16. The first two status values: outside a battle the gauges are full.
    UI::gauge_pair_t unit_gauges(gameid::UNIT_ID key) override;
    UI::status_values_t unit_status(gameid::UNIT_ID key) override;
    Data::small_status_t unit_movement_pair(gameid::UNIT_ID key) override;
    std::int32_t unit_movement_range(gameid::UNIT_ID key) override;
    // 20. The efficacy-74 total; 100 without a unit.
    std::int32_t unit_movement_value(gameid::UNIT_ID key) override;
    bool unit_has_efficacy_1(gameid::UNIT_ID key) override;
    // 22. The unit's values now and with the item put at the slot (item 0
    // takes the slot's item off; an item without a record changes
    // nothing). The unit is left exactly as it was, also when an exception
    // passes: the same carried items in the same order with the same marks,
    // and the stock with the same totals and lent counts.
    UI::equip_preview_t unit_equip_preview(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) override;
    // 23. The unit's one ability, when not 0.
    std::vector<Info::ABILITY_ID> unit_abilities(gameid::UNIT_ID key) override;
    Data::passive_range_t unit_passives_of(gameid::UNIT_ID key, Info::Passive::EFFICACY_ID efficacy) override;
    // 25. The unit's usable skills (the flag is a battle unit's only).
    std::vector<Data::mastered_active_t> unit_skills(gameid::UNIT_ID key, bool flag) override;
    std::int32_t unit_skill_capacity(gameid::UNIT_ID key) override;
    std::vector<Data::skill_entry_t> unit_all_skills(gameid::UNIT_ID key) override;

    // 28. to 32. The persistent unit's carried items: the item and the
    // used-up mark of the entry at the index (29 and 30 alike), the number
    // of entries, how many the list may hold.
    gameid::ITEM_ID equip_item(gameid::UNIT_ID key, std::int32_t index) override;
    std::uint8_t equip_slot_flag(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) override;
    std::uint8_t equip_slot_flag2(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) override;
    std::int32_t equip_slot_count(gameid::UNIT_ID key) override;
    std::int32_t equip_flags(gameid::UNIT_ID key) override;
    // 33. A valet's race value times tuning (0, 60) (default 1).
    std::int32_t unit_point_capacity(gameid::UNIT_ID key, std::int32_t value) override;
    // 34. Empty: a valet has no master between battles.
    shared_wstring_t valet_master_name(gameid::UNIT_ID key) override;
    std::int32_t valet_parameter_total(gameid::UNIT_ID key) override;
    // 36. Whether the unit's carried-item list would take the item at the
    // index.
    bool can_equip(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) override;
    bool unit_has_efficacy_56(gameid::UNIT_ID key) override { return false; }
    std::int32_t battle_unit_value1(gameid::UNIT_ID) override { return 0; }
    std::int32_t battle_unit_value2(gameid::UNIT_ID) override { return 0; }

    // 40. to 51. The views; index 1 names the magic points, every other
    // index the hit points.
    OBSERVABLE::observable_i<std::int32_t>& observable_value(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_first_pair(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_second_pair(gameid::UNIT_ID key) override;
    OBSERVABLE::observable_i<UI::value_pair_t>& observable_pair(gameid::UNIT_ID key, std::int32_t index) override;
    void set_observed_value(gameid::UNIT_ID key, std::int32_t value) override;
    void set_first_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second) override;
    void set_second_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second) override;
    void set_observed_pair(gameid::UNIT_ID key, std::int32_t index, std::int32_t first, std::int32_t second) override;
    std::int32_t observed_value(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_first_pair(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_second_pair(gameid::UNIT_ID key) override;
    UI::value_pair_t observed_pair(gameid::UNIT_ID key, std::int32_t index) override;

    // 52. to 55. The camp has no camera and no hold token.
    void look_at_unit(gameid::UNIT_ID) override {}
    void look_at_position(const platform::math::vector3_t&, bool) override {}
    std::shared_ptr<platform::math::vector3_t> focus_point() override { return nullptr; }
    std::shared_ptr<std::int32_t> hold_token() override { return nullptr; }
    // 56. The release operation of every live node of the running camp's
    // advancer container; nothing without a camp.
    void release_screen() override;

    // How many keys have views of each kind; for tests.
    std::size_t level_view_count() const noexcept { return level_views_.size(); }
    std::size_t hit_point_view_count() const noexcept { return hit_point_views_.size(); }
    std::size_t magic_point_view_count() const noexcept { return magic_point_views_.size(); }

private:
    using level_view_t = OBSERVABLE::reactive_value_t<std::int32_t>;
    using gauge_view_t = OBSERVABLE::reactive_value_t<UI::value_pair_t>;

    level_view_t& level_view(gameid::UNIT_ID key);
    gauge_view_t& hit_point_view(gameid::UNIT_ID key);
    gauge_view_t& magic_point_view(gameid::UNIT_ID key);
    gauge_view_t& gauge_view(gameid::UNIT_ID key, std::int32_t index);

    std::int32_t start_id_ = 0;
    std::int32_t start_option_ = 0;
    std::unordered_map<gameid::UNIT_ID, level_view_t> level_views_;
    std::unordered_map<gameid::UNIT_ID, gauge_view_t> hit_point_views_;
    std::unordered_map<gameid::UNIT_ID, gauge_view_t> magic_point_views_;
};

}  // namespace orvik::Camp
