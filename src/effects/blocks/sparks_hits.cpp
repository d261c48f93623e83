/*
 * Builds the sprites of an impact and sets up their motion: sparks, glows, thrown balls, streak
 * fans and rows of rings. A maker draws its random numbers, builds a sprite with its start values,
 * hands it to a manager, and only then writes the end values into the tracks of the accepted
 * sprite. Larger makers are put together from smaller ones, down to helpers such as Billboard,
 * Streak and Glow. Random draws share one engine, so their order is part of the behaviour: moving
 * a draw changes what a seeded run shows. Rings come ready made from SpawnSpreadSpriteSqrt and
 * only have their clock set here.
 */
#include "effects/blocks/sparks_hits.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/spread_rings.h"
#include "effects/engine/sprites.h"
#include "effects/engine/tracks.h"
#include "effects/engine/vertex_mgr.h"
#include "olib/graphics_services.h"
#include "olib/random.h"
#include "platform/math.h"

namespace efEffect {

namespace {

// pi rounded to single precision, as the angles were tuned with.
constexpr double sparks_hits_pi_f = static_cast<double>(3.14159265358979f);
// Kept in double so that DrawDirection takes its sines and cosines before anything is narrowed to
// float; draw_angle narrows the product itself.
constexpr double sparks_hits_two_pi_f = 2 * sparks_hits_pi_f;
constexpr random_float_range_t sparks_hits_unit_range{0, 1};
constexpr float sparks_hits_whole_picture[4] = {0, 0, 1, 1};
// Only a starting axis for the CPrimitive constructor: Streak overwrites it with the streak's own
// direction once the sprite is accepted.
constexpr float sparks_hits_ground_axis[3] = {0, 1, 0};
constexpr std::int32_t hit_kind = 5;
constexpr std::int32_t spark_plane_kind = 2;
// Shared by the flash, glows and slashes of a hit spark, so a change retimes them together. The
// shine bursts pass their own 0.2 and do not follow it.
constexpr double flash_duration = 0.2;

// Callers scale and offset the draw themselves: 0.8f + 0.4f * u, for example, spreads a factor
// between 0.8 and 1.2.
float sparks_hits_draw_unit() { return random_float(sparks_hits_unit_range); }
float draw_angle() { return float(sparks_hits_two_pi_f * sparks_hits_draw_unit()); }

// a = 2 pi u, then b = 2 pi u: (cos a cos b, sin a, cos a sin b).
void DrawDirection(float* out) {
    // Two statements, so a is drawn before b; inside one expression the order of the two calls
    // would not be fixed. The result has length 1 up to rounding, because cos²a (cos²b + sin²b) +
    // sin²a = 1, so callers can scale it straight to a speed or distance.
    const double a = sparks_hits_two_pi_f * sparks_hits_draw_unit();
    const double b = sparks_hits_two_pi_f * sparks_hits_draw_unit();
    out[0] = float(std::cos(a) * std::cos(b));
    out[1] = float(std::sin(a));
    out[2] = float(std::cos(a) * std::sin(b));
}

// The shift binds tighter than the or. 0xC86432 with alpha 0xC8 gives 0xC8C86432; alpha must fit
// in 8 bits, as higher bits are shifted out.
std::uint32_t WithAlpha(std::uint32_t rgb, std::uint32_t alpha) { return (rgb & 0x00FFFFFFu) | alpha << 24; }
// Integer division rounds an odd alpha down: 0xFF becomes 0x7F, and 0xDCC85032 becomes 0x6EC85032.
std::uint32_t HalfAlpha(std::uint32_t argb) { return WithAlpha(argb, (argb >> 24) / 2); }

// The two numbers sit in different slots of the track, attack in first[0] and release in
// second[0]. Streaks can be passed too, since a CPrimitive converts to a CBillboard.
void SetFade(CBillboard& sprite, float attack, float release) {
    sprite.alpha_track.interpolator = TrackFadeInOut;
    sprite.alpha_track.curve = EaseLinear;
    sprite.alpha_track.first[0] = attack;
    sprite.alpha_track.second[0] = release;
}

// The width is deduced from the track, but `target` is a bare pointer, so the caller must supply
// at least that many floats. Only the end value is set here; the start is whatever the sprite was
// built with, which is why makers build at the starting size.
template <int width>
void SetLerp(parameter_track_t<width>& track, ease_curve_t curve, const float* target) {
    // Without this check any other width would fall through to TrackLerp4 in the choice below.
    static_assert(width == 2 || width == 3 || width == 4, "lerp tracks of 2 to 4 floats");
    track.interpolator = width == 2 ? TrackLerp2 : width == 3 ? TrackLerp3 : TrackLerp4;
    track.curve = curve;
    for (int i = 0; i < width; ++i) track.first[i] = target[i];
}

// Hands the sprite to its manager with the texture, without the depth test
// and delayed by `delay`; a refused sprite is deleted and null returned.
template <class sprite_t>
sprite_t* Adopt(const char16_t* texture_name, sprite_t* sprite, double delay) {
    // The fields are written after the hand-over because a refused sprite is already deleted by
    // then. Callers must test the returned pointer before they set any track.
    if (!CVertexMgr::AdoptWithTexture(texture_name, sprite)) return nullptr;
    sprite->depth_test = 0;
    sprite->time = -delay;
    return sprite;
}

// `width` and `height` are half extents, passed on unchanged as the half size. No track is set
// here, so a caller that wants motion or a fade adds it to the result.
CBillboard* Billboard(const char16_t* texture_name, const float* position, float width, float height,
                      std::uint32_t color, float rotation, double duration, double delay,
                      const float* rect = sparks_hits_whole_picture) {
    SpriteInit init;
    const float half[2] = {width, height};
    SpriteInit::Make(init, position, half, color, rect, rotation);
    return Adopt(texture_name, new CBillboard(init, duration, hit_kind), delay);
}

// A billboard growing from nothing to (width, height) by the square root,
// alpha 0/0.7: the glows of the impact flashes.
void Glow(const char16_t* texture_name, const float* position, float width, float height, std::uint32_t color,
          float rotation, double delay) {
    CBillboard* glow = Billboard(texture_name, position, 0, 0, color, rotation, flash_duration, delay);
    if (!glow) return;
    const float target[2] = {width, height};
    SetLerp(glow->size_track, EaseSqrt, target);
    SetFade(*glow, 0, 0.7f);
}

// What a streak of a fan is made of, drawn before it is made.
struct streak_t {
    // Both fans fill this struct by position, with `release` last, so adding or reordering fields
    // means changing their initialisers too.
    const char16_t* texture;
    float direction[3];
    float rotation;
    float width_from, width_to, length_to;
    float travel;  // distance flown back along the direction
    double delay;
    float release;
};

void Streak(const float* position, std::uint32_t color, double duration, const streak_t& s) {
    SpriteInit init;
    // The half length starts at 0, so a streak opens out of the hit point and reaches length_to
    // through the size track.
    const float half[2] = {s.width_from, 0};
    SpriteInit::Make(init, position, half, color, sparks_hits_whole_picture, s.rotation);
    CPrimitive* streak = Adopt(s.texture, new CPrimitive(init, hit_kind, 0, sparks_hits_ground_axis, duration), s.delay);
    if (!streak) return;
    // Its half length lies along its motion and its face turns toward the
    // camera.
    for (int i = 0; i < 3; ++i) streak->axis[i] = s.direction[i];
    streak->orientation_mode = 1;
    streak->face_camera = 1;
    const float size_to[2] = {s.width_to, s.length_to};
    SetLerp(streak->size_track, EaseLinear, size_to);
    float end[3];
    // The minus sign sends the streak against its direction: with direction (1, 0, 0) and travel 3
    // it ends 3 units toward -x.
    for (int i = 0; i < 3; ++i) end[i] = position[i] - s.travel * s.direction[i];
    SetLerp(streak->position_track, EaseLinear, end);
    SetFade(*streak, 0, s.release);
}

// Spreads the starts of a fan's streaks. At time_scale 0.6 each begins between 0 and 0.03 s after
// `delay`. Each fan calls it first for a streak, so it takes that streak's first draw.
double StreakDelay(double time_scale, double delay) { return 0.05 * time_scale * sparks_hits_draw_unit() + delay; }

enum class slash_plane_t { ground, upright };

void SlashFan(slash_plane_t plane, const float* position, std::uint32_t color, float reach, std::int32_t count,
              float thickness, double time_scale, double delay) {
    const double duration = 0.35 * time_scale;
    for (std::int32_t i = 0; i < count; ++i) {
        streak_t s{u"hit2", {}, 0, 0, 0, 0, 0, 0, 0.7f};
        s.delay = StreakDelay(time_scale, delay);
        // One draw serves both the direction and the sprite's rotation; drawing a second angle
        // would shift the later values of a seeded run.
        const float r = draw_angle();
        s.direction[0] = std::sin(r);
        if (plane == slash_plane_t::ground) {
            s.direction[1] = 0;
            s.direction[2] = std::cos(r);
        } else {
            s.direction[1] = std::cos(r);
            s.direction[2] = 0;
        }
        // The widths below derive from this length, so long streaks are also wide. With reach 2,
        // thickness 0.5 and u = 0.5 the length is 2, and the half width narrows from 0.21 to 0.07.
        const float length = (0.8f + 0.4f * sparks_hits_draw_unit()) * reach;
        s.width_from = 0.21f * length * thickness;
        s.width_to = 0.07f * length * thickness;
        s.length_to = length;
        s.travel = (1.2f + 0.6f * sparks_hits_draw_unit()) * reach;
        s.rotation = r;
        Streak(position, color, duration, s);
    }
}

// Here thickness comes before reach, while SlashFan takes reach first. All are floats, so swapped
// arguments would still compile.
void RandomFan(const char16_t* texture_name, float width_factor, float length_factor, const float* position,
               std::uint32_t color, float thickness, float reach, std::int32_t count, double time_scale,
               double delay) {
    const double duration = 0.35 * time_scale;
    for (std::int32_t i = 0; i < count; ++i) {
        streak_t s{texture_name, {}, 0, 0, 0, 0, 0, 0, 0.8f};
        s.delay = StreakDelay(time_scale, delay);
        DrawDirection(s.direction);
        // Unlike in SlashFan, the width ignores length and reach. With factor 0.5, thickness 0.15
        // and u = 0.5 it starts at about 0.131 and ends at a third of that.
        const float width = width_factor * (1.4f + 0.7f * sparks_hits_draw_unit()) * thickness;
        s.width_from = width;
        s.width_to = width / 3;
        s.length_to = length_factor * (0.4f + 0.2f * sparks_hits_draw_unit()) * reach;
        s.travel = (1.2f + 0.6f * sparks_hits_draw_unit()) * reach;
        s.rotation = draw_angle();
        Streak(position, color, duration, s);
    }
}

// One ball of the bursts: thrown with `velocity` under gravity `gravity`,
// the track fed the square root of the age.
void ThrownBall(const float* position, std::uint32_t color, double duration, float half_size,
                const float* velocity, float gravity, double delay) {
    CBillboard* ball = Billboard(u"ball_03", position, half_size, half_size, color, 0, duration, delay);
    if (!ball) return;
    ball->position_track.interpolator = TrackAccel3;
    ball->position_track.curve = EaseSqrt;
    // The track keeps the launch velocity in `first` and the acceleration in `second`; gravity
    // acts on y alone and must be negative to pull down.
    for (int i = 0; i < 3; ++i) ball->position_track.first[i] = velocity[i];
    ball->position_track.second[0] = 0;
    ball->position_track.second[1] = gravity;
    ball->position_track.second[2] = 0;
    SetFade(*ball, 0.2f, 0.8f);
}

void RingRow(const char16_t* texture_name, const float* position, double duration, float size,
             std::uint32_t color, std::int32_t count, double delay) {
    for (std::int32_t i = 0; i < count; ++i) {
        CBillboard* ring = SpawnSpreadSpriteSqrt(texture_name, position, duration, size, color, hit_kind);
        // SpawnSpreadSpriteSqrt is given no delay, so the clock is set afterwards. With delay 0.1
        // the ring i = 2 starts at -0.2. The offset depends on i, so a refused ring leaves a gap
        // and the later ones keep their times.
        if (ring) ring->time = -0.05 * i - delay;
    }
}

}  // namespace

CBillboard* SpawnSparkBall(const float* position, std::uint32_t color, double duration, float width, float height,
                           float rotation, float drift) {
    const float quarter[4] = {0, 0, 0.25f, 1};
    // Built at 0.7 of the final size because the size track only receives the end: a width of 2
    // grows from 1.4 to 2.
    CBillboard* spark =
        Billboard(u"spark_ball", position, 0.7f * width, 0.7f * height, color, rotation, duration, 0, quarter);
    if (!spark) return nullptr;
    // Billboard with a delay of 0 leaves the clock at -0.0; this makes it a plain 0, which
    // compares equal.
    spark->time = 0;
    const float size_to[2] = {width, height};
    SetLerp(spark->size_track, EaseSqrt, size_to);
    const float anchor_to[2] = {0, drift};
    SetLerp(spark->anchor_track, EaseSqrt, anchor_to);
    SetFade(*spark, 0.1f, 0.8f);
    return spark;
}

CBillboard* SpawnSparkGather(const float* position, std::uint32_t color, float width, float height,
                             float rotation, float anchor, double duration) {
    // The second and fourth numbers are swapped against the quarter in SpawnSparkBall, which turns
    // the picture upside down.
    const float quarter_flipped[4] = {0, 1, 0.25f, 0};
    CBillboard* spark =
        Billboard(u"spark_ball", position, width, height, color, rotation, duration, 0, quarter_flipped);
    if (!spark) return nullptr;
    spark->time = 0;
    // The anchor is not part of what Billboard takes, so it is set here, in both the base and the
    // current value to keep them in step before the track runs.
    spark->base.anchor[1] = anchor;
    spark->anchor[1] = anchor;
    const float size_to[2] = {0.4f * width, 0.4f * height};
    SetLerp(spark->size_track, EaseSqrt, size_to);
    const float anchor_to[2] = {0, 0.4f};
    // The two curves pull apart on purpose-built timing: at a curve input of 0.25 the square root
    // has covered half of the shrink, the square only 1/16 of the slide.
    SetLerp(spark->anchor_track, EaseSquare, anchor_to);
    SetFade(*spark, 0.2f, 0.9f);
    return spark;
}

CBillboard* MakeBallSparkPlane(const float* position, std::uint32_t color, float width, float height,
                               const float* direction, float distance, double duration) {
    SpriteInit init;
    const float half[2] = {0.7f * width, 0.7f * height};
    SpriteInit::Make(init, position, half, color, sparks_hits_whole_picture, 0);
    // Goes to the manager directly instead of through Adopt, which would turn the depth test off
    // and set the clock. Here the clock stays as the constructor left it.
    auto* spark =
        CVertexMgr::AdoptWithTexture(u"ball_03", new CPrimitive(init, spark_plane_kind, 0, direction, duration));
    if (!spark) return nullptr;
    spark->face_camera = 1;
    spark->depth_test = 1;
    const float size_to[2] = {width, height};
    SetLerp(spark->size_track, EaseSqrt, size_to);
    float end[3];
    // `direction` is not normalised, so its length scales the path: (0, 2, 0) with distance 3
    // moves the spark by 6.
    for (int i = 0; i < 3; ++i) end[i] = position[i] + distance * direction[i];
    SetLerp(spark->position_track, EaseSqrt, end);
    SetFade(*spark, 0.1f, 0.8f);
    return spark;
}

void SpawnShineBurst(const float* position, std::uint32_t rgb, float size, std::uint32_t fade_color,
                     double duration, double delay) {
    struct shine_t {
        const char16_t* texture;
        float half_size;
        float rotation;
        std::uint32_t alpha;
    };
    static constexpr shine_t shines[] = {
        {u"shine_00", 0.6f, 0, 0xC8},
        {u"shine_00", 1.4f, 0.1f, 0x64},
        {u"ball_03", 0.4f, 0, 0xF0},
    };
    float fade[4];
    ColorFloats(fade_color, fade);
    for (const shine_t& s : shines) {
        const float half = s.half_size * size;
        CBillboard* shine =
            Billboard(s.texture, position, half, half, WithAlpha(rgb, s.alpha), s.rotation, duration, delay);
        // The colour track carries four floats, alpha included, and takes the place of a fade. A
        // `fade_color` with alpha 0, as the callers here pass, therefore makes the shine vanish;
        // any other alpha would be the one it ends on.
        if (shine) SetLerp(shine->color_track, EaseLinear, fade);
    }
}

void SpawnBallBurst16(const float* position, std::uint32_t color, float size, double delay) {
    for (int i = 0; i < 16; ++i) {
        const double duration = 0.35 + 0.15 * double(sparks_hits_draw_unit());
        // Not scaled by `size`: a larger burst throws its balls faster, but they keep a half size
        // of 0.2 to 0.5.
        const float half = 0.2f + 0.3f * sparks_hits_draw_unit();
        const float m = (0.6f + 0.6f * sparks_hits_draw_unit()) * size;
        float d[3];
        DrawDirection(d);
        // The lift is added after the random part. At size 1 with m = 0.9, a ball sent straight up
        // starts at 2.25 + 1.8 = 4.05, and one sent straight down at -0.45.
        const float velocity[3] = {2.5f * m * d[0], 2.5f * m * d[1] + 1.8f * size, 2.5f * m * d[2]};
        ThrownBall(position, color, duration, half, velocity, -20, delay);
    }
    // The shine has its own fixed colours; `color` tints only the balls.
    SpawnShineBurst(position, 0xC86432u, size, 0x00C83232u, 0.2, delay);
}

void SpawnBallScatter16(const float* position, std::uint32_t color, float size) {
    // Bounds only the ball size; the velocity and gravity below use the raw `size`. At size 1, c
    // is 1.5 and the half size runs from 0.075 to 0.18.
    const float c = std::clamp(size, 1.5f, 4.5f);
    // Size 2.5 gives -(33 - 15) = -18. The max stops the pull from growing past size 4; without it
    // size 5 would give -43.
    const float gravity = -(33 - std::max(0.0f, 10 * (4 - size)));
    for (int i = 0; i < 16; ++i) {
        const double duration = 0.25 + 0.1 * double(sparks_hits_draw_unit());
        const float half = (0.05f + 0.07f * sparks_hits_draw_unit()) * c;
        const float m = (0.6f + 0.6f * sparks_hits_draw_unit()) * size;
        float d[3];
        DrawDirection(d);
        const float velocity[3] = {3 * m * d[0], 3 * m * d[1] + 3 * size, 3 * m * d[2]};
        ThrownBall(position, color, duration, half, velocity, gravity, 0);
    }
}

void SpawnSlashHit(const float* position, std::uint32_t color, float reach, std::int32_t count, float thickness,
                   double time_scale, double delay) {
    SlashFan(slash_plane_t::ground, position, color, reach, count, thickness, time_scale, delay);
}

void SpawnSlashSparks(const float* position, std::uint32_t color, float reach, std::int32_t count,
                      float thickness, double time_scale, double delay) {
    SlashFan(slash_plane_t::upright, position, color, reach, count, thickness, time_scale, delay);
}

void SpawnSlashRing12(const float* position, std::uint32_t color, float thickness, float reach,
                      double time_scale, double delay) {
    RandomFan(u"hit2", 1.0f, 1.0f, position, color, thickness, reach, 12, time_scale, delay);
}

void SpawnBallSparks(const float* position, std::uint32_t color, float thickness, float reach,
                     std::int32_t count, double time_scale, double delay) {
    RandomFan(u"ball_03", 0.5f, 1.7f, position, color, thickness, reach, count, time_scale, delay);
}

void SpawnHitSpark(const float* position, std::uint32_t flash_color, float size, float rotation,
                   std::uint32_t glow_color, float aspect, std::uint8_t slashes, double delay) {
    // Width follows the aspect at only 30 percent, while height follows it in full: aspect 1.2
    // gives 1.06. An aspect below 1 flattens the glows without narrowing them.
    const float widen = aspect > 1 ? 1 + 0.3f * (aspect - 1) : 1.0f;
    CBillboard* flash =
        Billboard(u"ball_03", position, 0.3f * size * aspect, 0, flash_color, rotation, flash_duration, delay);
    if (flash) {
        // The flash begins as a flat line and ends as a tall one of no width. At size 1 and aspect
        // 1.2 the half width falls from 0.36 to 0 while the half height rises to 5.
        const float size_to[2] = {0, 5 * size};
        SetLerp(flash->size_track, EaseLinear, size_to);
        SetFade(*flash, 0.1f, 0.7f);
    }
    Glow(u"ball_02", position, 0.4f * size * widen, 0.4f * size * aspect, glow_color, rotation, delay);
    Glow(u"ball_02", position, 0.9f * size * widen, 0.9f * size * aspect, glow_color, rotation, delay);
    Glow(u"hit1", position, 1.2f * size * widen, 1.2f * size * aspect, glow_color, rotation, delay);
    if (!slashes) return;
    const float w = 0.3f * size * aspect;
    for (int i = 0; i < 2; ++i) {
        CBillboard* slash = Billboard(u"hit2", position, w, 0, HalfAlpha(glow_color), rotation, flash_duration,
                                      0.05 * i + delay);
        // Moves on to the second slash even if the first was refused; its delay and anchor depend
        // on i alone.
        if (!slash) continue;
        slash->base.anchor[1] = 2.5f + 0.5f * float(i);
        slash->anchor[1] = slash->base.anchor[1];
        const float size_to[2] = {w / 3, 1.5f * size};
        SetLerp(slash->size_track, EaseLinear, size_to);
        SetFade(*slash, 0, 0.7f);
    }
}

double SpawnHitSparkTriple(const float* position, std::uint32_t first_color, float size, float rotation,
                           std::uint32_t second_color) {
    namespace math = platform::math;
    // A local copy, so dropping its height below does not alter the camera.
    math::vector3_t view = orvik::graphic::DeviceCache().camera.camera_direction;
    view.y = 0;
    // Straight down (or no camera yet) has no horizontal direction: +z,
    // rather than a direction of NaNs.
    const float length = math::length(view);
    const math::vector3_t d = length < 1e-6f ? math::vector3_t{0, 0, 1} : view * (1.0f / length);
    const math::matrix_t turn = RotationBetween({0, 0, 1}, d);
    const float a = rotation - 1.2566371f;
    // The vector lies in the plane across +z, and `turn` carries +z onto the view direction, so
    // the row stays square to the view. With rotation 1.2566371 the angle a is 0 and the vector
    // before turning is (0, 1, 0).
    const math::vector3_t across = math::transform_normal({std::sin(a), std::cos(a), 0}, turn);
    const float h = 0.6f * size;
    const float before[3] = {position[0] - h * across.x, position[1] - h * across.y, position[2] - h * across.z};
    const float after[3] = {position[0] + h * across.x, position[1] + h * across.y, position[2] + h * across.z};
    // Sizes fall while delays rise, so the row runs from `before` to `after`, spanning 1.2 size
    // between its ends.
    SpawnHitSpark(before, first_color, 1.1f * size, rotation, second_color, 1.0f, 1, 0);
    SpawnHitSpark(position, first_color, 0.8f * size, rotation, second_color, 1.0f, 1, 0.025);
    SpawnHitSpark(after, first_color, 0.6f * size, rotation, second_color, 1.0f, 1, 0.05);
    return 0.025;
}

// Matches the three glows of SpawnHitSpark at aspect 1 and rotation 0, but holds its own copy of
// the factors, so a change to one does not reach the other.
void SpawnBallHit(const float* position, std::uint32_t color, float size, double delay) {
    Glow(u"ball_02", position, 0.4f * size, 0.4f * size, color, 0, delay);
    Glow(u"ball_02", position, 0.9f * size, 0.9f * size, color, 0, delay);
    Glow(u"hit1", position, 1.2f * size, 1.2f * size, color, 0, delay);
}

// A larger `size` lengthens both fans, yet only the slash sparks also get wider, since ball sparks
// take their width from thickness alone. Ball sparks live 0.21 s and slash sparks 0.28 s; with the
// stagger the last streak ends at most 0.32 s after `delay`.
void SpawnHitCombo167(const float* position, float size, float rotation, double delay) {
    SpawnHitSpark(position, 0xA0C85032u, size, rotation, 0xDCC85032u, 1.2f, 1, delay);
    SpawnBallSparks(position, 0x8CC86432u, 0.15f, 1.1f * size, 8, 0.6, delay);
    SpawnSlashSparks(position, 0xF0C85032u, 1.2f * size, 12, 0.5f, 0.8, delay);
}

// Passing a delay of 0 does not start every streak at once: the fans still stagger theirs by up to
// 0.03 and 0.04 s.
void SpawnHitCombo171(const float* position, float size, float rotation) {
    SpawnHitSpark(position, 0x8C5A5AE6u, size, rotation, 0xC85A5AE6u, 1.0f, 1, 0);
    SpawnBallSparks(position, 0x8C6464C8u, 0.15f, 1.1f * size, 8, 0.6, 0);
    SpawnSlashSparks(position, 0xF03232C8u, 1.2f * size, 12, 0.5f, 0.8, 0);
}

void SpawnCircleRings(const float* position, std::uint32_t color, float size, std::int32_t count,
                      float shine_scale, double delay) {
    // The shines depend on neither `color` nor `count`, so they appear even when a count of 0
    // makes no rings.
    SpawnShineBurst(position, 0xC86432u, 1.5f * size * shine_scale, 0x00C83232u, 0.2, delay);
    SpawnShineBurst(position, 0xC86432u, 2 * size * shine_scale, 0x00C83232u, 0.2, delay);
    // `shine_scale` does not affect the rings. With a count of 3 the last ring starts 0.1 s after
    // `delay` and ends at 0.4 s.
    RingRow(u"circle_11", position, 0.3, 1.5f * size, HalfAlpha(color), count, delay);
    RingRow(u"circle_30", position, 0.3, 2.8f * size, HalfAlpha(color), count, delay);
}

void SpawnCircleRingPair(const float* position, std::uint32_t color, float size, double delay) {
    // The second ring starts 0.05 s after the first, so the pair is over 0.45 s after `delay`.
    RingRow(u"circle_11", position, 0.4, 1.5f * size, HalfAlpha(color), 2, delay);
}

}  // namespace efEffect
