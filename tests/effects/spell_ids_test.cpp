// The rows of the combo fountains, the thunder volts and the arrow shots:
// what each id builds from the request (the classes it registers and
// their fields, the sprites made, the cues asked for) and what it hands
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/spells/arrow.h"
#include "effects/spells/combo_aria.h"
#include "effects/spells/thunder.h"

namespace spell_ids_test {

using effects_test::made_t;

constexpr float at[3] = {1, 2, 3};
constexpr float target[3] = {7, 4, 3};
constexpr float scale = 2;
constexpr float param_a = 0.5f;

class SpellIdsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "hit1", "circle_04", "shine_00", "beam_00", "beam_02", "thunder_04"});
    }
    // A request whose values tell the row's arguments apart: P (1, 2, 3),
    // T (7, 4, 3), S 2, A 0.5, the given B and start time.
    static EffectRequest request(std::int32_t id, float b = 0.25f, double start = 0) {
        EffectRequest r = request_at(id, at, scale);
        for (int i = 0; i < 3; ++i) r.target[i] = target[i];
        r.orientation[0] = 0.7f;
        r.param_a = param_a;
        r.param_b = b;
        r.start_time = start;
        return r;
    }
    void reset() {
        RunClearEffects();
        cues.clear();
    }
};

void expect_point(const float* got, float x, float y, float z) {
    EXPECT_FLOAT_EQ(got[0], x);
    EXPECT_FLOAT_EQ(got[1], y);
    EXPECT_FLOAT_EQ(got[2], z);
}

// ------------------------------------------------------------ combo fountains

struct combo_look_t {
    std::uint32_t first, second;
    std::uint8_t cue;
    std::int32_t layer;
};
struct combo_case_t {
    std::int32_t id;
    combo_look_t silent, sounding;
    std::uint32_t streaks;  // the fountain's streak colour: its colour at 0.6 of the alpha
    std::int32_t group;     // the update mask both combos join
};

const std::vector<combo_case_t> combo_cases = {
    {7, {0x64C85050u, 0x78C83232u, 0, 5}, {0x64000000u, 0x78000000u, 1, 2}, 0x78C83232u, 1},
    {8, {0x643232C8u, 0x783232C8u, 0, 5}, {0x32FFFFFFu, 0x3CFFFFFFu, 1, 2}, 0x783232C8u, 1},
    {10, {0x64C85050u, 0x78C83232u, 0, 5}, {0x64C86432u, 0x78502814u, 1, 5}, 0x78C86432u, 2},
};

// Two combos at P (raised 0.3 by the combo) of size S, the silent one
// first, then a fountain of 30 streaks and "ef082", "ef109"; id 10 builds
// them all in update group 2 and leaves the group cleared.
TEST_F(SpellIdsTest, ComboRowsBuildTheirPairAndFountainInTheirColours) {
    for (const combo_case_t& c : combo_cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        reset();
        EXPECT_STRNE(EffectRowName(c.id), "stand-in");
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        EXPECT_EQ(EffectSpawnGroup2, 0);
        const auto combos = registered<efEffect::CCombo>();
        ASSERT_EQ(combos.size(), 2u);
        const combo_look_t* looks[2] = {&c.silent, &c.sounding};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const efEffect::CCombo& combo = *combos[k];
            EXPECT_EQ(combo.color1, looks[k]->first);
            EXPECT_EQ(combo.color2, looks[k]->second);
            EXPECT_EQ(combo.cue, looks[k]->cue);
            EXPECT_EQ(combo.layer, looks[k]->layer);
            EXPECT_FLOAT_EQ(combo.scale, scale);
            expect_point(combo.position, 1, 2.3f, 3);
            EXPECT_EQ(combo.update_mask, c.group);
        }
        const auto log = made_log();
        ASSERT_EQ(log.size(), 30u);
        for (const made_t& m : log) {
            EXPECT_EQ(m.texture, "ball_02");
            EXPECT_EQ(m.color, c.streaks);
            EXPECT_EQ(m.kind, 5);
        }
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef082", "ef109"}));
    }
}

// ---------------------------------------------------------------- thunder

// The volt strikes (P.x, 0.3, P.z - 1) with the scale, after A, its clock
// at the start time; it is handed back and its cues wait for the strike.
TEST_F(SpellIdsTest, ThunderRowsHandBackTheirVoltAtTheLoweredPoint) {
    for (const std::int32_t id : {102, 127}) {
        SCOPED_TRACE(id);
        reset();
        EXPECT_STRNE(EffectRowName(id), "stand-in");
        CEffect* returned = SpawnEffectById(request(id, 0.25f, -0.25));
        auto* volt = dynamic_cast<efEffect::CThunderVolt*>(returned);
        ASSERT_NE(volt, nullptr);
        const auto volts = registered<efEffect::CThunderVolt>();
        ASSERT_EQ(volts.size(), 1u);
        EXPECT_EQ(volts[0], volt) << "the one built is the one handed back";
        expect_point(volt->point, 1, 0.3f, 2);
        EXPECT_FLOAT_EQ(volt->size, scale);
        EXPECT_DOUBLE_EQ(volt->delay, param_a);
        EXPECT_DOUBLE_EQ(volt->time, -0.25);
        ASSERT_EQ(cue_names(), (std::vector<std::string>{"ef153", "ef931"}));
        for (const auto& cue : cues) EXPECT_DOUBLE_EQ(cue.delay, param_a);
    }
}

// ------------------------------------------------------------ straight shots

// What each straight-shot recipe gives its arrow and muzzle, in scales
// where the arrow's sizes go with S.
struct straight_t {
    float beam, streak;  // times S
    std::int32_t power;
    float flash, ring, wide_ring;
};
constexpr straight_t shot69 = {0.7f, 0, 1, 4, 10, 20};
constexpr straight_t shot70 = {0.7f, 4, 2, 6, 15, 30};
constexpr straight_t shot71 = {2.1f, 6, 3, 8, 20, 40};

struct straight_case_t {
    std::int32_t id;
    float b;
    const straight_t* shot;
    std::uint8_t variant;
};

// Ids 70 and 71 light the shot (variant 1) when B is not 0; 237 to 239
// and 327 to 329 never do, 274 to 276 always.
const std::vector<straight_case_t> straight_cases = {
    {70, 0.25f, &shot70, 1}, {70, 0, &shot70, 0},     {71, 0.25f, &shot71, 1}, {71, 0, &shot71, 0},
    {237, 0.25f, &shot69, 0}, {238, 0.25f, &shot70, 0}, {239, 0.25f, &shot71, 0}, {327, 0.25f, &shot69, 0},
    {328, 0.25f, &shot70, 0}, {329, 0.25f, &shot71, 0}, {274, 0, &shot69, 1},    {275, 0, &shot70, 1},
    {276, 0, &shot71, 1},
};

// One arrow from P over the midpoint to T, flying A seconds, and at P four
// muzzle flashes, two rings (the second 0.08 s behind) and a wide white
// ring, coloured by the variant; nothing sounds until the arrow flies.
TEST_F(SpellIdsTest, StraightShotRowsFireTheirRecipesArrowAndMuzzle) {
    for (const straight_case_t& c : straight_cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " B " << c.b);
        reset();
        EXPECT_STRNE(EffectRowName(c.id), "stand-in");
        EXPECT_EQ(SpawnEffectById(request(c.id, c.b)), nullptr);
        const auto arrows = registered<efEffect::CArrow>();
        ASSERT_EQ(arrows.size(), 1u);
        const efEffect::CArrow& arrow = *arrows[0];
        expect_point(arrow.start, 1, 2, 3);
        expect_point(arrow.apex, 4, 3, 3);
        expect_point(arrow.end, 7, 4, 3);
        EXPECT_FLOAT_EQ(arrow.size, scale);
        EXPECT_FLOAT_EQ(arrow.beam_width, c.shot->beam * scale);
        EXPECT_FLOAT_EQ(arrow.streak_size, c.shot->streak * scale);
        EXPECT_EQ(arrow.power, c.shot->power);
        EXPECT_EQ(arrow.impact, 0);
        EXPECT_EQ(arrow.variant, c.variant);
        EXPECT_DOUBLE_EQ(arrow.flight_time, param_a);

        const std::uint32_t colour = c.variant ? 0x646464C8u : 0x64C86432u;
        std::size_t flashes = 0, wide = 0;
        std::vector<double> ring_times;
        const auto log = made_log();
        for (const made_t& m : log) {
            SCOPED_TRACE(m.texture);
            EXPECT_EQ(m.kind, 5);
            expect_point(m.position, 1, 2, 3);
            if (m.texture == "hit1") {
                ++flashes;
                EXPECT_EQ(m.color, colour);
                EXPECT_FLOAT_EQ(m.size_target[0], c.shot->flash);
            } else if (m.texture == "circle_11") {
                ring_times.push_back(m.time);
                EXPECT_EQ(m.color, colour);
                EXPECT_FLOAT_EQ(m.size_target[0], c.shot->ring);
            } else if (m.texture == "circle_04") {
                ++wide;
                EXPECT_EQ(m.color, 0x64FFFFFFu);
                EXPECT_FLOAT_EQ(m.size_target[0], c.shot->wide_ring);
            }
        }
        EXPECT_EQ(log.size(), 7u);
        EXPECT_EQ(flashes, 4u);
        EXPECT_EQ(wide, 1u);
        std::sort(ring_times.begin(), ring_times.end());
        ASSERT_EQ(ring_times.size(), 2u);
        EXPECT_NEAR(ring_times[0], -0.08, 1e-9);
        EXPECT_EQ(ring_times[1], 0);
        EXPECT_TRUE(cue_names().empty());
    }
}

// -------------------------------------------------------- lobbed shots, bolts

struct arc_case_t {
    std::int32_t id;
    float beam, streak;  // times S
    std::int32_t impact;
    std::uint8_t variant;
};

// The lobbed arrows of 74, 75 and 76 and the light bolts of 271 to 273:
// from P over the midpoint raised by B to T in A seconds, without power,
// the impact and trail by the recipe.
const std::vector<arc_case_t> arc_cases = {
    {74, 0.2f, 0, 1, 0},  {225, 0.2f, 0, 1, 0}, {265, 0.2f, 0, 1, 0}, {324, 0.2f, 0, 1, 0},
    {75, 0.3f, 0, 2, 0},  {226, 0.3f, 0, 2, 0}, {245, 0.3f, 0, 2, 0}, {266, 0.3f, 0, 2, 0},
    {325, 0.3f, 0, 2, 0}, {76, 0.4f, 3, 3, 0},  {227, 0.4f, 3, 3, 0}, {267, 0.4f, 3, 3, 0},
    {326, 0.4f, 3, 3, 0}, {379, 0.4f, 3, 3, 0}, {271, 0.2f, 0, 1, 1}, {272, 0.3f, 0, 2, 1},
    {273, 0.4f, 3, 3, 1},
};

// The arrow alone: no sprite is made and nothing sounds before it flies;
// none of these ids turns the spark impact on.
TEST_F(SpellIdsTest, ArcRowsFireOneArrowOverTheRaisedMidpoint) {
    for (const arc_case_t& c : arc_cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        reset();
        EXPECT_STRNE(EffectRowName(c.id), "stand-in");
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        const auto arrows = registered<efEffect::CArrow>();
        ASSERT_EQ(arrows.size(), 1u);
        const efEffect::CArrow& arrow = *arrows[0];
        expect_point(arrow.start, 1, 2, 3);
        expect_point(arrow.apex, 4, 3.25f, 3);
        expect_point(arrow.end, 7, 4, 3);
        EXPECT_FLOAT_EQ(arrow.size, scale);
        EXPECT_FLOAT_EQ(arrow.beam_width, c.beam * scale);
        EXPECT_FLOAT_EQ(arrow.streak_size, c.streak * scale);
        EXPECT_EQ(arrow.power, 0);
        EXPECT_EQ(arrow.impact, c.impact);
        EXPECT_EQ(arrow.variant, c.variant);
        EXPECT_EQ(arrow.spark_impact, 0);
        EXPECT_DOUBLE_EQ(arrow.flight_time, param_a);
        EXPECT_TRUE(made_log().empty());
        EXPECT_TRUE(cue_names().empty());
    }
}

}  // namespace spell_ids_test
