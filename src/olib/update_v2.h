// Frame-driven nodes and their containers. A class takes the node kinds it
// needs (advancer, draw, render, inputter, suicider) by multiple inheritance;
// every kind derives virtually from UpdateV2::node_t, so one object has one
// weak self pointer. A node attaches itself to the current container of its
// kind from its own constructor. The list containers hold weak pointers only,
// so a node lives as long as its creator holds it and drops out of every walk
// when it dies; suicider containers own their nodes until they leave.
//
// Walks are re-entrant: a node may create, destroy or re-prioritise nodes
// while its own container is walked. Entries never move during a walk (the
// list only grows and removals only empty entries); dead entries are cleaned
// lazily, at the ends on insert and by compaction after an outermost walk.
//
// A node class looks like this:
//
//   class mover_t : public advancer::node_t {
//   public:
//       explicit mover_t(const std::shared_ptr<mover_t>& owner)
//           : UpdateV2::node_t(owner), advancer::node_t(owner) {
//           UpdateV2::attach_to_advancer(*this);
//       }
//       void advance(const inputter::state_t& state) override;
//   };
//   auto mover = pre_shared::make_shared<mover_t>();
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/step_state.h"
#include "platform/sync.h"

namespace orvik::draw {
struct state_t;
}
namespace orvik::render {
struct render_state_t;
}

namespace orvik::UpdateV2 {

// Log lines of this unit name this path and these lines.
inline constexpr const char* source_path = "olib\\oclUpdateV2";
inline constexpr int line_published_not_found = 285;  // advancer, draw, render
inline constexpr int line_registry_not_found = 309;   // suicider, inputter

// Common base of every node kind.
class node_t : public virtual virtual_t, public noncopyable, public pre_shared::enable_pre_shared_from_this<node_t> {
public:
    // The weak self pointer is set here, from the pre-shared owner, so that
    // the node kinds can register the node from their constructors.
    template <typename T>
    explicit node_t(const std::shared_ptr<T>& owner) {
        set_weak_this(std::shared_ptr<node_t>(owner, this));
    }
    ~node_t() override = default;

    using pre_shared::enable_pre_shared_from_this<node_t>::shared_from_this;
    // The node as kind or class K, sharing the same control block; empty when
    // the node is gone or is not a K.
    template <typename K>
    std::shared_ptr<K> shared_from_this_as() {
        return std::dynamic_pointer_cast<K>(shared_from_this());
    }

protected:
    // Only for the node kinds' own constructors: the most derived class
    // always constructs this virtual base with the owner.
    node_t() = default;
};

}  // namespace orvik::UpdateV2

namespace orvik::ptr_container {

// The link of a list-kind node: the node as that kind (weak and plain; the
// plain pointer only finds it in a container) and the container it is
// attached to (empty while detached).
template <typename Node, typename Container>
struct link_t {
    std::weak_ptr<Node> self;
    Node* plain = nullptr;
    std::weak_ptr<Container> container;
};

// The part every list-kind node has: its link and whether it is attached.
template <typename Node, typename Container>
class linked_node_t {
public:
    using link_type = link_t<Node, Container>;

    link_type& link() noexcept { return link_; }
    const link_type& link() const noexcept { return link_; }
    bool attached() const noexcept { return !link_.container.expired(); }

protected:
    linked_node_t(std::shared_ptr<Node> self, Node* plain) : link_{std::move(self), plain, {}} {}

private:
    link_type link_;
};

// Signed 32-bit counters wrap without undefined behaviour.
inline void bump(std::int32_t& counter) noexcept {
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}
// Serial numbers that mark change never take the value 0.
inline void bump_nonzero(std::int32_t& counter) noexcept {
    bump(counter);
    if (counter == 0) bump(counter);
}

// The list container of one node kind. Derived supplies:
//   static std::int32_t& order_counter();   the kind's process-wide counter
//   static constexpr bool counts_inserts;   whether inserts move it
//   static bool before(const Node&, const Node&);  the sort order of live nodes
template <typename Node, typename Derived, typename Weak = std::weak_ptr<Node>>
class container_t {
public:
    struct entry_t {
        Weak node;
        Node* plain;
    };

    container_t() : stamp_(Derived::order_counter()) {}

    // Appends the node at the back (dropping dead entries from both ends
    // first when idle); returns the locked node, empty for a dead node.
    std::shared_ptr<Node> insert(Node& node) {
        const int before = nesting_;
        nesting_guard_t guard(nesting_);
        if (before == 0 && !list_.empty()) {
            while (!list_.empty() && list_.back().node.expired()) {
                list_.pop_back();
                --size_;
            }
            while (!list_.empty() && list_.front().node.expired()) {
                list_.pop_front();
                --size_;
            }
        }
        std::shared_ptr<Node> locked = node.link().self.lock();
        if (locked) {
            list_.push_back(entry_t{Weak(locked), &node});
            ++size_;
            if constexpr (Derived::counts_inserts) bump(Derived::order_counter());
        }
        return locked;
    }

    // Takes the node's entries out. While a walk runs they are only emptied
    // (the walk's position stays valid) and go at the next compaction.
    void remove(const Node* node) {
        const int before = nesting_;
        nesting_guard_t guard(nesting_);
        if (before == 0) {
            for (auto it = list_.begin(); it != list_.end();) {
                if (it->plain == node || it->node.expired()) {
                    it = list_.erase(it);
                    --size_;
                } else {
                    ++it;
                }
            }
        } else {
            for (auto& e : list_) {
                if (e.plain == node) {
                    e.node.reset();
                    e.plain = nullptr;
                }
            }
        }
    }

    // Erases the dead entries; deferred (does nothing) while a walk runs.
    void compact() {
        if (nesting_ == 0) compact_now();
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    int nesting() const noexcept { return nesting_; }
    std::int32_t stamp() const noexcept { return stamp_; }
    // The kind's counter moved since the last sort.
    bool sort_pending() const noexcept { return stamp_ != Derived::order_counter(); }

    // Calls f on every live node in list order, without sorting.
    template <typename F>
    void visit(F&& f) {
        walk_entries(f, 0, false);
    }
    // Re-sorts when needed (never inside another walk of this container),
    // then calls f on every live node in order.
    template <typename F>
    void visit_sorted(F&& f) {
        sort_if_needed();
        walk_entries(f, 0, false);
    }
    // As visit_sorted, for the nodes whose priority is within [low, high].
    template <typename F>
    void visit_sorted_band(std::int32_t low, std::int32_t high, F&& f) {
        sort_if_needed();
        auto banded = [&](Node& n) {
            const std::int32_t p = n.priority();
            if (low <= p && p <= high) f(n);
        };
        walk_entries(banded, 0, false);
    }
    // As visit_sorted, visiting at most twice the starting size plus 100
    // entries, so a node that keeps making nodes cannot hold the frame.
    template <typename F>
    void visit_sorted_limited(F&& f) {
        sort_if_needed();
        walk_entries(f, 2 * size_ + 100, true);
    }

    // Attaches a node whose link belongs to this kind; false for a null
    // container, a node already attached to it, or a dead node. A node
    // attached elsewhere is taken out of its old container first.
    static bool attach(const std::shared_ptr<Derived>& container, Node& node) {
        if (!container) return false;
        auto& link = node.link();
        std::shared_ptr<Derived> old = link.container.lock();
        if (old == container) return false;
        if (old) {
            old->remove(&node);
            link.container.reset();
        }
        if (link.self.expired()) return false;
        if (!container->insert(node)) return false;
        link.container = container;
        return true;
    }

protected:
    ~container_t() = default;
    container_t(const container_t&) = default;
    container_t& operator=(const container_t&) = default;

private:
    struct nesting_guard_t {
        explicit nesting_guard_t(int& n) : n_(n) { ++n_; }
        ~nesting_guard_t() { --n_; }
        nesting_guard_t(const nesting_guard_t&) = delete;
        nesting_guard_t& operator=(const nesting_guard_t&) = delete;
        int& n_;
    };

    void compact_now() {
        for (auto it = list_.begin(); it != list_.end();) {
            if (it->node.expired()) {
                it = list_.erase(it);
                --size_;
            } else {
                ++it;
            }
        }
    }

    void sort_if_needed() {
        if (stamp_ == Derived::order_counter() || nesting_ != 0) return;
        stamp_ = Derived::order_counter();
        nesting_guard_t guard(nesting_);
        // A stable sort: live nodes first, then the kind's order; ties keep
        // their list order. The entries are gathered into a vector (each
        // weak pointer looked at once), sorted there, and relinked only when
        // the order changed.
        struct item_t {
            typename std::list<entry_t>::iterator at;
            Node* node;  // null for a dead entry
        };
        std::vector<item_t> items;
        items.reserve(size_);
        for (auto it = list_.begin(); it != list_.end(); ++it)
            items.push_back(item_t{it, it->node.expired() ? nullptr : it->plain});
        const auto order = [](const item_t& a, const item_t& b) {
            if (!a.node || !b.node) return a.node != nullptr && b.node == nullptr;
            return Derived::before(*a.node, *b.node);
        };
        if (std::is_sorted(items.begin(), items.end(), order)) return;
        std::stable_sort(items.begin(), items.end(), order);
        for (const item_t& item : items) list_.splice(list_.end(), list_, item.at);
    }

    template <typename F>
    void walk_entries(F& f, std::size_t limit, bool limited) {
        nesting_guard_t guard(nesting_);
        std::size_t dead = 0;
        std::size_t visited = 0;
        bool stopped = false;
        // Entries appended by the calls are reached too: list iterators stay
        // valid on push_back, and nothing is erased while nesting_ > 0.
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if (limited && visited == limit) {
                stopped = true;
                break;
            }
            ++visited;
            if (std::shared_ptr<Node> node = it->node.lock()) {
                f(*node);
            } else {
                ++dead;
            }
        }
        if (dead > 0 && nesting_ == 1 && (stopped || size_ < 5 * dead)) compact_now();
    }

    std::list<entry_t> list_;
    std::size_t size_ = 0;
    int nesting_ = 0;
    std::int32_t stamp_;
};

}  // namespace orvik::ptr_container

namespace orvik::advancer {

class container_t;

// Updated once per frame tick, in ascending priority.
class node_t : public virtual UpdateV2::node_t, public ptr_container::linked_node_t<node_t, container_t> {
public:
    virtual void advance(const inputter::state_t& state) = 0;
    // Told when a scene core that holds the container is destroyed.
    virtual void release() {}

    std::int32_t priority() const noexcept { return priority_; }
    // A change moves the advancer order counter, so the container re-sorts
    // before its next sorted walk.
    void set_priority(std::int32_t priority) noexcept;

protected:
    template <typename T>
    explicit node_t(const std::shared_ptr<T>& owner, std::int32_t priority = 0)
        : linked_node_t(std::shared_ptr<node_t>(owner, this), this), priority_(priority) {}

private:
    std::int32_t priority_ = 0;
};

class container_t : public ptr_container::container_t<node_t, container_t>, public noncopyable {
public:
    static std::int32_t& order_counter() noexcept;
    static constexpr bool counts_inserts = true;
    static bool before(const node_t& a, const node_t& b) noexcept { return a.priority() < b.priority(); }

    // advance on every live node in ascending priority.
    void walk_sorted(const inputter::state_t& state);
    // The scene core's per-frame walk: walk_sorted with the visit limit.
    void walk_limited(const inputter::state_t& state);
    // release on every live node.
    void walk_release();
};

}  // namespace orvik::advancer

namespace orvik::draw {

class container_t;

// Drawn in the 2D pass. A node that draws children combines its own
// transform and opacity with the state it is given and passes that on.
class node_t : public virtual UpdateV2::node_t, public ptr_container::linked_node_t<node_t, container_t> {
public:
    // The unsorted pass, in list order.
    virtual void draw_unsorted(const state_t& state);
    // The sorted pass: ascending priority, then descending depth.
    virtual void draw_sorted(const state_t& state) = 0;

    std::int32_t priority() const noexcept { return priority_; }
    float depth() const noexcept { return depth_; }
    // Each moves the draw order counter only when the value changes.
    void set_priority(std::int32_t priority) noexcept;
    void set_depth(float depth) noexcept;

protected:
    template <typename T>
    explicit node_t(const std::shared_ptr<T>& owner, std::int32_t priority = 0, float depth = 1.0f)
        : linked_node_t(std::shared_ptr<node_t>(owner, this), this), priority_(priority), depth_(depth) {}

private:
    std::int32_t priority_ = 0;
    float depth_ = 1.0f;
};

namespace detail {
using container_t = ptr_container::container_t<node_t, orvik::draw::container_t>;
}

class container_t : public detail::container_t, public noncopyable {
public:
    static std::int32_t& order_counter() noexcept;
    static constexpr bool counts_inserts = true;
    static bool before(const node_t& a, const node_t& b) noexcept {
        if (a.priority() != b.priority()) return a.priority() < b.priority();
        return a.depth() > b.depth();
    }

    void walk(const state_t& state);
    void walk_sorted(const state_t& state);
    void walk_sorted_band(const state_t& state, std::int32_t low, std::int32_t high);
};

}  // namespace orvik::draw

namespace orvik::render {

class container_t;

// Drawn in the 3D pass; larger sort values are rendered first.
class node_t : public virtual UpdateV2::node_t, public ptr_container::linked_node_t<node_t, container_t> {
public:
    // Once per draw, in list order.
    virtual void prepare(const render_state_t& state);
    // Once per render pass, in rendering order.
    virtual void render(const render_state_t& state) = 0;

    float sort_value() const noexcept { return sort_value_; }
    // Moves the render order counter.
    void set_sort_value(float value) noexcept;

protected:
    template <typename T>
    explicit node_t(const std::shared_ptr<T>& owner, float sort_value = 0.0f)
        : linked_node_t(std::shared_ptr<node_t>(owner, this), this), sort_value_(sort_value) {}

private:
    float sort_value_ = 0.0f;
};

class container_t : public ptr_container::container_t<node_t, container_t>, public noncopyable {
public:
    static std::int32_t& order_counter() noexcept;
    static constexpr bool counts_inserts = true;
    static bool before(const node_t& a, const node_t& b) noexcept { return a.sort_value() > b.sort_value(); }

    void walk(const render_state_t& state);
    void walk_sorted(const render_state_t& state);
};

}  // namespace orvik::render

namespace orvik::inputter {

// Given the input of each step. Inputter containers keep their insertion
// order: their order counter never moves, so the priority does not reorder.
class node_t : public virtual UpdateV2::node_t, public ptr_container::linked_node_t<node_t, container_t> {
public:
    virtual void input(const state_t& state) = 0;

    std::int32_t priority() const noexcept { return priority_; }
    void set_priority(std::int32_t priority) noexcept { priority_ = priority; }

protected:
    template <typename T>
    explicit node_t(const std::shared_ptr<T>& owner, std::int32_t priority = 0)
        : linked_node_t(std::shared_ptr<node_t>(owner, this), this), priority_(priority) {}

private:
    std::int32_t priority_ = 0;
};

class container_t : public ptr_container::container_t<node_t, container_t> {
public:
    static std::int32_t& order_counter() noexcept;
    static constexpr bool counts_inserts = false;
    static bool before(const node_t& a, const node_t& b) noexcept { return a.priority() < b.priority(); }

    // input on every live node, in order.
    void walk_sorted(const state_t& state);

    std::weak_ptr<node_t> focused;
};

// A new empty container registered under the scene core's key.
std::shared_ptr<container_t> container_registry_get(std::int32_t key);

}  // namespace orvik::inputter

namespace orvik::suicider {

class container_t;

// Told when a suicider node leaves its container: drained is true when the
// whole container was drained (or the node was moved to another container),
// false when the node removed itself.
class has_on_suicide {
public:
    virtual void on_suicide(bool drained) = 0;

protected:
    virtual ~has_on_suicide() = default;
};

// Owned by its container from attach until suicide or drain.
class node_t : public virtual UpdateV2::node_t {
public:
    using link_type = ptr_container::link_t<node_t, container_t>;

    // Leaves the container (telling on_suicide false); true when it was in
    // one. The container's reference goes when this returns, so the node may
    // be destroyed by its own suicide.
    bool suicide();

    // Attachment is the container pointer; attached() stays the list kinds'
    // own, so a node of several kinds is not ambiguous.
    container_t* container() const noexcept { return container_; }
    link_type& link() noexcept { return link_; }
    const link_type& link() const noexcept { return link_; }

protected:
    template <typename T>
    explicit node_t(const std::shared_ptr<T>& owner) : link_{std::shared_ptr<node_t>(owner, this), this, {}} {}

private:
    friend class container_t;
    link_type link_;
    container_t* container_ = nullptr;
};

class container_t : public noncopyable {
public:
    container_t() = default;
    // Nodes still held elsewhere forget this container.
    ~container_t();

    static bool attach(const std::shared_ptr<container_t>& container, node_t& node);
    // Takes the last node out, tells it on_suicide(true) and releases it,
    // until empty (nodes attached meanwhile are drained too).
    void drain();

    std::size_t size() const noexcept { return nodes_.size(); }
    bool empty() const noexcept { return nodes_.empty(); }

private:
    friend class node_t;
    // Takes the node's entry out without telling it; empty when not found.
    std::shared_ptr<node_t> take(const node_t* node);

    std::vector<std::shared_ptr<node_t>> nodes_;
};

std::shared_ptr<container_t> container_registry_get(std::int32_t key);

}  // namespace orvik::suicider

namespace orvik::Apothanasia {

// The keep-alive list of a scene core: weak pointers to anything; the scene
// lives while one of them does.
class container_t : public noncopyable {
public:
    static constexpr std::uint32_t initial_threshold = 8;

    void push(std::weak_ptr<void> object);
    // Over the threshold: erase every dead entry and set the threshold to
    // the remaining count plus 32; else pop dead entries from the back.
    // True while an entry remains.
    bool trim();
    // Empties the list and resets the threshold.
    void clear();

    std::uint32_t threshold() const noexcept { return threshold_; }
    std::size_t size() const noexcept { return entries_.size(); }

private:
    std::uint32_t threshold_ = initial_threshold;
    std::vector<std::weak_ptr<void>> entries_;
};

std::shared_ptr<container_t> container_registry_get(std::int32_t key);

}  // namespace orvik::Apothanasia

namespace orvik::UpdateV2 {

// A process-wide map from scene-core key to {weak object, sequence number},
// under its own critical section. Registries that track a current object
// cache the live entry with the greatest sequence number.
template <typename T>
class registry_t : noncopyable {
public:
    explicit registry_t(bool tracks_current) : tracks_current_(tracks_current) {}

    // Registers a new object made by make() under the key; the caller's
    // pointer is its only owner.
    template <typename Make>
    std::shared_ptr<T> register_new(std::int32_t key, Make&& make) {
        scoped_critical_section_t lock(section_);
        erase_expired();
        std::shared_ptr<T> object = make();
        ptr_container::bump(sequence_);
        if (sequence_ == 0) ptr_container::bump(sequence_);
        entries_.insert_or_assign(key, entry_t{object, sequence_});
        if (tracks_current_) current_.reset();
        return object;
    }

    // The cached current object, else the live entry with the greatest
    // sequence number (by signed difference, so wrap-around keeps order).
    std::shared_ptr<T> current() {
        scoped_critical_section_t lock(section_);
        if (std::shared_ptr<T> cached = current_.lock()) return cached;
        if (entries_.empty()) return nullptr;
        std::shared_ptr<T> best;
        std::int32_t best_sequence = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            std::shared_ptr<T> live = it->second.object.lock();
            if (!live) {
                it = entries_.erase(it);
                continue;
            }
            if (!best || static_cast<std::int32_t>(static_cast<std::uint32_t>(it->second.sequence) -
                                                   static_cast<std::uint32_t>(best_sequence)) > 0) {
                best = std::move(live);
                best_sequence = it->second.sequence;
            }
            ++it;
        }
        current_ = best;
        return best;
    }

    // The live object registered under the key, or empty.
    std::shared_ptr<T> find(std::int32_t key) {
        scoped_critical_section_t lock(section_);
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : it->second.object.lock();
    }

    std::size_t size() {
        scoped_critical_section_t lock(section_);
        return entries_.size();
    }

    // Tests start the sequence near its wrap-around.
    void set_sequence_for_testing(std::int32_t sequence) {
        scoped_critical_section_t lock(section_);
        sequence_ = sequence;
    }

private:
    struct entry_t {
        std::weak_ptr<T> object;
        std::int32_t sequence;
    };

    void erase_expired() {
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.object.expired())
                it = entries_.erase(it);
            else
                ++it;
        }
    }

    platform::critical_section_t section_;
    std::map<std::int32_t, entry_t> entries_;
    std::weak_ptr<T> current_;
    std::int32_t sequence_ = 0;
    bool tracks_current_;
};

registry_t<inputter::container_t>& inputter_registry();
registry_t<suicider::container_t>& suicider_registry();
registry_t<Apothanasia::container_t>& apothanasia_registry();

// The current containers found through the registries.
std::shared_ptr<suicider::container_t> find_suicider_container();
std::shared_ptr<inputter::container_t> find_inputter_container();
std::shared_ptr<Apothanasia::container_t> find_apothanasia_container();

// The published current advancer, draw and render containers, under the
// publication section.
platform::critical_section_t& publication_section();
std::shared_ptr<advancer::container_t> current_advancer_container();
std::shared_ptr<draw::container_t> current_draw_container();
std::shared_ptr<render::container_t> current_render_container();
void publish_advancer_container(const std::shared_ptr<advancer::container_t>& container);
void publish_draw_container(const std::shared_ptr<draw::container_t>& container);
void publish_render_container(const std::shared_ptr<render::container_t>& container);

// What a scene core does when made: under the publication section take the
// current advancer and draw containers, making and publishing new ones
// (stamped with their kind's counter) where none lives.
struct published_containers_t {
    std::shared_ptr<advancer::container_t> advancer;
    std::shared_ptr<draw::container_t> draw;
};
published_containers_t acquire_published_containers();

// Attach a node, from its constructor, to the current container of its
// kind; true when attached. Without a current container the node stays
// unattached (never walked, otherwise usable) and "Container not found." is
// logged.
bool attach_to_advancer(advancer::node_t& node);
bool attach_to_draw(draw::node_t& node);
bool attach_to_render(render::node_t& node);
bool attach_to_suicider(suicider::node_t& node);
bool attach_to_inputter(inputter::node_t& node);

}  // namespace orvik::UpdateV2
