// Crush combo and explosions: the great crush's diamond (whatever the
// request scale), its pillars sharing one "crush_break" and going on
// without it, the explosion's wind pairs, its end, its flash by the glow
// strength and its colour schemes, the spark burst's twenty sparks, the
// explode ids' clear flames and the rows' cues.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/lightning.h"
#include "effects/skills/crush.h"
#include "effects/spells/ice_crystals.h"
#include "effects/skills/upper_storm.h"
#include "effects/status/explosion.h"
#include "graphics/d3d_object.h"
#include "graphics/graphics_fixture.h"

namespace {

using effects_test::made_t;

class ExplosionTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "effect06", "hit1", "hit2", "explo_00", "wind_03", "ice_00", "thunder_04",
                        "thunder_00", "shine_00"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale) { return request_at(id, at, scale); }
    void write_crush_mesh() {
        std::filesystem::create_directories(program_ / "mesh/obj");
        std::ofstream(program_ / "mesh/obj/crush_break.x", std::ios::binary) << quad_x_file;
    }
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
};

// ------------------------------------------------------------ great crush

// 13 pillars (1.2 in the centre, 0.8 on the ring |i| + |j| = 3), 8
// lightning cells of three bolts on the ring |i| + |j| = 2, nothing next to
// the centre, 5 units apart, 8 wind rings, whatever the request's scale;
// all the pillars hold the one "crush_break", each its own reference.
TEST_F(ExplosionTest, TheGreatCrushLaysItsFixedDiamond) {
    write_crush_mesh();
    for (float scale : {1.0f, 7.0f}) {
        SCOPED_TRACE(scale);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(88, scale)), nullptr);
        const auto pillars = registered<efEffect::CCrush>();
        ASSERT_EQ(pillars.size(), 13u);
        std::set<std::pair<int, int>> cells;
        for (const efEffect::CCrush* p : pillars) {
            const int dx = int(std::lround(p->centre[0] - at[0])), dz = int(std::lround(p->centre[2] - at[2]));
            EXPECT_EQ(dx % 5, 0);
            EXPECT_EQ(dz % 5, 0);
            const int k = std::abs(dx / 5) + std::abs(dz / 5);
            EXPECT_TRUE(k == 0 || k == 3) << dx << " " << dz;
            const float c = k == 0 ? 1.2f : 0.8f;
            EXPECT_FLOAT_EQ(p->size[1], 4 * c);
            EXPECT_FLOAT_EQ(p->centre[1], at[1] - c);
            EXPECT_DOUBLE_EQ(p->time, -0.3);
            EXPECT_EQ(p->mesh, pillars[0]->mesh);
            cells.insert({dx, dz});
        }
        EXPECT_EQ(cells.size(), 13u);
        ASSERT_NE(pillars[0]->mesh, nullptr);
        const auto volts = registered<::CLightningVolt>();
        ASSERT_EQ(volts.size(), 24u);
        for (const ::CLightningVolt* v : volts) {
            EXPECT_EQ(v->pointed_tips, 1);
            EXPECT_DOUBLE_EQ(v->time, -0.3);
        }
        EXPECT_EQ(registered<CThunderBall>().size(), 8u);
        const auto storms = registered<efEffect::CFireStorm>();
        ASSERT_EQ(storms.size(), 1u) << "the orange fire storm first";
        EXPECT_FALSE(storms[0]->blue);
        EXPECT_FLOAT_EQ(storms[0]->size, 2.0f);
        EXPECT_EQ(registered<efEffect::CGlaciation>().size(), 1u);
        EXPECT_EQ(sprites("wind_03"), 8u);
        EXPECT_EQ(sprites("circle_11"), 8u);
    }
    graphics::D3DObject* mesh = registered<efEffect::CCrush>()[0]->mesh;
    const std::int32_t held = mesh->reference_count;
    delete registered<efEffect::CCrush>()[5];
    EXPECT_EQ(mesh->reference_count, held - 1);
    EXPECT_EQ(cue_names().back(), "ef121");
}

// Without the mesh the pillars end at their first update; the bolts, the
// ice burst and the rings play on.
TEST_F(ExplosionTest, WithoutTheMeshThePillarsEndAndTheRestPlays) {
    (void)SpawnEffectById(request(88, 1));
    ASSERT_EQ(registered<efEffect::CCrush>().size(), 13u);
    for (int i = 0; i < 12; ++i) step(0.05);
    EXPECT_EQ(registered<efEffect::CCrush>().size(), 0u);
    std::size_t strikes = 0;
    for (const ::CLightningVolt* v : registered<::CLightningVolt>()) strikes += v->duration == 1.0;
    EXPECT_EQ(strikes, 24u) << "the thunder balls' own bolts last 0.7 s";
    EXPECT_EQ(registered<efEffect::CGlaciation>().size(), 1u);
    EXPECT_EQ(sprites("wind_03"), 8u);
}

// -------------------------------------------------------------- explosion

// Even steps make a wind pair (kind 5 and kind 2) at 0.1 ... 0.7 s and end
// at the first t >= 0.75; a last step from below 0.75 past 0.8 makes the
// pair of 0.8 before it ends.
TEST_F(ExplosionTest, TheExplosionBlowsWindPairsUntilItEnds) {
    auto* even = new efEffect::CExplosion(at, 2, 0, 1, 1);
    EXPECT_TRUE(run_to(*even, 0));
    EXPECT_EQ(sprites("wind_00"), 0u);
    int steps = 0;
    bool alive = true;
    while (alive) alive = run_to(*even, ++steps * 0.05);
    EXPECT_EQ(steps, 15);
    EXPECT_EQ(sprites("wind_00"), 14u);
    EXPECT_EQ(made(2).size(), 7u);
    delete even;
    RunClearEffects();
    auto* late = new efEffect::CExplosion(at, 2, 0, 1, 1);
    EXPECT_TRUE(run_to(*late, 0));
    EXPECT_TRUE(run_to(*late, 0.7));
    EXPECT_FALSE(run_to(*late, 0.85));
    EXPECT_EQ(sprites("wind_00"), 16u);
    delete late;
}

// Its first update builds six dome layers, three bands, the ground glow,
// with glow strength > 0 a flash and a shock ring, with the cue flag three
// cues; strength 0 makes neither flash nor ring, a clear flag no cue.
TEST_F(ExplosionTest, TheGlowStrengthAndCueFlagGateTheFlashAndCues) {
    struct row_t {
        float glow;
        std::uint8_t cue;
        std::size_t flashes, models;
        std::uint32_t flash_alpha;
    };
    for (const row_t row : {row_t{1, 1, 1, 10, 255}, row_t{0.3f, 0, 1, 10, 76}, row_t{0, 1, 0, 9, 0}}) {
        SCOPED_TRACE(row.glow);
        RunClearEffects();
        cues.clear();
        auto* e = new efEffect::CExplosion(at, 2, row.cue, row.glow, 1);
        EXPECT_TRUE(run_to(*e, 0));
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "circle_11"), row.flashes);
        EXPECT_EQ(count_sprites(log, "circle_18"), 1u);
        EXPECT_EQ(count_models(log), row.models);
        for (const made_t& m : log)
            if (m.texture == "circle_11") EXPECT_EQ(m.color >> 24, row.flash_alpha);
        EXPECT_EQ(cue_names(), row.cue ? (std::vector<std::string>{"ef929b", "ef078b", "ef079"})
                                       : std::vector<std::string>{});
        delete e;
    }
}

// Schemes 1, 4, 5 and 7 have their own colours; every other value is green.
// X colours the ground glow, W the kind-2 wind rings.
TEST_F(ExplosionTest, UnknownSchemesAreGreen) {
    struct row_t {
        std::int32_t scheme;
        std::uint32_t x, w;
    };
    for (const row_t row : {row_t{1, 0xC8C86432u, 0x64C89664u}, row_t{4, 0xC8FFD700u, 0x64502814u},
                            row_t{5, 0xC8C86496u, 0x64502814u}, row_t{7, 0xC887CDEBu, 0x6428143Cu},
                            row_t{0, 0xC864FA14u, 0x64145014u}, row_t{2, 0xC864FA14u, 0x64145014u},
                            row_t{6, 0xC864FA14u, 0x64145014u}, row_t{8, 0xC864FA14u, 0x64145014u},
                            row_t{-1, 0xC864FA14u, 0x64145014u}}) {
        SCOPED_TRACE(row.scheme);
        RunClearEffects();
        auto* e = new efEffect::CExplosion(at, 2, 0, 0, row.scheme);
        EXPECT_TRUE(run_to(*e, 0.1));
        for (const made_t& m : made_log()) {
            if (m.texture == "circle_18") EXPECT_EQ(m.color, row.x);
            if (m.texture == "wind_00" && m.kind == 2) EXPECT_EQ(m.color, row.w);
        }
        delete e;
    }
}

// The maker of the spells' explosions: its delay, glow and scheme.
TEST_F(ExplosionTest, MakeExplosionBuildsADelayedExplosion) {
    efEffect::MakeExplosion(at, 8, true, 0.3f, 1, 1.5);
    const auto made = registered<efEffect::CExplosion>();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_DOUBLE_EQ(made[0]->time, -1.5);
    EXPECT_FLOAT_EQ(made[0]->glow, 0.3f);
    EXPECT_EQ(made[0]->scheme, 1);
    EXPECT_EQ(made[0]->cue, 1);
}

// ----------------------------------------------------------------- bursts

// Twenty sparks, ten of 0.28 to 0.42 and ten of 0.14 to 0.21, whatever the
// radius.
TEST_F(ExplosionTest, TheSparkBurstMakesTwentySparksOfTwoSizes) {
    for (float radius : {0.0f, 1.0f, 100.0f}) {
        SCOPED_TRACE(radius);
        RunClearEffects();
        efEffect::SpawnExplosion285(at, radius);
        const auto sparks = made();
        ASSERT_EQ(sparks.size(), 20u);
        int large = 0, small = 0;
        for (const CBillboard* s : sparks) {
            large += s->base.size[0] >= 0.28f && s->base.size[0] <= 0.42f;
            small += s->base.size[0] >= 0.14f && s->base.size[0] <= 0.21f;
            EXPECT_EQ(s->depth_test, 0);
            EXPECT_LE(s->time, 0);
            EXPECT_GT(s->time, -0.07);
        }
        EXPECT_EQ(large, 10);
        EXPECT_EQ(small, 10);
    }
}

// The explode ids' flames start clear (their colour's alpha is 0); 289 adds
// the slash sparks and "ef060"; 285 and 286 puff twenty smoke clouds.
TEST_F(ExplosionTest, TheRowsBuildTheirBurstsAndCues) {
    struct row_t {
        std::int32_t id;
        std::size_t slashes, smoke;
        std::vector<std::string> cues;
    };
    for (const row_t& row : {row_t{285, 0, 20, {"sb002", "sb005", "ef064"}},
                             row_t{286, 12, 20, {"sb002", "sb005", "ef064", "ef060"}},
                             row_t{288, 0, 0, {"sb002", "sb005", "ef061"}},
                             row_t{289, 12, 0, {"sb002", "sb005", "ef061", "ef060"}}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(row.id, 2)), nullptr);
        EXPECT_EQ(sprites("hit2"), row.slashes);
        EXPECT_EQ(sprites("smoke_00"), row.smoke);
        EXPECT_EQ(cue_names(), row.cues);
        const auto flames = registered<efEffect::CExplode>();
        ASSERT_EQ(flames.size(), row.smoke ? 0u : 1u);
        if (row.smoke) continue;
        step(0);
        step(0.1);
        ASSERT_GT(sprites("explo_00"), 0u);
        for (const made_t& m : made_log())
            if (m.texture == "explo_00") EXPECT_EQ(m.color >> 24, 0u);
    }
}

// Ids 264 and 383: a full-glow explosion of scheme 1 at the request scale.
TEST_F(ExplosionTest, TheCircleRowsBuildAnExplosion) {
    for (std::int32_t id : {264, 383}) {
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(id, 3)), nullptr);
        const auto made = registered<efEffect::CExplosion>();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_FLOAT_EQ(made[0]->size, 3);
        EXPECT_EQ(made[0]->scheme, 1);
        EXPECT_FLOAT_EQ(made[0]->glow, 1);
        EXPECT_EQ(sprites("ball_03"), 2u);
    }
}

}  // namespace
