/*
 * Takes a ley line for one side, lists the claim and, on request, keeps the state from before it.
 */
#include "battle/logic/ley_claims.h"

#include "battle/logic/reimyaku.h"

namespace orvik::Logic {

bool ley_claims_t::claim(reimyaku_t& ley_line, ley_states_t* first_states) {
    // Copied first, because set_state and set_mark below change the ley line.
    const ley_state_t before{ley_line.state(), ley_line.mark()};
    if (!ley_line.set_state(side_code)) return false;
    if (before.pending != 0 && side_code == 1) {
        ley_line.set_mark(0);
        claims.push_back({&ley_line, -1, ley_line.id()});
    } else {
        claims.push_back({&ley_line, 0, ley_line.id()});
    }
    // try_emplace leaves an existing entry alone, so a repeated claim cannot overwrite the
    // earliest state.
    if (first_states) first_states->try_emplace(ley_line.id(), before);
    return true;
}

}  // namespace orvik::Logic
