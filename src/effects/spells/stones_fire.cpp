/*
 * Holds three layers of the fire and rock spells. CCatasStone moves one mesh by recomputing its
 * placement from its clock; the explosion recipes create sprites, set their tracks and keep no
 * hold on them; CSpecialFire is the timeline that fires those recipes. On each update it counts
 * how many intervals its clock has crossed and spawns that many fireballs or explosion groups, so
 * the density does not follow the frame rate. Sprites that could not be created are skipped, and
 * the rest of the recipe goes on.
 */
#include "effects/spells/stones_fire.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/fades_lights.h"
#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/random_helpers.h"
#include "effects/spells/fire_shots.h"
#include "effects/spells/held_sprites.h"
#include "effects/spells/spell_parts.h"
#include "graphics/field_map.h"
#include "graphics/model.h"
#include "olib/graphics_services.h"
#include "platform/math.h"

namespace efEffect {

namespace stones_fire {

using namespace parts;

// The placement of the stone's mesh: scale, a yaw about y, the position.
void PlaceStone(EffectMesh& mesh, const float* scale, float yaw, const float* at) {
    namespace math = platform::math;
    // Covers a mesh that failed to load, since the constructor and Update both place the stone
    // through here.
    if (!mesh.map || !mesh.map->model) return;
    const math::quaternion_t turn = math::quaternion_rotation_axis({0, 1, 0}, yaw);
    (void)mesh.map->model->SetMatrix(
        math::transformation({scale[0], scale[1], scale[2]}, turn, {at[0], at[1], at[2]}));
}

// A billboard thrown with the velocity and pulled by the acceleration (both
// per second), fading out from 70 %.
void Thrown(CBillboard& sprite, const float* velocity, const float* acceleration) {
    // TrackAccel3 is fed the age in seconds, so the values go in unscaled. spell::Throw differs:
    // it divides by the duration to fit a whole flight into it.
    sprite.position_track.interpolator = TrackAccel3;
    sprite.position_track.curve = EaseLinear;
    for (int i = 0; i < 3; ++i) {
        sprite.position_track.first[i] = velocity[i];
        sprite.position_track.second[i] = acceleration[i];
    }
    Fade(sprite, 0, 0.7f);
}

}  // namespace stones_fire

// ---------------------------------------------------------------------- stone

CCatasStone::CCatasStone(double duration_, const char16_t* mesh_name, const float* scale_, const float* start_,
                         float rise_, float spin_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      start{start_[0], start_[1], start_[2]},
      current{start_[0], start_[1], start_[2]},
      scale{scale_[0], scale_[1], scale_[2]},
      rise(rise_),
      spin(spin_) {
    // The start yaw is kept apart from the current one, because Update works from the start values
    // and does not add up steps.
    start_angle = angle = float(parts::two_pi_f * parts::Unit());
    if (LoadEffectMesh(mesh, effect_mesh_category, mesh_name, true)) {
        const float none[3] = {0, 0, 0};
        stones_fire::PlaceStone(mesh, none, angle, current);
    }
}

bool CCatasStone::Update(double) {
    if (!mesh.map || !mesh.map->model) return false;
    const float u = float(time / duration);
    // Written as a negation so that NaN, as from 0 / 0 with a zero duration, ends the stone too.
    if (!(u < 1)) return false;
    // Squaring u makes the rise start slowly while the spin below stays even. Halfway, a rise of
    // 10 has lifted the stone 2.5 and a spin of 6 has turned it by 3. Both come from the start
    // values, so uneven frames cause no drift.
    current[1] = start[1] + u * u * rise;
    angle = start_angle + u * spin;
    stones_fire::PlaceStone(mesh, scale, angle, current);
    return true;
}

// ------------------------------------------------------------------- recipes

bool SpawnExplosion667(const float* at, std::uint8_t depth_test, double duration, float size, double start_clock) {
    using namespace parts;
    struct look_t {
        std::int32_t kind;
        float attack, release;
    };
    // The same sheet is laid down twice under different kinds: the first fades in and lasts
    // longer, the second is there at once and fades sooner.
    for (const look_t look : {look_t{2, 0.2f, 0.7f}, look_t{5, 0, 0.5f}}) {
        auto* sheet = CVertexMgr::AdoptWithTexture(
            u"explo_16", new CBBSprite(Init(at, size, size, 0xA0FFFFFFu), duration, look.kind));
        if (!sheet) continue;
        sheet->anim.mode = 2;
        // The period equals the sprite's life, so the 16 cells play through exactly once.
        sheet->anim.period = duration;
        sheet->anim.cell_width = sheet->anim.cell_height = 0.25f;
        sheet->anim.columns = sheet->anim.rows = 4;
        sheet->anim.count = 16;
        sheet->anim.first = 0;
        sheet->anim.curve = EaseLinear;
        Fade(*sheet, look.attack, look.release);
        sheet->depth_test = depth_test;
        // A negative start clock delays both sheets alike.
        sheet->time = start_clock;
    }
    return true;
}

void SpawnDebrisSpray(const char16_t* texture_name, const float* centre, float r, float v, float s,
                      std::uint32_t color, std::int32_t kind, std::int32_t count, std::uint8_t depth_test,
                      double delay) {
    using namespace parts;
    for (std::int32_t i = 0; i < count; ++i) {
        float u[3];
        RandomUnitVector(u);
        // Keeps pieces out of the inner fifth of the ball: rho runs from 0.2 r to r. It also
        // enters the velocity, so pieces starting further out fly outward faster.
        const float rho = r * (1 - 0.8f * Unit());
        const float at[3] = {centre[0] + rho * u[0], centre[1] + rho * u[1], centre[2] + rho * u[2]};
        const float k = 0.3f * s + 1.2f * s * Unit();
        const float rotation = float(two_pi_f * Unit());
        const double a = double(color >> 24) * (0.7 + 0.6 * Unit());
        // Capped because the spread can exceed one byte: alpha 255 x 1.2 = 306 becomes 255.
        const std::uint32_t alpha = std::min<std::uint32_t>(255, std::uint32_t(a));
        const double duration = 0.8 + 0.4 * RandomUnit();
        auto* piece = CVertexMgr::AdoptWithTexture(
            texture_name, new CBillboard(Init(at, k, k, WithAlpha(color, alpha), rotation), duration, kind));
        if (!piece) continue;
        const float m = 1 + Unit();
        // Sideways speed follows the piece's offset from the centre, and the lift adds v to 2 v.
        // Gravity also scales with v, so apart from the offset part a larger v makes a higher arc,
        // not a longer one.
        const float velocity[3] = {rho * u[0] * m, rho * u[1] + v * (1 + Unit()), rho * u[2] * m};
        const float gravity[3] = {0, -2 * v, 0};
        stones_fire::Thrown(*piece, velocity, gravity);
        piece->depth_test = depth_test;
        piece->time = -delay;
    }
}

void SpawnExplosionBurst(const float* at, std::int32_t variant, double d, float a, float b,
                         std::uint8_t depth_test) {
    using namespace parts;
    // Starts wide and flat, 2 a by 0, and ends at no width and height b. With anchor 1 it stands
    // on the position, so it grows upward only.
    SpriteInit column_init = Init(at, 2 * a, 0, 0x64C86432u);
    column_init.anchor[1] = 1;
    if (auto* column =
            CVertexMgr::AdoptWithTexture(u"ball_05", new CBillboard(column_init, d, sprite_kind))) {
        const float risen[2] = {0, b};
        Toward(column->size_track, TrackLerp2, EaseRoot4, risen);
        Fade(*column, 0, 0.7f);
        column->depth_test = depth_test;
    }
    if (CBillboard* flash = SpawnSpreadPlane(u"circle_02", at, 2 * d, 1.7f * a, 0xFFC89664u, sprite_kind))
        flash->depth_test = depth_test;
    if (variant) {
        // Two sprays of eight give 16 stones. This branch returns early, so the embers and the
        // second ring belong to variant 0 alone.
        for (int i = 0; i < 2; ++i)
            SpawnDebrisSpray(u"stone_01", at, a, 2.5f * b, 0.1f * a, 0xFFC86432u, 2, 8, depth_test, 0);
        new CExplode(0.6f * a, 1.3f * a, at, 3 * a, 0, 0x00C85032u, -1, depth_test, 1.0);
        return;
    }
    // Ember speeds are scaled to the burst height: b = 18 gives c = 1 and a lift of 20 to 40. The
    // gravity of 30 is fixed, so embers of a low burst fall back sooner.
    const float c = b / 18;
    for (int i = 0; i < 8; ++i) {
        const float k = (0.1f + 0.4f * Unit()) * a;
        // The remainder plus 140 gives an alpha of 140 to 254, which always fits the top byte; the
        // shift binds before the or with the colour.
        const std::uint32_t color = (xorshift128_next() % 115 + 140) << 24 | 0xC86432u;
        const double duration = 0.8 + 0.4 * RandomUnit();
        auto* ember =
            CVertexMgr::AdoptWithTexture(u"ball_02", new CBillboard(Init(at, k, k, color), duration, sprite_kind));
        if (!ember) continue;
        float u[3];
        RandomUnitVector(u);
        // Each ember draws its own outward speed of 1 to 5, and m then scales the sideways part by
        // the burst height as well.
        const float w = 5 - 4 * Unit();
        const float m = (1 + Unit()) * c;
        const float velocity[3] = {w * u[0] * m, (20 + 20 * Unit()) * c + w * u[1], w * u[2] * m};
        const float gravity[3] = {0, -30, 0};
        stones_fire::Thrown(*ember, velocity, gravity);
        ember->depth_test = depth_test;
    }
    if (CBillboard* ring = SpawnSpreadPlane(u"circle_10", at, 0.7, 2.2f * a, 0x64C89664u, sprite_kind))
        ring->depth_test = depth_test;
}

// -------------------------------------------------------------- special fire

CSpecialFire::CSpecialFire(float scale_, float angle_, const float* at)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      position{at[0], at[1], at[2]},
      scale(scale_),
      angle(angle_) {
    held = MakeHeldSprite(position, 100, 100, 1.0);
    spell::Hold(resources, u"explo_16");
    parts::Cue(u"ef147");
    parts::Cue(u"ef148");
}

CSpecialFire::~CSpecialFire() {
    // The field fade below starts from the destructor, so it happens however the effect comes to
    // its end.
    delete held;
    held = nullptr;
    (void)MakeFieldFade(1.0, 1.0f, 0);
    resources.Destroy();
}

bool CSpecialFire::Update(double dt) {
    using namespace parts;
    if (!held) return false;
    const double h = HeldSpriteStep(*this, dt);
    // The result of the update below is ignored on purpose: the held sprite lasts 1 s, while the
    // effect runs to 3.2 s by its own clock.
    held->time += h;
    (void)held->Update(h);
    // A long frame crosses several ticks and spawns that many fireballs: a step of 0.045 s makes
    // about three. Over 1.6 s that is some 106 in all.
    if (time < 1.6)
        for (std::int32_t n = IntervalCrossings(time, h, 0.015); n > 0; --n) {
            const float target[3] = {position[0] + Uniform(-30, 30), position[1], position[2]};
            new CSpFire(target, 4.0f, angle, 30.0f, 0.8);
        }
    // Overlaps the fireballs from 0.8 to 1.6 s, so the first explosions go off while fire is still
    // falling. The window holds about 24 groups.
    if (time >= 0.8 && time < 2.0)
        for (std::int32_t n = IntervalCrossings(time, h, 0.05); n > 0; --n) {
            const double phi = two_pi_f * Unit();
            // A radius drawn evenly crowds the bursts toward the centre; the sheets further down
            // take a square root and cover their disc evenly. A draw of 0.25 gives 7.5 of 30 here
            // and 18 of 36 there.
            const double r = 30 * Unit();
            const float burst_at[3] = {float(position[0] + r * std::cos(phi)), position[1],
                                       float(position[2] + r * std::sin(phi) + 9.0)};
            const double d = 0.5 + 0.2 * RandomUnit();
            // Gives a width of 6 to 12 and a height, on the next line, of 12 to 24.
            const float a = 30 * (0.2f + 0.2f * Unit());
            const float b = 30 * (0.4f + 0.4f * Unit());
            // The low bit of the running count alternates the looks, embers first and then debris.
            // The count lives in the object, so the alternation carries on across frames.
            SpawnExplosionBurst(burst_at, burst_count & 1, d, a, b, 0);
            const double psi = two_pi_f * Unit();
            const double q = 36 * std::sqrt(double(Unit()));
            const float sheet_at[3] = {float(position[0] + q * std::cos(psi)), position[1],
                                       float(position[2] + q * std::sin(psi) + 9.0)};
            const double sheet_duration = 0.6 + 0.1 * RandomUnit();
            (void)SpawnExplosion667(sheet_at, 0, sheet_duration, 30 * (0.2f + 0.2f * Unit()), 0);
            ++burst_count;
            Cue(spell::RandomBit() ? u"ef803" : u"ef061");
        }
    // True only in the update whose step crosses 2.0, for example from 1.99 to 2.01, so the cue
    // plays once. A step of 0 cannot trigger it, as time - h then equals time.
    if (time - h < 2.2 && time >= 2.0 && time - h < 2.0) Cue(u"ef077b");
    return time < 3.2;
}

void CSpecialFire::CollectRects(std::vector<effect_rect_t>& rects) { CollectHeldSpriteRect(held, rects); }

CSpecialFire* SpawnSpecialFire(const EffectRequest& r) {
    const auto& target = orvik::graphic::DeviceCache().camera.target;
    const float at[3] = {target.x, target.y - 6.0f, r.position[2] - 1};
    // The angle is about -27 degrees and is passed on to each fireball.
    return new CSpecialFire(r.scale[0] / 10, -0.471239f, at);
}

}  // namespace efEffect
