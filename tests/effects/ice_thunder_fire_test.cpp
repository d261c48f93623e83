// The ice clusters and tower, the thunder grids, the fires, the smoke
// screen and the crush of 718, through their makers and the dispatcher's
// rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/crush.h"
#include "effects/skills/fire.h"
#include "effects/spells/ice_crystals.h"
#include "effects/status/ice_thunder_fire.h"
#include "olib/graphics_services.h"
#include "olib/log_capture.h"

namespace {

using effects_test::made_t;

class IceThunderFireTest : public effects_test::catalogue_test_t {
protected:
    void SetUp() override {
        catalogue_test_t::SetUp();
        write_pictures({"ball_02", "ice_00", "effect06", "thunder_04", "circle_02"});
    }
    static constexpr float at[3] = {1, 2, 3};

    static std::vector<CEffectModel*> crystals() {
        std::vector<CEffectModel*> out;
        for (CEffectModel* m : registered<CEffectModel>())
            if (m->end_callback == efEffect::IceCrystalShatter) out.push_back(m);
        return out;
    }
    static EffectRequest request(std::int32_t id, float a = 0, float b = 0) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) r.position[i] = at[i];
        r.param_a = a;
        r.param_b = b;
        return r;
    }
};

// ----------------------------------------------------------------------- ice

// Nine crystals, lasting 0.8 - 0.01 i in layout order, so they end 0.01 s
// apart with the centre one last at 0.8 s, each shattering at its own end.
TEST_F(IceThunderFireTest, TheIceClusterReturnsItsShatterDelayAndEndsTheCentreLast) {
    EXPECT_DOUBLE_EQ(efEffect::SpawnIce48(at, 0.6f, 0.9f, 0, 1, 4, 0), 0.8);
    auto made = crystals();
    ASSERT_EQ(made.size(), 9u);
    for (std::size_t i = 0; i < made.size(); ++i) EXPECT_NEAR(made[i]->duration, 0.8 - 0.01 * double(i), 1e-12);
    EXPECT_FLOAT_EQ(made[0]->base.position[0], at[0]);
    EXPECT_FLOAT_EQ(made[0]->base.position[2], at[2]);
    EXPECT_FLOAT_EQ(made[0]->scale_track.first[1], 24 * 0.6f);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef376", "ef051", "ef095", "ef376"}));
    EXPECT_DOUBLE_EQ(cues[2].delay, 0.8);
    step(0);
    step(0.795);
    made = crystals();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FLOAT_EQ(made[0]->base.position[0], at[0]);
    step(0.01);
    EXPECT_TRUE(crystals().empty());
}

// The crystals lean straight away from the centre by the lean factor, and
// a lean turn turns them about the vertical; a wind size of 0 makes no
// winds (two wind pairs a point otherwise).
TEST_F(IceThunderFireTest, TheCrystalsLeanAwayFromTheCentreAndWindsFollowTheWindSize) {
    struct case_t {
        float wind;
        float turn;
        std::size_t winds;
    };
    for (const case_t c : {case_t{0.9f, 0, 36}, case_t{0, float(M_PI / 2), 0}}) {
        SCOPED_TRACE(c.turn);
        RunClearEffects();
        (void)efEffect::SpawnIce48(at, 0.6f, c.wind, c.turn, 7, 4, 0.25);
        const auto made = crystals();
        ASSERT_EQ(made.size(), 9u);
        EXPECT_EQ(count_sprites(made_log(), "wind_00"), c.winds);
        const float* axis = made[3]->axis;  // the point at (R, 0, 0)
        EXPECT_TRUE(made[3]->tilt_to_axis);
        const float length = std::sqrt(28.0f * 28.0f + 14.0f * 14.0f);
        if (c.turn == 0) {
            EXPECT_NEAR(axis[0], 28 / length, 1e-5);
            EXPECT_NEAR(axis[2], 0, 1e-5);
        } else {
            EXPECT_NEAR(axis[0], 0, 1e-5);
            EXPECT_NEAR(std::abs(axis[2]), 28 / length, 1e-5);
        }
        EXPECT_NEAR(axis[1], 14 / length, 1e-5);
        EXPECT_NEAR(made[0]->axis[1], 1, 1e-6);
        for (const CEffectModel* m : made) EXPECT_DOUBLE_EQ(m->time, -0.25);
    }
}

// The tower: five clusters 4 units apart upward, each 0.1 s later, the
// bottom one larger; its own winds, and the bottom's shatter cues.
TEST_F(IceThunderFireTest, TheIceTowerStacksFiveClustersInTurn) {
    (void)SpawnEffectById(request(50));
    const auto made = crystals();
    ASSERT_EQ(made.size(), 45u);
    for (std::size_t layer = 0; layer < 5; ++layer) {
        const CEffectModel& centre = *made[9 * layer];
        EXPECT_FLOAT_EQ(centre.base.position[1], at[1] + 4.0f * float(layer));
        EXPECT_NEAR(centre.time, -0.1 * double(layer), 1e-12);
        EXPECT_FLOAT_EQ(centre.scale_track.first[1], 24 * (layer == 0 ? 0.75f : 0.5f));
    }
    EXPECT_EQ(count_sprites(made_log(), "wind_00"), 5u * 2 * 2);
    std::size_t late = 0;
    for (const auto& c : cues) late += (c.name == "ef806" || c.name == "ef803") && std::abs(c.delay - 0.8) < 1e-12;
    EXPECT_EQ(late, 2u);
}

// ------------------------------------------------------------------- thunder

// Cells: (2n - 1)^2 on the grid, fewer on the diamond, none for n below 1;
// bolts per cell follow the diamond flag; the centre-ball flag keeps one
// thunder ball.
TEST_F(IceThunderFireTest, TheThunderGridMakesBoltsFlashesAndBallsPerCell) {
    struct case_t {
        std::int32_t n;
        std::uint8_t diamond;
        std::uint8_t centre_ball;
        std::size_t cells;
        std::size_t balls;
    };
    for (const case_t c : {case_t{1, 1, 0, 1, 1}, case_t{0, 1, 0, 0, 0}, case_t{-3, 0, 0, 0, 0},
                           case_t{2, 1, 0, 5, 5}, case_t{2, 0, 0, 9, 9}, case_t{3, 0, 1, 25, 1}}) {
        SCOPED_TRACE(c.n * 10 + c.diamond);
        RunClearEffects();
        efEffect::SpawnLightningVolt412(at, c.n, 1.6f, 1, c.diamond, 0.5f, 5, c.centre_ball, 0.1);
        const auto bolts = registered<::CLightningVolt>();
        EXPECT_EQ(bolts.size(), c.cells * (c.diamond ? 3 : 2));
        EXPECT_EQ(registered<CThunderBall>().size(), c.balls);
        EXPECT_EQ(count_sprites(made_log(), "circle_11"), c.cells);
        for (const ::CLightningVolt* b : bolts) EXPECT_DOUBLE_EQ(b->time, -0.1);
    }
}

// Ids 52 and 54 read the radius from the first extra float: 7 and 1e9 are
// taken as 6 (logged once), NaN as 0; the flash alpha follows n.
TEST_F(IceThunderFireTest, TheRequestedGridRadiusIsClampedToSixAndLoggedOnce) {
    ForgetGridRadiusClampLog();
    olib_test::log_capture_t log;
    struct case_t {
        std::int32_t id;
        float n;
        float diamond;
        std::size_t cells;
        std::uint32_t alpha;
    };
    for (const case_t c : {case_t{52, 1, 0, 1, 180}, case_t{54, 3, 1, 13, 96}, case_t{52, 7, 0, 121, 32},
                           case_t{54, 1e9f, 1, 61, 32}, case_t{52, std::numeric_limits<float>::quiet_NaN(), 1, 0, 0}}) {
        SCOPED_TRACE(c.n);
        RunClearEffects();
        (void)SpawnEffectById(request(c.id, c.n, c.diamond));
        std::size_t flashes = 0;
        for (const made_t& m : made_log())
            if (m.texture == "circle_11") {
                ++flashes;
                EXPECT_EQ(m.color >> 24, c.alpha);
            }
        EXPECT_EQ(flashes, c.cells);
    }
    const std::u16string text = log.debug_text();
    const std::u16string line = u"SpawnEffectById: id 52 grid radius 7 clamped at 6";
    const std::size_t found = text.find(line);
    ASSERT_NE(found, std::u16string::npos) << std::string(text.begin(), text.end());
    EXPECT_EQ(text.find(u"clamped at", found + line.size()), std::u16string::npos);
}

// The element strike's call reaches the grid in its own argument order:
// radius 2 with the diamond and the centre ball, orange bolts.
TEST_F(IceThunderFireTest, TheElementStrikeFormPassesItsValuesThrough) {
    efEffect::SpawnLightningVolt412(2, at, 0.5f, 0, 1, 1.0f, 1.0f, 1, 0.2);
    const auto bolts = registered<::CLightningVolt>();
    ASSERT_EQ(bolts.size(), 15u);
    EXPECT_EQ(picture_of(bolts[0]->texture), "thunder_04");
    EXPECT_EQ(registered<CThunderBall>().size(), 1u);
    EXPECT_DOUBLE_EQ(bolts[0]->time, -0.2);
}

// ---------------------------------------------------------------------- fire

// 710: five closing rings 0.1 s apart, three spirals of twenty puffs, then
// the fire 0.6 s late; 46 and 711 light theirs at once in their colours.
TEST_F(IceThunderFireTest, TheFireRecipesLightTheirFiresAndTheRingsCloseFirst) {
    (void)SpawnEffectById(request(710));
    const auto log = made_log();
    std::set<double> ring_starts;
    for (const made_t& m : log)
        if (m.model && m.texture == "effect06") ring_starts.insert(std::round(m.time * 10));
    EXPECT_EQ(ring_starts, (std::set<double>{0, -1, -2, -3, -4}));
    std::size_t spiral = 0;
    for (const made_t& m : log)
        spiral += m.position_track == reinterpret_cast<const void*>(&efEffect::TrackSpiralRise3);
    EXPECT_EQ(spiral, 60u);
    auto fires = registered<efEffect::CFire>();
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_DOUBLE_EQ(fires[0]->time, -0.6);
    EXPECT_FLOAT_EQ(fires[0]->smoke_size, 0.4375f);
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef048", "ef075", "ef063", "ef064", "ef704"}));

    for (const std::int32_t id : {46, 711}) {
        SCOPED_TRACE(id);
        RunClearEffects();
        (void)SpawnEffectById(request(id));
        fires = registered<efEffect::CFire>();
        ASSERT_EQ(fires.size(), 1u);
        EXPECT_EQ(fires[0]->smoke_color, id == 46 ? 0xA0C85032u : 0x786464C8u);
        EXPECT_FLOAT_EQ(fires[0]->smoke_size, 3.5f);
        EXPECT_DOUBLE_EQ(fires[0]->time, 0);
    }
}

// One and a half turns while rising, slowly at first.
TEST_F(IceThunderFireTest, TheSpiralRiseTurnsOneAndAHalfTimesWhileItRises) {
    const float base[3] = {1, 2, 3};
    const float a[3] = {float(M_PI / 2), 2, 5};
    float out[3];
    struct case_t {
        double t;
        float x, y, z;
    };
    for (const case_t c : {case_t{0, 3, 2, 3}, case_t{1, -1, 7, 3}, case_t{0.5, 1 + 2 * float(std::sin(M_PI / 2 + 0.75 * M_PI)), 3.25f,
                                                                          3 + 2 * float(std::cos(M_PI / 2 + 0.75 * M_PI))}}) {
        SCOPED_TRACE(c.t);
        EXPECT_TRUE(efEffect::TrackSpiralRise3(out, base, c.t, 1.0, EaseLinear, a, nullptr));
        EXPECT_NEAR(out[0], c.x, 1e-5);
        EXPECT_NEAR(out[1], c.y, 1e-5);
        EXPECT_NEAR(out[2], c.z, 1e-5);
    }
}

// --------------------------------------------------------------------- smoke

// The smoke ball and 600 puffs on a disc 10 units toward the camera,
// starting from 0.5 s on, 0.005 s a step; looking straight down the
// vertical still places every puff.
TEST_F(IceThunderFireTest, TheSmokeScreenFacesTheCameraEvenLookingStraightDown) {
    for (const float y : {0.0f, -1.0f}) {
        SCOPED_TRACE(y);
        RunClearEffects();
        if (y != 0) orvik::graphic::DeviceCache().camera.camera_direction = {0, y, 0};
        float view[3] = {0, 0, 1};
        ASSERT_TRUE(efEffect::parts::CameraView(view));
        (void)SpawnEffectById(request(4));
        ASSERT_EQ(registered<efEffect::CSmokeBall>().size(), 1u);
        std::size_t puffs = 0;
        double earliest = 0, latest = -10;
        for (const made_t& m : made_log()) {
            if (m.kind != 2) continue;
            ++puffs;
            const float d[3] = {m.position[0] - at[0], m.position[1] - at[1], m.position[2] - at[2]};
            ASSERT_TRUE(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]));
            // 10 units toward the camera.
            EXPECT_NEAR(d[0] * view[0] + d[1] * view[1] + d[2] * view[2], -10, 1e-3);
            EXPECT_GE(m.color >> 24, 140u);
            EXPECT_LT(m.color >> 24, 200u);
            earliest = std::min(earliest, m.time);
            latest = std::max(latest, m.time);
        }
        EXPECT_EQ(puffs, 600u);
        for (const CBillboard* puff : made(2)) EXPECT_EQ(puff->color >> 24, 0u) << "hidden until its first update";
        EXPECT_DOUBLE_EQ(latest, -0.5);
        EXPECT_NEAR(earliest, -(0.5 + 0.005 * 199), 1e-12);
    }
    EXPECT_EQ(cue_names(), (std::vector<std::string>{"ef072", "ef072"}));
}

// 718: the 13-pillar crush at scale 8.
TEST_F(IceThunderFireTest, TheCrushOf718LaysThirteenPillars) {
    (void)SpawnEffectById(request(718));
    EXPECT_EQ(registered<efEffect::CCrush>().size(), 13u);
    EXPECT_FLOAT_EQ(registered<efEffect::CCrush>()[6]->size[0], 2 * 1.5f * 0.8f);
}

}  // namespace
