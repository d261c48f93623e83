#include "ui/screens/instruction_state.h"

#include <utility>

namespace orvik::UI {

namespace {
const unbuilt::piece_t screen_piece("orvik::UI::instruction_state_t");
}  // namespace

instruction_state_t::instruction_state_t(const std::shared_ptr<instruction_state_t>& self,
                                         std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
    : base_ui_state_t(self, std::move(bridge), param) {}

instruction_state_t::~instruction_state_t() = default;

void instruction_state_t::on_start(bool, const Any::any_t& param) {
    leave_unbuilt_screen(*this, screen_piece, param);
}

}  // namespace orvik::UI
