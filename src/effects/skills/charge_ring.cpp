/*
 * Spawns one burst of sprites at a point and keeps no handle to them: each is configured once and
 * then plays out by its tracks. Every sprite ends in the settle helper, which skips a null result
 * and gives the rest the same depth-test byte and starting clock, so the burst stays in step.
 */
#include "effects/skills/charge_ring.h"

#include "effects/blocks/spread_rings.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"

namespace efEffect {

bool SpawnChargeRing(const float* p, std::uint8_t depth_test, float a, float b, double d, double t0) {
    using namespace parts;
    const auto settle = [depth_test, t0](CBillboard* sprite) {
        if (!sprite) return;
        sprite->depth_test = depth_test;
        sprite->time = t0;
    };

    // The beam stands on its bottom edge, so it grows upward only.
    SpriteInit beam_init = Init(p, 2 * a, 0, 0x64C86432u);
    beam_init.anchor[1] = 1;
    if (auto* beam = CVertexMgr::AdoptWithTexture(u"ball_05", new CBillboard(beam_init, d, sprite_kind))) {
        // One size track does both movements: the beam starts 2a wide and zero high and ends zero
        // wide and b high.
        const float risen[2] = {0, b};
        Toward(beam->size_track, TrackLerp2, EaseRoot4, risen);
        Fade(*beam, 0, 0.7f);
        settle(beam);
    }
    settle(SpawnSpreadPlane(u"circle_02", p, 1.2 * d, 1.7f * a, 0xFFC89664u, sprite_kind));

    const float unit = b / 18;
    for (int i = 0; i < 8; ++i) {
        const float w = (0.1f + 0.4f * Unit()) * a;
        const std::uint32_t alpha = 140 + xorshift128_next() % 115;
        const double life = 0.8 + 0.4 * RandomUnit();
        auto* spark =
            CVertexMgr::AdoptWithTexture(u"ball_02", new CBillboard(Init(p, w, w, WithAlpha(0xC86432u, alpha)),
                                                                   life, sprite_kind));
        if (!spark) continue;
        float u[3];
        Direction(u);
        const float k = 5 - 4 * Unit();
        const float m = (1 + Unit()) * unit;
        // With b = 18, unit is 1 and lift runs from 20 to 40. The k * u[1] term and the pull of
        // -10 below do not scale with b.
        const float lift = (20 + 20 * Unit()) * unit;
        const float velocity[3] = {k * u[0] * m, lift + k * u[1], k * u[2] * m};
        Toward(spark->position_track, TrackAccel3, EaseLinear, velocity);
        spark->position_track.second[0] = 0;
        spark->position_track.second[1] = -10;
        spark->position_track.second[2] = 0;
        Fade(*spark, 0, 0.7f);
        settle(spark);
    }
    settle(SpawnSpreadPlane(u"circle_04", p, 1.1 * d, 1.2f * a, 0x64C89664u, sprite_kind));
    return true;
}

}  // namespace efEffect
