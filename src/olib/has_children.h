// Draw nodes with children: the child list (weak pointers to draw nodes,
// prepared in list order and drawn in draw order: ascending priority, then
// descending depth) and the node with a transform that draws its children
// under its own state. The list re-sorts when the process-wide draw order
// counter moved, as the draw containers do; every insertion moves it.
// A child hangs either in a draw container or under a parent, never both,
// or it is drawn twice. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "olib/has_bone.h"
#include "olib/update_v2.h"

namespace orvik::draw {

class children_list_t : public ptr_container::container_t<node_t, children_list_t> {
public:
    // A list holding this many entries refuses another.
    static constexpr std::size_t max_size = 0x0FFFFFFF;

    static std::int32_t& order_counter() noexcept { return draw::container_t::order_counter(); }
    static constexpr bool counts_inserts = true;
    static bool before(const node_t& a, const node_t& b) noexcept { return draw::container_t::before(a, b); }

    // Appends a live child at the back and moves the draw order counter;
    // outside a walk the expired entries at the back, then at the front,
    // go first. Returns the child, empty when it is gone. Throws
    // std::length_error("list too long") when the list is full.
    std::shared_ptr<node_t> insert(node_t& child);
    // insert for a child held weakly; empty (and nothing appended) when
    // the child no longer exists.
    std::shared_ptr<node_t> insert_copy(const std::weak_ptr<node_t>& child);
    // Takes the child out (emptied in place while a walk runs).
    void remove(const std::weak_ptr<node_t>& child);
    // Takes every child out.
    void clear();
    // Whether any child still lives.
    bool any_alive();

    // The prepare pass over the children, in list order.
    void prepare(const state_t& state);
    // The draw pass over the children, in draw order.
    void draw(const state_t& state);
};

class has_children_t : public has_bone_t {
public:
    // Made by make_has_children(order).
    has_children_t(const std::shared_ptr<has_children_t>& self, std::int32_t order);

    // Prepares the children under the combined state.
    void prepare_bone(const state_t& context) override;
    // Draws the children under the combined state; nothing at opacity 0
    // or below, so an alpha of 0 hides the node and everything under it.
    void draw_bone(const state_t& context) override;

    // Appends the child to the list; the child, empty when it is gone.
    virtual std::shared_ptr<node_t> add_child(const std::shared_ptr<node_t>& child);
    virtual void remove_child(const std::weak_ptr<node_t>& child);

    children_list_t& children() noexcept { return children_; }

protected:
    template <typename T>
    has_children_t(const std::shared_ptr<T>& owner, std::int32_t order, float depth = 1.0f)
        : has_bone_t(owner, order, depth) {}

    children_list_t children_;
};

// A node with children at the draw order, attached to the current draw
// container (unattached, with the container's log line, when there is none).
std::shared_ptr<has_children_t> make_has_children(std::int32_t order);

// Moves the node under the parent: false when no parent is given or it is
// already the node's parent. Otherwise the node leaves the old parent's
// list (when that parent still lives) and, when it still lives itself,
// joins the new parent's list and remembers the parent (weakly).
bool set_draw_parent(has_bone_t& node, const std::shared_ptr<has_children_t>& parent);

}  // namespace orvik::draw
