// Laser, last curse, notes and strike: the laser's mouth flashes up to 90 %
// of its course, the last curse's doubled clock and its marks in one long
// step, the note sheet's cells, a strike without its mesh, and ring bands
// that cannot be built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/fades_lights.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/laser_curse.h"
#include "graphics/field_map.h"
#include "graphics/model.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace {

using effects_test::made_t;

class LaserCurseTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "beam_02", "circle_02", "circle_17", "ring00", "effect01", "effect06", "explo_00",
                        "musical01"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static std::size_t sprites(const std::string& texture) { return count_sprites(made_log(), texture); }
    static std::size_t models(const std::string& texture) {
        std::size_t n = 0;
        for (const made_t& m : made_log()) n += m.model && m.texture == texture;
        return n;
    }
    // The curse moved on as the engine moves it: the step added to its
    // clock, then its update, which adds the step once more.
    static bool step_curse(efEffect::CLastCurse& curse, double dt) {
        curse.time += dt;
        return curse.Update(dt);
    }
};

// With D = 1.1 the flashes stop at 0.99 s even inside one long step; the
// beam lives to the end.
TEST_F(LaserCurseTest, TheLaserStopsItsMouthFlashesAtNinetyPercentOfItsCourse) {
    auto* laser = new efEffect::CLaser(at, 2, 0, 20, 1.1);
    ASSERT_EQ(sprites("beam_02"), 1u);
    EXPECT_TRUE(run_to(*laser, 0));
    EXPECT_TRUE(run_to(*laser, 0.8));
    EXPECT_EQ(sprites("circle_02"), 16u);
    EXPECT_FALSE(run_to(*laser, 1.5));
    EXPECT_EQ(sprites("circle_02"), 20u) << "0.8, 0.85, 0.9 and 0.95; not 1.0";
    EXPECT_EQ(models("effect09"), 20u);
    for (const CBillboard* s : made())
        if (s->base.size[1] == 20) EXPECT_DOUBLE_EQ(s->duration, 1.1) << "the beam";
    delete laser;
}

// At 60 frames a second the curse's clock reaches 6.5 after 3.25 s.
TEST_F(LaserCurseTest, TheLastCurseEndsThreeAndAQuarterSecondsAfterItsStart) {
    auto* curse = new efEffect::CLastCurse(at, 0.5f);
    int frames = 0;
    while (frames < 400 && step_curse(*curse, 1.0 / 60)) ++frames;
    EXPECT_NEAR((frames + 1) / 60.0, 3.25, 1.5 / 60);
    EXPECT_EQ(curse->phase, 1);
    EXPECT_EQ(models("effect06"), 3u);
    EXPECT_EQ(registered<efEffect::CExplode>().size(), 1u);
    EXPECT_EQ(registered<efEffect::CScreenFade>().size(), 1u);
    delete curse;
}

// One step makes every mark it crossed, in order: rings, blast, fade.
TEST_F(LaserCurseTest, OneLongStepOfTheLastCurseMakesEveryMarkItCrossedInOrder) {
    struct case_t {
        double from, to;
        std::size_t rings, blasts, fades;
        std::vector<std::string> cues;
    };
    const case_t cases[] = {
        {3.7, 5.6, 3, 1, 1, {"ef082", "ef082", "ef082", "ef929", "ef078", "ef079"}},
        {3.85, 3.95, 1, 0, 0, {"ef082"}},
        {4.4, 4.6, 0, 1, 0, {"ef929", "ef078", "ef079"}},
        {2.9, 4.6, 3, 1, 0, {"ef082", "ef082", "ef082", "ef929", "ef078", "ef079"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.from);
        RunClearEffects();
        cues.clear();
        auto* curse = new efEffect::CLastCurse(at, 0.5f);
        curse->phase = 1;
        const double dt = (c.to - c.from) / 2;
        curse->time = c.from + dt;
        EXPECT_TRUE(curse->Update(dt));
        EXPECT_DOUBLE_EQ(curse->time, c.to);
        EXPECT_EQ(models("effect06"), c.rings);
        EXPECT_EQ(registered<efEffect::CExplode>().size(), c.blasts);
        EXPECT_EQ(sprites("circle_17") + sprites("ring00"), 2 * c.blasts);
        EXPECT_EQ(registered<efEffect::CScreenFade>().size(), c.fades);
        std::vector<std::string> late;
        for (const std::string& name : cue_names())
            if (name != "ef104") late.push_back(name);
        EXPECT_EQ(late, c.cues);
        delete curse;
    }
}

// An index of 0 to 15 picks its cell of the 4 x 4 sheet; id 599 with a
// negative index draws one of the first twelve.
TEST_F(LaserCurseTest, ANoteIndexPicksItsCellOfTheSheet) {
    struct case_t {
        std::int32_t index;
        float u, v;
    };
    for (const case_t c : {case_t{0, 0, 0}, case_t{5, 0.25f, 0.25f}, case_t{11, 0.75f, 0.5f}, case_t{15, 0.75f, 0.75f}}) {
        SCOPED_TRACE(c.index);
        const CBillboard* note = efEffect::SpawnNotes(at, c.index, 2);
        ASSERT_NE(note, nullptr);
        EXPECT_FLOAT_EQ(note->base.rect[0], c.u);
        EXPECT_FLOAT_EQ(note->base.rect[1], c.v);
        EXPECT_FLOAT_EQ(note->base.rect[2], c.u + 0.25f);
        EXPECT_FLOAT_EQ(note->base.rect[3], c.v + 0.25f);
        EXPECT_EQ(note->kind, 2);
    }
    RunClearEffects();
    seed();
    const std::int32_t drawn = RandomIntRange() % 12;
    seed();
    EffectRequest r;
    r.id = 599;
    r.param_a = -3;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const std::vector<CBillboard*> notes = made(2);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FLOAT_EQ(notes[0]->base.rect[0], float(drawn & 3) * 0.25f);
    EXPECT_FLOAT_EQ(notes[0]->base.rect[1], float(drawn >> 2) * 0.25f);
}

// Without its mesh file the strike ends on its first update and shows
// nothing.
TEST_F(LaserCurseTest, AStrikeWithoutItsMeshEndsOnItsFirstUpdate) {
    EffectRequest r;
    r.id = 208;
    for (int i = 0; i < 3; ++i) r.position[i] = at[i];
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto strikes = registered<efEffect::CPellStrike>();
    ASSERT_EQ(strikes.size(), 1u);
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef70z"});
    step(0);
    EXPECT_TRUE(registered<efEffect::CPellStrike>().empty());
    EXPECT_TRUE(made_log().empty());
}

// The figure falls 25 in 0.5 s, squashes on the impact, which raises two
// smokes and two shock rings once, fades over the last 0.5 s and ends at
// 1.5 s.
TEST_F(LaserCurseTest, TheFigureFallsSquashesOnItsImpactAndFadesOut) {
    std::filesystem::create_directories(program_ / "mesh/effect");
    std::ofstream(program_ / "mesh/effect/obj033.x", std::ios::binary) << effects_test::figure_x_file;
    auto* strike = new efEffect::CPellStrike(at, 7, 0);
    ASSERT_NE(strike->figure.map, nullptr);
    const platform::math::matrix_t& placed = strike->figure.map->model->model_matrix;
    EXPECT_FLOAT_EQ(placed.m[1][1], 0) << "hidden until its first update";
    EXPECT_FLOAT_EQ(placed.m[3][1], at[1] + 25);
    EXPECT_TRUE(run_to(*strike, 0.25));
    EXPECT_FLOAT_EQ(placed.m[3][1], at[1] + 12.5f);
    EXPECT_NEAR(placed.m[1][1], 1, 1e-6);
    EXPECT_TRUE(registered<efEffect::CSmoke>().empty());
    EXPECT_TRUE(run_to(*strike, 0.675));
    EXPECT_FLOAT_EQ(placed.m[3][1], at[1]);
    EXPECT_NEAR(placed.m[1][1], 0.5, 1e-6) << "squashed to half its height at the middle of the squash";
    EXPECT_EQ(registered<efEffect::CSmoke>().size(), 2u);
    EXPECT_EQ(count_models(made_log()), 2u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef70z", "ef060", "ef061", "ef803"}));
    EXPECT_TRUE(run_to(*strike, 1.25));
    EXPECT_FLOAT_EQ(strike->figure.a, 0.5f);
    EXPECT_EQ(registered<efEffect::CSmoke>().size(), 2u) << "one impact";
    EXPECT_FALSE(run_to(*strike, 1.5));
    delete strike;
}

// Without a device no band can be built: the energy flash keeps its four
// bands untextured and without tracks, the dust burst drops its own.
TEST_F(LaserCurseTest, BandsThatCannotBeBuiltStayBareOrAreDropped) {
    platform::gpu::device_t* device = orvik::graphic::Device();
    orvik::graphic::SetDevice(nullptr);
    efEffect::SpawnBall696(at, 2, 0.1);
    const std::vector<made_t> flash = made_log();
    RunClearEffects();
    efEffect::SpawnSmoke180(at, 2);
    const std::size_t dust_models = count_models(made_log());
    orvik::graphic::SetDevice(device);
    std::size_t bands = 0;
    for (const made_t& m : flash)
        if (m.model) {
            ++bands;
            EXPECT_TRUE(m.texture.empty());
            EXPECT_EQ(m.size_track, reinterpret_cast<const void*>(&TrackNone));
        }
    EXPECT_EQ(bands, 4u);
    EXPECT_EQ(dust_models, 0u);
}

// With a device the flash's bands swell on the hop track, held back by the
// delay, culled unless of kind 2.
TEST_F(LaserCurseTest, TheEnergyFlashBandsSwellToTheirHeightAfterTheDelay) {
    efEffect::SpawnBall696(at, 2, 0.1);
    std::vector<const CEffectModel*> bands;
    for (const CEffect* e : Effects().entries)
        if (const auto* m = dynamic_cast<const CEffectModel*>(e)) bands.push_back(m);
    ASSERT_EQ(bands.size(), 4u);
    for (const CEffectModel* b : bands) {
        EXPECT_EQ(b->scale_track.interpolator, &TrackHopLerp3);
        EXPECT_DOUBLE_EQ(b->time, -0.1);
        EXPECT_EQ(b->cull, b->kind == 2 ? 0 : 1);
        EXPECT_EQ(b->top_color >> 24, 0u);
    }
    EXPECT_FLOAT_EQ(bands[0]->scale_track.first[1], 16);
}

TEST(LaserCurseCurves, TheOvershootAndTrapezoidCurvesHitTheirMarks) {
    struct case_t {
        double u;
        float overshoot, trapezoid;
    };
    for (const case_t c : {case_t{0, 0, 0}, case_t{0.025, 0.8660254f, 0.5f}, case_t{0.3, 3, 1}, case_t{0.6, 1, 1},
                           case_t{0.95, 1, 0.5f}, case_t{1, 1, 0}}) {
        SCOPED_TRACE(c.u);
        EXPECT_NEAR(efEffect::EaseOvershoot3(c.u), c.overshoot, 1e-5f);
        EXPECT_NEAR(efEffect::EaseTrapezoid(c.u), c.trapezoid, 1e-5f);
    }
}

}  // namespace
