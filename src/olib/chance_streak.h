// The streak record of a chance roll and the adjustment that reshapes the
// chance and breaks runs of the same outcome. Pure: the roll, the random
// draw and the bookkeeping of the record are the caller's.
#pragma once

#include <cstdint>

namespace orvik {

struct streak_t {
    bool last = false;         // outcome of the latest roll
    std::int32_t streak = 0;   // rolls in a row that gave last

    enum : int { force_failure = -1, roll = 0, force_success = 1 };

    // Rewrites chance for the roll (left alone at or outside 0 and 1) and
    // answers whether to force an outcome or roll against the new chance.
    int adjust(double& chance) const;
};

}  // namespace orvik
