// After-images and slow motion on a bare scene of the test's own: the
// phases of the slow-motion node over the global time scale (its fall, its
// hold, the dip when the hold ends first, its return to 1 also when the
// scene is torn down), the trail's images every 0.075 s of scaled step time
// fading out by themselves, and the makers the battle start-up installs.
#include "battle/presentation/after_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "battle/battle_start.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/snapshot.h"
#include "common/service_fakes.h"
#include "files/log_lines.h"
#include "olib/layer_3d.h"

namespace {

using namespace orvik;
using Battle::accelerator_t;
using Battle::nachbild_t;

// One step lowers the time scale by 10/59, about 0.169, and raises it by (1/59)/0.3, about 0.056.
// The step counts in the slow-motion tests follow from these two numbers.
constexpr double step_59 = 1.0 / 59.0;
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// Live puppets without a battle around them.
struct live_service_t final : puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

// Gives each test its own advancer and render containers, so a node moves only when the test calls
// step().
class AfterImagesTest : public ::testing::Test {
protected:
    // The containers are published before a test makes its first node, because nodes join the
    // published ones.
    void SetUp() override {
        UpdateV2::publish_advancer_container(advancers);
        UpdateV2::publish_render_container(renders);
        puppet::Service.install(std::make_shared<live_service_t>());
    }
    // Draining comes first: it ends slow-motion nodes a test left behind and puts the scale back
    // to 1. The time scale is global to the program, so a leftover value would reach the next
    // test.
    void TearDown() override {
        suiciders->drain();
        UpdateV2::publish_advancer_container(nullptr);
        UpdateV2::publish_render_container(nullptr);
        test_services::uninstall_all_services();
        EXPECT_DOUBLE_EQ(core::current_time_scale(), 1.0) << "no test leaves the time scale changed";
    }

    // An uncounted step still passes the full dt as elapsed and clears only the flags and the
    // input time. A node that looked at elapsed alone would wrongly advance.
    void step(double dt, bool counted = true) {
        inputter::state_t s;
        s.running = s.advancing = counted;
        s.elapsed = dt;
        s.input_elapsed = counted ? dt : 0.0;
        advancers->walk_sorted(s);
    }
    static std::shared_ptr<puppet::puppet_t> puppet() {
        return puppet::make_puppet_from_record('A', shared_wstring_t(std::u16string_view(u"runner")), 1.0f, 1.0f);
    }
    // Only the token's lifetime matters, never its value. Resetting the last owner is the signal,
    // so the nodes must watch it without owning it.
    static std::shared_ptr<std::int32_t> token() { return std::make_shared<std::int32_t>(0); }

    std::shared_ptr<advancer::container_t> advancers = std::make_shared<advancer::container_t>();
    std::shared_ptr<render::container_t> renders = std::make_shared<render::container_t>();
    // Slow-motion nodes and a trail's images live here, but the trail itself does not. In the
    // trail tests its size is therefore the number of visible images.
    std::shared_ptr<suicider::container_t> suiciders = suicider::container_registry_get(0x5EED);

    // The render nodes still alive (the container drops dead entries lazily).
    std::size_t live_renders() {
        std::size_t n = 0;
        renders->visit([&](render::node_t&) { ++n; });
        return n;
    }
};

TEST_F(AfterImagesTest, SlowMotionFallsInThreeStepsHoldsThenClimbsBackAndLeaves) {
    auto start = token(), hold = token();
    int ends = 0;
    std::weak_ptr<accelerator_t> node;
    {
        // The only strong pointer of the maker ends with this block, so from here on the node
        // lives through its container alone.
        auto made = pre_shared::make_shared<accelerator_t>(start, hold, 0.5);
        made->on_end([&] { ++ends; });
        node = made;
    }
    ASSERT_FALSE(node.expired()) << "its suicider container keeps it, not its maker";

    step(step_59);
    step(step_59);
    EXPECT_EQ(node.lock()->phase(), 0) << "waiting for the start token";
    EXPECT_DOUBLE_EQ(core::current_time_scale(), 1.0);

    start.reset();
    step(step_59, false);
    EXPECT_EQ(node.lock()->phase(), 0) << "steps that are not counted change nothing";

    // The step that finds the start token gone is the first of three.
    step(step_59);
    // One step takes 1/5.9 off, leaving about 0.831. The second leaves about 0.661, and the third
    // would reach 0.492 but is cut off at the target 0.5.
    EXPECT_NEAR(core::current_time_scale(), 1.0 - 1.0 / 5.9, 1e-12);
    step(step_59);
    EXPECT_GT(core::current_time_scale(), 0.5);
    step(step_59);
    EXPECT_DOUBLE_EQ(core::current_time_scale(), 0.5) << "it stops at the target, not below";
    EXPECT_EQ(node.lock()->phase(), 2);
    // Thirty steps are about half a second, far longer than the fall took, so the hold has no time
    // limit of its own.
    for (int i = 0; i < 30; ++i) step(step_59);
    EXPECT_DOUBLE_EQ(core::current_time_scale(), 0.5) << "held while the hold token lives";

    // Back to 1 at 1/0.3 per second: 0.15 s, nine steps of 1/59 s.
    hold.reset();
    int climbing = 0;
    // The limit of 100 turns a scale that never returns into a failed check instead of an endless
    // loop. Eight steps reach about 0.952 and the ninth passes 1, where the scale stops.
    while (core::current_time_scale() < 1.0 && climbing < 100) {
        step(step_59);
        ++climbing;
    }
    EXPECT_EQ(climbing, 9);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(node.expired()) << "it left its suicider container in the same step";
    EXPECT_EQ(suiciders->size(), 0u);
}

TEST_F(AfterImagesTest, AHoldThatEndsFirstDipsOnceAndClimbsBack) {
    auto start = token(), hold = token();
    std::weak_ptr<accelerator_t> node = pre_shared::make_shared<accelerator_t>(start, hold, 0.5);
    hold.reset();
    start.reset();
    step(step_59);
    EXPECT_DOUBLE_EQ(core::current_time_scale(), 0.5 + step_59 / 0.3) << "registered, set to the target and raised";
    EXPECT_EQ(node.lock()->phase(), 3);
    // Eight of these steps complete the climb, and the ninth runs with the node already gone.
    for (int i = 0; i < 9; ++i) step(step_59);
    EXPECT_DOUBLE_EQ(core::current_time_scale(), 1.0);
    EXPECT_TRUE(node.expired());
}

TEST_F(AfterImagesTest, TargetsAreClampedAndEveryOneRunsItsPhases) {
    struct case_t {
        // Targets outside 0 to 1 go to the nearer end, and NaN becomes 1, which means no slowing
        // at all.
        double asked, target;
    } cases[] = {{2.0, 1.0}, {-1.0, 0.0}, {nan_d, 1.0}, {1.0, 1.0}, {0.25, 0.25}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.asked);
        auto start = token(), hold = token();
        auto node = pre_shared::make_shared<accelerator_t>(start, hold, c.asked);
        EXPECT_EQ(node->target(), c.target);
        start.reset();
        // Twenty steps are enough for the longest way in both directions: falling from 1 to 0
        // takes six, and climbing back takes eighteen.
        for (int i = 0; i < 20; ++i) step(step_59);
        EXPECT_DOUBLE_EQ(core::current_time_scale(), c.target);
        EXPECT_EQ(node->phase(), 2) << "held until the hold token goes, whatever the target";
        hold.reset();
        for (int i = 0; i < 20; ++i) step(step_59);
        EXPECT_TRUE(node->ended());
        EXPECT_DOUBLE_EQ(core::current_time_scale(), 1.0);
    }
}

// The battle goes while the skill still holds its slow motion: the scale
// must not stay low for the rest of the program.
TEST_F(AfterImagesTest, ATornDownSceneTakesTheSlowMotionBackTo1) {
    struct case_t {
        const char* what;
        bool kept_by_caller;
        bool drain;  // else the scene core releases its advancers
    } cases[] = {
        {"drained, held by its maker", true, true},
        {"drained, held by nobody else", false, true},
        {"released with the scene's advancers", true, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = token(), hold = token();
        int ends = 0;
        std::shared_ptr<accelerator_t> node = pre_shared::make_shared<accelerator_t>(start, hold, 0.5);
        node->on_end([&] { ++ends; });
        std::weak_ptr<accelerator_t> watch = node;
        // Without this pointer the node dies as soon as its container lets go, so its end must
        // also work during destruction.
        if (!c.kept_by_caller) node.reset();
        start.reset();
        // Three steps bring the scale down to 0.5 and two more hold it there, so the scene is torn
        // down in the middle of the hold.
        for (int i = 0; i < 5; ++i) step(step_59);
        ASSERT_DOUBLE_EQ(core::current_time_scale(), 0.5);

        if (c.drain) {
            // The two ways out are separate: draining the suicider container, or releasing the
            // advancers without draining. Each must restore the scale and call the end callback by
            // itself.
            suiciders->drain();
        } else {
            advancers->walk_release();
        }
        EXPECT_DOUBLE_EQ(core::current_time_scale(), 1.0);
        EXPECT_EQ(ends, 1);
        if (c.kept_by_caller) {
            ASSERT_FALSE(watch.expired());
            for (int i = 0; i < 5; ++i) step(step_59);
            EXPECT_DOUBLE_EQ(core::current_time_scale(), 1.0) << "a drained node never lowers it again";
        } else {
            EXPECT_TRUE(watch.expired());
        }
        // Dropping the last pointer and draining again must not repeat the callback, so ends stays
        // at 1.
        node.reset();
        suiciders->drain();
        EXPECT_EQ(ends, 1) << "told once";
    }
    // A caller that asks after the end is told at once.
    int late = 0;
    // Both tokens are temporaries and die with this statement, but no step follows. The drain
    // alone ends the node.
    auto ended = pre_shared::make_shared<accelerator_t>(token(), token(), 0.5);
    suiciders->drain();
    ended->on_end([&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST_F(AfterImagesTest, ATrailAtRate1LeavesAnImageEvery0075SecondsAndEachFadesInASecond) {
    auto runner = puppet();
    ASSERT_NE(puppet::live_of(runner.get()), nullptr);
    auto trail = pre_shared::make_shared<nachbild_t>(runner, 1.0);
    // Steps of 0.025 s: the accumulator reaches 0.075 every third step.
    step(0.025);
    step(0.025);
    EXPECT_EQ(suiciders->size(), 0u);
    step(0.025);
    EXPECT_EQ(suiciders->size(), 1u);
    // The comparison is exact: after making an image the accumulator stands at zero, with no
    // remainder.
    EXPECT_EQ(trail->accumulator(), 0.0);
    EXPECT_EQ(live_renders(), 1u) << "the image's snapshot draws in the render container";

    // These 120 steps are 3 s, well past an image's life, so as many images fade as are made. 1 /
    // 0.075 is about 13.3, hence 13 or 14 at once.
    for (int i = 0; i < 120; ++i) step(0.025);
    const std::size_t visible = suiciders->size();
    EXPECT_GE(visible, 13u) << "one image per 0.075 s, each lasting 1 s";
    EXPECT_LE(visible, 14u);

    // Released: no more images, and the last ones fade out by themselves.
    trail.reset();
    // A full fade takes 40 steps of 0.025 s, and the extra one leaves room for rounding.
    for (int i = 0; i < 41; ++i) step(0.025);
    EXPECT_EQ(suiciders->size(), 0u);
    EXPECT_EQ(live_renders(), 0u) << "their snapshots went with them";
}

TEST_F(AfterImagesTest, TheRateScalesBothTheSpacingAndTheFade) {
    // Steps of 1/64 s at rate 2: 1/32 of scaled time each, exact in binary.
    constexpr double dt = 1.0 / 64.0;
    auto runner = puppet();
    auto trail = pre_shared::make_shared<nachbild_t>(runner, 2.0);
    step(dt);
    step(dt);
    EXPECT_EQ(suiciders->size(), 0u);
    step(dt);
    ASSERT_EQ(suiciders->size(), 1u) << "0.09375 s of scaled time: past 0.075";
    // The trail is released right after its first image, so only that image is counted below.
    trail.reset();
    // The image fades by 1/32 per step, the step it was made in counted.
    for (int i = 0; i < 30; ++i) step(dt);
    EXPECT_EQ(suiciders->size(), 1u);
    // The step that made the image and the thirty after it fade it by 31/32. This one completes
    // 32/32, which is 32 steps of 1/64 s, or half a second.
    step(dt);
    EXPECT_EQ(suiciders->size(), 0u) << "gone after half a second of step time";
}

TEST_F(AfterImagesTest, ATrailWithoutItsPuppetOrWithANaNRateMakesNoImages) {
    auto runner = puppet();
    auto nan_trail = pre_shared::make_shared<nachbild_t>(runner, nan_d);
    // At rate 1 these 200 steps, about 3.4 s, would have left some forty images.
    for (int i = 0; i < 200; ++i) step(step_59);
    EXPECT_EQ(suiciders->size(), 0u);

    auto trail = pre_shared::make_shared<nachbild_t>(runner, 1.0);
    // Four steps give about 0.068 s and the fifth about 0.085 s, so exactly one image exists at
    // this point.
    for (int i = 0; i < 5; ++i) step(step_59);
    ASSERT_EQ(suiciders->size(), 1u);
    // The trail does not keep the puppet alive: this reset destroys it, and the next steps find it
    // gone.
    runner.reset();
    for (int i = 0; i < 5; ++i) step(step_59);
    EXPECT_FALSE(trail->attached()) << "the trail left its container when it found the puppet gone";
    EXPECT_EQ(suiciders->size(), 1u) << "the image made before fades out by itself";
    for (int i = 0; i < 60; ++i) step(step_59);
    EXPECT_EQ(suiciders->size(), 0u);
}

TEST_F(AfterImagesTest, UncountedStepsMakeAndFadeNothing) {
    auto runner = puppet();
    auto trail = pre_shared::make_shared<nachbild_t>(runner, 1.0);
    // Images come at the third, sixth and ninth step, and the tenth leaves 0.025 in the
    // accumulator.
    for (int i = 0; i < 10; ++i) step(0.025);
    ASSERT_EQ(suiciders->size(), 3u);
    // Counted, these 5 s would have faded all three images and made many more.
    for (int i = 0; i < 200; ++i) step(0.025, false);
    EXPECT_EQ(suiciders->size(), 3u);
    EXPECT_NEAR(trail->accumulator(), 0.025, 1e-12);
}

TEST_F(AfterImagesTest, TheBattleStartUpInstallsTheRealMakers) {
    test_services::uninstall_all_services();
    // Uninstalling also removed the puppet service from SetUp, so it is put back before a puppet
    // is made.
    puppet::Service.install(std::make_shared<live_service_t>());
    auto runner = puppet();
    {
        files_test::log_lines_t log;
        // Each missing call is reported once, so earlier reports are forgotten first. Calling
        // make_trail twice below then gives a single line.
        service::forget_reports();
        EXPECT_EQ(Battle::AfterImageMakers->make_trail(runner, 1.0), nullptr);
        EXPECT_EQ(Battle::AfterImageMakers->make_trail(runner, 1.0), nullptr);
        EXPECT_EQ(Battle::AfterImageMakers->make_slow_motion(token(), token(), 0.5), nullptr);
        EXPECT_EQ(log.count("Service not installed: after-images and slow motion, call make_trail."), 1u);
        EXPECT_EQ(log.count("Service not installed: after-images and slow motion, call make_slow_motion."), 1u);
    }

    Battle::InstallBattleSystem();
    ASSERT_TRUE(Battle::AfterImageMakers.installed());
    // The caller has to keep the trail, since releasing it ends the images. The slow motion below
    // needs no owner and is watched through a weak pointer.
    std::shared_ptr<nachbild_t> trail = Battle::AfterImageMakers->make_trail(runner, 1.0);
    ASSERT_NE(trail, nullptr);
    EXPECT_TRUE(trail->attached());
    auto start = token(), hold = token();
    std::weak_ptr<accelerator_t> slow = Battle::AfterImageMakers->make_slow_motion(start, hold, 0.5);
    EXPECT_FALSE(slow.expired()) << "kept by the scene until the time scale is back";
    start.reset();
    hold.reset();
    // Twelve steps are more than the nine the climb needs, and enough for the trail to leave
    // images that are still fading.
    for (int i = 0; i < 12; ++i) step(step_59);
    EXPECT_GT(suiciders->size(), 0u) << "the trail's images";
    EXPECT_TRUE(slow.expired());
}

}  // namespace
