#include "ui/screens/change_config_state.h"

#include <utility>

namespace orvik::UI {

namespace {
const unbuilt::piece_t screen_piece("orvik::UI::change_config_state_t");
}  // namespace

change_config_state_t::change_config_state_t(const std::shared_ptr<change_config_state_t>& self,
                                             std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
    : choice_state_t(self, std::move(bridge), param, 1) {}

change_config_state_t::~change_config_state_t() = default;

void change_config_state_t::on_start(bool, const Any::any_t& param) {
    leave_unbuilt_screen(*this, screen_piece, param);
}

void change_config_state_t::fill_choices(items_t&, const Any::any_t&, std::int32_t&) {}

}  // namespace orvik::UI
