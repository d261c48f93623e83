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
    if (system && !system->free_unit_ids().empty()) {
        const gameid::UNIT_ID id = system->free_unit_ids().back();
        system->free_unit_ids().pop_back();
        return {std::move(system), id};
    }
    return {std::move(system), next_battle_unit_id()};
}

temporary_view_id::temporary_view_id() {
    unit_id_allocation_t taken = allocate_unit_id();
    battle_ = taken.system;
    id_ = taken.id;
}

temporary_view_id::~temporary_view_id() {
    const std::shared_ptr<system_t> battle = battle_.lock();
    // Only the battle the id came from takes it back, and only while it is
    // the one running.
    if (!battle || battle.get() != current_system()) return;
    battle->free_unit_ids().push_back(id_);
}

}  // namespace orvik::Battle
