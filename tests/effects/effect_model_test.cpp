// Effect models and meshes: the generated grids (ring, bands) and their
// refusals, colour and alpha ramps, the model effect's tracks and when they
// rewrite the vertex buffer, its world matrix (tilt, facing an orbiting
// camera), its draw with every state put back, a device reset, and effect
// meshes shared by path with their uniform and gradient alphas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/effects_view.h"
#include "effects/engine/screen_context.h"
#include "effects/spells/stones_fire.h"
#include "graphics/d3d_object.h"
#include "graphics/development_view.h"
#include "graphics/field_map.h"
#include "graphics/graphics_fixture.h"
#include "graphics/model.h"
#include "olib/device_fixture.h"
#include "olib/graphics_services.h"
#include "olib/process.h"
#include "platform/gpu.h"
#include "platform/math.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

constexpr float pi = 3.14159265f;

// Copies the vertex buffer out under a read-only lock, so a test can compare vertices after the
// lock is gone. A model without buffers gives an empty vector. The single memcpy relies on the
// buffer's stride being exactly sizeof(model_vertex_t).
std::vector<model_vertex_t> vertices_of(const C3DModel& model) {
    std::vector<model_vertex_t> out;
    if (!model.buffers) return out;
    void* data = nullptr;
    EXPECT_EQ(model.buffers->vertices.buffer->lock(0, 0, &data, gpu::lock::readonly), gpu::ok);
    out.resize(model.buffers->vertices.count);
    std::memcpy(out.data(), data, out.size() * sizeof(model_vertex_t));
    (void)model.buffers->vertices.buffer->unlock();
    return out;
}

// Unlike vertices_of this does not check for buffers, so the model must have been built. The
// factor 2 in the copy is the size of a 16-bit index.
std::vector<std::uint16_t> indices_of(const C3DModel& model) {
    std::vector<std::uint16_t> out(model.buffers->indices.count);
    void* data = nullptr;
    EXPECT_EQ(model.buffers->indices.buffer->lock(0, 0, &data, gpu::lock::readonly), gpu::ok);
    std::memcpy(out.data(), data, out.size() * 2);
    (void)model.buffers->indices.buffer->unlock();
    return out;
}

using effects_test::reset_pass_state;

class EffectModelTest : public effects_test::effect_device_test_t {
protected:
    void TearDown() override {
        // The screen context is global, so a fresh one is assigned here to keep the camera set by
        // look_from from reaching the next test.
        ScreenContext::Context() = ScreenContext::context_t{};
        effect_device_test_t::TearDown();
    }
    // A camera at the eye looking at the origin, as the device owner keeps it.
    static void look_from(const math::vector3_t& eye) {
        // The camera is stored in the cache and also set on the device as view and projection,
        // both from the same eye, target and up. RefreshCamera comes last, once all of them are in
        // place. A failed ASSERT here leaves only look_from, and the calling test goes on.
        auto& cache = orvik::graphic::DeviceCache();
        cache.camera.eye = eye;
        cache.camera.target = {0, 0, 0};
        cache.camera.up = {0, 1, 0};
        orvik::graphic::set_view(math::look_at_lh(eye, {0, 0, 0}, {0, 1, 0}));
        orvik::graphic::set_projection(math::perspective_fov_lh(pi / 3, float(width) / float(height), 0.1f, 100));
        ASSERT_TRUE(ScreenContext::RefreshCamera());
    }
    // An effect model past its first update (dt 0).
    static CEffectModel* started(const EffectModelInit& init, double duration) {
        // The ring of 4 segments has 5 columns in 2 rings: vertices 0 to 4 are the top ring at y
        // 1, 5 to 9 the bottom one at y 0. The first update advances by EffectFrameTime, so that
        // global must be 0 when this is called.
        auto* e = new CEffectModel(init, duration, 5);
        EXPECT_TRUE(e->model.BuildRing(4, 1, 1));
        EXPECT_TRUE(UpdateEffect(e));
        return e;
    }
};

TEST_F(EffectModelTest, ARingOfTwelveHasTwentySixVerticesAndSeventyTwoIndicesRingByRing) {
    C3DModel ring;
    ring.color = 0x80FF2040u;
    ASSERT_TRUE(ring.BuildRing(12, 0.5f, 2.0f));
    // 12 segments need 13 columns, because the seam column is stored twice, and 2 rings of 13 make
    // 26. Each of the 12 cells has two triangles, so 12 x 6 = 72 indices.
    EXPECT_EQ(ring.buffers->vertices.count, 26u);
    EXPECT_EQ(ring.buffers->indices.count, 72u);
    EXPECT_EQ(ring.buffers->vertices.fvf, 0x142u);
    // Three position floats, one 32-bit colour and two texture floats: 12 + 4 + 8 = 24 bytes.
    EXPECT_EQ(ring.buffers->vertices.stride, 24u);
    EXPECT_EQ(ring.buffers->indices.format, gpu::fmt::index16);

    const std::vector<model_vertex_t> v = vertices_of(ring);
    // Vertex 0 of a ring sits at -pi/2 (0, -r); a quarter turn on, at +x.
    struct expected_t {
        int index;
        float x, y, z, u, v;
    };
    // An index is ring x 13 + column. Vertex 12 repeats the position of vertex 0 with u = 1, so
    // that the texture closes at the seam; vertex 19 is column 6 of the lower ring, half a turn
    // round at z = +2 with u = 6 / 12.
    const expected_t cases[] = {
        {0, 0, 1, -0.5f, 0, 0},   {3, 0.5f, 1, 0, 0.25f, 0}, {12, 0, 1, -0.5f, 1, 0},
        {13, 0, 0, -2, 0, 1},     {19, 0, 0, 2, 0.5f, 1},    {25, 0, 0, -2, 1, 1},
    };
    for (const expected_t& e : cases) {
        SCOPED_TRACE(e.index);
        // x and z come from a sine and cosine and need a tolerance, while y and v are exactly 0 or
        // 1 on the two rings.
        EXPECT_NEAR(v[e.index].x, e.x, 1e-5f);
        EXPECT_EQ(v[e.index].y, e.y);
        EXPECT_NEAR(v[e.index].z, e.z, 1e-5f);
        EXPECT_FLOAT_EQ(v[e.index].u, e.u);
        EXPECT_EQ(v[e.index].v, e.v);
        EXPECT_EQ(v[e.index].diffuse, 0x80FF2040u);
    }
    const std::vector<std::uint16_t> i = indices_of(ring);
    // Cell c gives the triangles (c, c+1, c+13) and (c+1, c+14, c+13), where 13 is the step from
    // one ring to the next.
    EXPECT_EQ((std::vector<std::uint16_t>(i.begin(), i.begin() + 12)),
              (std::vector<std::uint16_t>{0, 1, 13, 1, 14, 13, 1, 2, 14, 2, 15, 14}));
    // The last cell, c = 11, ends on the seam column 12 and 25 and does not wrap back to columns 0
    // and 13.
    EXPECT_EQ((std::vector<std::uint16_t>(i.end() - 6, i.end())), (std::vector<std::uint16_t>{11, 12, 24, 12, 25, 24}));
}

TEST_F(EffectModelTest, BandsFromZeroToPiMakeAWholeSphereTopDown) {
    C3DModel sphere;
    ASSERT_TRUE(sphere.BuildBands(4, 2, 0, pi));
    // 5 columns in 3 rings are 15 vertices, and 4 x 2 cells of 6 indices are 48.
    EXPECT_EQ(sphere.buffers->vertices.count, 15u);
    EXPECT_EQ(sphere.buffers->indices.count, 48u);
    const std::vector<model_vertex_t> v = vertices_of(sphere);
    // The loop takes in the seam column 4. At a pole the five vertices of a ring share one point,
    // yet they are stored separately like those of every other ring, which keeps the index pattern
    // regular.
    for (int c = 0; c <= 4; ++c) {
        EXPECT_NEAR(v[c].y, 1, 1e-6f) << "ring 0 is the top pole";
        EXPECT_NEAR(v[10 + c].y, -1, 1e-6f) << "ring 2 the bottom pole";
        EXPECT_FLOAT_EQ(v[5 + c].u, float(c) / 4);
        EXPECT_FLOAT_EQ(v[5 + c].v, 0.5f);
    }
    // The equator at unit radius, its latitude angle pi: column 1 (angle 0)
    // at -x, column 2 at -z.
    EXPECT_NEAR(v[6].x, -1, 1e-6f);
    EXPECT_NEAR(v[6].y, 0, 1e-6f);
    EXPECT_NEAR(v[7].z, -1, 1e-6f);
}

TEST_F(EffectModelTest, GridsThatCannotBeMadeAreRefusedWithoutBuffers) {
    struct case_t {
        std::int32_t columns, rows;
    };
    // 256 x 256 cells need 257 x 257 vertices, past what 16-bit indices reach.
    const case_t cases[] = {{0, 1}, {4, 0}, {-3, 2}, {256, 256}};
    for (const case_t& c : cases) {
        C3DModel model;
        // The model gets valid buffers first, so that the refused Build has something to release.
        ASSERT_TRUE(model.BuildRing(4, 1, 1));
        EXPECT_FALSE(model.Build(c.columns, c.rows)) << c.columns << " x " << c.rows;
        EXPECT_FALSE(model.buffers) << "the old buffers are released all the same";
        EXPECT_FALSE(model.Draw());
    }
    C3DModel largest;
    // 256 x 256 vertices number 0 to 65535, and the last of these is the highest value a 16-bit
    // index can hold.
    EXPECT_TRUE(largest.Build(255, 255)) << "65536 vertices still fit";

    // With no device set, even a valid grid has nothing to create its buffers on and is refused.
    orvik::graphic::SetDevice(nullptr);
    C3DModel no_device;
    EXPECT_FALSE(no_device.BuildRing(12, 1, 1));
    // The device goes back before the fixture's teardown runs. Only an EXPECT stands between the
    // two calls, so a failure cannot skip this line.
    orvik::graphic::SetDevice(device.get());
}

TEST_F(EffectModelTest, ColourAndAlphaRampsGoRingByRing) {
    C3DModel bands;
    // 4 columns in 3 rings: vertices 0 to 3 are the top ring, 4 to 7 the middle one and 8 to 11
    // the bottom one.
    ASSERT_TRUE(bands.BuildBands(3, 2, 0, pi));
    const float top[4] = {1, 0, 0, 1}, bottom[4] = {0, 0, 1, 0.5f};

    // EaseOne: every ring, the first included, takes the bottom colour.
    ASSERT_TRUE(bands.SetColorRamp(top, bottom, EaseOne));
    // The bottom alpha 0.5 x 255 = 127.5 is rounded up to 0x80.
    for (const model_vertex_t& v : vertices_of(bands)) EXPECT_EQ(v.diffuse, 0x800000FFu);
    // The model colour follows the first argument even though EaseOne left no vertex with it.
    EXPECT_EQ(bands.color, 0xFFFF0000u) << "the model colour is the top colour";

    // Linear: the middle ring halfway, rounded to the nearest byte.
    ASSERT_TRUE(bands.SetColorRamp(top, bottom, EaseLinear));
    std::vector<model_vertex_t> v = vertices_of(bands);
    EXPECT_EQ(v[0].diffuse, 0xFFFF0000u);
    // Alpha 0.75 x 255 = 191.25 gives 0xBF; red and blue 127.5 give 0x80.
    EXPECT_EQ(v[4].diffuse, 0xBF800080u) << "alpha 0.75, red and blue 0.5 rounded up";
    EXPECT_EQ(v[11].diffuse, 0x800000FFu);

    // Alpha: top + trunc(k (bottom - top)), colours kept; out-of-range ends clamp.
    ASSERT_TRUE(bands.SetAlphaRamp(255, 0, EaseLinear));
    v = vertices_of(bands);
    EXPECT_EQ(v[0].diffuse, 0xFFFF0000u);
    EXPECT_EQ(v[5].diffuse, 0x80800080u) << "255 - trunc(127.5)";
    EXPECT_EQ(v[8].diffuse, 0x000000FFu);
    ASSERT_TRUE(bands.SetAlphaRamp(400, -100, EaseLinear));
    v = vertices_of(bands);
    EXPECT_EQ(v[0].diffuse >> 24, 255u);
    // The ramp is worked out from the raw ends and clamped afterwards: 400 + 0.5 x (-100 - 400) =
    // 150. Clamping the ends to 255 and 0 first would give 128 here.
    EXPECT_EQ(v[4].diffuse >> 24, 150u);
    EXPECT_EQ(v[8].diffuse >> 24, 0u);
}

TEST_F(EffectModelTest, TracksMoveTheModelAndItEndsAtItsDurationUnlessTheCallbackKeepsIt) {
    EffectModelInit init;
    init.position[0] = 1;
    CEffectModel* e = started(init, 1.0);
    EXPECT_EQ(e->update_mask, effect_group_ordinary);
    EXPECT_EQ(e->draw_mask, effect_group_ordinary);
    EXPECT_EQ(Effects().kind_counts[5], 1);
    // The velocity track adds to the starting position: at 0.5 s a speed of 2 has moved y by 1,
    // and x keeps its start of 1. The rotation track goes from the starting angle 0 toward first,
    // here 1, and so stands at 0.5.
    e->position_track.interpolator = TrackVelocity3;
    e->position_track.curve = EaseLinear;
    e->position_track.first[1] = 2;
    e->rotation_track.interpolator = TrackLerp1;
    e->rotation_track.curve = EaseLinear;
    e->rotation_track.first[0] = 1;
    // UpdateEffect takes its step from this global, which the test sets in place of a running
    // frame loop.
    EffectFrameTime = 0.5;
    ASSERT_TRUE(UpdateEffect(e));
    EXPECT_FLOAT_EQ(e->position[0], 1);
    EXPECT_FLOAT_EQ(e->position[1], 1);
    EXPECT_FLOAT_EQ(e->rotation, 0.5f);

    // A static can be used by the lambda without a capture. It outlives the test body, so it is
    // set to 0 again for a repeated run.
    static int asked = 0;
    asked = 0;
    // Returning true keeps the effect alive past its duration. The first call makes asked 1 and
    // keeps it, the second makes it 2 and lets it go.
    e->end_callback = [](CEffectModel*) { return ++asked < 2; };
    ASSERT_TRUE(UpdateEffect(e)) << "the callback keeps it once";
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(UpdateEffect(e)) << "then lets it end";
    // The effect has left the table by now, so e is not used after this point.
    EXPECT_EQ(Effects().kind_counts[5], 0);
    // The fixture's reset_pass_state does not touch this global. Left at 0.5, it would make the
    // first update in started advance the next effect by half a second.
    EffectFrameTime = 0;

    CEffectModel* plain = started(init, 0.2);
    // One step lands exactly on the duration, which already counts as the end.
    EffectFrameTime = 0.2;
    EXPECT_FALSE(UpdateEffect(plain)) << "no callback: it ends at its duration";
    EffectFrameTime = 0;
}

TEST_F(EffectModelTest, ColourTracksRewriteTheVerticesOnlyWhenAColourOrAlphaChanges) {
    EffectModelInit init;
    init.top_color = 0xFFFFFFFFu;
    init.bottom_color = 0xFF0000FFu;
    CEffectModel* e = started(init, 10.0);
    // Both colours to the same one: one colour everywhere, and the model colour.
    for (auto* track : {&e->top_color_track, &e->bottom_color_track}) {
        // EaseOne holds the track at its end whatever the clock says, so the colours jump straight
        // to first and do not change with later updates.
        track->interpolator = TrackLerp4;
        track->curve = EaseOne;
        const float green[4] = {0, 1, 0, 1};
        std::copy(green, green + 4, track->first);
    }
    EffectFrameTime = 0.1;
    ASSERT_TRUE(UpdateEffect(e));
    for (const model_vertex_t& v : vertices_of(e->model)) EXPECT_EQ(v.diffuse, 0xFF00FF00u);
    EXPECT_EQ(e->model.color, 0xFF00FF00u);

    // A constant alpha factor of 0.5: written once, then left alone.
    e->alpha_track.interpolator = TrackLerp1;
    e->alpha_track.curve = EaseOne;
    e->alpha_track.first[0] = 0.5f;
    ASSERT_TRUE(UpdateEffect(e));
    // The fade cuts the fraction off: 255 x 0.5 = 127.5 becomes 0x7F, where SetColorRamp would
    // round it to 0x80.
    for (const model_vertex_t& v : vertices_of(e->model)) EXPECT_EQ(v.diffuse, 0x7F00FF00u);
    EXPECT_EQ(e->top_color, 0x7F00FF00u);
    // A mark in the buffer shows whether the next frame writes it.
    void* data = nullptr;
    ASSERT_EQ(e->model.buffers->vertices.buffer->lock(0, 0, &data, 0), gpu::ok);
    // This colour is one the tracks never produce, so if it survives an update, that update did
    // not write the buffer.
    static_cast<model_vertex_t*>(data)[0].diffuse = 0x12345678u;
    (void)e->model.buffers->vertices.buffer->unlock();
    // The colour tracks keep giving opaque green, the alpha track 0.5: the
    // colours stored with the faded alpha must not read as a change.
    ASSERT_TRUE(UpdateEffect(e));
    ASSERT_TRUE(UpdateEffect(e));
    EXPECT_EQ(vertices_of(e->model)[0].diffuse, 0x12345678u) << "the same colours and alphas write nothing";

    // Different alphas make a ramp between them.
    e->alpha_track.first[0] = 0.25f;
    e->base.bottom_color = 0x00000000u;
    ASSERT_TRUE(UpdateEffect(e));
    const std::vector<model_vertex_t> v = vertices_of(e->model);
    // The alpha of each end is that of its base colour times the track's factor: 255 x 0.25 =
    // 63.75, cut to 63, at the top and 0 x 0.25 = 0 at the bottom. The bottom colour track still
    // aims at opaque green, but its alpha does not count here.
    EXPECT_EQ(v[0].diffuse >> 24, 63u);
    EXPECT_EQ(v[9].diffuse >> 24, 0u);
    EffectFrameTime = 0;
}

// The camera circles the origin in eight steps of 45 degrees at height 4. The model stands at the
// origin, so the direction toward the camera is simply the normalized eye.
TEST_F(EffectModelTest, AFacingModelKeepsItsUpTowardAnOrbitingCameraAndTiltTurnsUpOntoTheAxis) {
    EffectModelInit init;
    init.scale[1] = 3;
    init.rotation = 0.7f;
    CEffectModel* e = started(init, 10.0);
    e->face_camera = 1;
    // Both switches are on during the orbit, and the expected direction shows that facing the
    // camera takes precedence over the tilt.
    e->tilt_to_axis = 1;
    for (int step = 0; step < 8; ++step) {
        const float a = float(step) * pi / 4;
        const math::vector3_t eye{10 * std::cos(a), 4, 10 * std::sin(a)};
        look_from(eye);
        const math::vector3_t up = math::transform_normal({0, 1, 0}, e->GetWorldMatrix());
        const math::vector3_t toward = math::normalize(eye);
        SCOPED_TRACE(step);
        // The height scale of 3 stretches the up vector, and the rotation of 0.7 turns about that
        // same vector and so leaves it in place.
        EXPECT_NEAR(up.x, 3 * toward.x, 1e-4f);
        EXPECT_NEAR(up.y, 3 * toward.y, 1e-4f);
        EXPECT_NEAR(up.z, 3 * toward.z, 1e-4f);
    }

    e->face_camera = 0;
    // The axis has length 2 on purpose: up must come out 3 long, so only the axis's direction
    // counts and its length adds no scale.
    e->axis[0] = 2;
    e->axis[1] = 0;
    e->position[2] = 5;
    const math::matrix_t tilted = e->GetWorldMatrix();
    const math::vector3_t up = math::transform_normal({0, 1, 0}, tilted);
    EXPECT_NEAR(up.x, 3, 1e-5f) << "+Y turned onto the axis, after the scale";
    EXPECT_NEAR(up.y, 0, 1e-5f);
    // The matrices are for row vectors, so the translation sits in the fourth row.
    EXPECT_FLOAT_EQ(tilted.m[3][2], 5);
    e->tilt_to_axis = 0;
    const math::vector3_t about_x = math::transform_normal({0, 1, 0}, e->GetWorldMatrix());
    EXPECT_NEAR(about_x.y, 3 * std::cos(0.7f), 1e-5f) << "untilted: the angle about the axis";
    EXPECT_NEAR(about_x.z, 3 * std::sin(0.7f), 1e-5f);
}

TEST_F(EffectModelTest, DrawShowsTheModelAndPutsEveryStateBack) {
    look_from({0, 0.5f, -5});
    EffectModelInit init;
    // With the same colour at both ends the expected pixel does not depend on the height at which
    // the tube is hit.
    init.top_color = init.bottom_color = 0xFF20C040u;
    init.rect[0] = 0.25f;
    init.rect[2] = 0.75f;
    CEffectModel* e = started(init, 10.0);
    e->cull = 1;
    e->depth_test = 0;
    e->address_mode = gpu::taddress::clamp;
    // The states are read after the model's settings are made and before it draws, so the checks
    // below compare with what the device really held.
    const std::uint32_t lighting = render_state(gpu::rs::lighting), cull = render_state(gpu::rs::cullmode),
                        z = render_state(gpu::rs::zenable), address = sampler_state(gpu::samp::addressu),
                        flags = stage_state(0, gpu::tss::texturetransformflags);

    ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1, 0), gpu::ok);
    ASSERT_TRUE(e->Draw());
    // The line of sight from (0, 0.5, -5) to the origin meets the front of the tube at z = -1 and
    // y = 0.1, inside its height of 0 to 1.
    EXPECT_EQ(pixel(width / 2, height / 2), 0xFF20C040u) << "the tube's front across the middle";
    const math::matrix_t world = transform(gpu::ts::world);
    EXPECT_EQ(std::memcmp(&world, &orvik::graphic::DeviceCache().world, sizeof world), 0)
        << "device and stored copy agree";
    const math::matrix_t t = transform(gpu::ts::texture0);
    // The rectangle's width 0.75 - 0.25 = 0.5 becomes the u scale and its left edge 0.25 the u
    // offset.
    EXPECT_FLOAT_EQ(t.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(t.m[1][1], 1);
    EXPECT_FLOAT_EQ(t.m[2][0], 0.25f) << "the translation in the third row";
    EXPECT_EQ(render_state(gpu::rs::lighting), lighting);
    EXPECT_EQ(render_state(gpu::rs::cullmode), cull);
    EXPECT_EQ(render_state(gpu::rs::zenable), z);
    EXPECT_EQ(sampler_state(gpu::samp::addressu), address);
    EXPECT_EQ(sampler_state(gpu::samp::addressv), address);
    EXPECT_EQ(stage_state(0, gpu::tss::texturetransformflags), flags);

    // A clip plane keeping only y >= 2 leaves nothing of the unit-high tube.
    e->clip_plane_on = 1;
    // A point stays when y - 2 is at least 0; the tube's highest point gives 1 - 2 = -1, so the
    // centre pixel keeps the background colour.
    const float plane[4] = {0, 1, 0, -2};
    std::copy(plane, plane + 4, e->clip_plane);
    ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1, 0), gpu::ok);
    ASSERT_TRUE(e->Draw());
    EXPECT_EQ(pixel(width / 2, height / 2), 0xFF000000u);
    EXPECT_EQ(render_state(gpu::rs::clipplaneenable), 0u);
}

TEST_F(EffectModelTest, ModelBuffersKeepTheirContentAcrossADeviceReset) {
    C3DModel ring;
    ring.color = 0xFF3366CCu;
    ASSERT_TRUE(ring.BuildRing(12, 1, 1));
    const std::vector<model_vertex_t> before = vertices_of(ring);
    const std::vector<std::uint16_t> indices = indices_of(ring);
    look_from({0, 0.5f, -5});
    // Drawing once before the loss matters: the reset then has to deal with buffers already in
    // use, not just with ones that were filled.
    ASSERT_TRUE(ring.DrawUnlit());  // the buffers now live in OpenGL too

    device->simulate_loss(gpu::device_t::loss_t::ready_for_reset);
    ASSERT_EQ(device->reset(nullptr), gpu::ok);
    const std::vector<model_vertex_t> after = vertices_of(ring);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof after[0]), 0);
    EXPECT_EQ(indices_of(ring), indices);

    // The reset set every state back: the view again, and the ring draws.
    look_from({0, 0.5f, -5});
    (void)orvik::graphic::SetWorldTransform(math::matrix_t::identity());
    // With culling off, the ring shows whichever way its triangles wind.
    ASSERT_EQ(device->set_render_state(gpu::rs::cullmode, gpu::cull::none), gpu::ok);
    ASSERT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1, 0), gpu::ok);
    ASSERT_TRUE(ring.DrawUnlit());
    EXPECT_EQ(pixel(width / 2, height / 2), 0xFF3366CCu);
}

// Effect meshes load through the field map over the main window's device.
class EffectMeshTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        std::filesystem::create_directories(home_ / "data" / "mesh" / "effect");
        (void)write_x("mesh/effect/board.x", quad_x_file);
        file_roots_t roots = DefaultFileNameRoots();
        // The program root is pointed at the test's own folder, so that the name board resolves to
        // the mesh written there.
        roots.program = home_ / "data";
        SetFileNameRoots(roots);
    }
    void TearDown() override {
        // The roots are global and go back to their defaults. The D3D objects are released before
        // the base teardown, while the main window's device still exists.
        SetFileNameRoots(DefaultFileNameRoots());
        graphics::ReleaseAllD3DObjects();
        GraphicsTest::TearDown();
    }
    // Reads the alpha of each vertex in buffer order. The mesh may hang on the root frame or on
    // its first child, so both are tried; the holder must already have a loaded map.
    static std::vector<std::uint32_t> vertex_alphas(const EffectMesh& holder) {
        graphics::D3DObjMeshContainer* c = holder.map->model->object->root_frame->container();
        if (!c) c = holder.map->model->object->root_frame->child_frame()->container();
        platform::mesh::mesh_t& m = *c->mesh;
        const std::int32_t colour = graphics::FindVertexElement(m, gpu::declusage::color, 0);
        EXPECT_GE(colour, 0) << "the mesh has vertex colours now";
        std::vector<std::uint32_t> out;
        // This return comes before the lock, so nothing is left locked when the mesh has no colour
        // element.
        if (colour < 0) return out;
        void* data = nullptr;
        EXPECT_EQ(m.lock_vertex_buffer(gpu::lock::readonly, data), gpu::ok);
        for (std::uint32_t v = 0; v < m.vertex_count(); ++v) {
            std::uint32_t argb = 0;
            // The colour is reached by vertex size and element offset, because the mesh's vertex
            // layout is not a fixed struct. Alpha is the top byte.
            std::memcpy(&argb, static_cast<std::uint8_t*>(data) + v * m.vertex_size() + colour, 4);
            out.push_back(argb >> 24);
        }
        (void)m.unlock_vertex_buffer();
        return out;
    }
};

TEST_F(EffectMeshTest, TheSameNameSharesOneMapUnlessForcedAndTheBoxIsItsMeshes) {
    EffectMesh first, second, own;
    ASSERT_TRUE(LoadEffectMesh(first, effect_mesh_category, u"board", false));
    EXPECT_FLOAT_EQ(first.minimum[0], 0);
    EXPECT_FLOAT_EQ(first.minimum[1], 0);
    EXPECT_FLOAT_EQ(first.maximum[0], 1);
    EXPECT_FLOAT_EQ(first.maximum[1], 1);
    // The different case still finds the same map, so the names are matched without regard to
    // case, and the shared map now counts two holders.
    ASSERT_TRUE(LoadEffectMesh(second, effect_mesh_category, u"BOARD", false));
    EXPECT_EQ(second.map, first.map);
    EXPECT_EQ(first.map->reference_count, 2);
    ASSERT_TRUE(LoadEffectMesh(own, effect_mesh_category, u"board", true));
    EXPECT_NE(own.map, first.map);

    // Loading into a holder that is already in use gives up its old map even when the new load
    // fails; own held the forced copy until here.
    EXPECT_FALSE(LoadEffectMesh(own, effect_mesh_category, u"missing", false));
    EXPECT_EQ(own.map, nullptr);
    EXPECT_EQ(own.minimum[1], FLT_MAX) << "no mesh, an empty box";
    EXPECT_EQ(graphics::FieldShared().maps.size(), 1u) << "the forced copy was dropped";
}

TEST_F(EffectMeshTest, AGradientFadesAlongYAndAUniformAlphaRewritesItAfterwards) {
    EffectMesh holder;
    ASSERT_TRUE(LoadEffectMesh(holder, effect_mesh_category, u"board", false));
    // The board's vertices lie at y 0, 0, 1, 1; it has no vertex colour yet.
    SetEffectMeshAlphaGradient(holder, 1.0f, 0.0f);
    // The first factor applies at the highest y and the second at the lowest, so the vertices at y
    // 1 get 255 and those at y 0 get 0.
    EXPECT_EQ(vertex_alphas(holder), (std::vector<std::uint32_t>{0, 0, 255, 255}));
    EXPECT_EQ(holder.curve, EaseLinear);
    EXPECT_EQ(holder.axis, 1);

    SetEffectMeshAlphaGradient(holder, 0.5f, 1.0f);
    // The previous gradient left the vertices at y 0 with alpha 0. Multiplying onto that would
    // keep them at 0, whereas the stored originals give 255 x 1.0 = 255 and 255 x 0.5 = 127.
    EXPECT_EQ(vertex_alphas(holder), (std::vector<std::uint32_t>{255, 255, 127, 127}))
        << "from the alphas first taken, never compounded";

    // A uniform alpha equal to what the container held before the gradient
    // still replaces the gradient.
    SetEffectMeshAlpha(holder, 1.0f);
    EXPECT_EQ(vertex_alphas(holder), (std::vector<std::uint32_t>{255, 255, 255, 255}));
    // A null curve marks the holder as having no gradient any more.
    EXPECT_EQ(holder.curve, nullptr);
    SetEffectMeshAlpha(holder, 0.5f);
    EXPECT_EQ(vertex_alphas(holder), (std::vector<std::uint32_t>{127, 127, 127, 127}));
}

// The development view's ring: made in the first frame over the main
// window's device, ramped from its top colour to its bottom one, ended with
// the test effects; a bad entry is logged and skipped.
class EffectViewRingTest : public EffectMeshTest {
protected:
    void SetUp() override {
        // The base sets up the device and the file roots first; the engine and the view kind are
        // built on top of them, and TearDown undoes this in reverse, ending the view before the
        // engine is uninstalled.
        EffectMeshTest::SetUp();
        InstallEffectEngine();
        ClearEffects();
        effects::RegisterEffectsViewKind();
    }
    void TearDown() override {
        graphics::EndDevelopmentView();
        ClearEffects();
        EffectService.uninstall();
        EffectMeshTest::TearDown();
    }
    // Runs one update and draw of the view alone, without a main loop. The view must be the
    // topmost process on the stack.
    static void frame(double seconds) {
        CProcess* view = ProcessStack().back();
        ASSERT_EQ(view->name, "View");
        view->Update(seconds);
        view->Draw();
    }
};

TEST_F(EffectViewRingTest, TheRingIsMadeRampedAndEndsWithTheTestEffects) {
    (void)write_x("view/ring.json", R"({"items": [
        {"kind": "effects", "layers": [5], "seconds": 0.5,
         "ring": {"segments": 12, "top": "FF0000FF", "bottom": "80FF0000"}},
        {"kind": "effects", "ring": {"segments": 2.5}}]})");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"ring"));
    // Only the first entry counts: its neighbour asks for 2.5 segments, which is not a whole
    // number.
    ASSERT_EQ(graphics::DevelopmentViewItemCount(), 1u);
    frame(0.1);
    CEffectModel* ring = nullptr;
    for (CEffect* e : Effects().entries)
        if (auto* m = dynamic_cast<CEffectModel*>(e)) ring = m;
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->kind, 5);
    ASSERT_TRUE(ring->model.buffers);
    const std::vector<model_vertex_t> v = vertices_of(ring->model);
    ASSERT_EQ(v.size(), 26u);
    // The mask leaves alpha out and compares only the colours: blue on the top ring and, from
    // vertex 13 on, red on the bottom one.
    EXPECT_EQ(v[0].diffuse & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(v[13].diffuse & 0xFFFFFF, 0xFF0000u);
    // With the first frame this makes 0.7 s, past the 0.5 s the entry asks for, so the ring's end
    // reaches the log.
    for (int i = 0; i < 6; ++i) frame(0.1);

    const std::string log = log_utf8();
    const std::size_t made = log.find("view ring: a ring model of 12 segments");
    EXPECT_NE(made, std::string::npos) << log;
    // The search starts at the first message, so the table must be reported empty after the ring
    // was made and not before.
    EXPECT_NE(log.find("view ring: table empty", made), std::string::npos) << log;
    EXPECT_NE(log.find("view ring: an effects entry's \"ring\" has whole \"segments\""), std::string::npos) << log;
}

// A rising stone climbs by the square of its time and places its mesh by
// scale, yaw and position; without a mesh it ends at once.
TEST_F(EffectMeshTest, ARisingStoneWithRise120Stands30UpAtHalfItsTime) {
    const float scale[3] = {2, 3, 2}, start[3] = {1, 5, 7};
    auto* stone = new efEffect::CCatasStone(2.0, u"board", scale, start, 120, 1.0f);
    ASSERT_NE(stone->mesh.map, nullptr);
    // This refers to the matrix inside the loaded map, so it shows each update at once and must
    // not be read after the stone is deleted.
    const math::matrix_t& placed = stone->mesh.map->model->model_matrix;
    EXPECT_FLOAT_EQ(placed.m[0][0], 0) << "invisible until its first update";
    stone->time = 1.0;
    ASSERT_TRUE(stone->Update(1.0));
    EXPECT_FLOAT_EQ(placed.m[3][0], 1);
    // Half of the 2 s gives 120 x 0.5 x 0.5 = 30, added to the starting height of 5.
    EXPECT_FLOAT_EQ(placed.m[3][1], 35);
    EXPECT_FLOAT_EQ(placed.m[3][2], 7);
    // A yaw spreads the x scale over two entries of the first row, but the row's length stays 2.
    EXPECT_NEAR(std::hypot(placed.m[0][0], placed.m[0][2]), 2, 1e-5);
    EXPECT_NEAR(placed.m[1][1], 3, 1e-5) << "a yaw keeps the height axis";
    // The angle is checked relative to the stone's own start_angle. The remainder folds the sum
    // into -pi to pi, the range that atan2 returns.
    EXPECT_NEAR(std::atan2(-placed.m[0][2], placed.m[0][0]), std::remainder(stone->start_angle + 0.5, 2 * M_PI), 1e-4);
    stone->time = 2.0;
    EXPECT_FALSE(stone->Update(1.0));
    // Update was called directly and not through UpdateEffect, so its false result removes nothing
    // and the test deletes the stone itself.
    delete stone;

    auto* missing = new efEffect::CCatasStone(2.0, u"missing", scale, start, 120, 1.0f);
    missing->time = 0.5;
    EXPECT_FALSE(missing->Update(0.5));
    delete missing;
}

}  // namespace
