// The cure, revival and fortune: the cure's steps and kinds, the revival's
// rain, burst and wind pairs and its capped cross count, the fortune's end,
// and the rows and makers that build them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/request_values.h"
#include "effects/skills/healing.h"
#include "effects/status/cure_revival.h"
#include "olib/log_capture.h"

namespace {

// Checks the cure, revival and fortune effects by driving their clocks by hand and counting the
// sprites left in the shared log. Some tests construct an effect directly, step it with run_to
// until it returns false and delete it; others go through SpawnEffectById or a maker and read the
// registered objects' fields. The sprite log, the cue list and the effect table are shared by all
// cases of a test, so loops empty what they compare before the next case.
class CureRevivalTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        // The shower of id 28 is counted by ball_02, which the shared fixture does not write.
        write_pictures({"ball_02", "effect01"});
    }
    // The height is 0, so the cure test can compare sprite heights with absolute numbers; another
    // y would need subtracting there.
    static constexpr float at[3] = {1, 0, 2};
    // param_a carries the cross count for the revival ids, and the one scale fills all three axes.
    static EffectRequest request(std::int32_t id, float scale = 2, float a = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = a;
        return r;
    }
    // Runs the effect in steps of 1/60 s until it ends; the last clock.
    static double run_out(CEffect& e, double limit = 5) {
        double t = 0;
        // An effect that ends on its very first update reports 0, which fails a caller's lower
        // bound.
        if (!run_to(e, 0)) return 0;
        while (t < limit) {
            t += 1.0 / 60;
            if (!run_to(e, t)) return t;
        }
        // An effect that never ends comes back with a clock at or past the limit, so the caller's
        // upper bound fails instead of the loop hanging.
        return t;
    }
};

TEST_F(CureRevivalTest, TheCureMakesSeventeenStepsOrFiftyOneWithAWideSpreadInItsKind) {
    struct case_t {
        std::uint32_t colour;
        float spread;
        std::size_t pairs;
        std::int32_t kind;
    };
    // The wide spread triples the pairs, 17 x 3 = 51, in the same number of steps. The kind
    // follows the colour: only the one with zero red, green and blue expects kind 2.
    for (const case_t& c : {case_t{0x78FFFFFFu, 1, 17, 5}, case_t{0xA0C83232u, 3, 51, 5}, case_t{0x78000000u, 1, 17, 2}}) {
        SCOPED_TRACE(c.spread);
        auto* cure = new efEffect::CCureBadStatus(at, 4, c.colour, c.spread);
        // Asked before any update has run, so the cue comes from the constructor.
        EXPECT_EQ(cue_names(), std::vector<std::string>{"ef109"});
        const double end = run_out(*cure);
        // The end is the first 1/60 s step at or after 7/17 = 0.4118 s, which is step 25 at 0.4167
        // s.
        EXPECT_GE(end, 7.0 / 17);
        EXPECT_LT(end, 7.0 / 17 + 1.0 / 60);
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "cross_00"), c.pairs);
        EXPECT_EQ(count_sprites(log, "ball_03"), c.pairs);
        for (const auto& m : log) {
            EXPECT_EQ(m.kind, c.kind);
            // Raised 2.8 s; spread 1 keeps to the ball of 4 s, 3 to the disc.
            const float reach = std::hypot(m.position[0] - at[0], m.position[2] - at[2]);
            EXPECT_LE(reach, c.spread > 1 ? 3.0f + 1e-4f : 4.0f + 1e-4f);
            // Size 4 gives s = 1, since the cure keeps a quarter of its size as scale. The ball
            // may reach down to 2.8 - 4 = -1.2, while the disc never drops below 2.8.
            EXPECT_GE(m.position[1], c.spread > 1 ? 2.8f - 1e-4f : 2.8f - 4 - 1e-4f);
        }
        delete cure;
        // The cue list outlives the effect, and the next case expects exactly one name in it.
        cues.clear();
        RunClearEffects();
    }
}

TEST_F(CureRevivalTest, TheRevivalRainsBurstsAndEndsWithItsTenthWindPair) {
    struct case_t {
        std::int32_t crosses;
        float big;
        bool cues;
    };
    for (const case_t& c : {case_t{4, 2, true}, case_t{0, 0, false}}) {
        SCOPED_TRACE(c.crosses);
        auto* revival = new efEffect::CRevival(at, c.crosses, c.big, 1, 2);
        EXPECT_EQ(made(5).size(), 2u) << "two pillars";
        EXPECT_TRUE(run_to(*revival, 0));
        EXPECT_TRUE(run_to(*revival, 1.1));
        EXPECT_EQ(count_sprites(made_log(), "cross_00"), 50u) << "a long step makes every cross up to 1.0 s";
        // Passes the burst and the first wind pair but stops short of the second pair at 1.3 s.
        EXPECT_TRUE(run_to(*revival, 1.25));
        // Each heal cross is a "cross_01" and its glow.
        EXPECT_EQ(count_sprites(made_log(), "cross_01"), std::size_t(2 * c.crosses + (c.big > 0 ? 1 : 0)));
        const auto names = cue_names();
        const bool burst_cues = std::find(names.begin(), names.end(), "ef108") != names.end() &&
                                std::find(names.begin(), names.end(), "ef112") != names.end();
        EXPECT_EQ(burst_cues, c.cues);
        EXPECT_EQ(revival->winds, 1) << "the pair at 1.2 s";
        EXPECT_TRUE(run_to(*revival, 1.55));
        // Pairs come 0.1 s apart from 1.2 s on, so 1.3, 1.4 and 1.5 s all fall in this step.
        EXPECT_EQ(revival->winds, 4) << "several pairs in one step";
        EXPECT_TRUE(run_to(*revival, 2.05));
        EXPECT_FALSE(run_to(*revival, 2.15)) << "ends on the update passing 2.1 s";
        EXPECT_EQ(revival->winds, 10);
        // Ten pairs of two sprites each.
        EXPECT_EQ(count_sprites(made_log(), "wind_00"), 20u);
        delete revival;
        cues.clear();
        RunClearEffects();
    }
    auto* far = new efEffect::CRevival(at, 1, 0, 0, 2);
    EXPECT_TRUE(run_to(*far, 0));
    // Without the cap, a step to 30 s would cross hundreds of 0.1 s marks.
    EXPECT_FALSE(run_to(*far, 30)) << "one far step: at most ten pairs";
    EXPECT_EQ(far->winds, 10);
    delete far;
}

TEST_F(CureRevivalTest, TheRevivalsCrossCountIsCappedAndLoggedOnce) {
    // The log line is written once and then remembered, so that memory is reset first; otherwise
    // an earlier capped request could swallow the line expected here.
    efEffect::ForgetRequestCountCapLog();
    olib_test::log_capture_t log;
    EXPECT_EQ(SpawnEffectById(request(25, 1, 1e9f)), nullptr);
    EXPECT_EQ(SpawnEffectById(request(317, 1, 1e9f)), nullptr);
    auto revivals = registered<efEffect::CRevival>();
    ASSERT_EQ(revivals.size(), 2u);
    EXPECT_EQ(revivals[0]->crosses, 256);
    EXPECT_EQ(revivals[1]->crosses, 256);
    EXPECT_FLOAT_EQ(revivals[0]->big_cross, 1);
    EXPECT_EQ(revivals[1]->bright, 0);
    const std::u16string text = log.debug_text();
    // 1e9 is exact as a float, so the count prints without rounding.
    const std::u16string line = u"SpawnEffectById: id 25 count 1000000000 capped at 256";
    const std::size_t first = text.find(line);
    ASSERT_NE(first, std::u16string::npos);
    // Id 317 was capped as well, yet only the first request leaves a line.
    EXPECT_EQ(text.find(u"capped at", first + line.size()), std::u16string::npos);
    EXPECT_TRUE(run_to(*revivals[0], 0));
    EXPECT_TRUE(run_to(*revivals[0], 1.21));
    // Only the first revival has been stepped, so the count holds its 256 crosses at two sprites
    // each plus its big one.
    EXPECT_EQ(count_sprites(made_log(), "cross_01"), 2u * 256 + 1);
}

TEST_F(CureRevivalTest, TheFortuneEndsOnceItsPillarsAndRainAreOver) {
    auto* fortune = new efEffect::CFortune(at, 2, 0x50C83232u, 0x50969632u, 0.8);
    // Unlike the revival, whose pillars exist once it is constructed, the fortune makes them in
    // its first update.
    EXPECT_TRUE(made(5).empty()) << "nothing before the first update";
    EXPECT_TRUE(run_to(*fortune, 0));
    EXPECT_EQ(made(5).size(), 2u);
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef107"});
    EXPECT_TRUE(run_to(*fortune, 0.5));
    EXPECT_EQ(count_sprites(made_log(), "cross_00"), 20u);
    EXPECT_TRUE(run_to(*fortune, 0.79));
    EXPECT_FALSE(run_to(*fortune, 0.8));
    delete fortune;
    // The life is the longer of pillars and rain: 0.8 s above, but 0.4 s here, although the
    // pillars last only 0.1 s.
    auto* short_one = new efEffect::CFortune(at, 2, 0x50C83232u, 0x50969632u, 0.1);
    EXPECT_TRUE(run_to(*short_one, 0.39)) << "the rain outlasts short pillars";
    EXPECT_FALSE(run_to(*short_one, 0.4));
    delete short_one;

    efEffect::SpawnFortune(at, 2);
    const auto fortunes = registered<efEffect::CFortune>();
    ASSERT_EQ(fortunes.size(), 3u);
    // A negative clock is a delay: the second and third fortunes start 0.3 and 0.6 s after the
    // first.
    const double delays[3] = {0, -0.3, -0.6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(fortunes[i]->time, delays[i]);
        EXPECT_EQ(fortunes[i]->pillar_time, 0.8);
    }
    EXPECT_EQ(fortunes[1]->color_a, 0x503232C8u);
    EXPECT_EQ(fortunes[2]->color_b, 0x503232C8u);
}

TEST_F(CureRevivalTest, TheCureRecipesAndRowsBuildTheirCures) {
    // Id 28: the shower, then a late cure spread over the scale.
    EXPECT_EQ(SpawnEffectById(request(28, 8)), nullptr);
    EXPECT_EQ(count_sprites(made_log(), "ball_02"), 60u);
    // The list is a copy taken now, so it is fetched again after each clear.
    auto cures = registered<efEffect::CCureBadStatus>();
    ASSERT_EQ(cures.size(), 1u);
    EXPECT_DOUBLE_EQ(cures[0]->time, -0.6);
    EXPECT_FLOAT_EQ(cures[0]->spread, 8);
    EXPECT_FLOAT_EQ(cures[0]->scale, 0.5f) << "max(1, 8 / 4) / 4";
    RunClearEffects();

    // The cure column's maker: size, spread and delay.
    efEffect::MakeCureBadStatus(at, 0x78FFFFFFu, 16, 2, 0.5);
    cures = registered<efEffect::CCureBadStatus>();
    ASSERT_EQ(cures.size(), 1u);
    EXPECT_DOUBLE_EQ(cures[0]->time, -0.5);
    EXPECT_FLOAT_EQ(cures[0]->scale, 4);
    EXPECT_FLOAT_EQ(cures[0]->spread, 2);
    RunClearEffects();

    struct case_t {
        std::int32_t id;
        std::uint32_t colour;
    };
    for (const case_t& c : {case_t{27, 0x78FFFFFFu}, case_t{89, 0x78FFFFFFu}, case_t{366, 0xA032C832u},
                            case_t{370, 0xA064FA14u}, case_t{617, 0xA05050FFu}, case_t{618, 0xA0C83232u}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SpawnEffectById(request(c.id, 2)), nullptr);
        cures = registered<efEffect::CCureBadStatus>();
        ASSERT_EQ(cures.size(), 1u);
        EXPECT_EQ(cures[0]->color, c.colour);
        EXPECT_FLOAT_EQ(cures[0]->spread, 1);
        // Id 89 has the same colour as id 27 but adds a healing effect.
        EXPECT_EQ(registered<efEffect::CHealing>().size(), c.id == 89 ? 1u : 0u);
        RunClearEffects();
    }
}

}  // namespace
