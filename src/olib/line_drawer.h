// Thick lines in back-buffer pixels: each segment of a polyline becomes a
// quad of the line's width, centred on the segment, drawn untextured in the
// colour with the device's current blend. Drawing thread only.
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

    // Draws count points as count - 1 segments; nothing without a device,
    // for fewer than two points or a width that is not above 0. Segments of
    // zero length draw nothing.
    result_t draw(const platform::math::vector2_t* points, std::size_t count, std::uint32_t color);

private:
    struct vertex_t {
        float x, y, z, rhw;
        std::uint32_t color;
    };
    float width_ = 1.0f;
    std::vector<vertex_t> vertices_;
};

}  // namespace orvik::graphic
