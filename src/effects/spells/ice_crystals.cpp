/*
 * Grows ice crystals and breaks them. MakeIceCrystal gives a model the tracks that shoot it up and
 * stores IceCrystalShatter with a shard factor as its end hook, so a burst comes from the
 * crystal's own expiry and not from the spell. CGlaciation uses its clock to start wind pairs and
 * 25 crystals along a shared table of directions, giving each crystal the time that remains, so
 * that they burst together at the spell's duration. It then lingers for 1.9 s. The companion
 * makers take a delay, which holds their pieces back without a timer in the caller.
 */
#include "effects/spells/ice_crystals.h"

#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/ice_shards.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/catalogue/request_values.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/skills/heal_cross.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/spell_parts.h"
#include "effects/spells/wind.h"

namespace efEffect {

namespace ice_crystals {

using namespace parts;

constexpr std::uint32_t crystal_color = 0x006464C8u;

glaciation_directions_t directions{};
bool directions_filled = false;

void FillDirections() {
    // p is the elevation and q the heading round the y axis, so each direction has length 1 and
    // its y is sin p.
    const auto set = [](std::size_t i, double p, double q) {
        directions[i] = {float(std::cos(p) * std::cos(q)), float(std::sin(p)), float(std::cos(p) * std::sin(q))};
    };
    constexpr double degree = 3.14159265358979 / 180;
    directions[0] = {0, 1, 0};
    // The rings run from steep to flat: 3 at 67.5 degrees, 6 at 45, 9 at 22.5 and 6 level, which
    // with the upright one fill the 25 slots. The glaciation walks the table by index, so this is
    // also the order of sprouting.
    for (int i = 0; i < 3; ++i) set(1 + i, 1.1781, i * 120 * degree);
    for (int i = 0; i < 6; ++i) set(4 + i, 0.785398, (60 + i * 60) * degree);
    for (int i = 0; i < 9; ++i) set(10 + i, 0.392699, (30 + i * 40) * degree);
    for (int i = 0; i < 6; ++i) set(19 + i, 0, (20 + i * 60) * degree);
    directions_filled = true;
}

// A kind-5 "ball_02" sprite without the depth test, fading in over 10 % and
// out from 90 %, starting `delay` later.
void IceBall(const float* at, float size, std::uint32_t color, double duration, double delay) {
    if (auto* ball = Adopt(u"ball_02", new CBillboard(Init(at, size, size, color), duration, sprite_kind), delay))
        Fade(*ball, 0.1f, 0.9f);
}

}  // namespace ice_crystals

// The root rises steeply at first: u = 0.0375 is a quarter of 0.15 and already gives 0.5.
float EaseSqrtTo015(double u) { return u < 0.15 ? float(std::sqrt(u / 0.15)) : 1.0f; }
float EaseSquareTo05(double u) { return u < 0.5 ? float(4 * u * u) : 1.0f; }

bool IceCrystalShatter(CEffectModel* crystal) {
    using namespace parts;
    // Both matrices are read from the crystal as it stands at its end, so the shards take over its
    // final tilt, size and texture offset.
    const platform::math::matrix_t texture = ShardTextureMatrix(crystal->rect);
    const platform::math::matrix_t world = crystal->GetWorldMatrix();
    (void)SpawnIceShards(&crystal->model, u"ice_00", 13.0f, crystal->kind, &world, &texture, 1.0);
    const std::int32_t n = std::int32_t(crystal->end_data);
    if (n == 0) return false;
    for (int i = 0; i < 2; ++i) {
        const double g = 0.7 + 0.4 * Unit();
        const float size = 0.6f + 0.6f * Unit();
        // The shard factor is also the glints' travel distance: 17 sends them between 11.9 and
        // 22.1 units away, in a random direction.
        const float m = (0.7f + 0.6f * Unit()) * float(n);
        const std::uint32_t alpha = xorshift128_next() % 100 + 80;
        float u[3];
        RandomUnitVector(u);
        const float to[3] = {crystal->position[0] + m * u[0], crystal->position[1] + m * u[1],
                             crystal->position[2] + m * u[2]};
        if (CBBAfter* glint = MakeCrossAfter(crystal->position, size, to, alpha << 24 | 0x6464C8u, g))
            glint->after_duration = g / 3;
    }
    return false;
}

CEffectModel* MakeIceCrystal(const ice_crystal_t& c) {
    using namespace parts;
    EffectModelInit init;
    for (int i = 0; i < 3; ++i) init.position[i] = c.position[i];
    // The width is full from the start and the height 0. The scale track ends at the same width,
    // so only the length grows.
    init.scale[0] = init.scale[2] = c.width;
    init.scale[1] = 0;
    init.top_color = init.bottom_color = ice_crystals::crystal_color;
    init.rect[2] = 2;
    init.rect[3] = 3;
    auto* crystal = new CEffectModel(init, c.duration, sprite_kind);
    if (!crystal->model.BuildBands(spell::RandomBit() ? 4 : 3, 2, 0, float(pi_f))) {
        delete crystal;
        return nullptr;
    }
    (void)LoadEffectTexture(crystal->texture, u"ice_00");
    (void)crystal->model.SetAlphaRamp(255, -240, EaseLinear);
    const float full = 1;
    Toward(crystal->alpha_track, TrackLerp1, EaseOne, &full);
    // The last two values repeat the starting 2 and 3, so the tiling stays fixed while the texture
    // offset slides over the crystal's life.
    const float moved[4] = {0.1f * Unit(), 0.1f + 0.2f * Unit(), 2, 3};
    Toward(crystal->rect_track, TrackColorLerp, EaseLinear, moved);
    if (c.axis) {
        for (int i = 0; i < 3; ++i) crystal->axis[i] = c.axis[i];
        crystal->tilt_to_axis = 1;
    }
    const float grown[3] = {c.width, c.length, c.width};
    Toward(crystal->scale_track, TrackLerp3, EaseSqrtTo015, grown);
    crystal->end_callback = IceCrystalShatter;
    // The factor travels to the hook as an unsigned word and is cast back to signed there.
    crystal->end_data = std::uint32_t(c.shards);
    return crystal;
}

void MakeIceWindPair(const float* at, double duration, float size, double delay) {
    // With size 10 one swirl grows from 4 to 10 and the other from 2 to 7. The exact float
    // comparison works because the loop variable holds the very same literal.
    for (float from : {0.4f, 0.2f}) {
        CPrimitive* swirl = SpawnWind464(at, 0xC8FFFFFFu, duration, from * size, from == 0.4f ? size : 0.7f * size, 2);
        // A negative clock keeps the swirl waiting until the delay has passed.
        if (swirl) swirl->time = -delay;
    }
}

void MakePillarCompanions(const float* base, float w, float length, double duration, float wind, float cross,
                          double delay) {
    using namespace parts;
    using ice_crystals::IceBall;
    for (int i = 0; i < 2 && wind > 0; ++i) {
        // The duration is drawn into a local first; C++ leaves the order of argument evaluation
        // open, so two draws inside one call could swap values.
        const double d = 0.7 + 0.2 * RandomUnit();
        MakeIceWindPair(base, d, wind * (0.8f + 0.4f * Unit()), delay);
    }
    IceBall(base, 1.2f * w, 0x406464C8u, duration, delay);
    for (std::uint32_t color : {0xA0643296u, 0xA03232C8u}) {
        const float at[3] = {base[0], base[1] + Unit() * length, base[2]};
        IceBall(at, 0.8f * w, color, duration, delay);
    }
    const float at[3] = {base[0], base[1] + Unit() * length, base[2]};
    const double d = 1.5 + 0.7 * RandomUnit();
    MakeHealCross(delay, at, 0xFF6464C8u, d, (4 + 4 * Unit()) * cross, float(pi_f / 4));
}

const glaciation_directions_t& GlaciationDirections() {
    // The fill takes no lock and relies on the main-thread rule. The constructor calls this too,
    // so the table is ready before the first crystal.
    if (!ice_crystals::directions_filled) ice_crystals::FillDirections();
    return ice_crystals::directions;
}

// ---------------------------------------------------------------- glaciation

CGlaciation::CGlaciation(float scale_, const float* at, std::uint32_t, double duration_, double delay)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, -delay, register_reuse_slot),
      duration(duration_),
      position{at[0], at[1], at[2]},
      scale(scale_) {
    if (scale >= 1.0f) {
        held = MakeHeldSprite(position, 100, 100, duration);
    } else {
        held = MakeHeldSprite(position, 0, 0, duration, 0, 1);
        // Scale 0.5 grows to a half size of 6, following the same curve as the crystals' length.
        const float grown[2] = {12 * scale, 12 * scale};
        parts::Toward(held->size_track, TrackLerp2, EaseSqrtTo015, grown);
    }
    (void)GlaciationDirections();
    for (const char16_t* name : {u"ice_00", u"cross_00", u"wind_00"}) spell::Hold(resources, name);
    // The cues wait for the same delay that the clock starts below zero, so sound and first
    // crystals stay together.
    parts::Cue(u"ef376", delay);
    parts::Cue(u"ef051", delay);
}

CGlaciation::~CGlaciation() {
    delete held;
    held = nullptr;
    resources.Destroy();
}

bool CGlaciation::Update(double dt) {
    using namespace parts;
    if (!held) return false;
    const double h = HeldSpriteStep(*this, dt);
    // The held sprite's answer is dropped on purpose: the effect has to outlive it by 1.9 s, so
    // its end cannot end the spell.
    held->time += h;
    (void)held->Update(h);
    const float s = scale;
    // The limit is tested against the clock before the step, so a step from 0.55 to 0.85 s still
    // makes the pairs for 0.6, 0.7 and 0.8.
    if (time - h < 0.6)
        for (std::int32_t n = IntervalCrossings(time, h, 0.1); n > 0; --n) {
            const double d = 0.7 + 0.2 * Unit();
            MakeIceWindPair(position, d, 23.8f * s * (0.8f + 0.4f * Unit()));
        }
    // The count is tested again inside the loop because one long step can cross more ticks than
    // there are directions left, and the index must stay below 25.
    if (crystal_count < 25)
        for (std::int32_t n = IntervalCrossings(time, h, 0.01); n > 0 && crystal_count < 25; --n) {
            const auto& axis = GlaciationDirections()[crystal_count];
            const float w = 3 * s * (0.8f + 0.4f * Unit());
            // The remaining time is the lifetime: with a duration of 1.3 s, a crystal started at
            // 0.1 s lives 1.2 s and one started at 0.2 s lives 1.1 s, so both shatter at 1.3 s.
            const double d = duration - time;
            // The arcsine turns y back into the elevation, so steeper crystals are longer: 24 s
            // upright, 18 s at 45 degrees and 12 s lying flat.
            const float length = float(12 * s * (1 + std::asin(double(axis[1])) / (pi_f / 2)));
            const std::int32_t shards = WholeOf(17 * s);
            if (MakeIceCrystal({position, w, axis.data(), d, length, shards})) {
                for (std::uint32_t color : {0xA0643296u, 0xA06464C8u}) {
                    // The square root pushes the balls toward the tip: a draw of 0.25 already
                    // lands halfway along.
                    const float along = std::sqrt(Unit()) * length;
                    const float at[3] = {position[0] + along * axis[0], position[1] + along * axis[1],
                                         position[2] + along * axis[2]};
                    ice_crystals::IceBall(at, 0.8f * w, color, d, 0);
                }
            }
            float u[3];
            RandomUnitVector(u);
            // The crosses fill a ball centred 8.5 s above the position, reaching at most 12.75 s
            // from that centre.
            const float reach = std::sqrt(Unit()) * 8.5f * s * (1 + 0.5f * Unit());
            const float at[3] = {position[0] + u[0] * reach, position[1] + 8.5f * s + u[1] * reach,
                                 position[2] + u[2] * reach};
            const double cross_duration = 1.5 + 0.7 * Unit();
            MakeHealCross(0, at, 0xFF6464C8u, cross_duration, (2 + 2 * Unit()) * s, float(pi_f / 4));
            // Counted even when the crystal could not be built, so a failed mesh leaves a gap in
            // the fan and does not hold up the rest or the end cues.
            ++crystal_count;
        }
    // The second clock test picks the one step that crosses the duration, so the cues sound once.
    // They also need all 25 directions used up by then.
    if (crystal_count == 25 && time >= duration && time - h < duration) {
        Cue(u"ef095");
        Cue(u"ef376");
        if (extra_cues) {
            Cue(u"ef806");
            Cue(u"ef803");
        }
    }
    // For a duration of 1.3 s the effect ends in the step that crosses 3.2 s.
    const double end = duration + 1.9;
    return !(time >= end && time - h < end);
}

void CGlaciation::CollectRects(std::vector<effect_rect_t>& rects) {
    // The area vanishes when the crystals burst, although the effect itself runs on.
    if (time < duration) CollectHeldSpriteRect(held, rects);
}

CGlaciation* SpawnGlaciation(const EffectRequest& r) {
    const float at[3] = {r.position[0], r.position[1], r.position[2] - 1};
    return new CGlaciation(ScaleOf(r), at, 0, 1.3, 0);
}

}  // namespace efEffect
