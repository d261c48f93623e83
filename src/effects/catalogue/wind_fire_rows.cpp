// The recipes of the wind, fire, ice needle and vortex ids. P is the
// request position, T its target, S the first float of its scale, R the
// first float of its orientation, A and B its free parameters, V its
// variant, D its start time.
#include "effects/blocks/sparks_hits.h"
#include "effects/catalogue/dispatcher.h"
#include "effects/catalogue/request_values.h"
#include "effects/spells/fire_breath.h"
#include "effects/spells/fire_shots.h"
#include "effects/spells/ice_needles.h"
#include "effects/spells/vortex.h"
#include "effects/spells/wind.h"

namespace {

using namespace efEffect;


// The wind recipes from here to id 585 drop what they spawn and return null, which tells the
// caller that it was handed nothing to hold or delete.
CEffect* Id57(const EffectRequest& r) {
    (void)SpawnWindSonic57(r.position, ScaleOf(r));
    return nullptr;
}
CEffect* Id58(const EffectRequest& r) {
    (void)SpawnWindSonic58(r.position, ScaleOf(r));
    return nullptr;
}
// The standing tornado is as tall whatever the scale.
CEffect* Id59(const EffectRequest& r) {
    (void)new CTornado(r.position, 10.8f, 36);
    return nullptr;
}
// The factor 2.25 is applied to the request's scale, so a scale of 2 passes 4.5; unlike the
// standing tornado, this one also takes the start time.
CEffect* Id341(const EffectRequest& r) {
    (void)new CMoveTornado(r.position, 0, 2.25f * ScaleOf(r), 5, r.start_time);
    return nullptr;
}
CEffect* Id585(const EffectRequest& r) {
    SpawnRecipe585(r.position, ScaleOf(r));
    return nullptr;
}

CEffect* Id96(const EffectRequest& r) { return SpawnRecipe96(r); }

// Id 110 has no case of its own and takes the default, as would an id added to the row without a
// case here.
std::uint32_t FireBallColor(std::int32_t id) {
    switch (id) {
        case 111: return 0xC86464C8u;
        case 112: return 0xC8969632u;
        case 113: return 0xC8643296u;
        default: return 0xC8C85032u;
    }
}
CEffect* Id110(const EffectRequest& r) {
    return new CFireBall(r.position, r.orientation[0], r.param_a, ScaleOf(r), FireBallColor(r.id), r.start_time);
}

// A shine burst, then the shot: lobbed but for 158.
CEffect* Id114(const EffectRequest& r) {
    // The first two colours carry three bytes and go to the shine burst; the last also fills the
    // top byte and goes to the shot.
    struct shot_t {
        std::uint32_t shine, fade, fire;
    };
    // Ids 116, 117 and 158 share the last set; 158 differs from them in the flag passed to the
    // shot below.
    const shot_t shot = r.id == 114   ? shot_t{0x6464C8u, 0x3232C8u, 0xC86464C8u}
                        : r.id == 115 ? shot_t{0x969632u, 0xC86432u, 0xC8969632u}
                                      : shot_t{0xC86496u, 0x643296u, 0xC8643296u};
    SpawnShineBurst(r.position, shot.shine, 2 * ScaleOf(r), shot.fade, 0.5, 0);
    return SpawnFireShoot(r, shot.fire, r.id != 158);
}

CEffect* Id118(const EffectRequest& r) {
    return new CRotateFireBall(r.position, r.param_a, ScaleOf(r), r.start_time);
}
CEffect* Id119(const EffectRequest& r) {
    // Two ids share this recipe, so 120 takes the second colour.
    const std::uint32_t color = r.id == 119 ? 0xC8969632u : 0xC8643296u;
    return new CFireBreath2(r.position, r.orientation[0], r.param_a, ScaleOf(r), color, r.start_time);
}

CEffect* Id121(const EffectRequest& r) {
    // The table stands in id order and is indexed without a check: id 123 gives index 2,
    // 0xC86464C8. An id added to this row in FillWindFireRows needs an entry here, or the read
    // runs past the end.
    static constexpr std::uint32_t colors[] = {0xC832C832u, 0xC8C85032u, 0xC86464C8u, 0xC8969632u, 0xC8643296u};
    return SpawnFireBurst(r, colors[r.id - 121]);
}

CEffect* Id97(const EffectRequest& r) {
    // Id 126 changes the colour and 143 the flag, while 97 takes neither.
    return SpawnGroundFlame(r, r.id == 126 ? 0xC8643296u : 0xC8C85032u, r.id == 143);
}

CEffect* Id216(const EffectRequest& r) {
    // Ids 216 to 219 index these four entries in order, so 219 reads the last one.
    static constexpr std::uint32_t colors[] = {0xC8C85032u, 0xC86464C8u, 0xC8969632u, 0xC832C832u};
    SpawnFireBreaths(r, colors[r.id - 216]);
    return nullptr;
}
CEffect* Id462(const EffectRequest& r) {
    SpawnFireBreath(r.position, r.target, ScaleOf(r), r.variant, r.param_a);
    return nullptr;
}

CEffect* Id99(const EffectRequest& r) { return SpawnIceNeedle(r); }
CEffect* Id149(const EffectRequest& r) { return SpawnIceSpecial(r); }

CEffect* Id128(const EffectRequest& r) {
    SpawnBall128(r.position, r.variant, ScaleOf(r));
    return nullptr;
}
CEffect* Id661(const EffectRequest& r) {
    SpawnFlash661(r.position, 255, ScaleOf(r), true);
    return nullptr;
}
CEffect* Id671(const EffectRequest& r) {
    SpawnBall671(r.position, r.variant, ScaleOf(r));
    return nullptr;
}

}  // namespace

// Fills the table with the recipes above. Where a recipe tells its ids apart by r.id, the ids
// listed here are what keep its comparisons and table indexes valid, so change both together.
void FillWindFireRows(EffectRecipeTable& table) {
    // Rows whose recipe hands nothing back are named by what they spawn.
    const EffectRowSetter set(table);
    set({57, 339}, Id57);
    set({58, 340}, Id58);
    set({59}, Id59);
    set({341}, Id341);
    set({585}, Id585, "SpawnRecipe585");
    set({96, 142}, Id96);
    set({110, 111, 112, 113}, Id110);
    set({114, 115, 116, 117, 158}, Id114);
    set({118}, Id118);
    set({119, 120}, Id119);
    set({121, 122, 123, 124, 125}, Id121);
    set({97, 126, 143}, Id97);
    set({216, 217, 218, 219}, Id216);
    set({462}, Id462);
    set({99, 145}, Id99);
    set({149}, Id149);
    set({128}, Id128, "SpawnBall128");
    set({661}, Id661, "SpawnFlash661");
    set({671}, Id671, "SpawnBall671");
}
