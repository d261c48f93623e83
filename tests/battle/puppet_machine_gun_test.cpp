// A puppet's effect part holding the machine gun the dispatcher hands back
// unregistered (id 209): the part registers it once and deletes it once,
// whether it drops it running, ended or after the table was cleared.
#include <gtest/gtest.h>

#include "battle/handed_back_effect_fixture.h"
#include "effects/skills/machine_gun.h"

namespace {

namespace puppet = orvik::puppet;

using PuppetMachineGun = HandedBackEffectTest;

TEST_F(PuppetMachineGun, ThePartRegistersTheMachineGunOnceAndDeletesItOnce) {
    enum class end_t { running, ended, cleared };
    for (end_t end : {end_t::running, end_t::ended, end_t::cleared}) {
        SCOPED_TRACE(int(end));
        {
            puppet::effect_t part(209, 0, 4, 0, true);
            (void)part.prepare_draw(shown());
            auto* gun = dynamic_cast<efEffect::CMachineGun*>(part.effect);
            ASSERT_NE(gun, nullptr);
            EXPECT_TRUE(gun->flags & effect_registered);
            EXPECT_TRUE(gun->flags & effect_owner_keeps);
            std::size_t held = 0;
            for (const CEffect* e : Effects().entries) held += e == gun;
            EXPECT_EQ(held, 1u);
            (void)part.prepare_draw(shown());
            held = 0;
            for (const CEffect* e : Effects().entries) held += e == gun;
            EXPECT_EQ(held, 1u) << "a second frame registers nothing again";
            if (end == end_t::ended) {
                for (int i = 0; i < 20; ++i) (void)RunEffectUpdates(1.0 / 30);
                EXPECT_FALSE(part.effect->flags & effect_registered) << "kept, not deleted";
            }
            if (end == end_t::cleared) ClearEffects();
        }
        RunClearEffects();
        EXPECT_TRUE(table_empty());
    }
}

}  // namespace
