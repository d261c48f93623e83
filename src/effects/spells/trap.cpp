/*
 * Draws a trap on the ground by releasing short-lived marks at fixed intervals, and separately
 * stages a thrown talisman. CTrap holds the settings and passes them with its clock to
 * SpawnTrapMarks on each visible update, so a changed setting affects new marks and not those
 * already released. The marks keep no link back to the trap. SpawnTalisman creates its whole
 * sequence in one call and uses start delays to put the pieces in order.
 */
#include "effects/spells/trap.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/maker_parts.h"
#include "effects/spells/spell_parts.h"

namespace efEffect {

namespace trap {

using namespace parts;

// A flat ground quad of the trap with the depth test, faded (0.1, 0.7).
CPrimitive* Flat(const char16_t* picture, const float* at, float size, std::uint32_t color, std::int32_t kind,
                 double duration, float rotation = 0) {
    // Adopt can return null, and then so does this. Callers that go on to set tracks must test the
    // result.
    auto* plane = Adopt(picture, new CPrimitive(Init(at, size, size, color, rotation), kind, 0, up_axis, duration), 0);
    if (!plane) return nullptr;
    plane->depth_test = 1;
    Fade(*plane, 0.1f, 0.7f);
    return plane;
}

// A point at a uniformly random angle and distance s r from the centre.
void AroundCentre(const float* centre, float s, float* out) {
    const double angle = two_pi_f * Unit();
    // The distance is drawn without a square root, so points crowd towards the centre: half of
    // them fall within half the radius, which is a quarter of the area.
    AtAngle(centre, angle, s * Unit(), out);
}

}  // namespace trap

// Scales the colour's alpha by the opacity and rounds down: alpha 128 at opacity 128 gives 64, and
// opacity 255 leaves it unchanged.
std::uint32_t TrapAlpha(std::uint32_t color, std::int32_t opacity) {
    return std::uint32_t(std::floor((color >> 24) * double(opacity) / 255));
}

void SpawnTrapMarks(const trap_marks_t& trap, double t, double dt) {
    using namespace trap;
    const float s = trap.scale;
    const std::int32_t K = trap.kind;
    const std::uint32_t Ao = TrapAlpha(trap.color, trap.opacity);
    // Levels are fractions of the already dimmed alpha. With Ao = 128, level 0.6 gives 76. The
    // colour's own alpha is replaced.
    const auto at_level = [&](double k) { return WithAlpha(trap.color, std::uint32_t(std::floor(Ao * k))); };

    // The dark base has a fixed colour, so neither the trap's colour nor a partial opacity changes
    // it.
    for (std::int32_t n = IntervalCrossings(t, dt, 0.2); n > 0; --n)
        (void)Flat(u"circle_02", trap.position, 1.2f * s, K == 6 ? 0x3C000000u : 0x78000000u, 2, 0.5);
    // Kept in a variable because the motes further down use the same 0.1 s beat.
    const std::int32_t rings = IntervalCrossings(t, dt, 0.1);
    for (std::int32_t n = rings; n > 0; --n) {
        // The trap's clock is the starting angle, so each new ring begins further round than the
        // one before. A life of 0.5 s at one ring per 0.1 s keeps about five overlapping.
        CPrimitive* ring = Flat(u"s_ring0", trap.position, 0.9f * s, at_level(trap.bands ? 0.3 : 0.6), K, 0.5,
                                float(t));
        if (!ring) continue;
        const float turned = float(t + 0.2);
        Toward(ring->rotation_track, TrackLerp1, EaseLinear, &turned);
    }
    if (trap.bands) {
        std::int32_t sweeps = IntervalCrossings(t, dt, 0.5);
        // On the first frame the clock equals dt. The extra sweep shows the bands at once instead
        // of after half a second.
        if (t > 0 && t == dt) ++sweeps;
        for (; sweeps > 0; --sweeps) {
            for (int i = 0; i < 2; ++i) {
                EffectModelInit init;
                for (int k = 0; k < 3; ++k) init.position[k] = trap.position[k];
                init.scale[0] = init.scale[2] = 0.9f * s;
                init.scale[1] = 1.8f * s;
                init.top_color = init.bottom_color = at_level(0.6);
                init.rect[3] = 3;
                auto* band = new CEffectModel(init, 1.0, K);
                // A model whose mesh can't be built is deleted here, since nothing else would use
                // it, and the other band is still tried.
                if (!band->model.BuildBands(16, 16, 0, float(0.6 * pi_f))) {
                    delete band;
                    continue;
                }
                (void)LoadEffectTexture(band->texture, u"effect06");
                // The second band stretches upwards at 1.4 instead of 1, so the two drift apart.
                const float rates[3] = {0.1f, 1 + 0.4f * i, 0.1f};
                Toward(band->scale_track, TrackVelocity3, EaseLinear, rates);
                band->alpha_track.interpolator = TrackFadeInOut;
                band->alpha_track.curve = EaseLinear;
                band->alpha_track.first[0] = 0.2f;
                band->alpha_track.second[0] = 0.7f;
            }
        }
    } else {
        for (std::int32_t n = IntervalCrossings(t, dt, 0.6); n > 0; --n) {
            CPrimitive* circle = Flat(u"circle_04", trap.position, 0, at_level(0.7), K, 1.6);
            if (!circle) continue;
            // Grows from size 0 over 1.6 s, fast at first. With a new circle every 0.6 s, two or
            // three are visible together.
            const float grown[2] = {1.4f * s, 1.4f * s};
            Toward(circle->size_track, TrackLerp2, EaseSqrt, grown);
        }
        for (std::int32_t n = rings; n > 0; --n) {
            float from[3];
            AroundCentre(trap.position, s, from);
            const float w = (0.2f + 0.2f * Unit()) * s;
            auto* mote = Adopt(K == 6 ? u"ball_03" : u"ball_02",
                               new CBillboard(Init(from, w, 2 * w, at_level(0.6)), 1.4, K), 0);
            if (!mote) continue;
            mote->depth_test = 1;
            const float up[3] = {from[0], from[1] + (2 + 0.5f * Unit()) * s, from[2]};
            Toward(mote->position_track, TrackLerp3, EaseLinear, up);
            Fade(*mote, 0.1f, 0.7f);
        }
    }
    if (trap.sparkles) {
        for (std::int32_t n = IntervalCrossings(t, dt, 0.25); n > 0; --n) {
            const double duration = (0.5 + 0.3 * Unit()) * 2.2;
            const float size = (0.3f + 0.3f * Unit()) * s;
            const float p = float(two_pi_f * Unit());
            float from[3];
            AroundCentre(trap.position, s, from);
            // The colour's alpha is 0 because the alpha track below supplies it. Without that
            // track the sparkle would stay invisible.
            auto* sparkle =
                Adopt(u"cross_00", new CBillboard(Init(from, size, size, 0x00505050u, p), duration, sprite_kind), 0);
            if (!sparkle) continue;
            sparkle->depth_test = 1;
            const float up[3] = {from[0], from[1] + (2 + 0.5f * Unit()) * s, from[2]};
            Toward(sparkle->position_track, TrackLerp3, EaseLinear, up);
            // The random part runs from -2 pi to 2 pi, so a sparkle turns up to one full turn
            // either way.
            const float spin = p + float(4 * pi_f * Unit() - 2 * pi_f);
            Toward(sparkle->rotation_track, TrackLerp1, EaseLinear, &spin);
            // The draw gives 128 to 254, so at Ao = 255 the peak lies between about 0.50 and
            // 0.996. It shrinks with the opacity.
            const float peak = float(std::floor(Ao * (128 + xorshift128_next() % 127) / 255.0) / 255.0);
            Toward(sparkle->alpha_track, TrackLerp1, EaseAbsSin10, &peak);
        }
    }
}

// ---------------------------------------------------------------- trap

CTrap::CTrap(const float* at, std::uint32_t color_, std::uint8_t sparkles_, std::uint8_t bands_, float scale_)
    : CEffect(effect_kind_logic, EffectSpawnGroup2 ? effect_group_real_time : effect_group_ordinary,
              effect_group_ordinary, 0, 0),
      position{at[0], at[1], at[2]},
      scale(scale_),
      color(color_),
      sparkles(sparkles_),
      bands(bands_) {
    spell::Hold(resources, u"ball_03");
    // A colour without red, green or blue selects sprite kind 6 and becomes white with its alpha
    // kept: 0x80000000 turns into 0x80FFFFFF. Kind 6 also changes the base's darkness and the mote
    // picture.
    if ((color & 0x00FFFFFFu) == 0) {
        color |= 0x00FFFFFFu;
        sprite_kind = 6;
    }
}

// Releases what the constructor held, so the picture stays held for as long as the trap exists.
CTrap::~CTrap() { resources.Destroy(); }

void CTrap::SetPosition(const float* point) {
    for (int i = 0; i < 3; ++i) position[i] = point[i];
}

void CTrap::SetScale(float scale_) { scale = scale_; }

// The sprite kind chosen in the constructor stays as it is, whatever colour is set later.
void CTrap::SetColor(std::uint32_t argb) { color = argb; }

// TrapAlpha divides by 255 and converts to unsigned, so the opacity has to stay within 0 to 255.
void CTrap::SetVisible(std::int32_t shown) { opacity = std::clamp(shown, 0, 255); }

bool CTrap::Update(double dt) {
    // A hidden trap releases nothing but stays alive. No path here returns false, so the trap
    // doesn't end by itself.
    if (opacity == 0) return true;
    // A masked-out update counts as a frame in which no time passed.
    if (!(update_mask & EffectUpdateMask)) dt = 0;
    // The values are matched by position, so their order must follow the fields of trap_marks_t.
    SpawnTrapMarks({position, color, sprite_kind, scale, opacity, sparkles, bands}, time, dt);
    return true;
}

// ---------------------------------------------------------------- talismans

std::uint32_t TalismanColor(std::int32_t index) {
    static constexpr std::uint32_t colors[7] = {0xFFFA5A32u, 0xFF5A5AFFu, 0xFF6EDC6Eu, 0xFFF0F032u,
                                                0xFF7832F0u, 0xFFFAA032u, 0xFF64B4FAu};
    // Indices start at 1, so 1 picks the first entry. Anything outside 1 to 7 gives opaque white.
    return index >= 1 && index <= 7 ? colors[index - 1] : 0xFFFFFFFFu;
}

double SpawnTalisman(const float* position, std::int32_t color_index, float d, bool hit, double b) {
    using namespace parts;
    const std::uint32_t F = TalismanColor(color_index);
    const float quarter_back = float(-pi_f / 4);
    const float card[2] = {0.5f * d, d};
    // The card shrinks to a third of its size while turning from 2.75 pi to -pi / 4, one and a
    // half turns in all.
    if (auto* thrown = Adopt(u"fuda", new CBillboard(Init(position, 1.5f * d, 3 * d, F, float(2.75 * pi_f)), 0.7, 2),
                             b)) {
        Toward(thrown->size_track, TrackLerp2, EaseLinear, card);
        Toward(thrown->rotation_track, TrackLerp1, EaseLinear, &quarter_back);
        Fade(*thrown, 0.1f, 1.0f);
    }
    // The throw lasts 0.7 s, so the next card takes over as it ends, with the same size and angle
    // and no visible jump. A b of 0.2 gives 0.9.
    const double landed = b + 0.7;
    if (hit) {
        if (auto* stuck = Adopt(u"fuda", new CBillboard(Init(position, card[0], card[1], F, quarter_back), 0.7, 2),
                                landed))
            Fade(*stuck, 0, 0.7f);
        if (auto* glow = Adopt(u"fuda",
                               new CBillboard(Init(position, card[0], card[1], WithAlpha(F, 0x80), quarter_back), 0.7, 2),
                               landed)) {
            const float grown[2] = {0.7f * d, 1.4f * d};
            Toward(glow->size_track, TrackLerp2, EaseSqrt, grown);
            Fade(*glow, 0, 0.7f);
        }
        // Two flashes 0.08 s apart, the first at the moment of landing.
        for (double delay : {landed, b + 0.78})
            if (CBillboard* flash = SpawnSpreadSpriteSqrt(u"cross_01", position, 0.4, 3 * d, WithAlpha(F, 0x80), sprite_kind))
                flash->time = -delay;
    } else if (auto* fall = Adopt(u"fuda", new CBillboard(Init(position, card[0], card[1], F, quarter_back), 0.8, 2),
                                  landed)) {
        // On a miss the card tips a further eighth of a turn and drops 1.5 * d. The squared curve
        // starts slowly and speeds up like a fall.
        const float down_turn = float(-pi_f / 2);
        Toward(fall->rotation_track, TrackLerp1, EaseLinear, &down_turn);
        const float below[3] = {position[0], position[1] - 1.5f * d, position[2]};
        Toward(fall->position_track, TrackLerp3, EaseSquare, below);
        Fade(*fall, 0, 0.7f);
    }
    // Measured from the call and including b, so a caller can time what follows the landing.
    return landed;
}

}  // namespace efEffect
