// A puppet's effect part holding the status effects the dispatcher hands
// back: a ground fire comes unregistered and the part registers it once; a
// flower light that ends by itself once hidden is parked in the table, not
// deleted, and the part deletes each exactly once (the sanitizers see a
// second deletion or a leak).
#include <gtest/gtest.h>

#include "battle/handed_back_effect_fixture.h"
#include "effects/status/set_trap.h"
#include "effects/status/status_lights.h"

namespace {

namespace puppet = orvik::puppet;

using PuppetStatusEffect = HandedBackEffectTest;

TEST_F(PuppetStatusEffect, ThePartRegistersAGroundFireOnceAndDeletesItOnce) {
    for (bool cleared : {false, true}) {
        for (std::int32_t id : {282, 283}) {
            {
                puppet::effect_t part(id, 0, 0, 0, true);
                (void)part.prepare_draw(shown());
                auto* fire = dynamic_cast<efEffect::CGroundFire*>(part.effect);
                ASSERT_NE(fire, nullptr) << id;
                EXPECT_TRUE(fire->flags & effect_registered);
                EXPECT_TRUE(fire->flags & effect_owner_keeps);
                const double start = fire->time;
                for (int i = 0; i < 3; ++i) (void)RunEffectUpdates(0.1);
                EXPECT_NEAR(fire->time, start + 0.2, 1e-9) << id << ": driven by the table alone";
                (void)part.prepare_draw(shown());
                EXPECT_EQ(part.effect, fire);
                if (cleared) ClearEffects();
            }
            RunClearEffects();
            EXPECT_TRUE(table_empty()) << id;
        }
    }
}

TEST_F(PuppetStatusEffect, AHiddenFlowerLightIsParkedAndDeletedOnceByThePart) {
    for (bool hidden : {false, true}) {
        {
            puppet::effect_t part(402, 0, 0, 0, true);
            (void)part.prepare_draw(shown());
            auto* light = dynamic_cast<efEffect::CFlowerLight*>(part.effect);
            ASSERT_NE(light, nullptr);
            EXPECT_TRUE(light->flags & effect_owner_keeps);
            (void)RunEffectUpdates(0.1);
            if (hidden) {
                light->SetVisible(0);
                (void)RunEffectUpdates(0.1);
                (void)RunEffectUpdates(0.1);
                EXPECT_FALSE(light->flags & effect_registered) << "ended and parked, not deleted";
                EXPECT_TRUE(light->hidden);
            }
        }
        RunClearEffects();
        EXPECT_TRUE(table_empty());
    }
}

}  // namespace
