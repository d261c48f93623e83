// The running battle as its screens see it: one pure interface over the
// battle process object, and the accessor of the live battle. The interface
// holds no data (const and non-const twins side by side). Main thread only,
// except allocate_unit_id, which is atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "battle/logic/logic_types.h"
#include "battle/logic/unit_ids.h"
#include "battle/logic/world.h"
#include "data/game_ids.h"
#include "data/stage.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "olib/battle_entry.h"
#include "olib/camera_env.h"
#include "olib/debug_overlay.h"
#include "olib/input_info.h"
#include "olib/layer_3d.h"
#include "olib/scene_core.h"
#include "ui/bridge.h"

namespace orvik::Collision {
class collision_t;
}

namespace orvik::Battle {

// The player's face picture record of the current turn.
struct face_record_t;

// A camera set-up of the stage. A negative column or row means that the
// cell is still to be worked out.
struct camera_record_t {
    float height = 0.0f;       // "hi"
    std::int32_t ground = 0;   // 1: on the ground
    float axis = 0.0f;         // radians
    float elevation = 0.0f;    // radians
    float distance = 0.0f;
    std::int32_t x = 0;        // cell column
    std::int32_t z = 0;        // cell row
};

// A rectangle of the field plane (a ley-line cell's area).
struct area_t {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

using Logic::drop_pools_t;

// Item id to count.
using item_tally_t = std::unordered_map<gameid::ITEM_ID, std::int32_t>;
using Logic::rates_3_t;
using Logic::valet_rounds_t;
using rates_6_t = std::array<double, 6>;

// The battle's camera as the screens and scripts move it: the stage's
// cameras, the look-at requests (each answers whether it was taken and
// writes the time it takes to out when given) and the darkening.
class battle_camera_i {
public:
    virtual ~battle_camera_i() = default;

    virtual std::optional<camera_record_t> initial_camera() = 0;
    virtual std::optional<camera_record_t> boss_camera() = 0;
    virtual std::optional<camera_record_t> whole_field_camera() = 0;
    virtual bool look_at_unit_key(Data::VALET_ID key, float time, float* out) = 0;
    virtual bool look_unit(std::int32_t id, float time, float* out) = 0;
    virtual bool look_at_id(std::int32_t id, float time, float* out) = 0;
    virtual bool look_at_unit_id(gameid::UNIT_ID id, float time, float* out) = 0;
    virtual bool look_at_area_or_null(const area_t* area, float time, float* out) = 0;
    virtual bool look_at_area(const area_t& area, float time, float* out) = 0;
    virtual bool look_at_unit_or_null(const Logic::unit_t* unit, float time, float* out) = 0;
    virtual bool look_at_unit(const Logic::unit_t& unit, float time, float* out) = 0;
    virtual bool look_at_point(float x, float z, float time, float* out) = 0;
    virtual bool look_at_cell(cell_t cell, float time, std::int32_t validate, std::int32_t height_mode,
                              float extra_height, float* out) = 0;
    virtual bool look_at_cell(cell_t cell, float time, std::int32_t validate, float* out) = 0;
    virtual bool look_at_position(float x, float y, float z, float time, std::int32_t raise, float* out) = 0;
    virtual void darken(double duration, float level) = 0;
};

// The items a battle hands out: those dropped and the loot, each a tally
// that the battle's end takes.
class battle_items_i {
public:
    virtual ~battle_items_i() = default;

    virtual void add_dropped_item(gameid::ITEM_ID item, std::int32_t count) = 0;
    virtual bool has_dropped_item(gameid::ITEM_ID item) const = 0;
    virtual const item_tally_t& dropped_items() const = 0;
    virtual item_tally_t take_dropped_items() = 0;
    virtual bool has_loot_item(gameid::ITEM_ID item) const = 0;
    virtual const item_tally_t& loot_items() const = 0;
    virtual item_tally_t take_loot_items() = 0;
};

// Objects that keep the battle's screens waiting while they live (the
// rules' locks are the world's).
class battle_holds_i {
public:
    virtual ~battle_holds_i() = default;

    virtual bool has_live_holds() const = 0;
    virtual void add_hold(std::shared_ptr<void> object) = 0;
};

// The stage's records as the battle reads them: its events, pop-ups and
// delayed units, its ids, flags and levels, its rates and grants.
class stage_records_i {
public:
    virtual ~stage_records_i() = default;

    virtual void run_stage_triggers() = 0;
    virtual bool has_event(std::int32_t id) const = 0;
    virtual bool take_event_once(std::int32_t id) = 0;
    virtual std::int32_t check_popup() = 0;
    virtual Info::Stage::pop_entry_t stage_pick() = 0;
    virtual std::int32_t mark_popup() = 0;
    virtual Info::Stage::karma_values_t stage_record() const = 0;
    virtual std::vector<gameid::UNIT_ID> register_units(std::int32_t group, double fade_time) = 0;
    virtual void preload_delay_units(std::int32_t group) = 0;
    virtual std::int32_t stage_id() const = 0;
    virtual const std::uint8_t& stage_flag() = 0;
    virtual const Info::Stage::debug_settings_t& stage_pair() = 0;
    virtual const Info::levelinf_t& level_record() const = 0;
    virtual std::uint8_t special_mode() const = 0;
    virtual std::uint8_t repeat_play() const = 0;
    virtual Info::Terrain::terrain_ref_t terrain_cells() const = 0;
    virtual const rates_6_t& logic_rates() const = 0;
    virtual Info::Stage::popup_rules_t stage_rate_record() const = 0;
    virtual const rates_3_t& reward_rates() const = 0;
    virtual const std::vector<gameid::RACE_ID>& stage_grant_list() const = 0;
};

// The battle's scene: its stepping core and containers, its camera and
// layers, its screen machine and what it keeps alive.
class battle_scene_i {
public:
    virtual ~battle_scene_i() = default;

    virtual core::core_t& core() = 0;
    virtual const core::core_t& core() const = 0;
    virtual core::has_3d_t* has_3d() = 0;
    virtual const core::has_3d_t* has_3d() const = 0;
    virtual Apothanasia::container_t& apothanasia_container() = 0;
    virtual const Apothanasia::container_t& apothanasia_container() const = 0;
    virtual suicider::container_t& suicider_container() = 0;
    virtual const suicider::container_t& suicider_container() const = 0;
    virtual advancer::container_t& advancer_container() = 0;
    virtual const advancer::container_t& advancer_container() const = 0;
    // Lets go of what keeps the battle's scene alive once its screen has
    // closed, so that its process ends at its next drawing.
    virtual void release_scene() {}
    virtual inputter::container_t& inputter_container() = 0;
    virtual const inputter::container_t& inputter_container() const = 0;
    virtual input_info::input_inf_t::cursor_t* input_cursor() = 0;
    virtual const input_info::input_inf_t::cursor_t* input_cursor() const = 0;
    virtual draw::container_t& viewer_container() = 0;
    virtual const draw::container_t& viewer_container() const = 0;
    virtual render::container_t* draw_container() = 0;
    virtual const render::container_t* draw_container() const = 0;
    virtual core::environment_t* camera_3d() = 0;
    virtual const core::environment_t* camera_3d() const = 0;
    virtual core::SHADOW::shadows_t* layer_container() = 0;
    virtual const core::SHADOW::shadows_t* layer_container() const = 0;
    // The field's collision holder: the ground the puppets' shadows lie on;
    // null when the field has no walk mesh.
    virtual std::shared_ptr<Collision::collision_t> collision() const { return nullptr; }
    virtual debug_overlay::implement_t* debug_overlay() = 0;
    virtual const debug_overlay::implement_t* debug_overlay() const = 0;
    using live_states_t = std::vector<std::weak_ptr<StateMachine::internal::untyped_state_t>>;
    virtual const live_states_t& core_entries() = 0;
    virtual const live_states_t& core_entries() const = 0;
    virtual const std::vector<core::core_t::timed_entry_t>& timed_keep_list() = 0;
    virtual const std::vector<core::core_t::timed_entry_t>& timed_keep_list() const = 0;
    virtual std::vector<std::shared_ptr<void>>& keep_alive_list() = 0;
    virtual const std::vector<std::shared_ptr<void>>& keep_alive_list() const = 0;
    virtual UI::screen_machine_t& state_machine() = 0;
    virtual const UI::screen_machine_t& state_machine() const = 0;
    virtual std::vector<std::shared_ptr<void>>& spare_list() = 0;
    virtual const std::vector<std::shared_ptr<void>>& spare_list() const = 0;
};

class system_t : public Logic::world_t,
                 public battle_camera_i,
                 public battle_items_i,
                 public battle_holds_i,
                 public stage_records_i,
                 public battle_scene_i {
public:
    virtual ~system_t() = default;

    virtual std::shared_ptr<system_t> shared_this() = 0;
    virtual std::shared_ptr<const system_t> shared_this_const() const = 0;
    virtual bool has_outcome() const = 0;
    virtual std::uint8_t outcome_flag() const = 0;
    virtual void clear_acting_unit() = 0;
    virtual void set_acting_unit(std::shared_ptr<Logic::unit_t> unit) = 0;
    virtual face_record_t* const& current_turn_id() const = 0;
    virtual void set_current_turn(std::shared_ptr<face_record_t> turn) = 0;
    virtual void next_round() = 0;
    virtual void unit_turn_hook(bool enemy, std::int32_t turn_count) = 0;
    virtual std::int32_t next_link(std::int32_t id, std::int32_t value) = 0;
    virtual void unlink_unit(std::int32_t id) = 0;
    virtual bool has_links(std::int32_t id) const = 0;
    virtual std::int32_t show_message(const char16_t* text) = 0;
    virtual void hide_message(std::int32_t handle) = 0;
    virtual bool has_turn_order_viewer() const = 0;
    virtual void set_turn_order_viewer(bool hold) = 0;
    virtual void mark_dirty() = 0;
    virtual void raise_core_flag() = 0;
    virtual void set_captured() = 0;
    virtual void set_captured_hold() = 0;
    // The battle-only unit ids given back while the battle runs; the newest
    // is handed out again first.
    virtual std::vector<gameid::UNIT_ID>& free_unit_ids() = 0;
};

// The interface of the battle whose process object is alive, or null. Do
// not keep it across the end of the battle.
system_t* current_system();

// A running system (empty without a battle) and a battle-only unit id: the
// newest one the running battle was given back, else the next number.
struct unit_id_allocation_t {
    std::shared_ptr<system_t> system;
    gameid::UNIT_ID id = 0;
};
unit_id_allocation_t allocate_unit_id();

// A battle-only unit id a screen holds for a view of its own (a preview).
// The id is taken when the holder is made; when the holder goes while the
// battle it was taken in still runs, the id goes back to that battle's free
// list. A holder that outlives its battle touches no battle.
class temporary_view_id {
public:
    temporary_view_id();
    ~temporary_view_id();
    temporary_view_id(const temporary_view_id&) = delete;
    temporary_view_id& operator=(const temporary_view_id&) = delete;

    gameid::UNIT_ID id() const noexcept { return id_; }

private:
    std::weak_ptr<system_t> battle_;
    gameid::UNIT_ID id_ = 0;
};

}  // namespace orvik::Battle
