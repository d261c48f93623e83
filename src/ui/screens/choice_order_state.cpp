#include "ui/screens/choice_order_state.h"

#include <utility>

namespace orvik::UI {

namespace {
const unbuilt::piece_t screen_piece("orvik::UI::choice_order_state_t");
}  // namespace

choice_order_state_t::choice_order_state_t(const std::shared_ptr<choice_order_state_t>& self,
                                           std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
    : choice_state_t(self, std::move(bridge), param, 1) {
    if (const auto* pair = param.get_if<result_pair_t>()) order_data_ = pair->second;
}

choice_order_state_t::~choice_order_state_t() = default;

void choice_order_state_t::on_start(bool, const Any::any_t& param) {
    leave_unbuilt_screen(*this, screen_piece, param);
}

void choice_order_state_t::fill_choices(items_t&, const Any::any_t&, std::int32_t&) {}

}  // namespace orvik::UI
