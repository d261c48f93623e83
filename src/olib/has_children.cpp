/*
 * Passes a draw node's two passes on to its children: prepare_bone walks them in list order,
 * draw_bone in draw order. The list holds the children weakly, so a child lives only as long as
 * something else owns it. set_draw_parent moves a node from one parent to another and keeps the
 * node's own parent link in step with the lists it leaves and joins.
 */
#include "olib/has_children.h"

#include <stdexcept>

namespace orvik::draw {

std::shared_ptr<node_t> children_list_t::insert(node_t& child) {
    if (size() >= max_size) throw std::length_error("list too long");
    return container_t::insert(child);
}

std::shared_ptr<node_t> children_list_t::insert_copy(const std::weak_ptr<node_t>& child) {
    const std::shared_ptr<node_t> locked = child.lock();
    if (!locked) return nullptr;
    return insert(*locked);
}

void children_list_t::remove(const std::weak_ptr<node_t>& child) {
    if (const std::shared_ptr<node_t> locked = child.lock()) container_t::remove(locked.get());
}

void children_list_t::clear() {
    // Each child is taken out by its own pointer, so a walk in progress
    // keeps its place.
    std::vector<std::weak_ptr<node_t>> all;
    // Collects first and removes after the visit, so the list does not change under its own walk.
    visit([&](node_t& n) { all.push_back(n.link().self); });
    for (const auto& child : all) remove(child);
    compact();
}

bool children_list_t::any_alive() {
    bool alive = false;
    visit([&](node_t&) { alive = true; });
    return alive;
}

void children_list_t::prepare(const state_t& state) {
    visit([&](node_t& n) { n.draw_unsorted(state); });
}

void children_list_t::draw(const state_t& state) {
    visit_sorted([&](node_t& n) { n.draw_sorted(state); });
}

has_children_t::has_children_t(const std::shared_ptr<has_children_t>& self, std::int32_t order)
    : UpdateV2::node_t(self), has_bone_t(self, order, 1.0f) {}

void has_children_t::prepare_bone(const state_t& context) { children_.prepare(context); }

void has_children_t::draw_bone(const state_t& context) {
    // The negated test also stops a NaN opacity, which would pass a plain "<= 0" check.
    if (!(context.opacity > 0.0)) return;
    children_.draw(context);
}

std::shared_ptr<node_t> has_children_t::add_child(const std::shared_ptr<node_t>& child) {
    if (!child) return nullptr;
    return children_.insert(*child);
}

void has_children_t::remove_child(const std::weak_ptr<node_t>& child) { children_.remove(child); }

std::shared_ptr<has_children_t> make_has_children(std::int32_t order) {
    std::shared_ptr<has_children_t> node = pre_shared::make_shared<has_children_t>(order);
    (void)UpdateV2::attach_to_draw(*node);
    return node;
}

bool set_draw_parent(has_bone_t& node, const std::shared_ptr<has_children_t>& parent) {
    if (!parent) return false;
    const std::shared_ptr<has_children_t> old = node.parent.lock();
    if (old == parent) return false;
    if (old) old->remove_child(node.link().self);
    // Cleared before the insert, which can throw on a full list: the node then has no parent,
    // rather than one whose list it has already left.
    node.parent.reset();
    if (node.link().self.expired()) return true;
    (void)parent->add_child(node.link().self.lock());
    node.parent = parent;
    return true;
}

}  // namespace orvik::draw
