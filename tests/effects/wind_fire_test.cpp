// Wind, fire, ice needle and vortex spells: the vortex track and blink
// curve, what each recipe makes, the crossings of every periodic effect
// (one long step makes what many short ones make, never past a cap), the
// flight times that would not be finite, the spawn group put back, request
// counts capped, and the needle shards mapped through their rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/sound_cues.h"
#include "effects/spells/fire_breath.h"
#include "effects/spells/fire_shots.h"
#include "effects/spells/ice_needles.h"
#include "effects/spells/vortex.h"
#include "effects/spells/wind.h"
#include "app/settings.h"
#include "olib/random.h"

namespace {

// The three coordinates differ, so a result written to the wrong axis cannot match the expected
// one.
constexpr float at[3] = {1, 2, 3};
// Built from the float nearest pi and widened, so it is about 2e-7 above the true value;
// comparisons with it need a tolerance.
constexpr double two_pi = 2 * double(3.14159265358979f);

// Pictures are written and the random engine is seeded before each test body, since the recipes
// look pictures up by name and draw random numbers. The spells spawned by a test share the
// process-wide effect tables, which is why tests that count sprites twice call RunClearEffects in
// between.
class WindFireTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"wind_00", "wind_03", "smoke", "smoke_00", "ball_02", "circle_11", "cross_00", "cross_01",
                        "effect06", "ice_00", "ice_01", "ball_03", "hit1", "shine_00"});
        seed();
    }
    // Runs from 0 to `end` in `steps` equal steps; the last result.
    static bool run_steps(CEffect& e, double end, int steps) {
        // The update at 0 comes before the steps, so even a run of one step makes two updates.
        // Each update overwrites `alive`; only the answer at `end` is returned, and an earlier end
        // of the effect is not reported.
        bool alive = run_to(e, 0);
        for (int i = 1; i <= steps; ++i) alive = run_to(e, end * i / steps);
        return alive;
    }
    static std::size_t count_picture(std::int32_t kind, const std::string& picture) {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (CBillboard* s : made(kind)) n += picture_of(s) == picture;
        return n;
    }
    // Places the request at `at` with the first orientation component 1. The two parameters mean
    // something different for each id: a count for 97 and 99, for example, where the sign gives
    // the direction of the row.
    static EffectRequest request(std::int32_t id, float a = 0, float b = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.orientation[0] = 1;
        r.param_a = a;
        r.param_b = b;
        return r;
    }
};

TEST_F(WindFireTest, TheVortexTrackStartsOffTheAxisAndEndsOnItAtItsHeight) {
    // `first` holds the starting angle, radius and height. At time 0 the point lies 6 from the
    // axis at angle 0.5, so x = 1 + 6 sin 0.5, about 3.88, and z = 3 + 6 cos 0.5, about 8.27,
    // while y is still 2.
    const float start[3] = {1, 2, 3}, first[3] = {0.5f, 6, 5};
    float out[3];
    ASSERT_TRUE(efEffect::TrackVortex3(out, start, 0, 1, EaseLinear, first, nullptr));
    EXPECT_NEAR(out[0], 1 + std::sin(0.5) * 6, 1e-5);
    EXPECT_NEAR(out[1], 2, 1e-6);
    EXPECT_NEAR(out[2], 3 + std::cos(0.5) * 6, 1e-5);
    // At the full duration the radius has shrunk to 0, leaving x and z on the axis, and the height
    // has been added in full: 2 + 5 = 7.
    ASSERT_TRUE(efEffect::TrackVortex3(out, start, 2, 2, EaseLinear, first, nullptr));
    EXPECT_NEAR(out[0], 1, 1e-5);
    EXPECT_NEAR(out[1], 7, 1e-5);
    EXPECT_NEAR(out[2], 3, 1e-5);
}

TEST_F(WindFireTest, TheRandomBlinkStepsTheEngineOncePerEvaluation) {
    // A copy by value, so stepping it predicts the engine's words without advancing the engine. If
    // an evaluation took no word or two, the copy and the engine would drift apart and later
    // rounds would disagree. An even word means on (1), an odd one off (0).
    xorshift128_state_t copy = xorshift128_engine();
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t word = xorshift128_next(copy);
        EXPECT_EQ(efEffect::EaseRandomOnOff(0.5), (word & 1u) == 0 ? 1.0f : 0.0f) << i;
    }
}

TEST_F(WindFireTest, TheVortexFlashMakesItsRingsPuffsAndCrossesAndFadesToNothingAtAlphaZero) {
    efEffect::SpawnFlash661(at, 255, 2, true);
    EXPECT_EQ(registered<CEffectModel>().size(), 10u);
    EXPECT_EQ(count_picture(2, "smoke"), 300u);
    EXPECT_EQ(count_picture(5, "cross_01"), 25u);
    // Without this the second flash's sprites would be counted together with the first one's.
    RunClearEffects();
    efEffect::SpawnFlash661(at, 0, 2, false);
    EXPECT_EQ(count_picture(5, "cross_01"), 0u);
    for (CBillboard* puff : made(2)) {
        // The top byte of a colour is its alpha. Alpha 0 has to reach both the puffs' present
        // colour and the rings' top colour, or part of the flash would stay visible.
        EXPECT_EQ(puff->color >> 24, 0u);
        EXPECT_EQ(puff->color_track.first[0], 0.0f) << "K = 0: the puffs turn black";
    }
    for (CEffectModel* ring : registered<CEffectModel>()) EXPECT_EQ(ring->top_color >> 24, 0u);
}

TEST_F(WindFireTest, TheDotSpheresTakeTheirColourByVariant) {
    struct case_t {
        std::int32_t variant;
        std::uint32_t sphere, ring;
    };
    // Sphere and ring colours are chosen separately: variant 7 has the sphere of variant 0 and the
    // ring of variant 2, while 2 and 6 use one colour for both.
    for (const case_t c : {case_t{0, 0xA0FFFFFFu, 0xA06464C8u}, case_t{2, 0xFF3232C8u, 0xFF3232C8u},
                           case_t{7, 0xA0FFFFFFu, 0xFF3232C8u}, case_t{6, 0xB4C86432u, 0xB4C86432u}}) {
        SCOPED_TRACE(c.variant);
        RunClearEffects();
        efEffect::SpawnBall128(at, c.variant, 2);
        ASSERT_EQ(count_picture(5, "ball_02"), 180u);
        EXPECT_EQ(count_picture(5, "circle_11"), 3u);
        EXPECT_EQ(made(5).front()->base.color, c.sphere);
        // Both recipes make ball_02 sprites of kind 5, so without clearing again the ring's 60
        // would be counted on top of the sphere's 180.
        RunClearEffects();
        efEffect::SpawnBall671(at, c.variant, 2);
        ASSERT_EQ(count_picture(5, "ball_02"), 60u);
        EXPECT_EQ(made(5).front()->base.color, c.ring);
    }
}

// Each periodic effect, run to the same time in one step and in many: the
// same sprites, and none past its cap.
TEST_F(WindFireTest, OneLongStepMakesWhatManyShortStepsMake) {
    // `make` and `count` are functions because the effect must be built after the engine is seeded
    // and counted after it has run, once for each way of stepping.
    struct case_t {
        const char* name;
        std::function<CEffect*()> make;
        double end;
        std::function<std::size_t()> count;
    };
    // Returns a counter for one kind, holding the kind by value so that it stays valid after this
    // call returns.
    const auto sprites = [](std::int32_t kind) { return [kind] { return made(kind).size(); }; };
    // The lambdas in the table hold these requests by reference, so they must live as long as the
    // table does.
    EffectRequest flames = request(97, 3);
    EffectRequest needles = request(99, 3);
    EffectRequest burst = request(121, 0.25f);
    const case_t cases[] = {
        {"tornado", [] { return new efEffect::CTornado(at, 10.8f, 36); }, 0.9, sprites(2)},
        {"wind sonic", [] { return efEffect::SpawnWindSonic58(at, 1); }, 0.59, sprites(5)},
        {"fire ball", [] { return new efEffect::CFireBall(at, 1, -1, 1, 0xC8C85032u, 0); }, 0.1, sprites(5)},
        {"fire shot", [] { return new efEffect::CFireShoot(at, 1, 1, 0xC8C85032u, 0, 0, 0, 0); }, 0.5, sprites(5)},
        {"fire breath", [] { return new efEffect::CFireBreath(at, std::array{41.0f, 2.0f, 3.0f}.data(), 1, 1, 0); },
         0.3, sprites(3)},
        {"fire burst", [&] { return efEffect::SpawnFireBurst(burst, 0xC832C832u); }, 0.05, sprites(5)},
        {"ground flame", [&] { return efEffect::SpawnGroundFlame(flames, 0xC8C85032u, false); }, 0.35,
         [] { return registered<efEffect::CFlame>().size(); }},
        {"flame", [] { return new efEffect::CFlame(at, 1, 2, 0xC8C85032u); }, 0.35, sprites(5)},
        {"ice needle", [&] { return efEffect::SpawnIceNeedle(needles); }, 0.4,
         [] { return registered<CEffectModel>().size(); }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t counts[2];
        // Index 0 is the run of forty steps, index 1 the run of a single step. An effect that
        // makes at most one batch per update, instead of catching up on all the periods that have
        // passed, gives a smaller count in the second.
        for (int long_step = 0; long_step < 2; ++long_step) {
            RunClearEffects();
            // Both runs start from the same random state, so differing draws cannot account for a
            // difference in the counts.
            seed();
            CEffect* e = c.make();
            (void)run_steps(*e, c.end, long_step ? 1 : 40);
            counts[long_step] = c.count();
            // Some factories register what they make and others hand it over. A registered effect
            // is left to the effect table; deleting it here as well would free it twice.
            if (!(e->flags & effect_registered)) delete e;
        }
        EXPECT_EQ(counts[0], counts[1]);
        // Two runs that made nothing would also be equal, so the count must be above 0 too.
        EXPECT_GT(counts[0], 0u);
    }
}

TEST_F(WindFireTest, TheTornadoMakesExactlyItsStrandsAndEndsAfterTwoThirdsOfASecond) {
    auto* tornado = new efEffect::CTornado(at, 10.8f, 36);
    // Six strands for each of the 36 asked for.
    EXPECT_EQ(tornado->total, 216u);
    ASSERT_TRUE(run_to(*tornado, 0));
    ASSERT_TRUE(run_to(*tornado, 0.5));
    // 0.5 s holds 37 whole periods of 1/75 s, and 37 * 5 = 185. The 216 strands need 44 periods,
    // about 0.587 s, and the last batch is cut to what is left: 43 * 5 = 215, then 1.
    EXPECT_EQ(tornado->spawned, 185u) << "five per 1/75 s";
    ASSERT_TRUE(run_to(*tornado, 0.66));
    EXPECT_EQ(tornado->spawned, 216u);
    EXPECT_FALSE(run_to(*tornado, 0.67));
    EXPECT_EQ(count_picture(2, "wind_00"), 216u);

    // Having made every strand does not end the effect; it lives on until its time is past two
    // thirds of a second.
    auto* again = new efEffect::CTornado(at, 10.8f, 36);
    ASSERT_TRUE(run_to(*again, 0));
    ASSERT_TRUE(run_to(*again, 0.6)) << "all made, but not yet past 0.667 s";
    EXPECT_EQ(again->spawned, 216u);

    // Removes the strands of the two earlier tornadoes, so that the last count covers this one
    // alone.
    RunClearEffects();
    auto* at_once = new efEffect::CTornado(at, 10.8f, 36);
    ASSERT_TRUE(run_to(*at_once, 0));
    // The step from 0 to 100 passes both the last strand and the end of the effect. The strands
    // still have to be made, up to the cap, before the update reports the end.
    EXPECT_FALSE(run_to(*at_once, 100)) << "one huge step makes every strand and ends it";
    EXPECT_EQ(at_once->spawned, 216u);
    EXPECT_EQ(count_picture(2, "wind_00"), 216u);
}

TEST_F(WindFireTest, TheWindSonicCuesAtItsDelayAndEndsAtItsSecondWave) {
    auto* sonic = new efEffect::CWindSonic(at, 1, 1, 1.0f, 0.5);
    std::vector<double> delays;
    // A cue waiting to be played has a negative time, so its delay is the negated value. The three
    // lie 0.01, 0.21 and 0.41 s after the effect's own delay of 0.5.
    for (CSoundEffect* cue : registered<CSoundEffect>())
        if (cue->name == u"ef075b") delays.push_back(-cue->time);
    ASSERT_EQ(delays.size(), 3u);
    EXPECT_NEAR(delays[0], 0.51, 1e-9);
    EXPECT_NEAR(delays[1], 0.71, 1e-9);
    EXPECT_NEAR(delays[2], 0.91, 1e-9);
    EXPECT_DOUBLE_EQ(sonic->time, -0.5);
    // The table holds a delayed effect back and starts its clock at 0.
    sonic->time = 0;
    // The sound level is shared by the whole process, so the old value is kept here and put back
    // at the end of the test.
    const std::int32_t saved_level = ProcessSettings().sound_level;
    ProcessSettings().sound_level = 10000;

    // The play count runs on from earlier tests, so only its growth from here can be compared.
    const std::int32_t before = EffectSoundPlayCount(u"ef044");
    ASSERT_TRUE(run_to(*sonic, 0));
    // The updates bracket the changes of stage: still 0 at 0.29, 1 at 0.31 and 2 by 0.45. The end
    // is bracketed the same way, between 0.59 and 0.61.
    ASSERT_TRUE(run_to(*sonic, 0.29));
    EXPECT_EQ(sonic->stage, 0);
    ASSERT_TRUE(run_to(*sonic, 0.31));
    EXPECT_EQ(sonic->swirls, 20);
    EXPECT_EQ(sonic->stage, 1);
    ASSERT_TRUE(run_to(*sonic, 0.45));
    EXPECT_EQ(sonic->swirls, 24);
    EXPECT_EQ(sonic->stage, 2);
    ASSERT_TRUE(run_to(*sonic, 0.59));
    EXPECT_FALSE(run_to(*sonic, 0.61)) << "the second wave ends it";
    EXPECT_GT(EffectSoundPlayCount(u"ef044"), before);
    EXPECT_GT(count_picture(5, "wind_00"), 0u) << "the trail";

    // The quiet form uses the same trail picture, so the sprites of the first sonic must go before
    // checking that it makes none.
    RunClearEffects();
    const std::int32_t plain = EffectSoundPlayCount(u"ef044");
    auto* quiet = efEffect::SpawnWindSonic57(at, 1);
    EXPECT_TRUE(run_steps(*quiet, 0.5, 10));
    EXPECT_EQ(EffectSoundPlayCount(u"ef044"), plain);
    EXPECT_EQ(count_picture(5, "wind_00"), 0u);
    ProcessSettings().sound_level = saved_level;
}

TEST_F(WindFireTest, TheStillTravellingTornadoStaysPutAndLivesItsDuration) {
    auto* column = new efEffect::CMoveTornado(at, 0, 2.25f, 5, 0);
    // Counted before any update: the constructor makes all the strands.
    EXPECT_EQ(count_picture(2, "wind_00"), 120u);
    ASSERT_TRUE(run_to(*column, 0));
    ASSERT_TRUE(run_to(*column, 2.9));
    EXPECT_FLOAT_EQ(column->proxy->position[0], at[0]);
    // The column stands one unit nearer in z than the point it was given, and a direction of 0
    // leaves it there for its 3 s.
    EXPECT_FLOAT_EQ(column->proxy->position[2], at[2] - 1);
    // The proxy only carries the position; what is seen are the strands counted above.
    EXPECT_EQ(column->proxy->texture, nullptr);
    EXPECT_FALSE(run_to(*column, 3.01));
}

TEST_F(WindFireTest, TheFlatWindSpinsEitherWayBetweenHalfAndOneRadianASecond) {
    // Index 0 records a negative turn and index 1 a positive one. The sign is drawn at random, so
    // one quad cannot show both; forty draws give each a chance to appear.
    bool turned[2] = {false, false};
    for (int i = 0; i < 40; ++i) {
        CPrimitive* quad = efEffect::SpawnWind464(at, 0xB4FFFFFFu, 1, 1, 2, 5);
        ASSERT_NE(quad, nullptr);
        const float w = quad->rotation_track.first[0];
        EXPECT_GE(std::fabs(w), 0.5f);
        EXPECT_LT(std::fabs(w), 1.0f);
        turned[w > 0] = true;
    }
    EXPECT_TRUE(turned[0] && turned[1]);
}

TEST_F(WindFireTest, AFireShotOfSpeedZeroFliesTwentyUnitsInOneSecond) {
    auto* shot = new efEffect::CFireShoot(at, 1, 1, 0xC86464C8u, 0, 0, 0, 0);
    // The flight's end and duration are set by the constructor, so they can be checked without
    // running the shot. The end lies 20 along x and 1 lower in z.
    EXPECT_DOUBLE_EQ(shot->flight.duration, 1.0);
    EXPECT_FLOAT_EQ(shot->flight.end[0], at[0] + 20);
    EXPECT_FLOAT_EQ(shot->flight.end[1], at[1]);
    EXPECT_FLOAT_EQ(shot->flight.end[2], at[2] - 1);
    delete shot;
    // A negative facing flies towards lower x, here from 1 to -9.
    auto* lob = new efEffect::CFireShoot(at, -1, 1, 0xC86464C8u, 0, 0.5f, 5, 0);
    EXPECT_NEAR(lob->flight.end[0], at[0] - 10, 1e-4);
    EXPECT_EQ(lob->flight.end[1], 0.0f) << "a lob lands on the ground";
    delete lob;
}

// Level, straight down and rising directions give flight times that are
// infinite, not a number or negative: the ball ends at its first update.
TEST_F(WindFireTest, FireballsThatNeverMeetTheGroundAheadEndAtTheirFirstUpdate) {
    // At height 20 and 20 units a second, straight down takes 1 s, and 45 degrees down covers 20 *
    // sqrt(2) units in sqrt(2) s.
    const float high[3] = {0, 20, 0};
    struct case_t {
        float dx, dy;
        double ball, breath;  // flight times; 0: ends at once
    };
    // CFireBreath2's angle b gives (cos -pi b, sin -pi b).
    const auto angle_of = [](float dx, float dy) { return float(-std::atan2(dy, dx) / 3.14159265358979); };
    // Straight down is the one direction where the two differ: the ball ends at once, while the
    // breath takes its second to reach the ground.
    for (const case_t c : {case_t{1, 0, 0, 0}, case_t{0, -1, 0, 1}, case_t{1, 1, 0, 0},
                           case_t{1, -1, std::sqrt(2.0), std::sqrt(2.0)}}) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        efEffect::CFireBall ball(high, c.dx, c.dy, 1, 0xC8C85032u, 0);
        efEffect::CFireBreath2 breath(high, 1, angle_of(c.dx, c.dy), 1, 0xC8C85032u, 0);
        EXPECT_NEAR(ball.flight.duration, c.ball, 1e-5);
        EXPECT_NEAR(breath.flight.duration, c.breath, 1e-5);
        // The end point is computed from the flight time, so an infinite time left in place would
        // spoil it too, and with it every position along the flight.
        for (const float v : ball.flight.end) EXPECT_TRUE(std::isfinite(v));
        for (const float v : breath.flight.end) EXPECT_TRUE(std::isfinite(v));
        // An effect with no flight time must report its end at the very first update, not one step
        // later.
        EXPECT_EQ(run_to(ball, 0), c.ball > 0);
        EXPECT_EQ(run_to(breath, 0), c.breath > 0);
    }
}

TEST_F(WindFireTest, AFireBurstOfNoAngleOrNoHeightBurstsAtItsFirstUpdate) {
    // The first pair has no angle at height 2, the second an angle of 0.25 at height 0.
    for (const auto& [a, y] : {std::pair{0.0f, 2.0f}, std::pair{0.25f, 0.0f}}) {
        SCOPED_TRACE(a);
        RunClearEffects();
        EffectRequest r = request(121, a);
        r.position[1] = y;
        efEffect::CFireBurst* burst = efEffect::SpawnFireBurst(r, 0xC832C832u);
        // Read before the update, because the ball is gone after it.
        for (const float v : burst->ball->position_track.first) EXPECT_TRUE(std::isfinite(v));
        // Only the ball ends here. The burst stays alive with its eight sparks, so the update
        // still returns true.
        EXPECT_TRUE(run_to(*burst, 0));
        EXPECT_EQ(burst->ball, nullptr);
        EXPECT_EQ(burst->sparks.size(), 8u);
        delete burst;
    }
}

TEST_F(WindFireTest, TheFireBurstPutsTheCallersSpawnGroupBack) {
    // The spawn group is global, and the burst may change it both when it is made and when it
    // makes sparks in an update. Both starting values are tried, since a burst that simply reset
    // it to 0 would pass with 0 alone.
    for (std::uint8_t callers : {std::uint8_t{0}, std::uint8_t{1}}) {
        for (float b : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << int(callers) << " " << b);
            RunClearEffects();
            EffectSpawnGroup2 = callers;
            efEffect::CFireBurst* burst = efEffect::SpawnFireBurst(request(121, 0.25f, b), 0xC832C832u);
            EXPECT_EQ(EffectSpawnGroup2, callers);
            // A second parameter other than 0 puts the burst in the real-time group, whichever
            // group the caller had set.
            EXPECT_EQ(burst->update_mask, b != 0 ? effect_group_real_time : effect_group_ordinary);
            (void)run_to(*burst, 0);
            EXPECT_EQ(EffectSpawnGroup2, callers);
            delete burst;
        }
    }
    // The group outlives this test, so it goes back to 0 for the ones that follow.
    EffectSpawnGroup2 = 0;
}

TEST_F(WindFireTest, ANegativeCountStepsTheRowTheOtherWay) {
    // The size of the count and its sign are used separately: -3 makes three flames, at x = 1,
    // -0.5 and -2.
    efEffect::CGroundFlame* flames = efEffect::SpawnGroundFlame(request(97, -3), 0xC8C85032u, false);
    EXPECT_EQ(flames->count, 3);
    EXPECT_TRUE(run_steps(*flames, 0.35, 7));
    const auto made_flames = registered<efEffect::CFlame>();
    ASSERT_EQ(made_flames.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(made_flames[k]->position[0], at[0] - 1.5f * float(k));
    delete flames;

    RunClearEffects();
    efEffect::CIceNeedle* needles = efEffect::SpawnIceNeedle(request(99, -4));
    EXPECT_EQ(needles->count, 4);
    EXPECT_FLOAT_EQ(needles->facing, -1);
    EXPECT_TRUE(run_steps(*needles, 0.6, 12));
    ASSERT_EQ(needles->columns.size(), 4u);
    // Only the order is checked here: each column stands at a lower x than the one before.
    for (std::size_t k = 1; k < 4; ++k) EXPECT_LT(needles->columns[k]->position[0], needles->columns[k - 1]->position[0]);
    // Four columns of five needles each.
    EXPECT_EQ(registered<CEffectModel>().size(), 20u);
    delete needles;
}

TEST_F(WindFireTest, CountsFromTheRequestAreCapped) {
    // Far above the cap but still finite. It is tried with both signs, since a check of the upper
    // limit alone would let a large negative count through.
    const float huge = 1e9f;
    efEffect::CGroundFlame* flames = efEffect::SpawnGroundFlame(request(97, huge), 0xC8C85032u, false);
    efEffect::CIceNeedle* needles = efEffect::SpawnIceNeedle(request(99, -huge));
    EXPECT_EQ(flames->count, efEffect::request_count_cap);
    EXPECT_EQ(needles->count, efEffect::request_count_cap);
    delete flames;
    delete needles;
    (void)SpawnEffectById(request(216, huge));
    // This recipe makes its breaths when spawned, so the cap shows in how many are registered
    // without any update.
    EXPECT_EQ(registered<efEffect::CFireBreath>().size(), std::size_t(efEffect::request_count_cap));
    RunClearEffects();
    (void)SpawnEffectById(request(462, huge));
    // Id 462 sends breaths five ways, and the cap applies to each way.
    EXPECT_EQ(registered<efEffect::CFireBreath>().size(), 5u * efEffect::request_count_cap);
    RunClearEffects();
    (void)SpawnEffectById(request(462, 0.1f));
    EXPECT_EQ(registered<efEffect::CFireBreath>().size(), 5u) << "below 0.2 s: one breath each way";
}

TEST_F(WindFireTest, TheIcePillarStacksEighteenNeedlesTopFirst) {
    efEffect::CIceSpecial* pillar = efEffect::SpawnIceSpecial(request(149));
    // The needles are registered in the order they were made. The first is the highest and starts
    // at once; the last is the lowest and waits 0.2 s, held back by its negative time.
    const auto needles = registered<efEffect::CIceNeedle>();
    ASSERT_EQ(needles.size(), 18u);
    EXPECT_DOUBLE_EQ(needles.front()->time, 0);
    EXPECT_NEAR(needles.back()->time, -0.2, 1e-12);
    EXPECT_GT(needles.front()->position[1], needles.back()->position[1]);
    // Unlike its needles, the pillar is handed over unregistered, so the test runs it and deletes
    // it.
    EXPECT_FALSE(pillar->flags & effect_registered);
    EXPECT_TRUE(run_to(*pillar, 0));
    EXPECT_EQ(pillar->columns.size(), 1u);
    EXPECT_FALSE(run_to(*pillar, 1.2));
    delete pillar;
}

// The shards keep the offset of the needle's texture rectangle.
TEST_F(WindFireTest, NeedleShardsAreMappedThroughTheNeedlesRectangle) {
    // The rectangle starts away from 0 and is wider than 1, so shards that dropped the offset, or
    // were mapped to the unit square, would miss these limits.
    EffectModelInit init;
    init.rect[0] = 0.3f;
    init.rect[1] = 0.5f;
    init.rect[2] = 2.3f;
    init.rect[3] = 3.5f;
    auto* needle = new CEffectModel(init, 0.8, 5);
    ASSERT_TRUE(needle->model.BuildBands(3, 2, 0, 3.14159265f));
    // The fragment count is carried in `end_data`; with 0 only the shards are made.
    needle->end_data = 0;
    EXPECT_FALSE(efEffect::MakeNeedleShatter(needle));
    // The limits start outside any expected coordinate, so the first shard corner replaces them.
    float low_u = 1e9f, low_v = 1e9f, high_u = -1e9f;
    std::size_t shards = 0;
    for (CBillboard* s : made(5)) {
        // Shards share kind 5 with other sprites, and the triangle type is what tells them apart.
        auto* shard = dynamic_cast<CTriangle*>(s);
        if (!shard) continue;
        ++shards;
        for (const auto& uv : shard->uv_offsets) {
            low_u = std::min(low_u, uv[0]);
            low_v = std::min(low_v, uv[1]);
            high_u = std::max(high_u, uv[0]);
        }
    }
    ASSERT_GT(shards, 0u);
    EXPECT_NEAR(low_u, 0.3f, 1e-5);
    EXPECT_NEAR(low_v, 0.5f, 1e-5);
    EXPECT_NEAR(high_u, 2.3f, 1e-5);
    EXPECT_EQ(count_picture(5, "ice_01"), 0u) << "no fragments when the count is 0";
}

TEST_F(WindFireTest, AShatterWithFragmentsThrowsTwoCrossesAndFourIceFragments) {
    EffectModelInit init;
    auto* needle = new CEffectModel(init, 0.8, 5);
    ASSERT_TRUE(needle->model.BuildBands(4, 2, 0, 3.14159265f));
    // With a count of 2 the shatter adds two crosses and four ice fragments to the shards.
    needle->end_data = 2;
    EXPECT_FALSE(efEffect::MakeNeedleShatter(needle));
    EXPECT_EQ(count_picture(5, "cross_00"), 2u);
    EXPECT_EQ(count_picture(5, "ice_01"), 4u);
    for (CBillboard* s : made(5))
        if (picture_of(s) == "cross_00") {
            // The cast gives access to the trailing image's duration, a third of the cross's own.
            auto* cross = dynamic_cast<CBBAfter*>(s);
            ASSERT_NE(cross, nullptr);
            EXPECT_NEAR(cross->after_duration, cross->duration / 3, 1e-9);
        }
}

// Facing 0 keeps the row on P and the middle needle upright; a negative
// spin turns the rotating fireball the other way.
TEST_F(WindFireTest, ANeedleRowWithoutFacingStandsOnItsPointAndTheFireballSpinsBothWays) {
    efEffect::CIceNeedle row(at, 0, 1, 2, false, 0);
    EXPECT_TRUE(run_steps(row, 0.2, 4));
    ASSERT_EQ(row.columns.size(), 2u);
    // Each column's x offset is multiplied by the facing, so with 0 both columns stay at the row's
    // own x.
    EXPECT_FLOAT_EQ(row.columns[0]->position[0], at[0]);
    EXPECT_FLOAT_EQ(row.columns[1]->position[0], at[0]);
    // The first model made is the middle needle; an axis of (0, 1) in x and y is upright.
    const CEffectModel* middle = registered<CEffectModel>().front();
    EXPECT_NEAR(middle->axis[0], 0, 1e-6);
    EXPECT_NEAR(middle->axis[1], 1, 1e-6);

    for (float spin : {0.25f, -0.25f}) {
        SCOPED_TRACE(spin);
        efEffect::CRotateFireBall ball(at, spin, 1, 0);
        const auto& track = ball.flight.proxy->position_track;
        // Component 1 of the track is the angle. It covers one whole turn during the 3 s flight,
        // and the sign of the spin decides which way.
        EXPECT_NEAR(track.second[1] - track.first[1], spin > 0 ? two_pi : -two_pi, 1e-5);
        EXPECT_FLOAT_EQ(track.second[2], 5);
        EXPECT_DOUBLE_EQ(ball.flight.duration, 3);
    }
}

TEST_F(WindFireTest, TheTravellingTornadoReportsTheMiddleOfItsBox) {
    // Both components are built on the stack, so the column frees its proxy when the test ends.
    efEffect::CMoveTornado column(at, 1, 1, 5, 0);
    graphics::float_rect_t box;
    column.proxy->GetScreenRect(box);
    std::vector<effect_rect_t> rects;
    column.CollectRects(rects);
    ASSERT_EQ(rects.size(), 1u);
    const float w = box.right - box.left, h = box.bottom - box.top;
    // A fifth is cut from every side, leaving the middle 60 percent: a box from 0 to 100 is
    // reported as 20 to 80.
    EXPECT_NEAR(rects[0].left, box.left + 0.2f * w, 1e-5);
    EXPECT_NEAR(rects[0].right, box.right - 0.2f * w, 1e-5);
    EXPECT_NEAR(rects[0].top, box.top + 0.2f * h, 1e-5);
    EXPECT_NEAR(rects[0].bottom, box.bottom - 0.2f * h, 1e-5);
    EXPECT_TRUE(run_to(column, 0));
    EXPECT_TRUE(run_to(column, 1.5));
    EXPECT_NEAR(column.proxy->position[0], at[0] + 7.5f, 1e-4) << "half of 15 a over half its 3 s";
}

TEST_F(WindFireTest, TheFortyIdsHaveTheirRecipesAndHandBackWhatTheRuleSays) {
    struct case_t {
        std::int32_t id;
        // True for the ids whose recipe hands its effect to the caller; for the others
        // SpawnEffectById returns null.
        bool returns;
    };
    const case_t cases[] = {{57, false}, {58, false}, {59, false}, {339, false}, {340, false}, {341, false},
                            {585, false}, {96, true},  {142, true},  {110, true},  {111, true},  {112, true},
                            {113, true},  {114, true},  {115, true},  {116, true},  {117, true},  {158, true},
                            {118, true},  {119, true},  {120, true},  {121, true},  {122, true},  {123, true},
                            {124, true},  {125, true},  {97, true},   {126, true},  {143, true},  {216, false},
                            {217, false}, {218, false}, {219, false}, {462, false}, {99, true},   {145, true},
                            {149, true},  {128, false}, {661, false}, {671, false}};
    static_assert(std::size(cases) == 40);
    for (const case_t c : cases) {
        SCOPED_TRACE(c.id);
        RunClearEffects();
        EffectRequest r = request(c.id, 2, 1);
        r.position[1] = 5;
        CEffect* made_effect = SpawnEffectById(r);
        EXPECT_EQ(made_effect != nullptr, c.returns);
        // A null result alone could also mean an id without a recipe, so the row itself is checked
        // as well.
        EXPECT_TRUE(EffectRowFilled(c.id));
        if (made_effect) {
            EXPECT_FALSE(made_effect->flags & effect_registered) << "handed over unregistered";
            // An unregistered effect belongs to whoever asked for it, so it is deleted here.
            delete made_effect;
        }
    }
}

}  // namespace
