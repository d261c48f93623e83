// The effect engine over an empty table with the pass state at rest, on a
// real headless device: what the effect tests that draw start from.
#pragma once

#include <gtest/gtest.h>

#include "effects/engine/effect.h"
#include "olib/device_fixture.h"
#include "olib/effect_services.h"

namespace effects_test {

// Every group updating and drawing, no spawn group, full volume, the logic
// layer current.
inline void reset_pass_state() {
    EffectUpdateMask = -1;
    EffectSpawnGroup2 = 0;
    EffectVolumePercent = 100;
    EffectDrawMask = -1;
    EffectCurrentLayer = effect_kind_logic;
}

class effect_device_test_t : public olib_test::device_test_t {
protected:
    void SetUp() override {
        device_test_t::SetUp();
        RunClearEffects();
        reset_pass_state();
        InstallEffectEngine();
    }
    void TearDown() override {
        device->set_get_failure({});
        RunClearEffects();
        reset_pass_state();
        EffectService.uninstall();
        device_test_t::TearDown();
    }
};

}  // namespace effects_test
