/*
 * Runs the stand picture code against a scene fixture, using one-colour pictures written under the
 * fixture's home folder. A test shows a stand by picture name and position number, then reads the
 * result back from the scene object list, the layer's place and scale, and the animation commands
 * queued on it. Tests step time by hand with UpdateWaitClock, so a queue can be inspected before
 * it runs. Scene objects, touch records, file name roots and the display scale are global, so
 * loops that create stands clear the scene between cases.
 */
#include "adv/stand_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "adv/animation_runner.h"
#include "adv/message_windows.h"
#include "adv/scene_objects.h"
#include "app/settings.h"
#include "files/file_names.h"
#include "scene_fixture.h"

namespace {

namespace gpu = platform::gpu;
using adv::AnimationCommand;
using adv::CLayer;
using adv::SceneObject;
using adv::SceneObjects;

constexpr std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;

class StandTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "bmp" / "stand");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
        adv::TouchRecords().clear();
        // Stands of one colour each; "s_bob" has only its side pair.
        stand("s_aria", red);
        stand("s_aria2a", red);
        stand("s_bobl", green);
        stand("s_bobr", blue);
    }
    void TearDown() override {
        adv::TouchRecords().clear();
        SetFileNameRoots(DefaultFileNameRoots());
        SceneTest::TearDown();
    }
    // write_picture is given the same file name each time, so the rename both moves the picture
    // into bmp/stand and frees that name for the next call.
    void stand(const std::string& name, std::uint32_t colour) {
        const std::u16string path = write_picture("tmp.png", 4, 8, [&](std::uint32_t, std::uint32_t) { return colour; });
        std::filesystem::rename(platform::text::utf16_to_utf8(path), program_ / "bmp" / "stand" / (name + ".png"));
    }
    // Covers the common call, with easing 0 and no separate key. A fade of 0 makes the change take
    // effect at once.
    static CLayer* show(std::u16string_view picture, std::int32_t position, float fade = 0.0f) {
        return adv::ShowStandPicture(picture, position, fade, 0, nullptr);
    }
    static SceneObject* entry(std::u16string_view name) {
        for (SceneObject& o : SceneObjects())
            if (o.name == name) return &o;
        return nullptr;
    }
    static std::vector<std::int32_t> kinds(const CLayer& layer) {
        std::vector<std::int32_t> out;
        for (const AnimationCommand& c : layer.commands) out.push_back(c.kind);
        return out;
    }
    static std::uint32_t colour_of(CLayer& layer) { return texel(*layer.texture->texture, 0, 0); }
    std::filesystem::path program_;
};

TEST_F(StandTest, APositionOutsideTheTableDoesNothingAndIsLogged) {
    // -1 and 16 sit just past the two ends of the 0-15 table. The number is part of the expected
    // log text, so a message from an earlier pass cannot satisfy a later one.
    for (std::int32_t position : {-1, 16, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(show(u"s_aria", position, 0.5f), nullptr) << position;
        EXPECT_TRUE(SceneObjects().empty()) << position;
        EXPECT_NE(log_utf8().find("stand position " + std::to_string(position) + " is outside 0-15"),
                  std::string::npos)
            << log_utf8();
    }
}

TEST_F(StandTest, ANewStandTakesItsPlaceAndFadesIn) {
    CLayer* layer = show(u"s_aria", 4, 0.5f);
    ASSERT_NE(layer, nullptr);
    const SceneObject& e = *entry(u"s_aria");
    EXPECT_EQ(e.kind, SceneObject::stand);
    EXPECT_EQ(e.priority, 108);
    // Places are in 1280 by 720 units while the display scale is 1: position 4 stands at 0.25 *
    // 1280 = 320 and 0.45 * 720 = 324.
    EXPECT_FLOAT_EQ(layer->position[0], 320.0f);
    EXPECT_FLOAT_EQ(layer->position[1], 324.0f);
    EXPECT_FLOAT_EQ(layer->scale[0], 0.8f);
    EXPECT_FLOAT_EQ(layer->scale[1], 0.8f);
    EXPECT_EQ(layer->move_marker, 4);
    ASSERT_EQ(kinds(*layer), (std::vector<std::int32_t>{AnimationCommand::alpha, AnimationCommand::alpha}));
    // The first alpha command takes no time and makes the layer transparent, which gives the
    // second one its starting point for the climb to 255 over 0.5 s.
    EXPECT_EQ(layer->commands[0].a.i, 0);
    EXPECT_EQ(layer->commands[0].duration, 0.0);
    EXPECT_EQ(layer->commands[1].a.i, 255);
    EXPECT_DOUBLE_EQ(layer->commands[1].duration, 0.5);
    EXPECT_TRUE(layer->commands[1].state & AnimationCommand::barrier);

    // The screen scale places and sizes it; effects off: no fade.
    adv::ClearSceneObjects(nullptr);
    DisplayScale = 2.0;
    GameViewportRect = {100, 0, 2660, 1440, 2760, 1440};
    ProcessSettings().AdvEffectEnable = 0;
    layer = show(u"s_aria", 2, 0.5f);
    ASSERT_NE(layer, nullptr);
    // The viewport's left edge plus the scaled middle: 100 + 640 * 2 = 1380. Position 2 shows at
    // full size, so the layer's scale is just the display scale of 2.
    EXPECT_FLOAT_EQ(layer->position[0], 1380.0f);
    EXPECT_FLOAT_EQ(layer->scale[0], 2.0f);
    EXPECT_EQ(layer->scale_factor, 2.0f);
    EXPECT_TRUE(layer->commands.empty());
}

TEST_F(StandTest, TheCustomPositionShowsANewCharacterAtThree) {
    CLayer* layer = show(u"s_aria", 1);
    ASSERT_NE(layer, nullptr);
    // A new character asked for at 1 is recorded at 3, and later calls compare against this
    // marker, not the requested number.
    EXPECT_EQ(layer->move_marker, 3);
    EXPECT_EQ(entry(u"s_aria")->priority, 110);
    EXPECT_FLOAT_EQ(layer->position[0], 640.0f);
    // Asked again, at 1 or where it stands, it is returned as it is.
    layer->commands.clear();
    EXPECT_EQ(show(u"s_aria", 1, 0.5f), layer);
    EXPECT_EQ(show(u"s_aria", 3, 0.5f), layer);
    EXPECT_TRUE(layer->commands.empty());
    EXPECT_EQ(SceneObjects().size(), 1u);
}

TEST_F(StandTest, KeysNameStandsByTheirStartAndAtOneByVariant) {
    struct row_t {
        const char16_t* key;
        std::int32_t position;
        bool same;  // the existing "s_aria2a" is taken
    } rows[] = {
        {u"s_aria2", 5, true},     // the key is the start of the name: moved there
        {u"s_aria2b", 1, true},    // a letter after a digit: another variant
        {u"s_aria2-x", 1, true},   // not a letter
        {u"s_aria2b", 5, false},   // variants count only at the custom position
        {u"s_ariab", 1, false},    // a letter after a letter: another character
    };
    for (const row_t& r : rows) {
        adv::ClearSceneObjects(nullptr);
        CLayer* existing = show(u"s_aria2a", 4);
        ASSERT_NE(existing, nullptr);
        // The picture is s_aria in each row, so the outcome rests on key and position alone.
        // s_aria2b shares s_aria2 with the existing name and its b follows a digit, so at 1 it
        // takes the existing stand.
        CLayer* got = adv::ShowStandPicture(u"s_aria", r.position, 0.0f, 0, r.key);
        EXPECT_EQ(got == existing, r.same) << platform::text::utf16_to_utf8(r.key);
    }
}

TEST_F(StandTest, AMoveKeepsThePictureAndTakesTheNewPlace) {
    CLayer* layer = show(u"s_aria", 4, 0.5f);
    ASSERT_NE(layer, nullptr);
    graphics::D3DTexture* picture = layer->texture;
    adv::UpdateWaitClock(0.1);  // the fade-in under way
    EXPECT_EQ(adv::ShowStandPicture(u"s_aria", 5, 0.5f, 2, nullptr), layer);
    EXPECT_EQ(layer->texture, picture);
    EXPECT_EQ(entry(u"s_aria")->priority, 109);
    EXPECT_EQ(layer->move_marker, 5);
    ASSERT_EQ(kinds(*layer),
              (std::vector<std::int32_t>{AnimationCommand::position, AnimationCommand::scale, AnimationCommand::alpha}));
    const AnimationCommand& move = layer->commands[0];
    EXPECT_FLOAT_EQ(move.a.f, 960.0f);
    EXPECT_FLOAT_EQ(move.b.f, 324.0f);
    EXPECT_DOUBLE_EQ(move.duration, 0.5);
    EXPECT_FALSE(move.state & AnimationCommand::barrier);  // runs beside the scale
    EXPECT_EQ(move.easing, 2);
    EXPECT_FLOAT_EQ(layer->commands[1].a.f, 0.8f);
    // The fade-in it had is finished within at most 0.3 s.
    EXPECT_EQ(layer->commands[2].a.i, 255);
    // About 0.4 s of the 0.5 s fade-in was left after the 0.1 s step, which is over the limit, so
    // 0.3 s is used.
    EXPECT_DOUBLE_EQ(layer->commands[2].duration, 0.3);
    EXPECT_TRUE(layer->commands[2].state & AnimationCommand::barrier);
    // Run to the end, it stands at the new point.
    for (int i = 0; i < 20; ++i) adv::UpdateWaitClock(0.05);
    // Twenty steps of 0.05 s make 1 s, which covers the 0.5 s move and the 0.3 s fade even one
    // after the other.
    EXPECT_FLOAT_EQ(layer->position[0], 960.0f);
}

// There is no s_bob.png, only the files ending in l and r, so the colour tells which side was
// loaded: green for left, blue for right.
TEST_F(StandTest, AMissingPictureFallsBackToItsSide) {
    struct row_t {
        std::int32_t position;
        std::uint32_t colour;
    } rows[] = {{4, green}, {12, green}, {5, blue}, {2, blue}};  // 2 stands at the middle: right
    for (const row_t& r : rows) {
        adv::ClearSceneObjects(nullptr);
        CLayer* layer = show(u"s_bob", r.position);
        ASSERT_NE(layer, nullptr) << r.position;
        EXPECT_EQ(entry(u"s_bob")->layer, layer);  // named after the key
        EXPECT_EQ(colour_of(*layer), r.colour) << r.position;
    }
    adv::ClearSceneObjects(nullptr);
    EXPECT_EQ(show(u"s_nobody", 4), nullptr);
    EXPECT_TRUE(SceneObjects().empty());
    // A name that would leave the data root is refused, side pair and all.
    for (const char* name : {"outside.png", "outsidel.png"})
        std::filesystem::copy_file(program_ / "bmp" / "stand" / "s_aria.png", program_ / name);
    // Two steps up from bmp/stand is program_, where both copied files lie, so null here means the
    // name was refused and not that a file was missing. The next name climbs one step more and
    // comes back down through program to the same files.
    EXPECT_EQ(show(u"..\\..\\outside", 4), nullptr);
    EXPECT_EQ(show(u"..\\..\\..\\program\\outside", 4), nullptr);
    EXPECT_TRUE(SceneObjects().empty());
}

TEST_F(StandTest, AnEmptyPictureTakesTheStandAtItsPositionAway) {
    CLayer* layer = show(u"s_aria", 4);
    ASSERT_NE(layer, nullptr);
    // The answer is null although the layer lives on while it fades. The old pointer can be read
    // until the remove command has run, and not after.
    EXPECT_EQ(show(u"", 4, 0.5f), nullptr);
    ASSERT_EQ(kinds(*layer), (std::vector<std::int32_t>{AnimationCommand::alpha, AnimationCommand::remove}));
    for (int i = 0; i < 12 && !SceneObjects().empty(); ++i) adv::UpdateWaitClock(0.05);
    EXPECT_TRUE(SceneObjects().empty());

    ASSERT_NE(show(u"s_aria", 4), nullptr);
    EXPECT_EQ(show(u"", 4), nullptr);  // no fade: at once
    EXPECT_TRUE(SceneObjects().empty());
    // A picture layer is no stand, whatever its marker.
    ASSERT_EQ(adv::CreateLayer(u"BG", 0xFF000000u, 0, 8, 8), gpu::ok);
    EXPECT_EQ(show(u"", 0, 0.5f), nullptr);
    EXPECT_EQ(SceneObjects().size(), 1u);
}

TEST_F(StandTest, AnotherCharacterReplacesTheStandBehindAFadingCapture) {
    ASSERT_NE(show(u"s_aria", 4), nullptr);
    CLayer* bob = show(u"s_bob", 4, 0.5f);
    ASSERT_NE(bob, nullptr);
    // The old stand leaves the list at once. Its look stays in a captured layer that fades out,
    // while the new stand is at full strength from the start.
    EXPECT_EQ(entry(u"s_aria"), nullptr);
    EXPECT_TRUE(bob->commands.empty());  // the capture does the fading
    const SceneObject* capture = nullptr;
    // The capture is found by its priority, 199, which is above the 108 to 110 that the other
    // tests see on stands.
    for (const SceneObject& o : SceneObjects())
        if (o.priority == 199) capture = &o;
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(capture->layer, nullptr);
    EXPECT_EQ(capture->layer->captured, 1);
    ASSERT_EQ(kinds(*capture->layer), (std::vector<std::int32_t>{AnimationCommand::alpha, AnimationCommand::remove}));
    EXPECT_EQ(capture->layer->commands[0].a.i, 0);
    EXPECT_DOUBLE_EQ(capture->layer->commands[0].duration, 0.5);
    for (int i = 0; i < 12; ++i) adv::UpdateWaitClock(0.05);
    EXPECT_EQ(SceneObjects().size(), 1u);
    EXPECT_EQ(SceneObjects().front().layer, bob);
}

TEST_F(StandTest, TouchAreasInScreenPixels) {
    struct row_t {
        double scale;
        float x, y, width, height;
        float px, py, pwidth, pheight;
    } rows[] = {
        {1.0, 0.5f, 0.5f, 100, 50, 640, 360, 100, 50},
        {2.0, 0.5f, 0.5f, 100, 50, 1280, 720, 200, 100},
        {1.0, 300, -0.25f, 10, 10, 300, -180, 10, 10},  // fractions only below 1 in size
        {1.0, 1.0f, 1.0f, 0, 0, 1, 1, 0, 0},
    };
    // In the second row 0.5 is a fraction, so x = 0.5 * 1280 * 2 = 1280, while the width is in
    // pixels and only scaled, 100 * 2 = 200. In the third row 300 is taken as pixels and -0.25 as
    // a fraction, -0.25 * 720 = -180. Exactly 1.0 counts as one pixel, not the full width.
    for (const row_t& r : rows) {
        adv::TouchRecords().clear();
        DisplayScale = r.scale;
        adv::SetStandTouch(u"s_aria", "face", r.x, r.y, r.width, r.height);
        const adv::touch_record_t* e = adv::FindStandTouchEntry(u"s_aria");
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->areas.size(), 1u);
        const adv::touch_area_t& a = e->areas[0];
        EXPECT_FLOAT_EQ(a.x, r.px);
        EXPECT_FLOAT_EQ(a.y, r.py);
        EXPECT_FLOAT_EQ(a.width, r.pwidth);
        EXPECT_FLOAT_EQ(a.height, r.pheight);
    }
    // Areas of one name are kept apart; names are found exactly.
    adv::SetStandTouch(u"s_aria", "face", 0, 0, 1, 1);
    EXPECT_EQ(adv::FindStandTouchEntry(u"s_aria")->areas.size(), 2u);
    EXPECT_EQ(adv::FindStandTouchEntry(u"S_ARIA"), nullptr);
    EXPECT_EQ(adv::TouchRecords().size(), 1u);

    // The windows' reset clears them only with the scene.
    adv::ResetMessageWindows(false);
    EXPECT_EQ(adv::TouchRecords().size(), 1u);
    adv::ResetMessageWindows(true);
    EXPECT_TRUE(adv::TouchRecords().empty());
}

}  // namespace
