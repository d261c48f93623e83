// The input node a command screen reads each step's input through: it
// hands the step to the screen while the screen lives, and the screen
// joins it to the current inputter container on entry and takes it out
// on leaving. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::Battle {

template <class Screen, void (Screen::*Step)(const inputter::state_t&)>
class step_input_node_t : public inputter::node_t {
public:
    step_input_node_t(const std::shared_ptr<step_input_node_t>& self, std::int32_t priority,
                      std::weak_ptr<Screen> screen)
        : UpdateV2::node_t(self), inputter::node_t(self, priority), screen_(std::move(screen)) {}

    void input(const inputter::state_t& state) override {
        if (const auto screen = screen_.lock()) ((*screen).*Step)(state);
    }
    // Joins the current inputter container unless it is in one.
    void attach() {
        if (link().container.expired()) (void)UpdateV2::attach_to_inputter(*this);
    }
    void detach() {
        if (auto container = link().container.lock()) container->remove(this);
        link().container.reset();
    }

private:
    std::weak_ptr<Screen> screen_;
};

// The node of the screen, made on first use, joined to the current
// inputter container.
template <class Node, class Screen>
void attach_step_input(std::shared_ptr<Node>& node, std::int32_t priority, const std::weak_ptr<Screen>& screen) {
    if (!node) node = pre_shared::make_shared<Node>(priority, screen);
    node->attach();
}

}  // namespace orvik::Battle
