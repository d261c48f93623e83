// Animation sets and the controller: key interpolation, the three playback
// types, callback keys against step sizes and wraps, keyed track events,
// blending, the compressed form, clones and loading from X files.
#include "platform/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/xfile_writer.h"
#include "platform/xfile.h"

namespace {

namespace anim = platform::anim;
namespace math = platform::math;
namespace xf = platform::xfile;
using platform::hr::s_ok;

constexpr float pi = 3.14159265358979f;

::testing::AssertionResult near(math::vector3_t a, math::vector3_t b, float eps = 1e-4f) {
    // The tolerance is absolute and applies to each component on its own, not to the distance
    // between the points, so the default suits the small numbers used here.
    if (std::fabs(a.x - b.x) > eps || std::fabs(a.y - b.y) > eps || std::fabs(a.z - b.z) > eps)
        return ::testing::AssertionFailure() << "(" << a.x << "," << a.y << "," << a.z << ") vs (" << b.x << ","
                                             << b.y << "," << b.z << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult near(const math::matrix_t& a, const math::matrix_t& b, float eps = 1e-4f) {
    // Stops at the first element that differs and reports its row and column, which tells a wrong
    // scale or turn (rows 0 to 2) from a wrong translation (row 3).
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > eps)
                return ::testing::AssertionFailure() << "element " << i << "," << j << ": " << a.m[i][j] << " vs " << b.m[i][j];
    return ::testing::AssertionSuccess();
}

// The translation sits in row 3, so vectors are rows and products read left to right: scaling *
// rotation * translation scales first and moves last.
math::vector3_t moved(const math::matrix_t& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// One animation "Bone" sliding from x 0 to x 3 over 30 ticks at 30 ticks a
// second (a period of 1 s), turning a quarter about y on the way.
std::shared_ptr<anim::keyframed_set_t> slide(anim::playback_t playback, std::vector<anim::callback_key_t> keys = {},
                                             std::string name = "slide") {
    anim::animation_keys_t bone;
    bone.name = "Bone";
    bone.translation = {{30, {3, 0, 0}}, {0, {0, 0, 0}}};  // out of order on purpose: sets sort their keys
    bone.rotation = {{0, math::quaternion_rotation_axis({0, 1, 0}, 0)}, {30, math::quaternion_rotation_axis({0, 1, 0}, pi / 2)}};
    // Only x is scaled, so scaling before the turn and scaling after it give different matrices,
    // and a pose composed in the wrong order cannot pass.
    bone.scale = {{0, {1, 1, 1}}, {30, {3, 1, 1}}};
    return std::make_shared<anim::keyframed_set_t>(std::move(name), 30, playback, std::vector{bone}, std::move(keys));
}

// A set that holds "Bone" still at one x.
std::shared_ptr<anim::keyframed_set_t> hold_at(float x, std::string name) {
    anim::animation_keys_t bone;
    bone.name = "Bone";
    // Two equal keys rather than one: the key at tick 30 gives the set a period of 1 s while the
    // pose stays the same at every time.
    bone.translation = {{0, {x, 0, 0}}, {30, {x, 0, 0}}};
    return std::make_shared<anim::keyframed_set_t>(std::move(name), 30, anim::playback_t::loop, std::vector{bone});
}

// Keeps every call in the order it came, with the data pointer turned back into the number that
// tag() made it from.
struct recorder_t : anim::callback_handler_t {
    std::vector<std::pair<std::uint32_t, std::intptr_t>> calls;
    platform::hr::result_t handle_callback(std::uint32_t track, void* data) override {
        calls.emplace_back(track, reinterpret_cast<std::intptr_t>(data));
        return s_ok;
    }
};

// The result is a number dressed as a pointer, not an address. It may be passed through and
// compared, but must not be dereferenced.
void* tag(std::intptr_t n) { return reinterpret_cast<void*>(n); }

// A controller with one output "Bone" and the set on track 0.
struct rig_t {
    // The controller is given this member's address and writes poses through it. A copied rig
    // would share the controller and still have it write to the first rig's bone, so use each rig
    // in place.
    math::matrix_t bone = math::matrix_t::identity();
    // The limits are outputs, sets, tracks and events, in that order. Several tests depend on
    // there being two tracks and eight event places.
    std::shared_ptr<anim::controller_t> c = std::make_shared<anim::controller_t>(4, 4, 2, 8);
    explicit rig_t(std::shared_ptr<anim::animation_set_t> set) {
        EXPECT_EQ(c->register_animation_output("Bone", &bone), s_ok);
        EXPECT_EQ(c->register_animation_set(set), s_ok);
        EXPECT_EQ(c->set_track_animation_set(0, set), s_ok);
        // Track 1 starts disabled, so it takes no part in a pose until a test enables it.
        EXPECT_EQ(c->set_track_enable(1, false), s_ok);
    }
};

TEST(Animation, KeysInterpolateAndHoldAtTheEnds) {
    const auto set = slide(anim::playback_t::loop);
    EXPECT_DOUBLE_EQ(set->period(), 1.0);
    struct case_t {
        // Seconds within the set, not ticks. At 0.25 s the set is at tick 7.5 of 30, a quarter of
        // the way: x is 3 * 0.25 = 0.75, scale 1 + 2 * 0.25 = 1.5 and the angle pi / 8.
        double at;
        math::vector3_t translation, scale;
        float angle;
    };
    const case_t cases[] = {
        {0.0, {0, 0, 0}, {1, 1, 1}, 0},
        {0.25, {0.75f, 0, 0}, {1.5f, 1, 1}, pi / 8},
        {0.5, {1.5f, 0, 0}, {2, 1, 1}, pi / 4},
        {1.0, {3, 0, 0}, {3, 1, 1}, pi / 2},
        {-1.0, {0, 0, 0}, {1, 1, 1}, 0},  // before the first key: held
        {2.0, {3, 0, 0}, {3, 1, 1}, pi / 2},  // after the last: held
    };
    for (const auto& c : cases) {
        math::vector3_t s, t;
        math::quaternion_t q;
        // srt takes the time as given and does not apply the playback type. That is why 2.0 holds
        // the last key here although the set loops; period_position does the wrapping.
        ASSERT_EQ(set->srt(c.at, 0, s, q, t), s_ok);
        EXPECT_TRUE(near(t, c.translation)) << c.at;
        EXPECT_TRUE(near(s, c.scale)) << c.at;
        // Compared as matrices because q and -q are the same rotation, so comparing the
        // quaternions directly could fail on equal poses.
        EXPECT_TRUE(near(math::rotation_quaternion(q), math::rotation_y(c.angle))) << c.at;
    }
    math::vector3_t s, t;
    math::quaternion_t q;
    // The set holds one animation, so index 1 is past the end and must give an error code.
    EXPECT_NE(set->srt(0, 1, s, q, t), s_ok);
    // Index 0 is a valid find, so "not found" has to be a separate empty result and not zero. The
    // lookup is case-sensitive, as the next check shows.
    EXPECT_EQ(set->animation_index("Bone"), 0u);
    EXPECT_FALSE(set->animation_index("bone"));
}

TEST(Animation, PlaybackMapsTrackPositionsIntoThePeriod) {
    struct case_t {
        anim::playback_t playback;
        double position, expected;
    };
    using enum anim::playback_t;
    // Below zero the three types differ: loop wraps -0.25 up to 0.75, once clamps -0.5 to 0, and
    // ping-pong mirrors -0.25 to 0.25. Ping-pong repeats every two periods, so 1.25 is on the way
    // back at 2 - 1.25 = 0.75.
    const case_t cases[] = {
        {loop, 0.25, 0.25}, {loop, 1.25, 0.25}, {loop, 3.5, 0.5}, {loop, -0.25, 0.75},
        {once, 0.25, 0.25}, {once, 1.25, 1.0}, {once, -0.5, 0.0},
        {pingpong, 0.25, 0.25}, {pingpong, 1.25, 0.75}, {pingpong, 2.25, 0.25}, {pingpong, 1.0, 1.0}, {pingpong, -0.25, 0.25},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(slide(c.playback)->period_position(c.position), c.expected, 1e-12)
            << static_cast<int>(c.playback) << " at " << c.position;
}

TEST(Animation, CallbackSearchFindsTheNextKey) {
    // At 30 ticks a second these keys lie at 15 / 30 = 0.5 s and 6 / 30 = 0.2 s.
    const auto set = slide(anim::playback_t::loop, {{15, tag(2)}, {6, tag(1)}});
    EXPECT_EQ(set->callback_keys()[0].data, tag(1));  // sorted by time
    double at = 0;
    void* data = nullptr;
    ASSERT_EQ(set->callback(0, false, at, data), s_ok);
    EXPECT_DOUBLE_EQ(at, 0.2);
    EXPECT_EQ(data, tag(1));
    // The flag decides whether a key exactly at the start time counts. With true the key at 0.2 is
    // found again; with false the search goes on to the one at 0.5. Continuing from a key just
    // fired needs false, or that key would be found for ever.
    ASSERT_EQ(set->callback(0.2, true, at, data), s_ok);
    EXPECT_EQ(data, tag(1));
    ASSERT_EQ(set->callback(0.2, false, at, data), s_ok);
    EXPECT_EQ(data, tag(2));
    // The search ends with the period even for a looping set: it reports failure and does not go
    // round to the key at 0.2.
    EXPECT_NE(set->callback(0.5, false, at, data), s_ok);
}

// Each callback key fires once each time the track passes it, whatever the
// step size, across loop wraps, both ways in ping-pong, and a once set
// fires nothing after its period.
TEST(Animation, CallbackKeysFireOncePerCrossing) {
    struct case_t {
        const char* what;
        anim::playback_t playback;
        double step;
        int steps;
        // The tags in firing order. Thirteen steps of 0.1 reach 1.3 s and pass 0.2, 0.5 and 1.2,
        // giving 1, 2, 1; a single step of 2.3 passes 0.2, 0.5, 1.2, 1.5 and 2.2. Nineteen
        // ping-pong steps reach 1.9 s and meet the keys on the way back at 1.5 and 1.8, so the
        // order turns round to 2, 1.
        std::vector<std::intptr_t> expected;
    };
    using enum anim::playback_t;
    // Keys at 0.2 s (1) and 0.5 s (2) of a 1 s period.
    const case_t cases[] = {
        {"small steps", loop, 0.01, 60, {1, 2}},
        {"steps of a thirtieth", loop, 1.0 / 30, 30, {1, 2}},
        {"over a wrap", loop, 0.1, 13, {1, 2, 1}},
        {"one step of two laps", loop, 2.3, 1, {1, 2, 1, 2, 1}},
        {"once stops", once, 0.1, 40, {1, 2}},
        {"ping-pong back again", pingpong, 0.1, 19, {1, 2, 2, 1}},
    };
    for (const auto& c : cases) {
        // A new rig for each case, because the track position and the controller's clock carry on
        // from one advance to the next.
        rig_t rig(slide(c.playback, {{6, tag(1)}, {15, tag(2)}}));
        recorder_t r;
        // Steps of a thirtieth land on the key times themselves, give or take rounding. A key
        // there must fire neither twice, once for each step that touches it, nor not at all.
        for (int i = 0; i < c.steps; ++i) ASSERT_EQ(rig.c->advance_time(c.step, &r), s_ok);
        std::vector<std::intptr_t> got;
        for (auto [track, data] : r.calls) {
            EXPECT_EQ(track, 0u);
            got.push_back(data);
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// What the mesh objects do with the last key of a once set (a thirtieth of
// a second before its end): stop the track on the period's last pose.
struct stopper_t : anim::callback_handler_t {
    // Must be set before the first advance, since the handler uses it without a check. It is a
    // plain pointer: the rig owns the controller and has to outlive the calls.
    anim::controller_t* c = nullptr;
    int calls = 0;
    platform::hr::result_t handle_callback(std::uint32_t track, void*) override {
        ++calls;
        const double period = c->track_animation_set(track)->period();
        // This changes the track from inside the advance_time call that is running the handler, so
        // the controller must use the new position for the pose it writes in that same call.
        EXPECT_EQ(c->set_track_position(track, period), s_ok);
        return c->set_track_enable(track, false);
    }
};

TEST(Animation, HandlerStopsATrackOnItsLastPose) {
    // Tick 29 is 29 / 30 s, about 0.967. The 28 steps below reach only 28 / 30 s, about 0.933,
    // where x is 2.8, so nothing has fired yet.
    rig_t rig(slide(anim::playback_t::once, {{29, nullptr}}));
    stopper_t stop;
    stop.c = rig.c.get();
    for (int i = 0; i < 28; ++i) ASSERT_EQ(rig.c->advance_time(1.0 / 30, &stop), s_ok);
    EXPECT_EQ(stop.calls, 0);
    EXPECT_LT(moved(rig.bone).x, 2.95f);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(rig.c->advance_time(1.0 / 30, &stop), s_ok);
    EXPECT_EQ(stop.calls, 1);
    // The full end pose, x 3 and not the 2.9 of tick 29, shows that the advance which fired the
    // key still wrote the pose at the new position although the handler had disabled the track.
    // The later steps then leave it alone.
    EXPECT_TRUE(near(rig.bone, math::scaling(3, 1, 1) * math::rotation_y(pi / 2) * math::translation(3, 0, 0)));
}

TEST(Animation, HugePositionsAndStepsEndTheirCallbackSearch) {
    // Near 1e17 neighbouring doubles are 16 apart, so adding 0.5 does not move the position at
    // all; a step of 1e300 from zero passes far more keys than could ever be called. A search that
    // relies on its position growing, or that visits each crossing, would not return.
    for (auto [position, step] : {std::pair{1e300, 1.0}, std::pair{0.0, 1e300}, std::pair{1e17, 0.5}}) {
        rig_t rig(slide(anim::playback_t::pingpong, {{6, tag(1)}}));
        ASSERT_EQ(rig.c->set_track_position(0, position), s_ok);
        recorder_t r;
        ASSERT_EQ(rig.c->advance_time(step, &r), s_ok);
        // Only an upper limit is checked, not an exact list: with such steps calls may be left
        // out, but advance_time has to come back with success.
        EXPECT_LE(r.calls.size(), 2 * 4097u) << position;
    }
}

TEST(Animation, DisabledTrackNeitherMovesNorFires) {
    rig_t rig(slide(anim::playback_t::loop, {{6, tag(1)}}));
    ASSERT_EQ(rig.c->set_track_enable(0, false), s_ok);
    recorder_t r;
    // Both tracks are disabled here, and advancing is still a success, not an error.
    ASSERT_EQ(rig.c->advance_time(0.5, &r), s_ok);
    EXPECT_TRUE(r.calls.empty());
    anim::track_desc_t d;
    ASSERT_EQ(rig.c->track_desc(0, d), s_ok);
    EXPECT_EQ(d.position, 0.0);
    EXPECT_EQ(rig.bone, math::matrix_t::identity());  // not animated: left as it was
}

TEST(Animation, TracksMoveBySpeedAndWriteThePose) {
    rig_t rig(slide(anim::playback_t::loop));
    ASSERT_EQ(rig.c->set_track_speed(0, 0.5f), s_ok);
    // Speed scales the track but not the controller's clock: half a second at speed 0.5 moves the
    // track to 0.25 s while time() reads 0.5.
    ASSERT_EQ(rig.c->advance_time(0.5, nullptr), s_ok);
    EXPECT_DOUBLE_EQ(rig.c->time(), 0.5);
    // At 0.25 s: scale 1.5 in x, an eighth turn, then moved to x 0.75.
    EXPECT_TRUE(near(rig.bone, math::scaling(1.5f, 1, 1) * math::rotation_y(pi / 8) * math::translation(0.75f, 0, 0)));
    // Resetting puts only the controller's clock back to zero. The track keeps its position of
    // 0.25, so the animation does not jump.
    ASSERT_EQ(rig.c->reset_time(), s_ok);
    anim::track_desc_t d;
    ASSERT_EQ(rig.c->track_desc(0, d), s_ok);
    EXPECT_EQ(rig.c->time(), 0.0);
    EXPECT_DOUBLE_EQ(d.position, 0.25);
}

TEST(Animation, TwoTracksBlendByWeight) {
    const auto a = hold_at(0, "a"), b = hold_at(4, "b");
    for (float wb : {0.5f, 0.25f, 1.0f}) {
        rig_t rig(a);
        ASSERT_EQ(rig.c->register_animation_set(b), s_ok);
        ASSERT_EQ(rig.c->set_track_animation_set(1, b), s_ok);
        ASSERT_EQ(rig.c->set_track_enable(1, true), s_ok);
        // The two weights add up to 1, so the blended x is 0 * (1 - wb) + 4 * wb. At wb = 1 the
        // first track is still enabled but must add nothing.
        ASSERT_EQ(rig.c->set_track_weight(0, 1 - wb), s_ok);
        ASSERT_EQ(rig.c->set_track_weight(1, wb), s_ok);
        ASSERT_EQ(rig.c->advance_time(0.1, nullptr), s_ok);
        EXPECT_TRUE(near(moved(rig.bone), {4 * wb, 0, 0})) << wb;
    }
}

// A cross-fade as the mesh objects key it: the old track's weight falls to
// 0 over [t, t + b] and it is disabled at t + b; the new one rises.
TEST(Animation, WeightKeysBlendLinearlyAndDisableKeyEndsTheTrack) {
    const auto a = hold_at(0, "a"), b = hold_at(4, "b");
    rig_t rig(a);
    ASSERT_EQ(rig.c->register_animation_set(b), s_ok);
    ASSERT_EQ(rig.c->set_track_animation_set(1, b), s_ok);
    ASSERT_EQ(rig.c->advance_time(0.5, nullptr), s_ok);
    // Steps and times exact in binary, so the ends of the fade are met exactly.
    const double t = rig.c->time(), blend = 0.5;
    ASSERT_EQ(rig.c->set_track_enable(1, true), s_ok);
    ASSERT_EQ(rig.c->set_track_weight(1, 0), s_ok);
    // Event times are on the controller's clock, not offsets from now, hence t from time(). The
    // key gives only the target weight; the fade starts from the weight the track has, which is
    // why track 1 is set to 0 first. Zero would mean that no event was made.
    EXPECT_NE(rig.c->key_track_weight(0, 0, t, blend, anim::transition_t::linear), 0u);
    EXPECT_NE(rig.c->key_track_enable(0, false, t + blend), 0u);
    EXPECT_NE(rig.c->key_track_weight(1, 1, t, blend, anim::transition_t::linear), 0u);
    // Each step is a quarter of the fade. After step i the weights are 1 - i / 4 and i / 4, so x
    // is 4 * i / 4 = i.
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(rig.c->advance_time(0.125, nullptr), s_ok);
        anim::track_desc_t old_track, new_track;
        ASSERT_EQ(rig.c->track_desc(0, old_track), s_ok);
        ASSERT_EQ(rig.c->track_desc(1, new_track), s_ok);
        EXPECT_NEAR(old_track.weight, 1 - i * 0.25, 1e-5) << i;
        EXPECT_NEAR(new_track.weight, i * 0.25, 1e-5) << i;
        // At i = 4 the clock equals t + blend exactly, and the disable key must already have
        // acted: an event applies as soon as its time is reached, not on the step after.
        EXPECT_EQ(old_track.enable, i == 4 ? false : true) << i;
        EXPECT_TRUE(near(moved(rig.bone), {static_cast<float>(i), 0, 0})) << i;
    }
}

TEST(Animation, SineTransitionEasesAndSpeedKeysApply) {
    rig_t rig(slide(anim::playback_t::loop));
    EXPECT_NE(rig.c->key_track_weight(0, 0, 0, 1, anim::transition_t::sine), 0u);
    EXPECT_NE(rig.c->key_track_speed(0, 3, 0, 1, anim::transition_t::linear), 0u);
    EXPECT_NE(rig.c->key_track_position(0, 0.75, 0.5), 0u);
    ASSERT_EQ(rig.c->advance_time(0.25, nullptr), s_ok);
    anim::track_desc_t d;
    ASSERT_EQ(rig.c->track_desc(0, d), s_ok);
    // Sine eases in: a quarter of the way through, the weight has fallen by (1 - cos(pi / 4)) / 2,
    // about 0.146, where a linear fade would have lost 0.25.
    EXPECT_NEAR(d.weight, 1 - (1 - std::cos(0.25 * pi)) / 2, 1e-5);
    EXPECT_NEAR(d.speed, 1.5, 1e-5);
    ASSERT_EQ(rig.c->advance_time(0.25, nullptr), s_ok);
    ASSERT_EQ(rig.c->track_desc(0, d), s_ok);
    // The speed at 0.5 s is 1 + 2 * 0.5 = 2. The position key acts before the step's movement, so
    // the result is 1.25, and it is past the 1 s period because the description gives the track
    // position without wrapping it.
    EXPECT_NEAR(d.position, 0.75 + 0.25 * 2, 1e-5);  // put at 0.75, then moved at speed 2
}

TEST(Animation, UnkeyRemovesPendingEventsAndFullListGivesNoHandle) {
    rig_t rig(slide(anim::playback_t::loop));
    EXPECT_NE(rig.c->key_track_enable(0, false, 0.2), 0u);
    EXPECT_NE(rig.c->key_track_weight(0, 0, 0.1, 0.2, anim::transition_t::linear), 0u);
    EXPECT_NE(rig.c->key_track_enable(1, true, 0.2), 0u);
    ASSERT_EQ(rig.c->unkey_all_track_events(0), s_ok);
    // Far enough to pass the ends of all three events: had track 0's stayed, it would now be
    // disabled with weight 0.
    ASSERT_EQ(rig.c->advance_time(0.5, nullptr), s_ok);
    anim::track_desc_t d;
    ASSERT_EQ(rig.c->track_desc(0, d), s_ok);
    EXPECT_TRUE(d.enable);
    EXPECT_EQ(d.weight, 1.0f);
    ASSERT_EQ(rig.c->track_desc(1, d), s_ok);
    EXPECT_TRUE(d.enable);  // track 1's own key stayed and fired

    // Eight events at most; a finished one frees its place.
    std::vector<anim::event_handle_t> handles;
    // Time 10 is well ahead of the clock, so these stay pending and each holds a place. All eight
    // fit only because track 1's finished event has given its place back.
    for (int i = 0; i < 8; ++i) handles.push_back(rig.c->key_track_enable(0, true, 10));
    for (auto h : handles) EXPECT_NE(h, 0u);
    EXPECT_EQ(rig.c->key_track_enable(0, true, 10), 0u);
    EXPECT_EQ(rig.c->key_track_enable(5, true, 10), 0u);  // no such track
    // Removing pending events frees their places as well, so the next key gets a handle again.
    ASSERT_EQ(rig.c->unkey_all_track_events(0), s_ok);
    EXPECT_NE(rig.c->key_track_enable(0, true, 10), 0u);
}

TEST(Animation, CompressedSetGivesTheSamePosesWithItsOwnKeys) {
    const auto keyed = slide(anim::playback_t::pingpong);
    std::vector<std::uint8_t> data;
    ASSERT_EQ(keyed->compress(data), s_ok);
    std::shared_ptr<anim::compressed_set_t> packed;
    const anim::callback_key_t keys[] = {{29, tag(9)}, {3, tag(8)}};
    // The block holds the keys of the animations only. Name, tick rate, playback type and callback
    // keys come from the caller, so the packed set can be once while its source was ping-pong.
    ASSERT_EQ(anim::create_compressed_animation_set("slide", 30, anim::playback_t::once, data, keys, packed), s_ok);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->name(), "slide");
    EXPECT_EQ(packed->playback(), anim::playback_t::once);
    EXPECT_EQ(packed->period(), keyed->period());
    ASSERT_EQ(packed->callback_keys().size(), 2u);
    EXPECT_EQ(packed->callback_keys()[0].data, tag(8));
    ASSERT_EQ(packed->animation_count(), 1u);
    EXPECT_EQ(packed->animation_name(0), "Bone");
    // Starts before the first key and runs past the last, so the held ends are compared too.
    for (double at = -0.1; at <= 1.1; at += 0.05) {
        math::vector3_t s1, t1, s2, t2;
        math::quaternion_t q1, q2;
        ASSERT_EQ(keyed->srt(at, 0, s1, q1, t1), s_ok);
        ASSERT_EQ(packed->srt(at, 0, s2, q2, t2), s_ok);
        // Exact equality, not near(): packing must not lose any precision in the keys.
        EXPECT_EQ(s1, s2);
        EXPECT_EQ(q1, q2);
        EXPECT_EQ(t1, t2);
    }
    // Its own data rebuilds it again; a cut or altered block is refused.
    std::shared_ptr<anim::compressed_set_t> again;
    EXPECT_EQ(anim::create_compressed_animation_set("x", 30, anim::playback_t::loop, packed->compressed_data(), {}, again), s_ok);
    // Every shorter prefix is tried, the empty one included. The pointer still holds the set built
    // just above when the loop starts, so the first round also shows that a failure clears it.
    for (std::size_t n = 0; n < data.size(); ++n) {
        EXPECT_NE(anim::create_compressed_animation_set("x", 30, anim::playback_t::loop, std::span(data).first(n), {}, again), s_ok) << n;
        EXPECT_FALSE(again);
    }
    // One byte too many is refused as well: the block's length has to match its contents exactly.
    auto longer = data;
    longer.push_back(0);
    EXPECT_NE(anim::create_compressed_animation_set("x", 30, anim::playback_t::loop, longer, {}, again), s_ok);
    auto huge = data;
    huge[4] = 0xff;  // an animation count the block cannot hold
    EXPECT_NE(anim::create_compressed_animation_set("x", 30, anim::playback_t::loop, huge, {}, again), s_ok);
}

TEST(Animation, CloneSharesSetsAndAnimatesItsOwnOutputs) {
    rig_t rig(slide(anim::playback_t::loop));
    ASSERT_EQ(rig.c->set_track_speed(0, 0.5f), s_ok);
    ASSERT_EQ(rig.c->advance_time(0.5, nullptr), s_ok);
    const math::matrix_t before = rig.bone;

    std::shared_ptr<anim::controller_t> copy;
    ASSERT_EQ(rig.c->clone(4, 4, 2, 8, copy), s_ok);
    // The same set objects, not copies. Speed, position and other playing state must therefore
    // live in each controller's tracks and not in the set, or the two would disturb each other.
    EXPECT_EQ(copy->animation_set(0), rig.c->animation_set(0));
    EXPECT_EQ(copy->track_animation_set(0), rig.c->track_animation_set(0));
    anim::track_desc_t d;
    ASSERT_EQ(copy->track_desc(0, d), s_ok);
    EXPECT_EQ(d.speed, 0.5f);
    EXPECT_DOUBLE_EQ(d.position, 0.25);

    math::matrix_t own = math::matrix_t::identity();
    ASSERT_EQ(copy->register_animation_output("Bone", &own), s_ok);
    // The copy goes on from 0.25 at its copied speed: 0.25 + 1.0 * 0.5 = 0.75 s, where x is 3 *
    // 0.75 = 2.25. The first controller's bone must not change.
    ASSERT_EQ(copy->advance_time(1.0, nullptr), s_ok);  // to 0.75 s
    EXPECT_EQ(rig.bone, before);
    EXPECT_TRUE(near(moved(own), {2.25f, 0, 0}));
    ASSERT_EQ(rig.c->advance_time(0.5, nullptr), s_ok);  // to 0.5 s
    EXPECT_TRUE(near(moved(rig.bone), {1.5f, 0, 0}));
    EXPECT_TRUE(near(moved(own), {2.25f, 0, 0}));

    EXPECT_NE(rig.c->clone(4, 0, 2, 8, copy), s_ok);  // fewer sets than registered
}

TEST(Animation, RegistriesKeepTheirLimits) {
    anim::controller_t c(1, 1, 1, 1);
    math::matrix_t m, n;
    EXPECT_EQ(c.register_animation_output("A", &m), s_ok);
    // Works in a full registry because a known name only changes its target; the new name "B"
    // below would need a second place and is refused.
    EXPECT_EQ(c.register_animation_output("A", &n), s_ok);  // re-pointed, not added
    EXPECT_NE(c.register_animation_output("B", &n), s_ok);
    EXPECT_NE(c.register_animation_output("A", nullptr), s_ok);
    const auto a = hold_at(1, "a"), b = hold_at(2, "b");
    EXPECT_EQ(c.register_animation_set(a), s_ok);
    EXPECT_NE(c.register_animation_set(a), s_ok);
    EXPECT_NE(c.register_animation_set(b), s_ok);
    EXPECT_EQ(c.animation_set_by_name("a"), a);
    // A set that was refused leaves no trace: looking up its name gives null, as does an index
    // past the end further down.
    EXPECT_EQ(c.animation_set_by_name("b"), nullptr);
    EXPECT_EQ(c.unregister_animation_set(a), s_ok);
    EXPECT_EQ(c.animation_set_count(), 0u);
    EXPECT_EQ(c.animation_set(0), nullptr);
    EXPECT_NE(c.set_track_weight(1, 1), s_ok);
}

// A view without ownership: the text must outlive the span.
std::span<const std::uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Templates and document end with this call, so the sets handed back have to hold their own keys.
// A parse failure already fails the test here, which means an error code the callers expect comes
// from load_animation_sets.
platform::hr::result_t load_sets(std::string_view text, std::vector<std::shared_ptr<anim::keyframed_set_t>>& sets,
                                 std::string& error) {
    xf::templates_t templates;
    xf::document_t doc;
    const auto code = xf::load(templates, bytes(text), doc, error);
    EXPECT_EQ(code, s_ok) << error;
    if (code != s_ok) return code;
    return anim::load_animation_sets(doc, sets, error);
}

TEST(Animation, LoadsSetsFromATextXFile) {
    // Covers both ways for an animation to name its frame: a reference to one defined earlier
    // (Arm) and a frame written inside it (Leg). Each key list reads type, key count, then tick,
    // value count and values for each key; the types used are 0 rotation, 1 scale, 2 translation
    // and 4 matrix.
    constexpr std::string_view file = R"(xof 0303txt 0032
AnimTicksPerSecond { 30; }
Frame Root { Frame Arm { } }
AnimationSet walk {
 Animation {
  { Arm }
  AnimationKey { 2; 2; 0; 3; 0.0, 0.0, 0.0;;, 30; 3; 3.0, 0.0, 0.0;;; }
  AnimationKey { 0; 2; 0; 4; 1.0, 0.0, 0.0, 0.0;;, 60; 4; 0.7071068, 0.0, 0.7071068, 0.0;;; }
  AnimationOptions { 1; 0; }
 }
 Animation {
  Frame Leg { }
  AnimationKey { 4; 1; 15; 16; 2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 1.0, 2.0, 3.0, 1.0;;; }
  AnimationKey { 1; 1; 0; 3; 5.0, 5.0, 5.0;;; }
 }
}
AnimationSet idle { }
)";
    std::vector<std::shared_ptr<anim::keyframed_set_t>> sets;
    std::string error;
    ASSERT_EQ(load_sets(file, sets, error), s_ok) << error;
    ASSERT_EQ(sets.size(), 2u);
    const auto& walk = *sets[0];
    EXPECT_EQ(walk.name(), "walk");
    EXPECT_EQ(walk.ticks_per_second(), 30);
    EXPECT_EQ(walk.playback(), anim::playback_t::loop);
    // The latest key of any list sets the period: the rotation key at tick 60 gives 60 / 30 = 2 s,
    // although the translation ends at tick 30.
    EXPECT_DOUBLE_EQ(walk.period(), 2.0);
    ASSERT_EQ(walk.animation_count(), 2u);
    EXPECT_EQ(walk.animation_name(0), "Arm");
    EXPECT_EQ(walk.animation_name(1), "Leg");
    math::vector3_t s, t;
    math::quaternion_t q;
    // Half a second is tick 15: half of the translation's 30 ticks, so x is 1.5, but a quarter of
    // the rotation's 60, so a quarter turn gives pi / 8.
    ASSERT_EQ(walk.srt(0.5, 0, s, q, t), s_ok);
    EXPECT_TRUE(near(t, {1.5f, 0, 0}));
    EXPECT_TRUE(near(math::rotation_quaternion(q), math::rotation_y(pi / 8)));  // w x y z in the file
    ASSERT_EQ(walk.srt(1.0, 1, s, q, t), s_ok);
    // The matrix key gives scale, rotation and translation at tick 15; the
    // scale key at tick 0 is merged in its list.
    EXPECT_TRUE(near(t, {1, 2, 3}));
    // The scale list is 5 at tick 0 and 2 at tick 15. Tick 30 is past both, so the matrix key's 2
    // is held; a result of 5 would mean that it had not been merged.
    EXPECT_TRUE(near(s, {2, 2, 2}));
    // An empty set is kept as a set without animations, not skipped, so the order and count follow
    // the file.
    EXPECT_EQ(sets[1]->animation_count(), 0u);

    // The binary and compressed forms of the same file give the same keys.
    xf::templates_t templates;
    xf::document_t doc;
    ASSERT_EQ(xf::load(templates, bytes(file), doc, error), s_ok) << error;
    const std::string binary = xfile_writer::to_binary(templates, doc, {}, false);
    for (const std::string& form : {binary, xfile_writer::compress(binary), xfile_writer::compress(std::string(file))}) {
        std::vector<std::shared_ptr<anim::keyframed_set_t>> again;
        ASSERT_EQ(load_sets(form, again, error), s_ok) << error;
        ASSERT_EQ(again.size(), sets.size());
        std::vector<std::uint8_t> a, b;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            // Comparing the packed blocks compares all keys of a set at once. Name and tick rate
            // are not part of the block and are checked separately.
            ASSERT_EQ(sets[i]->compress(a), s_ok);
            ASSERT_EQ(again[i]->compress(b), s_ok);
            EXPECT_EQ(a, b) << i;
            EXPECT_EQ(again[i]->name(), sets[i]->name());
            EXPECT_EQ(again[i]->ticks_per_second(), 30);
        }
    }

    // Without an AnimTicksPerSecond object the loader falls back to its default rate.
    ASSERT_EQ(load_sets("xof 0303txt 0032\nAnimationSet a { Animation { Frame F { } AnimationKey { 2; 1; 0; 3; 1.0, 2.0, 3.0;;; } } }\n",
                        sets, error), s_ok);
    // The vector still held the two earlier sets, so a size of 1 shows that loading replaces its
    // contents and does not append.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->ticks_per_second(), anim::default_ticks_per_second);
}

TEST(Animation, BadKeyDataIsRefused) {
    struct case_t {
        const char* key;
        const char* message;
    };
    // In each of the first three the value count does not fit the key type, though the count and
    // the values agree with each other, so the file parses and only the loader can object.
    const case_t cases[] = {
        {"AnimationKey { 2; 1; 0; 2; 1.0, 2.0;;; }", "needs 3 values"},
        {"AnimationKey { 0; 1; 0; 3; 1.0, 2.0, 3.0;;; }", "needs 4 values"},
        {"AnimationKey { 4; 1; 0; 4; 1.0, 2.0, 3.0, 4.0;;; }", "needs 16 values"},
        {"AnimationKey { 3; 1; 0; 3; 1.0, 2.0, 3.0;;; }", "unknown key type 3"},
    };
    for (const auto& c : cases) {
        const std::string file = std::string("xof 0303txt 0032\nAnimationSet bad { Animation { Frame F { } ") + c.key + " } }\n";
        std::vector<std::shared_ptr<anim::keyframed_set_t>> sets;
        std::string error;
        EXPECT_NE(load_sets(file, sets, error), s_ok) << c.key;
        // Matches part of the message, so the wording around it may change, but the reason and the
        // quoted set name must stay in it.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("\"bad\""), std::string::npos) << error;
        // A refused file gives no sets at all, not those read before the error.
        EXPECT_TRUE(sets.empty());
    }
    std::vector<std::shared_ptr<anim::keyframed_set_t>> sets;
    std::string error;
    // The key itself is valid here. The animation is refused because it neither contains nor
    // refers to a frame, which leaves it without a name to match an output.
    EXPECT_NE(load_sets("xof 0303txt 0032\nAnimationSet a { Animation { AnimationKey { 2; 1; 0; 3; 1.0, 2.0, 3.0;;; } } }\n", sets, error), s_ok);
    EXPECT_NE(error.find("names no frame"), std::string::npos) << error;
}

}  // namespace
