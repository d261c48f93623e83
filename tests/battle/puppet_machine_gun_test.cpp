// A puppet's effect part holding the effects the dispatcher hands back
// unregistered, the machine gun (id 209) and the flare burst (id 144): the
// part registers each once and deletes it once, whether it drops it
// running, ended or after the table was cleared.
#include <gtest/gtest.h>

#include "battle/handed_back_effect_fixture.h"
#include "effects/skills/machine_gun.h"
#include "effects/spells/held_sprites.h"

namespace {

namespace puppet = orvik::puppet;

using PuppetMachineGun = HandedBackEffectTest;

TEST_F(PuppetMachineGun, ThePartRegistersAHandedBackEffectOnceAndDeletesItOnce) {
    enum class end_t { running, ended, cleared };
    for (const std::int32_t id : {209, 144}) {
        for (end_t end : {end_t::running, end_t::ended, end_t::cleared}) {
            SCOPED_TRACE(testing::Message() << id << " " << int(end));
            {
                puppet::effect_t part(id, 0, 4, 0, true);
                (void)part.prepare_draw(shown());
                CEffect* gun = part.effect;
                ASSERT_TRUE(id == 209 ? dynamic_cast<efEffect::CMachineGun*>(gun) != nullptr
                                      : dynamic_cast<efEffect::CFlareBurst*>(gun) != nullptr);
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
}

}  // namespace
