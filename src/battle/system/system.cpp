#include "battle/system/system.h"

#include "battle/system/system_ex.h"

namespace orvik::Battle {

std::weak_ptr<system_ex>& published_system() {
    static std::weak_ptr<system_ex> published;
    return published;
}

void publish_system(const std::shared_ptr<system_ex>& system) {
    published_system() = system;
    Logic::publish_world(system);
}

system_t* current_system() {
    // The temporary reference goes before the answer does: the process
    // keeps the system alive.
    const std::shared_ptr<system_ex> system = published_system().lock();
    return system ? static_cast<system_t*>(system.get()) : nullptr;
}

unit_id_allocation_t allocate_unit_id() {
    std::shared_ptr<system_t> system;
    if (system_t* const running = current_system()) system = running->shared_this();
    return {std::move(system), next_battle_unit_id()};
}

}  // namespace orvik::Battle
