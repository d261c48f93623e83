// Cut-in portraits: their picture names, which portrait each id loads, the
// flight's keys, trail and end, the still cut-in's end, the portrait quads
// and flash passes as the device states stand at each draw, and a state
// the device cannot read.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/screen_context.h"
#include "effects/skills/cut_in.h"
#include "files/pak_archive.h"
#include "olib/graphics_services.h"
#include "olib/log_capture.h"
#include "platform/text.h"

namespace {

namespace gpu = platform::gpu;
using efEffect::CCutIn;

// One portrait quad with the states it was drawn under.
struct quad_t {
    std::uint32_t colour;
    gpu::rect_t destination;
    gpu::rect_t source;
    std::uint32_t colour_op;
    std::uint32_t dest_blend;
};
std::vector<quad_t>& quads() {
    static std::vector<quad_t> log;
    return log;
}
graphics::hresult_t record_quad(graphics::D3DTexture*, const gpu::rect_t& destination, const gpu::rect_t* source,
                                gpu::color_t colour, float) {
    quad_t q{colour, destination, source ? *source : gpu::rect_t{}, 0, 0};
    gpu::device_t* device = orvik::graphic::Device();
    (void)device->get_texture_stage_state(0, gpu::tss::colorop, q.colour_op);
    (void)device->get_render_state(gpu::rs::destblend, q.dest_blend);
    quads().push_back(q);
    return gpu::ok;
}

class CutInTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"cut010", "cut020", "cut007", "cutin07a", "cutin10a", "cutin", "effect06"});
        gpu::viewport_t whole;
        whole.width = 1280;
        whole.height = 720;
        orvik::graphic::set_viewport(whole);
        quads().clear();
        CCutIn::QuadDrawer() = &record_quad;
    }
    void TearDown() override {
        CCutIn::QuadDrawer() = &graphics::DrawTextureQuadV;
        catalogue_test_t::TearDown();
    }
    static CCutIn* last_cut_in() {
        CCutIn* found = nullptr;
        for (CEffect* e : Effects().entries)
            if (auto* c = dynamic_cast<CCutIn*>(e)) found = c;
        return found;
    }
    static CCutIn* still(std::int32_t character) {
        const float at[3] = {0, 0, 0}, size[2] = {1, 1};
        return new CCutIn(character, -1, 1, at, size, false, false);
    }
    // The table's pass: the first update runs with 0, then the steps.
    static void run(CEffect* effect, std::initializer_list<double> steps) {
        step(0);
        for (double dt : steps) {
            step(dt);
            (void)effect;
        }
    }
    static void draw(CCutIn& cut_in) {
        (void)ScreenContext::RefreshFromDevice();
        EXPECT_TRUE(cut_in.Draw());
    }
};

TEST(CutInPictureName, CharacterAndVariantMakeTheName) {
    struct case_t {
        std::int32_t character, variant;
        const char* name;
    };
    for (const case_t c : {case_t{10, -1, "effect\\cut010"}, case_t{7, 0, "effect\\cutin07a"},
                           case_t{123, 1, "effect\\cutin123b"}, case_t{1000, 2, "effect\\cutin1000c"},
                           case_t{1200, -1, "effect\\cut1200"}})
        EXPECT_EQ(platform::text::utf16_to_utf8(efEffect::CutInPictureName(c.character, c.variant)), c.name);
}

// Each id's portrait: 555 and 556 fly characters 10 and 20, 557 reads the
// raw bits of A (a kind-1 parameter of 7 arrives as the float of bits 7),
// 653 truncates A and shows variant "a" in update group 2.
TEST_F(CutInTest, EachIdLoadsItsPortrait) {
    struct case_t {
        std::int32_t id;
        float a;
        const char* picture;
        bool flies;
        std::int32_t group;
    };
    for (const case_t c : {case_t{555, 0, "cut010", true, 1}, case_t{556, 0, "cut020", true, 1},
                           case_t{557, std::bit_cast<float>(7), "cut007", false, 1},
                           case_t{653, 10.7f, "cutin10a", true, 2}, case_t{653, 7.2f, "cutin07a", false, 2}}) {
        EffectRequest r;
        r.id = c.id;
        r.param_a = c.a;
        r.scale[0] = r.scale[1] = r.scale[2] = 1;
        EXPECT_EQ(SpawnEffectById(r), nullptr) << c.id;
        EXPECT_EQ(EffectSpawnGroup2, 0);
        CCutIn* cut_in = last_cut_in();
        ASSERT_NE(cut_in, nullptr) << c.id;
        EXPECT_EQ(cut_in->kind, 8);
        EXPECT_EQ(picture_of(cut_in->picture), c.picture) << c.id;
        EXPECT_EQ(!cut_in->keys.empty(), c.flies) << c.id;
        EXPECT_EQ(cut_in->update_mask, c.group) << c.id;
        EXPECT_STREQ(EffectRowName(c.id), "CCutIn");
        RunClearEffects();
    }
}

// 406 and 586 run SpawnCutIn in update group 2 with A, B, the scale and the
// mirror from R; only 586 speaks.
TEST_F(CutInTest, TheSpawnedCutInsTakeTheirCharacterVariantMirrorAndVoice) {
    for (std::int32_t id : {406, 586}) {
        cues.clear();
        EffectRequest r;
        r.id = id;
        r.param_a = 7;
        r.param_b = 0;
        r.orientation[0] = -90;
        r.scale[0] = r.scale[1] = r.scale[2] = 0.5f;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        CCutIn* cut_in = last_cut_in();
        ASSERT_NE(cut_in, nullptr);
        EXPECT_EQ(picture_of(cut_in->picture), "cutin07a");
        EXPECT_EQ(cut_in->mirror, 1);
        EXPECT_EQ(cut_in->update_mask, 2);
        EXPECT_FLOAT_EQ(cut_in->trail_size[9][0], 0.5f);
        EXPECT_EQ(cue_names(), id == 586 ? (std::vector<std::string>{"ef70z2", "ef906", "ef907"})
                                         : std::vector<std::string>{"ef720"});
        if (id == 586) EXPECT_DOUBLE_EQ(cues[1].delay, 0.9);
        RunClearEffects();
    }
}

// Character 10 crosses from far left to far right: near the exit with the
// flash near 1 at 1.13 s, over at 1.8 s. Its speed lines are its own; its
// two flash planes belong to the manager.
TEST_F(CutInTest, AFlightCrossesTheScreenAndEndsAt1_8Seconds) {
    CCutIn* cut_in = still(10);
    EXPECT_EQ(made().size(), 2u) << "the flash planes";
    for (C2DPlane* plane : cut_in->speed_lines) ASSERT_NE(plane, nullptr);
    const float diag = std::sqrt(1280.0f * 1280 + 720.0f * 720);
    EXPECT_FLOAT_EQ(cut_in->trail_position[0][0], -2 * diag);
    run(cut_in, {1.13});
    EXPECT_GT(cut_in->trail_position[0][0], 30.0f);
    EXPECT_GT(cut_in->flash, 0.95f);
    step(0.67);  // 1.80
    EXPECT_FALSE(in_table(cut_in));
}

// A still cut-in has no owner that could remove it: it ends after the same
// 1.8 s instead of covering the rest of the battle.
TEST_F(CutInTest, AStillCutInEndsAfterTheFlightsTime) {
    CCutIn* cut_in = still(7);
    run(cut_in, {1.0, 0.7});
    EXPECT_TRUE(in_table(cut_in));
    step(0.1);
    EXPECT_FALSE(in_table(cut_in));
}

// A step across three trail intervals shifts the trail three times, so
// entries 1 to 3 repeat the head and entry 4 keeps an older place.
TEST_F(CutInTest, AStepAcrossThreeIntervalsShiftsTheTrailThrice) {
    CCutIn* cut_in = still(10);
    run(cut_in, {0.5});
    const float older = cut_in->trail_position[0][0];
    step(0.21);  // crosses 8/15, 9/15 and 10/15
    for (int i = 1; i <= 3; ++i) EXPECT_FLOAT_EQ(cut_in->trail_position[i][0], cut_in->trail_position[0][0]) << i;
    EXPECT_FLOAT_EQ(cut_in->trail_position[4][0], older);
}

// At a flash of 0.75 the head is drawn at half its alpha and brightened by
// a grey-191 pass under MODULATE4X with destination blend ONE; an entry's
// quad is drawn modulated over inverse source alpha. The trail runs oldest
// first, entry 9 at 0.1 x 0.4 of the head.
TEST_F(CutInTest, AFlashOfThreeQuartersDrawsHalfAlphaAndAGreyPass) {
    CCutIn* cut_in = still(7);
    cut_in->flash = 0.75f;
    draw(*cut_in);
    ASSERT_EQ(quads().size(), 20u);
    const quad_t& head = quads()[18];
    const quad_t& pass = quads()[19];
    EXPECT_EQ(head.colour, 0x7FFFFFFFu) << "255 x (2 - 1.5)";
    EXPECT_EQ(head.colour_op, gpu::top::modulate);
    EXPECT_EQ(head.dest_blend, gpu::blend::invsrcalpha);
    EXPECT_EQ(pass.colour, 0x7FBFBFBFu);
    EXPECT_EQ(pass.colour_op, gpu::top::modulate4x);
    EXPECT_EQ(pass.dest_blend, gpu::blend::one);
    EXPECT_EQ(quads()[0].colour >> 24, std::uint32_t(255 * 0.5f * 0.1f * 0.4f));
    // 512 x the display scale either side of the centre, the picture square.
    const float half = 512 * cut_in->display_scale;
    EXPECT_EQ(head.destination.right - head.destination.left, 2 * std::int32_t(half));
    EXPECT_EQ(head.source.right, 2);
    cut_in->mirror = 1;
    quads().clear();
    draw(*cut_in);
    ASSERT_FALSE(quads().empty());
    EXPECT_EQ(quads()[0].source.right, -2) << "mirrored: the source width negated";
    EXPECT_GT(quads()[0].destination.left, quads()[0].destination.right);
    cut_in->opacity = 0;
    quads().clear();
    draw(*cut_in);
    EXPECT_TRUE(quads().empty()) << "opacity 0 draws nothing";
    EXPECT_TRUE(cut_in->Update(0));
}

// A state the device cannot read is neither set for the draw nor left
// changed after it; the others are put back; so is the 2D depth.
TEST_F(CutInTest, AStateTheDeviceCannotReadIsLeftAlone) {
    gpu::device_t* device = orvik::graphic::Device();
    device->set_texture_stage_state(0, gpu::tss::colorop, gpu::top::selectarg1);
    device->set_render_state(gpu::rs::destblend, gpu::blend::zero);
    CCutIn* cut_in = still(7);
    cut_in->flash = 0.5f;
    shell::QuadDepth() = 0.25f;
    device->set_get_failure([](gpu::get_kind_t kind, std::uint32_t, std::uint32_t state) {
        return kind == gpu::get_kind_t::texture_stage_state && state == gpu::tss::colorop;
    });
    draw(*cut_in);
    device->set_get_failure({});
    ASSERT_EQ(quads().size(), 20u);
    for (const quad_t& q : quads()) EXPECT_EQ(q.colour_op, 0u) << "unread in the recorder too";
    std::uint32_t v = 0;
    ASSERT_EQ(device->get_texture_stage_state(0, gpu::tss::colorop, v), gpu::ok);
    EXPECT_EQ(v, gpu::top::selectarg1);
    ASSERT_EQ(device->get_render_state(gpu::rs::destblend, v), gpu::ok);
    EXPECT_EQ(v, gpu::blend::zero);
    EXPECT_EQ(quads()[19].dest_blend, gpu::blend::one) << "the readable state is still set";
    EXPECT_FLOAT_EQ(shell::QuadDepth(), 0.25f);
}

// A portrait the folder lacks leaves the cut-in drawing nothing; its load
// fails once, on the picture folder's path (".png", then ".jpg"), never on
// the effect folder's doubled one, and no frame logs it again.
TEST_F(CutInTest, AMissingPortraitDrawsNothingAndIsLoggedOnce) {
    olib_test::log_capture_t log;
    const auto mentions = [&log] {
        const std::string text = platform::text::utf16_to_utf8(log.debug_text());
        std::size_t n = 0;
        for (std::size_t at = text.find("cut099"); at != std::string::npos; at = text.find("cut099", at + 1)) ++n;
        return n;
    };
    CCutIn* cut_in = still(99);
    EXPECT_EQ(cut_in->picture, nullptr);
    const std::size_t said = mentions();
    EXPECT_GT(said, 0u);
    run(cut_in, {0.1, 0.1});
    draw(*cut_in);
    draw(*cut_in);
    EXPECT_TRUE(quads().empty());
    EXPECT_EQ(mentions(), said) << "nothing more per frame";
    const std::string text = platform::text::utf16_to_utf8(log.debug_text());
    EXPECT_NE(text.find("bmp\\effect\\cut099.jpg"), std::string::npos) << text;
    EXPECT_EQ(text.find("effect\\bmp"), std::string::npos) << text;
}

}  // namespace

namespace {

// The sample game's archive in place of loose pictures.
class CutInDemoTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        mount_demo_archive(program_);
    }
    void TearDown() override {
        ClearArchives();
        effect_pictures_test_t::TearDown();
    }
};

// From data.pak: the portraits load from the picture folder (the effect
// folder's doubled path is never asked for), one the game lacks leaves the
// cut-in without a picture, and the cut-ins' and pulse's cues are there.
TEST_F(CutInDemoTest, TheSampleGamesPortraitsLoadFromItsArchive) {
    olib_test::log_capture_t log;
    const float at[3] = {0, 0, 0}, size[2] = {1, 1};
    struct case_t {
        std::int32_t character, variant;
        bool found;
    };
    for (const case_t c : {case_t{10, -1, true}, case_t{20, -1, true}, case_t{7, 0, true}, case_t{7, -1, true},
                           case_t{99, -1, false}}) {
        auto* cut_in = new CCutIn(c.character, c.variant, 1, at, size, false, false);
        EXPECT_EQ(cut_in->picture != nullptr, c.found) << c.character;
        if (c.found) EXPECT_EQ(cut_in->picture->image_width, 128);
        delete cut_in;
    }
    const std::string text = platform::text::utf16_to_utf8(log.debug_text());
    EXPECT_EQ(text.find("effect\\bmp"), std::string::npos) << text;
    EXPECT_NE(text.find("cut099"), std::string::npos) << "the missing one is said";
    orvik::pak::registry_t archive;
    ASSERT_NE(archive.mount_archive(platform::text::utf8_to_utf16(HALVORINE_DEMO_ARCHIVE), nullptr), 0);
    for (const char* member : {"bmp/effect/cutin.png", "bmp/effect/mag_deff.png", "bmp/effect/circle_02.png",
                               "bmp/effect/s_ring0.png", "sound/ef720.wav", "sound/ef907.wav", "sound/ef906.wav",
                               "sound/ef70z2.wav"}) {
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(archive.load_member(platform::text::utf8_to_utf16(member), 4, bytes)) << member;
    }
}

}  // namespace
