// Ice shards: a built ring broken into one flying triangle per face, their
// durations, flight and fade, the matrices applied to corners and texture
// coordinates, and malformed models refused without reading past a buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/ice_shards.h"
#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/sprites.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/device_fixture.h"
#include "olib/effect_services.h"
#include "platform/gpu.h"
#include "platform/math.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;

// Spawns shards from a small ring and reads the results straight off the resulting sprites. The
// fixture brings up the effect device and builds the ring, each test calls SpawnIceShards, and
// shards() then collects the CTriangle sprites held by the manager of this kind. The first two
// tests check values per shard, with and without matrices. The last one damages a fresh model per
// case and expects false, no sprites and buffers that can still be locked.
constexpr std::int32_t shard_kind = 5;

class IceShardsTest : public effects_test::effect_device_test_t {
protected:
    // The base SetUp has to run first, since the ring is built on what it prepares. Twelve
    // segments give 13 vertices per rim, 26 in all, and 12 * 2 = 24 faces or 72 indices, the
    // counts the tests rely on. The upper rim has radius 1 at y = 1, the lower radius 2 at y = 0.
    void SetUp() override {
        effect_device_test_t::SetUp();
        ring.color = 0xC0A0B0FFu;
        ASSERT_TRUE(ring.BuildRing(12, 1, 2));
    }
    // Undoes SetUp in reverse: effects go first, then the ring, then the base fixture.
    void TearDown() override {
        RunClearEffects();
        ring.Release();
        effect_device_test_t::TearDown();
    }
    // Returns the shards in the manager's sprite order, so made[0] is the first face. A kind that
    // has no manager yet gives an empty list, which lets the refusal test call this before
    // anything was spawned.
    static std::vector<CTriangle*> shards() {
        std::vector<CTriangle*> out;
        CVertexMgr* manager = SpriteManagers()[shard_kind];
        if (!manager) return out;
        for (CBillboard* s : manager->sprites)
            if (auto* t = dynamic_cast<CTriangle*>(s)) out.push_back(t);
        return out;
    }

    C3DModel ring;
};

TEST_F(IceShardsTest, ARingOfTwelveBreaksIntoTwentyFourShardsThatFlyOutAndFadeLate) {
    // With both matrices null the shards stay in the ring's own space, so its centre can be taken
    // as (0, 0.5, 0) below.
    ASSERT_TRUE(efEffect::SpawnIceShards(&ring, u"ice_missing", 13.0f, shard_kind, nullptr, nullptr, 1.0));
    const std::vector<CTriangle*> made = shards();
    ASSERT_EQ(made.size(), 24u);
    for (CTriangle* s : made) {
        EXPECT_GE(s->duration, 0.7);
        EXPECT_LT(s->duration, 1.3);
        // Corners about the face's centre, with the ring's colour.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(s->corners[0][axis] + s->corners[1][axis] + s->corners[2][axis], 0, 1e-5f);
        EXPECT_EQ(s->corner_colors[0], 0xC0A0B0FFu);
        // Out from the ring's centre (0, 0.5, 0), 0.7 to 1.3 times 13.
        const math::vector3_t flight{s->position_track.first[0], s->position_track.first[1],
                                     s->position_track.first[2]};
        const math::vector3_t from_centre{s->base.position[0], s->base.position[1] - 0.5f, s->base.position[2]};
        EXPECT_GE(math::length(flight), 0.7f * 13 - 1e-4f);
        EXPECT_LT(math::length(flight), 1.3f * 13 + 1e-4f);
        EXPECT_GT(math::dot(flight, from_centre), 0);
        EXPECT_EQ(s->position_track.curve.ease, EaseSqrt);
        // 3.1416 lies just outside pi, which leaves room for float rounding at both ends.
        EXPECT_GE(s->rotation_track.first[0], -3.1416f);
        EXPECT_LT(s->rotation_track.first[0], 3.1416f);

        // The alpha factor holds 1 until 70 % of the duration, then falls.
        for (const auto& [fraction, alpha] : {std::pair{0.0, 255u}, {0.69, 255u}, {0.85, 127u}}) {
            // Setting the time and updating by 0 samples the fade at an exact point. At 0.85 the
            // factor is (1 - 0.85) / 0.3 = 0.5, so alpha is about 127. The ring's own alpha, 0xC0,
            // stays in the corner colours and does not enter here.
            s->time = fraction * s->duration;
            ASSERT_TRUE(s->Update(0));
            EXPECT_NEAR(double(s->color >> 24), double(alpha), 1.0) << "at " << fraction;
        }
    }
    // A faster or slower ending scales every duration.
    RunClearEffects();
    // The first batch must be gone before the second spawn: its durations stay below 1.3 and would
    // fail the 1.4 lower bound.
    InstallEffectEngine();
    ASSERT_TRUE(efEffect::SpawnIceShards(&ring, u"ice_missing", 13.0f, shard_kind, nullptr, nullptr, 2.0));
    for (CTriangle* s : shards()) {
        EXPECT_GE(s->duration, 1.4);
        EXPECT_LT(s->duration, 2.6);
    }
}

TEST_F(IceShardsTest, TheWorldAndTextureMatricesPlaceTheCornersAndTheirTextureCoordinates) {
    const math::matrix_t world = math::translation(100, 0, 0);
    math::matrix_t texture = math::scaling(0.5f, 1, 1);
    // The offset sits in the translation row, so the transform needs w = 1 to pick it up: v = 1
    // becomes 1.25, while u = 1/12 is halved.
    texture.m[3][1] = 0.25f;  // v + 0.25, as a coordinate transform (u, v, 0, 1)
    ASSERT_TRUE(efEffect::SpawnIceShards(&ring, u"ice_missing", 13.0f, shard_kind, &world, &texture, 1.0));
    const std::vector<CTriangle*> made = shards();
    ASSERT_EQ(made.size(), 24u);
    // The first face is vertices 0 (0, 1, -1), 1 (cos -pi/3, 1, sin -pi/3)
    // and 13 (0, 0, -2), moved by 100 along x; texture coordinates (0, 0),
    // (1/12, 0) and (0, 1).
    CTriangle* first = made[0];
    // Sprite position is the mean of the face's corners: x is (0 + 0.5 + 0) / 3 plus the 100, y is
    // (1 + 1 + 0) / 3.
    EXPECT_NEAR(first->base.position[0], 100 + 0.5f / 3, 1e-4f);
    EXPECT_NEAR(first->base.position[1], 2.0f / 3, 1e-5f);
    EXPECT_NEAR(first->base.position[2], (-1 - std::sqrt(3.0f) / 2 - 2) / 3, 1e-5f);
    // Corners are stored relative to that mean, so adding the position gives back vertex 13's z of
    // -2.
    EXPECT_NEAR(first->corners[2][2], -2 - first->base.position[2], 1e-5f);
    EXPECT_FLOAT_EQ(first->uv_offsets[0][0], 0);
    EXPECT_FLOAT_EQ(first->uv_offsets[0][1], 0.25f);
    EXPECT_FLOAT_EQ(first->uv_offsets[1][0], 0.5f / 12);
    EXPECT_FLOAT_EQ(first->uv_offsets[2][1], 1.25f);
    // Still flying out from the moved centre.
    const math::vector3_t flight{first->position_track.first[0], first->position_track.first[1],
                                 first->position_track.first[2]};
    const math::vector3_t from_centre{first->base.position[0] - 100, first->base.position[1] - 0.5f,
                                      first->base.position[2]};
    EXPECT_GT(math::dot(flight, from_centre), 0);
}

TEST_F(IceShardsTest, MalformedModelsAreRefusedWithNothingMadeAndTheBuffersLeftUnlocked) {
    struct case_t {
        const char* what;
        std::uint32_t vertices, indices;
        // Zero can mean "leave alone" because no case needs to write index 0.
        std::uint16_t bad_index;  // written over the first index when not 0
    };
    const case_t cases[] = {
        {"no vertices", 0, 72, 0},
        {"an index count that is not whole faces", 26, 71, 0},
        {"no indices", 26, 0, 0},
        {"a vertex count the buffer does not hold", 1000, 72, 0},
        {"an index past the vertices", 26, 72, 26},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        C3DModel model;
        // Built anew for each case so that damage does not carry over. It holds 26 vertices, so
        // index 26 is the first one out of range.
        ASSERT_TRUE(model.BuildRing(12, 1, 1));
        if (c.bad_index) {
            void* data = nullptr;
            ASSERT_EQ(model.buffers->indices.buffer->lock(0, 0, &data, 0), gpu::ok);
            static_cast<std::uint16_t*>(data)[0] = c.bad_index;
            (void)model.buffers->indices.buffer->unlock();
        }
        // Only the recorded counts change; the buffers keep their real size, which is how 1000
        // vertices becomes a claim the buffer cannot meet.
        model.buffers->vertices.count = c.vertices;
        model.buffers->indices.count = c.indices;
        EXPECT_FALSE(efEffect::SpawnIceShards(&model, u"ice", 13.0f, shard_kind, nullptr, nullptr, 1.0));
        EXPECT_TRUE(shards().empty());
        void* data = nullptr;
        EXPECT_EQ(model.buffers->vertices.buffer->lock(0, 0, &data, 0), gpu::ok) << "left unlocked";
        (void)model.buffers->vertices.buffer->unlock();
        EXPECT_EQ(model.buffers->indices.buffer->lock(0, 0, &data, 0), gpu::ok) << "left unlocked";
        (void)model.buffers->indices.buffer->unlock();
    }
    C3DModel unbuilt;
    EXPECT_FALSE(efEffect::SpawnIceShards(&unbuilt, u"ice", 13.0f, shard_kind, nullptr, nullptr, 1.0));
    EXPECT_FALSE(efEffect::SpawnIceShards(nullptr, u"ice", 13.0f, shard_kind, nullptr, nullptr, 1.0));

    // A kind without a sprite manager refuses every shard: none is kept.
    EXPECT_TRUE(efEffect::SpawnIceShards(&ring, u"ice", 13.0f, effect_kind_logic, nullptr, nullptr, 1.0));
    // Still null at the end, so none of the calls in this test created a manager for the shard
    // kind.
    EXPECT_EQ(SpriteManagers()[shard_kind], nullptr);
}

}  // namespace
