// The status recipes and heals: the combo colour pairs and their update
// group, the area heal's single long step, its strength and sprite size,
// the column heals of 20, 24, 600 and 390, and the hit bursts of 13 to 17
// with the rows 84, 589 and 590 that reuse them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/skills/healing.h"
#include "effects/skills/rotate_hits.h"
#include "effects/spells/combo_aria.h"
#include "effects/status/status_recipes.h"

namespace {

using effects_test::made_t;

class StatusRecipesTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "hit1", "hit2", "shine_00", "effect01", "effect06", "s_ring0", "recite_0"});
    }
    static constexpr float at[3] = {1, 0, 2};
    static EffectRequest request(std::int32_t id, float scale = 2, float a = 0, std::int32_t variant = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = a;
        r.variant = variant;
        return r;
    }
};

TEST_F(StatusRecipesTest, TheComboTakesItsVariantsPairInUpdateGroupTwo) {
    struct pair_t {
        std::int32_t variant;
        std::uint32_t first, second;
    };
    for (const pair_t& c : {pair_t{1, 0x64C85050u, 0x78C83232u}, pair_t{2, 0x646464C8u, 0x783232C8u},
                            pair_t{3, 0x5064FA14u, 0x60145014u}, pair_t{4, 0x64969632u, 0x783C3C14u},
                            pair_t{5, 0x78643296u, 0x9028143Cu}, pair_t{6, 0x64C86432u, 0x78502814u},
                            pair_t{7, 0x646464C8u, 0x783232C8u}, pair_t{0, 0x46A0A0A0u, 0x54808080u},
                            pair_t{-2, 0x46A0A0A0u, 0x54808080u}, pair_t{8, 0x46A0A0A0u, 0x54808080u}}) {
        EXPECT_EQ(SpawnEffectById(request(5, 2, 0, c.variant)), nullptr);
        const auto combos = registered<efEffect::CCombo>();
        ASSERT_EQ(combos.size(), 1u) << c.variant;
        EXPECT_EQ(combos[0]->color1, c.first) << c.variant;
        EXPECT_EQ(combos[0]->color2, c.second) << c.variant;
        EXPECT_EQ(combos[0]->update_mask, 2) << "update group 2";
        EXPECT_EQ(combos[0]->cue, 1);
        EXPECT_EQ(EffectSpawnGroup2, 0) << "the flag is cleared again";
        RunClearEffects();
    }
}

// Nothing at dt = 0; one step from 0 to 0.5 s makes the 150 rising crosses
// of the 75 steps passed, the large cross of 1.2 R with "ef112" and, as the
// sparkle clock takes the whole step, all six twinkle pairs: 13 heal
// crosses, and the heal ends in that update.
TEST_F(StatusRecipesTest, OneLongStepRunsAWholeAreaHeal) {
    EXPECT_EQ(SpawnEffectById(request(23, 2, 4)), nullptr);
    const auto heals = registered<efEffect::CAreaHealing>();
    ASSERT_EQ(heals.size(), 1u);
    efEffect::CAreaHealing& heal = *heals[0];
    EXPECT_FLOAT_EQ(heal.cross_size, 2.4f);
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef071"});
    EXPECT_TRUE(run_to(heal, 0));
    EXPECT_TRUE(made_log().empty());
    EXPECT_FALSE(run_to(heal, 0.5));
    const auto log = made_log();
    EXPECT_EQ(count_sprites(log, "cross_00"), 150u);
    EXPECT_EQ(count_sprites(log, "cross_01"), 13u);
    EXPECT_EQ(heal.ticks_done, 6);
    std::size_t large = 0;
    for (const made_t& m : log)
        if (m.texture == "cross_01") {
            large += m.size_target[0] == 2.4f;
            EXPECT_EQ(m.color, 0xFF6464C8u) << "opaque";
        }
    EXPECT_EQ(large, 1u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef071", "ef112"}));
}

// Strength 0 hides the later rising crosses without ending the heal.
TEST_F(StatusRecipesTest, AnAreaHealAtStrengthZeroGoesOnInvisibly) {
    efEffect::CAreaHealing* heal = efEffect::SpawnAreaHealing(at, 2, 4);
    (void)run_to(*heal, 0);
    EXPECT_TRUE(run_to(*heal, 0.1));
    heal->SetVisible(0);
    EXPECT_TRUE(run_to(*heal, 0.2)) << "strength 0 does not end it";
    const auto crosses = made(5);
    ASSERT_EQ(crosses.size(), 60u);
    EXPECT_GT(crosses[0]->alpha_track.first[0], 0);
    EXPECT_EQ(crosses[59]->alpha_track.first[0], 0) << "made at strength 0";
    EXPECT_EQ(crosses[59]->base.color, 0x006464C8u);
}

TEST_F(StatusRecipesTest, TheSpriteSizeGrowsWithTheRadiusAboveThree) {
    struct size_t_ {
        float radius, size;
    };
    for (const size_t_& c : {size_t_{1, 1}, size_t_{3, 1}, size_t_{9, 2}}) {
        efEffect::CAreaHealing heal(at, c.radius, 4, 1.0f, 0, 0, 0, 0);
        EXPECT_FLOAT_EQ(heal.sprite_size, c.size) << c.radius;
    }
}

// The column heals: colour and strength, no twinkle ticks and no cross;
// 390 first drops forty motes and forty crosses, its heal 0.3 s later.
TEST_F(StatusRecipesTest, TheColumnHealsTakeTheirColours) {
    struct column_t {
        std::int32_t id;
        std::uint32_t rgb;
        double start;
    };
    for (const column_t& c : {column_t{20, 0x6464C8u, 0}, column_t{24, 0xA050F0u, 0}, column_t{600, 0xA050F0u, 0},
                              column_t{390, 0xA050F0u, -0.3}}) {
        EXPECT_EQ(SpawnEffectById(request(c.id, 2, 4)), nullptr);
        const auto heals = registered<efEffect::CHealing>();
        ASSERT_EQ(heals.size(), 1u) << c.id;
        EXPECT_EQ(heals[0]->color, c.rgb);
        EXPECT_EQ(heals[0]->strength, 200);
        EXPECT_EQ(heals[0]->sparkle_ticks, 0);
        EXPECT_EQ(heals[0]->cross_size, 0);
        EXPECT_DOUBLE_EQ(heals[0]->time, c.start);
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "ball_02"), c.id == 390 ? 40u : 0u);
        EXPECT_EQ(count_sprites(log, "cross_01"), c.id == 390 ? 40u : 0u);
        RunClearEffects();
        effects_test::reset_pass_state();
    }
}

// Each hit burst makes sprites and its rings; 84 adds a rotating hit and
// eight blue bursts, 589 and 590 a down hit.
TEST_F(StatusRecipesTest, TheHitBurstsAndTheRowsThatReuseThem) {
    for (const std::int32_t id : {13, 14, 15, 16, 17, 84, 589, 590}) {
        EXPECT_EQ(SpawnEffectById(request(id)), nullptr) << id;
        EXPECT_FALSE(made_log().empty()) << id;
        EXPECT_EQ(registered<efEffect::CRotateHit>().size(), id == 84 ? 1u : 0u) << id;
        EXPECT_EQ(registered<efEffect::CDownHitEx>().size(), id >= 589 ? 1u : 0u) << id;
        if (id == 84) {
            const auto names = cue_names();
            ASSERT_GE(names.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
                      (std::vector<std::string>{"ef810", "ef061", "ef014"}));
        }
        RunClearEffects();
        effects_test::reset_pass_state();
        cues.clear();
    }
}

}  // namespace
