// The holder that keeps a HUD display fed by an observable (the unit status
// panel, the rate number) and its subscription, which it owns, alive: both
// live while anyone keeps the holder.
#pragma once

#include <memory>
#include <utility>

namespace orvik::UI {

class alive_t final {
public:
    explicit alive_t(std::shared_ptr<const void> held) : held(std::move(held)) {}
    std::shared_ptr<const void> held;
};

}  // namespace orvik::UI
