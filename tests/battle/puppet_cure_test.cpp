// A puppet's effect part holding a point cure the dispatcher hands back: the
// table keeps the cure when it ends, and the part deletes it exactly once,
// whether it drops the cure running, ended or after the table was cleared.
#include <gtest/gtest.h>

#include "battle/presentation/puppet_parts.h"
#include "effects/engine/effect.h"
#include "effects/skills/healing.h"

namespace {

namespace puppet = orvik::puppet;

class PuppetCure : public testing::Test {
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

TEST_F(PuppetCure, ThePartDeletesAHandedBackCureOnce) {
    enum class end_t { running, ended, cleared };
    for (end_t end : {end_t::running, end_t::ended, end_t::cleared}) {
        for (std::int32_t id : {213, 214}) {
            {
                puppet::effect_t part(id, 0, 0, 0, true);
                (void)part.prepare_draw(shown());
                auto* cure = dynamic_cast<efEffect::CPointCure*>(part.effect);
                ASSERT_NE(cure, nullptr) << id;
                EXPECT_TRUE(cure->flags & effect_owner_keeps);
                if (end == end_t::ended)
                    for (int i = 0; i < 20; ++i) (void)RunEffectUpdates(1.0 / 30);
                if (end == end_t::ended) EXPECT_FALSE(cure->flags & effect_registered) << "kept, not deleted";
                if (end == end_t::cleared) ClearEffects();
            }
            RunClearEffects();
            EXPECT_TRUE(table_empty()) << id;
        }
    }
}

}  // namespace
