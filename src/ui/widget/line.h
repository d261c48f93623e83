// Anti-aliased line widgets: a segment between two screen points, the
// outline of a rectangle, and lists of 3D points projected to the screen
// (ranges and paths on the battle field), optionally closed and filled,
// drawn partly depth-tested in the 3D pass and partly on top in the 2D
// pass, cross-faded by a value.
//
// The drawing engines: aa_line_t owns an anti-aliased line object and keeps
// it through device resets; aa_line_drawer_t draws 2D point lists through
// the draw state; aa_line_render_t projects 3D point lists, splits them into
// runs where their depth leaves (0, 1) and keeps an optional fill fan. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "olib/draw_state.h"
#include "olib/has_bone.h"
#include "olib/layer_3d.h"
#include "olib/update_v2.h"
#include "ui/widget/widget_base.h"

namespace orvik::widget {

namespace internal {

// Owns a line object made with anti-aliasing on (none without a device)
// and, while it lives, is on the device's reset list: the line is told of
// the loss before a reset and of the reset after it.
class aa_line_t {
public:
    aa_line_t();
    virtual ~aa_line_t();
    aa_line_t(const aa_line_t&) = delete;
    aa_line_t& operator=(const aa_line_t&) = delete;

    const std::shared_ptr<graphic::line_t>& line() const noexcept { return line_; }

protected:
    std::shared_ptr<graphic::line_t> line_;

private:
    static void reset_hook(std::int32_t phase, std::int32_t restored, void* data);
};

}  // namespace internal

// 2D point lists through the draw state.
class aa_line_drawer_t : public internal::aa_line_t {
public:
    aa_line_drawer_t() { holder_.line = line_; }
    // The colour's alpha times alpha and the context's opacity; nothing
    // without points, for fewer than two, a colour that does not show or
    // without a line object. The width is in back-buffer pixels.
    void draw(const draw::state_t& context, const vector2_t* points, std::size_t count, float width,
              std::uint32_t color, double alpha);

private:
    draw::line_holder_t holder_;  // the line and the transformed points
};

// Projected 3D point lists with runs and an optional fill.
class aa_line_render_t : public internal::aa_line_t {
public:
    // The line object (borrowed), the line colour and the fill colour.
    using style_t = draw::line_box_prepared_t;

    // A fill's triangles.
    class vertices_i {
    public:
        virtual ~vertices_i() = default;
        virtual void clear() = 0;
        virtual bool empty() const = 0;
        virtual std::size_t size() const = 0;
        // The fan of the n points around point 0 over the ring first..count-1,
        // index n closing back to point first.
        virtual void build(std::size_t first, std::size_t count, const vector3_t* points, std::size_t n) = 0;
        virtual void draw(std::uint32_t color) = 0;
    };

    // Pre-transformed vertices with 16-bit indices.
    class vertices_wo_tex_t final : public vertices_i {
    public:
        // The most vertices one set holds: its indices are 16 bits.
        static constexpr std::size_t max_vertices = 65536;

        void clear() override;
        bool empty() const override { return vertices.empty(); }
        std::size_t size() const override { return vertices.size(); }
        // A fan that would take the set past max_vertices is left out (logged).
        void build(std::size_t first, std::size_t count, const vector3_t* points, std::size_t n) override;
        void draw(std::uint32_t color) override;

        std::vector<vertex_t> vertices;
        std::vector<std::uint16_t> indices;
    };

    // Textured triangles, each fan triangle split in four at its edge
    // midpoints; the callback sets the texture coordinates before a draw.
    class vertices_with_tex_t final : public vertices_i {
    public:
        using callback_t = std::function<void(textured_vertex_t* vertices, std::size_t count)>;

        void clear() override { vertices.clear(); }
        bool empty() const override { return vertices.empty(); }
        std::size_t size() const override { return vertices.size(); }
        void build(std::size_t first, std::size_t count, const vector3_t* points, std::size_t n) override;
        void draw(std::uint32_t color) override;

        std::vector<textured_vertex_t> vertices;
        std::shared_ptr<platform::gpu::texture_t> texture;  // none draws untextured
        callback_t callback;
    };

    aa_line_render_t();

    // Scales both colours' alpha by alpha (unless it is 1), forgets the
    // runs and the fill, and sets the line width (times the display scale);
    // false, with no line in the style, when neither colour shows or there
    // is no line object.
    bool begin(style_t& style, std::uint32_t line_color, std::uint32_t fill_color, double alpha, float width);
    // Projects the count points through the context's combined matrix and
    // appends their runs; mode 0 open, 1 closed, 2 closed around point 0
    // (the centre, never part of the lines) and filled.
    void build(const render::render_state_t& context, const style_t& style, const vector3_t* points,
               std::size_t count, std::int32_t mode);
    // The on-top draw, at √value of the alphas (the whole alphas when on
    // top only), depth test off.
    void draw_2d(const style_t& style, float value);
    // The depth-tested draw, at √(1 − value) of the alphas; nothing when on
    // top only.
    void draw_3d(const render::render_state_t& context, const style_t& style, float value);

    // What the last build kept.
    const std::vector<vector3_t>& run_points() const noexcept { return run_points_; }
    const std::vector<vector2_t>& screen_points() const noexcept { return lists_.points[0]; }
    const std::vector<std::uint32_t>& run_lengths() const noexcept { return run_lengths_; }
    const vertices_wo_tex_t* fill() const noexcept { return fill_.get(); }

    bool on_top_only = false;
    // When set, the fill is built into this textured set and drawn from it
    // in place of the plain one.
    std::shared_ptr<vertices_with_tex_t> textured_fill;

private:
    struct forget_t;
    // Both alphas times the factor, unless it is 1.
    static void fade(std::uint32_t& line_color, std::uint32_t& fill_color, float factor);
    // The set the fill is drawn from, or null.
    vertices_i* fill_set() const noexcept;
    void draw_lines(const style_t& style, bool fill_wanted, bool lines_wanted, std::uint32_t fill_color,
                    const std::function<void(std::size_t first, std::size_t length)>& run);

    line_lists_t lists_;  // the line and the screen points (list 0)
    std::vector<vector3_t> run_points_;
    std::vector<std::uint32_t> run_lengths_;
    std::unique_ptr<vertices_wo_tex_t> fill_;
    std::vector<vector3_t> projected_;
};

// One segment between two screen points.
class line_segment_t final : public draw::node_t,
                             public aa_line_drawer_t,
                             public writable_color_t<line_segment_t>,
                             public writable_width_t<line_segment_t> {
public:
    // Made by pre_shared::make_shared<line_segment_t>(a, b, alpha, width);
    // white.
    line_segment_t(const std::shared_ptr<line_segment_t>& self, vector2_t first, vector2_t second, double alpha,
                   float width);

    void draw_sorted(const draw::state_t& context) override;

    vector2_t points[2];
};

// The outline of a rectangle.
class line_box_t final : public draw::node_t,
                         public aa_line_drawer_t,
                         public writable_rect_t<line_box_t>,
                         public writable_color_t<line_box_t>,
                         public writable_width_t<line_box_t> {
public:
    // Made by pre_shared::make_shared<line_box_t>(rect, color, alpha, width).
    line_box_t(const std::shared_ptr<line_box_t>& self, const rect_t& rect, std::uint32_t color, double alpha,
               float width);

    // The closed outline when the geometry moved.
    void draw_unsorted(const draw::state_t& context) override;
    void draw_sorted(const draw::state_t& context) override;

    const vector2_t* outline() const noexcept { return points_; }

private:
    std::int32_t cached_geometry_stamp_;
    vector2_t points_[5]{};
};

// Lists of world points drawn as lines in the 3D pass of its timing and on
// top in the 2D pass (as a draw node of layer 1), cross-faded by the value.
class polyline3_t final : public render::node_t,
                          public draw::has_bone_t,
                          public aa_line_render_t,
                          public writable_color_t<polyline3_t>,
                          public writable_width_t<polyline3_t>,
                          public writable_timing_t<polyline3_t>,
                          public writable_value_t<polyline3_t, float> {
public:
    static constexpr std::int32_t open = 0, closed = 1, filled = 2;

    // Made by pre_shared::make_shared<polyline3_t>(color, alpha, width);
    // timing 5, value 0.
    polyline3_t(const std::shared_ptr<polyline3_t>& self, std::uint32_t color, double alpha, float width);

    // The 3D pass: builds and draws when the pass is its timing (never 1).
    void render(const render::render_state_t& context) override;
    // The 2D pass: what the last 3D pass projected.
    void draw_bone(const draw::state_t& context) override;

    std::vector<std::vector<vector3_t>> polylines;
    std::uint32_t fill_color = 0;
    std::int32_t closing_mode = open;

private:
    style_t style_;
};

}  // namespace orvik::widget
