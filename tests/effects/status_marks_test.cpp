// Status clouds and skill marks: a skill mark's four rings whatever the
// steps, id 510's colour, size and height, the magic square held by
// showing it, the status cloud's smoke ring only above height 0, and the
// bubbles after 0.7 s.
#include <gtest/gtest.h>

#include <vector>

#include "effect_engine_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/status_marks.h"
#include "effects/catalogue/dispatcher.h"

namespace {

// Drives skill marks, magic squares and status clouds by hand and counts the pictures they leave
// behind. A test moves an effect's clock by writing time itself and then calls Update with the
// step, so the effect sees the span from time minus step up to time. Effects built with new are
// deleted by the test once Update returns false, while spawned ones are looked up in the shared
// effect list. RunClearEffects goes before a new case so that sprites and effects of the last one
// are not counted.
class StatusMarksTest : public effects_test::effect_pictures_test_t {
protected:
    void SetUp() override {
        effect_pictures_test_t::SetUp();
        write_pictures({"circle_18", "effect06", "effect09", "s_ring0", "smoke_00", "bubble_00"});
    }
    template <class T>
    static std::vector<T*> registered() {
        // The pointers are borrowed from the list, so they are fetched again after
        // RunClearEffects. An entry of another type, or a null one, casts to null and is skipped.
        std::vector<T*> found;
        for (CEffect* e : Effects().entries)
            if (auto* t = dynamic_cast<T*>(e)) found.push_back(t);
        return found;
    }
    static std::size_t pictures(const char* name) {
        std::size_t n = 0;
        for (CBillboard* s : made())
            if (picture_of(s) == name) ++n;
        return n;
    }
};

TEST_F(StatusMarksTest, ASkillMarkMakesAtMostFourRingsWhateverTheSteps) {
    const float at[3] = {0, 0, 0};
    // The steps stand for a fine run, one that crosses the end unevenly and one that passes the
    // whole 1.0 s life at once.
    for (double step : {0.01, 0.35, 10.0}) {
        RunClearEffects();
        auto* mark = new efEffect::CSkill(3, 12, at, 0xC8FFFFFFu, 1.0);
        bool alive = true;
        // The cap of 200 turns a mark that never ends into a failure instead of a hang; at 0.01 it
        // still allows 2 s.
        for (int i = 0; alive && i < 200; ++i) {
            mark->time += step;
            alive = mark->Update(step);
        }
        EXPECT_FALSE(alive) << step;
        EXPECT_EQ(mark->ring_count, 4) << step;
        EXPECT_EQ(pictures("circle_18"), 4u) << step;
        delete mark;
    }
}

TEST_F(StatusMarksTest, Id510TakesItsColourByVariantAndASizeOfAtLeastThree) {
    struct row_t {
        std::int32_t id, variant;
        float scale;
        std::uint32_t colour;
        float size;
        double speed;
    };
    const row_t rows[] = {{510, 3, 1, 0xA064FA14u, 3, 1.2},
                          {510, 9, 1, 0xC8FFFFFFu, 3, 1.2},
                          {510, 7, 5, 0xC86464C8u, 5, 1.2},
                          {511, 3, 1, 0x006464C8u, 3, 1.0}};
    for (const row_t& row : rows) {
        RunClearEffects();
        EffectRequest r;
        r.id = row.id;
        r.variant = row.variant;
        // The expected size is the larger of 3 and this scale: 1 gives size 3 and height 12, 5
        // gives size 5 and height 20.
        r.scale[0] = row.scale;
        (void)SpawnEffectById(r);
        const auto marks = registered<efEffect::CSkill>();
        ASSERT_EQ(marks.size(), 1u) << row.id;
        EXPECT_EQ(marks[0]->color, row.colour) << row.variant;
        EXPECT_EQ(marks[0]->size, row.size);
        EXPECT_EQ(marks[0]->height, 4 * row.size);
        EXPECT_EQ(marks[0]->speed, row.speed);
    }
}

TEST_F(StatusMarksTest, AShownMagicSquareOutlivesItsDurationUntilHidden) {
    const float at[3] = {0, 0, 0};
    auto* square = new efEffect::CMagicSquare(1, at, 0x506464C8u, 1, 1.0);
    square->SetVisible(1);
    // The clock is already past the 1.0 s duration, so only being shown keeps the square alive.
    square->time = 1.55;
    EXPECT_TRUE(square->Update(0.2));
    EXPECT_EQ(pictures("s_ring0"), 2u) << "1.35 to 1.55 crosses two 0.1 s marks";
    const float moved[3] = {5, 0, 0};
    square->SetPosition(moved);
    square->time = 1.65;
    EXPECT_TRUE(square->Update(0.1));
    EXPECT_FLOAT_EQ(made().back()->base.position[0], 5);
    EXPECT_FLOAT_EQ(made().front()->base.position[0], 0) << "rings already made stay";
    square->SetVisible(0);
    EXPECT_FALSE(square->Update(0.1));
    delete square;
    // Released from the start: it ends at its duration.
    auto* plain = new efEffect::CMagicSquare(1, at, 0x506464C8u, 1, 1.0);
    plain->time = 1.05;
    // The clock went from 0.95 to 1.05 and so passed the duration.
    EXPECT_FALSE(plain->Update(0.1));
    delete plain;
}

TEST_F(StatusMarksTest, TheCloudAddsASmokeRingOnlyAboveHeightZeroAndBubblesLater) {
    const float at[3] = {0, 0, 0};
    efEffect::SpawnBatStatus(at, 0xA032C832u, 0, 2, 0x7832C832u, 5);
    EXPECT_TRUE(registered<efEffect::CSmoke>().empty());
    ASSERT_EQ(registered<efEffect::CBatStatus>().size(), 1u);
    RunClearEffects();
    efEffect::SpawnBatStatus492(at, 3);
    const auto smoke = registered<efEffect::CSmoke>();
    ASSERT_EQ(smoke.size(), 1u);
    EXPECT_DOUBLE_EQ(smoke[0]->time, 0.2);
    EXPECT_FLOAT_EQ(smoke[0]->position[1], 1);
    // at(0) throws on an empty list, which fails the test instead of reading past the end.
    auto* cloud = registered<efEffect::CBatStatus>().at(0);
    // The update covers 0.79 to 0.81 s, a span short enough for a single bubble.
    cloud->time = 0.81;
    EXPECT_TRUE(cloud->Update(0.02));
    EXPECT_EQ(pictures("bubble_00"), 1u);
    cloud->time = 1.2;
    EXPECT_FALSE(cloud->Update(0.01));
}

}  // namespace
