// The debug overlay's suppliers: parts of a scene that give the overlay
// numbered text lines.
#pragma once

#include <cstdint>

#include "olib/pre_shared.h"

namespace orvik::debug_overlay {

class supplier_t : public virtual virtual_t {
public:
    // Line `index` as a terminated wide string, or null when there is no
    // such line; the overlay asks for 0, 1, 2 … and stops at the first null.
    virtual const char16_t* line(std::int32_t index) = 0;
};

}  // namespace orvik::debug_overlay
