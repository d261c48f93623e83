// The running battle's camera and screen requests: the look-at family with
// its validation, heights and id forms, the stage cameras that work out
// their cells, the darkening of the scene, the battle messages and the
// re-kinding of the ley-line cells; the script functions reach them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/battle_unit_fixture.h"
#include "battle/hud/battle_messages.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/presentation/view_reimyaku.h"
#include "battle/system/camera_requests.h"
#include "battle/system/stage_triggers.h"
#include "battle/system/system.h"
#include "battle/system/system_ex.h"
#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "files/binvalue.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/log_capture.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"
#include "platform/text.h"
#include "script/host_battle.h"

namespace {

namespace Battle = orvik::Battle;
namespace Logic = orvik::Logic;
namespace Info = orvik::Info;
using battle_unit_test::race_record;

// A human's race also serves as an id in the look-at requests, so hero can be passed where a unit
// id is expected.
constexpr gameid::RACE_ID hero = 7;
constexpr gameid::RACE_ID pal = 9;
constexpr gameid::RACE_ID foe = 0x21000001;
// A step of a length that adds up without rounding.
constexpr double frame = 1.0 / 64.0;

// Where the camera aims at a cell of the flat 8 x 8 test field: its centre,
// 5 above the ground.
orvik::graphic::raw_camera_t aim_at(std::int32_t x, std::int32_t z, float height = 5.0f) {
    orvik::graphic::raw_camera_t camera;
    // A cell is 5 units wide, and the half of 2.5 leads to its centre: column 7 lies at 37.5.
    // World z runs against the grid, so row 7 lies at -37.5.
    camera.x = static_cast<float>(x) * 5.0f + 2.5f;
    camera.y = height;
    camera.z = -(static_cast<float>(z) * 5.0f + 2.5f);
    return camera;
}

// Every test runs inside a started battle on a flat 8 by 8 field. Requests go in through the
// system or the script functions, and the results are read back from the camera block that the
// scene uses. Tests that need time to pass call step.
class CameraRequestsTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        orvik::UI::forget_posted_messages();
        // The cached table has to go before the battle starts, or the field written below would
        // not be read.
        Info::Terrain::drop_terrain_table();
        files.put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [8, 8]]})")));
        auto level = battle_data_test::zero_record<Info::levelinf_t>();
        files.put("btLevel", std::vector<Info::levelinf_t>{level, level});
        files.reload(Info::level_table());
        files.config(R"({"0": {}})");
        orvik::btConfig::table().set_needs_load();
        Battle::InstallBattleSystem();
        // A fatal failure here keeps the test body from running, so the tests can use the system
        // without checking it again.
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));
        system = dynamic_cast<Battle::system_ex*>(Battle::current_system());
        ASSERT_NE(system, nullptr);
        ASSERT_NE(system->camera_3d(), nullptr);
        // Confirms that the battle took the test's field. The grid edges and middle cells expected
        // below all depend on a width of 8.
        ASSERT_EQ(system->terrain().width, 8);
        // The units' tables come from a folder of their own, made after the
        // battle has read its field.
        world = std::make_unique<battle_unit_test::unit_world_t>();
        // The races must be listed before load, since units of these races are made from the
        // loaded tables.
        world->races.push_back(race_record(hero));
        world->races.push_back(race_record(pal));
        world->races.push_back(race_record(foe));
        world->load();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the units go first, while the battle they stand in still
        // exists.
        world.reset();
        battle_test::end_test_battles();
        orvik::UI::forget_posted_messages();
        scene_test_t::TearDown();
    }

    orvik::core::environment_block_t& view() { return system->camera_3d()->block(); }
    orvik::graphic::raw_camera_t target() { return *view().target_camera; }
    // Compares the position only; the angles of the wanted camera are ignored. An empty camera
    // stands for the origin, where park_target leaves the target.
    void expect_target(const orvik::graphic::raw_camera_t& want, const std::string& why) {
        const orvik::graphic::raw_camera_t got = target();
        EXPECT_FLOAT_EQ(got.x, want.x) << why;
        EXPECT_FLOAT_EQ(got.y, want.y) << why;
        EXPECT_FLOAT_EQ(got.z, want.z) << why;
    }
    // Puts the target at a known place with move times of 1.
    void park_target() {
        // Passes raise 0, so the target lands exactly on the origin. A refused request can then be
        // recognised by a target still at zero.
        EXPECT_TRUE(system->look_at_position(0.0f, 0.0f, 0.0f, 1.0f, 0, nullptr));
    }

    // Gives the enemy the boss flag, which makes the boss camera count it; one from add_enemy is
    // not counted. The world's list owns the unit, so callers may drop the returned pointer.
    std::shared_ptr<Logic::enemy_t> add_counted_enemy(Logic::cell_t cell) {
        Logic::enemy_init_t init = Logic::make_enemy_init(foe, 1, cell, 0);
        init.flags = Logic::unit_flags::enemy | Logic::unit_flags::boss;
        auto enemy = orvik::pre_shared::make_shared<Logic::enemy_t>(init);
        world->units.push_back(enemy);
        return enemy;
    }
    // Advances the battle's timed objects by hand, 1/64 of a second at a time. That fraction is
    // exact in binary, so four steps add up to exactly four frames.
    void step(int frames = 1) {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = frame;
        for (int i = 0; i < frames; ++i) system->advancer_container().walk_sorted(s);
    }

    battle_data_test::record_fixture_t files;
    std::unique_ptr<battle_unit_test::unit_world_t> world;
    // Not owned. It points into the running battle and must not be used once the battle has ended.
    Battle::system_ex* system = nullptr;
};

// Validation accepts columns and rows 0 to 7. The refused cells lie one step beyond each of the
// four edges.
TEST_F(CameraRequestsTest, LookPosRefusesACellOffTheGridThatAnUncheckedLookAtCellTakes) {
    park_target();
    EXPECT_FALSE(script_api::BTL_LookPos(-1, 0, false, 0.0f, 1.0f));
    expect_target({}, "the refused request leaves the camera");
    for (const Battle::cell_t cell : {Battle::cell_t{8, 0}, Battle::cell_t{0, 8}, Battle::cell_t{0, -1}}) {
        // Starts at a value other than 0, so that the 0 written by a refusal can be seen.
        float out = 7.0f;
        EXPECT_FALSE(system->look_at_cell(cell, 1.0f, 1, &out)) << cell.x << "," << cell.y;
        EXPECT_EQ(out, 0.0f) << "a refusal writes 0";
    }

    float out = -1.0f;
    // The 0 before the last argument turns validation off, and the cell is computed like any
    // other, even at a negative place.
    ASSERT_TRUE(system->look_at_cell({-1, 0}, 2.0f, 0, &out));
    expect_target(aim_at(-1, 0), "without validation the cell off the grid is looked at");
    // From the origin to (-2.5, 5, -2.5) the way is the root of 37.5, about 6.12.
    EXPECT_FLOAT_EQ(out, std::sqrt(2.5f * 2.5f + 5.0f * 5.0f + 2.5f * 2.5f)) << "the way from the old target";
    // The request's time of 2 goes to the first three rates, which belong to the position. The
    // fourth still has the 1 set by park_target.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(view().current.camera_rates[i], 2.0f) << "move time " << i;
    EXPECT_EQ(view().current.camera_rates[3], 1.0f) << "the angles keep theirs";

    // Cell 7, 7 is the last one on the grid. Its height is the ground at 0, plus the extra 1.5,
    // plus the usual 5.
    EXPECT_TRUE(script_api::BTL_LookPos(7, 7, false, 1.5f, 3.0f));
    expect_target(aim_at(7, 7, 6.5f), "the extra height is added below the raise");
}

TEST_F(CameraRequestsTest, AnExtraHeightThatIsNoNumberIsIgnoredAndHeightModeOneTakesTheFieldsMiddle) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(system->look_at_cell({3, 4}, 1.0f, 1, 0, nan, nullptr));
    expect_target(aim_at(3, 4), "NaN adds nothing");
    // Height mode 1 starts from the middle of the field instead of the cell's own ground: 0 + 2 +
    // 5 gives 7.
    ASSERT_TRUE(system->look_at_cell({3, 4}, 1.0f, 1, 1, 2.0f, nullptr));
    expect_target(aim_at(3, 4, 7.0f), "the flat field's middle is at height 0");
}

TEST_F(CameraRequestsTest, PointsAreasAndPositionsAreLookedAt) {
    // A field point is scaled by 5 without the half cell that a cell's centre gets, so (2, 3)
    // becomes (10, -15).
    ASSERT_TRUE(system->look_at_point(2.0f, 3.0f, 1.0f, nullptr));
    expect_target({10.0f, 5.0f, -15.0f, 0, 0, 0}, "a field point, raised");
    // The corners are (1, 2) and (3, 6). Their middle (2, 4) becomes (10, -20) in the world.
    const Battle::area_t area{1.0f, 2.0f, 3.0f, 6.0f};
    ASSERT_TRUE(system->look_at_area(area, 1.0f, nullptr));
    expect_target({10.0f, 5.0f, -20.0f, 0, 0, 0}, "the area's centre (2, 4)");
    float out = 3.0f;
    // A missing area or unit is a refusal like a cell off the grid: the answer is false and the
    // distance is 0.
    EXPECT_FALSE(system->look_at_area_or_null(nullptr, 1.0f, &out));
    EXPECT_FALSE(system->look_at_unit_or_null(nullptr, 1.0f, &out));
    EXPECT_EQ(out, 0.0f);
    // The raise is a switch, not a height: 1 lifts 2 to 7, and 0 leaves it at 2.
    ASSERT_TRUE(system->look_at_position(1.0f, 2.0f, 3.0f, 1.0f, 1, nullptr));
    expect_target({1.0f, 7.0f, 3.0f, 0, 0, 0}, "raise 1 adds 5");
    ASSERT_TRUE(system->look_at_position(1.0f, 2.0f, 3.0f, 1.0f, 0, nullptr));
    expect_target({1.0f, 2.0f, 3.0f, 0, 0, 0}, "raise 0 keeps the height");
}

// One function takes every kind of id and works out which kind it has been given. Each row passes
// one form, and the rows without an aim must be refused with the camera left alone.
TEST_F(CameraRequestsTest, EachIdFormFindsItsTarget) {
    const auto human = world->add_human(hero, {1, 1});
    const auto valet = world->add_valet(pal, {2, 5});
    const auto enemy = world->add_enemy(foe, {6, 2});
    // Its cells are 4 and 5 in both directions, so its centre is the field point (5, 5), which is
    // (25, -25) in the world.
    const gameid::UNIT_ID line = Battle::create_reimyaku({4, 4}, 0x90003F);  // a square of two
    ASSERT_NE(line, 0);
    // This unit is still waiting to enter, so no battle unit stands on the cell. The request must
    // take the cell from the waiting entry.
    const gameid::UNIT_ID waiting = system->add_stage_unit(Battle::stage_enemy, {3, 6}, 0, foe, {}, 1, 2);
    ASSERT_NE(waiting, 0);
    const auto valet_key = static_cast<std::int32_t>(valet->persistent_valet().valet_id);

    struct row_t {
        const char* what;
        gameid::UNIT_ID id;
        std::optional<orvik::graphic::raw_camera_t> aim;
    };
    for (const row_t& r : {
             row_t{"a human by race", hero, aim_at(1, 1)},
             row_t{"a battle unit by id", enemy->key(), aim_at(6, 2)},
             row_t{"a ley-line cell by id", line, orvik::graphic::raw_camera_t{25.0f, 5.0f, -25.0f}},
             row_t{"a delayed unit by id", waiting, aim_at(3, 6)},
             row_t{"a valet by key", valet_key, aim_at(2, 5)},
             row_t{"a human with no unit", hero + 1, std::nullopt},
             row_t{"an unknown battle id", 0x30FFFFF0, std::nullopt},
             row_t{"another top byte", 0x40000001, std::nullopt},
         }) {
        // Brings the target back to the origin for each row; otherwise a refused row would be
        // compared with the aim of the row before it.
        park_target();
        float out = 9.0f;
        EXPECT_EQ(system->look_at_unit_id(r.id, 1.0f, &out), r.aim.has_value()) << r.what;
        expect_target(r.aim.value_or(orvik::graphic::raw_camera_t{}), r.what);
        if (!r.aim) EXPECT_EQ(out, 0.0f) << r.what;
    }
}

// A human's id leads to a battle unit only when exactly one has that race. With two, neither is
// chosen and the search goes on among the waiting units.
TEST_F(CameraRequestsTest, AHumanWithTwoBattleUnitsFallsBackToADelayedUnitOfItsRace) {
    (void)world->add_human(hero, {1, 1});
    (void)world->add_valet(hero, {2, 2});
    park_target();
    EXPECT_FALSE(system->look_at_unit_id(hero, 1.0f, nullptr)) << "two units and nothing waiting";
    EXPECT_FALSE(script_api::BTL_LookUnit(hero, 1.0f));
    expect_target({}, "nothing moved");

    (void)system->add_stage_unit(Battle::stage_human, {5, 3}, 0, hero, {}, 1, 4);
    // The cell {5, 3} belongs to the waiting unit alone, so the aim proves that neither of the two
    // units on the field was picked.
    EXPECT_TRUE(script_api::BTL_LookUnit(hero, 1.0f));
    expect_target(aim_at(5, 3), "the waiting unit of that human");
}

// Counted enemies come before the initial camera, and a cell given in the record comes before
// both. Only the cell is worked out; axis, distance and height are taken from the record.
TEST_F(CameraRequestsTest, TheBossCameraAimsAtTheCountedEnemiesElseTheInitialCamera) {
    EXPECT_FALSE(system->boss_camera()) << "no record";
    // Slot 1 is the boss camera and slot 0 the initial one. A cell of -1 asks for the place to be
    // worked out when the camera is requested, so the answer follows the units as they come.
    system->set_stage_camera(1, {-1, -1}, {0.5f, 0.25f, 90.0f}, 3.0f);
    system->set_stage_camera(0, {2, 3}, {0.0f, 0.3f, 80.0f}, 0.0f);

    std::optional<Battle::camera_record_t> boss = system->boss_camera();
    ASSERT_TRUE(boss);
    EXPECT_EQ(boss->x, 2) << "no counted enemy: the initial camera's cell";
    EXPECT_EQ(boss->z, 3);
    EXPECT_FLOAT_EQ(boss->axis, 0.5f) << "the rest of the record stays";
    EXPECT_FLOAT_EQ(boss->distance, 90.0f);
    EXPECT_FLOAT_EQ(boss->height, 3.0f);
    EXPECT_EQ(boss->ground, 0);

    (void)world->add_enemy(foe, {0, 0});  // not counted
    // This enemy alone decides the cell. The uncounted one at {0, 0} would have pulled the middle
    // away from {6, 1}.
    auto first = add_counted_enemy({6, 1});
    boss = system->boss_camera();
    EXPECT_EQ(boss->x, 6) << "the one counted enemy";
    EXPECT_EQ(boss->z, 1);

    (void)add_counted_enemy({2, 6});
    boss = system->boss_camera();
    // The middle is (4.5, 4.0), and cutting the fractions gives cell 4, 4.
    EXPECT_EQ(boss->x, 4) << "the middle of (6.5, 1.5) and (2.5, 6.5)";
    EXPECT_EQ(boss->z, 4);

    // Both counted enemies are still on the field, so only the given cell can lead to 5, 5.
    system->set_stage_camera(1, {5, 5}, {0.5f, 0.25f, 90.0f}, 3.0f);
    boss = system->boss_camera();
    EXPECT_EQ(boss->x, 5) << "a record with its cell is answered as it stands";
    EXPECT_EQ(boss->z, 5);
}

TEST_F(CameraRequestsTest, WithoutAnInitialCameraTheBossCameraTakesTheWholeFieldsCellOrTheMiddle) {
    // One negative coordinate is enough for the cell to be worked out. With no counted enemy and
    // no other camera, it is the middle, 8 / 2 = 4.
    system->set_stage_camera(1, {-1, 4}, {}, 0.0f);
    std::optional<Battle::camera_record_t> boss = system->boss_camera();
    ASSERT_TRUE(boss);
    EXPECT_EQ(boss->x, 4) << "half the grid";
    EXPECT_EQ(boss->z, 4);

    // Once there is a whole-field camera in slot 2, its computed cell replaces the middle. An axis
    // of a quarter turn puts that cell at 2, 4.
    system->set_stage_camera(2, {-1, -1}, {std::numbers::pi_v<float> / 2.0f, 0.0f, 100.0f}, 0.0f);
    boss = system->boss_camera();
    EXPECT_EQ(boss->x, 2) << "the whole-field camera's cell";
    EXPECT_EQ(boss->z, 4);
}

// The cell lies two from the middle {4, 4} on the side given by the axis. The rows fit x = 4 - 2
// sin(axis) and z = 4 + 2 cos(axis), so axis 0 gives {4, 6} and half a turn gives {4, 2}.
TEST_F(CameraRequestsTest, TheWholeFieldCameraIsTwoCellsFromTheMiddleAwayFromWhereItLooks) {
    EXPECT_FALSE(system->whole_field_camera());
    struct row_t {
        float axis;
        std::int32_t x, z;
    };
    for (const row_t& r : {row_t{0.0f, 4, 6}, row_t{std::numbers::pi_v<float> / 2.0f, 2, 4},
                           row_t{std::numbers::pi_v<float>, 4, 2}}) {
        system->set_stage_camera(2, {-1, -1}, {r.axis, 0.0f, 100.0f}, 2.0f);
        const std::optional<Battle::camera_record_t> whole = system->whole_field_camera();
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->x, r.x) << "axis " << r.axis;
        EXPECT_EQ(whole->z, r.z) << "axis " << r.axis;
        EXPECT_EQ(whole->ground, 1);
    }
    system->set_stage_camera(2, {1, 1}, {}, 2.0f);
    EXPECT_EQ(system->whole_field_camera()->x, 1) << "a given cell stays";
}

// A request only adds a fader, and the scene changes when the battle is stepped. Every fader
// scales the colours as they were before the first darkening, so repeated requests do not pile up.
TEST_F(CameraRequestsTest, DarkenScalesTheFirstSnapshotAndTheNewestFaderAloneWrites) {
    FieldDefinition& scene = view().current;
    scene.ambient = 0xFF808080u;
    scene.lights[0].enabled = 1;
    scene.lights[0].light.diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    scene.lights[0].light.specular = {1.0f, 1.0f, 1.0f, 0.5f};
    scene.lights[0].light.ambient = {0.2f, 0.2f, 0.2f, 1.0f};

    // The first argument is the length of the fade and the second the level it ends at. With
    // length 0 the first step already reaches the level.
    script_api::BTL_Darken(0.0, 0.5f);
    EXPECT_EQ(scene.ambient, 0xFF808080u) << "nothing before the next step";
    step();
    EXPECT_EQ(scene.ambient, 0xFF404040u) << "128 / 255 halved: 64.5, cut to 64";
    EXPECT_FLOAT_EQ(scene.lights[0].light.diffuse.r, 0.4f);
    EXPECT_FLOAT_EQ(scene.lights[0].light.diffuse.b, 0.2f);
    EXPECT_FLOAT_EQ(scene.lights[0].light.diffuse.a, 1.0f) << "alpha kept";
    EXPECT_FLOAT_EQ(scene.lights[0].light.specular.g, 0.5f);
    EXPECT_FLOAT_EQ(scene.lights[0].light.specular.a, 0.5f);
    EXPECT_FLOAT_EQ(scene.lights[0].light.ambient.r, 0.1f);

    // Level 1 means a factor of 1 during the whole fade, so the snapshot is back after one step
    // despite the length of 2. Scaling the current colours instead would have left them halved.
    system->darken(2.0, 1.0f);
    step();
    EXPECT_EQ(scene.ambient, 0xFF808080u) << "back to the snapshot at once";
    EXPECT_FLOAT_EQ(scene.lights[0].light.diffuse.r, 0.8f);

    // A slow fade to black, overtaken by a quick one to a half: the slow one
    // no longer writes, so the half holds.
    system->darken(1.0, 0.0f);
    // Six frames are 6/64 of the one-second fade, a factor of about 0.91, so the ambient bytes
    // have fallen a little below 0x80.
    step(6);
    EXPECT_LT(scene.ambient & 0xFFu, 0x80u) << "the slow fade is under way";
    system->darken(0.0, 0.5f);
    // The quick fader reaches its level in the first of these steps. The other five give the slow
    // one the chance to write, and its factor by then, about 0.81, would show as brighter than a
    // half.
    step(6);
    EXPECT_EQ(scene.ambient, 0xFF404040u);
    EXPECT_FLOAT_EQ(scene.lights[0].light.diffuse.r, 0.4f);
}

// The fade lasts exactly four frames, so two steps are half of it and the fourth ends it.
TEST_F(CameraRequestsTest, TheFaderMovesInAStraightLineAndLeavesAtItsEnd) {
    FieldDefinition& scene = view().current;
    scene.ambient = 0x80FF00FFu;
    // The diffuse colour is still set, so the check below can tell a skipped light from a scaled
    // one.
    scene.lights[0].enabled = 0;
    scene.lights[0].light.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    system->darken(4.0 * frame, 0.0f);
    step(2);
    EXPECT_EQ(scene.ambient, 0x80800080u) << "half way: 127.5 + 0.5 cut; alpha kept";
    EXPECT_FLOAT_EQ(scene.lights[0].light.diffuse.r, 0.8f) << "a light not in use is not written";
    step(2);
    EXPECT_EQ(scene.ambient, 0x80000000u);
    // A colour that no fade here would produce. If it survives a step, nothing is writing to the
    // scene any more.
    scene.ambient = 0xFF123456u;
    step();
    EXPECT_EQ(scene.ambient, 0xFF123456u) << "the fader is gone";

    // The factor runs in a straight line from 1 to the level: 1 + (3 - 1) * 1 / 2 = 2. Past the
    // end of the fade it stays at the level.
    EXPECT_FLOAT_EQ(Battle::darken_factor(1.0, 2.0, 3.0f), 2.0f) << "brightening works the same way";
    EXPECT_FLOAT_EQ(Battle::darken_factor(5.0, 2.0, 3.0f), 3.0f) << "held at the level";
    // A brightened channel can go past full, so the value is held between 0 and 255 instead of
    // wrapping.
    EXPECT_EQ(Battle::colour_byte(1.5f), 255u);
    EXPECT_EQ(Battle::colour_byte(-0.5f), 0u);
}

// Script and system share one counter. A handle given up by hiding is not given out again, so an
// old handle cannot hide a newer message.
TEST_F(CameraRequestsTest, MessageHandlesStartAtOneAndAreNeverReused) {
    olib_test::log_capture_t log;
    EXPECT_EQ(script_api::BTL_ShowMessage("first"), 1);
    EXPECT_EQ(system->show_message(u"second"), 2);
    // Reads the posted lines afresh on each call, in the order they were shown.
    const auto lines = [] {
        std::vector<std::u16string> texts;
        for (const orvik::shared_wstring_t& line : orvik::UI::posted_message_lines())
            texts.emplace_back(line.view());
        return texts;
    };
    EXPECT_EQ(lines(), (std::vector<std::u16string>{u"first", u"second"}));
    script_api::BTL_HideMessage(1);
    EXPECT_EQ(lines(), (std::vector<std::u16string>{u"second"})) << "hiding releases the line";
    script_api::BTL_HideMessage(1);
    script_api::BTL_HideMessage(42);
    EXPECT_EQ(lines().size(), 1u) << "unknown handles do nothing";
    // A null text posts no line but still uses up handle 3, so the next message gets 4.
    EXPECT_EQ(system->show_message(nullptr), 3) << "no text still takes a handle";
    EXPECT_EQ(system->show_message(u"third"), 4);
    EXPECT_EQ(lines(), (std::vector<std::u16string>{u"second", u"third"}));
    const std::string text = platform::text::utf16_to_utf8(log.debug_text());
    EXPECT_EQ(text.find("Not built yet: the battle message bar"), std::string::npos) << "the bar is drawn";

    // The second and third lines are still shown at this point, so the battle has something to
    // release. The system pointer is of no use after this call.
    EXPECT_TRUE(Battle::abort_battle());
    EXPECT_TRUE(lines().empty()) << "the battle's end releases its messages";
}

// The lowest hex digit of a kind names the side and the one above it the level. The call turns the
// side into E and leaves the level: 0x90002F becomes 0x90002E.
TEST_F(CameraRequestsTest, MarkDirtyGivesTheLeyLinesToTheEnemiesAndRefreshesTheirViews) {
    struct row_t {
        const char* what;
        std::uint32_t kind;
        std::uint32_t kind_after;
        std::uint32_t flags_after;
    };
    const row_t rows[] = {
        {"neutral, level 1", 0x900010, 0x90001E, 0x10400},
        {"the humans', level 2", 0x90002F, 0x90002E, 0x10400},
        {"the enemies', level 4", 0x90004E, 0x90004E, 0x10400},
    };
    std::vector<gameid::UNIT_ID> keys;
    std::int32_t x = 0;
    for (const row_t& r : rows) {
        keys.push_back(Battle::create_reimyaku({x, 0}, r.kind));
        ASSERT_NE(keys.back(), 0) << r.what;
        x += 2;
    }
    // Looks the ley line up by its key each time, so the checks read the registered object itself.
    const auto line = [&](std::size_t i) {
        return std::dynamic_pointer_cast<Logic::reimyaku_t>(Logic::find_registered(keys[i]));
    };
    const auto view_of = [&](std::size_t i) {
        return dynamic_cast<Battle::View::reimyaku_t*>(Battle::View::find_under(keys[i]));
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A view is registered under the same key as its ley line. The commands queued when it was
        // made are taken away next, or the unchanged third row would seem to have been refreshed.
        ASSERT_NE(view_of(i), nullptr) << rows[i].what;
        (void)view_of(i)->resident()->take_commands();
    }
    // Set before the change of side, to show that a ley line is altered in place and keeps its
    // other state.
    line(0)->set_mark(1);

    // Takes no key: one call goes over all the ley lines of the battle.
    script_api::BTL_Dirty();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t kind = line(i)->kind(), flags = line(i)->state_flags();
        EXPECT_EQ(kind, rows[i].kind_after) << rows[i].what;
        EXPECT_EQ(flags, rows[i].flags_after) << rows[i].what;
        // The third row already belongs to the enemies, so its kind stays the same and its view
        // must have no new commands.
        EXPECT_EQ(view_of(i)->resident()->has_commands(), rows[i].kind != rows[i].kind_after)
            << rows[i].what << ": only a changed cell's view is refreshed";
    }
    EXPECT_EQ(line(0)->mark(), 1) << "the mark stays";
}

}  // namespace
