// The reppa burst, the wind gust, the circle hit, the gatherings, the knife
// circles and the ground discs, through their makers and the dispatcher's
// rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/skill_entries.h"
#include "effects/skills/drain.h"
#include "effects/skills/pillar_sparks.h"
#include "effects/skills/rotate_hits.h"
#include "effects/status/explosion.h"
#include "effects/status/reppa.h"

namespace {

using effects_test::made_t;

class ReppaTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "hit1", "hit2", "shine_00", "spark_ball", "thunder_00", "effect01", "effect06"});
    }
    static constexpr float user[3] = {0, 0, 0};
    static constexpr float foe[3] = {10, 0, 0};

    static EffectRequest request(std::int32_t id, float scale, float flight = 0) {
        EffectRequest r = request_at(id, user, scale);
        for (int i = 0; i < 3; ++i) r.target[i] = foe[i];
        r.param_a = flight;
        return r;
    }
    static std::vector<CPrimitive*> gusts() {
        std::vector<CPrimitive*> out;
        for (CBillboard* s : made())
            if (picture_of(s) == "wind_00")
                if (auto* p = dynamic_cast<CPrimitive*>(s)) out.push_back(p);
        return out;
    }
    // What a sprite log shows of each piece, to compare two spawns.
    using piece_t = std::tuple<std::string, float, float, float, float, double>;
    static std::vector<piece_t> pieces() {
        std::vector<piece_t> out;
        for (const made_t& m : made_log())
            out.emplace_back(m.texture, m.size[0], m.size[1], m.size_target[0], m.size_target[1], m.time);
        return out;
    }
    std::vector<piece_t> spawn(const EffectRequest& r) {
        RunClearEffects();
        cues.clear();
        seed();
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        return pieces();
    }
    static std::vector<CBillboard*> streaks_456() {
        std::vector<CBillboard*> out;
        for (CBillboard* s : made())
            if (picture_of(s) == "ball_03" && s->base.rotation == -0.1f) out.push_back(s);
        return out;
    }
};

// Id 64: the burst waits at T for the first gust, which flies D seconds;
// the other two gusts and their cues follow 0.1 and 0.2 s later.
TEST_F(ReppaTest, TheReppaBurstComesWhenTheFirstGustArrives) {
    (void)SpawnEffectById(request(64, 2, 0.5f));
    const auto reppas = registered<efEffect::CReppa>();
    ASSERT_EQ(reppas.size(), 1u);
    EXPECT_DOUBLE_EQ(reppas[0]->time, -0.5);
    EXPECT_EQ(reppas[0]->position[0], 10);
    const auto flying = gusts();
    ASSERT_EQ(flying.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(flying[std::size_t(i)]->time, -0.1 * i);
        EXPECT_DOUBLE_EQ(flying[std::size_t(i)]->duration, 0.5);
        EXPECT_EQ(flying[std::size_t(i)]->base.size[0], 1.6f);
        EXPECT_EQ(flying[std::size_t(i)]->base.color, 0xC86464C8u);
        EXPECT_EQ(cues[std::size_t(i)].name, "ef907");
        EXPECT_DOUBLE_EQ(cues[std::size_t(i)].delay, 0.1 * i);
    }
    step(0);
    step(0.4);
    EXPECT_EQ(count_sprites(made_log(), "circle_11"), 0u);
    step(0.2);
    EXPECT_TRUE(registered<efEffect::CReppa>().empty());
    const auto burst = made_log();
    EXPECT_EQ(count_sprites(burst, "circle_11"), 3u);
    EXPECT_EQ(count_sprites(burst, "circle_04"), 2u);
    EXPECT_EQ(count_sprites(burst, "circle_30"), 3u);
    EXPECT_EQ(count_sprites(burst, "ball_02"), 32u);
    EXPECT_EQ(count_sprites(burst, "hit2"), 24u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef907", "ef907", "ef907", "ef933", "ef044", "ef703", "sb020"}));
}

// With a flight time of 0 the burst comes on the first update and the
// gusts, of duration 0, end as their delays run out without a track
// dividing by the duration.
TEST_F(ReppaTest, AZeroFlightTimeEndsTheGustsAtOnceWithoutANanVertex) {
    (void)SpawnEffectById(request(64, 2, 0));
    step(0);
    EXPECT_EQ(count_sprites(made_log(), "circle_11"), 3u);
    for (int i = 0; i < 4; ++i) {
        step(0.1);
        for (CPrimitive* gust : gusts()) {
            EXPECT_LT(gust->time, 0);
            for (float v : {gust->position[0], gust->position[1], gust->position[2], gust->rotation, gust->anchor[1]})
                EXPECT_TRUE(std::isfinite(v));
        }
    }
    EXPECT_TRUE(gusts().empty());
}

// Halfway through its flight the gust is halfway there, has turned one
// and a half turns from pi and hangs from (0, -0.5).
TEST_F(ReppaTest, TheGustSlidesSpinsAndKeepsItsAnchorOffset) {
    efEffect::SpawnWind64(user, foe, 0xC8969632u, 3, 1.0, 0);
    step(0);
    step(0.5);
    const auto flying = gusts();
    ASSERT_EQ(flying.size(), 1u);
    const CPrimitive& g = *flying[0];
    EXPECT_EQ(g.orientation_mode, 0);
    EXPECT_EQ(g.depth_test, 0);
    EXPECT_NEAR(g.position[0], 5, 1e-4);
    EXPECT_NEAR(g.rotation, 3.14159265f - 3 * 3.14159265f, 1e-4);
    EXPECT_NEAR(g.anchor[0], 0, 1e-6);
    EXPECT_NEAR(g.anchor[1], -0.5f, 1e-6);
    step(0.6);
    EXPECT_TRUE(gusts().empty());
}

// A scale of 0 stands for 5 or 7 where the ids say so, and stays 0 for the
// ids that pass it on.
TEST_F(ReppaTest, AZeroScaleTakesEachIdsDefault) {
    struct case_t {
        std::int32_t id;
        float fallback;
        bool same;
    };
    for (const case_t c : {case_t{63, 5, true}, case_t{64, 5, true}, case_t{608, 5, true}, case_t{616, 5, true},
                           case_t{87, 7, true}, case_t{387, 7, true}, case_t{615, 7, true}, case_t{491, 5, false},
                           case_t{704, 5, false}, case_t{77, 5, false}}) {
        SCOPED_TRACE(c.id);
        const auto zero = spawn(request(c.id, 0, 0.3f));
        const auto given = spawn(request(c.id, c.fallback, 0.3f));
        EXPECT_EQ(zero == given, c.same);
    }
    // 456 and 457 gather at 7 whatever the scale: the same circle_04 discs.
    for (const std::int32_t id : {456, 457}) {
        SCOPED_TRACE(id);
        std::vector<float> sizes[2];
        for (int k = 0; k < 2; ++k) {
            (void)spawn(request(id, k == 0 ? 1.0f : 3.0f));
            // The gathering's discs (the charge rings' own are far smaller).
            for (const made_t& m : made_log())
                if (m.texture == "circle_04" && m.size_target[0] > 10) sizes[k].push_back(m.size_target[0]);
        }
        EXPECT_FALSE(sizes[0].empty());
        EXPECT_EQ(sizes[0], sizes[1]);
    }
}

// The circle hit: blue for 63, magenta for 399 (with the drain back from
// the target), and for 608 the spark burst of id 468 instead of the hit's
// pieces; every gust flies the D seconds the hit waits.
TEST_F(ReppaTest, TheCircleHitsColourTheirGustAndPickTheirPieces) {
    struct case_t {
        std::int32_t id;
        std::uint32_t wind;
        bool drain;
    };
    for (const case_t c : {case_t{63, 0xC86464C8u, false}, case_t{399, 0xC8C86496u, true},
                           case_t{608, 0xC8969632u, false}}) {
        SCOPED_TRACE(c.id);
        (void)spawn(request(c.id, 2, 0.4f));
        const auto flying = gusts();
        ASSERT_EQ(flying.size(), 1u);
        EXPECT_EQ(flying[0]->base.color, c.wind);
        EXPECT_NEAR(flying[0]->duration, 0.4, 1e-6);
        EXPECT_EQ(flying[0]->base.size[0], 3.0f);
        // The hit's cues after D, then the gust's at once (then the drain's).
        const auto gust_cue = std::find_if(cues.begin(), cues.end(), [](const auto& q) { return q.name == "ef907"; });
        ASSERT_NE(gust_cue, cues.end());
        EXPECT_EQ(gust_cue->delay, 0);
        EXPECT_EQ(!registered<efEffect::CDrain>().empty(), c.drain);
        if (c.id == 608) continue;
        std::vector<std::string> hit_cues;
        for (auto q = cues.begin(); q != gust_cue; ++q) {
            EXPECT_NEAR(q->delay, 0.4, 1e-6);
            hit_cues.push_back(q->name);
        }
        EXPECT_EQ(hit_cues, (std::vector<std::string>{"ef061", "ef044", "sb020"}));
        // Every piece of the hit waits for the gust.
        std::size_t shines = 0;
        for (const made_t& m : made_log())
            if (m.texture == "circle_30" || m.texture == "shine_00") {
                ++shines;
                EXPECT_LE(m.time, -0.4 + 1e-6);
            }
        EXPECT_GT(shines, 0u);
    }
    // 608 is the spark burst of size 5 (its scale 0) and the gust, nothing more.
    auto with_gust = spawn(request(608, 0, 0.4f));
    const auto burst_cues = cue_names();
    std::erase_if(with_gust, [](const piece_t& p) { return std::get<0>(p) == "wind_00"; });
    RunClearEffects();
    cues.clear();
    seed();
    efEffect::SpawnSpark321(foe, 1, 5, efEffect::spark_no_angle, efEffect::spark_no_angle, 3.0f, 10, 1, 4, 0.4f);
    EXPECT_EQ(with_gust, pieces());
    auto expected = cue_names();
    expected.push_back("ef907");
    EXPECT_EQ(burst_cues, expected);
}

// Doubled, the gathering makes its rings, motes and streaks twice at the
// lower alphas and stretches its streaks to 10 s; upright they grow in
// height instead of width.
TEST_F(ReppaTest, TheDoubledGatheringMakesItsStackedPiecesTwice) {
    struct case_t {
        std::uint8_t twice, upright;
        std::size_t rings, motes, streaks;
        std::uint32_t ring_colour, streak_colour;
        float length;
    };
    for (const case_t c : {case_t{0, 0, 3, 32, 3, 0x64C86496u, 0x78C85032u, 7.5f},
                           case_t{1, 0, 6, 64, 6, 0x4BC86496u, 0x5AC85032u, 10.0f},
                           case_t{1, 1, 6, 64, 6, 0x4BC86496u, 0x5AC85032u, 10.0f}}) {
        SCOPED_TRACE(int(c.twice) * 2 + c.upright);
        RunClearEffects();
        cues.clear();
        efEffect::SpawnConcentrate456(user, 2, c.twice, c.upright);
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "circle_30"), c.rings);
        EXPECT_EQ(count_sprites(log, "ball_02"), c.motes);
        for (const made_t& m : log)
            if (m.texture == "circle_30") EXPECT_EQ(m.color, c.ring_colour);
        const auto streaks = streaks_456();
        ASSERT_EQ(streaks.size(), c.streaks);
        const float l = c.length * 2;
        for (std::size_t k = 0; k < streaks.size(); ++k) {
            const CBillboard& s = *streaks[k];
            EXPECT_EQ(s.base.color, c.streak_colour);
            EXPECT_NEAR(s.time, -0.04 * double(k / (c.twice ? 2 : 1) + 1), 1e-9);
            EXPECT_FLOAT_EQ(s.base.size[0], c.upright ? l / 20 : 0);
            EXPECT_FLOAT_EQ(s.base.size[1], c.upright ? 0 : l / 20);
            EXPECT_FLOAT_EQ(s.size_track.first[0], c.upright ? 0 : l);
            EXPECT_FLOAT_EQ(s.size_track.first[1], c.upright ? l : 0);
        }
        EXPECT_EQ(registered<efEffect::CConcentrate>().size(), 1u);
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef909", "ef933", "ef044", "ef703", "sb022"}));
    }
    // Id 615 is 387 with upright streaks, 387 lying ones; both doubled.
    for (const std::int32_t id : {387, 615}) {
        (void)spawn(request(id, 2));
        const auto streaks = streaks_456();
        ASSERT_EQ(streaks.size(), 6u);
        EXPECT_EQ(streaks[0]->base.size[1] == 0, id == 615);
        EXPECT_EQ(registered<efEffect::CConcentrate>().size(), 2u);
    }
}

// The slash streaks lie in the upright x-y plane along their axis, grow to
// their length while they thin, and shoot away opposite to the axis by
// 1.2 to 1.8 m (m being 0.8 to 1.2 times the length away).
TEST_F(ReppaTest, TheGatheringSlashesShootAwayAgainstTheirAxis) {
    efEffect::SpawnConcentrateSlash(user, 2, 0.3);
    std::size_t n = 0;
    for (CBillboard* s : made()) {
        if (picture_of(s) != "hit2") continue;
        ++n;
        auto* p = dynamic_cast<CPrimitive*>(s);
        ASSERT_NE(p, nullptr);
        const float a = p->base.rotation;
        EXPECT_NEAR(p->axis[0], std::sin(a), 1e-6);
        EXPECT_NEAR(p->axis[1], std::cos(a), 1e-6);
        EXPECT_EQ(p->axis[2], 0);
        EXPECT_EQ(p->orientation_mode, 1);
        EXPECT_EQ(p->face_camera, 1);
        const float l = p->size_track.first[1];
        EXPECT_NEAR(p->base.size[0], 0.147f * l, 1e-4);
        EXPECT_NEAR(p->size_track.first[0], 0.049f * l, 1e-4);
        const float* to = p->position_track.first;
        const float travel = std::hypot(to[0], to[1]);
        EXPECT_GT(travel, 1.0f * l - 1e-4);
        EXPECT_LT(travel, 2.25f * l + 1e-4);
        EXPECT_LT(to[0] * p->axis[0] + to[1] * p->axis[1], 0);
        EXPECT_LE(p->time, -0.3);
        EXPECT_GE(p->time, -0.34);
    }
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(registered<efEffect::CConcentrate>().size(), 2u);
}

// Eight bursts 0.1 s apart, the last 0.7 s after the first; the cues at
// once, "ef300" only for 564.
TEST_F(ReppaTest, TheSlashSeriesRunsEightBurstsAndItsCues) {
    for (const std::int32_t id : {491, 564}) {
        SCOPED_TRACE(id);
        (void)spawn(request(id, 1));
        double latest = 0;
        for (efEffect::CConcentrate* rays : registered<efEffect::CConcentrate>()) latest = std::min(latest, rays->time);
        EXPECT_EQ(registered<efEffect::CConcentrate>().size(), 16u);
        EXPECT_NEAR(latest, -0.7, 1e-9);
        ASSERT_GE(cues.size(), 1u);
        EXPECT_EQ(cues[0].name, "ef026");
        EXPECT_EQ(cues[0].percent, 95);
        EXPECT_EQ(cues.size(), id == 564 ? 2u : 1u);
        for (const auto& cue : cues) EXPECT_EQ(cue.delay, 0);
    }
}

// The rotating hits of 456, 457 and 704 come 0.2 s late with their cues.
TEST_F(ReppaTest, TheRotatingHitsWaitTheirDelay) {
    struct case_t {
        std::int32_t id;
        std::uint32_t colour;
        std::size_t cue_count;
    };
    for (const case_t c : {case_t{456, 0xC8C85032u, 4}, case_t{457, 0xC8C85032u, 6}, case_t{704, 0xF0C83232u, 4}}) {
        SCOPED_TRACE(c.id);
        (void)spawn(request(c.id, 2));
        const auto hits = registered<efEffect::CRotateHit>();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_DOUBLE_EQ(hits[0]->time, -0.2);
        EXPECT_EQ(hits[0]->colour, c.colour);
        EXPECT_FLOAT_EQ(hits[0]->size, 2.4f);
        std::size_t late = 0;
        for (const auto& cue : cues) late += std::abs(cue.delay - 0.2) < 1e-9;
        EXPECT_EQ(late, c.cue_count);
    }
}

// The discs take the variant's colour, green for any other, and the
// explosion gets the variant as its scheme, all after the delay.
TEST_F(ReppaTest, TheGroundDiscsColourByVariantAndWaitWithTheExplosion) {
    struct case_t {
        std::int32_t variant;
        std::uint32_t colour;
    };
    for (const case_t c : {case_t{1, 0x64C86432u}, case_t{4, 0x64969632u}, case_t{5, 0x64C86496u},
                           case_t{7, 0x646464C8u}, case_t{3, 0x6464FA14u}, case_t{0, 0x6464FA14u}}) {
        SCOPED_TRACE(c.variant);
        RunClearEffects();
        efEffect::SpawnCircle77(user, c.variant, 2, 0.25);
        std::size_t discs = 0;
        for (const made_t& m : made_log())
            if (m.texture == "circle_11") {
                ++discs;
                EXPECT_EQ(m.color, c.colour);
                EXPECT_LE(m.time, -0.25 + 1e-9);
            }
        EXPECT_EQ(discs, 2u);
        const auto blasts = registered<efEffect::CExplosion>();
        ASSERT_EQ(blasts.size(), 1u);
        EXPECT_EQ(blasts[0]->scheme, c.variant);
        EXPECT_DOUBLE_EQ(blasts[0]->time, -0.25);
    }
}

// Every id of the unit plays out and clears without leaving anything, and
// none hands an effect back.
TEST_F(ReppaTest, EveryIdPlaysOutAndClears) {
    for (const std::int32_t id : {63, 64, 77, 87, 387, 399, 456, 457, 491, 564, 608, 615, 616, 704, 705, 719}) {
        SCOPED_TRACE(id);
        (void)spawn(request(id, 1, 0.2f));
        for (int i = 0; i < 4; ++i) step(0.1);
        RunClearEffects();
        EXPECT_TRUE(table_empty());
    }
}

}  // namespace
