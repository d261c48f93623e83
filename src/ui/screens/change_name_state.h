// The name editor of a unit: a choice screen with the name box, a character
// palette and the command rows. Only its construction is here so far;
// entered, it says in the log that it is not built yet and goes back with
// the parameter's device.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/any.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {

class change_name_state_t : public choice_state_t {
public:
    // A choice state with the battle's cancel button and no layout.
    change_name_state_t(const std::shared_ptr<change_name_state_t>& self, std::weak_ptr<bridge_i> bridge,
                        const Any::any_t& param);
    ~change_name_state_t() override;

    void on_start(bool resumed, const Any::any_t& param) override;

protected:
    // No rows yet.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
};

}  // namespace orvik::UI
