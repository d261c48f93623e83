// The fader commands on a stepped clock of the test's own: the parameters,
// the eased fades on counted steps, the camera components written to the
// 3D layer's camera block as targets (copy on write, follow factor 1),
// the returns to the fader's base, the largest value winning across
// motions, the lifetimes of the faders (a fade to black outlives its
// motion, other faders go with the shared state), the darkened puppets of
// a hand-made roster, and the black overlay drawn on the real device in
// render pass 2 only with every state set back.
#include "battle/presentation/fader_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/puppet_control.h"
#include "common/service_fakes.h"
#include "files/binvalue.h"
#include "files/binvalue_json.h"
#include "olib/device_fixture.h"
#include "olib/graphic_state.h"
#include "olib/layer_3d.h"
#include "olib/runner.h"
#include "olib/update_v2.h"
#include "platform/gpu_observer.h"

namespace {

using namespace orvik;
namespace Motion = orvik::Battle::Motion;
namespace gpu = platform::gpu;

// Game time of one step: a fade of 0.1 seconds takes 10 steps, one of a second takes 100. The
// value has no exact binary form, so a sum of steps can end just short of a round number.
constexpr double step_seconds = 0.01;

struct live_service_t final : puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

// A roster made by hand: nothing fills the motion's own yet.
class roster_t final : public Motion::roster_i {
public:
    // Returns the list by value with weak pointers, so a test can enter a unit whose puppet is
    // already gone.
    std::vector<std::pair<gameid::UNIT_ID, std::weak_ptr<puppet::puppet_t>>> units() const override { return list; }
    std::vector<std::pair<gameid::UNIT_ID, std::weak_ptr<puppet::puppet_t>>> list;
};

// What the four commands read.
struct fields_t {
    // Filled by position in fields_as and in the rows of the parameter test, so the order of the
    // members must stay in step with both.
    std::int32_t type = 0;
    double duration = 0, value = 0;
    std::int32_t easing = 0, extra = 0;
    bool operator==(const fields_t&) const = default;
};

// The dynamic cast is the type check: a command of another kind gives false and leaves out
// untouched, which lets fields_of try one kind after the other.
template <typename Command>
bool fields_as(const Motion::command_t& command, fields_t& out) {
    const auto* c = dynamic_cast<const Command*>(&command);
    if (!c) return false;
    out = {c->type_id, c->duration, c->value, c->easing, c->extra};
    return true;
}

fields_t fields_of(const Motion::command_t& command) {
    fields_t out;
    if (fields_as<Motion::fade_t>(command, out) || fields_as<Motion::aty_t>(command, out) ||
        fields_as<Motion::angle_t>(command, out) || fields_as<Motion::distance_t>(command, out))
        return out;
    // No command type in the test's rows is -1, so a command of an unexpected kind fails the
    // comparison instead of passing as one full of zeros.
    return {-1};
}

// One play: a motion and its shared state.
struct play_t {
    // The two are separate because tests drop them separately: the fader slots live in the shared
    // state, not in the motion. Assigning {} to a play releases both and, through the default
    // initializer, leaves a new empty shared state behind.
    std::shared_ptr<Motion::motion_t> motion;
    std::shared_ptr<Motion::shared_t> shared = std::make_shared<Motion::shared_t>();
};

// The clock, the containers and the commands of every test.
class FaderFixture {
protected:
    // Both containers are published before a command runs, since a fader made without an advancer
    // container is never attached and never steps. The maker table is emptied first, so that read
    // finds its commands through the makers installed here.
    void set_up() {
        UpdateV2::publish_advancer_container(advancers);
        UpdateV2::publish_render_container(renders);
        puppet::Service.install(std::make_shared<live_service_t>());
        Motion::reset_motion_makers();
        Motion::install_fader_makers();
    }
    // Published containers, makers and services are global, so they are taken back after each
    // test; otherwise the next one would start with this one's.
    void tear_down() {
        UpdateV2::publish_advancer_container(nullptr);
        UpdateV2::publish_render_container(nullptr);
        Motion::reset_motion_makers();
        test_services::uninstall_all_services();
    }

    // One command read through the maker table, from its array in a script.
    static std::shared_ptr<Motion::command_t> read(const std::string& array) {
        // The extra brackets make the single command a list of commands, the shape
        // read_motion_body takes. The JSON text goes through the binary form, so the commands are
        // read from the same kind of value as a document's.
        const std::vector<std::uint8_t> bytes = binvalue::json_to_document(nlohmann::json::parse("[" + array + "]"));
        const std::uint8_t* pos = bytes.data();
        const binvalue::value_t root = binvalue::parse(pos, bytes.data() + bytes.size());
        Motion::motion_entry_t entry;
        if (const binvalue::array_t* body = root.array()) Motion::read_motion_body(*body, entry);
        // A body that yielded no command gives null, which the callers turn into a failed
        // assertion that names the array.
        if (entry.commands.empty() || entry.commands.begin()->second.empty()) return nullptr;
        return entry.commands.begin()->second.front();
    }

    static play_t new_play(gameid::UNIT_ID user_key = 1) {
        // The user's unit key matters only where a roster is set: the user's own puppet is left
        // out of the darkening.
        auto user = std::make_shared<Motion::user_t>();
        user->unit_key = user_key;
        return {Motion::make_motion(0x20000001, nullptr, user, {2, 4})};
    }

    // Runs the command's node (a one-shot: it acts when started).
    static void run(play_t& play, const std::string& array) {
        // Reads the array, makes the node and starts it. The node has expired by the time start
        // returns, so the fade itself is carried on by the fader left in the shared state and
        // moved by step. A failed ASSERT leaves this function only; the calling test goes on.
        const std::shared_ptr<Motion::command_t> command = read(array);
        ASSERT_NE(command, nullptr) << array;
        const std::shared_ptr<Runner::node_t> node = command->make_node(play.motion, play.shared);
        ASSERT_NE(node, nullptr) << array;
        node->start();
        EXPECT_TRUE(node->is_expired()) << array;
    }

    // With counted false the elapsed time still passes, but the running and advancing flags are
    // off and input_elapsed is 0. A fader that followed elapsed alone would therefore move when it
    // must stand still.
    void step(int count = 1, bool counted = true) {
        for (int i = 0; i < count; ++i) {
            inputter::state_t s;
            s.running = s.advancing = counted;
            s.elapsed = step_seconds;
            s.input_elapsed = counted ? step_seconds : 0.0;
            advancers->walk_sorted(s);
        }
    }
    // At least the seconds of game time (the steps' sum may fall short by a
    // rounding), so a fade of that length has ended.
    void run_for(double seconds) { step(static_cast<int>(std::lround(seconds / step_seconds)) + 1); }

    // The slots are untyped, so the cast is unchecked: name the fader kind that belongs to the
    // slot. An empty slot gives null.
    template <typename Fader>
    static Fader* fader(const std::shared_ptr<void>& slot) {
        return static_cast<Fader*>(slot.get());
    }

    std::shared_ptr<advancer::container_t> advancers = std::make_shared<advancer::container_t>();
    std::shared_ptr<render::container_t> renders = std::make_shared<render::container_t>();
};

// --- commands and camera -------------------------------------------------------

class FaderCommandsTest : public ::testing::Test, public FaderFixture {
protected:
    // The layer is made after the containers are published. The six camera values all differ, so a
    // component written to the wrong place shows, and the follow factors start at 5 so that a
    // written 1 can be told from one left alone.
    void SetUp() override {
        set_up();
        layer = pre_shared::make_shared<core::has_3d_t::implement_t>(0);
        block().current.camera = {1.0f, 2.0f, 3.0f, 0.5f, 0.6f, 70.0f};
        for (float& rate : block().current.camera_rates) rate = 5.0f;
    }
    void TearDown() override {
        // The layer goes first, while the containers are still published, in the reverse order of
        // SetUp.
        layer.reset();
        tear_down();
    }

    // Fetch the target through target() after each command rather than keeping the reference: a
    // write replaces the camera behind target_camera with a copy, and an older reference would
    // show the old values or dangle.
    core::environment_block_t& block() { return layer->environment().block(); }
    const graphic::raw_camera_t& target() { return *block().target_camera; }

    std::shared_ptr<core::has_3d_t::implement_t> layer;
};

// The rows cover lenient reading. Missing parameters count as 0; one of the wrong type counts as 0
// without shifting those after it, so "soon" gives duration 0 and the value is still -2; whole
// numbers serve as seconds and values; and in the last row the sixth number is not read.
TEST_F(FaderCommandsTest, TheFourCommandsReadTheirParametersAndRefuseAMissingMotionOrSharedState) {
    const struct {
        const char* array;
        fields_t fields;
    } rows[] = {
        {"[18, 0.5, 0.25, 7, 9]", {18, 0.5, 0.25, 7, 9}},
        {"[20]", {20, 0, 0, 0, 0}},
        {"[21, \"soon\", -2.0, 3]", {21, 0, -2.0, 3, 0}},
        {"[22, 1, 40, \"x\", 5, 6]", {22, 1, 40, 0, 5}},
    };
    play_t play = new_play();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.array);
        const auto command = read(row.array);
        ASSERT_NE(command, nullptr);
        EXPECT_FALSE(Motion::command_on_stand_in(row.fields.type));
        EXPECT_EQ(fields_of(*command), row.fields);
        // ADD_FAILURE records a failure in case make_node returns normally. The text of the
        // exception is compared too, because it tells which of the two missing arguments was
        // refused.
        try {
            command->make_node(nullptr, play.shared);
            ADD_FAILURE() << "no exception without a motion";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "no motion");
        }
        try {
            command->make_node(play.motion, nullptr);
            ADD_FAILURE() << "no exception without a shared state";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "no shared");
        }
    }
}

// The fraction is how much of the way is done at half time. Easing 0 gives 70 + 0.5 × 30 = 85 and
// easing 7 gives 70 + 0.125 × 30 = 73.75, while 40 and -1 behave like 0.
TEST_F(FaderCommandsTest, ADistanceFadeEasesOnCountedStepsIntoTheCameraBlockAsATarget) {
    // Half-way through a one-second fade from 70 toward 100.
    const struct {
        std::int32_t easing;
        double fraction;
    } rows[] = {{0, 0.5}, {7, 0.125}, {40, 0.5}, {-1, 0.5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.easing);
        // The fader takes its start from the shown camera, not from the target, which the row
        // before left at 100.
        block().current.camera.distance = 70.0f;
        // The pointer keeps the old camera alive and kept holds its values, so the comparison
        // after the command shows whether the write went into a new camera or into the one others
        // may still share.
        const std::shared_ptr<graphic::raw_camera_t> before = block().target_camera;
        const graphic::raw_camera_t kept = *before;
        play_t play = new_play();
        run(play, "[22, 1.0, 100, " + std::to_string(row.easing) + "]");
        EXPECT_EQ(*before, kept) << "the block is copied before it is written";
        EXPECT_EQ(target().distance, 70.0f) << "the new fader writes its start at once";
        EXPECT_EQ(block().current.camera_rates[5], 1.0f);
        EXPECT_EQ(block().current.camera_rates[4], 5.0f) << "only the distance's follow factor";

        step(10, false);
        EXPECT_EQ(target().distance, 70.0f) << "steps that advance no game time move nothing";
        // The ten uncounted steps before add nothing, so 50 steps are exactly half of the second.
        step(50);
        EXPECT_NEAR(target().distance, 70.0 + row.fraction * 30.0, 1e-3);
        // The remaining half second takes 51 steps, one more than needed. The end value is
        // compared exactly, so the fade must land on its goal and not merely come near it.
        run_for(0.5);
        EXPECT_EQ(target().distance, 100.0f);
        EXPECT_FALSE(fader<Motion::camera_distancer_t>(play.shared->distancer)->fading());
    }
    EXPECT_EQ(*graphic::zero_camera(), graphic::raw_camera_t{}) << "the shared zero camera is never written";
}

TEST_F(FaderCommandsTest, CameraCommandsReturnToTheValueTheMotionStartedFrom) {
    play_t play = new_play();
    // Look-at height: relative to where it was when the fader was made,
    // the other two components and their follow factors taken along.
    run(play, "[20, 0.1, 2.5]");
    run_for(0.1);
    // The shown height of 2 plus the command's 2.5. The later commands add to the same 2: -1 gives
    // 1, where adding to the last target would give 3.5, and -3 gives -1, which is raised to 0.
    EXPECT_EQ(target().y, 4.5f);
    EXPECT_EQ(target().x, 0.0f) << "the block's own look-at x is kept, not the shown one";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(block().current.camera_rates[i], 1.0f) << i;
    run(play, "[20, 0.1, -1]");
    run_for(0.1);
    EXPECT_EQ(target().y, 1.0f) << "from the base, not from the last target";
    run(play, "[20, 0.1, -3]");
    run_for(0.1);
    EXPECT_EQ(target().y, 0.0f) << "a combined value below 0 counts as 0";

    // Angle: the block's pitch; −π/2 or less returns to the base.
    const struct {
        const char* array;
        float angle;
    } angles[] = {
        {"[21, 0.1, 0.9]", 0.9f},
        {"[21, 0.1, -2.0]", 0.6f},
        {"[21, 0.1, 1.2]", 1.2f},
        {"[21, 0.1, -1.5707963705062866]", 0.6f},
    };
    // All rows run on the fader the first one made, so each return to 0.6 starts from another
    // angle and shows that the base was kept. The long number in the last row is π/2 in single
    // precision, negated; as a double it lies just below -π/2 and so still counts as a return.
    for (const auto& row : angles) {
        SCOPED_TRACE(row.array);
        run(play, row.array);
        run_for(0.1);
        EXPECT_FLOAT_EQ(target().pitch, row.angle);
    }
    EXPECT_EQ(target().yaw, 0.0f) << "the camera's axis is left alone";

    // Distance: exactly 0 returns.
    run(play, "[22, 0.1, 120]");
    run_for(0.1);
    EXPECT_EQ(target().distance, 120.0f);
    // The shown distance is moved to 120 before the return. A fader that read its base anew here
    // would stay at 120; arriving at 70 proves that the base was stored when the fader was made.
    block().current.camera.distance = 120.0f;
    run(play, "[22, 0.1, 0]");
    run_for(0.1);
    EXPECT_EQ(target().distance, 70.0f) << "the distance the motion started from";
}

// Making a fader and starting a fade are separate effects: with duration 0 the slots are filled
// and the camera gets its start values, distance 70 and height 2, but the goals 100 and 5 are not
// taken up.
TEST_F(FaderCommandsTest, ADurationOfZeroMakesTheFaderButMovesNothing) {
    play_t play = new_play();
    run(play, "[22, 0, 100]");
    run(play, "[20, 0, 3]");
    run(play, "[18, 0, 0.0]");
    ASSERT_NE(play.shared->distancer, nullptr);
    ASSERT_NE(play.shared->atyer, nullptr);
    ASSERT_NE(play.shared->screen_fader, nullptr);
    run_for(0.2);
    EXPECT_EQ(target().distance, 70.0f);
    EXPECT_EQ(target().y, 2.0f);
    // The screen fader counts darkness, not brightness: 0 is a fully bright screen. The command
    // asked for black, which would be 1.
    EXPECT_EQ(fader<Motion::screen_fader_t>(play.shared->screen_fader)->current, 0.0);
    EXPECT_EQ(Motion::screen_fader_t::live_shared()->combined(), 0.0);

    // A running fade stops where it is.
    run(play, "[22, 1.0, 100]");
    step(50);
    run(play, "[22, 0, 40]");
    run_for(0.5);
    // Half of the way from 70 to 100 is 85. The second command neither jumps to 40 nor lets the
    // old fade run on, which the steps after it would have brought to 100.
    EXPECT_NEAR(target().distance, 85.0, 1e-3);
}

TEST_F(FaderCommandsTest, TheLargestValueOfAllPlayingMotionsWinsAndTheCameraKeepsTheLast) {
    play_t first = new_play();
    play_t second = new_play();
    run(first, "[22, 0.1, 80]");
    run(second, "[22, 0.1, 120]");
    EXPECT_EQ(fader<Motion::camera_distancer_t>(first.shared->distancer)->shared,
              fader<Motion::camera_distancer_t>(second.shared->distancer)->shared)
        << "one combiner for the kind";
    run_for(0.1);
    EXPECT_EQ(target().distance, 120.0f);
    // The second fader goes down to 60, but the first still holds 80, and the larger of the two is
    // written to the camera.
    run(second, "[22, 0.1, 60]");
    run_for(0.1);
    EXPECT_EQ(target().distance, 80.0f) << "a smaller value does not lower the other motion's";
    // The first fader goes with its shared state and its 80 no longer counts, so the second one's
    // 65 becomes the largest and the camera can go below 80.
    first.shared.reset();
    first.motion.reset();
    run(second, "[22, 0.1, 65]");
    run_for(0.1);
    EXPECT_EQ(target().distance, 65.0f);
    // Only the shared state is dropped and the motion is kept, which shows that the shared state
    // is what owns the fader.
    second.shared.reset();
    run_for(0.1);
    EXPECT_EQ(target().distance, 65.0f) << "with no fader left the camera keeps the last value";
    EXPECT_TRUE(Motion::camera_distancer_t::live_shared()->members.empty()) << "a fresh combiner";
}

TEST(FaderCommandsWithoutLayer, CameraFadersStartFromTheDefaultsAndWriteNothing) {
    // The local struct derives from the fixture to reach its protected members without a test
    // class, whose SetUp would make a layer.
    struct fixture_t : FaderFixture {
        void body() {
            set_up();
            ASSERT_EQ(core::current_environment(), nullptr);
            play_t play = new_play();
            run(play, "[20, 0.1, 2]");
            run(play, "[21, 0.1, 1]");
            run(play, "[22, 0.1, 90]");
            run_for(0.2);
            // With no camera to read, the bases are fixed defaults: height 0, angle π/4, distance
            // 50. The fade still runs, so the distancer's current value arrives at 90 although
            // there is no block to write it to.
            EXPECT_EQ(fader<Motion::camera_atyer_t>(play.shared->atyer)->base, 0.0);
            EXPECT_EQ(fader<Motion::camera_angler_t>(play.shared->angler)->base, std::numbers::pi / 4);
            EXPECT_EQ(fader<Motion::camera_distancer_t>(play.shared->distancer)->base, 50.0);
            EXPECT_EQ(fader<Motion::camera_distancer_t>(play.shared->distancer)->current, 90.0);
            tear_down();
        }
    } fixture;
    fixture.body();
}

// --- the screen fader ------------------------------------------------------------

class ScreenFaderTest : public ::testing::Test, public FaderFixture {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    // Walks the render passes 0 to 9 as the 3D layer does.
    void draw_passes() {
        // Walks all ten passes in order, so whatever picks its pass by number gets its turn.
        for (std::int32_t pass = 0; pass < 10; ++pass) {
            render::render_state_t state;
            state.pass = pass;
            current_pass = pass;
            renders->walk_sorted(state);
        }
    }

    static std::shared_ptr<puppet::puppet_t> make_puppet() {
        return puppet::make_puppet_from_record('A', shared_wstring_t(std::u16string_view(u"onlooker")), 1.0f, 1.0f);
    }

    std::int32_t current_pass = -1;
};

TEST_F(ScreenFaderTest, AFadeToFullBrightnessWithoutAScreenFaderDoesNothing) {
    play_t play = new_play();
    // Brightness 1 or more leaves nothing to darken, so with an empty slot no fader is made. Once
    // the 0.5 below has filled the slot, the same command is a real fade, from darkness 0.5 back
    // to 0.
    run(play, "[18, 0.2, 1.0]");
    run(play, "[18, 0.2, 1.5]");
    EXPECT_EQ(play.shared->screen_fader, nullptr);

    run(play, "[18, 0.2, 0.5]");
    run_for(0.2);
    ASSERT_NE(play.shared->screen_fader, nullptr);
    EXPECT_EQ(Motion::screen_fader_t::live_shared()->combined(), 0.5);
    run(play, "[18, 0.2, 1.0]");
    run_for(0.2);
    EXPECT_EQ(Motion::screen_fader_t::live_shared()->combined(), 0.0) << "the same command now fades back";
}

TEST_F(ScreenFaderTest, AFadeToBlackOutlivesItsMotionAndOtherFadesGoWithTheSharedState) {
    // The rows close in on the limit from both sides: brightness 0.001 still counts as black and
    // outlives its motion, 0.002 does not.
    const struct {
        const char* array;
        bool outlives;
    } rows[] = {
        {"[18, 0.2, 0.0]", true},
        {"[18, 0.2, 0.001]", true},
        {"[18, 0.2, 0.5]", false},
        {"[18, 0.2, 0.002]", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.array);
        play_t play = new_play();
        run(play, row.array);
        // 11 of the 20 steps of a 0.2 second fade, so it is still under way when the play is
        // dropped. The 11 steps after that take it past its end.
        run_for(0.1);
        // Held weakly, since a shared pointer here would itself keep the fader alive and hide when
        // it is let go.
        const std::weak_ptr<void> weak = play.shared->screen_fader;
        play = {};
        EXPECT_EQ(weak.expired(), !row.outlives);
        run_for(0.1);
        EXPECT_TRUE(weak.expired()) << "every fade lets go when it ends";
        EXPECT_EQ(Motion::screen_fader_t::live_shared()->combined(), 0.0) << "never left dark";
    }
}

TEST_F(ScreenFaderTest, AFadeToBlackThatCanNeverEndHoldsNothing) {
    // The scene that walked it goes: the hold is let go.
    play_t play = new_play();
    run(play, "[18, 1.0, 0.0]");
    std::weak_ptr<void> weak = play.shared->screen_fader;
    play = {};
    // No step has been made, so the whole second is still ahead and the running fade alone keeps
    // the fader alive. It could then only end by stepping, which is why walk_release must drop the
    // hold.
    ASSERT_FALSE(weak.expired());
    advancers->walk_release();
    EXPECT_TRUE(weak.expired());

    // Without an advancer container it would never step: no hold at all.
    UpdateV2::publish_advancer_container(nullptr);
    play = new_play();
    run(play, "[18, 1.0, 0.0]");
    weak = play.shared->screen_fader;
    // The fader is still made and put in its slot, but with nothing to step it, it takes no hold
    // on itself; the shared state is then its only owner.
    EXPECT_FALSE(fader<Motion::screen_fader_t>(play.shared->screen_fader)->attached());
    play = {};
    EXPECT_TRUE(weak.expired());
}

TEST_F(ScreenFaderTest, TheRosterIsDarkenedButTheUserSparedUnitsAndSufferers) {
    auto roster = std::make_shared<roster_t>();
    std::map<gameid::UNIT_ID, std::shared_ptr<puppet::puppet_t>> puppets;
    for (gameid::UNIT_ID key : {1, 2, 3, 4, 5}) {
        puppets[key] = make_puppet();
        roster->list.emplace_back(key, puppets[key]);
    }
    // A unit whose puppet is gone: it has to be passed over, not returned as a null entry.
    roster->list.emplace_back(6, std::weak_ptr<puppet::puppet_t>());
    play_t play = new_play(1);
    play.motion->roster = roster;
    play.motion->spared_units.insert(2);
    auto sufferer = Motion::make_sufferer();
    sufferer->unit_key = 3;
    play.motion->add_sufferer(sufferer);

    // Of the keys 1 to 5 the user 1, the spared 2 and the sufferer 3 fall out; 4 and 5 remain, in
    // the order of the roster.
    const std::vector<std::shared_ptr<puppet::puppet_t>> darkened = Motion::darkened_puppets(*play.motion);
    ASSERT_EQ(darkened.size(), 2u);
    EXPECT_EQ(darkened[0], puppets[4]);
    EXPECT_EQ(darkened[1], puppets[5]);

    run(play, "[18, 0.1, 0.25]");
    run_for(0.1);
    // This pointer keeps the combiner alive to the end of the test, so its list can still be
    // looked at after the last fader has gone.
    const std::shared_ptr<Motion::screen_fader_shared_t> overlay = Motion::screen_fader_t::live_shared();
    ASSERT_EQ(overlay->darkened.size(), 2u);
    draw_passes();  // without a device: the values only
    for (gameid::UNIT_ID key : {4, 5}) {
        SCOPED_TRACE(key);
        const auto entry = overlay->darkened.find(puppets[key].get());
        ASSERT_NE(entry, overlay->darkened.end());
        ASSERT_NE(entry->second.brightness, nullptr);
        EXPECT_FLOAT_EQ(*entry->second.brightness, 0.25f);
    }
    // A second motion darkens the same puppet more; its own fader list.
    play_t other = new_play(9);
    other.motion->roster = roster;
    // Unit 9 is not in the roster and this motion spares nobody, so it darkens puppets 1 to 5.
    // Puppet 4 is then wanted at 0.25 and at 0, and the darker one wins.
    run(other, "[18, 0.1, 0.0]");
    run_for(0.1);
    draw_passes();
    EXPECT_EQ(overlay->darkened.at(puppets[4].get()).faders.size(), 2u);
    EXPECT_FLOAT_EQ(*overlay->darkened.at(puppets[4].get()).brightness, 0.0f);
    EXPECT_EQ(overlay->darkened.count(puppets[1].get()), 1u) << "the other motion's user is darkened by this one";

    // The faders go: the entries and their brightness factors with them.
    const std::weak_ptr<float> factor = overlay->darkened.at(puppets[4].get()).brightness;
    // The second fade has reached black and has let go of its hold, so dropping its play removes
    // the fader at once. The first motion returns to full brightness before it is dropped.
    other = {};
    run(play, "[18, 0.1, 1.0]");
    run_for(0.1);
    play = {};
    draw_passes();
    EXPECT_TRUE(overlay->darkened.empty());
    EXPECT_TRUE(factor.expired()) << "the puppet falls back to its other factors";
}

// --- the overlay on the device -----------------------------------------------------

class ScreenOverlayTest : public olib_test::device_test_t, public FaderFixture {
protected:
    // What the device held at a draw.
    struct draw_t {
        std::int32_t pass = -1;
        std::uint32_t type = 0, count = 0;
        std::map<std::uint32_t, std::uint32_t> states;
        std::uint32_t fvf = 0;
        bool textured = true;
    };

    void SetUp() override {
        olib_test::device_test_t::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so it is asked for here
        // before anything is built on the device.
        if (HasFatalFailure()) return;
        set_up();
        // The states are read inside the observer, at the moment of the draw, because the overlay
        // puts them back afterwards. The lambda holds this, so TearDown has to remove the observer
        // before the fixture goes.
        gpu::set_draw_observer([this](gpu::device_t& d, std::uint32_t type, std::uint32_t count) {
            draw_t draw;
            draw.pass = current_pass, draw.type = type, draw.count = count;
            for (std::uint32_t state : watched) (void)d.get_render_state(state, draw.states[state]);
            (void)d.get_fvf(draw.fvf);
            std::shared_ptr<gpu::texture_t> texture;
            (void)d.get_texture(0, texture);
            draw.textured = texture != nullptr;
            draws.push_back(std::move(draw));
        });
    }
    void TearDown() override {
        gpu::set_draw_observer({});
        tear_down();
        olib_test::device_test_t::TearDown();
    }

    void draw_passes() {
        for (std::int32_t pass = 0; pass < 10; ++pass) {
            render::render_state_t state;
            state.pass = pass;
            // Set before the walk, as the observer stamps each draw with it.
            current_pass = pass;
            renders->walk_sorted(state);
        }
        device->flush();
    }

    // The test sets the same states to other values beforehand, so every state recorded here is
    // also checked for its return.
    static constexpr std::uint32_t watched[] = {
        gpu::rs::fogenable, gpu::rs::lighting, gpu::rs::cullmode,         gpu::rs::zenable,
        gpu::rs::srcblend,  gpu::rs::destblend, gpu::rs::blendop,         gpu::rs::alphablendenable,
    };

    std::int32_t current_pass = -1;
    std::vector<draw_t> draws;
};

TEST_F(ScreenOverlayTest, FadersAt04And07DrawTheBlackQuadAtAlpha178InPassTwoOnlyAndSetEveryStateBack) {
    // States unlike the overlay's own, to see each come back.
    const std::map<std::uint32_t, std::uint32_t> known = {
        {gpu::rs::fogenable, 1},           {gpu::rs::lighting, 1},
        {gpu::rs::cullmode, gpu::cull::cw}, {gpu::rs::zenable, 1},
        {gpu::rs::srcblend, gpu::blend::one}, {gpu::rs::destblend, gpu::blend::zero},
        {gpu::rs::blendop, gpu::blendop::max}, {gpu::rs::alphablendenable, 0},
    };
    for (const auto& [state, value] : known) device->set_render_state(state, value);
    device->set_fvf(gpu::fvf::xyz);
    // A white target makes the darkening measurable: what is left of the white after the blend
    // gives the overlay's alpha.
    device->clear(0, nullptr, gpu::clear::target, 0xFFFFFFFFu, 1.0f, 0);

    play_t lighter = new_play();
    play_t darker = new_play();
    run(lighter, "[18, 0.1, 0.6]");
    run(darker, "[18, 0.2, 0.3]");
    run_for(0.2);
    draw_passes();

    ASSERT_EQ(draws.size(), 1u) << "one quad, in one pass";
    const draw_t& draw = draws[0];
    EXPECT_EQ(draw.pass, 2);
    EXPECT_EQ(draw.type, gpu::pt::trianglefan);
    EXPECT_EQ(draw.count, 2u);
    // Vertices of this format are already in screen coordinates, so the quad's corners can be
    // compared with the width and height of the target in pixels.
    EXPECT_EQ(draw.fvf, gpu::fvf::xyzrhw | gpu::fvf::diffuse);
    EXPECT_FALSE(draw.textured);
    EXPECT_EQ(draw.states.at(gpu::rs::fogenable), 0u);
    EXPECT_EQ(draw.states.at(gpu::rs::lighting), 0u);
    EXPECT_EQ(draw.states.at(gpu::rs::cullmode), gpu::cull::none);
    EXPECT_EQ(draw.states.at(gpu::rs::zenable), 0u);
    EXPECT_EQ(draw.states.at(gpu::rs::alphablendenable), 1u);
    const auto blend = graphic::default_blend_state();
    EXPECT_EQ(draw.states.at(gpu::rs::srcblend), blend->source);
    EXPECT_EQ(draw.states.at(gpu::rs::destblend), blend->destination);
    EXPECT_EQ(draw.states.at(gpu::rs::blendop), blend->operation);

    std::shared_ptr<Motion::screen_fader_shared_t> overlay = Motion::screen_fader_t::live_shared();
    // Brightness 0.6 and 0.3 are darkness 0.4 and 0.7, and the larger wins: 0.7 × 255 = 178.5,
    // stored as 178. It sits in the top byte as alpha, and the colour bytes below stay 0, which is
    // black.
    for (const auto& vertex : overlay->quad) EXPECT_EQ(vertex.colour, 178u << 24);
    EXPECT_EQ(overlay->quad[2].x, float(width));
    EXPECT_EQ(overlay->quad[2].y, float(height));
    // White under black at 178/255.
    const std::uint32_t shown = pixel(width / 2, height / 2);
    // 255 - 178 = 77 remains of the white, with a tolerance of 2 for the rounding of the blend.
    EXPECT_NEAR(static_cast<int>(shown & 0xFFu), 77, 2);

    for (const auto& [state, value] : known) EXPECT_EQ(render_state(state), value) << "state " << state;
    std::uint32_t fvf = 0;
    EXPECT_EQ(device->get_fvf(fvf), gpu::ok);
    EXPECT_EQ(fvf, gpu::fvf::xyz);

    // The darker one fades back: the lighter one shows again.
    run(darker, "[18, 0.1, 1.0]");
    run_for(0.1);
    // The first draw is forgotten, so the count of one belongs to the new walk alone.
    draws.clear();
    draw_passes();
    ASSERT_EQ(draws.size(), 1u);
    // The darker fader is back at darkness 0, so the lighter one's 0.4 is now the largest: 0.4 ×
    // 255 = 102.
    EXPECT_EQ(overlay->quad[0].colour, 102u << 24);

    // Both motions end: nothing dark is left on the screen.
    overlay.reset();
    // The lighter fader still stands at 0.4, finished but not faded back. Its darkness ends
    // because the shared state that owned it goes, with no further command and no further step.
    lighter = {};
    darker = {};
    draws.clear();
    draw_passes();
    EXPECT_TRUE(draws.empty());
}

}  // namespace
