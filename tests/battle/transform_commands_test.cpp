// The puppet transform commands on a stepped clock of the test's own: the
// commands read through the installed maker table, the slides (straight,
// polar, toward the target, from where an earlier one left the puppet), the
// lift and the three-point arc, scale and fade, the latest claimer of a
// slot writing while an earlier node runs on silently, the requests leaving
// the puppet with the motion's shared state, sufferers without a puppet or
// untouched by the action left alone, and the makers' contract errors.
#include "battle/presentation/transform_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/puppet_control.h"
#include "common/service_fakes.h"
#include "data/terrain.h"
#include "data/terrain_surface.h"
#include "files/binvalue.h"
#include "files/binvalue_json.h"
#include "olib/layer_3d.h"
#include "olib/runner.h"
#include "olib/update_v2.h"

namespace {

using namespace orvik;
namespace Motion = orvik::Battle::Motion;
namespace flag = Motion::transform_flag;

constexpr double step_seconds = 0.01;
constexpr float pi = std::numbers::pi_v<float>;

struct live_service_t final : puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

class TransformCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        UpdateV2::publish_advancer_container(advancers);
        UpdateV2::publish_render_container(renders);
        puppet::Service.install(std::make_shared<live_service_t>());
        Motion::reset_motion_makers();
        Motion::install_motion_makers();
        screen.view = screen.projection = platform::math::matrix_t::identity();
        screen.viewport.min_z = 0;
        screen.viewport.max_z = 1;
        render_state.screen = &screen;
        user_puppet = make_puppet();
        ASSERT_NE(puppet::live_of(user_puppet.get()), nullptr);
        motion = make_motion();
    }
    void TearDown() override {
        suiciders->drain();
        UpdateV2::publish_advancer_container(nullptr);
        UpdateV2::publish_render_container(nullptr);
        Motion::reset_motion_makers();
        test_services::uninstall_all_services();
        Info::Terrain::make_current(Info::Terrain::default_terrain());
    }

    // One command read through the maker table, from its array in a script.
    static std::shared_ptr<Motion::command_t> read(const std::string& array) {
        const std::vector<std::uint8_t> bytes =
            binvalue::json_to_document(nlohmann::json::parse("[" + array + "]"));
        const std::uint8_t* pos = bytes.data();
        const binvalue::value_t root = binvalue::parse(pos, bytes.data() + bytes.size());
        Motion::motion_entry_t entry;
        if (const binvalue::array_t* body = root.array()) Motion::read_motion_body(*body, entry);
        if (entry.commands.empty() || entry.commands.begin()->second.empty()) return nullptr;
        return entry.commands.begin()->second.front();
    }

    static std::shared_ptr<puppet::puppet_t> make_puppet() {
        return puppet::make_puppet_from_record('A', shared_wstring_t(std::u16string_view(u"runner")), 1.0f, 1.0f);
    }

    // A motion for a user standing on (2, 5) facing up (direction 0, angle
    // 0) with a puppet, aiming at the target.
    std::shared_ptr<Motion::motion_t> make_motion(Motion::cell2_t target = {2, 4}) {
        user = std::make_shared<Motion::user_t>();
        user->old_cell = user->new_cell = {2, 5, 0};
        user->puppet = user_puppet;
        auto motion = Motion::make_motion(0x20000001, nullptr, user, target);
        return motion;
    }

    std::shared_ptr<Motion::suffer_t> add_sufferer(Motion::motion_t& motion, gameid::UNIT_ID key, std::int32_t outcome,
                                                   const std::shared_ptr<puppet::puppet_t>& puppet) {
        auto sufferer = Motion::make_sufferer();
        sufferer->unit_key = key;
        sufferer->outcome = outcome;
        sufferer->puppet = puppet;
        motion.add_sufferer(sufferer);
        return sufferer;
    }

    // Makes and starts the command's node.
    std::shared_ptr<Runner::node_t> start(const std::string& array) {
        const std::shared_ptr<Motion::command_t> command = read(array);
        EXPECT_NE(command, nullptr) << array;
        if (!command) return nullptr;
        std::shared_ptr<Runner::node_t> node = command->make_node(motion, shared);
        EXPECT_NE(node, nullptr) << array;
        if (node) node->start();
        return node;
    }

    void step(int count = 1, bool counted = true) {
        for (int i = 0; i < count; ++i) {
            inputter::state_t s;
            s.running = s.advancing = counted;
            s.elapsed = step_seconds;
            s.input_elapsed = counted ? step_seconds : 0.0;
            advancers->walk_sorted(s);
        }
    }
    // Steps the given seconds of game time.
    void run_for(double seconds) { step(static_cast<int>(std::lround(seconds / step_seconds))); }

    static puppet::offset_t* offset_of(const Motion::transform_slot_t& slot) {
        return static_cast<puppet::offset_t*>(slot.handle.get());
    }
    platform::math::vector3_t user_offset(Motion::transform_group_t Motion::shared_t::*group) const {
        const puppet::offset_t* offset = offset_of(((*shared).*group).user_slot);
        return offset ? offset->get() : platform::math::vector3_t{NAN, NAN, NAN};
    }
    platform::math::vector3_t slide() const { return user_offset(&Motion::shared_t::horizontal); }
    float height() const { return user_offset(&Motion::shared_t::vertical).y; }

    // The user's live puppet as it would be drawn now.
    puppet::implement_t& drawn(const std::shared_ptr<puppet::puppet_t>& puppet) {
        puppet::implement_t* live = puppet::live_of(puppet.get());
        live->prepare(render_state);
        return *live;
    }

    std::shared_ptr<advancer::container_t> advancers = std::make_shared<advancer::container_t>();
    std::shared_ptr<render::container_t> renders = std::make_shared<render::container_t>();
    std::shared_ptr<suicider::container_t> suiciders = suicider::container_registry_get(0x5EED);
    graphic::screen_context_t screen;
    render::render_state_t render_state;

    std::shared_ptr<puppet::puppet_t> user_puppet;
    std::shared_ptr<Motion::user_t> user;
    std::shared_ptr<Motion::motion_t> motion;
    std::shared_ptr<Motion::shared_t> shared = std::make_shared<Motion::shared_t>();
};

TEST(ParabolaTest, PassesThroughItsThreePointsWithTheFirstShiftThatKeepsThePivots) {
    struct case_t {
        float t1, y1, t2, y2, t3, y3;
        float shift;
    } cases[] = {
        {0.0f, 1.0f, 0.3f, 3.0f, 0.6f, 0.0f, 1.0f},   // the arc from height 1.0
        {0.0f, 0.0f, 0.3f, 2.5f, 0.6f, 0.0f, 1.0f},   // and from the ground
        {2.0f, 1.0f, 3.0f, 5.0f, 4.0f, -2.0f, 0.0f},  // no time at 0: no shift
        {0.0f, 1.0f, -1.0f, 4.0f, 1.0f, 0.0f, 2.0f},  // 0 and −1 both taken
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "through (" << c.t1 << ", " << c.y1 << ") (" << c.t2 << ", " << c.y2
                                        << ") (" << c.t3 << ", " << c.y3 << ")");
        const parabola_t<float> curve(c.t1, c.y1, c.t2, c.y2, c.t3, c.y3);
        EXPECT_EQ(curve.g, c.shift);
        EXPECT_NEAR(curve(c.t1), c.y1, 1e-4f);
        EXPECT_NEAR(curve(c.t2), c.y2, 1e-4f);
        EXPECT_NEAR(curve(c.t3), c.y3, 1e-4f);
    }
}

TEST_F(TransformCommandsTest, TheMakersReadParametersDefaultsAndTheOffsetForm) {
    // Parameters beyond the given ones keep their defaults; a command acts on
    // the user unless it says otherwise.
    const auto horizontal = std::dynamic_pointer_cast<Motion::horizontal_t>(read("[10, 0.5, 0, 2, 3, 16]"));
    ASSERT_NE(horizontal, nullptr);
    EXPECT_DOUBLE_EQ(horizontal->duration, 0.5);
    EXPECT_FLOAT_EQ(horizontal->angle, pi) << "(0, 2) in cells lies straight behind";
    EXPECT_FLOAT_EQ(horizontal->distance, 2.0f);
    EXPECT_EQ(horizontal->easing, 3);
    EXPECT_EQ(horizontal->flags, flag::offset_given | flag::on_user);

    const auto bare = std::dynamic_pointer_cast<Motion::horizontal_t>(read("[10]"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->duration, 0.0);
    EXPECT_EQ(bare->distance, 0.0f);
    EXPECT_EQ(bare->flags, flag::on_user);

    const auto vertical = std::dynamic_pointer_cast<Motion::vertical_t>(read("[11, 0.2, 1.5, 7, 1536]"));
    ASSERT_NE(vertical, nullptr);
    EXPECT_FLOAT_EQ(vertical->height, 1.5f);
    EXPECT_EQ(vertical->easing, 7);
    EXPECT_EQ(vertical->flags, flag::on_sufferers | flag::after_travel) << "0x200 wins; 0x100 is not added";

    const auto parabolic = std::dynamic_pointer_cast<Motion::parabolic_t>(read("[12, 0.6, 2.5, 4097]"));
    ASSERT_NE(parabolic, nullptr);
    EXPECT_FLOAT_EQ(parabolic->arc, 2.5f);
    EXPECT_EQ(parabolic->flags, flag::arc_when_hit | flag::arc_when_relocated | flag::on_user);

    const auto scaling = std::dynamic_pointer_cast<Motion::scaling_t>(read("[15]"));
    ASSERT_NE(scaling, nullptr);
    EXPECT_EQ(scaling->scale_x, 1.0f);
    EXPECT_EQ(scaling->scale_y, 1.0f);
    const auto opacity = std::dynamic_pointer_cast<Motion::opacity_t>(read("[16, 0.3]"));
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity->opacity, 1.0);
}

TEST_F(TransformCommandsTest, EveryMakerRefusesAMissingMotionOrSharedState) {
    for (const char* array : {"[10]", "[10, 0, 0, 0, 0, 512]", "[11]", "[12]", "[15]", "[16]"}) {
        SCOPED_TRACE(array);
        const auto command = read(array);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(dynamic_cast<const Motion::stand_in_command_t*>(command.get()), nullptr);
        try {
            command->make_node(nullptr, shared);
            ADD_FAILURE() << "no exception without a motion";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "no motion");
        }
        try {
            command->make_node(motion, nullptr);
            ADD_FAILURE() << "no exception without a shared state";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "no shared");
        }
    }
}

TEST_F(TransformCommandsTest, AStraightSlideMovesThePuppetOnlyThroughItsRequestAndEndsWithTheMotion) {
    const platform::math::vector3_t base{10.0f, 2.5f, -20.0f};
    puppet::live_of(user_puppet.get())->base_position = base;

    // Half a second, one cell ahead: the user faces up (direction 0), so
    // the puppet goes to (0, −1) cells, world z + 5.
    auto node = start("[10, 0.5, 0, 1]");
    step(10, false);  // steps that are not counted do not move it
    EXPECT_EQ(slide().z, 0.0f);
    run_for(0.25);
    EXPECT_NEAR(slide().x, 0.0f, 1e-5f);
    EXPECT_NEAR(slide().z, 2.5f, 1e-4f);
    EXPECT_NE(node->state(), Runner::node_t::expired);
    run_for(0.25);
    EXPECT_NEAR(slide().z, 5.0f, 1e-5f);
    EXPECT_EQ(node->state(), Runner::node_t::expired);
    EXPECT_NEAR(drawn(user_puppet).final_position().z, base.z + 5.0f, 1e-4f);
    EXPECT_EQ(user->old_cell, (Motion::cell3_t{2, 5, 0})) << "the unit's cell is not the slide's business";

    // The request lives with the shared state: once the play is over the
    // puppet is back on its own position.
    node.reset();
    shared.reset();
    EXPECT_NEAR(drawn(user_puppet).final_position().z, base.z, 1e-5f);
}

TEST_F(TransformCommandsTest, EasingPolarArcsTargetsAndTravelShapeTheSlide) {
    // The cubic ease-in: an eighth of the way at half time.
    start("[10, 0.5, 0, 2, 7]");
    run_for(0.25);
    EXPECT_NEAR(slide().z, 10.0f / 8, 1e-3f);
    run_for(0.3);

    // A later command takes the slot over and starts from where the puppet
    // is: 0x10 puts it on (1, 0) cells at once, at angle π/2; then 0x20
    // turns it at a length of 1 to the angle −3π/4, the shorter way round:
    // clockwise through π to 5π/4, not back through 0.
    start("[10, 0, 1, 0, 0, 16]");
    step();
    EXPECT_NEAR(slide().x, 5.0f, 1e-4f);
    EXPECT_NEAR(slide().z, 0.0f, 1e-4f);
    start("[10, 0.5, -2.35619449, 1, 0, 32]");
    run_for(0.25);
    const float middle = 7 * pi / 8;
    EXPECT_NEAR(slide().x, 5.0f * std::sin(middle), 1e-3f);
    EXPECT_NEAR(slide().z, 5.0f * std::cos(middle), 1e-3f);
    run_for(0.25);
    const float half = 5.0f * std::sqrt(0.5f);
    EXPECT_NEAR(slide().x, -half, 1e-3f);
    EXPECT_NEAR(slide().z, -half, 1e-3f);

    // 0x4000: the target three cells straight ahead lengthens a distance of
    // 0 to a move of 2 cells, one short of the target.
    motion = make_motion({2, 2});
    shared = std::make_shared<Motion::shared_t>();
    start("[10, 0, 0, 0, 0, 16384]");
    step();
    EXPECT_NEAR(slide().x, 0.0f, 1e-4f);
    EXPECT_NEAR(slide().z, 10.0f, 1e-4f);

    // 0x400: a travel time of 0.4 makes 0.2 seconds into 0.6, and −1 into 0.
    shared = std::make_shared<Motion::shared_t>();
    shared->travel_time = 0.4;
    auto lift = start("[11, 0.2, 1.2, 0, 1024]");
    run_for(0.3);
    EXPECT_NEAR(height(), 0.6f, 1e-3f);
    run_for(0.29);
    EXPECT_NE(lift->state(), Runner::node_t::expired);
    run_for(0.02);
    EXPECT_EQ(lift->state(), Runner::node_t::expired);
    EXPECT_FLOAT_EQ(height(), 1.2f);
    auto at_once = start("[11, -1, 0.5, 0, 1024]");
    step();
    EXPECT_EQ(at_once->state(), Runner::node_t::expired);
    EXPECT_FLOAT_EQ(height(), 0.5f);
}

TEST_F(TransformCommandsTest, ASlideThatFollowsTheGroundClimbsWithIt) {
    // A field whose ground rises by one level of height per cell northward
    // (toward lower grid y): y = 0.25 · world z.
    namespace Terrain = orvik::Info::Terrain;
    Terrain::terraininf_t slope;
    slope.width = slope.height = 10;
    slope.cells.assign(100, Terrain::terrain_land);
    slope.geometry.resize(100);
    for (Terrain::cell_geometry_t& cell : slope.geometry)
        for (platform::math::plane_t& plane : cell.planes) plane = {0.0f, -1.0f, 0.25f, 0.0f};
    Terrain::make_current(slope);

    // Two cells ahead, up the slope: 2.5 world units higher at the end.
    start("[10, 0.5, 0, 2, 0, 32768]");
    run_for(0.25);
    EXPECT_NEAR(slide().z, 5.0f, 1e-4f);
    EXPECT_NEAR(slide().y, 1.25f, 1e-4f);
    run_for(0.25);
    EXPECT_NEAR(slide().z, 10.0f, 1e-4f);
    EXPECT_NEAR(slide().y, 2.5f, 1e-4f);
    // Without the flag the slide keeps its height.
    start("[10, 0.2, 0, 0]");
    run_for(0.2);
    EXPECT_NEAR(slide().z, 0.0f, 1e-4f);
    EXPECT_NEAR(slide().y, 2.5f, 1e-4f);
}

TEST_F(TransformCommandsTest, TheArcPassesItsPeakHalfwayAndLands) {
    struct case_t {
        float from, peak;
    } cases[] = {{0.0f, 2.5f}, {1.0f, 3.0f}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from);
        shared = std::make_shared<Motion::shared_t>();
        start("[11, 0, " + std::to_string(c.from) + "]");
        step();
        ASSERT_FLOAT_EQ(height(), c.from);
        auto arc = start("[12, 0.6, 2.5]");
        run_for(0.3);
        EXPECT_NEAR(height(), c.peak, 1e-3f);
        run_for(0.29);
        EXPECT_GT(height(), 0.0f);
        run_for(0.02);
        EXPECT_EQ(arc->state(), Runner::node_t::expired);
        EXPECT_EQ(height(), 0.0f) << "landed on its base height";
    }
}

TEST_F(TransformCommandsTest, TheLatestClaimerWritesWhileTheEarlierNodeRunsOnSilently) {
    auto lift = start("[11, 1.0, 4.0]");
    run_for(0.2);
    EXPECT_NEAR(height(), 0.8f, 1e-3f);
    // The hop takes the vertical slot over from where the lift has left the
    // puppet, and lands it.
    auto hop = start("[12, 0.3, 1.0]");
    run_for(0.31);
    EXPECT_EQ(hop->state(), Runner::node_t::expired);
    EXPECT_EQ(height(), 0.0f);
    run_for(0.3);
    EXPECT_NE(lift->state(), Runner::node_t::expired) << "the lift runs its time";
    EXPECT_EQ(height(), 0.0f) << "but no longer writes";
    run_for(0.2);
    EXPECT_EQ(lift->state(), Runner::node_t::expired);
    EXPECT_EQ(height(), 0.0f);

    // Groups do not take each other's slots: the slide and the lift both
    // hold, and the puppet is drawn with both.
    start("[10, 0, 0, 1]");
    start("[11, 0, 2.0]");
    step();
    EXPECT_NEAR(drawn(user_puppet).final_position().z, 5.0f, 1e-4f);
    EXPECT_NEAR(drawn(user_puppet).final_position().y, 2.0f, 1e-4f);
}

TEST_F(TransformCommandsTest, ScaleAndOpacityEaseAndReturnToOneWithoutParameters) {
    auto grow = start("[15, 0.2, 2, 3]");
    run_for(0.1);
    EXPECT_NEAR(drawn(user_puppet).scale_x(), 1.5f, 1e-3f);
    EXPECT_NEAR(drawn(user_puppet).scale_y(), 2.0f, 1e-3f);
    run_for(0.1);
    auto fade = start("[16, 0.2, 0.2]");
    run_for(0.2);
    EXPECT_NEAR(drawn(user_puppet).opacity(), 0.2f, 1e-4f);

    start("[15]");
    start("[16]");
    step();
    EXPECT_FLOAT_EQ(drawn(user_puppet).scale_x(), 1.0f);
    EXPECT_FLOAT_EQ(drawn(user_puppet).scale_y(), 1.0f);
    EXPECT_FLOAT_EQ(drawn(user_puppet).opacity(), 1.0f);
}

TEST_F(TransformCommandsTest, SufferersUntouchedOrWithoutAPuppetAreLeftAlone) {
    const auto hit_puppet = make_puppet();
    const auto missed_puppet = make_puppet();
    const auto hit = add_sufferer(*motion, 11, 1, hit_puppet);
    const auto missed = add_sufferer(*motion, 12, 0, missed_puppet);
    const auto gone = add_sufferer(*motion, 13, 2, make_puppet());  // its puppet has already gone
    ASSERT_TRUE(gone->puppet.expired());
    // The hit sufferer fades through its own opacity factor.
    const std::shared_ptr<double> own = puppet::live_of(hit_puppet.get())->add_opacity(1.0);
    hit->opacity_handle = own;

    auto lift = start("[11, 0.2, 1.0, 0, 512]");
    auto fade = start("[16, 0.2, 0.5, 0, 512]");
    run_for(0.2);
    EXPECT_NEAR(drawn(hit_puppet).final_position().y, 1.0f, 1e-4f);
    EXPECT_EQ(*own, 0.5) << "the sufferer's own factor is the one faded";
    EXPECT_EQ(hit->opacity_handle, own);
    EXPECT_EQ(drawn(missed_puppet).final_position().y, 0.0f);
    EXPECT_EQ(drawn(missed_puppet).opacity(), 1.0f);
    EXPECT_EQ(shared->vertical.slots().size(), 2u) << "the hit and the gone sufferer were claimed, the missed one not";
    EXPECT_EQ(shared->vertical.slots().at(gone.get()).handle, nullptr);

    // Nobody to act on: the node runs its time and changes nothing.
    motion = make_motion();
    add_sufferer(*motion, 12, 0, missed_puppet);
    shared = std::make_shared<Motion::shared_t>();
    auto idle = start("[10, 0.1, 0, 3, 0, 512]");
    run_for(0.05);
    EXPECT_NE(idle->state(), Runner::node_t::expired);
    run_for(0.06);
    EXPECT_EQ(idle->state(), Runner::node_t::expired);
    EXPECT_EQ(drawn(missed_puppet).final_position().z, 0.0f);
}

TEST_F(TransformCommandsTest, AUserWhosePuppetHasGoneEndsTheNodeAtOnce) {
    user_puppet.reset();
    auto node = start("[12, 0.5, 2.0]");
    EXPECT_EQ(node->state(), Runner::node_t::expired);
    EXPECT_EQ(shared->vertical.user_slot.handle, nullptr);
    step(5);
}

TEST_F(TransformCommandsTest, TheArcRulesDecideWhoIsThrown) {
    struct case_t {
        const char* array;
        bool on_sufferer;
        std::int32_t outcome;
        bool relocated;
        bool arcs;
    } cases[] = {
        {"[12, 0.6, 2.5]", false, 0, false, true},
        {"[12, 0.6, 2.5, 1]", false, 0, false, false},       // any sufferer rule: no arc for the user
        {"[12, 0.6, 2.5, 4096]", false, 0, false, false},
        {"[12, 0.6, 2.5, 513]", true, 1, false, true},       // 0x1: a hit sufferer arcs
        {"[12, 0.6, 2.5, 514]", true, 1, false, false},      // 0x2: only a missed one would
        {"[12, 0.6, 2.5, 4608]", true, 2, false, false},     // 0x1000: only a relocated one
        {"[12, 0.6, 2.5, 4608]", true, 2, true, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.array << " outcome " << c.outcome << " relocated " << c.relocated);
        motion = make_motion();
        shared = std::make_shared<Motion::shared_t>();
        const auto sufferer_puppet = make_puppet();
        const auto sufferer = add_sufferer(*motion, 11, c.outcome, sufferer_puppet);
        sufferer->relocation_flag = c.relocated;
        start(c.array);
        run_for(0.3);
        const float peak = drawn(c.on_sufferer ? sufferer_puppet : user_puppet).final_position().y;
        if (c.arcs)
            EXPECT_NEAR(peak, 2.5f, 1e-3f);
        else
            EXPECT_EQ(peak, 0.0f);
        run_for(0.31);
    }
}

}  // namespace
