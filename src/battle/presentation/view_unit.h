// The view of a battle unit: its observed values (level, gauges, conditions,
// the efficacy-1 flag) that the screens follow, its puppet on the field, and
// the process-wide registry that finds a view by its unit key.
//
// A view is made once per battle unit by make_unit, from a description
// taken of the unit at that moment. From its construction on it lives in
// the suicider container that was current (the battle core's during
// set-up) until it removes itself or the container is drained; the battle
// unit and the registry hold it only weakly. Its reactions (race, life,
// conditions, efficacy-1 flag) are subscribed with the view as their owner
// and each runs once at subscription with the current value, so the puppet
// exists when make_unit returns. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "battle/system/effect_playback.h"
#include "battle/system/unit_model.h"
#include "data/game_ids.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/service.h"
#include "olib/shared_string.h"
#include "olib/update_v2.h"

namespace orvik::puppet {
class puppet_t;
struct passive_t;
}  // namespace orvik::puppet

namespace orvik::Logic {
class unit_t;
}

namespace orvik::Battle::Actor {
class waft_t;
}

namespace orvik::Battle::View {

class unit_t;

// What a view unit shows through the battle HUD: the condition icons over
// it and its ability viewer. Each answer is a handle that keeps the viewer
// while held. No implementation is installed yet: the start-up lists the
// service among those not installed, and the null one makes nothing and
// says once in the log that each viewer is not built yet.
class unit_viewers_i {
public:
    virtual ~unit_viewers_i() = default;
    // The icons of the conditions over the unit, made again from the
    // previous viewer (empty the first time).
    virtual std::shared_ptr<void> make_conditions_viewer(const std::shared_ptr<unit_t>& unit,
                                                         const std::vector<Info::CONDITION_ID>& conditions,
                                                         std::shared_ptr<void> previous) = 0;
    virtual std::shared_ptr<void> make_ability_viewer(const std::shared_ptr<unit_t>& unit, std::int32_t value) = 0;
    // The views of an action's previews over a unit: its affinity as a
    // percentage and the conditions it resists (the third per-unit list,
    // each target's predicted life, shows on its hit-point bar). None for an
    // empty unit or list. Until the HUD makes them, each says once in the
    // log that it is not built yet and makes nothing.
    virtual std::shared_ptr<void> make_affinity_view(const std::shared_ptr<unit_t>& unit, std::int32_t percentage);
    // The resisted conditions come with their levels.
    virtual std::shared_ptr<void> make_resist_conditions_view(
        const std::shared_ptr<unit_t>& unit, const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>& levels);
};
class null_unit_viewers_t final : public unit_viewers_i {
public:
    std::shared_ptr<void> make_conditions_viewer(const std::shared_ptr<unit_t>&, const std::vector<Info::CONDITION_ID>&,
                                                 std::shared_ptr<void>) override;
    std::shared_ptr<void> make_ability_viewer(const std::shared_ptr<unit_t>&, std::int32_t) override;
};
extern service::slot_t<unit_viewers_i> UnitViewers;

// The view of a battle unit. Shared references to it come from the
// update node's weak self pointer (shared_from_this_as<unit_t>).
class unit_t : public observable_unit_t, public suicider::node_t, public virtual Unit::unit_world_i {
public:
    // Subscribes its reactions, joins the current suicider container and
    // the registry; the race reaction makes the puppet here.
    unit_t(const std::shared_ptr<unit_t>& self, unit_init_t desc);
    // Leaves the registry when its entry still names this unit; a newer
    // view of the key keeps its entry.
    ~unit_t() override;

    // unit_race_i, unit_grid_i, unit_puppet_i, unit_world_i.
    gameid::UNIT_ID unit_key() const override { return key_; }
    gameid::RACE_ID race_record_id() const override;
    const shared_wstring_t& name() const override { return name_; }
    Unit::grid_position_t grid_position() const override { return position_; }
    std::int32_t direction() const override { return direction_; }
    std::shared_ptr<puppet::puppet_t> puppet() const override { return puppet_; }
    std::weak_ptr<puppet::puppet_t> weak_puppet() const override { return puppet_; }
    std::optional<std::pair<std::int32_t, bool>> sprite_direction() const override;
    float puppet_offset() const override;
    platform::math::vector3_t raised_position() const override;
    platform::math::vector3_t ground_position() const override;
    float facing() const override;
    float size() const override;
    platform::math::vector3_t current_position() const override;
    float current_facing() const override;

    // The grid position and direction the battle copies from its unit;
    // place_puppet then shows them.
    void set_grid_position(const Unit::grid_position_t& position, std::int32_t direction);
    // Puts the puppet at raised_position, turned to facing (left as it is
    // for no direction); nothing without a puppet.
    void place_puppet();
    // Draws the puppet inverted and plays "STOP" while the caller keeps the
    // two handles appended to the list; nothing without a puppet.
    void invert(std::vector<std::shared_ptr<void>>& handles);
    // An opacity factor of the puppet holding the value while it is held
    // (a detached number without a puppet).
    std::shared_ptr<double> add_opacity(double value);
    // A write of the life through the serial counter, as the bridge writes:
    // it takes the next serial, so it is newer and publishes unless held.
    void write_life(Info::now_max_t value);

    gameid::RACE_ID given_race() const noexcept { return given_race_; }
    std::int32_t second_key() const noexcept { return second_key_; }
    std::uint8_t enlarged() const noexcept { return enlarged_; }
    const Info::raceinf_t* race_record() const noexcept { return race_record_; }
    const Info::actorinf_t* actor_record() const noexcept { return actor_record_; }
    puppet::puppet_t* raw_puppet() const noexcept { return puppet_raw_; }
    // The faint animation's request while one is held.
    bool fainting() const noexcept { return faint_ != nullptr; }
    // The live sway node while the unit sways.
    bool swaying() const noexcept { return !sway_.expired(); }
    const std::shared_ptr<void>& condition_viewer() const noexcept { return condition_viewer_; }

private:
    void on_race(gameid::RACE_ID race);
    void on_life(const Info::now_max_t& life);
    void on_conditions(const std::vector<Info::CONDITION_ID>& conditions);
    void on_efficacy_1(bool flag);
    void on_height_level(std::int32_t level);
    // Tells a live sway node to land at the grid position and forgets it.
    void release_sway();

    const Info::raceinf_t* race_record_ = nullptr;
    const Info::actorinf_t* actor_record_ = nullptr;
    std::shared_ptr<puppet::puppet_t> puppet_;
    puppet::puppet_t* puppet_raw_ = nullptr;
    std::uint8_t enlarged_ = 0;
    std::weak_ptr<Actor::waft_t> sway_;
    bool altitude_observed_ = false;
    // Held by the reactions: the faint animation while the life is below
    // 1, and the condition viewer while there are conditions.
    std::shared_ptr<puppet::passive_t> faint_;
    std::shared_ptr<void> condition_viewer_;
    gameid::UNIT_ID key_ = 0;
    std::int32_t second_key_ = 0;
    gameid::RACE_ID given_race_ = 0;
    shared_wstring_t name_;

public:
    OBSERVABLE::reactive_serialed_value_t<gameid::RACE_ID> race;
    // The altitude: 1 while the unit hovers (efficacy 1), else 0.
    OBSERVABLE::reactive_serialed_value_t<std::int32_t> height_level;

private:
    Unit::grid_position_t position_ {};
    std::int32_t direction_ = 0;
};

// Calls the function for every live view unit of the registry; entries
// whose view is gone are erased on the way. The function must not make or
// destroy view units.
void for_each_unit(const std::function<void(unit_t&)>& function);

// The view of a new battle unit (not enlarged). Never empty.
std::shared_ptr<unit_t> make_unit(Logic::unit_t& unit);

// The effect target of the view: its cell and height level, its puppet's
// model scale.
effect_target_t make_effect_target(const unit_t& view);

// The view registered under the key while it lives, else null; an entry
// whose view is gone is erased.
unit_t* find_unit(gameid::UNIT_ID key);
// Entries of the registry, dead ones included; for tests.
std::size_t view_unit_registry_size();

class reimyaku_t;
// The view of a ley-line cell at the point (cell units) for its view kind
// and level (view_reimyaku.h). Never empty.
std::shared_ptr<reimyaku_t> make_reimyaku(std::uint32_t key, float x, float y, std::int32_t view_kind,
                                          std::int32_t level);

}  // namespace orvik::Battle::View
