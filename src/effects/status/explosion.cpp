/*
 * Builds fiery impacts from short-lived sprites, models, wind rings and sounds. Most functions
 * create everything in one call and delay single pieces by giving them a negative clock.
 * CExplosion works over time instead: it stores its values, builds the dome, glow and flame bands
 * on its first update, then adds wind rings until its run time is over. The smaller bursts share
 * one opening flash and one spark burst. Draws come from a shared random engine, so their order is
 * part of the result.
 */
#include "effects/status/explosion.h"

#include "effects/skills/upper_storm.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/catalogue/late_spell_calls.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/crush.h"
#include "effects/skills/fire.h"
#include "effects/skills/upper_storm.h"
#include "effects/spells/ice_crystals.h"
#include "effects/spells/wind.h"

namespace efEffect {

namespace explosion_detail {

// The dome's layers: kind and V scroll rate, in the order of their colours.
constexpr std::int32_t dome_kinds[6] = {2, 2, 5, 5, 5, 5};
// The dark layers scroll against the four coloured ones. Entry n here belongs to entry n of the
// kinds above and of the colour list in CExplosion::Update, so the three must be reordered
// together.
constexpr float dome_rates[6] = {-0.4f, -0.8f, 1.0f, 1.2f, 1.4f, 1.6f};
constexpr double dome_sweep = 0.6 * parts::pi_f;
constexpr double piece_life = 1.5;

// A model's alpha factor fading in to `attack` and out from `release`.
void ModelFade(CEffectModel& model, float attack, float release) {
    // This track's two ends hold the fade's turning points, not alpha values to move between.
    model.alpha_track.interpolator = TrackFadeInOut;
    model.alpha_track.curve = EaseLinear;
    model.alpha_track.first[0] = attack;
    model.alpha_track.second[0] = release;
}

// One of the six dome layers; nothing when its mesh cannot be built.
void DomeLayer(const float* centre, float s, std::int32_t kind, std::uint32_t colour, float rate) {
    using namespace parts;
    EffectModelInit init;
    std::copy_n(centre, 3, init.position);
    init.scale[0] = init.scale[1] = init.scale[2] = 0;
    init.top_color = init.bottom_color = colour;
    init.rect[3] = 3;
    auto* layer = new CEffectModel(init, piece_life, kind);
    // A layer without a mesh is deleted before it gets any texture or tracks, and the other layers
    // go on without it.
    if (!layer->model.BuildBands(16, 16, 0, float(dome_sweep))) {
        delete layer;
        return;
    }
    (void)LoadEffectTexture(layer->texture, u"effect06");
    // Clearing the alpha at the bottom makes the layer run from its full colour at the top to
    // nothing at the bottom edge. The base and current colours are both changed before the ramp is
    // applied.
    layer->base.bottom_color = layer->bottom_color = WithAlpha(colour, 0);
    RampColours(*layer, layer->top_color, layer->bottom_color);
    const float full[3] = {s, s, s};
    Toward(layer->scale_track, TrackLerp3, EaseSqrt, full);
    // Entries 0 and 2 move at one rate and entries 1 and 3 at another, so the differences between
    // them stay the same and the picture slides without stretching.
    const float scroll[4] = {0.1f, rate, 0.1f, rate};
    Toward(layer->rect_track, TrackVelocity4, EaseLinear, scroll);
    ModelFade(*layer, 0, 0.6f);
}

// Flame band j (0, 1, 2): a ring widening and halving its height while it
// turns by (j - 1) pi / 10. Draws: its rotation.
void FlameBand(const float* centre, float s, std::uint32_t y, int j) {
    using namespace parts;
    const float r = float(two_pi_f) * Unit();
    // The start heights are s, 0.8 s and 0.6 s for j = 0, 1 and 2.
    const float h = float(5 - j) / 5 * s;
    EffectModelInit init;
    std::copy_n(centre, 3, init.position);
    init.scale[0] = init.scale[2] = 0;
    init.scale[1] = h;
    init.rotation = r;
    init.top_color = init.bottom_color = WithAlpha(y, 0x78);
    init.rect[2] = 4;
    CEffectModel* band = RingModel(init, piece_life, 12, 1.3f + j / 15.0f, 1.0f, u"effect09");
    // The rotation is already drawn, so a band that fails leaves the later draws unchanged.
    if (!band) return;
    // With s = 10, band 1 opens from no width to 10 while its height sinks from 8 to 4.
    const float widened[3] = {s, h / 2, s};
    Toward(band->scale_track, TrackLerp3, EaseSqrt, widened);
    // Band 0 turns back by 18 degrees, band 1 stands still and band 2 turns forward by 18, so they
    // slide against each other.
    const float turned = r + float((j - 1) * pi_f / 10);
    Toward(band->rotation_track, TrackLerp1, EaseLinear, &turned);
    ModelFade(*band, 0.2f, 0.6f);
    // The flames fade out towards the top, the reverse of the dome layers, which are clear at the
    // bottom.
    band->base.top_color = band->top_color = WithAlpha(y, 0);
    RampColours(*band, band->top_color, band->bottom_color);
}

// The great crush's lightning cell at Q: three pointed bolts from 40 up
// through 20 up, a blue glow and a blue thunder ball, all 0.3 s late.
void LightningCell(const float* q) {
    // The same 0.3 s is written again for the pillars and the delayed cues in SpawnCrush88; change
    // them together or strike and sound drift apart.
    constexpr double late = 0.3;
    // The heights are fixed, like the 5-unit grid the cells stand on, and take no scale.
    const float high[3] = {q[0], q[1] + 40, q[2]};
    const float middle[3] = {q[0], q[1] + 20, q[2]};
    for (float width : {0.8f, 0.4f, 0.4f}) {
        auto* bolt = new ::CLightningVolt(high, middle, q, width, 0, 0, 1.0);
        bolt->pointed_tips = 1;
        bolt->time = -late;
    }
    if (CBillboard* glow = SpawnSpreadSpriteSqrt(u"circle_11", q, 0.7, 6.5f, 0x806464C8u, 5)) glow->time = -late;
    if (CThunderBall* ball = MakeThunderBall(1, 1.0, q, 2.5f, 0.7f)) ball->time = -late;
}

// The hit flash and ball sparks every spark and explode id starts with,
// the slash sparks after them when `slashes` is set.
void HitStart(const float* p, float s, bool slashes) {
    SpawnBallHit(p, 0xDCC83232u, s, 0);
    SpawnBallSparks(p, 0x8CC85032u, 0.15f, 1.1f * s, 8, 0.6, 0);
    if (slashes) SpawnSlashSparks(p, 0xF0C83232u, 1.2f * s, 12, 0.5f, 0.8, 0);
}

void Explode288(const float* p, float s, bool slashes) {
    HitStart(p, s, slashes);
    // The second ring follows the first by 0.05 s.
    for (int n = 0; n < 2; ++n)
        if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_11", p, 0.4, 1.2f * s, 0x64C85032u, 5))
            ring->time = -0.05 * n;
    SpawnExplosion285(p, 0.6f * s);
    new CExplode(0.8f * s, 0.3f * s, p, 0.3f * s, 1, 0x00C85032u, -1, 1, 0.4);
    parts::Cues({u"sb002", u"sb005", u"ef061"});
    if (slashes) parts::Cue(u"ef060");
}

}  // namespace explosion_detail

// Each row lists w, x, y, z3 and z6 by position, with the alpha in the top byte. The alpha of y is
// not used as it stands: the flame bands put 0x78 in its place and the wind rings 0x64.
explosion_scheme_t ExplosionScheme(std::int32_t scheme) {
    switch (scheme) {
    case 1: return {0x64C89664u, 0xC8C86432u, 0xFAC85032u, 0x64643296u, 0x7DC83232u};
    case 4: return {0x64502814u, 0xC8FFD700u, 0xFAC86432u, 0x64969632u, 0x7D3C3C14u};
    case 5: return {0x64502814u, 0xC8C86496u, 0xFAFFE6B4u, 0x64643296u, 0x7D28143Cu};
    case 7: return {0x6428143Cu, 0xC887CDEBu, 0xFA5FBEFFu, 0x646464C8u, 0x7D3232C8u};
    default: return {0x64145014u, 0xC864FA14u, 0xFA32C832u, 0x6464F064u, 0x7D3C3C14u};
    }
}

// --------------------------------------------------------------- explosion

CExplosion::CExplosion(const float* c, float s, std::uint8_t cue_, float glow_, std::int32_t scheme_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{c[0], c[1], c[2]},
      size(s),
      cue(cue_),
      glow(glow_),
      scheme(scheme_) {}

bool CExplosion::Update(double dt) {
    using namespace parts;
    using namespace explosion_detail;
    // The colours are looked up on each update because the wind rings need them after the first
    // one too.
    const explosion_scheme_t colours = ExplosionScheme(scheme);
    if (!started) {
        started = 1;
        // The first two layers are pure black with different alphas, and the order must match the
        // kind and rate tables.
        const std::uint32_t dome[6] = {0x7D000000u, 0x64000000u, colours.z3, colours.x, colours.y, colours.z6};
        for (int n = 0; n < 6; ++n) DomeLayer(centre, size, dome_kinds[n], dome[n], dome_rates[n]);
        if (auto* glow_quad = CVertexMgr::AdoptWithTexture(
                u"circle_18", new CPrimitive(Init(centre, 0, 0, colours.x), sprite_kind, 0, up_axis, piece_life))) {
            const float grown[2] = {1.6f * size, 1.6f * size};
            Toward(glow_quad->size_track, TrackLerp2, EaseSqrt, grown);
            Fade(*glow_quad, 0, 0.7f);
        }
        for (int j = 0; j < 3; ++j) FlameBand(centre, size, colours.y, j);
        // Zero or negative glow leaves out both the flash and the shock ring. Glow 0.5 gives alpha
        // 127 for the flash and 30 for the ring's second colour; values up to 1 keep both within a
        // byte.
        if (glow > 0) {
            const std::uint32_t a = std::uint32_t(255 * glow);
            (void)SpawnSpreadSpriteSqrt(u"circle_11", centre, 1.05, 1.65f * size, WithAlpha(colours.x, a), 5);
            (void)SpawnShockRing(centre, WithAlpha(colours.x, a), 3.3f * size,
                                 std::uint32_t(60 * glow) << 24 | 0x6464C8u, 1.0f, 0.9);
        }
        if (cue) Cues({u"ef929b", u"ef078b", u"ef079"});
    }
    // A long step that passes several multiples of 0.1 s makes that many pairs at once, so the
    // number of rings does not depend on the frame rate.
    const std::int32_t pairs = IntervalCrossings(time, dt, wind_period);
    for (std::int32_t p = 0; p < pairs; ++p) {
        const double life = 1.4 + 0.4 * RandomUnit();
        // Both rings of a pair share the duration and m, which lies between 1.35 and 1.8 sizes.
        // For size 10 and a draw of 0.5, m is 15.75 and the second ring gets 18.9 where the first
        // gets m.
        const float m = (0.9f + 0.3f * Unit()) * 1.5f * size;
        (void)SpawnWind464(centre, WithAlpha(colours.y, 0x64), life, 0.2f * m, m, 5);
        (void)SpawnWind464(centre, colours.w, life, 0.2f * m, 1.2f * m, 2);
    }
    // The test comes after the loop, so the last update still makes the pairs its step has passed.
    return time < run_time;
}

void MakeExplosion(const float* point, float size, bool flag, float glow, float scheme, double delay) {
    auto* explosion = new CExplosion(point, size, flag ? 1 : 0, glow, WholeOf(scheme));
    explosion->time = -delay;
}

// ------------------------------------------------------------ great crush

void SpawnCrush88(const float* p) {
    using namespace parts;
    new CFireStorm(p, false, 2.0f);
    new CGlaciation(1.0f, p, 0, 0.6, 0);
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j) {
            // k counts grid steps from the centre. Pillars stand at k = 0 and on the 12 cells of k
            // = 3, lightning strikes the 8 cells of k = 2, and the cells of k = 1 and beyond 3
            // stay empty.
            const int k = std::abs(i) + std::abs(j);
            const float q[3] = {p[0] + 5.0f * j, p[1], p[2] + 5.0f * i};
            if (k == 0 || k == 3) {
                // The centre pillar is 2.4 wide and 4.8 high, set 1.2 below the ground point; the
                // outer ones are 1.6 by 3.2, set 0.8 below.
                const float c = k == 0 ? 1.2f : 0.8f;
                const float foot[3] = {q[0], q[1] - c, q[2]};
                const float extent[3] = {2 * c, 4 * c, 2 * c};
                auto* pillar = new CCrush(foot, extent);
                (void)LoadCrushMesh(*pillar);
                pillar->time = -0.3;
            } else if (k == 2) {
                explosion_detail::LightningCell(q);
            }
        }
    // The eight rings start 0.2 s apart, the last at 1.4 s. The duration is an argument of the
    // call, so it is drawn even if no ring comes back.
    for (int n = 0; n < 8; ++n)
        if (CBillboard* ring = MakeWind2(0x64FFFFFFu, 2, 1.6 + 0.4 * Unit(), p, 30, 0)) ring->time = -0.2 * n;
    // These cues wait for the delayed pillars and lightning, while the two below start at once
    // with the fire and ice.
    Cues({u"ef153", u"ef931", u"ef930", u"ef803", u"ef073", u"ef810", u"ef806"}, 0.3);
    Cues({u"ef077", u"ef121"});
}

// ---------------------------------------------------------------- recipes

void SpawnCircle264(const float* p, float s) {
    using namespace parts;
    (void)SpawnSpreadPlane(u"circle_11", p, 0.7, 2 * s, 0xC8C85032u, 5);
    for (int i = 0; i < 2; ++i) (void)GroundQuad(u"ball_03", p, 0.28f * s, 0xFFC86432u, 0.66, 0.1f, 0.8f);
    new CExplosion(p, s, 1, 1.0f, 1);
}

void SpawnExplosion285(const float* p, float radius) {
    using namespace parts;
    const float reach = 1.4f * radius;
    for (int n = 0; n < 20; ++n) {
        // The second ten sparks are half as large but fly just as far; no spark's size depends on
        // the radius.
        const float f = n < 10 ? 1.0f : 0.5f;
        const float w = (1.4f + 0.7f * Unit()) * 0.2f * f;
        auto* spark =
            CVertexMgr::AdoptWithTexture(u"ball_02", new CBillboard(Init(p, w, w, 0xA0C85032u), 0.49, sprite_kind));
        // A failed spark skips its remaining draws, so the sparks after it get other values.
        if (!spark) continue;
        // For a radius of 10 the reach is 14 and the sparks end 16.8 to 25.2 away.
        const float e = (1.2f + 0.6f * Unit()) * reach;
        float u[3];
        Direction(u);
        const float to[3] = {p[0] - e * u[0], p[1] - e * u[1], p[2] - e * u[2]};
        Toward(spark->position_track, TrackLerp3, EaseSqrt, to);
        Fade(*spark, 0, 0.9f);
        spark->depth_test = 0;
        spark->time = -RandomUnit() * 0.07;
    }
}

void SpawnRecipe285(const float* q, float size, double duration, double start) {
    // A start of 0.3, as SpawnBurst285 passes, becomes a clock of -0.1, which holds the puffs back
    // 0.1 s.
    for (int n = 0; n < 20; ++n)
        (void)skills::MakeSmoke2(q, 0xA0C85032u, parts::Uniform(0.8f, 1.2f) * size, duration, 0, start - 0.4, 5, 5);
}

void SpawnExplode288(const float* p, float s) { explosion_detail::Explode288(p, s, false); }
void SpawnExplode289(const float* p, float s) { explosion_detail::Explode288(p, s, true); }

void SpawnBurst285(const EffectRequest& r) {
    const float s = ScaleOf(r);
    // Any id other than 286 gets the plain form without slash sparks.
    const bool slashes = r.id == 286;
    explosion_detail::HitStart(r.position, s, slashes);
    SpawnCircleRingPair(r.position, 0xC8C85032u, 0.8f * s, 0);
    // The smoke starts a little below the struck point, by 0.15 of the scale.
    const float low[3] = {r.position[0], r.position[1] - 0.15f * s, r.position[2]};
    SpawnRecipe285(low, 0.3f * s, 0.5, 0.3);
    SpawnExplosion285(r.position, 0.6f * s);
    parts::Cues({u"sb002", u"sb005", u"ef064"});
    if (slashes) parts::Cue(u"ef060");
}

}  // namespace efEffect
