// What the screens observe of a battle unit: the interfaces by which they
// reach a unit's race, place and puppet, the description taken of a unit
// when its view is made, and its observed values (level, gauges,
// conditions, the efficacy-1 flag) with their serial numbers. The view of a
// unit (battle/presentation/view_unit.h) is built on them, and the
// screens' bridge reads them. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/shared_string.h"
#include "platform/math.h"

namespace orvik::puppet {
class puppet_t;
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
    // The id of the race record the view shows (0 without one). Called
    // race_record_id because the view unit's serialed race is named race.
    virtual gameid::RACE_ID race_record_id() const = 0;
    virtual const shared_wstring_t& name() const = 0;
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
    // A quarter turn 0 to 3; 4 or more means none.
    virtual std::int32_t direction() const = 0;
};

// The puppet that shows a unit.
class unit_puppet_i : public virtual virtual_t {
public:
    // Empty without one.
    virtual std::shared_ptr<puppet::puppet_t> puppet() const = 0;
    virtual std::weak_ptr<puppet::puppet_t> weak_puppet() const = 0;
    // The diagonal the puppet faces and whether it is mirrored; none
    // without a live puppet.
    virtual std::optional<std::pair<std::int32_t, bool>> sprite_direction() const = 0;
    // The actor record's height value, by which unit movement multiplies
    // the speed of "RUN".
    virtual float puppet_offset() const = 0;
};

// A unit with a place on the field and a puppet there.
class unit_world_i : public virtual unit_grid_i, public virtual unit_puppet_i {
public:
    // The cell's point at level × 1.25 above its ground.
    virtual platform::math::vector3_t raised_position() const = 0;
    // The cell's point on its ground.
    virtual platform::math::vector3_t ground_position() const = 0;
    // The direction as an angle in [0, 2π), clockwise from the grid's up;
    // not a number for no direction (4 or more).
    virtual float facing() const = 0;
    // The product of the puppet's three scale factors (1 without one).
    virtual float size() const = 0;
    // The live puppet's position, else raised_position.
    virtual platform::math::vector3_t current_position() const = 0;
    // The live puppet's facing, else facing.
    virtual float current_facing() const = 0;
};

}  // namespace orvik::Battle::Unit

namespace orvik::Battle::View {

// What a view is built from, taken of the battle unit when it is made.
struct unit_init_t {
    gameid::UNIT_ID key = 0;
    std::int32_t second_key = 0;     // carried, not read by the view
    gameid::RACE_ID given_race = 0;  // the race the unit was created with
    gameid::RACE_ID race = 0;        // its race now
    shared_wstring_t name;
    const Info::raceinf_t* race_record = nullptr;
    std::int32_t cell_x = 0, cell_y = 0;
    std::int32_t direction = 0;
    std::uint8_t efficacy_1 = 0;  // holds a passive of efficacy 1: the unit hovers
    std::uint8_t enlarged = 0;    // the puppet at scale 1.5 instead of 1.0
    std::int32_t level = 0;
    Info::now_max_t life {};
    Info::now_max_t second_gauge {};
    std::vector<Info::CONDITION_ID> conditions;  // ascending, each once
};

// The description of a battle unit. Gauges: the maximum is the status value
// truncated toward zero; the current is 0 below 1.0, else the current value
// capped at the status value and truncated.
unit_init_t describe_unit(Logic::unit_t& unit, std::uint8_t enlarged);

// The observed values of a unit view: what the screens follow of a unit.
// The battle's bridge also makes one on its own for a unit without a view.
class observable_unit_t : public virtual virtual_t, noncopyable {
public:
    // From the description, whose conditions are moved out. Every value's
    // serial is the counter's current value, so any later write is newer.
    explicit observable_unit_t(unit_init_t& desc);
    // Empty values.
    observable_unit_t();

    OBSERVABLE::reactive_serialed_value_t<std::int32_t> level;
    // The hit points.
    OBSERVABLE::reactive_serialed_value_t<Info::now_max_t> life;
    OBSERVABLE::reactive_serialed_value_t<Info::now_max_t> second_gauge;
    // Index 0 the life, 1 the second gauge: the bridge addresses a gauge by
    // its index.
    OBSERVABLE::reactive_serialed_value_t<Info::now_max_t>* const gauges[2] {&life, &second_gauge};
    OBSERVABLE::reactive_serialed_value_t<std::vector<Info::CONDITION_ID>> conditions;
    // The hover flag.
    OBSERVABLE::reactive_serialed_value_t<bool> efficacy_1;
};

// The current value of a gauge as the views show it: 0 below 1.0, else
// capped at the maximum; both truncated toward zero.
Info::now_max_t view_gauge(float current, float maximum);

}  // namespace orvik::Battle::View
