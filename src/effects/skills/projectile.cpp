/*
 * Carries one thrown or shot item along the curve through its start, middle and end points and
 * draws it. Each Update that keeps the item alive rebuilds the world matrix from the clock alone,
 * so no motion error builds up between steps. Draw hands that matrix to the mesh and copies its
 * translation to the sprite, so an Update has to come first, or the item is drawn with the
 * identity matrix. The type number selects a table row for model, picture, offset and spin, while
 * the special cases for glow, impact and trail test the number directly.
 */
#include "effects/skills/projectile.h"

#include <algorithm>
#include <cmath>

#include "effects/blocks/smoke_explode.h"
#include "effects/blocks/spread_rings.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/render_states.h"
#include "effects/spells/arrow.h"
#include "graphics/d3d_object.h"
#include "graphics/geometry_helpers.h"
#include "olib/log_stream.h"
#include "platform/gpu.h"

namespace efEffect {

namespace projectile_detail {

namespace math = platform::math;

// What each type is made of.
struct projectile_type_t {
    const char16_t* model;  // null: a picture of "throw"
    // Shift along the model's y axis in model units; it shrinks to a fifth of this value by the
    // arrival.
    float axis_offset;
    std::int32_t spin_per_second;  // half turns over the flight: floor(T x this)
    // The cell of "throw" in pixels (left, top, right, bottom) and its
    // width in K.
    float cell[4];
    float width;
};
// Rows are indexed by the type number, so their order matters. A row has either a model name or a
// picture cell, and the constructor uses the null model to tell them apart.
constexpr projectile_type_t projectile_types[CProjectile::type_count] = {
    {u"arrow01", 3.0f, 64, {}, 0},  {u"arrow01", 3.0f, 64, {}, 0},  {u"arrow01", 3.0f, 64, {}, 0},
    {u"kunai", 3.0f, 64, {}, 0},    {u"syuriken", 0, 16, {}, 0},    {u"rock01", 2.5f, 64, {}, 0},
    {nullptr, 0, 0, {4, 6, 28, 33}, 0.6f},   {nullptr, 0, 0, {36, 4, 61, 37}, 0.8f},
    {nullptr, 0, 0, {3, 55, 54, 93}, 1.4f},  {nullptr, 0, 0, {60, 44, 100, 95}, 0.8f},
};

constexpr double launch_at = 0.01, trail_tick = 0.02, rest_time = 0.2;

// The rotation that carries one direction onto the other. Matrices here act on row vectors, so in
// a product the left factor is applied first.
math::matrix_t TurnOnto(const math::vector3_t& from, const math::vector3_t& to) {
    math::vector3_t axis;
    float angle = 0;
    (void)graphics::AxisAngleBetween(&axis, &angle, from, to);
    return math::rotation_axis(axis, angle);
}

// floor(T x per second), 0 for a flight time that is not above 0 (or NaN),
// held to the int range in double precision, so that no flight time from
// request data overflows a conversion.
std::int32_t HalfTurns(double flight_time, std::int32_t per_second) {
    // With 64 per second, a flight of 0.3 s gives floor(19.2) = 19 half turns.
    const double turns = std::floor(flight_time * per_second);
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here.
    if (!(turns > 0)) return 0;
    return turns >= 2147483647.0 ? 2147483647 : std::int32_t(turns);
}

}  // namespace projectile_detail

CProjectile::CProjectile(std::int32_t type_, const float* s, const float* m, const float* e, float k, double t)
    : CEffect(type_ == 1 ? parts::sprite_kind : 0, effect_group_ordinary, effect_group_ordinary, 0,
              register_reuse_slot),
      type(type_),
      flight_time(t),
      start{s[0], s[1], s[2]},
      middle{m[0], m[1], m[2]},
      end{e[0], e[1], e[2]},
      scale(k) {
    using namespace parts;
    // The clamp only protects the table lookup; the stored type keeps the value it was given.
    const projectile_detail::projectile_type_t& row = projectile_detail::projectile_types[std::clamp(type, 0, 9)];
    axis_offset = row.axis_offset;
    if (row.model) (void)LoadEffectObject(mesh, row.model, row.model);
    // The one type with both a mesh and a sprite: the glow is added to the arrow model.
    if (type == 1) {
        sprite = new CBillboard(Init(start, 1.5f * k, 1.5f * k, 0xFF6464C8u), t, sprite_kind);
        (void)LoadEffectTexture(sprite->texture, u"ball_02");
    } else if (!row.model) {
        const float* c = row.cell;
        // Pixels become texture coordinates by dividing by 128. The height below follows the
        // cell's proportions: type 6 is 24 by 27 pixels, so a width of 0.6 K gives a height of
        // 0.675 K.
        const float rect[4] = {c[0] / 128, c[1] / 128, c[2] / 128, c[3] / 128};
        const float width = row.width * k;
        const float height = width * (c[3] - c[1]) / (c[2] - c[0]);
        SpriteInit init = Init(start, width, height, 0xFFFFFFFFu, 0, rect);
        init.anchor[1] = 0.8f;
        sprite = new CBillboard(init, t, 0);
        (void)LoadEffectTexture(sprite->texture, u"throw");
    }
}

CProjectile::~CProjectile() {
    // No sprite manager knows this sprite, so it is deleted here; the mesh is shared and only
    // gives back its reference.
    delete sprite;
    sprite = nullptr;
    ReleaseModelRef(mesh);
}

double CProjectile::Arrival() const { return flight_time > 0 ? flight_time : 0; }

bool CProjectile::Update(double dt) {
    using namespace parts;
    namespace math = platform::math;
    // The clock already includes dt at this point, so this is its value before the step. Comparing
    // the two makes the launch cues sound in just the one step that crosses the mark.
    const double before = time - dt;
    if (time >= projectile_detail::launch_at && before < projectile_detail::launch_at && (type == 1 || type == 2)) {
        Cue(type == 1 ? u"ef933" : u"ef044");
        Cue(u"ef037");
    }

    const double arrival = Arrival();
    // Types 2 and 7 are replaced by their impact and end before a matrix is built. The others go
    // on below with u held at 1, so they stay at the end point until the rest time is over.
    if (time >= arrival) {
        const float above[3] = {end[0], end[1] + scale, end[2]};
        if (type == 2) {
            MakeAutoLight(end, 0xC8C86432u, 4 * scale);
            new CExplode(2.5f * scale, 0, above, 0, 0, 0xC8C85032u, 1, 1, 0.1);
            (void)SpawnSpreadPlane(u"circle_04", end, 0.6, 15 * scale, 0xC86464C8u, sprite_kind);
            Cue(u"ef803");
            return false;
        }
        if (type == 7) {
            new CExplode(2 * scale, 1.6f * scale, above, 4.4f * scale, 0, 0x00C85032u, -1, 1, 0.8);
            Cue(u"ef060");
            Cue(u"ef061");
            return false;
        }
        if (time >= arrival + projectile_detail::rest_time) return false;
    }

    // An arrival time of 0 is handled apart to avoid the division and puts the item straight at
    // its end.
    const double u = arrival > 0 ? std::min(1.0, time / arrival) : 1.0;
    float p[3], f[3];
    FlightPoint(start, middle, end, u, p);
    FlightDirection(start, middle, end, u, f);
    const math::vector3_t forward{f[0], f[1], f[2]};
    const math::vector3_t unit_y{0, 1, 0};
    math::matrix_t q;
    if (type == 4) {
        // The shuriken lies as flat as its flight allows: its face along
        // the flight, then its up turned onto the world's up.
        const math::matrix_t q1 = projectile_detail::TurnOnto(math::vector3_t{0, 0, 1}, forward);
        // Where the first turn has left the model's y axis; the second turn starts from there.
        const math::vector3_t v = math::transform_normal(unit_y, q1);
        math::vector3_t flat_up;
        (void)graphics::PerpendicularUnit(&flat_up, forward, unit_y);
        q = q1 * projectile_detail::TurnOnto(v, flat_up);
    } else {
        // The other models have their long axis along y, so that axis is turned onto the flight.
        q = projectile_detail::TurnOnto(unit_y, forward);
    }
    const std::int32_t per_second = projectile_detail::projectile_types[std::clamp(type, 0, 9)].spin_per_second;
    // A whole number of half turns makes the spin finish on a multiple of pi, whatever the flight
    // time.
    const std::int32_t half_turns = projectile_detail::HalfTurns(flight_time, per_second);
    const math::matrix_t spin = math::rotation_y(float(half_turns * pi_f * u));
    // The order matters: offset, scale and spin happen about the model's own y axis before the
    // turn and the move. An offset of 3 becomes 3 x 0.2 = 0.6 model units at the arrival, which
    // scaling makes 0.6 K.
    world = math::translation(0, float(axis_offset * (1 - 0.8 * u)), 0) * math::scaling(scale, scale, scale) *
            spin * q * math::translation(p[0], p[1], p[2]);

    // The floors differ when a multiple of 0.02 s lies in the step: from 0.035 to 0.045 they go
    // from 1 to 2. A long step that passes several multiples still makes one batch.
    if (type == 1 && std::floor(time / projectile_detail::trail_tick) !=
                         std::floor(before / projectile_detail::trail_tick)) {
        // Taken from the finished matrix, so the sparks start at the model's origin including its
        // offset, not at the bare flight point.
        const float head[3] = {world.m[3][0], world.m[3][1], world.m[3][2]};
        SpawnFlightSparks(head, f, scale);
    }
    return true;
}

bool CProjectile::Draw() {
    namespace gpu = platform::gpu;
    if (mesh) {
        mesh->world_matrix = world;
        // Marks the matrix as changed before the transforms are updated from it.
        mesh->flags |= graphics::D3DObject::frames_changed;
        (void)mesh->UpdateTransform(0);
        const RenderStateSaver unlit(gpu::rs::lighting, 0);
        (void)mesh->Render();
    }
    if (sprite) {
        sprite->position[0] = world.m[3][0];
        sprite->position[1] = world.m[3][1];
        sprite->position[2] = world.m[3][2];
        // Declared outside the condition so that the changed depth state lasts until the sprite
        // has been drawn.
        RenderStateSaver depth;
        if (sprite->kind != 0) depth.Set(gpu::rs::zenable, 0);
        (void)sprite->Draw();
    }
    return true;
}

CProjectile* MakeProjectile(std::int32_t type, const float* s, const float* m, const float* e, float k, double t) {
    if (type < 0 || type >= CProjectile::type_count) {
        DebugPrintf("CProjectile: type %d is not a projectile", type);
        return nullptr;
    }
    return new CProjectile(type, s, m, e, k, t);
}

CProjectile* SpawnProjectile(const float* position, const float* target, float scale, double flight_time) {
    const float middle[3] = {(position[0] + target[0]) / 2, (position[1] + target[1]) / 2,
                             (position[2] + target[2]) / 2};
    // The glow is sized from K as well, so it comes out at 1.5 x 1.5 = 2.25 times the given scale.
    return MakeProjectile(1, position, middle, target, 1.5f * scale, flight_time);
}

}  // namespace efEffect
