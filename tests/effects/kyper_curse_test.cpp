// The hit cross, kyper swirl, whirlwind and curse rain: where the hits
// land, the swirl's cells and delays, the whirlwind's column, a drop's
// pieces and timing, the rain's drop count, and their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/effect_model.h"
#include "effects/skills/upper_storm.h"
#include "effects/status/kyper_curse.h"

namespace {

using effects_test::made_t;

class KyperCurseTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"kyper0", "hit1", "hit2", "ball_02", "effect01", "shine_00", "s_ring0"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static EffectRequest request(std::int32_t id, float scale) { return request_at(id, at, scale); }
    static std::vector<CBillboard*> with_texture(std::int32_t kind, const std::string& texture) {
        std::vector<CBillboard*> out;
        for (CBillboard* s : made(kind))
            if (picture_of(s) == texture) out.push_back(s);
        return out;
    }
};

// Scale 0 leaves the hits 5 and 10 units out: each wave's four circle
// rings stand at its offsets, 0.1 s later than the wave before.
TEST_F(KyperCurseTest, TheHitCrossPlacesItsTwelveHitsAtFixedOffsetsInThreeWaves) {
    efEffect::SpawnRecipe401(at, 0);
    std::set<std::pair<int, int>> points[3];
    for (const CBillboard* ring : with_texture(5, "circle_11")) {
        const int wave = int(std::lround(-ring->time / 0.1));
        ASSERT_GE(wave, 0);
        ASSERT_LE(wave, 2);
        EXPECT_FLOAT_EQ(ring->base.position[1], at[1]);
        points[wave].insert({int(std::lround(ring->base.position[0] - at[0])),
                             int(std::lround(ring->base.position[2] - at[2]))});
    }
    const std::set<std::pair<int, int>> expected[3] = {{{5, 0}, {-5, 0}, {0, 5}, {0, -5}},
                                                       {{5, -5}, {-5, 5}, {5, 5}, {-5, -5}},
                                                       {{10, 0}, {-10, 0}, {0, 10}, {0, -10}}};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(points[k], expected[k]) << "wave " << k;
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef044", "sb001", "sb022", "ef703"}));
}

// Thirty cells of kind 2, each one of the four cells of the band from
// v = 0.25 to 0.5, on the curved path, starting x to x + 0.6 s late.
TEST_F(KyperCurseTest, TheSwirlDrawsThirtyCellsFromTheBandOnCurvedPaths) {
    efEffect::SpawnRecipe404(at, 0.6f, 2, 3, 1.0, 0.3);
    const auto cells = with_texture(2, "kyper0");
    ASSERT_EQ(cells.size(), 30u);
    std::set<int> used;
    for (const CBillboard* cell : cells) {
        const float* rect = cell->base.rect;
        EXPECT_FLOAT_EQ(rect[1], 0.25f);
        EXPECT_FLOAT_EQ(rect[3], 0.5f);
        EXPECT_FLOAT_EQ(rect[2] - rect[0], 0.25f);
        const int column = int(std::lround(rect[0] / 0.25f));
        EXPECT_FLOAT_EQ(rect[0], 0.25f * float(column));
        used.insert(column);
        EXPECT_EQ(cell->depth_test, 1);
        EXPECT_GE(cell->duration, 0.8);
        EXPECT_LT(cell->duration, 1.2);
        EXPECT_LE(cell->time, -0.3);
        EXPECT_GE(cell->time, -0.9);
        EXPECT_EQ(cell->position_track.interpolator, TrackBezier3);
        // High up near the centre, the control point on the ground, the end
        // lower and further out along the same bearing.
        const float* s = cell->base.position;
        const float* m = cell->position_track.first;
        const float* e = cell->position_track.second;
        EXPECT_GE(s[1] - at[1], 1.4f * 3 - 1e-4f);
        EXPECT_FLOAT_EQ(m[1], at[1]);
        EXPECT_LT(e[1], s[1]);
        const float rs = std::hypot(s[0] - at[0], s[2] - at[2]), re = std::hypot(e[0] - at[0], e[2] - at[2]);
        EXPECT_GT(re, rs);
        EXPECT_NEAR((s[0] - at[0]) * (e[2] - at[2]) - (s[2] - at[2]) * (e[0] - at[0]), 0, 1e-3f);
    }
    EXPECT_LE(used.size(), 4u);
    EXPECT_GE(*used.begin(), 0);
    EXPECT_LE(*used.rbegin(), 3);
}

// Id 405: the swirls start 0, 0.3 and 0.6 s late, each 0.4 s higher and
// 0.1 wider, with thirty green streaks and the upper with its cues.
TEST_F(KyperCurseTest, TheThreeSwirlsOfId405StackUpwardEachLaterThanTheLast) {
    const float s = 2;
    EXPECT_EQ(SpawnEffectById(request(405, s)), nullptr);
    const auto cells = with_texture(2, "kyper0");
    ASSERT_EQ(cells.size(), 90u);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 30; ++j) {
            SCOPED_TRACE(i * 30 + j);
            const CBillboard& cell = *cells[std::size_t(i * 30 + j)];
            EXPECT_LE(cell.time, -0.3 * i);
            EXPECT_GE(cell.time, -0.3 * i - 0.6);
            const float w = s + 0.1f * float(i);
            const float rise = cell.base.position[1] - (at[1] + 0.4f * s * float(i));
            EXPECT_GE(rise, 1.4f * w - 1e-4f);
            EXPECT_LE(rise, 1.6f * w + 1e-4f);
            EXPECT_FLOAT_EQ(cell.position_track.first[1], at[1] + 0.4f * s * float(i));
        }
    const auto streaks = with_texture(5, "ball_03");
    ASSERT_GE(streaks.size(), 30u);
    std::size_t green = 0;
    for (const CBillboard* b : streaks) {
        if (b->base.color != 0x7864FA14u) continue;
        ++green;
        const auto* streak = static_cast<const CPrimitive*>(b);
        EXPECT_EQ(streak->face_camera, 1);
        EXPECT_EQ(streak->orientation_mode, 1);
        EXPECT_GT(streak->axis[1], 0.9f) << "shooting up";
        EXPECT_FLOAT_EQ(streak->base.position[1], at[1]);
    }
    EXPECT_EQ(green, 30u);
    ASSERT_EQ(registered<efEffect::CUpper>().size(), 1u);
    EXPECT_FLOAT_EQ(registered<efEffect::CUpper>()[0]->size, s);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef109", "ef802"}));
}

TEST_F(KyperCurseTest, Id404AddsASilentSmallerUpperAndItsTwoCues) {
    EXPECT_EQ(SpawnEffectById(request(404, 2)), nullptr);
    EXPECT_EQ(with_texture(2, "kyper0").size(), 30u);
    ASSERT_EQ(registered<efEffect::CUpper>().size(), 1u);
    EXPECT_FLOAT_EQ(registered<efEffect::CUpper>()[0]->size, 1.6f);
    EXPECT_EQ(registered<efEffect::CUpper>()[0]->colour, 0xC864FA14u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef109"}));
}

// The column's forty rings climb to 1.1 s + 3.3 in 0.95 s, a second set
// 0.3 s behind; the whirlwind and the cues follow after 0.2 s.
TEST_F(KyperCurseTest, TheWhirlwindsRingsClimbTheColumnInTwoWaves) {
    const float s = 2, column = 1.1f * s + 3.3f;
    efEffect::SpawnWind466(at, s);
    EXPECT_EQ(with_texture(2, "kyper0").size(), 90u);
    std::vector<const CBillboard*> rings;
    for (const CBillboard* b : with_texture(5, "wind_00"))
        if (b->base.color == 0x3CFFFFFFu) rings.push_back(b);
    ASSERT_EQ(rings.size(), 40u);
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const float v = float(i / 2) / 20;
        const int k = int(i % 2);
        EXPECT_NEAR(rings[i]->base.position[1], at[1] + v * column, 1e-4f) << i;
        EXPECT_NEAR(rings[i]->time, -(v + 0.3 * k), 1e-6) << i;
        EXPECT_EQ(rings[i]->rotation_track.interpolator, TrackVelocity1);
        const float rate = std::fabs(rings[i]->rotation_track.first[0]);
        EXPECT_GE(rate, 0.5f);
        EXPECT_LE(rate, 1.0f);
        EXPECT_FLOAT_EQ(rings[i]->size_track.first[0], 4 * rings[i]->base.size[0]);
    }
    const auto names = cue_names();
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"ef073", "ef810", "ef098", "ef703"}));
    for (const auto& c : cues) EXPECT_DOUBLE_EQ(c.delay, 0.2);
}

// A drop: the streak starts 30 units back along the slant and lands after
// 0.75 s; its six ripples, four droplets and four flashes start exactly
// then (kind 2 each).
TEST_F(KyperCurseTest, ADropFallsAlongItsSlantAndSplashesAsItLands) {
    const float q[3] = {4, 0, -2};
    const float e = 4.3982296f;
    efEffect::SpawnCurseDrop(q, 30, 10, e, 0.75, 0.1);
    const auto log = made_log();
    ASSERT_EQ(log.size(), 15u);
    const auto streaks = with_texture(2, "hit2");
    ASSERT_EQ(streaks.size(), 1u);
    const auto* streak = static_cast<const CPrimitive*>(streaks[0]);
    const float n[3] = {std::cos(e), std::sin(e), 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(streak->base.position[i], q[i] - 30 * n[i], 1e-4f);
        EXPECT_FLOAT_EQ(streak->position_track.first[i], q[i]);
        EXPECT_FLOAT_EQ(streak->axis[i], -n[i]);
    }
    EXPECT_GT(streak->base.position[1], q[1] + 28) << "from high above";
    EXPECT_DOUBLE_EQ(streak->duration, 0.75);
    EXPECT_DOUBLE_EQ(streak->time, -0.1);
    EXPECT_EQ(streak->depth_test, 0);
    EXPECT_EQ(streak->face_camera, 1);
    std::size_t ripples = 0, droplets = 0, flashes = 0;
    for (const made_t& m : log) {
        if (m.texture == "hit2") continue;
        SCOPED_TRACE(m.texture);
        EXPECT_EQ(m.kind, 2);
        EXPECT_NEAR(m.time, -0.85, 1e-12) << "starts at the landing";
        if (m.model) {
            ++flashes;
            EXPECT_DOUBLE_EQ(m.duration, 0.4);
        } else if (m.texture == "wind_00") {
            ++ripples;
            EXPECT_EQ(m.color, 0x32000000u);
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(m.position[i], q[i]);
        } else if (m.texture == "ball_03") {
            ++droplets;
            EXPECT_EQ(m.color & 0x00FFFFFFu, 0u);
            EXPECT_GE(m.color >> 24, 70u);
            EXPECT_LE(m.color >> 24, 130u);
            EXPECT_GE(m.duration, 0.4);
            EXPECT_LT(m.duration, 0.6);
        }
    }
    EXPECT_EQ(ripples, 6u);
    EXPECT_EQ(droplets, 4u);
    EXPECT_EQ(flashes, 4u);
}

// One drop per 1/350 s boundary passed, none on the first update; a long
// frame makes all it passed but stops the rain at the 700th.
TEST_F(KyperCurseTest, TheRainMakesADropPerBoundaryAndEndsAtItsLastDrop) {
    auto* rain = efEffect::SpawnCurseRain(at, 0.1f);
    EXPECT_TRUE(in_table(rain));
    EXPECT_TRUE(run_to(*rain, 0));
    EXPECT_EQ(rain->drops, 0);
    EXPECT_TRUE(run_to(*rain, 0.1));
    EXPECT_EQ(rain->drops, 35);
    EXPECT_EQ(with_texture(2, "hit2").size(), 35u);
    for (const CBillboard* s : with_texture(2, "hit2")) {
        const float* q = s->position_track.first;
        EXPECT_FLOAT_EQ(q[1], at[1]);
        EXPECT_LE(std::hypot(q[0] - at[0], q[2] - at[2]), 22 + 1e-4f);
    }
    EXPECT_FALSE(run_to(*rain, 5.0));
    EXPECT_EQ(rain->drops, 700);
    delete rain;
}

TEST_F(KyperCurseTest, TheRainsCuesAreTimedAndItsSplashesScattered) {
    delete efEffect::SpawnCurseRain(at, 1);
    ASSERT_EQ(cues.size(), 89u);
    EXPECT_EQ(cues[0].name, "ef940");
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cues[std::size_t(1 + i)].delay, double(i));
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(cues[std::size_t(4 + i)].delay, 0.75 + 0.5 * i);
    for (std::size_t i = 9; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i].name, i % 2 ? "ef703" : "ef704");
        EXPECT_GE(cues[i].delay, 0.75);
        EXPECT_LT(cues[i].delay, 2.75);
    }
}

// Every id of the unit: a real row, nothing handed back, and the table
// empty once cleared (under the sanitizers, nothing leaked).
TEST_F(KyperCurseTest, TheRowsSpawnAndClearLeavingNothing) {
    for (const std::int32_t id : {401, 404, 405, 422, 466}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(EffectRowFilled(id));
        EXPECT_EQ(SpawnEffectById(request(id, 2)), nullptr);
        EXPECT_FALSE(made_log().empty() && table_empty());
        RunClearEffects();
        EXPECT_TRUE(table_empty());
        EXPECT_TRUE(made_log().empty());
    }
    EXPECT_EQ(registered<efEffect::CCurseRain>().size(), 0u);
}

}  // namespace
