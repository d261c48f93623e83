/*
 * Keeps the per-kind node containers of the update loop, walks them, and lets nodes find the
 * container they belong in. Advancer, draw and render containers are found through weak published
 * pointers guarded by one critical section; inputter, suicider and Apothanasia containers come
 * from registries. Changing a node's sort key moves a counter shared by its kind, which the
 * containers expose through order_counter(). Suicider nodes are owned by their container's list
 * and carry back references, which must be cleared whenever a node leaves and before its listener
 * hears of it.
 */
#include "olib/update_v2.h"

#include <algorithm>

#include "olib/log_stream.h"

namespace orvik {

namespace {

std::int32_t g_advancer_order = 0;
std::int32_t g_draw_order = 0;
std::int32_t g_render_order = 0;
std::int32_t g_inputter_order = 0;  // never moves: inputters keep insertion order

// The line number comes from the caller and tells which kind of lookup failed, not where this
// function was called.
void log_container_not_found(int line) {
    LOG::write_line(UpdateV2::source_path, line, LOG::level_t::error, std::u16string_view(u"Container not found."));
}

// Tells a suicider node that it left its container, when it wants to know.
void tell_suicide(suicider::node_t& node, bool drained) {
    // The flag is false when the node left by its own suicide(), true when a drain or a move to
    // another container took it out. Nodes without the listener interface are passed over.
    if (auto* listener = dynamic_cast<suicider::has_on_suicide*>(&node)) listener->on_suicide(drained);
}

}  // namespace

// --- advancer ---

std::int32_t& advancer::container_t::order_counter() noexcept { return g_advancer_order; }

void advancer::node_t::set_priority(std::int32_t priority) noexcept {
    // An unchanged priority leaves the counter alone, so setting the same value every frame does
    // not mark the order as changed.
    if (priority_ == priority) return;
    priority_ = priority;
    ptr_container::bump(g_advancer_order);
}

void advancer::container_t::walk_sorted(const inputter::state_t& state) {
    visit_sorted([&](node_t& n) { n.advance(state); });
}

void advancer::container_t::walk_limited(const inputter::state_t& state) {
    visit_sorted_limited([&](node_t& n) { n.advance(state); });
}

void advancer::container_t::walk_release() {
    visit([](node_t& n) { n.release(); });
}

// --- draw ---

std::int32_t& draw::container_t::order_counter() noexcept { return g_draw_order; }

void draw::node_t::draw_unsorted(const state_t&) {}

void draw::node_t::set_priority(std::int32_t priority) noexcept {
    if (priority_ == priority) return;
    priority_ = priority;
    ptr_container::bump(g_draw_order);
}

void draw::node_t::set_depth(float depth) noexcept {
    if (depth_ == depth) return;
    depth_ = depth;
    ptr_container::bump(g_draw_order);
}

void draw::container_t::walk(const state_t& state) {
    visit([&](node_t& n) { n.draw_unsorted(state); });
}

void draw::container_t::walk_sorted(const state_t& state) {
    visit_sorted([&](node_t& n) { n.draw_sorted(state); });
}

void draw::container_t::walk_sorted_band(const state_t& state, std::int32_t low, std::int32_t high) {
    visit_sorted_band(low, high, [&](node_t& n) { n.draw_sorted(state); });
}

// --- render ---

std::int32_t& render::container_t::order_counter() noexcept { return g_render_order; }

void render::node_t::prepare(const render_state_t&) {}

void render::node_t::set_sort_value(float value) noexcept {
    // Moves the counter even for an equal value, unlike the priority and depth setters.
    sort_value_ = value;
    ptr_container::bump(g_render_order);
}

void render::container_t::walk(const render_state_t& state) {
    visit([&](node_t& n) { n.prepare(state); });
}

void render::container_t::walk_sorted(const render_state_t& state) {
    visit_sorted([&](node_t& n) { n.render(state); });
}

// --- inputter ---

std::int32_t& inputter::container_t::order_counter() noexcept { return g_inputter_order; }

void inputter::container_t::walk_sorted(const state_t& state) {
    visit_sorted([&](node_t& n) { n.input(state); });
}

std::shared_ptr<inputter::container_t> inputter::container_registry_get(std::int32_t key) {
    return UpdateV2::inputter_registry().register_new(key, [] { return std::make_shared<container_t>(); });
}

// --- suicider ---

bool suicider::node_t::suicide() {
    container_t* container = container_;
    if (!container) return false;
    // Held until this returns: the node may be destroyed by its own suicide.
    std::shared_ptr<node_t> taken = container->take(this);
    // Both back references are cleared before the listener runs, so it sees a free node and may
    // attach it again; clearing them afterwards would wipe out that new attachment. A second
    // suicide() finds no container and returns false.
    container_ = nullptr;
    link().container.reset();
    tell_suicide(*this, false);
    return true;
}

// Nodes that others still hold outlive the container, so their raw pointer to it is cleared. Their
// listeners are not told; drain() does that.
suicider::container_t::~container_t() {
    for (auto& node : nodes_) {
        if (node && node->container_ == this) node->container_ = nullptr;
    }
}

// Hands the list's reference to the caller and keeps the order of the rest. The node's back
// references are untouched, so the caller must clear them. Null when the node is not listed.
std::shared_ptr<suicider::node_t> suicider::container_t::take(const node_t* node) {
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& p) { return p.get() == node; });
    if (it == nodes_.end()) return nullptr;
    std::shared_ptr<node_t> taken = std::move(*it);
    nodes_.erase(it);
    return taken;
}

bool suicider::container_t::attach(const std::shared_ptr<container_t>& container, node_t& node) {
    if (!container) return false;
    // Held for the whole call: leaving an old container may release the
    // last other reference.
    std::shared_ptr<node_t> self = node.link().self.lock();
    std::shared_ptr<container_t> old = node.link().container.lock();
    // Attaching to the container the node is already in changes nothing and returns false, which
    // keeps a node from being listed twice.
    if (old == container) return false;
    if (old) {
        std::shared_ptr<node_t> taken = old->take(&node);
        node.container_ = nullptr;
        tell_suicide(node, true);
        taken.reset();
        node.link().container.reset();
    }
    if (!self) return false;
    // The listener called above may have attached the node somewhere itself. It is taken out of
    // that container here, without a second notice, or it would stand in two lists.
    if (node.container_) {
        node.container_->take(&node);
        node.container_ = nullptr;
    }
    node.container_ = container.get();
    container->nodes_.push_back(self);
    node.link().container = container;
    return true;
}

void suicider::container_t::drain() {
    // Takes nodes from the back, so A, B, C leave as C, B, A. Each is unlisted before its listener
    // runs, and no iterator is held, so a listener may change the list. Nodes attached here
    // meanwhile are drained too, so listeners must not keep adding to this container.
    while (!nodes_.empty()) {
        std::shared_ptr<node_t> node = std::move(nodes_.back());
        nodes_.pop_back();
        if (!node) continue;
        node->container_ = nullptr;
        node->link().container.reset();
        tell_suicide(*node, true);
    }
}

std::shared_ptr<suicider::container_t> suicider::container_registry_get(std::int32_t key) {
    return UpdateV2::suicider_registry().register_new(key, [] { return std::make_shared<container_t>(); });
}

// --- Apothanasia ---

void Apothanasia::container_t::push(std::weak_ptr<void> object) { entries_.push_back(std::move(object)); }

// Sweeps the whole list only once it outgrows the threshold, which is then set to the survivors
// plus 32: with 10 left, the next sweep waits for 43 entries. Otherwise only expired entries at
// the tail go, and ones further in may stay. True means that at least one object was alive when
// checked.
bool Apothanasia::container_t::trim() {
    if (entries_.size() > threshold_) {
        std::erase_if(entries_, [](const std::weak_ptr<void>& w) { return w.expired(); });
        threshold_ = static_cast<std::uint32_t>(entries_.size()) + 32;
    } else {
        while (!entries_.empty() && entries_.back().expired()) entries_.pop_back();
    }
    return !entries_.empty();
}

void Apothanasia::container_t::clear() {
    entries_.clear();
    threshold_ = initial_threshold;
}

std::shared_ptr<Apothanasia::container_t> Apothanasia::container_registry_get(std::int32_t key) {
    return UpdateV2::apothanasia_registry().register_new(key, [] { return std::make_shared<container_t>(); });
}

// --- registries, publication and attaching ---

namespace UpdateV2 {

registry_t<inputter::container_t>& inputter_registry() {
    static registry_t<inputter::container_t> registry(true);
    return registry;
}

registry_t<suicider::container_t>& suicider_registry() {
    static registry_t<suicider::container_t> registry(true);
    return registry;
}

registry_t<Apothanasia::container_t>& apothanasia_registry() {
    static registry_t<Apothanasia::container_t> registry(true);
    return registry;
}

std::shared_ptr<suicider::container_t> find_suicider_container() { return suicider_registry().current(); }

std::shared_ptr<inputter::container_t> find_inputter_container() { return inputter_registry().current(); }

std::shared_ptr<Apothanasia::container_t> find_apothanasia_container() { return apothanasia_registry().current(); }

namespace {

// Weak, so publishing does not keep a container alive: whoever made it must hold it, and lookups
// give null after the last owner lets go.
struct published_t {
    std::weak_ptr<advancer::container_t> advancer;
    std::weak_ptr<draw::container_t> draw;
    std::weak_ptr<render::container_t> render;
};

published_t& published() {
    static published_t p;
    return p;
}

template <typename C>
std::shared_ptr<C> read_published(std::weak_ptr<C> published_t::*member) {
    scoped_critical_section_t lock(publication_section());
    // Locked into an owning pointer inside the section, so the container stays alive for the
    // caller after the section is left.
    return (published().*member).lock();
}

template <typename C>
void write_published(std::weak_ptr<C> published_t::*member, const std::shared_ptr<C>& container) {
    scoped_critical_section_t lock(publication_section());
    // A null container empties the entry, which withdraws what was published.
    published().*member = container;
}

// A list-kind node to the container its kind found; the log line names the
// way the container is found.
template <typename C, typename Node>
bool attach_or_log(const std::shared_ptr<C>& container, Node& node, int line) {
    // Only a missing container is logged; a refusal by attach itself comes back as a plain false.
    if (!container) {
        log_container_not_found(line);
        return false;
    }
    return C::attach(container, node);
}

}  // namespace

platform::critical_section_t& publication_section() {
    static platform::critical_section_t section;
    return section;
}

std::shared_ptr<advancer::container_t> current_advancer_container() { return read_published(&published_t::advancer); }

std::shared_ptr<draw::container_t> current_draw_container() { return read_published(&published_t::draw); }

std::shared_ptr<render::container_t> current_render_container() { return read_published(&published_t::render); }

void publish_advancer_container(const std::shared_ptr<advancer::container_t>& container) {
    write_published(&published_t::advancer, container);
}

void publish_draw_container(const std::shared_ptr<draw::container_t>& container) {
    write_published(&published_t::draw, container);
}

void publish_render_container(const std::shared_ptr<render::container_t>& container) {
    write_published(&published_t::render, container);
}

// The section is held across test and store, so two threads cannot each make a container for the
// same kind. The caller must keep the result, since it may be the sole owner of new containers.
// The render container is not made here.
published_containers_t acquire_published_containers() {
    scoped_critical_section_t lock(publication_section());
    published_containers_t result;
    result.advancer = published().advancer.lock();
    if (!result.advancer) {
        result.advancer = std::make_shared<advancer::container_t>();
        published().advancer = result.advancer;
    }
    result.draw = published().draw.lock();
    if (!result.draw) {
        result.draw = std::make_shared<draw::container_t>();
        published().draw = result.draw;
    }
    return result;
}

bool attach_to_advancer(advancer::node_t& node) {
    return attach_or_log(current_advancer_container(), node, line_published_not_found);
}

bool attach_to_draw(draw::node_t& node) {
    return attach_or_log(current_draw_container(), node, line_published_not_found);
}

bool attach_to_render(render::node_t& node) {
    return attach_or_log(current_render_container(), node, line_published_not_found);
}

// Looks in the registry's current container, not a published one, and so logs the registry's line
// number on failure.
bool attach_to_suicider(suicider::node_t& node) {
    return attach_or_log(find_suicider_container(), node, line_registry_not_found);
}

bool attach_to_inputter(inputter::node_t& node) {
    return attach_or_log(find_inputter_container(), node, line_registry_not_found);
}

}  // namespace UpdateV2

}  // namespace orvik
