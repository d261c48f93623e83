// Taking an advancer node out of the container it is attached to. The state
// machine and the runner drivers are attached only while they have work.
#pragma once

#include "olib/update_v2.h"

namespace orvik::advancer {

// Removes the node's entries from its container (only emptied while a walk
// runs) and clears its link; nothing happens for a detached node.
void detach_node(node_t& node);

}  // namespace orvik::advancer
