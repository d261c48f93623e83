#include "olib/line_drawer.h"

#include <cmath>

#include "olib/device_guards.h"

namespace orvik::graphic {

namespace gpu = platform::gpu;

result_t line_t::draw(const platform::math::vector2_t* points, std::size_t count, std::uint32_t color) {
    gpu::device_t* d = Device();
    if (!d || !points || count < 2 || !(width_ > 0.0f)) return result_fail;
    vertices_.clear();
    const float half = width_ * 0.5f;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const auto a = points[i], b = points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0f) continue;
        // The perpendicular, half a width long.
        const float nx = -dy / length * half, ny = dx / length * half;
        const vertex_t q[4] = {{a.x + nx, a.y + ny, 0, 1, color}, {b.x + nx, b.y + ny, 0, 1, color},
                               {a.x - nx, a.y - ny, 0, 1, color}, {b.x - nx, b.y - ny, 0, 1, color}};
        vertices_.insert(vertices_.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
    }
    if (vertices_.empty()) return result_ok;
    fvf_guard_t format(gpu::fvf::xyzrhw | gpu::fvf::diffuse);
    texture_guard_t no_texture;
    render_state_guard_t both_sides(gpu::rs::cullmode, gpu::cull::none);
    return d->draw_primitive_up(gpu::pt::trianglelist, static_cast<std::uint32_t>(vertices_.size() / 3),
                                vertices_.data(), sizeof(vertex_t));
}

}  // namespace orvik::graphic
