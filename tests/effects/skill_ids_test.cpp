// The skill ids by number: what each row builds from one request whose
// values tell its arguments apart (position (1, 2, 3), scale 2, A, B, a
// target and a yaw), checked against what the row hands its callee: the
// impact rings, stones and smokes of the whole-request rows, the rising
// motes, the dust burst, the spark bursts with their angle and side, the
// last curse, the red smoke round the whirl, the six small skill hits, the
// figure strike and the ice needle's count; and the rows that are plain
// sequences of makers, replayed against those makers called by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <typeinfo>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/bubble_blood.h"
#include "effects/skills/drain.h"
#include "effects/skills/field_marks.h"
#include "effects/skills/fire.h"
#include "effects/skills/healing.h"
#include "effects/skills/ice_thrust.h"
#include "effects/skills/knife_barrage.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/laser_curse.h"
#include "effects/skills/machine_gun.h"
#include "effects/skills/pillar_sparks.h"
#include "effects/skills/rotate_hits.h"
#include "effects/skills/skill_hits.h"
#include "effects/skills/sword_thunder.h"
#include "effects/skills/upper_hits.h"
#include "effects/skills/upper_storm.h"
#include "effects/spells/combo_aria.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/thunder.h"
#include "effects/spells/thunder_beam.h"
#include "effects/status/cure_revival.h"
#include "effects/status/status_recipes.h"
#include "graphics/field_map.h"
#include "graphics/model.h"
#include "olib/log_capture.h"

namespace skill_ids_test {

using effects_test::made_t;

constexpr float pi = 3.14159265358979f;
constexpr float degree = pi / 180;

class SkillIdsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "stone_01", "spark_ball", "hit1", "hit2", "effect01", "effect06", "effect09",
                        "smoke_00", "ice_00", "explo_00", "shine_00", "thunder_04"});
    }
    static constexpr float at[3] = {1, 2, 3};
    static constexpr float yaw = 0.5f;
    // The id at P = (1, 2, 3), S = 2, A = 0.5, B = 0.25, T = (6, 2, 3) and
    // R = 0.5.
    static EffectRequest request(std::int32_t id) {
        EffectRequest r = request_at(id, at, 2);
        r.param_a = 0.5f;
        r.param_b = 0.25f;
        r.target[0] = 6;
        r.target[1] = 2;
        r.target[2] = 3;
        r.orientation[0] = yaw;
        return r;
    }
    // The sprites of a picture; the spark sheet's streaks split by quarter.
    static std::vector<CBillboard*> pictured(const std::string& texture, float left = -1) {
        std::vector<CBillboard*> out;
        for (CVertexMgr* manager : SpriteManagers()) {
            if (!manager) continue;
            for (CBillboard* s : manager->sprites)
                if (s && picture_of(s) == texture && (left < 0 || s->base.rect[0] == left)) out.push_back(s);
        }
        return out;
    }
    static std::vector<const made_t*> models_of(const std::vector<made_t>& log) {
        std::vector<const made_t*> out;
        for (const made_t& m : log)
            if (m.model) out.push_back(&m);
        return out;
    }
    static void expect_at(const float* got, const float* expected, const char* what) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << what << " axis " << i;
    }
};

// --------------------------------------------------- whole-request rows

// The rows that hand the whole request on: impact rings at P + (0, 0.3, 0)
// (the second 0.07 s late), the smokes, twelve white streaks tilted by X
// and scaled by S, or twelve stones, and their cues; all return null.
struct smoke_t {
    float at[3];
    float radius;
};
struct impact_case_t {
    std::int32_t id;
    std::size_t rings;
    std::vector<smoke_t> smokes;
    float tilt;         // the streaks' rotation
    float length_unit;  // a streak is 1.6 to 2.6 of it long
    float streak_centre[3];
    int fixed_axis;  // the streaks lie on a disc across this axis
    std::size_t stones;
    std::vector<std::string> cues;
};

TEST_F(SkillIdsTest, TheImpactRowsHandOnTheWholeRequest) {
    // X = 0.5; S = 2; A = 5 gives 152 its smoke height h = 2.
    const float t130 = 0.5f * 25 * degree, t132 = 0.5f * 115 * degree, t152 = 0.5f * pi / 2;
    const std::vector<impact_case_t> cases = {
        {130, 2, {{{1, 2.55f, 3}, 1.6f}}, t130, (1 - 0.4f * t130) * 1.6f * 0.35f * 2, {1.75f, 2.3f, 3}, 1, 0,
         {"ef061", "ef933"}},
        {150, 2, {{{1, 2.55f, 3}, 1.6f}}, t130, (1 - 0.4f * t130) * 1.6f * 0.35f * 2, {1.75f, 2.3f, 3}, 1, 0,
         {"ef061", "ef933"}},
        {132, 2, {}, t132, (1 - 0.4f * t132) * 1.6f * 0.35f * 2, {1.75f, 2.3f, 3}, 1, 0, {"ef061", "ef933"}},
        {134, 0, {{{1, 2.55f, 3}, 1.6f}}, 0, 0, {0, 0, 0}, 0, 12, {"ef060", "ef061", "ef803"}},
        {152,
         0,
         {{{1, 0, 3}, 1.4f}, {{1.6f, 0.1f, 3}, 1.2f}, {{2.2f, 0.2f, 3}, 1.0f}, {{2.8f, 0.3f, 3}, 0.8f}},
         t152,
         1.2f * 0.35f * 2,
         {1, 2, 3},
         0,
         0,
         {"ef061", "ef933"}},
    };
    for (const impact_case_t& c : cases) {
        SCOPED_TRACE(c.id);
        RunClearEffects();
        cues.clear();
        EffectRequest r = request(c.id);
        r.param_a = 5;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto log = made_log();

        const auto rings = models_of(log);
        ASSERT_EQ(rings.size(), c.rings);
        std::vector<double> delays;
        for (const made_t* m : rings) {
            const float q[3] = {at[0], at[1] + 0.3f, at[2]};
            expect_at(m->position, q, "ring");
            EXPECT_DOUBLE_EQ(m->duration, 0.4);
            delays.push_back(-m->time);
        }
        std::sort(delays.begin(), delays.end());
        if (c.rings) {
            EXPECT_NEAR(delays[0], 0, 1e-12);
            EXPECT_NEAR(delays[1], 0.07, 1e-12);
        }

        const auto smokes = registered<efEffect::CSmoke>();
        ASSERT_EQ(smokes.size(), c.smokes.size());
        for (std::size_t i = 0; i < smokes.size(); ++i) {
            expect_at(smokes[i]->position, c.smokes[i].at, "smoke");
            EXPECT_FLOAT_EQ(smokes[i]->radius, c.smokes[i].radius);
            EXPECT_EQ(smokes[i]->colour, 0xA0F0F0F0u);
            EXPECT_DOUBLE_EQ(smokes[i]->time, 0.2);
        }

        const auto streaks = pictured("spark_ball", 0);
        ASSERT_EQ(streaks.size(), c.length_unit > 0 ? 12u : 0u);
        for (const CBillboard* s : streaks) {
            EXPECT_NEAR(s->base.rotation, c.tilt, 1e-5f);
            EXPECT_EQ(s->base.color & 0xFFFFFFu, 0xFFFFFFu);
            EXPECT_GE(s->size_track.first[1], 1.6f * c.length_unit - 1e-4f);
            EXPECT_LT(s->size_track.first[1], 2.6f * c.length_unit + 1e-4f);
            EXPECT_NEAR(s->base.position[c.fixed_axis], c.streak_centre[c.fixed_axis], 1e-5f);
            float d2 = 0;
            for (int i = 0; i < 3; ++i)
                if (i != c.fixed_axis) d2 += std::pow(s->base.position[i] - c.streak_centre[i], 2.0f);
            EXPECT_LT(std::sqrt(d2), 3 + 1e-4f) << "within 3 of the disc's centre";
        }

        const auto stones = pictured("stone_01");
        ASSERT_EQ(stones.size(), c.stones);
        for (const CBillboard* s : stones) {
            expect_at(s->base.position, at, "stone");
            EXPECT_EQ(s->base.color, 0xC86464C8u);
            EXPECT_EQ(s->depth_test, 0);
            EXPECT_GE(s->base.size[0], 0.2f - 1e-5f);
            EXPECT_LT(s->base.size[0], 0.4f + 1e-5f);
        }
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ------------------------------------------------------------- id 83

// 120 purple motes of layer 5 over the disc of radius S about P, alpha 200
// faded to 93, k by 2 k with k from 0.2 S to 0.4 S, 0.01 s apart, each
// rising 1 to 1.25 S; then "ef077b".
TEST_F(SkillIdsTest, TheRisingMotesTakeTheColourScaleAndLayerOfTheRow) {
    EXPECT_EQ(SpawnEffectById(request(83)), nullptr);
    const auto log = made_log();
    ASSERT_EQ(log.size(), 120u);
    std::vector<double> delays;
    for (const made_t& m : log) {
        EXPECT_EQ(m.texture, "ball_02");
        EXPECT_EQ(m.kind, 5);
        EXPECT_EQ(m.color, 0x5D643296u);
        EXPECT_DOUBLE_EQ(m.duration, 1.0);
        EXPECT_FLOAT_EQ(m.position[1], at[1]);
        EXPECT_LT(std::hypot(m.position[0] - at[0], m.position[2] - at[2]), 2 + 1e-5f);
        EXPECT_GE(m.size[0], 0.4f - 1e-5f);
        EXPECT_LT(m.size[0], 0.8f + 1e-5f);
        EXPECT_FLOAT_EQ(m.size[1], 2 * m.size[0]);
        delays.push_back(-m.time);
    }
    for (const CBillboard* s : pictured("ball_02")) {
        const float rise = s->position_track.first[1] - s->base.position[1];
        EXPECT_GE(rise, 2 - 1e-4f);
        EXPECT_LT(rise, 2.5f + 1e-4f);
    }
    std::sort(delays.begin(), delays.end());
    for (int i = 0; i < 120; ++i) EXPECT_NEAR(delays[i], 0.01 * i, 1e-9);
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef077b"});
}

// ------------------------------------------------------------ id 180

// Two waves of three ring bands and circle flashes at P (0.05 k + 0.2 j s
// late), two shock rings, two smokes of h = 0.5 S raised 0.125 h, cues.
TEST_F(SkillIdsTest, TheDustBurstStandsAtThePointAtItsScale) {
    EXPECT_EQ(SpawnEffectById(request(180)), nullptr);
    const auto log = made_log();
    std::vector<double> bands, flashes;
    std::size_t rings = 0;
    for (const made_t& m : log) {
        expect_at(m.position, at, m.texture.c_str());
        if (m.model && m.texture == "effect01") {
            bands.push_back(-m.time);
            EXPECT_FLOAT_EQ(m.size[1], 3.2f) << "1.6 S high";
            EXPECT_FLOAT_EQ(m.size_target[0], 0.8f) << "to 0.4 S wide";
        } else if (m.model) {
            EXPECT_DOUBLE_EQ(m.duration, 0.7) << "a shock ring";
            ++rings;
        } else if (m.texture == "circle_11" || m.texture == "Circle_11") {
            flashes.push_back(-m.time);
            EXPECT_FLOAT_EQ(m.size_target[0], 1) << "to 0.5 S";
        }
    }
    const std::vector<double> waves = {0, 0.05, 0.1, 0.2, 0.25, 0.3};
    std::sort(bands.begin(), bands.end());
    std::sort(flashes.begin(), flashes.end());
    ASSERT_EQ(bands.size(), 6u);
    ASSERT_EQ(flashes.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(bands[i], waves[i], 1e-9);
        EXPECT_NEAR(flashes[i], waves[i], 1e-9);
    }
    EXPECT_EQ(rings, 2u);
    const auto smokes = registered<efEffect::CSmoke>();
    ASSERT_EQ(smokes.size(), 2u);
    for (const efEffect::CSmoke* s : smokes) {
        const float raised[3] = {at[0], at[1] + 0.125f, at[2]};
        expect_at(s->position, raised, "smoke");
        EXPECT_FLOAT_EQ(s->radius, 1);
        EXPECT_EQ(s->colour, 0x78F0F0F0u);
    }
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef910", "ef060", "ef073"}));
}

// --------------------------------------------------- spark burst rows

// Recipes 199 to 201 take the angle from A and the side from R (here A =
// 30, R = -1: mirrored to 330 degrees); 268 to 270 use 180 and 0. Each
// recipe gives its own streak length a, follow-up and ring flag.
struct spark_case_t {
    std::int32_t id;
    float degrees;
    float a;
    std::size_t puffs, flashes;
    std::vector<std::string> cues;
};

TEST_F(SkillIdsTest, TheSparkRowsPassTheirAngleSideAndRecipe) {
    const std::vector<std::string> plain = {"ef909", "ef060", "ef061"};
    const std::vector<std::string> cued = {"ef909", "ef060", "ef061", "ef933", "ef063", "ef064"};
    const std::vector<std::string> ringed = {"ef909", "ef060", "ef061", "ef933", "ef063",
                                             "ef064", "ef082", "ef703", "ef704"};
    const std::vector<spark_case_t> cases = {
        {199, 330, 1.0f, 0, 0, plain},   {305, 330, 1.0f, 0, 0, plain},   {307, 330, 3.0f, 160, 3, ringed},
        {248, 180, 3.0f, 160, 3, ringed}, {200, 330, 1.4f, 160, 0, cued}, {306, 330, 1.4f, 160, 0, cued},
        {201, 330, 3.0f, 160, 3, ringed}, {268, 180, 3.0f, 160, 3, ringed}, {269, 180, 3.0f, 160, 3, ringed},
        {270, 180, 3.0f, 160, 3, ringed},
    };
    for (const spark_case_t& c : cases) {
        SCOPED_TRACE(c.id);
        RunClearEffects();
        cues.clear();
        EffectRequest r = request(c.id);
        r.param_a = 30;
        r.orientation[0] = -1;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto streaks = pictured("spark_ball", 0.75f);
        ASSERT_EQ(streaks.size(), 3u);
        for (const CBillboard* s : streaks) {
            EXPECT_NEAR(s->base.rotation, c.degrees * 0.017453292f, 1e-5f);
            EXPECT_FLOAT_EQ(s->base.size[0], 0.12f) << "0.06 S wide";
            EXPECT_FLOAT_EQ(s->base.size[1], 0.12f * c.a) << "0.06 a S high";
        }
        const auto log = made_log();
        const auto rings = models_of(log);
        ASSERT_EQ(rings.size(), 2u);
        for (const made_t* m : rings) expect_at(m->position, at, "shock ring");
        const auto hits = pictured("hit1");
        ASSERT_EQ(hits.size(), 2u);
        for (const CBillboard* h : hits) EXPECT_FLOAT_EQ(h->size_track.first[0], 2.8f) << "1.4 S";
        EXPECT_EQ(pictured("smoke_00").size(), c.puffs);
        EXPECT_EQ(pictured("circle_11").size() + pictured("circle_04").size(), c.flashes);
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ------------------------------------------------------------ id 221

// The last curse stands at P with the size unit S / 10, in its gathering
// phase, making nothing yet; "ef075" and "ef104" come from the row.
TEST_F(SkillIdsTest, TheLastCurseIsBuiltAtThePointWithATenthOfTheScale) {
    EffectRequest r = request(221);
    r.scale[0] = 5;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto curses = registered<efEffect::CLastCurse>();
    ASSERT_EQ(curses.size(), 1u);
    const efEffect::CLastCurse& c = *curses[0];
    EXPECT_EQ(c.kind, effect_kind_logic);
    EXPECT_EQ(c.phase, 0);
    expect_at(c.centre, at, "centre");
    EXPECT_FLOAT_EQ(c.size_unit, 0.5f);
    EXPECT_DOUBLE_EQ(c.time, 0);
    EXPECT_TRUE(made_log().empty());
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef075", "ef104"}));
}

// ------------------------------------------------------------ id 255

// A hundred red puffs 0.01 s apart round P, from 0.16 S to 0.4 S away,
// rising 2 S and stretched tenfold; the white spark burst at P; the whirl
// at P of radius S; "ef077" after the whirl's cues.
TEST_F(SkillIdsTest, TheRedSmokeRingsTheWhirl) {
    EXPECT_EQ(SpawnEffectById(request(255)), nullptr);
    const auto puffs = pictured("smoke_00");
    ASSERT_EQ(puffs.size(), 100u);
    std::vector<double> delays;
    for (const CBillboard* p : puffs) {
        EXPECT_EQ(p->base.color, 0x64C83232u);
        EXPECT_DOUBLE_EQ(p->duration, 0.4);
        EXPECT_FLOAT_EQ(p->base.position[1], at[1]);
        const float d = std::hypot(p->base.position[0] - at[0], p->base.position[2] - at[2]);
        EXPECT_GE(d, 0.32f - 1e-5f);
        EXPECT_LT(d, 0.8f + 1e-5f);
        EXPECT_NEAR(p->position_track.first[1] - p->base.position[1], 4, 1e-5f) << "rise 2 S";
        EXPECT_NEAR(p->size_track.first[1], 10 * p->size_track.first[0], 1e-4f) << "height factor 10";
        // k = 0.4 to 0.6 of r0 / 3, r0 from 0.32 S to 0.4 S.
        EXPECT_GE(p->base.size[0], 0.4f * 0.64f / 3 - 1e-5f);
        EXPECT_LT(p->base.size[0], 0.6f * 0.8f / 3 + 1e-5f);
        delays.push_back(-p->time);
    }
    std::sort(delays.begin(), delays.end());
    for (int i = 0; i < 100; ++i) EXPECT_NEAR(delays[i], 0.01 * i, 1e-9);

    std::size_t sparks = 0;
    for (const CBillboard* s : pictured("spark_ball", 0)) {
        expect_at(s->base.position, at, "spark");
        sparks += (s->base.color & 0xFFFFFFu) == 0xFFFFFFu;
        EXPECT_GE(s->size_track.first[1], 1.5f * 1.6f * 0.35f * 2 - 1e-4f);
        EXPECT_LT(s->size_track.first[1], 1.5f * 2.6f * 0.35f * 2 + 1e-4f);
    }
    EXPECT_EQ(sparks, 24u);

    const auto whirls = registered<efEffect::CSwordSkill05>();
    ASSERT_EQ(whirls.size(), 1u);
    expect_at(whirls[0]->position, at, "whirl");
    EXPECT_FLOAT_EQ(whirls[0]->radius, 2);
    EXPECT_FLOAT_EQ(whirls[0]->puff_size, 0.4f);
    EXPECT_EQ(registered<efEffect::CRotateAttack>().size(), 1u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef060", "ef073", "ef704", "ef810", "ef810", "ef810", "ef933",
                                                     "ef063", "ef064", "ef072", "ef077"}))
        << "the whirl's cues, then the row's";
}

// ------------------------------------------------------------ id 184

// After the middle hit (size 0.1 S at P), six small hits at 0 to 300
// degrees, 0.8 S out, of width 0.06 S and length 0.72 S, all pointing up
// with their cues on; the row's two cues; in group 2 while it is asked.
TEST_F(SkillIdsTest, TheSixSmallHitsStandRoundTheMiddleOne) {
    EffectSpawnGroup2 = 1;
    EXPECT_EQ(SpawnEffectById(request(184)), nullptr);
    EffectSpawnGroup2 = 0;
    const auto hits = registered<efEffect::CSkillHit10>();
    ASSERT_EQ(hits.size(), 7u);
    expect_at(hits[0]->origin, at, "middle");
    EXPECT_FLOAT_EQ(hits[0]->size, 0.2f);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const efEffect::CSkillHit10& h = *hits[k + 1];
        const float where[3] = {at[0] + 1.6f * std::cos(k * pi / 3), at[1], at[2] + 1.6f * std::sin(k * pi / 3)};
        expect_at(h.origin, where, "small hit");
        EXPECT_FLOAT_EQ(h.size, 0.12f);
        EXPECT_FLOAT_EQ(h.reach, 1.44f);
        const float up[3] = {0, 1, 0};
        expect_at(h.direction, up, "direction");
        EXPECT_EQ(h.cue_flag, 1);
        EXPECT_EQ(h.kind, effect_kind_logic);
        EXPECT_DOUBLE_EQ(h.time, 0);
        EXPECT_EQ(h.update_mask, 2);
    }
    EXPECT_NEAR(hits[1]->origin[0], at[0] + 1.6f, 1e-5f) << "the first at (P.x + 0.8 S, P.y, P.z)";
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef078c", "ef079"}));
}

// ------------------------------------------------ skill hit and sword rows

// What the skill hit, rotate attack and sword rows hand their makers: the
// middle hit of 0.1 S at P, the spread planes, each rotate attack's band
// and hit sizes and colours, the thunder beam of 242, the sword's angle
// and length; the cues at spawn in order.
struct attack_t {
    float band, hit;
};
struct hit_case_t {
    std::int32_t id;
    std::size_t hits;
    std::size_t orange_planes;  // "circle_11" in 0x64C86432
    std::vector<attack_t> attacks;
    bool beam;
    float sword_length;  // 0: no sword
    std::vector<std::string> cues;
};

TEST_F(SkillIdsTest, TheSkillHitRowsHandTheirMakersPAndS) {
    const std::vector<std::string> rotate = {"ef060", "ef073", "ef704", "ef810", "ef810"};
    std::vector<std::string> wide = rotate;
    wide.insert(wide.end(), {"ef810", "ef933"});
    std::vector<std::string> beamed = wide;
    beamed.insert(beamed.end(), {"ef146b", "ef153", "ef931", "ef803"});
    const std::vector<std::string> sword = {"ef908", "ef933", "ef060"};
    const std::vector<hit_case_t> cases = {
        {181, 1, 0, {}, false, 0, {}},
        {223, 1, 2, {}, false, 0, {}},
        {182, 0, 2, {{2.0f / 3, 2}}, false, 0, rotate},
        {240, 0, 2, {{2.0f / 3, 2}}, false, 0, rotate},
        {241, 0, 2, {{2.0f / 3, 2}, {1.4f, 3}}, false, 0, wide},
        {242, 0, 2, {{2.0f / 3, 2}, {1.4f, 3}}, true, 0, beamed},
        {194, 0, 0, {}, false, 3, sword},
        {195, 0, 0, {}, false, 5, sword},
    };
    for (const hit_case_t& c : cases) {
        SCOPED_TRACE(c.id);
        RunClearEffects();
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto hits = registered<efEffect::CSkillHit10>();
        ASSERT_EQ(hits.size(), c.hits);
        for (const efEffect::CSkillHit10* h : hits) {
            expect_at(h->origin, at, "hit");
            EXPECT_FLOAT_EQ(h->size, 0.2f);
        }
        std::size_t orange = 0;
        for (const CBillboard* s : pictured("circle_11")) {
            expect_at(s->base.position, at, "plane");
            orange += s->base.color == 0x64C86432u;
        }
        EXPECT_EQ(orange, c.orange_planes);

        const auto attacks = registered<efEffect::CRotateAttack>();
        const auto spins = registered<efEffect::CRotateHit>();
        ASSERT_EQ(attacks.size(), c.attacks.size());
        ASSERT_EQ(spins.size(), c.attacks.size());
        for (std::size_t i = 0; i < attacks.size(); ++i) {
            expect_at(attacks[i]->centre, at, "attack");
            EXPECT_FLOAT_EQ(attacks[i]->band_size, c.attacks[i].band);
            EXPECT_DOUBLE_EQ(attacks[i]->duration, 1.3);
            EXPECT_EQ(attacks[i]->slash_colour, 0xC8C83232u);
            expect_at(spins[i]->centre, at, "rotating hit");
            EXPECT_FLOAT_EQ(spins[i]->size, c.attacks[i].hit);
            EXPECT_EQ(spins[i]->colour, 0xC8C83232u);
            EXPECT_NEAR(spins[i]->duration, 1.0, 1e-12);
        }

        const auto beams = registered<efEffect::CThunderBeam>();
        ASSERT_EQ(beams.size(), c.beam ? 1u : 0u);
        if (c.beam) {
            expect_at(beams[0]->centre, at, "beam");
            EXPECT_FLOAT_EQ(beams[0]->width, 0.35f);
            EXPECT_FLOAT_EQ(beams[0]->reach, 2 * 20.0f / 14);
            EXPECT_FLOAT_EQ(beams[0]->start_angle, 0);
            EXPECT_EQ(beams[0]->variant, 1);
            EXPECT_DOUBLE_EQ(beams[0]->duration, 1.0);
        }

        const auto swords = registered<efEffect::CSwordSkill>();
        ASSERT_EQ(swords.size(), c.sword_length > 0 ? 1u : 0u);
        if (c.sword_length > 0) {
            expect_at(swords[0]->origin, at, "sword");
            EXPECT_FLOAT_EQ(swords[0]->angle, yaw);
            EXPECT_FLOAT_EQ(swords[0]->size, 2);
            EXPECT_FLOAT_EQ(swords[0]->length, c.sword_length);
        }
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ------------------------------------------------------------ id 208

// The figure hangs hidden 25 above P, of scale S / 7 and turned to R + pi
// once it shows; "ef70z".
TEST_F(SkillIdsTest, TheFigureStrikeHangsAbovePTurnedHalfRound) {
    std::filesystem::create_directories(program_ / "mesh/effect");
    std::ofstream(program_ / "mesh/effect/obj033.x", std::ios::binary) << effects_test::figure_x_file;
    EffectRequest r = request(208);
    r.scale[0] = 7;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto strikes = registered<efEffect::CPellStrike>();
    ASSERT_EQ(strikes.size(), 1u);
    efEffect::CPellStrike& s = *strikes[0];
    expect_at(s.target, at, "target");
    EXPECT_FLOAT_EQ(s.size, 7);
    EXPECT_FLOAT_EQ(s.figure_scale, 1);
    EXPECT_FLOAT_EQ(s.drop_height, 25);
    EXPECT_FLOAT_EQ(s.yaw, yaw + pi);
    EXPECT_FLOAT_EQ(s.spin, 0);
    EXPECT_DOUBLE_EQ(s.fall_time + s.hold_time + s.fade_time, 1.5);
    ASSERT_NE(s.figure.map, nullptr);
    const auto& placed = s.figure.map->model->model_matrix;
    EXPECT_FLOAT_EQ(placed.m[1][1], 0) << "hidden";
    const float hung[3] = {at[0], at[1] + 25, at[2]};
    expect_at(placed.m[3], hung, "hung");
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef70z"});
    step(0);
    EXPECT_NEAR(placed.m[0][0], std::cos(yaw + pi), 1e-5f);
    EXPECT_NEAR(placed.m[2][2], std::cos(yaw + pi), 1e-5f);
    EXPECT_NEAR(std::abs(placed.m[0][2]), std::sin(yaw), 1e-5f);
}

// ------------------------------------------------------------ id 190

// n = max(1, trunc(S / 5)) spikes of 3 + 0.5 n at P along d(R); a huge
// scale is a request count, capped and logged once.
TEST_F(SkillIdsTest, TheIceNeedleCountsItsSpikesFromTheScale) {
    struct case_t {
        float scale;
        std::int32_t spikes;
    };
    for (const case_t c : {case_t{4, 1}, case_t{12, 2}, case_t{1e9f, efEffect::request_count_cap}}) {
        SCOPED_TRACE(c.scale);
        RunClearEffects();
        EffectRequest r = request(190);
        r.scale[0] = c.scale;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto needles = registered<efEffect::CIceNeedle2>();
        ASSERT_EQ(needles.size(), 1u);
        EXPECT_EQ(needles[0]->count, c.spikes);
        EXPECT_FLOAT_EQ(needles[0]->size, 3 + 0.5f * float(c.spikes));
        expect_at(needles[0]->position, at, "needle");
        const float along[3] = {std::sin(yaw), 0, std::cos(yaw)};
        expect_at(needles[0]->direction, along, "direction");
    }
    efEffect::ForgetRequestCountCapLog();
    olib_test::log_capture_t log;
    EffectRequest r = request(190);
    r.scale[0] = 1e10f;
    for (int i = 0; i < 2; ++i) (void)SpawnEffectById(r);
    const std::u16string text = log.debug_text();
    const std::u16string line = u"SpawnEffectById: id 190 count 2000000000 capped at 256";
    const std::size_t first = text.find(line);
    ASSERT_NE(first, std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(u"capped at", first + line.size()), std::u16string::npos);
}

// ------------------------------------------------------- replayed rows

// Each row below is a plain sequence of makers: the id is replayed against
// those makers called by hand, from the same seed, with the values the row
// lists for them, so a wrong argument, a wrong maker, a missing step or a
// step out of order shows as a difference in what was made, in the
// classes in the table, in the cues or in what comes back.
namespace replay {

constexpr float at[3] = {1, 2, 3};
constexpr float target[3] = {6, 2, 3};
constexpr float yaw = 0.5f;
constexpr float b_value = 0.25f;
constexpr double start = -0.25;
const float heading[3] = {std::sin(yaw), 0, std::cos(yaw)};  // d(R)

struct case_t {
    std::vector<std::int32_t> ids;  // the ids that share the row
    float scale;
    float a;
    // The row's steps for one of its ids, given the request; what the row
    // hands back, or null.
    std::function<CEffect*(std::int32_t id, const EffectRequest& r)> steps;
};

void cue(const char16_t* name) { efEffect::parts::Cue(name); }

CEffect* none(CEffect*) { return nullptr; }

const std::vector<case_t> cases = {
    {{3}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnSmokeBurst3(at, 2); return none(nullptr); }},
    {{21}, 2, 0.5f, [](auto, auto&) { new efEffect::CHealing(at, 2, 0.5f, 1, 0xC86464C8u, 4, 0); return none(nullptr); }},
    {{22}, 2, 0.5f,
     [](auto, auto&) { new efEffect::CHealing(at, 2, 0.5f, 1, 0xC86464C8u, 6, 3.6f * 2); return none(nullptr); }},
    {{91}, 2, 0.5f,
     [](auto, auto&) { new efEffect::CHealing(at, 2, 0.5f, 0.9f, 0xC8C86496u, 0, 0); return none(nullptr); }},
    {{89}, 2, 0.5f,
     [](auto, auto&) {
         new efEffect::CHealing(at, 2, 0.5f, 0.9f, 0xC86464C8u, 0, 0);
         new efEffect::CCureBadStatus(at, 2, 0x78FFFFFFu, 1);
         return none(nullptr);
     }},
    {{26}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnBlood26(at, 2.0f / 3); return none(nullptr); }},
    {{41, 42, 43, 44, 85}, 2, 0.5f,
     [](std::int32_t id, auto&) {
         const std::uint32_t colour = id == 41   ? 0xC8C85032u
                                      : id == 42 ? 0xC8C83232u
                                      : id == 43 ? 0xC8643296u
                                      : id == 44 ? 0xC83232C8u
                                                 : 0xC8000000u;
         new efEffect::CUpper(at, 2, colour, 1, true, 5);
         return none(nullptr);
     }},
    {{86}, 2, 0.5f, [](auto, auto&) { new efEffect::CUpper(at, 2, 0xC8000000u, 1, true, 2); return none(nullptr); }},
    {{45, 148}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnUpper45(at, 2); return none(nullptr); }},
    // S = 7 passes both large-fire thresholds, S = 5 only the first.
    {{60}, 7, 0.5f,
     [](auto, auto&) {
         new efEffect::CFire(at, 3.5f, 3.5f, 0.075f * 7, 1.5f * 7, 13, 0xA06464C8u, 0xC83232C8u, 1, 0.035, 1.4);
         for (const char16_t* name : {u"ef064", u"ef228", u"ef704", u"ef703"}) cue(name);
         return none(nullptr);
     }},
    {{215}, 5, 0.5f,
     [](auto, auto&) {
         new efEffect::CFire(at, 2.5f, 2.5f, 0.075f * 5, 1.5f * 5, 13, 0xA0C85032u, 0xC8F0321Fu, 1, 0.035, 1.4);
         for (const char16_t* name : {u"ef063", u"ef064", u"ef704"}) cue(name);
         return none(nullptr);
     }},
    {{61}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnSmoke61(at, 15); return none(nullptr); }},
    {{183}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnSmoke61(at, 2); return none(nullptr); }},
    {{62}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnHitThrust262(at, 15, yaw); return none(nullptr); }},
    {{192}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnHitThrust262(at, 2, yaw); return none(nullptr); }},
    {{65}, 2, 0.5f,
     [](auto, auto&) {
         (void)efEffect::SpawnCircle65(at, 0xC86464C8u, 7, 0);
         cue(u"sb022");
         return none(nullptr);
     }},
    // Size 8 and sixteen strikes, as the barrage takes them.
    {{66}, 2, 0.5f,
     [](auto, auto&) { efEffect::SpawnKnifeSkill66(at, 8, 16, false, 0xA06464C8u, 0.03); return none(nullptr); }},
    {{72}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnDrain72(at, target, 2); return none(nullptr); }},
    {{81}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnDrain81(at, target, 2, 0); return none(nullptr); }},
    {{82}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnDrain82(at, target, 2, 0); return none(nullptr); }},
    // The eight neighbours on the grid of 5, each with a fresh angle.
    {{84}, 2, 0.5f,
     [](auto, auto&) {
         new efEffect::CRotateHit(at, 0xC86464C8u, 0.3, 2);
         const float o[8][2] = {{5, 5}, {5, 0}, {5, -5}, {-5, 5}, {-5, 0}, {-5, -5}, {0, 5}, {0, -5}};
         for (const auto& c : o) {
             const float p[3] = {at[0] + c[0], at[1] + 0.5f, at[2] + c[1]};
             const float angle = efEffect::parts::Unit() * float(efEffect::parts::two_pi_f);
             efEffect::SpawnRecipe13(p, 1, angle);
         }
         for (const char16_t* name : {u"ef810", u"ef061", u"ef014"}) cue(name);
         return none(nullptr);
     }},
    {{90}, 2, 0.5f, [](auto, auto&) { (void)efEffect::SpawnHitThrust390(at, 2, heading, 0); return none(nullptr); }},
    // A = 3 picks the third colour set, B its duration.
    {{129, 332}, 2, 3, [](auto, auto&) -> CEffect* { return efEffect::SpawnRecipe129(at, 2, 3, b_value); }},
    {{131}, 2, 0.5f, [](auto, auto&) -> CEffect* { return new efEffect::CUpperHitEx(at, yaw, 2, 1, 1); }},
    {{133}, 2, 0.5f, [](auto, auto&) -> CEffect* { return new efEffect::CUpperHitEx(at, yaw, 2, 0, 1); }},
    {{156}, 2, 0.5f, [](auto, auto&) -> CEffect* { return new efEffect::CUpperHitEx(at, yaw, 2, 0, 0); }},
    {{135}, 2, 0.5f, [](auto, const EffectRequest& r) { return none(efEffect::SpawnSmoke135(r)); }},
    {{136, 153}, 2, 0.5f,
     [](auto, const EffectRequest& r) -> CEffect* { return efEffect::SpawnLightningVolt136(r); }},
    {{137}, 2, 0.5f,
     [](auto, const EffectRequest& r) -> CEffect* {
         efEffect::SpawnRecipe137(r);
         const float along[3] = {yaw, 0, 0};
         return new efEffect::CHitThrust2(at, along, 1, 0);
     }},
    {{138}, 2, 0.5f, [](auto, const EffectRequest& r) -> CEffect* { return efEffect::SpawnHitThrust2138(r); }},
    {{141}, 2, 0.5f, [](auto, const EffectRequest& r) { efEffect::SpawnBall141(r); return none(nullptr); }},
    {{144}, 2, 0.5f,
     [](auto, const EffectRequest& r) -> CEffect* {
         efEffect::SpawnSpark144(at, 1, 2, 1.570796f * yaw, 1, 1.4f, 1.5f * 2, 0, 0);
         efEffect::SpawnRecipe137(r);
         const float along[3] = {yaw, 0, 0};
         new efEffect::CHitThrust2(at, along, 1, 0);
         return new efEffect::CFlareBurst(at, 0.6, start, yaw, 2);
     }},
    {{151}, 2, 0.5f, [](auto, const EffectRequest& r) { return none(efEffect::SpawnLightningRun151(r)); }},
    {{155}, 2, 0.5f, [](auto, const EffectRequest& r) { efEffect::SpawnDrain155(r); return none(nullptr); }},
    {{157}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnKnifeSkill157(at, 0xC8643296u, 2); return none(nullptr); }},
    {{159, 243, 376}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnCircle159(at, 2); return none(nullptr); }},
    // The ball sparks start when the triple spark says.
    {{175}, 2, 0.5f,
     [](auto, auto&) {
         const double d = efEffect::SpawnHitSparkTriple(at, 0x8CDC4669u, 2, 0.5f, 0xC8DC4669u);
         efEffect::SpawnBallSparks(at, 0x8CC86432u, 0.15f, 0.8f * 2, 4, 0.6, d);
         cue(u"sb020");
         return none(nullptr);
     }},
    {{186}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnExplode186(at, 2); return none(nullptr); }},
    {{187, 277}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnConcentrate187(at, false, 2); return none(nullptr); }},
    {{188, 258}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnRotateBlow188(at, 2); return none(nullptr); }},
    {{189, 231, 259}, 2, 0.5f,
     [](auto, auto&) { (void)efEffect::SpawnHitThrust189(at, 2, yaw); return none(nullptr); }},
    {{191, 232, 260}, 2, 0.5f,
     [](auto, auto&) { (void)efEffect::SpawnHitThrust191(at, 2, yaw); return none(nullptr); }},
    {{193}, 2, 0.5f, [](auto, auto&) { new efEffect::CGodPower(at, heading, 2, 2); return none(nullptr); }},
    {{196}, 2, 0.5f, [](auto, auto&) { new efEffect::CPeradiSkill7(at, 1, 0, 2); return none(nullptr); }},
    {{198}, 2, 0.5f,
     [](auto, auto&) {
         efEffect::SpawnSwordSkill05(at, 2);
         cue(u"ef077");
         return none(nullptr);
     }},
    {{253, 254}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnSwordSkill05(at, 2); return none(nullptr); }},
    {{202}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnEffectThunder(at, 2); return none(nullptr); }},
    {{203, 250, 303}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnRecipe203(at, 2); return none(nullptr); }},
    // A the angle in degrees, R its side.
    {{204, 251, 304}, 2, 30, [](auto, auto&) { (void)efEffect::SpawnRecipe204(at, 2, 30, yaw); return none(nullptr); }},
    {{205, 256, 257}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnRotateBlow205(at, 2); return none(nullptr); }},
    {{206}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnKnifeSkill04(at, 2, yaw); return none(nullptr); }},
    {{207}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnKnifeSkill207(at, 2); return none(nullptr); }},
    {{209}, 2, 0.5f, [](auto, const EffectRequest& r) -> CEffect* { return efEffect::SpawnMachineGun(r); }},
    {{210}, 2, 0.5f, [](auto, const EffectRequest& r) -> CEffect* { return efEffect::SpawnFireStorm(r); }},
    {{244, 375}, 2, 0.5f, [](auto, const EffectRequest& r) { return none(efEffect::SpawnFireStorm(r)); }},
    {{213}, 2, 0.5f,
     [](auto, auto&) -> CEffect* {
         const float raised[3] = {at[0], at[1] + 2, at[2]};
         return new efEffect::CPointCure(raised, 2, 0xC8C86496u, 0, 1);
     }},
    {{214}, 2, 0.5f,
     [](auto, auto&) -> CEffect* {
         const float raised[3] = {at[0], at[1] + 2, at[2]};
         return new efEffect::CPointCure(raised, 2, 0xC8C85032u, 1, 1);
     }},
    {{224, 374}, 2, 0.5f, [](auto, auto&) { (void)efEffect::SpawnCircle224(at, 2); return none(nullptr); }},
    // A = 3.5 is three strikes, B the interval between them.
    {{228}, 2, 3.5f, [](auto, auto&) { efEffect::SpawnKnifeSkill228(at, 2, 3, b_value); return none(nullptr); }},
    {{229, 246}, 2, 3.5f, [](auto, auto&) { efEffect::SpawnKnifeSkill229(at, 2, 3, b_value); return none(nullptr); }},
    {{230, 378}, 2, 3.5f, [](auto, auto&) { efEffect::SpawnKnifeSkill230(at, 2, 3, b_value); return none(nullptr); }},
    {{233, 261}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnLightningRun233(at, 2, yaw); return none(nullptr); }},
    {{234}, 2, 0.5f,
     [](auto, auto&) {
         efEffect::SpawnRecipe234(at, u"s_ring0", 2, 9);
         for (int k = 0; k < 10; ++k) efEffect::SpawnBall234(at, 2, 9, 2.0f / 6, 0.05 * k);
         for (const char16_t* name : {u"ef805", u"ef071", u"ef108"}) cue(name);
         return none(nullptr);
     }},
    {{235, 247, 262}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnRecipe235(at, 2); return none(nullptr); }},
    {{236, 263, 377}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnRing(at, 2); return none(nullptr); }},
    {{252}, 2, 0.5f, [](auto, auto&) { efEffect::SpawnSpark144(at, 0, 2, 162, 0, 1, 0, 0, 0); return none(nullptr); }},
};


}  // namespace replay

class SkillIdsReplayTest : public SkillIdsTest {
protected:
    void SetUp() override {
        SkillIdsTest::SetUp();
        write_pictures({"hit2", "ball_05", "effect06", "s_ring0", "thunder_00", "bubble_00", "blood_00"});
    }
    // The request every replayed row runs with; D tells the rows that take
    // the start time from those that ignore it.
    static EffectRequest replay_request(std::int32_t id, float scale, float a) {
        EffectRequest r = request(id);
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        r.param_a = a;
        r.start_time = replay::start;
        return r;
    }
    // What one run made, at once and over the next 1.2 s of updates; an
    // effect handed back unregistered is registered as its taker would.
    std::vector<snapshot_t> run(const std::function<CEffect*()>& spawn, const std::type_info** returned) {
        RunClearEffects();
        cues.clear();
        seed();
        // A black upper takes the next colour of a running rainbow: both
        // runs start it from the same place.
        efEffect::UpperRainbowCounters() = {};
        CEffect* made = spawn();
        *returned = made ? &typeid(*made) : nullptr;
        if (made && !(made->flags & effect_registered)) made->Register(register_reuse_slot);
        std::vector<snapshot_t> out{snapshot()};
        for (int i = 0; i <= 12; ++i) {
            step(i == 0 ? 0 : 0.1);
            out.push_back(snapshot());
        }
        return out;
    }
};

TEST_F(SkillIdsReplayTest, EachRowMakesWhatItsStepsMake) {
    for (const replay::case_t& c : replay::cases)
        for (const std::int32_t id : c.ids) {
            SCOPED_TRACE(testing::Message() << "id " << id);
            const EffectRequest r = replay_request(id, c.scale, c.a);
            EXPECT_TRUE(EffectRowFilled(id));
            const std::type_info *row_returned = nullptr, *steps_returned = nullptr;
            const auto row = run([&] { return SpawnEffectById(r); }, &row_returned);
            const auto steps = run([&] { return c.steps(id, r); }, &steps_returned);
            EXPECT_TRUE(row_returned == steps_returned || (row_returned && steps_returned && *row_returned == *steps_returned))
                << "what comes back";
            EXPECT_FALSE(row.front().made.empty() && row.front().classes.empty());
            for (std::size_t k = 0; k < row.size(); ++k) {
                SCOPED_TRACE(testing::Message() << "after update " << k);
                effects_test::expect_same_made(row[k].made, steps[k].made);
                EXPECT_EQ(row[k].classes, steps[k].classes);
                ASSERT_EQ(row[k].cues.size(), steps[k].cues.size());
                for (std::size_t j = 0; j < row[k].cues.size(); ++j) {
                    EXPECT_EQ(row[k].cues[j].name, steps[k].cues[j].name) << "cue " << j;
                    EXPECT_EQ(row[k].cues[j].percent, steps[k].cues[j].percent) << "cue " << j;
                    EXPECT_NEAR(row[k].cues[j].delay, steps[k].cues[j].delay, 1e-9) << "cue " << j;
                }
            }
        }
}

}  // namespace skill_ids_test
