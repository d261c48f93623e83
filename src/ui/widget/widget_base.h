// ui/widget: the retained widgets, text widths and balloon windows. Beneath
// the menus and the screens, they include neither.
//
// What every retained widget shares: the three change stamps, the property
// mixins a widget class is assembled from, and the drawing helpers that all
// widgets apply the same way.
//
// A widget is a draw node (orvik::draw::node_t): its unsorted pass is the
// prepare pass, where it recomputes what its stamps say changed; its sorted
// pass draws. A property setter only stores a changed value and advances
// one stamp; setting the current value changes nothing, so animation code
// may set properties every frame. Widgets are made by pre_shared::make_shared
// and attached by their owners; containers hold them weakly. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "olib/draw_state.h"
#include "platform/math.h"

namespace orvik::widget {

using vector2_t = platform::math::vector2_t;
using vector3_t = platform::math::vector3_t;

// The one base every writable mixin shares (virtually).
struct base_t {
    virtual ~base_t() = default;

    // Position, scale and rect setters (and an image widget's picture).
    std::int32_t geometry_stamp = 0;
    // Value, range, dir, align and round setters, and the text setters.
    std::int32_t content_stamp = 0;
    // Alpha and colour setters.
    std::int32_t color_stamp = 0;
};

namespace detail {
// Stamps wrap around instead of overflowing.
inline void advance_stamp(std::int32_t& stamp) noexcept {
    stamp = static_cast<std::int32_t>(static_cast<std::uint32_t>(stamp) + 1u);
}
}  // namespace detail

struct rect_t {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const rect_t&) const = default;
};

// Readable parts: the stored value and its getter.
template <typename V>
struct readable_position_t {
    V position{};
    const V& get_position() const noexcept { return position; }
};
template <typename V>
struct readable_scale_t {
    V scale{};
    const V& get_scale() const noexcept { return scale; }
};
struct readable_rect_t {
    rect_t rect{};
    const rect_t& get_rect() const noexcept { return rect; }
};
struct readable_alpha_t {
    double alpha = 1.0;
    double get_alpha() const noexcept { return alpha; }
};
struct readable_color_t : readable_alpha_t {
    std::uint32_t color = 0xFFFFFFFFu;
    std::uint32_t get_color() const noexcept { return color; }
};
struct readable_round_t {
    bool round = false;
    bool get_round() const noexcept { return round; }
};
struct readable_align_t {
    // Horizontal: -1 left, 0 centre, else right. Vertical: see each widget.
    std::int32_t align_x = 0, align_y = 0;
    std::int32_t get_align_x() const noexcept { return align_x; }
    std::int32_t get_align_y() const noexcept { return align_y; }
};
struct readable_width_t {
    float width = 1.0f;
    float get_width() const noexcept { return width; }
};
struct readable_timing_t {
    std::int32_t timing = 0;
    std::int32_t get_timing() const noexcept { return timing; }
};
template <typename T>
struct readable_value_t {
    T value{};
    const T& get_value() const noexcept { return value; }
};
template <typename T>
struct readable_range_t {
    T minimum{}, maximum{};
    const T& get_minimum() const noexcept { return minimum; }
    const T& get_maximum() const noexcept { return maximum; }
};
template <typename E>
struct readable_dir_t {
    E dir{};
    const E& get_dir() const noexcept { return dir; }
};

// Writable mixins: W is the final widget class, which derives from the
// mixin, so each setter hands back the widget for chaining.
template <typename W, typename V>
struct writable_position_t : readable_position_t<V>, virtual base_t {
    W& set_position(const V& v) {
        if (!(this->position == v)) this->position = v, detail::advance_stamp(geometry_stamp);
        return static_cast<W&>(*this);
    }
};
template <typename W, typename V>
struct writable_scale_t : readable_scale_t<V>, virtual base_t {
    W& set_scale(const V& v) {
        if (!(this->scale == v)) this->scale = v, detail::advance_stamp(geometry_stamp);
        return static_cast<W&>(*this);
    }
};
template <typename W>
struct writable_rect_t : readable_rect_t, virtual base_t {
    W& set_rect(const rect_t& r) {
        if (!(rect == r)) rect = r, detail::advance_stamp(geometry_stamp);
        return static_cast<W&>(*this);
    }
};
template <typename W>
struct writable_alpha_t : readable_alpha_t, virtual base_t {
    W& set_alpha(double a) {
        if (alpha != a) alpha = a, detail::advance_stamp(color_stamp);
        return static_cast<W&>(*this);
    }
};
template <typename W>
struct writable_color_t : readable_color_t, virtual base_t {
    W& set_alpha(double a) {
        if (alpha != a) alpha = a, detail::advance_stamp(color_stamp);
        return static_cast<W&>(*this);
    }
    W& set_color(std::uint32_t c) {
        if (color != c) color = c, detail::advance_stamp(color_stamp);
        return static_cast<W&>(*this);
    }
};
template <typename W>
struct writable_round_t : readable_round_t, virtual base_t {
    W& set_round(bool r) {
        if (round != r) round = r, detail::advance_stamp(content_stamp);
        return static_cast<W&>(*this);
    }
};
template <typename W>
struct writable_align_t : readable_align_t, virtual base_t {
    W& set_align(std::int32_t x, std::int32_t y) {
        if (align_x != x || align_y != y) align_x = x, align_y = y, detail::advance_stamp(content_stamp);
        return static_cast<W&>(*this);
    }
};
// Width and timing are read only while drawing: no cache depends on them,
// so their setters advance no stamp.
template <typename W>
struct writable_width_t : readable_width_t, virtual base_t {
    W& set_width(float w) {
        width = w;
        return static_cast<W&>(*this);
    }
};
template <typename W>
struct writable_timing_t : readable_timing_t, virtual base_t {
    W& set_timing(std::int32_t t) {
        timing = t;
        return static_cast<W&>(*this);
    }
};
template <typename W, typename T>
struct writable_value_t : readable_value_t<T>, virtual base_t {
    W& set_value(const T& v) {
        if (!(this->value == v)) this->value = v, detail::advance_stamp(content_stamp);
        return static_cast<W&>(*this);
    }
};
template <typename W, typename T>
struct writable_range_t : readable_range_t<T>, virtual base_t {
    W& set_range(const T& low, const T& high) {
        if (!(this->minimum == low) || !(this->maximum == high))
            this->minimum = low, this->maximum = high, detail::advance_stamp(content_stamp);
        return static_cast<W&>(*this);
    }
};
template <typename W, typename E>
struct writable_dir_t : readable_dir_t<E>, virtual base_t {
    W& set_dir(const E& d) {
        if (!(this->dir == d)) this->dir = d, detail::advance_stamp(content_stamp);
        return static_cast<W&>(*this);
    }
};

// Pre-transformed vertices: 0x44 (position, rhw, colour) and 0x144 (the
// same with one texture coordinate pair).
struct vertex_t {
    float x = 0, y = 0, z = 0, rhw = 1.0f;
    std::uint32_t color = 0;
};
struct textured_vertex_t {
    float x = 0, y = 0, z = 0, rhw = 1.0f;
    std::uint32_t color = 0;
    float u = 0, v = 0;
};
inline constexpr std::uint32_t fvf_vertex = 0x44, fvf_textured_vertex = 0x144;

// A widget starts at order 0 and depth 0 (other draw nodes start at depth 1,
// so they draw first at equal order); its owner sets both before attaching it.
inline constexpr std::int32_t widget_order = 0;
inline constexpr float widget_depth = 0.0f;

// The colour with its alpha byte times alpha × the context's opacity
// (truncated, clamped to 0..255); unchanged when that product is exactly 1,
// an alpha byte of 0 included. A result of at most 0xFFFFFF is not drawn.
std::uint32_t apply_opacity(const draw::state_t& context, std::uint32_t color, double alpha);

// Points in widget coordinates into the first floats of count strided
// outputs (x, y, z for 3D points, x and y for 2D ones): copied under the
// shared identity, else transformed by the context's transform.
void transform_points(const draw::state_t& context, const vector3_t* points, std::size_t count, void* output,
                      std::size_t stride);
void transform_points(const draw::state_t& context, const vector2_t* points, std::size_t count, void* output,
                      std::size_t stride);
// x and y of each strided point rounded half to even.
void snap_points(void* points, std::size_t count, std::size_t stride);
// Half a pixel up and left, as Direct3D 9 maps texels to pixels; the
// device layer rasterises pre-transformed vertices the same way, so quads
// keep the shift.
void half_pixel_shift(void* vertices, std::size_t count, std::size_t stride);

}  // namespace orvik::widget
