// The transform that places a group of widgets at a fixed screen offset, as
// the viewers and panels give their groups.
#pragma once

#include "olib/transform.h"

namespace orvik::UI {

// A translation by (x, y, 0), in a block of the matrix's own alignment; for
// (0, 0) the engine's shared identity itself, so that holding it means
// holding no transform.
transform::matrix_ptr_t make_offset_matrix(float x, float y);

}  // namespace orvik::UI
