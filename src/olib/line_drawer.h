// Thick lines in back-buffer pixels: each segment of a polyline becomes a
// quad of the line's width, centred on the segment, drawn untextured in the
// colour with the device's current blend. With anti-aliasing on, the
// polyline is one joined strip instead: consecutive segments meet at a
// mitred corner, and a one-pixel fringe on both sides fades the colour's
// alpha to 0, so the edges are smooth under an alpha blend. Drawing thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "olib/graphics_services.h"

namespace orvik::graphic {

class line_t {
public:
    void set_width(float width) noexcept { width_ = width; }
    float width() const noexcept { return width_; }
    void set_antialias(bool on) noexcept { antialias_ = on; }
    bool antialias() const noexcept { return antialias_; }

    // Draws count points as count - 1 segments; nothing without a device,
    // for fewer than two points, a width that is not above 0 or between a
    // lost and a reset device. Segments of zero length draw nothing.
    result_t draw(const platform::math::vector2_t* points, std::size_t count, std::uint32_t color);
    // The points through the transform (world to clip space) and the
    // device's viewport, drawn at their depth with the device's depth
    // states as they stand; a point at or behind the eye (w ≤ 0) is left
    // out and splits the line there.
    result_t draw_transform(const platform::math::vector3_t* points, std::size_t count, const matrix_t& transform,
                            std::uint32_t color);

    // Around a device reset: nothing is drawn while the device is lost.
    void on_lost_device() noexcept { lost_ = true; }
    void on_reset_device() noexcept { lost_ = false; }
    bool lost() const noexcept { return lost_; }

private:
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t color;
    };
    // A point in pixels with its depth and rhw.
    struct pixel_point_t {
        float x, y, z, rhw;
    };
    result_t draw_pixels(const pixel_point_t* points, std::size_t count, std::uint32_t color);
    void add_quads(const pixel_point_t* points, std::size_t count, std::uint32_t color);
    void add_strip(const pixel_point_t* points, std::size_t count, std::uint32_t color);

    float width_ = 1.0f;
    bool antialias_ = false;
    bool lost_ = false;
    std::vector<pixel_point_t> pixels_;
    std::vector<vertex_t> vertices_;
};

}  // namespace orvik::graphic
