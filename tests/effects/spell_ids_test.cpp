// The rows of the combo fountains, the thunder volts and the arrow shots,
// and the wind, fire, ice, thunder, dark, bomb and heal spell rows replayed
// against their steps written out by hand: what each id builds from the request (the classes it registers and
// their fields, the sprites made, the cues asked for) and what it hands
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/maker_parts.h"
#include "effects/spells/arrow.h"
#include "effects/spells/combo_aria.h"
#include "effects/spells/fire_breath.h"
#include "effects/spells/fire_shots.h"
#include "effects/spells/heal.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/ice_crystals.h"
#include "effects/spells/ice_needles.h"
#include "effects/spells/ice_pillars.h"
#include "effects/spells/planet_spark.h"
#include "effects/spells/railgun.h"
#include "effects/spells/stones_fire.h"
#include "effects/spells/thunder.h"
#include "effects/spells/vortex.h"
#include "effects/spells/wind.h"
#include "effects/status/bombs.h"
#include "effects/status/poison.h"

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
        EXPECT_TRUE(EffectRowFilled(c.id));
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
        EXPECT_TRUE(EffectRowFilled(id));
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

// Ids 69 to 71 light the shot (variant 1) when B is not 0; 237 to 239
// and 327 to 329 never do, 274 to 276 always.
const std::vector<straight_case_t> straight_cases = {
    {69, 0.25f, &shot69, 1}, {69, 0, &shot69, 0},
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
        EXPECT_TRUE(EffectRowFilled(c.id));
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
        EXPECT_TRUE(EffectRowFilled(c.id));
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

// ---------------------------------------------------------- replayed rows

// The rows below are checked against their steps written out by hand:
// both run from the same request and random seed, and everything they
// leave behind must agree at once and over the next 0.4 s: every sprite
// and ring model (picture, layer, place, size, colour, times), every
// effect in the table (class, kind, clock, update group), the effect
// handed back, the cues in order with their volume and delay, and the
// update group left set. A wrong argument, another callee, a dropped step
// or cues out of order all show as a difference.

using efEffect::parts::Cue;
using replay_t = std::function<CEffect*(const EffectRequest&)>;

struct replay_case_t {
    std::int32_t id;
    replay_t steps;
    float a = param_a;
    float b = 0.25f;
};

// The request of the replayed rows: that of the tests above with the start
// time -0.25, variant 3 and the given A and B.
EffectRequest replay_request(std::int32_t id, float a, float b) {
    EffectRequest r;
    r.id = id;
    for (int i = 0; i < 3; ++i) {
        r.position[i] = at[i];
        r.target[i] = target[i];
        r.scale[i] = scale;
    }
    r.orientation[0] = 0.7f;
    r.variant = 3;
    r.param_a = a;
    r.param_b = b;
    r.start_time = -0.25;
    return r;
}

// A value as text, -0 written as 0.
double z(double v) { return v + 0.0; }

// The first line where two runs part, with the line before it.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream in_a(a), in_b(b);
    std::string line_a, line_b, before;
    for (int n = 1;; ++n) {
        const bool more_a = bool(std::getline(in_a, line_a)), more_b = bool(std::getline(in_b, line_b));
        if (!more_a && !more_b) return "";
        if (!more_a || !more_b || line_a != line_b)
            return "line " + std::to_string(n) + " after \"" + before + "\"\n  row:     " +
                   (more_a ? line_a : "(end)") + "\n  by hand: " + (more_b ? line_b : "(end)");
        before = line_a;
    }
}

class SpellIdsReplayTest : public SpellIdsTest {
protected:
    // What is left behind, written out so that two runs compare as text.
    std::string state(const CEffect* returned) const {
        std::ostringstream out;
        out.precision(9);
        for (const made_t& m : made_log()) {
            out << (m.model ? "model " : "sprite ") << m.kind << ' ' << m.texture << " at " << z(m.position[0]) << ','
                << z(m.position[1]) << ',' << z(m.position[2]) << " size " << z(m.size[0]) << ',' << z(m.size[1]) << " to "
                << z(m.size_target[0]) << ',' << z(m.size_target[1]) << " turn " << z(m.rotation) << " colour " << std::hex
                << m.color << std::dec << " lasts " << z(m.duration) << " clock " << z(m.time) << " depth "
                << int(m.depth_test) << " tracks " << (m.position_track != nullptr) << (m.size_track != nullptr)
                << '\n';
        }
        for (const CEffect* e : Effects().entries) {
            if (!e) continue;
            out << "effect " << typeid(*e).name() << " kind " << e->kind << " clock " << z(e->time) << " group "
                << e->update_mask << '\n';
        }
        if (returned)
            out << "returned " << typeid(*returned).name() << " kind " << returned->kind << " clock "
                << z(returned->time) << " group " << returned->update_mask << '\n';
        for (const effects_test::cue_t& c : cues) out << "cue " << c.name << ' ' << c.percent << ' ' << z(c.delay) << '\n';
        out << "group2 " << int(EffectSpawnGroup2) << '\n';
        return out.str();
    }

    // The run of a row (the dispatcher's, or its steps by hand) from a fresh
    // table and seed: the state right after it and after each of twelve
    // steps of 1/30 s, the returned effect stepped along with the table.
    std::string run(const replay_t& spawn, const EffectRequest& r) {
        reset();
        seed();
        EffectSpawnGroup2 = 0;
        CEffect* returned = spawn(r);
        std::string out = state(returned);
        for (int i = 0; i < 12; ++i) {
            step(1 / 30.0);
            if (returned && !in_table(returned)) (void)run_to(*returned, returned->time + 1 / 30.0);
            out += "-- step\n" + state(returned);
        }
        if (returned && !in_table(returned)) delete returned;
        reset();
        return out;
    }
};

const float lowered[3] = {1, 2, 2};          // (P.x, P.y, P.z - 1)
const float look_at_point[3] = {0, 0, 2};    // the camera's look-at x and y, P.z - 1
const float look_at_dropped[3] = {0, -8, 2}; // its y lowered by 8
const float above[3] = {1, 6, 3};            // (P.x, P.y + 4, P.z)

CEffect* combo_pair_and_fountain(std::uint32_t second1, std::uint32_t second2, std::int32_t second_layer,
                                 std::uint32_t fountain) {
    new efEffect::CCombo(scale, at, 0x64C85050u, 0x78C83232u, 0, 5);
    new efEffect::CCombo(scale, at, second1, second2, 1, second_layer);
    efEffect::SpawnBallFountain(at, fountain, scale, 0);
    return nullptr;
}
CEffect* group_two_combo(std::uint32_t c1, std::uint32_t c2) {
    EffectSpawnGroup2 = 1;
    new efEffect::CCombo(scale, at, c1, c2, 1, 5);
    EffectSpawnGroup2 = 0;
    Cue(u"ef109");
    return nullptr;
}
CEffect* fire_ball(const EffectRequest& r, std::uint32_t colour) {
    return new efEffect::CFireBall(at, 0.7f, r.param_a, scale, colour, -0.25);
}
CEffect* fire_breath2(const EffectRequest& r, std::uint32_t colour) {
    return new efEffect::CFireBreath2(at, 0.7f, r.param_a, scale, colour, -0.25);
}
// Two breaths for A = 0.5, the second 0.2 s later, then the cues.
CEffect* fire_breaths(std::uint32_t colour) {
    new efEffect::CFireBreath(at, target, scale, colour, 0);
    new efEffect::CFireBreath(at, target, scale, colour, 0.2);
    Cue(u"ef064");
    Cue(u"ef063");
    return nullptr;
}
CEffect* ball_heal(float radius, std::uint32_t colour) {
    new efEffect::CHeal(radius, scale, at, colour, 0, 0);
    return nullptr;
}
CEffect* aria_and(std::uint32_t c1, std::uint32_t c2, std::uint32_t c3) {
    new efEffect::CAria(10, above, c1, c2, c3, 0.8);
    return nullptr;
}

const std::vector<replay_case_t> replay_cases = {
    {7, [](const EffectRequest&) { combo_pair_and_fountain(0x64000000u, 0x78000000u, 2, 0xC8C83232u);
         Cue(u"ef082"); Cue(u"ef109"); return nullptr; }},
    {10, [](const EffectRequest&) {
         EffectSpawnGroup2 = 1;
         combo_pair_and_fountain(0x64C86432u, 0x78502814u, 5, 0xC8C86432u);
         EffectSpawnGroup2 = 0;
         Cue(u"ef082"); Cue(u"ef109"); return nullptr; }},
    {178, [](const EffectRequest&) { return group_two_combo(0x64C86432u, 0x78C83232u); }},
    {179, [](const EffectRequest&) { return group_two_combo(0x646464C8u, 0x783232C8u); }},
    // Id 331 picks its colours by A taken whole.
    {331, [](const EffectRequest&) { return group_two_combo(0x646464C8u, 0x786464C8u); }},
    {331, [](const EffectRequest&) { return group_two_combo(0x64C86432u, 0x78C83232u); }, 1.9f},
    {331, [](const EffectRequest&) { return group_two_combo(0x6464FA14u, 0x78145014u); }, 3.5f},
    {331, [](const EffectRequest&) { return group_two_combo(0x64C86432u, 0x78502814u); }, 6},
    {331, [](const EffectRequest&) { return group_two_combo(0x646464C8u, 0x786464C8u); }, 7},
    {49, [](const EffectRequest&) { new efEffect::CGlaciation(1, at, 0, 0.6, 0); return (CEffect*)nullptr; }},
    {338, [](const EffectRequest&) { new efEffect::CGlaciation(scale / 5, at, 0, 1.3, 0); return (CEffect*)nullptr; }},
    {101, [](const EffectRequest&) -> CEffect* { return new efEffect::CGlaciation(0.13f * scale, look_at_dropped, 0, 1.3, 0); }},
    {146, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnGlaciation(r); }},
    {147, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnGlaciation(r); }},
    {57, [](const EffectRequest&) { (void)efEffect::SpawnWindSonic57(at, scale); return (CEffect*)nullptr; }},
    {339, [](const EffectRequest&) { (void)efEffect::SpawnWindSonic57(at, scale); return (CEffect*)nullptr; }},
    {58, [](const EffectRequest&) { (void)efEffect::SpawnWindSonic58(at, scale); return (CEffect*)nullptr; }},
    {340, [](const EffectRequest&) { (void)efEffect::SpawnWindSonic58(at, scale); return (CEffect*)nullptr; }},
    {59, [](const EffectRequest&) { new efEffect::CTornado(at, 10.8f, 36); return (CEffect*)nullptr; }},
    {341, [](const EffectRequest&) { new efEffect::CMoveTornado(at, 0, 2.25f * scale, 5, -0.25); return (CEffect*)nullptr; }},
    {96, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnRecipe96(r); }},
    {142, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnRecipe96(r); }},
    {97, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnGroundFlame(r, 0xC8C85032u, false); }, 3},
    {126, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnGroundFlame(r, 0xC8643296u, false); }, 3},
    {143, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnGroundFlame(r, 0xC8C85032u, true); }, 3},
    {98, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnSpecialFire(r); }},
    {99, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnIceNeedle(r); }},
    {145, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnIceNeedle(r); }},
    {149, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnIceSpecial(r); }},
    {100, [](const EffectRequest& r) -> CEffect* {
         Cue(u"ef077b"); Cue(u"ef117c"); Cue(u"ef121");
         return new efEffect::CBlizzard(lowered, false, false, r.param_a, -0.25, scale, scale); }},
    {107, [](const EffectRequest& r) -> CEffect* {
         for (const char16_t* name : {u"ef146b", u"ef153", u"ef931", u"ef940", u"ef077b"}) Cue(name);
         return new efEffect::CBlackHole(at, -0.25, scale, r.param_a); }},
    {103, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnLightningVoltBurst(r, 0); }},
    {104, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnLightningRun104(r); }, 1.5f},
    {105, [](const EffectRequest&) -> CEffect* { return new efEffect::CPlanetThunderSpark(look_at_point, -0.25); }},
    {342, [](const EffectRequest& r) { new efEffect::CThunderVolt(at, r.param_a, -0.25, 2 * scale / 3); return (CEffect*)nullptr; }},
    // A below 0 heads the fireballs down to the ground, so that the facing
    // and A cannot stand in for each other.
    {110, [](const EffectRequest& r) { return fire_ball(r, 0xC8C85032u); }, -0.5f},
    {111, [](const EffectRequest& r) { return fire_ball(r, 0xC86464C8u); }, -0.5f},
    {112, [](const EffectRequest& r) { return fire_ball(r, 0xC8969632u); }, -0.5f},
    {113, [](const EffectRequest& r) { return fire_ball(r, 0xC8643296u); }, -0.5f},
    {118, [](const EffectRequest& r) -> CEffect* { return new efEffect::CRotateFireBall(at, r.param_a, scale, -0.25); }},
    {119, [](const EffectRequest& r) { return fire_breath2(r, 0xC8969632u); }},
    {120, [](const EffectRequest& r) { return fire_breath2(r, 0xC8643296u); }},
    {121, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnFireBurst(r, 0xC832C832u); }},
    {122, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnFireBurst(r, 0xC8C85032u); }},
    {123, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnFireBurst(r, 0xC86464C8u); }},
    {124, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnFireBurst(r, 0xC8969632u); }},
    {125, [](const EffectRequest& r) -> CEffect* { return efEffect::SpawnFireBurst(r, 0xC8643296u); }},
    {128, [](const EffectRequest&) { efEffect::SpawnBall128(at, 3, scale); return (CEffect*)nullptr; }},
    {177, [](const EffectRequest&) { (void)efEffect::SpawnCross(at, 0xC8FFFFFFu, scale); return (CEffect*)nullptr; }},
    {211, [](const EffectRequest&) {
         aria_and(0xFFC86432u, 0xFFC85032u, 0xFFC83232u);
         new efEffect::COstraBomb(at, 17, 3);
         return (CEffect*)nullptr; }},
    {212, [](const EffectRequest&) {
         aria_and(0xFF6464C8u, 0xFF3232C8u, 0xFF5032C8u);
         new efEffect::CCorviaBomb(at, 17, 3);
         return (CEffect*)nullptr; }},
    {216, [](const EffectRequest&) { return fire_breaths(0xC8C85032u); }},
    {217, [](const EffectRequest&) { return fire_breaths(0xC86464C8u); }},
    {218, [](const EffectRequest&) { return fire_breaths(0xC8969632u); }},
    {219, [](const EffectRequest&) { return fire_breaths(0xC832C832u); }},
    // A below 0.2 still makes one breath.
    {216, [](const EffectRequest&) {
         new efEffect::CFireBreath(at, target, scale, 0xC8C85032u, 0);
         Cue(u"ef064"); Cue(u"ef063"); return (CEffect*)nullptr; }, 0},
    {281, [](const EffectRequest&) -> CEffect* { return new efEffect::CSimpleHeal(at, scale); }},
    // B is the spiral's radius, 1 when B is 0.
    {318, [](const EffectRequest&) { return ball_heal(0.25f, 0xC828C828u); }},
    {318, [](const EffectRequest&) { return ball_heal(1, 0xC828C828u); }, param_a, 0},
    {319, [](const EffectRequest&) { return ball_heal(0.25f, 0xC85014F0u); }},
    // A taken whole is the number of repeats.
    {348, [](const EffectRequest&) -> CEffect* { return new efEffect::CHeal(0.25f, scale, at, 0xC85050F0u, 2, 1); }, 2.5f},
    {348, [](const EffectRequest&) -> CEffect* { return new efEffect::CHeal(1, scale, at, 0xC85050F0u, 0, 1); }, 0.5f, 0},
    {349, [](const EffectRequest&) -> CEffect* { return new efEffect::CHeal(0.25f, scale, at, 0xC89664F0u, 2, 1); }, 2.5f},
    {336, [](const EffectRequest&) { efEffect::SpawnIce336(at, 5, scale, 0); return (CEffect*)nullptr; }},
    {337, [](const EffectRequest&) { efEffect::SpawnIce336(at, 9, scale, 1); return (CEffect*)nullptr; }},
};

TEST_F(SpellIdsReplayTest, RowsLeaveWhatTheirStepsByHandLeave) {
    for (const replay_case_t& c : replay_cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " A " << c.a << " B " << c.b);
        EXPECT_TRUE(EffectRowFilled(c.id));
        const EffectRequest r = replay_request(c.id, c.a, c.b);
        const std::string by_row = run([](const EffectRequest& q) { return SpawnEffectById(q); }, r);
        const std::string by_hand = run(c.steps, r);
        EXPECT_EQ(first_difference(by_row, by_hand), "");
        EXPECT_TRUE(by_hand.find("effect ") != std::string::npos || by_hand.find("returned ") != std::string::npos)
            << "the run left an effect to compare";
    }
}

// The fields the inline constructions carry beyond their arguments.
TEST_F(SpellIdsReplayTest, InlineSparkAndSimpleHealCarryTheirFixedFields) {
    auto* spark = dynamic_cast<efEffect::CPlanetThunderSpark*>(SpawnEffectById(replay_request(105, param_a, 0.25f)));
    ASSERT_NE(spark, nullptr);
    EXPECT_FALSE(in_table(spark));
    EXPECT_EQ(spark->kind, 5);
    EXPECT_DOUBLE_EQ(spark->time, -0.25);
    expect_point(spark->position, 0, 0, 2);
    ASSERT_NE(spark->held, nullptr);
    EXPECT_FLOAT_EQ(spark->held->base.size[0], 100);
    EXPECT_FLOAT_EQ(spark->held->base.size[1], 100);
    EXPECT_EQ(spark->held->base.color, 0xFFFFFFFFu);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef075", "ef077b", "ef940"}));
    delete spark;

    auto* heal = dynamic_cast<efEffect::CSimpleHeal*>(SpawnEffectById(replay_request(281, param_a, 0.25f)));
    ASSERT_NE(heal, nullptr);
    EXPECT_FALSE(in_table(heal));
    EXPECT_EQ(heal->kind, 16);
    EXPECT_EQ(heal->time, 0) << "the start time is not read";
    expect_point(heal->position, 1, 2, 3);
    EXPECT_FLOAT_EQ(heal->size, scale);
    EXPECT_EQ(heal->rgb, 0x5050F0u);
    EXPECT_EQ(heal->alpha, 200u);
    EXPECT_EQ(heal->pairs, 2);
    EXPECT_EQ(heal->pairs_done, 0);
    EXPECT_EQ(heal->hidden, 0);
    delete heal;
}

}  // namespace spell_ids_test
