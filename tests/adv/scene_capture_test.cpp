// Screen captures as scene layers: what they hold, where they stand, and
// the sizes and sources they refuse.
#include <gtest/gtest.h>

#include <cmath>

#include "scene_fixture.h"

namespace {

namespace gpu = platform::gpu;
using adv::CaptureScreenToLayer;

constexpr std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;

class SceneCaptureTest : public SceneTest {
protected:
    // The back buffer: red over its top-left quarter, the rest green.
    void paint_back_buffer() {
        clear(green);
        const float quarter[4] = {0, 0, 640, 360};
        ASSERT_EQ(shell::D3D_ColorFill(quarter, red), gpu::ok);
    }
};

// The picture lands upright, at the size scaled, in a layer centred on the
// screen with its pivot in its middle.
TEST_F(SceneCaptureTest, BackBufferCaptureIsUprightAtItsScaledSize) {
    struct row_t {
        float scale;
        std::int32_t width, height;
    } rows[] = {{1.0f, 1280, 720}, {0.5f, 640, 360}};
    for (const row_t& r : rows) {
        clear_scene();
        paint_back_buffer();
        ASSERT_EQ(CaptureScreenToLayer(u"Shot", nullptr, 5, r.scale), gpu::ok);
        ASSERT_EQ(adv::SceneObjects().size(), 1u);
        const adv::SceneObject& entry = adv::SceneObjects().back();
        EXPECT_EQ(entry.name, u"Shot");
        EXPECT_EQ(entry.priority, 5);
        EXPECT_EQ(entry.kind, adv::SceneObject::picture);
        adv::CLayer& layer = *entry.layer;
        EXPECT_EQ(layer.captured, 1);
        EXPECT_EQ(layer.width, r.width);
        EXPECT_EQ(layer.height, r.height);
        EXPECT_EQ(layer.name, std::u16string(u"Shot"));
        EXPECT_EQ(layer.texture->name, std::u16string(u"Shot"));
        EXPECT_EQ(layer.pivot[0], float(r.width) / 2);
        EXPECT_EQ(layer.pivot[1], float(r.height) / 2);
        EXPECT_EQ(layer.position[0], 640.0f);
        EXPECT_EQ(layer.position[1], 360.0f);
        EXPECT_EQ(layer.base_x, 640.0f);
        EXPECT_EQ(layer.base_y, 360.0f);
        gpu::texture_t& t = *layer.texture->texture;
        const auto w = std::uint32_t(r.width), h = std::uint32_t(r.height);
        EXPECT_EQ(texel(t, 0, 0), red) << r.scale;  // the top row stays on top
        EXPECT_EQ(texel(t, w / 2 - 2, h / 2 - 2), red) << r.scale;
        EXPECT_EQ(texel(t, 0, h - 1), green) << r.scale;
        EXPECT_EQ(texel(t, w - 1, 0), green) << r.scale;
    }
}

// Drawn back as a layer, the capture covers the screen as it was.
TEST_F(SceneCaptureTest, CaptureDrawnBackCoversTheScreen) {
    paint_back_buffer();
    ASSERT_EQ(CaptureScreenToLayer(nullptr, nullptr, 1, 1.0f), gpu::ok);
    EXPECT_EQ(adv::SceneObjects().back().name, u"BG");
    clear(0xFF0000FFu);
    ASSERT_EQ(adv::SceneObjects().back().layer->Draw(true), gpu::ok);
    EXPECT_EQ(pixel(0, 0), red);
    EXPECT_EQ(pixel(639, 359), red);
    EXPECT_EQ(pixel(640, 360), green);
    EXPECT_EQ(pixel(1279, 719), green);
}

// A size beyond the device's largest texture, or none, and a missing
// source layer make nothing; the scene keeps only what it had.
TEST_F(SceneCaptureTest, RefusedSizesAndMissingSourcesMakeNothing) {
    const float beyond = float(device().caps().max_texture_width) / 1280.0f + 1.0f;
    struct row_t {
        const char16_t* source;
        float scale;
        bool refused;  // a failure code; else 1
    } rows[] = {
        {nullptr, beyond, true},
        {nullptr, 1e30f, true},  // saturates rather than wrapping to a small size
        {nullptr, 0.0f, true},
        {nullptr, -1.0f, true},
        {nullptr, std::nanf(""), true},
        {u"Nowhere", 1.0f, false},
    };
    const std::size_t textures = graphics::RegisteredTextureCount();
    for (const row_t& r : rows) {
        const hresult_t hr = CaptureScreenToLayer(u"Shot", r.source, 5, r.scale);
        if (r.refused) EXPECT_TRUE(gpu::failed(hr)) << r.scale;
        else EXPECT_EQ(hr, 1);
        EXPECT_TRUE(adv::SceneObjects().empty()) << r.scale;
        EXPECT_EQ(graphics::RegisteredTextureCount(), textures) << r.scale;
    }
}

// A named source layer's picture is captured, scaled; the capture first
// deletes its own name (the whole scene when it has none), so a source of
// the same name is gone before it is read.
TEST_F(SceneCaptureTest, LayerSourcesAndTheNamesDeletedFirst) {
    add(picture_layer("ev.png", 4, 2, [](std::uint32_t x, std::uint32_t y) { return y ? green : x < 2 ? red : 0xFF0000FFu; }, 0, 0), 0, u"EV");
    add(picture_layer("other.png", 2, 2, red, 0, 0), 0, u"Other");
    ASSERT_EQ(CaptureScreenToLayer(u"Copy", u"ev", 3, 2.0f), gpu::ok);
    ASSERT_EQ(adv::SceneObjects().size(), 3u);
    adv::CLayer* copy = adv::FindLayer(u"Copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->width, 8);
    EXPECT_EQ(copy->height, 4);
    gpu::texture_t& t = *copy->texture->texture;
    EXPECT_EQ(texel(t, 0, 0), red);
    EXPECT_EQ(texel(t, 7, 0), 0xFF0000FFu);
    EXPECT_EQ(texel(t, 0, 3), green);

    EXPECT_EQ(CaptureScreenToLayer(u"ev", u"EV", 3, 1.0f), 1);
    EXPECT_EQ(adv::FindLayer(u"EV"), nullptr);

    ASSERT_EQ(CaptureScreenToLayer(nullptr, nullptr, 1, 1.0f), gpu::ok);
    ASSERT_EQ(adv::SceneObjects().size(), 1u);
    EXPECT_EQ(adv::SceneObjects().front().name, u"BG");
}

// A refresh copies the back buffer again into the layer's texture.
TEST_F(SceneCaptureTest, RefreshCopiesTheBackBufferAgain) {
    paint_back_buffer();
    ASSERT_EQ(CaptureScreenToLayer(u"Live", nullptr, 5, 0.5f), gpu::ok);
    adv::CLayer* layer = adv::SceneObjects().back().layer;
    clear(0xFF0000FFu);
    ASSERT_EQ(adv::RefreshCaptureLayer(layer), gpu::ok);
    EXPECT_EQ(texel(*layer->texture->texture, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(texel(*layer->texture->texture, 639, 359), 0xFF0000FFu);
    EXPECT_TRUE(gpu::failed(adv::RefreshCaptureLayer(nullptr)));
}

}  // namespace
