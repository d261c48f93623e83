/*
 * Holds the container in a local pointer before clearing the link, so the entry can still be
 * removed.
 */
#include "ui/screens/input_node.h"

#include <memory>

namespace orvik::UI {

void detach_from_inputter(inputter::node_t& node) {
    auto& link = node.link();
    const std::shared_ptr<inputter::container_t> container = link.container.lock();
    link.container.reset();
    if (container) container->remove(&node);
}

}  // namespace orvik::UI
