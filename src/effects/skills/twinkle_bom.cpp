/*
 * Plays a short burst as two layers of sprites that are handed over and then run on their own
 * tracks. The first update makes two blooms on the spot; once the clock has reached the burst
 * share of the duration, updates throw sparks for the periods they cross. The times are fractions
 * of the duration, so a shorter effect keeps the same shape. Apart from the clock, the started
 * flag is the one thing an update changes.
 */
#include "effects/skills/twinkle_bom.h"

#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/engine/maker_parts.h"

namespace efEffect {

namespace twinkle_bom {

constexpr double burst_start = 0.6;
constexpr double burst_period = 0.15;
constexpr double end_fraction = 0.9;

}  // namespace twinkle_bom

CTwinkleBom::CTwinkleBom(const float* position_, std::uint32_t color_, float spread_, double duration_,
                         float scale_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      scale(scale_),
      color(color_),
      spread(spread_) {
    for (int i = 0; i < 3; ++i) position[i] = position_[i];
}

void CTwinkleBom::Spark() {
    const float pitch = parts::Uniform(0, float(parts::two_pi_f));
    const float yaw = parts::Uniform(0, float(parts::two_pi_f));
    const float direction[3] = {std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch)};
    // The square root pushes radii outward: a draw of 0.25 gives half the spread. The spark then
    // runs from 0.5 r to 0.9 r, so it stays short of the full spread.
    const float r = std::sqrt(parts::Unit()) * spread;
    const float z = (parts::Unit() * 0.35f + 0.05f) * scale;
    float from[3], to[3];
    for (int i = 0; i < 3; ++i) {
        from[i] = position[i] + direction[i] * r * 0.5f;
        to[i] = position[i] + direction[i] * r * 0.9f;
    }
    auto* spark = parts::Adopt(
        u"ball_02", new CBillboard(parts::Init(from, z / 2, z / 2, color), twinkle_bom::burst_start * duration,
                                   parts::sprite_kind),
        0);
    if (!spark) return;
    parts::Toward(spark->position_track, TrackLerp3, EaseLinear, to);
    const float grown[2] = {z, z};
    parts::Toward(spark->size_track, TrackLerp2, EaseSqrt, grown);
    parts::Fade(*spark, 0.1f, 0.7f);
}

bool CTwinkleBom::Update(double dt) {
    const double t = time;
    if (!started) {
        started = 1;
        const float grown[2] = {scale, scale};
        for (int i = 0; i < 2; ++i) {
            const float rotation = parts::Uniform(0, float(parts::two_pi_f));
            auto* bloom = parts::Adopt(
                u"explo_00",
                new CBillboard(parts::Init(position, 0.5f * scale, 0.5f * scale, color, rotation), duration,
                               parts::sprite_kind),
                0);
            if (!bloom) continue;
            parts::Toward(bloom->size_track, TrackLerp2, EaseSqrt, grown);
            parts::Fade(*bloom, 0.2f, 0.7f);
        }
    }
    if (t >= twinkle_bom::burst_start * duration) {
        // With D = 0.4 the sparks begin at 0.24 s and come 20 per 0.06 s; a step that crosses two
        // periods throws 40.
        const std::int32_t n = IntervalCrossings(t, dt, twinkle_bom::burst_period * duration);
        for (std::int32_t i = 0; i < n * sparks_per_burst; ++i) Spark();
    }
    return t < twinkle_bom::end_fraction * duration;
}

}  // namespace efEffect
