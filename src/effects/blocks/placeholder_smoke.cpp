/*
 * Emits smoke clusters around a point at a steady rate, drawing nothing itself. Each update turns
 * elapsed time into a number of clusters and passes them to SpawnSmokeTrio; the return value says
 * whether the effect lives on.
 */
#include "effects/blocks/placeholder_smoke.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "olib/random.h"

namespace efEffect {

namespace {

constexpr float placeholder_smoke_pi = 3.14159265f;
constexpr random_float_range_t placeholder_smoke_unit_range{0, 1};
float u() { return random_float(placeholder_smoke_unit_range); }

constexpr double cluster_seconds = 0.06;

}  // namespace

CSmokeTest::CSmokeTest(const float* position_, float scale_)
    : CTrapEffect(position_, scale_, 0x80808080u) {}

bool CSmokeTest::Update(double dt) {
    // Worked out before the visibility test, so hidden smoke still ends on time.
    const bool alive = lifetime == 0 || time < lifetime;
    if (visibility == 0) return alive;
    // A rate of 2 halves the interval to 0.03 s.
    const std::int32_t n = IntervalCrossings(time, dt, cluster_seconds / rate);
    const std::uint32_t tint = (colour & 0x00FFFFFFu) | EffectiveAlpha() << 24;
    for (std::int32_t i = 0; i < n; ++i) {
        const float e = u() * 2 * placeholder_smoke_pi;
        const float z = u() * 2 * placeholder_smoke_pi;
        const float d[3] = {std::cos(z) * std::cos(e), std::sin(e), std::sin(z) * std::cos(e)};
        // Runs from 3 x scale to 1: for scale 1 the distance lies between 3 and 1.
        const float v = 3 * scale + u() * (1 - 3 * scale);
        const float c = (u() + 1) * scale;
        // The sideways drift points back toward the axis, the rise is 3 to 5.
        const float drift[3] = {-0.5f * v * d[0], u() * 2 + 3, -0.5f * v * d[2]};
        const float at[3] = {position[0] + v * d[0], position[1] + v * d[1], position[2] + v * d[2]};
        SpawnSmokeTrio(at, tint, c, drift, 0, rate);
    }
    return alive;
}

CSmokeTest* SpawnPlaceholderSmoke(const float* position, float scale) {
    auto* smoke = new CSmokeTest(position, scale);
    smoke->held.HoldTexture(u"smoke_00");
    smoke->lifetime = placeholder_smoke_seconds;
    smoke->Register(register_by_kind);
    return smoke;
}

}  // namespace efEffect
