#include "olib/line_drawer.h"

#include <algorithm>
#include <cmath>

#include "olib/device_guards.h"

namespace orvik::graphic {

namespace gpu = platform::gpu;
namespace math = platform::math;

namespace {

// The colour with its alpha byte times the coverage (0..1).
std::uint32_t with_coverage(std::uint32_t color, float coverage) {
    if (coverage >= 1.0f) return color;
    const auto alpha = static_cast<std::uint32_t>(static_cast<float>(color >> 24) * std::max(coverage, 0.0f));
    return (color & 0xFFFFFFu) | (std::min(alpha, 255u) << 24);
}

// A mitre sharper than this many half widths is cut to it.
constexpr float mitre_limit = 4.0f;

}  // namespace

result_t line_t::draw(const math::vector2_t* points, std::size_t count, std::uint32_t color) {
    if (!points) return result_fail;
    pixels_.resize(count);
    for (std::size_t i = 0; i < count; ++i) pixels_[i] = {points[i].x, points[i].y, 0.0f, 1.0f};
    return draw_pixels(pixels_.data(), count, color);
}

result_t line_t::draw_transform(const math::vector3_t* points, std::size_t count, const matrix_t& transform,
                                std::uint32_t color) {
    gpu::device_t* d = Device();
    if (!d || !points || count < 2 || lost_) return result_fail;
    gpu::viewport_t viewport;
    if (d->get_viewport(viewport) < 0) return result_fail;
    // The projection of D3DXVec3Project: homogeneous divide, then the
    // viewport's rectangle (y down) and depth range.
    std::vector<pixel_point_t> projected(count);
    std::vector<bool> in_front(count);
    for (std::size_t i = 0; i < count; ++i) {
        const math::vector4_t h = math::transform(points[i], transform);
        in_front[i] = h.w > 0.0f;
        if (!in_front[i]) continue;
        const float rhw = 1.0f / h.w;
        projected[i] = {static_cast<float>(viewport.x) + (1.0f + h.x * rhw) * 0.5f * static_cast<float>(viewport.width),
                        static_cast<float>(viewport.y) + (1.0f - h.y * rhw) * 0.5f * static_cast<float>(viewport.height),
                        viewport.min_z + h.z * rhw * (viewport.max_z - viewport.min_z), rhw};
    }
    result_t result = result_ok;
    for (std::size_t first = 0; first < count;) {
        while (first < count && !in_front[first]) ++first;
        std::size_t end = first;
        while (end < count && in_front[end]) ++end;
        if (end - first >= 2 && draw_pixels(projected.data() + first, end - first, color) < 0) result = result_fail;
        first = end;
    }
    return result;
}

result_t line_t::draw_pixels(const pixel_point_t* points, std::size_t count, std::uint32_t color) {
    gpu::device_t* d = Device();
    if (!d || !points || count < 2 || !(width_ > 0.0f) || lost_) return result_fail;
    vertices_.clear();
    if (antialias_)
        add_strip(points, count, color);
    else
        add_quads(points, count, color);
    if (vertices_.empty()) return result_ok;
    fvf_guard_t format(gpu::fvf::xyzrhw | gpu::fvf::diffuse);
    texture_guard_t no_texture;
    render_state_guard_t both_sides(gpu::rs::cullmode, gpu::cull::none);
    return d->draw_primitive_up(gpu::pt::trianglelist, static_cast<std::uint32_t>(vertices_.size() / 3),
                                vertices_.data(), sizeof(vertex_t));
}

void line_t::add_quads(const pixel_point_t* points, std::size_t count, std::uint32_t color) {
    const float half = width_ * 0.5f;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const auto a = points[i], b = points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0f) continue;
        // The perpendicular, half a width long.
        const float nx = -dy / length * half, ny = dx / length * half;
        const vertex_t q[4] = {{a.x + nx, a.y + ny, a.z, a.rhw, color}, {b.x + nx, b.y + ny, b.z, b.rhw, color},
                               {a.x - nx, a.y - ny, a.z, a.rhw, color}, {b.x - nx, b.y - ny, b.z, b.rhw, color}};
        vertices_.insert(vertices_.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
    }
}

void line_t::add_strip(const pixel_point_t* input, std::size_t count, std::uint32_t color) {
    // Repeated points make no direction: each run of equal points counts once.
    std::vector<pixel_point_t> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (points.empty() || points.back().x != input[i].x || points.back().y != input[i].y)
            points.push_back(input[i]);
    const std::size_t n = points.size();
    if (n < 2) return;
    const bool closed = n >= 3 && points.front().x == points.back().x && points.front().y == points.back().y;

    // The unit normal of each segment.
    std::vector<math::vector2_t> normals(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const math::vector2_t d =
            math::normalize(math::vector2_t{points[i + 1].x - points[i].x, points[i + 1].y - points[i].y});
        normals[i] = {-d.y, d.x};
    }
    // At each point, the offset that lies one unit from both segments that
    // meet there (a mitre); the ends of an open line take their segment's
    // normal, a closed line's ends meet like any corner.
    const auto mitre = [](math::vector2_t before, math::vector2_t after) {
        const math::vector2_t sum = before + after;
        const float length = math::length(sum);
        if (length < 1e-4f) return before;  // turned back on itself
        const math::vector2_t m = sum * (1.0f / length);
        return m * (1.0f / std::max(math::dot(m, before), 1.0f / mitre_limit));
    };
    std::vector<math::vector2_t> offsets(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0)
            offsets[i] = closed ? mitre(normals[n - 2], normals[0]) : normals[0];
        else if (i == n - 1)
            offsets[i] = closed ? offsets[0] : normals[n - 2];
        else
            offsets[i] = mitre(normals[i - 1], normals[i]);
    }

    // Four rows along the line: outer edge, inner edge, inner edge, outer
    // edge; the inner band is solid, the fringes fade over one pixel. A
    // line thinner than a pixel keeps its coverage in the alpha.
    const float half = width_ * 0.5f;
    const float inner = std::max(half - 0.5f, 0.0f), outer = half + 0.5f;
    const std::uint32_t solid = with_coverage(color, width_), clear = color & 0xFFFFFFu;
    const float distances[4] = {outer, inner, -inner, -outer};
    const std::uint32_t colors[4] = {clear, solid, solid, clear};
    const auto row = [&](std::size_t i, int r) {
        const pixel_point_t& q = points[i];
        return vertex_t{q.x + offsets[i].x * distances[r], q.y + offsets[i].y * distances[r], q.z, q.rhw, colors[r]};
    };
    vertices_.reserve((n - 1) * 18);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (int r = 0; r < 3; ++r) {
            const vertex_t a0 = row(i, r), a1 = row(i, r + 1), b0 = row(i + 1, r), b1 = row(i + 1, r + 1);
            vertices_.insert(vertices_.end(), {a0, b0, a1, a1, b0, b1});
        }
    }
}

}  // namespace orvik::graphic
