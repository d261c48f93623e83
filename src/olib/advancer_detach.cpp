/*
 * Locks the node's weak container link, has a live container remove the node, and clears the link.
 */
#include "olib/advancer_detach.h"

namespace orvik::advancer {

void detach_node(node_t& node) {
    auto& link = node.link();
    if (std::shared_ptr<container_t> container = link.container.lock()) container->remove(&node);
    link.container.reset();
}

}  // namespace orvik::advancer
