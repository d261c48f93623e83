// The rows of the late spells that build falling ball circles, element
// strikes in a row, the arc arrow with its spark burst, the blizzard pairs
// and the number popups: what each id builds from the request (classes and
// their fields, sprites, cues) for a request whose values all differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/tracks.h"
#include "effects/spells/arrow.h"
#include "effects/spells/capture.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/popup.h"

namespace late_spell_ids2_test {

using effects_test::cue_t;
using effects_test::made_t;

constexpr float at[3] = {1, 2, 3};
constexpr float target[3] = {6, 2, 3};
constexpr float scale = 2;
constexpr float a_value = 0.5f;
constexpr float b_value = 0.25f;

class LateSpellIds2Test : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "hit1", "hit2", "thunder_00", "thunder_04", "circle_02", "circle_19", "effect06"});
    }
    // P (1, 2, 3), T (6, 2, 3), S 2, A 0.5, B 0.25, yaw 0.7.
    static EffectRequest request(std::int32_t id) {
        EffectRequest r = request_at(id, at, scale);
        for (int i = 0; i < 3; ++i) r.target[i] = target[i];
        r.orientation[0] = 0.7f;
        r.param_a = a_value;
        r.param_b = b_value;
        return r;
    }
    void clear() {
        RunClearEffects();
        cues.clear();
        seed();
    }
};

// ---------------------------------------------------------------- ball circles

// Balls of one start and end colour and layer, and how many.
struct balls_t {
    std::uint32_t start, end;
    std::int32_t kind;
    std::size_t count;
};
struct circle_case_t {
    std::int32_t id;
    float b;
    bool radius_is_a;  // 569: the ring's radius is A and the balls' size S
    float lift;
    std::vector<balls_t> balls;
};

const float nan = std::numeric_limits<float>::quiet_NaN();

const std::vector<circle_case_t> circle_cases = {
    {568, 0, false, 0, {{0x3CC85032u, 0, 5, 10}}},
    {569, 0, true, 0.6f, {{0x646464C8u, 0x32000000u, 2, 10}, {0x1E6464C8u, 0, 5, 10}}},
    {570, 0, false, 0, {{0x506464C8u, 0, 5, 10}}},
    {571, 0, false, 0.6f, {{0x643232C8u, 0x32000000u, 2, 10}, {0x1E3232C8u, 0, 5, 10}}},
    {572, 1, false, 0, {{0xB43232C8u, 0, 5, 10}}},
    {572, 5, false, 0, {{0x64000000u, 0, 2, 10}}},  // the black entry draws as a shadow
    {572, 2.75f, false, 0, {{0x64C86432u, 0, 5, 10}}},
    {572, 0, false, 0, {{0, 0, 5, 10}}},
    // An index outside 0 to 7, or no number at all, takes entry 0.
    {572, 8, false, 0, {{0, 0, 5, 10}}},
    {572, -1, false, 0, {{0, 0, 5, 10}}},
    {572, nan, false, 0, {{0, 0, 5, 10}}},
};

std::vector<float> color_floats(std::uint32_t argb) {
    std::vector<float> out(4);
    ColorFloats(argb, out.data());
    return out;
}

// Every ball stands on its circle about P (raised by the lift), is sized
// by A (569: by S), lives 1 s and fades toward its end colour.
TEST_F(LateSpellIds2Test, BallCirclesStandOnTheirRingInTheirColours) {
    for (const circle_case_t& c : circle_cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " B " << c.b);
        clear();
        EffectRequest r = request(c.id);
        r.param_b = c.b;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const float radius = c.radius_is_a ? a_value : scale;
        const float size = c.radius_is_a ? scale : a_value;
        std::size_t total = 0;
        for (const balls_t& g : c.balls) {
            std::size_t n = 0;
            for (CBillboard* s : made(g.kind)) {
                if (s->base.color != g.start) continue;
                ++n;
                EXPECT_EQ(picture_of(s), "ball_02");
                EXPECT_NEAR(std::hypot(s->base.position[0] - at[0], s->base.position[2] - at[2]), radius, 1e-4f);
                EXPECT_FLOAT_EQ(s->base.position[1], at[1] + c.lift);
                EXPECT_GE(s->base.size[0], 0.8f * size - 1e-5f);
                EXPECT_LE(s->base.size[0], size + 1e-5f);
                EXPECT_DOUBLE_EQ(s->duration, 1.0);
                const std::vector<float> end(s->color_track.first, s->color_track.first + 4);
                EXPECT_EQ(end, color_floats(g.end)) << std::hex << g.start;
            }
            EXPECT_EQ(n, g.count) << std::hex << g.start << " kind " << g.kind;
            total += g.count;
        }
        EXPECT_EQ(made_log().size(), total) << "nothing else";
        EXPECT_TRUE(cues.empty());
    }
}

// ---------------------------------------------------------------- element strikes

// The cues of one element: each strike's own, then those of level 2 and
// those of level 3, played once after all the strikes.
struct element_t {
    std::int32_t element;
    std::vector<std::string> strike, second, third;
};
const std::vector<element_t> elements = {
    {1, {"ef063", "ef064"}, {"ef704"}, {"ef703", "ef077"}},
    {2, {"ef105", "ef105", "ef105"}, {"ef933"}, {"ef060", "ef061", "ef082", "ef077"}},
    {4, {"ef153", "ef931"}, {"ef153", "ef931", "ef930b"}, {"ef803"}},
    {6, {"ef060", "ef061"}, {"ef073", "ef810", "ef803", "ef806"}, {"ef077"}},
    {7, {"ef376", "ef051", "ef095", "ef376"}, {"ef806", "ef803"}, {"ef382"}},  // the ice burst's own
};

std::vector<std::string> strike_cues(std::int32_t element, std::int32_t level) {
    for (const element_t& e : elements) {
        if (e.element != element) continue;
        std::vector<std::string> out;
        const int strikes = level == 1 ? 1 : level == 2 ? 5 : 7;
        for (int k = 0; k < strikes; ++k) out.insert(out.end(), e.strike.begin(), e.strike.end());
        if (level >= 2) out.insert(out.end(), e.second.begin(), e.second.end());
        if (level == 3) out.insert(out.end(), e.third.begin(), e.third.end());
        return out;
    }
    ADD_FAILURE() << "no cues for element " << element;
    return {};
}

// What a call left: the classes in the table, the sprites and models, the
// cues.
struct snapshot_t {
    std::vector<std::string> classes;
    std::vector<made_t> made;
    std::vector<cue_t> cues;
};

bool same(const made_t& x, const made_t& y) {
    for (int k = 0; k < 3; ++k)
        if (x.position[k] != y.position[k]) return false;
    return x.model == y.model && x.kind == y.kind && x.texture == y.texture && x.size[0] == y.size[0] &&
           x.size[1] == y.size[1] && x.rotation == y.rotation && x.color == y.color && x.duration == y.duration &&
           x.time == y.time;
}

struct strike_case_t {
    std::int32_t id, element, level;
};
const std::vector<strike_case_t> strike_cases = {
    {593, 2, 1}, {594, 2, 2}, {595, 2, 3},  // light
    {619, 1, 1}, {620, 1, 2}, {621, 1, 3},  // fire
    {622, 7, 1}, {623, 7, 2}, {624, 7, 3},  // ice
    {625, 4, 1}, {626, 4, 2}, {627, 4, 3},  // thunder
    {628, 6, 1}, {629, 6, 2}, {630, 6, 3},  // earth
};

// Each id is the strike row of its element and level at P with the scale as
// its power: the same effects, sprites and cues as that call, and the cues
// of its element and level. A power of 5 spaces the strikes 5 apart.
TEST_F(LateSpellIds2Test, ElementStrikeIdsRunTheirElementAndLevelWithTheScaleAsPower) {
    const auto snapshot = [this] {
        snapshot_t s;
        for (CEffect* e : Effects().entries)
            if (e) s.classes.push_back(typeid(*e).name());
        s.made = made_log();
        s.cues = cues;
        return s;
    };
    for (const strike_case_t& c : strike_cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        clear();
        EffectRequest r = request(c.id);
        r.scale[0] = r.scale[1] = r.scale[2] = 5;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const snapshot_t row = snapshot();
        clear();
        efEffect::SpawnRecipe593(at, c.element, 5, c.level);
        const snapshot_t call = snapshot();

        EXPECT_FALSE(row.classes.empty() && row.made.empty());
        EXPECT_EQ(row.classes, call.classes);
        ASSERT_EQ(row.made.size(), call.made.size());
        for (std::size_t i = 0; i < row.made.size(); ++i)
            if (!same(row.made[i], call.made[i])) {
                ADD_FAILURE() << "sprite or model " << i << " differs: " << row.made[i].texture << " kind "
                              << row.made[i].kind << " at x " << row.made[i].position[0] << " size "
                              << row.made[i].size[0] << ", the call's " << call.made[i].texture << " kind "
                              << call.made[i].kind << " at x " << call.made[i].position[0] << " size "
                              << call.made[i].size[0];
                break;
            }
        ASSERT_EQ(row.cues.size(), call.cues.size());
        for (std::size_t i = 0; i < row.cues.size(); ++i) {
            EXPECT_EQ(row.cues[i].percent, call.cues[i].percent) << i;
            EXPECT_DOUBLE_EQ(row.cues[i].delay, call.cues[i].delay) << i;
        }
        std::vector<std::string> names;
        for (const cue_t& q : row.cues) names.push_back(q.name);
        EXPECT_EQ(names, strike_cues(c.element, c.level));
    }
}

// ---------------------------------------------------------------- arc arrow

// Id 598 lobs the widest arc arrow from P over the midpoint raised by B to
// T in A seconds, its impact the spark burst; id 76 the same without it.
TEST_F(LateSpellIds2Test, TheSparkArrowFliesTheWidestArcAndEndsInSparks) {
    for (const std::int32_t id : {598, 76}) {
        SCOPED_TRACE(id);
        clear();
        EXPECT_EQ(SpawnEffectById(request(id)), nullptr);
        const auto arrows = registered<efEffect::CArrow>();
        ASSERT_EQ(arrows.size(), 1u);
        const efEffect::CArrow& arrow = *arrows[0];
        const float apex[3] = {3.5f, 2 + b_value, 3};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(arrow.start[i], at[i]);
            EXPECT_FLOAT_EQ(arrow.apex[i], apex[i]);
            EXPECT_FLOAT_EQ(arrow.end[i], target[i]);
        }
        EXPECT_FLOAT_EQ(arrow.size, scale);
        EXPECT_FLOAT_EQ(arrow.beam_width, 0.4f * scale);
        EXPECT_FLOAT_EQ(arrow.streak_size, 3 * scale);
        EXPECT_EQ(arrow.power, 0);
        EXPECT_EQ(arrow.impact, 3);
        EXPECT_EQ(arrow.variant, 0);
        EXPECT_DOUBLE_EQ(arrow.flight_time, a_value);
        EXPECT_EQ(arrow.spark_impact, id == 598 ? 1 : 0);
        EXPECT_TRUE(cues.empty());
    }
}

// ---------------------------------------------------------------- blizzards

struct blizzard_t {
    float size, spread;
};
struct blizzard_case_t {
    std::int32_t id;
    std::vector<blizzard_t> blizzards;
    bool glows;
    std::vector<std::string> cues;
};
const std::vector<std::string> storm = {"ef077b", "ef117c", "ef121"};
const std::vector<blizzard_case_t> blizzard_cases = {
    {664, {{8, 12}, {8, 15.6f}}, true, storm},
    {665, {{8, 12}, {11, 16.5f}, {8, 15.6f}, {11, 21.45f}}, true, {"ef077b", "ef117c", "ef121", "ef075"}},
    {680, {{8, 12}, {8, 15.6f}}, false, {}},
    {681, {{8, 12}, {11, 16.5f}, {8, 15.6f}, {11, 21.45f}}, false, {}},
};

// The blizzard ids build registered blizzards at P that run 3 s from now,
// sized and spread in scales, each with its "circle_11" glow where the row
// has glows.
TEST_F(LateSpellIds2Test, BlizzardIdsBuildTheirRegisteredPairsInScales) {
    for (const blizzard_case_t& c : blizzard_cases) {
        SCOPED_TRACE(c.id);
        clear();
        EXPECT_EQ(SpawnEffectById(request(c.id)), nullptr);
        // The table may place them in any slot: compare by size and spread.
        auto built = registered<efEffect::CBlizzard>();
        std::sort(built.begin(), built.end(), [](const efEffect::CBlizzard* x, const efEffect::CBlizzard* y) {
            return x->spread < y->spread;
        });
        std::vector<blizzard_t> expected = c.blizzards;
        std::sort(expected.begin(), expected.end(),
                  [](const blizzard_t& x, const blizzard_t& y) { return x.spread < y.spread; });
        ASSERT_EQ(built.size(), expected.size());
        for (std::size_t i = 0; i < built.size(); ++i) {
            SCOPED_TRACE(i);
            const efEffect::CBlizzard& b = *built[i];
            EXPECT_FLOAT_EQ(b.size, expected[i].size * scale);
            EXPECT_NEAR(b.spread, expected[i].spread * scale, 1e-4f);
            EXPECT_DOUBLE_EQ(b.duration, 3);
            EXPECT_DOUBLE_EQ(b.time, 0);
            EXPECT_EQ(b.kind, effect_kind_logic) << "registered";
            EXPECT_EQ(b.held, nullptr);
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(b.position[k], at[k]);
        }
        const auto log = made_log();
        std::size_t glows = 0;
        for (const made_t& m : log)
            if (m.texture == "circle_11" && m.color == 0x786464C8u) {
                ++glows;
                EXPECT_DOUBLE_EQ(m.duration, 3);
            }
        EXPECT_EQ(glows, c.glows ? built.size() : 0u);
        EXPECT_EQ(log.size(), glows) << "nothing else before the first update";
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ---------------------------------------------------------------- popups

struct popup_case_t {
    std::int32_t id;
    float b;
    std::int32_t style;
    std::uint8_t emphasis;
};
// B sets the emphasis by its word: -0 is not a zero word.
const std::vector<popup_case_t> popup_cases = {
    {686, 1, 3, 1},
    {687, 0, 0, 0},
    {688, -0.0f, 1, 1},
    {690, 0, 3, 0},
};

// The number popups at P show A's 32 bits as a signed number (its
// magnitude's digits, least significant first) in the id's style.
TEST_F(LateSpellIds2Test, NumberPopupIdsShowAsBitsInTheirStyle) {
    for (const popup_case_t& c : popup_cases) {
        SCOPED_TRACE(c.id);
        clear();
        EffectRequest r = request(c.id);
        r.param_a = std::bit_cast<float>(std::int32_t(-407));
        r.param_b = c.b;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto popups = registered<efEffect::CPopup>();
        ASSERT_EQ(popups.size(), 1u);
        const efEffect::CPopup& p = *popups[0];
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(p.position[k], at[k]);
        EXPECT_EQ(p.style, c.style);
        EXPECT_EQ(p.row, c.style);
        EXPECT_EQ(p.emphasis, c.emphasis);
        ASSERT_EQ(p.digit_count, 3);
        EXPECT_EQ(p.digits[0], 7);
        EXPECT_EQ(p.digits[1], 0);
        EXPECT_EQ(p.digits[2], 4);
        EXPECT_EQ(p.digits[3], -1);
        EXPECT_EQ(p.first_digit, 0);
        EXPECT_TRUE(cues.empty());
    }
}

}  // namespace late_spell_ids2_test
