// The ids of the building blocks that end in a few plain makers: puffs,
// ball scatters, slash rings, hit sparks, ball sprays and hit palettes,
// blood, the thunder ball of id 36, the laser of id 220 and the dust burst
// of id 222. Each row is checked against the maker calls it stands for:
// the same seeded engine runs the id through the dispatcher and then the
// calls written out by hand, and both must leave the same sprites, ring
// models, effects and cues, at once and after a few updates. A row that
// passes a wrong value, calls another maker, drops a step or plays its
// cues out of order leaves a different trail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/hit_recipes.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/lightning.h"
#include "effects/engine/sound_cues.h"
#include "effects/skills/laser_curse.h"

namespace block_ids_test {

using effects_test::cue_t;
using effects_test::made_t;
using namespace efEffect;

// An effect in the table as the trail sees it.
struct entry_t {
    // Holds the runtime type name from typeid. Its spelling depends on the compiler, so it only
    // serves to compare two trails taken in the same run, never to match a literal.
    std::string type;
    std::int32_t kind;
    std::int32_t update_mask;
    // The effect's own clock, which is negative while a start is delayed.
    double time;
};

// Everything a row leaves behind at one moment.
struct trail_t {
    std::vector<made_t> made;
    std::vector<entry_t> effects;
    std::vector<cue_t> cues;
};

// Each check needs two calls of trails_of, one for the dispatcher and one for the written-out
// calls, and then expect_same on the snapshots of equal index. Index 0 is the state as built and
// index 1 the state after the updates.
class BlockIdsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"hit1", "hit2", "ball_02", "ball_05", "shine_00", "effect01", "effect06", "blood_00",
                        "beam_02", "circle_02", "circle_17", "thunder_00", "thunder_04", "thunder_10",
                        "spark_ball", "explo_00", "ring00"});
    }

    // Copies plain values out of the live effects and keeps no pointers. The first run's trail
    // therefore stays valid when the second run clears the table.
    trail_t take() const {
        trail_t t;
        t.made = made_log();
        // Null slots of the table are skipped, so an effect's index in the trail is its rank among
        // the live ones and not its slot number. The order of the live ones still counts.
        for (CEffect* e : Effects().entries)
            if (e) t.effects.push_back({typeid(*e).name(), e->kind, e->update_mask, e->time});
        t.cues = cues;
        return t;
    }

    // The trail right after `build`, and again after the first update and
    // eight more of 1/30 s, from a cleared table and a freshly seeded engine.
    template <class build_t>
    std::vector<trail_t> trails_of(build_t build) {
        // Both runs must begin from the same state. The cues are emptied after the table, so none
        // left from earlier can enter the trail, and seeding comes last, directly before the
        // build: a random draw between the two would shift all later draws and make equal rows
        // look different.
        RunClearEffects();
        cues.clear();
        seed();
        build();
        // This snapshot has to come before any update, since it shows start values such as a
        // negative clock before time moves them.
        std::vector<trail_t> out{take()};
        step(0);
        // Eight steps add up to about 0.267 s. That is shorter than the thunder ball's 0.5 s and
        // the laser's 2 s, so the second trail catches them in mid-life.
        for (int i = 0; i < 8; ++i) step(1.0 / 30);
        out.push_back(take());
        return out;
    }

    // The ASSERT checks return from this function only, which is why it returns void. After a
    // wrong count the remaining sections are skipped for this moment, but the caller still goes on
    // to the next moment and the next case.
    static void expect_same(const trail_t& got, const trail_t& want) {
        // Equal counts are a precondition of the loop below, which uses one index for both lists.
        // Entries are paired by position, so the same sprites made in another order fail as well.
        ASSERT_EQ(got.made.size(), want.made.size()) << "sprites and ring models made";
        for (std::size_t i = 0; i < got.made.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "made " << i << " (" << want.made[i].texture << ")");
            const made_t& g = got.made[i];
            const made_t& w = want.made[i];
            EXPECT_EQ(g.model, w.model);
            EXPECT_EQ(g.kind, w.kind);
            EXPECT_EQ(g.texture, w.texture);
            // The extra text repeats both colours in hex, because the default failure message
            // prints them in decimal, where the colour bytes cannot be read off.
            EXPECT_EQ(g.color, w.color) << std::hex << g.color << " " << w.color;
            // The float comparison allows a difference of four units in the last place, enough for
            // a factor multiplied in another order. A NaN is unequal even to another NaN, so a NaN
            // position fails although both runs made it.
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(g.position[k], w.position[k]);
            for (int k = 0; k < 2; ++k) {
                EXPECT_FLOAT_EQ(g.size[k], w.size[k]);
                EXPECT_FLOAT_EQ(g.size_target[k], w.size_target[k]);
            }
            EXPECT_FLOAT_EQ(g.rotation, w.rotation);
            EXPECT_DOUBLE_EQ(g.duration, w.duration);
            EXPECT_DOUBLE_EQ(g.time, w.time);
            EXPECT_EQ(g.depth_test, w.depth_test);
            EXPECT_EQ(g.position_track, w.position_track);
            EXPECT_EQ(g.size_track, w.size_track);
        }
        ASSERT_EQ(got.effects.size(), want.effects.size()) << "effects in the table";
        for (std::size_t i = 0; i < got.effects.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "effect " << i);
            EXPECT_EQ(got.effects[i].type, want.effects[i].type);
            EXPECT_EQ(got.effects[i].kind, want.effects[i].kind);
            EXPECT_EQ(got.effects[i].update_mask, want.effects[i].update_mask);
            EXPECT_DOUBLE_EQ(got.effects[i].time, want.effects[i].time);
        }
        // Cues are kept in a list separate from the sprites. Their order among themselves is
        // checked, but not whether a cue came before or after a sprite.
        ASSERT_EQ(got.cues.size(), want.cues.size()) << "cues";
        for (std::size_t i = 0; i < got.cues.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "cue " << i);
            EXPECT_EQ(got.cues[i].name, want.cues[i].name);
            EXPECT_EQ(got.cues[i].percent, want.cues[i].percent);
            EXPECT_DOUBLE_EQ(got.cues[i].delay, want.cues[i].delay);
        }
    }
};

// The three components differ, so a swapped axis shows in the compared positions.
constexpr float at[3] = {1, 2, 3};
constexpr float aim[3] = {6, 2, 3};
constexpr float scale = 2;
// A rounded pi / 180. The digits matter: at 90 degrees the exact factor would give an angle about
// 6.7e-7 smaller, which is more than EXPECT_FLOAT_EQ lets through near 1.57.
constexpr float deg = 0.0174533f;
// Used as A in one case of id 295 and one of id 300, both of which expect the default palette.
// Converting a NaN to an integer is undefined in C++, so this input cannot be covered by a plain
// cast.
const float nan = std::numeric_limits<float>::quiet_NaN();

void cue(const char16_t* name) { (void)PlayEffectSound(name, 100, 0); }

// A row and the maker calls it stands for, in its order, with the values
// it should pass for the request (P at (1, 2, 3), S = 2, the target (6, 2,
// 3)) and the case's A, B and yaw R. Palette colours are written out from
// the palette tables, so a row that reads the wrong parameter or feeds a
// colour to the wrong maker shows.
struct case_t {
    const char* what;
    std::int32_t id;
    float a, b, yaw;
    // A plain function pointer, so the lambdas cannot capture anything. A case's A, B and yaw are
    // therefore repeated by hand as literals in its calls, and changing one means changing the
    // other.
    void (*calls)(const float* p, float s, const EffectRequest& r);
};

// The order of calls inside a case is part of what is checked: it fixes the order of the sprite
// log and also which random draws each maker gets. Every case has to build at least one sprite,
// model or effect, or the test stops at it.
const std::vector<case_t> cases = {
    {"puff", 2, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { (void)SpawnSmokePuff(p, 0xA0F0F0F0u, s, nullptr, 0); }},
    {"ball scatter at 1.5 S, one ring", 11, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnBallScatter16(p, 0xC8C86432u, 1.5f * s);
         // With S = 2 the scatter above gets 3, while the ring gets the plain 2.
         SpawnCircleRings(p, 0xF0C85032u, s, 1, 1.4f, 0);
     }},
    {"scatter, rings and sparks", 12, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnRecipe12(p, s); }},
    {"as 12", 161, 0.5f, 0.25f, 0.3f, [](const float* p, float s, const EffectRequest&) { SpawnRecipe12(p, s); }},
    {"slash ring and shines, then two rings", 18, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnRecipe18(p, s);
         // This call is all that separates id 18 from id 163, which runs the same recipe alone.
         SpawnCircleRings(p, 0xF0C85032u, s, 2, 1, 0);
     }},
    {"as 18 without the rings", 163, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnRecipe18(p, s); }},
    {"thunder ball", 36, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         (void)MakeThunderBall(1, 0.5, p, 1.1f * s + 7, 0.7f);
         cue(u"ef153");
         cue(u"ef098");
     }},
    {"scatter and one ring", 160, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnRecipe160(p, s); }},
    {"slash ring and shines", 162, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnRecipe162(p, s); }},
    {"wide slash ring and a ring", 164, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnSlashRing12(p, 0xC8C86432u, 0.15f, 1.4f * s, 0.6, 0);
         SpawnCircleRings(p, 0xF0C85032u, s, 1, 1, 0);
     }},
    {"slash ring, two rings, sparks", 165, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnSlashRing12(p, 0xC8C86432u, 0.1f, s, 1, 0);
         SpawnCircleRings(p, 0xF0C85032u, s, 2, 1, 0);
         SpawnSlashSparks(p, 0xF0C85032u, 1.2f * s, 12, 1, 0.8, 0);
     }},
    {"orange hit turned by A", 166, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnRecipe166(p, s, 0.5f); }},
    {"orange combo turned by A", 167, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnHitCombo167(p, s, 0.5f, 0); }},
    {"pink hit spark and ball sparks", 168, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // The fourth argument is passed as it stands, with no degree factor. The cases of ids 292
         // and 293 fill the same place with degrees times deg.
         SpawnHitSpark(p, 0x78DC4669u, s, 0.5f, 0xC8DC4669u, 2, 0, 0);
         SpawnBallSparks(p, 0x8CC86496u, 0.3f, 1.1f * s, 6, 0.6, 0);
     }},
    {"as 168 with slash sparks", 169, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnHitSpark(p, 0x78DC4669u, s, 0.5f, 0xC8DC4669u, 2, 0, 0);
         SpawnBallSparks(p, 0x8CC86496u, 0.3f, 1.1f * s, 6, 0.6, 0);
         // The first two calls equal those of id 168, so only these sparks, coming last and at 1.2
         // * 2 = 2.4, tell the two ids apart.
         SpawnSlashSparks(p, 0xF0C83232u, 1.2f * s, 12, 0.5f, 0.8, 0);
     }},
    {"blue hit turned by A", 170, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnRecipe170(p, s, 0.5f); }},
    {"blue combo turned by A", 171, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnHitCombo171(p, s, 0.5f); }},
    {"ball burst", 172, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnBallBurst16(p, 0xC8C86432u, s, 0); }},
    {"blood", 173, 0.5f, 0.25f, 0.3f, [](const float* p, float s, const EffectRequest&) { SpawnBlood173(p, s); }},
    {"more blood", 174, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) { SpawnBlood174(p, s); }},
    {"laser along the yaw", 220, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         for (const char16_t* name : {u"ef925b", u"ef077c", u"ef048", u"ef082", u"ef810"}) cue(name);
         // The burst gets 3 * 2 = 6. The pointer to the laser made next is dropped on purpose, as
         // the effect table keeps track of it.
         SpawnShineBurst(p, 0x00C86432u, 3 * s, 0x00C83232u, 2, 0);
         (void)new CLaser(p, s, 0.3f, 200, 2);
     }},
    {"dust burst and three ground rings", 222, 0.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnSmoke180(p, s);
         (void)SpawnSpreadPlaneSqrt(u"circle_11", p, 0.4, 2 * s, 0x64C86432u, nullptr);
         // The maker may return null, hence the test before the clock is set. This ring has the
         // same values as the one before it and differs only by its clock of -0.08, which the
         // first trail records before any update.
         if (CBillboard* late = SpawnSpreadPlaneSqrt(u"circle_11", p, 0.4, 2 * s, 0x64C86432u, nullptr))
             late->time = -0.08;
         (void)SpawnSpreadPlaneSqrt(u"circle_04", p, 0.4, 4 * s, 0x64FFFFFFu, nullptr);
     }},
    // The spray recipe's own palette by A (whole): 1.9 is palette 1, 5.2
    // palette 5.
    {"spray, palette 1", 290, 1.9f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnBallSpray295(p, 0xC8C85032u, s, 0x00C85032u, 0x00C83232u);
     }},
    {"spray, palette 5", 294, 5.2f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // In palette 1 the second colour is the first with its top byte cleared. Here it is not
         // (643296 against C86496), so the second colour cannot be derived from the first.
         SpawnBallSpray295(p, 0xC8643296u, s, 0x00C86496u, 0x0028143Cu);
     }},
    {"directed flash of the request", 291, 30, 2, 0.3f,
     [](const float*, float, const EffectRequest& r) {
         // The one case that uses the request itself, because this recipe takes it whole instead
         // of a point and a scale.
         SpawnRecipe154(r, 0);
         cue(u"sb024");
     }},
    // Ids 292 and 293: palette by B (whole), the angle A (+360 below 0)
    // mirrored to 360 - h when the yaw is negative.
    {"hit, palette 3, A -90 mirrored to 90", 292, -90, 3.5f, -0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // A = -90 becomes 270 by adding 360, and the negative yaw mirrors it to 360 - 270 = 90. B
         // = 3.5 is cut to palette 3.
         SpawnHitSpark(p, 0x7864F064u, s, 90 * deg, 0xC864F064u, 1.2f, 1, 0);
         SpawnBallSparks(p, 0x8C32C832u, 0.15f, 1.1f * s, 8, 0.6, 0);
         cue(u"sb020");
     }},
    {"hit, palette 3, A -90 is 270", 292, -90, 3.5f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // Same A and B as the case above, but the yaw is positive, so the angle stays at 270. The
         // pair isolates the effect of the yaw's sign.
         SpawnHitSpark(p, 0x7864F064u, s, 270 * deg, 0xC864F064u, 1.2f, 1, 0);
         SpawnBallSparks(p, 0x8C32C832u, 0.15f, 1.1f * s, 8, 0.6, 0);
         cue(u"sb020");
     }},
    {"hit, default palette, A 45 mirrored to 315", 292, 45, 9, -0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // A = 45 needs no 360 added and is mirrored to 360 - 45 = 315. B = 9 matches no palette
         // and falls to the default.
         SpawnHitSpark(p, 0x8C6464C8u, s, 315 * deg, 0xC86464C8u, 1.2f, 1, 0);
         SpawnBallSparks(p, 0xB43232C8u, 0.15f, 1.1f * s, 8, 0.6, 0);
         cue(u"sb020");
     }},
    {"hit with slash sparks, palette 6", 293, 30, 6.1f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // B = 6.1 is cut to 6, and with a positive yaw the angle 30 is used unchanged.
         SpawnHitSpark(p, 0x6EC86432u, s, 30 * deg, 0xDCC86432u, 1.2f, 1, 0);
         SpawnBallSparks(p, 0x8C502814u, 0.15f, 1.1f * s, 8, 0.6, 0);
         SpawnSlashSparks(p, 0xF0502814u, 1.2f * s, 12, 0.5f, 0.8, 0);
         cue(u"sb021");
     }},
    {"spray and slash, palette 2", 295, 2.5f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnBallSpray295(p, 0xC86464C8u, s, 0x006464C8u, 0x003232C8u);
         SpawnSlashHit(p, 0xC86464C8u, s, 12, 1, 1, 0);
         cue(u"sb005");
     }},
    {"spray and slash, A NaN takes the default", 295, nan, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnBallSpray295(p, 0xC8C86432u, s, 0x00C86432u, 0x00C85032u);
         SpawnSlashHit(p, 0xC8C86432u, s, 12, 1, 1, 0);
         cue(u"sb005");
     }},
    // Ids 297 to 302: the 297 palette (300 from 300 on) by A (whole).
    {"sparks and ring pair, palette 4", 297, 4.9f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // 4.9 is cut to 4, not rounded to 5. The sparks get 1.1 * 2 = 2.2 and the ring pair 0.8 *
         // 2 = 1.6.
         SpawnBallSparks(p, 0x64969632u, 0.15f, 1.1f * s, 8, 0.6, 0);
         SpawnCircleRingPair(p, 0xC8969632u, 0.8f * s, 0);
         cue(u"sb024");
     }},
    {"sparks and ring pair, A -2.5 takes the default", 297, -2.5f, 4, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // B is 4 here on purpose of contrast: a row that took its palette from B would show the
         // 969632 colours of the case above instead of the default.
         SpawnBallSparks(p, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, 0);
         SpawnCircleRingPair(p, 0xC8C86432u, 0.8f * s, 0);
         cue(u"sb024");
     }},
    {"ball hit, sparks, ring pair, palette 2", 298, 2, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnBallHit(p, 0xC86464C8u, s, 0);
         SpawnBallSparks(p, 0xB43232C8u, 0.15f, 1.1f * s, 8, 0.6, 0);
         SpawnCircleRingPair(p, 0xFF3232C8u, 0.8f * s, 0);
         cue(u"sb024");
         cue(u"sb023");
     }},
    {"as 298 with slash sparks, palette 5", 299, 5, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // The slash sparks sit between the ball sparks and the ring pair. Compared with id 298,
         // the first cue changes from sb024 to sb021 while sb023 stays second.
         SpawnBallHit(p, 0xDCC86496u, s, 0);
         SpawnBallSparks(p, 0xA0643296u, 0.15f, 1.1f * s, 8, 0.6, 0);
         SpawnSlashSparks(p, 0xF0643296u, 1.2f * s, 12, 0.5f, 0.8, 0);
         SpawnCircleRingPair(p, 0xDC643296u, 0.8f * s, 0);
         cue(u"sb021");
         cue(u"sb023");
     }},
    {"half ball hit, wide ring pair, palette 3", 300, 3.2f, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // The ball hit gets 0.5 * 2 = 1, and the ring pair gets the full 2 where ids 297 to 299
         // pass 1.6.
         SpawnBallHit(p, 0xC832C832u, 0.5f * s, 0);
         SpawnBallSparks(p, 0x7864F064u, 0.15f, 1.1f * s, 8, 0.6, 0);
         SpawnCircleRingPair(p, 0x5A64F064u, s, 0);
         cue(u"sb024");
     }},
    {"as 300, A NaN takes the default", 300, nan, 3, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // B = 3 is a real palette, so reading B by mistake would bring up the colours of the case
         // above.
         SpawnBallHit(p, 0xDCC85032u, 0.5f * s, 0);
         SpawnBallSparks(p, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, 0);
         SpawnCircleRingPair(p, 0x506464C8u, s, 0);
         cue(u"sb024");
     }},
    {"full ball hit, palette 1", 301, 1, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         // Palette 1 shares its ball hit colour with the default seen in the case above. Only the
         // spark and ring colours prove that the right palette was picked.
         SpawnBallHit(p, 0xDCC85032u, s, 0);
         SpawnBallSparks(p, 0xB4C83232u, 0.15f, 1.1f * s, 8, 0.6, 0);
         SpawnCircleRingPair(p, 0x78C83232u, s, 0);
         cue(u"sb024");
         cue(u"sb023");
     }},
    {"as 301 with slash sparks, palette 6", 302, 6, 0.25f, 0.3f,
     [](const float* p, float s, const EffectRequest&) {
         SpawnBallHit(p, 0xDC502814u, s, 0);
         SpawnBallSparks(p, 0x6EC86432u, 0.15f, 1.1f * s, 8, 0.6, 0);
         // In this palette the slash sparks share their low three bytes with the ball hit (502814)
         // and not with the ball sparks (C86432), unlike palette 5 of id 299.
         SpawnSlashSparks(p, 0xF0502814u, 1.2f * s, 12, 0.5f, 0.8, 0);
         SpawnCircleRingPair(p, 0x64C86432u, s, 0);
         cue(u"sb021");
         cue(u"sb023");
     }},
};

// Never reads the case's calls, so a case with a null function pointer is fine here.
EffectRequest request_of(const case_t& c) {
    EffectRequest r;
    r.id = c.id;
    for (int i = 0; i < 3; ++i) {
        r.position[i] = at[i];
        r.target[i] = aim[i];
        // All three scale components get the same value, so the cases cannot tell which of them a
        // row reads.
        r.scale[i] = scale;
    }
    r.orientation[0] = c.yaw;
    r.param_a = c.a;
    r.param_b = c.b;
    return r;
}

TEST_F(BlockIdsTest, EachRowLeavesTheTrailOfItsMakerCalls) {
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << ": " << c.what);
        const EffectRequest r = request_of(c);
        EXPECT_TRUE(EffectRowFilled(c.id));
        CEffect* returned = nullptr;
        // The dispatcher runs first. The second trails_of clears what it built, so the two runs
        // never share the table.
        const std::vector<trail_t> got = trails_of([&] { returned = SpawnEffectById(r); });
        // These ids return null even though they build something, so a null result does not mean
        // failure here.
        EXPECT_EQ(returned, nullptr);
        const std::vector<trail_t> want = trails_of([&] { c.calls(at, scale, r); });
        // Two empty trails would compare equal and prove nothing. Being an ASSERT in the test
        // body, this ends the whole test, and the cases after it do not run.
        ASSERT_FALSE(want[0].made.empty() && want[0].effects.empty()) << "the calls build something";
        for (std::size_t moment = 0; moment < want.size(); ++moment) {
            SCOPED_TRACE(moment == 0 ? "as built" : "after the updates");
            expect_same(got[moment], want[moment]);
        }
    }
}

// The two rows that build an effect of their own: its fields as the row
// gives them, and the cues before it or after it.
TEST_F(BlockIdsTest, TheThunderBallAndTheLaserTakeTheirValuesFromTheRequest) {
    // The same request serves both halves of the test; only the id changes later, so the laser
    // sees the same yaw of 0.3 and scale of 2.
    EffectRequest r = request_of({"", 36, 0.5f, 0.25f, 0.3f, nullptr});
    (void)SpawnEffectById(r);
    const auto balls = registered<CThunderBall>();
    // Stops the test before balls[0] is read from an empty list.
    ASSERT_EQ(balls.size(), 1u);
    EXPECT_EQ(balls[0]->color_variant, 1);
    EXPECT_DOUBLE_EQ(balls[0]->duration, 0.5);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(balls[0]->centre[i], at[i]);
    EXPECT_FLOAT_EQ(balls[0]->radius, 9.2f) << "1.1 S + 7";
    EXPECT_FLOAT_EQ(balls[0]->width_factor, 0.7f);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef153", "ef098"}));

    // Without this clearing, the cue list at the end would begin with the thunder ball's two
    // names.
    RunClearEffects();
    cues.clear();
    r.id = 220;
    (void)SpawnEffectById(r);
    const auto lasers = registered<CLaser>();
    ASSERT_EQ(lasers.size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(lasers[0]->start[i], at[i]);
    // The direction lies in the x-z plane: yaw 0 points along +z, and yaw 0.3 gives about (0.296,
    // 0.955) in x and z.
    EXPECT_NEAR(lasers[0]->direction[0], std::sin(0.3f), 1e-6);
    EXPECT_NEAR(lasers[0]->direction[2], std::cos(0.3f), 1e-6);
    EXPECT_FLOAT_EQ(lasers[0]->length, 200);
    EXPECT_FLOAT_EQ(lasers[0]->width, scale);
    EXPECT_DOUBLE_EQ(lasers[0]->duration, 2);
    // The vectors must match in full, so an extra cue, a missing one or a changed order fails. No
    // update has run yet, so these are the cues of the spawn itself.
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef925b", "ef077c", "ef048", "ef082", "ef810"}));
}

}  // namespace block_ids_test
