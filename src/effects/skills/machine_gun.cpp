/*
 * Spawns hit and gunfire effects: bursts of glowing sprites, ring bands, sparks and explosions
 * around a point. CSkillHit1 and CShearHit are one-shot effects: their first Update creates the
 * sprites and returns false, and the sprites then live out their own durations. CMachineGun stays
 * alive instead, because it holds its tracer sprite, steps it itself and reports a screen
 * rectangle for it. The recipe functions combine these effects with blocks from elsewhere and keep
 * no state. Random values come from a shared engine, so the order of the draws is part of the
 * behaviour.
 */
#include "effects/skills/machine_gun.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/crush.h"
#include "effects/skills/ice_thrust.h"
#include "effects/skills/skill_hits.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/stones_fire.h"
#include "olib/graphics_services.h"

namespace efEffect {

namespace machine_gun_detail {

// A billboard of kind 5 without the depth test that grows from nothing to
// (width, height) along the curve, faded by (attack, release).
CBillboard* Burst(const char16_t* picture, const float* at, float width, float height, std::uint32_t colour,
                  double duration, float rotation, ease_curve_t curve, float attack, float release) {
    using namespace parts;
    // The sprite is created with size 0 and gets its size from the track alone. The result is null
    // when the sprite is refused; the callers here ignore it, so a refusal costs one picture and
    // nothing else.
    auto* sprite = Adopt(picture, new CBillboard(Init(at, 0, 0, colour, rotation), duration, sprite_kind), 0);
    if (!sprite) return nullptr;
    const float grown[2] = {width, height};
    Toward(sprite->size_track, TrackLerp2, curve, grown);
    Fade(*sprite, attack, release);
    return sprite;
}

// Both explode recipes, in their explode and slash ring colours.
void Explode(const float* p, float s, std::uint32_t explode_colour, std::uint32_t slash_colour) {
    using namespace parts;
    (void)SpawnShockRing(p, 0xFFC86432u, 1.8f * s, 0x3C6464C8u, 1.0f, 0.5);
    new CExplode(0.3f * s, 0, p, 0.3f * s, 1, explode_colour, 1, 0, 0.4);
    new CExplode(0.3f * s, 0.3f * s, p, 0.5f * s, 1, explode_colour, 1, 0, 0.4);
    SpawnRecipe255(p, 0, s);
    SpawnSlashRing12(p, slash_colour, 0.3f, 1.2f * s, 1.0, 0);
    // The shear hit plays its sounds while it is being constructed, so they start with this call,
    // but its sprites appear with its first Update. It registers itself, which is why the pointer
    // is not kept.
    new CShearHit(p, up_axis, 0.2f * s);
}

}  // namespace machine_gun_detail

// ------------------------------------------------------------- skill hit 1

CSkillHit1::CSkillHit1(const float* p, float k)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      size(7 * k) {
    // Large hits alone get the shock ring. At the threshold k = 2.5 the ring is given size 75,
    // while the hit itself works with a size of 17.5.
    if (k >= 2.5f) (void)SpawnShockRing(p, 0xA06464C8u, 30 * k, 0xC8C86432u, 1.0f, 0.7);
}

// Runs once per object. The colours are read here and not in the constructor, so values set on the
// object before its first step still take effect.
bool CSkillHit1::Update(double) {
    using namespace parts;
    using namespace machine_gun_detail;
    const float s = size;
    float view[3];
    // Without a camera view the bands keep their default orientation; with one they are tilted so
    // that their axis follows the view.
    const bool facing = parts::CameraView(view);
    for (int i = 0; i < 2; ++i) {
        EffectModelInit init;
        std::copy_n(position, 3, init.position);
        init.scale[0] = init.scale[2] = 0.3f * s;
        init.scale[1] = 0;
        init.rotation = float(two_pi_f) * Unit();
        init.top_color = colour;
        init.bottom_color = WithAlpha(colour, 0);
        const float rect[4] = {0, 0, 5, 0.75f};
        std::copy_n(rect, 4, init.rect);
        CEffectModel* band = RingModel(init, 0.25, 16, 1.0f, 0.3f, u"effect06");
        if (!band) continue;
        RampColours(*band, init.top_color, init.bottom_color);
        band->top_color = init.top_color;
        band->bottom_color = init.bottom_color;
        const float whole[3] = {s, s, s};
        Toward(band->scale_track, TrackLerp3, EaseSqrt, whole);
        // This is a rate in radians a second, not an end angle as in a lerp track. The two bands
        // turn in opposite directions, each by about 4.5 degrees in its 0.25 s.
        const float spin = i == 0 ? -0.3141593f : 0.3141593f;
        Toward(band->rotation_track, TrackVelocity1, EaseLinear, &spin);
        band->alpha_track.interpolator = TrackFadeInOut;
        band->alpha_track.curve = EaseLinear;
        band->alpha_track.first[0] = 0.2f;
        band->alpha_track.second[0] = 0.6f;
        if (facing) {
            band->tilt_to_axis = 1;
            std::copy_n(view, 3, band->axis);
        }
    }
    (void)Burst(u"circle_18", position, 0.6f * s, 0.6f * s, colour, 0.25, 0, EaseRoot4, 0.2f, 0.65f);
    for (int i = 0; i < 10; ++i) {
        // Keep the two draws as separate statements. Written as arguments of the call they could
        // be evaluated in either order, since C++ leaves that open, and the random sequence would
        // no longer be fixed.
        const double life = Uniform(0.4f, 0.5f);
        const float q = Uniform(0.3f, 0.5f);
        (void)SpawnSparkFlyout(position, mote_colour, life, q, s, 0);
    }
    const float base = float(two_pi_f) * Unit();
    for (int k = 0; k < 5; ++k) {
        // One random angle turns the whole star, and the five rays stand 72 degrees apart from it.
        // Each ray grows from height 0 to 1.1 s while its anchor slides from 0.8 to 1.2, so it
        // also moves away from the centre as it lengthens.
        SpriteInit init = Init(position, 0.3f, 0, 0xFFC83232u, base + 1.2566371f * k);
        init.anchor[1] = 0.8f;
        auto* ray = Adopt(u"ball_05", new CBillboard(init, 0.3, sprite_kind), 0);
        if (!ray) continue;
        const float long_ray[2] = {0.3f, 1.1f * s};
        Toward(ray->size_track, TrackLerp2, EaseSquare, long_ray);
        const float out[2] = {0, 1.2f};
        Toward(ray->anchor_track, TrackLerp2, EaseSquare, out);
        Fade(*ray, 0, 0.7f);
    }
    return false;
}

// ------------------------------------------------------------- machine gun

CMachineGun::CMachineGun(const float* p, float l, double t, double start, float dir, float w)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, start, 0),
      duration(t),
      direction(dir) {
    using namespace parts;
    SpriteInit init = Init(p, 0, w, 0xC8FFFFFFu);
    // The anchor pins the muzzle end, so the growing width stretches the tracer in the direction
    // of fire. The direction is expected to be 1 or -1, since it also scales the streak's travel
    // below.
    init.anchor[0] = -dir;
    // The tracer is not handed to the sprite manager: this object owns it, steps it in Update and
    // deletes it in the destructor. The streak below goes to the manager and is not touched again.
    tracer = new CBillboard(init, t, sprite_kind);
    const float grown[2] = {l, w};
    Toward(tracer->size_track, TrackLerp2, EaseLinear, grown);
    if (auto* streak = Adopt(u"ball_03", new CBillboard(Init(p, w, 0.25f * w, 0xC8C86432u), t, sprite_kind), 0)) {
        // Covers the distance l in the time the tracer needs to grow to that length, and both are
        // linear, so the streak stays at the tracer's tip.
        const float to[3] = {p[0] + dir * l, p[1], p[2]};
        Toward(streak->position_track, TrackLerp3, EaseLinear, to);
        Fade(*streak, 0.1f, 0.9f);
    }
    Cue(u"ef044");
}

CMachineGun::~CMachineGun() { delete tracer; }

bool CMachineGun::Update(double dt) {
    if (!tracer) return false;
    if (time >= duration) return false;
    return UpdateHeldSprite(*this, tracer, dt);
}

// Reports a reduced rectangle: a fifth of the height is cut from the top and bottom, and the half
// on the side the shot starts from is kept. A screen rectangle from (0, 0) to (100, 10) becomes
// (0, 2) to (50, 8) for direction 1 and (50, 2) to (100, 8) for -1. Direction 0 is treated like 1.
void CMachineGun::CollectRects(std::vector<effect_rect_t>& rects) {
    if (!tracer) return;
    graphics::float_rect_t r;
    tracer->GetScreenRect(r);
    const float h = r.bottom - r.top, half = (r.right - r.left) / 2;
    effect_rect_t out{r.left, r.top + 0.2f * h, r.right, r.bottom - 0.2f * h};
    if (direction >= 0)
        out.right = r.left + half;
    else
        out.left = r.left + half;
    rects.push_back(out);
}

// Makes the muzzle flash, the sparks and the glow at once and returns the tracer effect. The
// request's first scale value sets the size of all of them, param_a is the length of the shot, and
// the first orientation value is its direction.
CMachineGun* SpawnMachineGun(const EffectRequest& r) {
    using namespace parts;
    using namespace machine_gun_detail;
    const float z = r.scale[0];
    for (const char16_t* picture : {u"hit1", u"shine_00"})
        (void)Burst(picture, r.position, z, z, 0xFFFF5032u, 0.25, float(two_pi_f) * Unit(), EaseRoot4, 0.2f, 0.65f);
    for (int i = 0; i < 5; ++i) {
        const double life = Uniform(0.25f, 0.35f);
        const float q = Uniform(0.1f, 0.2f);
        (void)SpawnSparkFlyout(r.position, 0xC85032u, life, q, z, 0);
    }
    if (auto* glow = Adopt(u"ball_02", new CBillboard(Init(r.position, 3 * z, 3 * z, 0x46C85032u), 0.25, sprite_kind), 0))
        Fade(*glow, 0.05f, 0.7f);
    return new CMachineGun(r.position, r.param_a, 0.25, r.start_time, r.orientation[0], 0.25f * z);
}

// --------------------------------------------------------------- shear hit

CShearHit::CShearHit(const float* p, const float* d, float s)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{p[0], p[1], p[2]},
      direction{d[0], d[1], d[2]},
      size(s) {
    for (const char16_t* cue : {u"ef073", u"ef060", u"ef061", u"ef704", u"ef803"}) parts::Cue(cue);
}

bool CShearHit::Update(double) {
    using namespace parts;
    struct mark_t {
        std::int32_t kind;
        std::uint32_t colour;
        float rect[4];
        double duration;
        float size;
    };
    // The rectangles pick the lower right and lower left quarters of the picture. The second mark
    // reaches the larger size in 0.28 s, so it spreads much faster than the first.
    const mark_t marks[] = {{5, 0xA0C83232u, {0.5f, 0.5f, 1, 1}, 0.4, 7.5f},
                            {5, 0xA0C83232u, {0, 0.5f, 0.5f, 1}, 0.28, 12},
                            {6, 0x3CFFFFFFu, {0.5f, 0.5f, 1, 1}, 0.4, 12}};
    for (const mark_t& m : marks) {
        auto* mark =
            Adopt(u"recite_0", new CBillboard(Init(position, 0, 0, m.colour, 0, m.rect), m.duration, m.kind), 0);
        if (!mark) continue;
        const float grown[2] = {m.size * size, m.size * size};
        Toward(mark->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*mark, 0, 0.7f);
    }
    SpawnSparkBurst24(position, 0xC83232u, 8 * size);
    return false;
}

// ----------------------------------------------------------------- recipes

void SpawnExplode186(const float* p, float s) { machine_gun_detail::Explode(p, s, 0x8CC85032u, 0xC8C86432u); }
// Differs from SpawnExplode186 in hue alone; the alpha bytes of both colours are the same, so the
// two explosions have equal strength.
void SpawnExplode465(const float* p, float s) { machine_gun_detail::Explode(p, s, 0x8C32C832u, 0xC832C832u); }

void SpawnConcentrate187(const float* p, bool big, float s) {
    using namespace parts;
    // The big version enlarges the shine, the sparks and the explosions by a fifth and adds a
    // second concentrate in another colour. The slash ring and the circle rings do not use this
    // factor and stay the same size.
    const float m = big ? 1.2f : 1.0f;
    SpawnSlashRing12(p, 0xC8C86432u, 0.1f, 1.2f * s, 1.0, 0);
    SpawnShineBurst(p, 0xC86432u, 2.5f * s * m, 0xC83232u, 0.2, 0);
    SpawnSlashSparks(p, 0xF0C83232u, 1.5f * s * m, 16, 0.7f, 0.8, 0);
    new CConcentrate(8 * s, 0.2f, p, 0x786464C8u, sprite_kind, 0.15, 0.005);
    if (big) new CConcentrate(8 * s, 0.2f, p, 0x78C86432u, sprite_kind, 0.15, 0.005);
    for (int i = 0; i < 20; ++i) {
        float d[3];
        Direction(d);
        // The distance grows with i from 0 to 0.475 s while each direction is random, so the
        // explosions fill a ball from the inside out. The last argument goes from 0 to -0.114
        // along with it.
        const float reach = i * 0.5f * s / 20;
        const float at[3] = {p[0] + d[0] * reach, p[1] + d[1] * reach, p[2] + d[2] * reach};
        const float size = Uniform(0.2f, 0.4f) * s * m;
        (void)SpawnExplosion667(at, 0, 0.7, size, -0.006 * i);
    }
    // Three identical explosions are laid over each other at the same point, which adds up to a
    // denser one.
    for (int i = 0; i < 3; ++i) new CExplode(0.3f * s * m, 0, p, s * m, 1, 0x8CC85032u, 1, 0, 0.7);
    for (int i = 0; i < 2; ++i)
        if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_11", p, 0.4, 2 * s, 0x64C83232u, sprite_kind))
            ring->time = -0.08 * i;
    (void)SpawnSpreadSpriteSqrt(u"circle_04", p, 0.4, 4 * s, 0x64FFFFFFu, sprite_kind);
    for (const char16_t* cue : {u"ef073", u"ef060", u"ef061", u"ef704", u"ef803", u"ef703", u"ef078c"}) Cue(cue);
}

}  // namespace efEffect
