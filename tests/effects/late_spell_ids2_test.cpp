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
#include <utility>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/upper.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/tracks.h"
#include "effects/skills/drain.h"
#include "effects/spells/arrow.h"
#include "effects/spells/big_spells.h"
#include "effects/spells/capture.h"
#include "effects/spells/combo_aria.h"
#include "effects/spells/fire_breath.h"
#include "effects/spells/fire_spiral.h"
#include "effects/spells/galaxy_ball.h"
#include "effects/spells/heal.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/ice_crystals.h"
#include "effects/spells/ice_pillars.h"
#include "effects/spells/popup.h"
#include "effects/spells/stones_fire.h"
#include "effects/spells/trap.h"
#include "effects/spells/vortex.h"
#include "effects/spells/wind.h"
#include "effects/spells/world_end.h"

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

// ---------------------------------------------------------------- rows replayed

// What the table held, drew and asked to hear: each effect's class, update
// mask and clock in slot order, every sprite and model, every cue.
struct replay_snapshot_t {
    std::vector<std::string> effects;
    std::vector<made_t> made;
    std::vector<cue_t> cues;
};

replay_snapshot_t replay_snapshot(std::vector<made_t> made, const std::vector<cue_t>& heard) {
    replay_snapshot_t s;
    for (CEffect* e : Effects().entries)
        if (e)
            s.effects.push_back(testing::PrintToString(typeid(*e).name()) + " mask " +
                                std::to_string(e->update_mask) + " t " + testing::PrintToString(e->time));
    s.made = std::move(made);
    s.cues = heard;
    return s;
}

void expect_same(const replay_snapshot_t& row, const replay_snapshot_t& steps) {
    EXPECT_EQ(row.effects, steps.effects);
    ASSERT_EQ(row.made.size(), steps.made.size());
    for (std::size_t i = 0; i < row.made.size(); ++i) {
        const made_t& x = row.made[i];
        const made_t& y = steps.made[i];
        // Points on a circle may differ in the last bits of the angle.
        bool near = true;
        for (int k = 0; k < 3; ++k) near = near && std::fabs(x.position[k] - y.position[k]) <= 1e-5f;
        made_t y_at = y;
        for (int k = 0; k < 3; ++k) y_at.position[k] = x.position[k];
        if (!near || !same(x, y_at) || x.size_target[0] != y.size_target[0] || x.depth_test != y.depth_test) {
            ADD_FAILURE() << "sprite or model " << i << ": the row's " << x.texture << " kind " << x.kind << " colour "
                          << std::hex << x.color << std::dec << " size " << x.size[0] << " at x " << x.position[0]
                          << " t " << x.time << ", the steps' " << y.texture << " kind " << y.kind << " colour "
                          << std::hex << y.color << std::dec << " size " << y.size[0] << " at x " << y.position[0]
                          << " t " << y.time;
            break;
        }
    }
    ASSERT_EQ(row.cues.size(), steps.cues.size());
    for (std::size_t i = 0; i < row.cues.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row.cues[i].name, steps.cues[i].name);
        EXPECT_EQ(row.cues[i].percent, steps.cues[i].percent);
        EXPECT_DOUBLE_EQ(row.cues[i].delay, steps.cues[i].delay);
    }
}

// The request of the replayed rows: P (1, 2, 3), T (6, 2, 3), S 2, yaw 0.7,
// V 4, A 0.5, B 0.25.
constexpr float yaw = 0.7f;
constexpr std::int32_t variant = 4;
constexpr float p_left[3] = {at[0] - 2.5f, at[1], at[2]};
constexpr float p_right[3] = {at[0] + 2.5f, at[1], at[2]};

EffectRequest replay_request(std::int32_t id, float a) {
    EffectRequest r;
    r.id = id;
    for (int i = 0; i < 3; ++i) {
        r.position[i] = at[i];
        r.target[i] = target[i];
        r.scale[i] = scale;
    }
    r.orientation[0] = yaw;
    r.variant = variant;
    r.param_a = a;
    r.param_b = b_value;
    return r;
}

void cue(const char16_t* name, double delay = 0, std::int32_t percent = 100) {
    (void)PlayEffectSound(name, percent, delay);
}

// A point on the circle of radius r about P at angle a, raised by dy.
void around(double a, double r, float dy, float* out) {
    out[0] = float(at[0] + r * std::cos(a));
    out[1] = at[1] + dy;
    out[2] = float(at[2] + r * std::sin(a));
}
double turn() { return 2 * 3.14159265358979 * random_float({0, 1}); }

// The talismans of 641 to 643 as written out: n of them 0.08 s apart, then
// the cues by A.
void talismans(int n, bool hit) {
    double landed = 0;
    for (int k = 0; k < n; ++k) landed = efEffect::SpawnTalisman(at, variant, scale, hit, 0.08 * k);
    cue(u"ef037");
    if (hit) {
        cue(u"ef906", landed, 90);
        cue(u"ef014", landed);
    } else {
        cue(u"se023", landed);
    }
}

struct replay_case_t {
    std::int32_t id;
    float a;  // the request's A
    void (*steps)();
};

// Each row's steps with the request's values put in by hand.
const std::vector<replay_case_t> replay_cases = {
    {382, a_value, [] { (void)efEffect::SpawnSpecialFire(replay_request(382, a_value)); }},
    {407, a_value, [] { (void)efEffect::SpawnConcentrate407(at, variant); }},
    {408, a_value, [] { (void)efEffect::SpawnConcentrate407(at, variant); }},
    {415, a_value, [] { efEffect::SpawnMagic(at, scale); }},
    {419, a_value, [] { new efEffect::CWorldEnd(at, 1.5f, 0x00A0D2F0u, 0x00FFFFFFu); }},
    {420, a_value, [] { new efEffect::CWorldEnd(at, 1.5f, 0x00141450u, 0); }},
    {421, a_value, [] { efEffect::SpawnCureBadStatus421(at, scale); }},
    {423, a_value, [] { efEffect::SpawnUpper423(at, scale); }},
    {424, a_value, [] { efEffect::SpawnGalaxyBall424(at, 1, scale, 3); }},
    {648, a_value, [] { efEffect::SpawnGalaxyBall424(at, 0, scale, 2); }},
    {717, a_value, [] { efEffect::SpawnGalaxyBall717(at, scale); }},
    {425, a_value,
     [] {
         const float mesh[3] = {0.7f * scale, 0.25f * scale, 0.7f * scale};
         new efEffect::CIceberg(at, mesh, 0.35f * scale);
     }},
    {426, a_value, [] { new efEffect::CCatastrophe(at, 0.4f * scale); }},
    {427, a_value, [] { new efEffect::CTempest(at, 0.6f * scale); }},
    {428, a_value, [] { efEffect::SpawnConcentrate428(at, scale, 1); }},
    {662, a_value, [] { efEffect::SpawnConcentrate428(at, scale, 2); }},
    {429, a_value, [] { efEffect::SpawnByako429(at, scale); }},
    {462, a_value, [] { efEffect::SpawnFireBreath(at, target, scale, variant, a_value); }},
    {464, a_value,
     [] {
         efEffect::SpawnBall83(at, 0xC8643296u, scale, 5);
         efEffect::SpawnBall83(at, 0xC8000000u, scale, 2);
         for (int k = 0; k < 7; ++k) {
             const double d = 0.7 + 0.2 * random_float({0, 1});
             const float length = 1.6f * scale * (0.8f + 0.4f * random_float({0, 1}));
             const struct {
                 std::uint32_t colour;
                 std::int32_t kind;
                 float from, to;
             } quads[4] = {{0x50643296u, 5, 0.4f, 1}, {0x50643296u, 5, 0.2f, 0.7f},
                           {0x50000000u, 2, 0.4f, 1}, {0x50000000u, 2, 0.2f, 0.7f}};
             for (const auto& q : quads)
                 if (CPrimitive* wind =
                         efEffect::SpawnWind464(at, q.colour, d, q.from * length, q.to * length, q.kind))
                     wind->time = -0.1 * k;
         }
         cue(u"ef212");
         cue(u"ef213");
     }},
    {487, a_value,
     [] {
         (void)efEffect::SpawnIce487(at, 0.6f);
         (void)efEffect::SpawnIce487(p_left, 0.4f);
         (void)efEffect::SpawnIce487(p_right, 0.4f);
     }},
    {534, a_value, [] { (void)efEffect::SpawnIce534(at, yaw, 0.5f); }},
    {535, a_value, [] { (void)efEffect::SpawnIce534(at, yaw, 0.7f); }},
    {536, a_value, [] { (void)efEffect::SpawnIce534(at, yaw, 0.9f); }},
    {558, a_value, [] { (void)efEffect::SpawnCross(at, 0xC8FF4646u, scale); }},
    {562, a_value, [] { (void)efEffect::SpawnCross(at, 0xC8C8C8C8u, scale); }},
    {563, a_value, [] { new efEffect::CGlaciation(0.5f, at, 0, 0.6, 0); }},
    {579, a_value, [] { efEffect::SpawnCircle579(at, scale); }},
    {584, a_value,
     [] {
         efEffect::SpawnSlash584(at, scale, 0);
         efEffect::SpawnSlash584(at, scale, 0.15);
     }},
    {585, a_value, [] { efEffect::SpawnRecipe585(at, scale); }},
    // Variant 4's colour and its half-alpha twin.
    {587, a_value,
     [] {
         cue(u"ef805");
         cue(u"ef70z2");
         new efEffect::CHokaku(at, 0x32789632u, -1, 1, 1.3f * scale);
         new efEffect::CHokaku(at, 0x64789632u, 1, 1, scale);
         efEffect::SpawnBall587(at, 0x64789632u, scale, 0);
         efEffect::SpawnBall587(at, 0x64789632u, scale, 0.5);
     }},
    {631, a_value, [] { efEffect::SpawnRecipe593(at, 3, scale, 1); }},
    {632, a_value, [] { efEffect::SpawnRecipe593(at, 3, scale, 2); }},
    {633, a_value, [] { efEffect::SpawnRecipe593(at, 3, scale, 3); }},
    {641, a_value, [] { talismans(1, true); }},
    {641, 0, [] { talismans(1, false); }},
    {642, a_value, [] { talismans(2, true); }},
    {642, 0, [] { talismans(2, false); }},
    {643, a_value, [] { talismans(3, true); }},
    {643, 0, [] { talismans(3, false); }},
    {649, a_value, [] { new efEffect::CSpecialFire(scale, a_value, at); }},
    {650, a_value, [] { efEffect::SpawnIce650(at, 5, scale, 0); }},
    {651, a_value, [] { efEffect::SpawnIce650(at, 5, scale, 1); }},
    {652, a_value,
     [] {
         for (int k = 0; k < 24; ++k) {
             const double a = turn();
             const double r = 18 * scale * std::sqrt(double(random_float({0, 1})));
             float point[3];
             around(a, r, 0, point);
             efEffect::SpawnIce650(point, 5, 2 * scale, 0);
         }
         new efEffect::CGlaciation(1.3f * scale, at, 0, 1.3, 1);
     }},
    // Variant 4: c 0xc8969632, e 0x78502814, h 0x64969632; the combo and
    // the burst in update group 2 (the enchant it hands back is checked
    // apart).
    {654, a_value,
     [] {
         EffectSpawnGroup2 = 1;
         new efEffect::CCombo(scale, at, 0x64969632u, 0x78502814u, 1, 5);
         efEffect::MakeUpper(at, scale, 0xC8969632u, scale / 3, true, 5);
         EffectSpawnGroup2 = 0;
     }},
    {661, a_value, [] { efEffect::SpawnFlash661(at, 255, scale, true); }},
    {663, a_value, [] { efEffect::SpawnFire663(at, scale); }},
    {667, a_value,
     [] {
         for (int k = 0; k < 20; ++k) {
             float u[3];
             RandomUnitVector(u);
             float point[3];
             for (int i = 0; i < 3; ++i) point[i] = at[i] + 0.04f * scale * float(k) * u[i];
             const float size = (0.2f + 0.2f * random_float({0, 1})) * scale;
             (void)efEffect::SpawnExplosion667(point, 0, 0.7, size, -0.006 * k);
         }
         for (int i = 0; i < 3; ++i) new efEffect::CExplode(0.3f * scale, 0, at, scale, 1, 0x8CC85032u, 1, 0, 0.7);
         cue(u"ef073");
         cue(u"ef060");
         cue(u"ef061");
     }},
    {669, a_value, [] { efEffect::SpawnIce669(at, scale); }},
    {670, a_value,
     [] {
         (void)efEffect::SpawnBall670(at, 0x64C86432u, scale, a_value);
         (void)efEffect::SpawnBall670(at, 0x64969632u, scale, a_value);
         for (int k = 0; k < 6; ++k) {
             float point[3];
             around(turn(), scale, 0, point);
             (void)efEffect::SpawnBall568(point, a_value / 2, k % 2 == 0 ? 0x5AC86432u : 0x3C969632u, 0, 5, 1);
         }
     }},
    {671, a_value, [] { efEffect::SpawnBall671(at, variant, scale); }},
};

// Each row builds what its steps written out by hand build, from the same
// random draws: the same effects in the same update groups, sprites,
// models and cues, at once and after its effects have run a while.
TEST_F(LateSpellIds2Test, RowsBuildWhatTheirStepsBuildWithTheRequestsValues) {
    for (const replay_case_t& c : replay_cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " A " << c.a);
        std::vector<replay_snapshot_t> row, steps;
        for (int run = 0; run < 2; ++run) {
            clear();
            EffectSpawnGroup2 = 0;
            if (run == 0) {
                CEffect* made = SpawnEffectById(replay_request(c.id, c.a));
                if (c.id == 654) {
                    // The enchant in h, sized S, comes back to the caller
                    // unregistered, in the ordinary update group.
                    auto* enchant = dynamic_cast<efEffect::CEffectEnchant*>(made);
                    ASSERT_NE(enchant, nullptr);
                    EXPECT_FALSE(in_table(made));
                    EXPECT_EQ(enchant->update_mask, 1);
                    EXPECT_FLOAT_EQ(enchant->size, scale);
                    EXPECT_EQ(enchant->color, 0x64969632u);
                    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(enchant->position[i], at[i]);
                    delete made;
                } else {
                    EXPECT_EQ(made, nullptr);
                }
            } else {
                c.steps();
            }
            EXPECT_EQ(EffectSpawnGroup2, 0);
            auto& out = run == 0 ? row : steps;
            out.push_back(replay_snapshot(made_log(), cues));
            for (double dt : {0.0, 0.2, 0.6}) {
                step(dt);
                out.push_back(replay_snapshot(made_log(), cues));
            }
        }
        EXPECT_FALSE(row[0].effects.empty() && row[0].made.empty() && row[0].cues.empty()) << "the row built nothing";
        for (std::size_t i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "snapshot " << i);
            expect_same(row[i], steps[i]);
        }
    }
    clear();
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
