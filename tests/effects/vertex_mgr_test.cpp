// The sprite managers on a real device: batches of one texture, depth test
// and vertex format drawn with one indexed call each (at most 256 quads),
// start delays, the first update at draw time, the end of a manager with
// its last sprite, ClearEffects, and sprites their owners keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effect_engine_fixture.h"
#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"
#include "effects/engine/vertex_mgr.h"
#include "graphics/d3d_texture.h"
#include "olib/device_fixture.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace {

namespace gpu = platform::gpu;

// Kind 6: a layer drawn without states of its own.
constexpr std::int32_t plain_kind = 6;
// Opaque white, the colour of all four vertices of a probe quad and so the pixel read back where
// one was drawn; the target is cleared to opaque black.
constexpr std::uint32_t white = 0xFFFFFFFFu;

// What the probes saw.
struct probe_log_t {
    std::vector<double> steps;  // every Update's dt, all probes
    int builds = 0;
    // Counted by the probe's destructor, so a test can tell a sprite that was deleted from one
    // that was merely let go. The log has to outlive the probes, which hold a reference to it.
    int deleted = 0;
    // The device as the first build found it.
    bool states_read = false;
    std::uint32_t zenable = 0, lighting = 0, address_u = 0, address_v = 0;
    // Read from two places, the device itself and the device owner's cached copy, because one
    // could be changed without the other.
    platform::math::matrix_t device_world, stored_world;
};

// A sprite that notes its updates and writes a 3 x 3 pixel screen quad at
// (x, y).
class probe_sprite_t : public CBillboard {
public:
    probe_sprite_t(probe_log_t& log, float x, float y, std::int32_t kind = plain_kind)
        : CBillboard(SpriteInit{}, 10.0, kind), log_(log), x_(x), y_(y) {
        depth_test = 0;
    }
    ~probe_sprite_t() override { ++log_.deleted; }

    // Does not call the base class: the sprite ends when a test clears alive, whatever its clock
    // says. The clock is noted beside dt because a start delay moves the clock without an update.
    bool Update(double dt) override {
        log_.steps.push_back(dt);
        times.push_back(time);
        return alive;
    }
    // Called in the middle of a draw, so the states noted here are the ones the manager draws
    // with. Only the first build reads them; later builds just count.
    std::uint32_t BuildVertices(void* out) override {
        if (!log_.states_read) note_states();
        ++log_.builds;
        auto* v = static_cast<screen_vertex_t*>(out);
        // Probes set 4 pixels apart leave a one-pixel gap. At x = 4 the quad spans 4 to 7, and the
        // tests sample x + 1 = 5, well inside its edges.
        const float l = x_, r = x_ + 3, t = y_, b = y_ + 3;
        v[0] = {l, t, 0.5f, 1, white, 0, 0, 0};
        v[1] = {r, t, 0.5f, 1, white, 0, 1, 0};
        v[2] = {l, b, 0.5f, 1, white, 0, 0, 1};
        v[3] = {r, b, 0.5f, 1, white, 0, 1, 1};
        return 4;
    }

    bool alive = true;
    std::vector<double> times;  // the clock each Update saw

private:
    void note_states() {
        gpu::device_t* d = orvik::graphic::Device();
        log_.states_read = true;
        d->get_render_state(gpu::rs::zenable, log_.zenable);
        d->get_render_state(gpu::rs::lighting, log_.lighting);
        d->get_sampler_state(0, gpu::samp::addressu, log_.address_u);
        d->get_sampler_state(0, gpu::samp::addressv, log_.address_v);
        d->get_transform(orvik::graphic::transform_world, log_.device_world);
        log_.stored_world = orvik::graphic::DeviceCache().world;
    }

    probe_log_t& log_;
    float x_, y_;
};

// The same in world-space vertices (another vertex format).
class world_probe_t final : public probe_sprite_t {
public:
    using probe_sprite_t::probe_sprite_t;
    // The format, the stride and the vertices written by BuildVertices must agree: all three are
    // overridden together here for world_vertex_t.
    std::uint32_t GetFVF() const override { return sprite_world_fvf; }
    std::uint32_t GetStride() const override { return sizeof(world_vertex_t); }
    std::uint32_t BuildVertices(void* out) override {
        // All-zero vertices collapse the quad to a point, which is enough for a test that counts
        // draws and reads no pixels. These builds are not added to the log.
        std::memset(out, 0, 4 * sizeof(world_vertex_t));
        return 4;
    }
};

using effects_test::reset_pass_state;

// Owns the log and the textures. Sprites passed to the managers are theirs to delete, unless a
// test sets kept_by_owner and keeps the sprite itself.
class VertexMgrTest : public effects_test::effect_device_test_t {
protected:
    void TearDown() override {
        // Comes first: it deletes the remaining sprites while the log they write to and the
        // textures they were given still exist. The textures then go before the base class tears
        // down.
        RunClearEffects();
        for (graphics::D3DTexture* t : textures_) t->Release();
        effect_device_test_t::TearDown();
    }

    // Draws the layer on a cleared black target; the draws it made.
    std::uint64_t draw(std::int32_t layer = plain_kind) {
        // The counter keeps running across draws, so the result is the difference over this one.
        const std::uint64_t before = SpriteDrawCount();
        EXPECT_EQ(device->begin_scene(), gpu::ok);
        EXPECT_EQ(device->clear(0, nullptr, gpu::clear::target | gpu::clear::zbuffer, 0xFF000000u, 1.0f, 0), gpu::ok);
        RunEffectLayerDraw(layer, -1);
        EXPECT_EQ(device->end_scene(), gpu::ok);
        return SpriteDrawCount() - before;
    }
    // The returned pointer is for setting up and inspecting the probe; it dangles once the manager
    // deletes the sprite.
    probe_sprite_t* add(float x = 0, float y = 0, std::int32_t kind = plain_kind) {
        auto* sprite = new probe_sprite_t(log, x, y, kind);
        EXPECT_EQ(CVertexMgr::AddSprite(sprite), sprite);
        return sprite;
    }
    // The fixture keeps the reference it gets from new and releases it in TearDown, so tests need
    // not.
    graphics::D3DTexture* texture() {
        textures_.push_back(new graphics::D3DTexture());
        return textures_.back();
    }
    // Null while the kind has no sprites. Look it up again after an update or a clear, since the
    // manager may have been deleted.
    static CVertexMgr* manager(std::int32_t kind = plain_kind) { return SpriteManagers()[std::size_t(kind)]; }

    probe_log_t log;

private:
    std::vector<graphics::D3DTexture*> textures_;
};

TEST_F(VertexMgrTest, TwoHundredFiftySevenQuadsOfOneTextureMakeTwoDraws) {
    // Each state starts out different from what the sprites are drawn with, so both the change and
    // the restoring show. Values that already matched would let the test pass with neither.
    device->set_render_state(gpu::rs::zenable, 1);
    device->set_render_state(gpu::rs::lighting, 1);
    device->set_sampler_state(0, gpu::samp::addressu, gpu::taddress::clamp);
    device->set_sampler_state(0, gpu::samp::addressv, gpu::taddress::mirror);
    (void)orvik::graphic::SetWorldTransform(platform::math::translation(1, 2, 3));

    constexpr int quads = 257;
    // A grid of 32 columns: quad 256 lands in column 0 of row 8, at (0, 32). Row 9 would start at
    // y = 36, so pixel (1, 37) must stay black.
    for (int i = 0; i < quads; ++i) add(float(i % 32) * 4, float(i / 32) * 4);
    RunEffectUpdates(0.1);
    EXPECT_EQ(draw(), 2u);
    EXPECT_EQ(log.builds, quads);
    for (int i = 0; i < quads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixel(std::uint32_t(i % 32) * 4 + 1, std::uint32_t(i / 32) * 4 + 1), white) << "every quad drawn";
    }
    EXPECT_EQ(pixel(1, 37), 0xFF000000u) << "past the last quad";

    // Drawn with wrapping, no depth test, no lighting and the identity world.
    EXPECT_EQ(log.address_u, gpu::taddress::wrap);
    EXPECT_EQ(log.address_v, gpu::taddress::wrap);
    EXPECT_EQ(log.zenable, 0u);
    EXPECT_EQ(log.lighting, 0u);
    EXPECT_EQ(log.device_world, platform::math::matrix_t::identity());
    EXPECT_EQ(log.stored_world, platform::math::matrix_t::identity()) << "the device owner's copy too";
    // ... and everything put back afterwards.
    EXPECT_EQ(render_state(gpu::rs::zenable), 1u);
    EXPECT_EQ(render_state(gpu::rs::lighting), 1u);
    EXPECT_EQ(sampler_state(gpu::samp::addressu), gpu::taddress::clamp);
    EXPECT_EQ(sampler_state(gpu::samp::addressv), gpu::taddress::mirror);
    EXPECT_EQ(transform(orvik::graphic::transform_world), platform::math::translation(1, 2, 3));

    // 256 exactly fit one draw.
    RunClearEffects();
    for (int i = 0; i < 256; ++i) add();
    RunEffectUpdates(0.1);
    EXPECT_EQ(draw(), 1u);
}

TEST_F(VertexMgrTest, ABatchEndsWhereTextureDepthTestOrFormatChanges) {
    graphics::D3DTexture* a = texture();
    graphics::D3DTexture* b = texture();
    struct sprite_t {
        graphics::D3DTexture* texture;
        std::uint8_t depth_test;
        bool world;
    };
    struct case_t {
        std::vector<sprite_t> sprites;
        std::uint64_t draws;
    };
    // The expected draws are one more than the number of neighbours that differ. a a b b differs
    // once and makes 2; a, null, a style changes count too, as no texture is a texture of its own
    // for batching.
    const case_t cases[] = {
        {{{a, 0, false}, {b, 0, false}, {a, 0, false}, {b, 0, false}, {a, 0, false}}, 5},  // array order, not sorted
        {{{a, 0, false}, {a, 0, false}, {b, 0, false}, {b, 0, false}}, 2},
        {{{nullptr, 0, false}, {a, 0, false}, {nullptr, 0, false}}, 3},
        {{{a, 0, false}, {a, 1, false}, {a, 1, false}, {a, 0, false}}, 3},
        {{{a, 0, false}, {a, 0, true}, {a, 0, true}, {a, 0, false}}, 3},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        // Empties the layer, so the sprites of the previous case do not add to the count.
        RunClearEffects();
        for (const sprite_t& s : cases[n].sprites) {
            probe_sprite_t* sprite = s.world ? new world_probe_t(log, 0, 0) : new probe_sprite_t(log, 0, 0);
            sprite->SetTexture(s.texture);
            sprite->depth_test = s.depth_test;
            ASSERT_EQ(CVertexMgr::AddSprite(sprite), sprite);
        }
        RunEffectUpdates(0.1);
        EXPECT_EQ(draw(), cases[n].draws);
    }
}

TEST_F(VertexMgrTest, AStartDelayRunsDownEvenWhileTheSpritesGroupIsFrozen) {
    probe_sprite_t* late = add();
    late->time = -0.5;
    EffectUpdateMask = effect_group_real_time;  // group 1 frozen, as under a modal screen
    RunEffectUpdates(0.2);                      // the manager's first update: dt 0
    for (int frame = 0; frame < 2; ++frame) {
        RunEffectUpdates(0.2);
        EXPECT_EQ(draw(), 0u) << "not drawn while waiting";
    }
    EXPECT_TRUE(log.steps.empty()) << "not updated while waiting";
    // -0.5 + 2 x 0.2 = -0.1: the two frames count, the manager's first update does not.
    EXPECT_NEAR(late->time, -0.1, 1e-9);

    // Takes the clock from -0.1 past 0 to 0.1, which ends the wait.
    RunEffectUpdates(0.2);
    ASSERT_EQ(log.steps, (std::vector<double>{0.0})) << "the first update gets dt 0";
    EXPECT_NEAR(late->times[0], 0.1, 1e-9) << "the clock keeps the delay's overshoot";
    EXPECT_EQ(draw(), 1u);
    RunEffectUpdates(0.2);
    EXPECT_EQ(log.steps.back(), 0.0) << "frozen: no time passes";

    // All bits set, so the sprite's group runs again.
    EffectUpdateMask = -1;
    RunEffectUpdates(0.2);
    EXPECT_NEAR(log.steps.back(), 0.2, 1e-12);
    late->speed = 0.5;
    RunEffectUpdates(0.2);
    EXPECT_NEAR(log.steps.back(), 0.1, 1e-12) << "scaled by the sprite's speed";
}

TEST_F(VertexMgrTest, ASpriteWhoseFirstUpdateFailsAtDrawIsRemovedUnseen) {
    add(0, 0);
    RunEffectUpdates(0.1);
    // Added after the update pass: its first update comes with the draw.
    probe_sprite_t* failing = add(8, 0);
    failing->alive = false;
    probe_sprite_t* kept = add(16, 0);
    kept->alive = false;
    kept->flags |= CBillboard::kept_by_owner;
    // The manager will not delete a kept sprite, so the test must. By the end of the test the
    // manager has to have let go of it, or TearDown would reach a deleted sprite.
    const std::unique_ptr<probe_sprite_t> owned(kept);

    EXPECT_EQ(draw(), 1u);
    EXPECT_EQ(log.builds, 1) << "only the updated sprite is built";
    // One zero from the update pass for the first sprite, then one each for the two that are first
    // updated by the draw.
    EXPECT_EQ(log.steps, (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(log.deleted, 1) << "the failing sprite is deleted, the kept one is not";
    EXPECT_EQ(pixel(9, 1), 0xFF000000u);
    EXPECT_EQ(kept->flags & CBillboard::in_manager, 0u);
    EXPECT_NE(kept->flags & CBillboard::updated, 0u);
    // The first sprite holds slot 0; the two that failed free 1 and then 2, and reuse takes from
    // the back of this list.
    EXPECT_EQ(manager()->free_slots, (std::vector<std::int32_t>{1, 2}));

    // Freed slots are reused, the last freed first.
    probe_sprite_t* next = add();
    EXPECT_EQ(next->slot, 2);
}

TEST_F(VertexMgrTest, TheManagerEndsWithItsLastSprite) {
    probe_sprite_t* sprite = add();
    CVertexMgr* first = manager();
    ASSERT_NE(first, nullptr);
    // Copied now because first is deleted along with the last sprite, before the table entry is
    // checked.
    const std::int32_t index = first->index;
    EXPECT_EQ(Effects().entries[std::size_t(index)], first);
    EXPECT_EQ(first->kind, plain_kind);
    EXPECT_EQ(first->update_mask, -1);
    EXPECT_EQ(first->draw_mask, -1);
    EXPECT_EQ(Effects().kind_counts[plain_kind], 1);

    RunEffectUpdates(0.1);
    sprite->alive = false;
    RunEffectUpdates(0.1);
    EXPECT_EQ(log.deleted, 1);
    EXPECT_EQ(manager(), nullptr);
    EXPECT_EQ(Effects().entries[std::size_t(index)], nullptr);
    EXPECT_EQ(Effects().kind_counts[plain_kind], 0);

    add();
    EXPECT_NE(manager(), nullptr) << "the next sprite of the kind makes a new manager";
}

TEST_F(VertexMgrTest, ManagersArePlacedByKindAndKindSixteenHasNone) {
    // A freed table slot: kinds other than 1 and 2 take it, those two append.
    struct filler_t final : CEffect {
        filler_t() : CEffect(0, 1, 1, 0, register_reuse_slot) {}
        bool Update(double) override { return true; }
    };
    // Stays in slot 0 while the next one leaves a hole at 1. The table keeps its length of 2, so
    // appending gives index 2 and reusing gives 1.
    new filler_t;
    delete new filler_t;  // frees slot 1
    // Set while the manager is made, to show that its update mask stays -1 regardless. It is a
    // global, so it is put back to 0 below for the tests that follow.
    EffectSpawnGroup2 = 1;
    add(0, 0, 2);
    EXPECT_EQ(manager(2)->index, 2) << "kind 2 appends";
    EXPECT_EQ(manager(2)->update_mask, -1) << "in every group";
    add(0, 0, 5);
    EXPECT_EQ(manager(5)->index, 1) << "kind 5 reuses the freed slot";
    EffectSpawnGroup2 = 0;

    // On the stack, which works only because AddSprite refuses this kind: a manager that took it
    // would later delete it.
    probe_sprite_t logic(log, 0, 0, effect_kind_logic);
    EXPECT_EQ(CVertexMgr::AddSprite(&logic), nullptr);
    EXPECT_EQ(logic.flags & CBillboard::in_manager, 0u) << "the caller keeps it";
    EXPECT_EQ(CVertexMgr::AddSprite(nullptr), nullptr);
}

TEST_F(VertexMgrTest, ClearEffectsDeletesTheManagersAndAllButKeptSprites) {
    add(0, 0, 5);
    add(0, 0, 0);
    probe_sprite_t* kept = add(0, 0, 0);
    kept->flags |= CBillboard::kept_by_owner;
    const std::unique_ptr<probe_sprite_t> owned(kept);
    RunEffectUpdates(0.1);

    RunClearEffects();
    // The sprite of kind 5 and the ordinary one of kind 0; the kept one shared a manager with the
    // latter and still survives.
    EXPECT_EQ(log.deleted, 2);
    EXPECT_EQ(manager(0), nullptr);
    EXPECT_EQ(manager(5), nullptr);
    EXPECT_EQ(kept->flags & CBillboard::in_manager, 0u) << "no longer held by a manager";
    EXPECT_TRUE(Effects().entries.empty());

    // A kept sprite that ends is removed and left to its owner.
    kept->flags = CBillboard::kept_by_owner;
    kept->alive = false;
    ASSERT_EQ(CVertexMgr::AddSprite(kept), kept);
    RunEffectUpdates(0.1);
    EXPECT_EQ(log.deleted, 2);
    EXPECT_EQ(kept->flags & CBillboard::in_manager, 0u);
}

}  // namespace
