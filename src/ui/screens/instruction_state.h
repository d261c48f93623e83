// The controls guide shown over the running battle. Only its construction
// is here so far; entered, it says in the log that it is not built yet and
// goes back with the parameter's device.
#pragma once

#include <memory>

#include "olib/any.h"
#include "ui/screens/ui_states.h"

namespace orvik::UI {

class instruction_state_t : public base_ui_state_t {
public:
    // Throws std::bad_weak_ptr when the bridge is gone.
    instruction_state_t(const std::shared_ptr<instruction_state_t>& self, std::weak_ptr<bridge_i> bridge,
                        const Any::any_t& param);
    ~instruction_state_t() override;

    void on_start(bool resumed, const Any::any_t& param) override;
};

}  // namespace orvik::UI
