// The field marks: the circle trap's steady first frame, the barrier of id
// 694, what the visibility stops (and that the encounter mark ignores it),
// the trap's colour and the twinkle's flicker levels, the ids that hand the
// marks back and the smoke puff of id 3.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/skills/field_marks.h"

namespace {

using effects_test::made_t;

class FieldMarksTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"circle_02", "s_ring0", "ball_02", "mag_deff"});
    }
    static constexpr float foot[3] = {2, 0, -1};
    static EffectRequest request(std::int32_t id, float scale = 2) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = foot[i];
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        return r;
    }
    static std::size_t sprite_count() {
        std::size_t n = 0;
        for (CVertexMgr* manager : SpriteManagers())
            if (manager)
                for (const CBillboard* s : manager->sprites) n += s != nullptr;
        return n;
    }
    // Drives an unregistered mark as its owner does.
    static void drive(CEffect& mark, double dt) {
        mark.time += dt;
        EXPECT_TRUE(mark.Update(dt));
    }
};

// Built at 1 s after one emission of a second, the trap shows what runs at
// steady state once the managers drop what has ended: 2 shadows, 4 rings,
// a circle and 10 sparks; the shadow keeps its own colour.
TEST_F(FieldMarksTest, ANewCircleTrapShowsItsSteadyStateAtOnce) {
    std::unique_ptr<CEffect> trap(SpawnEffectById(request(693)));
    ASSERT_NE(dynamic_cast<efEffect::CCircleTrap*>(trap.get()), nullptr);
    EXPECT_FALSE(trap->flags & effect_registered) << "its owner registers it";
    step(0);
    const auto log = made_log();
    EXPECT_EQ(count_sprites(log, "circle_02"), 2u);
    EXPECT_EQ(count_sprites(log, "s_ring0"), 4u);
    EXPECT_EQ(count_sprites(log, "circle_04"), 1u);
    EXPECT_EQ(count_sprites(log, "ball_02"), 10u);
    for (const made_t& m : log) {
        if (m.texture == "circle_02") EXPECT_EQ(m.color, 0x78000000u);
        if (m.texture == "s_ring0") EXPECT_EQ(m.color, 0x3CFFFFFFu) << "0.6 of alpha 100";
        if (m.texture == "circle_04") EXPECT_EQ(m.color, 0x46FFFFFFu) << "0.7 of alpha 100";
        EXPECT_LT(m.time, m.duration);
    }
}

// Of the 60 pictures id 694 lays 0.3 s apart, the six youngest still run.
TEST_F(FieldMarksTest, TheBarrierOfId694ShowsSixPictures) {
    std::unique_ptr<CEffect> barrier(SpawnEffectById(request(694)));
    ASSERT_NE(dynamic_cast<efEffect::CMagicBarrier*>(barrier.get()), nullptr);
    step(0);
    const auto log = made_log();
    ASSERT_EQ(count_sprites(log, "mag_deff"), 6u);
    for (const made_t& m : log) {
        EXPECT_EQ(m.color, 0xC8C85032u);
        EXPECT_FLOAT_EQ(m.position[1], foot[1] + 2) << "a scale above the foot";
        EXPECT_FLOAT_EQ(m.size_target[0], 1.7f * 2);
    }
}

// Visibility 0 stops the trap, the twinkle and the barrier at once; the
// encounter mark keeps emitting; visible, each emits again.
TEST_F(FieldMarksTest, VisibilityZeroStopsEveryMarkButTheEncounterMark) {
    struct case_t {
        std::int32_t id;
        bool keeps_emitting;
    };
    for (const case_t c : {case_t{692, false}, case_t{693, false}, case_t{694, false}, case_t{695, true}}) {
        std::unique_ptr<CEffect> mark(SpawnEffectById(request(c.id)));
        ASSERT_NE(mark, nullptr) << c.id;
        mark->SetVisible(0);
        std::size_t before = sprite_count();
        drive(*mark, 0.5);
        EXPECT_EQ(sprite_count() > before, c.keeps_emitting) << c.id;
        mark->SetVisible(255);
        before = sprite_count();
        drive(*mark, 0.5);
        EXPECT_GT(sprite_count(), before) << c.id;
        if (c.id == 695) EXPECT_EQ(sprite_count() - before, 420u) << "(10 + 5 + 3 + 3) rings of 10 ball pairs";
        mark.reset();
        RunClearEffects();
    }
}

// A colour of alpha 0 hides the trap's rings, circles and sparks but not
// its shadow; a twinkle at full alpha flickers up to 180/255 .. 254/255.
TEST_F(FieldMarksTest, TheTrapsColourAndTheTwinklesFlickerLevels) {
    {
        auto trap = std::make_unique<efEffect::CCircleTrap>(foot, 2);
        RunClearEffects();
        trap->SetColor(0x00FFFFFFu);
        drive(*trap, 0.7);
        const auto log = made_log();
        ASSERT_EQ(count_sprites(log, "circle_02"), 3u);
        for (const made_t& m : log)
            EXPECT_EQ(m.color >> 24, m.texture == "circle_02" ? 0x78u : 0u) << m.texture;
    }
    RunClearEffects();
    std::unique_ptr<efEffect::CTwinkle> twinkle(efEffect::SpawnTwinkle(foot, 2));
    drive(*twinkle, 20 * 0.2 + 0.01);
    std::size_t sparkles = 0;
    for (CVertexMgr* manager : SpriteManagers())
        if (manager)
            for (const CBillboard* s : manager->sprites) {
                if (!s) continue;
                ++sparkles;
                EXPECT_EQ(s->base.color, 0x00505050u);
                EXPECT_GE(s->alpha_track.first[0], 180.0f / 255 - 1e-6f);
                EXPECT_LE(s->alpha_track.first[0], 254.0f / 255 + 1e-6f);
            }
    EXPECT_EQ(sparkles, 20u);
}

// Through the deferred spawn, which holds nothing, the handed-back marks are
// deleted at once and leave the table empty; id 3 is a smoke puff already
// 0.4 s into its emission a quarter of the scale up.
TEST_F(FieldMarksTest, DeferredMarksLeaveNothingAndId3PuffsAboveTheFoot) {
    for (std::int32_t id : {692, 693, 694, 695}) {
        DeferredEffectSpawn{request(id), 0}();
        for (const CEffect* e : Effects().entries)
            EXPECT_TRUE(!e || dynamic_cast<const CVertexMgr*>(e)) << id << " left an effect";
        RunClearEffects();
    }
    EXPECT_EQ(SpawnEffectById(request(3)), nullptr);
    EXPECT_STREQ(EffectRowName(3), "SpawnSmokeBurst3");
    std::size_t smokes = 0;
    for (CEffect* e : Effects().entries)
        if (auto* smoke = dynamic_cast<efEffect::CSmoke*>(e)) {
            ++smokes;
            EXPECT_DOUBLE_EQ(smoke->time, 0.4);
            EXPECT_FLOAT_EQ(smoke->position[1], foot[1] + 0.5f);
            EXPECT_DOUBLE_EQ(smoke->interval, 0.015);
        }
    EXPECT_EQ(smokes, 1u);
}

}  // namespace
