// Vertex declarations: their conversions to and from format bits, the
// device's declaration state, and draws through them.
#include "gpu_test_fixture.h"

namespace gpu_test {
namespace {

using E = vertex_element_t;
namespace dt = decltype_;
namespace du = declusage;

std::vector<E> decl_of(std::uint32_t f) {
    E out[max_decl_length];
    if (declaration_from_fvf(f, out) != ok) return {};
    std::vector<E> v;
    for (const E* e = out;; ++e) {
        v.push_back(*e);
        if (is_decl_end(*e)) return v;
    }
}

TEST(vertex_declaration, FormatsAndDeclarationsConvertBothWays) {
    struct case_t {
        std::uint32_t fvf;
        std::uint32_t size;
        std::vector<E> elements;  // without the end
    } cases[] = {
        {fvf::xyz | fvf::normal | fvf::diffuse | fvf::tex1, 36,
         {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::float3, 0, du::normal, 0},
          {0, 24, dt::d3dcolor, 0, du::color, 0}, {0, 28, dt::float2, 0, du::texcoord, 0}}},
        {fvf::xyzrhw | fvf::diffuse | fvf::specular, 24,
         {{0, 0, dt::float4, 0, du::positiont, 0}, {0, 16, dt::d3dcolor, 0, du::color, 0},
          {0, 20, dt::d3dcolor, 0, du::color, 1}}},
        {fvf::xyzb3 | fvf::lastbeta_ubyte4 | fvf::normal | fvf::tex2 | fvf::texcoordsize1(0) | fvf::texcoordsize3(1), 52,
         {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::float2, 0, du::blendweight, 0},
          {0, 20, dt::ubyte4, 0, du::blendindices, 0}, {0, 24, dt::float3, 0, du::normal, 0},
          {0, 36, dt::float1, 0, du::texcoord, 0}, {0, 40, dt::float3, 0, du::texcoord, 1}}},
        {fvf::xyzw | fvf::psize, 20, {{0, 0, dt::float4, 0, du::position, 0}, {0, 16, dt::float1, 0, du::psize, 0}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.fvf);
        EXPECT_EQ(fvf_vertex_size(c.fvf), c.size);
        const auto got = decl_of(c.fvf);
        ASSERT_EQ(got.size(), c.elements.size() + 1);
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            const E& a = got[i];
            const E& b = c.elements[i];
            EXPECT_TRUE(a.stream == b.stream && a.offset == b.offset && a.type == b.type && a.usage == b.usage &&
                        a.usage_index == b.usage_index)
                << "element " << i;
        }
        EXPECT_EQ(decl_vertex_size(got.data(), 0), c.size);
        std::uint32_t back = 0;
        EXPECT_EQ(fvf_from_declaration(got.data(), back), ok);
        EXPECT_EQ(back, c.fvf);
    }
}

TEST(vertex_declaration, DeclarationsNoFormatExpresses) {
    const std::vector<std::vector<E>> cases = {
        // A tangent has no format bit.
        {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::float3, 0, du::tangent, 0}, decl_end()},
        // Colour before the normal: not the order a format gives.
        {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::d3dcolor, 0, du::color, 0},
         {0, 16, dt::float3, 0, du::normal, 0}, decl_end()},
        // A gap before the texture coordinates.
        {{0, 0, dt::float3, 0, du::position, 0}, {0, 16, dt::float2, 0, du::texcoord, 0}, decl_end()},
        // Coordinates given as shorts.
        {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::short2, 0, du::texcoord, 0}, decl_end()},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::uint32_t f = 0x12345;
        EXPECT_EQ(fvf_from_declaration(cases[i].data(), f), invalid_call) << "case " << i;
        EXPECT_EQ(f, 0x12345u);
    }
    EXPECT_EQ(decl_vertex_size(cases[0].data(), 0), 24u);
    EXPECT_EQ(decl_vertex_size(cases[0].data(), 1), 0u);
    E out[max_decl_length];
    EXPECT_EQ(declaration_from_fvf(fvf::xyz | fvf::reserved0, out), invalid_call);
}

// A draw through a declaration: position, colour, tangent, normal and
// texture coordinates, the tangent skipped by the fixed-function path.
struct reordered_vertex_t {
    float x, y, z;
    std::uint32_t colour;
    float tx, ty, tz;
    float nx, ny, nz;
    float u, v;
};
struct fvf_vertex_t {
    float x, y, z, nx, ny, nz;
    std::uint32_t colour;
    float u, v;
};
const E reordered[] = {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::d3dcolor, 0, du::color, 0},
                       {0, 16, dt::float3, 0, du::tangent, 0},  {0, 28, dt::float3, 0, du::normal, 0},
                       {0, 40, dt::float2, 0, du::texcoord, 0}, decl_end()};
constexpr std::uint32_t fvf_equal = fvf::xyz | fvf::normal | fvf::diffuse | fvf::tex1;

class gpu_declaration : public gpu_fixture {
protected:
    // A lit, coloured and textured quad over x0..x0+1, the same for both
    // layouts; normals differ per corner so that lighting varies.
    void quads(float x0, std::vector<fvf_vertex_t>& f, std::vector<reordered_vertex_t>& r) {
        const float xs[4] = {x0, x0 + 1, x0, x0 + 1}, ys[4] = {1, 1, -1, -1};
        const float n[4][3] = {{0, 0, -1}, {0.6f, 0, -0.8f}, {0, 0.6f, -0.8f}, {-0.6f, 0, -0.8f}};
        const std::uint32_t c[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
        // Texel edges off pixel centres, so that both halves sample alike.
        const float uv[4][2] = {{0, 0}, {0.9f, 0}, {0, 0.9f}, {0.9f, 0.9f}};
        for (int i = 0; i < 4; ++i) {
            f.push_back({xs[i], ys[i], 5, n[i][0], n[i][1], n[i][2], c[i], uv[i][0], uv[i][1]});
            r.push_back({xs[i], ys[i], 5, c[i], 9, 9, 9, n[i][0], n[i][1], n[i][2], uv[i][0], uv[i][1]});
        }
    }
    void light_scene() {
        device->set_render_state(rs::cullmode, cull::none);
        matrix_t p = matrix_t::identity();
        p.m[2][2] = 0.1f;
        device->set_transform(ts::projection, p);
        material_t m;
        m.diffuse = {1, 1, 1, 1};
        m.ambient = {0.3f, 0.3f, 0.3f, 1};
        device->set_material(m);
        device->set_render_state(rs::ambient, 0xff303030);
        light_t l;
        l.type = light_type::directional;
        l.diffuse = {1, 1, 1, 1};
        l.direction = {0.3f, 0.2f, 0.9f};
        device->set_light(0, l);
        device->light_enable(0, true);
        device->set_texture(0, texture(2, 2, {0xffffffff, 0xff808080, 0xffc0c0c0, 0xff404040}));
    }
    // Pixels of the left half against those of the right half.
    void expect_halves_equal() {
        const auto f = frame();
        int lit = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width / 2; ++x) {
                ASSERT_EQ(f[y * width + x], f[y * width + x + width / 2]) << x << "," << y;
                if (f[y * width + x] != 0xff000000u) ++lit;
            }
        EXPECT_GT(lit, int(width * height / 4));
    }
};

TEST_F(gpu_declaration, ReorderedDeclarationDrawsAsItsFormat) {
    light_scene();
    std::vector<fvf_vertex_t> f, unused_f;
    std::vector<reordered_vertex_t> r, unused_r;
    quads(-1, f, unused_r);
    quads(0, unused_f, r);
    std::shared_ptr<vertex_declaration_t> d;
    ASSERT_EQ(device->create_vertex_declaration(reordered, d), ok);
    EXPECT_EQ(d->elements().size(), std::size(reordered));

    // From user memory, both in one frame: the second layout must not ride
    // on the first one's attribute bindings or program.
    clear(0xff000000);
    ASSERT_EQ(device->set_fvf(fvf_equal), ok);
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, f.data(), sizeof f[0]), ok);
    ASSERT_EQ(device->set_vertex_declaration(d), ok);
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, r.data(), sizeof r[0]), ok);
    expect_halves_equal();

    // From vertex buffers, the declaration first this time.
    auto buffer = [&](const void* data, std::size_t bytes) {
        std::shared_ptr<vertex_buffer_t> vb;
        EXPECT_EQ(device->create_vertex_buffer(std::uint32_t(bytes), usage::writeonly, 0, pool::managed, vb), ok);
        void* p = nullptr;
        EXPECT_EQ(vb->lock(0, 0, &p, 0), ok);
        std::memcpy(p, data, bytes);
        EXPECT_EQ(vb->unlock(), ok);
        return vb;
    };
    auto vf = buffer(f.data(), f.size() * sizeof f[0]);
    auto vr = buffer(r.data(), r.size() * sizeof r[0]);
    clear(0xff000000);
    ASSERT_EQ(device->set_stream_source(0, vr, 0, sizeof r[0]), ok);
    ASSERT_EQ(device->draw_primitive(pt::trianglestrip, 0, 2), ok);
    ASSERT_EQ(device->set_fvf(fvf_equal), ok);
    ASSERT_EQ(device->set_stream_source(0, vf, 0, sizeof f[0]), ok);
    ASSERT_EQ(device->draw_primitive(pt::trianglestrip, 0, 2), ok);
    expect_halves_equal();
}

TEST_F(gpu_declaration, DeclarationAndFormatReplaceEachOther) {
    std::shared_ptr<vertex_declaration_t> d, got;
    ASSERT_EQ(device->create_vertex_declaration(reordered, d), ok);
    ASSERT_EQ(device->set_vertex_declaration(d), ok);
    std::uint32_t f = 1;
    EXPECT_EQ(device->get_fvf(f), ok);
    EXPECT_EQ(f, 0u);
    EXPECT_EQ(device->get_vertex_declaration(got), ok);
    EXPECT_EQ(got, d);
    // A format set later answers with the declaration it stands for.
    ASSERT_EQ(device->set_fvf(fvf_equal), ok);
    EXPECT_EQ(device->get_vertex_declaration(got), ok);
    ASSERT_TRUE(got);
    std::uint32_t back = 0;
    EXPECT_EQ(fvf_from_declaration(got->elements().data(), back), ok);
    EXPECT_EQ(back, fvf_equal);
    // Clearing the declaration leaves nothing to draw with.
    ASSERT_EQ(device->set_vertex_declaration(d), ok);
    ASSERT_EQ(device->set_vertex_declaration(nullptr), ok);
    EXPECT_EQ(device->get_vertex_declaration(got), ok);
    EXPECT_FALSE(got);
    const vertex_xyzrhw_t v[3] = {};
    EXPECT_EQ(device->draw_primitive_up(pt::trianglelist, 1, v, sizeof v[0]), invalid_call);
}

TEST_F(gpu_declaration, BadDeclarationsAreRefused) {
    std::vector<std::vector<E>> cases = {
        {{0, 0, dt::unused, 0, du::position, 0}, decl_end()},
        {{0, 0, dt::float3, 0, 14, 0}, decl_end()},
        {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::float3, 0, du::position, 0}, decl_end()},
    };
    std::vector<E> endless;  // no end within the longest declaration
    for (std::size_t i = 0; i < max_decl_length; ++i) endless.push_back({0, 0, dt::float1, 0, du::blendweight, std::uint8_t(i)});
    cases.push_back(endless);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::shared_ptr<vertex_declaration_t> d;
        EXPECT_EQ(device->create_vertex_declaration(cases[i].data(), d), invalid_call) << "case " << i;
        EXPECT_FALSE(d);
    }
    // A declaration without a position is made but cannot be drawn.
    const E no_position[] = {{0, 0, dt::d3dcolor, 0, du::color, 0}, decl_end()};
    std::shared_ptr<vertex_declaration_t> d;
    ASSERT_EQ(device->create_vertex_declaration(no_position, d), ok);
    ASSERT_EQ(device->set_vertex_declaration(d), ok);
    const std::uint32_t v[3] = {};
    EXPECT_EQ(device->draw_primitive_up(pt::trianglelist, 1, v, 4), invalid_call);
}

}  // namespace
}  // namespace gpu_test
