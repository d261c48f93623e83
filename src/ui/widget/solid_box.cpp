/*
 * Caches a rectangle's four corners and draws them as one flat-coloured quad. The corners are
 * refreshed only when the geometry stamp differs from the cached one. Drawing just reads them, so
 * preparing has to come first, and each draw builds its screen vertices afresh from the context.
 */
#include "ui/widget/solid_box.h"

#include "olib/device_guards.h"
#include "olib/graphics_services.h"

namespace orvik::widget::detail {

namespace gpu = platform::gpu;

void solid_box_t<void>::prepare_box(const rect_t& rect, std::int32_t geometry_stamp) {
    if (geometry_stamp == cached_geometry_stamp_) return;
    cached_geometry_stamp_ = geometry_stamp;
    // Kept in the given order: a rect with right < left is not normalised.
    corners_[0] = {rect.left, rect.top, 0};
    corners_[1] = {rect.right, rect.top, 0};
    corners_[2] = {rect.right, rect.bottom, 0};
    corners_[3] = {rect.left, rect.bottom, 0};
}

void solid_box_t<void>::draw_box(const draw::state_t& context, std::uint32_t color, double alpha) const {
    const std::uint32_t c = apply_opacity(context, color, alpha);
    // With an alpha byte of 0 the value is at most 0x00FFFFFF and nothing would show; 0x01000000
    // is the lowest that draws.
    if (c <= 0xFFFFFFu) return;
    vertex_t vertices[4];
    transform_points(context, corners_, 4, vertices, sizeof(vertex_t));
    if (context.point_sampling) snap_points(vertices, 4, sizeof(vertex_t));
    half_pixel_shift(vertices, 4, sizeof(vertex_t));
    for (vertex_t& v : vertices) v.color = c;
    gpu::device_t* device = graphic::Device();
    if (!device) return;
    graphic::fvf_guard_t fvf(fvf_vertex);
    graphic::texture_guard_t texture;
    (void)device->draw_primitive_up(gpu::pt::trianglefan, 2, vertices, sizeof(vertex_t));
}

}  // namespace orvik::widget::detail
