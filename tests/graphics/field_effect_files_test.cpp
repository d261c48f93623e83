// The sample game's two field effects, loaded from its packed data as the
// field loads them: their techniques and parameters, and what each technique
// draws on a few quads in clip space (every matrix the identity).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "files/file_names.h"
#include "graphics/d3d_effect.h"
#include "graphics/field_render.h"
#include "graphics_fixture.h"

namespace {

namespace gpu = platform::gpu;
namespace fx = platform::effect;
using graphics::D3DEffect;

// Every input a field material may have.
struct vertex_t {
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t colour, sway;
    float u, v, u1, v1;
    float tx, ty, tz, bx, by, bz;
};
constexpr gpu::vertex_element_t field_elements[] = {
    {0, 0, gpu::decltype_::float3, 0, gpu::declusage::position, 0},
    {0, 12, gpu::decltype_::float3, 0, gpu::declusage::normal, 0},
    {0, 24, gpu::decltype_::d3dcolor, 0, gpu::declusage::color, 0},
    {0, 28, gpu::decltype_::d3dcolor, 0, gpu::declusage::color, 1},
    {0, 32, gpu::decltype_::float2, 0, gpu::declusage::texcoord, 0},
    {0, 40, gpu::decltype_::float2, 0, gpu::declusage::texcoord, 1},
    {0, 48, gpu::decltype_::float3, 0, gpu::declusage::tangent, 0},
    {0, 60, gpu::decltype_::float3, 0, gpu::declusage::binormal, 0},
    gpu::decl_end(),
};

struct quad_t {
    float left = -1, right = 1, bottom = -1, top = 1, z = 0.5f;
    float normal[3] = {0, 0, -1};  // towards the viewer
    std::uint32_t colour = 0xFFFFFFFF, sway = 0;
};

class FieldEffectFilesTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        mount_demo_archive(home_);
        auto& d = device();
        d.set_render_state(gpu::rs::zenable, 0);
        d.set_render_state(gpu::rs::cullmode, gpu::cull::none);
        ASSERT_EQ(d.begin_scene(), gpu::ok);
    }
    void TearDown() override {
        (void)device().end_scene();
        graphics::DestroyAllEffects();
        ClearArchives();
        GraphicsTest::TearDown();
    }

    fx::effect_t* load(const char16_t* name) {
        D3DEffect* e = nullptr;
        EXPECT_EQ(graphics::LoadEffect(&e, CreateFileName(DataFileNames, 12, name)), gpu::ok) << log_utf8();
        return e ? e->effect.get() : nullptr;
    }
    // The effect of the field techniques with one white directional light
    // shining straight at the viewer's quads and a white material.
    fx::effect_t* field_effect() {
        fx::effect_t* e = load(u"NormalMap");
        if (!e) return nullptr;
        set_light(e, {0, 0, 1});
        const float material[17] = {1, 1, 1, 1};
        EXPECT_EQ(e->set_value("Material", material, sizeof material), gpu::ok);
        const float eye[4] = {0, 0, -10, 1};
        EXPECT_EQ(e->set_vector("vEyePos", eye, 4), gpu::ok);
        return e;
    }
    // Light 0 directional along `direction` (none when all zero); the rest unused.
    static void set_light(fx::effect_t* e, std::array<float, 3> direction) {
        graphics::PackedLight lights[8];
        for (auto& l : lights) l.type = 0x7FFFFFFF;
        if (direction != std::array<float, 3>{0, 0, 0}) {
            lights[0].type = 3;
            for (int i = 0; i < 4; ++i) lights[0].diffuse[i] = 1;
            const float n = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
            for (int i = 0; i < 3; ++i) lights[0].direction[i] = direction[i] / n;
            lights[0].theta = 1;
        }
        EXPECT_EQ(e->set_value("LightObj", lights, sizeof lights), gpu::ok);
    }
    std::shared_ptr<gpu::texture_t> texture(std::uint32_t w, std::uint32_t h,
                                            const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& argb) {
        std::shared_ptr<gpu::texture_t> t;
        EXPECT_EQ(device().create_texture(w, h, 1, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, t), gpu::ok);
        gpu::locked_rect_t l;
        EXPECT_EQ(t->lock_rect(0, l, nullptr, 0), gpu::ok);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t c = argb(x, y);
                std::memcpy(static_cast<std::uint8_t*>(l.bits) + std::size_t(y) * l.pitch + x * 4, &c, 4);
            }
        EXPECT_EQ(t->unlock_rect(0), gpu::ok);
        return t;
    }
    std::shared_ptr<gpu::texture_t> plain(std::uint32_t argb) {
        return texture(1, 1, [argb](std::uint32_t, std::uint32_t) { return argb; });
    }
    void draw_quad(const quad_t& q) {
        std::shared_ptr<gpu::vertex_declaration_t> declaration;
        ASSERT_EQ(device().create_vertex_declaration(field_elements, declaration), gpu::ok);
        ASSERT_EQ(device().set_vertex_declaration(declaration), gpu::ok);
        const float xs[2] = {q.left, q.right}, ys[2] = {q.top, q.bottom};
        vertex_t v[4];
        for (int i = 0; i < 4; ++i) {
            const int cx = i & 1, cy = i >> 1;
            v[i] = {xs[cx], ys[cy], q.z, q.normal[0], q.normal[1], q.normal[2], q.colour, q.sway,
                    float(cx), float(cy), float(cx), float(cy), 1, 0, 0, 0, 1, 0};
        }
        ASSERT_EQ(device().draw_primitive_up(gpu::pt::trianglestrip, 2, v, sizeof v[0]), gpu::ok);
    }
    // One pass of a technique around `draw`.
    void run(fx::effect_t& e, const char* technique, std::uint32_t pass, const std::function<void()>& draw) {
        ASSERT_EQ(e.set_technique(technique), gpu::ok) << technique;
        std::uint32_t passes = 0;
        ASSERT_EQ(e.begin(passes), gpu::ok);
        ASSERT_EQ(e.begin_pass(pass), gpu::ok);
        draw();
        ASSERT_EQ(e.end_pass(), gpu::ok);
        ASSERT_EQ(e.end(), gpu::ok);
    }
    // The back buffer's pixel under a clip-space point.
    std::uint32_t at(float x, float y) {
        std::uint32_t w = 0;
        const auto frame = back_buffer(w);
        const std::uint32_t h = std::uint32_t(frame.size() / w);
        const auto px = std::uint32_t((x + 1) * 0.5f * float(w)), py = std::uint32_t((1 - y) * 0.5f * float(h));
        return frame[std::min(py, h - 1) * w + std::min(px, w - 1)];
    }
    static int red(std::uint32_t c) { return int((c >> 16) & 0xFF); }
    static int green(std::uint32_t c) { return int((c >> 8) & 0xFF); }
    static int blue(std::uint32_t c) { return int(c & 0xFF); }
};

const char* const technique_names[10] = {"DefaultMap", "DefaultMap2", "GrassMap",  "FurMap",   "NormalMap",
                                         "ParallaxMap", "ReflectMap", "WaterMap", "UnderMap", "WaterUnderMap"};

TEST_F(FieldEffectFilesTest, BothFilesBuildWithTheirTechniquesAndParameters) {
    fx::effect_t* shadow = load(u"ShadowMap");
    ASSERT_TRUE(shadow);
    ASSERT_EQ(shadow->find_technique("RenderShadowScene"), 0);
    EXPECT_EQ(shadow->technique(0).passes.size(), 2u);

    fx::effect_t* field = load(u"NormalMap");
    ASSERT_TRUE(field);
    ASSERT_EQ(field->technique_count(), 10u);
    for (std::uint32_t id = 0; id < 10; ++id) {
        EXPECT_EQ(field->technique(id).name, technique_names[id]);
        EXPECT_EQ(field->technique(id).passes.size(), 1u) << technique_names[id];
    }
    for (std::uint32_t id = 0; id < 10; ++id) EXPECT_EQ(graphics::FieldTechniqueNames[id], std::string(technique_names[id]));

    // The names and types the program sets them by.
    using t = fx::param_type_t;
    const std::map<std::string, std::pair<t, std::uint32_t>> shadow_params = {
        {"mP", {t::float4x4, 64}},  {"mLVP", {t::float4x4, 64}},   {"mWVP", {t::float4x4, 64}},
        {"mWV", {t::float4x4, 64}}, {"mTex0", {t::float4x4, 64}},  {"SceneTex", {t::texture, 0}},
        {"LightAmbient", {t::float1, 4}}, {"ShadowTex", {t::texture, 0}}, {"TexSize", {t::float1, 4}},
        {"Bias", {t::float1, 4}}};
    const std::map<std::string, std::pair<t, std::uint32_t>> field_params = {
        {"mWV", {t::float4x4, 64}},      {"mP", {t::float4x4, 64}},         {"vEyePos", {t::float4, 16}},
        {"AmbientColor", {t::float4, 16}}, {"LightObj", {t::block, 832}},   {"Material", {t::block, 68}},
        {"LightCount", {t::integer, 4}}, {"LightSlots", {t::integer, 4}},
        {"LightSpecular", {t::float4, 16}}, {"Power", {t::float1, 4}},      {"vFog", {t::float4, 16}},
        {"DecaleTex", {t::texture, 0}},  {"mTex0", {t::float4x4, 64}},      {"mTex1", {t::float4x4, 64}},
        {"MultiMap", {t::texture, 0}},   {"MultiEnable", {t::boolean, 4}},  {"Time", {t::float1, 4}},
        {"GrassU", {t::float1, 4}},      {"GrassV", {t::float1, 4}},        {"GrassSpeed", {t::float1, 4}},
        {"GrassRand", {t::float1, 4}},   {"FurEnable", {t::boolean, 4}},    {"FurAlpha", {t::float1, 4}},
        {"FurLength", {t::float1, 4}},   {"NormalMap", {t::texture, 0}},    {"WaterWave", {t::float1, 4}},
        {"ReflectMap", {t::texture, 0}}, {"Aspect", {t::float1, 4}},        {"ReflectEnable", {t::boolean, 4}},
        {"CubeMap", {t::texture_cube, 0}}, {"CubeEnable", {t::boolean, 4}}, {"UnderMap", {t::texture, 0}},
        {"UnderWave", {t::float1, 4}},   {"HeightScale", {t::float1, 4}}};
    for (const auto& [effect, expected] : {std::pair{shadow, &shadow_params}, std::pair{field, &field_params}}) {
        EXPECT_EQ(effect->params().size(), expected->size());
        for (const auto& p : effect->params()) {
            const auto it = expected->find(p.name);
            ASSERT_NE(it, expected->end()) << p.name;
            EXPECT_EQ(p.type, it->second.first) << p.name;
            EXPECT_EQ(p.bytes, it->second.second) << p.name;
        }
    }
}

// The receivers multiply the frame: LightAmbient where the map holds a
// nearer depth (less the bias), white elsewhere.
TEST_F(FieldEffectFilesTest, TheReceiverPassShadesByTheDepthInTheMap) {
    fx::effect_t* e = load(u"ShadowMap");
    ASSERT_TRUE(e);
    ASSERT_EQ(e->set_texture("SceneTex", plain(0xFFFFFFFF)), gpu::ok);
    ASSERT_EQ(e->set_texture("ShadowTex", plain(0xFF666666)), gpu::ok);  // depth 0.4
    ASSERT_EQ(e->set_float("TexSize", 1), gpu::ok);
    ASSERT_EQ(e->set_float("LightAmbient", 0.25f), gpu::ok);
    const struct {
        float z, bias;
        bool shadowed;
    } cases[] = {{0.6f, 0.01f, true}, {0.3f, 0.01f, false}, {0.45f, 0.01f, true}, {0.45f, 0.1f, false}};
    for (const auto& c : cases) {
        clear(0xFFFFFFFF);
        ASSERT_EQ(e->set_float("Bias", c.bias), gpu::ok);
        run(*e, "RenderShadowScene", 1, [&] { draw_quad({.z = c.z}); });
        EXPECT_TRUE(near_argb(at(0, 0), c.shadowed ? 0xFF404040u : 0xFFFFFFFFu, 4)) << c.z << " bias " << c.bias;
    }
}

// A caster drawn by pass 0 into a float target darkens a receiver behind it
// in pass 1, except where its texture is cut out.
TEST_F(FieldEffectFilesTest, ACasterDarkensAReceiverExceptWhereItIsCutOut) {
    auto& d = device();
    std::uint32_t format = gpu::fmt::r16f;
    if (gpu::failed(d.check_device_format(gpu::usage::rendertarget, gpu::rtype::texture, format))) format = gpu::fmt::r32f;
    if (gpu::failed(d.check_device_format(gpu::usage::rendertarget, gpu::rtype::texture, format)))
        GTEST_SKIP() << "no float render targets";
    std::shared_ptr<gpu::texture_t> map;
    ASSERT_EQ(d.create_texture(64, 64, 1, gpu::usage::rendertarget, format, gpu::pool::default_, map), gpu::ok);
    std::shared_ptr<gpu::surface_t> map_surface, back;
    ASSERT_EQ(map->surface_level(0, map_surface), gpu::ok);
    ASSERT_EQ(d.get_render_target(0, back), gpu::ok);

    fx::effect_t* e = load(u"ShadowMap");
    ASSERT_TRUE(e);
    // The left half of the caster's texture is cut out.
    ASSERT_EQ(e->set_texture("SceneTex", texture(2, 1, [](std::uint32_t x, std::uint32_t) { return x ? 0xFFFFFFFFu : 0x00FFFFFFu; })),
              gpu::ok);
    ASSERT_EQ(d.set_render_target(0, map_surface), gpu::ok);
    ASSERT_EQ(d.clear(0, nullptr, gpu::clear::target, 0x00FFFFFF, 1.0f, 0), gpu::ok);
    run(*e, "RenderShadowScene", 0, [&] { draw_quad({.z = 0.4f}); });
    ASSERT_EQ(d.set_render_target(0, back), gpu::ok);

    ASSERT_EQ(e->set_texture("SceneTex", plain(0xFFFFFFFF)), gpu::ok);
    ASSERT_EQ(e->set_texture("ShadowTex", map), gpu::ok);
    ASSERT_EQ(e->set_float("TexSize", 64), gpu::ok);
    ASSERT_EQ(e->set_float("LightAmbient", 0.5f), gpu::ok);
    clear(0xFFFFFFFF);
    run(*e, "RenderShadowScene", 1, [&] { draw_quad({.z = 0.7f}); });
    EXPECT_TRUE(near_argb(at(0.5f, 0), 0xFF808080u, 4));   // behind the caster
    EXPECT_TRUE(near_argb(at(-0.5f, 0), 0xFFFFFFFFu, 4));  // behind the cut-out half
    // A receiver in front of the caster stays lit.
    clear(0xFFFFFFFF);
    run(*e, "RenderShadowScene", 1, [&] { draw_quad({.z = 0.2f}); });
    EXPECT_TRUE(near_argb(at(0.5f, 0), 0xFFFFFFFFu, 4));
}

// Every technique lights its decal from LightObj with the material: dark
// without a light, the decal's colour with one shining at the surface (a
// decal of full and empty channels, which DefaultMap2's two layers of it
// keep as they are).
TEST_F(FieldEffectFilesTest, EveryTechniqueLightsFromTheLightsAndTheMaterial) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->set_texture("DecaleTex", plain(0xFFFFFF00)), gpu::ok);
    ASSERT_EQ(e->set_texture("NormalMap", plain(0xFF8080FF)), gpu::ok);  // flat
    for (const char* technique : technique_names) {
        for (const bool lit : {false, true}) {
            set_light(e, lit ? std::array<float, 3>{0, 0, 1} : std::array<float, 3>{0, 0, 0});
            clear(0xFF000000);
            run(*e, technique, 0, [&] { draw_quad({}); });
            EXPECT_TRUE(near_argb(at(0, 0) | 0xFF000000u, lit ? 0xFFFFFF00u : 0xFF000000u, 6)) << technique << " lit " << lit;
        }
    }
}

// The packed lights by kind: point lights by their place and attenuation,
// spots by their cone, directional lights by theta and phi (0 and 1 while
// lighting is off: full light whatever the normal), and the specular
// highlight from LightSpecular and Power. The quad lies at z = 0.5; each
// case puts its light in another of the eight slots.
TEST_F(FieldEffectFilesTest, LightsOfEveryKindReachTheSurface) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    const float eye[4] = {0, 0, -1, 1};  // near, so that the highlight stays at the centre
    ASSERT_EQ(e->set_vector("vEyePos", eye, 4), gpu::ok);
    struct case_t {
        const char* what;
        std::uint32_t type;
        std::array<float, 3> position, direction, attenuation;
        float theta, phi, falloff, specular_power;
        int centre, edge;  // red at (0, 0) and at (0.9, 0)
    };
    const case_t cases[] = {
        {"point in front", 1, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0, 0, 0, 0, 255, 125},
        {"point behind", 1, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, 0, 0, 0, 0, 0, 0},
        {"point far, attenuated", 1, {0, 0, -3.5f}, {0, 0, 0}, {0, 0.25f, 0}, 0, 0, 0, 0, 255, 243},
        {"spot on the centre", 2, {0, 0, -0.5f}, {0, 0, 1}, {1, 0, 0}, 0.5f, 0.6f, 1, 0, 255, 0},
        {"directional, lighting off", 3, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}, 0, 1, 0, 0, 255, 255},
        {"directional, facing away", 3, {0, 0, 0}, {0, 0, -1}, {1, 0, 0}, 1, 0, 0, 0, 0, 0},
        {"specular only", 3, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 0, 0, 200, 255, 0},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const case_t& c = cases[n];
        graphics::PackedLight lights[8];
        for (auto& l : lights) l.type = 0x7FFFFFFF;
        graphics::PackedLight& l = lights[7 - n];  // every slot but the first, the last included
        l.type = c.type;
        for (int i = 0; i < 3; ++i) {
            l.position[i] = c.position[i];
            l.direction[i] = c.direction[i];
            l.attenuation[i] = c.attenuation[i];
        }
        const bool specular_only = c.specular_power > 0;
        for (int i = 0; i < 4; ++i) {
            l.diffuse[i] = specular_only ? 0.0f : 1.0f;
            l.specular[i] = 1;
        }
        l.range = 1;  // as the program packs point lights: no cut-off
        l.theta = c.theta;
        l.phi = c.phi;
        l.falloff = c.falloff;
        ASSERT_EQ(e->set_value("LightObj", lights, sizeof lights), gpu::ok);
        const float white[4] = {1, 1, 1, 0};
        ASSERT_EQ(e->set_vector("LightSpecular", white, 4), gpu::ok);
        ASSERT_EQ(e->set_float("Power", c.specular_power), gpu::ok);
        ASSERT_EQ(e->set_texture("DecaleTex", plain(specular_only ? 0xFF000000 : 0xFFFFFFFF)), gpu::ok);
        clear(0xFF000000);
        run(*e, "DefaultMap", 0, [&] { draw_quad({}); });
        EXPECT_NEAR(red(at(0, 0)), c.centre, 8) << c.what;
        EXPECT_NEAR(red(at(0.9f, 0)), c.edge, 8) << c.what;
    }
}

// Only the lights that LightCount and LightSlots name are worked: a light
// in slot 5 shines only while it is listed, an unused slot listed is
// skipped, and a count past eight stops at eight. Without them (the
// defaults) all eight slots are read.
TEST_F(FieldEffectFilesTest, OnlyTheListedLightsAreLit) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->set_texture("DecaleTex", plain(0xFFFFFFFF)), gpu::ok);
    graphics::PackedLight lights[8];
    for (auto& l : lights) l.type = 0x7FFFFFFF;
    lights[5].type = 3;
    for (int i = 0; i < 4; ++i) lights[5].diffuse[i] = 1;
    lights[5].direction[2] = 1;
    lights[5].theta = 1;
    ASSERT_EQ(e->set_value("LightObj", lights, sizeof lights), gpu::ok);
    const auto red_with = [&] {
        clear(0xFF000000);
        run(*e, "DefaultMap", 0, [&] { draw_quad({}); });
        return red(at(0, 0));
    };
    EXPECT_NEAR(red_with(), 255, 6) << "the defaults read every slot";
    struct case_t {
        std::int32_t count, slots, red;
    };
    const case_t cases[] = {{1, 0x5, 255}, {0, 0x5, 0}, {1, 0x0, 0}, {2, 0x50, 255}, {1, 0x65, 255}, {12, 0x76543210, 255}};
    for (const case_t& c : cases) {
        ASSERT_EQ(e->set_int("LightCount", c.count), gpu::ok);
        ASSERT_EQ(e->set_int("LightSlots", c.slots), gpu::ok);
        EXPECT_NEAR(red_with(), c.red, 6) << "count " << c.count << " slots " << std::hex << c.slots;
    }
}

// The plain techniques' layers: the multi-layer texture, when enabled, on
// the second coordinates; otherwise DefaultMap2 multiplies two layers of the
// decal, the second through mTex1, and doubles the alpha at each, as the
// fixed stages' modulate2x.
TEST_F(FieldEffectFilesTest, ThePlainTechniquesLayerTheirTextures) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    auto& d = device();
    d.set_render_state(gpu::rs::alphablendenable, 1);
    d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    const auto halves = [this](std::uint32_t left, std::uint32_t right) {
        return texture(2, 1, [=](std::uint32_t x, std::uint32_t) { return x ? right : left; });
    };
    gpu::matrix_t half_shift = gpu::matrix_t::identity();
    half_shift.m[2][0] = 0.5f;  // u moved by a half
    const struct {
        const char* technique;
        std::uint32_t decal;
        bool multi;
        bool shifted;
        int left, right;  // red at x = -0.5 and x = 0.5
    } cases[] = {
        {"DefaultMap", 0xFFFFFFFF, false, false, 255, 255},
        {"DefaultMap", 0xFFFFFFFF, true, false, 255, 0},   // the multi texture's right half is black
        {"DefaultMap", 0x80FFFFFF, false, false, 128, 128},
        {"DefaultMap2", 0x80FFFFFF, false, false, 255, 255},  // alpha 0.5 doubled twice
        {"DefaultMap2", 0xFFFFFFFF, true, false, 255, 0},     // the multi layer in place of the second
        {"DefaultMap2", 0, false, true, 0, 0},                // halves: each point meets the black half once
        {"DefaultMap2", 0, false, false, 255, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(e->set_texture("DecaleTex", c.decal ? plain(c.decal) : halves(0xFFFFFFFF, 0xFF000000)), gpu::ok);
        ASSERT_EQ(e->set_texture("MultiMap", halves(0xFFFFFFFF, 0xFF000000)), gpu::ok);
        ASSERT_EQ(e->set_bool("MultiEnable", c.multi), gpu::ok);
        ASSERT_EQ(e->set_matrix("mTex1", c.shifted ? half_shift : gpu::matrix_t::identity()), gpu::ok);
        clear(0xFF000000);
        run(*e, c.technique, 0, [&] { draw_quad({}); });
        EXPECT_NEAR(red(at(-0.5f, 0)), c.left, 6) << c.technique << " " << std::hex << c.decal;
        EXPECT_NEAR(red(at(0.5f, 0)), c.right, 6) << c.technique << " " << std::hex << c.decal;
    }
}

// A tilted normal in the normal map turns how much light the surface takes.
TEST_F(FieldEffectFilesTest, TheNormalMapTurnsTheLitBrightness) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    set_light(e, {-1, 0, 1});  // from the upper right front, 45 degrees off the flat normal
    ASSERT_EQ(e->set_texture("DecaleTex", plain(0xFFFFFFFF)), gpu::ok);
    const struct {
        std::uint32_t normal;
        int brightness;
    } cases[] = {{0xFF8080FF, 180}, {0xFFDA80DA, 255}, {0xFF26807F, 0}};  // flat, tilted towards, tilted away
    for (const char* technique : {"NormalMap", "ParallaxMap"}) {
        for (const auto& c : cases) {
            ASSERT_EQ(e->set_texture("NormalMap", plain(c.normal)), gpu::ok);
            clear(0xFF000000);
            run(*e, technique, 0, [&] { draw_quad({}); });
            EXPECT_NEAR(red(at(0, 0)), c.brightness, 8) << technique << " normal " << std::hex << c.normal;
        }
    }
}

// Grass sways by the weight in its second colour: a weighted blade moves
// with Time, one of weight 0 stays.
TEST_F(FieldEffectFilesTest, GrassSwaysByItsWeightOverTime) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->set_texture("DecaleTex", plain(0xFFFFFFFF)), gpu::ok);
    ASSERT_EQ(e->set_float("GrassU", 0.5f), gpu::ok);
    ASSERT_EQ(e->set_float("GrassSpeed", 1.0f), gpu::ok);
    const struct {
        std::uint32_t weight;
        float time;
        bool moved;
    } cases[] = {{0xFFFFFFFF, 0.25f, true}, {0xFF000000, 0.25f, false}, {0xFFFFFFFF, 0.0f, false}, {0xFFFFFFFF, 0.5f, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(e->set_float("Time", c.time), gpu::ok);
        clear(0xFF000000);
        run(*e, "GrassMap", 0, [&] { draw_quad({.left = -1, .right = 0, .sway = c.weight}); });
        // A quarter period pushes the blade half the screen to the right.
        EXPECT_EQ(red(at(0.25f, 0)) > 128, c.moved) << std::hex << c.weight << " at " << c.time;
        EXPECT_EQ(red(at(-0.75f, 0)) > 128, !c.moved);
    }
}

// A fur shell is pushed out along the normal by FurLength, its alpha is
// FurAlpha times the fur picture.
TEST_F(FieldEffectFilesTest, FurShellsFollowFurLengthAndFurAlpha) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    set_light(e, {0, 0, 0});
    const float ambient[4] = {1, 1, 1, 0};
    ASSERT_EQ(e->set_vector("AmbientColor", ambient, 4), gpu::ok);
    const float material[17] = {1, 1, 1, 1, 1, 1, 1, 1};  // ambient white
    ASSERT_EQ(e->set_value("Material", material, sizeof material), gpu::ok);
    ASSERT_EQ(e->set_texture("DecaleTex", plain(0xFFFFFFFF)), gpu::ok);
    ASSERT_EQ(e->set_bool("FurEnable", true), gpu::ok);
    auto& d = device();
    d.set_render_state(gpu::rs::alphablendenable, 1);
    d.set_render_state(gpu::rs::srcblend, gpu::blend::srcalpha);
    d.set_render_state(gpu::rs::destblend, gpu::blend::invsrcalpha);
    const struct {
        float alpha, length;
        std::uint32_t hairs;  // the fur picture
        int inside, pushed;   // red at x = -0.75 and x = 0.25
    } cases[] = {{0.875f, 0, 0xFFFFFFFF, 223, 0}, {0.5f, 0, 0xFFFFFFFF, 128, 0},
                 {0.5f, 0, 0xFF808080, 64, 0},    {1.0f, 0.5f, 0xFFFFFFFF, 0, 255}};
    for (const auto& c : cases) {
        ASSERT_EQ(e->set_float("FurAlpha", c.alpha), gpu::ok);
        ASSERT_EQ(e->set_float("FurLength", c.length), gpu::ok);
        ASSERT_EQ(e->set_texture("NormalMap", plain(c.hairs)), gpu::ok);
        clear(0xFF000000);
        run(*e, "FurMap", 0, [&] { draw_quad({.left = -1, .right = 0, .normal = {1, 0, 0}}); });
        EXPECT_NEAR(red(at(-0.75f, 0)), c.inside, 6) << c.alpha << " " << c.length;
        EXPECT_NEAR(red(at(0.25f, 0)), c.pushed, 6) << c.alpha << " " << c.length;
    }
}

// The water's waves move its light with Time: the same moment draws the
// same picture, another moment another one.
TEST_F(FieldEffectFilesTest, WaterWavesMoveWithTime) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    set_light(e, {-1, 0, 1});
    ASSERT_EQ(e->set_texture("DecaleTex", plain(0xFFFFFFFF)), gpu::ok);
    // Ripples across u.
    ASSERT_EQ(e->set_texture("NormalMap", texture(8, 1, [](std::uint32_t x, std::uint32_t) {
                                  return x % 2 ? 0xFFDA80DAu : 0xFF26807Fu;
                              })),
              gpu::ok);
    ASSERT_EQ(e->set_float("WaterWave", 0.05f), gpu::ok);
    for (const char* technique : {"WaterMap", "UnderMap", "WaterUnderMap"}) {
        ASSERT_EQ(e->set_texture("UnderMap", plain(0xFF000000)), gpu::ok);
        auto frame_at = [&](float time) {
            EXPECT_EQ(e->set_float("Time", time), gpu::ok);
            clear(0xFF000000);
            run(*e, technique, 0, [&] { draw_quad({}); });
            std::uint32_t w = 0;
            return back_buffer(w);
        };
        const auto first = frame_at(0), again = frame_at(0), later = frame_at(1.3f);
        EXPECT_EQ(first, again) << technique;
        EXPECT_NE(first, later) << technique;
    }
}

// The mirror and under-water images are read at the fragment's place on
// the screen; without them the surface shows only itself.
TEST_F(FieldEffectFilesTest, TheWaterImagesAreReadAtTheScreenPosition) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    set_light(e, {0, 0, 0});
    ASSERT_EQ(e->set_texture("DecaleTex", plain(0xFF000000)), gpu::ok);
    ASSERT_EQ(e->set_texture("NormalMap", plain(0xFF8080FF)), gpu::ok);
    const auto halves = [this](std::uint32_t left, std::uint32_t right) {
        return texture(2, 1, [=](std::uint32_t x, std::uint32_t) { return x ? right : left; });
    };
    ASSERT_EQ(e->set_texture("ReflectMap", halves(0xFFFF0000, 0xFF0000FF)), gpu::ok);
    for (const bool enable : {true, false}) {
        ASSERT_EQ(e->set_bool("ReflectEnable", enable), gpu::ok);
        clear(0xFF000000);
        run(*e, "ReflectMap", 0, [&] { draw_quad({}); });
        const std::uint32_t left = at(-0.5f, 0), right = at(0.5f, 0);
        if (enable) {
            EXPECT_GT(red(left), 40) << std::hex << left;
            EXPECT_EQ(blue(left), 0);
            EXPECT_GT(blue(right), 40) << std::hex << right;
            EXPECT_EQ(red(right), 0);
        } else {
            EXPECT_EQ(left & 0xFFFFFF, 0u);
            EXPECT_EQ(right & 0xFFFFFF, 0u);
        }
    }
    // The bumps' lean shifts where the images are read, by WaterWave for the
    // mirror and by UnderWave for what lies under the water: a point left of
    // the middle reads the right half once its normal leans along +u.
    ASSERT_EQ(e->set_texture("UnderMap", halves(0xFFFF0000, 0xFF0000FF)), gpu::ok);
    const struct {
        const char* technique;
        const char* wave;
        bool reflect;
        float alpha;  // the material's
    } leaning[] = {{"ReflectMap", "WaterWave", true, 1}, {"WaterMap", "WaterWave", true, 1}, {"UnderMap", "UnderWave", false, 0}};
    for (const auto& c : leaning) {
        ASSERT_EQ(e->set_bool("ReflectEnable", c.reflect), gpu::ok);
        const float material[17] = {1, 1, 1, c.alpha};
        ASSERT_EQ(e->set_value("Material", material, sizeof material), gpu::ok);
        for (const bool lean : {false, true}) {
            // Tilted 45 degrees along +u, or flat; the waves' second layer
            // reads the same picture.
            ASSERT_EQ(e->set_texture("NormalMap", plain(lean ? 0xFFDA80DA : 0xFF8080FF)), gpu::ok);
            ASSERT_EQ(e->set_float(c.wave, 0.5f), gpu::ok);
            clear(0xFF000000);
            run(*e, c.technique, 0, [&] { draw_quad({}); });
            const std::uint32_t seen = at(-0.2f, 0);
            EXPECT_EQ(blue(seen) > red(seen), lean) << c.technique << " " << std::hex << seen;
        }
    }
    ASSERT_EQ(e->set_bool("ReflectEnable", false), gpu::ok);
    ASSERT_EQ(e->set_texture("NormalMap", plain(0xFF8080FF)), gpu::ok);
    const float opaque[17] = {1, 1, 1, 1};
    ASSERT_EQ(e->set_value("Material", opaque, sizeof opaque), gpu::ok);

    // Without the REFLECT image the cube map answers along the mirrored eye
    // ray: the eye looks along +z at the surface, so back along -z.
    std::shared_ptr<gpu::texture_t> cube;
    ASSERT_EQ(device().create_cube_texture(1, 1, 0, gpu::fmt::a8r8g8b8, gpu::pool::managed, cube), gpu::ok);
    for (std::uint32_t face = 0; face < 6; ++face) {
        gpu::locked_rect_t l;
        ASSERT_EQ(cube->lock_rect(face, 0, l, nullptr, 0), gpu::ok);
        const std::uint32_t c = face == 5 ? 0xFF00FF00u : 0xFFFF0000u;  // -z green, the rest red
        std::memcpy(l.bits, &c, 4);
        ASSERT_EQ(cube->unlock_rect(face, 0), gpu::ok);
    }
    ASSERT_EQ(e->set_texture("CubeMap", cube), gpu::ok);
    ASSERT_EQ(e->set_bool("CubeEnable", true), gpu::ok);
    clear(0xFF000000);
    run(*e, "ReflectMap", 0, [&] { draw_quad({}); });
    EXPECT_GT(green(at(0, 0)), 40);
    EXPECT_EQ(red(at(0, 0)), 0);
    ASSERT_EQ(e->set_bool("CubeEnable", false), gpu::ok);

    // Clear water (material alpha 0) shows the under-water image as it lies.
    ASSERT_EQ(e->set_bool("ReflectEnable", false), gpu::ok);
    const float clear_water[17] = {1, 1, 1, 0};
    ASSERT_EQ(e->set_value("Material", clear_water, sizeof clear_water), gpu::ok);
    ASSERT_EQ(e->set_texture("UnderMap", halves(0xFF00FF00, 0xFF0000FF)), gpu::ok);
    clear(0xFF000000);
    run(*e, "UnderMap", 0, [&] { draw_quad({}); });
    EXPECT_TRUE(near_argb(at(-0.5f, 0), 0xFF00FF00u, 4));
    EXPECT_TRUE(near_argb(at(0.5f, 0), 0xFF0000FFu, 4));
}

// Fog by view depth in the device's fog colour; vFog zero is no fog.
TEST_F(FieldEffectFilesTest, FogFollowsDepthInTheDevicesColour) {
    fx::effect_t* e = field_effect();
    ASSERT_TRUE(e);
    ASSERT_EQ(e->set_texture("DecaleTex", plain(0xFFFFFFFF)), gpu::ok);
    device().set_render_state(gpu::rs::fogcolor, 0xFFFF0000);
    const struct {
        float vfog[4];
        float z;
        std::uint32_t expect;
    } cases[] = {{{1, -1, 0, 0}, 0.75f, 0xFFFF4040}  /* start 0, end 1 */, {{1, -1, 0, 0}, 0.25f, 0xFFFFBFBF}, {{0, 0, 0, 0}, 0.75f, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        ASSERT_EQ(e->set_vector("vFog", c.vfog, 4), gpu::ok);
        clear(0xFF000000);
        run(*e, "DefaultMap", 0, [&] { draw_quad({.z = c.z}); });
        EXPECT_TRUE(near_argb(at(0, 0), c.expect, 4)) << c.z;
    }
}

}  // namespace
