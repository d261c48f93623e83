// The sort-order dialog of the valet lists: a choice screen with one row
// per sort order. Only its construction is here so far; entered, it says in
// the log that it is not built yet and goes back with the parameter's
// device.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/any.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {

class choice_order_state_t : public choice_state_t {
public:
    // A choice state with the battle's cancel button and no layout; keeps
    // the inner value of the parameter's result pair as its order data
    // (empty for any other parameter).
    choice_order_state_t(const std::shared_ptr<choice_order_state_t>& self, std::weak_ptr<bridge_i> bridge,
                         const Any::any_t& param);
    ~choice_order_state_t() override;

    void on_start(bool resumed, const Any::any_t& param) override;

    const Any::any_t& order_data() const noexcept { return order_data_; }

protected:
    // No rows yet.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;

private:
    Any::any_t order_data_;
};

}  // namespace orvik::UI
