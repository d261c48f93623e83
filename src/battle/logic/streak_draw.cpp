#include "battle/logic/streak_draw.h"

#include "battle/ai/ai_random.h"

namespace orvik::Battle {

streak_draw_state_t& process_draw_state() {
    // One step of the battle's seed state, made into an engine as the AI's
    // engines are, so that a run started with a given seed draws alike.
    static streak_draw_state_t state{make_ai_engine(xorshift32_next(random_seed_state())), {}};
    return state;
}

bool streak_draw(streak_draw_state_t& state, double probability) {
    return streak_chance_draw(state.streak, probability, state.engine);
}

}  // namespace orvik::Battle
