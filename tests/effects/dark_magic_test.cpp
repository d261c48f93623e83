// The dark magic, the circle burst, the fatal hit, the charge-ring diamond
// and the crush diamonds, through their makers and the dispatcher's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/skills/crush.h"
#include "effects/skills/rotate_hits.h"
#include "effects/spells/held_sprites.h"
#include "effects/status/dark_magic.h"
#include "graphics/graphics_fixture.h"
#include "olib/graphics_services.h"

namespace {

using effects_test::made_t;

class DarkMagicTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ball_05", "circle_02", "circle_19", "hit1", "hit2"});
    }
    static constexpr float at[3] = {1, 2, 3};

    static std::size_t count_sprites_timed(const std::vector<made_t>& log, std::string_view texture, double time) {
        std::size_t n = 0;
        for (const made_t& m : log) n += !m.model && m.texture == texture && std::abs(m.time - time) < 1e-9;
        return n;
    }
    void write_crush_mesh() {
        std::filesystem::create_directories(program_ / "mesh/obj");
        std::ofstream(program_ / "mesh/obj/crush_break.x", std::ios::binary) << quad_x_file;
    }
};

// Four glows and sixty motes, the last mote starting 0.69 D after the
// first and flying into the centre; the burst waits for D.
TEST_F(DarkMagicTest, TheMotesGatherUntilTheDurationThenTheBurstComesOnce) {
    auto* magic = new efEffect::CDarkMagic(at, 1, 16, 0, 2.0, 5.0f);
    const auto gathered = made_log();
    EXPECT_EQ(count_sprites(gathered, "ball_05") + count_sprites(gathered, "ball_03"), 64u);
    EXPECT_EQ(count_sprites_timed(gathered, "ball_05", -0.6) + count_sprites_timed(gathered, "ball_03", -0.6), 4u);
    EXPECT_EQ(count_sprites_timed(gathered, "ball_03", -59 * 1.4 / 60), 1u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef075", "ef109"}));
    EXPECT_EQ(cues[0].percent, 90);
    EXPECT_TRUE(run_to(*magic, 1.99));
    EXPECT_TRUE(registered<efEffect::CBlackHole>().empty());
    // One long step past D makes the whole burst once.
    EXPECT_FALSE(run_to(*magic, 9.0));
    delete magic;
    EXPECT_EQ(registered<efEffect::CBlackHole>().size(), 17u);
    EXPECT_EQ(count_sprites(made_log(), "circle_11"), 1u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef075", "ef109", "ef098", "ef153", "ef073", "ef931", "ef077b"}));
}

// The rows: 345 opens only the large hole, 346 and 459 sixteen small ones
// as well, 347 twenty with the grand circle and cues.
TEST_F(DarkMagicTest, TheRowsPickTheHoleCountAndTheGrandBurst) {
    struct case_t {
        std::int32_t id;
        std::size_t holes;
        std::size_t circles_04;
        std::size_t cues;
    };
    for (const case_t c : {case_t{345, 1, 0, 5}, case_t{346, 17, 0, 7}, case_t{459, 17, 0, 7},
                           case_t{347, 21, 1, 11}}) {
        SCOPED_TRACE(c.id);
        RunClearEffects();
        cues.clear();
        EffectRequest r;
        r.id = c.id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        EXPECT_EQ(SpawnEffectById(r), nullptr);
        const auto made = registered<efEffect::CDarkMagic>();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_FALSE(run_to(*made[0], 1.0));
        delete made[0];
        const auto holes = registered<efEffect::CBlackHole>();
        ASSERT_EQ(holes.size(), c.holes);
        EXPECT_FLOAT_EQ(holes.back()->size, 2.5f);  // the large one, made last
        EXPECT_EQ(count_sprites(made_log(), "circle_04"), c.circles_04);
        EXPECT_EQ(cues.size(), c.cues);
    }
}

// Looking straight down (or up) the vertical, the disc of small holes turns
// by the fall-backs of the axis between the two directions: every hole
// stays on a disc of radius S around the centre, none at NaN; the holes
// open 0.05 s apart.
TEST_F(DarkMagicTest, TheSmallHolesStayOnTheDiscWhenTheCameraLooksAlongTheVertical) {
    for (const float y : {-1.0f, 1.0f}) {
        SCOPED_TRACE(y);
        RunClearEffects();
        orvik::graphic::DeviceCache().camera.camera_direction = {0, y, 0};
        auto* magic = new efEffect::CDarkMagic(at, 0, 16, 0, 1.0, 3.0f);
        EXPECT_FALSE(run_to(*magic, 1.0));
        delete magic;
        const auto holes = registered<efEffect::CBlackHole>();
        ASSERT_EQ(holes.size(), 17u);
        for (std::size_t k = 0; k + 1 < holes.size(); ++k) {
            const float* p = holes[k]->position;
            const float dx = p[0] - at[0], dy = p[1] - at[1], dz = p[2] - at[2];
            ASSERT_TRUE(std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz));
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 3.0f + 1e-4f);
            EXPECT_NEAR(dy, 0, 1e-4f);  // the disc faces the camera: it lies flat
            EXPECT_DOUBLE_EQ(holes[k]->time, -0.05 * double(k));
        }
    }
}

// The sparks' spread follows the scale, their sizes do not.
TEST_F(DarkMagicTest, TheCircleBurstSparksGrowToTheirOwnSizeWithinTheScaledSpread) {
    for (const float s : {1.0f, 4.0f}) {
        SCOPED_TRACE(s);
        RunClearEffects();
        efEffect::SpawnCircle659(at, s);
        std::size_t sparks = 0;
        for (const made_t& m : made_log()) {
            if (m.texture != "ball_02") continue;
            ++sparks;
            EXPECT_GE(m.size_target[0], 0.15f);
            EXPECT_LE(m.size_target[0], 1.2f);
            const float dx = m.position[0] - at[0], dy = m.position[1] - at[1], dz = m.position[2] - at[2];
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 0.4f * s + 1e-4f);
            EXPECT_LE(m.time, 0);
            EXPECT_GE(m.time, -0.2);
        }
        EXPECT_EQ(sparks, 32u);
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "circle_11") + count_sprites(log, "circle_02"), 12u);
        EXPECT_EQ(count_sprites(log, "circle_04"), 4u);
        EXPECT_EQ(count_sprites(log, "circle_30"), 3u);
    }
}

// The X-shaped flashes come per 0.04 s passed, several in one long step,
// three pairs in all; the fatal hit's colour is quartered and fifthed into
// its flashes.
TEST_F(DarkMagicTest, TheFatalHitMakesAFlashPairPerMultipleOfItsTickAndThreeInAll) {
    efEffect::SpawnFatalHit(at, 1.0f, 0xC8C83232u);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"sb021", "sb023"}));
    const auto hits = registered<efEffect::CFatalHit>();
    ASSERT_EQ(hits.size(), 1u);
    efEffect::CFatalHit& hit = *hits[0];
    EXPECT_FLOAT_EQ(hit.flash_length, 6.0f);
    EXPECT_EQ(hit.flash_colour, 0x78C83232u);  // 3 x floor(200 / 5)
    const std::size_t before = count_sprites(made_log(), "ball_03");
    EXPECT_TRUE(run_to(hit, 0.039));
    EXPECT_EQ(count_sprites(made_log(), "ball_03"), before);
    EXPECT_TRUE(run_to(hit, 0.085));  // passes 0.04 and 0.08
    EXPECT_EQ(hit.pairs, 2);
    EXPECT_FALSE(run_to(hit, 1.0));  // passes many more: only the third
    EXPECT_EQ(hit.pairs, 3);
    EXPECT_EQ(count_sprites(made_log(), "ball_03"), before + 6);
    const auto log = made_log();
    std::size_t hit1 = 0;
    for (const made_t& m : log)
        if (m.texture == "hit1") {
            ++hit1;
            EXPECT_EQ(m.color, 0xA0C83232u);  // 4 x floor(200 / 5)
        }
    EXPECT_EQ(hit1, 2u);
}

// A diamond of n: one ring at the centre for 1, 13 for 3, 25 for 4, none
// below 1; rows start 0.02 s apart, the lowest z first, after the delay
// base (so with 0 the rows of negative i start into their lives).
TEST_F(DarkMagicTest, TheChargeRingDiamondStartsItsRowsInTurn) {
    struct case_t {
        std::int32_t n;
        double base;
        std::size_t rings;
    };
    for (const case_t c : {case_t{0, 0, 0}, case_t{1, 0.2, 1}, case_t{3, 0, 13}, case_t{4, 0.2, 25}}) {
        SCOPED_TRACE(c.n);
        RunClearEffects();
        efEffect::SpawnRecipe456(at, c.n, 10.0f, c.base);
        const auto log = made_log();
        ASSERT_EQ(log.size(), 11 * c.rings);  // a charge ring is 11 sprites
        std::set<double> starts;
        for (const made_t& m : log) {
            const double row = std::round((m.time + c.base) / -0.02);
            if (m.texture == "ball_05") EXPECT_NEAR(m.position[2] - at[2], 5 * row, 1e-4);
            starts.insert(row);
        }
        if (c.rings) EXPECT_EQ(starts.size(), std::size_t(2 * c.n - 1));
    }
}

// Pillars: 5, 13 and 25 on the rings of the diamond, their sizes shrinking
// by half a step a ring; the 410 rings start row by row while its pillars
// start together after the delay base.
TEST_F(DarkMagicTest, TheCrushDiamondsLayTheirPillarsRingByRing) {
    struct case_t {
        const char* name;
        void (*spawn)(const float*, float);
        std::size_t pillars;
        float centre_half;  // c of the centre cell for scale 12
        float edge_half;    // c of the outermost ring
    };
    const case_t cases[] = {
        {"410", [](const float* p, float s) { efEffect::SpawnCrush410(p, s, 0.3); }, 5, 1.5f, 1.0f},
        {"411", efEffect::SpawnCrush411, 13, 1.8f, 0.6f},
        {"56", efEffect::SpawnCrush56, 25, 2.0f, 0.5f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        RunClearEffects();
        c.spawn(at, 12.0f);
        const auto pillars = registered<efEffect::CCrush>();
        ASSERT_EQ(pillars.size(), c.pillars);
        const efEffect::CCrush& centre = *pillars[pillars.size() / 2];
        EXPECT_NEAR(centre.size[0], 2 * c.centre_half, 1e-5);
        EXPECT_NEAR(centre.size[1], 4 * c.centre_half, 1e-5);
        EXPECT_NEAR(centre.centre[1], at[1] - c.centre_half, 1e-5);
        EXPECT_NEAR(pillars.front()->size[0], 2 * c.edge_half, 1e-5);
        EXPECT_FLOAT_EQ(pillars.front()->centre[0], at[0]);  // (i, j) = (-m, 0)
        for (const efEffect::CCrush* p : pillars) EXPECT_DOUBLE_EQ(p->time, c.pillars == 5 ? -0.3 : 0.0);
    }
    // The charge rings of 410's three rows: 0.02 s apart after the base.
    std::set<double> ring_starts;
    RunClearEffects();
    efEffect::SpawnCrush410(at, 12.0f, 0.3);
    for (const made_t& m : made_log())
        if (m.texture == "ball_05") ring_starts.insert(std::round(m.time * 1000));
    EXPECT_EQ(ring_starts, (std::set<double>{-320, -300, -280}));
}

// The pillars share "crush_break" under its key; without the mesh every
// pillar ends at its first update while the rest of the crush plays on.
TEST_F(DarkMagicTest, CrushPillarsShareTheirMeshOrEndAtOnceWithoutIt) {
    struct case_t {
        std::int32_t id;
        std::size_t pillars;
    };
    constexpr case_t cases[] = {{410, 5}, {411, 13}, {56, 25}, {718, 13}};
    for (const bool mesh : {false, true}) {
        if (mesh) write_crush_mesh();
        for (const case_t c : cases) {
            SCOPED_TRACE(c.id * 10 + mesh);
            RunClearEffects();
            cues.clear();
            EffectRequest r;
            r.id = c.id;
            (void)SpawnEffectById(r);
            const auto pillars = registered<efEffect::CCrush>();
            ASSERT_EQ(pillars.size(), c.pillars);
            for (const efEffect::CCrush* p : pillars) EXPECT_EQ(p->mesh, pillars[0]->mesh);
            EXPECT_EQ(pillars[0]->mesh != nullptr, mesh);
            step(0);
            EXPECT_EQ(registered<efEffect::CCrush>().size(), mesh ? c.pillars : 0u);
            // The glows and flame bands the pillars made still play.
            EXPECT_EQ(count_sprites(made_log(), "circle_18"), c.pillars);
            auto names = cue_names();
            if (c.id == 56) names.erase(names.begin());  // "ef077" at 90 % first
            EXPECT_EQ(names, (std::vector<std::string>{"ef073", "ef810", "ef803", "ef806"}));
            if (c.id == 410) EXPECT_EQ(count_sprites(made_log(), "ball_05"), 5u);  // the charge rings
        }
    }
}

// The rotating hit of 55 and 381 over its charge-ring diamond of 3.
TEST_F(DarkMagicTest, TheRotateHitRowsLayTheDiamondUnderTheHit) {
    for (const std::int32_t id : {55, 381}) {
        SCOPED_TRACE(id);
        RunClearEffects();
        cues.clear();
        EffectRequest r;
        r.id = id;
        r.scale[0] = 2;
        (void)SpawnEffectById(r);
        const auto hits = registered<efEffect::CRotateHit>();
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_FLOAT_EQ(hits[0]->size, 2.4f);
        EXPECT_EQ(count_sprites(made_log(), "ball_05"), 13u);
        EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef060", "ef061", "ef073", "ef810"}));
    }
}

}  // namespace
