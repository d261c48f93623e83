/*
 * Builds lists of animation commands by hand, steps them with fixed time slices and reads back
 * what they leave on layers and sprites. Some tests put their objects into SceneObjects() and move
 * time with UpdateWaitClock, which steps the whole scene; others call RunObjectAnimation on a
 * single layer. The sign of a duration decides the ordering: a positive one holds back the
 * commands after it, a negative one runs alongside them, and zero takes effect at once. The scene
 * list, the system flags and DisplayScale outlive a single test, so they have to be brought back
 * to known values between tests.
 */
#include "adv/animation_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "adv/adv_runtime.h"
#include "app/shell_fixture.h"
#include "app/sound_fixture.h"
#include "graphics/sprite_fixture.h"
#include "olib/random.h"

namespace {

using adv::AnimationCommand;
using adv::CLayer;
using adv::SceneObject;
using adv::SceneObjects;
using K = AnimationCommand::kind_t;

// A leftover object would be stepped by UpdateWaitClock together with the test's own, and a
// leftover skip flag would finish timed commands at once, so both the scene and the flags are
// reset before and after a test.
class RunnerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        adv::ClearSceneObjects(nullptr);
        adv::ResetSystemFlags();
        orvik::LOG::set_thread_log_switch(1);
    }
    void TearDown() override {
        adv::ClearSceneObjects(nullptr);
        adv::ResetSystemFlags();
        ShellTest::TearDown();
    }
    // The scene list holds a raw pointer to the new layer, so a test must not delete it. The
    // returned reference is good until the object is removed or the scene is cleared. The priority
    // lives in the SceneObject, not in the layer, and has to be read back through SceneObjects().
    CLayer& add_layer(std::u16string name = u"L", std::int32_t priority = 0) {
        auto* layer = new CLayer();
        SceneObject o;
        o.name = std::move(name);
        o.priority = priority;
        o.layer = layer;
        SceneObjects().push_back(o);
        return *layer;
    }
    adv::CSprite& add_sprite(std::u16string name = u"S") {
        auto* sprite = new adv::CSprite();
        SceneObject o;
        // The kind has to be set here, while add_layer leaves it at its default; it goes together
        // with filling the sprite pointer instead of the layer one.
        o.kind = SceneObject::sprite_kind;
        o.name = std::move(name);
        o.priority = 110;
        o.sprite = sprite;
        SceneObjects().push_back(o);
        return *sprite;
    }
    // The state is a set of bits, so the active one is masked out rather than compared with the
    // whole value.
    static bool active(const AnimationCommand& c) { return (c.state & AnimationCommand::active) != 0; }
};

TEST_F(RunnerTest, ABarrierHandsItsOvershootToTheCommandsAfterIt) {
    CLayer& layer = add_layer();
    layer.commands.emplace_back(K::position, 100.0f, 0.0f, 1.0, 0);  // barrier
    layer.commands.emplace_back(K::alpha, 0, 1.0);                     // barrier
    adv::UpdateWaitClock(0.375);  // A starts: the first step counts, h is 0
    EXPECT_EQ(layer.position[0], 0.0f);
    adv::UpdateWaitClock(0.375);
    EXPECT_FLOAT_EQ(layer.position[0], 75.0f);
    EXPECT_EQ(layer.commands[1].started, 0);  // never reached early
    EXPECT_EQ(layer.colour >> 24, 0xFFu);
    adv::UpdateWaitClock(0.375);  // A ends at 1.125: B starts with 0.125
    EXPECT_EQ(layer.position[0], 100.0f);
    EXPECT_FALSE(active(layer.commands[0]));
    EXPECT_EQ(layer.commands[1].started, 1);
    // The time past the barrier's end is 0.375 + 0.375 + 0.375 - 1.0 = 0.125. These steps are
    // exact in binary, which is why the comparison can be exact. Without the handover a chain of
    // barriers would fall behind by part of a frame at each link.
    EXPECT_EQ(layer.commands[1].elapsed, 0.125);
    // The first step of a command leaves the start value in place although its time is counted, so
    // the alpha is still full here and drops on the next step, at 0.125 + 0.375 = 0.5.
    EXPECT_EQ(layer.colour >> 24, 0xFFu);
    adv::UpdateWaitClock(0.375);
    EXPECT_EQ(layer.colour >> 24, 127u);  // 255 · (1 - 0.5)
    // This brings the elapsed time to exactly 1.0; reaching the duration is enough to end the
    // command, it need not be passed.
    adv::UpdateWaitClock(0.5);
    EXPECT_TRUE(layer.commands.empty());  // all done: the list empties
}

TEST_F(RunnerTest, NegativeDurationsRunSideBySide) {
    CLayer& layer = add_layer();
    layer.commands.emplace_back(K::position, 100.0f, 0.0f, -1.0, 0);
    layer.commands.emplace_back(K::rotation, 90.0f, 0.0f, -1.0, 0);
    adv::UpdateWaitClock(0.25);
    adv::UpdateWaitClock(0.25);
    EXPECT_FLOAT_EQ(layer.position[0], 50.0f);
    // The command takes degrees and the layer keeps radians: half of 90 degrees is pi / 4. Had the
    // first command acted as a barrier, the rotation would still be 0.
    EXPECT_FLOAT_EQ(layer.rotation, std::numbers::pi_v<float> / 4);
}

// Each kind on a layer, halfway through one second (h = 0.5), or at once
// for the instant ones.
TEST_F(RunnerTest, LayerKindsHalfway) {
    // The before function may be null when the defaults will do. The check also receives the
    // SceneObject because a priority command changes that and not the layer.
    struct case_t {
        const char* what;
        std::function<void(CLayer&)> before;
        AnimationCommand command;
        std::function<void(CLayer&, SceneObject&)> check;
    };
    const case_t cases[] = {
        {"position", [](CLayer& l) { l.position[0] = 10; },
         AnimationCommand(K::position, 110.0f, 50.0f, -1.0, 0),
         [](CLayer& l, SceneObject&) {
             EXPECT_FLOAT_EQ(l.position[0], 60.0f);
             // The vertical target goes to base_y, not to position[1]: halfway from 0 to 50 is 25.
             EXPECT_FLOAT_EQ(l.base_y, 25.0f);
         }},
        {"move by", [](CLayer& l) { l.position = {5, 5, 0}; },
         AnimationCommand(K::move_by, 10.0f, -20.0f, -1.0, 0),
         [](CLayer& l, SceneObject&) {
             EXPECT_FLOAT_EQ(l.position[0], 10.0f);
             // Half of -20 added to the starting 5 gives -5, so the vertical start is taken from
             // position[1] even though the result is written to base_y.
             EXPECT_FLOAT_EQ(l.base_y, -5.0f);
         }},
        {"alpha", nullptr, AnimationCommand(K::alpha, 0, -1.0),
         [](CLayer& l, SceneObject&) { EXPECT_EQ(l.colour, 0x7FFFFFFFu); }},
        {"colour per channel", [](CLayer& l) { l.colour = 0xFF000000u; }, AnimationCommand(K::colour, std::int32_t(0xFF00FF80u), -1.0),
         [](CLayer& l, SceneObject&) { EXPECT_EQ(l.colour, 0xFF007F40u); }},
        {"scale in the stand factor", [](CLayer& l) { l.scale_factor = 2; l.scale = {2, 2}; },
         AnimationCommand(K::scale, 2.0f, 3.0f, -1.0, 0),
         [](CLayer& l, SceneObject&) {
             // The targets are multiplied by the stand factor first: 2 and 3 become 4 and 6, and
             // halfway from the starting 2 that is 3 and 4.
             EXPECT_FLOAT_EQ(l.scale[0], 3.0f);
             EXPECT_FLOAT_EQ(l.scale[1], 4.0f);
         }},
        {"pivot over time leaves the position", nullptr, AnimationCommand(K::pivot, 10.0f, 4.0f, -1.0, 0),
         [](CLayer& l, SceneObject&) {
             EXPECT_FLOAT_EQ(l.pivot[0], 5.0f);
             EXPECT_EQ(l.position[0], 0.0f);
         }},
        {"pivot at once keeps the picture in place", [](CLayer& l) { l.pivot = {2, 2}; },
         AnimationCommand(K::pivot, 10.0f, 4.0f, 0.0, 0),
         [](CLayer& l, SceneObject&) {
             EXPECT_EQ(l.pivot[0], 10.0f);
             // An instant pivot change moves the position by the same amount, 10 - 2 = 8 across
             // and 4 - 2 = 2 down, so the picture does not jump.
             EXPECT_EQ(l.position[0], 8.0f);
             EXPECT_EQ(l.base_y, 2.0f);
         }},
        {"scroll speed", nullptr, AnimationCommand(K::scroll, 2.0f, 0.0f, -1.0, 0),
         [](CLayer& l, SceneObject&) { EXPECT_FLOAT_EQ(l.scroll_x, 1.0f); }},
        {"blend preset", nullptr, AnimationCommand(K::blend, 2.0f, 0.0f, 0.0, 0),
         [](CLayer& l, SceneObject&) {
             EXPECT_EQ(l.source_blend, platform::gpu::blend::srcalpha);
             EXPECT_EQ(l.destination_blend, platform::gpu::blend::one);
         }},
        {"blend above 4 changes nothing", nullptr, AnimationCommand(K::blend, 5.0f, 9.0f, 0.0, 0),
         [](CLayer& l, SceneObject&) {
             EXPECT_EQ(l.source_blend, platform::gpu::blend::srcalpha);
             EXPECT_EQ(l.destination_blend, platform::gpu::blend::invsrcalpha);
             // The second value is 9 here, yet no mosaic block is set; the case below shows that
             // it is taken as the block size when the first value is -1.
             EXPECT_EQ(l.mosaic_block, 0);
         }},
        {"mosaic", nullptr, AnimationCommand(K::blend, -1.0f, 8.0f, 0.0, 0),
         [](CLayer& l, SceneObject&) { EXPECT_EQ(l.mosaic_block, 8); }},
        {"priority", nullptr, AnimationCommand(K::priority, 7, 0.0),
         [](CLayer&, SceneObject& o) { EXPECT_EQ(o.priority, 7); }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // The scene is emptied for each case so that front() in the check below is this case's own
        // object.
        adv::ClearSceneObjects(nullptr);
        CLayer& layer = add_layer();
        if (c.before) c.before(layer);
        layer.commands.push_back(c.command);
        // Two quarter steps rather than one half: the first step only counts its time and shows
        // the start value, the second shows h = 0.5. Instant commands are already done after the
        // first.
        adv::RunObjectAnimation(layer, 0.25);
        adv::RunObjectAnimation(layer, 0.25);
        c.check(layer, SceneObjects().front());
    }
}

TEST_F(RunnerTest, RewindRestartsAfterTheFirstMarkerOrLogsAndRestartsAll) {
    // A rewind with a text restarts what follows the label, whatever the label is called; with an
    // empty text it goes back to the start and logs nothing. With a text but no label it also
    // restarts everything, and logs the error.
    const struct {
        bool marker;
        const char16_t* text;
        bool first_again;
        bool logged;
    } cases[] = {
        {true, u"x", false, false},  // the marker's own text does not matter
        {true, u"", true, false},
        {false, u"x", true, true},
    };
    for (const auto& c : cases) {
        CLayer layer;
        layer.commands.emplace_back(K::alpha, 0, 0.0);
        if (c.marker) {
            layer.commands.emplace_back(K::label, 0, 0.0);
            layer.commands.back().text = u"other";
        }
        layer.commands.emplace_back(K::position, 100.0f, 0.0f, -1.0, 0);
        layer.commands.emplace_back(K::rewind, 0, 0.0);
        layer.commands.back().text = c.text;
        // Counted from the back, because the optional label shifts the position of the timed
        // command from the front.
        layer.commands[layer.commands.size() - 2].started = 1;  // the timed one has run
        layer.commands[layer.commands.size() - 2].elapsed = 0.7;
        layer.colour = 0xFFFFFFFFu;

        EXPECT_EQ(adv::RunObjectAnimation(layer, 0.1), 1);
        EXPECT_EQ(active(layer.commands.front()), c.first_again);
        const AnimationCommand& timed = layer.commands[layer.commands.size() - 2];
        EXPECT_TRUE(active(timed));
        // Zero here means that the rewind ends the pass: the restarted commands wait for the next
        // call. Otherwise the timed command would already be started again, and the instant alpha
        // would have finished instead of being active.
        EXPECT_EQ(timed.started, 0);
        EXPECT_EQ(timed.elapsed, 0.0);
        // The rewind itself stays active, so the list can loop more than once.
        EXPECT_TRUE(active(layer.commands.back()));
        EXPECT_EQ(log_text().find(u"rewind error. is not found label [x]") != std::u16string::npos, c.logged);
    }
}

TEST_F(RunnerTest, RemovalHappensInTheFrameItIsReached) {
    CLayer& held = add_layer(u"held");
    held.commands.emplace_back(K::position, 1.0f, 0.0f, 1.5, 0);
    held.commands.emplace_back(K::remove, 0, 0.0);
    // This layer and the sprite are added one after the other and removed in the same frame, so
    // the walk over the scene must not skip the neighbour of an object it has just removed.
    CLayer& gone = add_layer(u"gone");
    gone.commands.emplace_back(K::remove, 0, 0.0);
    adv::CSprite& sprite = add_sprite();
    sprite.commands.emplace_back(K::remove, 0, 0.0);

    // The barrier of 1.5 s sees 0.6, 1.2 and then 1.8 s, so it ends in the third update. The
    // checks go through SceneObjects(), since the references to removed objects must no longer be
    // used.
    adv::UpdateWaitClock(0.6);
    ASSERT_EQ(SceneObjects().size(), 1u);
    EXPECT_EQ(SceneObjects().front().name, u"held");
    adv::UpdateWaitClock(0.6);
    EXPECT_EQ(SceneObjects().size(), 1u);
    adv::UpdateWaitClock(0.6);  // the barrier ends: the removal is reached
    EXPECT_TRUE(SceneObjects().empty());
}

TEST_F(RunnerTest, SkippingCompletesEveryTimedCommandAtOnce) {
    CLayer& layer = add_layer();
    layer.commands.emplace_back(K::position, 100.0f, 0.0f, 5.0, 0);
    layer.commands.emplace_back(K::alpha, 0, 5.0);
    layer.commands.emplace_back(K::rotation, 180.0f, 0.0f, -5.0, 3);
    // A normal step first, so that skipping meets both a command under way and one, the alpha,
    // still waiting behind the barrier.
    adv::UpdateWaitClock(0.016);
    adv::StoreSystemFlag(adv::system_flag::msg_skip_flag, true);
    adv::UpdateWaitClock(0.016);
    EXPECT_EQ(layer.position[0], 100.0f);
    EXPECT_EQ(layer.colour >> 24, 0u);
    EXPECT_FLOAT_EQ(layer.rotation, std::numbers::pi_v<float>);
    EXPECT_TRUE(layer.commands.empty());
}

TEST_F(RunnerTest, ShakeAroundTheRestingPositionAndBack) {
    // A fixed state of the random engine makes the offsets the same on every run.
    xorshift128_engine() = {1, 2, 3, 4};
    CLayer& layer = add_layer();
    layer.base_x = 50;
    layer.base_y = 60;
    // The command is instant, but it sets up a shake on the layer that goes on in later frames,
    // until another shake command with zero amplitudes stops it.
    layer.commands.emplace_back(K::shake, 2.0f, 0.0f, 0.0, 0);
    adv::UpdateWaitClock(0.001);  // the timer has not reached 1/60 s
    EXPECT_EQ(layer.position[0], 0.0f);
    bool moved = false;
    for (int i = 0; i < 10; ++i) {
        adv::UpdateWaitClock(1.0 / 60.0);
        EXPECT_LT(std::fabs(layer.position[0] - 50.0f), 2.0f);
        EXPECT_EQ(layer.position[1], 60.0f);  // no amplitude on y
        // One random offset could be zero, so it is enough that the layer leaves its resting place
        // in some frame.
        moved = moved || layer.position[0] != 50.0f;
        // The clock must not pile up time beyond one tick of 1/60 s; the small margin allows for
        // rounding.
        EXPECT_LE(layer.shake_clock, 1.0 / 60.0 + 1e-12);
    }
    EXPECT_TRUE(moved);
    layer.commands.emplace_back(K::shake, 0.0f, 0.0f, 0.0, 0);
    adv::UpdateWaitClock(1.0 / 60.0);
    EXPECT_EQ(layer.position[0], 50.0f);
}

TEST_F(RunnerTest, ScrollBringsCoordinatesBackIntoRange) {
    CLayer layer;
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v;
    } quad[4] = {{0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 0, 1}, {1, 1, 0, 1, 0, 1, 1}};
    // The vertices are handed over as raw bytes, so stride and vertex_count must match the
    // structure above. The layer has no commands: scrolling runs from its speeds alone.
    layer.stride = sizeof(vertex_t);
    layer.vertex_count = 4;
    layer.vertex_copy.resize(sizeof quad);
    std::memcpy(layer.vertex_copy.data(), quad, sizeof quad);
    layer.scroll_x = 1.5f;
    layer.scroll_y = -1.25f;
    adv::RunObjectAnimation(layer, 1.0);
    std::memcpy(quad, layer.vertex_copy.data(), sizeof quad);
    // u: 1.5 .. 2.5 less 2; v: -1.25 .. -0.25 less -1.
    EXPECT_FLOAT_EQ(quad[0].u, -0.5f);
    EXPECT_FLOAT_EQ(quad[3].u, 0.5f);
    EXPECT_FLOAT_EQ(quad[0].v, -0.25f);
    EXPECT_FLOAT_EQ(quad[3].v, 0.75f);
    // The step adds 1.5 × 0.2 = 0.3, taking u from -0.5 to -0.2. A shift is made in whole numbers
    // and equally for the four corners, so the quad still spans one texture width.
    adv::RunObjectAnimation(layer, 0.2);  // inside again: u -0.2 .. 0.8 stays
    std::memcpy(quad, layer.vertex_copy.data(), sizeof quad);
    EXPECT_FLOAT_EQ(quad[0].u, -0.2f);
}

// Each case after the first breaks one condition for point filtering. The moving case has an
// instant command that finishes in this very call, and that is enough to make the filter linear
// for it.
TEST_F(RunnerTest, FilterIsPointOnlyForAnUntouchedPixelExactLayer) {
    const struct {
        const char* what;
        std::function<void(CLayer&)> setup;
        std::uint32_t filter;
    } cases[] = {
        {"still", [](CLayer&) {}, platform::gpu::texf::point},
        {"scaled", [](CLayer& l) { l.scale = {1.5f, 1}; }, platform::gpu::texf::linear},
        {"rotated", [](CLayer& l) { l.rotation = 0.1f; }, platform::gpu::texf::linear},
        {"half-pixel pivot", [](CLayer& l) { l.pivot = {0.5f, 0}; }, platform::gpu::texf::linear},
        {"moving", [](CLayer& l) { l.commands.emplace_back(K::position, 3.0f, 0.0f, 0.0, 0); }, platform::gpu::texf::linear},
        {"screen scale", [](CLayer&) { DisplayScale = 1.5; }, platform::gpu::texf::linear},
    };
    for (const auto& c : cases) {
        CLayer layer;
        c.setup(layer);
        adv::RunObjectAnimation(layer, 0.1);
        EXPECT_EQ(layer.filter, c.filter) << c.what;
        // DisplayScale is global and would otherwise carry over into whatever runs next.
        DisplayScale = 1.0;
    }
}

TEST_F(RunnerTest, PagesPlayBeforeTheCommandsAndStopAtTheLast) {
    CLayer layer;
    layer.animations["walk"] = {{0, 0.5, 3, {}}, {0, 0.5, 4, {}}};
    layer.animations["turn"] = {{2, 0.1, 0, {"walk"}}};
    layer.current_animation = "walk";
    // The two pages last 0.5 s each, so a step of 2.0 s stops at 1.0.
    adv::RunObjectAnimation(layer, 2.0);
    EXPECT_EQ(layer.current_animation_time, 1.0);  // no further than its pages
    layer.current_animation = "turn";
    layer.current_animation_time = 0;
    // The jump page is followed at once, though only 0.05 of its 0.1 s has passed, and the target
    // starts at 0 with none of the step carried over.
    adv::RunObjectAnimation(layer, 0.05);
    EXPECT_EQ(layer.current_animation, "walk");
    EXPECT_EQ(layer.current_animation_time, 0.0);
    layer.current_animation = "unknown";
    adv::RunObjectAnimation(layer, 0.05);
    EXPECT_TRUE(layer.animations.count("unknown"));  // made empty
}

TEST_F(RunnerTest, SpriteKinds) {
    DisplayScale = 2.0;
    adv::CSprite& sprite = add_sprite(u"S");
    sprite.commands.emplace_back(K::position, 30.0f, 40.0f, 0.0, 0);
    sprite.commands.emplace_back(K::scale, 1.5f, 0.5f, 0.0, 0);
    sprite.commands.emplace_back(K::blend, 3.0f, 0.0f, 0.0, 0);
    sprite.commands.emplace_back(K::priority, 9, 0.0);
    sprite.commands.emplace_back(K::rotation, 90.0f, 0.0f, 0.0, 0);  // not for sprites
    adv::UpdateWaitClock(0.1);
    EXPECT_EQ(sprite.position.x, 30.0f);
    EXPECT_EQ(sprite.base_y, 40.0f);
    // Sprite scales are multiplied by DisplayScale: 1.5 × 2 = 3 and 0.5 × 2 = 1. The position is
    // left as given.
    EXPECT_EQ(sprite.scale.x, 3.0f);
    EXPECT_EQ(sprite.scale.y, 1.0f);
    EXPECT_EQ(sprite.scale_set, 1.0f);
    EXPECT_EQ(sprite.draw_mode, 3);
    EXPECT_EQ(SceneObjects().front().priority, 9);
    EXPECT_EQ(sprite.rotation, 0.0f);
    EXPECT_EQ(sprite.texture_filter, platform::gpu::texf::linear);  // scaled
    // The pixels are 1:1 when the product is 1, here 0.5 × 2, not when the command's own scale is
    // 1.
    sprite.commands.emplace_back(K::scale, 0.5f, 0.5f, 0.0, 0);
    adv::UpdateWaitClock(0.1);
    EXPECT_EQ(sprite.texture_filter, platform::gpu::texf::point);  // 1:1 again

    // Kind 11 plays the named animation, looping (25) when a is not 0.
    auto made = sprite_fixture::sprite_of(sprite_fixture::file({{"walk", "p1-2"}, {"stop", "p1"}}));
    sprite.data = made->data;
    // The sprite stays in the scene until TearDown, after the local owner has gone, so it needs a
    // reference of its own on the shared data.
    sprite.data->AddRef();
    sprite.commands.emplace_back(K::play, 1, 0.0);
    sprite.commands.back().text = u"walk";
    adv::UpdateWaitClock(0.1);
    EXPECT_EQ(sprite.animation_name, "walk");
    EXPECT_EQ(sprite.flags, 25u);
    sprite.commands.emplace_back(K::play, 0, 0.0);
    sprite.commands.back().text = u"stop";
    adv::UpdateWaitClock(0.1);
    EXPECT_EQ(sprite.animation_name, "stop");
    EXPECT_EQ(sprite.flags & graphics::sprite_flag::loop, 0u);
    DisplayScale = 1.0;
}

TEST_F(RunnerTest, AMoveMarksTheLayer) {
    // Count 2 means that the new command joined the old one. Count 1 does not tell whether it
    // replaced the old one or was dropped. The last case shows that a move alone does not set the
    // marker; the mode matters too.
    const struct {
        std::int32_t kind, mode, marker;
        std::size_t count;
    } cases[] = {{K::position, 2, 1, 2}, {K::move_by, 1, 1, 2}, {K::alpha, 0, 0, 1}, {K::position, 9, 0, 1}};
    for (const auto& c : cases) {
        CLayer layer;
        layer.commands.emplace_back(K::alpha, 0, 0.0);
        adv::AnimationCommandList more{AnimationCommand(c.kind, 0, 0.0)};
        adv::AppendAnimationCommands(layer, more, c.mode);
        EXPECT_EQ(layer.move_marker, c.marker) << c.kind << " " << c.mode;
        EXPECT_EQ(layer.commands.size(), c.count);
        // The given list is emptied in all four cases, so a caller cannot append the same list
        // twice.
        EXPECT_TRUE(more.empty());
    }
}

// Kind 15 plays its file once from the sound table, at the volume the
// command carries (hundredths of a decibel below full).
class RunnerSoundTest : public SoundTest {};

TEST_F(RunnerSoundTest, SoundPlaysOnceAtItsVolume) {
    adv::ClearSceneObjects(nullptr);
    CLayer layer;
    layer.commands.emplace_back(K::sound, 7500, 0.0);
    layer.commands.back().text = u"se";
    adv::RunObjectAnimation(layer, 0.1);  // no sound device: nothing
    open_sound();
    write("sound/se.wav", flat_wav(1, 22050, 4410, 0));
    // The negative duration keeps this command in the list for both calls below, so the second
    // call really meets a command that has already started.
    layer.commands.emplace_back(K::sound, 7500, -1.0);
    layer.commands.back().text = u"se";
    adv::RunObjectAnimation(layer, 0.1);
    adv::RunObjectAnimation(layer, 0.1);  // started already: no second sound
    const auto& sounds = shell::GetDirectSound()->sounds;
    // A single sound also shows that the command run without a device was not kept to play later.
    ASSERT_EQ(sounds.size(), 1u);
    // The command counts up from silence at 0 to full at 10000, while the device counts down from
    // 0: 7500 - 10000 = -2500, or 25 dB below full.
    EXPECT_EQ(sounds.front()->volume, -2500);
}

}  // namespace
