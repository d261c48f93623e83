/*
 * Keeps marks on the field going by making a steady flow of short-lived sprites. Each Update asks
 * how many multiples of a period the last step crossed and makes one item per crossing. The marks
 * keep no pointer to these items, so moving or recolouring a mark affects only later ones. An item
 * whose clock starts ahead of zero looks as if it had been made earlier, which lets the trap and
 * the barrier of id 694 begin in full swing.
 */
#include "effects/skills/field_marks.h"

#include <cmath>

#include "effects/blocks/balls_crosses.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/engine/maker_parts.h"
#include "olib/random.h"

namespace efEffect {

namespace field_marks {

constexpr std::int32_t shadow_kind = 2;
constexpr std::uint32_t shadow_colour = 0x78000000u;
constexpr double shadow_period = 0.2, ring_period = 0.1, circle_period = 0.6;
constexpr double twinkle_period = 0.2;

std::uint32_t Rgb(std::uint32_t colour) { return colour & 0x00FFFFFFu; }
// trunc(factor x alpha) of the single-precision product.
std::uint32_t Part(float factor, std::uint32_t alpha) { return static_cast<std::uint32_t>(factor * float(alpha)); }

// A sprite handed to its manager with its picture and its clock at `start`
// (the depth test left on); null when no manager takes it.
template <class sprite_t>
sprite_t* Place(const char16_t* picture, sprite_t* sprite, double start) {
    // A sprite no manager takes is not touched again; the clock is set only on one that was
    // accepted.
    if (!CVertexMgr::AdoptWithTexture(picture, sprite)) return nullptr;
    sprite->time = start;
    return sprite;
}

// A quad lying flat on the ground, turning about the vertical.
CPrimitive* Flat(const char16_t* picture, const float* at, float size, float rotation, std::uint32_t colour,
                 std::int32_t kind, double duration, double start) {
    return Place(picture,
                 new CPrimitive(parts::Init(at, size, size, colour, rotation), kind, 0, parts::up_axis, duration),
                 start);
}

}  // namespace field_marks

// --- CCircleTrap ---

CCircleTrap::CCircleTrap(const float* position_, float scale_) : CTrapEffect(position_, scale_, 0x64FFFFFFu) {
    (void)held.HoldTexture(u"ball_03");
    // The next call plays the first second in one go. The clock must stand at 1 as well, or the
    // first updates would count from 0 and make these items again.
    time = 1.0;
    Emit(1.0, 1.0);
}

void CCircleTrap::Emit(double t, double dt) {
    namespace fm = field_marks;
    const float s = scale;
    const std::uint32_t e = EffectiveAlpha();
    // Item k starts at dt - k x period. In the constructor's call the shadows' clocks are 1.0,
    // 0.8, 0.6, 0.4 and 0.2, and with a duration of 0.5 just the last two still show.
    for (std::int32_t k = 0, n = IntervalCrossings(t, dt, fm::shadow_period); k < n; ++k)
        if (CPrimitive* shadow = fm::Flat(u"circle_02", position, 1.2f * s, 0, fm::shadow_colour, fm::shadow_kind,
                                          0.5, dt - k * fm::shadow_period))
            parts::Fade(*shadow, 0.1f, 0.7f);
    // Rings and sparks share this count, so they keep the same rhythm.
    const std::int32_t rings = IntervalCrossings(t, dt, fm::ring_period);
    for (std::int32_t k = 0; k < rings; ++k) {
        // The clock itself serves as the angle: a ring made 0.1 s after another starts 0.1 rad
        // further on, then turns 0.2 rad in its 0.5 s.
        const float turn = float(t);
        CPrimitive* ring = fm::Flat(u"s_ring0", position, 0.9f * s, turn, parts::WithAlpha(colour, fm::Part(0.6f, e)),
                                    sprite_kind, 0.5, dt - k * fm::ring_period);
        if (!ring) continue;
        const float turned[1] = {turn + 0.2f};
        parts::Toward(ring->rotation_track, TrackLerp1, EaseLinear, turned);
        parts::Fade(*ring, 0.1f, 0.7f);
    }
    for (std::int32_t k = 0, n = IntervalCrossings(t, dt, fm::circle_period); k < n; ++k) {
        // Circles start from size 0 and live 1.6 s at one per 0.6 s, so two or three of them
        // overlap in the steady state.
        CPrimitive* circle = fm::Flat(u"circle_04", position, 0, 0, parts::WithAlpha(colour, fm::Part(0.7f, e)),
                                      sprite_kind, 1.6, dt - k * fm::circle_period);
        if (!circle) continue;
        const float grown[2] = {1.4f * s, 1.4f * s};
        parts::Toward(circle->size_track, TrackLerp2, EaseSqrt, grown);
        parts::Fade(*circle, 0.1f, 0.7f);
    }
    for (std::int32_t k = 0; k < rings; ++k) {
        const float a = parts::Unit() * float(parts::two_pi_f);
        // The distance is drawn evenly from 0 to the scale, so sparks lie denser near the middle.
        const float r = parts::Unit() * s;
        const float w = (parts::Unit() * 0.2f + 0.2f) * s;
        const float at[3] = {position[0] + r * std::cos(a), position[1], position[2] + r * std::sin(a)};
        auto* spark = fm::Place(u"ball_02",
                                new CBillboard(parts::Init(at, w, 2 * w, parts::WithAlpha(colour, fm::Part(0.6f, e))),
                                               1.4, sprite_kind),
                                dt - k * fm::ring_period);
        // Drawn before the null check so that a refused spark still uses its four random values.
        const float rise = (parts::Unit() * 0.5f + 2.0f) * s;
        if (!spark) continue;
        const float top[3] = {at[0], at[1] + rise, at[2]};
        parts::Toward(spark->position_track, TrackLerp3, EaseLinear, top);
        parts::Fade(*spark, 0.1f, 0.7f);
    }
}

bool CCircleTrap::Update(double dt) {
    if (visibility == 0) return true;
    Emit(time, dt);
    return true;
}

// --- CTwinkle ---

CTwinkle::CTwinkle(const float* position_, float scale_) : CTrapEffect(position_, scale_, 0xFFFFFFFFu) {}

bool CTwinkle::Update(double dt) {
    if (visibility == 0) return true;
    const float s = scale;
    const std::uint32_t e = EffectiveAlpha();
    for (std::int32_t n = IntervalCrossings(time, dt, field_marks::twinkle_period); n > 0; --n) {
        const double d = (parts::Unit() * 0.3f + 0.5f) * 2.2;
        const float q = (parts::Unit() * 0.3f + 0.3f) * s;
        const float p = parts::Unit() * float(parts::two_pi_f);
        const float a = parts::Unit() * float(parts::two_pi_f);
        const float r = parts::Unit() * s;
        const float at[3] = {position[0] + r * std::cos(a), position[1], position[2] + r * std::sin(a)};
        const float rise = (parts::Unit() * 0.5f + 2.0f) * s;
        // The end angle lies within one full turn of the start, either way: a draw of 0.25 gives p
        // + pi - 2 pi, half a turn back.
        const float turn = p + parts::Unit() * float(2 * parts::two_pi_f) - float(parts::two_pi_f);
        const std::uint32_t m = xorshift128_next() % 75;
        // The colour's alpha byte is 0; the alpha track set below is what brings the sparkle up.
        auto* sparkle =
            field_marks::Place(u"cross_00", new CBillboard(parts::Init(at, q, q, 0x00505050u, p), d, 5), 0);
        if (!sparkle) continue;
        const float top[3] = {at[0], at[1] + rise, at[2]};
        parts::Toward(sparkle->position_track, TrackLerp3, EaseLinear, top);
        const float turned[1] = {turn};
        parts::Toward(sparkle->rotation_track, TrackLerp1, EaseLinear, turned);
        // Whole-number arithmetic up to the last division: e = 100 and m = 20 give 20000 / 255 =
        // 78, so the level is 78 / 255, about 0.31. With e at 255 it ranges from 180 / 255 to 254
        // / 255.
        const float level[1] = {float(e * (180 + m) / 255) / 255.0f};
        parts::Toward(sparkle->alpha_track, TrackLerp1, EaseAbsSin10, level);
    }
    return true;
}

CTwinkle* SpawnTwinkle(const float* position, float scale) {
    auto* twinkle = new CTwinkle(position, scale);
    (void)twinkle->held.HoldTexture(u"cross_00");
    return twinkle;
}

// --- CMagicBarrier ---

CMagicBarrier::CMagicBarrier(const float* position_, float scale_) : CFieldMark(position_, scale_, 0) {}

void CMagicBarrier::SetColor(std::uint32_t argb) { colour = argb; }
void CMagicBarrier::SetVisible(std::int32_t shown) { visibility = shown; }

void CMagicBarrier::Emit(double start) {
    const float s = scale;
    const float at[3] = {position[0], position[1] + s, position[2]};
    auto* picture =
        field_marks::Place(u"mag_deff", new CBillboard(parts::Init(at, s, s, colour), 1.6, parts::sprite_kind), start);
    if (!picture) return;
    const float grown[2] = {1.7f * s, 1.7f * s};
    parts::Toward(picture->size_track, TrackLerp2, EaseSqrt, grown);
    parts::Fade(*picture, 0.2f, 0.7f);
}

bool CMagicBarrier::Update(double dt) {
    if (visibility == 0) return true;
    for (std::int32_t n = IntervalCrossings(time, dt, period); n > 0; --n) Emit(0);
    return true;
}

CMagicBarrier* SpawnMagicBarrier694(const float* position, float scale) {
    auto* barrier = new CMagicBarrier(position, scale);
    // The clocks run from 0 to 17.7 s. A picture lasts 1.6 s, so those from 0 to 1.5 s still show
    // and the rest are already past their end.
    for (int i = 0; i < 60; ++i) barrier->Emit(i * CMagicBarrier::period);
    return barrier;
}

// --- CEncount ---

CEncount::CEncount(const float* position_, float scale_) : CFieldMark(position_, scale_, 0) {}

void CEncount::SetVisible(std::int32_t shown) { visibility = shown; }

bool CEncount::Update(double dt) {
    struct ring_t {
        double period;
        float height, radius;
    };
    // Height and radius are factors of the scale: at scale 2 the second ring sits 1.6 above the
    // foot with a radius of 1.6.
    static constexpr ring_t rings[] = {{0.05, 0, 1}, {0.1, 0.8f, 0.8f}, {0.15, 0.65f, 0.65f}, {0.2, 0.55f, 0.55f}};
    const float s = scale;
    for (const ring_t& ring : rings) {
        const float centre[3] = {position[0], position[1] + ring.height * s, position[2]};
        for (std::int32_t n = IntervalCrossings(time, dt, ring.period); n > 0; --n)
            (void)SpawnBallRing10(centre, ring.radius * s, 0.35f * s);
    }
    return true;
}

// --- id 3 ---

void SpawnSmokeBurst3(const float* position, float scale) {
    const float at[3] = {position[0], position[1] + 0.25f * scale, position[2]};
    auto* smoke = new CSmoke(1.0f, 0, at, scale, 0xA0F0F0F0u, nullptr, 0.015);
    // Starting the clock at 0.4 skips that much of the smoke's emission and leaves a short puff.
    smoke->time = 0.4;
}

}  // namespace efEffect
