// The fireball and its fires, the heart, the hit-spark rows, the morning
// shot and the byako with its beam, through their makers and the
// dispatcher's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/lightning.h"
#include "effects/skills/fire.h"
#include "effects/skills/rotate_hits.h"
#include "effects/status/explosion.h"
#include "effects/status/fireball_byako.h"

namespace {

using effects_test::made_t;

class FireballByakoTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "beam_00", "par01", "heart_01", "frypan", "hit2", "shine_00", "effect01"});
    }
    static constexpr float from[3] = {1, 2, 3};
    static constexpr float to[3] = {11, 2, 3};

    static EffectRequest request(std::int32_t id, float scale, std::int32_t variant = 0, float d = 0.8f) {
        EffectRequest r = request_at(id, from, scale);
        for (int i = 0; i < 3; ++i) r.target[i] = to[i];
        r.variant = variant;
        r.param_a = d;
        return r;
    }
    // The sprites of kind 5 in the picture, in the order they were made.
    static std::vector<CBillboard*> sprites(std::string_view picture) {
        std::vector<CBillboard*> out;
        for (CBillboard* s : made())
            if (picture_of(s) == picture) out.push_back(s);
        return out;
    }
    std::size_t cue_count(std::string_view name) const {
        std::size_t n = 0;
        for (const auto& c : cues) n += c.name == name;
        return n;
    }
};

// ------------------------------------------------------------------ fireball

// The ball flies and shrinks; a step of 0.1 s makes four puffs at the
// phases of t - dt + 0.025 k, unclamped, so the flight's last puffs lie
// past the end; the effect ends at its flight time.
TEST_F(FireballByakoTest, TheFireballPuffsAtUnclampedPhasesAndEndsAtItsFlightTime) {
    auto* ball = new efEffect::CFireball(from, to, 0x96FFFFFFu, 0.4, 2);
    const std::vector<CBillboard*> balls = sprites("smoke");
    ASSERT_EQ(balls.size(), 1u);
    auto* after = dynamic_cast<CBBAfter*>(balls[0]);
    ASSERT_NE(after, nullptr);
    EXPECT_DOUBLE_EQ(after->duration, 0.4);
    EXPECT_DOUBLE_EQ(after->interval, 0.033);
    EXPECT_DOUBLE_EQ(after->after_duration, 0.3);
    EXPECT_FLOAT_EQ(after->size_track.first[0], 0);
    EXPECT_FLOAT_EQ(after->position_track.first[0], to[0]);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef063"}));

    EXPECT_TRUE(run_to(*ball, 0.36));
    const std::size_t before = sprites("smoke").size();
    EXPECT_FALSE(run_to(*ball, 0.46)) << "ends at its flight time";
    const std::vector<CBillboard*> puffs = sprites("smoke");
    ASSERT_EQ(puffs.size() - before, 4u);
    for (int k = 0; k < 4; ++k) {
        const CBillboard& puff = *puffs[before + k];
        const double v = (0.36 + 0.025 * k) / 0.4;
        EXPECT_NEAR(puff.base.position[0], from[0] + 10 * v, 1e-4) << k;
        EXPECT_EQ(puff.base.color, 0x96FFFFFFu);
        EXPECT_DOUBLE_EQ(puff.duration, 0.4);
    }
    // The step's last puffs lie past the end point, not held on it.
    EXPECT_GT(puffs.back()->base.position[0], to[0]);
    delete ball;
}

// Colours by variant (2, 3, 6 and those outside 1 to 7 are white), the
// five fires along z through the target after the flight, the centre one
// largest and alone with embers, and the cues after the flight.
TEST_F(FireballByakoTest, TheFireRecipeLightsFiveFiresInItsVariantsColours) {
    struct row_t {
        std::int32_t variant;
        std::uint32_t smoke, fire_smoke, embers;
    };
    for (const row_t& row : {row_t{1, 0xC8C85032u, 0xA0C85032u, 0xC8F0321Fu},
                             row_t{4, 0x96969632u, 0x78969632u, 0xC8FFD700u},
                             row_t{5, 0x96C86496u, 0x78C86496u, 0xC8C86496u},
                             row_t{7, 0x966464C8u, 0x786464C8u, 0xC81F32F0u},
                             row_t{2, 0x96FFFFFFu, 0x78FFFFFFu, 0xC8FFFFFFu},
                             row_t{6, 0x96FFFFFFu, 0x78FFFFFFu, 0xC8FFFFFFu},
                             row_t{9, 0x96FFFFFFu, 0x78FFFFFFu, 0xC8FFFFFFu}}) {
        RunClearEffects();
        cues.clear();
        efEffect::SpawnFire655(from, to, 2, row.variant, 0.8);
        const auto balls = registered<efEffect::CFireball>();
        ASSERT_EQ(balls.size(), 1u);
        EXPECT_EQ(balls[0]->colour, row.smoke) << row.variant;
        const auto fires = registered<efEffect::CFire>();
        ASSERT_EQ(fires.size(), 5u);
        const float zs[5] = {0, 7, -7, 14, -14};
        const double delays[5] = {0.8, 0.95, 0.95, 1.1, 1.1};
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(fires[i]->centre[2], to[2] + zs[i]) << i;
            EXPECT_DOUBLE_EQ(fires[i]->time, -delays[i]) << i;
            EXPECT_FLOAT_EQ(fires[i]->smoke_size, i == 0 ? 8.0f / 3 : 2.0f) << i;
            EXPECT_EQ(fires[i]->ember_count, i == 0 ? 18 : 0) << i;
            EXPECT_EQ(fires[i]->smoke_color, row.fire_smoke);
            EXPECT_EQ(fires[i]->ember_color, row.embers);
        }
        EXPECT_EQ(sprites("smoke").size(), 9u) << "eight puffs and the ball";
        ASSERT_GE(cues.size(), 4u);
        EXPECT_EQ(cues.back().name, "ef703");
        EXPECT_DOUBLE_EQ(cues.back().delay, 0.8);
    }
}

// Through the rows: 655 with scale 0 is scale 3, 78 and 79 are orange and
// blue at scale 3; a target on the user throws no NaN puff.
TEST_F(FireballByakoTest, TheFireRowsDefaultTheirScaleAndSurviveATargetOnTheUser) {
    struct row_t {
        std::int32_t id;
        float scale;
        std::int32_t variant;
        std::uint32_t smoke;
    };
    for (const row_t& row : {row_t{655, 0, 5, 0x96C86496u}, row_t{78, 1, 0, 0xC8C85032u},
                             row_t{79, 1, 0, 0x966464C8u}}) {
        RunClearEffects();
        EXPECT_EQ(SpawnEffectById(request(row.id, row.scale, row.variant)), nullptr);
        const auto balls = registered<efEffect::CFireball>();
        ASSERT_EQ(balls.size(), 1u) << row.id;
        EXPECT_FLOAT_EQ(balls[0]->size, 3) << row.id;
        EXPECT_EQ(balls[0]->colour, row.smoke) << row.id;
    }
    RunClearEffects();
    efEffect::SpawnFire655(from, from, 3, 1, 0.5);
    for (const made_t& m : made_log())
        for (float c : m.position) EXPECT_FALSE(std::isnan(c)) << m.texture;
    for (CBillboard* puff : sprites("smoke"))
        for (float c : puff->position_track.first) EXPECT_FALSE(std::isnan(c));
}

// --------------------------------------------------------- heart and hits

TEST_F(FireballByakoTest, TheHeartGrowsThreefoldWithAPinkShine) {
    const std::vector<float> u = draws(2);
    EXPECT_EQ(SpawnEffectById(request(80, 2)), nullptr);
    const auto hearts = sprites("heart_01");
    ASSERT_EQ(hearts.size(), 1u);
    const float h = (u[0] * 0.2f + 0.4f) * 2;
    EXPECT_FLOAT_EQ(hearts[0]->base.size[0], h);
    EXPECT_FLOAT_EQ(hearts[0]->base.rotation, u[1] * 0.4f - 0.2f);
    EXPECT_FLOAT_EQ(hearts[0]->size_track.first[0], 3 * h);
    EXPECT_EQ(hearts[0]->base.color, 0xC8C86496u);
    EXPECT_EQ(hearts[0]->depth_test, 0);
    EXPECT_EQ(sprites("shine_00").size(), 2u);
}

// 430: five spark bursts a quarter of S up along z, then the rotating hit;
// 431 and 432 one part each; 566 the rotating hit and the rotate blow,
// whose own cues bring two more "ef810".
TEST_F(FireballByakoTest, TheHitRowsMakeTheirBurstsAndRotatingHits) {
    struct row_t {
        std::int32_t id;
        std::size_t bursts, hits, ef810;
    };
    for (const row_t& row : {row_t{430, 5, 1, 1}, row_t{431, 1, 0, 0}, row_t{432, 0, 1, 1}, row_t{566, 0, 1, 3}}) {
        RunClearEffects();
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(row.id, 4)), nullptr);
        EXPECT_EQ(cue_count("ef014"), row.bursts) << row.id;
        EXPECT_EQ(cue_count("ef810"), row.ef810) << row.id;
        const auto hits = registered<efEffect::CRotateHit>();
        ASSERT_EQ(hits.size(), row.hits) << row.id;
        if (row.hits) {
            EXPECT_EQ(hits[0]->colour, 0xC86464C8u);
            EXPECT_DOUBLE_EQ(hits[0]->duration, 0.3);
            EXPECT_FLOAT_EQ(hits[0]->size, 4);
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(hits[0]->centre[i], from[i]);
        }
    }
}

// ------------------------------------------------------------ morning shot

// The pan falls 40 units in 0.5 s; stepping, the landing burst comes once
// on the step over 0.5 s and the second on the one over 0.62 s, which
// ends the effect; one long step over both makes both and ends.
TEST_F(FireballByakoTest, TheMorningShotLandsStrikesAgainAndEnds) {
    EXPECT_EQ(SpawnEffectById(request(95, 7)), nullptr);
    const auto pans = made(0);
    ASSERT_EQ(pans.size(), 1u);
    EXPECT_EQ(picture_of(pans[0]), "frypan");
    EXPECT_FLOAT_EQ(pans[0]->base.position[1], from[1] + 40);
    EXPECT_FLOAT_EQ(pans[0]->position_track.first[1], from[1]);
    EXPECT_FLOAT_EQ(pans[0]->base.size[0], 3) << "the row's size, not the request's";
    auto shots = registered<efEffect::CMorningShot>();
    ASSERT_EQ(shots.size(), 1u);
    efEffect::CMorningShot& shot = *shots[0];
    EXPECT_TRUE(run_to(shot, 0.45));
    EXPECT_TRUE(cues.empty());
    EXPECT_TRUE(run_to(shot, 0.5));
    EXPECT_EQ(cue_count("sb005"), 1u);
    EXPECT_EQ(sprites("circle_11").size(), 3u + 2u) << "three rings and two of the circle rings";
    const std::size_t streaks = sprites("hit2").size();
    EXPECT_EQ(streaks, 12u);
    EXPECT_TRUE(run_to(shot, 0.55));
    EXPECT_EQ(cue_count("sb005"), 1u);
    EXPECT_FALSE(run_to(shot, 0.63));
    EXPECT_EQ(sprites("hit2").size(), 24u);
    EXPECT_EQ(cue_count("sb005"), 1u) << "the second strike has no cues";

    cues.clear();
    auto* once = new efEffect::CMorningShot(from, 3);
    const std::size_t before = sprites("hit2").size();
    EXPECT_FALSE(run_to(*once, 0.7));
    EXPECT_EQ(sprites("hit2").size() - before, 24u);
    EXPECT_EQ(cue_count("ef703"), 1u);
    delete once;
}

// ------------------------------------------------------------------- byako

// A flight time of 0, below 0 or NaN arrives on the first update: the head
// on the end, the glow fading over the point duration, nothing NaN.
TEST_F(FireballByakoTest, AByakoWithNoFlightTimeArrivesOnItsFirstUpdate) {
    for (double flight : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        RunClearEffects();
        new efEffect::CByako(0.3, flight, from, to, 1.2f, 4);
        step(0);
        EXPECT_TRUE(registered<efEffect::CByako>().empty()) << flight;
        const auto beams = registered<CEffectBeam>();
        ASSERT_EQ(beams.size(), 1u) << flight;
        const CEffectBeam& beam = *beams[0];
        EXPECT_EQ(beam.last_index, 1) << "the start and the arrival";
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(beam.points[1][i], to[i]);
        ASSERT_EQ(beam.heads.size(), 1u);
        EXPECT_DOUBLE_EQ(beam.heads[0]->duration, 0.3);
        EXPECT_FALSE(std::isnan(beam.heads[0]->alpha_track.second[0]));
    }
}

// The beam's make-up; the head moves linearly and arrives at the flight
// time, its glow then fading out over the last point duration; the byako
// ends, and its beam outlives it and ends by itself.
TEST_F(FireballByakoTest, AByakoFliesArrivesAndLeavesItsBeamToEndByItself) {
    auto* byako = new efEffect::CByako(0.3, 0.8, from, to, 2, 7);
    EXPECT_TRUE(run_to(*byako, 0));
    CEffectBeam* beam = byako->beam;
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->color, 0xC82828C8u);
    EXPECT_FLOAT_EQ(beam->width, 2.24f);
    EXPECT_DOUBLE_EQ(beam->lifetime, 0.3);
    EXPECT_FLOAT_EQ(beam->u_right, 0.25f);
    EXPECT_EQ(beam->fade_by_alpha, 0);
    EXPECT_EQ(picture_of(beam->texture), "beam_00");
    ASSERT_EQ(beam->heads.size(), 1u);
    const CBillboard& glow = *beam->heads[0];
    EXPECT_EQ(picture_of(&glow), "par01");
    EXPECT_EQ(glow.base.color, 0x783C3CFFu);
    EXPECT_FLOAT_EQ(glow.base.size[0], 8.4f);
    EXPECT_FLOAT_EQ(glow.base.rect[1], 0.5f);
    EXPECT_EQ(glow.depth_test, 0);

    EXPECT_TRUE(run_to(*byako, 0.4));
    EXPECT_FLOAT_EQ(byako->head[0], from[0] + 5);
    EXPECT_FALSE(run_to(*byako, 0.8));
    EXPECT_FLOAT_EQ(byako->head[0], to[0]);
    EXPECT_DOUBLE_EQ(glow.duration, 1.1);
    EXPECT_FLOAT_EQ(glow.alpha_track.second[0], float(0.8 / 1.1));
    delete byako;
    ASSERT_TRUE(in_table(beam));
    beam->time = 0.8;
    EXPECT_TRUE(beam->Update(0.8));
    beam->time = 1.2;
    EXPECT_FALSE(beam->Update(0.4)) << "its points aged past 0.3 s and the glow gone";
    delete beam;
}

// A spark per 1/45 s crossed, falling 8 to 12 sizes, of the variant's
// colour with an alpha of 100 to 159; any other variant is green.
TEST_F(FireballByakoTest, AByakoShedsFallingSparksPerFortyFifthOfASecond) {
    struct row_t {
        std::int32_t variant;
        std::uint32_t spark_rgb;
    };
    for (const row_t& row : {row_t{1, 0xB45050u}, row_t{5, 0x7850B4u}, row_t{0, 0x50A050u}}) {
        RunClearEffects();
        auto* byako = new efEffect::CByako(0.3, 1, from, to, 1, row.variant);
        EXPECT_TRUE(run_to(*byako, 0));
        EXPECT_TRUE(run_to(*byako, 0.1));
        const auto sparks = sprites("ball_02");
        ASSERT_EQ(sparks.size(), 4u) << "floor(0.1 x 45)";
        for (const CBillboard* s : sparks) {
            EXPECT_EQ(s->base.color & 0xFFFFFFu, row.spark_rgb);
            const std::uint32_t alpha = s->base.color >> 24;
            EXPECT_GE(alpha, 100u);
            EXPECT_LT(alpha, 160u);
            const float fall = s->base.position[1] - s->position_track.first[1];
            EXPECT_GE(fall, 8);
            EXPECT_LE(fall, 12);
            EXPECT_GE(s->duration, 0.4);
            EXPECT_LT(s->duration, 0.6);
        }
    }
}

// 714 and 400: two identical byakos each (714 blue at 1.5 with points of
// 0.15 s, 400 at 1.2 in the variant with points of 0.3 s), slash rings
// and flashes at the start (and at the end after d for 714), the cues.
TEST_F(FireballByakoTest, TheByakoRowsLaunchTwoIdenticalByakos) {
    struct row_t {
        std::int32_t id, variant;
        float size;
        double point_duration;
        std::size_t streaks;
    };
    for (const row_t& row : {row_t{714, 7, 1.5f, 0.15, 72}, row_t{400, 5, 1.2f, 0.3, 36}}) {
        RunClearEffects();
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(row.id, 2, row.id == 400 ? 5 : 3, 0.6f)), nullptr);
        const auto pair = registered<efEffect::CByako>();
        ASSERT_EQ(pair.size(), 2u) << row.id;
        for (const efEffect::CByako* b : pair) {
            EXPECT_EQ(b->variant, row.variant);
            EXPECT_FLOAT_EQ(b->size, row.size);
            EXPECT_DOUBLE_EQ(b->point_duration, row.point_duration);
            EXPECT_DOUBLE_EQ(b->flight_time, double(0.6f));
            EXPECT_FLOAT_EQ(b->end[0], to[0]);
        }
        EXPECT_EQ(sprites("hit2").size(), row.streaks) << row.id;
        EXPECT_EQ(cue_count("ef933"), 1u);
        // 400 ends in the ground discs over an explosion at the target,
        // in the variant's scheme, once the flight is over.
        const auto blasts = registered<efEffect::CExplosion>();
        ASSERT_EQ(blasts.size(), row.id == 400 ? 1u : 0u) << row.id;
        if (row.id == 400) EXPECT_DOUBLE_EQ(blasts[0]->time, -double(0.6f));
    }
}

// The fire spiral's white tigers are real byakos now: two for each of its
// 30 spots, orange, flying 0.1 s with points of 0.3 s, each held back.
TEST_F(FireballByakoTest, TheFireSpiralsWhiteTigersAreByakos) {
    EXPECT_EQ(SpawnEffectById(request(429, 1)), nullptr);
    const auto tigers = registered<efEffect::CByako>();
    ASSERT_EQ(tigers.size(), 60u);
    EXPECT_EQ(tigers[0]->variant, 1);
    EXPECT_DOUBLE_EQ(tigers[0]->flight_time, 0.1);
    EXPECT_DOUBLE_EQ(tigers[0]->point_duration, 0.3);
    EXPECT_DOUBLE_EQ(tigers[0]->time, -1.0);
    EXPECT_DOUBLE_EQ(tigers[59]->time, -(0.075 * 29 + 1));
}

// Every id of the unit spawned, run a while and cleared leaves an empty
// table (under the sanitizers, nothing leaked).
TEST_F(FireballByakoTest, EveryIdClearsToAnEmptyTable) {
    for (std::int32_t id : {78, 79, 80, 95, 400, 430, 431, 432, 566, 655, 714}) {
        (void)SpawnEffectById(request(id, 1, 1, 0.1f));
        for (int i = 0; i < 3; ++i) step(0.25);
        RunClearEffects();
        EXPECT_TRUE(table_empty()) << id;
    }
}

}  // namespace
