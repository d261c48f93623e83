// Spreading sprites and shock rings: what each maker makes (class, kind,
// picture, growth curve, depth test, orientation), the growth and late fade
// over the duration, refused sprites, and shock rings with their colour
// ramp, or nothing when the ring cannot be built.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/d3d_texture.h"
#include "graphics/program_folder_fixture.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"
#include "platform/image.h"
#include "platform/text.h"

namespace {

namespace gpu = platform::gpu;

// Drives the sprite and ring makers through the live effect engine and reads the results back from
// the engine's own lists and from the returned objects. Each pass spawns an effect, sets its clock
// by hand and calls Update(0), so growth and fade are checked at chosen moments without running
// frames. The engine's state is shared, which is why loops that spawn repeatedly clear it at the
// start of each pass. Failure cases check both the return value and that no effect stays
// registered.
constexpr float at[3] = {1, 2, 3};

// The effect engine over an empty table, with a program folder holding a
// small picture for every name used, so a texture tells which picture was
// asked for.
class SpreadRingsTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        // The tests pass "glow" themselves; "circle_18" and "effect06" are chosen inside the
        // circle plane and shock ring makers.
        write_pictures({"glow", "circle_18", "effect06"});
    }
    static std::size_t effect_count() {
        std::size_t n = 0;
        // Slots in the entry list can be null, so its length would not give the number of live
        // effects.
        for (CEffect* e : Effects().entries) n += e != nullptr;
        return n;
    }
    // The sprite's half width and alpha byte at clock t.
    static std::pair<float, std::uint32_t> at_time(CBillboard& s, double t) {
        // The clock is overwritten and then advanced by zero, so samples can be taken at any time
        // and in any order. The first value returned is the half width, the second the top byte of
        // the colour: 0xC8102030 gives 0xC8.
        s.time = t;
        EXPECT_TRUE(s.Update(0));
        return {s.size[0], s.color >> 24};
    }
};

using sprite_maker_t = CBillboard* (*)(const char16_t*, const float*, double, float, std::uint32_t, std::int32_t);

// Adapts the square-root plane to the common maker signature so it fits the case table. The kind
// argument is dropped because that maker takes none, and the null axis selects the horizontal
// orientation.
CBillboard* plane_sqrt_on_ground(const char16_t* texture, const float* position, double duration, float size,
                                 std::uint32_t color, std::int32_t) {
    return efEffect::SpawnSpreadPlaneSqrt(texture, position, duration, size, color, nullptr);
}

TEST_F(SpreadRingsTest, EachSpreadingSpriteGrowsByItsCurveAndFadesOverTheLastThirtyPercent) {
    struct case_t {
        const char* name;
        sprite_maker_t spawn;
        bool world_quad;
        std::int32_t kind;  // asked 6; the flat square-root plane is always 5
        ease_curve_t curve;
        // Half width at a quarter of the duration for a full size of 10: the fourth root gives 10
        // x 0.7071, the square root 10 x 0.5.
        float half_at_quarter;
        std::uint8_t depth_test;
    };
    const case_t cases[] = {
        {"sprite", efEffect::SpawnSpreadSprite, false, 6, EaseRoot4, 7.0710678f, 0},
        {"plane", efEffect::SpawnSpreadPlane, true, 6, EaseRoot4, 7.0710678f, 1},
        {"sprite, square root", efEffect::SpawnSpreadSpriteSqrt, false, 6, EaseSqrt, 5.0f, 0},
        {"plane, square root", plane_sqrt_on_ground, true, 5, EaseSqrt, 5.0f, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, sprites from earlier cases of the same kind would still be in the manager
        // and the count of one below would fail.
        RunClearEffects();
        CBillboard* s = c.spawn(u"glow", at, 1.0, 10, 0xC8102030u, 6);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(SpriteManagers()[c.kind], nullptr);
        EXPECT_EQ(SpriteManagers()[c.kind]->sprites.size(), 1u);
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_EQ(picture_of(s->texture), "glow");
        EXPECT_EQ(s->depth_test, c.depth_test);
        EXPECT_EQ(s->size_track.curve.ease, c.curve);
        EXPECT_EQ(s->position[0], 1);
        // The size stays zero until the first Update.
        EXPECT_EQ(s->size[0], 0);
        EXPECT_EQ(s->color, 0xC8102030u);
        if (c.world_quad) {
            // World quads are CPrimitive objects and screen sprites are not, so the cast tells
            // which class was made.
            auto* quad = dynamic_cast<CPrimitive*>(s);
            ASSERT_NE(quad, nullptr);
            EXPECT_EQ(quad->axis[1], 1);
            EXPECT_EQ(quad->orientation_mode, 0);
        } else {
            EXPECT_EQ(dynamic_cast<CPrimitive*>(s), nullptr);
        }

        const auto [half, alpha] = at_time(*s, 0.25);
        EXPECT_NEAR(half, c.half_at_quarter, 1e-3);
        EXPECT_EQ(alpha, 0xC8u);
        EXPECT_EQ(at_time(*s, 0.69).second, 0xC8u) << "unchanged until 70 %";
        // At 0.85 half of the fade from 0.7 to 1.0 has passed, so 200 drops to about 100; the
        // tolerance allows for rounding to a byte.
        EXPECT_NEAR(double(at_time(*s, 0.85).second), 0xC8 / 2.0, 1.0);
        EXPECT_LE(at_time(*s, 0.9999).second, 1u);
        EXPECT_FLOAT_EQ(at_time(*s, 0.9999).first, 10 * c.curve(0.9999));
    }
}

TEST_F(SpreadRingsTest, ARefusedSpriteIsDeletedAndNullReturned) {
    // The refused kinds lie at both ends: the top index effect_kind_count - 1, then -1, then 99.
    EXPECT_EQ(efEffect::SpawnSpreadSprite(u"glow", at, 1, 10, 0xFFFFFFFFu, effect_kind_count - 1), nullptr);
    EXPECT_EQ(efEffect::SpawnSpreadPlane(u"glow", at, 1, 10, 0xFFFFFFFFu, -1), nullptr);
    EXPECT_FALSE(efEffect::SpawnCirclePlane(at, 1, 1, 2, 0xFFFFFFFFu, 99, 1));
    // A refusal must not leave behind a manager created for the attempt.
    for (CVertexMgr* manager : SpriteManagers()) EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(effect_count(), 0u);
}

TEST_F(SpreadRingsTest, TheSquareRootPlaneStandsPerpendicularToAGivenAxis) {
    const float axis[3] = {1, 0, 0};
    auto* quad = dynamic_cast<CPrimitive*>(efEffect::SpawnSpreadPlaneSqrt(u"glow", at, 1, 4, 0xFFFFFFFFu, axis));
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->axis[0], 1);
    EXPECT_EQ(quad->axis[1], 0);
    // A given axis switches the orientation mode to 1; the horizontal planes above use 0.
    EXPECT_EQ(quad->orientation_mode, 1);
    EXPECT_EQ(quad->kind, 5);
}

TEST_F(SpreadRingsTest, TheCirclePlaneRunsLinearlyBetweenItsSizesWithTheGivenDepthTest) {
    for (const std::uint8_t depth : {std::uint8_t(0), std::uint8_t(1)}) {
        RunClearEffects();
        ASSERT_TRUE(efEffect::SpawnCirclePlane(at, 2.0, 1, 5, 0x80FFFFFFu, 6, depth));
        ASSERT_NE(SpriteManagers()[6], nullptr);
        // This maker returns only success or failure, so the sprite has to be fetched from its
        // kind's manager.
        auto* quad = dynamic_cast<CPrimitive*>(SpriteManagers()[6]->sprites.at(0));
        ASSERT_NE(quad, nullptr);
        EXPECT_EQ(picture_of(quad->texture), "circle_18");
        EXPECT_EQ(quad->depth_test, depth);
        EXPECT_EQ(quad->axis[1], 1);
        EXPECT_EQ(at_time(*quad, 0).first, 1);
        // Halfway through two seconds the size is 1 + (5 - 1) x 0.5 = 3.
        EXPECT_FLOAT_EQ(at_time(*quad, 1.0).first, 3);
        EXPECT_EQ(at_time(*quad, 1.0).second, 0x80u);
        // 1.7 of 2.0 is again 85 % of the duration, so 0x80 is halved to 0x40.
        EXPECT_NEAR(double(at_time(*quad, 1.7).second), 0x40, 1.0);
    }
}

TEST_F(SpreadRingsTest, ShockRingsSpreadInTheirPlaneWithTheirColoursFromInnerToOuterEdge) {
    using ring_maker_t = CEffectModel* (*)(const float*, std::uint32_t, float, std::uint32_t, float, double);
    struct case_t {
        const char* name;
        ring_maker_t spawn;
        std::uint8_t face_camera, depth_test;
    };
    for (const case_t& c : {case_t{"facing the camera", efEffect::SpawnShockRing, 1, 0},
                            case_t{"horizontal", efEffect::SpawnShockRing2, 0, 1}}) {
        SCOPED_TRACE(c.name);
        RunClearEffects();
        CEffectModel* ring = c.spawn(at, 0xFF0000FFu, 6, 0x80FF0000u, 0.3f, 1.0);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(effect_count(), 1u);
        EXPECT_EQ(ring->kind, 5);
        EXPECT_EQ(ring->face_camera, c.face_camera);
        EXPECT_EQ(ring->depth_test, c.depth_test);
        EXPECT_EQ(picture_of(ring->texture), "effect06");
        EXPECT_EQ(ring->model.columns, 32);
        EXPECT_FLOAT_EQ(ring->rect[2], 8);
        EXPECT_FLOAT_EQ(ring->rect[3], 0.3f);
        EXPECT_EQ(ring->position[2], 3);
        EXPECT_EQ(ring->scale[0], 0);

        ring->time = 0.25;
        ASSERT_TRUE(ring->Update(0));
        // Square-root growth: 6 x sqrt(0.25) = 3. The ring lies in its local x-z plane, so the y
        // scale stays zero.
        EXPECT_FLOAT_EQ(ring->scale[0], 3);
        EXPECT_FLOAT_EQ(ring->scale[1], 0);
        EXPECT_FLOAT_EQ(ring->scale[2], 3);
        ring->time = 0.85;
        ASSERT_TRUE(ring->Update(0));
        EXPECT_NEAR(double(ring->top_color >> 24), 0xFF / 2.0, 1.0);

        // Ring 0 (the inner edge, radius 0.5) in the inner colour, ring 1
        // (radius 1) in the outer one.
        CBasicVertexBuffer& vb = ring->model.buffers->vertices;
        void* data = nullptr;
        // The pointer is valid only after a successful lock, so a failure must end the test before
        // the vertices are read.
        ASSERT_EQ(vb.buffer->lock(0, vb.count * vb.stride, &data, gpu::lock::nosyslock), gpu::ok);
        const auto* v = static_cast<const model_vertex_t*>(data);
        EXPECT_EQ(v[0].diffuse & 0x00FFFFFFu, 0x0000FFu);
        EXPECT_NEAR(std::hypot(v[0].x, v[0].z), 0.5, 1e-5);
        // With 32 columns a ring has 33 vertices, so index 33 is the first of the outer ring. The
        // mask leaves alpha out of the comparison.
        EXPECT_EQ(v[33].diffuse & 0x00FFFFFFu, 0xFF0000u);
        EXPECT_NEAR(std::hypot(v[33].x, v[33].z), 1.0, 1e-5);
        (void)vb.buffer->unlock();
    }
}

TEST_F(SpreadRingsTest, ARingThatCannotBeBuiltLeavesNothingRegistered) {
    // The device is kept so it can be put back. The checks made while it is missing are EXPECT,
    // not ASSERT, so a failure cannot return before the restore.
    gpu::device_t* device = orvik::graphic::Device();
    orvik::graphic::SetDevice(nullptr);
    EXPECT_EQ(efEffect::SpawnShockRing(at, 0xFFFFFFFFu, 6, 0xFFFFFFFFu, 1, 1.0), nullptr);
    EXPECT_EQ(efEffect::SpawnShockRing2(at, 0xFFFFFFFFu, 6, 0xFFFFFFFFu, 1, 1.0), nullptr);
    orvik::graphic::SetDevice(device);
    EXPECT_EQ(effect_count(), 0u);
    // Shock rings are counted under kind 5, so a failed build must leave that counter at zero too.
    EXPECT_EQ(Effects().kind_counts[5], 0);
}

}  // namespace
