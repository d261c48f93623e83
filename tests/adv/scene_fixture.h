// The scene's small world: the device open, an empty scene list, the
// backdrop at its reset values, and helpers that make layers, masks and
// entries from pictures written for the test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adv/adv_runtime.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "app/shell_state.h"
#include "olib/shell_services.h"
#include "adv/scene_objects.h"
#include "graphics/d3d_effect.h"
#include "graphics/graphics_fixture.h"

// The message windows' world for a test: a 25-pixel interface text at
// screen scale 1, no letterbox, both windows and the later units' records
// at their start.
inline void reset_message_world() {
    shell::Shell().base_text_height = 25;
    shell::Shell().screen_scale = 1.0;
    GameViewportRect = {};
    adv::ResetMessageWindows(false);
    adv::ResetScenarioJoins();
}

class SceneTest : public GraphicsTest {
protected:
    static constexpr std::uint32_t background = 0xFF2040A0u;

    void SetUp() override {
        GraphicsTest::SetUp();
        clear_scene();
        adv::SceneBackdrop() = {};
        adv::SceneBackdrop().background_colour = background;
        ASSERT_EQ(device().begin_scene(), platform::gpu::ok);
    }
    void TearDown() override {
        (void)device().end_scene();
        clear_scene();
        adv::SceneBackdrop() = {};
        graphics::DestroyAllEffects();
        GraphicsTest::TearDown();
    }

    static void clear_scene() { adv::ClearSceneObjects(nullptr); }

    // A layer showing a w × h picture of one colour, its top-left pixel at
    // (x, y).
    adv::CLayer* picture_layer(const std::string& file, std::uint32_t w, std::uint32_t h, std::uint32_t colour,
                               float x, float y) {
        return picture_layer(file, w, h, [colour](std::uint32_t, std::uint32_t) { return colour; }, x, y);
    }
    adv::CLayer* picture_layer(const std::string& file, std::uint32_t w, std::uint32_t h,
                               const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& colour, float x,
                               float y) {
        auto* layer = new adv::CLayer();
        EXPECT_EQ(layer->LoadTexture(write_picture(file, w, h, colour).c_str(), 0, 0, 0, platform::gpu::pool::managed),
                  platform::gpu::ok);
        layer->position = {x, y, 0};
        layer->flags |= graphics::D3DPlane::transform_due;
        return layer;
    }
    // A mask texture of one row, its texels' ARGB words left to right.
    graphics::D3DTexture* mask_texture(const std::string& file, const std::vector<std::uint32_t>& texels) {
        const std::u16string path = write_picture(file, std::uint32_t(texels.size()), 1,
                                                  [&](std::uint32_t x, std::uint32_t) { return texels[x]; });
        graphics::D3DTexture* mask = nullptr;
        EXPECT_EQ(graphics::LoadTexture(path.c_str(), &mask, 0, 0, 0, platform::gpu::pool::managed), platform::gpu::ok);
        return mask;
    }
    adv::SceneObject& add(adv::CLayer* layer, std::int32_t priority, const std::u16string& name) {
        adv::SceneObject e;
        e.priority = priority;
        e.name = name;
        e.layer = layer;
        adv::SceneObjects().push_back(e);
        return adv::SceneObjects().back();
    }
    static void set_alpha(adv::CLayer& layer, std::uint32_t alpha) {
        layer.colour = (alpha << 24) | (layer.colour & 0x00FFFFFFu);
        layer.flags |= graphics::D3DPlane::colour_due;
    }
};
