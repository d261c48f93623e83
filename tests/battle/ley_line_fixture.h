// The small world of the ley-line view tests: a scene core whose containers
// are current, btEffect records that spawn their own keys at the actor, and
// the battle's effect outputs recording every spawn.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "battle/effect_test_outputs.h"
#include "battle/system/effect_playback.h"
#include "battle_data/record_fixture.h"
#include "data/skill_records.h"
#include "effects/engine/effect.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"

namespace battle_test {

class ley_line_view_test_t : public olib_test::scene_test_t {
protected:
    // The scene with one btEffect record for each key.
    void set_up_with_effects(std::initializer_list<std::int32_t> keys) {
        scene_test_t::SetUp();
        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        orvik::Battle::EffectOutputs.install(outputs);
        outputs->hand_over = true;
        std::vector<orvik::Info::effectinf_t> records;
        for (const std::int32_t key : keys) records.push_back(record_at_actor(key));
        files.put("btEffect", records);
        files.reload(orvik::Info::effect_table());
    }
    void TearDown() override {
        orvik::Battle::EffectOutputs.uninstall();
        core.reset();
        RunClearEffects();
        scene_test_t::TearDown();
    }
    // One counted step of the scene's advancers.
    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = 1.0 / 59.0;
        core->advancers().walk_sorted(s);
    }
    // The effect ids spawned so far, in order.
    std::vector<std::int32_t> spawned() const {
        std::vector<std::int32_t> ids;
        for (const auto& s : outputs->spawns) ids.push_back(s.request.id);
        return ids;
    }

    battle_data_test::record_fixture_t files;
    std::shared_ptr<recorded_outputs_t> outputs = std::make_shared<recorded_outputs_t>();
    std::shared_ptr<olib_test::test_core_t> core;
};

}  // namespace battle_test
