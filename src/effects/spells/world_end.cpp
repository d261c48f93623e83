/*
 * Plays three spell visuals by making short-lived sprites, ring models and sound cues. CWorldEnd
 * is a timeline: each update takes the slice of its clock that has just gone by and starts
 * whatever falls inside it. Its phase field lets the flames begin at 1 and stay on until the end.
 * The other two are single calls that lay out a whole picture at once, with delays that make the
 * sprites appear in sequence. Sprites run on clocks of their own once made, and a maker's result
 * is tested for null before it is changed.
 */
#include "effects/spells/world_end.h"

#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/fades_lights.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/spells/spell_parts.h"

namespace efEffect {

namespace world_end {

using namespace parts;

// Crossings of multiples of `interval` over the window (low, high].
std::int32_t WindowCount(double high, double low, double interval) {
    // Example: interval 0.03 and window (0.04, 0.10] give floor(3.33) - floor(1.33) = 3 - 1 = 2,
    // for 0.06 and 0.09. Because the low end is left out, windows that meet end to end count a
    // multiple once.
    return std::int32_t(std::floor(high / interval) - std::floor(low / interval));
}

bool Reached(double high, double low, double moment) { return high >= moment && low < moment; }

// A "ball_02" or "ball_03" sprite of kind 2 without the depth test.
CBillboard* Glow(const char16_t* picture, const float* at, float width, float height, std::uint32_t color,
                 double duration, double delay, float rotation = 0) {
    return Adopt(picture, new CBillboard(Init(at, width, height, color, rotation), duration, 2), delay);
}

void SizeTo(CBillboard& sprite, ease_curve_t curve, float width, float height) {
    const float to[2] = {width, height};
    Toward(sprite.size_track, TrackLerp2, curve, to);
}

// A channel fraction as a byte: 255 from 1 up, 0 from 0 down, else
// trunc(f 255 + 0.5).
std::uint32_t Channel(double f) {
    if (f >= 1) return 255;
    if (f <= 0) return 0;
    return std::uint32_t(f * 255 + 0.5);
}

}  // namespace world_end

// ---------------------------------------------------------------- world end

CWorldEnd::CWorldEnd(const float* at, float scale_, std::uint32_t a, std::uint32_t b)
    : CEffect(effect_kind_logic, EffectSpawnGroup2 ? effect_group_real_time : effect_group_ordinary,
              effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      scale(scale_),
      color_a(a & 0x00FFFFFFu),
      color_b(b & 0x00FFFFFFu) {
    parts::Cue(u"ef075");
    parts::Cue(u"ef104");
}

bool CWorldEnd::Update(double dt) {
    using namespace world_end;
    time += dt;
    // The low end is the clock's value after the previous update, since the clock has gained the
    // step twice since then. The windows therefore join exactly even when the step varies, and no
    // moment is skipped or played twice.
    const double T = time, low = T - 2 * dt;
    const float s = scale;
    const std::uint32_t a_soft = WithAlpha(color_a, 0xC8), a_full = WithAlpha(color_a, 0xFF);

    if (low < length) {
        for (std::int32_t n = WindowCount(T, low, 0.03); n > 0; --n) {
            float d[3], from[3];
            RandomUnitVector(d);
            // The start lies 10 to 15 scale units out in a random direction; the position track
            // then brings the mote in to the centre.
            const float reach = (10 + 5 * Unit()) * s;
            for (int i = 0; i < 3; ++i) from[i] = position[i] + d[i] * reach;
            const double duration = 0.8 + 0.2 * Unit();
            const float size = (1.8f + 1.8f * Unit()) * s;
            if (CBillboard* mote = Glow(u"ball_02", from, size, size, a_soft, duration, 0)) {
                Toward(mote->position_track, TrackLerp3, EaseSquare, position);
                Fade(*mote, 0.2f, 0.9f);
            }
        }
    }
    // This test stands before the phase change below, so a long step that passes both 0.5 and 1
    // still makes the two glows, which grow to 5 and 10 times the scale.
    if (phase == 0 && Reached(T, low, 0.5)) {
        for (int k = 0; k < 2; ++k) {
            if (CBillboard* glow = Glow(u"ball_03", position, 0, 0, a_full, 4.2, 0)) {
                SizeTo(*glow, EaseSqrt, 5 * s * (k + 1), 5 * s * (k + 1));
                Fade(*glow, 0.4f, 0.9f);
            }
        }
    }
    if (phase == 0 && Reached(T, low, 1)) phase = 1;
    if (phase == 1) {
        const std::int32_t flames = 2 * WindowCount(T, low, 0.3);
        for (std::int32_t j = 0; j < flames; ++j) {
            // Later flames are larger: with scale 1, q is 2.5 at clock 1 and 3.75 at clock 4. The
            // time term is added to the scale, not multiplied by it.
            const float q = float(((T - 1) / 6 + s) * 2.5);
            const float w = (0.9f + 0.2f * Unit()) * q;
            const double duration = 1.0 + 0.3 * Unit();
            const float foot[3] = {position[0], position[1] - 2 * s, position[2]};
            SpriteInit init = Init(foot, 0.5f * w, 0, a_soft);
            init.anchor[1] = -1;
            auto* flame = Adopt(u"ball_02", new CBillboard(init, duration, 2), 0);
            if (!flame) continue;
            SizeTo(*flame, EaseLinear, 1.25f * w, 5 * w);
            const float turn = float(j % 2 ? pi_f : -pi_f);
            Toward(flame->rotation_track, TrackLerp1, EaseSqrt, &turn);
            Fade(*flame, 0.4f, 0.9f);
        }
    }
    if (T < length && (Reached(T, low, 1) || Reached(T, low, 2))) Cue(u"ef104");
    // The rings start 0.2 apart on this clock, which is 0.1 real seconds. Their vertical scale is
    // zero at both ends of the track, so they stay flat while they close in on the centre.
    for (double moment : {3.8, 4.0, 4.2}) {
        if (!Reached(T, low, moment)) continue;
        EffectModelInit init;
        for (int i = 0; i < 3; ++i) init.position[i] = position[i];
        init.scale[0] = init.scale[2] = 40 * s;
        init.scale[1] = 0;
        init.top_color = init.bottom_color = WithAlpha(color_a, 0xFF);
        init.rect[2] = 8;
        if (CEffectModel* ring = RingModel(init, 0.5, 32, 0.3f, 1.0f, u"effect06", 2)) {
            const float none[3] = {0, 0, 0};
            Toward(ring->scale_track, TrackLerp3, EaseSquare, none);
            ring->alpha_track.interpolator = TrackFadeInOut;
            ring->alpha_track.curve = EaseLinear;
            ring->alpha_track.first[0] = 0.3f;
            ring->alpha_track.second[0] = 1.0f;
            ring->face_camera = 1;
            ring->tilt_to_axis = 0;
        }
        Cue(u"ef082");
    }
    // Much of the burst is held back by 1.0 on the sprites' own clocks, which are not doubled. One
    // real second is 2 on this clock, so the streaks show when it reads about 6.5, as the effect
    // ends, and live on without it.
    if (Reached(T, low, 4.5)) {
        for (int g = 0; g < 2; ++g) {
            if (CBillboard* streak = Glow(u"ball_02", position, 120 * s, g == 0 ? s : 4 * s, a_full, 1.0, 1.0))
                SizeTo(*streak, EaseLinear, 120 * s, 0);
        }
        for (int c = 0; c < 2; ++c) {
            const float size = 15 * s * (c + 1);
            CBillboard* flash = Glow(u"ball_03", position, size, size, a_full, 1.0, 1.0);
            if (!flash) continue;
            if (c == 0)
                Fade(*flash, 0, 0.2f);
            else
                SizeTo(*flash, EaseLinear, 36 * s, 0);
        }
        // Fills that wait: it runs from 0.1 to 1.1 and so overlaps the start of the delayed
        // streaks and flashes.
        if (CBillboard* glow = Glow(u"ball_03", position, 0, 0, a_full, 1.0, 0.1))
            SizeTo(*glow, EaseLinear, 30 * s, 30 * s);
        (void)SpawnSpreadSprite(u"circle_17", position, 0.6, 60 * s, a_soft, 2);
        (void)SpawnSpreadSprite(u"ring00", position, 2.0, 50 * s, WithAlpha(color_b, 0x64), 2);
        Cue(u"ef933", 0.1);
    }
    if (Reached(T, low, 5.5)) (void)MakeScreenFade(WithAlpha(color_b, 0xFF), 1.5, 0.333, 0.666);
    return T < 6.5;
}

// ---------------------------------------------------------------- cure column

void SpawnCureBadStatus421(const float* position, float a) {
    using namespace world_end;
    // The delay climbs with the height: e = 50 sits 6a up and starts its two quads at 0.5 and 0.8,
    // so the column seems to grow upwards.
    for (int e = 0; e < 100; ++e) {
        const float at[3] = {position[0], position[1] + 12 * a * e / 100, position[2]};
        for (int j = 0; j < 2; ++j) {
            const float g = (4 + 2 * Unit()) * a;
            const float turn = float(two_pi_f * Unit());
            auto* wind = Adopt(u"wind_00", new CPrimitive(Init(at, g, g, 0x3CFFFFFFu, turn), 2, 1, up_axis, 0.5),
                               e / 100.0 + 0.3 * j);
            // Skipping here also skips the draws further down, so the random sequence depends on
            // whether the sprite was taken.
            if (!wind) continue;
            wind->depth_test = 1;
            SizeTo(*wind, EaseSqrt, 4 * g, 4 * g);
            float rate = 0.5f + 0.5f * Unit();
            if (spell::RandomBit()) rate = -rate;
            Toward(wind->rotation_track, TrackVelocity1, EaseLinear, &rate);
            Fade(*wind, 0.2f, 0.6f);
        }
    }
    for (int f = 0; f < 30; ++f) {
        const double w0 = two_pi_f * Unit();
        const float q = (0.8f + 0.4f * Unit()) * 11;
        for (int l = 0; l < 50; ++l) {
            // m is the delay and also sets the height, so sparkles appear where the rise has got
            // to: f = 10 and l = 20 give 0.64 and a height of about 4.52a.
            const double m = 0.05 * f + 0.007 * l;
            const double angle = w0 + 3 * pi_f * 0.003 * l / 1.7;
            // The random sign mirrors a sparkle through the axis, which makes two facing strands
            // out of one.
            const float side = (RandomIntRange() & 1) ? -1.0f : 1.0f;
            const float at[3] = {position[0] + side * q * float(std::cos(angle)), position[1] + float(12 * a * m / 1.7),
                                 position[2] + side * q * float(std::sin(angle))};
            const double duration = (0.5 + 0.3 * Unit()) * 2;
            const float size = (0.4f + 0.6f * Unit()) * 0.6f;
            const float p = float(two_pi_f * Unit());
            auto* sparkle = Adopt(u"cross_00", new CBillboard(Init(at, size, size, 0x006464C8u, p), duration, sprite_kind),
                                  m);
            if (!sparkle) continue;
            sparkle->depth_test = 1;
            sparkle->speed = 1.5;
            const float down[3] = {at[0], at[1] - (1 + Unit()), at[2]};
            Toward(sparkle->position_track, TrackLerp3, EaseSquare, down);
            const float d = spell::RandomBit() ? 1.0f : -1.0f;
            const float spin = p + d * float(two_pi_f - pi_f * Unit());
            Toward(sparkle->rotation_track, TrackLerp1, EaseLinear, &spin);
            // The colour's alpha byte is 0, so the track has to make the sparkle visible. The peak
            // is a whole number of 255ths: a remainder of 0 gives floor(100.39) = 100, or 0.392,
            // and 126 gives 199, or 0.780.
            const float peak = float(std::floor(((xorshift128_next() % 127) * 200 + 25600) / 255.0) / 255.0);
            Toward(sparkle->alpha_track, TrackLerp1, EaseAbsSin10, &peak);
        }
    }
    for (int i = 0; i < 2; ++i) {
        const float at[3] = {position[0], position[1] + 3.6f * i, position[2]};
        MakeCureBadStatus(at, 0x78FFFFFFu, 16 * a, 2 * a, 0.5 * i);
    }
    for (const char16_t* name : {u"ef048", u"ef071", u"ef075"}) Cue(name);
    Cue(u"ef108", 0.3);
    Cue(u"ef112", 0.3);
    Cue(u"ef121");
}

// ---------------------------------------------------------------- pentagram

void SpawnUpper423(const float* position, float a) {
    using namespace world_end;
    if (auto* circle = Adopt(u"magic_00", new CPrimitive(Init(position, 16 * a, 16 * a, 0xC8C83232u), sprite_kind, 1,
                                                         up_axis, 2.5),
                             0)) {
        circle->depth_test = 1;
        // These are the start colour's 200 and 50 as fractions with red and green swapped, so blue
        // and alpha hold steady while the circle turns from red to green.
        const float green[4] = {0.196f, 0.784f, 0.196f, 0.784f};
        Toward(circle->color_track, TrackLerp4, EaseLinear, green);
        Fade(*circle, 0.4f, 0.8f);
    }
    // Angles in units of pi, each 1.2 on from the one before, less 2 where it passes 2.1; together
    // they point in five directions 0.4 pi apart.
    static constexpr double star[5] = {0.5, 1.7, 0.9, 2.1, 1.3};
    for (int m = 0; m <= 10; ++m) {
        const double f = m / 10.0;
        const float radius = float(16 * a * f);
        // The base colour leaves the green byte empty for the channel: 50 at the centre, 65 half
        // way and 80 at the tip.
        const std::uint32_t color = 0xC8C80032u | Channel(0.196 + 0.1176 * f) << 8;
        for (double turn : star) {
            const double angle = turn * pi_f;
            float at[3];
            AtAngle(position, angle, radius, at);
            MakeUpperPillar(at, a, color, 0, 1, 5, 0.5 * f);
        }
    }
    for (int i = 0; i <= 50; ++i) {
        const double f = i / 50.0;
        // Fifty steps of 0.04 pi make one full turn while the radius grows to 16a. The negative
        // side puts a second pillar opposite the first, so two arms wind out together.
        const double angle = 0.04 * pi_f * i + pi_f / 2;
        const float radius = float(16 * a * f);
        const std::uint32_t color = 0xC8000032u | Channel(0.784 - 0.588 * f) << 16 | Channel(0.196 + 0.588 * f) << 8;
        for (float side : {1.0f, -1.0f}) {
            float at[3];
            AtAngle(position, angle, side * radius, at);
            MakeUpperPillar(at, a, color, 0, 1, 5, 0.04 * i);
        }
    }
    for (double delay : {0.0, 0.15})
        for (const char16_t* name : {u"ef064", u"ef109", u"ef802"}) Cue(name, delay);
    Cue(u"ef104");
    Cue(u"ef104", 0.5);
}

}  // namespace efEffect
