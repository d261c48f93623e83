#include "battle/logic/active_resolution.h"

#include "battle/system/later_units.h"

namespace orvik::Logic {

std::shared_ptr<active_output_t> run_active(action_input_t&, const std::shared_ptr<flow_shared_t>&, std::int32_t) {
    Battle::report_later_unit("the active-skill resolution (run_active)");
    return nullptr;
}

void preview_active(action_input_t&) { Battle::report_later_unit("the active-skill preview (preview_active)"); }

}  // namespace orvik::Logic
