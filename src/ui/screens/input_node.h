// Taking a screen's input node out of its container, which states with an
// input node do whenever they are paused or leave. Main thread only.
#pragma once

#include "olib/update_v2.h"

namespace orvik::UI {

// Takes the node out of its inputter container and clears its link; a walk
// that may be running only sees its entry emptied. Nothing when detached.
void detach_from_inputter(inputter::node_t& node);

}  // namespace orvik::UI
