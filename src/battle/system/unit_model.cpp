/*
 * Takes a battle unit's state for its view and seeds the observed values with it. describe_unit
 * reads the logic unit once and turns its floating-point gauges into whole numbers through
 * view_gauge. The observable_unit_t constructor then starts its values from that description and
 * takes the conditions out of it, so whatever else needs them must read them before that.
 */
#include "battle/system/unit_model.h"

#include <array>
#include <limits>

#include "battle/logic/unit.h"

namespace orvik::Battle::View {

namespace {

// The persistent record's name: the party unit's own, or the enemy's face.
shared_wstring_t persistent_name(Logic::unit_t& unit) {
    if (auto* player = dynamic_cast<Logic::player_t*>(&unit)) return player->persistent().name();
    if (auto* enemy = dynamic_cast<Logic::enemy_t*>(&unit)) return enemy->data().name();
    return {};
}

}  // namespace

Info::now_max_t view_gauge(float current, float maximum) {
    const auto truncate = [](float v) {
        // The tests come before the cast because converting a NaN or an out-of-range float to an
        // integer is undefined. 2147483647 rounds to 2147483648 as a float, so >= catches the
        // first value that does not fit.
        if (!(v == v)) return 0;  // not a number
        if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
        if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(v);
    };
    const std::int32_t max = truncate(maximum);
    // With a maximum of 20.0, a current value of 0.6 gives 0, 1.9 gives 1 and 25.0 gives 20. A NaN
    // passes both comparisons as false and ends as 0 in truncate.
    const std::int32_t now = current < 1.0f ? 0 : truncate(current > maximum ? maximum : current);
    return {now, max};
}

unit_init_t describe_unit(Logic::unit_t& unit, std::uint8_t enlarged) {
    unit_init_t desc;
    desc.key = unit.key();
    desc.given_race = unit.race();
    desc.race_record = &unit.race_info();
    desc.race = desc.race_record->id;
    desc.name = persistent_name(unit);
    desc.cell_x = unit.cell().x;
    desc.cell_y = unit.cell().z;
    desc.direction = unit.facing();
    desc.efficacy_1 = unit.has_efficacy(Info::Passive::EFFICACY_ID::flies) ? 1 : 0;
    desc.enlarged = enlarged;
    desc.level = unit.level();
    const std::array<float, 4> status = unit.status();
    const auto [life, second] = unit.gauges();
    desc.life = view_gauge(life, status[0]);
    desc.second_gauge = view_gauge(second, status[1]);
    desc.conditions = unit.condition_keys();
    return desc;
}

// --- observed values -------------------------------------------------

observable_unit_t::observable_unit_t(unit_init_t& desc)
    : level(desc.level),
      life(desc.life),
      second_gauge(desc.second_gauge),
      conditions(std::move(desc.conditions)),
      efficacy_1(desc.efficacy_1 != 0) {}

observable_unit_t::observable_unit_t() = default;

}  // namespace orvik::Battle::View
