/*
 * Fits the battle grid onto a field's walk mesh and answers questions about its ground: heights at
 * points and cell borders, cell levels, and the cell under a screen point. select_terrain finds a
 * terrain and calls prepare, which gets the mesh through WalkMeshSource, fits four planes per cell
 * with downward rays and makes the terrain current. Height queries then read the stored planes,
 * while pick_cell still casts into the mesh. The world-point functions and the puppets' view
 * follow the current terrain. A terrain holds its mesh only weakly, so the caller has to keep the
 * pointer it receives.
 */
#include "data/terrain_surface.h"

#include <cfloat>
#include <cmath>
#include <numbers>

#include "graphics/collision_ground.h"
#include "olib/graphics_services.h"
#include "olib/pre_shared.h"
#include "olib/program_globals.h"
#include "olib/puppet.h"
#include "olib/rounding.h"

namespace orvik::Battle {

// Rounds to whole quarter turns and wraps them into 0..3: -pi/2 is -1 quarter, and adding 4 after
// the first remainder makes it 3, where a bare remainder would stay -1. An infinite or NaN angle
// gives -1, which surface_point_in_quarter takes as having no plane.
std::int32_t quarter_from_angle(float angle) {
    if (!std::isfinite(angle)) return -1;
    const float quarters = round_half_even(angle / static_cast<float>(std::numbers::pi / 2));
    return ((static_cast<std::int32_t>(quarters) % 4) + 4) % 4;
}

}  // namespace orvik::Battle

namespace orvik::Info::Terrain {

namespace pm = platform::math;

namespace {

// Where the vertical rays that fit a cell's quarters start and end.
constexpr float ray_height = 1000.0f;
// How far above the walk mesh's top the terrain casts its own rays.
constexpr float top_margin = 10.0f;
// The depths of the two points a pick ray runs through.
constexpr float pick_far_depth = 0.99999988f;
constexpr float pick_near_depth = 0.5f;

// Each quarter is sampled at up to three points (grid offsets from the cell
// centre), tried in order until one lies over the mesh: the middle of the
// quarter, then two points near its outer edge on either side.
constexpr grid_point_t sample_offsets[3][4] = {
    {{0, 0.25f}, {0.25f, 0}, {0, -0.25f}, {-0.25f, 0}},
    {{0.1f, 0.45f}, {0.45f, -0.1f}, {-0.1f, -0.45f}, {-0.45f, 0.1f}},
    {{-0.1f, 0.45f}, {0.45f, 0.1f}, {0.1f, -0.45f}, {-0.45f, -0.1f}},
};

// Stands in wherever no ground is found: a quarter whose rays all miss, a face number out of
// range, a field without a mesh.
constexpr plane_t ground_plane{0, 1, 0, 0};  // y = 0

// Being local to the function, the pointer is ready even for code that runs during static
// initialisation. It does not own the terrain, which must live as long as it is current.
terraininf_t*& current_pointer() {
    static terraininf_t* current = nullptr;
    return current;
}

vector3_t grid_to_world(const terraininf_t& t, const grid_point_t& p, float y) {
    return {t.origin_x + p.x * cell_size, y, t.origin_z - p.z * cell_size};
}

// Floor rather than a plain cast: a point at -0.25 belongs to cell -1, off the grid, while
// truncation would put it in cell 0.
grid_cell_t cell_under(const grid_point_t& p) {
    return {static_cast<std::int32_t>(std::floor(p.x)), static_cast<std::int32_t>(std::floor(p.z))};
}

grid_point_t centre_of(const grid_cell_t& cell) {
    return {static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.z) + 0.5f};
}

// The puppets' view of a terrain: the world points of grid positions.
class puppet_terrain_t final : public terrain_surface_i {
public:
    // The origin is copied here, so a view made before prepare moves the origin is out of date and
    // has to be replaced. The terrain itself is held by reference and must outlive the view.
    explicit puppet_terrain_t(const terraininf_t& terrain) : terrain_(terrain) {
        origin_x = terrain.origin_x;
        origin_z = terrain.origin_z;
        cell_size = Terrain::cell_size;
        level_height = height_step;
    }
    // Here the height is a lift added to the ground under the point; point_at_height takes it as
    // the world height itself.
    vector3_t intersect_ray(float grid_x, float grid_y, float height) const override {
        return terrain_.point_at({grid_x, grid_y}, height);
    }
    vector3_t point_at_height(float grid_x, float grid_y, float height) const override {
        return grid_to_world(terrain_, {grid_x, grid_y}, height);
    }

private:
    const terraininf_t& terrain_;
};

// The walk mesh of the program: the field's ground object.
class collision_walk_mesh_t final : public walk_mesh_i {
public:
    // The collision object must not be null, since the methods use it unchecked;
    // make_collision_walk_mesh turns a null away first.
    explicit collision_walk_mesh_t(std::shared_ptr<Collision::collision_t> collision)
        : collision_(std::move(collision)) {}

    extent_t extent() const override {
        return {collision_->min_x, collision_->min_z, collision_->max_x, collision_->max_z, collision_->top_y};
    }
    std::int32_t ray_hit(const vector3_t& origin, const vector3_t& direction) const override {
        // A missing mesh answers like a miss, and fit_cell reads any negative face as one.
        return collision_->mesh ? collision_->mesh->RayHit(nullptr, origin, direction) : -1;
    }
    void intersect_all(std::vector<hit_t>& out, const vector3_t& origin, const vector3_t& direction) const override {
        out.clear();
        // Both pointers start as null, so the loop does nothing if the call leaves them unset. The
        // hits are copied, so the caller's list does not depend on the range found here.
        std::pair<const Collision::intersection_t*, const Collision::intersection_t*> hits{};
        collision_->intersect_all(hits, origin, direction);
        for (const Collision::intersection_t* h = hits.first; h != hits.second; ++h)
            out.push_back({h->face, h->point, h->distance});
    }
    plane_t face_plane(std::int32_t face) const override {
        const graphics::CollisionMesh* mesh = collision_->mesh;
        // The sign is tested before the cast, which would turn -1 into a huge index.
        if (!mesh || face < 0 || static_cast<std::size_t>(face) >= mesh->face_planes.size()) return ground_plane;
        return mesh->face_planes[static_cast<std::size_t>(face)];
    }
    vector3_t face_normal(std::int32_t face) const override {
        const graphics::CollisionMesh* mesh = collision_->mesh;
        // The zero normal of an unknown face fails pick_cell's slope test whenever the threshold
        // is 0 or more.
        if (!mesh || face < 0 || static_cast<std::size_t>(face) >= mesh->face_infos.size()) return {0, 0, 0};
        return mesh->face_infos[static_cast<std::size_t>(face)].normal;
    }
    std::shared_ptr<Collision::collision_t> collision() const override { return collision_; }

private:
    std::shared_ptr<Collision::collision_t> collision_;
};

class collision_walk_mesh_source_t final : public walk_mesh_source_i {
public:
    std::shared_ptr<walk_mesh_i> make(const char16_t* name) override {
        // A null collision object passes through as a null mesh, which prepare answers with flat
        // ground.
        return make_collision_walk_mesh(pre_shared::make_shared<Collision::collision_t>(name));
    }
};

// Defined ahead of WalkMeshSource, which is constructed with it, so that it is initialised first.
null_walk_mesh_source_t null_walk_mesh_source;

// The four quarter planes of one cell from the mesh under it, and its
// average height at the centre.
void fit_cell(terraininf_t& t, const walk_mesh_i& mesh, const grid_cell_t& cell, cell_geometry_t& g) {
    const grid_point_t c = centre_of(cell);
    const vector3_t centre = grid_to_world(t, c, 0);
    float sum = 0;
    std::int32_t count = 0;
    // k counts the quarters as quarter_of does, +z, +x, -z, -x, so that surface_point later picks
    // the plane fitted for its side. A change to the order of sample_offsets would break that
    // match.
    for (std::size_t k = 0; k < 4; ++k) {
        plane_t plane = ground_plane;
        for (const auto& row : sample_offsets) {
            const vector3_t at = grid_to_world(t, {c.x + row[k].x, c.z + row[k].z}, ray_height);
            const std::int32_t face = mesh.ray_hit(at, {0, -1.0f, 0});
            if (face >= 0) {
                plane = mesh.face_plane(face);
                break;
            }
        }
        g.planes[k] = plane;
        vector3_t meet;
        // Each plane is sampled away from the centre but cut by the vertical line through it, so
        // the average describes the ground at the centre.
        if (pm::plane_intersect_line(plane, {centre.x, -ray_height, centre.z}, {centre.x, ray_height, centre.z},
                                     meet)) {
            // A quarter whose rays all missed still counts, at height 0: three planes meeting the
            // line at 2 and one miss average 1.5. A plane the line does not meet is left out of
            // both sum and count.
            sum += meet.y;
            ++count;
        }
    }
    g.average_height = count ? sum / static_cast<float>(count) : 0.0f;
}

}  // namespace

// Serves until InstallTerrain puts the real source in place; a terrain prepared before that gets
// flat ground.
std::shared_ptr<walk_mesh_i> null_walk_mesh_source_t::make(const char16_t*) {
    orvik::service::report_null("walk meshes", "make");
    return nullptr;
}

orvik::service::slot_t<walk_mesh_source_i> WalkMeshSource("walk meshes", null_walk_mesh_source);

std::shared_ptr<walk_mesh_i> make_collision_walk_mesh(std::shared_ptr<Collision::collision_t> collision) {
    if (!collision) return nullptr;
    return std::make_shared<collision_walk_mesh_t>(std::move(collision));
}

terraininf_t& current_terrain() {
    terraininf_t* current = current_pointer();
    return current ? *current : default_terrain();
}

// The pointer and the puppets' view are switched together, otherwise puppets would stand on a
// different field from the one world_at reads.
void make_current(terraininf_t& terrain) {
    current_pointer() = &terrain;
    Info::current_terrain() = std::make_shared<puppet_terrain_t>(terrain);
}

// Each call makes the terrain current and replaces an expired mesh, but the fit runs only while
// geometry is empty. Without a mesh all planes are y = 0 and origin, top and base keep their
// values. Once nobody holds the returned pointer, pick_cell finds no cell.
std::shared_ptr<walk_mesh_i> terraininf_t::prepare() {
    make_current(*this);
    std::shared_ptr<walk_mesh_i> mesh = walk_mesh.lock();
    if (!mesh) {
        mesh = WalkMeshSource->make(name.empty() ? u"" : name.c_str());
        walk_mesh = mesh;
    }
    if (!geometry.empty()) return mesh;
    geometry.resize(cells.size());
    if (!mesh) {
        for (cell_geometry_t& g : geometry) std::fill(std::begin(g.planes), std::end(g.planes), ground_plane);
        return mesh;
    }
    const walk_mesh_i::extent_t extent = mesh->extent();
    // The origin is the mesh's corner of smallest x and largest z, moved to a whole number of
    // cells: an edge at 3.1 cell sizes becomes 3. It has to be set before fit_cell, which places
    // its rays by it.
    origin_x = Battle::round_half_even(extent.min_x / cell_size) * cell_size;
    origin_z = Battle::round_half_even(extent.max_z / cell_size) * cell_size;
    float lowest = FLT_MAX;
    for (std::size_t i = 0; i < geometry.size(); ++i) {
        fit_cell(*this, *mesh, cell_of_index(static_cast<std::int32_t>(i)), geometry[i]);
        lowest = std::min(lowest, geometry[i].average_height);
    }
    // From here on surface points are found along a vertical line starting at this height, which
    // lies above the mesh.
    top = extent.top_y + top_margin;
    // A field without cells has no lowest cell; its base stays.
    if (!geometry.empty()) base = Battle::round_half_even(lowest / height_step) * height_step;
    // The puppets see the origin found here.
    make_current(*this);
    return mesh;
}

namespace {

// surface_point with the offset's quarter already known.
vector3_t surface_point_in_quarter(const terraininf_t& t, std::int32_t index, const grid_point_t& p,
                                   std::int32_t quarter, float dy) {
    // The height starts at 0, so a point off the grid or without a quarter comes out at dy,
    // whereas edge_height answers base for a cell off the grid.
    vector3_t point = grid_to_world(t, p, 0);
    if (index >= 0 && static_cast<std::size_t>(index) < t.geometry.size()) {
        vector3_t meet;
        if (quarter >= 0 && pm::plane_intersect_line(t.geometry[static_cast<std::size_t>(index)].planes[quarter],
                                                     {point.x, t.top, point.z}, {point.x, -1.0f, point.z}, meet))
            point.y = meet.y;
    }
    point.y += dy;
    return point;
}

}  // namespace

// Cell and quarter come from index and offset, not from p. A point on a border belongs to two
// cells, and this is how the caller says whose ground it means.
vector3_t terraininf_t::surface_point(std::int32_t index, const grid_point_t& p, const grid_point_t& offset,
                                      float dy) const {
    return surface_point_in_quarter(*this, index, p, quarter_of(offset), dy);
}

// On a border the floor picks the cell with the larger coordinate: x = 4.0 is cell 4 with offset
// -0.5, so the height is that of cell 4's side.
vector3_t terraininf_t::point_at(const grid_point_t& p, float dy) const {
    const grid_cell_t cell = cell_under(p);
    const grid_point_t c = centre_of(cell);
    return surface_point(index_of(cell), p, {p.x - c.x, p.z - c.z}, dy);
}

float terraininf_t::height_at(const grid_point_t& p) const { return point_at(p, 0).y; }

// Directions outside 0..3, such as the -1 that build_waypoints passes for a cell's centre, give
// the average height.
float terraininf_t::edge_height(const grid_cell_t& cell, DIR_ID direction, const units_traits_i* units) {
    const std::int32_t index = index_of(cell);
    if (index == invalid_index || static_cast<std::size_t>(index) >= geometry.size()) return base;
    cell_geometry_t& g = geometry[static_cast<std::size_t>(index)];
    float h = g.average_height;
    if (direction >= 0 && direction <= 3) {
        float& edge = g.edge_heights[direction];
        // NaN marks an edge not worked out yet; the result is kept in the terrain, which is why
        // this method is not const.
        if (std::isnan(edge)) {
            const grid_cell_t step = direction_step(direction);
            const grid_point_t offset{0.5f * static_cast<float>(step.x), 0.5f * static_cast<float>(step.z)};
            const grid_point_t c = centre_of(cell);
            // The plane is chosen by the offset and not by the direction number, because
            // quarter_of counts from +z while the directions made by build_waypoints count from
            // -z.
            edge = surface_point(index, {c.x + offset.x, c.z + offset.z}, offset, 0).y;
        }
        h = edge;
    }
    if (!units) return h;
    const float e = units->extra_height(cell);
    // NaN means the source holds nothing over this cell.
    if (std::isnan(e)) return h;
    // The extra height rises from the cell's average, not from the edge, so a held cell has the
    // same height in all directions. Ground below 0 does not lower it: an extra of 3 gives 5 over
    // an average of 2, and 3 over an average of -1.
    return std::max(e + g.average_height, e);
}

// Counts whole steps above base, so a cell 2.9 steps up is level 3. A cell off the grid answers 0,
// the same as one at base.
std::int32_t terraininf_t::level_at(const grid_cell_t& cell) const {
    const std::int32_t index = index_of(cell);
    if (index == invalid_index || static_cast<std::size_t>(index) >= geometry.size()) return 0;
    const float average = geometry[static_cast<std::size_t>(index)].average_height;
    return static_cast<std::int32_t>(Battle::round_half_even((average - base) / height_step));
}

// Returns the first hit on ground flat enough that the filter accepts, in the order the mesh
// reports hits. If the filter refuses all of them, the first usable cell is returned anyway, so a
// caller that needs an accepted cell must test the result again. The cell is not checked against
// the grid's bounds.
grid_cell_t terraininf_t::pick_cell(float screen_x, float screen_y, const cell_filter_t& filter) const {
    const std::shared_ptr<walk_mesh_i> mesh = walk_mesh.lock();
    if (!mesh) return invalid_cell;
    const auto& cache = graphic::DeviceCache();
    const pm::matrix_t view_projection = cache.view * cache.projection;
    vector3_t far_point, near_point;
    if (!pm::unproject({screen_x, screen_y, pick_far_depth}, cache.viewport, &view_projection, nullptr, nullptr,
                       far_point) ||
        !pm::unproject({screen_x, screen_y, pick_near_depth}, cache.viewport, &view_projection, nullptr, nullptr,
                       near_point))
        return invalid_cell;
    vector3_t direction;
    Collision::normalize_direction(direction, near_point, far_point);
    std::vector<walk_mesh_i::hit_t> hits;
    mesh->intersect_all(hits, near_point, direction);
    const float threshold = globals::TerrainSlopeThreshold();
    bool have_usable = false;
    grid_cell_t first_usable = invalid_cell;
    for (const walk_mesh_i::hit_t& hit : hits) {
        // An upright normal has y = 1 and a wall's is 0, so this drops faces that are too steep,
        // and through the negated comparison a NaN normal as well.
        if (!(mesh->face_normal(hit.face).y > threshold)) continue;
        // Inverts grid_to_world; the negative divisor undoes the flipped z axis.
        const grid_cell_t cell = cell_under({(hit.point.x - origin_x) / cell_size, (hit.point.z - origin_z) / -cell_size});
        if (!filter || filter(cell)) return cell;
        if (!have_usable) {
            have_usable = true;
            first_usable = cell;
        }
    }
    return first_usable;
}

// With x as the first argument the angle is measured from +z toward +x: (0, 1) gives quarter 0,
// (1, 0) gives 1, (0, -1) gives 2 and (-1, 0) gives 3. The zero offset gives 0.
std::int32_t quarter_of(const grid_point_t& offset) { return Battle::quarter_from_angle(std::atan2(offset.x, offset.z)); }

vector3_t world_at(const grid_point_t& p, float dy) { return current_terrain().point_at(p, dy); }

vector3_t cell_center_world(const grid_cell_t& cell, float dy) {
    // The centre's quarter is the same for every cell, worked out once: the
    // walk rules ask the height of every cell a search reaches.
    static const std::int32_t centre_quarter = quarter_of({0, 0});
    const terraininf_t& t = current_terrain();
    // The height comes from the plane of quarter 0 alone, so on uneven ground it can differ from
    // the average that edge_height gives for the centre.
    return surface_point_in_quarter(t, t.index_of(cell), centre_of(cell), centre_quarter, dy);
}

// The offset also selects the quarter plane, so an offset reaching the border stays on this cell's
// ground and does not pass to the neighbour's.
vector3_t cell_offset_world(const grid_cell_t& cell, const grid_point_t& offset, float dy) {
    const terraininf_t& t = current_terrain();
    const grid_point_t c = centre_of(cell);
    return t.surface_point(t.index_of(cell), {c.x + offset.x, c.z + offset.z}, offset, dy);
}

// The table is loaded before the search. The pair carries the owning mesh pointer beside the
// terrain because the terrain alone would let the mesh expire; an unknown key gives an empty
// reference and a mesh made without a name.
std::pair<terrain_ref_t, std::shared_ptr<walk_mesh_i>> select_terrain(std::int32_t key) {
    load_terrain_table();
    if (terraininf_t* found = find_terrain(key)) {
        std::shared_ptr<walk_mesh_i> mesh = found->prepare();
        return {terrain_ref_t(found), std::move(mesh)};
    }
    // The default terrain is never prepared, but it is the battle's ground:
    // the world points follow it rather than the field of an earlier battle.
    make_current(default_terrain());
    return {terrain_ref_t(), WalkMeshSource->make(nullptr)};
}

// Belongs before the first select_terrain, whose meshes come from this source. Making the default
// terrain current gives the puppets a view before any battle.
void InstallTerrain() {
    WalkMeshSource.install(std::make_shared<collision_walk_mesh_source_t>());
    make_current(default_terrain());
}

}  // namespace orvik::Info::Terrain

namespace orvik::Info {

// The angle is 0 for a step toward -z and grows toward +x, so a step of (1, 0) gives pi/2 and
// length 1.
polar_t direction_polar(DIR_ID direction) {
    const Terrain::grid_cell_t step = direction_step(direction);
    // The step is negated as an integer: a float -0 would turn west's angle
    // into 3 pi / 2.
    const float dx = static_cast<float>(step.x), dz = static_cast<float>(step.z);
    const float north = static_cast<float>(-step.z);
    return {static_cast<float>(std::numbers::pi / 2) - std::atan2(north, dx), std::sqrt(dx * dx + dz * dz)};
}

Terrain::grid_point_t polar_to_grid(float angle, float length) {
    namespace pm = platform::math;
    // The product applies from left to right: the origin is pushed out along z by the length,
    // tipped into the xy plane and then turned by the angle. The y of the result is returned as
    // grid z.
    const pm::matrix_t m = pm::translation(0, 0, length) * pm::rotation_x(static_cast<float>(std::numbers::pi / 2)) *
                           pm::rotation_z(angle);
    const pm::vector2_t p = pm::transform_coord(pm::vector2_t{0, 0}, m);
    return {p.x, p.y};
}

}  // namespace orvik::Info
