// A puppet's effect part holding a point cure the dispatcher hands back: the
// table keeps the cure when it ends, and the part deletes it exactly once,
// whether it drops the cure running, ended or after the table was cleared.
// The enchant of ids 372 and 654 never ends and comes back unregistered:
// the deferred spawn deletes it at once, the part registers it and deletes
// it once, while the upper built beside it lives in the table by itself.
#include <gtest/gtest.h>

#include "battle/handed_back_effect_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/skills/healing.h"
#include "effects/skills/upper_storm.h"
#include "effects/spells/heal.h"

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

template <class effect_t>
std::size_t in_table_count() {
    std::size_t n = 0;
    for (CEffect* e : Effects().entries) n += dynamic_cast<effect_t*>(e) != nullptr;
    return n;
}

TEST_F(PuppetCure, TheHandedBackEnchantIsDeletedOnce) {
    for (std::int32_t id : {372, 654}) {
        SCOPED_TRACE(id);
        EffectRequest r;
        r.id = id;
        r.param_b = 1;
        DeferredEffectSpawn{r, 0}();
        EXPECT_EQ(in_table_count<efEffect::CEffectEnchant>(), 0u) << "deleted, not leaked";
        EXPECT_EQ(in_table_count<efEffect::CUpper>(), 1u);
        RunClearEffects();
        {
            puppet::effect_t part(id, 0, 0, 1, true);
            (void)part.prepare_draw(shown());
            auto* enchant = dynamic_cast<efEffect::CEffectEnchant*>(part.effect);
            ASSERT_NE(enchant, nullptr);
            EXPECT_TRUE(enchant->flags & effect_registered) << "the part registers what it holds";
            for (int i = 0; i < 60; ++i) (void)RunEffectUpdates(1.0 / 30);
            EXPECT_TRUE(enchant->flags & effect_registered) << "it never ends";
            EXPECT_EQ(in_table_count<efEffect::CUpper>(), 0u) << "the upper ended by itself";
        }
        RunClearEffects();
        EXPECT_TRUE(table_empty());
    }
}

}  // namespace
