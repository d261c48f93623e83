/*
 * Hands out battle-only ids from one atomic counter, using a compare-and-swap loop so that threads
 * drawing at once do not share a step.
 */
#include "battle/logic/unit_ids.h"

namespace orvik::Battle {

namespace {
constexpr std::uint32_t last_reserved_id = 0x30000001u;
constexpr std::uint32_t last_battle_id = 0x30FFFFFFu;
}  // namespace

std::atomic<std::uint32_t>& battle_unit_id_counter() {
    static std::atomic<std::uint32_t> counter{0};
    return counter;
}

gameid::UNIT_ID next_battle_unit_id() {
    std::atomic<std::uint32_t>& counter = battle_unit_id_counter();
    std::uint32_t now = counter.load();
    for (;;) {
        std::uint32_t next = now + 1;
        // The counter starts at 0, so the first sum, 1, is lifted to 0x30000002. A failed exchange
        // reloads now and tries again.
        if (next <= last_reserved_id || next > last_battle_id) next = last_reserved_id + 1;
        if (counter.compare_exchange_weak(now, next)) return static_cast<gameid::UNIT_ID>(next);
    }
}

}  // namespace orvik::Battle
