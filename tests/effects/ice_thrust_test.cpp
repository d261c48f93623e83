// Ice needle 2, thrust 3 and the lightning run: the spikes of id 190 by
// scale (a request count), their spacing, ages and end, the planes of one
// long step, the thrust's cones after its delay, and what each thrust id
// builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/lightning.h"
#include "effects/skills/ice_thrust.h"
#include "effects/spells/ice_needles.h"

namespace {

class IceThrustTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ice_00", "ice_01", "effect01", "effect06", "explo_00", "spark_ball",
                        "shine_00", "thunder_04"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale, float a = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.orientation[0] = a;
        return r;
    }
    // The ice blades in the table.
    static std::vector<CEffectModel*> blades() {
        std::vector<CEffectModel*> out;
        for (CEffectModel* m : registered<CEffectModel>())
            if (picture_of(m->texture) == "ice_00") out.push_back(m);
        return out;
    }
    std::size_t cue_count(const std::string& name) const {
        const std::vector<std::string> names = cue_names();
        return std::size_t(std::count(names.begin(), names.end(), name));
    }
    static efEffect::CIceNeedle2& needle(float scale, float a = 0) {
        EXPECT_EQ(SpawnEffectById(request(190, scale, a)), nullptr);
        const auto made = registered<efEffect::CIceNeedle2>();
        EXPECT_EQ(made.size(), 1u);
        return *made.at(0);
    }
};

// n = max(1, trunc(S / 5)) spikes of 3 + 0.5 n, 1.5 size apart along the
// angle, one per 0.05 s; the needle ends at (n - 1) 0.05 + 0.5. NaN gives
// one spike, a huge scale the cap.
TEST_F(IceThrustTest, TheSpikeCountComesFromTheScale) {
    struct row_t {
        float scale;
        std::int32_t spikes;
        double end;
    };
    for (const row_t row : {row_t{25, 5, 0.7}, row_t{9, 1, 0.5}, row_t{0, 1, 0.5},
                            row_t{std::numeric_limits<float>::quiet_NaN(), 1, 0.5}, row_t{1e9f, 256, 13.25}}) {
        SCOPED_TRACE(row.scale);
        RunClearEffects();
        efEffect::CIceNeedle2& n = needle(row.scale);
        EXPECT_EQ(n.count, row.spikes);
        EXPECT_FLOAT_EQ(n.size, 3 + 0.5f * float(row.spikes));
        EXPECT_TRUE(run_to(n, 0));
        EXPECT_TRUE(run_to(n, row.end - 1e-6));
        EXPECT_FALSE(run_to(n, row.end));
    }
}

// At scale 25 the spikes come 0.05 s apart along (sin a, 0, cos a), 8.25
// units from each other, each blade aged as if made on its boundary.
TEST_F(IceThrustTest, FiveSpikesStandApartAlongTheAngle) {
    efEffect::CIceNeedle2& n = needle(25, float(M_PI / 2));
    EXPECT_TRUE(run_to(n, 0));
    EXPECT_TRUE(blades().empty()) << "the first update crosses nothing";
    std::vector<float> xs;
    for (int g = 0; g < 5; ++g) {
        EXPECT_TRUE(run_to(n, 0.05 * (g + 1) + 0.001));
        EXPECT_EQ(n.spikes_made, g + 1);
        const auto now = blades();
        ASSERT_EQ(now.size(), std::size_t(2 * (g + 1)));
        const CEffectModel& b = *now.back();
        EXPECT_NEAR(b.time, 0.051, 1e-9) << "t - g I";
        EXPECT_NEAR(b.base.position[2], at[2], 1e-4);
        EXPECT_NEAR(b.base.position[1], at[1] + 0.3f, 1e-5);
        xs.push_back(b.base.position[0]);
        EXPECT_EQ(b.end_data, 11u) << "trunc(2 size)";
        EXPECT_EQ(b.end_callback, efEffect::MakeNeedleShatter);
    }
    for (int g = 1; g < 5; ++g) EXPECT_NEAR(xs[g] - xs[g - 1], 8.25f, 1e-4);
    EXPECT_EQ(cue_count("ef051"), 5u);
    EXPECT_EQ(cue_count("ef095"), 0u);
    EXPECT_TRUE(run_to(n, 0.5));
    EXPECT_EQ(cue_count("ef095"), 1u);
    EXPECT_EQ(cue_count("ef376"), 1u);
}

// One long step over three boundaries makes three spikes; each spike's two
// "circle_04" planes wait 0.08 k, k the boundary's place in the step.
TEST_F(IceThrustTest, ALongStepMakesSeveralSpikesWithStaggeredPlanes) {
    efEffect::CIceNeedle2& n = needle(25);
    EXPECT_TRUE(run_to(n, 0));
    EXPECT_TRUE(run_to(n, 0.16));
    EXPECT_EQ(n.spikes_made, 3);
    std::vector<double> waits;
    for (const CBillboard* s : made())
        if (picture_of(s) == "circle_04") waits.push_back(-s->time);
    ASSERT_EQ(waits.size(), 6u);
    std::sort(waits.begin(), waits.end());
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(waits[i], 0.08 * (i / 2), 1e-9);
    const auto now = blades();
    ASSERT_EQ(now.size(), 6u);
    for (int g = 0; g < 3; ++g) EXPECT_NEAR(now[2 * g]->time, 0.16 - 0.05 * g, 1e-9);
}

// The cones come once, on the step over 0.005 s; a thrust delayed by the
// recipe makes them 0.005 s after its delay ran out.
TEST_F(IceThrustTest, TheConesOpenOnceAfterTheDelay) {
    const float along[3] = {0, 0, 1};
    efEffect::CHitThrust3* thrust = efEffect::SpawnHitThrust390(at, 2, along, 0.1);
    EXPECT_DOUBLE_EQ(thrust->time, -0.1);
    EXPECT_FALSE(thrust->blue);
    EXPECT_FLOAT_EQ(thrust->size, 1);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].name, "ef704");
    EXPECT_DOUBLE_EQ(cues[1].delay, 0.1);
    step(0.1);  // the delay runs out: first update, dt 0
    const auto cones = [] {
        std::size_t n = 0;
        for (CEffectModel* m : registered<CEffectModel>()) n += m->duration == 0.3;
        return n;
    };
    EXPECT_EQ(cones(), 0u);
    step(0.004);
    EXPECT_EQ(cones(), 0u);
    step(0.002);
    EXPECT_EQ(cones(), 2u);
    step(0.01);
    EXPECT_EQ(cones(), 2u);
}

// What each thrust id builds: thrusts (orange or blue), and the volt
// burst's fan of runs and its volt's three for the lightning run ids.
TEST_F(IceThrustTest, TheRowsBuildTheirThrusts) {
    struct row_t {
        std::int32_t id;
        std::size_t thrusts;
        bool blue;
        std::size_t runs;
    };
    for (const row_t row : {row_t{385, 1, false, 0}, row_t{646, 1, true, 0}, row_t{90, 1, false, 0},
                            row_t{249, 10, false, 0}, row_t{189, 1, false, 0}, row_t{231, 1, false, 0},
                            row_t{259, 1, false, 0}, row_t{647, 1, true, 0}, row_t{191, 1, true, 0},
                            row_t{232, 1, true, 0}, row_t{260, 1, true, 0}, row_t{233, 1, true, 11},
                            row_t{261, 1, true, 11}}) {
        SCOPED_TRACE(row.id);
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(row.id, 4, float(M_PI))), nullptr);
        const auto thrusts = registered<efEffect::CHitThrust3>();
        ASSERT_EQ(thrusts.size(), row.thrusts);
        for (std::size_t i = 0; i < thrusts.size(); ++i) {
            EXPECT_EQ(thrusts[i]->blue, row.blue);
            EXPECT_FLOAT_EQ(thrusts[i]->size, 2);
            if (row.id != 646 && row.id != 647) EXPECT_NEAR(thrusts[i]->direction[2], -1, 1e-6);
        }
        if (row.id == 249)
            for (std::size_t i = 0; i < thrusts.size(); ++i) EXPECT_NEAR(-thrusts[i]->time, 0.1 * i, 1e-9);
        EXPECT_EQ(registered<::CLightningRun>().size(), row.runs) << "the burst's fan of eight and the volt's three";
    }
}

}  // namespace
