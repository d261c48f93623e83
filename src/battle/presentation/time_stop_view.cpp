/*
 * Gives a time stop its two screen effects, the inverted field and the inverted units. Each is
 * shared through a weak holder: while some caller keeps the node, later calls get the same one,
 * and after the last pointer goes the next call makes another.
 */
#include "battle/presentation/time_stop_view.h"

#include <vector>

#include "battle/hud/invert_field.h"
#include "battle/presentation/invert_units.h"

namespace orvik::Battle::View {

namespace {

class time_stop_view_impl_t final : public Logic::time_stop_view_t {
public:
    std::shared_ptr<void> field_inversion() override {
        std::shared_ptr<UI::invert_field_t> field = invert_field_holder().lock();
        if (!field) {
            field = UI::make_invert_field();
            invert_field_holder() = field;
        }
        return field;
    }
    std::shared_ptr<void> inverted_units(gameid::UNIT_ID caster) override {
        std::shared_ptr<invert_units_t> node = invert_units_holder().lock();
        if (!node) {
            node = make_invert_units();
            invert_units_holder() = node;
        }
        // Done on every call, so a node that was already live also learns of this caster.
        node->set_moving({caster});
        return node;
    }
};

}  // namespace

// Returned by reference because the maker above assigns the new node through it.
std::weak_ptr<UI::invert_field_t>& invert_field_holder() {
    static std::weak_ptr<UI::invert_field_t> holder;
    return holder;
}

std::weak_ptr<invert_units_t>& invert_units_holder() {
    static std::weak_ptr<invert_units_t> holder;
    return holder;
}

std::shared_ptr<Logic::time_stop_view_t> make_time_stop_view() { return std::make_shared<time_stop_view_impl_t>(); }

}  // namespace orvik::Battle::View
