// The arrow and bolt shots of the battle: a projectile flying from a start
// over an apex to an end in a fixed time, drawn as the "arrow01" model
// (variant 0) or only as light (variant 1), with an optional ribbon trail,
// a glow and sparks at its head, streaks and rings shed along the way and
// an impact burst at the end. Main thread only.
#pragma once

#include <cstdint>

#include "effects/engine/effect.h"
#include "effects/engine/effect_model.h"
#include "effects/engine/lightning.h"
#include "effects/engine/sprites.h"
#include "platform/math.h"

namespace graphics {
class D3DObject;
}

namespace efEffect {

// The flight of a shot from S over M to E at path parameter u (0 to 1):
// two quadratic Bezier halves, S to M with the control M - (E - S) / 4,
// then M to E with M + (E - S) / 4, meeting at M with one direction. The
// point, and the normalised step P(s + 0.1) - P(s) on the same half.
void FlightPoint(const float* start, const float* middle, const float* end, double u, float* out);
void FlightDirection(const float* start, const float* middle, const float* end, double u, float* out);
// One trail batch at the head h (3 floats) of a shot flying along d: a
// "ball_02" glow of 1.2 size shrinking to nothing over 0.7 s and two
// "cross_00" sparks thrown ahead along d under gravity with a flickering
// fade, all without the depth test. Draws per spark: duration, size,
// angle, spread, lift.
void SpawnFlightSparks(const float* head, const float* direction, float size);

class CArrow final : public CEffect {
public:
    // Kind 5 with a trail (B above 0) or head sparks (N from 1), else 0;
    // placed in a free slot, clock 0. Variant 0 shares the "arrow01" mesh
    // under the key "arrow" and, with N from 1, has a "ball_02" head glow.
    // With B above 0 an owned, unregistered ribbon trail with two head
    // sprites.
    CArrow(const float* start, const float* apex, const float* end, float size, float beam_width, float streak_size,
           std::int32_t power, std::int32_t impact, std::uint8_t variant, double flight_time);
    ~CArrow() override;

    // The path parameter at time x: min(1, x / T); a flight time of 0 or
    // below (or NaN) has arrived at once, u = 1.
    double PathParameter(double x) const;
    // The point on the path at time x: two quadratic Bezier halves, S0 to
    // K with the control K - (E - S0) / 4, then K to E with K + (E - S0) /
    // 4, meeting at the apex with one direction.
    void PathPoint(double x, float* out) const;
    // The normalised step Q(s + 0.1) - Q(s) on the same half.
    void PathDirection(double x, float* out) const;

    // Launch cues when the clock passes 0.01 s; the impact once when it
    // reaches T (only with N = 0: the spark burst when the spark byte is
    // set, else the bursts M chooses); the trail's upkeep, its points every
    // 0.03 s with streaks and rings; the head's transform; with N from 1
    // one set of head sparks in an update that passes a multiple of 0.02 s.
    // Ends when the trail has finished, or without one at T + 0.2.
    bool Update(double dt) override;
    // The trail, the model at the head's transform with LIGHTING off (put
    // back), the head glow at the head.
    bool Draw() override;

    graphics::D3DObject* model = nullptr;  // one reference while set
    double flight_time;                    // T
    float start[3];                        // S0
    float apex[3];                         // K
    float end[3];                          // E
    float size;                            // A
    float beam_width;                      // B
    float streak_size;                     // C
    std::uint8_t variant;                  // v
    std::int32_t power;                    // N
    std::int32_t impact;                   // M
    std::uint8_t spark_impact = 0;
    CEffectBeam* beam = nullptr;       // owned
    CBillboard* head_glow = nullptr;   // owned
    platform::math::matrix_t world = platform::math::matrix_t::identity();
    // Half turns of the spin over the flight: the integer part of 64 T.
    std::int32_t spin_half_turns = 0;
    std::uint8_t impacted = 0;
};

// A straight shot: a CArrow from S0 over the midpoint to E (N 1, 2, 3, M
// 0), four "hit1" muzzle flashes and three spreading "circle_11" and
// "circle_04" rings facing along the shot; the last ring is returned.
CBillboard* SpawnArrow69(std::uint8_t variant, double flight_time, const float* start, const float* end, float size);
CBillboard* SpawnArrow70(std::uint8_t variant, double flight_time, const float* start, const float* end, float size);
CBillboard* SpawnArrow71(std::uint8_t variant, double flight_time, const float* start, const float* end, float size);

// A lobbed shot over the midpoint raised by H: M 1, 2, 3 with trails 0.2,
// 0.3 and 0.4 S wide; 76 also sheds streaks and takes the spark byte.
CArrow* SpawnArcArrow74(const float* start, const float* end, float height, float size, double flight_time);
CArrow* SpawnArcArrow75(const float* start, const float* end, float height, float size, double flight_time);
CArrow* SpawnArcArrow76(const float* start, const float* end, float height, float size, std::uint8_t spark,
                        double flight_time);

// One trail streak: an "effect06" world quad from a point around Q (the
// colour's red, green and blue, 0..1, with a random alpha) flying back
// along d and lying along its flight.
CPrimitive* SpawnArrowStreak(const float* at, const float* direction, const float* color, float width, float size);
// One trail ring: an "effect09" band of 20 segments tilted to d, widening
// along it; null when the band cannot be built.
CEffectModel* SpawnArrowRing(const float* at, const float* direction, std::uint32_t color, float size);
// 24 rising "ball_03" sparks in the colour's red, green and blue and an
// effect light of radius 3 S.
void MakeAutoLight(const float* at, std::uint32_t color, float size);

}  // namespace efEffect
