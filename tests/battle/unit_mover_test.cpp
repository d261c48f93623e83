// A unit walking or flying along its path: the time a walk takes by rate,
// time scale, travel factor, seconds per cell and time factors; time that
// runs over a segment carrying into the next; jumps along their parabola
// with take-off and landing dust; facing at the end; puppets of passed
// points; related units; a unit without a puppet; the camera trailing the
// unit in a running battle; the maker the move playback calls.
#include "battle/presentation/unit_mover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/field_dust.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "files/binvalue.h"
#include "files/bt_config.h"
#include "olib/effect_services.h"
#include "olib/layer_3d.h"
#include "olib/puppet.h"
#include "olib/runner.h"
#include "olib/scene_fixture.h"
#include "olib/update_v2.h"

namespace {

namespace Motion = orvik::Battle::Motion;
namespace Terrain = orvik::Info::Terrain;
namespace puppet = orvik::puppet;
using platform::math::vector3_t;

// A step length that adds up without rounding.
constexpr double frame = 1.0 / 64.0;
constexpr float quarter = static_cast<float>(std::numbers::pi / 2);
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A unit on the field as the mover sees it: a place, a direction and maybe
// a puppet.
class fake_unit_t final : public orvik::Battle::Unit::unit_world_i {
public:
    gameid::UNIT_ID unit_key() const override { return 1; }
    gameid::RACE_ID race_record_id() const override { return 0; }
    const orvik::shared_wstring_t& name() const override { return name_; }
    orvik::Battle::Unit::grid_position_t grid_position() const override { return {0, 0, 0}; }
    std::int32_t direction() const override { return grid_direction; }
    std::shared_ptr<puppet::puppet_t> puppet() const override { return held; }
    std::weak_ptr<puppet::puppet_t> weak_puppet() const override { return held; }
    std::optional<std::pair<std::int32_t, bool>> sprite_direction() const override { return std::nullopt; }
    float puppet_offset() const override { return actor_height; }
    vector3_t raised_position() const override { return place; }
    vector3_t ground_position() const override { return place; }
    float facing() const override { return static_cast<float>(grid_direction) * quarter; }
    float size() const override { return 1.0f; }
    vector3_t current_position() const override { return place; }
    float current_facing() const override { return facing(); }

    std::shared_ptr<puppet::puppet_t> held;
    vector3_t place{0, 0, 0};
    std::int32_t grid_direction = 1;
    float actor_height = 1.0f;

private:
    orvik::shared_wstring_t name_;
};

struct dust_t {
    vector3_t at;
    float size = 0;
};

// The effect service noting every landing dust.
struct dust_effects_t final : null_effect_service_t {
    void landing_dust(const float* point, float size, const float*) override {
        dusts.push_back({{point[0], point[1], point[2]}, size});
    }
    std::vector<dust_t> dusts;
};

struct live_service_t final : puppet::live_puppet_service_t {
    bool battle_has_shadows() override { return false; }
};

// A path point at cell (x, 0), at the height, stepping one cell.
Terrain::waypoint_t point(float x, float y = 0.0f, std::int32_t flags = 0, Terrain::TERRAIN_ID kind = 1) {
    Terrain::waypoint_t w;
    w.grid_x = x;
    w.world_x = x * Terrain::cell_size;
    w.world_y = y;
    w.length = 1.0f;
    w.direction = 1;
    w.kind = kind;
    w.flags = flags;
    return w;
}

// A start point as the paths make it: no step before it.
Terrain::waypoint_t start_point(float y = 0.0f, std::int32_t flags = 0, Terrain::TERRAIN_ID kind = 1) {
    Terrain::waypoint_t w = point(0.0f, y, flags, kind);
    w.length = 0.0f;
    return w;
}

class UnitMoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvik::UpdateV2::publish_advancer_container(advancers);
        Motion::reset_motion_makers();
        Motion::install_motion_makers();
        Motion::install_mover_maker();
        EffectService.install(effects);
        puppet::Service.install(std::make_shared<live_service_t>());
        puppets = puppet::get_shared();
        for (const char* name : {"STAND", "RUN", "JUMP"}) {
            auto anime = std::make_shared<puppet::anime_inf_t>();
            puppet::anime_part_t part;
            part.flags = puppet::part_has_duration;
            part.set_duration(10.0);
            anime->source->parts->push_back(part);
            puppets->record('A', hero).animations[puppet::upper_name(name)] = anime;
        }
        set_config(R"({"0": {}})");
    }
    void TearDown() override {
        suiciders->drain();
        orvik::UpdateV2::publish_advancer_container(nullptr);
        Motion::reset_motion_makers();
        Motion::forget_seconds_per_cell_for_testing();
        test_services::uninstall_all_services();
    }

    void set_config(const char* json) {
        files.config(json);
        orvik::btConfig::table().set_needs_load();
        Motion::forget_seconds_per_cell_for_testing();
    }
    void give_puppet() {
        unit->held = puppet::make_puppet_from_record('A', hero, 1.0f, 1.0f);
        ASSERT_NE(live(), nullptr);
        live()->set_position(unit->place);
        live()->part()->facing = static_cast<float>(unit->grid_direction) * quarter;
    }
    puppet::implement_t* live() const { return puppet::live_of(unit->held.get()); }
    std::shared_ptr<Motion::move_t> walk(std::vector<Terrain::waypoint_t> path, double rate = 1.0,
                                         double travel = nan, bool hovering = false) {
        Motion::mover_request_t request;
        request.hovering = hovering;
        request.grid = unit;
        request.path = std::move(path);
        request.camera_follow = false;
        request.rate = rate;
        request.travel_factor = travel;
        auto node = std::dynamic_pointer_cast<Motion::move_t>(Motion::make_mover_node(std::move(request)));
        EXPECT_TRUE(node);
        if (node) node->start();
        return node;
    }
    void step(double seconds = frame, int count = 1) {
        orvik::inputter::state_t s;
        s.running = true;
        s.advancing = true;
        s.elapsed = seconds;
        s.input_elapsed = seconds;
        for (int i = 0; i < count; ++i) advancers->walk_sorted(s);
    }
    // The request the puppet plays once its next step has chosen again.
    double playing_speed() const {
        live()->playback().reselect_if_required();
        auto request = live()->playback().current_request();
        return request ? request->speed : -1.0;
    }
    std::string playing() const {
        live()->playback().reselect_if_required();
        auto request = live()->playback().current_request();
        return request ? std::string(request->name.view()) : std::string();
    }

    std::shared_ptr<orvik::advancer::container_t> advancers = std::make_shared<orvik::advancer::container_t>();
    std::shared_ptr<orvik::suicider::container_t> suiciders = orvik::suicider::container_registry_get(0x0E5E);
    std::shared_ptr<dust_effects_t> effects = std::make_shared<dust_effects_t>();
    std::shared_ptr<puppet::shared_t> puppets;
    std::shared_ptr<fake_unit_t> unit = std::make_shared<fake_unit_t>();
    battle_data_test::record_fixture_t files;
    const orvik::shared_wstring_t hero{std::u16string_view(u"Hero")};
};

// How long a walk over the start and two one-cell points takes, by rate,
// travel factor, time scale, key 68 and the points' time factors; the walk
// ends exactly then, on the last point.
TEST_F(UnitMoverTest, AWalkLastsItsCellsTimesSecondsPerCellOverTheSpeed) {
    struct row_t {
        const char* name;
        double rate, travel, time_scale;
        const char* config;
        float time_factor;
        double seconds;
    };
    const row_t rows[] = {
        {"rate not a number takes the time scale", nan, nan, 0.5, R"({"0": {}})", 1.0f, 4.0},
        {"a given rate ignores the time scale", 2.0, nan, 0.5, R"({"0": {}})", 1.0f, 1.0},
        {"travel factor and key 68", 1.0, 0.5, 1.0, R"({"0": {"68": 0.5}})", 1.0f, 2.0},
        {"the time factor of the point left", 1.0, nan, 1.0, R"({"0": {"68": 1.0}})", 1.5f, 3.0},
    };
    unit->actor_height = 1.5f;
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        set_config(row.config);
        auto scale = std::make_shared<double>(row.time_scale);
        orvik::core::add_time_scale(scale);
        give_puppet();
        std::vector<Terrain::waypoint_t> path{start_point(), point(1), point(2)};
        for (auto& w : path) w.time_factor = row.time_factor;
        path.back().direction = 2;
        auto node = walk(std::move(path), row.rate, row.travel);
        // "RUN" at the actor height × rate; not a number runs by the time scale.
        if (std::isnan(row.rate)) EXPECT_TRUE(std::isnan(playing_speed()));
        else EXPECT_DOUBLE_EQ(playing_speed(), 1.5 * row.rate);
        const int frames = static_cast<int>(std::lround(row.seconds / frame));
        step(frame, frames - 1);
        EXPECT_FALSE(node->is_expired());
        EXPECT_LT(live()->position().x, 10.0f);
        step();
        EXPECT_TRUE(node->is_expired());
        EXPECT_FLOAT_EQ(live()->position().x, 10.0f);
        EXPECT_FLOAT_EQ(live()->part()->facing, 2 * quarter);
        suiciders->drain();
    }
}

// A step longer than a segment leaves its excess in the next one, passing
// the segments it covers in the same step; the last segment is not passed
// over, so the walk still ends on its last point.
TEST_F(UnitMoverTest, TimeThatRunsOverASegmentCarriesIntoTheNext) {
    give_puppet();
    auto node = walk({start_point(), point(1), point(2), point(3)});
    step(1.25);
    EXPECT_FLOAT_EQ(node->from().world_x, 5.0f);
    EXPECT_DOUBLE_EQ(node->elapsed(), 0.25);
    step(0.25);
    EXPECT_FLOAT_EQ(live()->position().x, 7.5f);

    // From the start, 2.5 s pass the first two segments at once.
    auto again = walk({start_point(), point(1), point(2), point(3)});
    step(2.5);
    EXPECT_FLOAT_EQ(again->from().world_x, 10.0f);
    EXPECT_DOUBLE_EQ(again->elapsed(), 0.5);
    EXPECT_FALSE(again->is_expired());
    step(0.5);
    EXPECT_TRUE(again->is_expired());
    EXPECT_FLOAT_EQ(live()->position().x, 15.0f);
}

// A climb by one cell size over a one-cell step lasts sqrt(2) seconds per
// cell and rises through 1.0 above the landing at 60 %; a drop peaks 0.75
// above the take-off at 40 %. "JUMP" plays over the jump.
TEST_F(UnitMoverTest, JumpsFollowTheirParabolaThroughTheApex) {
    struct row_t {
        const char* name;
        float from_y, to_y;
        std::int32_t flag;
        double apex_u;
        float apex_y;
    };
    const row_t rows[] = {
        {"up", 0.0f, 5.0f, Terrain::waypoint_jump_up, 0.6, 6.0f},
        {"down", 5.0f, 0.0f, Terrain::waypoint_jump_down, 0.4, 5.75f},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        give_puppet();
        auto node = walk({start_point(row.from_y, row.flag), point(1, row.to_y)});
        const double duration = std::sqrt(2.0);
        EXPECT_DOUBLE_EQ(node->segment_duration(), duration);
        EXPECT_EQ(playing(), "JUMP");
        step(row.apex_u * duration);
        EXPECT_NEAR(live()->position().y, row.apex_y, 1e-4);
        EXPECT_NEAR(live()->position().x, static_cast<float>(row.apex_u) * 5.0f, 1e-4);
        step(duration);
        EXPECT_TRUE(node->is_expired());
        EXPECT_FLOAT_EQ(live()->position().y, row.to_y);
        EXPECT_EQ(playing(), "STAND");
        suiciders->drain();
    }
}

// Take-off dust at once at the take-off point, sized 1.0 (the first of its
// sizes); landing dust when the flat segment after the jump starts, at the
// landing point; a walk ending in a jump lands its dust at the end. No dust
// on water.
TEST_F(UnitMoverTest, LandingDustComesWhenTheFlatSegmentAfterTheJumpStarts) {
    give_puppet();
    auto node = walk({start_point(5.0f, Terrain::waypoint_jump_down), point(1), point(2)});
    ASSERT_EQ(effects->dusts.size(), 1u);
    EXPECT_FLOAT_EQ(effects->dusts[0].at.x, 0.0f);
    EXPECT_FLOAT_EQ(effects->dusts[0].at.y, 5.0f);
    EXPECT_FLOAT_EQ(effects->dusts[0].size, 1.0f);
    const double jump = std::hypot(1.0, 1.0);
    step(jump - frame);
    EXPECT_EQ(effects->dusts.size(), 1u);
    EXPECT_EQ(playing(), "JUMP");
    step(frame);
    ASSERT_EQ(effects->dusts.size(), 2u);
    EXPECT_FLOAT_EQ(effects->dusts[1].at.x, 5.0f);
    EXPECT_FLOAT_EQ(effects->dusts[1].at.y, 0.0f);
    EXPECT_FLOAT_EQ(node->from().world_x, 5.0f);
    EXPECT_EQ(playing(), "RUN");
    EXPECT_FALSE(node->is_expired());
    step(1.0);
    EXPECT_TRUE(node->is_expired());
    EXPECT_EQ(effects->dusts.size(), 2u);

    // Ending in a jump: the landing dust comes with the end.
    effects->dusts.clear();
    auto last = walk({start_point(0.0f, Terrain::waypoint_jump_up), point(1, 5.0f)});
    EXPECT_EQ(effects->dusts.size(), 1u);
    step(2.0);
    EXPECT_TRUE(last->is_expired());
    ASSERT_EQ(effects->dusts.size(), 2u);
    EXPECT_FLOAT_EQ(effects->dusts[1].at.y, 5.0f);

    // Taking off from and landing in water raises nothing.
    effects->dusts.clear();
    auto wet = walk({start_point(0.0f, Terrain::waypoint_jump_up, Terrain::terrain_water),
                     point(1, 5.0f, 0, Terrain::terrain_water), point(2, 5.0f)});
    step(3.0);
    step(frame);
    EXPECT_TRUE(wet->is_expired());
    EXPECT_TRUE(effects->dusts.empty());
}

// The dust service by terrain kind.
TEST_F(UnitMoverTest, OnlyGroundAndBridgesRaiseDust) {
    for (Terrain::TERRAIN_ID kind : {0, 1, 2, 3, 4})
        orvik::Battle::Effect::spawn_dust(kind, {1, 2, 3}, orvik::Battle::Effect::take_off_dust_sizes);
    ASSERT_EQ(effects->dusts.size(), 2u);
    EXPECT_FLOAT_EQ(effects->dusts[0].at.z, 3.0f);
    EXPECT_FLOAT_EQ(effects->dusts[1].size, 1.0f);
}

// A flyer goes straight over the same jump flags: no "JUMP", no dust.
TEST_F(UnitMoverTest, AFlyerNeverJumpsNorRaisesDust) {
    give_puppet();
    auto node = walk({start_point(0.0f, Terrain::waypoint_jump_up), point(1, 5.0f)}, 1.0, nan, true);
    ASSERT_TRUE(std::dynamic_pointer_cast<Motion::fly_t>(node));
    EXPECT_EQ(playing(), "RUN");
    step(std::sqrt(2.0) * 0.5);
    EXPECT_NEAR(live()->position().y, 2.5f, 1e-4);
    step(2.0);
    EXPECT_TRUE(node->is_expired());
    EXPECT_EQ(playing(), "STAND");
    EXPECT_TRUE(effects->dusts.empty());
}

// A last point without a direction leaves the unit facing the way it
// started; an empty path ends at once where and as the unit stood; a
// one-point path too.
TEST_F(UnitMoverTest, WithoutAnEndDirectionTheUnitKeepsItsStartFacing) {
    unit->grid_direction = 3;
    unit->place = {2, 0, 0};
    give_puppet();
    std::vector<Terrain::waypoint_t> path{start_point(), point(1)};
    path.back().direction = -1;
    auto node = walk(std::move(path));
    EXPECT_FLOAT_EQ(live()->part()->facing, quarter);
    step(1.0);
    EXPECT_TRUE(node->is_expired());
    EXPECT_FLOAT_EQ(live()->part()->facing, 3 * quarter);

    for (std::size_t points : {0u, 1u}) {
        SCOPED_TRACE(points);
        live()->set_position({2, 0, 0});
        live()->part()->facing = 3 * quarter;
        std::vector<Terrain::waypoint_t> short_path;
        if (points == 1) short_path.push_back(point(4));
        short_path.resize(points);
        for (auto& w : short_path) w.direction = -1;
        auto empty = walk(std::move(short_path));
        EXPECT_TRUE(empty->is_expired());
        EXPECT_FLOAT_EQ(live()->position().x, points == 1 ? 20.0f : 2.0f);
        EXPECT_FLOAT_EQ(live()->part()->facing, 3 * quarter);
        EXPECT_EQ(playing(), "STAND");
    }

    // A puppet facing no direction is not turned at the end.
    live()->part()->facing = std::numeric_limits<float>::quiet_NaN();
    auto unturned = walk({});
    EXPECT_TRUE(unturned->is_expired());
    EXPECT_TRUE(std::isnan(live()->part()->facing));
}

// Without a puppet the walk still takes its whole time.
TEST_F(UnitMoverTest, AUnitWithoutAPuppetStillTakesTheWholeTime) {
    auto node = walk({start_point(), point(1, 0.0f, Terrain::waypoint_jump_up), point(2)});
    step(2.0 - frame);
    EXPECT_FALSE(node->is_expired());
    step(frame);
    EXPECT_TRUE(node->is_expired());
    EXPECT_TRUE(effects->dusts.empty());
}

// The camera lag shrinks by the scaled time, not below 0.
TEST_F(UnitMoverTest, TheCameraLagShrinksAsTheWalkGoesOn) {
    auto node = walk({start_point(), point(1), point(2), point(3)}, 0.5);
    EXPECT_DOUBLE_EQ(node->camera_lag(), 1.5);
    step(1.0);
    EXPECT_DOUBLE_EQ(node->camera_lag(), 1.0);
    step(3.0);
    EXPECT_DOUBLE_EQ(node->camera_lag(), 0.0);
}

// Puppets hung on a point get the render setting of key 109 once the walk
// moves on past the segment that leaves the point; a gone one is skipped;
// other attachments stay untouched.
TEST_F(UnitMoverTest, PuppetsOfAPassedPointGetTheRenderValue) {
    set_config(R"({"0": {"109": 3.5}})");
    auto passer = puppet::make_puppet_from_record('A', hero, 1.0f, 1.0f);
    auto gone = puppet::make_puppet_from_record('A', hero, 1.0f, 1.0f);
    std::vector<Terrain::waypoint_t> path{start_point(), point(1), point(2)};
    Motion::attach_passed_puppet(path[0], passer);
    Motion::attach_passed_puppet(path[0], gone);
    path[0].attachments.push_back(std::make_shared<int>(5));
    gone.reset();
    EXPECT_EQ(Motion::passed_puppets(path[0]).size(), 1u);
    auto node = walk(std::move(path));
    const auto& before = puppet::live_of(passer.get())->render_parameter();
    EXPECT_TRUE(std::isnan(before.own_depth_bias));
    step(1.0);
    const auto& after = puppet::live_of(passer.get())->render_parameter();
    EXPECT_FLOAT_EQ(after.own_depth_bias, 3.5f);
    EXPECT_TRUE(after.own_front);
    EXPECT_TRUE(after.active_when_own);
    EXPECT_TRUE(after.use_active_switch);
    EXPECT_FALSE(after.force_own);
    EXPECT_FALSE(node->is_expired());
}

// The related units are shown when the walk starts: each one's puppet
// turns to its direction; an empty record is passed over.
TEST_F(UnitMoverTest, RelatedUnitsTurnWhenTheWalkStarts) {
    auto other = std::make_shared<fake_unit_t>();
    other->held = puppet::make_puppet_from_record('A', hero, 1.0f, 1.0f);
    puppet::live_of(other->held.get())->part()->facing = 0.0f;
    Motion::mover_request_t request;
    request.grid = unit;
    request.path = {start_point(), point(1)};
    request.camera_follow = false;
    request.related.push_back({{7}, 2, other});
    request.related.push_back({{8}, 1, nullptr});
    auto node = Motion::make_mover_node(std::move(request));
    EXPECT_FLOAT_EQ(puppet::live_of(other->held.get())->part()->facing, 0.0f);
    node->start();
    EXPECT_FLOAT_EQ(puppet::live_of(other->held.get())->part()->facing, 2 * quarter);
}

// The mover maker installed: a hovering unit flies, any other walks.
TEST_F(UnitMoverTest, TheMakerGivesAFlyerToAHoveringUnit) {
    EXPECT_TRUE(std::dynamic_pointer_cast<Motion::walk_t>(walk({start_point(), point(1)})));
    EXPECT_TRUE(std::dynamic_pointer_cast<Motion::fly_t>(walk({start_point(), point(1)}, 1.0, nan, true)));
}

// In a running battle the camera target trails the unit 5.0 above it, its
// follow times the camera lag, which starts at 1.5 s and shrinks to 0.
class UnitMoverCameraTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [8, 8]]})")));
        auto level = battle_data_test::zero_record<orvik::Info::levelinf_t>();
        files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
        files.reload(orvik::Info::level_table());
        files.config(R"({"0": {}})");
        orvik::btConfig::table().set_needs_load();
        Motion::forget_seconds_per_cell_for_testing();
        orvik::Battle::InstallBattleSystem();
        ASSERT_TRUE(orvik::Battle::start_battle(1, 1, false, 0, false, false, 0));
        system = orvik::Battle::current_system();
        ASSERT_NE(system, nullptr);
        ASSERT_NE(system->camera_3d(), nullptr);
        Motion::install_mover_maker();
    }
    void TearDown() override {
        Motion::reset_motion_makers();
        battle_test::end_test_battles();
        scene_test_t::TearDown();
    }
    void expect_camera(float x, float y, float z, float time) {
        orvik::core::environment_block_t& block = system->camera_3d()->block();
        EXPECT_FLOAT_EQ(block.target_camera->x, x);
        EXPECT_FLOAT_EQ(block.target_camera->y, y);
        EXPECT_FLOAT_EQ(block.target_camera->z, z);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(block.current.camera_rates[i], time) << i;
    }
    void step(double seconds) {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = seconds;
        s.input_elapsed = seconds;
        system->advancer_container().walk_sorted(s);
    }

    battle_data_test::record_fixture_t files;
    orvik::Battle::system_t* system = nullptr;
};

TEST_F(UnitMoverCameraTest, TheCameraTrailsTheUnitByTheShrinkingLag) {
    auto unit = std::make_shared<fake_unit_t>();
    unit->place = {0, 1, 0};
    Motion::mover_request_t request;
    request.grid = unit;
    request.path = {start_point(1.0f), point(1, 1.0f), point(2, 1.0f)};
    request.rate = 1.0;
    auto node = Motion::make_mover_node(std::move(request));
    node->start();
    expect_camera(0.0f, 6.0f, 0.0f, 1.5f);
    step(0.5);
    expect_camera(2.5f, 6.0f, 0.0f, 1.0f);
    // The step that changes the segment leaves the camera.
    step(1.0);
    expect_camera(2.5f, 6.0f, 0.0f, 1.0f);
    step(0.25);
    expect_camera(8.75f, 6.0f, 0.0f, 0.0f);
    step(0.25);
    EXPECT_TRUE(node->is_expired());
    expect_camera(10.0f, 6.0f, 0.0f, 0.0f);
}

}  // namespace
