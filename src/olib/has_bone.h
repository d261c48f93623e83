// A draw node that owns a transform: its own bone (local transform, filter,
// blend, opacity factor) combined with the state its parent hands it gives
// the state it prepares and draws under, and the state its children get.
// The prepare pass is draw_unsorted, the draw pass draw_sorted; derived
// nodes implement prepare_bone and draw_bone, which receive that combined
// state. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "olib/draw_state.h"
#include "olib/update_v2.h"

namespace orvik::draw {

class has_children_t;

// An order override that takes the parent's order.
inline constexpr std::int32_t inherit_order = -1;

class has_bone_t : public node_t {
public:
    // Both passes build the child state from the parent's state and the
    // bone (transform local x parent, sharing a side that is the identity;
    // the bone's filter and blend over the parent's; opacity multiplied),
    // then call prepare_bone or draw_bone with it.
    void draw_unsorted(const state_t& state) override;
    void draw_sorted(const state_t& state) override;

    // The prepare pass under the combined state; nothing by default.
    virtual void prepare_bone(const state_t& context);
    // The draw pass under the combined state.
    virtual void draw_bone(const state_t& context) = 0;

    const bone_t& bone() const noexcept { return bone_; }
    // The local transform; null means the shared identity.
    void set_transform(std::shared_ptr<const graphic::matrix_t> transform);
    // Own filter (0 automatic) and blend preset (-1 inherits).
    void set_render_state(std::int32_t filter, std::int32_t blend) noexcept;
    // The factor the parent's opacity is multiplied by.
    void set_opacity(double opacity) noexcept { bone_.opacity = opacity; }
    double opacity() const noexcept { return bone_.opacity; }

    // The order the node's own draws ask for: inherit_order takes the
    // parent's.
    std::int32_t order_override = inherit_order;
    // The node under which it is drawn (set by set_draw_parent); empty when
    // it hangs directly in a draw container.
    std::weak_ptr<has_children_t> parent;

protected:
    template <typename T>
    explicit has_bone_t(const std::shared_ptr<T>& owner, std::int32_t priority = 0, float depth = 1.0f)
        : node_t(owner, priority, depth) {}

    bone_t bone_;
};

}  // namespace orvik::draw
