/*
 * Passes a landing-dust request on when the terrain kind allows it; only sizes[0] reaches the
 * effect, so landing and take-off sizes ask for the same dust.
 */
#include "battle/system/field_dust.h"

#include "olib/effect_services.h"

namespace orvik::Battle::Effect {

bool raises_dust(Info::Terrain::TERRAIN_ID kind) {
    return kind == Info::Terrain::terrain_land || kind == Info::Terrain::terrain_bridge;
}

void spawn_dust(Info::Terrain::TERRAIN_ID kind, const platform::math::vector3_t& position, const dust_sizes_t& sizes) {
    if (!raises_dust(kind)) return;
    const float at[3] = {position.x, position.y, position.z};
    SpawnLandingDust(at, sizes[0], nullptr);
}

}  // namespace orvik::Battle::Effect
