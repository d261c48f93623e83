/*
 * Checks how script commands reach the layers and sprites of a scene: page animations parsed from
 * short texts, queued animation commands, pictures patched into a layer, preloaded pages,
 * transitions and idle calls. Many tests build a small red layer named BG and then read its fields
 * or the pixels of its texture. Animation commands gather in one pending list until a command of
 * kind 0 hands them to an object. That list, the scene, the current object's name and the system
 * flags are global, so the fixture clears them before and after a test.
 */
#include "adv/layer_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "adv/adv_runtime.h"
#include "adv/animation_runner.h"
#include "adv/scenario_joins.h"
#include "adv/touch_areas.h"
#include "app/settings.h"
#include "files/file_names.h"
#include "graphics/sprite_fixture.h"
#include "platform/path.h"

namespace {

namespace gpu = platform::gpu;
using adv::AnimationCommand;
using adv::CLayer;
using adv::SceneObjects;

// Opaque colours with alpha in the top byte, in the form the texel reads are compared with.
constexpr std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;

// The steps of an animation in a short form: "p3@0.05", "w0.1-0.3@0.2",
// "a[x,y]@0.1", space-separated.
std::string describe(const std::vector<adv::AnimePage>& steps) {
    std::ostringstream out;
    for (const adv::AnimePage& s : steps) {
        // The write position is still 0 before the first step, so the space goes between steps and
        // not in front.
        if (out.tellp() > 0) out << ' ';
        if (s.kind == 0) out << 'p' << s.page;
        if (s.kind == 1) out << 'w' << s.minimum << '-' << s.maximum;
        if (s.kind == 2) {
            out << "a[";
            for (std::size_t i = 0; i < s.names.size(); ++i) out << (i ? "," : "") << s.names[i];
            out << ']';
        }
        // The stream prints six significant digits, which hides small rounding errors: a duration
        // near 0.05 reads as "0.05".
        out << '@' << s.duration;
    }
    return out.str();
}

// Gives a test an empty scene and the picture folders the loads look in. The scene is cleared
// before the base fixture is torn down, so the layers' textures go while what the base set up
// still stands.
class LayerCommandTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        std::filesystem::create_directories(program_ / "bmp" / "visual");
        std::filesystem::create_directories(program_ / "bmp" / "trans");
        reset();
    }
    void TearDown() override {
        reset();
        SpriteDeviceTest::TearDown();
    }
    static void reset() {
        adv::ClearSceneObjects(nullptr);
        adv::PendingAnimationCommands().clear();
        adv::CurrentObjectName().clear();
        adv::TouchRecords().clear();
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
    }
    // A picture of one colour below the program folder ("bmp/visual/x").
    void picture(const std::string& relative, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
        // The picture is first written as tmp.png and then moved to its place, which leaves the
        // temporary name free for the next one. The target's folder has to exist before the move.
        const std::u16string path = write_picture("tmp.png", w, h, [&](std::uint32_t, std::uint32_t) { return colour; });
        std::filesystem::create_directories((program_ / relative).parent_path());
        std::filesystem::rename(platform::text::utf16_to_utf8(path), program_ / (relative + ".png"));
    }
    // An 8 × 8 red layer named BG.
    CLayer& base_layer(bool deferred = false) {
        picture("bmp/base", 8, 8, red);
        // An EXPECT, because ASSERT macros return without a value and can't be used in a function
        // that returns a reference.
        EXPECT_EQ(adv::LoadLayerPicture(0, u"BG", u"base", 0, 1.0f, 1.0f, deferred), gpu::ok);
        return *adv::FindLayer(u"BG");
    }
    static std::uint32_t at(CLayer& layer, std::uint32_t x, std::uint32_t y) {
        return texel(*layer.texture->texture, x, y);
    }
    static std::filesystem::path marker() {
        return platform::path::to_native(CreateUserFileName(UserFileNames, 0, u"LimitDifferenceCGCheck.dat"));
    }
    // A stale marker: a load that happens replaces it and deletes it after.
    static void plant_marker() {
        std::filesystem::create_directories(marker().parent_path());
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the load under test looks at it.
        std::ofstream(marker()) << "old";
    }
};

// ------------------------------------------------------------ page animations

TEST_F(LayerCommandTest, SetAnimeGrammar) {
    // Numbers in the text are milliseconds, the steps hold seconds. In the first row s50 gives the
    // pages 0.05 s, while the wait takes the middle of its bounds, (0.1 + 0.3) / 2 = 0.2, and the
    // name list keeps the default of 0.1. A falling range such as p2-0 counts down.
    struct row_t {
        const char* description;
        const char* steps;
    } rows[] = {
        {"s50p0-3w100-300a[se1,se2]", "p0@0.05 p1@0.05 p2@0.05 p3@0.05 w0.1-0.3@0.2 a[se1,se2]@0.1"},
        {"p5,3", "p5@0.1 p3@0.1"},
        {"p2-0", "p2@0.1 p1@0.1 p0@0.1"},
        {"w200", "w0.2-0.2@0.2"},
        {"W100w-300", "w0.1-0.1@0.1 w0.1-0.3@0.2"},  // w-b takes the previous minimum
        {"P1 ; S200 p2", "p1@0.1 p2@0.2"},            // any case; other characters skipped
        {"p3-5a[x]a[y]", "p3@0.1 p4@0.1 p5@0.1 a[x,y]@0.1"},
        {"a[x]", "a[x]@0.1"},  // no step before a name list or a range: each starts alone
        {"p-2", "p2@0.1"},
    };
    CLayer& layer = base_layer();
    for (const row_t& r : rows) {
        // SetLayerAnime appends to an animation that already exists, so without this a row would
        // also show the steps of the rows before it.
        layer.animations.clear();
        // The layer is named BG. The lower-case name shows that layers are found without regard to
        // case.
        adv::SetLayerAnime("anim", r.description, u"bg");
        EXPECT_EQ(describe(layer.animations["anim"]), r.steps) << r.description;
    }
    // Appended to an existing animation; the current object when unnamed.
    adv::CurrentObjectName() = u"BG";
    adv::SetLayerAnime("anim", "p9", u"");
    EXPECT_EQ(layer.animations["anim"].back().page, 9);
    adv::SetLayerAnime("anim", "p1", u"nothing");  // no layer: nothing
    EXPECT_EQ(layer.animations["anim"].back().page, 9);

    // A range to the largest number ends, cut to 65536 pages.
    layer.animations.clear();
    adv::SetLayerAnime("long", "p0-99999999999", u"BG");
    // Both ends of the range count: pages 0 to 65536 make 65537 steps.
    ASSERT_EQ(layer.animations["long"].size(), 65537u);
    EXPECT_EQ(layer.animations["long"].back().page, 65536);
}

TEST_F(LayerCommandTest, PlayDrawsEachWaitBetweenItsBoundsAndStartsFromTheTop) {
    CLayer& layer = base_layer();
    adv::SetLayerAnime("idle", "p0w100-300w200", u"BG");
    // Collects the different waits over 20 plays. A wait fixed at the middle of its bounds would
    // leave a single value here.
    std::set<double> drawn;
    for (int i = 0; i < 20; ++i) {
        // Put away from their starting values, so that Play has to set them back: step -1 stands
        // before the first step and the time returns to 0.
        layer.current_step = 4;
        layer.current_animation_time = 2.0;
        adv::PlayLayerAnime(layer, "idle");
        const auto& steps = layer.animations["idle"];
        ASSERT_EQ(steps.size(), 3u);
        // The slack allows for rounding where the bounds are turned from milliseconds into
        // seconds.
        EXPECT_GE(steps[1].duration, 0.1 - 1e-6);
        EXPECT_LE(steps[1].duration, 0.3 + 1e-6);
        // w200 has equal bounds, so its draw can give nothing but 0.2.
        EXPECT_DOUBLE_EQ(steps[2].duration, 0.2);
        drawn.insert(steps[1].duration);
        EXPECT_EQ(layer.current_animation, "idle");
        EXPECT_EQ(layer.current_step, -1);
        EXPECT_EQ(layer.current_animation_time, 0.0);
    }
    EXPECT_GT(drawn.size(), 1u);
    adv::PlayLayerAnime(layer, "missing");
    // Playing an unknown name leaves an entry of that name in the map.
    EXPECT_TRUE(layer.animations.count("missing"));
}

// -------------------------------------------------------- animation commands

TEST_F(LayerCommandTest, QueuedValuesByKind) {
    // With a scale of 2 the 1280 × 720 picture measures 2560 × 1440, so (0.5, 0.25) becomes (1280,
    // 360). Kind 2 adds the viewport's corner and gives (1290, 380), while kinds 1 and 3 leave it
    // out. Kind 4 turns 0.5 into 127 of 255, kind 6 into 180 of 360, and kind 15 takes 50 percent
    // of the sound level 8000.
    DisplayScale = 2.0;
    GameViewportRect.left = 10;
    GameViewportRect.top = 20;
    ProcessSettings().sound_level = 8000;
    struct row_t {
        std::int32_t kind;
        double first, second;
        float a;
        std::int32_t ai;
        float b;
        const char16_t* text;
    } rows[] = {
        {1, 0.5, 0.25, 1280.0f, 1280, 360.0f, u""},
        {3, -0.5, 1.0, -1280.0f, -1280, 1440.0f, u""},
        {2, 0.5, 0.25, 1290.0f, 1290, 380.0f, u""},
        {4, 0.5, 0, 127.0f, 127, 0.0f, u""},
        {5, 1.5, 0.5, 1.5f, 1, 0.5f, u""},
        {14, 0.25, -2, 0.25f, 0, -2.0f, u""},
        {6, 0.5, 0, 180.0f, 180, 0.0f, u""},
        {8, 3, 4, 6.0f, 6, 8.0f, u""},
        {9, -1.7, 8.9, -1.0f, -1, 8.0f, u""},
        {13, 150.9, 0, 150.0f, 150, 0.0f, u""},
        {11, 1, 0, 1.0f, 1, 0.0f, u"walk"},
        {12, 0, 0, 0.0f, 0, 0.0f, u"walk"},
        {15, 50, 0, 4000.0f, 4000, 0.0f, u"walk"},
        {13, 1e12, 0, 2147483648.0f, INT32_MAX, 0.0f, u""},  // script numbers saturate
        {7, 5, 5, 0.0f, 0, 0.0f, u""},
    };
    for (const row_t& r : rows) {
        adv::PendingAnimationCommands().clear();
        // The text goes in with every row, but the kinds that have no use for it must store an
        // empty one.
        adv::QueueAnimationCommand(r.kind, 1, 2, 3, 4, u"walk", 0, r.first, r.second, 0.0);
        ASSERT_EQ(adv::PendingAnimationCommands().size(), 1u) << r.kind;
        const AnimationCommand& c = adv::PendingAnimationCommands().back();
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_FLOAT_EQ(c.a.f, r.a) << r.kind;
        // The first value is kept as a float and as an integer side by side. The integer is cut
        // toward zero, so 1.5 gives 1 and -1.7 gives -1.
        EXPECT_EQ(c.a.i, r.ai) << r.kind;
        EXPECT_FLOAT_EQ(c.b.f, r.b) << r.kind;
        EXPECT_EQ(c.text, r.text) << r.kind;
    }
    adv::PendingAnimationCommands().clear();
    adv::QueueAnimationCommand(16, 0x80, 0x11, 0x22, 0x33, u"", 0, 0, 0, 0.0);
    // The four numbers are packed with the first in the top byte. 0x80 there sets the sign bit,
    // hence the comparison as unsigned.
    EXPECT_EQ(std::uint32_t(adv::PendingAnimationCommands().back().a.i), 0x80112233u);
}

TEST_F(LayerCommandTest, DurationAndEasing) {
    // The sign of the duration chooses the mode and its size is what gets stored: 1.5 holds back
    // the commands after it, -1.5 runs beside them. With effects off the time becomes 0 and the
    // barrier goes, yet the easing is kept.
    struct row_t {
        std::uint32_t effects;
        double duration;
        std::int32_t easing;
        double stored;
        bool barrier;
        std::int32_t stored_easing;
    } rows[] = {
        {1, 1000, 1000, 0, false, 0},  // 1000: no duration, linear
        {1, 1.5, 2, 1.5, true, 2},     // a barrier
        {1, -1.5, -2, 1.5, false, -2}, // parallel
        {0, 1.5, 2, 0, false, 2},      // effects off: instant
        {0, -1.5, 0, 0, false, 0},
    };
    for (const row_t& r : rows) {
        ProcessSettings().AdvEffectEnable = r.effects;
        for (std::int32_t kind : {2, 4}) {
            adv::PendingAnimationCommands().clear();
            adv::QueueAnimationCommand(kind, 0, 0, 0, 0, u"", r.easing, 0.5, 0.5, r.duration);
            const AnimationCommand& c = adv::PendingAnimationCommands().back();
            EXPECT_EQ(c.duration, r.stored) << r.duration << " kind " << kind;
            // The state is a set of bits. The active bit is set in all rows, the barrier bit only
            // where a positive duration survives.
            EXPECT_EQ((c.state & AnimationCommand::barrier) != 0, r.barrier) << r.duration;
            EXPECT_TRUE(c.state & AnimationCommand::active);
            EXPECT_EQ(c.easing, r.stored_easing) << r.duration;
        }
    }
}

TEST_F(LayerCommandTest, ALoadReplayCountsTheDurationsUnlessCancelled) {
    adv::LoadReplay().running = true;
    adv::QueueAnimationCommand(4, 0, 0, 0, 0, u"", 0, 1, 0, 1.5);
    adv::QueueAnimationCommand(4, 0, 0, 0, 0, u"", 0, 1, 0, -0.5);
    // A parallel command counts with its size and not its sign: 1.5 + 0.5 = 2.0.
    EXPECT_DOUBLE_EQ(adv::LoadReplay().waited_time, 2.0);
    adv::StoreSystemFlag(adv::system_flag::cancel_load_skip, true);
    // From here on a replay no longer adds up durations, so the 1.0 queued next leaves the sum at
    // 2.0.
    adv::QueueAnimationCommand(4, 0, 0, 0, 0, u"", 0, 1, 0, 1.0);
    EXPECT_DOUBLE_EQ(adv::LoadReplay().waited_time, 2.0);
}

TEST_F(LayerCommandTest, KindZeroHandsThePendingListOverAndEmptiesIt) {
    CLayer& layer = base_layer();
    const auto kinds = [&] {
        std::vector<std::int32_t> out;
        for (const AnimationCommand& c : layer.commands) out.push_back(c.kind);
        return out;
    };
    // The duration of 1.0 makes each command a barrier. Without it the run at hand-over could
    // finish the commands before `kinds` reads them.
    const auto queue = [](std::int32_t kind) { adv::QueueAnimationCommand(kind, 0, 0, 0, 0, u"", 0, 0.5, 0.5, 1.0); };
    // Each hand-over runs the list once at once; barriers keep it alive.
    queue(4);
    adv::QueueAnimationCommand(0, 0, 0, 0, 0, u"b", 0, 0, 0, 0);  // by prefix, replacing
    EXPECT_EQ(kinds(), (std::vector<std::int32_t>{4}));
    EXPECT_TRUE(adv::PendingAnimationCommands().empty());
    queue(6);
    // The first value, cut to an integer, chooses where the commands go: 0 replaces the list, 1
    // puts them in front and 2 appends. So 1.9 counts as 1, and the layer's list grows from {4} to
    // {4, 6} to {5, 4, 6}.
    adv::QueueAnimationCommand(0, 0, 0, 0, 0, u"BG", 0, 2, 0, 0);  // appended
    queue(5);
    adv::QueueAnimationCommand(0, 0, 0, 0, 0, u"BG", 0, 1.9, 0, 0);  // in front
    EXPECT_EQ(kinds(), (std::vector<std::int32_t>{5, 4, 6}));
    queue(2);
    adv::CurrentObjectName() = u"BG";
    adv::QueueAnimationCommand(0, 0, 0, 0, 0, u"", 0, 0.5, 0, 0);  // below 1: replace; the current object
    EXPECT_EQ(kinds(), (std::vector<std::int32_t>{2}));
    // Taking over a list with a move in it marks the layer as moving.
    EXPECT_EQ(layer.move_marker, 1);
    // Nobody to take it: the list is emptied all the same.
    queue(4);
    // If the pending list survived here, its commands would go to whichever object came next.
    adv::QueueAnimationCommand(0, 0, 0, 0, 0, u"nobody", 0, 0, 0, 0);
    EXPECT_TRUE(adv::PendingAnimationCommands().empty());
    EXPECT_EQ(kinds(), (std::vector<std::int32_t>{2}));
    // A list that ends its object at once removes it at once.
    adv::QueueAnimationCommand(10, 0, 0, 0, 0, u"", 0, 0, 0, 0);
    // The layer is destroyed inside this call, so the reference `layer` must not be used after it.
    adv::QueueAnimationCommand(0, 0, 0, 0, 0, u"BG", 0, 0, 0, 0);
    EXPECT_TRUE(SceneObjects().empty());
}

// ------------------------------------------------------------ sprites

TEST_F(LayerCommandTest, SpriteObjectsAreNamedFromTheCounterAndPlaced) {
    write_sprite("effect", sprite_fixture::file({{"spin", "p1-2"}}));
    write_texture("cells.png", 4, 4, green);
    // The fixture's reset leaves this counter alone, so the test sets it to make the names start
    // at sp0000.
    adv::SpriteCounter() = 0;
    GameViewportRect.left = 10;
    // The place is a share of 1280 × 720 plus the viewport's corner: 0.5 × 1280 + 10 = 650 and
    // 0.25 × 720 + 0 = 180.
    adv::CreateSpriteObject(u"effect", u"", "spin", true, 0.5, 0.25);
    adv::CreateSpriteObject(u"effect", u"", "", false, 0, 0);
    ASSERT_EQ(SceneObjects().size(), 2u);
    EXPECT_EQ(SceneObjects().front().name, u"sp0000");
    EXPECT_EQ(SceneObjects().back().name, u"sp0001");
    EXPECT_EQ(adv::CurrentObjectName(), u"sp0001");
    adv::CSprite* first = adv::FindSprite(u"sp0000");
    EXPECT_EQ(first->position.x, 650.0f);
    EXPECT_EQ(first->position.y, 180.0f);
    EXPECT_EQ(first->base_x, 650.0f);
    EXPECT_EQ(first->base_y, 180.0f);
    EXPECT_EQ(first->animation_name, "spin");
    EXPECT_EQ(adv::FindSprite(u"sp0001")->animation_name, "");
    // A missing file makes no object; the name is still taken.
    adv::CreateSpriteObject(u"missing", u"", "", false, 0, 0);
    EXPECT_EQ(SceneObjects().size(), 2u);
    EXPECT_EQ(adv::CurrentObjectName(), u"sp0002");

    // Commands handed to a sprite: a move marks it moving.
    adv::QueueAnimationCommand(2, 0, 0, 0, 0, u"", 0, 0.5, 0.5, 1.0);
    // Named outright, because the current object is now sp0002, which was never made.
    adv::QueueAnimationCommand(0, 0, 0, 0, 0, u"sp0001", 0, 0, 0, 0);
    EXPECT_EQ(adv::FindSprite(u"sp0001")->commands.size(), 1u);
    EXPECT_EQ(adv::FindSprite(u"sp0001")->changed, 1);
}

// ------------------------------------------------------------ pictures

TEST_F(LayerCommandTest, PatchesGoThroughTheResolverIntoTheLayer) {
    // Names are resolved from bmp/visual. One step up, as in "..\\dot", still lies inside bmp and
    // is allowed, while a path that ends outside bmp is refused even when it first goes down
    // through another folder.
    picture("bmp/dot", 2, 2, green);
    picture("bmp/visual/spot", 2, 2, blue);
    picture("outside", 2, 2, green);  // beside the picture folder: never to be reached
    std::vector<std::pair<std::string, std::int32_t>> seen;
    // Notes each call the patching makes to the menu service, to show below that refused names are
    // reported too.
    test_services::system_menus().me_flag = [&](std::string_view file, std::int32_t value) {
        seen.emplace_back(file, value);
    };
    CLayer& layer = base_layer();
    struct row_t {
        const char16_t* name;
        std::int32_t x, y;
        std::uint32_t colour;  // at (x, y) afterwards
    } rows[] = {
        {u"..\\dot", 4, 4, green},
        {u"spot", 0, 6, blue},
        {u"..\\..\\outside", 2, 0, red},
        {u"..\\visual\\..\\..\\outside", 6, 0, red},
        {u"spot\\..\\..\\..\\outside", 0, 0, red},
    };
    for (const row_t& r : rows) {
        // Planted anew for each row, because a load that takes place deletes it. Whether it is
        // still there afterwards tells if a load happened.
        plant_marker();
        adv::PatchLayerPicture(r.name, u"BG", r.x, r.y);
        EXPECT_EQ(at(layer, std::uint32_t(r.x), std::uint32_t(r.y)), r.colour);
        // Refused names load nothing and leave the marker alone.
        EXPECT_EQ(std::filesystem::exists(marker()), r.colour == red);
    }
    // The 2 × 2 dot at (4, 4) covers 4 to 5 in both directions, so (3, 3) stays red and (5, 5) is
    // green.
    EXPECT_EQ(at(layer, 3, 3), red);
    EXPECT_EQ(at(layer, 5, 5), green);
    ASSERT_EQ(seen.size(), std::size(rows));
    EXPECT_EQ(seen[0], (std::pair<std::string, std::int32_t>{"..\\dot", 1}));
}

TEST_F(LayerCommandTest, APatchOfADeferredLayerGoesToItsStagingCopy) {
    picture("bmp/dot", 2, 2, green);
    CLayer& layer = base_layer(true);
    // Uses up the upload that creating the layer left pending, so that the mark seen after the
    // patch comes from the patch.
    adv::UploadStagingTexture(layer);
    ASSERT_FALSE(layer.upload_pending);
    adv::PatchLayerPicture(u"..\\dot", u"BG", 2, 2);
    EXPECT_TRUE(layer.upload_pending);
    // The patch changed the staging copy, and the texture shows it after this upload.
    adv::UploadStagingTexture(layer);
    EXPECT_EQ(at(layer, 2, 2), green);
    // A failed load leaves it unmarked.
    adv::PatchLayerPicture(u"..\\missing", u"BG", 2, 2);
    EXPECT_FALSE(layer.upload_pending);
}

TEST_F(LayerCommandTest, TheDifferenceLimitSkipsFarPicturesWithoutAMarker) {
    picture("bmp/dot", 2, 2, green);
    CLayer& layer = base_layer();
    // With the limit on, a patch at x = 512 is skipped and one at (6, 6) is drawn.
    ProcessSettings().LimitDifferenceCG = 1;
    adv::PatchLayerPicture(u"..\\dot", u"BG", 512, 0);
    EXPECT_FALSE(std::filesystem::exists(marker()));
    adv::PatchLayerPicture(u"..\\dot", u"BG", 6, 6);
    EXPECT_EQ(at(layer, 6, 6), green);

    // Pages: one skipped by the limit leaves no marker either.
    ASSERT_EQ(adv::PreloadAnimePage(u"..\\dot", u"BG", 600, 0), 0);
    plant_marker();
    // Preloading took the far page and gave it index 0. The limit is applied here, when the page
    // is to be shown.
    adv::ApplyAnimePage(layer, 0);
    EXPECT_TRUE(std::filesystem::exists(marker()));  // untouched: no load happened
    std::filesystem::remove(marker());
    // Run again with no marker in place: the first run shows that a skip doesn't delete one, this
    // one that it doesn't create one.
    adv::ApplyAnimePage(layer, 0);
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(LayerCommandTest, PagesArePreloadedThenShownByIndexAndByTheRunner) {
    picture("bmp/visual/g", 2, 2, green);
    picture("bmp/visual/b", 2, 2, blue);
    CLayer& layer = base_layer();
    EXPECT_EQ(adv::PreloadAnimePage(u"g", u"nothing", 0, 0), -1);
    ASSERT_EQ(adv::PreloadAnimePage(u"g", u"BG", 0, 0), 0);
    // Indices count up within the layer in the order of loading, and calls that fail return -1.
    ASSERT_EQ(adv::PreloadAnimePage(u"b", u"bg", 4, 4), 1);
    EXPECT_EQ(adv::PreloadAnimePage(u"..\\..\\g", u"BG", 0, 0), -1);  // refused: no page, no index
    EXPECT_EQ(at(layer, 0, 0), red);  // preloading shows nothing yet

    plant_marker();
    adv::ApplyAnimePage(layer, 1);
    EXPECT_EQ(at(layer, 4, 4), blue);
    EXPECT_EQ(at(layer, 0, 0), red);
    EXPECT_FALSE(std::filesystem::exists(marker()));
    // Pages 0 and 1 exist. An index past the end or below zero is ignored.
    adv::ApplyAnimePage(layer, 2);  // no such page
    adv::ApplyAnimePage(layer, -1);

    // The runner shows the page of the time.
    adv::SetLayerAnime("flip", "p0", u"BG");
    adv::PlayLayerAnime(layer, "flip");
    // Play leaves the step at -1, so the first tick of the clock moves to step 0 and draws page 0.
    // That page has not been shown before, so the green pixel must come from the runner.
    adv::UpdateWaitClock(0.01);
    EXPECT_EQ(layer.current_step, 0);
    EXPECT_EQ(at(layer, 0, 0), green);
}

// ------------------------------------------------------------ transitions

TEST_F(LayerCommandTest, TransitionsTakeTheEffectAndMaskAndReleaseThem) {
    mount_demo_archive(home_);
    picture("bmp/trans/wipe", 4, 1, 0xFFFFFFFFu);
    base_layer();
    ASSERT_TRUE(IsPixelShader2Usable());
    adv::SceneObject& entry = SceneObjects().front();

    adv::StartTransition(u"bg", u"wipe", 1.0f);
    ASSERT_NE(entry.transition_effect, nullptr) << log_utf8();
    ASSERT_NE(entry.transition_mask, nullptr);
    EXPECT_GE(entry.transition_parameter, 0);  // the "universal" technique is there
    EXPECT_EQ(entry.layer->texcoord_refresh, 1);
    EXPECT_EQ(entry.transition_time, 1.0f);
    graphics::D3DEffect* effect = entry.transition_effect;
    const std::size_t effects = graphics::EffectCount();
    adv::CurrentObjectName() = u"BG";
    adv::StartTransition(u"", u"wipe", 0.5f);  // the effect is kept, the mask loaded again
    // The same pointer and an unchanged effect count together show that no second effect was made.
    EXPECT_EQ(entry.transition_effect, effect);
    EXPECT_EQ(graphics::EffectCount(), effects);
    EXPECT_EQ(entry.transition_time, 0.5f);

    // No time: the effect goes, the mask stays for the alpha test.
    adv::StartTransition(u"BG", u"wipe", 0.0f);
    EXPECT_EQ(entry.transition_effect, nullptr);
    EXPECT_NE(entry.transition_mask, nullptr);
    // No mask: both go.
    adv::StartTransition(u"BG", u"wipe", 1.0f);
    adv::StartTransition(u"BG", u"", 1.0f);
    EXPECT_EQ(entry.transition_effect, nullptr);
    EXPECT_EQ(entry.transition_mask, nullptr);
    // The time is stored even though no transition is left to run.
    EXPECT_EQ(entry.transition_time, 1.0f);
    adv::StartTransition(u"nobody", u"wipe", 1.0f);  // nothing happens
}

TEST_F(LayerCommandTest, IdleCallsJoinTheLayersTouchRecord) {
    // No layer is created in this test: a record is kept by name alone. The empty name in the
    // second call stands for the current object, so both calls share one record, and s_bob gets
    // the second.
    adv::SetStandIdleCall(u"s_aria", "blink", 2.5);
    adv::CurrentObjectName() = u"s_aria";
    adv::SetStandIdleCall(u"", "yawn", 4.0);
    adv::SetStandIdleCall(u"s_bob", "blink", 1.0);
    ASSERT_EQ(adv::TouchRecords().size(), 2u);
    const adv::touch_record_t& aria = adv::TouchRecords().front();
    EXPECT_EQ(aria.layer, u"s_aria");
    ASSERT_EQ(aria.idle_calls.size(), 2u);
    EXPECT_EQ(aria.idle_calls[0].function, "blink");
    EXPECT_EQ(aria.idle_calls[0].period, 2.5);
    // The countdown starts at the full period, so a call isn't due the moment it is set.
    EXPECT_EQ(aria.idle_calls[0].remaining, 2.5);
    EXPECT_EQ(aria.idle_calls[1].function, "yawn");
}

}  // namespace
