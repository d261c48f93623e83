// The fires, the fire bombs and the fire trail: what a step makes, when
// each ends, the depth test of the bombs, the trail over flight times of 0,
// below 0 and not a number, the smoke makers, and the ids that build them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/skills/fire.h"
#include "files/pak_archive.h"
#include "platform/text.h"

namespace {

using efEffect::CFire;
using efEffect::CMolotov;
using efEffect::CMoveFire;
using effects_test::made_t;

class FireTest : public effects_test::catalogue_test_t {
protected:
    static constexpr float origin[3] = {1, 2, 3};
    static constexpr float target[3] = {5, 2, -1};

    static EffectRequest request(std::int32_t id, float scale) {
        EffectRequest r;
        r.id = id;
        for (int i = 0; i < 3; ++i) {
            r.position[i] = origin[i];
            r.target[i] = target[i];
        }
        r.scale[0] = r.scale[1] = r.scale[2] = scale;
        return r;
    }
    static CEffect* last_logic_effect() {
        for (auto it = Effects().entries.rbegin(); it != Effects().entries.rend(); ++it)
            if (*it && (dynamic_cast<CFire*>(*it) || dynamic_cast<CMoveFire*>(*it))) return *it;
        return nullptr;
    }
};

// A quarter-second step: 25 puffs, 7 embers at 0.035 s, both flame rings
// (plane and model); the fire ends on the step that reaches 0.5 s.
TEST_F(FireTest, AQuarterSecondStepMakesPuffsEmbersAndBothRings) {
    auto* fire = new CFire(origin, 2, 3, 0.45f, 9, 13, 0xA0C85032u, 0xC8F0321Fu, 0, 0.035, 1.4);
    step(0);
    step(0.25);
    const auto log = made_log();
    EXPECT_EQ(count_sprites(log, "smoke_00"), 25u);
    EXPECT_EQ(count_sprites(log, "ball_03"), 7u);
    EXPECT_EQ(count_sprites(log, "circle_18"), 2u);
    EXPECT_EQ(count_models(log), 2u);
    for (const made_t& m : log) {
        if (!m.model) continue;
        EXPECT_EQ(m.texture, "effect09");
        EXPECT_EQ(m.color >> 24, 100u) << "0xA0 x 0.625";
        EXPECT_FLOAT_EQ(m.size_target[0], 2.6f * 3);
    }
    EXPECT_EQ(fire->rings_made, 2);
    step(0.2);
    EXPECT_TRUE(in_table(fire));
    step(0.05);
    EXPECT_FALSE(in_table(fire));
}

// The fire ids: the ring-less ones (528, 531, 333) make no rings; the
// bombs draw puffs, planes and models without the depth test, their embers
// with it; cues before or after the fire as each id says.
TEST_F(FireTest, TheFireIdsMakeTheirRingsDepthAndCues) {
    struct case_t {
        std::int32_t id;
        std::size_t rings;
        std::uint8_t depth;
        std::vector<std::string> cues;
    };
    const case_t cases[] = {
        {528, 0, 1, {"ef063", "ef064"}},
        {531, 0, 1, {"ef063", "ef064"}},
        {530, 2, 1, {"ef063", "ef064", "ef704", "ef703"}},
        {333, 0, 0, {"ef063", "ef064"}},
        {334, 2, 0, {"ef063", "ef064", "ef704"}},
        {60, 2, 1, {"ef064", "ef228", "ef704"}},
        {215, 2, 1, {"ef063", "ef064", "ef704", "ef703"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        cues.clear();
        EXPECT_EQ(SpawnEffectById(request(c.id, c.id == 60 ? 6 : 7)), nullptr);
        step(0);
        step(0.25);
        const auto log = made_log();
        EXPECT_EQ(count_sprites(log, "circle_18"), c.rings);
        EXPECT_EQ(count_models(log), c.rings);
        EXPECT_EQ(count_sprites(log, "smoke_00"), 25u);
        for (const made_t& m : log) {
            if (m.texture == "ball_03")
                EXPECT_EQ(m.depth_test, 1);
            else
                EXPECT_EQ(m.depth_test, c.depth) << m.texture;
            // The layered fires (60, 215) put puffs and rings in kind 3.
            if (m.texture == "smoke_00" || m.model) EXPECT_EQ(m.kind, c.id == 60 || c.id == 215 ? 3 : 5);
        }
        EXPECT_EQ(cue_names(), c.cues);
        ClearEffects();
    }
}

// A flight of 0, below 0 or not a number is at its end at the first trail
// step: three puffs at the end point and the end, no ball and no NaN; a
// half-second flight runs its trail out to the end point.
TEST_F(FireTest, AFireTrailWithoutAFlightTimeEndsAtItsEndPoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct case_t {
        double flight;
        std::size_t steps;  // steps of 0.01 s until it ends
    };
    for (const case_t& c : {case_t{0, 1}, case_t{-1, 1}, case_t{nan, 1}, case_t{0.5, 51}}) {
        SCOPED_TRACE(c.flight);
        cues.clear();
        auto* trail = new CMoveFire(origin, target, 0xA0C85032u, c.flight, 1);
        step(0);
        std::size_t steps = 0;
        while (in_table(trail) && steps < 100) {
            step(0.01);
            ++steps;
        }
        // A sum of hundredths may land a hair short of the end.
        EXPECT_NEAR(double(steps), double(c.steps), c.steps > 1 ? 1 : 0);
        const auto log = made_log();
        const std::size_t puffs = count_sprites(log, "smoke_00");
        EXPECT_EQ(puffs % 3, 0u);
        EXPECT_GE(puffs, 3 * c.steps - (c.steps > 1 ? 3 : 0));
        // The ball (and its afterimages) only for a flight above 0.
        EXPECT_EQ(count_sprites(log, "smoke") > 0, c.flight > 0);
        for (const made_t& m : log)
            for (float v : {m.position[0], m.position[1], m.position[2], m.size[0], m.size[1]})
                EXPECT_TRUE(std::isfinite(v)) << m.texture;
        // The last three puffs stand at the end point.
        std::size_t at_end = 0;
        for (const made_t& m : log)
            at_end += m.texture == "smoke_00" && std::abs(m.position[0] - target[0]) < 1e-5f &&
                      std::abs(m.position[2] - target[2]) < 1e-5f;
        EXPECT_GE(at_end, 3u);
        EXPECT_EQ(cue_names(), std::vector<std::string>{"ef044"});
        ClearEffects();
    }
}

// From a fixed seed a fire's first puff draws its size, then the puff's
// own size, rotation, azimuth, spread, drift-back and rise in order.
TEST_F(FireTest, APuffDrawsInOrder) {
    const std::vector<float> u = draws(7);
    new CFire(origin, 2, 0, 0.4f, 6, 0, 0xA0C85032u, 0xC8F0321Fu, 0, 0.04, 1.2);
    step(0);
    step(0.01);
    const auto log = made_log();
    ASSERT_EQ(log.size(), 1u);
    const float size = (0.4f * u[0] + 0.8f) * 2;
    const float w0 = (u[1] * 0.2f + 0.4f) * size;
    EXPECT_FLOAT_EQ(log[0].size[0], w0);
    EXPECT_FLOAT_EQ(log[0].rotation, float(2 * 3.14159265358979f) * u[2]);
    const CBillboard& puff = *SpriteManagers()[5]->sprites[0];
    const float a = float(2 * 3.14159265358979f) * u[3];
    const float q = 5 * u[4];
    EXPECT_NEAR(puff.position_track.first[0], q * size * std::cos(a) / 0.6f, 1e-4f);
    const float g = u[6] * 3 + 5;
    EXPECT_NEAR(puff.position_track.second[1], g * size / (0.6f * 0.6f), 1e-3f);
    EXPECT_NEAR(puff.position_track.second[0] / puff.position_track.first[0] * 0.6f, -1.3f - 0.30000007f * u[5],
                1e-4f);
}

TEST_F(FireTest, TheSmokeMakersRiseByTheirSizeOrRise) {
    CBillboard* puff = efEffect::skills::MakeSmoke2(origin, 0x80FFFFFFu, 2, 0.5, 0, -0.25, 5, 3);
    ASSERT_NE(puff, nullptr);
    EXPECT_EQ(puff->kind, 3);
    EXPECT_EQ(puff->depth_test, 0);
    EXPECT_DOUBLE_EQ(puff->time, -0.25);
    EXPECT_FLOAT_EQ(puff->position_track.first[1], 2 / 0.5f);
    const float w0 = puff->base.size[0];
    EXPECT_GE(w0, 0.8f);
    EXPECT_LT(w0, 1.2f);
    EXPECT_FLOAT_EQ(puff->size_track.first[0], 2.4f * w0);
    CBillboard* risen = efEffect::skills::MakeSmoke3(origin, 0x80FFFFFFu, 2, 6, 0.5);
    ASSERT_NE(risen, nullptr);
    EXPECT_EQ(risen->kind, 2);
    EXPECT_EQ(risen->depth_test, 1);
    EXPECT_FLOAT_EQ(risen->position_track.first[1], 6 / 0.5f);
    // The sideways drift slows, stops and comes back a little.
    const float ax = risen->position_track.second[0], vx = risen->position_track.first[0];
    if (vx != 0) EXPECT_LT(ax / vx, 0.0f);
}

// The sample game's archive holds every picture and cue the heals, cures
// and fires name.
TEST(HealFireDemoAssets, TheSampleGameHoldsTheirPicturesAndCues) {
    orvik::pak::registry_t archive;
    const std::string path = HALVORINE_DEMO_ARCHIVE;
    ASSERT_NE(archive.mount_archive(platform::text::utf8_to_utf16(path), nullptr), 0);
    std::vector<std::string> members;
    for (const char* picture : {"cross_00", "cross_01", "circle_01", "circle_04", "circle_11", "circle_18",
                                "circle_30", "wind_00", "ball_03", "smoke", "smoke_00", "effect09"})
        members.push_back(std::string("bmp/effect/") + picture + ".png");
    for (const char* cue : {"ef071", "ef108", "ef112", "ef70z", "ef014", "ef228", "ef063", "ef064", "ef704",
                            "ef703", "ef044"})
        members.push_back(std::string("sound/") + cue + ".wav");
    for (const std::string& member : members) {
        SCOPED_TRACE(member);
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(archive.load_member(platform::text::utf8_to_utf16(member), 16, bytes));
        ASSERT_EQ(bytes.size(), 16u);
        const std::string head(bytes.begin(), bytes.begin() + 4);
        EXPECT_EQ(head, member.ends_with(".png") ? "\x89PNG" : "RIFF");
    }
}

}  // namespace
