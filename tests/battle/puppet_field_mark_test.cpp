// A puppet's effect part holding a field mark the dispatcher hands back
// unregistered: the part registers it once with the keep flag, the table
// drives it (one clock step a frame) and the part deletes it exactly once,
// whether it drops the mark running or after the table was cleared.
#include <gtest/gtest.h>

#include "battle/presentation/puppet_parts.h"
#include "effects/engine/effect.h"

namespace {

namespace puppet = orvik::puppet;

class PuppetFieldMark : public testing::Test {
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
    static puppet::draw_args_t shown() {
        puppet::draw_args_t args;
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
