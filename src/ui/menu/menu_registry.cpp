#include "ui/menu/menu_registry.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/neighbour_services.h"
#include "ui/menu/menu_frame.h"

namespace orvik::widget::Menu {

namespace {

struct entry_t {
    std::uint64_t serial;
    std::weak_ptr<draw::node_t> widget;
    std::weak_ptr<menu2::CMenu2> menu;
};

struct stack_entry_t {
    menu2::CBaseWidget* widget;
    std::weak_ptr<menu2::CBaseWidget> reference;
    bool stale() const { return reference.expired(); }
};

struct registry_t {
    std::vector<entry_t> entries;
    std::unordered_map<const menu2::CMenu2*, std::weak_ptr<draw::node_t>> widgets;
    std::uint64_t serial = 0;
    bool changed = false;
    std::int32_t seen_generation = draw::container_t::order_counter();
    std::deque<stack_entry_t> stack;
    std::list<std::weak_ptr<base_frame_t<void>>> menus;
};

registry_t& registry() {
    static registry_t instance;
    return instance;
}

// A stable partition that keeps the order inside both parts.
template <typename Pred>
void bring_forward(std::vector<menu2::CWidget*>& widgets, Pred pred) {
    std::stable_partition(widgets.begin(), widgets.end(), pred);
}

bool active_and_shown(menu2::CBaseWidget* w) { return w->IsActive() && w->IsVisible(); }

}  // namespace

void register_menu(const std::shared_ptr<menu2::CMenu2>& menu, const std::shared_ptr<draw::node_t>& widget) {
    if (!menu || !widget) return;
    registry_t& r = registry();
    menu2::CWidgets::GetTopLevel()->Add(menu.get());
    r.widgets[menu.get()] = widget;
    r.entries.push_back(entry_t{++r.serial, widget, menu});
    r.changed = true;
}

bool push_top_level(const std::shared_ptr<menu2::CBaseWidget>& given, bool quiet) {
    registry_t& r = registry();
    // The front is compared with the widget as given, before null becomes
    // the null widget: pushing null over the null widget still counts.
    if (!quiet) {
        while (!r.stack.empty() && r.stack.front().stale()) r.stack.pop_front();
        if (!r.stack.empty() && r.stack.front().widget == given.get()) return false;
    }
    const std::shared_ptr<menu2::CBaseWidget> widget =
        given ? given : std::static_pointer_cast<menu2::CBaseWidget>(null_widget());
    std::erase_if(r.stack, [&](const stack_entry_t& e) { return e.widget == widget.get() || e.stale(); });
    if (!(r.stack.empty() && widget.get() == null_widget().get()))
        r.stack.push_front(stack_entry_t{widget.get(), widget});
    return true;
}

bool notify_menu_changed(const std::shared_ptr<menu2::CBaseWidget>& widget, bool sync_now) {
    const bool pushed = push_top_level(widget, sync_now);
    if (pushed || sync_now) registry().changed = true;
    if (sync_now) synchronise();
    return dynamic_cast<menu2::CMenu2*>(widget.get()) != nullptr;
}

top_level_t current_top_level() {
    registry_t& r = registry();
    for (auto it = r.stack.begin(); it != r.stack.end();) {
        std::shared_ptr<menu2::CBaseWidget> live = it->reference.lock();
        if (!live) {
            it = r.stack.erase(it);
            continue;
        }
        if (live.get() == null_widget().get()) return {};
        if (active_and_shown(live.get())) return top_level_t{it->widget, std::move(live)};
        ++it;
    }
    return {};
}

std::shared_ptr<menu2::CBaseWidget> front_top_level() {
    registry_t& r = registry();
    while (!r.stack.empty()) {
        if (std::shared_ptr<menu2::CBaseWidget> live = r.stack.front().reference.lock()) return live;
        r.stack.pop_front();
    }
    return nullptr;
}

void synchronise() {
    registry_t& r = registry();
    const std::int32_t generation = draw::container_t::order_counter();
    if (!r.changed && generation == r.seen_generation) return;
    if (shell::SystemMenuService->system_menu_open() || shell::SystemMenuService->message_box_open()) return;

    // 1. The whole pass under the input block and the toolkit's lock.
    menu2::CWidgets* top = menu2::CWidgets::GetTopLevel();
    const std::shared_ptr<const void> block = top->BlockOnTopLevel();
    std::lock_guard lock(menu2::GetMenuLock());
    r.seen_generation = generation;
    r.changed = false;

    // 2. Live entries, and the top layers among them in serial order.
    struct noted_t {
        std::uint32_t group;
        std::shared_ptr<draw::node_t> widget;
        std::shared_ptr<menu2::CMenu2> menu;
    };
    std::vector<noted_t> noted;
    std::vector<std::shared_ptr<draw::node_t>> top_layers;
    std::erase_if(r.entries, [](const entry_t& e) { return e.menu.expired() || e.widget.expired(); });
    for (const entry_t& e : r.entries) {
        std::shared_ptr<draw::node_t> widget = e.widget.lock();
        std::shared_ptr<menu2::CMenu2> menu = e.menu.lock();
        if (!widget || !menu) continue;
        if (in_top_band(widget->priority())) top_layers.push_back(widget);
        noted.push_back(noted_t{menu->group, std::move(widget), std::move(menu)});
    }
    for (auto it = r.widgets.begin(); it != r.widgets.end();)
        it = it->second.expired() ? r.widgets.erase(it) : std::next(it);

    // 3. Consecutive orders in the band, oldest first (the last order of the
    // band for any beyond it).
    for (std::size_t i = 0; i < top_layers.size(); ++i) {
        const std::int32_t step = static_cast<std::int32_t>(std::min<std::size_t>(i, top_band_size - 1));
        top_layers[i]->set_priority(top_band_first + step);
    }

    // Slots count from the back: the toolkit draws and serves the greater
    // group in front, and slot k becomes the k-th group from the back.

    // 4. The widget menus' groups from the back, so they keep their order.
    std::stable_sort(noted.begin(), noted.end(), [](const noted_t& a, const noted_t& b) { return a.group < b.group; });

    // 5. The container's widgets by group, in container order (front first).
    top->SortIfDirty();
    std::unordered_map<std::uint32_t, std::vector<menu2::CWidget*>> by_group;
    std::vector<std::uint32_t> groups_met;
    for (const auto& e : top->entries) {
        if (!e.first) continue;
        auto [it, inserted] = by_group.try_emplace(e.first->group);
        if (inserted) groups_met.push_back(e.first->group);
        it->second.push_back(e.first);
    }

    // 6. A slot per group: the widget menus' groups first, so they stay
    // behind the toolkit's own menus, then the rest. Those are taken from
    // the back as well: in the order met (front first) every pass would
    // turn their stacking round.
    std::unordered_map<std::uint32_t, std::int64_t> slot_of;
    std::int64_t next_slot = first_slot;
    for (const noted_t& n : noted)
        if (slot_of.try_emplace(n.group, next_slot).second) ++next_slot;
    for (auto g = groups_met.rbegin(); g != groups_met.rend(); ++g)
        if (slot_of.try_emplace(*g, next_slot).second) ++next_slot;
    std::map<std::int64_t, std::vector<menu2::CWidget*>> slots;
    for (auto& [group, widgets] : by_group) slots[slot_of.at(group)] = std::move(widgets);

    // 7. Within a slot: the group rule, then active and shown widgets first.
    for (auto& [slot, widgets] : slots) {
        if (widgets.size() < 2) continue;
        std::stable_sort(widgets.begin(), widgets.end(), menu2::CWidget::GroupSortFunc{});
        bring_forward(widgets, [](menu2::CWidget* w) { return active_and_shown(w); });
    }

    // 8. The current top-level widget in front of its slot.
    const top_level_t current = current_top_level();
    if (current.widget && active_and_shown(current.widget)) {
        for (auto& [slot, widgets] : slots) {
            if (widgets.size() < 2) continue;
            bring_forward(widgets, [&](menu2::CWidget* w) { return static_cast<menu2::CBaseWidget*>(w) == current.widget; });
        }
    }

    // 9. The slots, renumbered 1, 2, 3 ... from the back, become the
    // container's groups and order.
    std::map<int, std::vector<menu2::CWidget*>> table;
    int key = 0;
    for (auto& [slot, widgets] : slots) table[++key] = widgets;
    top->Regroup(table);

    // 10. A pending focus request goes to the first shown, active menu in
    // slot order.
    if (top->focus_request) {
        top->focus_request = false;
        for (const auto& [slot, widgets] : slots) {
            auto it = std::find_if(widgets.begin(), widgets.end(),
                                   [](menu2::CWidget* w) { return w->IsMenu() && active_and_shown(w); });
            if (it == widgets.end()) continue;
            (void)(*it)->Focus();
            top->focus_state = 2;
            break;
        }
    }
}

std::shared_ptr<draw::node_t> widget_of(const menu2::CMenu2* menu) {
    registry_t& r = registry();
    auto it = r.widgets.find(menu);
    return it == r.widgets.end() ? nullptr : it->second.lock();
}

std::list<std::weak_ptr<base_frame_t<void>>>& widget_menus() { return registry().menus; }

void add_widget_menu(std::weak_ptr<base_frame_t<void>> menu) {
    auto& menus = registry().menus;
    if (menus.size() >= menus.max_size()) throw std::length_error("list too long");
    menus.push_back(std::move(menu));
}

std::size_t registry_size() { return registry().entries.size(); }
bool registry_changed() { return registry().changed; }
std::size_t top_level_stack_size() { return registry().stack.size(); }

void reset_menu_registry_for_testing() {
    registry_t& r = registry();
    r = registry_t{};
}

}  // namespace orvik::widget::Menu
