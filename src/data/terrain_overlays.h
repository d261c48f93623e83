// Pictures laid on the battle field's ground, cell by cell: tinted cells
// (a range, the terrain overlay that colours every cell by its kind) and
// marker pictures of the "btImage" table. Each cell is drawn as four
// triangles, one on each quarter plane of its fitted ground
// (data/terrain_surface.h), so the tint follows slopes and steps exactly;
// the points are lifted a little above the ground, tints below the grid
// lines (data/terrain_lines.h) and markers above them.
//
// An overlay or markers object is a render node: it joins the current
// render container when made and is drawn in the 3D layer's pass 6 with the
// grid lines, tested against the depth buffer but not writing it, blended
// by its alpha. Its maker owns it; dropping it removes the drawing. Without
// a current render container it is made all the same but never drawn
// (logged).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/grid_cell.h"
#include "data/terrain.h"
#include "olib/graphic_state.h"
#include "olib/update_v2.h"

namespace orvik::Info::Terrain {

// Lift above the ground of tints and of markers: tints under the grid
// lines, markers over them.
inline constexpr float overlay_lift = 0.03f;
inline constexpr float marker_lift = 0.08f;
// Their place in the lines' pass: larger values are drawn first.
inline constexpr float overlay_render_order = 0.7f;
inline constexpr float marker_render_order = 0.3f;

// The terrain overlay's colour of each kind (ARGB; its alpha is the
// caller's): land in earth brown, water in blue, bridges in wood, cells
// only flying units reach in pale sky. Cells without ground stay clear.
inline constexpr std::uint32_t land_overlay_color = 0xFFC09050u;
inline constexpr std::uint32_t water_overlay_color = 0xFF2060F0u;
inline constexpr std::uint32_t bridge_overlay_color = 0xFF906030u;
inline constexpr std::uint32_t fly_overlay_color = 0xFFB0D0FFu;
// The colour of a kind, or none for a cell without ground (or a kind the
// table does not know).
std::optional<std::uint32_t> terrain_overlay_color(TERRAIN_ID kind);

// The colour with its alpha multiplied by `alpha` (clamped to 0..1, a NaN
// counting as 0), rounded to the nearest step.
std::uint32_t scale_alpha(std::uint32_t argb, float alpha);

// The four ground triangles of a cell, lifted by `lift`: for each quarter
// (0 toward +z, 1 toward +x, 2 toward -z, 3 toward -x) the centre and the
// two corners of its outer edge, all on that quarter's plane; a cell off
// the grid lies flat at the field's lowest level (base). Twelve points; the
// grid offset of each from the cell's centre in `offsets` when given.
std::vector<platform::math::vector3_t> cell_ground_triangles(const terraininf_t& terrain, const grid_cell_t& cell,
                                                             float lift, std::vector<grid_point_t>* offsets = nullptr);

// Tinted cells: every cell in its own colour.
class cell_overlay_t final : public render::node_t {
public:
    // Position and colour: the vertex format xyz | diffuse.
    struct vertex_t {
        float x, y, z;
        std::uint32_t color;
    };

    explicit cell_overlay_t(const std::shared_ptr<cell_overlay_t>& owner);

    // The cell's four triangles in the colour (alpha already applied).
    void add_cell(const terraininf_t& terrain, const grid_cell_t& cell, std::uint32_t color);

    // Three vertices per triangle, twelve per cell.
    const std::vector<vertex_t>& vertices() const noexcept { return vertices_; }
    std::size_t cell_count() const noexcept { return vertices_.size() / 12; }

    void render(const render::render_state_t& state) override;

private:
    std::vector<vertex_t> vertices_;
};

// The cells of the list that lie on the grid, each once, in the colour at
// the alpha, leaving out `skip` when given; none when no cell is left.
std::shared_ptr<cell_overlay_t> make_cell_overlay(const terraininf_t& terrain, std::span<const grid_cell_t> cells,
                                                  std::uint32_t argb, float alpha,
                                                  std::optional<grid_cell_t> skip = std::nullopt);

// Every cell with ground tinted by its kind's colour at the alpha; none for
// a grid without such a cell.
std::shared_ptr<cell_overlay_t> make_terrain_overlay(const terraininf_t& terrain, float alpha);

// One marker picture on each of a list of cells: the picture of a "btImage"
// record stretched over the cell's ground, blended by its alpha.
class cell_markers_t final : public render::node_t {
public:
    // Position, colour and texture coordinates: xyz | diffuse | tex1.
    struct vertex_t {
        float x, y, z;
        std::uint32_t color;
        float u, v;
    };

    // The picture file (a path of the data-file table) and the record's
    // part of it in texels; right and bottom NaN reach to the picture's
    // edge.
    cell_markers_t(const std::shared_ptr<cell_markers_t>& owner, std::u16string picture, const float (&rect)[4]);

    void add_cell(const terraininf_t& terrain, const grid_cell_t& cell);

    const std::vector<vertex_t>& vertices() const noexcept { return vertices_; }
    std::size_t cell_count() const noexcept { return vertices_.size() / 12; }
    // The picture's part as texture coordinates: left, top, right, bottom.
    // Until the picture is read, the whole picture.
    const float (&uv_rect() const noexcept)[4] { return uv_; }

    void render(const render::render_state_t& state) override;

private:
    // Reads the picture once and turns the record's part into texture
    // coordinates; false without a picture.
    bool load_picture();

    std::shared_ptr<graphic::file_texture_t> picture_;
    float rect_[4];
    float uv_[4] = {0, 0, 1, 1};
    bool loaded_ = false;
    std::vector<vertex_t> vertices_;
};

// The image file-name table of the data-file table, where "btImage"
// records name their pictures.
inline constexpr std::int32_t image_file_table = 17;

// Markers of image `image` on the cells of the list, each once, cells off
// the grid included (the cursor's marker of a cell beside the field) but
// not the invalid cell; none for no such cell or an image without a record
// or a picture name (said in the log once per image).
std::shared_ptr<cell_markers_t> make_cell_markers(const terraininf_t& terrain, std::span<const grid_cell_t> cells,
                                                  std::int32_t image);

}  // namespace orvik::Info::Terrain
