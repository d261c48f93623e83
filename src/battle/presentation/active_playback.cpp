#include "battle/logic/active_output.h"
#include "battle/presentation/motion_states.h"
#include "battle/system/later_units.h"

namespace orvik::Battle {

Runner::node_ref_t active_motion_state_t::play(const Runner::node_ref_t& chain,
                                               const std::shared_ptr<Logic::active_output_t>&) {
    report_later_unit("the playback of active skills");
    return chain;
}

}  // namespace orvik::Battle
