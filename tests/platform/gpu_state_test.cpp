// The shadow state: every get answers the last set, the failure seam, and
// the checks on what cannot be set.
#include <vector>

#include "gpu_test_fixture.h"
#include "platform/gpu_observer.h"

namespace gpu_test {
namespace {

// Writes go in first and reads follow in separate loops, so a slot that a later set overwrote by
// mistake shows up as a wrong value. The values are built from the index and mean nothing as
// settings, so the setters must store whatever number they are given, with no check on its range.
TEST_F(gpu_fixture, EveryGetAnswersTheLastSet) {
    // State 0 gets 3 and state 1 gets 7922. No two states share a value, so a mixed-up index
    // cannot pass. The assert stops the test at the first refused state and prints its number.
    for (std::uint32_t s = 0; s < rs::count; ++s) ASSERT_EQ(device->set_render_state(s, s * 7919u + 3), ok) << s;
    // The stage is the thousands part: stage 2, state 5 holds 2005. This tells stages apart as
    // long as there are no more than 1000 states in each.
    for (std::uint32_t stage = 0; stage < tss::stages; ++stage)
        for (std::uint32_t s = 0; s < tss::count; ++s)
            ASSERT_EQ(device->set_texture_stage_state(stage, s, stage * 1000 + s), ok);
    // Sampler 3, state 4 holds 305. The added 1 keeps sampler 0, state 0 from expecting zero,
    // which is also what v starts from when it is read back.
    for (std::uint32_t sampler = 0; sampler < samp::samplers; ++sampler)
        for (std::uint32_t s = 0; s < samp::count; ++s)
            ASSERT_EQ(device->set_sampler_state(sampler, s, sampler * 100 + s + 1), ok);
    for (std::uint32_t s = 0; s < rs::count; ++s) {
        std::uint32_t v = 0;
        ASSERT_EQ(device->get_render_state(s, v), ok);
        EXPECT_EQ(v, s * 7919u + 3) << s;
    }
    for (std::uint32_t stage = 0; stage < tss::stages; ++stage)
        for (std::uint32_t s = 0; s < tss::count; ++s) {
            std::uint32_t v = 0;
            ASSERT_EQ(device->get_texture_stage_state(stage, s, v), ok);
            EXPECT_EQ(v, stage * 1000 + s);
        }
    for (std::uint32_t sampler = 0; sampler < samp::samplers; ++sampler)
        for (std::uint32_t s = 0; s < samp::count; ++s) {
            std::uint32_t v = 0;
            ASSERT_EQ(device->get_sampler_state(sampler, s, v), ok);
            EXPECT_EQ(v, sampler * 100 + s + 1);
        }
    // Transforms, among them a world matrix other than the first.
    for (std::uint32_t t : {ts::view, ts::projection, ts::texture0, ts::texture7, ts::world, ts::world + 3u}) {
        // Element i lands in row i / 4, column i % 4, so i = 5 fills m[1][1] with t + 2.5. All
        // sixteen elements differ, so a transposed or partly copied matrix compares unequal, and
        // adding t separates one transform from the next.
        matrix_t m;
        for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(t) + float(i) * 0.5f;
        ASSERT_EQ(device->set_transform(t, m), ok);
        matrix_t back;
        ASSERT_EQ(device->get_transform(t, back), ok);
        EXPECT_EQ(back, m) << t;
    }
    // Reading a valid transform that was not set succeeds and gives identity, unlike a light that
    // was not set, which is refused further down. An index that names no transform, such as 1, is
    // refused on set.
    matrix_t never_set;
    ASSERT_EQ(device->get_transform(ts::world + 9, never_set), ok);
    EXPECT_EQ(never_set, matrix_t::identity());
    EXPECT_EQ(device->set_transform(1, matrix_t::identity()), invalid_call);

    light_t l;
    l.type = light_type::spot;
    l.diffuse = {0.5f, 0.25f, 1, 1};
    l.position = {1, 2, 3};
    l.direction = {0, -1, 0};
    l.range = 10;
    l.theta = 0.3f;
    l.phi = 0.6f;
    // Setting a light and enabling it are separate calls with separate gets, so both are checked
    // on the same index.
    ASSERT_EQ(device->set_light(5, l), ok);
    ASSERT_EQ(device->light_enable(5, true), ok);
    light_t lb;
    bool on = false;
    ASSERT_EQ(device->get_light(5, lb), ok);
    ASSERT_EQ(device->get_light_enable(5, on), ok);
    // The comparison is bytewise, so it covers every field, and any padding would count too.
    EXPECT_EQ(std::memcmp(&lb, &l, sizeof l), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(device->get_light(6, lb), invalid_call);  // never set
    material_t m;
    m.diffuse = {1, 0, 0, 1};
    m.power = 8;
    ASSERT_EQ(device->set_material(m), ok);
    material_t mb;
    ASSERT_EQ(device->get_material(mb), ok);
    EXPECT_EQ(std::memcmp(&mb, &m, sizeof m), 0);
    const float plane[4] = {1, 2, 3, 4};
    float pb[4] = {};
    ASSERT_EQ(device->set_clip_plane(2, plane), ok);
    ASSERT_EQ(device->get_clip_plane(2, pb), ok);
    EXPECT_EQ(std::memcmp(pb, plane, sizeof plane), 0);
    ASSERT_EQ(device->set_viewport({1, 2, 30, 20, 0.25f, 0.75f}), ok);
    viewport_t vp;
    ASSERT_EQ(device->get_viewport(vp), ok);
    // The extra parentheses keep the macro from splitting the braced list at its commas. The set
    // call above needs none, because its list already sits inside the call's own parentheses.
    EXPECT_EQ(vp, (viewport_t{1, 2, 30, 20, 0.25f, 0.75f}));
    ASSERT_EQ(device->set_scissor_rect({1, 2, 3, 4}), ok);
    rect_t sc;
    ASSERT_EQ(device->get_scissor_rect(sc), ok);
    EXPECT_EQ(sc, (rect_t{1, 2, 3, 4}));

    std::shared_ptr<texture_t> t;
    ASSERT_EQ(device->create_texture(4, 4, 1, 0, fmt::a8r8g8b8, pool::managed, t), ok);
    ASSERT_EQ(device->set_texture(3, t), ok);
    std::shared_ptr<texture_t> tb;
    ASSERT_EQ(device->get_texture(3, tb), ok);
    // Shared pointers compare by address, so the get must hand back the very object that was
    // bound, not an equal copy.
    EXPECT_EQ(tb, t);
    std::shared_ptr<vertex_buffer_t> vb;
    // 280 bytes hold ten vertices of 28 bytes, so the offset of 28 used below starts at the second
    // vertex.
    ASSERT_EQ(device->create_vertex_buffer(280, 0, 0x144, pool::systemmem, vb), ok);
    ASSERT_EQ(device->set_stream_source(0, vb, 28, 28), ok);
    std::shared_ptr<vertex_buffer_t> vbb;
    std::uint32_t offset = 0, stride = 0;
    ASSERT_EQ(device->get_stream_source(0, vbb, offset, stride), ok);
    EXPECT_EQ(vbb, vb);
    EXPECT_EQ(offset, 28u);
    EXPECT_EQ(stride, 28u);
    // This differs from the 0x144 the bound buffer was created with, so the answer must come from
    // the device's own format and not from the buffer.
    ASSERT_EQ(device->set_fvf(0x244), ok);
    std::uint32_t f = 0;
    ASSERT_EQ(device->get_fvf(f), ok);
    EXPECT_EQ(f, 0x244u);
}

// Nothing is set before the reads, so the test depends on a device still in its starting state.
TEST_F(gpu_fixture, DefaultsAreTheOriginalOnes) {
    std::uint32_t v = 0;
    const std::pair<std::uint32_t, std::uint32_t> render[] = {
        {rs::zenable, 1},         {rs::cullmode, cull::ccw}, {rs::srcblend, blend::one}, {rs::destblend, blend::zero},
        {rs::zfunc, cmp::lessequal}, {rs::alphafunc, cmp::always}, {rs::lighting, 1}, {rs::colorwriteenable, 0xf},
        {rs::texturefactor, 0xffffffff}, {rs::stencilmask, 0xffffffff}, {rs::blendop, blendop::add},
    };
    for (auto [state, want] : render) {
        ASSERT_EQ(device->get_render_state(state, v), ok);
        EXPECT_EQ(v, want) << state;
    }
    // The default depends on the stage: stage 0 modulates while stage 1 is disabled, and each
    // texcoordindex read below is expected to match its stage number, 3 for stage 3.
    ASSERT_EQ(device->get_texture_stage_state(0, tss::colorop, v), ok);
    EXPECT_EQ(v, top::modulate);
    ASSERT_EQ(device->get_texture_stage_state(1, tss::colorop, v), ok);
    EXPECT_EQ(v, top::disable);
    ASSERT_EQ(device->get_texture_stage_state(3, tss::texcoordindex, v), ok);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(device->get_sampler_state(0, samp::addressu, v), ok);
    EXPECT_EQ(v, taddress::wrap);
}

// Guards read before they set: the seam makes chosen gets fail and leaves
// their outputs untouched, the others answer as usual.
TEST_F(gpu_fixture, FailureSeamMakesChosenGetsFail) {
    device->set_render_state(rs::srcblend, blend::srcalpha);
    // The predicate gets the kind of get and up to two indices: the state for a render state, the
    // sampler and then the state for a sampler state. Returning true makes that get fail. Textures
    // fail here whatever their index.
    device->set_get_failure([](get_kind_t kind, std::uint32_t a, std::uint32_t b) {
        return (kind == get_kind_t::render_state && a == rs::srcblend) ||
               (kind == get_kind_t::sampler_state && a == 0 && b == samp::minfilter) || kind == get_kind_t::texture;
    });
    // A recognisable value, so the check after the refused get can tell that the output was not
    // written, not even with zero.
    std::uint32_t v = 12345;
    EXPECT_EQ(device->get_render_state(rs::srcblend, v), invalid_call);
    EXPECT_EQ(v, 12345u);
    EXPECT_EQ(device->get_render_state(rs::destblend, v), ok);
    EXPECT_EQ(device->get_sampler_state(0, samp::minfilter, v), invalid_call);
    EXPECT_EQ(device->get_sampler_state(0, samp::magfilter, v), ok);
    std::shared_ptr<texture_t> t;
    EXPECT_EQ(device->get_texture(0, t), invalid_call);
    // Clearing the seam brings the stored value back unchanged: the failure affected only the
    // answer, not the shadow state set before it.
    device->set_get_failure(nullptr);
    EXPECT_EQ(device->get_render_state(rs::srcblend, v), ok);
    EXPECT_EQ(v, blend::srcalpha);
}

TEST_F(gpu_fixture, DrawObserverSeesTheStatesOfEachDraw) {
    struct seen_t {
        std::uint32_t type, count, reference;
    };
    std::vector<seen_t> seen;
    // The callback reads alpharef from the device it is handed while the draw is under way, so the
    // record holds the state of that draw. It captures seen by reference and must be removed
    // before seen goes out of scope.
    set_draw_observer([&](device_t& d, std::uint32_t type, std::uint32_t count) {
        std::uint32_t reference = 0;
        EXPECT_EQ(d.get_render_state(rs::alpharef, reference), ok);
        seen.push_back({type, count, reference});
    });
    // Four floats and a 32-bit colour, in the order the xyzrhw and diffuse format set below
    // expects. The points are the corners of an 8 by 8 square.
    const struct {
        float x, y, z, rhw;
        std::uint32_t colour;
    } v[4] = {{0, 0, 0, 1, 0}, {8, 0, 0, 1, 0}, {0, 8, 0, 1, 0}, {8, 8, 0, 1, 0}};
    // Two triangles sharing the edge between vertices 1 and 2, which cover the same square as the
    // strip.
    const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(device->set_fvf(fvf::xyzrhw | fvf::diffuse), ok);
    device->set_render_state(rs::alpharef, 10);
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    device->set_render_state(rs::alpharef, 20);
    ASSERT_EQ(device->draw_indexed_primitive_up(pt::trianglelist, 0, 4, 2, indices, fmt::index16, v, sizeof v[0]), ok);
    // Nothing to draw, or a refused draw: not seen.
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 0, v, sizeof v[0]), ok);
    EXPECT_NE(device->draw_primitive_up(pt::trianglestrip, 2, nullptr, sizeof v[0]), ok);
    // Asserted, not just expected, because the lines below index into the vector.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, pt::trianglestrip);
    EXPECT_EQ(seen[0].reference, 10u);
    EXPECT_EQ(seen[1].type, pt::trianglelist);
    EXPECT_EQ(seen[1].count, 2u);
    EXPECT_EQ(seen[1].reference, 20u);
    // From here on a draw still succeeds but adds no record, so the count stays at two.
    set_draw_observer(nullptr);
    ASSERT_EQ(device->draw_primitive_up(pt::trianglestrip, 2, v, sizeof v[0]), ok);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(gpu_fixture, InvalidVertexFormatsAreRefused) {
    struct case_t {
        std::uint32_t fvf;
        bool valid;
    } cases[] = {
        {0x44, true},  {0x144, true}, {0x244, true}, {0x142, true}, {fvf::xyz | fvf::normal | fvf::diffuse | fvf::tex1, true},
        {fvf::xyzb2 | fvf::normal, true}, {fvf::xyzw | fvf::tex1, true},
        {0x14, false},   // transformed with a normal
        {0x45, false},   // reserved bit
        {0x40, false},   // no position
        {0x944, false},  // nine coordinate sets
        {0x2044, false}, // reserved bits
    };
    // Each format goes through both entrances, the device's current format and the creation of a
    // buffer, which must agree. The size of 256 is not a whole number of vertices for 0x44, whose
    // vertices take 20 bytes, and creation still has to succeed.
    for (const case_t& c : cases) {
        EXPECT_EQ(device->set_fvf(c.fvf), c.valid ? ok : invalid_call) << std::hex << c.fvf;
        std::shared_ptr<vertex_buffer_t> vb;
        EXPECT_EQ(device->create_vertex_buffer(256, 0, c.fvf, pool::managed, vb), c.valid ? ok : invalid_call) << std::hex << c.fvf;
    }
    // Drawing without a vertex format is refused too.
    ASSERT_EQ(device->set_fvf(0), ok);
    const vertex_xyzrhw_t v[3] = {};
    EXPECT_EQ(device->draw_primitive_up(pt::trianglelist, 1, v, sizeof v[0]), invalid_call);
    // With a valid format in place, the primitive type is the only difference between the refused
    // draw and the one after it that succeeds.
    ASSERT_EQ(device->set_fvf(0x44), ok);
    EXPECT_EQ(device->draw_primitive_up(7, 1, v, sizeof v[0]), invalid_call);  // no such primitive
    EXPECT_EQ(device->draw_primitive_up(pt::trianglelist, 1, v, sizeof v[0]), ok);
}

TEST_F(gpu_fixture, CapsAreReadFromTheContext) {
    // Limits that may vary with the context are checked as minimums, while the light and blend
    // stage counts must be exactly 8.
    const caps_t& c = device->caps();
    EXPECT_GE(c.max_texture_width, 2048u);
    EXPECT_EQ(c.max_active_lights, 8u);
    EXPECT_EQ(c.max_texture_blend_stages, 8u);
    EXPECT_GE(c.max_simultaneous_textures, 1u);
    EXPECT_TRUE(c.dev_caps & devcaps::hwtransformandlight);
    EXPECT_GT(c.vertex_shader_version, shader_version::vs(1, 1));
    EXPECT_TRUE(c.texture_filter_caps & ptfiltercaps::minfpoint);
    EXPECT_TRUE(c.texture_filter_caps & ptfiltercaps::minflinear);
    EXPECT_TRUE(c.primitive_misc_caps & pmisccaps::perstageconstant);
    EXPECT_FALSE(device->adapter_identifier().description.empty());
    EXPECT_EQ(device->check_device_format(0, rtype::texture, fmt::a8r8g8b8), ok);
    // The answer depends on the usage asked for as well as on the format.
    EXPECT_EQ(device->check_device_format(usage::rendertarget, rtype::texture, fmt::l8), not_available);
    EXPECT_EQ(device->check_device_format(usage::depthstencil, rtype::surface, fmt::d24s8), ok);
    EXPECT_EQ(device->check_device_format(0, rtype::texture, fmt::p8), not_available);
    // The checks the display settings make before there is a device.
    std::uint32_t levels = 0;
    // These are free functions and take formats instead of a device. Without multisampling there
    // is exactly one quality level.
    EXPECT_EQ(check_multisample_type(fmt::x8r8g8b8, true, multisample::none, &levels), ok);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(check_multisample_type(fmt::x8r8g8b8, true, 4, &levels), not_available);
    EXPECT_EQ(check_depth_stencil_match(fmt::x8r8g8b8, fmt::x8r8g8b8, fmt::d24s8), ok);
    // A colour format in the depth position is refused, and so is l8 as the second format in the
    // next check.
    EXPECT_EQ(check_depth_stencil_match(fmt::x8r8g8b8, fmt::x8r8g8b8, fmt::a8r8g8b8), not_available);
    EXPECT_EQ(check_depth_stencil_match(fmt::x8r8g8b8, fmt::l8, fmt::d16), not_available);
    EXPECT_TRUE(c.caps3 & caps3::alpha_fullscreen_flip_or_discard);
}

}  // namespace
}  // namespace gpu_test
