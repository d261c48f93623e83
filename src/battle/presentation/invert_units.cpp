/*
 * Inverts the battle's view units once a list of weak waits has expired. Each advance step polls
 * the waits; when none is left, it applies the inversion and detaches, after which only set_moving
 * rebuilds the handles. The handle list doubles as the applied flag.
 */
#include "battle/presentation/invert_units.h"

#include <algorithm>
#include <utility>

#include "battle/presentation/view_unit.h"
#include "olib/advancer_detach.h"

namespace orvik::Battle::View {

invert_units_t::invert_units_t(const std::shared_ptr<invert_units_t>& self)
    : UpdateV2::node_t(self), advancer::node_t(self) {
    UpdateV2::attach_to_advancer(*this);
}

invert_units_t::~invert_units_t() = default;

void invert_units_t::add_wait(std::weak_ptr<void> wait) {
    if (!applied()) waits_.push_back(std::move(wait));
}

void invert_units_t::apply() {
    for_each_unit([this](unit_t& unit) {
        if (std::binary_search(moving_.begin(), moving_.end(), unit.unit_key())) return;
        unit.invert(handles_);
    });
    // With no unit inverted, one null pointer still makes applied() true, so later waits are
    // ignored.
    if (handles_.empty()) handles_.emplace_back();
}

void invert_units_t::set_moving(std::vector<gameid::UNIT_ID> keys) {
    moving_ = std::move(keys);
    // The binary search in apply() needs this order.
    std::sort(moving_.begin(), moving_.end());
    if (!applied()) return;
    std::vector<std::shared_ptr<void>> old = std::move(handles_);
    handles_.clear();
    apply();
    old.clear();
}

void invert_units_t::advance(const inputter::state_t&) {
    if (applied()) return;
    while (!waits_.empty() && waits_.back().expired()) waits_.pop_back();
    // A live wait at the back hides expired ones before it, which delays nothing since all must
    // end.
    if (!waits_.empty()) return;
    apply();
    advancer::detach_node(*this);
}

std::shared_ptr<invert_units_t> make_invert_units() { return pre_shared::make_shared<invert_units_t>(); }

}  // namespace orvik::Battle::View
