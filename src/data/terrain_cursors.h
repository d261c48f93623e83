// Cursors on the battle field's ground: textured highlights of cells (the
// cells a unit can reach or hit, the cell under the cursor, the target),
// laid on the current terrain's fitted ground (data/terrain_surface.h).
//
// A cursor is a render node and a draw node. In the 3D layer's pass 6 it is
// drawn depth-tested, so walls and units hide it; a raised cursor floats
// 1.0 above the ground and casts a dark copy on it. In the draw walk it is
// drawn once more without depth test and faintly, so that a cursor hidden
// behind the field still shows. Its maker owns it; dropping it removes the
// highlight. A cursor's cell list only grows.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "data/grid_cell.h"
#include "data/media_records.h"
#include "data/terrain.h"
#include "olib/graphic_state.h"
#include "olib/update_v2.h"

namespace orvik::Info::Terrain {

// The picture file-name table of the data-file table (bmp pictures), where
// image records name their pictures: a name goes only through it, never
// straight to the file layer as a path.
inline constexpr std::int32_t cursor_picture_table = 17;

// The render pass of the depth-tested draw.
inline constexpr std::int32_t cursor_render_pass = 6;

// Vertex colours (ARGB). The texture stage modulates both the picture's
// colour and its alpha by them, so these alphas set how strongly each draw
// shows: the faint see-through draw, the depth-tested one and the shadow.
inline constexpr std::uint32_t cursor_faint_color = 0x40FFFFFFu;
inline constexpr std::uint32_t cursor_drawn_color = 0xBFFFFFFFu;
inline constexpr std::uint32_t cursor_shadow_color = 0x5F000000u;

// Heights above the ground of a flat and of a raised cursor, and the drop
// of a raised one's shadow.
inline constexpr float cursor_lift = 0.05f;
inline constexpr float raised_cursor_lift = 1.05f;
inline constexpr float cursor_shadow_drop = 1.0f;

// The vertex format of a cursor: position, diffuse colour, one texture
// coordinate pair.
inline constexpr std::uint32_t cursor_fvf = 0x142;

class terraininf_t::cursors_t final : public draw::node_t, public render::node_t {
public:
    struct vertex_t {
        float x, y, z;
        std::uint32_t color;
        float u, v;
    };
    static_assert(sizeof(vertex_t) == 24);

    // Made by make_cursors, which attaches it.
    cursors_t(const std::shared_ptr<cursors_t>& owner, const orvik::imageinf_t& image,
              std::shared_ptr<graphic::file_texture_t> texture, bool raised);

    // Five vertices and twelve indices per cell, on the current terrain:
    // the cell's centre and its four corners, fanned into four triangles.
    void add_cells(std::span<const grid_cell_t> cells);

    // Pass 6: the depth-tested draw of the draw copies, rebuilt first when
    // their size no longer matches the vertices.
    void render(const render::render_state_t& state) override;
    // The faint draw of the vertices without depth test, while the walk's
    // opacity is above 0.
    void draw_sorted(const draw::state_t& state) override;

    bool raised() const noexcept { return raised_; }
    const orvik::imageinf_t& image() const noexcept { return image_; }
    const std::shared_ptr<graphic::file_texture_t>& texture() const noexcept { return texture_; }
    const std::vector<vertex_t>& vertices() const noexcept { return vertices_; }
    const std::vector<std::uint16_t>& indices() const noexcept { return indices_; }
    const std::vector<vertex_t>& draw_vertices() const noexcept { return draw_vertices_; }
    const std::vector<std::uint16_t>& draw_indices() const noexcept { return draw_indices_; }

private:
    void rebuild_draw_copies();
    // Draws the list with the cursor's states, every state it changes put
    // back afterwards.
    void draw_list(const std::vector<vertex_t>& vertices, const std::vector<std::uint16_t>& indices, bool depth_test);

    orvik::imageinf_t image_;
    std::shared_ptr<graphic::file_texture_t> texture_;
    std::vector<vertex_t> vertices_;
    std::vector<std::uint16_t> indices_;
    std::vector<vertex_t> draw_vertices_;
    std::vector<std::uint16_t> draw_indices_;
    bool raised_ = false;
    bool loaded_ = false;
};

using cursors_t = terraininf_t::cursors_t;

// Several cursors kept together: the highlight lasts while the set lives.
struct cursor_set_t {
    std::vector<std::shared_ptr<cursors_t>> cursors;
};

// A cursor of the image, attached to the current draw and render
// containers, without cells; none when the image is not in the table. A
// flat one draws at priority 3 and render order 1.17549435e-38, a raised
// one at priority 4 and render order 0.
std::shared_ptr<cursors_t> make_cursors(IMAGE_ID image, bool raised);

// A flat cursor of every cell of the list; none for an empty list.
std::shared_ptr<cursors_t> make_cell_cursors(std::span<const grid_cell_t> cells, IMAGE_ID image);

// A cursor of the one cell.
std::shared_ptr<cursors_t> make_cell_cursor(const grid_cell_t& cell, IMAGE_ID image, bool raised);

// When a = b, one raised cursor of a in image a; otherwise b raised in
// image b and a flat in image a. None when no cursor could be made.
std::shared_ptr<cursor_set_t> make_pair_cursors(const grid_cell_t& a, IMAGE_ID image_a, const grid_cell_t& b,
                                                IMAGE_ID image_b);

// A set of cells with a focus on one: none for an empty set; for one cell
// the pair of that cell and the focus; otherwise the focus raised and the
// set flat. A focus inside the set takes the set's image and leaves the
// set's cursor; one outside takes the focus image and the set keeps all.
std::shared_ptr<cursor_set_t> make_focus_cursors(std::span<const grid_cell_t> cells, IMAGE_ID set_image,
                                                 const grid_cell_t& focus, IMAGE_ID focus_image);

}  // namespace orvik::Info::Terrain
