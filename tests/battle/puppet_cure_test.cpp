// A puppet's effect part holding a point cure the dispatcher hands back: the
// table keeps the cure when it ends, and the part deletes it exactly once,
// whether it drops the cure running, ended or after the table was cleared.
#include <gtest/gtest.h>

#include "battle/handed_back_effect_fixture.h"
#include "effects/skills/healing.h"

namespace {

namespace puppet = orvik::puppet;

using PuppetCure = HandedBackEffectTest;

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
