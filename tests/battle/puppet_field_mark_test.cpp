// A puppet's effect part holding a field mark the dispatcher hands back
// unregistered: the part registers it once with the keep flag, the table
// drives it (one clock step a frame) and the part deletes it exactly once,
// whether it drops the mark running or after the table was cleared.
#include <gtest/gtest.h>

#include "battle/handed_back_effect_fixture.h"

namespace {

namespace puppet = orvik::puppet;

using PuppetFieldMark = HandedBackEffectTest;

TEST_F(PuppetFieldMark, ThePartRegistersAMarkOnceAndDeletesItOnce) {
    for (bool cleared : {false, true}) {
        for (std::int32_t id : {692, 693, 694, 695}) {
            {
                puppet::effect_t part(id, 0, 0, 0, true);
                (void)part.prepare_draw(shown());
                CEffect* mark = part.effect;
                ASSERT_NE(mark, nullptr) << id;
                EXPECT_TRUE(mark->flags & effect_registered);
                EXPECT_TRUE(mark->flags & effect_owner_keeps);
                const double start = mark->time;
                for (int i = 0; i < 3; ++i) (void)RunEffectUpdates(0.1);
                EXPECT_NEAR(mark->time, start + 0.2, 1e-9) << id << ": the first update runs with 0";
                (void)part.prepare_draw(shown());
                EXPECT_EQ(part.effect, mark) << "shown again, the same mark";
                if (cleared) ClearEffects();
            }
            RunClearEffects();
            EXPECT_TRUE(table_empty()) << id;
        }
    }
}

}  // namespace
