// Skin information and software skinning.
#include "platform/skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/math.h"

namespace {

using namespace platform::mesh;
using namespace platform::gpu;
namespace math = platform::math;
using E = vertex_element_t;

// Six packed floats, position then normal, matching fvf::xyz | fvf::normal. The skinning gets
// untyped memory, so a change here needs the same change in the format bits.
struct vertex_t {
    float x, y, z, nx, ny, nz;
};

::testing::AssertionResult near3(float x, float y, float z, math::vector3_t want) {
    // Each component may differ by less than 1e-5. A NaN makes the comparison false and so ends in
    // the failure branch.
    if (std::abs(x - want.x) < 1e-5f && std::abs(y - want.y) < 1e-5f && std::abs(z - want.z) < 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ", " << z << ") want (" << want.x << ", "
                                         << want.y << ", " << want.z << ")";
}

// Bone 0 moves up by one; bone 1 turns a quarter about z. Vertex 0 follows
// bone 0, vertex 1 both at half weight, vertex 2 only bone 1, vertex 3 no
// bone.
std::shared_ptr<skin_info_t> two_bone_skin(std::uint32_t fvf_bits) {
    // ASSERT macros cannot be used in a function that returns a value, so a failed creation
    // returns null and the callers assert on the pointer.
    std::shared_ptr<skin_info_t> s;
    EXPECT_EQ(create_skin_info_fvf(4, fvf_bits, 2, s), ok);
    if (!s) return s;
    // Each list pairs by position with its weights: bone 0 holds vertex 0 at 1.0 and vertex 1 at
    // 0.5, bone 1 holds vertex 1 at 0.5 and vertex 2 at 1.0. Every influenced vertex sums to 1.
    const std::uint32_t v0[] = {0, 1}, v1[] = {1, 2};
    const float w0[] = {1.0f, 0.5f}, w1[] = {0.5f, 1.0f};
    EXPECT_EQ(s->set_bone_influence(0, 2, v0, w0), ok);
    EXPECT_EQ(s->set_bone_influence(1, 2, v1, w1), ok);
    return s;
}
const matrix_t bones[2] = {math::translation(0, 1, 0), math::rotation_z(float(M_PI / 2))};

TEST(skin_info, TwoBonesMoveTheirVertices) {
    auto s = two_bone_skin(fvf::xyz | fvf::normal);
    ASSERT_TRUE(s);
    // The first three vertices are identical, so differences between their results come from the
    // bones alone.
    const vertex_t src[4] = {{1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 0, 0}, {5, 6, 7, 0, 0, 1}};
    vertex_t dst[4];
    // The filler keeps a field that was never written from passing as an expected zero.
    std::memset(dst, 0xcd, sizeof dst);
    // With null for the second argument the normals are turned by the bone matrices themselves.
    ASSERT_EQ(s->update_skinned_mesh(bones, nullptr, src, dst), ok);
    // Translated only.
    EXPECT_TRUE(near3(dst[0].x, dst[0].y, dst[0].z, {1, 1, 0}));
    // A normal is a direction, so moving the bone must leave it alone.
    EXPECT_TRUE(near3(dst[0].nx, dst[0].ny, dst[0].nz, {1, 0, 0}));
    // Half of (1, 1, 0) and half of (0, 1, 0); the normal halfway, renormalised.
    EXPECT_TRUE(near3(dst[1].x, dst[1].y, dst[1].z, {0.5f, 1, 0}));
    // Half of (1, 0, 0) plus half of (0, 1, 0) is (0.5, 0.5, 0), whose length is about 0.7071;
    // dividing by it gives 0.7071 for x and y, the square root of 0.5.
    const float r = std::sqrt(0.5f);
    EXPECT_TRUE(near3(dst[1].nx, dst[1].ny, dst[1].nz, {r, r, 0}));
    // Turned a quarter.
    EXPECT_TRUE(near3(dst[2].x, dst[2].y, dst[2].z, {0, 1, 0}));
    EXPECT_TRUE(near3(dst[2].nx, dst[2].ny, dst[2].nz, {0, 1, 0}));
    // Unmoved vertices keep their source.
    EXPECT_TRUE(near3(dst[3].x, dst[3].y, dst[3].z, {5, 6, 7}));
    EXPECT_TRUE(near3(dst[3].nx, dst[3].ny, dst[3].nz, {0, 0, 1}));

    // Given inverse transposes are used for the normals; skinning in place
    // gives the same positions.
    const matrix_t flip[2] = {math::scaling(-1, 1, 1), math::scaling(-1, 1, 1)};
    vertex_t in_place[4];
    std::memcpy(in_place, src, sizeof src);
    // Source and destination are the same array here, so a vertex's input must be read before its
    // output overwrites it.
    ASSERT_EQ(s->update_skinned_mesh(bones, flip, in_place, in_place), ok);
    EXPECT_TRUE(near3(in_place[2].x, in_place[2].y, in_place[2].z, {0, 1, 0}));
    // The bone alone would leave this normal at (1, 0, 0); the negative x shows that flip was
    // used.
    EXPECT_TRUE(near3(in_place[0].nx, in_place[0].ny, in_place[0].nz, {-1, 0, 0}));
}

TEST(skin_info, DeclarationLayoutKeepsColourAndCoordinates) {
    // The position after the colour and coordinates, no normal.
    struct v_t {
        std::uint32_t colour;
        float u, v;
        float x, y, z;
    };
    // Offsets follow v_t: four bytes of colour, then two floats up to byte 12, where the position
    // starts.
    const E layout[] = {{0, 0, decltype_::d3dcolor, 0, declusage::color, 0},
                        {0, 4, decltype_::float2, 0, declusage::texcoord, 0},
                        {0, 12, decltype_::float3, 0, declusage::position, 0}, decl_end()};
    std::shared_ptr<skin_info_t> s;
    ASSERT_EQ(create_skin_info(2, layout, 1, s), ok);
    // Format codes put the position first, so this order has no code and reports 0.
    EXPECT_EQ(s->fvf(), 0u);
    const std::uint32_t which[] = {0, 1};
    const float weights[] = {1, 1};
    ASSERT_EQ(s->set_bone_influence(0, 2, which, weights), ok);
    // Moved by (10, 20, 30), the positions become (11, 20, 30) and (10, 20, 32).
    const v_t src[2] = {{0x80112233, 0.25f, 0.75f, 1, 0, 0}, {0xff445566, -2, 3, 0, 0, 2}};
    v_t dst[2] = {};
    const matrix_t m = math::translation(10, 20, 30);
    ASSERT_EQ(s->update_skinned_mesh(&m, nullptr, src, dst), ok);
    for (int i = 0; i < 2; ++i) {
        // Fields other than the position are carried over unchanged, so exact equality is right
        // here.
        EXPECT_EQ(dst[i].colour, src[i].colour);
        EXPECT_EQ(dst[i].u, src[i].u);
        EXPECT_EQ(dst[i].v, src[i].v);
        EXPECT_TRUE(near3(dst[i].x, dst[i].y, dst[i].z, {src[i].x + 10, src[i].y + 20, src[i].z + 30}));
    }
}

TEST(skin_info, BonesInfluencesAndClones) {
    auto s = two_bone_skin(fvf::xyz);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->num_bones(), 2u);
    std::uint32_t most = 0;
    ASSERT_EQ(s->max_vertex_influences(most), ok);
    // Vertex 1 is the one that two bones share.
    EXPECT_EQ(most, 2u);
    EXPECT_EQ(s->num_bone_influences(1), 2u);
    std::uint32_t v[2];
    float w[2];
    // The arrays must have room for num_bone_influences(1) entries, which the line above has just
    // shown to be two.
    ASSERT_EQ(s->bone_influence(1, v, w), ok);
    EXPECT_EQ(v[1], 2u);
    EXPECT_EQ(w[0], 0.5f);

    // A vertex past the skin's count is refused and changes nothing.
    const std::uint32_t past[] = {4};
    const float one[] = {1};
    EXPECT_EQ(s->set_bone_influence(0, 1, past, one), invalid_call);
    // v[0] is vertex 1 and valid, so the refusal can only come from the bone index; the skin has
    // bones 0 and 1.
    EXPECT_EQ(s->set_bone_influence(2, 1, v, one), invalid_call);
    EXPECT_EQ(s->num_bone_influences(0), 2u);

    EXPECT_EQ(s->bone_name(0), nullptr);
    ASSERT_EQ(s->set_bone_name(0, "L_ARM"), ok);
    ASSERT_EQ(s->set_bone_offset_matrix(1, bones[1]), ok);
    EXPECT_EQ(s->set_bone_name(2, "x"), invalid_call);
    EXPECT_EQ(s->bone_offset_matrix(2), nullptr);

    std::shared_ptr<skin_info_t> c;
    ASSERT_EQ(s->clone(c), ok);
    // Renaming the original after cloning shows that the clone keeps a name of its own.
    ASSERT_EQ(s->set_bone_name(0, "changed"), ok);
    EXPECT_STREQ(c->bone_name(0), "L_ARM");
    EXPECT_EQ(*c->bone_offset_matrix(1), bones[1]);
    EXPECT_EQ(c->num_bone_influences(1), 2u);

    // A new layout moves where the skinning reads.
    ASSERT_EQ(c->set_fvf(fvf::xyz | fvf::diffuse), ok);
    EXPECT_EQ(c->fvf(), fvf::xyz | fvf::diffuse);
    E d[max_decl_length];
    ASSERT_EQ(c->declaration(d), ok);
    EXPECT_EQ(d[1].usage, declusage::color);
    const E no_position[] = {{0, 0, decltype_::d3dcolor, 0, declusage::color, 0}, decl_end()};
    EXPECT_EQ(c->set_declaration(no_position), invalid_call);
    // A refused declaration leaves the previous layout in force.
    EXPECT_EQ(c->fvf(), fvf::xyz | fvf::diffuse);
}

}  // namespace
