#include "battle/system/system.h"

#include "battle/system/system_ex.h"

namespace orvik::Battle {

namespace {
constexpr std::uint32_t last_reserved_id = 0x30000001u;
constexpr std::uint32_t last_battle_id = 0x30FFFFFFu;
}  // namespace

std::weak_ptr<system_ex>& published_system() {
    static std::weak_ptr<system_ex> published;
    return published;
}

system_t* current_system() {
    // The temporary reference goes before the answer does: the process
    // keeps the system alive.
    const std::shared_ptr<system_ex> system = published_system().lock();
    return system ? static_cast<system_t*>(system.get()) : nullptr;
}

std::atomic<std::uint32_t>& battle_unit_id_counter() {
    static std::atomic<std::uint32_t> counter{0};
    return counter;
}

gameid::UNIT_ID next_battle_unit_id() {
    std::atomic<std::uint32_t>& counter = battle_unit_id_counter();
    std::uint32_t now = counter.load();
    for (;;) {
        std::uint32_t next = now + 1;
        if (next <= last_reserved_id || next > last_battle_id) next = last_reserved_id + 1;
        if (counter.compare_exchange_weak(now, next)) return static_cast<gameid::UNIT_ID>(next);
    }
}

unit_id_allocation_t allocate_unit_id() {
    std::shared_ptr<system_t> system;
    if (system_t* const running = current_system()) system = running->shared_this();
    return {std::move(system), next_battle_unit_id()};
}

}  // namespace orvik::Battle
