/*
 * Shared point and colour arithmetic for drawing widgets: opacity, moving points by the context's
 * transform, and pixel alignment. The point functions work on the leading floats of strided
 * records, the stride counted in bytes, so they can fill or adjust positions inside larger
 * vertices and leave the fields behind them alone.
 */
#include "ui/widget/widget_base.h"

#include <cstring>

#include "olib/rounding.h"

namespace orvik::widget {

namespace math = platform::math;

namespace {

float* at(void* base, std::size_t index, std::size_t stride) {
    return reinterpret_cast<float*>(static_cast<unsigned char*>(base) + index * stride);
}

}  // namespace

std::uint32_t apply_opacity(const draw::state_t& context, std::uint32_t color, double alpha) {
    // The same rule as every other 2D drawer's: one code.
    return draw::modulate_alpha(context, color, alpha);
}

void transform_points(const draw::state_t& context, const vector3_t* points, std::size_t count, void* output,
                      std::size_t stride) {
    // Tests which transform object the context holds, not its values: a separate matrix that
    // happens to equal the identity still goes through the loop below.
    if (context.transform == transform::identity()) {
        draw::copy_strided(output, points, count, stride, sizeof(vector3_t), sizeof(vector3_t));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const vector3_t p = math::transform_coord(points[i], *context.transform);
        std::memcpy(at(output, i, stride), &p, sizeof p);
    }
}

void transform_points(const draw::state_t& context, const vector2_t* points, std::size_t count, void* output,
                      std::size_t stride) {
    if (context.transform == transform::identity())
        draw::copy_strided(output, points, count, stride, sizeof(vector2_t), sizeof(vector2_t));
    else
        math::transform_coord_array(static_cast<vector2_t*>(output), stride, points, sizeof(vector2_t),
                                    *context.transform, count);
}

void snap_points(void* points, std::size_t count, std::size_t stride) {
    for (std::size_t i = 0; i < count; ++i) {
        float* p = at(points, i, stride);
        p[0] = Battle::round_half_even(p[0]);
        p[1] = Battle::round_half_even(p[1]);
    }
}

// Where both are used, snapping comes first: edges at 10 and 11 shift to 9.5 and 10.5, and
// rounding those half to even would put both on 10. Every call shifts again.
void half_pixel_shift(void* vertices, std::size_t count, std::size_t stride) {
    for (std::size_t i = 0; i < count; ++i) {
        float* p = at(vertices, i, stride);
        p[0] -= 0.5f;
        p[1] -= 0.5f;
    }
}

}  // namespace orvik::widget
