// A puppet's effect part holding the upper hits and lightning volts the
// dispatcher hands back (ids 131, 133, 136, 153 and 156): the part deletes
// each exactly once, whether it drops it running, ended or after the table
// was cleared.
#include <gtest/gtest.h>

#include "battle/handed_back_effect_fixture.h"

namespace {

namespace puppet = orvik::puppet;

using PuppetImpact = HandedBackEffectTest;

TEST_F(PuppetImpact, ThePartDeletesAHandedBackImpactOnce) {
    enum class end_t { running, ended, cleared };
    puppet::draw_args_t shown;
    shown.position = {1, 2, 3};
    shown.scale[0] = shown.scale[1] = 2;
    shown.colour = 0xFFFFFFFFu;
    for (end_t end : {end_t::running, end_t::ended, end_t::cleared}) {
        for (std::int32_t id : {131, 133, 136, 153, 156}) {
            SCOPED_TRACE(id);
            {
                puppet::effect_t part(id, 0, 0, 0, true);
                (void)part.prepare_draw(shown);
                ASSERT_NE(part.effect, nullptr);
                EXPECT_TRUE(part.effect->flags & effect_owner_keeps);
                if (end == end_t::ended) {
                    for (int i = 0; i < 60; ++i) (void)RunEffectUpdates(1.0 / 30);
                    EXPECT_FALSE(part.effect->flags & effect_registered) << "kept, not deleted";
                }
                if (end == end_t::cleared) ClearEffects();
            }
            RunClearEffects();
            EXPECT_TRUE(table_empty());
        }
    }
}

}  // namespace
