/*
 * Builds ground marks, flashes, droplets, smoke puffs and bubbles out of sprites, and times them
 * by setting each sprite's clock. Most sprites go to a vertex manager through an adopt call, which
 * may refuse them, so results are tested before tracks or delays are set. CSetTrap is the
 * exception: it keeps its marks in a vector and must advance, fade, draw and delete them itself.
 * CGroundFire holds no sprites; it counts period crossings in each update and emits puffs that
 * outlive it. Random draws come before the null tests in the spawn functions, so a refused sprite
 * does not shift the random values of the ones after it.
 */
#include "effects/status/set_trap.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/spells/wind.h"
#include "olib/graphics_services.h"
#include "platform/gpu.h"

namespace efEffect {

namespace set_trap {

// This kind doubles as the tag that tells the shadow from the other marks: Update picks the base
// colour by it and Draw picks the blend by it. Another mark given this kind would get both
// treatments.
constexpr std::int32_t shadow_kind = 6;

// A quad lying flat on the ground at P.
CPrimitive* FlatQuad(const float* p, float size, std::uint32_t colour, double duration, float rotation = 0) {
    return new CPrimitive(parts::Init(p, size, size, colour, rotation), parts::sprite_kind, 0, parts::up_axis,
                          duration);
}

// A quad given to its manager with the picture, the depth test left on and
// its clock at -delay; null when refused.
template <class sprite_t>
sprite_t* Hand(const char16_t* picture, sprite_t* sprite, double delay = 0) {
    if (!CVertexMgr::AdoptWithTexture(picture, sprite)) return nullptr;
    sprite->time = -delay;
    return sprite;
}

// The flash of a web or ring: full size, faded 0.4/0.6.
void Flash(const char16_t* picture, const float* p, float size, double duration, double delay) {
    if (CPrimitive* flash = Hand(picture, FlatQuad(p, size, 0xC86464C8u, duration), delay))
        parts::Fade(*flash, 0.4f, 0.6f);
}

// d = (cos b cos a, sin b, cos b sin a), the elevation b drawn first.
void Heading(float* d) { parts::Direction(d); }

}  // namespace set_trap

// The curve runs over the fraction of the sprite's life, so on the 2 s marks the value 0.15 is
// reached after 0.3 s. At t = 0.0375, which is 0.075 s in, it gives sqrt(0.25) = 0.5, half the
// final size. A negative t would make the square root NaN.
float EaseSetTrap(double t) { return t < 0.15 ? float(std::sqrt(t / 0.15)) : 1.0f; }

// --- CSetTrap ---

CSetTrap::CSetTrap(const float* p, float s)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot) {
    struct mark_t {
        const char16_t* picture;
        std::int32_t kind;
        float size;
        std::uint32_t colour;
    };
    // The order here is the drawing order, because Draw walks the vector from the front: the
    // shadow goes down first, then the web and the ring over it.
    const mark_t marks[] = {{u"circle_02", set_trap::shadow_kind, s, shadow_colour},
                            {u"s_spiderweb", parts::sprite_kind, 0.8f * s, mark_colour},
                            {u"circle_17", parts::sprite_kind, 1.2f * s, mark_colour}};
    for (const mark_t& m : marks) {
        // The marks start at size 0 and load their texture directly instead of going through a
        // manager. Nothing else runs or frees them, so each must end up in the owned vector.
        auto* mark = new CPrimitive(parts::Init(p, 0, 0, m.colour), m.kind, 0, parts::up_axis, 2.0);
        (void)LoadEffectTexture(mark->texture, m.picture);
        const float grown[2] = {m.size, m.size};
        parts::Toward(mark->size_track, TrackLerp2, EaseSetTrap, grown);
        owned.push_back(mark);
    }
    // These two flashes belong to the managers, unlike the marks of the same pictures and sizes
    // under them. They wait 1 s, when the marks have long reached full size, and last 1 s.
    set_trap::Flash(u"s_spiderweb", p, 0.8f * s, 1.0, 1.0);
    set_trap::Flash(u"circle_17", p, 1.2f * s, 1.0, 1.0);
    parts::Cue(u"ef109b");
    parts::Cue(u"ef075");
    parts::Cue(u"ef107", 1.0);
}

CSetTrap::~CSetTrap() {
    for (CPrimitive* mark : owned) delete mark;
}

// A fade_duration above 0 is the sign that the trap is hidden. A second call with 0 sets the same
// length and leaves fade_clock alone, so the fade does not start over, and a later call with 1
// does not cancel it.
void CSetTrap::SetVisible(std::int32_t shown) {
    if (shown == 0) fade_duration = fade_time;
}

bool CSetTrap::Update(double dt) {
    // With the update mask closed the step is 0, which freezes the marks and the fade together
    // while Update still runs.
    const double step = (update_mask & EffectUpdateMask) ? dt : 0;
    // Clamping the clock to the fade length keeps the factor below from going negative, and lets
    // the final test succeed exactly when the alpha has reached 0.
    if (fade_duration > 0) fade_clock = std::min(fade_duration, fade_clock + step);
    for (CPrimitive* mark : owned) {
        if (fade_duration > 0) {
            const std::uint32_t colour = mark->kind == set_trap::shadow_kind ? shadow_colour : mark_colour;
            // The alpha is worked out from the full colour each time, not from the last faded one,
            // so rounding does not add up. Halfway, at 0.25 s of 0.5 s, the web's 0xC8 (200)
            // becomes 100 and the shadow's 0x64 (100) becomes 50.
            const auto alpha = std::uint32_t(std::floor(double(colour >> 24) * (1 - fade_clock / fade_duration)));
            const std::uint32_t faded = parts::WithAlpha(colour, alpha);
            mark->base.color = mark->color = faded;
            mark->base_alpha = float(alpha) / 255.0f;
        }
        // No manager advances these clocks, so it is done here before the sprite's own update. The
        // result of that update is dropped: a mark stays in the vector past its 2 s duration,
        // until the trap is deleted.
        mark->time += step;
        (void)mark->Update(step);
    }
    return !(fade_duration > 0 && fade_clock >= fade_duration);
}

bool CSetTrap::Draw() {
    namespace gpu = platform::gpu;
    gpu::device_t* device = orvik::graphic::Device();
    if (device) (void)device->set_transform(gpu::ts::world, platform::math::matrix_t::identity());
    for (CPrimitive* mark : owned) {
        // Without a device the shadow is drawn like the other marks, as there are no blend states
        // to read.
        if (mark->kind != set_trap::shadow_kind || !device) {
            (void)mark->Draw();
            continue;
        }
        std::uint32_t source = 0, destination = 0;
        const bool read = !gpu::failed(device->get_render_state(gpu::rs::srcblend, source)) &&
                          !gpu::failed(device->get_render_state(gpu::rs::destblend, destination));
        // This blend leaves destination * (1 - source), so the picture darkens the ground: a
        // source value of 0.4 keeps 60 % of what was there. Putting the states back inside the
        // loop limits the change to this one mark.
        if (read) {
            (void)device->set_render_state(gpu::rs::srcblend, gpu::blend::zero);
            (void)device->set_render_state(gpu::rs::destblend, gpu::blend::invsrccolor);
        }
        (void)mark->Draw();
        if (read) {
            (void)device->set_render_state(gpu::rs::srcblend, source);
            (void)device->set_render_state(gpu::rs::destblend, destination);
        }
    }
    return true;
}

// --- id 279 ---

void SpawnTrapWeb279(const float* p, float s) {
    set_trap::Flash(u"s_spiderweb", p, 0.8f * s, 1.2, 0);
    set_trap::Flash(u"circle_17", p, 1.2f * s, 1.2, 0);
    // The webs start at 0, 0.1, up to 0.5 s and live 0.6 s each, so the last ends at 1.1 s, just
    // before the 1.2 s flashes do. Each grows from nothing to 1.5 times the scale at its own
    // random turn.
    for (int i = 0; i < 6; ++i) {
        const float r = float(parts::two_pi_f) * parts::Unit();
        CPrimitive* web = set_trap::Hand(u"s_spiderweb", set_trap::FlatQuad(p, 0, 0x646464C8u, 0.6, r), 0.1 * i);
        if (!web) continue;
        const float grown[2] = {1.5f * s, 1.5f * s};
        parts::Toward(web->size_track, TrackLerp2, EaseSqrt, grown);
        parts::Fade(*web, 0, 0.6f);
    }
    for (const char16_t* name : {u"ef107", u"ef075b", u"ef098", u"ef103"}) parts::Cue(name);
}

// --- id 280 ---

void SpawnBall280(const float* p, float s, std::int32_t rings) {
    for (std::int32_t i = 0; i < rings; ++i)
        if (CPrimitive* ring = SpawnWind464(p, 0xA06464C8u, 0.8, 0.1f * s, 1.2f * s, 5)) ring->time = -0.1 * i;
    for (int i = 0; i < 20; ++i) {
        const float w = 0.1f + 0.4f * parts::Unit();
        // The remainder is 0 to 114, so the alpha runs from 140 to 254 and always fits its byte.
        const std::uint32_t alpha = 140 + xorshift128_next() % 115;
        const double duration = 0.6 + 0.3 * RandomUnit();
        auto* drop = CVertexMgr::AdoptWithTexture(
            u"ball_03", new CBillboard(parts::Init(p, w, w, parts::WithAlpha(0x6464C8u, alpha)), duration, 5));
        float d[3];
        set_trap::Heading(d);
        const float k1 = 5 - 4 * parts::Unit();
        // The sideways speed is scaled by both k1 and m, while the upward one takes k1 unscaled on
        // top of the rise. With draws of 0.5 and s = 8, m is 1.5 and the rise 22.5, against the
        // constant pull of -30.
        const float m = (1 + parts::Unit()) * s / 8;
        const float rise = (15 + 15 * parts::Unit()) * s / 8;
        if (!drop) continue;
        drop->position_track.interpolator = TrackAccel3;
        drop->position_track.curve = EaseLinear;
        const float velocity[3] = {k1 * d[0] * m, rise + k1 * d[1], k1 * d[2] * m};
        const float fall[3] = {0, -30, 0};
        for (int j = 0; j < 3; ++j) {
            drop->position_track.first[j] = velocity[j];
            drop->position_track.second[j] = fall[j];
        }
        parts::Fade(*drop, 0, 0.7f);
    }
    parts::Cue(u"ef600");
}

// --- CGroundFire ---

CGroundFire::CGroundFire(const float* c, float s, float h, std::uint32_t colour_, std::uint8_t variant_)
    : CEffect(parts::sprite_kind, effect_group_ordinary, effect_group_ordinary, 0, 0),
      scale(s),
      height(h),
      colour(colour_),
      variant(variant_) {
    for (int i = 0; i < 3; ++i) centre[i] = c[i];
}

void CGroundFire::SetColor(std::uint32_t argb) {
    // Only the top byte counts: 0x00FFFFFF stops the fire and 0x01000000 does not. The colour
    // passed in is never taken over.
    if (argb < 0x1000000u) stopped = 1;
}

void CGroundFire::SetVisible(std::int32_t shown) {
    if (shown == 0) stopped = 1;
}

// Time is read here but not advanced, so whoever drives an unregistered fire must move its clock.
// A step spanning several periods makes several puffs at once. Stopping ends the supply only;
// puffs already adopted live out their time.
bool CGroundFire::Update(double dt) {
    if (stopped) return false;
    // The slot holds the bits of a float, not a number to convert, hence the bit cast.
    const double age = double(std::bit_cast<float>(user[1]));
    const bool bright = variant == 1;
    for (std::int32_t n = IntervalCrossings(time, dt, puff_period); n > 0; --n)
        (void)SpawnGroundFirePuff(centre, colour, scale, height, bright ? 0.6 : 3.0, age, bright ? 5 : 2);
    return true;
}

CBillboard* SpawnGroundFirePuff(const float* c, std::uint32_t colour, float s, float h, double duration,
                                double age, std::int32_t kind) {
    const float z = (0.6f + 0.3f * parts::Unit()) * s;
    const float r = float(parts::two_pi_f) * parts::Unit();
    const float q = float(parts::two_pi_f) * parts::Unit();
    const float e = parts::Unit() * s;
    const float at[3] = {c[0] + e * std::cos(q), c[1], c[2] + e * std::sin(q)};
    auto* puff = CVertexMgr::AdoptWithTexture(u"smoke_00", new CBillboard(parts::Init(at, z, z, colour, r), duration,
                                                                            kind));
    // Dividing by the squared duration gives long-lived puffs a gentler pull: with a draw of 0.5,
    // h = 9 and a duration of 3 the lift is 1 * 9 / 9 = 1.
    const float lift = (0.75f + 0.5f * parts::Unit()) * h / float(duration * duration);
    if (!puff) return nullptr;
    puff->position_track.interpolator = TrackAccel3;
    puff->position_track.curve = EaseLinear;
    const float velocity[3] = {0, float(s / duration), 0}, accel[3] = {0, lift, 0};
    for (int i = 0; i < 3; ++i) {
        puff->position_track.first[i] = velocity[i];
        puff->position_track.second[i] = accel[i];
    }
    const float grown[2] = {2.4f * z, 2.4f * z};
    parts::Toward(puff->size_track, TrackLerp2, EaseLinear, grown);
    parts::Fade(*puff, 0.2f, 0.6f);
    // A positive age starts the puff part way through its rise, growth and fade.
    puff->time = age;
    return puff;
}

// --- bubbles ---

bool TrackWobble3(float* out, const float* start, double t, double duration, track_curve_t curve,
                  const float* first, const float* second) {
    const double u = duration > 0 ? t / duration : 1;
    const double k = curve.ease ? curve.ease(u) : u;
    // The sine makes three half swings and is zero at both ends, so the path still begins at the
    // start and finishes at the target. The widening factor gives about +0.33 at u = 1/6, -0.6 at
    // 1/2 and +0.87 at 5/6.
    const double sway = (0.2 + 0.8 * u) * std::sin(3 * parts::pi_f * u);
    for (int i = 0; i < 3; ++i) out[i] = float(start[i] + (first[i] - start[i]) * k + second[i] * sway);
    return true;
}

CBBSprite* SpawnBubble(const float* p, float s) {
    const float b = (0.4f + 0.2f * parts::Unit()) * s;
    auto* bubble = new CBBSprite(parts::Init(p, 0.2f * b, 0.2f * b, 0xC8C86496u), 1.8, 5);
    bubble->anim.mode = 2;
    bubble->anim.period = 1.8;
    // Four cells of half the sheet's width and height, in two columns, cover the whole sheet, and
    // the period equals the 1.8 s life.
    bubble->anim.cell_width = bubble->anim.cell_height = 0.5f;
    bubble->anim.columns = 2;
    bubble->anim.count = 4;
    bubble->anim.first = 0;
    bubble->anim.curve = EaseCube;
    bubble = CVertexMgr::AdoptWithTexture(u"bubble_00", bubble);
    const float side = (RandomIntRange() % 2 == 0) ? -s : s;
    const float sway = (0.6f + 0.4f * parts::Unit()) * side;
    if (!bubble) return nullptr;
    const float top[3] = {p[0], p[1] + 4 * s, p[2]};
    const float along[3] = {sway, 0, 0};
    bubble->position_track.interpolator = TrackWobble3;
    bubble->position_track.curve = EaseLinear;
    for (int i = 0; i < 3; ++i) {
        bubble->position_track.first[i] = top[i];
        bubble->position_track.second[i] = along[i];
    }
    const float grown[2] = {b, b};
    parts::Toward(bubble->size_track, TrackLerp2, EaseLinear, grown);
    return bubble;
}

void SpawnBubbleBurst287(const EffectRequest& request) {
    const float* p = request.position;
    const float s = request.scale[0];
    struct flash_t {
        const char16_t* picture;
        float size;
    };
    for (const flash_t& f : {flash_t{u"ball_02", 0.4f * s}, flash_t{u"ball_02", 0.9f * s}, flash_t{u"hit1", 1.2f * s}})
        if (auto* flash = parts::Adopt(f.picture, new CBillboard(parts::Init(p, 0, 0, 0xDC3232C8u), 0.2, 5), 0)) {
            parts::Fade(*flash, 0, 0.7f);
            const float grown[2] = {f.size, f.size};
            parts::Toward(flash->size_track, TrackLerp2, EaseSqrt, grown);
        }
    for (int i = 0; i < 8; ++i) {
        const float w = (1.4f + 0.7f * parts::Unit()) * 0.075f;
        const float l = (0.4f + 0.2f * parts::Unit()) * 1.1f * s * 1.7f;
        auto* spark = parts::Adopt(
            u"ball_03", new CPrimitive(parts::Init(p, w, 0, 0x8C6464C8u), 5, 1, parts::up_axis, 0.21), 0);
        // The negative distance sends the spark against d, while its axis is set to d; both lie on
        // one line, so the streak stays aligned with its flight. Draws of 0.5 give 1.65 s of
        // travel, where s is the scale.
        const float r = -(1.2f + 0.6f * parts::Unit()) * 1.1f * s;
        float d[3];
        set_trap::Heading(d);
        const double delay = 0.03 * RandomUnit();
        if (!spark) continue;
        const float grown[2] = {0.5f * w, l};
        parts::Toward(spark->size_track, TrackLerp2, EaseLinear, grown);
        const float to[3] = {p[0] + r * d[0], p[1] + r * d[1], p[2] + r * d[2]};
        parts::Toward(spark->position_track, TrackLerp3, EaseLinear, to);
        for (int j = 0; j < 3; ++j) spark->axis[j] = d[j];
        spark->face_camera = 1;
        parts::Fade(*spark, 0, 0.8f);
        spark->time = -delay;
    }
    for (int i = 0; i < 2; ++i)
        if (CBillboard* ring = SpawnSpreadSpriteSqrt(u"circle_11", p, 0.4, 1.5f * s, 0x646464C8u, 5))
            ring->time = -0.05 * i;
    for (int i = 0; i < 20; ++i) {
        const float f = i < 10 ? 1.0f : 0.5f;
        // The first ten bubbles are full size and the rest half: 0.35 and 0.175 for a draw of 0.5,
        // whatever the scale. The draw thrown away next still advances the engine, so removing it
        // would change the random values that follow.
        const float z = (1.4f + 0.7f * parts::Unit()) * 0.2f * f;
        (void)parts::Unit();
        auto* bubble =
            parts::Adopt(u"Bubble_add", new CBillboard(parts::Init(p, z, z, 0xA0FFFFFFu), 0.49, 5), 0);
        const float r = -(1.2f + 0.6f * parts::Unit()) * 1.4f * s;
        float d[3];
        set_trap::Heading(d);
        const double delay = 0.07 * RandomUnit();
        if (!bubble) continue;
        const float to[3] = {p[0] + r * d[0], p[1] + r * d[1], p[2] + r * d[2]};
        parts::Toward(bubble->position_track, TrackLerp3, EaseSqrt, to);
        parts::Fade(*bubble, 0, 0.9f);
        bubble->time = -delay;
    }
    parts::Cue(u"sb002");
    parts::Cue(u"sb005");
}

}  // namespace efEffect
