/*
 * Checks the easing curves, the track interpolators and the conversion of a colour float to a byte
 * against values worked out by hand. The track tests go through run, which calls one interpolator
 * on a marked block of four floats and hands back both the block and the keep-running flag. Their
 * tables mostly give a normalised time u, which the loop multiplies by a duration, so the
 * interpolator has to divide it out again. Later tests reach the same interpolators through
 * EvaluateTrack and feed fade and lerp results to ColorByte. The one shared state is the global
 * random engine, which the blink test seeds for itself.
 */
#include "effects/engine/tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "olib/random.h"

namespace {

// sin of pi rounded to single precision: what the curves give where an
// exact pi would give 0.
constexpr float sin_pi_f = -8.742278000372475e-08f;

struct curve_case_t {
    const char* name;
    // Curves take a double and return a float, so u is held in double precision and the expected
    // value in single.
    ease_curve_t curve;
    double u;
    float expected;
};

TEST(EaseCurves, ValuesInSinglePrecisionWithSinglePrecisionPi) {
    // The rows fix each curve's period and its behaviour outside 0 to 1. The quarter sine runs
    // over u * pi / 2, so u = 1/3 gives sin(pi / 6) = 0.5 and u = 2 reaches sin(pi). Nothing is
    // clamped: linear at 2.5 stays 2.5 and the square of -3 is 9.
    const curve_case_t cases[] = {
        {"one", EaseOne, 0.3, 1.0f},
        {"one below 0", EaseOne, -2.0, 1.0f},
        {"linear", EaseLinear, 0.25, 0.25f},
        {"linear rounds to float", EaseLinear, 0.1, 0.1f},
        {"linear past 1", EaseLinear, 2.5, 2.5f},
        {"sin quarter at 1", EaseSinQuarter, 1.0, 1.0f},
        {"sin quarter at 1/3", EaseSinQuarter, 1.0 / 3.0, 0.5f},
        {"sin quarter at 2", EaseSinQuarter, 2.0, sin_pi_f},
        {"sin half at 0.5", EaseSinHalf, 0.5, 1.0f},
        {"sin half at 1", EaseSinHalf, 1.0, sin_pi_f},
        {"sin half at 1/6", EaseSinHalf, 1.0 / 6.0, 0.5f},
        {"abs sin 1 at 1", EaseAbsSin1, 1.0, -sin_pi_f},
        {"abs sin 1 at 1.5", EaseAbsSin1, 1.5, 1.0f},
        {"abs sin 2 at 0.25", EaseAbsSin2, 0.25, 1.0f},
        {"abs sin 2 at 0.5", EaseAbsSin2, 0.5, -sin_pi_f},
        {"abs sin 2 at 0.75", EaseAbsSin2, 0.75, 1.0f},
        {"abs sin 4 at 0.125", EaseAbsSin4, 0.125, 1.0f},
        {"abs sin 4 at 0.25", EaseAbsSin4, 0.25, -sin_pi_f},
        {"abs sin 4 at 0.375", EaseAbsSin4, 0.375, 1.0f},
        {"sqrt", EaseSqrt, 0.25, 0.5f},
        {"sqrt at 0", EaseSqrt, 0.0, 0.0f},
        {"root 4", EaseRoot4, 0.0625, 0.5f},
        {"root 8", EaseRoot8, 1.0 / 256.0, 0.5f},
        {"root 16 at 0", EaseRoot16, 0.0, 0.0f},
        {"root 16 at 0.5", EaseRoot16, 0.5, 0.9576032757759094f},
        {"root 16 at 1", EaseRoot16, 1.0, 1.0f},
        {"square", EaseSquare, 0.5, 0.25f},
        {"square below 0", EaseSquare, -3.0, 9.0f},
        {"cube", EaseCube, 0.5, 0.125f},
        {"cube below 0", EaseCube, -2.0, -8.0f},
    };
    for (const auto& c : cases) {
        const float got = c.curve(c.u);
        // Results at or next to zero are compared bit for bit, because the tiny remainder left by
        // the rounded pi, and its sign, are part of the expected value. The absolute sine has to
        // turn -8.7e-08 into its positive twin. Other values are allowed the four units in the
        // last place of EXPECT_FLOAT_EQ.
        if (std::fabs(c.expected) < 1e-6f) {
            EXPECT_EQ(got, c.expected) << c.name;
        } else {
            EXPECT_FLOAT_EQ(got, c.expected) << c.name;
        }
    }
}

TEST(EaseCurves, RandomBlinkStepsTheEngineOncePerCallAndBlanksOnOddWords) {
    xorshift128_engine() = {1, 2, 3, 4};
    // The copy is taken after seeding and then stepped beside the global engine, so it predicts
    // each word the curve will draw.
    xorshift128_state_t copy = xorshift128_engine();
    bool blanked = false, kept = false;
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t word = xorshift128_next(copy);
        const float got = EaseRandomBlink(0.75);
        // If a call drew no word, or two, the engines would part here and every later prediction
        // would be off.
        EXPECT_EQ(xorshift128_engine().w, copy.w) << "call " << i;
        // An odd word blanks the value to 0; an even one lets u through unchanged, here 0.75.
        EXPECT_EQ(got, (word & 1u) != 0 ? 0.0f : 0.75f) << "call " << i;
        ((word & 1u) != 0 ? blanked : kept) = true;
    }
    // Guards the test itself: with a seed whose 32 words were all odd or all even, one branch
    // would go unchecked.
    EXPECT_TRUE(blanked && kept) << "both outcomes seen";
}

// Runs an interpolator over blocks of four floats whose unused tail keeps a
// marker, so a track that writes past its width shows.
struct run_t {
    float out[4];
    // The interpolator's return value: false means that the track has ended, as when an arc lands.
    bool keep;
};

// A whole number that a float holds exactly, so an untouched slot can be compared with EXPECT_EQ.
// No table expects it as a result.
constexpr float marker = -12345.0f;

// Times are in seconds. The meaning of first and second depends on the track, so callers pass
// nullptr for a block the track does not use; even start may be null, as for TrackFlapSize2.
run_t run(interpolator_t track, const float* start, double t, double duration, track_curve_t curve,
          const float* first, const float* second) {
    run_t r{{marker, marker, marker, marker}, false};
    r.keep = track(r.out, start, t, duration, curve, first, second);
    return r;
}

// The clock is at five times the duration, so the true result also shows that running past the
// duration does not by itself end a track.
TEST(Tracks, NoneWritesNothingAndKeepsRunning) {
    const float start[4] = {1, 2, 3, 4}, first[4] = {5, 6, 7, 8};
    const run_t r = run(TrackNone, start, 5.0, 1.0, EaseLinear, first, first);
    EXPECT_TRUE(r.keep);
    for (float v : r.out) EXPECT_EQ(v, marker);
}

TEST(Tracks, LerpsWriteTheirWidthShapedByTheCurve) {
    struct lerp_case_t {
        const char* name;
        interpolator_t track;
        // How many leading floats the track may write; the slots from there to the fourth must
        // still hold the marker.
        int width;
    };
    const lerp_case_t cases[] = {{"lerp 1", TrackLerp1, 1},      {"lerp 2", TrackLerp2, 2},
                                 {"lerp 3", TrackLerp3, 3},      {"lerp 4", TrackLerp4, 4},
                                 {"colour lerp", TrackColorLerp, 4}};
    const float start[4] = {1, -2, 0.5f, 0}, first[4] = {5, 2, 0.25f, 1};
    for (const auto& c : cases) {
        // u = 0.5, EaseSquare: a quarter of the way.
        const run_t r = run(c.track, start, 1.0, 2.0, EaseSquare, first, nullptr);
        EXPECT_TRUE(r.keep) << c.name;
        for (int i = 0; i < 4; ++i) {
            if (i < c.width) {
                // With u = 1.0 / 2.0 = 0.5 squared to 0.25, the first component goes from 1 to 1 +
                // (5 - 1) * 0.25 = 2. Applying the curve to seconds instead of u would give a
                // factor of 1 and land on first.
                EXPECT_FLOAT_EQ(r.out[i], start[i] + (first[i] - start[i]) * 0.25f) << c.name << " " << i;
            } else {
                EXPECT_EQ(r.out[i], marker) << c.name << " writes past its width at " << i;
            }
        }
    }
}

TEST(Tracks, VelocitiesMoveByFirstPerSecondWhateverTheDuration) {
    struct velocity_case_t {
        const char* name;
        interpolator_t track;
        int width;
    };
    const velocity_case_t cases[] = {
        {"velocity 1", TrackVelocity1, 1}, {"velocity 3", TrackVelocity3, 3}, {"velocity 4", TrackVelocity4, 4}};
    const float start[4] = {5, 0, -1, 2}, first[4] = {2, -4, 0.5f, 1};
    for (const auto& c : cases) {
        // The same clock with three durations must give the same result: the first component is 5
        // + 1.5 * 2 = 8 each time. Two of the durations are shorter or longer than the clock, so
        // neither clamping nor dividing by them would pass.
        for (double duration : {0.5, 1.0, 10.0}) {
            const run_t r = run(c.track, start, 1.5, duration, EaseLinear, first, nullptr);
            EXPECT_TRUE(r.keep);
            for (int i = 0; i < 4; ++i) {
                if (i < c.width) {
                    EXPECT_FLOAT_EQ(r.out[i], start[i] + 1.5f * first[i]) << c.name << " over " << duration;
                } else {
                    EXPECT_EQ(r.out[i], marker) << c.name;
                }
            }
        }
    }
    // The curve takes the clock in seconds: EaseSquare at 2 s is 4.
    const run_t r = run(TrackVelocity1, start, 2.0, 100.0, EaseSquare, first, nullptr);
    // Gives 13. Had the clock been divided by the duration of 100, the curve would have seen 0.02
    // and the value would hardly have left 5.
    EXPECT_FLOAT_EQ(r.out[0], 5.0f + 4.0f * 2.0f);
}

TEST(Tracks, FadeInOutAttackHoldRelease) {
    // Start is the full value that the envelope scales; attack and release are fractions of the
    // duration, not seconds.
    const float start = 2.0f, attack = 0.2f, release = 0.8f;
    struct fade_case_t {
        double u;
        float k;
    };
    // Below 0.2 the factor is u / 0.2, from 0.8 on it is (1 - u) / (1 - 0.8), and it is 1 between
    // them. So u = 0.1 and u = 0.9 both give 0.5, and the rows at 0.2 and 0.8 check that the
    // pieces meet at 1.
    const fade_case_t cases[] = {{0.0, 0.0f},  {0.1, 0.5f},   {0.2, 1.0f}, {0.5, 1.0f},
                                 {0.79, 1.0f}, {0.8, 1.0f},   {0.9, 0.5f}, {1.0, 0.0f}};
    for (const auto& c : cases) {
        const run_t r = run(TrackFadeInOut, &start, 2.0 * c.u, 2.0, EaseLinear, &attack, &release);
        EXPECT_TRUE(r.keep);
        EXPECT_NEAR(r.out[0], c.k * start, 1e-6f) << "u = " << c.u;
    }
    // The curve shapes the envelope: k = 0.5 squared.
    EXPECT_NEAR(run(TrackFadeInOut, &start, 0.1, 1.0, EaseSquare, &attack, &release).out[0], 0.25f * start, 1e-6f);
}

TEST(Tracks, AccelAddsVelocityAndHalfTheAccelerationOverTheCurvedClock) {
    const float start[3] = {1, 10, 0}, velocity[3] = {1, 2, 3}, accel[3] = {0, -10, 0};
    // The clock is 2 s with a duration of 0.5 s, so the duration must not limit the motion. For y
    // that is 10 + 2 * 2 + 0.5 * -10 * 2 * 2 = -6.
    const run_t r = run(TrackAccel3, start, 2.0, 0.5, EaseLinear, velocity, accel);
    EXPECT_TRUE(r.keep);
    EXPECT_FLOAT_EQ(r.out[0], 3.0f);
    EXPECT_FLOAT_EQ(r.out[1], 10.0f + 4.0f - 20.0f);
    EXPECT_FLOAT_EQ(r.out[2], 6.0f);
    EXPECT_EQ(r.out[3], marker);
}

TEST(Tracks, ArcFliesThroughTheRaisedMidpointAndStopsOnTheGround) {
    const float start[3] = {0, 0, 0}, end[3] = {4, 0, 8}, lift[3] = {0, 3, 0};
    struct arc_case_t {
        double u;
        float x, y, z;
        bool keep;
    };
    // The middle point is the mean of start and end plus lift, (2, 3, 4). Across the ground each
    // half is linear, while the height is a parabola: 3 * (1 - 0.5 * 0.5) = 2.25 at u = 0.25 and 3
    // * (1 - 0.8 * 0.8) = 1.08 at u = 0.9. Past the end the path goes on below the ground, to 3 *
    // (1 - 1.2 * 1.2) = -1.32. The flag is false in the rows whose height is 0 or less.
    const arc_case_t cases[] = {
        {0.0, 0, 0, 0, false},          // on the ground at the start too
        {0.25, 1, 2.25f, 2, true},      // first half, k = 0.5
        {0.5, 2, 3, 4, true},           // the raised midpoint
        {0.9, 3.6f, 1.08f, 7.2f, true}, // second half, k = 0.8
        {1.0, 4, 0, 8, false},          // lands on the end point
        {1.1, 4.4f, -1.32f, 8.8f, false},
    };
    for (const auto& c : cases) {
        const run_t r = run(TrackArc3, start, 3.0 * c.u, 3.0, {}, end, lift);
        EXPECT_NEAR(r.out[0], c.x, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[1], c.y, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[2], c.z, 1e-5f) << "u = " << c.u;
        EXPECT_EQ(r.keep, c.keep) << "u = " << c.u;
        EXPECT_EQ(r.out[3], marker);
    }
}

TEST(Tracks, ArcEndingOnTheGroundReturnsFalseAtTheEnd) {
    // Uneven coordinates are used so that rounding has a chance to show; the round numbers of the
    // test above would cancel exactly in any formula.
    const float starts[][3] = {{1.3f, 2.7f, -0.4f}, {-17.25f, 0.1f, 3.9f}, {0.7f, 9.3f, 12.1f}};
    const float ends[][3] = {{-5.1f, 0, 3.3f}, {3.3f, 0, -8.05f}, {-0.03f, 0, 0.61f}};
    const float lifts[][3] = {{0, 1.9f, 0}, {0.2f, 4.7f, -0.3f}, {0, 0.35f, 0}};
    for (int i = 0; i < 3; ++i) {
        const double duration = 0.7 + 0.3 * i;
        const run_t end = run(TrackArc3, starts[i], duration, duration, {}, ends[i], lifts[i]);
        // Exact equality matters because the flag depends on the height: a rounding remainder just
        // above 0 could keep a landed arc running.
        EXPECT_EQ(end.out[1], 0.0f) << i;
        EXPECT_FALSE(end.keep) << i;
        // u is taken in single precision: a clock a hair short of the
        // duration is already the end.
        const run_t hair = run(TrackArc3, starts[i], duration * (1 - 1e-9), duration, {}, ends[i], lifts[i]);
        EXPECT_FALSE(hair.keep) << i;
        // At 99 percent the arc is still above the ground, so the end must not be reported early.
        const run_t late = run(TrackArc3, starts[i], duration * 0.99, duration, {}, ends[i], lifts[i]);
        EXPECT_TRUE(late.keep) << i;
    }
}

TEST(Tracks, HopTravelsSeventyPercentInTheFirstHopAndHalfHeightAfter) {
    // Offset is relative to start, not an end point: x and z are the distance travelled and y is
    // the height of the first hop. Hence x ends at 1 + 10 = 11, while y returns to 0.5 after peaks
    // of 0.5 + 2 and 0.5 + 1.
    const float start[3] = {1, 0.5f, -1}, offset[3] = {10, 2, 20};
    struct hop_case_t {
        double u;
        float x, y, z;
    };
    const hop_case_t cases[] = {
        {0.0, 1, 0.5f, -1},
        {0.25, 4.5f, 2.5f, 6},     // k = 0.35, top of the first hop
        {0.5, 8, 0.5f, 13},        // k = 0.7, back on the start height
        {0.75, 9.5f, 1.5f, 16},    // k = 0.85, top of the half-height hop
        {1.0, 11, 0.5f, 19},
    };
    for (const auto& c : cases) {
        const run_t r = run(TrackHop3, start, c.u, 1.0, EaseLinear, offset, nullptr);
        EXPECT_TRUE(r.keep);
        EXPECT_NEAR(r.out[0], c.x, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[1], c.y, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[2], c.z, 1e-5f) << "u = " << c.u;
    }
}

TEST(Tracks, SpiralOrbitAndHopLerpAtKnownPoints) {
    const float pi = 3.14159265f;
    {
        // Halfway: yaw pi / 2, pitch 0, radius 2.
        const float start[3] = {1, 1, 1}, from[3] = {0, 0, 0}, to[3] = {pi, 0, 4};
        // Start is the centre; from and to each hold yaw, pitch and radius, all interpolated
        // together. Yaw pi / 2 points along +z, so the point is (1, 1, 1 + 2).
        const run_t r = run(TrackSpiral3, start, 1.0, 2.0, EaseLinear, from, to);
        EXPECT_TRUE(r.keep);
        EXPECT_NEAR(r.out[0], 1.0f, 1e-6f);
        EXPECT_NEAR(r.out[1], 1.0f, 1e-6f);
        EXPECT_NEAR(r.out[2], 3.0f, 1e-6f);
        // Pitch pi / 2 points straight up.
        const float up_from[3] = {0.3f, pi / 2, 2}, up_to[3] = {0.9f, pi / 2, 2};
        // Yaw changes during this run but must have no effect, since at pitch pi / 2 the
        // horizontal part of the radius is 0.
        const run_t up = run(TrackSpiral3, start, 0.5, 1.0, EaseLinear, up_from, up_to);
        EXPECT_NEAR(up.out[0], 1.0f, 1e-6f);
        EXPECT_NEAR(up.out[1], 3.0f, 1e-6f);
        EXPECT_NEAR(up.out[2], 1.0f, 1e-6f);
    }
    {
        // Centre halfway to first; angle (pi / 2 per second) * 1 s; azimuth 0
        // then pi / 2.
        const float start[3] = {0, 0, 0}, first[3] = {2, 0, 0};
        // The blocks hold an angular speed per second, a radius and an azimuth.
        const float flat[3] = {pi / 2, 3, 0}, turned[3] = {pi, 3, pi / 2};
        // The centre moves with u = 0.5 but the angle with the clock of 1 s. If the angle followed
        // u as well it would be pi / 4, and the height about 2.12 instead of 3.
        const run_t r = run(TrackOrbit3, start, 1.0, 2.0, EaseLinear, first, flat);
        EXPECT_NEAR(r.out[0], 1.0f, 1e-5f);
        EXPECT_NEAR(r.out[1], 3.0f, 1e-5f);
        EXPECT_NEAR(r.out[2], 0.0f, 1e-5f);
        // Angle pi at azimuth pi / 2: the opposite side along -z.
        const run_t t = run(TrackOrbit3, start, 1.0, 2.0, EaseLinear, first, turned);
        EXPECT_NEAR(t.out[0], 1.0f, 1e-5f);
        EXPECT_NEAR(t.out[1], 0.0f, 1e-5f);
        EXPECT_NEAR(t.out[2], -3.0f, 1e-5f);
    }
    {
        // Linear in u whatever the curve; y lifted by |sin(u pi)|.
        const float start[3] = {0, 1, 0}, first[3] = {4, 3, 8};
        // EaseSquare is passed to show that it is ignored: applied, it would put x at 1 instead of
        // 2.
        const run_t r = run(TrackHopLerp3, start, 0.5, 1.0, EaseSquare, first, nullptr);
        EXPECT_FLOAT_EQ(r.out[0], 2.0f);
        EXPECT_FLOAT_EQ(r.out[1], 3.0f);
        EXPECT_FLOAT_EQ(r.out[2], 4.0f);
        const run_t q = run(TrackHopLerp3, start, 0.25, 1.0, EaseSquare, first, nullptr);
        EXPECT_FLOAT_EQ(q.out[0], 1.0f);
        // The height is start plus the whole rise of 2 times sin(pi / 4), about 2.41; it is not
        // added to an interpolated height.
        EXPECT_NEAR(q.out[1], 1.0f + 2.0f * std::sqrt(0.5f), 1e-6f);
        EXPECT_FLOAT_EQ(q.out[2], 2.0f);
        EXPECT_EQ(q.out[3], marker);
    }
}

TEST(Tracks, FlapSizeGrowsThenBeatsItsWidth) {
    const float first[2] = {2, 4};
    struct flap_case_t {
        double u;
        float x, y;
    };
    // Height follows the growth s = u / 0.3 alone, up to s = 1, while width is also folded by the
    // beat. At u = 0.15, s = 1/2 gives 1 of 2 and 2 of 4; at u = 0.075 the height is 4 / 4 = 1 but
    // the width is 0.
    const flap_case_t cases[] = {
        {0.0, 0, 0},
        {0.075, 0, 1},     // s = 1/4, the wings at their narrowest
        {0.15, 1, 2},      // s = 1/2, open again
        {0.45, 2, 4},      // s = 1, beat at 3/4: open
        {0.525, 0, 4},     // narrowest again
        {0.9, 2, 4},       // beats over: s = 1, open
    };
    for (const auto& c : cases) {
        // Start is null because the size comes from first alone; a track that read start would
        // crash here.
        const run_t r = run(TrackFlapSize2, nullptr, c.u * 4.0, 4.0, {}, first, nullptr);
        EXPECT_TRUE(r.keep);
        EXPECT_NEAR(r.out[0], c.x, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[1], c.y, 1e-5f) << "u = " << c.u;
        EXPECT_EQ(r.out[2], marker);
    }
}

TEST(Tracks, DriftPathFallsInThreePhasesWithASeededSway) {
    const float start[3] = {0, 10, 0}, waypoint[3] = {2, 6, -2}, rest[3] = {3, 0, -4};
    const double duration = 2.0;
    struct drift_case_t {
        double u;
        float x, y, z;  // before the sway
        double w;       // the sway's clock
    };
    // Progress halfway through the second phase, which runs from 0.15 to 0.6 of the duration:
    // (0.375 - 0.15) / 0.45 = 0.5, raised to 1.5, about 0.354.
    const double mid_k = std::pow(0.5, 1.5);
    const drift_case_t cases[] = {
        {0.0375, 1, 8, -1, 0.3},  // sqrt(0.25) of the way to the waypoint; w frozen at 0.15 duration
        {0.15, 2, 6, -2, 0.3},
        {0.375, float(2 + mid_k), float(6 - 6 * mid_k), float(-2 - 2 * mid_k), 0.75},  // w = t
        {0.6, 3, 0, -4, 1.2},
        {0.95, 3, 0, -4, 1.2},  // resting; w frozen at 0.6 duration
        {1.5, 3, 0, -4, 1.2},
    };
    // The seed travels in the slot that otherwise holds the curve. 250 and -37 are not multiples
    // of 100, so dividing them as whole numbers would give 2 and 0 and shift the sway.
    for (std::int32_t seed : {0, 250, -37}) {
        for (const auto& c : cases) {
            const run_t r = run(TrackDriftPath3, start, c.u * duration, duration, track_curve_t::Seed(seed), waypoint,
                                rest);
            EXPECT_TRUE(r.keep);
            // Sway acts on x alone. Its clock w is in seconds and is held between 0.15 and 0.6 of
            // the duration, here 0.3 and 1.2, so a resting object stops swaying but keeps its last
            // displacement.
            const double sway = 0.3 * std::sin((seed / 100.0 + c.w) * 4.0);
            EXPECT_NEAR(r.out[0], c.x + sway, 1e-5) << "seed " << seed << " u = " << c.u;
            EXPECT_NEAR(r.out[1], c.y, 1e-5f) << "u = " << c.u;
            EXPECT_NEAR(r.out[2], c.z, 1e-5f) << "u = " << c.u;
            EXPECT_EQ(r.out[3], marker);
        }
    }
    // Continuous at the phase borders.
    const track_curve_t seed = track_curve_t::Seed(77);
    // The phases use different formulas, so a mismatch at a border would show as a jump in
    // position.
    for (double border : {0.15, 0.6}) {
        const run_t before = run(TrackDriftPath3, start, (border - 1e-7) * duration, duration, seed, waypoint, rest);
        const run_t at = run(TrackDriftPath3, start, border * duration, duration, seed, waypoint, rest);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(before.out[i], at.out[i], 1e-4f) << border << " " << i;
    }
}

TEST(Tracks, DriftSizeSweepsItsAngleThenRests) {
    // The second angle is the amount swept, not the final angle: at u = 0.375, halfway through the
    // sweep, the angle is 0.5 + 0.5 * 1.0 = 1.0. An interpolation towards 1.0 would give 0.75.
    const float start[2] = {1, 1}, target[2] = {3, 5}, angles[2] = {0.5f, 1.0f};
    struct size_case_t {
        double u;
        float d;  // the angle; < 0: at rest on start
    };
    const size_case_t cases[] = {{0.0, 0.5f}, {0.1, 0.5f}, {0.375, 1.0f}, {0.59, 0.5f + 0.44f / 0.45f}, {0.65, -1},
                                 {2.0, -1}};
    for (const auto& c : cases) {
        const run_t r = run(TrackDriftSize2, start, c.u * 3.0, 3.0, {}, target, angles);
        EXPECT_TRUE(r.keep);
        // The factor moves the size from start towards target: at angle 0.5 it is about 0.479,
        // giving a width of 1 + 2 * 0.479 = 1.96. At rest it is 0, which leaves the start size.
        const float k = c.d < 0 ? 0.0f : std::fabs(std::sin(c.d));
        EXPECT_NEAR(r.out[0], 1.0f + 2.0f * k, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[1], 1.0f + 4.0f * k, 1e-5f) << "u = " << c.u;
        EXPECT_EQ(r.out[2], marker);
    }
}

TEST(Tracks, OrbitOffsetCirclesFromTheStartAngleWithTheLerpedRadius) {
    // The swirl's quarter-turn start: angle pi/2 to 2.5 pi, radius 0.5 to 1.
    const float angles[2] = {1.5707964f, 7.8539816f}, radii[2] = {0.5f, 1.0f};
    struct orbit_case_t {
        double u;
        float x, y;
    };
    // The offset is (r sin a, -r cos a). At u = 0.25 the angle is pi / 2 + 0.25 * 2 pi = pi and
    // the radius 0.625, which gives (0, 0.625).
    const orbit_case_t cases[] = {{0.0, 0.5f, 0.0f}, {0.25, 0.0f, 0.625f}, {0.5, -0.75f, 0.0f}, {1.0, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        // This track takes its start and end angles in the start block, with the radii in first.
        // Both blocks are only two floats long, so reading a third would run past them.
        const run_t r = run(TrackOrbitOffset2, angles, c.u * 2.0, 2.0, EaseLinear, radii, nullptr);
        EXPECT_TRUE(r.keep);
        EXPECT_NEAR(r.out[0], c.x, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[1], c.y, 1e-5f) << "u = " << c.u;
        EXPECT_EQ(r.out[2], marker);
    }
}

TEST(Tracks, BezierRunsFromTheStartThroughTheControlPointToTheEnd) {
    // Base (0, 4, 0), control (2, 0, 0), end (4, 1, 2): at the middle a
    // quarter of each end and half the control point.
    const float base[3] = {0, 4, 0}, control[3] = {2, 0, 0}, end[3] = {4, 1, 2};
    struct bezier_case_t {
        double u;
        float x, y, z;
    };
    // The control point pulls the curve but is not on it: at the middle y is 0.25 * 4 + 0.5 * 0 +
    // 0.25 * 1 = 1.25, while the control point has y = 0.
    const bezier_case_t cases[] = {{0.0, 0, 4, 0}, {0.5, 2, 1.25f, 0.5f}, {1.0, 4, 1, 2}};
    for (const auto& c : cases) {
        const run_t r = run(TrackBezier3, base, c.u * 0.8, 0.8, EaseLinear, control, end);
        EXPECT_TRUE(r.keep);
        EXPECT_NEAR(r.out[0], c.x, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[1], c.y, 1e-5f) << "u = " << c.u;
        EXPECT_NEAR(r.out[2], c.z, 1e-5f) << "u = " << c.u;
        EXPECT_EQ(r.out[3], marker);
    }
}

TEST(Tracks, EvaluateTrackRunsTheRecordsInterpolatorOnItsBlocks) {
    // A new record must be usable as it is: its interpolator defaults to TrackNone, which leaves
    // out alone and reports that it is still running.
    parameter_track_t<1> alpha;
    float out = marker;
    const float start = 0.8f;
    EXPECT_TRUE(EvaluateTrack(&out, &start, 0.5, 1.0, alpha)) << "TrackNone by default";
    EXPECT_EQ(out, marker);

    alpha.interpolator = TrackFadeInOut;
    alpha.curve = EaseLinear;
    alpha.first[0] = 0.2f;
    alpha.second[0] = 0.8f;
    // u = 0.9 lies halfway through the release from 0.8 to 1, so the result is 0.5 * 0.8 = 0.4.
    EXPECT_TRUE(EvaluateTrack(&out, &start, 0.9, 1.0, alpha));
    EXPECT_NEAR(out, 0.4f, 1e-6f);

    // Only one float of each block is set, and the curve not at all. The expected height relies on
    // the remaining floats starting at 0.
    parameter_track_t<3> flight;
    flight.interpolator = TrackArc3;
    flight.first[0] = 4;
    flight.second[1] = 3;
    float position[3];
    const float origin[3] = {0, 0, 0};
    EXPECT_TRUE(EvaluateTrack(position, origin, 1.0, 2.0, flight));
    EXPECT_FLOAT_EQ(position[1], 3.0f);
    EXPECT_FALSE(EvaluateTrack(position, origin, 2.0, 2.0, flight)) << "landed";

    parameter_track_t<3> drift;
    drift.interpolator = TrackDriftPath3;
    drift.curve = track_curve_t::Seed(250);
    EXPECT_TRUE(EvaluateTrack(position, origin, 1.0, 1.0, drift));
    // With start, waypoint and rest all at the origin only the sway is left. The clock is past 0.6
    // of the duration, so w stays at 0.6 and the seed adds 250 / 100 = 2.5.
    EXPECT_NEAR(position[0], 0.3 * std::sin((2.5 + 0.6) * 4.0), 1e-6);
}

TEST(ColorByte, SaturatesAndGivesZeroForNaN) {
    struct byte_case_t {
        float f;
        int byte;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The byte is the value times 255 rounded to nearest, after limiting it to 0 to 1: 0.5 gives
    // 127.5 and so 128, 0.002 gives 0.51 and so 1, 0.001 gives 0.255 and so 0. NaN needs its own
    // answer, since converting it to an integer is undefined in C++.
    const byte_case_t cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0}, {-std::numeric_limits<float>::quiet_NaN(), 0},
        {inf, 255}, {-inf, 0}, {0.0f, 0}, {-0.0f, 0}, {-0.5f, 0}, {1.0f, 255}, {7.5f, 255}, {1e30f, 255},
        {0.5f, 128}, {0.2f, 51}, {0.999f, 255}, {0.996f, 254}, {1.0f / 255.0f, 1}, {0.001f, 0}, {0.002f, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorByte(c.f), c.byte) << c.f;
}

TEST(ColorByte, NonFiniteTrackResultsBecomeSafeBytes) {
    // A fade whose hold runs to the very end divides 0 by 0 there, and a
    // zero duration divides by 0: the bytes still come out defined.
    const float start = 1.0f, attack = 0.2f, hold_to_end = 1.0f;
    const run_t end = run(TrackFadeInOut, &start, 1.0, 1.0, EaseLinear, &attack, &hold_to_end);
    // Asserted before the byte so that the test is known to feed ColorByte a real NaN, from (1 -
    // 1) / (1 - 1).
    EXPECT_TRUE(std::isnan(end.out[0]));
    EXPECT_EQ(ColorByte(end.out[0]), 0);
    const run_t past = run(TrackFadeInOut, &start, 2.0, 1.0, EaseLinear, &attack, &hold_to_end);
    // Past the end the release is (1 - 2) / (1 - 1), which is minus infinity, hence byte 0.
    EXPECT_TRUE(std::isinf(past.out[0]));
    EXPECT_EQ(ColorByte(past.out[0]), 0);
    const float white = 1.0f, black = 0.0f;
    // Here u is 1 / 0, so the lerp from 0 to 1 gives plus infinity, which saturates at 255.
    const run_t zero = run(TrackLerp1, &black, 1.0, 0.0, EaseLinear, &white, nullptr);
    EXPECT_EQ(ColorByte(zero.out[0]), 255);
}

}  // namespace
