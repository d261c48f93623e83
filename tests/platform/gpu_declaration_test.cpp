// Vertex declarations: their conversions to and from format bits, the
// device's declaration state, and draws through them.
#include "gpu_test_fixture.h"

namespace gpu_test {
namespace {

using E = vertex_element_t;
namespace dt = decltype_;
namespace du = declusage;

// The closing element is kept, so the result holds one more entry than the format has elements. A
// refused format gives an empty vector, which the callers' size check then reports. The loop has
// no bound of its own: it relies on declaration_from_fvf ending what it writes within
// max_decl_length.
std::vector<E> decl_of(std::uint32_t f) {
    E out[max_decl_length];
    if (declaration_from_fvf(f, out) != ok) return {};
    std::vector<E> v;
    for (const E* e = out;; ++e) {
        v.push_back(*e);
        if (is_decl_end(*e)) return v;
    }
}

// Each row goes from format to declaration and back, and the size is checked on both sides. In the
// third row the last of three blend values holds packed indices, which leaves two float weights:
// 12 position + 8 weights + 4 indices + 12 normal + 4 + 12 coordinates = 52 bytes.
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
        // The extra one is the end element that decl_of keeps. This has to be an assertion that
        // stops the test, because the loop below indexes both vectors by the expected count.
        ASSERT_EQ(got.size(), c.elements.size() + 1);
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            const E& a = got[i];
            const E& b = c.elements[i];
            EXPECT_TRUE(a.stream == b.stream && a.offset == b.offset && a.type == b.type && a.usage == b.usage &&
                        a.usage_index == b.usage_index)
                << "element " << i;
        }
        // Only the elements of stream 0 count towards this size. In the first row the last one
        // starts at 28 and takes 8 bytes, giving 36.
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
        // An arbitrary starting value shows that a refused conversion leaves its output untouched
        // instead of zeroing it.
        std::uint32_t f = 0x12345;
        EXPECT_EQ(fvf_from_declaration(cases[i].data(), f), invalid_call) << "case " << i;
        EXPECT_EQ(f, 0x12345u);
    }
    // A declaration that no format expresses still has a size: the tangent starts at 12 and takes
    // 12 bytes, so stream 0 needs 24. Stream 1 has no elements and therefore needs 0.
    EXPECT_EQ(decl_vertex_size(cases[0].data(), 0), 24u);
    EXPECT_EQ(decl_vertex_size(cases[0].data(), 1), 0u);
    E out[max_decl_length];
    EXPECT_EQ(declaration_from_fvf(fvf::xyz | fvf::reserved0, out), invalid_call);
}

// Draws through declarations: the colour before the normal, with and
// without a tangent between them (skipped by the fixed-function path).
const E reordered[] = {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::d3dcolor, 0, du::color, 0},
                       {0, 16, dt::float3, 0, du::tangent, 0},  {0, 28, dt::float3, 0, du::normal, 0},
                       {0, 40, dt::float2, 0, du::texcoord, 0}, decl_end()};
// The format's own size, so that only the offsets tell the two apart.
const E swapped[] = {{0, 0, dt::float3, 0, du::position, 0}, {0, 12, dt::d3dcolor, 0, du::color, 0},
                     {0, 16, dt::float3, 0, du::normal, 0}, {0, 28, dt::float2, 0, du::texcoord, 0}, decl_end()};
// This places the normal at 12, the colour at 24 and the coordinates at 28, 36 bytes in all. The
// swapped layout has the same 36 bytes with the colour at 12 and the normal at 16, while the
// reordered one takes 48 because of its tangent.
constexpr std::uint32_t fvf_equal = fvf::xyz | fvf::normal | fvf::diffuse | fvf::tex1;

// Four corners of a lit, coloured, textured quad over x0..x0+1, packed in
// the elements' layout; normals differ per corner so that lighting varies.
std::vector<std::uint8_t> quad_vertices(const E* elements, float x0) {
    // The corners run top left, top right, bottom left, bottom right, the order a two-triangle
    // strip needs. With the projection of light_scene, z = 5 becomes depth 0.5.
    const float pos[4][3] = {{x0, 1, 5}, {x0 + 1, 1, 5}, {x0, -1, 5}, {x0 + 1, -1, 5}};
    // Each normal has length 1, for example 0.36 + 0.64 = 1 for the second.
    const float n[4][3] = {{0, 0, -1}, {0.6f, 0, -0.8f}, {0, 0.6f, -0.8f}, {-0.6f, 0, -0.8f}};
    const std::uint32_t c[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    // Texel edges off pixel centres, so that both halves sample alike.
    const float uv[4][2] = {{0, 0}, {0.9f, 0}, {0, 0.9f}, {0.9f, 0.9f}};
    // Taken for a normal by mistake, this would face away from the light of light_scene and lose
    // the diffuse part, so the two halves of the frame would differ.
    const float tangent[3] = {9, 9, 9};
    const std::uint32_t stride = decl_vertex_size(elements, 0);
    std::vector<std::uint8_t> out(stride * 4);
    for (int v = 0; v < 4; ++v)
        for (const E* e = elements; !is_decl_end(*e); ++e) {
            // In the swapped layout, for example, the normal of vertex 2 goes to byte 2 * 36 + 16
            // = 88.
            std::uint8_t* at = out.data() + v * stride + e->offset;
            // The number of bytes copied follows from the usage and not from the element's type,
            // so the elements passed in must be float3 positions, normals and tangents, float2
            // coordinates and 4-byte colours. A usage without a case leaves its bytes zero.
            switch (e->usage) {
            case du::position: std::memcpy(at, pos[v], 12); break;
            case du::normal: std::memcpy(at, n[v], 12); break;
            case du::color: std::memcpy(at, &c[v], 4); break;
            case du::texcoord: std::memcpy(at, uv[v], 8); break;
            case du::tangent: std::memcpy(at, tangent, 12); break;
            }
        }
    return out;
}

// The tests draw one quad over x -1..0 through the format and its twin over 0..1 through a
// declaration. Under the scene's projection these fill the left and right halves of the target, so
// equal halves mean that both layouts were read alike.
class gpu_declaration : public gpu_fixture {
protected:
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
        // Against the four corner normals this gives unnormalised cosines of 0.9, 0.54, 0.6 and
        // 0.9, so a normal read from the wrong offset changes the picture.
        l.direction = {0.3f, 0.2f, 0.9f};
        device->set_light(0, l);
        device->light_enable(0, true);
        device->set_texture(0, texture(2, 2, {0xffffffff, 0xff808080, 0xffc0c0c0, 0xff404040}));
    }
    // Pixels of the left half against those of the right half.
    void expect_halves_equal() {
        const auto f = frame();
        // Two black halves would also be equal. Counting the pixels that are not black, and asking
        // for more than half of the left half, makes a draw that produced nothing fail.
        int lit = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width / 2; ++x) {
                ASSERT_EQ(f[y * width + x], f[y * width + x + width / 2]) << x << "," << y;
                if (f[y * width + x] != 0xff000000u) ++lit;
            }
        EXPECT_GT(lit, int(width * height / 4));
    }
    // The buffer is created with format 0, so its layout comes only from the format or declaration
    // in force at the draw. The checks are EXPECTs because gtest's ASSERT macros cannot be used in
    // a function that returns a value.
    std::shared_ptr<vertex_buffer_t> buffer(const std::vector<std::uint8_t>& data) {
        std::shared_ptr<vertex_buffer_t> vb;
        EXPECT_EQ(device->create_vertex_buffer(std::uint32_t(data.size()), usage::writeonly, 0, pool::managed, vb), ok);
        void* p = nullptr;
        EXPECT_EQ(vb->lock(0, 0, &p, 0), ok);
        std::memcpy(p, data.data(), data.size());
        EXPECT_EQ(vb->unlock(), ok);
        return vb;
    }
};

TEST_F(gpu_declaration, ReorderedDeclarationDrawsAsItsFormat) {
    light_scene();
    E fvf_elements[max_decl_length];
    ASSERT_EQ(declaration_from_fvf(fvf_equal, fvf_elements), ok);
    const auto left = quad_vertices(fvf_elements, -1);
    const std::uint32_t fvf_stride = fvf_vertex_size(fvf_equal);
    for (const E* elements : {reordered, swapped}) {
        SCOPED_TRACE(elements == reordered ? "with a tangent" : "same size");
        std::shared_ptr<vertex_declaration_t> d;
        ASSERT_EQ(device->create_vertex_declaration(elements, d), ok);
        const auto right = quad_vertices(elements, 0);
        const std::uint32_t stride = decl_vertex_size(elements, 0);

        // From user memory, both in one frame: the second layout must not
        // ride on the first one's attribute bindings or program.
        clear(0xff000000);
        ASSERT_EQ(device->set_fvf(fvf_equal), ok);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, left.data(), fvf_stride), ok);
        ASSERT_EQ(device->set_vertex_declaration(d), ok);
        ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, right.data(), stride), ok);
        expect_halves_equal();

        // From vertex buffers, the declaration first this time.
        auto vl = buffer(left), vr = buffer(right);
        clear(0xff000000);
        // The declaration set for the draw from user memory is still in force here. The later
        // switch to the format has to change the stream as well, since the strides can differ: 48
        // against 36 bytes with the tangent.
        ASSERT_EQ(device->set_stream_source(0, vr, 0, stride), ok);
        ASSERT_EQ(device->draw_primitive(pt::trianglestrip, 0, 2), ok);
        ASSERT_EQ(device->set_fvf(fvf_equal), ok);
        ASSERT_EQ(device->set_stream_source(0, vl, 0, fvf_stride), ok);
        ASSERT_EQ(device->draw_primitive(pt::trianglestrip, 0, 2), ok);
        expect_halves_equal();
    }
}

TEST_F(gpu_declaration, DeclarationAndFormatReplaceEachOther) {
    std::shared_ptr<vertex_declaration_t> d, got;
    ASSERT_EQ(device->create_vertex_declaration(reordered, d), ok);
    ASSERT_EQ(device->set_vertex_declaration(d), ok);
    // Starting from 1 shows that get_fvf really writes the 0 that stands for a declaration without
    // a format.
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
    // The usage index differs in each element, so the list is not refused for repeating the same
    // usage and index, as the third case is.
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
