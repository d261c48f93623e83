/*
 * Runs three spells whose length and screen area come from an invisible billboard that each owns
 * and steps itself. The effect's own clock, already advanced when Update runs, decides what to
 * spawn, while the held sprite's answer decides when the effect ends. The visible pieces are
 * separate sprites with their own durations, and the destructors delete just the held sprite. A
 * blizzard made by the recipes has no held sprite and ends by its clock instead.
 */
#include "effects/spells/held_sprites.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/sound_cues.h"
#include "olib/effect_services.h"

namespace efEffect {

namespace {

using namespace parts;

constexpr double tick = 0.01;
// The streaks' two headings and the flakes' fall: -110 degrees.
constexpr float slant = -1.9198622f;


// A disc of duration D at P growing to (size, size) by the sixteenth root,
// fading out over its last 20 %.
void GrowingDisc(const char16_t* picture, const float* at, std::uint32_t color, float size, double duration,
                 std::int32_t kind) {
    auto* disc = Adopt(picture, new CBillboard(Init(at, 0, 0, color), duration, kind), 0);
    if (!disc) return;
    // The sixteenth root makes the growth almost instant: at 1 % of the duration the disc already
    // has about 75 % of its size, since 0.01 to the power 1/16 is 0.75.
    const float to[2] = {size, size};
    Toward(disc->size_track, TrackLerp2, EaseRoot16, to);
    Fade(*disc, 0, 0.8f);
}

// The colour of a streak or flake: alpha 160 to 239 from the next engine
// word, white.
std::uint32_t StreakColor() { return WithAlpha(0xFFFFFFu, 160 + xorshift128_next() % 80); }

}  // namespace

// The caller takes ownership: the effects here delete the sprite in their destructors and have to
// step it themselves.
CBillboard* MakeHeldSprite(const float* position, float width, float height, double duration, float anchor_x,
                           float anchor_y) {
    auto* held = new CBillboard(Init(position, width, height, 0xFFFFFFFFu), duration, sprite_kind);
    held->base.anchor[0] = held->anchor[0] = anchor_x;
    held->base.anchor[1] = held->anchor[1] = anchor_y;
    return held;
}

// A step of 0 freezes the held sprite of a masked-out effect, and interval counts taken with the
// same step find no crossing.
double HeldSpriteStep(const CEffect& effect, double dt) {
    return (effect.update_mask & EffectUpdateMask) == 0 ? 0 : dt;
}

void CollectHeldSpriteRect(const CBillboard* held, std::vector<effect_rect_t>& rects) {
    if (!held) return;
    graphics::float_rect_t r;
    held->GetScreenRect(r);
    rects.push_back({r.left, r.top, r.right, r.bottom});
}

void CollectHeldSpriteRectTall(const CBillboard* held, std::vector<effect_rect_t>& rects) {
    if (!held) return;
    graphics::float_rect_t r;
    held->GetScreenRect(r);
    // The half height is signed, so the rectangle grows outward whichever way y runs: top 10 and
    // bottom 4 become 13 and 1, top 4 and bottom 10 become 1 and 13.
    const float half = (r.top - r.bottom) / 2;
    rects.push_back({r.left, r.top + half, r.right, r.bottom - half});
}

bool UpdateHeldSprite(const CEffect& effect, CBillboard* held, double dt) {
    if (!held) return false;
    const double step = HeldSpriteStep(effect, dt);
    // No manager advances this sprite, so its clock has to move here, before its Update runs.
    held->time += step;
    return held->Update(step);
}

// ------------------------------------------------------------------ blizzard

CBlizzard::CBlizzard(const float* at, bool registered, bool no_glow, double duration_, double start, float size_,
                     float spread_)
    : CEffect(registered ? effect_kind_logic : sprite_kind, effect_group_ordinary, effect_group_ordinary, start,
              registered ? register_by_kind : 0),
      duration(duration_),
      position{at[0], at[1], at[2]},
      size(size_),
      spread(spread_) {
    // Whether held is null also selects the shape of the field and the way Update ends.
    if (!registered) {
        held = MakeHeldSprite(position, 0, 0, duration);
        const float to[2] = {size, size};
        Toward(held->size_track, TrackLerp2, EaseRoot16, to);
    }
    if (!no_glow) GrowingDisc(u"circle_11", position, 0x786464C8u, size, duration, sprite_kind);
}

CBlizzard::~CBlizzard() {
    delete held;
    held = nullptr;
}

bool CBlizzard::Update(double dt) {
    double step = dt;
    if (held) {
        step = HeldSpriteStep(*this, dt);
        held->time += step;
        // The end is decided before anything is spawned, so the last update adds no streaks or
        // flakes.
        if (!held->Update(step)) return false;
    }
    // A step from 0.005 to 0.035 s crosses 0.01, 0.02 and 0.03, so n is 3 and 12 streaks and 3
    // flakes follow; the density does not depend on the frame rate.
    const std::int32_t n = IntervalCrossings(time, step, tick);
    const float r = spread;
    for (std::int32_t i = 0; i < 4 * n; ++i) {
        const double life = 0.3 + 0.1 * RandomUnit();
        const float s = (0.2f + 0.2f * Unit()) * r;
        const float w = (0.002f + 0.018f * Unit()) * s;
        const std::uint32_t color = StreakColor();
        const bool odd = i % 2 == 1;
        // Even streaks take 70 degrees and odd ones -110, exactly opposite. Their starts are split
        // the same way: odd ones at larger x and raised by 0.3 r, even ones at smaller x and
        // lowered by 0.3 r.
        const float angle = odd ? slant : float(pi_f) + slant;
        const float q = Unit() * 2 - 1;
        // Without a held sprite the field bulges at mid height: q = 0 gives k = 2, q = 1 or -1
        // gives k = 1. The same k lengthens the reach of the start point and scales s.
        const float k = held ? 1 : 2 - std::abs(q);
        float at[3] = {position[0], position[1], position[2]};
        if (odd) {
            at[0] += Unit() * r * k;
            at[1] += r * q + 0.3f * r;
        } else {
            at[0] -= Unit() * r * k;
            at[1] += r * q - 0.3f * r;
        }
        (void)SpawnSparkBall(at, color, life, w, k * s, angle, 2.7f + 0.5f * Unit());
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const double life = 0.6 + 0.2 * RandomUnit();
        const float h = (0.05f + 0.05f * Unit()) * r;
        const std::uint32_t color = StreakColor();
        const float q = Unit() * 2 - 1;
        // The cosine peaks at q = 0.4, where a is 1.5; q = -1 gives about 0.71 and q = 1 about
        // 1.29, so flakes start farthest out a little above the middle.
        const float a = held ? 1 : 1 + 0.5f * float(std::cos((0.5 * q - 0.2) * pi_f));
        const float b = held ? 1 : 1.2f;
        const float at[3] = {position[0] + r * a, position[1] + r * q * b + 0.3f * r, position[2]};
        auto* flake = Adopt(u"ball_02", new CBillboard(Init(at, h / 2, h, color, slant), life, sprite_kind), 0);
        if (!flake) continue;
        // The sine of -110 degrees is about -0.94 and the cosine -0.34, so a flake that starts r a
        // to one side drifts 1.88 r a across the centre and sinks 0.68 r a.
        const float reach = 2 * r * a;
        const float to[3] = {at[0] + reach * std::sin(slant), at[1] + reach * std::cos(slant), at[2]};
        Toward(flake->position_track, TrackLerp3, EaseSinHalf, to);
        Fade(*flake, 0.1f, 0.9f);
    }
    // A held sprite that ended has already returned false above; only the form without one needs
    // the clock.
    return held ? true : duration > time;
}

void CBlizzard::CollectRects(std::vector<effect_rect_t>& rects) { CollectHeldSpriteRect(held, rects); }

// ---------------------------------------------------------------- black hole

CBlackHole::CBlackHole(const float* at, double start, float size_, double duration_)
    : CEffect(sprite_kind, effect_group_ordinary, effect_group_ordinary, start, register_reuse_slot),
      duration(duration_),
      position{at[0], at[1], at[2]},
      size(size_) {
    held = MakeHeldSprite(position, 0, 0, duration);
    const float to[2] = {size, size};
    Toward(held->size_track, TrackLerp2, EaseRoot16, to);
}

CBlackHole::~CBlackHole() {
    delete held;
    held = nullptr;
}

// The opening follows the effect's clock, so a start of 0.01 s or later skips it and a negative
// start delays it. The held sprite is not given that start and ages by its own steps.
bool CBlackHole::Update(double dt) {
    if (!held) return false;
    const double step = HeldSpriteStep(*this, dt);
    // On the crossing, not on a frame near it: one long step still opens.
    if (time >= tick && time - step < tick) {
        (void)MakeThunderBall(1, duration, position, 1.1f * size, size / 15);
        GrowingDisc(u"circle_19", position, 0xB4643296u, 1.4f * size, duration, sprite_kind);
        for (int i = 0; i < 2; ++i) GrowingDisc(u"circle_02", position, 0xFFFFFFFFu, size, duration, 6);
    }
    held->time += step;
    return held->Update(step);
}

void CBlackHole::CollectRects(std::vector<effect_rect_t>& rects) { CollectHeldSpriteRect(held, rects); }

// --------------------------------------------------------------- flare burst

CFlareBurst::CFlareBurst(const float* at, double duration, double start, float a, float b)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, start, 0) {
    // The start goes to the effect's clock alone, so it does not shorten or delay the held sprite
    // that ends the burst.
    held = MakeHeldSprite(at, 1.4f * b, 1.2f * b, duration, -0.6f * a, 0);
}

CFlareBurst::~CFlareBurst() {
    delete held;
    held = nullptr;
}

bool CFlareBurst::Update(double dt) { return UpdateHeldSprite(*this, held, dt); }

void CFlareBurst::CollectRects(std::vector<effect_rect_t>& rects) { CollectHeldSpriteRect(held, rects); }

// ------------------------------------------------------------------- recipes

namespace {

// The pointers are dropped because registration in the constructor puts the blizzards in the
// engine's table. With size 8, spread 12 and scale 1, both glows grow to 8 and the spreads are 12
// and 15.6.
void BlizzardPair(const float* at, float scale, bool glows, float size, float spread) {
    for (int i = 0; i < 2; ++i)
        new CBlizzard(at, true, !glows, 3, 0, size * scale, (1 + 0.3f * float(i)) * spread * scale);
}

void BlizzardCues() {
    Cue(u"ef077b");
    Cue(u"ef117c");
    Cue(u"ef121");
}

// At scale 1 the spreads come out as 12, 16.5, 15.6 and 21.45 in order of creation; sizes stay at
// 8 and 11 because k widens the spread alone.
void Blizzard665(const float* at, float scale, bool glows) {
    for (int i = 0; i < 2; ++i) {
        const float k = 1 + 0.3f * float(i);
        new CBlizzard(at, true, !glows, 3, 0, 8 * scale, k * 12 * scale);
        new CBlizzard(at, true, !glows, 3, 0, 11 * scale, k * 16.5f * scale);
    }
}

}  // namespace

void SpawnBlizzard664(const float* at, float scale) {
    BlizzardPair(at, scale, true, 8, 12);
    BlizzardCues();
}

void SpawnBlizzard665(const float* at, float scale) {
    Blizzard665(at, scale, true);
    BlizzardCues();
    Cue(u"ef075");
}

void SpawnBlizzard681(const float* at, float scale) { Blizzard665(at, scale, false); }

}  // namespace efEffect
