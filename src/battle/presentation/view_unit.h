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
#include <memory>
#include <utility>
#include <vector>

#include "battle/system/effect_playback.h"
#include "data/game_ids.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/shared_string.h"
#include "olib/update_v2.h"

namespace orvik::puppet {
class puppet_t;
struct passive_t;
}  // namespace orvik::puppet

namespace orvik::Logic {
class unit_t;
}

namespace orvik::Info {
// A gauge as the views show it: current, then maximum (the same pair the
// screens' bridge hands out).
using now_max_t = std::pair<std::int32_t, std::int32_t>;
}  // namespace orvik::Info

namespace orvik::Battle::Unit {

// What names a unit.
class unit_race_i : public virtual virtual_t {
public:
    virtual gameid::UNIT_ID unit_key() const = 0;
    // The id of the race record the view shows (0 without one).
    virtual gameid::RACE_ID race_record_id() const = 0;
    virtual const shared_wstring_t& unit_name() const = 0;
};

// Where a unit stands on the grid: its cell and its height level (1 for a
// unit that flies).
struct grid_position_t {
    std::int32_t x = 0, y = 0, level = 0;
    bool operator==(const grid_position_t&) const = default;
};
class unit_grid_i : public virtual unit_race_i {
public:
    virtual grid_position_t grid_position() const = 0;
    virtual std::int32_t direction() const = 0;
};

// The puppet that shows a unit.
class unit_puppet_i : public virtual virtual_t {
public:
    // Null until the race reaction has made one.
    virtual puppet::puppet_t* puppet() const = 0;
};

// A unit with a place on the field and a puppet there.
class unit_world_i : public virtual unit_grid_i, public virtual unit_puppet_i {
public:
    // Moves the unit's place and its puppet.
    virtual void reposition(std::int32_t cell_x, std::int32_t cell_y, std::int32_t direction) = 0;
};

}  // namespace orvik::Battle::Unit

namespace orvik::Battle::View {

// What a view is built from, taken of the battle unit when it is made.
struct unit_desc_t {
    gameid::UNIT_ID key = 0;
    gameid::RACE_ID given_race = 0;  // the race the unit was created with
    gameid::RACE_ID race = 0;        // its race now
    shared_wstring_t name;
    const Info::raceinf_t* race_record = nullptr;
    std::int32_t cell_x = 0, cell_y = 0;
    std::int32_t direction = 0;
    std::uint8_t efficacy_1 = 0;  // holds a passive of efficacy 1
    std::uint8_t enlarged = 0;    // the puppet at scale 1.5 instead of 1.0
    std::int32_t level = 0;
    Info::now_max_t life {};
    Info::now_max_t second_gauge {};
    std::vector<Info::CONDITION_ID> conditions;  // ascending, each once
};

// The description of a battle unit. Gauges: the maximum is the status value
// truncated toward zero; the current is 0 below 1.0, else the current value
// capped at the status value and truncated.
unit_desc_t describe_unit(Logic::unit_t& unit, std::uint8_t enlarged);

// The observed values of a unit view: what the screens follow of a unit.
// The battle's bridge also makes one on its own for a unit without a view.
class observable_unit_t : public virtual virtual_t, noncopyable {
public:
    // From the description, whose conditions are moved out. Every value's
    // serial is the counter's current value, so any later write is newer.
    explicit observable_unit_t(unit_desc_t& desc);
    // Empty values.
    observable_unit_t();

    OBSERVABLE::reactive_serialed_value_t<std::int32_t> level;
    OBSERVABLE::reactive_serialed_value_t<Info::now_max_t> life;
    OBSERVABLE::reactive_serialed_value_t<Info::now_max_t> second_gauge;
    // Index 0 the life, 1 the second gauge: the bridge addresses a gauge by
    // its index.
    OBSERVABLE::reactive_serialed_value_t<Info::now_max_t>* const gauges[2] {&life, &second_gauge};
    OBSERVABLE::reactive_serialed_value_t<std::vector<Info::CONDITION_ID>> conditions;
    OBSERVABLE::reactive_serialed_value_t<bool> efficacy_1;
};

// The view of a battle unit. Shared references to it come from the
// update node's weak self pointer (shared_from_this_as<unit_t>).
class unit_t : public observable_unit_t, public suicider::node_t, public virtual Unit::unit_world_i {
public:
    // Subscribes its reactions, joins the current suicider container and
    // the registry; the race reaction makes the puppet here.
    unit_t(const std::shared_ptr<unit_t>& self, unit_desc_t desc);
    ~unit_t() override;

    // unit_race_i, unit_grid_i, unit_puppet_i, unit_world_i.
    gameid::UNIT_ID unit_key() const override { return key_; }
    gameid::RACE_ID race_record_id() const override;
    const shared_wstring_t& unit_name() const override { return name_; }
    Unit::grid_position_t grid_position() const override { return position_; }
    std::int32_t direction() const override { return direction_; }
    puppet::puppet_t* puppet() const override { return puppet_raw_; }
    // Copies the battle unit's cell and direction into the view and
    // repositions its puppet.
    void reposition(std::int32_t cell_x, std::int32_t cell_y, std::int32_t direction) override;

    // The fade-in progress the battle's fader raises to 1.0: an opacity
    // factor of the puppet starting at 0, which the puppet follows while
    // the fader holds it (a detached value without a puppet).
    std::shared_ptr<double> fade_in_progress();
    // A write of the life through the serial counter, as the bridge writes:
    // it takes the next serial, so it is newer and publishes unless held.
    void write_life(Info::now_max_t value);
    // The product of the puppet model's three scale factors (x, y and z,
    // whose scale is x's); 1 without a live puppet.
    float model_scale_product() const;

    gameid::RACE_ID given_race() const noexcept { return given_race_; }
    std::uint8_t enlarged() const noexcept { return enlarged_; }
    const Info::raceinf_t* race_record() const noexcept { return race_record_; }
    const Info::actorinf_t* actor_record() const noexcept { return actor_record_; }
    const std::shared_ptr<puppet::puppet_t>& shared_puppet() const noexcept { return puppet_; }
    // The faint animation's request while one is held.
    bool fainting() const noexcept { return faint_ != nullptr; }

private:
    void on_race(gameid::RACE_ID race);
    void on_life(const Info::now_max_t& life);
    void on_conditions(const std::vector<Info::CONDITION_ID>& conditions);
    void on_efficacy_1(bool flag);
    // Puts the puppet at the grid position and turns it to the direction.
    void place_puppet();

    const Info::raceinf_t* race_record_ = nullptr;
    const Info::actorinf_t* actor_record_ = nullptr;
    std::shared_ptr<puppet::puppet_t> puppet_;
    puppet::puppet_t* puppet_raw_ = nullptr;
    std::uint8_t enlarged_ = 0;
    // Held by the reactions: the faint animation while the life is below
    // 1, and the condition display while there are conditions.
    std::shared_ptr<puppet::passive_t> faint_;
    std::shared_ptr<void> condition_display_;
    gameid::UNIT_ID key_ = 0;
    gameid::RACE_ID given_race_ = 0;
    shared_wstring_t name_;

public:
    OBSERVABLE::reactive_serialed_value_t<gameid::RACE_ID> race;
    // 1 while the unit flies (efficacy 1), else 0.
    OBSERVABLE::reactive_serialed_value_t<std::int32_t> height_level;

private:
    Unit::grid_position_t position_ {};
    std::int32_t direction_ = 0;
};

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
