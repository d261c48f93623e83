// The self-ending viewer over one unit: a group viewer that its suicider
// container owns, held up by a keep-alive token (a shared counter the
// callers keep) and ending itself once it is finished. The final viewer
// class derives from the instance for itself. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "battle/hud/viewer_base.h"
#include "olib/update_v2.h"

namespace orvik::UI::AUTO_END_UNIT_VIEWER {

template <typename V>
class auto_end_unit_viewer_t : public unit_with_group_viewer_t, public suicider::node_t {
public:
    // True when nothing holds the keep-alive token any more.
    virtual bool is_finished() const { return keep_alive.expired(); }

    // The live token, or a new one (value 1) when nothing holds it.
    std::shared_ptr<std::int32_t> hold() {
        std::shared_ptr<std::int32_t> token = keep_alive.lock();
        if (!token) {
            token = std::make_shared<std::int32_t>(1);
            keep_alive = token;
        }
        return token;
    }
    // Whether this viewer may take another change: still owned by its
    // container and its unit still there.
    bool reusable() const { return container() != nullptr && !view_unit.expired(); }

    std::weak_ptr<std::int32_t> keep_alive;

protected:
    auto_end_unit_viewer_t(const std::shared_ptr<V>& self, const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                           float height)
        : unit_with_group_viewer_t(self, unit, height), suicider::node_t(self) {}
};

}  // namespace orvik::UI::AUTO_END_UNIT_VIEWER
