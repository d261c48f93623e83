#include "ui/screens/offset_matrix.h"

#include <memory>

#include "platform/math.h"

namespace orvik::UI {

transform::matrix_ptr_t make_offset_matrix(float x, float y) {
    if (x == 0.0f && y == 0.0f) return transform::identity();
    // make_shared places the 16-byte-aligned matrix at its alignment.
    return std::make_shared<const transform::matrix_t>(platform::math::translation(x, y, 0.0f));
}

}  // namespace orvik::UI
