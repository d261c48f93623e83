/*
 * Draws chances from a streak and an engine kept together in one state, shared process-wide
 * through process_draw_state.
 */
#include "battle/system/streak_draw.h"

namespace orvik::Battle {

streak_draw_state_t& process_draw_state() {
    static streak_draw_state_t state;
    return state;
}

bool streak_draw(streak_draw_state_t& state, double probability) {
    return streak_chance_draw(state.streak, probability, state.engine);
}

}  // namespace orvik::Battle
