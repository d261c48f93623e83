// The arrow: its path through the apex, a flight time of 0 taken as
// arrived with the impact once, the spin's half turns, the impact left to
// the power, the light variant without model or head glow, the shared
// mesh, one set of head sparks however long the step, and a trailed arrow
// that ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "app/settings.h"
#include "effect_engine_fixture.h"
#include "effects/engine/sound_cues.h"
#include "effects/spells/arrow.h"

namespace {

using namespace efEffect;

class ArrowTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"ball_02", "ball_03", "cross_00", "hit1", "hit2", "circle_11", "circle_04", "beam_00",
                        "beam_02", "shine_00", "effect06", "explo_00"});
        std::filesystem::create_directories(program_ / "mesh/obj");
        std::ofstream(program_ / "mesh/obj/arrow01.x", std::ios::binary) << quad_x_file;
        // Cues reach the sound layer, and are counted, only at a level above 0.
        level_ = ProcessSettings().sound_level;
        ProcessSettings().sound_level = 10000;
    }
    void TearDown() override {
        ProcessSettings().sound_level = level_;
        effect_pictures_test_t::TearDown();
    }
    std::int32_t level_ = 0;
    // Updates the arrow alone by dt, as the table would.
    static bool step(CArrow& arrow, double dt) {
        arrow.time += dt;
        return arrow.Update(dt);
    }
    static int pictures(const char* name) {
        int n = 0;
        for (CBillboard* s : made())
            if (picture_of(s) == name) ++n;
        return n;
    }
};

constexpr float from[3] = {0, 0, 0}, apex[3] = {5, 4, 0}, to[3] = {10, 0, 0};

TEST_F(ArrowTest, ThePathMeetsTheApexHalfwayWithOneDirection) {
    CArrow arrow(from, apex, to, 1, 0, 0, 0, 0, 1, 1.0);
    float p[3], before[3], after[3];
    arrow.PathPoint(0.5, p);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p[i], apex[i]);
    arrow.PathPoint(1.0, p);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p[i], to[i]);
    arrow.PathDirection(0.4999, before);
    arrow.PathDirection(0.5, after);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(before[i], after[i], 1e-3f);
    arrow.Unregister();
}

// T = 0 (and below, and NaN) has arrived: finite points at the end and
// the impact's cue once.
TEST_F(ArrowTest, AFlightTimeOfZeroOrBelowArrivesAtOnceWithOneImpact) {
    for (const double t : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(t);
        RunClearEffects();
        const std::int32_t cues = EffectSoundPlayCount(u"sb023");
        auto* arrow = new CArrow(from, apex, to, 1, 0, 0, 0, 1, 1, t);
        arrow->flags |= effect_owner_keeps;
        (void)step(*arrow, 0);
        for (int k = 0; k < 5; ++k) (void)step(*arrow, 0.1);
        float p[3];
        arrow->PathPoint(arrow->time, p);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p[i], to[i]);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(arrow->world.m[r][c]));
        EXPECT_EQ(EffectSoundPlayCount(u"sb023") - cues, 1);
        EXPECT_EQ(pictures("hit1"), 1) << "one ball hit";
        arrow->Unregister();
        delete arrow;
    }
}

TEST_F(ArrowTest, TheSpinIsTheWholePartOfSixtyFourTimesTHalfTurns) {
    for (const auto& [t, turns] : {std::pair{0.3, 19}, std::pair{1.0, 64}, std::pair{0.0, 0}, std::pair{-2.0, 0}}) {
        CArrow arrow(from, apex, to, 1, 0, 0, 0, 0, 1, t);
        EXPECT_EQ(arrow.spin_half_turns, turns) << t;
        arrow.Unregister();
    }
}

// Power 1 and up suppresses the impact whatever M is; with power 0 the
// impact follows M (0: none).
TEST_F(ArrowTest, PowerSuppressesTheImpactWhateverItsKind) {
    struct case_t {
        std::int32_t n, m;
        bool impact;
    };
    for (const case_t c : {case_t{1, 1, false}, case_t{2, 3, false}, case_t{3, 2, false}, case_t{0, 0, false},
                           case_t{0, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.m));
        RunClearEffects();
        const std::int32_t cues = EffectSoundPlayCount(u"sb023");
        auto* arrow = new CArrow(from, apex, to, 1, 0, 0, c.n, c.m, 1, 0.1);
        arrow->flags |= effect_owner_keeps;
        for (int k = 0; k < 10; ++k) (void)step(*arrow, k ? 0.03 : 0);
        EXPECT_EQ(EffectSoundPlayCount(u"sb023") - cues, c.impact ? 1 : 0);
        EXPECT_EQ(pictures("hit1") > 0, c.impact);
        arrow->Unregister();
        delete arrow;
    }
}

TEST_F(ArrowTest, TheLightVariantLoadsNoModelAndMakesNoHeadGlow) {
    CArrow light(from, apex, to, 1, 0.5f, 0, 1, 0, 1, 0.5);
    EXPECT_EQ(light.model, nullptr);
    EXPECT_EQ(light.head_glow, nullptr);
    EXPECT_EQ(light.kind, 5);
    CArrow solid(from, apex, to, 1, 0, 0, 1, 0, 0, 0.5);
    CArrow other(from, apex, to, 1, 0, 0, 0, 1, 0, 0.5);
    ASSERT_NE(solid.model, nullptr);
    EXPECT_EQ(other.model, solid.model) << "one mesh under the key";
    EXPECT_NE(solid.head_glow, nullptr);
    EXPECT_EQ(other.head_glow, nullptr) << "power 0";
    EXPECT_EQ(other.kind, 0) << "neither trail nor sparks: the alpha-tested layer";
    // Head sparks come with power for either variant.
    (void)step(light, 0);
    (void)step(light, 0.05);
    EXPECT_EQ(pictures("cross_00"), 2);
    for (CArrow* a : {&light, &solid, &other}) a->Unregister();
}

// A step passing five multiples of 0.02 s makes one set: a glow and two
// crosses.
TEST_F(ArrowTest, OneLongStepMakesOneSetOfHeadSparks) {
    CArrow arrow(from, apex, to, 1, 0, 0, 1, 0, 1, 1.0);
    (void)step(arrow, 0);
    (void)step(arrow, 0.1);
    EXPECT_EQ(pictures("ball_02"), 1);
    EXPECT_EQ(pictures("cross_00"), 2);
    arrow.Unregister();
}

// The trail takes points only while the arrow flies, so its points age
// out and the arrow ends.
TEST_F(ArrowTest, ATrailedArrowEndsOnceItsTrailHasAgedOut) {
    auto* arrow = new CArrow(from, apex, to, 1, 0.4f, 1, 0, 1, 1, 0.3);
    arrow->flags |= effect_owner_keeps;
    bool alive = step(*arrow, 0);
    int updates = 0;
    for (; alive && updates < 600; ++updates) alive = step(*arrow, 1.0 / 60);
    EXPECT_FALSE(alive);
    EXPECT_LT(updates * (1.0 / 60), 1.0);
    arrow->Unregister();
    delete arrow;
}

}  // namespace
