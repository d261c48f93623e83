// The effect test scene: the sprite objects' view-angle snap and direction
// modes, the motion names, the process on the stack and its draw walk, the
// update's speed-up and clamp, the click that leaves, and the script names
// it accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sound_cues.h"
#include "effects/scene/scene_mgr.h"
#include "effects/scene/test_controls.h"
#include "effects/scene/test_scene.h"
#include "graphics/field_extend.h"
#include "olib/effect_services.h"
#include "olib/log_capture.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "script/script_vars.h"

namespace {

using namespace trevane;
namespace vk = platform::input::vk;

constexpr float radians(float degrees) { return degrees * 3.14159265f / 180; }

// An index names one of eight 45-degree sectors, each centred on a multiple of 45. The edge
// between 0 and 1 is therefore 22.5, which 22 and 23 straddle, and 337 and 338 straddle the one
// between 7 and 0. Angles outside one turn wrap first: -45 counts as 315 and gives 7, 405 counts
// as 45 and gives 1.
TEST(TestSceneObjects, WrapAngleAndDirectionIndex) {
    EXPECT_FLOAT_EQ(WrapAngle(370, 360), 10);
    EXPECT_FLOAT_EQ(WrapAngle(-90, 360), 270);
    EXPECT_FLOAT_EQ(WrapAngle(-720, 360), 0);
    struct row_t {
        float degrees;
        std::int32_t index;
    } rows[] = {{0, 0}, {22, 0}, {23, 1}, {90, 2}, {180, 4}, {-45, 7}, {337, 7}, {338, 0}, {-10, 0}, {405, 1}};
    for (const row_t& r : rows) EXPECT_EQ(DirectionIndex(radians(r.degrees)), r.index) << r.degrees;
}

// The first number is the angle now, the second the angle chosen before. Results lie one degree to
// either side of a border, so a view turning near it does not flicker: 206 becomes 224 when the
// earlier angle was 179, but 226 when it was 316.
TEST(TestSceneObjects, TheSnapKeepsTheSideChosenBefore) {
    struct row_t {
        std::int32_t d, p;
        float snapped;
    } rows[] = {
        {206, 179, 224}, {206, 316, 226},  // the border between two directions
        {180, 179, 179}, {180, 181, 181},  // near 180 the earlier side stays
        {10, 100, 1},    {10, 200, 359},   {350, 0, 1},
        {100, 0, 91},    {260, 0, 269},    {300, 200, 314}, {300, 10, 316},
        {22, 0, 22.5f},  // between the snap bands: the angle itself
    };
    // The third argument is the same in every row and comes back only in the last one, where no
    // band applies.
    for (const row_t& r : rows) EXPECT_FLOAT_EQ(SnapViewAngle(r.d, r.p, 22.5f), r.snapped) << r.d << " " << r.p;
}

// The sign of the mode decides whether left and right share pictures. Mode 8 gives index 3 for
// both 46 and 314 and mirrors the first, while mode -8 gives 46 its own index 5. No row with a
// negative mode mirrors.
TEST(TestSceneObjects, DirectionModesPickIndexAndMirror) {
    struct row_t {
        std::int32_t mode;
        float e;
        std::int32_t index;
        bool mirror;
    } rows[] = {
        {4, 91, 1, true},   {4, 269, 1, false}, {4, 1, 3, true},   {4, 314, 3, false},
        {8, 46, 3, true},   {8, 179, 0, false}, {8, 1, 4, false},  {8, 314, 3, false},
        {-8, 46, 5, false}, {-4, 91, 7, false}, {-4, 10, 5, false}, {-2, 269, 7, false},
        {-2, 91, 1, false}, {1, 200, 1, false}, {2, 91, 1, true},  {0, 91, 0, false},
    };
    for (const row_t& r : rows) {
        const sprite_direction_t d = SpriteDirection(r.mode, r.e);
        EXPECT_EQ(d.index, r.index) << r.mode << " " << r.e;
        EXPECT_EQ(d.mirror, r.mirror) << r.mode << " " << r.e;
    }
}

TEST(TestSceneObjects, MotionNamesMustFitThirtyTwoCharacters) {
    std::string name;
    EXPECT_TRUE(CSpriteObj::AnimationName("RUN_%d", 3, name));
    EXPECT_EQ(name, "RUN_3");
    // 38 characters and a digit: refused, nothing played.
    EXPECT_FALSE(CSpriteObj::AnimationName(std::string(38, 'A') + "_%d", 1, name));
    EXPECT_FALSE(CSpriteObj::AnimationName("RUN_%s", 1, name));  // no pattern of one integer
}

TEST(TestSceneObjects, TheCameraFollowsItsIdAndTheListFindsById) {
    // The object list is global and this test has no fixture to reset it, so it is emptied here
    // and again at the end.
    SceneObjects().clear();
    std::shared_ptr<CCameraObj> camera = CreateCameraObject();
    EXPECT_EQ(camera->GetFollowId(), 0);
    camera->id = -20;
    camera->SetFollowId(-10);
    // Following takes just the id: no object numbered -10 exists, as the lookup below shows.
    EXPECT_EQ(camera->GetFollowId(), -10);
    EXPECT_EQ(FindObjectById(-20), camera);
    EXPECT_EQ(FindObjectById(-10), nullptr);
    EXPECT_EQ(CreateTestObject(9, u"anything"), nullptr);
    // The count covers both creators: the camera entered the list without a push here, and the
    // refused kind 9 added nothing.
    EXPECT_EQ(SceneObjects().size(), 1u);
    SceneObjects().clear();
}

TEST(TestSceneField, TheEnvironmentTextSitsBesideTheMesh) {
    EXPECT_EQ(MakeEnvironmentPath(u"/data/mesh/map/field01.x"), u"/data/mesh/map/field01_env.txt");
    // Only a dot after the last separator starts an extension. Cutting at the dot of mesh.d would
    // lose the rest of the path.
    EXPECT_EQ(MakeEnvironmentPath(u"/data/mesh.d/map/field01"), u"/data/mesh.d/map/field01_env.txt");
    EXPECT_EQ(MakeEnvironmentPath(u"map\\field01.x"), u"map\\field01_env.txt");
}

// A process of the stack that only counts its draws.
struct counting_process_t : CProcess {
    // The base constructor puts the process on the stack, so the order of construction is the
    // order from bottom to top. The log is borrowed and must outlive the process.
    explicit counting_process_t(const char* name, std::vector<std::string>* log) : CProcess(name), log_(log) {}
    std::int32_t Draw() override {
        log_->push_back(name);
        return 1;
    }
    std::vector<std::string>* log_;
};

// The process stack, input state, script variables, object list and test service are all global,
// so each test starts from cleared ones and clears them again afterwards.
class TestSceneProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessStack().clear();
        DIApplication = CDIApplication{};
        ClearScriptLocalVars();
        InstallEffectTest();
    }
    void TearDown() override {
        // Locals of the test body are already destroyed by now, but a test process made on the
        // heap may still be current, so it is released before the lists are cleared.
        ReleaseEffTest();
        SceneObjects().clear();
        ProcessStack().clear();
        DIApplication = CDIApplication{};
        ClearScriptLocalVars();
        EffectTestService.uninstall();
    }
    static std::vector<std::string> stack_names() {
        std::vector<std::string> names;
        // The names run from the bottom of the stack to the top.
        for (CProcess* p : ProcessStack()) names.push_back(p->name);
        return names;
    }
    std::vector<std::string> drawn;
};

TEST_F(TestSceneProcess, CreateKeepsTheScriptOnTopAndASecondCreateReplacesTheFirst) {
    counting_process_t title("Title", &drawn), script("Script", &drawn);
    // The sample data is not here: the load fails, the process stays.
    EXPECT_FALSE(EffectTestService->create(u"map\\field01", u"walker"));
    ASSERT_NE(CurrentEffTest, nullptr);
    // The new process goes in directly beneath the top one, so the script that asked for it keeps
    // control until begin.
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Title", "EffTest", "Script"}));
    EffTestProcess* first = CurrentEffTest;
    SceneObjects().push_back(std::make_shared<CCameraObj>(ObjectInit{object_kind_camera}));
    EXPECT_FALSE(EffectTestService->create(u"map\\field01", u"walker"));
    EXPECT_NE(CurrentEffTest, nullptr);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Title", "EffTest", "Script"}));
    (void)first;
    // Begin brings it on top with both flags; release takes it away.
    CurrentEffTest->updates = CurrentEffTest->draws = false;
    EXPECT_TRUE(EffectTestService->begin());
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Title", "Script", "EffTest"}));
    EXPECT_TRUE(CurrentEffTest->updates && CurrentEffTest->draws);
    EffectTestService->set_enable(false);
    EXPECT_FALSE(CurrentEffTest->updates || CurrentEffTest->draws);
    EffectTestService->release();
    EXPECT_EQ(CurrentEffTest, nullptr);
    EXPECT_EQ(stack_names(), (std::vector<std::string>{"Title", "Script"}));
    EXPECT_FALSE(EffectTestService->begin());
}

TEST_F(TestSceneProcess, ASecondCreateClearsTheFirstScenesObjectsAndEffects) {
    EXPECT_FALSE(CreateEffTest(u"map\\field01", u"walker"));
    // The load of the first made the camera marker.
    ASSERT_EQ(SceneObjects().size(), 1u);
    // A weak pointer shows whether the old camera was really destroyed. The list holds one object
    // before and after the second create, so its size alone could not tell.
    const std::weak_ptr<CObject> first_camera = SceneObjects().front();
    // An effect of the first scene's time.
    InstallEffectEngine();
    // The scene manager makes itself the current scene when constructed. It is not deleted here,
    // because the second create has to do that.
    new CSceneMgr();
    ASSERT_NE(CurrentScene, nullptr);
    EXPECT_FALSE(CreateEffTest(u"map\\field01", u"walker"));
    EXPECT_TRUE(first_camera.expired());
    EXPECT_EQ(SceneObjects().size(), 1u);
    EXPECT_EQ(CurrentScene, nullptr);
    // The fixture uninstalls only the test service, so the effect engine's service is taken down
    // here.
    EffectService.uninstall();
}

TEST_F(TestSceneProcess, NamesFromTheScriptStayInsideTheGameData) {
    const char16_t* refused[][2] = {
        {u"", u"walker"},          {u"map\\field01", u""},       {u"..\\..\\etc\\passwd", u"walker"},
        {u"/etc/passwd", u"walker"}, {u"map\\field01", u"C:\\walker"}, {u"map\\field01", u"..\\walker"},
    };
    for (const auto& names : refused) {
        EXPECT_FALSE(CreateEffTest(names[0], names[1]));
        // This separates a refused name from a failed load, which also returns false but leaves
        // the process in place.
        EXPECT_EQ(CurrentEffTest, nullptr);  // nothing was made
        EXPECT_TRUE(ProcessStack().empty());
    }
    EXPECT_FALSE(AddEffTestObject(u"king", 0, 0, 0, 1, 1, 1, 0, 0, 0));  // no test process
    // With a live field, a mesh name that would leave the data is refused
    // before any path is made of it.
    CurrentEffTest = new EffTestProcess("EffTest", &CurrentEffTest);
    auto field = std::make_shared<CEffFieldObj>(ObjectInit{object_kind_field});
    // An empty field put in by hand lets the call get as far as its name check without loading a
    // scene.
    CurrentEffTest->game->field = field;
    for (const char16_t* name : {u"..\\king", u"/king", u"C:\\king", u""}) {
        olib_test::log_capture_t log;
        EXPECT_FALSE(AddEffTestObject(name, 0, 0, 0, 1, 1, 1, 0, 0, 0));
        // A missing mesh returns false as well, so only the logged message proves that the name
        // itself was turned down.
        EXPECT_NE(log.debug_text().find(u"refused the mesh name"), std::u16string::npos);
    }
    olib_test::log_capture_t log;
    EXPECT_FALSE(AddEffTestObject(u"king", 0, 0, 0, 1, 1, 1, 0, 0, 0));  // not in this test's data
    EXPECT_EQ(log.debug_text().find(u"refused"), std::u16string::npos);
}

// The walk goes downwards, so Q is logged before P. Script is drawn when it lies directly beneath
// the test process, but not under Battle or P, and SystemMenu ends the walk without being drawn.
TEST_F(TestSceneProcess, TheDrawWalksTheStackBeneath) {
    struct row_t {
        std::vector<const char*> below;
        std::vector<std::string> drawn;
    } rows[] = {
        {{"Script"}, {"Script"}},
        {{"Script", "Battle"}, {"Battle"}},
        {{"Script", "P", "Q"}, {"Q", "P"}},
        {{"Script", "SystemMenu", "P"}, {"P"}},
        {{}, {}},
    };
    for (const row_t& r : rows) {
        std::vector<std::string> log;
        std::vector<std::unique_ptr<counting_process_t>> below;
        for (const char* name : r.below) below.push_back(std::make_unique<counting_process_t>(name, &log));
        // Built last, the process sits on top of the others; it is also destroyed first, leaving
        // an empty stack for the next row.
        EffTestProcess process("EffTest", nullptr);
        process.Draw();
        EXPECT_EQ(log, r.drawn);
        EXPECT_TRUE(process.draws);
    }
}

TEST_F(TestSceneProcess, CtrlRunsFourTimesAsFastClampedToATwelfth) {
    CEffTest test;
    test.Update(1.0 / 60);
    EXPECT_DOUBLE_EQ(test.clock, 1.0 / 60);
    DIApplication.keys[vk::lcontrol] = 0x80;
    test.clock = 0;
    test.Update(1.0 / 60);
    EXPECT_DOUBLE_EQ(test.clock, 1.0 / 15);
    test.clock = 0;
    test.Update(0.1);
    // The clamp applies after the speed-up: 0.1 times 4 is 0.4, cut to 1/12. Clamping first would
    // have given 4/12.
    EXPECT_DOUBLE_EQ(test.clock, 1.0 / 12);
    test.motion_lock = 0.05;
    test.Update(0.1);
    // The step of 1/12 is longer than the 0.05 left, and the lock stops at zero instead of going
    // negative.
    EXPECT_EQ(test.motion_lock, 0);
}

TEST_F(TestSceneProcess, ARightClickInPlaceLeavesAndADragDoesNot) {
    counting_process_t script("Script", &drawn);
    EffTestProcess* process = new EffTestProcess("EffTest", &CurrentEffTest);
    CurrentEffTest = process;
    CEffTest& test = *process->game;
    // Cues reserved by an earlier test would make the reservation check below fail for the wrong
    // reason.
    ClearEffectSounds();
    auto step = [&](bool right_down) {
        // The old state must be copied before the button changes, since a press or release shows
        // only as a difference between the two.
        DIApplication.previous_mouse = DIApplication.mouse;
        DIApplication.mouse.buttons[1] = right_down ? 0x80 : 0;
        test.Update(1.0 / 60);
    };
    // A drag: pressed at one place, released 3 pixels away.
    step(true);
    // The pointer itself never moves; shifting the remembered press point makes the release look 3
    // pixels away.
    test.press_x += 3;
    step(false);
    EXPECT_EQ(GetScriptVar("Result"), 0);
    EXPECT_EQ(ProcessStack().back(), process);
    // A click: pressed and released at the same place.
    step(true);
    step(false);
    EXPECT_EQ(GetScriptVar("Result"), 1);
    EXPECT_EQ(ProcessStack().back()->name, "Script");
    EXPECT_FALSE(ReserveEffectSound(u"se001"));  // the cue has just started
    // Losing the top: the press is forgotten and input waits to be let go.
    EXPECT_TRUE(test.wait_for_release);
    EXPECT_EQ(test.press_x, -1);
}

TEST_F(TestSceneProcess, ControlDirections) {
    std::int32_t x = 0, y = 0;
    EXPECT_FALSE(ReadStickDirection(x, y));
    DIApplication.keys[vk::numpad0 + 5] = 0x80;
    EXPECT_TRUE(ReadStickDirection(x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1000);  // numeric pad 5 walks like 2
    // The key is let go first so that the next readings come from the stick alone.
    DIApplication.keys[vk::numpad0 + 5] = 0;
    DIApplication.pad.stick_x = 499;
    // 499 falls inside the stick's dead zone. Beyond it the raw value is passed on, so 700 stays
    // 700.
    EXPECT_FALSE(ReadStickDirection(x, y));
    DIApplication.pad.stick_x = 700;
    EXPECT_TRUE(ReadStickDirection(x, y));
    EXPECT_EQ(x, 700);
    platform::math::vector3_t v;
    // A zero input has no direction to normalise, so the call reports false. An input of 1000
    // comes out with length 1, flat on the ground.
    EXPECT_FALSE(CameraRelativeDirection(0, 0, v));
    EXPECT_TRUE(CameraRelativeDirection(1000, 0, v));
    EXPECT_NEAR(v.x, 1, 1e-5);
    EXPECT_EQ(v.y, 0);
    EXPECT_TRUE(IsMouseIdle());
    DIApplication.mouse.wheel = 120;
    EXPECT_FALSE(IsMouseIdle());
    EXPECT_EQ(std::string(ActionMotionName(1)), "ATTACK0_%d");
    EXPECT_EQ(std::string(ActionMotionName(10)), "BASIC_%d");
    // Action 0 has no motion and yields null, so the pointer is compared directly: building a
    // string from it would be undefined.
    EXPECT_EQ(ActionMotionName(0), nullptr);
}

}  // namespace
