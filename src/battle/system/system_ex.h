// The battle process object: the one implementation of the battle's
// interface, on the battle's stepping core with its 3D layer, its bridge and
// its screen machine. Built once per battle by the pre-shared factory, from
// the set-up record; it reads the stage, the terrain and the tuning values
// once, and its destruction empties what the battle left behind. Main
// thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <set>
#include <unordered_set>
#include <vector>

#include "battle/system/bookkeeping.h"
#include "battle/system/stage_setup.h"
#include "battle/system/system.h"
#include "olib/battle_entry.h"
#include "olib/layer_3d.h"

namespace orvik::Battle {

class bridge_t;
struct darken_state_t;

// The base the battle process object is first of: only a virtual
// destructor.
class pre_system_t : public virtual virtual_t {
public:
    ~pre_system_t() override = default;
};

class system_ex : public pre_system_t, public battle_core_t, public system_t {
public:
    system_ex(const std::shared_ptr<system_ex>& self, const setup_t& setup);
    ~system_ex() override;

    // The teardown the destructor runs first: the turn-order viewer hold
    // goes, the machine shuts down, the suicider nodes are drained, the
    // HUD's unit entries are emptied, the shown karma is read again and the
    // registries lose their expired entries.
    void destroy();

    // Fills the new field of the 3D layer from the terrain's field name;
    // false when no field model was loaded.
    bool load_field_environment(core::field_work_t& work);

    // --- the set-up's operations (stage_setup.h) ---
    // The new battle-only id of a placed unit: a delayed one waits under its
    // group, any other is made now (its key, 0 when nothing was made).
    gameid::UNIT_ID add_stage_unit(std::int32_t kind, Info::Stage::position_t cell, Info::DIR_ID direction,
                                   gameid::RACE_ID race, Info::Stage::factors_t fractions, std::int32_t level,
                                   std::int32_t group);
    std::shared_ptr<Logic::unit_t> create_stage_unit(const stage_unit_t& record);
    bool create_unit(Logic::unit_t* unit, const stage_unit_t& record);
    // The stage's camera command: kind 0 the initial camera (applied to the
    // view at once), 1 the boss camera, 2 the whole-field camera (on the
    // ground); a later command of a kind replaces its record, other kinds
    // do nothing.
    void set_stage_camera(std::int32_t kind, Info::Stage::camera_cell_t cell, Info::Stage::camera_angles_t angles,
                          float hi);
    const delayed_units_t& delayed_units() const noexcept { return delayed_; }

    // --- the scripts' operations (battle_core_t) and the interface ---
    std::shared_ptr<system_t> shared_this() override;
    std::shared_ptr<const system_t> shared_this_const() const override;
    std::optional<camera_record_t> initial_camera() override;
    std::optional<camera_record_t> boss_camera() override;
    std::optional<camera_record_t> whole_field_camera() override;
    bool has_outcome() const override;
    std::int32_t outcome() const override;
    bool set_outcome(std::int32_t outcome, std::uint8_t flag, bool force) override;
    std::uint8_t outcome_flag() const override;
    std::shared_ptr<Logic::unit_t> acting_unit() const override;
    void clear_acting_unit() override;
    void set_acting_unit(std::shared_ptr<Logic::unit_t> unit) override;
    face_record_t* const& current_turn_id() const override;
    void set_current_turn(std::shared_ptr<face_record_t> turn) override;
    void next_round() override;
    void unit_turn_hook(bool enemy, std::int32_t turn_count) override;
    void run_stage_triggers() override;
    bool has_event(std::int32_t id) const override;
    bool take_event_once(std::int32_t id) override;
    std::int32_t check_popup() override;
    Info::Stage::pop_entry_t stage_pick() override;
    std::int32_t mark_popup() override;
    void link_units(std::int32_t id, std::int32_t partner) override;
    std::int32_t next_link(std::int32_t id, std::int32_t value) override;
    void unlink_unit(std::int32_t id) override;
    bool has_links(std::int32_t id) const override;
    drop_pools_t& drop_pools() override { return drop_pools_; }
    const drop_pools_t& drop_pools() const override { return drop_pools_; }
    void add_dropped_item(gameid::ITEM_ID item, std::int32_t count) override;
    bool has_dropped_item(gameid::ITEM_ID item) const override;
    const item_tally_t& dropped_items() const override;
    item_tally_t take_dropped_items() override;
    void add_loot_item(gameid::ITEM_ID item, std::int32_t count) override;
    bool has_loot_item(gameid::ITEM_ID item) const override;
    const item_tally_t& loot_items() const override;
    item_tally_t take_loot_items() override;
    bool has_live_holds() const override;
    void add_hold(std::shared_ptr<void> object) override;
    bool look_at_unit_key(Data::VALET_ID key, float time, float* out) override;
    bool look_unit(std::int32_t id, float time, float* out) override;
    bool look_at_id(std::int32_t id, float time, float* out) override;
    bool look_at_unit_id(gameid::UNIT_ID id, float time, float* out) override;
    bool look_at_area_or_null(const area_t* area, float time, float* out) override;
    bool look_at_area(const area_t& area, float time, float* out) override;
    bool look_at_unit_or_null(const Logic::unit_t* unit, float time, float* out) override;
    bool look_at_unit(const Logic::unit_t& unit, float time, float* out) override;
    bool look_at_point(float x, float z, float time, float* out) override;
    bool look_at_cell(cell_t cell, float time, std::int32_t validate, std::int32_t height_mode, float extra_height,
                      float* out) override;
    bool look_at_cell(cell_t cell, float time, std::int32_t validate, float* out) override;
    bool look_at_position(float x, float y, float z, float time, std::int32_t raise, float* out) override;
    std::int32_t show_message(const char16_t* text) override;
    void hide_message(std::int32_t handle) override;
    bool has_live_locks() const override;
    void add_lock(std::shared_ptr<void> object) override;
    bool has_turn_order_viewer() const override;
    void set_turn_order_viewer(bool hold) override;
    void darken(double duration, float level) override;
    void mark_dirty() override;
    void raise_core_flag() override;
    void set_captured() override;
    void set_captured_hold() override;
    std::vector<gameid::UNIT_ID>& free_unit_ids() override { return free_unit_ids_; }
    Info::Stage::karma_values_t stage_record() const override;
    std::vector<gameid::UNIT_ID> register_units(std::int32_t group, double fade_time) override;
    void preload_delay_units(std::int32_t group) override;
    core::core_t& core() override { return *this; }
    const core::core_t& core() const override { return *this; }
    core::has_3d_t* has_3d() override { return &has_3d_; }
    const core::has_3d_t* has_3d() const override { return &has_3d_; }
    Apothanasia::container_t& apothanasia_container() override { return apothanasia(); }
    const Apothanasia::container_t& apothanasia_container() const override { return apothanasia(); }
    suicider::container_t& suicider_container() override { return suiciders(); }
    const suicider::container_t& suicider_container() const override { return suiciders(); }
    advancer::container_t& advancer_container() override { return advancers(); }
    const advancer::container_t& advancer_container() const override { return advancers(); }
    void release_scene() override { start_token_.reset(); }
    inputter::container_t& inputter_container() override { return inputters(); }
    const inputter::container_t& inputter_container() const override { return inputters(); }
    input_info::input_inf_t::cursor_t* input_cursor() override { return battle_core_t::input_cursor(); }
    const input_info::input_inf_t::cursor_t* input_cursor() const override { return battle_core_t::input_cursor(); }
    draw::container_t& viewer_container() override { return draws(); }
    const draw::container_t& viewer_container() const override { return draws(); }
    render::container_t* draw_container() override { return renders_; }
    const render::container_t* draw_container() const override { return renders_; }
    core::environment_t* camera_3d() override { return environment_; }
    const core::environment_t* camera_3d() const override { return environment_; }
    core::SHADOW::shadows_t* layer_container() override { return shadows_; }
    const core::SHADOW::shadows_t* layer_container() const override { return shadows_; }
    std::shared_ptr<Collision::collision_t> collision() const override;
    debug_overlay::implement_t* debug_overlay() override { return battle_core_t::debug_overlay(); }
    const debug_overlay::implement_t* debug_overlay() const override { return battle_core_t::debug_overlay(); }
    const live_states_t& core_entries() override { return live_states(); }
    const live_states_t& core_entries() const override { return live_states(); }
    const std::vector<core::core_t::timed_entry_t>& timed_keep_list() override { return timed_list(); }
    const std::vector<core::core_t::timed_entry_t>& timed_keep_list() const override { return timed_list(); }
    std::vector<std::shared_ptr<void>>& keep_alive_list() override { return kept_; }
    const std::vector<std::shared_ptr<void>>& keep_alive_list() const override { return kept_; }
    UI::screen_machine_t& state_machine() override { return *machine_; }
    const UI::screen_machine_t& state_machine() const override { return *machine_; }
    std::int32_t stage_id() const override { return stage_id_; }
    std::int32_t stage_level() const override { return stage_level_; }
    const std::uint8_t& stage_flag() override;
    const Info::Stage::debug_settings_t& stage_pair() override;
    const Info::levelinf_t& level_record() const override { return *level_record_; }
    std::uint8_t special_mode() const override { return special_mode_; }
    std::uint8_t repeat_play() const override { return repeat_play_; }
    const Info::difficultyinf_t& difficulty_record() const override { return difficulty_record_; }
    Info::Terrain::terraininf_t& terrain() const override { return *terrain_; }
    Info::Terrain::terrain_ref_t terrain_cells() const override { return terrain_; }
    std::int32_t script_mode() const override { return script_mode_; }
    std::int32_t round_count() const override { return books_.round_count(); }
    const rates_6_t& logic_rates() const override { return logic_rates_; }
    Info::Stage::popup_rules_t stage_rate_record() const override;
    const rates_3_t& drop_chances() const override { return drop_chances_; }
    const rates_3_t& drop_factors_a() const override { return drop_factors_a_; }
    const rates_3_t& drop_factors_b() const override { return drop_factors_b_; }
    const rates_3_t& reward_rates() const override { return reward_rates_; }
    const std::vector<gameid::RACE_ID>& stage_grant_list() const override;
    valet_rounds_t& valet_rounds() override;
    const valet_rounds_t& valet_rounds() const override;
    std::vector<std::shared_ptr<void>>& spare_list() override { return spare_; }
    const std::vector<std::shared_ptr<void>>& spare_list() const override { return spare_; }

    // Starts the battle's machine at its first state.
    void start_battle_machine() override;
    // The core's stop: the spare list is released.
    void pause() override;

    const std::shared_ptr<bridge_t>& bridge() const noexcept { return bridge_; }
    // The battle's small shared state; the set-up's add-event command
    // writes its event table.
    bookkeeping_t& bookkeeping() noexcept { return books_; }
    const bookkeeping_t& bookkeeping() const noexcept { return books_; }
    const std::shared_ptr<Info::Stage::stageinf_t>& stage() const noexcept { return stage_; }

private:
    // 1, 2: the core is the base; the start token.
    std::shared_ptr<std::int32_t> start_token_;
    // 3: the 3D layer and the three containers it took.
    core::has_3d_t has_3d_;
    core::environment_t* environment_;
    render::container_t* renders_;
    core::SHADOW::shadows_t* shadows_;
    // 4, 5.
    std::shared_ptr<bridge_t> bridge_;
    std::shared_ptr<UI::screen_machine_t> machine_;
    bridge_t* bridge_raw_;
    UI::screen_machine_t* machine_raw_;
    // 6 to 11. The walk mesh of the stage's terrain lives as long as the
    // battle; it is filled while the terrain is selected.
    std::int32_t stage_id_;
    std::shared_ptr<Info::Terrain::walk_mesh_i> walk_mesh_;
    Info::Terrain::terrain_ref_t terrain_;
    std::shared_ptr<Info::Stage::stageinf_t> stage_;
    std::int32_t stage_level_;
    const Info::levelinf_t* level_record_;
    std::uint8_t special_mode_;
    std::uint8_t repeat_play_;
    rates_3_t reward_rates_{};
    rates_6_t logic_rates_{};
    rates_3_t drop_chances_{};
    rates_3_t drop_factors_a_{};
    rates_3_t drop_factors_b_{};
    Info::difficultyinf_t difficulty_record_{};
    std::int32_t script_mode_;
    // 12: the bookkeeping.
    drop_pools_t drop_pools_;
    bookkeeping_t books_;
    std::optional<camera_record_t> initial_camera_, boss_camera_, whole_field_camera_;
    std::optional<camera_record_t> boss_camera_cache_, whole_field_camera_cache_;
    // The units the stage holds back by group.
    delayed_units_t delayed_;
    // The posted battle messages by handle, and the last handle given.
    std::map<std::int32_t, std::shared_ptr<void>> messages_;
    std::int32_t last_message_ = 0;
    // The snapshot of the first darkening and the newest fader; made then.
    std::shared_ptr<darken_state_t> darken_;
    std::vector<std::shared_ptr<void>> spare_;
    std::vector<gameid::UNIT_ID> free_unit_ids_;
    valet_rounds_t valet_rounds_;
    // What the system keeps for its life: its deferred call's token, the
    // grid-line holder.
    std::vector<std::shared_ptr<void>> kept_;
    std::uint8_t stage_flag_ = 0;
    Info::Stage::debug_settings_t stage_pair_;
    bool destroyed_ = false;
};

// The published pointer of the running battle: written by the battle
// factory under its lock, read by current_system.
std::weak_ptr<system_ex>& published_system();
// Publishes the system, and its world to the rules (null: none).
void publish_system(const std::shared_ptr<system_ex>& system);

// The pre-shared factory of the battle process object.
std::shared_ptr<system_ex> make_system_ex(const setup_t& setup);

// Starts the running battle's machine at the begin-battle state: attached
// to the core's advancer container, then initialised. Throws the machine's
// error when it runs already; nothing without a battle.
void start_battle_machine();

}  // namespace orvik::Battle
