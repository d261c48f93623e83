// Effects over the headless device: the text format, programs drawing with
// parameters as uniforms, compile errors as text, lost and reset.
#include "platform/effect.h"

#include "gpu_test_fixture.h"

namespace {

using namespace gpu_test;
namespace fx = platform::effect;

// Two techniques: "Flat" paints the parameter colour, "Tinted" the vertex
// colour times the tint and writes no depth.
constexpr const char* two_techniques = R"(effect 1
# a test effect
param float4 Colour 1 0 0 1
param float Scale 1
param bool Enable true
param int Count 3
param float4x4 mWVP
param texture DecaleTex
param block 68 Material
common
vec4 scaled(vec4 c) { return vec4(c.rgb * Scale, c.a); }
end common
technique Flat
pass P0
vertex
void main() { gl_Position = clip_position(mWVP * vec4(a_position.xyz, 1.0)); }
end vertex
fragment
void main() { frag_colour = Enable ? scaled(Colour) : vec4(0.0, 0.0, 1.0, 1.0); }
end fragment
technique Tinted
pass P0
state ZWRITEENABLE FALSE
state CULLMODE 1
vertex
out vec4 v_colour;
void main() { gl_Position = clip_position(vec4(a_position.xyz, 1.0)); v_colour = a_diffuse; }
end vertex
fragment
in vec4 v_colour;
void main() { frag_colour = v_colour * vec4(Material[0].rgb, 1.0) + vec4(0.0) * float(Count); }
end fragment
)";

class effect_fixture : public gpu_fixture {
protected:
    std::unique_ptr<fx::effect_t> make(const char* text) {
        std::unique_ptr<fx::effect_t> e;
        std::string error;
        EXPECT_EQ(fx::create_effect(*device, text, e, error), ok) << error;
        return e;
    }
    // A full-screen quad in clip space, drawn through whatever is set.
    void clip_quad(std::uint32_t colour) {
        const struct { float x, y, z; std::uint32_t c; } v[4] = {
            {-1, 1, 0.5f, colour}, {1, 1, 0.5f, colour}, {-1, -1, 0.5f, colour}, {1, -1, 0.5f, colour}};
        ASSERT_EQ(device->set_fvf(fvf::xyz | fvf::diffuse), ok);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    }
    // One pass of technique `t` around a quad.
    void draw_pass(fx::effect_t& e, const char* t, std::uint32_t colour = 0xFFFFFFFF) {
        ASSERT_EQ(e.set_technique(t), ok);
        std::uint32_t passes = 0;
        ASSERT_EQ(e.begin(passes), ok);
        ASSERT_EQ(passes, 1u);
        ASSERT_EQ(e.begin_pass(0), ok);
        clip_quad(colour);
        ASSERT_EQ(e.end_pass(), ok);
        ASSERT_EQ(e.end(), ok);
    }
};

TEST_F(effect_fixture, TwoTechniquesParseWithTheirPassesAndDefaults) {
    auto e = make(two_techniques);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->technique_count(), 2u);
    EXPECT_EQ(e->technique(0).name, "Flat");
    EXPECT_EQ(e->find_technique("Tinted"), 1);
    EXPECT_EQ(e->find_technique("Missing"), -1);
    EXPECT_EQ(e->set_technique("Missing"), invalid_call);
    ASSERT_EQ(e->technique(1).passes.size(), 1u);
    EXPECT_EQ(e->technique(1).passes[0].states.size(), 2u);
    float colour[4] = {};
    ASSERT_EQ(e->get_vector("Colour", colour, 4), ok);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[3], 1.0f);
    bool enable = false;
    ASSERT_EQ(e->get_bool("Enable", enable), ok);
    EXPECT_TRUE(enable);
    std::int32_t count = 0;
    ASSERT_EQ(e->get_int("Count", count), ok);
    EXPECT_EQ(count, 3);
    platform::gpu::matrix_t m;
    ASSERT_EQ(e->get_matrix("mWVP", m), ok);
    EXPECT_EQ(m, platform::gpu::matrix_t::identity());
    // A name of another type is refused both ways.
    EXPECT_EQ(e->set_float("Colour", 1.0f), invalid_call);
    EXPECT_EQ(e->get_float("Nothing", colour[0]), invalid_call);
}

TEST_F(effect_fixture, APassDrawsTheColourOfItsParameter) {
    auto e = make(two_techniques);
    ASSERT_TRUE(e);
    clear(0xFF000000);
    const float green[4] = {0, 1, 0, 1};
    ASSERT_EQ(e->set_vector("Colour", green, 4), ok);
    draw_pass(*e, "Flat");
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFF00FF00));

    // A change inside the pass reaches the next draw after commit_changes.
    std::uint32_t passes = 0;
    ASSERT_EQ(e->begin(passes), ok);
    ASSERT_EQ(e->begin_pass(0), ok);
    ASSERT_EQ(e->set_float("Scale", 0.5f), ok);
    ASSERT_EQ(e->commit_changes(), ok);
    clip_quad(0xFFFFFFFF);
    ASSERT_EQ(e->end_pass(), ok);
    ASSERT_EQ(e->end(), ok);
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFF008000));

    // After the pass the device's own programs draw again.
    quad(0, 0, float(width), float(height), 0xFFFF0000);
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFFFF0000));
}

// A quad in clip space that samples DecaleTex over its width, and EnvTex
// (a cube) along +x, multiplied.
constexpr const char* sampling_effect = R"(effect 1
param texture DecaleTex
param texturecube EnvTex
technique Textured
pass P0
vertex
out vec2 v_uv;
void main() { gl_Position = clip_position(vec4(a_position.xyz, 1.0)); v_uv = a_position.xy * 0.5 + 0.5; }
end vertex
fragment
in vec2 v_uv;
void main() { frag_colour = texture(DecaleTex, v_uv) * texture(EnvTex, vec3(1.0, 0.0, 0.0)); }
end fragment
)";

TEST_F(effect_fixture, ATextureParameterIsSampled) {
    auto e = make(sampling_effect);
    ASSERT_TRUE(e);
    auto t = texture(2, 2, {0xFFFFFF00});
    ASSERT_EQ(e->set_texture("DecaleTex", t), ok);
    std::shared_ptr<texture_t> back;
    ASSERT_EQ(e->get_texture("DecaleTex", back), ok);
    EXPECT_EQ(back, t);
    clear(0xFF000000);
    draw_pass(*e, "Textured");
    EXPECT_TRUE(near_colour(pixel(20, 20), 0xFFFFFF00));
}

// The device's alpha test applies to what an effect pass writes, as it does
// to the generated programs: the left texel is opaque, the right one
// half-transparent.
TEST_F(effect_fixture, TheDevicesAlphaTestAppliesToAPass) {
    auto e = make(sampling_effect);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->set_texture("DecaleTex", texture(2, 1, {0xFFFF0000, 0x4000FF00})), ok);
    constexpr std::uint32_t left = 0xFFFF0000, right = 0x4000FF00, none = 0xFF000000;
    struct case_t {
        std::uint32_t enable, func, ref;
        std::uint32_t left, right;  // what each half shows after the draw
    } cases[] = {
        {1, cmp::greaterequal, 0x80, left, none},
        {1, cmp::less, 0x80, none, right},
        {0, cmp::greaterequal, 0x80, left, right},
        {1, cmp::greaterequal, 0x40, left, right},  // equal to the reference passes
        {1, cmp::greater, 0x40, left, none},
        {1, cmp::equal, 0x40, none, right},
        {1, cmp::never, 0x00, none, none},
        {1, cmp::always, 0xFF, left, right},
        {1, cmp::less, 0x180, none, right},  // only the low byte of the reference counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enable " << c.enable << " func " << c.func << " ref " << c.ref);
        ASSERT_EQ(device->set_render_state(rs::alphatestenable, c.enable), ok);
        ASSERT_EQ(device->set_render_state(rs::alphafunc, c.func), ok);
        ASSERT_EQ(device->set_render_state(rs::alpharef, c.ref), ok);
        clear(none);
        draw_pass(*e, "Textured");
        const auto f = frame();
        EXPECT_TRUE(near_colour(f[20 * width + 10], c.left)) << std::hex << f[20 * width + 10];
        EXPECT_TRUE(near_colour(f[20 * width + width - 10], c.right)) << std::hex << f[20 * width + width - 10];
    }
}

// An empty texture parameter reads opaque white, as a stage without a
// texture does, never the texture an earlier draw left on its unit.
TEST_F(effect_fixture, AnEmptyTextureParameterReadsAsNoTexture) {
    auto e = make(sampling_effect);
    ASSERT_TRUE(e);
    clear(0xFF000000);
    draw_pass(*e, "Textured");
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFFFFFFFF));

    ASSERT_EQ(e->set_texture("DecaleTex", texture(2, 2, {0xFF00FF00})), ok);
    draw_pass(*e, "Textured");
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFF00FF00));
    ASSERT_EQ(e->set_texture("DecaleTex", nullptr), ok);
    clear(0xFF000000);
    draw_pass(*e, "Textured");
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFFFFFFFF));

    // The same on a unit the generated programs drew with last.
    auto blue = texture(2, 2, {0xFF0000FF});
    ASSERT_EQ(device->set_texture(0, blue), ok);
    textured_quad(0, 0, float(width), float(height), 0xFFFFFFFF);
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFF0000FF));
    clear(0xFF000000);
    draw_pass(*e, "Textured");
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFFFFFFFF));
}

TEST_F(effect_fixture, RawBlocksAndPassStates) {
    auto e = make(two_techniques);
    ASSERT_TRUE(e);
    float material[17] = {0, 0, 1, 1};  // the diffuse colour comes first
    EXPECT_EQ(e->set_value("Material", material, 64), invalid_call);
    EXPECT_EQ(e->set_value("Material", material, 72), invalid_call);
    ASSERT_EQ(e->set_value("Material", material, 68), ok);
    float back[17] = {};
    ASSERT_EQ(e->get_value("Material", back, 68), ok);
    EXPECT_EQ(back[2], 1.0f);

    ASSERT_EQ(device->set_render_state(rs::zwriteenable, 1), ok);
    clear(0xFF000000);
    draw_pass(*e, "Tinted", 0xFFFFFFFF);
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFF0000FF));
    std::uint32_t z = 0;
    ASSERT_EQ(device->get_render_state(rs::zwriteenable, z), ok);
    EXPECT_EQ(z, 1u);  // end() put the pass's state back
}

TEST_F(effect_fixture, FailuresNameWhereAndWhy) {
    struct case_t {
        const char* text;
        const char* expect;  // a piece of the error text
    } cases[] = {
        {"effect 1\ntechnique T\npass P\nvertex\nvoid main() { gl_Position = undefined_thing; }\nend vertex\n"
         "fragment\nvoid main() { frag_colour = vec4(1.0); }\nend fragment\n",
         "technique T pass P: vertex shader:"},
        {"effect 1\ntechnique T\npass P\nvertex\nvoid main() { gl_Position = vec4(0.0); }\nend vertex\n"
         "fragment\nvoid main() { frag_colour = vec3(1.0); }\nend fragment\n",
         "fragment shader:"},
        {"effect 2\n", "line 1"},
        {"effect 1\nparam float3 V 1 2\n", "needs 3 values"},
        {"effect 1\nparam block 6 B\n", "multiple of 4"},
        {"effect 1\ntechnique T\npass P\nstate NOSUCHSTATE 1\n", "unknown render state"},
        {"effect 1\ntechnique T\npass P\nvertex\nvoid main() {}\n", "without \"end vertex\""},
        {"effect 1\ntechnique T\n", "has no pass"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<fx::effect_t> e;
        std::string error;
        EXPECT_EQ(fx::create_effect(*device, c.text, e, error), e_fail) << c.text;
        EXPECT_FALSE(e);
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    // The compiler's own text comes with it.
    std::unique_ptr<fx::effect_t> e;
    std::string error;
    ASSERT_EQ(fx::create_effect(*device, cases[0].text, e, error), e_fail);
    EXPECT_NE(error.find("undefined_thing"), std::string::npos) << error;
}

TEST_F(effect_fixture, EveryStageSeesTheDevicesFogColour) {
    auto e = make(R"(effect 1
technique Fogged
pass P0
vertex
void main() { gl_Position = clip_position(vec4(a_position.xyz, 1.0)); }
end vertex
fragment
void main() { frag_colour = fog_colour; }
end fragment
)");
    ASSERT_TRUE(e);
    ASSERT_EQ(device->set_render_state(rs::fogcolor, 0xFF20C040), ok);
    clear(0xFF000000);
    draw_pass(*e, "Fogged");
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFF20C040));
    // A change inside the pass reaches the next draw after commit_changes.
    std::uint32_t passes = 0;
    ASSERT_EQ(e->begin(passes), ok);
    ASSERT_EQ(e->begin_pass(0), ok);
    ASSERT_EQ(device->set_render_state(rs::fogcolor, 0xFF0000FF), ok);
    ASSERT_EQ(e->commit_changes(), ok);
    clip_quad(0xFFFFFFFF);
    ASSERT_EQ(e->end(), ok);
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xFF0000FF));
}

TEST_F(effect_fixture, LostAndResetKeepDrawing) {
    auto e = make(two_techniques);
    ASSERT_TRUE(e);
    const float blue[4] = {0, 0, 1, 1};
    ASSERT_EQ(e->set_vector("Colour", blue, 4), ok);
    std::uint32_t passes = 0;
    ASSERT_EQ(e->begin(passes), ok);
    ASSERT_EQ(e->begin_pass(0), ok);
    // The device is lost mid-pass: lost ends the pass and the begin.
    device->simulate_loss(device_t::loss_t::ready_for_reset);
    ASSERT_EQ(e->on_lost_device(), ok);
    EXPECT_FALSE(e->begun());
    EXPECT_FALSE(device->program());
    ASSERT_EQ(device->reset(nullptr), ok);
    ASSERT_EQ(e->on_reset_device(), ok);
    clear(0xFF000000);
    draw_pass(*e, "Flat");
    EXPECT_TRUE(near_colour(pixel(30, 20), 0xFF0000FF));
}

}  // namespace
