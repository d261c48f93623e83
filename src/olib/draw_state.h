// The draw state handed down the 2D draw tree: the transform from a node's
// coordinates to back-buffer pixels, the sampling filter, the plain blend
// preset and the opacity, with the guards that hold the filter and the
// blend on the device while the state lives. A state lives on the stack of
// the draw call that made it (children's states end before it); it is
// neither copied nor moved. Also the drawing helpers of the line widgets.
// Drawing thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "olib/device_guards.h"
#include "olib/graphics_services.h"
#include "olib/line_drawer.h"
#include "olib/transform.h"

namespace orvik::draw {

// A node's own draw settings.
struct bone_t {
    std::shared_ptr<const graphic::matrix_t> transform = transform::identity();
    std::int32_t filter = 0;  // 0 automatic, else the sampler filter (1 point, 2 linear)
    std::int32_t blend = -1;  // plain blend preset; -1 inherits
    double opacity = 1.0;
};

struct state_t {
    // The root state of a pass: filter as given, blend preset 1, full
    // opacity; nothing in force before it, so it always sets sampler 0's
    // filters and the plain blend.
    state_t(std::shared_ptr<const graphic::matrix_t> root_transform, std::int32_t root_filter);
    // The root state with the default draw filter.
    explicit state_t(std::shared_ptr<const graphic::matrix_t> root_transform);
    // A child: the bone's transform under the parent's, the filter the bone
    // asks for or the parent's linear one or what the combined transform
    // needs, the bone's blend or the parent's, the opacities multiplied.
    state_t(const state_t& parent, const bone_t& bone);
    state_t(const state_t&) = delete;
    state_t& operator=(const state_t&) = delete;

    std::shared_ptr<const graphic::matrix_t> transform;
    std::int32_t previous_filter = 0;
    std::int32_t filter = 0;  // 1 point, 2 linear
    std::int32_t previous_blend = -1;
    std::int32_t blend = 1;
    bool point_sampling = false;  // drawing snaps to whole pixels
    double opacity = 1.0;
    // Destroyed blend first, then filter.
    std::unique_ptr<graphic::sampler_filter_guard_t> filter_guard;
    std::unique_ptr<graphic::blend_guard_t> blend_guard;

private:
    void make_guards();
};

// The colour with its alpha byte times p (truncated, clamped to 0..255).
std::uint32_t scale_alpha(std::uint32_t color, double p);
// The colour with its alpha scaled by factor × the state's opacity
// (truncated, clamped to 0..255); unchanged when that product is exactly 1.
std::uint32_t modulate_alpha(const state_t& state, std::uint32_t color, double factor);

// A line object and the scratch list its points are transformed into.
struct line_holder_t {
    std::shared_ptr<graphic::line_t> line;
    std::vector<platform::math::vector2_t> scratch;
};

// Draws the points (in the state's coordinates) as a polyline of the width;
// nothing for fewer than two points, no points, a transparent colour or no
// line object. Point-sampled states snap the points to whole pixels.
void draw_polyline(line_holder_t& holder, const state_t& state, const platform::math::vector2_t* points,
                   std::size_t count, float width, std::uint32_t color, double factor);

// Copies count elements of size bytes between strided arrays; where the
// destination stride is longer than what is copied, the rest of the element
// (up to size) is zeroed. Nothing when both are the same address.
void copy_strided(void* destination, const void* source, std::size_t count, std::size_t destination_stride,
                  std::size_t source_stride, std::size_t size);

}  // namespace orvik::draw

namespace orvik::widget {

// Told when a line record's point lists are emptied.
class line_lists_observer_t {
public:
    virtual ~line_lists_observer_t() = default;
    virtual void points_emptied() = 0;
};

// What a projected line draws from: a line object and three point lists.
struct line_lists_t {
    std::shared_ptr<graphic::line_t> line;
    std::vector<platform::math::vector2_t> points[3];
    std::shared_ptr<line_lists_observer_t> observer;
};

}  // namespace orvik::widget

namespace orvik::draw {

struct line_box_prepared_t {
    graphic::line_t* line = nullptr;
    std::uint32_t first_color = 0, second_color = 0;
};

// Scales both colours' alpha by the factor (unless exactly 1), empties the
// record's point lists (telling its observer) and sets the line width to
// width × the display scale; true when there is a line object and a colour
// that shows.
bool prepare_line_box(widget::line_lists_t& box, std::uint32_t first_color, std::uint32_t second_color, double factor,
                      float width, line_box_prepared_t& out);

}  // namespace orvik::draw
