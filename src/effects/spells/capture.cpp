/*
 * Builds spell visuals out of many short sprites, each with its own start delay, growth, movement
 * and fade. Two of them are logic effects: their Update turns clock crossings into new sprites and
 * returns false when the sequence is over. The others are plain functions that lay out a whole
 * sequence in one call and rely on delays or negative clocks to spread it in time. The row of
 * strikes checks its input against a cue table, then hands each position, power and delay to a
 * switch over the elements.
 */
#include "effects/spells/capture.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/maker_parts.h"
#include "effects/skills/fire.h"
#include "effects/spells/wind.h"

namespace efEffect {

namespace capture {

using namespace parts;

// The colour's alpha times `factor`, truncated.
std::uint32_t ScaledAlpha(std::uint32_t color, double factor) {
    // A factor from 0 to 1 keeps the product inside a byte: alpha 0xC8 is 200, and 200 * 0.625
    // gives 125.
    return WithAlpha(color, std::uint32_t((color >> 24) * factor));
}

// Sets only where the colour is heading, as four floats eased linearly, so the alpha moves along
// with the rgb.
void ColourToward(parameter_track_t<4>& track, std::uint32_t color) {
    float target[4];
    ColorFloats(color, target);
    Toward(track, TrackLerp4, EaseLinear, target);
}

// The cues of a row of strikes by element: the level 2 ones, then the level
// 3 ones (a percent of 0 is 100).
struct strike_cue_t {
    // Null marks an unused slot, which PlayCues skips.
    const char16_t* name;
    std::int32_t percent;
};
// A row has four slots per level; those the table leaves out are zero-initialised, so their names
// are null.
struct element_cues_t {
    std::int32_t element;
    strike_cue_t second[4];
    strike_cue_t third[4];
};
// The elements here must match the cases of SpawnElementStrike. Element 5 has no row, so
// SpawnRecipe593 refuses it before making anything.
constexpr element_cues_t element_cues[6] = {
    {1, {{u"ef704", 0}}, {{u"ef703", 0}, {u"ef077", 90}}},
    {2, {{u"ef933", 0}}, {{u"ef060", 0}, {u"ef061", 0}, {u"ef082", 0}, {u"ef077", 90}}},
    {3, {{u"ef121", 0}}, {{u"ef077", 90}}},
    {4, {{u"ef153", 0}, {u"ef931", 0}, {u"ef930b", 95}}, {{u"ef803", 0}}},
    {6, {{u"ef073", 0}, {u"ef810", 0}, {u"ef803", 0}, {u"ef806", 0}}, {{u"ef077", 90}}},
    {7, {{u"ef806", 0}, {u"ef803", 0}}, {{u"ef382", 90}}}};

// Taking the array by reference fixes its length at four, so the loop needs no count or end
// marker.
void PlayCues(const strike_cue_t (&cues)[4]) {
    for (const strike_cue_t& cue : cues)
        if (cue.name) (void)PlayEffectSound(cue.name, cue.percent ? cue.percent : 100, 0);
}

}  // namespace capture

// ---------------------------------------------------------------- capture rings

CHokaku::CHokaku(const float* at, std::uint32_t color_, float spin_, double duration_, float size_)
    : CEffect(effect_kind_logic, EffectSpawnGroup2 ? effect_group_real_time : effect_group_ordinary,
              effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      position{at[0], at[1], at[2]},
      size(size_),
      color(color_),
      spin(spin_) {}

bool CHokaku::Update(double dt) {
    using namespace capture;
    // A long update can cross several 0.1 s marks. The rings made for them share one clock value,
    // and so the same angle.
    for (std::int32_t n = IntervalCrossings(time, dt, 0.1); n > 0; --n) {
        const float raised[3] = {position[0], position[1] + 0.3f, position[2]};
        // The starting angle follows the effect's clock, so successive rings continue the turn.
        // With a spin of 2, the ring made at 0.5 s starts at 1.0 and turns on to 1.4 during its
        // own 0.5 s.
        const float turn = float(time) * spin;
        auto* ring = Adopt(u"s_ring0", new CPrimitive(Init(raised, size, size, color, turn), sprite_kind, 0, up_axis, 0.5),
                           0);
        // A refused ring is simply left out; the later ones are still tried.
        if (!ring) continue;
        const float turned = turn + 0.2f * spin;
        Toward(ring->rotation_track, TrackLerp1, EaseLinear, &turned);
        Fade(*ring, 0.1f, 0.7f);
        ring->depth_test = 1;
    }
    // Tested after the rings are made, so the update that reaches the duration still emits those
    // that fell due in it.
    return time < duration;
}

std::uint32_t CaptureColor(std::int32_t variant) {
    static constexpr std::uint32_t colors[7] = {0x6EFA5032u, 0x823C3CFAu, 0x6432C832u, 0x64789632u,
                                                0x785032A0u, 0x6EC88232u, 0x6E64A0DCu};
    // Variants count from 1, so variant 1 reads entry 0; the range test has to come before the
    // subtraction is used as an index.
    return variant >= 1 && variant <= 7 ? colors[variant - 1] : 0x64787878u;
}

// Lays out 60 steps in one call, each with a mote that falls to the ground and a streak that flies
// inward. The last step starts at D + 0.59.
void SpawnBall587(const float* position, std::uint32_t u, float s, double D) {
    using namespace capture;
    const std::uint32_t faint = ScaledAlpha(u, 0.6);
    for (int d = 0; d < 60; ++d) {
        const double delay = D + 0.01 * d;
        float ground[3];
        AtAngle(position, two_pi_f * Unit(), s * Unit(), ground);
        // The mote starts straight above its landing point: a Unit() of 0 to 1 puts it 8 to 10
        // times s higher.
        const float from[3] = {ground[0], ground[1] + (2 + 0.5f * Unit()) * 4 * s, ground[2]};
        const float w = (0.2f + 0.2f * Unit()) * s;
        if (auto* mote = Adopt(u"ball_02", new CBillboard(Init(from, w, 2 * w, faint), 0.7, sprite_kind), delay)) {
            // Both sides end at three times their starting value, which keeps the 1 to 2
            // proportion.
            const float grown[2] = {3 * w, 6 * w};
            Toward(mote->size_track, TrackLerp2, EaseLinear, grown);
            Toward(mote->position_track, TrackLerp3, EaseSqrt, ground);
            ColourToward(mote->color_track, u);
            Fade(*mote, 0.1f, 0.9f);
            mote->depth_test = 1;
        }
        const double angle = two_pi_f * Unit();
        const float reach = (0.9f + 0.1f * Unit()) * s;
        float S[3], T[3];
        // S is where the streak ends; T lies at the same angle, further out and higher, and serves
        // only to give the line its slope.
        AtAngle(position, angle, reach, S);
        AtAngle(position, angle, 1.25f * reach, T);
        T[1] += (1.8f + 0.9f * Unit()) * s;
        float E[3], axis[3];
        // This equals S + 4 * (T - S), so the streak starts four times as far along the line as T.
        // With a reach of 1 and a rise of 2, E lies at radius 2 and height 8.
        for (int i = 0; i < 3; ++i) E[i] = T[i] + 3 * (T[i] - S[i]);
        const float length = std::sqrt((E[0] - S[0]) * (E[0] - S[0]) + (E[1] - S[1]) * (E[1] - S[1]) +
                                       (E[2] - S[2]) * (E[2] - S[2]));
        // With s at 0 the two ends coincide; the upward axis then stands in, which avoids a
        // division by zero.
        for (int i = 0; i < 3; ++i) axis[i] = length > 0 ? (E[i] - S[i]) / length : up_axis[i];
        const float w2 = (0.2f + 0.2f * Unit()) * s;
        if (auto* streak =
                Adopt(u"ball_03", new CPrimitive(Init(E, 0.1f * w2, 2 * w2, faint), sprite_kind, 1, axis, 0.7), delay)) {
            streak->face_camera = 1;
            // The sprite was created at E, so moving toward S is what makes it fly inward and
            // down.
            Toward(streak->position_track, TrackLerp3, EaseSqrt, S);
            Fade(*streak, 0.2f, 0.8f);
        }
    }
}

// ---------------------------------------------------------------- resonance

std::uint32_t ResonanceColor(std::int32_t index) {
    static constexpr std::uint32_t colors[7] = {0xC8C83232u, 0xC8C86432u, 0xC8969632u, 0xC832C832u,
                                                0xC86464C8u, 0xC83232C8u, 0xC8643296u};
    // The second remainder brings negative indexes back into range: -1 gives 6, while 7 gives 0.
    return colors[((index % 7) + 7) % 7];
}

CResonance::CResonance(const float* at, float scale_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_by_kind),
      position{at[0], at[1], at[2]},
      scale(scale_) {}

// Each pulse is a flat quad plus a ring model, both blending from one colour of the series to the
// next. They carry their own 0.4 s duration, so the last pulse does not need this effect to stay
// alive.
bool CResonance::Update(double dt) {
    using namespace capture;
    // The second condition caps the total at seven even when a long step crosses more marks than
    // there are pulses left.
    for (std::int32_t n = IntervalCrossings(time, dt, 0.09); n > 0 && color_index < 7; --n) {
        // On the seventh pulse the next index is 7, which ResonanceColor wraps to the first
        // colour.
        const std::uint32_t c = ResonanceColor(color_index), c2 = ResonanceColor(color_index + 1);
        ++color_index;
        const float start = 0.64f * scale;
        if (auto* quad = Adopt(u"circle_18", new CPrimitive(Init(position, start, start, c), sprite_kind, 0, up_axis, 0.4),
                               0)) {
            const float grown[2] = {3.2f * scale, 3.2f * scale};
            Toward(quad->size_track, TrackLerp2, EaseLinear, grown);
            Fade(*quad, 0, 0.7f);
            ColourToward(quad->color_track, c2);
            quad->depth_test = 1;
        }
        EffectModelInit init;
        for (int i = 0; i < 3; ++i) init.position[i] = position[i];
        init.scale[0] = init.scale[2] = 0.4f * scale;
        init.scale[1] = 0.3f * scale;
        init.rotation = float(two_pi_f * Unit());
        init.top_color = init.bottom_color = c;
        if (CEffectModel* ring = RingModel(init, 0.4, 24, 1.3f, 1.0f, u"effect01")) {
            // The colours in the table have an alpha of 200, so the ring's end alpha is 125.
            const std::uint32_t faded = ScaledAlpha(c2, 0.625);
            ColourToward(ring->top_color_track, faded);
            ColourToward(ring->bottom_color_track, faded);
            ring->cull = 0;
        }
    }
    return color_index < 7;
}

// ---------------------------------------------------------------- element strikes

void MakeRecipe(const float* point, float x, double t) {
    for (int i = 0; i < 3; ++i) {
        // Ball and cue get the same delay, so each ball has its sound: at t, t + 0.09 and t +
        // 0.18.
        SpawnBall696(point, x + 0.1f, t + 0.09 * i);
        parts::Cue(u"ef105", t + 0.09 * i);
    }
}

// Each case derives its own sizes from x, mostly with a constant added so that a small power still
// gives a visible size.
bool SpawnElementStrike(std::int32_t element, const float* point, float x, double t) {
    using parts::Cue;
    switch (element) {
        case 1: {
            const float b = 0.8f * x + 0.1f;
            auto* fire = new CFire(point, b, b, b / 7, 3 * b, 10, 0xA0C85032u, 0xC8F0321Fu, 1, 0.035, 1.4);
            // The delay is not among the constructor's arguments, so it is set as a negative
            // clock; the other elements pass t on to their makers.
            fire->time = -t;
            Cue(u"ef063", t);
            Cue(u"ef064", t);
            return true;
        }
        case 2: MakeRecipe(point, x, t); return true;
        case 3:
            new CWindSonic(point, 1.1f * x + 0.3f, 1, 0.6f, t);
            Cue(u"ef933", t);
            Cue(u"ef810", t);
            return true;
        case 4: {
            const float c = 0.28f * x + 0.1f;
            SpawnLightningVolt412(2, point, c, 0, 1, 1.0f, 2 * c, 1, t);
            Cue(u"ef153", t);
            Cue(u"ef931", t);
            return true;
        }
        case 6:
            SpawnCrush410(point, 1.5f * x + 3, t);
            Cue(u"ef060", t);
            Cue(u"ef061", t);
            return true;
        case 7: {
            const float e = 0.2f * x + 0.1f;
            SpawnIce48(point, e, 0.6f * e, 0.9f * e, 0, 1.0f, 4 * e, t);
            return true;
        }
        default: return false;
    }
}

void SpawnRecipe593(const float* position, std::int32_t element, float a, std::int32_t level) {
    using namespace capture;
    const element_cues_t* cues = nullptr;
    for (const element_cues_t& row : element_cues)
        if (row.element == element) cues = &row;
    // This runs before the first strike, so a refused request leaves no partial row. An infinite
    // power is refused as well as NaN.
    if (!cues || level < 1 || level > 3 || !std::isfinite(a)) return;
    // The spacing follows the power but not below 4: a power of 2 gives 4, a power of 6 gives 6.
    const float e = std::max(4.0f, a);
    const auto strike = [&](float dx, float power, double delay) {
        const float at[3] = {position[0] + dx, position[1], position[2]};
        (void)SpawnElementStrike(element, at, power, delay);
    };
    // The row grows outward from the centre, weaker and later at each step. At level 3 with a
    // power of 5, strikes fall at x offsets 0, ±5, ±10 and ±15 with powers 5, 4.5, 4 and 3.5,
    // after 0, 0.18, 0.36 and 0.54 s.
    strike(0, a, 0);
    if (level >= 2) {
        for (float side : {1.0f, -1.0f}) strike(side * e, 0.9f * a, 0.18);
        for (float side : {1.0f, -1.0f}) strike(side * 2 * e, 0.8f * a, 0.36);
    }
    if (level == 3)
        for (float side : {1.0f, -1.0f}) strike(side * 3 * e, 0.7f * a, 0.54);
    // The level's cues come once, after every strike has been laid out.
    if (level >= 2) PlayCues(cues->second);
    // Level 3 plays this set on top of the level 2 set.
    if (level == 3) PlayCues(cues->third);
}

// ---------------------------------------------------------------- circles, slash

void SpawnCircle579(const float* position, float a) {
    using namespace parts;
    // Sprites last 0.13 s but start 0.0433 s apart, so neighbours overlap. Each ring trails its
    // flash by 0.104 s, and the last one ends at about 0.32 s.
    for (int i = 0; i < 3; ++i) {
        if (auto* flash = Adopt(u"circle_02", new CBillboard(Init(position, a, a, 0xFFFFFFFFu), 0.13, sprite_kind),
                                0.0433 * i))
            Fade(*flash, 0.2f, 0.9f);
        if (auto* ring = Adopt(u"circle_11", new CBillboard(Init(position, a, a, 0xA0FFFFFFu), 0.13, sprite_kind),
                               0.104 + 0.0433 * i))
            Fade(*ring, 0.2f, 0.9f);
    }
}

void SpawnSlash584(const float* position, float a, double b) {
    using namespace parts;
    // The common start for the whole hit. With b at 0.2, d is 0.3: shock rings start at 0.3 and
    // 0.37, slashes at 0.3 and 0.35, and the remaining parts and cues get 0.3.
    const double d = b + 0.1;
    for (double delay : {d, d + 0.07})
        if (CEffectModel* ring = SpawnShockRing(position, 0x506464C8u, 2 * a, 0x64969632u, 1.0f, 0.4))
            ring->time = -delay;
    for (double delay : {d, d + 0.05}) {
        // Created with no size; the size track below is what makes the slash appear.
        if (auto* slash = Adopt(u"hit1", new CBillboard(Init(position, 0, 0, 0xC8A0A032u), 0.2, sprite_kind), delay)) {
            const float grown[2] = {1.4f * a, 1.4f * a};
            Toward(slash->size_track, TrackLerp2, EaseSqrt, grown);
            Fade(*slash, 0, 0.7f);
        }
    }
    SpawnSlashRing12(position, 0xC8FFD700u, 0.1f, 0.7f * a, 1.0, d);
    SpawnLightningRun658(position, 0, 0.6f * a, d, 0.1);
    Cue(u"ef044", d);
    Cue(u"ef048", d);
}

}  // namespace efEffect
