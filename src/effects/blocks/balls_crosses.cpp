/*
 * Builds textured sprites whose movement, size, colour and alpha are then driven by tracks. Each
 * maker fills a SpriteInit, hands a new sprite to CVertexMgr with its texture name, and sets
 * tracks only when a non-null sprite comes back. Random draws share one source, so adding or
 * reordering one shifts the values that follow.
 */
#include "effects/blocks/balls_crosses.h"

#include <cmath>

#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/random.h"

namespace efEffect {

namespace {

// pi rounded to single precision, as the curves and angles were tuned with.
constexpr double pi_f = static_cast<double>(3.14159265358979f);
constexpr double two_pi_f = 2 * pi_f;
constexpr random_float_range_t unit_range{0, 1};
constexpr float whole_picture[4] = {0, 0, 1, 1};
constexpr std::int32_t flight_kind = 5;

float draw_unit() { return random_float(unit_range); }

// The flight shared by MakeBall and MakeCrossAfter: from start to end by
// the square root of the time fraction, the alpha rising from 0 to that of
// the colour by `blink`.
template <class sprite_t>
sprite_t* MakeFlyer(const char16_t* texture_name, const float* start, float size, const float* end,
                    std::uint32_t color, double duration, ease_curve_t blink) {
    SpriteInit init;
    const float half[2] = {size, size};
    // The colour goes in with alpha 0, which is where the alpha track starts; the real alpha
    // becomes that track's goal below. For 0x80FFFFFF the sprite starts as 0x00FFFFFF and aims at
    // 128 / 255, about 0.502.
    SpriteInit::Make(init, start, half, color & 0x00FFFFFFu, whole_picture, 0);
    sprite_t* sprite = CVertexMgr::AdoptWithTexture(texture_name, new sprite_t(init, duration, flight_kind));
    if (!sprite) return nullptr;
    sprite->position_track.interpolator = TrackLerp3;
    sprite->position_track.curve = EaseSqrt;
    for (int i = 0; i < 3; ++i) sprite->position_track.first[i] = end[i];
    sprite->alpha_track.interpolator = TrackLerp1;
    sprite->alpha_track.curve = blink;
    sprite->alpha_track.first[0] = float(color >> 24) / 255.0f;
    return sprite;
}

}  // namespace

// The absolute value folds the negative half waves upward, so the curve is near 0 at each multiple
// of 0.1 and peaks midway, at 0.05, 0.15 and so on; it ends near 0 at x = 1.
float EaseAbsSin10(double x) { return static_cast<float>(std::fabs(std::sin(x * (10 * pi_f)))); }

CBillboard* SpawnBall568(const float* position, float size, std::uint32_t start_color, std::uint32_t end_color,
                         std::int32_t kind, double duration) {
    // The size and rotation draws come before the manager is asked, so they are used up even when
    // it refuses the sprite.
    const float s0 = (0.8f + 0.2f * draw_unit()) * size;
    const float rotation = float(two_pi_f * draw_unit());
    SpriteInit init;
    const float half[2] = {s0, s0};
    SpriteInit::Make(init, position, half, start_color, whole_picture, rotation);
    CBillboard* ball = CVertexMgr::AdoptWithTexture(u"ball_02", new CBillboard(init, duration, kind));
    if (!ball) return nullptr;

    const double q = two_pi_f * draw_unit();
    const float r = 5 * draw_unit();
    const float velocity[3] = {float(r * std::cos(q) * size), size, float(r * std::sin(q) * size)};
    // One g, from -1.6 to -1.3, serves both x and z, so the sideways acceleration points straight
    // against the sideways velocity and the ball stays in one vertical plane.
    const float g = -1.3f - 0.3f * draw_unit();
    const float acceleration[3] = {g * velocity[0], (7.5f + 4.5f * draw_unit()) * size, g * velocity[2]};
    // The track is fed the age in seconds: scaled so the whole throw takes
    // the duration.
    ball->position_track.interpolator = TrackAccel3;
    ball->position_track.curve = EaseLinear;
    for (int i = 0; i < 3; ++i) {
        // At an age equal to the duration the divisors cancel: with a duration of 2, a velocity of
        // 4 is stored as 2 and an acceleration of 8 also as 2. The duration must not be 0.
        ball->position_track.first[i] = float(velocity[i] / duration);
        ball->position_track.second[i] = float(acceleration[i] / (duration * duration));
    }
    ball->size_track.interpolator = TrackLerp2;
    ball->size_track.curve = EaseLinear;
    ball->size_track.first[0] = 1.6f * s0;
    ball->size_track.first[1] = 1.6f * s0;
    ball->color_track.interpolator = TrackLerp4;
    ball->color_track.curve = EaseLinear;
    ColorFloats(end_color, ball->color_track.first);
    // Applied after the colour track: it sets the alpha.
    ball->alpha_track.interpolator = TrackFadeInOut;
    ball->alpha_track.curve = EaseLinear;
    ball->alpha_track.first[0] = 0.2f;
    ball->alpha_track.second[0] = 0.6f;
    return ball;
}

CBillboard* SpawnBallRing10(const float* centre, float radius, float size) {
    CBillboard* last = nullptr;
    for (int i = 0; i < 10; ++i) {
        const double q = two_pi_f * draw_unit();
        const float at[3] = {float(centre[0] + radius * std::cos(q)), centre[1] + 0.6f,
                             float(centre[2] + radius * std::sin(q))};
        last = SpawnBall568(at, size, 0x646464C8u, 0x32000000u, 2, 1.0);
        // Overwrites the kind 2 result, so a null return speaks only for the tenth kind 5 ball.
        last = SpawnBall568(at, size, 0x1E6464C8u, 0x00000000u, 5, 1.0);
    }
    return last;
}

CBillboard* MakeBall(const float* start, float size, const float* end, std::uint32_t color, double duration) {
    return MakeFlyer<CBillboard>(u"ball_02", start, size, end, color, duration, EaseRandomBlink);
}

CBBAfter* MakeCrossAfter(const float* start, float size, const float* end, std::uint32_t color, double duration) {
    CBBAfter* cross = MakeFlyer<CBBAfter>(u"cross_00", start, size, end, color, duration, EaseAbsSin10);
    if (cross) cross->depth_test = 0;
    return cross;
}

}  // namespace efEffect
