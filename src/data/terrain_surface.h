// The grid placed in the world: a terrain's ground fitted to its field's
// walk mesh, the world points of grid positions, cell heights and levels,
// the cell under a screen point, and grid directions as angles.
//
// Grid to world: X = origin x + gx * 5 and Z = origin z - gz * 5; back:
// gx = (X - origin x) / 5, gz = (Z - origin z) / -5, the cell being
// (floor(gx), floor(gz)).
//
// The world-point operations without a terrain argument work on the current
// terrain: the one prepared last, or the one a battle on a field without a
// record selected (the default terrain), and the default terrain before any
// battle. It is never null.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "data/terrain.h"
#include "olib/service.h"
#include "platform/math.h"

namespace orvik::Collision {
class collision_t;
}

namespace orvik::Info::Terrain {

using vector3_t = platform::math::vector3_t;
using plane_t = platform::math::plane_t;

// What the surface asks of a field's walk mesh. The program's is the
// field's collision_t; tests give their own.
class walk_mesh_i {
public:
    struct extent_t {
        float min_x = 0, min_z = 0, max_x = 0, max_z = 0, top_y = 0;
    };
    struct hit_t {
        std::int32_t face = -1;
        vector3_t point;
        float distance = 0;
    };

    virtual ~walk_mesh_i() = default;
    virtual extent_t extent() const = 0;
    // The nearest face the ray hits, -1 for none (or without a mesh).
    virtual std::int32_t ray_hit(const vector3_t& origin, const vector3_t& direction) const = 0;
    // Every face the ray hits, nearest first.
    virtual void intersect_all(std::vector<hit_t>& out, const vector3_t& origin, const vector3_t& direction) const = 0;
    // A face's plane and its unit normal.
    virtual plane_t face_plane(std::int32_t face) const = 0;
    virtual vector3_t face_normal(std::int32_t face) const = 0;
    // The field's ground object itself, for those that draw on it (shadows);
    // null for a walk mesh that is not one.
    virtual std::shared_ptr<Collision::collision_t> collision() const { return nullptr; }
};

// Makes the walk mesh of a field: the program's loads "<name>_way" through
// collision_t (a null name loads nothing and logs nothing; an empty one
// fails to load, as any missing mesh, and is logged). Null when no object
// could be made: the null source makes none.
class walk_mesh_source_i {
public:
    virtual ~walk_mesh_source_i() = default;
    virtual std::shared_ptr<walk_mesh_i> make(const char16_t* name) = 0;
};
class null_walk_mesh_source_t : public walk_mesh_source_i {
public:
    std::shared_ptr<walk_mesh_i> make(const char16_t*) override;
};
extern orvik::service::slot_t<walk_mesh_source_i> WalkMeshSource;

// The walk mesh over a field's collision_t; a collision_t without a mesh
// answers no hits and has the collision_t's default extent.
std::shared_ptr<walk_mesh_i> make_collision_walk_mesh(std::shared_ptr<Collision::collision_t> collision);

// The current terrain (never null) and how it changes: prepare makes a
// terrain current; a battle on the default terrain makes that current.
terraininf_t& current_terrain();
void make_current(terraininf_t& terrain);

// Selects the battle's terrain by key: the table is loaded; a field with a
// record is prepared, one without takes the default terrain (not prepared)
// with a walk mesh made without a name. The battle keeps both while it runs.
std::pair<terrain_ref_t, std::shared_ptr<walk_mesh_i>> select_terrain(std::int32_t key);

// World points on the current terrain: at grid position p, at the centre of
// a cell, and at cell centre + offset (with that cell's planes and the
// offset's quarter even when the offset leaves the cell); each raised by dy.
vector3_t world_at(const grid_point_t& p, float dy);
vector3_t cell_center_world(const grid_cell_t& cell, float dy);
vector3_t cell_offset_world(const grid_cell_t& cell, const grid_point_t& offset, float dy);

// The quarter of an offset from a cell centre: atan2(x, z) in quarter
// turns, halves to even, wrapped into 0..3; -1 for a non-finite angle.
std::int32_t quarter_of(const grid_point_t& offset);

// Installs the collision_t walk meshes and makes the default terrain
// current, with the puppets' terrain following it.
void InstallTerrain();

}  // namespace orvik::Info::Terrain

namespace orvik::Info {

struct polar_t {
    float angle = 0;   // yaw: 0 north, pi/2 east
    float length = 0;
};
// The yaw and length of a direction's step: pi/2 - atan2(-dz, dx) and
// sqrt(dx^2 + dz^2); directions wrap into 0..3 first.
polar_t direction_polar(DIR_ID direction);
// The grid offset (length sin(angle), -length cos(angle)); direction d gives
// back its unit step.
Terrain::grid_point_t polar_to_grid(float angle, float length);

}  // namespace orvik::Info

namespace orvik::Battle {

// The quarter turn (0 to 3) nearest an angle in radians, halves to even; -1
// for an angle that is not finite.
std::int32_t quarter_from_angle(float angle);

}  // namespace orvik::Battle
