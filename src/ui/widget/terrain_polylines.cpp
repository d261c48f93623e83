/*
 * Turns grid cells into lifted world points and hands them to polylines as outlines, fans or
 * two-point marks. Sampling goes through one helper that takes a point in a given cell, so two
 * cells may give different heights for the same edge; the step marks rest on that difference. The
 * makers build on one another: a base line is created and attached, then presets override its
 * properties, then the cells' points are added. The ripple adds a clock whose phase is shared by
 * all ripples and moves once a frame, and a callback that turns screen vertices into ring
 * coordinates from that phase.
 */
#include "ui/widget/terrain_polylines.h"

#include <cmath>

#include "olib/file_services.h"
#include "olib/graphics_services.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "platform/math.h"

namespace orvik::Info::Terrain {

namespace math = platform::math;

namespace {

// The polylines' ordering and their toolkit values.
constexpr float terrain_line_render_order = 0.5f;
constexpr float area_render_order = 1.0f;
// Lies between the lines' 0.5 and the areas' 1.0, so the rings sort apart from both the tint and
// the grid lines.
constexpr float ripple_ring_render_order = 0.9f;
constexpr std::int32_t terrain_line_draw_priority = 2;
constexpr float terrain_line_draw_depth = 1.0f;
constexpr float terrain_line_value = 0.125f;
constexpr double terrain_line_alpha = 1.0;

// The corners of a cell, as offsets from its centre, in outline order.
constexpr grid_point_t corner_offsets[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};

// The step scan's neighbours: north, south, west, east.
constexpr DIR_ID step_directions[4] = {0, 2, 3, 1};

// The ground point at an offset from the cell's centre, taken in that cell,
// raised by dy.
vector3_t point_in_cell(const terraininf_t& terrain, const grid_cell_t& cell, const grid_point_t& offset, float dy) {
    // Cell (2, 3) with offset (0.5, -0.5) gives the grid point (3.0, 3.0). Neighbouring cells
    // reach that same point with other offsets, which is why the cell's index is passed along with
    // it.
    const grid_point_t p{static_cast<float>(cell.x) + 0.5f + offset.x, static_cast<float>(cell.z) + 0.5f + offset.z};
    return terrain.surface_point(terrain.index_of(cell), p, offset, dy);
}

// A filled list starts with the centre because the fill fans out around its first point; the
// corners then follow in outline order. That makes five points at most, the amount reserved.
std::vector<vector3_t> outline_of(const terraininf_t& terrain, const grid_cell_t& cell, bool filled) {
    std::vector<vector3_t> points;
    points.reserve(5);
    if (filled) points.push_back(point_in_cell(terrain, cell, {0.0f, 0.0f}, terrain_line_lift));
    for (const vector3_t& corner : cell_outline(terrain, cell)) points.push_back(corner);
    return points;
}

// Wraps one line in a new set, so callers may use the set's first line without a check as long as
// they pass a line; a null line gives a null set.
std::shared_ptr<polyline_set_t> set_of(std::shared_ptr<polyline3_t> line) {
    if (!line) return nullptr;
    auto set = std::make_shared<polyline_set_t>();
    set->lines.push_back(std::move(line));
    return set;
}

}  // namespace

std::array<vector3_t, 4> cell_outline(const terraininf_t& terrain, const grid_cell_t& cell) {
    std::array<vector3_t, 4> points;
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = point_in_cell(terrain, cell, corner_offsets[i], terrain_line_lift);
    return points;
}

// --- undulate_t ----------------------------------------------------------------------------

double& terraininf_t::undulate_t::phase() noexcept {
    static double value = 0.0;
    return value;
}

// The starting value is taken at the first call. When that call comes from advance, the stored
// number is one behind the counter, so the phase moves in that very frame.
std::int32_t& terraininf_t::undulate_t::phase_frame() noexcept {
    // No frame has moved it yet.
    static std::int32_t frame = FrameTick.update_counter - 1;
    return frame;
}

terraininf_t::undulate_t::undulate_t(const std::shared_ptr<undulate_t>& owner, const grid_cell_t& cell)
    : UpdateV2::node_t(owner),
      advancer::node_t(owner),
      centre_{static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.z) + 0.5f} {
    // Joins the advancer container that is current while the object is being constructed, so the
    // right one must be in place before a ripple is made.
    UpdateV2::attach_to_advancer(*this);
}

void terraininf_t::undulate_t::advance(const inputter::state_t& state) {
    // With several ripples alive, the first to advance moves the phase and the rest return here.
    // Without this test two ripples would make the rings run twice as fast.
    if (phase_frame() == FrameTick.update_counter) return;
    phase_frame() = FrameTick.update_counter;
    // A phase of 0.9 and an elapsed time of 0.5 give 0.9 + 0.2 = 1.1, which wraps to 0.1.
    phase() = std::fmod(phase() + state.elapsed / period_seconds, 1.0);
    // The remainder keeps the sign of its argument, so a negative elapsed time could leave the
    // phase below 0; adding 1 brings -0.2 to 0.8.
    if (phase() < 0.0) phase() += 1.0;
}

void terraininf_t::undulate_t::texture_coordinates(widget::textured_vertex_t* vertices, std::size_t count) {
    if (!vertices) return;
    const graphic::screen_context_t& screen = graphic::view_context().screen;
    const terraininf_t& terrain = current_terrain();
    // The buffer is a member so that its storage is reused from one draw to the next.
    world_points_.resize(count);
    const auto phase_now = static_cast<float>(phase());
    for (std::size_t i = 0; i < count; ++i) {
        widget::textured_vertex_t& v = vertices[i];
        vector3_t& world = world_points_[i];
        // A point the camera cannot give back keeps the centre's rings.
        if (!math::unproject({v.x, v.y, v.z}, screen.viewport, &screen.combined, nullptr, nullptr, world)) {
            world = {terrain.origin_x + centre_.x * cell_size, 0.0f, terrain.origin_z - centre_.z * cell_size};
        }
        const float gx = (world.x - terrain.origin_x) / cell_size;
        // Grid rows grow towards negative world z, hence the negated cell size; the fallback point
        // above subtracts for the same reason and so comes out at distance 0.
        const float gz = (world.z - terrain.origin_z) / -cell_size;
        const float r = std::hypot(gx - centre_.x, gz - centre_.z);
        // One cell from the centre at phase 0.25 both coordinates are 1 + 0.5 - 0.25 = 1.25. As
        // the phase grows, a given coordinate value is found further out, so the rings spread.
        // When the phase wraps from 1 to 0 the coordinates jump by exactly one whole picture.
        v.u = v.v = std::pow(r, 0.75f) + 0.5f - phase_now;
    }
}

// --- the polylines -------------------------------------------------------------------------

std::shared_ptr<polyline3_t> make_terrain_polyline(std::uint32_t color, float width) {
    // The line is attached to the containers current at this call, before the presets below change
    // its closing mode, order or fill.
    auto line = pre_shared::make_shared<polyline3_t>(color, terrain_line_alpha, width);
    line->set_sort_value(terrain_line_render_order);
    line->set_priority(terrain_line_draw_priority);
    line->set_depth(terrain_line_draw_depth);
    line->set_value(terrain_line_value);
    UpdateV2::attach_to_draw(*line);
    UpdateV2::attach_to_render(*line);
    return line;
}

std::shared_ptr<polyline3_t> make_grid_line_polyline() {
    auto line = make_terrain_polyline(grid_line_color, 1.0f);
    line->closing_mode = polyline3_t::closed;
    return line;
}

std::shared_ptr<polyline3_t> make_step_mark_polyline() {
    auto line = make_terrain_polyline(step_mark_color, 1.0f);
    line->closing_mode = polyline3_t::open;
    return line;
}

std::shared_ptr<polyline3_t> make_area_polyline(std::uint32_t color, float width) {
    // The line colour is fully transparent, so only the fill shows. The order and value set by the
    // base maker are replaced further down and must therefore be set after it.
    auto line = make_terrain_polyline(0x00000000u, width);
    line->closing_mode = polyline3_t::filled;
    line->set_sort_value(area_render_order);
    line->set_value(0.0f);
    line->fill_color = color;
    return line;
}

void add_cell_outlines(polyline3_t& polyline, const terraininf_t& terrain, bool filled,
                       std::span<const grid_cell_t> cells) {
    // Appends to the lists already there, one list per cell, so repeated calls accumulate.
    for (const grid_cell_t& cell : cells) polyline.polylines.push_back(outline_of(terrain, cell, filled));
}

std::vector<std::vector<vector3_t>> step_marks(const terraininf_t& terrain) {
    std::vector<std::vector<vector3_t>> marks;
    for (std::int32_t z = 0; z < terrain.height; ++z)
        for (std::int32_t x = 0; x < terrain.width; ++x) {
            const grid_cell_t cell{x, z};
            for (const DIR_ID direction : step_directions) {
                const grid_cell_t step = direction_step(direction);
                const grid_cell_t neighbour{cell.x + step.x, cell.z + step.z};
                // Cells at the border have no neighbour on that side, so the field's outer edge
                // gets no marks.
                if (!terrain.contains(neighbour)) continue;
                // The two ends of an edge are tested separately, so an edge whose height
                // difference varies may get a mark at one end only.
                for (const float along : {-0.5f, 0.5f}) {
                    // The edge's end from this cell's centre, and the same
                    // point from the neighbour's.
                    const grid_point_t here{step.x != 0 ? 0.5f * static_cast<float>(step.x) : along,
                                            step.z != 0 ? 0.5f * static_cast<float>(step.z) : along};
                    // For a step of {1, 0} from cell (2, 1), the offset 0.5 here becomes -0.5
                    // there: 2.5 + 0.5 and 3.5 - 0.5 both give x = 3.0.
                    const grid_point_t there{here.x - static_cast<float>(step.x), here.z - static_cast<float>(step.z)};
                    const vector3_t low = point_in_cell(terrain, cell, here, 0.0f);
                    const vector3_t high = point_in_cell(terrain, neighbour, there, 0.0f);
                    // Each inner edge is visited from both its cells, but the rise can exceed the
                    // limit from the lower side only, so no mark is made twice. The heights are
                    // compared unlifted and both ends are then raised alike.
                    if (high.y - low.y > step_mark_rise)
                        marks.push_back({low + vector3_t{0.0f, terrain_line_lift, 0.0f},
                                         high + vector3_t{0.0f, terrain_line_lift, 0.0f}});
                }
            }
        }
    return marks;
}

std::shared_ptr<polyline_set_t> make_grid_lines(const terraininf_t& terrain, bool with_steps) {
    std::vector<grid_cell_t> cells;
    for (std::int32_t z = 0; z < terrain.height; ++z)
        for (std::int32_t x = 0; x < terrain.width; ++x) cells.push_back({x, z});
    auto set = set_of(make_grid_line_polyline());
    // An edge shared by two cells appears in both loops, each at its own cell's height.
    add_cell_outlines(*set->lines.front(), terrain, false, cells);
    if (with_steps) {
        auto marks = make_step_mark_polyline();
        marks->polylines = step_marks(terrain);
        set->lines.push_back(std::move(marks));
    }
    return set;
}

std::shared_ptr<polyline3_t> make_area(const terraininf_t& terrain, std::span<const grid_cell_t> cells,
                                       std::uint32_t color, float width) {
    if (cells.empty()) return nullptr;
    auto area = make_area_polyline(color, width);
    add_cell_outlines(*area, terrain, true, cells);
    return area;
}

std::shared_ptr<polyline_set_t> make_ripple_area(const terraininf_t& terrain, std::span<const grid_cell_t> cells,
                                                 std::uint32_t color, const grid_cell_t& centre, float width) {
    // Only an empty list gives no set. A list holding just the centre cell still gives one, with a
    // running clock and two polylines without points.
    if (cells.empty()) return nullptr;
    std::vector<grid_cell_t> around;
    for (const grid_cell_t& cell : cells)
        if (cell != centre) around.push_back(cell);
    auto set = set_of(make_area_polyline(color, width));
    add_cell_outlines(*set->lines.front(), terrain, true, around);
    auto rings = make_area_polyline(ripple_ring_color, width);
    rings->set_sort_value(ripple_ring_render_order);
    add_cell_outlines(*rings, terrain, true, around);
    set->ripple = pre_shared::make_shared<undulate_t>(centre);
    // The picture's rings spread from the centre as the clock turns; the
    // callback lets the clock go with the area.
    auto fill = std::make_shared<polyline3_t::vertices_with_tex_t>();
    std::u16string path;
    if (DataFileService->data_file_name(ripple_picture_table, ripple_ring_picture, path)) {
        set->ring_picture = std::make_shared<graphic::file_texture_t>(shared_wstring_t(std::u16string_view(path)));
        // Without a device the picture stays unloaded and the fill gets no texture from it; the
        // area itself is still built.
        if (graphic::Device()) set->ring_picture->load();
        if (set->ring_picture->texture) fill->texture = set->ring_picture->texture->device_texture();
    }
    // The set owns the clock and the callback only watches it. If the line outlives the set, the
    // lock fails and the vertices keep the coordinates they had.
    fill->callback = [clock = std::weak_ptr<undulate_t>(set->ripple)](widget::textured_vertex_t* vertices,
                                                                      std::size_t count) {
        if (const std::shared_ptr<undulate_t> ripple = clock.lock()) ripple->texture_coordinates(vertices, count);
    };
    rings->textured_fill = std::move(fill);
    set->lines.push_back(std::move(rings));
    return set;
}

std::shared_ptr<polyline_set_t> make_kind_overlay(const terraininf_t& terrain, float width) {
    std::vector<grid_cell_t> by_kind[std::size(kind_overlay_colors)];
    const auto cell_count = static_cast<std::int32_t>(terrain.cells.size());
    for (std::int32_t index = 0; index < cell_count; ++index) {
        const TERRAIN_ID kind = terrain.cells[static_cast<std::size_t>(index)];
        // Cells of a kind outside 0 to 4 are left out of the overlay.
        if (kind >= 0 && static_cast<std::size_t>(kind) < std::size(by_kind))
            by_kind[static_cast<std::size_t>(kind)].push_back(terrain.cell_of_index(index));
    }
    std::shared_ptr<polyline_set_t> set;
    for (std::size_t kind = 0; kind < std::size(by_kind); ++kind) {
        if (by_kind[kind].empty()) continue;
        // Created at the first kind that has cells, so a field without any gives null instead of
        // an empty set. Empty kinds are skipped before this, so make_area never returns null here.
        if (!set) set = std::make_shared<polyline_set_t>();
        set->lines.push_back(make_area(terrain, by_kind[kind], kind_overlay_colors[kind], width));
    }
    return set;
}

}  // namespace orvik::Info::Terrain
