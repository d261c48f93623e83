#include "battle/logic/world.h"

namespace orvik::Logic {

namespace {

std::weak_ptr<world_t>& published_world() {
    static std::weak_ptr<world_t> published;
    return published;
}

}  // namespace

world_t* current_world() {
    // The battle's process keeps the world alive while the answer is used.
    const std::shared_ptr<world_t> world = published_world().lock();
    return world.get();
}

void publish_world(std::weak_ptr<world_t> world) { published_world() = std::move(world); }

}  // namespace orvik::Logic
