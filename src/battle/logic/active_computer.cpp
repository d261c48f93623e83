#include "battle/logic/active_computer.h"

#include "battle/system/later_units.h"

namespace orvik::Logic {

active_computer_t::active_computer_t(const std::shared_ptr<active_computer_t>& self, action_input_t& input,
                                     std::int32_t run_mode)
    : active_output_t(self, input), mode(run_mode), charges(run_mode != mode_apply), commits(run_mode == mode_execute) {
    this->input = &input;
    skill_rows = &input.skill();
    works_list = &works;
    const activeinf_t* first = input.skill().record();
    const bool turn = first == nullptr || (first->flags & 0x01000000u) == 0;
    const cell_t aim = input.target();
    acting_work = std::make_shared<ActiveWork::unit_t>(*this, input.actor()->shared_unit(), &aim, turn);
    acting = acting_work.get();
    user = acting;
}

active_computer_t::~active_computer_t() {
    // The views die with the working records, before the output base runs
    // its own reset.
    reset_presentation();
    user = nullptr;
    units.clear();
}

std::shared_ptr<active_computer_t> make_active_computer(action_input_t& input, std::int32_t mode) {
    return pre_shared::make_shared<active_computer_t>(input, mode);
}

std::shared_ptr<active_computer_t> make_applying_computer(action_input_t& input) {
    return make_active_computer(input, active_computer_t::mode_apply);
}

}  // namespace orvik::Logic
