// The battle's cell pulse: its colour codes, what one step of its emitters
// makes, and the two bursts and the cue of a colour change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdint>
#include <vector>

#include "catalogue_fixture.h"
#include "effect_engine_fixture.h"
#include "effects/blocks/pulse.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/vertex_mgr.h"

namespace {

using efEffect::CPulse;

std::vector<CBillboard*> sprites_of(int kind) {
    std::vector<CBillboard*> out;
    if (CVertexMgr* m = SpriteManagers()[std::size_t(kind)])
        for (CBillboard* s : m->sprites)
            if (s) out.push_back(s);
    return out;
}

std::size_t count_colour(const std::vector<CBillboard*>& sprites, std::uint32_t colour) {
    std::size_t n = 0;
    for (const CBillboard* s : sprites) n += s->base.color == colour;
    return n;
}

using PulseTest = effects_test::effect_device_test_t;

constexpr float cell[3] = {7.5f, 0, -2.5f};

TEST(PulseColour, CodesTenAndElevenAreTheSidesAndEveryOtherIsGrey) {
    EXPECT_EQ(efEffect::PulseColour(10), 0xFF1E30FFu);
    EXPECT_EQ(efEffect::PulseColour(11), 0xFFDC2014u);
    EXPECT_EQ(efEffect::PulseColour(0), 0xA0808080u);
    EXPECT_EQ(efEffect::PulseColour(5), 0xA0808080u);
}

TEST_F(PulseTest, ANewPulseIsALogicEffectThatNeverEndsAndMakesNothingAtFirst) {
    auto* pulse = new CPulse(cell, 2, 10);
    EXPECT_EQ(pulse->kind, effect_kind_logic);
    EXPECT_EQ(pulse->draw_mask, 1);
    EXPECT_EQ(Effects().entries[std::size_t(pulse->index)], pulse);
    RunEffectUpdates(0.5);  // the first update runs with dt 0
    EXPECT_TRUE(sprites_of(2).empty());
    EXPECT_TRUE(sprites_of(5).empty());
    EXPECT_EQ(pulse->previous_code, 10) << "no colour change, no burst";

    // One second: 5 shadows, 10 turning rings, 1 spreading ring, 5 bands,
    // 10 sparks and 10 glows.
    RunEffectUpdates(1.0);
    EXPECT_EQ(sprites_of(2).size(), 5u);
    EXPECT_EQ(sprites_of(5).size(), 31u);
    std::size_t bands = 0;
    for (const CEffect* e : Effects().entries) bands += dynamic_cast<const CEffectModel*>(e) != nullptr;
    EXPECT_EQ(bands, 5u) << "the rising bands";
    EXPECT_EQ(Effects().entries[std::size_t(pulse->index)], pulse) << "still alive";
    // Shadows are black at 255 * 120 / 255; turning rings, sparks and glows
    // are the code's colour at 0.6 of its alpha, the spreading ring at 0.7.
    EXPECT_EQ(count_colour(sprites_of(2), 0x78000000u), 5u);
    EXPECT_EQ(count_colour(sprites_of(5), 0x991E30FFu), 30u);
    EXPECT_EQ(count_colour(sprites_of(5), 0xB21E30FFu), 1u);
}

TEST_F(PulseTest, AColourChangeBurstsInThePreviousCodeAndThenTheNewOne) {
    auto* pulse = new CPulse(cell, 1, 10);
    pulse->SetColor(11);
    pulse->SetColor(0);  // the previous code is now 11, not the 10 it showed
    EXPECT_EQ(pulse->previous_code, 11);
    RunEffectUpdates(0.5);  // dt 0: only the bursts
    const std::vector<CBillboard*> sprites = sprites_of(5);
    EXPECT_EQ(count_colour(sprites, 0x99DC2014u), 120u) << "60 glows and 60 streaks in red";
    EXPECT_EQ(count_colour(sprites, 0x60808080u), 120u) << "then in grey";
    double latest = 0;
    for (const CBillboard* s : sprites) latest = std::min(latest, s->time);
    EXPECT_NEAR(latest, -(0.5 + 0.59), 1e-9) << "the last pair starts 0.59 s after the second burst's delay";
    EXPECT_EQ(pulse->previous_code, 0) << "settled";

    pulse->SetColor(0);
    EXPECT_EQ(pulse->previous_code, pulse->colour_code) << "the same code leaves nothing to burst";
}

using PulseSmokeTest = effects_test::catalogue_test_t;

// Switched on, the smoke ring makes 20 rising puffs of kind 2 per 0.1 s on
// a ring of the scale's radius, violet and black in turn; off, none.
TEST_F(PulseSmokeTest, TheSmokeRingMakesTwentyPuffsPerTenthOfASecondWhileActive) {
    auto* pulse = new CPulse(cell, 2, 10);
    RunEffectUpdates(0);
    pulse->SetActive(true, 0);
    RunEffectUpdates(0.1);
    const std::vector<CBillboard*> ring = sprites_of(2);
    EXPECT_EQ(count_colour(ring, 0x82643296u), 10u);
    EXPECT_EQ(count_colour(ring, 0x82000000u), 10u);
    for (const CBillboard* puff : ring) {
        EXPECT_NEAR(std::hypot(puff->base.position[0] - cell[0], puff->base.position[2] - cell[2]), 2.0f, 1e-4f);
        EXPECT_DOUBLE_EQ(puff->duration, 1.0);
    }
    RunEffectUpdates(0.2);
    EXPECT_EQ(count_colour(sprites_of(2), 0x82000000u), 30u) << "two more tenths crossed";
    pulse->SetActive(false, 0);
    RunEffectUpdates(0.1);
    EXPECT_EQ(count_colour(sprites_of(2), 0x82000000u), 30u);
}

// A change of holder: the next update makes both bursts (2 x 120 sprites,
// the second half a second late) and one cue.
TEST_F(PulseSmokeTest, AColourChangeCuesOnceWithItsTwoBursts) {
    auto* pulse = new CPulse(cell, 1, 10);
    RunEffectUpdates(0);
    pulse->SetColor(11);
    RunEffectUpdates(0);
    const std::vector<CBillboard*> sprites = sprites_of(5);
    EXPECT_EQ(count_colour(sprites, 0x991E30FFu), 120u);
    EXPECT_EQ(count_colour(sprites, 0x99DC2014u), 120u);
    EXPECT_EQ(cue_names(), std::vector<std::string>{"ef70z2"});
    RunEffectUpdates(0);
    EXPECT_EQ(cues.size(), 1u);
}

}  // namespace
