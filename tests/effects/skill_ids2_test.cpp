// The skill ids of the spark bursts, the rising motes, the spider web, the
// coloured upper, the critical hits, the rotating and directional hits, the
// slash, the thrust, the down hit, the energy flash, the paper charm, the
// upper hit recipes, the note, the cut-in of 653 and the barrier and
// encounter marks: what each id's row passes its callee and which cues it
// asks for, in order. The rows that are one call of a recipe (the charge-up,
// the skill hits, explosions, blood, the sweeps and circles, the spiral,
// the knife circles, the wide beam and 712) are replayed against that call.
// The request tells its values apart: P = (1, 2, 3), S = 2, T = (6, 2, 3),
// R = 0.5 unless a case says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/crush.h"
#include "effects/skills/cut_in.h"
#include "effects/skills/field_marks.h"
#include "effects/skills/fire.h"
#include "effects/skills/healing.h"
#include "effects/skills/knife_skill.h"
#include "effects/skills/machine_gun.h"
#include "effects/skills/skill_hits.h"
#include "effects/skills/sword_thunder.h"
#include "effects/skills/ice_thrust.h"
#include "effects/skills/drain.h"
#include "effects/status/set_trap.h"
#include "effects/skills/bubble_blood.h"
#include "effects/skills/pillar_sparks.h"
#include "effects/skills/rotate_hits.h"
#include "effects/skills/upper_hits.h"
#include "effects/skills/upper_storm.h"
#include "effects/spells/combo_aria.h"
#include "effects/spells/heal.h"

namespace skill_ids2_test {

using effects_test::cue_t;
using effects_test::made_t;

constexpr float at[3] = {1, 2, 3};
constexpr float scale = 2;
constexpr float yaw = 0.5f;

class SkillIds2Test : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"spark_ball", "hit1", "hit2", "ice_01", "thunder_00", "thunder_04", "ball_02", "ball_05",
                        "circle_02", "circle_17", "circle_30", "s_spiderweb", "effect01", "effect06", "explo_00",
                        "recite_0", "musical01", "shikigami", "mag_deff", "spark"});
    }
    static EffectRequest request(std::int32_t id) {
        EffectRequest r = request_at(id, at, scale);
        r.target[0] = 6;
        r.target[1] = 2;
        r.target[2] = 3;
        r.orientation[0] = yaw;
        return r;
    }
    // A new case: an empty table, no cues, the engine seeded again.
    void fresh() {
        RunClearEffects();
        cues.clear();
        seed();
    }
    static std::vector<const made_t*> sprites_of(const std::vector<made_t>& log, const std::string& texture) {
        std::vector<const made_t*> out;
        for (const made_t& m : log)
            if (!m.model && m.texture == texture) out.push_back(&m);
        return out;
    }
    // The pointers point into the log: it must outlive them.
    static std::vector<const made_t*> sprites_of(std::vector<made_t>&&, const std::string&) = delete;
    static std::vector<const made_t*> models_of(std::vector<made_t>&&, const std::string&) = delete;
    static std::vector<const made_t*> models_of(const std::vector<made_t>& log, const std::string& texture) {
        std::vector<const made_t*> out;
        for (const made_t& m : log)
            if (m.model && m.texture == texture) out.push_back(&m);
        return out;
    }
    static std::vector<double> times_of(const std::vector<const made_t*>& items) {
        std::vector<double> out;
        for (const made_t* m : items) out.push_back(m->time);
        std::sort(out.begin(), out.end(), [](double x, double y) { return x > y; });
        return out;
    }
    // The ground direction of the request's yaw.
    static void heading(float* n) {
        n[0] = std::sin(yaw);
        n[1] = 0;
        n[2] = std::cos(yaw);
    }
    static void expect_at(const float* got, const float* want, const char* what) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
    }
};

// ------------------------------------------------------------ spark bursts

struct spark_case_t {
    std::int32_t id;
    bool streaks;
    float length;  // the streaks' grown height, 2 a S
    std::uint32_t c1, c2;
    bool rings;
    std::size_t shards, runs;  // the ice or lightning follow-up
    std::vector<std::string> cues;
};

// Angle 30 degrees on the negative side: a streak turned by 330 degrees.
// The no-angle rows ignore both and make no streaks; every row starts at
// once (its hit flashes 0.1 s in).
TEST_F(SkillIds2Test, SparkRowsPassTheirFlagsLengthsModesAndAngle) {
    const std::vector<spark_case_t> cases = {
        {308, true, 4, 0xC85046F0u, 0x643232C8u, false, 0, 0, {"ef909", "ef376"}},
        {309, true, 5.6f, 0xC85046F0u, 0x643232C8u, false, 12, 0, {"ef909", "ef376", "ef933", "ef095"}},
        {310, true, 12, 0xC85046F0u, 0x643232C8u, true, 12, 0,
         {"ef909", "ef376", "ef933", "ef095", "ef082", "ef703", "ef806"}},
        {321, true, 4, 0xC8A0A032u, 0x64969632u, false, 0, 0, {"ef909", "ef060", "ef061"}},
        {322, true, 5.6f, 0xC8A0A032u, 0x64969632u, false, 0, 30,
         {"ef909", "ef060", "ef061", "ef933", "ef063", "ef064"}},
        {323, true, 12, 0xC8A0A032u, 0x64969632u, true, 0, 30,
         {"ef909", "ef060", "ef061", "ef933", "ef063", "ef064", "ef082", "ef703", "ef704"}},
        {468, false, 0, 0xC8A0A032u, 0x64969632u, true, 0, 30,
         {"ef909", "ef060", "ef061", "ef933", "ef063", "ef064", "ef082", "ef703", "ef704"}},
        {591, false, 0, 0xC8A0A032u, 0x64969632u, true, 0, 0,
         {"ef909", "ef060", "ef061", "ef933", "ef063", "ef064", "ef082", "ef703", "ef704"}},
        {592, false, 0, 0xC832D732u, 0x6432C832u, true, 0, 0,
         {"ef909", "ef060", "ef061", "ef933", "ef063", "ef064", "ef082", "ef703", "ef704"}},
    };
    for (const spark_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        fresh();
        EffectRequest r = request(c.id);
        r.param_a = 30;
        r.orientation[0] = -0.5f;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto log = made_log();
        const auto streaks = sprites_of(log, "spark_ball");
        ASSERT_EQ(streaks.size(), c.streaks ? 3u : 0u);
        for (const made_t* s : streaks) {
            EXPECT_EQ(s->color, c.c1);
            EXPECT_NEAR(s->rotation, 330 * 0.017453292f, 1e-4);
            EXPECT_FLOAT_EQ(s->size_target[1], c.length);
        }
        const auto flashes = sprites_of(log, "hit1");
        ASSERT_EQ(flashes.size(), 2u);
        for (const made_t* f : flashes) EXPECT_EQ(f->color, c.c1);
        EXPECT_NEAR(times_of(flashes)[0], -0.1, 1e-9) << "no start delay";
        std::size_t ring_flashes = 0;
        for (const made_t* m : sprites_of(log, "circle_11")) ring_flashes += m->color == c.c2;
        EXPECT_EQ(ring_flashes, c.rings ? 2u : 0u);
        EXPECT_EQ(sprites_of(log, "ice_01").size(), c.shards);
        EXPECT_EQ(registered<CLightningRun>().size(), c.runs);
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ------------------------------------------------------------ rising motes

struct motes_case_t {
    std::int32_t id;
    std::uint32_t rgb;
    float reach;  // the scale the motes are spread and sized by
    std::vector<std::string> cues;
};

// 120 "ball_02" motes of layer 5 in the id's colour (alpha 0xC8 faded to
// 0x5D) within the reach of P and 0.2 to 0.4 of it wide.
TEST_F(SkillIds2Test, MoteRowsRiseInTheirColourAtTheirScale) {
    const std::vector<motes_case_t> cases = {
        {312, 0x3232C8u, 2 * scale, {"ef077b"}},
        {403, 0x969632u, scale, {"ef077b"}},
        {453, 0xC83232u, scale, {"ef077b", "ef098"}},
        {314, 0x643296u, 2 * scale, {"ef077b"}},
    };
    for (const motes_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto log = made_log();
        const auto motes = sprites_of(log, "ball_02");
        ASSERT_EQ(motes.size(), 120u);
        float farthest = 0;
        for (const made_t* m : motes) {
            EXPECT_EQ(m->color, 0x5D000000u | c.rgb);
            EXPECT_EQ(m->kind, 5);
            EXPECT_GE(m->size[0], 0.2f * c.reach - 1e-4f);
            EXPECT_LE(m->size[0], 0.4f * c.reach + 1e-4f);
            EXPECT_FLOAT_EQ(m->position[1], at[1]);
            farthest = std::max(farthest, std::hypot(m->position[0] - at[0], m->position[2] - at[2]));
        }
        EXPECT_LE(farthest, c.reach + 1e-4f);
        EXPECT_GT(farthest, 0.75f * c.reach);
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ------------------------------------------------------------ spider web

// Id 279: the web and ring flash of 0.8 S and 1.2 S, six webs growing to
// 1.5 S 0.1 s apart, four cues at once.
TEST_F(SkillIds2Test, TheSpiderWebSpringsAtTheScale) {
    EXPECT_EQ(SpawnEffectById(request(279)), nullptr);
    const auto log = made_log();
    const auto webs = sprites_of(log, "s_spiderweb");
    const auto rings = sprites_of(log, "circle_17");
    ASSERT_EQ(webs.size(), 7u);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_FLOAT_EQ(rings[0]->size[0], 1.2f * scale);
    EXPECT_EQ(rings[0]->color, 0xC86464C8u);
    std::vector<const made_t*> spread;
    for (const made_t* w : webs) {
        expect_at(w->position, at, "web");
        if (w->color == 0xC86464C8u) {
            EXPECT_FLOAT_EQ(w->size[0], 0.8f * scale);
        } else {
            EXPECT_EQ(w->color, 0x646464C8u);
            EXPECT_FLOAT_EQ(w->size_target[0], 1.5f * scale);
            spread.push_back(w);
        }
    }
    const auto times = times_of(spread);
    ASSERT_EQ(times.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(times[i], -0.1 * i, 1e-9);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef107", "ef075b", "ef098", "ef103"}));
}

// ------------------------------------------------------------ upper 351

// Id 351: the orange upper with its cues while A is 0, nothing otherwise.
TEST_F(SkillIds2Test, TheOrangeUpperRisesOnlyWhileAIsZero) {
    for (const float a : {0.0f, 0.5f}) {
        SCOPED_TRACE(a);
        fresh();
        EffectRequest r = request(351);
        r.param_a = a;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto uppers = registered<efEffect::CUpper>();
        if (a != 0) {
            EXPECT_TRUE(uppers.empty());
            EXPECT_TRUE(cues.empty());
            EXPECT_TRUE(made_log().empty());
            continue;
        }
        ASSERT_EQ(uppers.size(), 1u);
        EXPECT_EQ(uppers[0]->colour, 0xC8C86432u);
        EXPECT_FLOAT_EQ(uppers[0]->size, scale);
        EXPECT_FLOAT_EQ(uppers[0]->factor, 1);
        EXPECT_EQ(uppers[0]->layer, 5);
        expect_at(uppers[0]->position, at, "upper");
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef109", "ef802"}));
    }
}

// ------------------------------------------------------------ critical hits

// Ids 507 and 508: the critical hit of size 1 (not the scale) at P in its
// slash and ring colours, its cues first.
TEST_F(SkillIds2Test, CriticalHitRowsTakeSizeOneAndTheirColours) {
    struct case_t {
        std::int32_t id;
        std::uint32_t slash, ring;
        std::vector<std::string> cues;
    };
    for (const case_t& c : {case_t{507, 0x7864B4DCu, 0xA06464C8u, {"ef933"}},
                            case_t{508, 0x78C83232u, 0xA0C83232u, {"sb023", "sb024"}}}) {
        SCOPED_TRACE(c.id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto hits = registered<efEffect::CCriticalHit>();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0]->slash_colour, c.slash);
        EXPECT_EQ(hits[0]->ring_colour, c.ring);
        EXPECT_FLOAT_EQ(hits[0]->size, 1);
        expect_at(hits[0]->centre, at, "centre");
        const auto charges = registered<efEffect::CConcentrate>();
        ASSERT_EQ(charges.size(), 1u);
        EXPECT_FLOAT_EQ(charges[0]->length, 40) << "40 times the size";
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ------------------------------------------------------------ rotating hits

struct rotate_case_t {
    std::int32_t id;
    float size;
    std::uint32_t colour;
    std::size_t beams;       // the charge rings' "ball_05" beams
    std::size_t cones;       // "effect06" flash cones
    float reach;             // where the cones start along d(R)
    double first, step;      // the cones' start delays
    std::vector<std::string> cues;
};

// The rotating hit of each row (at P, 0.3 s) in its size and colour, with
// its charge rings or flash cones along the yaw, and the cues in order.
TEST_F(SkillIds2Test, RotatingHitRowsBuildTheirHitConesAndCues) {
    const std::vector<rotate_case_t> cases = {
        {542, 12, 0xC86464C8u, 16, 0, 0, 0, 0, {"ef060", "ef061", "ef073", "ef810"}},
        {544, 15, 0xC86464C8u, 0, 0, 0, 0, 0, {"ef060", "ef061", "ef073", "ef810"}},
        {547, 9, 0xC8C83232u, 0, 0, 0, 0, 0, {"ef073", "ef810"}},
        {548, 15, 0xC8C83232u, 0, 0, 0, 0, 0, {"ef073", "ef810"}},
        {549, 9, 0xC8C83232u, 0, 2, 7.5f, 0.05, 0.1, {"ef044", "ef073", "ef810"}},
        {552, 12, 0xC8C83232u, 0, 4, 6, 0, 0.08, {"ef073", "ef810", "ef703", "ef044"}},
    };
    float n[3];
    heading(n);
    for (const rotate_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto hits = registered<efEffect::CRotateHit>();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_FLOAT_EQ(hits[0]->size, c.size);
        EXPECT_EQ(hits[0]->colour, c.colour);
        EXPECT_DOUBLE_EQ(hits[0]->duration, 0.3);
        expect_at(hits[0]->centre, at, "centre");
        const auto log = made_log();
        EXPECT_EQ(sprites_of(log, "ball_05").size(), c.beams);
        const auto cones = models_of(log, "effect06");
        ASSERT_EQ(cones.size(), c.cones);
        const float start[3] = {at[0] + c.reach * n[0], at[1], at[2] + c.reach * n[2]};
        for (const made_t* cone : cones) expect_at(cone->position, start, "cone");
        const auto times = times_of(cones);
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], -(c.first + c.step * i), 1e-9);
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// Id 551: the directional impact of size 15 along d(R), its opening cone
// 7.5 out.
TEST_F(SkillIds2Test, TheDirectionalImpactRunsAlongTheYaw) {
    EXPECT_EQ(SpawnEffectById(request(551)), nullptr);
    const auto impacts = registered<efEffect::CDirImpact>();
    ASSERT_EQ(impacts.size(), 1u);
    float n[3];
    heading(n);
    expect_at(impacts[0]->centre, at, "centre");
    expect_at(impacts[0]->direction, n, "direction");
    EXPECT_FLOAT_EQ(impacts[0]->size, 15);
    const auto log = made_log();
    const auto cones = models_of(log, "effect06");
    ASSERT_EQ(cones.size(), 1u);
    const float start[3] = {at[0] + 7.5f * n[0], at[1], at[2] + 7.5f * n[2]};
    expect_at(cones[0]->position, start, "cone");
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef073", "ef044"}));
}

// Id 553: the slash at the scale: two hit flashes growing to 2 S, three
// pink circles of 1.5 S, 32 sparks, its cues.
TEST_F(SkillIds2Test, TheSlashTakesTheScale) {
    EXPECT_EQ(SpawnEffectById(request(553)), nullptr);
    const auto log = made_log();
    const auto flashes = sprites_of(log, "hit1");
    ASSERT_EQ(flashes.size(), 2u);
    for (const made_t* f : flashes) {
        EXPECT_EQ(f->color, 0xA06464C8u);
        EXPECT_FLOAT_EQ(f->size_target[0], 2 * scale);
        expect_at(f->position, at, "flash");
    }
    const auto circles = sprites_of(log, "circle_30");
    ASSERT_EQ(circles.size(), 3u);
    for (const made_t* c : circles) EXPECT_EQ(c->color, 0x64C86496u);
    std::size_t sparks = 0;
    for (const made_t* s : sprites_of(log, "ball_02")) sparks += s->color == 0xC8C86496u;
    EXPECT_EQ(sparks, 32u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef061", "sb006", "sb023"}));
}

// Id 574: the blue thrust of size S along the unit d(R).
TEST_F(SkillIds2Test, TheBlueThrustRunsAlongTheYaw) {
    EXPECT_EQ(SpawnEffectById(request(574)), nullptr);
    const auto thrusts = registered<efEffect::CHitThrust2>();
    ASSERT_EQ(thrusts.size(), 1u);
    float n[3];
    heading(n);
    expect_at(thrusts[0]->position, at, "position");
    expect_at(thrusts[0]->direction, n, "direction");
    EXPECT_FLOAT_EQ(thrusts[0]->size, scale);
    EXPECT_EQ(thrusts[0]->blue, 1);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef704", "ef933"}));
}

// Id 614: the down hit recipe at the scale ends in a down hit of half of it.
TEST_F(SkillIds2Test, TheDownHitTakesTheScale) {
    EXPECT_EQ(SpawnEffectById(request(614)), nullptr);
    const auto downs = registered<efEffect::CDownHitEx>();
    ASSERT_EQ(downs.size(), 1u);
    expect_at(downs[0]->centre, at, "centre");
    EXPECT_FLOAT_EQ(downs[0]->size, 0.5f * scale);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef073", "ef060", "ef061"}));
}

// ------------------------------------------------------------ energy flash, charm, upper recipes

// Id 696: the energy flash at once, at the scale: four bands widening to
// 0.8 S (8 S high) and S (4 S high), two of layer 2 and two of layer 5;
// then the row's "ef105".
TEST_F(SkillIds2Test, TheEnergyFlashStartsAtOnceAtTheScale) {
    EXPECT_EQ(SpawnEffectById(request(696)), nullptr);
    const auto log = made_log();
    const auto bands = models_of(log, "effect01");
    ASSERT_EQ(bands.size(), 4u);
    std::size_t kind2 = 0, narrow = 0;
    for (const made_t* b : bands) {
        EXPECT_DOUBLE_EQ(b->time, 0);
        expect_at(b->position, at, "band");
        kind2 += b->kind == 2;
        if (std::fabs(b->size_target[0] - 0.8f * scale) < 1e-4f) {
            ++narrow;
            EXPECT_FLOAT_EQ(b->size_target[1], 8 * scale);
        } else {
            EXPECT_FLOAT_EQ(b->size_target[0], scale);
            EXPECT_FLOAT_EQ(b->size_target[1], 4 * scale);
        }
    }
    EXPECT_EQ(kind2, 2u);
    EXPECT_EQ(narrow, 2u);
    ASSERT_FALSE(cues.empty());
    EXPECT_EQ(cues.back().name, "ef105");
    EXPECT_DOUBLE_EQ(cues.back().delay, 0);
}

// Id 701: the paper charm leaps at P; both combos of scale S start after
// 0.7 s, blue on layer 5 and white on layer 2 with its cue.
TEST_F(SkillIds2Test, ThePaperCharmTakesThePointAndScale) {
    EXPECT_EQ(SpawnEffectById(request(701)), nullptr);
    const auto log = made_log();
    const auto charms = sprites_of(log, "shikigami");
    ASSERT_EQ(charms.size(), 1u);
    EXPECT_EQ(charms[0]->kind, 2);
    expect_at(charms[0]->position, at, "charm");
    const auto combos = registered<efEffect::CCombo>();
    ASSERT_EQ(combos.size(), 2u);
    for (const efEffect::CCombo* c : combos) {
        EXPECT_FLOAT_EQ(c->scale, scale);
        EXPECT_DOUBLE_EQ(c->time, -0.7);
    }
    EXPECT_EQ(combos[0]->color1, 0x643232C8u);
    EXPECT_EQ(combos[0]->layer, 5);
    EXPECT_EQ(combos[0]->cue, 0);
    EXPECT_EQ(combos[1]->color1, 0x32FFFFFFu);
    EXPECT_EQ(combos[1]->layer, 2);
    EXPECT_EQ(combos[1]->cue, 1);
    std::vector<std::string> late;
    for (const auto& c : cues)
        if (c.delay == 0.7) late.push_back(c.name);
    EXPECT_EQ(late, (std::vector<std::string>{"ef082", "ef109"}));
}

// Ids 715 and 716 at P with the scale: 715 adds the late blue upper hit of
// 1.2 S and six smaller ball recipes around the first (three "ef105" bursts
// each), then its own cues.
TEST_F(SkillIds2Test, TheUpperHitRecipesDifferByTheLateUpperAndTheBallRing) {
    struct case_t {
        std::int32_t id;
        bool upper;
        long bursts;
        std::vector<std::string> last;
    };
    for (const case_t& c : {case_t{715, true, 21, {"ef933", "ef060", "ef061", "ef082", "ef077", "ef073", "ef064"}},
                            case_t{716, false, 3, {"ef060", "ef061"}}}) {
        SCOPED_TRACE(c.id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto uppers = registered<efEffect::CUpperHitEx2>();
        ASSERT_EQ(uppers.size(), c.upper ? 1u : 0u);
        if (c.upper) {
            expect_at(uppers[0]->position, at, "upper");
            EXPECT_FLOAT_EQ(uppers[0]->scale, 1.2f * scale);
            EXPECT_DOUBLE_EQ(uppers[0]->time, -0.2);
            EXPECT_EQ(uppers[0]->colour, 1);
        }
        const auto names = cue_names();
        EXPECT_EQ(std::count(names.begin(), names.end(), "ef105"), c.bursts);
        ASSERT_GE(names.size(), c.last.size());
        EXPECT_EQ(std::vector<std::string>(names.end() - long(c.last.size()), names.end()), c.last);
    }
}

// ------------------------------------------------------------ note, cut-in, marks

// Id 599 takes A truncated toward zero as the note (3 stays 3, -0.5 is 0,
// neither draws an index) and places it from three draws: angle, distance
// and lift.
TEST_F(SkillIds2Test, TheNoteTakesATruncatedAndItsPointFromThreeDraws) {
    struct case_t {
        float a;
        float u, v;  // the cell of the 4 x 4 sheet
    };
    for (const case_t c : {case_t{3, 0.75f, 0}, case_t{-0.5f, 0, 0}, case_t{5.9f, 0.25f, 0.25f}}) {
        SCOPED_TRACE(c.a);
        fresh();
        const std::vector<float> u = draws(3);
        EffectRequest r = request(599);
        r.param_a = c.a;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const std::vector<CBillboard*> notes = made(2);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_FLOAT_EQ(notes[0]->base.rect[0], c.u);
        EXPECT_FLOAT_EQ(notes[0]->base.rect[1], c.v);
        const float angle = float(efEffect::parts::two_pi_f) * u[0];
        const float reach = std::sqrt(u[1]) * 2 * scale;
        const float point[3] = {at[0] + reach * std::cos(angle), at[1] + (u[2] + 1) * scale,
                                at[2] - reach * (std::fabs(std::sin(angle)) + 0.1f)};
        expect_at(notes[0]->base.position, point, "note");
        EXPECT_GE(notes[0]->base.size[0], 0.8f * scale - 1e-4f) << "sized by the scale";
        EXPECT_LE(notes[0]->base.size[0], scale + 1e-4f);
    }
}

// Id 653 mirrors the cut-in only when R truncates to a negative number and
// builds it in update group 2, leaving the group flag cleared.
TEST_F(SkillIds2Test, TheCutInMirrorsForRAtMostMinusOne) {
    struct case_t {
        float r;
        std::uint8_t mirror;
    };
    for (const case_t c : {case_t{-1.2f, 1}, case_t{-0.5f, 0}, case_t{0.5f, 0}}) {
        SCOPED_TRACE(c.r);
        fresh();
        EffectRequest r = request(653);
        r.param_a = 10.7f;
        r.orientation[0] = c.r;
        EffectSpawnGroup2 = 0;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        EXPECT_EQ(EffectSpawnGroup2, 0);
        const auto cut_ins = registered<efEffect::CCutIn>();
        ASSERT_EQ(cut_ins.size(), 1u);
        EXPECT_EQ(cut_ins[0]->mirror, c.mirror);
        EXPECT_EQ(cut_ins[0]->update_mask, 2);
        EXPECT_FLOAT_EQ(cut_ins[0]->opacity, 1);
    }
}

// Id 694 hands back its barrier unregistered (P, S, colour 0xC8C85032,
// shown) with sixty "mag_deff" pictures a scale above P whose clocks stand
// at 0.3 k s; those at 1.8 s and later are past their 1.6 s and end at
// their first update, the six from 0 to 1.5 s run on.
TEST_F(SkillIds2Test, TheBarrierHandsItselfBackWithSixtyStaggeredPictures) {
    std::unique_ptr<CEffect> mark(SpawnEffectById(request(694)));
    auto* barrier = dynamic_cast<efEffect::CMagicBarrier*>(mark.get());
    ASSERT_NE(barrier, nullptr);
    EXPECT_FALSE(barrier->flags & effect_registered);
    EXPECT_EQ(barrier->kind, effect_kind_logic);
    EXPECT_DOUBLE_EQ(barrier->time, 0);
    expect_at(barrier->position, at, "barrier");
    EXPECT_FLOAT_EQ(barrier->scale, scale);
    EXPECT_EQ(barrier->colour, 0xC8C85032u);
    EXPECT_EQ(barrier->visibility, 255);
    const float above[3] = {at[0], at[1] + scale, at[2]};
    const auto before = made_log();
    const auto pictures = sprites_of(before, "mag_deff");
    ASSERT_EQ(pictures.size(), 60u);
    for (const made_t* m : pictures) {
        EXPECT_EQ(m->kind, 5);
        EXPECT_EQ(m->color, 0xC8C85032u);
        EXPECT_DOUBLE_EQ(m->duration, 1.6);
        EXPECT_EQ(m->depth_test, 1);
        EXPECT_FLOAT_EQ(m->size[0], scale);
        EXPECT_FLOAT_EQ(m->size_target[0], 1.7f * scale);
        expect_at(m->position, above, "picture");
    }
    std::vector<double> clocks = times_of(pictures);
    std::reverse(clocks.begin(), clocks.end());
    for (int k = 0; k < 60; ++k) EXPECT_NEAR(clocks[k], 0.3 * k, 1e-9) << k;
    step(0);
    const auto after = made_log();
    clocks = times_of(sprites_of(after, "mag_deff"));
    std::reverse(clocks.begin(), clocks.end());
    ASSERT_EQ(clocks.size(), 6u);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(clocks[k], 0.3 * k, 1e-9) << k;
}

// Id 695 hands back the encounter mark unregistered at P with the scale,
// shown, having made nothing yet.
TEST_F(SkillIds2Test, TheEncounterMarkHandsItselfBack) {
    std::unique_ptr<CEffect> mark(SpawnEffectById(request(695)));
    auto* encount = dynamic_cast<efEffect::CEncount*>(mark.get());
    ASSERT_NE(encount, nullptr);
    EXPECT_FALSE(encount->flags & effect_registered);
    EXPECT_EQ(encount->kind, effect_kind_logic);
    EXPECT_DOUBLE_EQ(encount->time, 0);
    expect_at(encount->position, at, "mark");
    EXPECT_FLOAT_EQ(encount->scale, scale);
    EXPECT_EQ(encount->visibility, 255);
    EXPECT_TRUE(made_log().empty());
    EXPECT_TRUE(cues.empty());
}

// ------------------------------------------------------------ fires

struct fire_case_t {
    std::int32_t id;
    float smoke, ring, ember, thrown;
    std::int32_t embers;
    std::uint32_t smoke_colour, ember_colour;
    std::uint8_t layer;
    double interval, ember_factor;
    std::vector<std::string> cues;
};

// The fixed fires and the fire bombs: every size, count, colour and timing
// of the fire in its parameters' order, the cues before it. The bombs scale
// with S (here 2); the fixed fires do not.
TEST_F(SkillIds2Test, FireRowsPassTheirSizesCountsColoursAndTimings) {
    const std::uint32_t red = 0xA0C85032u, ember = 0xC8F0321Fu, blue = 0x786464C8u, blue_ember = 0xC83232C8u;
    const std::vector<std::string> two = {"ef063", "ef064"}, three = {"ef063", "ef064", "ef704"},
                                    four = {"ef063", "ef064", "ef704", "ef703"};
    const std::vector<fire_case_t> cases = {
        {528, 2, 0, 0.4f, 6, 8, red, ember, 0, 0.04, 1.2, two},
        {529, 3, 3, 0.45f, 9, 13, red, ember, 0, 0.035, 1.4, three},
        {530, 4, 4, 0.5f, 12, 18, red, ember, 0, 0.03, 1.6, four},
        {531, 2, 0, 0.4f, 6, 8, blue, blue_ember, 0, 0.04, 1.2, two},
        {532, 3, 3, 0.45f, 9, 13, blue, blue_ember, 0, 0.035, 1.4, three},
        {533, 4, 4, 0.5f, 12, 18, blue, blue_ember, 0, 0.03, 1.6, four},
        {333, scale, 0, scale / 20 + 0.3f, 3 * scale, 8, red, ember, 0, 0.04, 1.2, two},
        {334, scale, scale, scale / 20 + 0.3f, 3 * scale, 13, red, ember, 0, 0.035, 1.4, three},
    };
    for (const fire_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto fires = registered<efEffect::CFire>();
        ASSERT_EQ(fires.size(), 1u);
        const efEffect::CFire* f = fires[0];
        EXPECT_EQ(dynamic_cast<const efEffect::CMolotov*>(f) != nullptr, c.id < 500) << "a bomb or a plain fire";
        expect_at(f->centre, at, "centre");
        EXPECT_FLOAT_EQ(f->smoke_size, c.smoke);
        EXPECT_FLOAT_EQ(f->ring_size, c.ring);
        EXPECT_FLOAT_EQ(f->ember_size, c.ember);
        EXPECT_FLOAT_EQ(f->throw_radius, c.thrown);
        EXPECT_EQ(f->ember_count, c.embers);
        EXPECT_EQ(f->smoke_color, c.smoke_colour);
        EXPECT_EQ(f->ember_color, c.ember_colour);
        EXPECT_EQ(f->layer, c.layer);
        EXPECT_DOUBLE_EQ(f->ember_interval, c.interval);
        EXPECT_DOUBLE_EQ(f->ember_duration_factor, c.ember_factor);
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// Ids 526 and 527: the fire trail from P to T in the row's colour, flying
// A seconds at the size S.
TEST_F(SkillIds2Test, FireTrailRowsRunFromPToTOverA) {
    struct case_t {
        std::int32_t id;
        std::uint32_t colour;
    };
    const float target[3] = {6, 2, 3};
    for (const case_t c : {case_t{526, 0xA0C85032u}, case_t{527, 0x786464C8u}}) {
        SCOPED_TRACE(c.id);
        fresh();
        EffectRequest r = request(c.id);
        r.param_a = 0.5f;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto trails = registered<efEffect::CMoveFire>();
        ASSERT_EQ(trails.size(), 1u);
        expect_at(trails[0]->start, at, "start");
        expect_at(trails[0]->end, target, "end");
        EXPECT_EQ(trails[0]->color, c.colour);
        EXPECT_DOUBLE_EQ(trails[0]->flight, 0.5);
        EXPECT_FLOAT_EQ(trails[0]->size, scale);
        EXPECT_TRUE(cues.empty());
    }
}

// ------------------------------------------------------------ heals and cures

// The column heals of radius S and height A: at S = 9 the sprite size is
// twice the row's factor; the strength is the colour's top byte; the large
// cross is 3.6 S where the row has one.
TEST_F(SkillIds2Test, HealRowsPassFactorColourTicksAndCross) {
    struct case_t {
        std::int32_t id;
        float factor;
        std::uint32_t colour;
        std::int32_t ticks;
        float cross;
    };
    const case_t cases[] = {
        {601, 1, 0xC8A050F0u, 4, 0}, {602, 1, 0xC8A050F0u, 6, 3.6f * 9}, {677, 0.9f, 0xC850C810u, 0, 0},
        {678, 1, 0xC850C810u, 4, 0}, {679, 1, 0xC850C810u, 6, 3.6f * 9},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        fresh();
        EffectRequest r = request_at(c.id, at, 9);
        r.param_a = 4.5f;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto heals = registered<efEffect::CHealing>();
        ASSERT_EQ(heals.size(), 1u);
        const efEffect::CHealing* h = heals[0];
        expect_at(h->centre, at, "centre");
        EXPECT_FLOAT_EQ(h->radius, 9);
        EXPECT_FLOAT_EQ(h->height, 4.5f);
        EXPECT_FLOAT_EQ(h->sprite_size, 2 * c.factor);
        EXPECT_EQ(h->color, c.colour & 0xFFFFFFu);
        EXPECT_EQ(h->strength, std::int32_t(c.colour >> 24));
        EXPECT_EQ(h->sparkle_ticks, c.ticks);
        EXPECT_FLOAT_EQ(h->cross_size, c.cross);
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef071"}));
    }
}

// The point cures stand at P itself (only 213 and 214 are raised) and hand
// nothing back.
TEST_F(SkillIds2Test, CureRowsPassColourStarAndCrossFactor) {
    struct case_t {
        std::int32_t id;
        std::uint32_t colour;
        std::uint8_t star;
        float cross;
    };
    const case_t cases[] = {
        {672, 0xC864FA14u, 0, 1}, {673, 0xC864FA14u, 1, 1.2f}, {674, 0xC8FFD700u, 0, 1},
        {675, 0xFFFF6446u, 0, 1}, {676, 0xFFFF6446u, 1, 1.2f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto cures = registered<efEffect::CPointCure>();
        ASSERT_EQ(cures.size(), 1u);
        expect_at(cures[0]->centre, at, "centre");
        EXPECT_FLOAT_EQ(cures[0]->size, scale);
        EXPECT_EQ(cures[0]->color, c.colour);
        EXPECT_EQ(cures[0]->star, c.star);
        EXPECT_FLOAT_EQ(cures[0]->cross_factor, c.cross);
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef70z"}));
    }
}

// ------------------------------------------------------------ uppers, storm, god power

// The single uppers at P of size S, factor 1, with their cues, in the row's
// colour and layer (350 to 354 only while A is 0, tested with 351).
TEST_F(SkillIds2Test, UpperRowsPassColourAndLayer) {
    struct case_t {
        std::int32_t id;
        std::uint32_t colour;
        std::int32_t layer;
    };
    const case_t cases[] = {
        {350, 0xC8C83232u, 5}, {352, 0xC8643296u, 5}, {353, 0xC864F064u, 5},
        {354, 0xC83232C8u, 5}, {639, 0xC832C832u, 5}, {640, 0xC8C83232u, 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto uppers = registered<efEffect::CUpper>();
        ASSERT_EQ(uppers.size(), 1u);
        expect_at(uppers[0]->position, at, "upper");
        EXPECT_FLOAT_EQ(uppers[0]->size, scale);
        EXPECT_EQ(uppers[0]->colour, c.colour);
        EXPECT_FLOAT_EQ(uppers[0]->factor, 1);
        EXPECT_EQ(uppers[0]->layer, c.layer);
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef109", "ef802"}));
    }
}

// Id 458: a silent red upper, an orange one with the cues, and two white
// smokes of radius 2 S whose clocks stand at 0.4 s.
TEST_F(SkillIds2Test, TheDoubleUpperAddsTwoSmokes) {
    EXPECT_EQ(SpawnEffectById(request(458)), nullptr);
    const auto uppers = registered<efEffect::CUpper>();
    ASSERT_EQ(uppers.size(), 2u);
    EXPECT_EQ(uppers[0]->colour, 0xC8C83232u);
    EXPECT_EQ(uppers[1]->colour, 0xC8C85032u);
    for (const efEffect::CUpper* u : uppers) {
        expect_at(u->position, at, "upper");
        EXPECT_FLOAT_EQ(u->size, scale);
        EXPECT_FLOAT_EQ(u->factor, 1);
        EXPECT_EQ(u->layer, 5);
    }
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef109", "ef802"})) << "one upper plays them";
    const auto smokes = registered<efEffect::CSmoke>();
    ASSERT_EQ(smokes.size(), 2u);
    const float above[3] = {at[0], at[1] + scale / 2, at[2]};
    for (const efEffect::CSmoke* s : smokes) {
        EXPECT_EQ(s->colour, 0xA0F0F0F0u);
        EXPECT_FLOAT_EQ(s->radius, 2 * scale);
        EXPECT_EQ(s->has_velocity, 0);
        EXPECT_DOUBLE_EQ(s->time, 0.4);
        expect_at(s->position, above, "smoke, a quarter of its radius up");
    }
}

// Id 460: three pairs of a black and an orange upper on layer 2 at P of
// size S, 0.3 s apart.
TEST_F(SkillIds2Test, TheUpperPairsTakeThePointAndScale) {
    EXPECT_EQ(SpawnEffectById(request(460)), nullptr);
    const auto uppers = registered<efEffect::CUpper>();
    ASSERT_EQ(uppers.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        expect_at(uppers[i]->position, at, "upper");
        EXPECT_FLOAT_EQ(uppers[i]->size, scale);
        EXPECT_EQ(uppers[i]->layer, 2);
        EXPECT_DOUBLE_EQ(uppers[i]->time, -0.3 * double(i / 2));
    }
}

// Id 567: an orange fire storm of S / 7 at P; id 575 the god power of two
// rings and size S along d(R).
TEST_F(SkillIds2Test, TheStormAndGodPowerTakeTheirSizes) {
    EffectRequest r = request_at(567, at, 14);
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    const auto storms = registered<efEffect::CFireStorm>();
    ASSERT_EQ(storms.size(), 1u);
    expect_at(storms[0]->position, at, "storm");
    EXPECT_FLOAT_EQ(storms[0]->size, 2);
    EXPECT_FALSE(storms[0]->blue);

    fresh();
    EXPECT_EQ(SpawnEffectById(request(575)), nullptr);
    const auto gods = registered<efEffect::CGodPower>();
    ASSERT_EQ(gods.size(), 1u);
    float n[3];
    heading(n);
    expect_at(gods[0]->position, at, "god power");
    expect_at(gods[0]->direction, n, "direction");
    EXPECT_FLOAT_EQ(gods[0]->size, scale);
    EXPECT_DOUBLE_EQ(gods[0]->gather_time, 0.3) << "two rings 0.15 s apart";
}

// ------------------------------------------------------------ pillars

// Id 344: one orange pillar of 1.75 S at P held back A seconds; id 463:
// seven blue pillars of S on a circle of 15 round P and one at P, all held
// back 1 s, then the row's own cue and two more after 1 s.
TEST_F(SkillIds2Test, PillarRowsPlaceTheirPillarsAndDelays) {
    EffectRequest r = request(344);
    r.param_a = 0.5f;
    EXPECT_EQ(SpawnEffectById(r), nullptr);
    auto pillars = registered<efEffect::CPeradiSkill7>();
    ASSERT_EQ(pillars.size(), 1u);
    expect_at(pillars[0]->position, at, "pillar");
    EXPECT_EQ(pillars[0]->variant, 0);
    EXPECT_FLOAT_EQ(pillars[0]->size, 1.75f * scale);
    EXPECT_DOUBLE_EQ(pillars[0]->time, -0.5);
    // The delay reaches the pillar itself: its ground glow lasts delay + 1 s.
    std::size_t glows = 0;
    for (const made_t& m : made_log()) glows += std::fabs(m.duration - 1.5) < 1e-9;
    EXPECT_EQ(glows, 1u);

    fresh();
    EXPECT_EQ(SpawnEffectById(request(463)), nullptr);
    pillars = registered<efEffect::CPeradiSkill7>();
    ASSERT_EQ(pillars.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const float a = 0.8975979f * float(k);
        const float place[3] = {k < 7 ? at[0] + 15 * std::cos(a) : at[0], at[1],
                                k < 7 ? at[2] + 15 * std::sin(a) : at[2]};
        expect_at(pillars[k]->position, place, "pillar");
        EXPECT_EQ(pillars[k]->variant, 1);
        EXPECT_FLOAT_EQ(pillars[k]->size, scale);
        EXPECT_DOUBLE_EQ(pillars[k]->time, -1);
    }
    ASSERT_GE(cues.size(), 3u);
    const std::vector<cue_t> last(cues.end() - 3, cues.end());
    EXPECT_EQ(last[0].name, "ef077");
    EXPECT_DOUBLE_EQ(last[0].delay, 0);
    EXPECT_EQ(last[1].name, "ef146b");
    EXPECT_EQ(last[2].name, "ef930b");
    EXPECT_DOUBLE_EQ(last[1].delay, 1);
    EXPECT_DOUBLE_EQ(last[2].delay, 1);
}

// ------------------------------------------------------------ thrusts and bubbles

// Id 385: two orange "circle_11" planes of 2 S 0.08 s apart and an orange
// "circle_04" plane of 4 S, white sparks of 2 S and red ones of S, the
// orange thrust of 0.5 S along d(R), then the row's four cues.
TEST_F(SkillIds2Test, TheOrangeThrustRowLaysPlanesSparksAndThrust) {
    EXPECT_EQ(SpawnEffectById(request(385)), nullptr);
    const auto log = made_log();
    const auto rings = sprites_of(log, "circle_11");
    ASSERT_EQ(rings.size(), 2u);
    for (const made_t* m : rings) {
        EXPECT_EQ(m->color, 0x64FF6446u);
        EXPECT_FLOAT_EQ(m->size_target[0], 2 * scale);
        expect_at(m->position, at, "plane");
    }
    const auto times = times_of(rings);
    EXPECT_NEAR(times[0], 0, 1e-9);
    EXPECT_NEAR(times[1], -0.08, 1e-9);
    const auto wide = sprites_of(log, "circle_04");
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0]->color, 0x64C86432u);
    EXPECT_FLOAT_EQ(wide[0]->size_target[0], 4 * scale);
    std::size_t white = 0, red = 0;
    for (const made_t* m : sprites_of(log, "spark_ball")) {
        white += (m->color & 0xFFFFFFu) == 0xFFFFFFu;
        red += (m->color & 0xFFFFFFu) == 0xC83232u;
    }
    EXPECT_EQ(white, 24u);
    EXPECT_EQ(red, 24u);
    const auto thrusts = registered<efEffect::CHitThrust3>();
    ASSERT_EQ(thrusts.size(), 1u);
    float n[3];
    heading(n);
    expect_at(thrusts[0]->position, at, "thrust");
    expect_at(thrusts[0]->direction, n, "direction");
    EXPECT_FALSE(thrusts[0]->blue);
    EXPECT_FLOAT_EQ(thrusts[0]->size, 0.5f * scale);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef704", "ef933", "ef061", "sb006"}));
}

// Ids 646 and 647 thrust blue along the whole orientation vector (not the
// yaw's ground direction); 573 thrusts orange along the unit d(R).
TEST_F(SkillIds2Test, ThrustRowsTakeTheirDirectionSizeAndColour) {
    const float along[3] = {0.6f, 0.8f, 0};
    {
        EffectRequest r = request(646);
        for (int i = 0; i < 3; ++i) r.orientation[i] = along[i];
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto thrusts = registered<efEffect::CHitThrust3>();
        ASSERT_EQ(thrusts.size(), 1u);
        expect_at(thrusts[0]->position, at, "646 thrust");
        expect_at(thrusts[0]->direction, along, "646 direction");
        EXPECT_TRUE(thrusts[0]->blue);
        EXPECT_FLOAT_EQ(thrusts[0]->size, 0.5f * scale);
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef704", "ef044"}));
    }
    {
        fresh();
        EffectRequest r = request(647);
        for (int i = 0; i < 3; ++i) r.orientation[i] = along[i];
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto thrusts = registered<efEffect::CHitThrust3>();
        ASSERT_EQ(thrusts.size(), 1u);
        expect_at(thrusts[0]->position, at, "647 thrust");
        expect_at(thrusts[0]->direction, along, "647 direction");
        EXPECT_TRUE(thrusts[0]->blue);
        EXPECT_FLOAT_EQ(thrusts[0]->size, 0.5f * scale);
    }
    {
        fresh();
        EXPECT_EQ(SpawnEffectById(request(573)), nullptr);
        const auto thrusts = registered<efEffect::CHitThrust2>();
        ASSERT_EQ(thrusts.size(), 1u);
        float n[3];
        heading(n);
        expect_at(thrusts[0]->position, at, "573 thrust");
        expect_at(thrusts[0]->direction, n, "573 direction");
        EXPECT_FLOAT_EQ(thrusts[0]->size, scale);
        EXPECT_EQ(thrusts[0]->blue, 0);
    }
}

// Ids 576 and 577: bubbles of scale S at P along d(R), green or orange.
TEST_F(SkillIds2Test, BubbleRowsRiseAlongTheYawInTheirColour) {
    float n[3];
    heading(n);
    for (const auto& [id, colour] : {std::pair{576, 0xC832C832u}, std::pair{577, 0xC8C86432u}}) {
        SCOPED_TRACE(id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(id)), nullptr);
        const auto bubbles = registered<efEffect::CBubblePoison>();
        ASSERT_EQ(bubbles.size(), 1u);
        expect_at(bubbles[0]->position, at, "bubbles");
        expect_at(bubbles[0]->direction, n, "direction");
        EXPECT_FLOAT_EQ(bubbles[0]->scale, scale);
        EXPECT_EQ(bubbles[0]->colour, colour);
    }
}

// ------------------------------------------------------------ cut-ins

// Ids 555 and 556 fly characters 10 and 20 opaque, unmirrored and without
// the voice; 653 stands its still cut-in (A = 7.6) at the size S.
TEST_F(SkillIds2Test, CutInRowsPassOpacitySizeAndVoice) {
    struct case_t {
        std::int32_t id;
        float size;
    };
    for (const case_t c : {case_t{555, 1}, case_t{556, 1}, case_t{653, scale}}) {
        SCOPED_TRACE(c.id);
        fresh();
        EffectRequest r = request(c.id);
        r.param_a = 7.6f;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto cut_ins = registered<efEffect::CCutIn>();
        ASSERT_EQ(cut_ins.size(), 1u);
        EXPECT_FLOAT_EQ(cut_ins[0]->opacity, 1);
        EXPECT_EQ(cut_ins[0]->mirror, 0);
        const auto& newest = cut_ins[0]->trail_size[efEffect::CCutIn::trail_length - 1];
        EXPECT_FLOAT_EQ(newest[0], c.size);
        EXPECT_FLOAT_EQ(newest[1], c.size);
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef720"})) << "no voice";
    }
}

// ------------------------------------------------------------ drains

// The drains run from P to T (never the other way) at the row's scale, a
// third of S for 311 to 316 and S for 565 (orbs of 0.3 of it).
TEST_F(SkillIds2Test, DrainRowsRunFromPToT) {
    const float target[3] = {6, 2, 3};
    for (const auto& [id, size] :
         {std::pair{311, scale / 3}, std::pair{313, scale / 3}, std::pair{315, scale / 3},
          std::pair{316, scale / 3}, std::pair{565, scale}}) {
        SCOPED_TRACE(id);
        fresh();
        EXPECT_EQ(SpawnEffectById(request(id)), nullptr);
        const auto orbs = registered<efEffect::CDrain>();
        ASSERT_FALSE(orbs.empty());
        for (const efEffect::CDrain* orb : orbs) {
            expect_at(orb->head, at, "head");
            expect_at(orb->target, target, "target");
            EXPECT_FLOAT_EQ(orb->orb_size, 0.3f * size);
        }
    }
}

// ------------------------------------------------------------ field marks

// Ids 278, 692 and 693 hand back their mark, at P with the scale S; the
// trap and the circle trap wait for their owner to register them.
TEST_F(SkillIds2Test, FieldMarkRowsHandBackTheirMarkAtThePoint) {
    {
        std::unique_ptr<CEffect> made_effect(SpawnEffectById(request(278)));
        auto* trap = dynamic_cast<efEffect::CSetTrap*>(made_effect.get());
        ASSERT_NE(trap, nullptr);
        ASSERT_EQ(trap->owned.size(), 3u);
        for (const CPrimitive* mark : trap->owned) expect_at(mark->base.position, at, "trap mark");
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef109b", "ef075", "ef107"}));
    }
    fresh();
    {
        std::unique_ptr<CEffect> made_effect(SpawnEffectById(request(692)));
        auto* twinkle = dynamic_cast<efEffect::CTwinkle*>(made_effect.get());
        ASSERT_NE(twinkle, nullptr);
        expect_at(twinkle->position, at, "twinkle");
        EXPECT_FLOAT_EQ(twinkle->scale, scale);
    }
    fresh();
    {
        std::unique_ptr<CEffect> made_effect(SpawnEffectById(request(693)));
        auto* trap = dynamic_cast<efEffect::CCircleTrap*>(made_effect.get());
        ASSERT_NE(trap, nullptr);
        EXPECT_FALSE(trap->flags & effect_registered);
        expect_at(trap->position, at, "circle trap");
        EXPECT_FLOAT_EQ(trap->scale, scale);
    }
}

// ------------------------------------------------------------ enchant and aria

// Id 372: with A = 0 a black upper of S with height factor B before the
// enchant, otherwise the enchant alone; the enchant (B S, P, 0x64000000)
// is what comes back.
TEST_F(SkillIds2Test, TheEnchantRowAddsItsUpperOnlyForAZero) {
    for (const float a : {0.0f, 1.0f}) {
        SCOPED_TRACE(a);
        fresh();
        EffectRequest r = request(372);
        r.param_a = a;
        r.param_b = 1.5f;
        std::unique_ptr<CEffect> back(SpawnEffectById(r));
        auto* enchant = dynamic_cast<efEffect::CEffectEnchant*>(back.get());
        ASSERT_NE(enchant, nullptr);
        expect_at(enchant->position, at, "enchant");
        EXPECT_FLOAT_EQ(enchant->size, 1.5f * scale);
        EXPECT_EQ(enchant->color, 0x64000000u);
        const auto uppers = registered<efEffect::CUpper>();
        ASSERT_EQ(uppers.size(), a == 0 ? 1u : 0u);
        if (a != 0) continue;
        expect_at(uppers[0]->position, at, "upper");
        EXPECT_FLOAT_EQ(uppers[0]->size, scale);
        EXPECT_EQ(uppers[0]->colour, 0xC8000000u);
        EXPECT_FLOAT_EQ(uppers[0]->factor, 1.5f);
        EXPECT_EQ(uppers[0]->layer, 5);
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef064", "ef109", "ef802"}));
    }
}

// Id 645: the aria of the request's variant at P, of size S, lasting A
// seconds, handed back (the aria itself stands 1 below P in z at 0.75 of
// its size).
TEST_F(SkillIds2Test, TheAriaRowPassesVariantSizeAndSeconds) {
    EffectRequest r = request(645);
    r.variant = 3;
    r.param_a = 0.8f;
    std::unique_ptr<CEffect> back(SpawnEffectById(r));
    auto* aria = dynamic_cast<efEffect::CAria*>(back.get());
    ASSERT_NE(aria, nullptr);
    const float placed[3] = {at[0], at[1], at[2] - 1};
    expect_at(aria->position, placed, "aria");
    EXPECT_FLOAT_EQ(aria->size, 0.75f * scale);
    EXPECT_NEAR(aria->duration, 0.8, 1e-6);
    EXPECT_EQ(aria->color_a & 0xFFFFFFu, 0x64F064u);
    EXPECT_EQ(aria->color_b & 0xFFFFFFu, 0x64F064u);
    EXPECT_EQ(aria->color_c & 0xFFFFFFu, 0x32C832u);
}

// ------------------------------------------------------------ replayed rows

// The rows below are each one call of a recipe or constructor: the id is
// replayed against that callee called by hand with the values the row
// gives it, from the same seed, so a wrong or swapped argument, a wrong
// callee or a dropped call shows as a difference in what was made, in the
// classes in the table with their clocks, or in the cues. The request
// keeps its values apart: S = 2 (0 in the one case that says so), A and R
// as each case gives them (A = 2.5 turns 605's spiral the other way from
// R = 0.5; A = 30 with R = -0.5 mirrors 703's angle), B = 0.25 and a start
// time of -0.25 that none of these rows reads.
namespace replay {

constexpr float b_value = 0.25f;
constexpr double start = -0.25;

struct case_t {
    std::vector<std::int32_t> ids;  // the ids that share the row
    float scale;
    float a;
    float r;
    // The row's steps for one of its ids.
    std::function<void(std::int32_t id)> steps;
};

const std::vector<case_t> cases = {
    {{386}, 2, 0.5f, yaw, [](auto) { efEffect::SpawnConcentrate187(at, true, 2); }},
    {{433}, 2, 0.5f, yaw, [](auto) { (void)efEffect::SpawnSkillHit10433(at, 2); }},
    {{434}, 2, 0.5f, yaw, [](auto) { efEffect::SpawnSpark144(at, 0, 2, 180, 0, 3, 0, 1, 1); }},
    {{465}, 2, 0.5f, yaw, [](auto) { efEffect::SpawnExplode465(at, 2); }},
    {{467}, 2, 0.5f, yaw, [](auto) { efEffect::SpawnBlood467(at, 2); }},
    // The whole scale, where id 26 takes a third of it.
    {{513}, 2, 0.5f, yaw, [](auto) { efEffect::SpawnBlood26(at, 2); }},
    {{540}, 2, 0.5f, yaw, [](auto) { efEffect::SpawnMirelSkill1(at); }},
    {{541, 610}, 2, 0.5f, yaw,
     [](std::int32_t id) { (void)efEffect::SpawnRecipe541(at, id == 610 ? 1 : 0, 2); }},
    {{545, 611}, 2, 0.5f, yaw,
     [](std::int32_t id) { (void)efEffect::SpawnCircle545(at, id == 611 ? 1 : 0, 2); }},
    {{605}, 2, 2.5f, yaw, [](auto) { efEffect::SpawnRecipe605(at, 2, 2.5f); }},
    {{612}, 2, 0.5f, yaw, [](auto) { new efEffect::CHoumeizan(at, 2); }},
    // A scale of 0 stands for 6.
    {{612}, 0, 0.5f, yaw, [](auto) { new efEffect::CHoumeizan(at, 6); }},
    {{703}, 2, 30, -0.5f, [](auto) { (void)efEffect::SpawnRecipe703(at, 2, 30, -0.5f); }},
    {{706}, 2, 0.5f, yaw, [](auto) { efEffect::SpawnCircle706(at, 2); }},
    {{712}, 2, 0.5f, yaw, [](auto) { efEffect::SpawnRecipe712(at, 2); }},
};


}  // namespace replay

class SkillIds2ReplayTest : public SkillIds2Test {
protected:
    void SetUp() override {
        SkillIds2Test::SetUp();
        // Every picture these recipes name, so that a wrong picture shows.
        write_pictures({"ball_03", "beam_00", "beam_02", "blood_00", "blood_01", "bubble_00", "circle_18",
                        "circle_19", "cross_00", "effect09", "hit2", "s_ring0", "shine_00", "smoke", "smoke_00",
                        "stone_01", "thunder_10", "wind_00"});
    }
    static EffectRequest replay_request(const replay::case_t& c, std::int32_t id) {
        EffectRequest r = request(id);
        r.scale[0] = r.scale[1] = r.scale[2] = c.scale;
        r.param_a = c.a;
        r.param_b = replay::b_value;
        r.orientation[0] = c.r;
        r.start_time = replay::start;
        return r;
    }
    // What one run made, at once and over the next 1.5 s of updates (the
    // late skill hits, spiral puffs and drops included).
    std::vector<snapshot_t> run(const std::function<void()>& spawn) {
        fresh();
        spawn();
        std::vector<snapshot_t> out{snapshot()};
        for (int i = 0; i <= 15; ++i) {
            step(i == 0 ? 0 : 0.1);
            out.push_back(snapshot());
        }
        return out;
    }
};

TEST_F(SkillIds2ReplayTest, EachRowMakesWhatItsCallMakes) {
    for (const replay::case_t& c : replay::cases)
        for (const std::int32_t id : c.ids) {
            SCOPED_TRACE(testing::Message() << "id " << id << " at scale " << c.scale);
            const EffectRequest r = replay_request(c, id);
            EXPECT_TRUE(EffectRowFilled(id));
            const auto row = run([&] { EXPECT_EQ(SpawnEffectById(r), nullptr) << "these rows hand nothing back"; });
            const auto steps = run([&] { c.steps(id); });
            EXPECT_FALSE(row.front().made.empty() && row.front().classes.empty());
            // The first snapshot that differs is reported; the later ones
            // would only repeat it.
            const auto failures = [] {
                return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
            };
            const int before = failures();
            for (std::size_t k = 0; k < row.size() && failures() == before; ++k) {
                SCOPED_TRACE(testing::Message() << "after update " << k);
                effects_test::expect_same_made(row[k].made, steps[k].made);
                EXPECT_EQ(row[k].classes, steps[k].classes);
                EXPECT_EQ(row[k].cues.size(), steps[k].cues.size());
                for (std::size_t j = 0; j < std::min(row[k].cues.size(), steps[k].cues.size()); ++j) {
                    EXPECT_EQ(row[k].cues[j].name, steps[k].cues[j].name) << "cue " << j;
                    EXPECT_EQ(row[k].cues[j].percent, steps[k].cues[j].percent) << "cue " << j;
                    EXPECT_NEAR(row[k].cues[j].delay, steps[k].cues[j].delay, 1e-9) << "cue " << j;
                }
            }
        }
}

}  // namespace skill_ids2_test
