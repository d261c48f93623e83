/*
 * Emits lightning effects that spawn short-lived parts (bolts, glows, balls, sounds) and then
 * leave most of them to run by themselves. The storm spawns strikes from its own clock and
 * remembers which grid cells are used up. The two volts instead build their parts in the
 * constructor and keep one held sprite, whose life decides when the volt ends and whose screen
 * rectangle it reports. Parts that must begin together after a delay get the same negative clock.
 * The free functions at the end combine these pieces into ready-made bursts.
 */
#include "effects/spells/thunder.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/lightning.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/sound_cues.h"
#include "effects/spells/held_sprites.h"
#include "platform/math.h"

namespace efEffect {

namespace {

using namespace parts;
namespace math = platform::math;

constexpr double strike_tick = 0.01;
// Bounds the search for a free cell so that a frame can't hang. With one of 36 cells left and even
// draws, missing it 10000 times has a chance of (35/36)^10000, practically zero.
constexpr std::int32_t cell_draws = 10000;
// The second draw source: a range just below 1.

void Middle(const float* a, const float* b, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = (a[i] + b[i]) / 2;
}

// A vertical engine bolt with pointed tips; null when it is not made.
::CLightningVolt* Bolt(const float* top, const float* bottom, float width, double duration) {
    // The bolt constructor takes three points, so a straight bolt needs its midpoint worked out
    // first.
    float middle[3];
    Middle(top, bottom, middle);
    auto* bolt = new ::CLightningVolt(top, middle, bottom, width, 0, 0, duration);
    bolt->pointed_tips = 1;
    return bolt;
}

}  // namespace

// The pieces meet at 1 on both joints, since 2 * 0.5 = 1 and (1 - 0.85) / 0.15 = 1, so nothing
// driven by this curve jumps. It starts and ends at 0: u = 0.25 and u = 0.925 both give 0.5.
float EaseRiseHalfFall15(double u) {
    if (u < 0.5) return float(2 * u);
    if (u > 0.85) return float((1 - u) / 0.15);
    return 1;
}

// ------------------------------------------------------------------- storm

CThunder::CThunder(const float* at, float height_, float width_, float mark_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      centre{at[0], at[1], at[2]},
      width(width_),
      mark(mark_),
      height(height_) {
    // Must agree with strikes starting at 1: the count includes this cell, so 35 strikes on the
    // grid remain and the storm lasts about 0.35 s.
    struck[centre_cell] = 1;
}

bool CThunder::Update(double dt) {
    const std::int32_t n = IntervalCrossings(time, dt, strike_tick);
    // A long frame makes several strikes in one go, so the storm's length follows the clock and
    // not the frame rate.
    for (std::int32_t i = 0; i < n; ++i) {
        float offset[3] = {0, 0, 0};
        bool found = false;
        for (std::int32_t k = 0; k < cell_draws && !found; ++k) {
            const std::int32_t row = RandomIntRange() % 6;
            const std::int32_t column = RandomIntRange() % 6;
            if (struck[column + 6 * row]) continue;
            found = true;
            struck[column + 6 * row] = 1;
            ++strikes;
            // Centres the grid on the storm: rows 0 to 5 give -15, -9, -3, 3, 9 and 15.
            offset[0] = (float(row) - 2.5f) * 6;
            offset[2] = (float(column) - 2.5f) * 6;
        }
        if (!found) {
            // A point of the disc, not counted: the storm goes on.
            const double g = two_pi_f * random_float(below_one);
            // The square root spreads points evenly over the area. A draw of 0.25 gives radius 9,
            // and that inner circle holds just a quarter of the disc.
            const double q = 18 * std::sqrt(double(Unit()));
            offset[0] = float(std::cos(g) * q);
            offset[2] = float(std::sin(g) * q);
        }
        const float ground[3] = {centre[0] + offset[0], centre[1] + offset[1], centre[2] + offset[2]};
        const float top[3] = {ground[0], ground[1] + height, ground[2]};
        // One thick bolt and two of half its width share the same path, and their pointers are
        // dropped because the storm doesn't manage them afterwards.
        for (int k = 0; k < 3; ++k) (void)Bolt(top, ground, k == 0 ? 1.2f * width : 0.6f * width, 1.0);
        // The count already includes this strike. The first grid strike makes it 2 and has no
        // glow, the second makes it 3 and has one.
        if (strikes % 2 == 1) (void)SpawnThunderGlow(ground, 0.7, 13 * mark, 0x646464C8u);
        (void)MakeThunderBall(1, 1.1, ground, 6 * width, 1.2f);
        // Tested inside the loop so that ticks left over in this frame don't add strikes once the
        // grid is full.
        if (strikes >= cells) return false;
    }
    return true;
}

// ------------------------------------------------------------ thunder volt

CThunderVolt::CThunderVolt(const float* at, double delay_, double start, float size_)
    : CEffect(sprite_kind, effect_group_ordinary, effect_group_ordinary, start, register_reuse_slot),
      point{at[0], at[1], at[2]},
      size(size_),
      delay(delay_) {
    held = MakeHeldSprite(point, size / 2, 40, 1.0, 0, 1);
    // A clock of -delay reaches 0 when the delay has passed. The bolts, glow and ball below get
    // the same value, which keeps them in step with this sprite.
    held->time = -delay;
    const float top[3] = {point[0], point[1] + 40, point[2]};
    for (int i = 0; i < 3; ++i) {
        ::CLightningVolt* bolt = Bolt(top, point, i == 0 ? size / 2 : size / 4, 1.0);
        bolt->time = -delay;
        (void)LoadEffectTexture(bolt->texture, u"thunder_04");
    }
    if (CBillboard* glow = SpawnSpreadSpriteSqrt(u"circle_11", point, double(0.7f), 6.5f * size, 0x50C8C88Cu,
                                                 sprite_kind))
        glow->time = -delay;
    if (CThunderBall* ball = MakeThunderBall(0, 1.0, point, 4 * size, 0.35f * size)) ball->time = -delay;
    // Without a delay there is nothing to announce. Fade takes fractions of the lifetime, hence
    // the divisions: a delay of 1 s gives a life of 2 s, full at 0.5 (1 s) and fading from 0.75
    // (1.5 s).
    if (delay > 0) {
        // The ground warning: in over the delay, held 0.5 s, then out.
        auto* warning = CVertexMgr::AdoptWithTexture(
            u"ball_02", new CPrimitive(Init(point, 2 * size, 2 * size, 0xFFC86432u), sprite_kind, 0, up_axis,
                                       delay + 1));
        if (warning)
            Fade(*warning, float(delay / (delay + 1)), float((delay + 0.5) / (delay + 1)));
    }
    (void)PlayEffectSound(u"ef153", 100, delay);
    (void)PlayEffectSound(u"ef931", 100, delay);
}

CThunderVolt::~CThunderVolt() {
    // Only the held sprite belongs to the volt. The bolts, glow, ball and warning are left to
    // finish on their own.
    delete held;
    held = nullptr;
}

bool CThunderVolt::Update(double dt) {
    if (!held) return false;
    const double step = HeldSpriteStep(*this, dt);
    // The held sprite's clock is advanced here, by the step from HeldSpriteStep, before its Update
    // sees that same step. Returning true while the clock is negative keeps the volt alive through
    // the delay.
    held->time += step;
    if (held->time < 0) return true;
    return held->Update(step);
}

void CThunderVolt::CollectRects(std::vector<effect_rect_t>& rects) {
    if (!held || held->time < 0) return;
    graphics::float_rect_t r;
    held->GetScreenRect(r);
    // Half the width is added on either side, so a sprite from 100 to 140 reports 80 to 160.
    // Nothing is reported before the strike shows.
    const float half = (r.right - r.left) / 2;
    rects.push_back({r.left - half, r.top, r.right + half, r.bottom});
}

// ---------------------------------------------------------- lightning volt

CLightningVolt::CLightningVolt(const float* start, float width, double start_time, float heading, float length,
                               std::uint8_t registered)
    : CEffect(sprite_kind, effect_group_ordinary, effect_group_ordinary, start_time,
              registered ? register_by_kind : 0) {
    // A heading of 0 points along +z and a quarter turn along +x. The height stays that of the
    // start.
    const float end[3] = {start[0] + std::sin(heading) * length, start[1], start[2] + std::cos(heading) * length};
    float middle[3];
    Middle(start, end, middle);
    // Life grows with length, so the speed is constant at 50 units per second: 10 units take 0.2
    // s.
    const double duration = 0.02 * double(length);
    held = MakeHeldSprite(start, 0, width / 2, duration, -heading, 0);
    Toward(held->position_track, TrackLerp3, EaseLinear, end);
    const float size_to[2] = {length / 2, width / 2};
    // The sprite starts with zero length, stretches to length / 2 by the middle of its life, and
    // shrinks back at the end because the curve returns to 0.
    Toward(held->size_track, TrackLerp2, EaseRiseHalfFall15, size_to);
    const float anchor_to[2] = {heading, 0};
    Toward(held->anchor_track, TrackLerp2, EaseLinear, anchor_to);
    // Half the length as the segment count: below 2 that is 0, which the
    // run turns into its automatic count.
    const auto segments = std::int32_t(std::trunc(std::abs(length) < 1e9f ? length / 2 : 0));
    for (int i = 0; i < 3; ++i)
        (void)MakeLightningRun(u"thunder_04", start, middle, end, i == 0 ? 0.35f * width : 0.15f * width,
                               0.9f * width, segments, duration, length / 10);
    (void)PlayEffectSound(u"ef153", 100, 0);
    (void)PlayEffectSound(u"ef931", 100, 0);
}

CLightningVolt::~CLightningVolt() {
    delete held;
    held = nullptr;
}

bool CLightningVolt::Update(double dt) { return UpdateHeldSprite(*this, held, dt); }

void CLightningVolt::CollectRects(std::vector<effect_rect_t>& rects) { CollectHeldSpriteRectTall(held, rects); }

// ------------------------------------------------------------------ makers

bool SpawnThunderGlow(const float* at, double duration, float size, std::uint32_t color) {
    auto* glow = Adopt(u"circle_11", new CBillboard(Init(at, 0, 0, color), duration, sprite_kind), 0);
    if (!glow) return false;
    const float to[2] = {size, size};
    Toward(glow->size_track, TrackLerp2, EaseSqrt, to);
    // Full strength from the start, then fading from 70 % of the life: a 0.7 s glow begins to fade
    // at 0.49 s.
    Fade(*glow, 0, 0.7f);
    return true;
}

void SpawnThunderBall(const float* at, float size) {
    (void)PlayEffectSound(u"ef153", 100, 0);
    (void)MakeThunderBall(1, 0.5, at, 1.5f * size + 5.5f, 0.7f);
}

CLightningVolt* SpawnLightningVoltBurst(const EffectRequest& request, std::uint8_t registered) {
    const float* p = request.position;
    const float s = request.scale[0];
    SpawnShineBurst(p, 0xC86432u, 3 * s, 0xC83232u, 0.5, 0);
    // The extra half turn is cancelled by the negative factor k below, so the fan ends up turned
    // by the yaw alone.
    const math::matrix_t turn = math::rotation_y(request.orientation[0] + float(pi_f));
    for (int h = 0; h < 4; ++h) {
        // The pairs lie at 22.5, 45, 67.5 and 90 degrees to either side. The 1.7 stretches the fan
        // forward, and the last pair points straight sideways.
        const double f = double(h + 1) * 22.5 * pi_f / 180;
        for (int j = 0; j < 2; ++j) {
            const math::vector3_t v = math::transform_coord(
                {float((j == 1 ? 1 : -1) * std::sin(f)), 0, float(1.7 * std::cos(f))}, turn);
            // Drawn once per run, so lengths differ between runs, while the middle point at k / 2
            // stays exactly halfway.
            const float k = -(4 + 2 * Unit());
            const float end[3] = {p[0] + k * v.x, p[1] + k * v.y, p[2] + k * v.z};
            const float middle[3] = {p[0] + k / 2 * v.x, p[1] + k / 2 * v.y, p[2] + k / 2 * v.z};
            // The size test keeps the segment count within 32 bits, because converting an
            // out-of-range float to an integer is undefined. A huge or NaN scale gives 0.
            CLightningRun* run = MakeLightningRun(u"thunder_04", p, middle, end, 0.2f * s, 0.8f * s,
                                                  std::int32_t(std::trunc(std::abs(s) < 1e8f ? 3 * s : 0)), 0.3,
                                                  0.7f * s);
            run->depth_test = 0;
            // Pairs start 0.02 s apart, from 0 to 0.06 s, so the fan opens from the front towards
            // the sides.
            run->time = -0.02 * h;
        }
    }
    return new CLightningVolt(p, s, request.start_time, request.orientation[0], request.param_a, registered);
}

}  // namespace efEffect
