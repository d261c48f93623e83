// A battle unit of the HUD tests that stands still: its key is given, its
// raised (and ground) position and its figure's position are set by the
// test, and it has no puppet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "battle/presentation/view_unit.h"

namespace battle_hud_test {

class still_unit_t final : public orvik::Battle::Unit::unit_world_i {
public:
    explicit still_unit_t(gameid::UNIT_ID key) : key_(key) {}

    gameid::UNIT_ID unit_key() const override { return key_; }
    gameid::RACE_ID race_record_id() const override { return 0; }
    const orvik::shared_wstring_t& name() const override { return name_; }
    orvik::Battle::Unit::grid_position_t grid_position() const override { return {}; }
    std::int32_t direction() const override { return 0; }
    std::shared_ptr<orvik::puppet::puppet_t> puppet() const override { return nullptr; }
    std::weak_ptr<orvik::puppet::puppet_t> weak_puppet() const override { return {}; }
    std::optional<std::pair<std::int32_t, bool>> sprite_direction() const override { return std::nullopt; }
    float puppet_offset() const override { return 0; }
    platform::math::vector3_t raised_position() const override { return raised; }
    platform::math::vector3_t ground_position() const override { return raised; }
    float facing() const override { return 0; }
    float size() const override { return 1; }
    platform::math::vector3_t current_position() const override { return figure; }
    float current_facing() const override { return 0; }

    platform::math::vector3_t raised{};
    platform::math::vector3_t figure{};

private:
    gameid::UNIT_ID key_;
    orvik::shared_wstring_t name_;
};

}  // namespace battle_hud_test
