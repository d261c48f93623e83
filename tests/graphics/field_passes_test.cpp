// The field's passes: target sizes from the settings and the back buffer,
// the order of the draw groups, an aborted scene that still composes the
// glare, the reflection's mirrored camera and the landscape's fog.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/settings.h"
#include "graphics/field_map.h"
#include "graphics/field_render.h"
#include "graphics_fixture.h"
#include "olib/field_services.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;
using graphics::CFieldMap;
using graphics::FieldShared;
namespace feature = graphics::field_feature;

std::vector<std::int32_t> hook_ids;
std::int32_t abort_at = -1;
bool RecordingHook(void*, std::int32_t group, std::uint32_t) {
    hook_ids.push_back(group);
    return group != abort_at;
}

std::uint32_t red(std::uint32_t c) { return c >> 16 & 0xFF; }
std::uint32_t green(std::uint32_t c) { return c >> 8 & 0xFF; }

class FieldPassesTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        hook_ids.clear();
        abort_at = -1;
        ::FieldPassHook = {&RecordingHook, nullptr};
        map_ = new CFieldMap;  // resets the shared state
    }
    void TearDown() override {
        map_->Release();  // the last map releases the targets
        ::FieldPassHook = {};
        GraphicsTest::TearDown();
    }
    // The side of a target, 0 when there is none; its name is checked too.
    static std::uint32_t side(graphics::D3DTexture* t, const char16_t* name) {
        if (!t) return 0;
        EXPECT_EQ(t->name.value_or(u""), name);
        return t->level_width;
    }
    void render(const ::FieldDefinition& definition) {
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        graphics::RenderFieldPasses(nullptr, &definition, nullptr, map_);
        ASSERT_EQ(device().end_scene(), gpu::ok);
    }
public:
    // A flat coloured quad from x0 to x1 and y0 to y1 in the plane z = 0,
    // drawn with the device's current camera.
    void draw_quad(float y0, float y1, std::uint32_t colour) {
        struct vertex_t {
            float x, y, z;
            std::uint32_t c;
        } quad[4] = {{-3, y1, 0, colour}, {3, y1, 0, colour}, {-3, y0, 0, colour}, {3, y0, 0, colour}};
        auto& d = device();
        d.set_transform(gpu::ts::world, math::matrix_t::identity());
        d.set_render_state(gpu::rs::lighting, 0);
        d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
        d.set_render_state(gpu::rs::alphablendenable, 0);
        d.set_texture(0, nullptr);
        d.set_texture_stage_state(0, gpu::tss::colorop, gpu::top::selectarg2);
        d.set_texture_stage_state(0, gpu::tss::colorarg2, gpu::ta::diffuse);
        d.set_fvf(gpu::fvf::xyz | gpu::fvf::diffuse);
        d.draw_primitive_up(gpu::pt::trianglestrip, 2, quad, sizeof quad[0]);
        d.set_texture_stage_state(0, gpu::tss::colorop, gpu::top::modulate);
        d.set_texture_stage_state(0, gpu::tss::colorarg2, gpu::ta::current);
    }
protected:
    // Mean row (as a fraction of the height) of the pixels matching.
    template <typename F>
    static double mean_row(const std::vector<std::uint32_t>& p, std::uint32_t w, F&& match) {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (match(p[i])) sum += double(i / w), ++n;
        return n ? sum / double(n) / double(p.size() / w) : -1.0;
    }
    CFieldMap* map_ = nullptr;
};

TEST_F(FieldPassesTest, BaseSizeAndDivisor) {
    struct {
        std::uint32_t w, h, p;
    } sizes[] = {{1280, 720, 1024}, {640, 480, 512}, {256, 256, 256}, {100, 50, 256}, {2048, 1536, 2048}};
    for (const auto& s : sizes) EXPECT_EQ(graphics::FieldBaseSize(s.w, s.h), s.p) << s.w << "x" << s.h;
    for (std::uint32_t reduce : {0u, 1u, 2u}) {
        ProcessSettings().FieldReduce = reduce;
        EXPECT_EQ(graphics::FieldReduceDivisor(), 1u << reduce);
    }
}

TEST_F(FieldPassesTest, TargetsFollowTheSettingsAndTheDefinition) {
    struct {
        const char* what;
        std::uint32_t bump, level, reduce, glare_enable;
        std::int32_t glare_count;
        std::uint32_t reflect, under, scene, glare;
    } cases[] = {
        {"defaults", 1, 1, 0, 1, 1, 256, 512, 1280, 128},
        {"level 2, reduce 1", 1, 2, 1, 1, 1, 256, 512, 1280, 64},
        {"level 3", 1, 3, 0, 1, 1, 1024, 2048, 1280, 128},
        {"no bump", 0, 1, 0, 1, 1, 0, 0, 1280, 128},
        {"level 0", 1, 0, 0, 1, 1, 0, 0, 1280, 128},
        {"no glare counts", 1, 1, 0, 1, 0, 256, 512, 0, 0},
        {"glare off", 1, 1, 0, 0, 1, 256, 512, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessSettings().BumpEnable = c.bump;
        ProcessSettings().ReflectLevel = c.level;
        ProcessSettings().FieldReduce = c.reduce;
        ProcessSettings().GlareEnable = c.glare_enable;
        FieldShared().feature_mask = feature::reflect | feature::under_water | feature::glare;
        ::FieldDefinition definition;
        definition.glare_counts[0] = c.glare_count;
        definition.glare_counts[1] = 4;
        graphics::SetupFieldResources(definition, map_);
        auto& shared = FieldShared();
        EXPECT_EQ(shared.base_size, 1024u);
        EXPECT_EQ(side(shared.reflection_target, u"REFLECT"), c.reflect);
        EXPECT_EQ(side(shared.under_water_target, u"UNDER"), c.under);
        EXPECT_EQ(side(shared.scene_target, u"SCENE"), c.scene);
        if (shared.scene_target) {
            EXPECT_EQ(shared.scene_target->level_height, 720u);
        }
        EXPECT_EQ(side(shared.glare_target, u"GLARE"), c.glare);
        EXPECT_EQ(side(shared.glare_sum_target, u"GLARESUM"), c.glare ? 320u : 0u);
        EXPECT_EQ((shared.feature_mask & feature::glare) != 0, c.glare_count != 0);
        EXPECT_EQ(graphics::TextureLoadDivisor(), 1u);
    }
}

TEST_F(FieldPassesTest, AResizedBackBufferRemakesTheSceneTargetAndTheShadowMap) {
    mount_demo_archive(home_);  // the shadow map's effect file
    FieldShared().feature_mask = feature::glare | feature::shadow_map;
    ::FieldDefinition definition;
    definition.glare_counts[0] = definition.glare_counts[1] = 2;
    definition.shadow_map_values[0] = 0.5f;
    definition.shadow_map_values[1] = 0.02f;
    graphics::SetupFieldResources(definition, map_);
    ASSERT_NE(FieldShared().scene_target, nullptr);
    EXPECT_EQ(FieldShared().scene_target->level_width, 1280u);
    ASSERT_NE(FieldShared().shadow_map, nullptr);
    EXPECT_EQ(FieldShared().shadow_map->target->level_width, 1024u);
    EXPECT_EQ(FieldShared().shadow_map->strength, 0.5f);
    EXPECT_EQ(FieldShared().shadow_map->bias, 0.02f);

    auto params = shell::ShellPresentParameters(640, 480, true, false);
    ASSERT_FALSE(gpu::failed(shell::GetD3DApplication()->Reset(&params)));
    graphics::SetupFieldResources(definition, map_);
    ASSERT_NE(FieldShared().scene_target, nullptr);
    EXPECT_EQ(FieldShared().scene_target->level_width, 640u);
    EXPECT_EQ(FieldShared().scene_target->level_height, 480u);
    EXPECT_EQ(FieldShared().base_size, 512u);
    EXPECT_EQ(FieldShared().glare_target->level_width, 64u);
    ASSERT_NE(FieldShared().shadow_map, nullptr);
    EXPECT_EQ(FieldShared().shadow_map->target->level_width, 512u);

    // A strength of 0 takes the shadow map away.
    definition.shadow_map_values[0] = 0;
    graphics::SetupFieldResources(definition, map_);
    EXPECT_EQ(FieldShared().shadow_map, nullptr);
    EXPECT_EQ(FieldShared().feature_mask & feature::shadow_map, 0u);
}

TEST_F(FieldPassesTest, DrawGroupsRunInTheirFixedOrder) {
    FieldShared().feature_mask = 0;
    render(::FieldDefinition{});
    EXPECT_EQ(hook_ids, (std::vector<std::int32_t>{32, 1, 5, 8, 12, 6, 14, 9, 10, 13, 11, 15}));
    EXPECT_EQ(FieldShared().pass_flags, 0u);

    // With a shadow map the opaque groups run three times: plain, casters,
    // receivers.
    mount_demo_archive(home_);
    FieldShared().feature_mask = feature::shadow_map;
    ::FieldDefinition shadowed;
    shadowed.shadow_map_values[0] = 0.5f;
    hook_ids.clear();
    render(shadowed);
    ASSERT_NE(FieldShared().shadow_map, nullptr);
    EXPECT_EQ(hook_ids, (std::vector<std::int32_t>{32, 1, 1, 1, 5, 8, 12, 6, 14, 9, 10, 13, 11, 15}));
    EXPECT_EQ(FieldShared().pass_flags, 0u);
}

TEST_F(FieldPassesTest, AnAbortedSceneStillComposesTheGlareAndGivesTheTargetBack) {
    FieldShared().feature_mask = feature::glare;
    ::FieldDefinition definition;
    definition.glare_counts[0] = 1;
    definition.glare_counts[1] = 2;
    definition.background_color = 0xFFFF0000u;
    clear(0xFF0000FFu);
    abort_at = 32;
    render(definition);
    ASSERT_NE(FieldShared().scene_target, nullptr);
    EXPECT_EQ(hook_ids, (std::vector<std::int32_t>{32, 15}));

    std::shared_ptr<gpu::surface_t> current, back;
    ASSERT_EQ(device().get_render_target(0, current), gpu::ok);
    ASSERT_EQ(device().get_back_buffer(0, back), gpu::ok);
    EXPECT_EQ(current, back);
    // The red scene reached the back buffer at 0xD9 (no glare intensity).
    const std::uint32_t c = pixel(640, 360);
    EXPECT_NEAR(double(red(c)), 0xD9, 3) << std::hex << c;
    EXPECT_EQ(c & 0xFF, 0u) << std::hex << c;
}

// The glare's quads are added up in a reduced target and the sum is added
// over the scene once: a plain scene comes out as bright as each quad added
// over the screen would make it.
TEST_F(FieldPassesTest, TheGlareAddsItsQuadsOverTheSceneThroughAReducedSum) {
    FieldShared().feature_mask = feature::glare;
    ::FieldDefinition definition;
    definition.glare_counts[0] = 1;
    definition.glare_counts[1] = 2;
    definition.glare_values[0] = 0.06f;
    definition.glare_values[1] = 0.3f;  // each of the two quads in grey 0.15
    definition.background_color = 0xFF800000u;
    abort_at = 32;
    // The magnified draws filter linearly; the stage's own filter is back
    // for what is drawn after the field.
    auto& d = device();
    d.set_sampler_state(0, gpu::samp::minfilter, gpu::texf::anisotropic);
    d.set_sampler_state(0, gpu::samp::maxanisotropy, 16);
    render(definition);
    std::uint32_t min_filter = 0, anisotropy = 0;
    d.get_sampler_state(0, gpu::samp::minfilter, min_filter);
    d.get_sampler_state(0, gpu::samp::maxanisotropy, anisotropy);
    EXPECT_EQ(min_filter, std::uint32_t(gpu::texf::anisotropic));
    EXPECT_EQ(anisotropy, 16u);
    graphics::D3DTexture* sum = FieldShared().glare_sum_target;
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->name.value_or(u""), u"GLARESUM");
    EXPECT_EQ(sum->level_width, 320u);
    EXPECT_EQ(sum->level_height, 180u);
    // 0x80 at 0xD9 is 109, and each quad adds 0x80 at 38/255, 19.
    for (const auto& [x, y] : {std::pair{640, 360}, std::pair{2, 2}, std::pair{1277, 717}}) {
        const std::uint32_t c = pixel(x, y);
        EXPECT_NEAR(double(red(c)), 109 + 2 * 19, 3) << x << "," << y << " " << std::hex << c;
        EXPECT_EQ(green(c), 0u) << std::hex << c;
    }
}

// The glare comes out the same whichever target the field ends in: the
// back buffer or a texture of its size, which the scene is drawn into and
// copied from, or a texture of another size, which gets the scene from the
// scene image. Whatever the target held before is covered.
TEST_F(FieldPassesTest, TheGlareComposesTheSameInEveryTarget) {
    FieldShared().feature_mask = feature::glare;
    ::FieldDefinition definition;
    definition.glare_counts[0] = 1;
    definition.glare_counts[1] = 2;
    definition.glare_values[0] = 0.06f;
    definition.glare_values[1] = 0.3f;
    definition.background_color = 0xFF800000u;
    abort_at = 32;
    const struct {
        const char* name;
        std::uint32_t width, height;  // 0: the back buffer
    } cases[] = {{"back buffer", 0, 0}, {"texture of its size", 1280, 720}, {"smaller texture", 640, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graphics::D3DTexture* target = nullptr;
        if (c.width)
            ASSERT_EQ(graphics::CreateEmptyTexture(c.width, c.height, gpu::usage::rendertarget, gpu::fmt::x8r8g8b8,
                                                   gpu::pool::default_, &target),
                      gpu::ok);
        shell::D3D_SetRenderTarget(target ? target->texture.get() : nullptr);
        clear(0xFF0000FFu);
        shell::D3D_SetRenderTarget(nullptr);
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        graphics::RenderFieldPasses(target, &definition, nullptr, map_);
        ASSERT_EQ(device().end_scene(), gpu::ok);
        std::uint32_t w = 0;
        std::vector<std::uint32_t> p;
        if (target) {
            device().flush();
            std::shared_ptr<gpu::surface_t> level;
            ASSERT_EQ(target->texture->surface_level(0, level), gpu::ok);
            p = pixels(*level, w);
        } else {
            p = back_buffer(w);
        }
        const std::uint32_t h = std::uint32_t(p.size() / w);
        for (const auto& [x, y] : {std::pair{w / 2, h / 2}, std::pair{2u, 2u}, std::pair{w - 3, h - 3}}) {
            const std::uint32_t colour = p[y * w + x];
            EXPECT_NEAR(double(red(colour)), 109 + 2 * 19, 3) << x << "," << y << " " << std::hex << colour;
            EXPECT_EQ(colour & 0xFFFF, 0u) << x << "," << y << " " << std::hex << colour;
        }
        if (target) target->Release();
    }
}

// A red board above the water and a green one below it: the reflection
// shows the red one upside down at the mirrored height, and clips the green.
TEST_F(FieldPassesTest, TheReflectionHoldsTheMirroredScene) {
    FieldShared().feature_mask = feature::reflect;
    auto& water = FieldShared().water;
    water.normal = {0, 1, 0};
    water.plane[0] = 0, water.plane[1] = 1, water.plane[2] = 0, water.plane[3] = 0;
    shell::SetViewLookAt({0, 10, -40}, {0, 0, 0}, {0, 1, 0});
    shell::SetProjectionFov(std::numbers::pi_v<float> / 4, 1280.0f / 720.0f, 1, 1000);
    static FieldPassesTest* self = nullptr;
    self = this;
    static std::uint32_t draws_in_reflection = 0;
    draws_in_reflection = 0;
    ::FieldPassHook = {[](void*, std::int32_t group, std::uint32_t flags) {
                           if (group == 32) {
                               draws_in_reflection += flags == graphics::field_pass::reflection;
                               self->draw_quad(4, 6, 0xFFFF0000u);
                               self->draw_quad(-6, -4, 0xFF00FF00u);
                           }
                           return true;
                       },
                       nullptr};
    ::FieldDefinition definition;
    definition.background_color = 0xFF000000u;
    render(definition);
    ASSERT_NE(FieldShared().reflection_target, nullptr);
    EXPECT_EQ(draws_in_reflection, 1u);

    const auto is_red = [](std::uint32_t c) { return red(c) > 200 && green(c) < 50; };
    const auto is_green = [](std::uint32_t c) { return green(c) > 200 && red(c) < 50; };
    std::uint32_t w = 0;
    const auto main = back_buffer(w);
    const double main_red = mean_row(main, w, is_red);
    ASSERT_GT(main_red, 0.0);
    ASSERT_LT(main_red, 0.5);  // above the centre
    ASSERT_GT(mean_row(main, w, is_green), 0.5);

    std::shared_ptr<gpu::surface_t> level;
    ASSERT_EQ(FieldShared().reflection_target->texture->surface_level(0, level), gpu::ok);
    std::uint32_t rw = 0;
    const auto reflection = pixels(*level, rw);
    const double mirrored_red = mean_row(reflection, rw, is_red);
    ASSERT_GT(mirrored_red, 0.5);  // below the centre: upside down
    EXPECT_NEAR(mirrored_red, 1.0 - main_red, 0.03);
    EXPECT_LT(mean_row(reflection, rw, is_green), 0.0) << "the clip plane let the under-water board through";
}

TEST_F(FieldPassesTest, TheLandscapeFogsWithDistance) {
    graphics::D3DTexture* ground = nullptr;
    const std::u16string path = write_picture("ground.png", 16, 16, [](std::uint32_t, std::uint32_t) {
        return 0xFFFFFFFFu;
    });
    ASSERT_EQ(graphics::LoadTexture(path.c_str(), &ground, 0, 0, gpu::fmt::unknown, gpu::pool::managed), gpu::ok);
    FieldShared().background_image = ground;  // released with the map
    FieldShared().feature_mask = feature::background_image;
    ::FieldDefinition definition;
    definition.background_image = u"ground.png";
    definition.background_form = 3;
    definition.background_color = 0xFFFFFFFFu;
    definition.background_image_values[0] = definition.background_image_values[1] = 10;

    shell::SetViewLookAt({0, 20, -40}, {0, 0, 0}, {0, 1, 0});
    shell::SetProjectionFov(std::numbers::pi_v<float> / 4, 1280.0f / 720.0f, 1, 1000);
    auto& d = device();
    d.set_render_state(gpu::rs::fogenable, 1);
    d.set_render_state(gpu::rs::fogtablemode, gpu::fog::none);
    d.set_render_state(gpu::rs::fogvertexmode, gpu::fog::linear);
    d.set_render_state(gpu::rs::fogcolor, 0xFFFF0000u);
    d.set_render_state(gpu::rs::fogstart, std::bit_cast<std::uint32_t>(0.0f));
    d.set_render_state(gpu::rs::fogend, std::bit_cast<std::uint32_t>(100.0f));
    render(definition);

    std::uint32_t w = 0;
    const auto p = back_buffer(w);
    const auto at = [&](double row) { return p[std::size_t(row * 720) * w + 640]; };
    // Above the horizon only the clear colour; below it the ground turns
    // toward the fog colour as it recedes.
    EXPECT_EQ(at(0.25) & 0xFFFFFF, 0xFFFFFFu);
    const std::uint32_t far = at(0.55), near = at(0.95);
    EXPECT_EQ(red(far), 255u);
    EXPECT_LT(green(far) + 20, green(near)) << std::hex << far << " " << near;
    EXPECT_LT(green(near), 250u);
}

}  // namespace
