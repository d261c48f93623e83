// The scenario's scene drawing, read back from the frame: what lies beneath
// the script, mask transitions with and without the transition effect,
// mosaics, the effect overlay and the curtain.
#include <gtest/gtest.h>

#include <cstring>

#include "adv/adv_scene_draw.h"
#include "common/service_fakes.h"
#include "files/file_names.h"
#include "files/pak_archive.h"
#include "olib/process.h"
#include "scene_fixture.h"

namespace {

namespace gpu = platform::gpu;
using adv::CLayer;
using adv::DrawAdvScene;
using adv::SceneBackdrop;

constexpr std::uint32_t green = 0xFF00FF00u, white = 0xFFFFFFFFu, black = 0xFF000000u;

// A process that fills the whole back buffer with its colour when drawn.
struct fill_process_t : CProcess {
    fill_process_t(const char* name, std::uint32_t colour_, bool draws_) : CProcess(name), colour(colour_) {
        draws = draws_;
    }
    std::int32_t Draw() override {
        ++drawn;
        shell::D3D_ColorFill(nullptr, colour);
        return 1;
    }
    std::uint32_t colour;
    int drawn = 0;
};

class SceneDrawTest : public SceneTest {
protected:
    void TearDown() override {
        device().set_format_refusal({});
        ClearArchives();
        SceneTest::TearDown();
    }
};

// The first drawable process from the bottom that is not the scenario's
// own draws itself in place of the background; the script never does.
TEST_F(SceneDrawTest, ProcessBeneathTheScriptDrawsInPlaceOfTheBackground) {
    struct row_t {
        const char* name;
        bool draws;
        std::uint32_t want;
        int beneath_drawn, camp_drawn;
    } rows[] = {
        {"Battle", true, 0xFFFF0000u, 1, 0},      // the first from the bottom, not the camp above it
        {"Battle", false, 0xFFFFFF00u, 0, 1},     // not drawable: the camp is the first
        {"SystemMenu", true, 0xFFFFFF00u, 0, 1},  // the menu is the scenario's own
    };
    for (const row_t& r : rows) {
        fill_process_t beneath(r.name, 0xFFFF0000u, r.draws);
        fill_process_t camp("Camp", 0xFFFFFF00u, true);
        fill_process_t script("Script", 0xFF00FFFFu, true);
        DrawAdvScene(1.0f);
        EXPECT_EQ(pixel(640, 360), r.want) << r.name;
        EXPECT_EQ(beneath.drawn, r.beneath_drawn) << r.name;
        EXPECT_EQ(camp.drawn, r.camp_drawn) << r.name;
        EXPECT_EQ(script.drawn, 0);
    }
    // With nothing beneath, the letterbox shows the background colour.
    fill_process_t script("Script", 0xFF00FFFFu, true);
    DrawAdvScene(1.0f);
    EXPECT_EQ(pixel(640, 360), background);
}

// Objects draw in priority order; of two equal priorities the layer
// further right first, so the one at x 100 ends on top where they overlap.
TEST_F(SceneDrawTest, ObjectsDrawInPriorityOrderRightmostFirst) {
    add(picture_layer("a.png", 400, 8, 0xFFFF0000u, 100, 0), 10, u"A");
    add(picture_layer("b.png", 200, 8, 0xFF0000FFu, 400, 0), 10, u"B");
    add(picture_layer("c.png", 50, 8, green, 420, 0), 9, u"C");  // lower priority: beneath both
    DrawAdvScene(1.0f);
    EXPECT_EQ(pixel(450, 4), 0xFFFF0000u);
    EXPECT_EQ(pixel(550, 4), 0xFF0000FFu);
    EXPECT_EQ(pixel(50, 4), background);
}

// One table for both ways of drawing a mask transition: the alpha test on
// stage 1 and the transition effect of the sample game. Mask alphas by
// column 0, 100, 180, 255: at the layer's full alpha every texel shows, as
// the alpha falls only those of higher mask alpha.
TEST_F(SceneDrawTest, MaskTransitionShowsTexelsWhoseMaskAlphaReachesTheLayerAlpha) {
    struct row_t {
        std::uint32_t alpha;
        bool shown[4];
    } rows[] = {{255, {true, true, true, true}}, {200, {false, true, true, true}},
                {128, {false, false, true, true}}, {0, {false, false, false, false}}};
    mount_demo_archive(home_);
    graphics::D3DEffect* effect = nullptr;
    ASSERT_EQ(graphics::LoadEffect(&effect, CreateFileName(DataFileNames, 12, u"transition")), gpu::ok) << log_utf8();
    ASSERT_GE(effect->effect->find_technique("universal"), 0);

    CLayer* layer = picture_layer("layer.png", 4, 4, green, 8, 8);
    ASSERT_EQ(layer->ConvertToTwoTexCoords(), gpu::ok);
    adv::SceneObject& entry = add(layer, 10, u"EV");
    entry.transition_mask = mask_texture("mask.png", {0x00FFFFFFu, 0x64FFFFFFu, 0xB4FFFFFFu, 0xFFFFFFFFu});
    entry.transition_time = 0.0f;
    for (const bool with_effect : {false, true}) {
        entry.transition_effect = with_effect ? effect : nullptr;
        for (const row_t& r : rows) {
            layer->texcoord_refresh = 1;
            set_alpha(*layer, r.alpha);
            DrawAdvScene(1.0f);
            std::uint32_t w = 0;
            const auto frame = back_buffer(w);
            for (std::uint32_t y = 0; y < 4; ++y)
                for (std::uint32_t x = 0; x < 4; ++x)
                    EXPECT_EQ(frame[(8 + y) * w + 8 + x], r.shown[x] ? green : background)
                        << (with_effect ? "effect" : "alpha test") << " alpha " << r.alpha << " at " << x << "," << y;
            EXPECT_EQ(layer->colour >> 24, r.alpha);
            EXPECT_EQ(layer->texcoord_refresh, 0);
        }
    }
    entry.transition_effect = nullptr;
    effect->Release();
    // Nothing of the transition is left for what draws next.
    std::uint32_t alpha_test = 1, stage1 = 0;
    std::shared_ptr<gpu::texture_t> bound;
    device().get_render_state(gpu::rs::alphatestenable, alpha_test);
    device().get_texture_stage_state(1, gpu::tss::colorop, stage1);
    device().get_texture(1, bound);
    EXPECT_EQ(alpha_test, 0u);
    EXPECT_EQ(stage1, gpu::top::disable);
    EXPECT_FALSE(bound);
    EXPECT_EQ(graphics::CurrentEffect(), nullptr);
}

// The mask's coordinates keep its 16:9 shape on other screens: widened
// vertically on a narrower one, horizontally on a wider one; a mosaic takes
// them as they are.
TEST_F(SceneDrawTest, MaskCoordinatesFitTheScreenAgainstSixteenByNine) {
    struct row_t {
        std::uint32_t width, height;
        std::int32_t mosaic;
        float u_low, u_high, v_low, v_high;
    } rows[] = {
        {1280, 720, 0, 0, 1, 0, 1},
        {960, 720, 0, 0, 1, -0.09375f, 1.09375f},  // (1 - aspect / (16/9)) * 0.5 / aspect
        {1920, 720, 0, -0.25f, 1.25f, 0, 1},       // (aspect / (16/9) - 1) * 0.5
        {960, 720, 2, 0, 1, 0, 1},
    };
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v, u2, v2;
    };
    (void)device().end_scene();
    for (const row_t& r : rows) {
        gpu::present_parameters_t p = device().present_parameters();
        p.back_buffer_width = r.width;
        p.back_buffer_height = r.height;
        ASSERT_EQ(device().reset(&p), gpu::ok);
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        clear_scene();
        CLayer* layer = picture_layer("layer.png", 4, 4, green, 8, 8);
        ASSERT_EQ(layer->ConvertToTwoTexCoords(), gpu::ok);
        layer->texcoord_refresh = 1;
        layer->mosaic_block = r.mosaic;
        add(layer, 10, u"EV").transition_mask = mask_texture("mask.png", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
        DrawAdvScene(1.0f);
        ASSERT_EQ(layer->vertex_copy.size(), 4 * sizeof(vertex_t));
        vertex_t v[4];
        std::memcpy(v, layer->vertex_copy.data(), sizeof v);
        const char* at = r.mosaic ? "mosaic" : r.width == 960 ? "narrow" : r.width == 1920 ? "wide" : "16:9";
        // top-left, top-right, bottom-left, bottom-right
        EXPECT_FLOAT_EQ(v[0].u2, r.u_low) << at;
        EXPECT_FLOAT_EQ(v[1].u2, r.u_high) << at;
        EXPECT_FLOAT_EQ(v[0].v2, r.v_low) << at;
        EXPECT_FLOAT_EQ(v[2].v2, r.v_high) << at;
        EXPECT_FLOAT_EQ(v[3].u2, r.u_high) << at;
        EXPECT_FLOAT_EQ(v[3].v2, r.v_high) << at;
        (void)device().end_scene();
    }
    ASSERT_EQ(device().begin_scene(), gpu::ok);
}

// A negative transition time multiplies the layer by the mask and blends it
// as the layer's own blend says: transparent texels leave the background.
TEST_F(SceneDrawTest, NegativeTransitionTimeMultipliesByTheMask) {
    CLayer* layer = picture_layer("layer.png", 2, 1, green, 8, 8);
    ASSERT_EQ(layer->ConvertToTwoTexCoords(), gpu::ok);
    layer->texcoord_refresh = 1;
    adv::SceneObject& entry = add(layer, 10, u"EV");
    entry.transition_mask = mask_texture("mask.png", {0x00FFFFFFu, 0xFFFFFFFFu});
    entry.transition_time = -1.0f;
    DrawAdvScene(1.0f);
    EXPECT_EQ(pixel(8, 8), background);
    EXPECT_EQ(pixel(9, 8), green);
}

// A mosaic shrinks the back buffer under its area into one texel a block
// and draws it back point-sampled: every block is of one colour, taken
// from the stripes beneath.
TEST_F(SceneDrawTest, MosaicDrawsTheSceneBeneathInBlocks) {
    add(picture_layer("stripes.png", 64, 32, [](std::uint32_t x, std::uint32_t) { return x % 2 ? 0xFF0000FFu : 0xFFFF0000u; }, 0, 0), 0, u"BG");
    auto* mosaic = new CLayer();
    mosaic->mosaic_block = 4;
    mosaic->position = {8, 4, 0};
    mosaic->size_x = 40;
    mosaic->size_y = 20;
    adv::SceneObject& entry = add(mosaic, 10, u"MOSAIC");
    entry.transition_mask = mask_texture("mask.png", {0xFFFFFFFFu});
    DrawAdvScene(1.0f);
    ASSERT_NE(mosaic->texture, nullptr);
    EXPECT_EQ(mosaic->texture->content_width, 10);
    EXPECT_EQ(mosaic->texture->content_height, 5);
    std::uint32_t w = 0;
    const auto frame = back_buffer(w);
    for (std::uint32_t y = 4; y < 24; ++y)
        for (std::uint32_t x = 8; x < 48; ++x) {
            const std::uint32_t block_corner = frame[(4 + (y - 4) / 4 * 4) * w + 8 + (x - 8) / 4 * 4];
            ASSERT_EQ(frame[y * w + x], block_corner) << x << "," << y;
        }
    EXPECT_NE(frame[5 * w + 9], 0xFF0000FFu);  // an odd column took its block's colour
    EXPECT_EQ(frame[5 * w + 49], 0xFF0000FFu);  // beside the area the stripes stay
}

// A mosaic whose texture is missing at draw time shows white over its
// area; one whose texture cannot be made is hidden.
TEST_F(SceneDrawTest, MosaicWithoutTextureShowsWhiteAndOneThatCannotBeMadeIsHidden) {
    auto* missing = new CLayer();
    missing->mosaic_block = 4;
    missing->position = {10, 10, 0};
    missing->size_x = 40;
    missing->size_y = 20;
    add(missing, 10, u"M1");
    DrawAdvScene(1.0f);
    EXPECT_EQ(pixel(10, 10), white);
    EXPECT_EQ(pixel(49, 29), white);
    EXPECT_EQ(pixel(50, 15), background);
    EXPECT_EQ(pixel(9, 15), background);

    clear_scene();
    auto* refused = new CLayer();
    refused->mosaic_block = 4;
    refused->position = {-8, 10, 0};  // clipped to the screen first
    refused->size_x = 40;
    refused->size_y = 20;
    adv::SceneObject& entry = add(refused, 10, u"M2");
    entry.transition_mask = mask_texture("mask.png", {0xFFFFFFFFu});
    device().set_format_refusal([](std::uint32_t, std::uint32_t, std::uint32_t) { return true; });
    DrawAdvScene(1.0f);
    device().set_format_refusal({});
    EXPECT_TRUE(refused->hidden);
    EXPECT_EQ(refused->texture, nullptr);
    EXPECT_EQ(refused->position[0], 0.0f);
    EXPECT_EQ(refused->size_x, 32.0f);
    EXPECT_EQ(pixel(10, 15), background);
}

// The effect overlay is drawn after the objects, layer 5 of the scenario's
// group, adding its colours.
TEST_F(SceneDrawTest, EffectOverlayDrawsLayerFiveAdding) {
    int calls = 0;
    test_services::effects().draw = [&](std::int32_t layer, std::uint32_t groups) {
        ++calls;
        EXPECT_EQ(layer, 5);
        EXPECT_EQ(groups, 0x80000000u);
        std::uint32_t source = 0, destination = 0;
        device().get_render_state(gpu::rs::srcblend, source);
        device().get_render_state(gpu::rs::destblend, destination);
        EXPECT_EQ(source, gpu::blend::srcalpha);
        EXPECT_EQ(destination, gpu::blend::one);
    };
    DrawAdvScene(1.0f);
    EXPECT_EQ(calls, 1);
}

// The curtain closes over the letterbox bars only: none without bars; left
// and right bars, or top and bottom ones, grown by min(1, 2k).
TEST_F(SceneDrawTest, CurtainCoversTheLetterboxBars) {
    struct probe_t {
        std::uint32_t x, y, want;
    };
    const std::uint32_t grey = 0xFFC0C0C0u;  // white under black at alpha 63
    struct row_t {
        const char* what;
        game_viewport_t viewport;
        float time;
        bool closing;
        std::vector<probe_t> probes;
    } rows[] = {
        {"no bars", {0, 0, 1280, 720, 1280, 720}, 0.5f, false, {{0, 360, white}, {1279, 360, white}, {640, 0, white}}},
        {"side bars", {100, 0, 1180, 720, 1280, 720}, 0.5f, false,
         {{0, 360, black}, {99, 360, black}, {100, 360, white}, {1179, 360, white}, {1180, 360, black}}},
        {"top bars closing", {0, 60, 1280, 660, 1280, 720}, 0.375f, true,
         {{640, 0, grey}, {640, 29, grey}, {640, 31, white}, {640, 688, white}, {640, 691, grey}, {640, 719, grey}}},
        {"curtain open", {100, 0, 1180, 720, 1280, 720}, 0.0f, false, {{50, 360, white}}},
        // k = 1.5: the alpha stays whole instead of wrapping its byte
        {"past its end", {100, 0, 1180, 720, 1280, 720}, 0.75f, false, {{50, 360, black}, {640, 360, white}}},
    };
    // A white screen beneath, so that the bars show what the curtain puts
    // on them.
    fill_process_t beneath("Battle", white, true);
    fill_process_t script("Script", 0, true);
    for (const row_t& r : rows) {
        GameViewportRect = r.viewport;
        SceneBackdrop().curtain_time = r.time;
        SceneBackdrop().curtain_closing = r.closing;
        DrawAdvScene(1.0f);
        std::uint32_t w = 0;
        const auto frame = back_buffer(w);
        for (const probe_t& p : r.probes)
            EXPECT_TRUE(near_argb(frame[p.y * w + p.x], p.want, 2)) << r.what << " at " << p.x << "," << p.y;
    }
}

}  // namespace
