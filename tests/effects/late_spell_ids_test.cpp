// The late spell ids run by number: the railgun without its hand-back, the
// wind swirls, the trap circles handed to their owner, the thunder balls,
// the coloured cross heals, the thunder storms and the holy crosses. Each
// case runs one id through the dispatcher with a request whose values tell
// the row's arguments apart, and checks what the row built and the cues it
// asked for, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/engine/random_helpers.h"
#include "olib/random.h"
#include "effects/engine/lightning.h"
#include "effects/engine/sprites.h"
#include "effects/spells/big_spells.h"
#include "effects/spells/galaxy_ball.h"
#include "effects/spells/heal.h"
#include "effects/spells/popup.h"
#include "effects/spells/railgun.h"
#include "effects/spells/stones_fire.h"
#include "effects/spells/thunder.h"
#include "effects/spells/trap.h"
#include "effects/spells/world_end.h"

namespace late_spell_ids_test {

using effects_test::made_t;
using strings = std::vector<std::string>;

constexpr float at[3] = {1, 2, 3};
constexpr float scale = 2;
constexpr float param_a = 0.5f;
constexpr float param_b = 0.25f;
constexpr float yaw = 0.7f;

class LateSpellIdsTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"shine_00", "ring00", "circle_02", "beam_00", "beam_02", "thunder_00", "thunder_04",
                        "ball_02", "s_ring0", "effect06"});
    }
    // The id at (1, 2, 3) towards (6, 2, 3), scale 2, yaw 0.7, A 0.5 and
    // B 0.25, on an empty table with no cues heard yet.
    EffectRequest fresh_request(std::int32_t id) {
        RunClearEffects();
        cues.clear();
        EffectRequest r = request_at(id, at, scale);
        r.target[0] = 6;
        r.target[1] = 2;
        r.target[2] = 3;
        r.orientation[0] = yaw;
        r.param_a = param_a;
        r.param_b = param_b;
        return r;
    }
    static void expect_at(const float* p, const float (&expected)[3]) {
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p[i], expected[i]) << "axis " << i;
    }
    static std::vector<made_t> of_picture(const std::vector<made_t>& log, const std::string& picture) {
        std::vector<made_t> out;
        for (const made_t& m : log)
            if (!m.model && m.texture == picture) out.push_back(m);
        return out;
    }
};

// ------------------------------------------------------------ railgun

// Id 384 runs the railgun's whole spell from the request (B chooses the
// variant, A the time, the yaw the side) but hands nothing back: the
// railgun stays in the table and ends by itself.
TEST_F(LateSpellIdsTest, TheRailgunIdBuildsTheSpellFromTheRequestAndKeepsIt) {
    struct case_t {
        float b;
        std::uint8_t variant;
        const char* beam;
        std::uint32_t shine_rgb;
        strings cues;
    };
    const case_t cases[] = {
        {param_b, 1, "beam_00", 0x643296u, {"ef925c", "ef077d", "ef048", "ef082", "ef153", "ef810", "ef931"}},
        {0, 0, "beam_02", 0xC86432u, {"ef925b", "ef077c", "ef048", "ef082", "ef153", "ef810", "ef931"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "B " << c.b);
        EffectRequest r = fresh_request(384);
        r.param_b = c.b;
        EXPECT_EQ(SpawnEffectById(r), nullptr);

        const auto railguns = registered<efEffect::CRailgun>();
        ASSERT_EQ(railguns.size(), 1u);
        const efEffect::CRailgun& gun = *railguns[0];
        EXPECT_TRUE(gun.flags & effect_registered);
        expect_at(gun.position, {1, 2, 2});
        EXPECT_FLOAT_EQ(gun.thickness, scale);
        EXPECT_EQ(gun.variant, c.variant);
        EXPECT_DOUBLE_EQ(gun.duration, param_a);
        EXPECT_FLOAT_EQ(gun.direction, yaw);
        EXPECT_FLOAT_EQ(gun.length, 150);

        // max(1, 0.9 x 0.5 / 0.2) = 2 waves of eight runs, 0.2 s apart.
        const auto runs = registered<CLightningRun>();
        ASSERT_EQ(runs.size(), 16u);
        double latest = 0;
        for (const CLightningRun* run : runs) latest = std::min(latest, run->time);
        EXPECT_NEAR(latest, -(0.2 + 0.06), 1e-9);

        const auto log = made_log();
        const auto beams = of_picture(log, c.beam);
        ASSERT_EQ(beams.size(), 1u);
        EXPECT_DOUBLE_EQ(beams[0].duration, param_a);
        // Two shine bursts in the variant's colour, 3 S across, 1.5 T long.
        const auto shines = of_picture(log, "shine_00");
        ASSERT_EQ(shines.size(), 4u);
        for (const made_t& s : shines) {
            EXPECT_EQ(s.color & 0xFFFFFFu, c.shine_rgb);
            EXPECT_DOUBLE_EQ(s.duration, 1.5 * param_a);
            expect_at(s.position, at);
        }
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ------------------------------------------------------------ wind swirls

// Ids 441 and 443: three swirls 0.05 s apart, each its turning picture of
// S, its spread of 2 S growing to 3.2 S and its white glow of 2 S growing
// to 2 S x 3.2; 441 as billboards, 443 as flat quads.
TEST_F(LateSpellIdsTest, TheWindIdsSwirlThreeTimesAtTheScale) {
    struct case_t {
        std::int32_t id;
        bool flat;
    };
    for (const case_t c : {case_t{441, false}, case_t{443, true}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SpawnEffectById(fresh_request(c.id)), nullptr);

        const auto log = made_log();
        ASSERT_EQ(of_picture(log, "wind_00").size(), 9u);
        EXPECT_EQ(log.size(), 9u);
        for (CBillboard* s : made(5)) EXPECT_EQ(dynamic_cast<CPrimitive*>(s) != nullptr, c.flat);

        struct sprite_t {
            std::uint32_t color;
            float size, grown;
            double after;
        };
        const sprite_t sprites[] = {
            {0xC8C85032u, scale, 2 * scale, 0},
            {0x50C85032u, 2 * scale, 3.2f * scale, 0.12},
            {0x50FFFFFFu, 2 * scale, 2 * scale * 3.2f, 0.12},
        };
        for (const sprite_t& s : sprites) {
            SCOPED_TRACE(testing::Message() << std::hex << s.color);
            std::vector<double> delays;
            for (const made_t& m : log) {
                if (m.color != s.color) continue;
                delays.push_back(-m.time);
                expect_at(m.position, at);
                EXPECT_FLOAT_EQ(m.size[0], s.size);
                EXPECT_FLOAT_EQ(m.size_target[0], s.grown);
            }
            std::sort(delays.begin(), delays.end());
            ASSERT_EQ(delays.size(), 3u);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(delays[i], s.after + 0.05 * i, 1e-9);
        }
        EXPECT_EQ(cue_names(), (strings{"sb021", "ef908", "ef909", "ef044"}));
    }
}

// ------------------------------------------------------------ traps

// Ids 469 to 479 hand their trap to the caller unregistered, at P with the
// scale S, in the id's colour with its sparkle and band flags; the trap
// makes nothing until it runs.
TEST_F(LateSpellIdsTest, TheTrapIdsHandBackTheirCircleInTheIdsColour) {
    struct case_t {
        std::int32_t id;
        std::uint32_t color;
        std::uint8_t sparkles, bands;
    };
    const case_t cases[] = {
        {469, 0xB4F01414u, 0, 0}, {470, 0x6400FF00u, 0, 0}, {471, 0x64FFFF00u, 0, 0}, {473, 0xF02828FFu, 1, 0},
        {474, 0xF01E30FFu, 1, 0}, {475, 0xF02A1EFFu, 1, 0}, {476, 0xF03C14F0u, 1, 0}, {477, 0xF01450F0u, 1, 0},
        {478, 0x64FFFFFFu, 0, 0}, {479, 0x64FFFFFFu, 0, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        CEffect* made = SpawnEffectById(fresh_request(c.id));
        ASSERT_NE(made, nullptr);
        auto* trap = dynamic_cast<efEffect::CTrap*>(made);
        ASSERT_NE(trap, nullptr);
        EXPECT_FALSE(made->flags & effect_registered);
        EXPECT_TRUE(table_empty());
        expect_at(trap->position, at);
        EXPECT_FLOAT_EQ(trap->scale, scale);
        EXPECT_EQ(trap->color, c.color);
        EXPECT_EQ(trap->sparkles, c.sparkles);
        EXPECT_EQ(trap->bands, c.bands);
        EXPECT_EQ(trap->sprite_kind, 5);
        EXPECT_EQ(trap->opacity, 255);
        EXPECT_TRUE(made_log().empty());
        EXPECT_TRUE(cues.empty());
        delete made;
    }
}

// ------------------------------------------------------------ thunder

// Ids 488 and 509: one thunder ball at P, its radius 1.5 x 2.3 + 5.5 for
// 488 whatever the scale, 1.5 S + 5.5 for 509.
TEST_F(LateSpellIdsTest, TheThunderBallIdsStrikeAtTheirRadius) {
    struct case_t {
        std::int32_t id;
        float radius;
    };
    for (const case_t c : {case_t{488, 1.5f * 2.3f + 5.5f}, case_t{509, 1.5f * scale + 5.5f}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SpawnEffectById(fresh_request(c.id)), nullptr);
        const auto balls = registered<CThunderBall>();
        ASSERT_EQ(balls.size(), 1u);
        expect_at(balls[0]->centre, at);
        EXPECT_FLOAT_EQ(balls[0]->radius, c.radius);
        EXPECT_FLOAT_EQ(balls[0]->width_factor, 0.7f);
        EXPECT_EQ(balls[0]->color_variant, 1);
        EXPECT_DOUBLE_EQ(balls[0]->duration, 0.5);
        EXPECT_EQ(cue_names(), (strings{"ef153"}));
    }
}

// Ids 537 to 539: the cues first, then one storm at P with bolts 40 high
// and the id's bolt width and glow size.
TEST_F(LateSpellIdsTest, TheThunderStormIdsCueThenStrikeWithTheirSizes) {
    struct case_t {
        std::int32_t id;
        float width, mark;
        strings cues;
    };
    const case_t cases[] = {
        {537, 0.65f, 0.65f, {"ef153", "ef931"}},
        {538, 0.9f, 0.95f, {"ef153", "ef931", "ef930"}},
        {539, 1.25f, 1.35f, {"ef153", "ef931", "ef930", "ef803"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SpawnEffectById(fresh_request(c.id)), nullptr);
        const auto storms = registered<efEffect::CThunder>();
        ASSERT_EQ(storms.size(), 1u);
        expect_at(storms[0]->centre, at);
        EXPECT_FLOAT_EQ(storms[0]->height, 40);
        EXPECT_FLOAT_EQ(storms[0]->width, c.width);
        EXPECT_FLOAT_EQ(storms[0]->mark, c.mark);
        EXPECT_EQ(cue_names(), c.cues);
    }
}

// ------------------------------------------------------------ heals

// Ids 514 to 525 come in threes of one colour: a cross-mode heal of radius
// S / 3, its sprites 0.8, 0.9 and 1 of that, with 0, 2 and 4 repeats.
TEST_F(LateSpellIdsTest, TheCrossHealIdsTakeTheirColourSizeAndRepeats) {
    struct case_t {
        std::int32_t id;
        std::uint32_t color;
        float size_factor;
        std::int32_t repeats;
    };
    const case_t cases[] = {
        {514, 0xC8969632u, 0.8f, 0}, {519, 0xC86464C8u, 1, 4},    {525, 0xC8C83296u, 1, 4},
        {515, 0xC8969632u, 0.9f, 2}, {516, 0xC8969632u, 1, 4},    {517, 0xC86464C8u, 0.8f, 0},
        {518, 0xC86464C8u, 0.9f, 2}, {520, 0xC8643296u, 0.8f, 0}, {521, 0xC8643296u, 0.9f, 2},
        {522, 0xC8643296u, 1, 4},    {523, 0xC8C83296u, 0.8f, 0}, {524, 0xC8C83296u, 0.9f, 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SpawnEffectById(fresh_request(c.id)), nullptr);
        const auto heals = registered<efEffect::CHeal>();
        ASSERT_EQ(heals.size(), 1u);
        const efEffect::CHeal& heal = *heals[0];
        expect_at(heal.position, at);
        EXPECT_NEAR(heal.radius, scale / 3, 1e-6);
        EXPECT_NEAR(heal.size, c.size_factor * scale / 3, 1e-6);
        EXPECT_EQ(heal.color, c.color);
        EXPECT_EQ(heal.repeats, c.repeats);
        EXPECT_EQ(heal.cross_mode, 1);
        EXPECT_EQ(cue_names(), (strings{"ef071"}));
    }
}

// ------------------------------------------------------------ holy crosses

// Ids 559 to 561: the holy cross at P in the id's colour, 1.2 S across,
// its glow at a third of the colour's alpha.
TEST_F(LateSpellIdsTest, TheHolyCrossIdsFlashInTheirColour) {
    struct case_t {
        std::int32_t id;
        std::uint32_t color;
    };
    for (const case_t c : {case_t{559, 0xC8DCDC28u}, case_t{560, 0xC8648CFFu}, case_t{561, 0xC8A028FFu}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(SpawnEffectById(fresh_request(c.id)), nullptr);
        const auto log = made_log();
        const auto crosses = of_picture(log, "cross_01");
        ASSERT_EQ(crosses.size(), 1u);
        EXPECT_EQ(crosses[0].color, c.color);
        EXPECT_EQ(crosses[0].kind, 5);
        expect_at(crosses[0].position, at);
        EXPECT_FLOAT_EQ(crosses[0].size_target[0], 1.2f * scale);
        const auto shines = of_picture(log, "shine_00");
        ASSERT_EQ(shines.size(), 2u);
        for (const made_t& s : shines) EXPECT_EQ(s.color, c.color);
        const auto glows = of_picture(log, "circle_01");
        ASSERT_EQ(glows.size(), 1u);
        EXPECT_EQ(glows[0].color, (0x42u << 24) | (c.color & 0xFFFFFFu));
        EXPECT_EQ(of_picture(log, "ring00").size(), 1u);
        EXPECT_EQ(cue_names(), (strings{"ef906"}));
    }
}

// ------------------------------------------------------------ big spells

// The rows that build one spell object themselves, at P: the world end at
// 1.5 in its pair of colours, the iceberg's unit 0.35 S over its mesh of
// (0.7, 0.25, 0.7) S (70 and 60 mesh units across and high), the
// catastrophe at 0.4 S, the tempest at 0.6 S and the special fire of S
// turned by A.
TEST_F(LateSpellIdsTest, TheBigSpellIdsBuildTheirSpellAtPWithTheirSizes) {
    for (const auto& [id, a, b] :
         {std::tuple{419, 0x00A0D2F0u, 0x00FFFFFFu}, std::tuple{420, 0x00141450u, 0x00000000u}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(SpawnEffectById(fresh_request(id)), nullptr);
        const auto ends = registered<efEffect::CWorldEnd>();
        ASSERT_EQ(ends.size(), 1u);
        expect_at(ends[0]->position, at);
        EXPECT_FLOAT_EQ(ends[0]->scale, 1.5f);
        EXPECT_EQ(ends[0]->color_a, a);
        EXPECT_EQ(ends[0]->color_b, b);
    }

    EXPECT_EQ(SpawnEffectById(fresh_request(425)), nullptr);
    const auto icebergs = registered<efEffect::CIceberg>();
    ASSERT_EQ(icebergs.size(), 1u);
    expect_at(icebergs[0]->position, at);
    EXPECT_FLOAT_EQ(icebergs[0]->size, 0.35f * scale);
    EXPECT_FLOAT_EQ(icebergs[0]->radius, 70 * 0.7f * scale);
    EXPECT_FLOAT_EQ(icebergs[0]->height, 60 * 0.25f * scale);

    EXPECT_EQ(SpawnEffectById(fresh_request(426)), nullptr);
    const auto catastrophes = registered<efEffect::CCatastrophe>();
    ASSERT_EQ(catastrophes.size(), 1u);
    expect_at(catastrophes[0]->position, at);
    EXPECT_FLOAT_EQ(catastrophes[0]->scale, 0.4f * scale);

    EXPECT_EQ(SpawnEffectById(fresh_request(427)), nullptr);
    const auto tempests = registered<efEffect::CTempest>();
    ASSERT_EQ(tempests.size(), 1u);
    expect_at(tempests[0]->position, at);
    EXPECT_FLOAT_EQ(tempests[0]->scale, 0.6f * scale);

    EXPECT_EQ(SpawnEffectById(fresh_request(649)), nullptr);
    const auto fires = registered<efEffect::CSpecialFire>();
    ASSERT_EQ(fires.size(), 1u);
    expect_at(fires[0]->position, at);
    EXPECT_FLOAT_EQ(fires[0]->scale, scale);
    EXPECT_FLOAT_EQ(fires[0]->angle, param_a);
}

// ------------------------------------------------------------ volt volley

// Id 660: sixteen volts of 2 S / 3 on the disc of 5 S about P, each held
// back 1.2 v s by its clock, v the fixed sequence drawn from the volley's
// own generator state; "ef933" and "ef931" after A + 1.2 v for each, then
// "ef930" after A.
TEST_F(LateSpellIdsTest, TheVoltVolleyStrikesTheDiscWithItsFixedDelaysAndCues) {
    std::vector<double> v;
    xorshift128_engine() = {0xFAD6A65Au, 0x63F57762u, 0x9E769A2Eu, 0x74C68950u};
    for (int i = 0; i < 16; ++i) v.push_back(RandomUnit());
    seed();

    EXPECT_EQ(SpawnEffectById(fresh_request(660)), nullptr);
    const auto volts = registered<efEffect::CThunderVolt>();
    ASSERT_EQ(volts.size(), 16u);
    std::vector<double> held, expected_held;
    for (const efEffect::CThunderVolt* volt : volts) {
        EXPECT_FLOAT_EQ(volt->size, 2 * scale / 3);
        EXPECT_DOUBLE_EQ(volt->delay, param_a);
        EXPECT_FLOAT_EQ(volt->point[1], at[1]);
        EXPECT_LE(std::hypot(volt->point[0] - at[0], volt->point[2] - at[2]), 5 * scale + 1e-4);
        held.push_back(-volt->time);
    }
    for (double x : v) expected_held.push_back(1.2 * x);
    std::sort(held.begin(), held.end());
    std::sort(expected_held.begin(), expected_held.end());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(held[i], expected_held[i], 1e-9) << i;

    // Each volt's own strike cues at A, then the row's pair after A + 1.2 v.
    std::vector<effects_test::cue_t> expected;
    for (double x : v)
        for (auto [name, delay] : {std::pair{"ef153", double(param_a)}, std::pair{"ef931", double(param_a)},
                                   std::pair{"ef933", param_a + 1.2 * x}, std::pair{"ef931", param_a + 1.2 * x}})
            expected.push_back({name, 100, delay});
    expected.push_back({"ef930", 100, param_a});
    ASSERT_EQ(cues.size(), expected.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cues[i].name, expected[i].name);
        EXPECT_EQ(cues[i].percent, 100);
        EXPECT_NEAR(cues[i].delay, expected[i].delay, 1e-9);
    }
}

// ------------------------------------------------------------ handed back

// Ids 666 and 668 hand their ball to the caller unregistered, kind 5 with
// its clock at 0, at P with the scale S (666 also the variant).
TEST_F(LateSpellIdsTest, TheEnergyBallAndMagmaIdsHandBackTheirEffectUnregistered) {
    EffectRequest r = fresh_request(666);
    r.variant = 6;
    CEffect* made = SpawnEffectById(r);
    auto* ball = dynamic_cast<efEffect::CEnergyBall*>(made);
    ASSERT_NE(ball, nullptr);
    expect_at(ball->position, at);
    EXPECT_FLOAT_EQ(ball->scale, scale);
    EXPECT_EQ(ball->variant, 6);
    EXPECT_FALSE(made->flags & effect_registered);
    EXPECT_EQ(made->kind, 5);
    EXPECT_DOUBLE_EQ(made->time, 0);
    delete made;

    made = SpawnEffectById(fresh_request(668));
    auto* magma = dynamic_cast<efEffect::CMagma*>(made);
    ASSERT_NE(magma, nullptr);
    expect_at(magma->position, at);
    EXPECT_FLOAT_EQ(magma->scale, scale);
    EXPECT_FALSE(made->flags & effect_registered);
    EXPECT_EQ(made->kind, 5);
    EXPECT_DOUBLE_EQ(made->time, 0);
    delete made;
    EXPECT_TRUE(table_empty());
}

// ------------------------------------------------------------ popups

// Ids 683 and 684 pop the miss and the level-up at P; 685, 689 and 691
// show A's bits as a number in styles 0, 2 and 4, emphasised when B's
// word is not 0.
TEST_F(LateSpellIdsTest, ThePopupIdsShowAtPInTheirStyle) {
    struct case_t {
        std::int32_t id;
        float b;
        std::int32_t style;
        std::uint8_t emphasis;
        std::int32_t digits;  // 0: no number
    };
    const case_t cases[] = {
        {683, 0, efEffect::CPopup::style_miss, 0, 0}, {684, 0, efEffect::CPopup::style_level_up, 0, 0},
        {685, 1, 0, 1, 2},  {685, 0, 0, 0, 2},        {689, 1, 2, 1, 2},
        {691, 0, 4, 0, 2},  {691, 1, 4, 1, 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " B " << c.b);
        EffectRequest r = fresh_request(c.id);
        r.param_a = std::bit_cast<float>(std::int32_t(58));
        r.param_b = c.b;
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto popups = registered<efEffect::CPopup>();
        ASSERT_EQ(popups.size(), 1u);
        const efEffect::CPopup& p = *popups[0];
        expect_at(p.position, at);
        EXPECT_EQ(p.style, c.style);
        if (c.digits) {
            EXPECT_EQ(p.emphasis, c.emphasis);
            ASSERT_EQ(p.digit_count, c.digits);
            EXPECT_EQ(p.digits[0], 8);
            EXPECT_EQ(p.digits[1], 5);
        }
        EXPECT_TRUE(cues.empty());
    }
}

}  // namespace late_spell_ids_test
