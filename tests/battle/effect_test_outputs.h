// Test helpers of the battle's effect playback: an effect that counts what
// is done to it, and outputs that record every request, cue, dust and pulse
// instead of making effects.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle/system/effect_playback.h"
#include "data/skill_records.h"
#include "effects/engine/effect.h"

namespace battle_test {

// A btEffect record spawning its own key at the actor, at scale 1.
inline orvik::Info::effectinf_t record_at_actor(std::int32_t key) {
    orvik::Info::effectinf_t out;
    unsigned char b[sizeof out] = {};
    const float scale = 1.0f;
    std::memcpy(b + 0, &key, 4);
    std::memcpy(b + 4, &key, 4);
    b[8 + 12] = orvik::Battle::point_kind::actor;
    b[24 + 12] = orvik::Battle::point_kind::actor;
    std::memcpy(b + 40, &scale, 4);
    std::memcpy(&out, b, sizeof out);
    return out;
}

// What happened to test effects, kept past their deletion.
struct effect_log_t {
    std::vector<std::uint32_t> colours;
    std::vector<std::vector<float>> positions;
    std::int32_t updates = 0;
    std::int32_t deleted = 0;
};

class test_effect_t final : public CEffect {
public:
    // Registered in the effect table (mode 1) or not (mode 0).
    test_effect_t(std::shared_ptr<effect_log_t> log, std::int32_t mode)
        : CEffect(effect_kind_logic, 1, 1, 0, mode), log(std::move(log)) {}
    ~test_effect_t() override { ++log->deleted; }
    void SetColor(std::uint32_t argb) override { log->colours.push_back(argb); }
    void SetPosition(const float* p) override { log->positions.push_back({p[0], p[1], p[2]}); }
    bool Update(double) override { return ++log->updates, true; }

    std::shared_ptr<effect_log_t> log;
};

class recorded_outputs_t final : public orvik::Battle::effect_outputs_t {
public:
    struct spawn_t {
        EffectRequest request;
        std::uint8_t group;  // EffectSpawnGroup2 while it was spawned
    };
    struct dust_t {
        platform::math::vector3_t point;
        float scale;
        std::optional<platform::math::vector3_t> drift;
    };

    CEffect* spawn(const EffectRequest& request) override {
        spawns.push_back({request, EffectSpawnGroup2});
        return hand_over ? new test_effect_t(log, hand_over_mode) : nullptr;
    }
    void play_cue(std::u16string_view name) override { cues.emplace_back(name); }
    void raise_dust(const platform::math::vector3_t& point, float scale,
                    const std::optional<platform::math::vector3_t>& drift) override {
        dust.push_back({point, scale, drift});
    }
    CEffect* make_pulse(const platform::math::vector3_t& point, float scale, std::int32_t colour) override {
        pulses.push_back({{point.x, point.y, point.z}, colour, EffectSpawnGroup2});
        (void)scale;
        return new test_effect_t(log, 1);
    }

    std::vector<spawn_t> spawns;
    std::vector<std::u16string> cues;
    std::vector<dust_t> dust;
    struct pulse_made_t {
        std::vector<float> point;
        std::int32_t colour;
        std::uint8_t group;
    };
    std::vector<pulse_made_t> pulses;
    // Spawns hand over a test effect, registered (1) or not (0).
    bool hand_over = false;
    std::int32_t hand_over_mode = 1;
    std::shared_ptr<effect_log_t> log = std::make_shared<effect_log_t>();
};

}  // namespace battle_test
