/*
 * Settles how each node of a 2D draw tree is drawn, then draws lines with the result. A child
 * state combines its own matrix and opacity with its parent's, picks filter and blend, and
 * make_guards then puts on the device just the settings that differ from the parent's.
 * draw_polyline reads the finished state: its transform places the points, its opacity fades the
 * colour and its point_sampling flag decides whether they snap to pixels.
 */
#include "olib/draw_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "olib/normalize_angle.h"
#include "olib/rounding.h"

namespace orvik::draw {

namespace math = platform::math;

namespace {

constexpr float two_pi = 6.2831855f;

// What the combined transform of a child needs when nothing above chose:
// point sampling unless it scales or rotates. Translation never matters.
std::int32_t filter_for(std::shared_ptr<const graphic::matrix_t>& transform) {
    // Compares pointers, not values: the shared identity object is recognised without looking at
    // the matrix.
    if (transform == transform::identity()) return 1;
    if (*transform == graphic::matrix_t::identity()) {
        // Swaps an equal matrix for the shared identity object, so that later pointer tests, such
        // as the one in draw_polyline, can skip the transform.
        transform = transform::identity();
        return 1;
    }
    graphic::vector3_t scale, translation;
    math::quaternion_t rotation;
    // A matrix that cannot be decomposed gets linear filtering, since nothing shows that it keeps
    // texels on pixels.
    if (!transform::decompose(transform, scale, rotation, translation)) return 2;
    // The comparison is exact: even a scale of 1.001 on one axis selects linear.
    if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f) return 2;
    if (!(rotation == math::quaternion_t{0, 0, 0, 1})) rotation = math::normalize(rotation);
    graphic::vector3_t axis;
    float angle = 0;
    math::quaternion_to_axis_angle(rotation, axis, angle);
    // An angle that normalises to zero over a full turn counts as no rotation and keeps point
    // sampling.
    return angle == 0.0f || Battle::normalize_angle(angle, two_pi) == 0.0f ? 1 : 2;
}

}  // namespace

std::uint32_t scale_alpha(std::uint32_t color, double p) {
    const double alpha = std::trunc(static_cast<double>(color >> 24) * p);
    // Clamped before the cast because converting an out-of-range double to an unsigned integer is
    // undefined. Alpha 255 with p 0.5 gives 127.5, truncated to 127; with p 2 it stays 255.
    const std::uint32_t a = static_cast<std::uint32_t>(std::clamp(alpha, 0.0, 255.0));
    return (color & 0x00FFFFFFu) | (a << 24);
}

state_t::state_t(std::shared_ptr<const graphic::matrix_t> root_transform, std::int32_t root_filter)
    : transform(std::move(root_transform)), filter(root_filter), point_sampling(root_filter <= 1) {
    make_guards();
}

state_t::state_t(std::shared_ptr<const graphic::matrix_t> root_transform)
    : state_t(std::move(root_transform), graphic::default_draw_filter()) {}

state_t::state_t(const state_t& parent, const bone_t& bone)
    : transform(transform::product(bone.transform, parent.transform)),
      previous_filter(parent.filter),
      previous_blend(parent.blend),
      blend(bone.blend != -1 ? bone.blend : parent.blend),
      opacity(parent.opacity * bone.opacity) {
    // The bone's own filter wins. Otherwise a linear parent passes linear on, even if the combined
    // transform comes back to identity; only under a point-sampled parent does the transform
    // decide. A child scaled by 2 under such a parent gets 2, and so do its automatic descendants.
    if (bone.filter != 0)
        filter = bone.filter;
    else if (parent.filter > 1)
        filter = parent.filter;
    else
        filter = filter_for(transform);
    point_sampling = filter <= 1;
    // Has to come last, because it reads the filter and blend settled above.
    make_guards();
}

void state_t::make_guards() {
    // An unchanged setting needs no guard, since the parent's is still in force. A root starts
    // from previous values 0 and -1, so its settings count as changed.
    if (filter != previous_filter && filter != 0)
        filter_guard = std::make_unique<graphic::sampler_filter_guard_t>(static_cast<std::uint32_t>(filter));
    if (blend != previous_blend && blend != -1) blend_guard = std::make_unique<graphic::blend_guard_t>(blend);
}

std::uint32_t modulate_alpha(const state_t& state, std::uint32_t color, double factor) {
    const double p = factor * state.opacity;
    return p == 1.0 ? color : scale_alpha(color, p);
}

void copy_strided(void* destination, const void* source, std::size_t count, std::size_t destination_stride,
                  std::size_t source_stride, std::size_t size) {
    if (destination == source || count == 0) return;
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    // Both arrays are tightly packed, so one block move does it all; memmove also allows them to
    // overlap.
    if (destination_stride == size && source_stride == size) {
        std::memmove(d, s, count * size);
        return;
    }
    // With size 12, destination stride 16 and source stride 8, n is 8 and fill_to is 12: each
    // element copies 8 bytes, zeroes 4 and leaves the last 4 of its stride untouched.
    const std::size_t n = std::min({size, destination_stride, source_stride});
    const std::size_t fill_to = std::min(size, destination_stride);
    for (std::size_t i = 0; i < count; ++i, d += destination_stride, s += source_stride) {
        std::memmove(d, s, n);
        if (fill_to > n) std::memset(d + n, 0, fill_to - n);
    }
}

void draw_polyline(line_holder_t& holder, const state_t& state, const math::vector2_t* points, std::size_t count,
                   float width, std::uint32_t color, double factor) {
    // Scaled before the test below, so a line faded to alpha 0 returns before any point is
    // transformed.
    color = modulate_alpha(state, color, factor);
    if (!points || count < 2 || (color >> 24) == 0 || !holder.line) return;
    holder.scratch.resize(count);
    if (state.transform == transform::identity())
        copy_strided(holder.scratch.data(), points, count, sizeof(math::vector2_t), sizeof(math::vector2_t),
                     sizeof(math::vector2_t));
    else
        math::transform_coord_array(holder.scratch.data(), sizeof(math::vector2_t), points, sizeof(math::vector2_t),
                                    *state.transform, count);
    holder.line->set_width(width);
    // Snapping has to follow the transform, because only then are the coordinates back-buffer
    // pixels.
    if (state.point_sampling) {
        for (auto& p : holder.scratch) {
            p.x = Battle::round_half_even(p.x);
            p.y = Battle::round_half_even(p.y);
        }
    }
    holder.line->draw(holder.scratch.data(), count, color);
}

bool prepare_line_box(widget::line_lists_t& box, std::uint32_t first_color, std::uint32_t second_color, double factor,
                      float width, line_box_prepared_t& out) {
    if (factor != 1.0) {
        first_color = scale_alpha(first_color, factor);
        second_color = scale_alpha(second_color, factor);
    }
    // Emptied before the visibility test, so a box that ends up not drawn keeps no points from an
    // earlier pass either.
    for (auto& list : box.points) list.clear();
    if (box.observer) box.observer->points_emptied();
    if (((first_color >> 24) == 0 && (second_color >> 24) == 0) || !box.line) {
        // Only the line pointer is reset here; the colours in out keep their earlier values.
        out.line = nullptr;
        return false;
    }
    box.line->set_width(width * static_cast<float>(DisplayScale));
    // The pointer handed out does not own the line, so the box must keep it alive while out is in
    // use.
    out = {box.line.get(), first_color, second_color};
    return true;
}

}  // namespace orvik::draw
