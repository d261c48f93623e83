// The battle options dialog: a choice screen of check rows over the battle
// settings. Only its construction is here so far; entered, it says in the
// log that it is not built yet and goes back with the parameter's device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "olib/any.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {

class change_config_state_t : public choice_state_t {
public:
    // A choice state with the battle's cancel button and no layout; its own
    // three words start at 0.
    change_config_state_t(const std::shared_ptr<change_config_state_t>& self, std::weak_ptr<bridge_i> bridge,
                          const Any::any_t& param);
    ~change_config_state_t() override;

    void on_start(bool resumed, const Any::any_t& param) override;

    const std::array<std::int32_t, 3>& own_words() const noexcept { return own_words_; }

protected:
    // No rows yet.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;

private:
    std::array<std::int32_t, 3> own_words_ {};
};

}  // namespace orvik::UI
