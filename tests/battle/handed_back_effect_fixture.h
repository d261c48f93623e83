// A fixture for a puppet's effect part holding effects the dispatcher hands
// back: the effect engine installed over an empty table, and what a shown
// part is drawn with.
#pragma once

#include <gtest/gtest.h>

#include "battle/presentation/puppet_parts.h"
#include "effects/engine/effect.h"

class HandedBackEffectTest : public testing::Test {
protected:
    void SetUp() override {
        InstallEffectEngine();
        RunClearEffects();
        EffectUpdateMask = -1;
    }
    void TearDown() override {
        RunClearEffects();
        EffectService.uninstall();
        EffectSpawnGroup2 = 0;
    }
    static orvik::puppet::draw_args_t shown() {
        orvik::puppet::draw_args_t args;
        args.position = {1, 2, 3};
        args.scale[0] = args.scale[1] = 2;
        args.colour = 0xFFFFFFFFu;
        return args;
    }
    static bool table_empty() {
        for (std::int32_t n : Effects().kind_counts)
            if (n != 0) return false;
        for (const CEffect* e : Effects().entries)
            if (e) return false;
        return true;
    }
};
