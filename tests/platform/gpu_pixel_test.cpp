// What the emulated fixed-function stages draw, read back from the frame.
#include <cmath>

#include "gpu_test_fixture.h"

namespace gpu_test {
namespace {

// Pre-transformed quads cover the pixels the original covers: edges between
// pixel centres, and edges on centres taken by the top-left rule.
TEST_F(gpu_fixture, PreTransformedQuadCoversExactlyItsPixels) {
    // Pixel centres lie at whole coordinates here. Edges at 1.5 and 6.5 enclose centres 2 to 6.
    // Edges at 2.0 and 7.0 give the same columns, because a centre on the left or top edge counts
    // as inside and one on the right or bottom edge does not.
    struct case_t {
        float left, top, right, bottom;
        int x0, y0, x1, y1;  // covered pixels, inclusive
    } cases[] = {
        {1.5f, 2.5f, 6.5f, 9.5f, 2, 3, 6, 9},
        {2.0f, 3.0f, 7.0f, 10.0f, 2, 3, 6, 9},
        {-0.5f, -0.5f, width - 0.5f, height - 0.5f, 0, 0, int(width) - 1, int(height) - 1},
        {10.0f, 20.0f, 11.0f, 21.0f, 10, 20, 10, 20},
    };
    for (const case_t& c : cases) {
        clear(0xff000000);
        quad(c.left, c.top, c.right, c.bottom, 0xffffffff);
        const auto f = frame();
        // The whole frame is compared, so a pixel drawn outside the quad fails as surely as one
        // missing inside it.
        for (int y = 0; y < int(height); ++y)
            for (int x = 0; x < int(width); ++x) {
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                ASSERT_EQ(f[y * width + x], inside ? 0xffffffffu : 0xff000000u)
                    << "quad " << c.left << "," << c.top << " pixel " << x << "," << y;
            }
    }
}

// A texture drawn at its size from (-0.5, -0.5) maps texel i to pixel i, with
// point and with linear filtering alike.
TEST_F(gpu_fixture, TexelsLandOnPixelCentres) {
    std::vector<std::uint32_t> texels(16);
    // Each texel gets its own colour, so a shift by one texel shows. Texel 3, for example, has red
    // 48, green 207 and blue 15, which is 0xff30cf0f.
    for (std::uint32_t i = 0; i < 16; ++i) texels[i] = 0xff000000u | (i * 16) << 16 | (255 - i * 16) << 8 | (i * 5);
    auto t = texture(4, 4, texels);
    ASSERT_EQ(device->set_texture(0, t), ok);
    // Linear filtering gives exact texels only when the samples fall on texel centres. Pixel 0
    // lies 0.5 into a quad 4 wide, so its coordinate is 0.125, the centre of the first of four
    // texels. An offset of half a pixel would blend neighbours.
    for (std::uint32_t filter : {texf::point, texf::linear}) {
        device->set_sampler_state(0, samp::minfilter, filter);
        device->set_sampler_state(0, samp::magfilter, filter);
        clear(0xff000000);
        textured_quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xffffffff);
        const auto f = frame();
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(f[y * width + x], texels[y * 4 + x]) << x << "," << y;
        // Pixel 4 of the first row is just past the right edge and must keep the clear colour.
        EXPECT_EQ(f[4], 0xff000000u);
    }
}

// With different rhw at the ends the texture follows the perspective, not
// the screen: at 60% of the width the coordinate is still below one half.
TEST_F(gpu_fixture, RhwKeepsThePerspective) {
    auto t = texture(2, 1, {0xff000000, 0xffffffff});
    ASSERT_EQ(device->set_texture(0, t), ok);
    const float l = -0.5f, r = 39.5f;
    // At pixel 24 the screen fraction is 24.5 / 40 = 0.6125. With rhw going from 1 to 0.25 the
    // coordinate is 0.6125 * 0.25 / (0.3875 + 0.6125 * 0.25), about 0.28, still in the black
    // texel. At pixel 36 the same sum gives about 0.72, in the white one.
    const vertex_xyzrhw_tex_t v[4] = {{l, 0, 0, 1.0f, 0xffffffff, 0, 0}, {r, 0, 0, 0.25f, 0xffffffff, 1, 0},
                                      {l, 4, 0, 1.0f, 0xffffffff, 0, 1}, {r, 4, 0, 0.25f, 0xffffffff, 1, 1}};
    clear(0xff808080);
    ASSERT_EQ(device->set_fvf(fvf::xyzrhw | fvf::diffuse | fvf::tex1), ok);
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    EXPECT_EQ(pixel(24, 2), 0xff000000u);  // affine mapping would give white here
    EXPECT_EQ(pixel(36, 2), 0xffffffffu);
}

// Each stage operation, read back: texture T, diffuse D, texture factor F.
TEST_F(gpu_fixture, StageOperationsGiveTheirColours) {
    const std::uint32_t T = 0x804080c0, D = 0xff806040, F = 0x20ff8000;
    // The colour operation with its arguments 0, 1 and 2, then the same for alpha. Argument 0
    // matters only to the three-argument operations, multiplyadd and lerp, so the other rows fill
    // it with the current colour.
    struct stage_t {
        std::uint32_t cop, c0, c1, c2, aop, a0, a1, a2;
    };
    constexpr std::uint32_t tex = ta::texture, dif = ta::diffuse, cur = ta::current, fac = ta::tfactor;
    // The wanted colours follow from T, D and F channel by channel. For modulate, red is 64 * 128
    // / 255 = 32 (0x20). For multiplyadd, argument 0 is added to the product: green is 128 + 48 =
    // 176 (0xb0), while red saturates at 255. For lerp, argument 0 weighs argument 1 against
    // argument 2, so the factor's full red takes the texture's 0x40 and its zero blue takes the
    // diffuse 0x40.
    struct case_t {
        const char* name;
        stage_t s0;
        stage_t s1;  // cop 0: stage 1 stays disabled
        bool bind_texture;
        std::uint32_t want;
    } cases[] = {
        {"selectarg1", {top::selectarg1, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x804080c0},
        {"selectarg2", {top::selectarg2, cur, tex, dif, top::selectarg2, cur, tex, dif}, {}, true, 0xff806040},
        {"modulate", {top::modulate, cur, tex, dif, top::modulate, cur, tex, dif}, {}, true, 0x80203030},
        {"modulate2x", {top::modulate2x, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80406060},
        {"modulate4x", {top::modulate4x, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x8080c1c1},
        {"add", {top::add, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80c0e0ff},
        {"subtract", {top::subtract, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80002080},
        {"addsigned", {top::addsigned, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80406080},
        {"blendtexturealpha", {top::blendtexturealpha, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80607080},
        {"blendfactoralpha", {top::blendfactoralpha, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80786450},
        {"tfactor", {top::selectarg1, cur, fac, dif, top::selectarg1, cur, fac, dif}, {}, true, 0x20ff8000},
        {"constant", {top::selectarg1, cur, ta::constant, dif, top::selectarg1, cur, ta::constant, dif}, {}, true, 0x11223344},
        {"complement", {top::selectarg1, cur, tex | ta::complement, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80bf7f3f},
        {"alphareplicate", {top::selectarg1, cur, tex | ta::alphareplicate, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80808080},
        {"multiplyadd", {top::multiplyadd, fac, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80ffb030},
        {"lerp", {top::lerp, fac, tex, dif, top::selectarg1, cur, tex, dif}, {}, true, 0x80407040},
        {"blendcurrentalpha",
         {top::selectarg1, cur, dif, dif, top::selectarg1, cur, tex, dif},
         {top::blendcurrentalpha, cur, fac, cur, top::selectarg1, cur, cur, cur}, true, 0x80c07020},
        {"stage 0 disabled", {top::disable, cur, tex, dif, top::disable, cur, tex, dif}, {}, true, 0xff806040},
        {"no texture reads white", {top::modulate, cur, tex, dif, top::selectarg1, cur, tex, dif}, {}, false, 0xff806040},
    };
    auto t = texture(1, 1, {T});
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // With nothing bound the texture argument reads as opaque white, so the last row's
        // modulate returns the diffuse colour and its alpha is 0xff.
        ASSERT_EQ(device->set_texture(0, c.bind_texture ? t : nullptr), ok);
        device->set_render_state(rs::texturefactor, F);
        device->set_texture_stage_state(0, tss::constant, 0x11223344);
        // Writes all eight states of a stage, so nothing of the previous case remains. An
        // operation of 0 in the table, as in an empty stage, is turned into disable for both
        // colour and alpha.
        auto put = [&](std::uint32_t stage, const stage_t& s) {
            device->set_texture_stage_state(stage, tss::colorop, s.cop ? s.cop : top::disable);
            device->set_texture_stage_state(stage, tss::colorarg0, s.c0);
            device->set_texture_stage_state(stage, tss::colorarg1, s.c1);
            device->set_texture_stage_state(stage, tss::colorarg2, s.c2);
            device->set_texture_stage_state(stage, tss::alphaop, s.cop ? s.aop : top::disable);
            device->set_texture_stage_state(stage, tss::alphaarg0, s.a0);
            device->set_texture_stage_state(stage, tss::alphaarg1, s.a1);
            device->set_texture_stage_state(stage, tss::alphaarg2, s.a2);
        };
        put(0, c.s0);
        // Only blendcurrentalpha uses stage 1. There stage 0 hands on the diffuse colour with the
        // texture's alpha 0x80, and stage 1 uses that alpha to mix in the factor: red is about 0.5
        // * 255 + 0.5 * 128 = 192 (0xc0).
        put(1, c.s1);
        clear(0x00000000);
        textured_quad(-0.5f, -0.5f, 7.5f, 7.5f, D);
        // A tolerance is needed because products such as 64 * 128 / 255 are not whole numbers and
        // may be rounded either way.
        EXPECT_TRUE(near_colour(pixel(4, 4), c.want)) << c.name;
    }
}

// Two stages with two textures that reach OpenGL in the same draw.
TEST_F(gpu_fixture, TwoStagesModulateTheirTextures) {
    auto grey = texture(1, 1, {0xff808080});
    auto red = texture(1, 1, {0xffff8000});
    ASSERT_EQ(device->set_texture(0, grey), ok);
    ASSERT_EQ(device->set_texture(1, red), ok);
    device->set_texture_stage_state(1, tss::colorop, top::modulate);
    device->set_texture_stage_state(1, tss::colorarg1, ta::texture);
    device->set_texture_stage_state(1, tss::colorarg2, ta::current);
    device->set_texture_stage_state(1, tss::alphaop, top::selectarg1);
    device->set_texture_stage_state(1, tss::alphaarg1, ta::current);
    // In Direct3D a stage reads the coordinate set of its own number by default, so stage 1 has to
    // be pointed at set 0 to share the coordinates of stage 0.
    device->set_texture_stage_state(1, tss::texcoordindex, 0);
    clear(0);
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);
    // The grey halves the second texture: red 255 * 128 / 255 = 128 (0x80) and green 128 * 128 /
    // 255 = 64 (0x40). If either texture were missing, one of these channels would come out twice
    // as bright.
    EXPECT_TRUE(near_colour(pixel(0, 0), 0xff804000, 1));
}

// A mask on stage 1, read through the second coordinate set (which runs
// the other way from the first): its alpha times the current alpha against
// the alpha test decides which pixels keep stage 0's colour.
TEST_F(gpu_fixture, StageOneMaskThroughSecondCoordinatesAndAlphaTest) {
    // The members follow the order the format gives: position with rhw, diffuse colour, then two
    // coordinate sets. The size of this struct is also the stride passed to the draw.
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v, u2, v2;
    };
    auto green = texture(1, 1, {0xff00ff00});
    auto mask = texture(4, 1, {0x00000000, 0x64000000, 0xb4000000, 0xff000000});  // alphas 0, 100, 180, 255
    ASSERT_EQ(device->set_texture(0, green), ok);
    ASSERT_EQ(device->set_texture(1, mask), ok);
    device->set_texture_stage_state(1, tss::colorop, top::selectarg1);
    // The mask's texels have black colour channels, so colour must come from stage 0 alone. Only
    // the alpha is multiplied by the mask.
    device->set_texture_stage_state(1, tss::colorarg1, ta::current);
    device->set_texture_stage_state(1, tss::alphaop, top::modulate);
    device->set_texture_stage_state(1, tss::alphaarg1, ta::texture);
    device->set_texture_stage_state(1, tss::alphaarg2, ta::current);
    device->set_texture_stage_state(1, tss::texcoordindex, 1);
    device->set_render_state(rs::alphatestenable, 1);
    device->set_render_state(rs::alphafunc, cmp::greaterequal);
    // The second u runs from 1 down to 0. Pixel 0 therefore samples at 0.875, the last mask texel
    // with alpha 255, and pixels 1 to 3 read 180, 100 and 0. Had stage 1 used the first set, the
    // kept pixels would be at the other end.
    const vertex_t v[4] = {{-0.5f, -0.5f, 0, 1, 0xffffffff, 0, 0, 1, 0},
                           {3.5f, -0.5f, 0, 1, 0xffffffff, 1, 0, 0, 0},
                           {-0.5f, 0.5f, 0, 1, 0xffffffff, 0, 1, 1, 1},
                           {3.5f, 0.5f, 0, 1, 0xffffffff, 1, 1, 0, 1}};
    // A reference of 0 passes even alpha 0, because the comparison includes equality. A reference
    // of 127 keeps 255 and 180, and 181 just excludes 180.
    struct case_t {
        std::uint32_t ref;
        bool drawn[4];  // pixels 0..3 read mask texels 3..0
    } cases[] = {{0, {true, true, true, true}}, {127, {true, true, false, false}}, {181, {true, false, false, false}}};
    for (const case_t& c : cases) {
        device->set_render_state(rs::alpharef, c.ref);
        clear(0xff0000ff);
        ASSERT_EQ(device->set_fvf(fvf::xyzrhw | fvf::diffuse | fvf::tex2), ok);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
        const auto f = frame();
        // Alpha is masked out of the comparison, since a drawn pixel carries the mask's alpha and
        // not a fixed value.
        for (std::uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(f[x] & 0x00ffffffu, c.drawn[x] ? 0x0000ff00u : 0x000000ffu) << "ref " << c.ref << " x " << x;
    }
}

// Blend factors and operations against a known target colour.
TEST_F(gpu_fixture, BlendModesGiveTheirColours) {
    // C is the colour already in the target and S the one drawn over it. In the alpha row the
    // source weighs 192 / 255 = 0.753, so red is 255 * 0.753 + 32 * 0.247 = 200 (0xc8).
    // Revsubtract takes the source from the target: blue is 0x60 - 0x40 = 0x20, and the other
    // channels clamp at 0.
    const std::uint32_t C = 0x80204060, S = 0xc0ff8040;
    struct case_t {
        const char* name;
        bool enable, separate;
        std::uint32_t src, dst, op, src_a, dst_a, op_a;
        std::uint32_t want;
    } cases[] = {
        {"alpha", true, false, blend::srcalpha, blend::invsrcalpha, blendop::add, 0, 0, 0, 0xb0c87048},
        {"additive", true, false, blend::one, blend::one, blendop::add, 0, 0, 0, 0xffffc0a0},
        {"revsubtract", true, false, blend::one, blend::one, blendop::revsubtract, 0, 0, 0, 0x00000020},
        {"subtract", true, false, blend::one, blend::one, blendop::subtract, 0, 0, 0, 0x40df4000},
        {"modulate", true, false, blend::zero, blend::srccolor, blendop::add, 0, 0, 0, 0x60202018},
        {"destalpha", true, false, blend::invdestalpha, blend::destalpha, blendop::add, 0, 0, 0, 0xa08f6050},
        {"min", true, false, blend::one, blend::one, blendop::min, 0, 0, 0, 0x80204040},
        {"max", true, false, blend::one, blend::one, blendop::max, 0, 0, 0, 0xc0ff8060},
        {"separate alpha", true, true, blend::srcalpha, blend::invsrcalpha, blendop::add, blend::one, blend::zero, blendop::add, 0xc0c87048},
        {"bothsrcalpha", true, false, blend::bothsrcalpha, blend::zero, blendop::add, 0, 0, 0, 0xb0c87048},
        {"blendfactor", true, false, blend::blendfactor, blend::invblendfactor, blendop::add, 0, 0, 0, 0xa0906050},
        {"off", false, false, blend::one, blend::one, blendop::add, 0, 0, 0, 0xc0ff8040},
    };
    device->set_texture_stage_state(0, tss::alphaop, top::selectarg2);  // the vertex alpha
    device->set_render_state(rs::blendfactor, 0x80808080);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is set anew for each row, including its alpha 0x80, which the destalpha row
        // uses as a blend factor.
        clear(C);
        device->set_render_state(rs::alphablendenable, c.enable);
        device->set_render_state(rs::separatealphablendenable, c.separate);
        device->set_render_state(rs::srcblend, c.src);
        // For bothsrcalpha the destination factor given here is ignored: the row passes zero and
        // still expects the same colour as the plain alpha row.
        device->set_render_state(rs::destblend, c.dst);
        device->set_render_state(rs::blendop, c.op);
        // Only the separate row sets these. They keep their values afterwards, which must not
        // matter to the later rows because those turn separate alpha blending off.
        if (c.separate) {
            device->set_render_state(rs::srcblendalpha, c.src_a);
            device->set_render_state(rs::destblendalpha, c.dst_a);
            device->set_render_state(rs::blendopalpha, c.op_a);
        }
        quad(-0.5f, -0.5f, 7.5f, 7.5f, S);
        EXPECT_TRUE(near_colour(pixel(3, 3), c.want)) << c.name;
    }
}

TEST_F(gpu_fixture, AlphaTestKeepsOrDropsPixels) {
    // The quad's alpha is 0x80 = 128, so references of 127, 128 and 129 sit on both sides of it
    // and on it. Greater passes at 127 and fails at 128, while greaterequal still passes at 128.
    struct case_t {
        std::uint32_t func, ref;
        bool drawn;
    } cases[] = {
        {cmp::greater, 127, true},  {cmp::greater, 128, false},  {cmp::greaterequal, 128, true},
        {cmp::less, 128, false},    {cmp::less, 129, true},      {cmp::equal, 128, true},
        {cmp::equal, 127, false},   {cmp::notequal, 128, false}, {cmp::lessequal, 128, true},
        {cmp::never, 0, false},     {cmp::always, 255, true},
    };
    // The tested alpha must be that of the vertex, so the stage passes on its second argument and
    // not the texture's.
    device->set_texture_stage_state(0, tss::alphaop, top::selectarg2);
    device->set_render_state(rs::alphatestenable, 1);
    for (const case_t& c : cases) {
        device->set_render_state(rs::alphafunc, c.func);
        device->set_render_state(rs::alpharef, c.ref);
        clear(0xff00ff00);
        quad(-0.5f, -0.5f, 7.5f, 7.5f, 0x80ff0000);
        EXPECT_EQ(pixel(2, 2), c.drawn ? 0x80ff0000u : 0xff00ff00u) << "func " << c.func << " ref " << c.ref;
    }
    // Off, everything passes.
    device->set_render_state(rs::alphatestenable, 0);
    // With the test still active this function would drop each pixel, so a red result shows that
    // the enable state alone turns the test off.
    device->set_render_state(rs::alphafunc, cmp::never);
    clear(0xff00ff00);
    quad(-0.5f, -0.5f, 7.5f, 7.5f, 0x80ff0000);
    EXPECT_EQ(pixel(2, 2), 0x80ff0000u);
}

// Laid out as xyz and diffuse ask for, 16 bytes. Unlike the pre-transformed vertices these have no
// rhw and pass through the transforms.
struct vertex_xyz_t {
    float x, y, z;
    std::uint32_t colour;
};
// Position and normal, 24 bytes. There is no vertex colour, so the lit colour comes from the
// material and the lights.
struct vertex_xyz_normal_t {
    float x, y, z, nx, ny, nz;
};

// An orthographic projection from eye z 0..10 to depth 0..1.
matrix_t ortho_depth_10() {
    matrix_t p = matrix_t::identity();
    // The rest stays identity: x and y from -1 to 1 span the target and w stays 1. A plane at z =
    // 5 lands at depth 0.5.
    p.m[2][2] = 0.1f;
    return p;
}

TEST_F(gpu_fixture, FogMixesTheFogColour) {
    // Vertex fog measures in eye units: at z = 4 with a range of 2 to 6 the factor is (6 - 4) / 4
    // = 0.5. The table row measures depth after projection, so its range is 0.2 to 0.6 and depth
    // 0.4 gives the same 0.5. Half red and half blue make 0x800080.
    struct case_t {
        const char* name;
        std::uint32_t table, vertex;
        float start, end, density;
        std::uint32_t want;
    } cases[] = {
        {"vertex linear", fog::none, fog::linear, 2.0f, 6.0f, 0, 0xff800080},
        {"vertex exp", fog::none, fog::exp, 0, 0, 0.25f, 0xff5e00a1},
        {"vertex exp2", fog::none, fog::exp2, 0, 0, 0.25f, 0xff5e00a1},
        {"table linear", fog::linear, fog::none, 0.2f, 0.6f, 0, 0xff800080},
    };
    device->set_render_state(rs::lighting, 0);
    device->set_render_state(rs::cullmode, cull::none);
    device->set_transform(ts::projection, ortho_depth_10());
    device->set_render_state(rs::fogenable, 1);
    device->set_render_state(rs::fogcolor, 0xff0000ff);
    // Render states are 32-bit integers, so float values are handed over as their bit pattern. A
    // plain conversion would turn 0.25 into 0.
    auto bits = [](float f) { std::uint32_t v; std::memcpy(&v, &f, 4); return v; };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        device->set_render_state(rs::fogtablemode, c.table);
        device->set_render_state(rs::fogvertexmode, c.vertex);
        device->set_render_state(rs::fogstart, bits(c.start));
        device->set_render_state(rs::fogend, bits(c.end));
        device->set_render_state(rs::fogdensity, bits(c.density));
        // Depth 4 at density 0.25: exp and exp2 both give e^-1.
        const float z = 4.0f;
        const vertex_xyz_t v[4] = {{-1, 1, z, 0xffff0000}, {1, 1, z, 0xffff0000}, {-1, -1, z, 0xffff0000}, {1, -1, z, 0xffff0000}};
        clear(0xff000000);
        ASSERT_EQ(device->set_fvf(fvf::xyz | fvf::diffuse), ok);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
        // For the exponential modes e^-1 = 0.368 of the red remains, 94 (0x5e), and the fog
        // supplies the other 161 (0xa1).
        EXPECT_TRUE(near_colour(pixel(20, 20), c.want, 3)) << c.name;
    }
}

TEST_F(gpu_fixture, DirectionalLightWithMaterialAndAmbient) {
    device->set_render_state(rs::cullmode, cull::none);
    device->set_transform(ts::projection, ortho_depth_10());
    material_t m;
    m.diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    m.ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    ASSERT_EQ(device->set_material(m), ok);
    device->set_render_state(rs::ambient, 0xff404040);
    light_t l;
    l.type = light_type::directional;
    l.diffuse = {1, 1, 1, 1};
    // This has length 1. Against the normal (0, 0, -1) the cosine is 0.8, the factor behind the
    // expected colour: red is 0.05 + 0.8 * 1 = 0.85, or 217 (0xd9), and green 0.05 + 0.8 * 0.5 =
    // 0.45, or 115 (0x73).
    l.direction = {0.6f, 0.0f, 0.8f};
    ASSERT_EQ(device->set_light(0, l), ok);
    ASSERT_EQ(device->light_enable(0, true), ok);
    const vertex_xyz_normal_t v[4] = {{-1, 1, 5, 0, 0, -1}, {1, 1, 5, 0, 0, -1}, {-1, -1, 5, 0, 0, -1}, {1, -1, 5, 0, 0, -1}};
    clear(0xff000000);
    ASSERT_EQ(device->set_fvf(fvf::xyz | fvf::normal), ok);
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    // 0.2 * 0.25 ambient + 0.8 * diffuse
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xffd97340, 3));
    // The light turned away leaves the ambient part.
    ASSERT_EQ(device->light_enable(0, false), ok);
    clear(0xff000000);
    // Format and vertices are as before, so only the missing light changes the result: 0.2 * 0.25
    // * 255 is about 13 (0x0d) in each colour channel.
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    EXPECT_TRUE(near_colour(pixel(10, 10), 0xff0d0d0d, 2));
}

TEST_F(gpu_fixture, PointLightFallsOffWithDistance) {
    device->set_render_state(rs::cullmode, cull::none);
    device->set_transform(ts::projection, ortho_depth_10());
    material_t m;
    m.diffuse = {1, 1, 1, 1};
    ASSERT_EQ(device->set_material(m), ok);
    light_t l;
    l.type = light_type::point;
    l.diffuse = {1, 1, 1, 1};
    l.position = {0, 0, 3};  // two units in front of the plane
    l.range = 100;
    // The constant term has to be 0 for the divisor to be the distance alone. With a constant of 1
    // as well it would be 1 + distance and the plane darker.
    l.attenuation0 = 0;
    l.attenuation1 = 1;  // 1 / distance
    // Slot 2 is used while 0 and 1 are left alone, so a light must work without the lower slots
    // being filled.
    ASSERT_EQ(device->set_light(2, l), ok);
    ASSERT_EQ(device->light_enable(2, true), ok);
    const vertex_xyz_normal_t v[4] = {{-1, 1, 5, 0, 0, -1}, {1, 1, 5, 0, 0, -1}, {-1, -1, 5, 0, 0, -1}, {1, -1, 5, 0, 0, -1}};
    clear(0xff000000);
    ASSERT_EQ(device->set_fvf(fvf::xyz | fvf::normal), ok);
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    // The corners are lit per vertex: distance sqrt(1 + 1 + 4), cosine 2 / that.
    const float d = std::sqrt(6.0f), lit = (2.0f / d) / d;
    const std::uint32_t g = std::uint32_t(std::lround(lit * 255));
    // The result is 2 / 6 = 1/3, or 85. All four corners are equally far from the light, so
    // interpolation gives this value over the whole quad. Lighting each pixel separately would
    // make the middle brighter, up to 1/2 straight below the light.
    EXPECT_TRUE(near_colour(pixel(0, 0), 0xff000000u | g << 16 | g << 8 | g, 4));
}

// Two-component texture transforms read their translation from the third
// row, as the effects set them.
TEST_F(gpu_fixture, TextureTransformMovesCoordinates) {
    auto t = texture(2, 1, {0xff000000, 0xffffffff});
    ASSERT_EQ(device->set_texture(0, t), ok);
    clear(0xff808080);
    textured_quad(-0.5f, -0.5f, 1.5f, 0.5f, 0xffffffff);
    EXPECT_EQ(pixel(0, 0), 0xff000000u);
    EXPECT_EQ(pixel(1, 0), 0xffffffffu);
    matrix_t shift = matrix_t::identity();
    // Row 2, column 0 is added to u, because a two-component coordinate enters the matrix as (u,
    // v, 1). Pixel 0 moves from 0.25 to 0.75, the white texel, and pixel 1 from 0.75 to 1.25,
    // which wraps to 0.25, the black one.
    shift.m[2][0] = 0.5f;
    ASSERT_EQ(device->set_transform(ts::texture0, shift), ok);
    // The matrix has no effect until this flag asks for two transformed components, so both calls
    // are needed.
    ASSERT_EQ(device->set_texture_stage_state(0, tss::texturetransformflags, ttff::count2), ok);
    textured_quad(-0.5f, -0.5f, 1.5f, 0.5f, 0xffffffff);
    EXPECT_EQ(pixel(0, 0), 0xffffffffu);
    EXPECT_EQ(pixel(1, 0), 0xff000000u);  // wrapped around
}

TEST_F(gpu_fixture, ClipPlanesCutInWorldSpace) {
    device->set_render_state(rs::lighting, 0);
    device->set_render_state(rs::cullmode, cull::none);
    device->set_transform(ts::projection, ortho_depth_10());
    const float keep_right[4] = {1, 0, 0, 0};  // x >= 0 stays
    ASSERT_EQ(device->set_clip_plane(0, keep_right), ok);
    // The state is a bit mask with one bit per plane: the value 1 enables plane 0 only.
    ASSERT_EQ(device->set_render_state(rs::clipplaneenable, 1), ok);
    const vertex_xyz_t v[4] = {{-1, 1, 5, 0xffffffff}, {1, 1, 5, 0xffffffff}, {-1, -1, 5, 0xffffffff}, {1, -1, 5, 0xffffffff}};
    clear(0xff000000);
    ASSERT_EQ(device->set_fvf(fvf::xyz | fvf::diffuse), ok);
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    EXPECT_EQ(pixel(10, 10), 0xff000000u);
    EXPECT_EQ(pixel(50, 10), 0xffffffffu);
    ASSERT_EQ(device->set_render_state(rs::clipplaneenable, 0), ok);
    // There is no clear before this draw. The left side turns from black to white, which shows
    // that the plane and nothing else had held it back.
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    EXPECT_EQ(pixel(10, 10), 0xffffffffu);
}

// The corners of the plane are 35 degrees off the axis of a spot light.
TEST_F(gpu_fixture, SpotLightConeDecidesWhatIsLit) {
    device->set_render_state(rs::cullmode, cull::none);
    device->set_transform(ts::projection, ortho_depth_10());
    material_t m;
    m.diffuse = {1, 1, 1, 1};
    ASSERT_EQ(device->set_material(m), ok);
    const vertex_xyz_normal_t v[4] = {{-1, 1, 5, 0, 0, -1}, {1, 1, 5, 0, 0, -1}, {-1, -1, 5, 0, 0, -1}, {1, -1, 5, 0, 0, -1}};
    ASSERT_EQ(device->set_fvf(fvf::xyz | fvf::normal), ok);
    // The cone angles are measured from edge to edge, so half of each counts against the 35
    // degrees. In the first case the inner half angle of 40 contains the corners and they get full
    // light. In the second the outer half angle of 30 leaves them out.
    struct case_t {
        float theta, phi;  // full cone angles in degrees
        bool lit;
    } cases[] = {{80, 90, true}, {20, 60, false}};
    for (const case_t& c : cases) {
        light_t l;
        l.type = light_type::spot;
        l.diffuse = {1, 1, 1, 1};
        l.position = {0, 0, 3};
        l.direction = {0, 0, 1};
        l.range = 100;
        l.attenuation1 = 1;
        l.falloff = 1;
        // The light takes its angles in radians.
        l.theta = c.theta * 3.14159265f / 180;
        l.phi = c.phi * 3.14159265f / 180;
        ASSERT_EQ(device->set_light(0, l), ok);
        ASSERT_EQ(device->light_enable(0, true), ok);
        clear(0xff000000);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
        // Lighting is worked out at the corners, so with all four outside the cone the whole quad
        // is dark, even on the axis. Inside it, a cosine of 2 / sqrt(6) divided by the distance
        // sqrt(6) gives 1/3, which is 0x55.
        EXPECT_TRUE(near_colour(pixel(0, 0), c.lit ? 0xff555555 : 0xff000000, 4)) << c.theta;
    }
}

TEST_F(gpu_fixture, CullModesFollowTheClockwiseConvention) {
    // The y axis points down on the screen, so going right and then down from (10, 10) is
    // clockwise as seen. Exchanging the last two vertices reverses the winding and covers the same
    // area.
    const vertex_xyzrhw_t clockwise[3] = {{10, 10, 0, 1, 0xffffffff}, {30, 10, 0, 1, 0xffffffff}, {10, 30, 0, 1, 0xffffffff}};
    const vertex_xyzrhw_t counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct case_t {
        std::uint32_t mode;
        bool cw_drawn, ccw_drawn;
    } cases[] = {{cull::ccw, true, false}, {cull::cw, false, true}, {cull::none, true, true}};
    device->set_fvf(fvf::xyzrhw | fvf::diffuse);
    for (const case_t& c : cases) {
        device->set_render_state(rs::cullmode, c.mode);
        for (int winding = 0; winding < 2; ++winding) {
            clear(0xff000000);
            device->draw_primitive_up(pt::trianglelist, 1, winding ? counter : clockwise, sizeof(vertex_xyzrhw_t));
            // Pixel (14, 14) lies inside the triangle, since 14 + 14 is less than the 40 of its
            // slanted edge. The mode names the winding that is dropped: ccw keeps the clockwise
            // triangle.
            EXPECT_EQ(pixel(14, 14) == 0xffffffffu, winding ? c.ccw_drawn : c.cw_drawn) << "mode " << c.mode << " winding " << winding;
        }
    }
}

TEST_F(gpu_fixture, DepthAndStencilTests) {
    device->set_fvf(fvf::xyzrhw | fvf::diffuse);
    // Draws a 16 x 16 pixel square at one depth. Each call covers pixel (5, 5), so the colour read
    // there tells which draws passed the test.
    auto at_depth = [&](float z, std::uint32_t colour) {
        const vertex_xyzrhw_t v[4] = {{-0.5f, -0.5f, z, 1, colour}, {15.5f, -0.5f, z, 1, colour},
                                      {-0.5f, 15.5f, z, 1, colour}, {15.5f, 15.5f, z, 1, colour}};
        device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]);
    };
    clear(0xff000000);
    at_depth(0.5f, 0xffff0000);
    at_depth(0.7f, 0xff00ff00);  // behind: hidden
    EXPECT_EQ(pixel(5, 5), 0xffff0000u);
    at_depth(0.3f, 0xff0000ff);
    EXPECT_EQ(pixel(5, 5), 0xff0000ffu);
    // The depth stays at 0.3 from here on. White at 0.1 passes without storing its depth, so green
    // at 0.2 passes too. Had 0.1 been stored, green would be hidden and the pixel white.
    device->set_render_state(rs::zwriteenable, 0);
    at_depth(0.1f, 0xffffffff);
    at_depth(0.2f, 0xff00ff00);  // the white one wrote no depth
    EXPECT_EQ(pixel(5, 5), 0xff00ff00u);

    // Stencil: mark a small square, then draw only where it is marked.
    device->set_render_state(rs::zenable, 0);
    clear(0xff000000);
    device->set_render_state(rs::stencilenable, 1);
    device->set_render_state(rs::stencilfunc, cmp::always);
    device->set_render_state(rs::stencilpass, stencilop::replace);
    device->set_render_state(rs::stencilref, 1);
    // With colour writes off the first quad leaves only its mark, the value 1 in the stencil at
    // pixels 4 to 7. They must be on again before the second quad, or nothing would show.
    device->set_render_state(rs::colorwriteenable, 0);
    quad(3.5f, 3.5f, 7.5f, 7.5f, 0xffffffff);
    device->set_render_state(rs::colorwriteenable, 0xf);
    device->set_render_state(rs::stencilfunc, cmp::equal);
    // The second quad only tests the marks and leaves them as they are. Pixel (5, 5) is marked and
    // gets the colour, while (2, 2) is not and stays black.
    device->set_render_state(rs::stencilpass, stencilop::keep);
    quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xffff00ff);
    EXPECT_EQ(pixel(5, 5), 0xffff00ffu);
    EXPECT_EQ(pixel(2, 2), 0xff000000u);
}

// A depth-only clear keeps whatever the stencil holds: values a part of the
// stencil was cleared to, or a viewport's part, or what draws wrote.
TEST_F(gpu_fixture, DepthOnlyClearsKeepTheStencil) {
    // With the depth test off, the depth values that the clears below write cannot hide the quads
    // used to read the stencil.
    device->set_render_state(rs::zenable, 0);
    // Pixels (of the first row of 16) where the stencil holds `ref`.
    auto where = [&](std::uint32_t ref) {
        // Only the colour is cleared, so the stencil under examination survives. The quad then
        // turns white where the stencil equals the reference, and the keep operation lets the same
        // contents be read again with another value.
        ASSERT_EQ(device->clear(0, nullptr, clear::target, 0xff000000, 1, 0), ok);
        device->set_render_state(rs::stencilenable, 1);
        device->set_render_state(rs::stencilfunc, cmp::equal);
        device->set_render_state(rs::stencilpass, stencilop::keep);
        device->set_render_state(rs::stencilref, ref);
        quad(-0.5f, -0.5f, 15.5f, 0.5f, 0xffffffff);
        device->set_render_state(rs::stencilenable, 0);
    };
    // Turns the first 16 pixels of the top row into text, with '#' where the last call of the
    // marking lambda found its value, so that a failure prints the pattern.
    auto row = [&] {
        std::string marks;
        const auto f = frame();
        for (std::uint32_t x = 0; x < 16; ++x) marks += f[x] == 0xffffffffu ? '#' : '.';
        return marks;
    };
    auto depth_only = [&] { ASSERT_EQ(device->clear(0, nullptr, clear::zbuffer, 0, 0.5f, 0), ok); };

    ASSERT_EQ(device->clear(0, nullptr, clear::zbuffer | clear::stencil, 0, 1, 3), ok);
    depth_only();
    where(3);
    EXPECT_EQ(row().substr(0, 16), "################");

    // Right and bottom are exclusive, so this covers pixels 2 to 5 of the top row. Those hold 7
    // after the clear and the others still 3, and both groups are read back after the depth clear.
    const rect_t part{2, 0, 6, 1};
    ASSERT_EQ(device->clear(1, &part, clear::stencil, 0, 1, 7), ok);
    depth_only();
    where(7);
    EXPECT_EQ(row(), "..####..........");
    where(3);
    EXPECT_EQ(row(), "##....##########");

    ASSERT_EQ(device->clear(0, nullptr, clear::stencil, 0, 1, 3), ok);
    // The stencil clear has no rectangle of its own and is limited by the viewport to columns 8 to
    // 11. The full viewport must return before the check, because the marking quad would otherwise
    // be cut to the same columns.
    ASSERT_EQ(device->set_viewport({8, 0, 4, 4, 0, 1}), ok);
    ASSERT_EQ(device->clear(0, nullptr, clear::stencil, 0, 1, 5), ok);
    ASSERT_EQ(device->set_viewport({0, 0, width, height, 0, 1}), ok);
    depth_only();
    where(5);
    EXPECT_EQ(row(), "........####....");

    ASSERT_EQ(device->clear(0, nullptr, clear::stencil, 0, 1, 3), ok);
    device->set_render_state(rs::stencilenable, 1);
    device->set_render_state(rs::stencilfunc, cmp::always);
    device->set_render_state(rs::stencilpass, stencilop::replace);
    device->set_render_state(rs::stencilref, 9);
    device->set_render_state(rs::colorwriteenable, 0);
    // Writes the value 9 by drawing and not by clearing, at pixels 12 and 13 only. Colour writes
    // are off for this quad, so it touches nothing but the stencil.
    quad(11.5f, -0.5f, 13.5f, 0.5f, 0xffffffff);
    device->set_render_state(rs::colorwriteenable, 0xf);
    device->set_render_state(rs::stencilenable, 0);
    depth_only();
    where(9);
    EXPECT_EQ(row(), "............##..");
    where(3);
    EXPECT_EQ(row(), "############..##");
}

TEST_F(gpu_fixture, ClearRectanglesViewportAndScissor) {
    clear(0xff000000);
    // Right and bottom edges are exclusive: the first rectangle covers pixels 1 and 2 both ways,
    // the second only pixels 10 and 11 of row 10. The checks read the last pixel inside and the
    // first one outside.
    const rect_t rects[2] = {{1, 1, 3, 3}, {10, 10, 12, 11}};
    ASSERT_EQ(device->clear(2, rects, clear::target, 0xffff0000, 1, 0), ok);
    auto f = frame();
    EXPECT_EQ(f[1 * width + 1], 0xffff0000u);
    EXPECT_EQ(f[2 * width + 2], 0xffff0000u);
    EXPECT_EQ(f[3 * width + 3], 0xff000000u);
    EXPECT_EQ(f[10 * width + 11], 0xffff0000u);
    EXPECT_EQ(f[11 * width + 11], 0xff000000u);
    // A viewport limits clears and moves pre-transformed drawing nowhere.
    ASSERT_EQ(device->set_viewport({20, 20, 10, 10, 0, 1}), ok);
    ASSERT_EQ(device->clear(0, nullptr, clear::target, 0xff00ff00, 1, 0), ok);
    f = frame();
    EXPECT_EQ(f[20 * width + 20], 0xff00ff00u);
    EXPECT_EQ(f[29 * width + 29], 0xff00ff00u);
    EXPECT_EQ(f[30 * width + 30], 0xff000000u);
    EXPECT_EQ(f[19 * width + 19], 0xff000000u);
    // The quad spans the whole target in screen coordinates. The viewport cuts it to pixels 20 to
    // 29 but does not scale or move it, so (25, 25) is drawn and (5, 5) is not.
    quad(-0.5f, -0.5f, width - 0.5f, height - 0.5f, 0xff0000ff);
    f = frame();
    EXPECT_EQ(f[25 * width + 25], 0xff0000ffu);
    EXPECT_EQ(f[5 * width + 5], 0xff000000u);  // outside the viewport
    EXPECT_EQ(device->set_viewport({60, 0, 10, 10, 0, 1}), invalid_call);  // beyond the target
    ASSERT_EQ(device->set_viewport({0, 0, width, height, 0, 1}), ok);
    device->set_render_state(rs::scissortestenable, 1);
    ASSERT_EQ(device->set_scissor_rect({4, 4, 6, 6}), ok);
    clear(0xff000000);
    // The scissor test is off while the white quad sets the background and on again for the second
    // colour. The rectangle ends before 6, so pixels 4 and 5 change and 6 stays white.
    device->set_render_state(rs::scissortestenable, 0);
    quad(-0.5f, -0.5f, width - 0.5f, height - 0.5f, 0xffffffff);  // sets every pixel
    device->set_render_state(rs::scissortestenable, 1);
    quad(-0.5f, -0.5f, width - 0.5f, height - 0.5f, 0xff00ffff);
    f = frame();
    EXPECT_EQ(f[4 * width + 4], 0xff00ffffu);
    EXPECT_EQ(f[5 * width + 5], 0xff00ffffu);
    EXPECT_EQ(f[6 * width + 6], 0xffffffffu);
}

TEST_F(gpu_fixture, RenderTargetTextureStretchRectAndColorFill) {
    std::shared_ptr<texture_t> target;
    ASSERT_EQ(device->create_texture(8, 8, 1, usage::rendertarget, fmt::a8r8g8b8, pool::default_, target), ok);
    std::shared_ptr<surface_t> level0, back;
    ASSERT_EQ(target->surface_level(0, level0), ok);
    // The back buffer's surface is kept so that it can become the target again after drawing into
    // the texture.
    ASSERT_EQ(device->get_back_buffer(0, back), ok);
    ASSERT_EQ(device->set_render_target(0, level0), ok);
    viewport_t vp;
    ASSERT_EQ(device->get_viewport(vp), ok);
    EXPECT_EQ(vp.width, 8u);  // a new target resets the viewport
    ASSERT_EQ(device->clear(0, nullptr, clear::target, 0xff102030, 1, 0), ok);
    // Covers columns 4 to 7, the right half of the 8 x 8 texture. The left half keeps the clear
    // colour, which gives the later copies a sharp edge to check.
    quad(3.5f, -0.5f, 7.5f, 7.5f, 0xffa0b0c0);
    // The texture must stop being the target before it is sampled: reading a texture while drawing
    // into it has no defined result in OpenGL.
    ASSERT_EQ(device->set_render_target(0, back), ok);
    // Sampled: the left half cleared, the right half drawn.
    clear(0xff000000);
    ASSERT_EQ(device->set_texture(0, target), ok);
    textured_quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xffffffff);
    EXPECT_EQ(pixel(1, 1), 0xff102030u);
    EXPECT_EQ(pixel(6, 6), 0xffa0b0c0u);
    ASSERT_EQ(device->set_texture(0, nullptr), ok);
    // StretchRect doubles it with point filtering.
    const rect_t dst{16, 0, 32, 16};
    // The 8 x 8 surface fills 16 x 16 pixels starting at x = 16. Source column 3 becomes 22 and
    // 23, and column 4 becomes 24 and 25, so the edge lies between 23 and 24 without a blended
    // pixel.
    ASSERT_EQ(device->stretch_rect(*level0, nullptr, *back, &dst, texf::point), ok);
    EXPECT_EQ(pixel(16, 0), 0xff102030u);
    EXPECT_EQ(pixel(31, 15), 0xffa0b0c0u);
    EXPECT_EQ(pixel(23, 0), 0xff102030u);
    EXPECT_EQ(pixel(24, 0), 0xffa0b0c0u);
    // ColorFill of a rectangle of the back buffer.
    const rect_t fill{40, 40, 42, 41};
    ASSERT_EQ(device->color_fill(*back, &fill, 0xff445566), ok);
    EXPECT_EQ(pixel(41, 40), 0xff445566u);
    EXPECT_EQ(pixel(42, 40), 0xff000000u);
    const rect_t outside{60, 40, 70, 41};
    // A rectangle that reaches past the target is refused as a whole and not cut to fit.
    EXPECT_EQ(device->color_fill(*back, &outside, 0), invalid_call);
    // GetRenderTargetData into system memory.
    std::shared_ptr<surface_t> copy;
    // The copy has the size and format of the target and lives in system memory, where it can be
    // locked and read directly.
    ASSERT_EQ(device->create_offscreen_plain_surface(8, 8, fmt::a8r8g8b8, pool::systemmem, copy), ok);
    ASSERT_EQ(device->get_render_target_data(*level0, *copy), ok);
    locked_rect_t l;
    ASSERT_EQ(copy->lock_rect(l, nullptr, lock::readonly), ok);
    std::uint32_t first;
    std::memcpy(&first, l.bits, 4);
    EXPECT_EQ(first, 0xff102030u);
    copy->unlock_rect();
}

// Many draws of one state become one OpenGL draw; programs are made once.
TEST_F(gpu_fixture, SameStateDrawsAreBatchedAndProgramsCached) {
    auto t = texture(1, 1, {0xffffffff});
    device->set_texture(0, t);
    clear(0xff000000);
    textured_quad(0, 0, 1, 1, 0xffffffff);
    // The first quad builds the program this state needs, and the flush sends it off. The counters
    // taken next therefore measure only the 50 quads that follow.
    device->flush();
    const auto before = device->stats();
    // Each quad is a separate draw call with the same state, so the device's own count rises by 50
    // while OpenGL sees a single draw.
    for (int i = 0; i < 50; ++i) textured_quad(float(i), 0, float(i + 1), 1, 0xffffffff);
    device->flush();
    const auto after = device->stats();
    EXPECT_EQ(after.draw_calls - before.draw_calls, 50u);
    EXPECT_EQ(after.gl_draws - before.gl_draws, 1u);
    EXPECT_EQ(after.programs_built, before.programs_built);
    // A state change between draws ends the batch, and the picture is right.
    device->set_render_state(rs::texturefactor, 0xff00ff00);
    device->set_texture_stage_state(0, tss::colorop, top::selectarg1);
    device->set_texture_stage_state(0, tss::colorarg1, ta::tfactor);
    textured_quad(-0.5f, 2.5f, 0.5f, 3.5f, 0xffffffff);
    // The states change back while the factor-coloured quad may still be waiting in a batch. It
    // must be drawn with the states of its own call: with the new ones pixel 0 would be white, not
    // green.
    device->set_texture_stage_state(0, tss::colorop, top::modulate);
    device->set_texture_stage_state(0, tss::colorarg1, ta::texture);
    textured_quad(0.5f, 2.5f, 1.5f, 3.5f, 0xffff0000);
    EXPECT_EQ(pixel(0, 3), 0xff00ff00u);
    EXPECT_EQ(pixel(1, 3), 0xffff0000u);
}

// States changed around each draw and set back before the next one (as text
// does around every glyph) keep the batch going; changes that stay end it,
// the earlier draws keeping the states they were made with, however many
// states changed.
TEST_F(gpu_fixture, StatesSetBackBetweenDrawsKeepTheBatch) {
    auto t = texture(2, 1, {0xffffffff, 0xff0000ff});
    device->set_texture(0, t);
    device->set_render_state(rs::texturefactor, 0xff00ff00);
    clear(0xff000000);
    // Sends off anything still waiting, so that the difference in the counters belongs to the loop
    // alone.
    device->flush();
    const auto before = device->stats();
    for (int i = 0; i < 8; ++i) {
        device->set_texture_stage_state(0, tss::colorop, top::selectarg1);
        device->set_texture_stage_state(0, tss::colorarg1, ta::tfactor);
        device->set_sampler_state(0, samp::magfilter, texf::linear);
        // Each quad covers one pixel and samples the white left texel. By the time of the flush
        // the states are back to modulate, which would give white, so green shows that the batch
        // kept the states of its draws.
        textured_quad(float(i) - 0.5f, -0.5f, float(i) + 0.5f, 0.5f, 0xffffffff, 0.25f, 0, 0.25f, 1);
        device->set_texture_stage_state(0, tss::colorop, top::modulate);
        device->set_texture_stage_state(0, tss::colorarg1, ta::texture);
        device->set_sampler_state(0, samp::magfilter, texf::point);
    }
    device->flush();
    EXPECT_EQ(device->stats().gl_draws - before.gl_draws, 1u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixel(i, 0), 0xff00ff00u) << i;

    // Row 2 after one state kept changed, row 3 after more kept changes
    // than the batch keeps: each row's first quad is drawn with the earlier
    // states (the texture's left texel, modulated red), its second with the
    // new ones (green).
    const std::uint32_t harmless[] = {rs::fogcolor, rs::fogstart, rs::ambient, rs::pointsize, rs::pointscale_b,
                                      rs::tweenfactor, rs::stencilref, rs::alpharef, rs::blendfactor};
    for (int row : {2, 3}) {
        SCOPED_TRACE(row);
        device->set_texture_stage_state(0, tss::colorop, top::modulate);
        device->set_texture_stage_state(0, tss::colorarg1, ta::texture);
        // The second pass inherits the factor states that the first one left set, so the starting
        // states are restored and flushed before the counter is read.
        device->flush();
        const auto start = device->stats();
        textured_quad(-0.5f, float(row) - 0.5f, 0.5f, float(row) + 0.5f, 0xffff0000, 0.25f, 0, 0.25f, 1);
        // These states do not affect the colour of such quads, but there are enough of them to go
        // past what the batch tracks. The result must stay the same: two OpenGL draws and the
        // right colour on each side.
        if (row == 3)
            for (std::uint32_t i = 0; i < std::size(harmless); ++i) device->set_render_state(harmless[i], 0x10 + i);
        device->set_texture_stage_state(0, tss::colorop, top::selectarg1);
        device->set_texture_stage_state(0, tss::colorarg1, ta::tfactor);
        textured_quad(0.5f, float(row) - 0.5f, 1.5f, float(row) + 0.5f, 0xffffffff, 0.25f, 0, 0.25f, 1);
        device->flush();
        EXPECT_EQ(device->stats().gl_draws - start.gl_draws, 2u);
        EXPECT_EQ(pixel(0, row), 0xffff0000u);
        EXPECT_EQ(pixel(1, row), 0xff00ff00u);
    }
}

TEST_F(gpu_fixture, VertexAndIndexBuffersDraw) {
    std::shared_ptr<vertex_buffer_t> vb;
    ASSERT_EQ(device->create_vertex_buffer(4 * sizeof(vertex_xyzrhw_t), 0, fvf::xyzrhw | fvf::diffuse, pool::managed, vb), ok);
    void* data = nullptr;
    ASSERT_EQ(vb->lock(0, 0, &data, 0), ok);
    const vertex_xyzrhw_t v[4] = {{-0.5f, -0.5f, 0, 1, 0xffff0000}, {9.5f, -0.5f, 0, 1, 0xffff0000},
                                  {-0.5f, 9.5f, 0, 1, 0xff0000ff}, {9.5f, 9.5f, 0, 1, 0xff0000ff}};
    std::memcpy(data, v, sizeof v);
    ASSERT_EQ(vb->unlock(), ok);
    std::shared_ptr<index_buffer_t> ib;
    ASSERT_EQ(device->create_index_buffer(6 * 2, 0, fmt::index16, pool::managed, ib), ok);
    ASSERT_EQ(ib->lock(0, 0, &data, 0), ok);
    // The second triangle starts at vertex 2 and not 1. Under flat shading its first vertex gives
    // the colour, so it is blue, while the first triangle takes red from vertex 0.
    const std::uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, idx, sizeof idx);
    ASSERT_EQ(ib->unlock(), ok);
    device->set_render_state(rs::shademode, shade::flat);
    ASSERT_EQ(device->set_fvf(fvf::xyzrhw | fvf::diffuse), ok);
    ASSERT_EQ(device->set_stream_source(0, vb, 0, sizeof(vertex_xyzrhw_t)), ok);
    ASSERT_EQ(device->set_indices(ib), ok);
    clear(0xff000000);
    ASSERT_EQ(device->draw_indexed_primitive(pt::trianglelist, 0, 0, 4, 0, 2), ok);
    // Flat shading takes each triangle's first vertex.
    EXPECT_EQ(pixel(1, 1), 0xffff0000u);
    EXPECT_EQ(pixel(8, 8), 0xff0000ffu);
    // A fan and a line strip from the same buffer.
    device->set_render_state(rs::shademode, shade::gouraud);
    clear(0xff000000);
    const std::uint16_t fan[4] = {0, 1, 3, 2};
    // Locks 8 bytes from the start, the first four of the six indices, and replaces them. The fan
    // 0, 1, 3, 2 goes round the quad and makes the triangles 0, 1, 3 and 0, 3, 2.
    ASSERT_EQ(ib->lock(0, 8, &data, 0), ok);
    std::memcpy(data, fan, sizeof fan);
    ASSERT_EQ(ib->unlock(), ok);
    ASSERT_EQ(device->draw_indexed_primitive(pt::trianglefan, 0, 0, 4, 0, 2), ok);
    // Smooth shading mixes red and blue here, so the test asks only that something was drawn
    // inside the quad. The pixel at x = 12 is past its right edge.
    EXPECT_NE(pixel(5, 5), 0xff000000u);
    EXPECT_EQ(pixel(12, 5), 0xff000000u);
    // Reading past the buffer is refused.
    EXPECT_EQ(device->draw_primitive(pt::trianglelist, 2, 1), invalid_call);
}

// Someone else drew with the context: after forget_gl_state the layer sets
// everything again.
TEST_F(gpu_fixture, ForgetGlStateAfterOthersUsedTheContext) {
    auto t = texture(1, 1, {0xff00ff00});
    device->set_texture(0, t);
    device->set_render_state(rs::alphablendenable, 1);
    device->set_render_state(rs::srcblend, blend::one);
    device->set_render_state(rs::destblend, blend::one);
    clear(0xff800000);
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);
    // Records the right picture first: additive blending turns 0x800000 plus 0x00ff00 into
    // 0x80ff00. The same value is expected after the interference.
    ASSERT_EQ(pixel(0, 0), 0xff80ff00u);
    // Another user leaves its own bindings and states behind.
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glBindSampler(0, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glViewport(0, 0, 1, 1);
    // The device may skip OpenGL calls for states it believes are already set. These direct calls
    // changed them without its knowledge, so it has to be told before it draws again.
    device->forget_gl_state();
    glDeleteVertexArrays(1, &vao);
    clear(0xff800000);
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);
    // The test sets no device state again, so the device itself has to restore its target,
    // program, texture and viewport. If blending had stayed off, the pixel would be plain green
    // without the red of the clear.
    EXPECT_EQ(pixel(0, 0), 0xff80ff00u);
    EXPECT_EQ(pixel(1, 1), 0xff80ff00u);
}

// An overlay drawn at the present (the dialogs) gets the window's size once
// per present, and whatever state it leaves does not reach the next frame.
TEST_F(gpu_fixture, APresentOverlayDrawsOncePerPresentAndLeavesNoState) {
    auto t = texture(1, 1, {0xff00ff00});
    device->set_texture(0, t);
    device->set_render_state(rs::alphablendenable, 1);
    device->set_render_state(rs::srcblend, blend::one);
    device->set_render_state(rs::destblend, blend::one);
    // These sizes are locals that hide the fixture's members of the same name, and the overlay
    // fills them by reference.
    int calls = 0, width = 0, height = 0;
    device->set_present_overlay([&](int w, int h) {
        ++calls, width = w, height = h;
        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glUseProgram(0);
        glDisable(GL_BLEND);
        // Left in force, this one-pixel scissor box and the viewport below would stop the next
        // frame's quad from covering both pixels checked at the end.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glViewport(0, 0, 1, 1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteVertexArrays(1, &vao);
    });
    clear(0xff800000);
    ASSERT_EQ(device->present(), ok);
    EXPECT_EQ(calls, 1);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    // The callback refers to locals of this test, so it must be removed before they go out of
    // scope. The next present then leaves the call count at 1.
    device->set_present_overlay({});
    ASSERT_EQ(device->present(), ok);
    EXPECT_EQ(calls, 1);
    // Nothing is set again between the present and this frame. The sum of red and green proves
    // that texture, blending and viewport are the device's own again and not what the overlay
    // left.
    clear(0xff800000);
    textured_quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xffffffff);
    EXPECT_EQ(pixel(0, 0), 0xff80ff00u);
    EXPECT_EQ(pixel(1, 1), 0xff80ff00u);
}

// Large meshes draw from their own buffers; an unlock sends them again.
TEST_F(gpu_fixture, LargeBuffersDrawAndFollowTheirLocks) {
    constexpr int cells = 16;  // 16 x 16 quads of 2 x 2 pixels: 1024 vertices
    std::shared_ptr<vertex_buffer_t> vb;
    ASSERT_EQ(device->create_vertex_buffer(cells * cells * 4 * sizeof(vertex_xyzrhw_t), 0, fvf::xyzrhw | fvf::diffuse,
                                           pool::managed, vb),
              ok);
    std::shared_ptr<index_buffer_t> ib;
    ASSERT_EQ(device->create_index_buffer(cells * cells * 6 * 2, 0, fmt::index16, pool::managed, ib), ok);
    // Rewrites the whole vertex buffer as a checkerboard: cells with an odd x + y take the given
    // colour, the others stay blue. A second call therefore changes only half of the cells.
    auto fill = [&](std::uint32_t colour) {
        void* data = nullptr;
        ASSERT_EQ(vb->lock(0, 0, &data, 0), ok);
        auto* v = static_cast<vertex_xyzrhw_t*>(data);
        for (int y = 0; y < cells; ++y)
            for (int x = 0; x < cells; ++x) {
                // Cell x covers pixels 2x and 2x + 1, so its edges fall between pixel centres and
                // neighbouring cells do not overlap.
                const float l = x * 2 - 0.5f, t = y * 2 - 0.5f;
                const std::uint32_t c = (x + y) % 2 ? colour : 0xff0000ff;
                vertex_xyzrhw_t* q = v + (y * cells + x) * 4;
                q[0] = {l, t, 0, 1, c};
                q[1] = {l + 2, t, 0, 1, c};
                q[2] = {l, t + 2, 0, 1, c};
                q[3] = {l + 2, t + 2, 0, 1, c};
            }
        ASSERT_EQ(vb->unlock(), ok);
    };
    fill(0xffff0000);
    void* data = nullptr;
    ASSERT_EQ(ib->lock(0, 0, &data, 0), ok);
    auto* idx = static_cast<std::uint16_t*>(data);
    for (int q = 0; q < cells * cells; ++q) {
        // Quad q owns vertices 4q to 4q + 3. The highest index is 255 * 4 + 3 = 1023, well within
        // 16 bits.
        const std::uint16_t b = std::uint16_t(q * 4);
        const std::uint16_t tri[6] = {b, std::uint16_t(b + 1), std::uint16_t(b + 2), std::uint16_t(b + 2),
                                      std::uint16_t(b + 1), std::uint16_t(b + 3)};
        std::memcpy(idx + q * 6, tri, sizeof tri);
    }
    ASSERT_EQ(ib->unlock(), ok);
    ASSERT_EQ(device->set_fvf(fvf::xyzrhw | fvf::diffuse), ok);
    ASSERT_EQ(device->set_stream_source(0, vb, 0, sizeof(vertex_xyzrhw_t)), ok);
    ASSERT_EQ(device->set_indices(ib), ok);
    clear(0xff000000);
    ASSERT_EQ(device->draw_indexed_primitive(pt::trianglelist, 0, 0, cells * cells * 4, 0, cells * cells * 2), ok);
    EXPECT_EQ(pixel(0, 0), 0xff0000ffu);
    EXPECT_EQ(pixel(2, 0), 0xffff0000u);
    // Pixel (31, 31) belongs to cell (15, 15), whose sum 30 is even, so it is blue. This checks
    // that the very last quad was drawn.
    EXPECT_EQ(pixel(31, 31), 0xff0000ffu);
    // Only the lock and unlock tell the device of the new contents, as no stream is set again. If
    // the draw still used the earlier vertices, the odd cells would stay red.
    fill(0xff00ff00);
    clear(0xff000000);
    ASSERT_EQ(device->draw_indexed_primitive(pt::trianglelist, 0, 0, cells * cells * 4, 0, cells * cells * 2), ok);
    EXPECT_EQ(pixel(2, 0), 0xff00ff00u);
    EXPECT_EQ(pixel(3, 29), 0xff00ff00u);
    // A base vertex moves every index by one quad: quad 0 is left out.
    clear(0xff000000);
    // Index 0 now reads vertex 4. The vertex count drops by 4 and the triangle count by 2, so the
    // last index used, 1019, reads vertex 1023 and stays inside the buffer.
    ASSERT_EQ(device->draw_indexed_primitive(pt::trianglelist, 4, 0, cells * cells * 4 - 4, 0, cells * cells * 2 - 2), ok);
    EXPECT_EQ(pixel(0, 0), 0xff000000u);
    EXPECT_EQ(pixel(2, 0), 0xff00ff00u);
    EXPECT_EQ(pixel(31, 31), 0xff0000ffu);
    // Strips of many quads drawn without indices.
    clear(0xff000000);
    // The index buffer is still set but plays no part here. The strip takes the first four
    // vertices in order, which are the corners of the blue cell 0.
    ASSERT_EQ(device->draw_primitive(pt::trianglestrip, 0, 2), ok);
    EXPECT_EQ(pixel(0, 0), 0xff0000ffu);
}

}  // namespace
}  // namespace gpu_test
