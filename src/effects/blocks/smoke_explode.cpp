/*
 * Turns clock time into sprites for smoke, light rays and fire. An emitter's Update asks
 * IntervalCrossings how many items the last step is due, draws their random values, builds a
 * billboard for each through add_billboard and loads its tracks; the emitter keeps no pointer to
 * it afterwards. The makers at the end either build sprites at once or start an emitter, and some
 * shift the `time` of what they made to skip or delay part of its run. All of them share the
 * effect random engine, so moving a draw changes every value drawn after it.
 */
#include "effects/blocks/smoke_explode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/effect_services.h"
#include "olib/random.h"

namespace efEffect {

namespace {

constexpr float smoke_explode_pi = 3.14159265f;
constexpr random_float_range_t smoke_explode_unit_range{0, 1};

float smoke_explode_u() { return random_float(smoke_explode_unit_range); }

void copy3(float* out, const float* in) { std::copy_n(in, 3, out); }

// The kind-16 logic effect every emitter is: group 1 (2 while
// EffectSpawnGroup2 is set), drawn in group 1, registered in a free slot.
constexpr std::int32_t emitter_kind = effect_kind_logic;

// A billboard handed to its manager with the named picture; null, the
// sprite deleted, when the manager refuses it.
CBillboard* add_billboard(const char16_t* picture, const SpriteInit& init, double duration, std::int32_t kind) {
    // The manager gets the new sprite straight away, so callers test the result for null before
    // they touch it and never delete it themselves.
    return CVertexMgr::AdoptWithTexture(picture, new CBillboard(init, duration, kind));
}

SpriteInit sprite_at(const float* position, float half_width, float half_height, float rotation,
                     std::uint32_t colour) {
    // The picture is used whole: the rectangle runs from 0, 0 to 1, 1. The size is given as half
    // extents, so a half width of 2 makes a sprite 4 wide.
    SpriteInit init;
    const float size[2] = {half_width, half_height};
    const float whole[4] = {0, 0, 1, 1};
    SpriteInit::Make(init, position, size, colour, whole, rotation);
    return init;
}

template <int width>
void set_track(parameter_track_t<width>& track, interpolator_t interpolator, ease_curve_t curve, const float* first,
               const float* second = nullptr) {
    // Without a `second` the track keeps the second value it already had, so pass one for
    // interpolators that read two, such as TrackAccel3 (velocity, then acceleration).
    track.interpolator = interpolator;
    track.curve = curve;
    std::copy_n(first, width, track.first);
    if (second) std::copy_n(second, width, track.second);
}

void fade_in_out(CBillboard& sprite, float attack, float release) {
    const float a[1] = {attack}, b[1] = {release};
    set_track(sprite.alpha_track, TrackFadeInOut, EaseLinear, a, b);
}

std::uint32_t smoke_explode_with_alpha(std::uint32_t colour, std::uint32_t alpha) {
    // Replaces the top byte and keeps the RGB: 0xF0F0F0 with alpha 70 gives 0x46F0F0F0. An alpha
    // above 255 would wrap (288 becomes 32), so callers keep it in range first.
    return (colour & 0x00FFFFFFu) | (alpha & 0xFFu) << 24;
}

// A direction from two angles a and b, each drawn as 2 pi u.
void random_direction(float* d) {
    const float a = 2 * smoke_explode_pi * smoke_explode_u();
    const float b = 2 * smoke_explode_pi * smoke_explode_u();
    // The squares of the three parts add up to 1, so callers can scale the result directly as a
    // distance. Because the angle a is drawn evenly, directions crowd toward straight up and
    // straight down.
    d[0] = std::cos(a) * std::cos(b);
    d[1] = std::sin(a);
    d[2] = std::cos(a) * std::sin(b);
}

}  // namespace

std::int32_t IntervalCrossings(double time, double dt, double interval) {
    if (interval == 0) return 0;
    // With time 0.05, dt 0.04 and interval 0.015 the quotients truncate to 3 and 0, so three items
    // are due. Truncation goes toward zero, so a clock passing from just below 0 to just above it
    // counts nothing at 0 itself.
    const double now = std::trunc(time / interval);
    const double before = std::trunc((time - dt) / interval);
    const double n = now - before;
    // A quotient that no whole number holds (an interval that is not a
    // number, a clock far past it) counts nothing rather than reaching an
    // undefined conversion.
    if (!std::isfinite(n) || std::abs(n) > double(std::numeric_limits<std::int32_t>::max())) return 0;
    // A negative dt can make this negative; the emitters' loops then simply run zero times.
    return static_cast<std::int32_t>(n);
}

// --- CSmoke ---

CSmoke::CSmoke(float size_factor_, float start_radius_, const float* position_, float radius_,
               std::uint32_t colour_, const float* velocity_, double interval_)
    : CEffect(emitter_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      size_factor(size_factor_),
      interval(interval_),
      start_radius(start_radius_),
      radius(radius_),
      colour(colour_),
      base_alpha(colour_ >> 24),
      has_velocity(velocity_ ? 1 : 0),
      velocity{0, 0, 0} {
    // The coordinates are copied because makers pass arrays that live only on their own stack,
    // such as `centre` in SpawnSmoke140.
    copy3(position, position_);
    // With no velocity the zeros from the initialiser stay, which lets Update add the velocity
    // without testing has_velocity.
    if (velocity_) copy3(velocity, velocity_);
    held.HoldTexture(u"smoke");
}

bool CSmoke::Update(double dt) {
    if (interval != 0) {
        const std::int32_t n = IntervalCrossings(time, dt, interval);
        const float a = start_radius, b = radius;
        // k runs from 0 to 1 over the emission time and is capped at 1, so a step that ends late
        // still puts its puffs on the final radius. It is worked out once per step: all puffs of a
        // long step share one ring.
        const float k = static_cast<float>(std::min(time, emit_seconds) / emit_seconds);
        const float r = a + (b - a) * k;
        // Early puffs leave fast and late ones slowly: the outward speed falls from b at k = 0 to
        // 0.3 b at k = 1. Halfway, at k = 0.5, it is still about 0.91 b. The max keeps rounding
        // from putting a negative number under the root.
        const float h = b * (0.3f + 0.7f * std::sqrt(std::max(0.0f, 1 - k * k)));
        // The pull back toward the centre (y) and the lift (g) both grow from 0 to a quarter of b,
        // the lift much later: at k = 0.5 they are about 0.088 b and 0.016 b.
        const float y = 0.25f * b * std::pow(k, 1.5f);
        const float g = 0.25f * b * std::pow(k, 4.0f);
        for (std::int32_t i = 0; i < n; ++i) {
            const float t = 2 * smoke_explode_pi * smoke_explode_u();
            const float s0 = (1.2f * b + r / 4) * (0.6f + 0.4f * smoke_explode_u()) * size_factor * (0.2f + 0.1f * smoke_explode_u());
            // Varies the alpha by 0.8 to 1.2: a base of 160 gives 128 to 192. The cap matters for
            // bright colours, where 240 could reach 288 and wrap to nearly transparent.
            const auto alpha = std::min<std::uint32_t>(255, static_cast<std::uint32_t>(float(base_alpha) * (0.8f + 0.4f * smoke_explode_u())));
            const double duration = 0.7 + 0.2 * double(smoke_explode_u());
            const float m = 0.5f + 0.3f * smoke_explode_u();

            const float at[3] = {position[0] + r * std::cos(t), position[1], position[2] + r * std::sin(t)};
            CBillboard* puff = add_billboard(u"smoke", sprite_at(at, s0, s0, 0, smoke_explode_with_alpha(colour, alpha)), duration, 2);
            // Every draw for this puff is already done, so a refused sprite does not shift the
            // random values of the next one.
            if (!puff) continue;
            puff->depth_test = 1;
            // The puff flies outward along its own ring angle with the emitter's velocity added;
            // the acceleration opposes only the outward part and lifts it.
            const float v[3] = {h * std::cos(t) + velocity[0], velocity[1], h * std::sin(t) + velocity[2]};
            const float accel[3] = {-y * std::cos(t), g, -y * std::sin(t)};
            set_track(puff->position_track, TrackAccel3, EaseLinear, v, accel);
            const float grown[2] = {2 * s0, 2 * s0};
            set_track(puff->size_track, TrackLerp2, EaseLinear, grown);
            fade_in_out(*puff, 0.15f, 0.7f);
            // The smoke darkens as it ages.
            const float dark[4] = {float((colour >> 16) & 0xFF) / 255 * m, float((colour >> 8) & 0xFF) / 255 * m,
                                   float(colour & 0xFF) / 255 * m, float(base_alpha) / 255};
            // Each channel heads for 0.5 to 0.8 of its value, so 0xF0 with m = 0.5 ends near 0.47.
            // The alpha target is the base alpha without the per-puff variation.
            set_track(puff->color_track, TrackLerp4, EaseSquare, dark);
        }
    }
    return time < emit_seconds;
}

// --- CSmokeBall ---

CSmokeBall::CSmokeBall(const float* position_, std::uint32_t colour_a_, std::uint32_t colour_b_, double speed_)
    : CEffect(emitter_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      colour_a(colour_a_),
      colour_b(colour_b_),
      speed(speed_) {
    copy3(position, position_);
    held.HoldTexture(u"smoke_00");
}

void CSmokeBall::EmitCluster() {
    float d[3];
    random_direction(d);
    // The cluster sits 1 to 4 units from the centre. The same vector v serves as the offset here
    // and, reversed and halved, as the sideways drift below, so clusters are drawn back in while
    // they rise.
    const float m = 4 - 3 * smoke_explode_u();
    const float v[3] = {m * d[0], m * d[1], m * d[2]};
    const float size = 1.5f + 1.5f * smoke_explode_u();
    // Gives 70 to 139. The colours carry no alpha of their own, so this is the cluster's whole
    // alpha.
    const std::uint32_t alpha = 70 + xorshift128_next() % 70;
    const std::uint32_t rgb = toggle == 1 ? colour_a : colour_b;
    const float at[3] = {position[0] + v[0], position[1] + v[1], position[2] + v[2]};
    const float drift[3] = {-v[0] / 2, 3 + 2 * smoke_explode_u(), -v[2] / 2};
    SpawnSmokeTrio(at, smoke_explode_with_alpha(rgb, alpha), size, drift, 0, speed);
    toggle ^= 1;
}

bool CSmokeBall::Update(double dt) {
    // Interval and lifetime both shrink with the speed, so a ball makes about 50 clusters of three
    // sprites at any speed: at speed 2, one every 0.01 s for 0.5 s. The speed must be above 0, as
    // both divide by it.
    const double interval = 0.02 / speed;
    if (interval != 0) {
        const std::int32_t n = IntervalCrossings(time, dt, interval);
        for (std::int32_t i = 0; i < n; ++i) EmitCluster();
    }
    return time < 1 / speed;
}

// --- CConcentrate ---

CConcentrate::CConcentrate(float length_, float width_, const float* position_, std::uint32_t colour_,
                           std::int32_t kind_, double duration_, double interval_)
    : CEffect(emitter_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      interval(interval_),
      length(length_),
      width(width_),
      colour(colour_),
      sprite_kind(kind_) {
    copy3(position, position_);
    held.HoldTexture(u"ball_03");
    held.HoldTexture(u"ball_05");
}

bool CConcentrate::Update(double dt) {
    if (interval != 0) {
        const std::int32_t n = IntervalCrossings(time, dt, interval);
        for (std::int32_t i = 0; i < n; ++i) {
            const double ray_duration = 0.5 + 0.4 * double(smoke_explode_u());
            const float g = 2 * smoke_explode_pi * smoke_explode_u();
            // Multiplying before dividing keeps the integer result from collapsing to 0. A colour
            // alpha of 255 gives 200 to 254, one of 128 gives 100 to 127.
            const std::uint32_t alpha = (colour >> 24) * (200 + xorshift128_next() % 55) / 255;
            const float s = 1.1f + 0.7f * smoke_explode_u();
            const float w = (0.5f + 0.5f * smoke_explode_u()) * width;
            // Drawn as a share of the final width w, so a ray can widen but never narrow.
            const float start_width = smoke_explode_u() * w;
            const char16_t* picture = (xorshift128_next() & 1) ? u"ball_05" : u"ball_03";
            const float reach = (0.5f + 0.5f * smoke_explode_u()) * length;

            // The ray starts with no height and the size track stretches it to `reach`, which is
            // what makes it shoot out. The rotation g gives each ray its own direction around the
            // point.
            SpriteInit init = sprite_at(position, start_width, 0, g, smoke_explode_with_alpha(colour, alpha));
            init.anchor[0] = 0;
            init.anchor[1] = s;
            CBillboard* ray = add_billboard(picture, init, ray_duration, sprite_kind);
            if (!ray) continue;
            ray->depth_test = 0;
            const float to[2] = {w, reach};
            set_track(ray->size_track, TrackLerp2, EaseSqrt, to);
            fade_in_out(*ray, 0.0f, 0.6f);
        }
    }
    return time < duration;
}

// --- CExplode ---

CExplode::CExplode(float puff_size_, float start_radius_, const float* position_, float end_radius_,
                   std::uint8_t spherical_, std::uint32_t colour_, std::int32_t group_mask_, std::uint8_t depth_test_,
                   double duration_)
    : CEffect(emitter_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      puff_size(puff_size_),
      start_radius(start_radius_),
      end_radius(end_radius_),
      spherical(spherical_),
      colour(colour_),
      group_mask(group_mask_),
      interval(spherical_ ? 0.05 : 0.1),
      depth_test(depth_test_) {
    copy3(position, position_);
    held.HoldTexture(u"explo_00");
}

void CExplode::SpawnPuff(const float* point) {
    const std::uint32_t alpha = (colour >> 24) * (100 + xorshift128_next() % 100) / 255;
    const float rotation = 2 * smoke_explode_pi * smoke_explode_u();
    const double puff_duration = 0.6 + 0.3 * double(smoke_explode_u());
    const float rise = 0.4f * puff_size * smoke_explode_u();
    const float grown = (0.7f + 0.7f * smoke_explode_u()) * puff_size;
    // Counted before the manager can refuse the sprite. Update stays true while the count is 0, so
    // counting only accepted puffs would keep an emitter alive for as long as its sprites were
    // refused.
    ++puff_count;

    CBillboard* puff = add_billboard(u"explo_00", sprite_at(point, 0, 0, rotation, smoke_explode_with_alpha(colour, alpha)),
                                     puff_duration, 5);
    if (!puff) return;
    const float up[3] = {0, rise, 0};
    set_track(puff->position_track, TrackVelocity3, EaseLinear, up);
    const float to[2] = {grown, grown};
    set_track(puff->size_track, TrackLerp2, EaseRoot4, to);
    fade_in_out(*puff, 0.0f, 0.6f);
    puff->color &= 0x00FFFFFFu;  // nothing shows before its first update
    // The flag is read when the puff is made, not when the emitter was built, so puffs of one
    // explosion can differ if it changes in between. The draw mask follows group_mask either way.
    puff->update_mask = EffectSpawnGroup2 ? effect_group_real_time : group_mask;
    puff->draw_mask = group_mask;
    puff->depth_test = depth_test;
}

bool CExplode::Update(double dt) {
    // Must come before the shell branch, which divides by the duration.
    if (duration == 0) return false;
    const std::int32_t n = IntervalCrossings(time, dt, interval);
    // A direction in 3D, or in the horizontal plane.
    const auto direction = [this](float* e) {
        if (spherical) {
            random_direction(e);
        } else {
            const float t = 2 * smoke_explode_pi * smoke_explode_u();
            e[0] = std::cos(t);
            e[1] = 0;
            e[2] = std::sin(t);
        }
    };
    float e[3];
    // An exact float comparison works here because `fill` is stored unchanged and never computed.
    // In this mode start_radius is the size of the whole area and the clock does not affect where
    // puffs land.
    if (end_radius == fill) {
        for (std::int32_t i = 0; i < 4 * n; ++i) {
            // The square root spreads the puffs evenly over the area.
            const float spread = std::sqrt(smoke_explode_u()) * start_radius;
            direction(e);
            const float at[3] = {position[0] + spread * e[0], position[1] + spread * e[1], position[2] + spread * e[2]};
            SpawnPuff(at);
        }
    } else {
        for (std::int32_t j = 0; j < n; ++j) {
            // Crossings are spaced from the start of the step, so a long step leaves several
            // shells instead of one. With time 0.35, dt 0.2, interval 0.1 and duration 0.5 there
            // are two, at k = 0.3 and 0.5; a radius going from 0 to 10 puts them at 3 and 5.
            const float k = static_cast<float>(((time - dt) + j * interval) / duration);
            const float rho = start_radius + (end_radius - start_radius) * k;
            for (int i = 0; i < 4; ++i) {
                direction(e);
                const float m = 1.2f - 0.4f * smoke_explode_u();
                const float at[3] = {position[0] + rho * m * e[0], position[1] + rho * m * e[1],
                                     position[2] + rho * m * e[2]};
                SpawnPuff(at);
            }
        }
    }
    // The count keeps very short explosions alive until they have shown something: with a duration
    // of 0.05 s and an interval of 0.1 s the clock passes the end before the first crossing, and
    // the emitter still waits for it.
    return puff_count == 0 || time < duration;
}

// --- makers ---

CBillboard* SpawnSmokeSprite(const float* position, std::uint32_t colour, float size, const float* velocity) {
    const float s = size * (0.4f + 0.2f * smoke_explode_u());
    const double duration = 0.7 + 0.2 * double(smoke_explode_u());
    CBillboard* puff = add_billboard(u"smoke", sprite_at(position, s, s, 0, colour), duration, 2);
    if (!puff) return nullptr;
    puff->depth_test = 1;
    // Without a velocity the position track is left as the sprite was built.
    if (velocity) set_track(puff->position_track, TrackVelocity3, EaseLinear, velocity);
    const float grown[2] = {2 * s, 2 * s};
    set_track(puff->size_track, TrackLerp2, EaseLinear, grown);
    fade_in_out(*puff, 0.15f, 0.7f);
    return puff;
}

bool SpawnSmokePuff(const float* position, std::uint32_t colour, float size, const float* velocity, double start) {
    const float above[3] = {position[0], position[1] + size / 4, position[2]};
    // The clock is set on the finished sprite, since the constructor takes no start time. The
    // first sprite's two draws come before the angle, distance and size of the second, even when
    // the first is refused.
    if (CBillboard* first = SpawnSmokeSprite(above, colour, size, velocity)) first->time = start;
    const float t = 2 * smoke_explode_pi * smoke_explode_u();
    const float r = 0.7f - 0.2f * smoke_explode_u();
    // The second puff has 0.5 to 0.7 of the first one's size and sits 0.5 to 0.7 of `size` to the
    // side, so the two overlap into one uneven cloud.
    const float m = 0.5f + 0.2f * smoke_explode_u();
    const float beside[3] = {position[0] + r * size * std::cos(t), position[1] + size / 4,
                             position[2] + r * size * std::sin(t)};
    if (CBillboard* second = SpawnSmokeSprite(beside, colour, m * size, velocity)) second->time = start;
    return true;
}

bool SpawnSmokeTrio(const float* position, std::uint32_t colour, float size, const float* velocity, double start,
                    double speed) {
    // One base angle for all three sprites; the loop adds 120 degrees per sprite, so the trio
    // always opens evenly whatever way it faces.
    const float p = 2 * smoke_explode_pi * smoke_explode_u();
    for (int i = 0; i < 3; ++i) {
        const float s = size * (0.4f + 0.2f * smoke_explode_u());
        const float q = 2 * smoke_explode_pi * smoke_explode_u();
        const double duration = (0.8 + 0.4 * double(smoke_explode_u())) / speed;
        const float out = (1.5f + smoke_explode_u()) * size;
        const float lift = 3 * smoke_explode_u() * size;
        // Turns each sprite by at most 45 degrees either way from its starting rotation q over its
        // life.
        const float turn = q + smoke_explode_pi / 2 * smoke_explode_u() - smoke_explode_pi / 4;

        CBillboard* puff = add_billboard(u"smoke_00", sprite_at(position, s, s, q, colour), duration, 2);
        if (!puff) continue;
        puff->depth_test = 0;
        puff->color &= 0x00FFFFFFu;  // nothing shows before its first update
        puff->time = start;
        const float f = p + float(i) * 2 * smoke_explode_pi / 3;
        // A null velocity counts as zero, so the trio then only flies apart and is lifted by the
        // acceleration.
        const float v[3] = {out * std::cos(f) + (velocity ? velocity[0] : 0), velocity ? velocity[1] : 0,
                            out * std::sin(f) + (velocity ? velocity[2] : 0)};
        const float accel[3] = {0, lift, 0};
        set_track(puff->position_track, TrackAccel3, EaseLinear, v, accel);
        const float grown[2] = {2.4f * s, 2.4f * s};
        set_track(puff->size_track, TrackLerp2, EaseLinear, grown);
        const float turned[1] = {turn};
        set_track(puff->rotation_track, TrackLerp1, EaseLinear, turned);
        fade_in_out(*puff, 0.2f, 0.7f);
    }
    return true;
}

bool SpawnSmoke140(const float* position, std::uint32_t colour, float radius, const float* velocity, double start) {
    const float centre[3] = {position[0], position[1] + radius / 4, position[2]};
    // The constructor registers the effect, so the pointer is not kept or deleted here. From a
    // start of 0 this makes about 40 puffs (0.6 / 0.015); a later start drops the earlier ones, as
    // crossings are counted only over the step's own dt.
    auto* smoke = new CSmoke(1.0f, 0.0f, centre, radius, colour, velocity, 0.015);
    smoke->time = start;
    return true;
}

bool SpawnSmoke578(const float* position, std::uint32_t colour, float radius) {
    auto* smoke = new CSmoke(1.0f, 0.0f, position, radius, colour, nullptr, 0.012);
    // About 33 puffs remain for the last 0.4 s; those of the skipped 0.2 s are not made up.
    smoke->time = 0.2;  // the ring starts at a third of its spread
    return true;
}

namespace {

CExplode* spawn_explode(const float* position, float radius, std::uint32_t colour) {
    (void)PlayEffectSound(u"ef060", 100, 0);
    (void)PlayEffectSound(u"ef061", 100, 0);
    // A radius of 5 gives puff size 3 and 0.5 s, so about 20 puffs; from a radius of 8 on the time
    // stays at 0.8 s and only the puffs and the spread grow. A radius of 0 gives a duration of 0,
    // so the sounds play but no puff appears.
    return new CExplode(std::max(3.0f, 0.5f * radius), 0, position, radius, 0, colour, -1, 0,
                        std::min(0.8, 0.1 * double(radius)));
}

}  // namespace

CExplode* SpawnExplode489(const float* position, float radius) { return spawn_explode(position, radius, 0xFF969632u); }
CExplode* SpawnExplode480(const float* position, float radius) { return spawn_explode(position, radius, 0xFFC85032u); }
CExplode* SpawnExplode483(const float* position, float radius) { return spawn_explode(position, radius, 0xFF643296u); }

CSmokeBall* SpawnSmokeBall(const float* position) {
    namespace math = platform::math;
    auto* ball = new CSmokeBall(position, 0xF0F0F0u, 0xB4B4B4u, 1.0);
    (void)PlayEffectSound(u"ef072", 100, 0);
    // The screen: a disc 10 units toward the camera that faces it, filling
    // out to 30 units over a second from 0.5 s on.
    const math::matrix_t screen = parts::TurnUpOntoView(-1);
    for (int i = 0; i < smoke_screen_steps; ++i) {
        // All 600 sprites are made in this one call and only their clocks stagger them. At i = 50,
        // f is 0.25: the disc reaches 15 units, puffs have a half width of 2.5 to 3.75 and start
        // after 0.75 s.
        const float f = float(i) / smoke_screen_steps;
        const float cloud = 30 * std::sqrt(f);
        const float growth = 1 + f;
        for (int puff_index = 0; puff_index < 3; ++puff_index) {
            const float q = 2 * smoke_explode_pi * smoke_explode_u();
            const float p = smoke_explode_u() * cloud;
            // Built flat, with y as the distance toward the camera, then turned onto the view.
            // transform_normal applies no translation, so the position is added afterwards.
            const math::vector3_t offset = math::transform_normal({p * std::cos(q), 10, p * std::sin(q)}, screen);
            const std::uint32_t alpha = 140 + xorshift128_next() % 60;
            const float w = (0.4f + 0.2f * smoke_explode_u()) * 5 * growth;
            const float v = 2 * smoke_explode_pi * smoke_explode_u();
            const double duration = (0.8 + 0.4 * RandomUnit()) / 0.7;
            const float at[3] = {position[0] + offset.x, position[1] + offset.y, position[2] + offset.z};
            const std::uint32_t colour = smoke_explode_with_alpha(i % 2 ? 0xF0F0F0u : 0xB4B4B4u, alpha);
            CBillboard* puff = add_billboard(u"smoke_00", sprite_at(at, w, w, v, colour), duration, 2);
            if (!puff) continue;
            const float u = 2 * smoke_explode_pi * smoke_explode_u();
            const float k = 0.75f + 0.5f * smoke_explode_u();
            const float velocity[3] = {5 * k * std::cos(u), 0, 5 * k * std::sin(u)};
            const float accel[3] = {0, 15 * smoke_explode_u(), 0};
            set_track(puff->position_track, TrackAccel3, EaseLinear, velocity, accel);
            const float grown[2] = {2.4f * w, 2.4f * w};
            set_track(puff->size_track, TrackLerp2, EaseLinear, grown);
            const float turned[1] = {v + (smoke_explode_u() - 0.5f) * smoke_explode_pi / 2};
            set_track(puff->rotation_track, TrackLerp1, EaseLinear, turned);
            fade_in_out(*puff, 0.2f, 0.7f);
            puff->color &= 0x00FFFFFFu;  // nothing shows before its first update
            puff->depth_test = 0;
            // A negative clock holds the puff back until it has run up to 0. The last step waits
            // about 1.5 s, so the screen goes on filling after the ball itself stops emitting at 1
            // s.
            puff->time = -(0.5 + 0.005 * i);
        }
    }
    return ball;
}

CSmoke* SpawnLandingDust(const float* point, float size, const float* velocity) {
    constexpr std::uint32_t dust = 0xA0F0F0F0u;
    // The flag is shared by everything that spawns effects, so its old value must be put back on
    // every way out; an early return added below would leave it set.
    const std::uint8_t saved = EffectSpawnGroup2;
    EffectSpawnGroup2 = 1;
    SpawnSmokePuff(point, dust, 2.5f * size, velocity, 0.0);
    // The ring grows a little faster than the unit: size 1 gives 1.25, size 16 gives 40. The size
    // must not be negative, as the power is fractional.
    const float ring = 1.25f * std::pow(size, 1.25f);
    const float centre[3] = {point[0], point[1] + ring / 4, point[2]};
    // Built while the flag is set because the constructor picks its update group then. The ring's
    // puffs are made later in Update, under whatever value the flag has at that time.
    auto* smoke = new CSmoke(1.0f, 0.0f, centre, ring, dust, velocity, 0.015);
    // With 0.2 s left this makes about 13 puffs, on a ring already two thirds of the way out.
    smoke->time = 0.4;  // only the last third of the spread
    EffectSpawnGroup2 = saved;
    return smoke;
}

}  // namespace efEffect
