// The widget registry: registration, groups, order, focus and the
// announcements of the top and the top group.
#include "ui/menu/widgets.h"

#include <limits>

namespace menu2 {

// The lock and the registry are never destroyed: widgets and balloons held
// by other objects that live until exit still reach them from their
// destructors.
std::recursive_mutex& GetMenuLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// ---------------------------------------------------------------------------
// Advance registry

CAdvancables& CAdvancables::Instance() {
    static CAdvancables registry;
    return registry;
}

void CAdvancables::AdvanceAll(double dt) {
    Walk(true, [dt, this](CAdvancable* a) {
        a->Advance(dt);
        // Nothing to order; only the (empty) reorder hook runs.
        dirty = false;
        OnReordered();
        return false;
    });
}

CAdvancable::CAdvancable() { CAdvancables::Instance().Register(this); }
CAdvancable::~CAdvancable() { CAdvancables::Instance().Unregister(this); }

// ---------------------------------------------------------------------------
// Widgets

namespace {
std::uint32_t live_widgets = 0;
std::uint32_t last_creation = 0;
}  // namespace

std::uint32_t CWidget::LiveCount() { return live_widgets; }
std::uint32_t CWidget::LastCreationNumber() { return last_creation; }

CWidget::CWidget(widget_point_t value, bool join_bottom_group) : construction_value(value) {
    std::lock_guard lock(GetMenuLock());
    ++live_widgets;
    creation_number = ++last_creation;
    CWidgets::GetTopLevel()->Join(this, join_bottom_group);
}

CWidget::~CWidget() {
    std::lock_guard lock(GetMenuLock());
    CWidgets* registry = CWidgets::GetTopLevel();
    // A later widget may be made at this address; it must still hear that
    // it became the top.
    if (registry->top_widget == this) registry->top_widget = nullptr;
    registry->Unregister(this);
    if (--live_widgets == 0) last_creation = 0;
}

bool CWidget::IsTop() { return CWidgets::GetTopLevel()->Front() == this; }
bool CWidget::IsTopOfGroup() { return CWidgets::GetTopLevel()->IsFirstOfGroup(this); }
bool CWidget::OnSettle(bool, bool) { return false; }
void CWidget::OnTopGroupChanged(bool) {}
void CWidget::OnTopChanged(bool) {}

void CWidget::SetActive(bool value) {
    std::lock_guard lock(GetMenuLock());
    if (active == value) return;
    active = value;
    if (value) CWidgets::GetTopLevel()->FocusFirstActive();
    OnActiveChanged(value);
}

void CWidget::OnActiveChanged(bool) {}

bool CWidget::Focus() {
    std::lock_guard lock(GetMenuLock());
    if (!IsActive()) return false;
    CWidgets::GetTopLevel()->Focus(this);
    return true;
}

// ---------------------------------------------------------------------------
// The top-level registry

CWidgets* CWidgets::GetTopLevel() {
    static CWidgets* top_level = [] {
        std::lock_guard lock(GetMenuLock());
        return new CWidgets();
    }();
    return top_level;
}

CWidgets::CWidgets() { ResetInput(); }

void CWidgets::Join(CWidget* widget, bool join_bottom_group) {
    std::lock_guard lock(GetMenuLock());
    SortIfDirty();
    if (entries.empty()) {
        widget->group = next_group = 1;
    } else if (join_bottom_group) {
        // The next group stays where it is, above every group, so that a
        // later Add or RaiseGroup still lifts its widget to the top.
        widget->group = entries.back().first->group;
    } else {
        widget->group = next_group = entries.front().first->group;
    }
    Register(widget);
    settle_frames = 2;
}

bool CWidgets::MoveToFront(CWidget* widget) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const entry_t& e) { return e.first == widget; });
    if (it == entries.end()) return false;
    // The visit stamp goes with the entry: a running walk must not visit
    // it twice.
    const entry_t moved = *it;
    entries.erase(it);
    entries.push_front(moved);
    return true;
}

void CWidgets::Add(CWidget* widget) {
    std::lock_guard lock(GetMenuLock());
    widget->group = ++next_group;
    DropBalloon();
    MarkDirty();
    CountChange();
}

void CWidgets::RaiseGroup(CWidget* widget) {
    std::lock_guard lock(GetMenuLock());
    const std::uint32_t old_group = widget->group;
    ++next_group;
    for (auto& e : entries)
        if (e.first && e.first->group == old_group) e.first->group = next_group;
    if (Contains(widget) && widget->IsActive()) MoveToFront(widget);
    DropBalloon();
    MarkDirty();
    CountChange();
}

void CWidgets::JoinBottomGroup(CWidget* widget) {
    std::lock_guard lock(GetMenuLock());
    SortIfDirty();
    CWidget* lowest = nullptr;
    for (const auto& e : entries)
        if (e.first && e.first != widget && (!lowest || e.first->group < lowest->group)) lowest = e.first;
    if (!lowest || lowest->group == widget->group) return;
    widget->group = lowest->group;
    DropBalloon();
    MarkDirty();
    CountChange();
}

bool CWidgets::Focus(CWidget* widget) {
    std::lock_guard lock(GetMenuLock());
    DropBalloon();
    if (entries.empty() || entries.front().first == widget || !Contains(widget)) return true;
    if (!widget->IsActive()) return false;
    MoveToFront(widget);
    MarkDirty();
    CountChange();
    return true;
}

void CWidgets::FocusFirstActive() {
    std::lock_guard lock(GetMenuLock());
    auto it = std::find_if(entries.begin(), entries.end(),
                           [](const entry_t& e) { return e.first && e.first->IsActive(); });
    if (it == entries.end() || it == entries.begin()) return;
    MoveToFront(it->first);
    DropBalloon();
    MarkDirty();
    CountChange();
}

namespace {
// Focus cycling: the candidate after (forward) or before `from` in creation
// order, wrapping round; `from` itself when there is none.
CWidget* cycle_focus(CWidgets& registry, CWidget* from, bool forward) {
    std::lock_guard lock(GetMenuLock());
    if (registry.empty()) return nullptr;
    if (!from) from = registry.Front();
    const std::uint32_t own = from->creation_number;
    CWidget* beyond = nullptr;  // nearest past `from` in the direction
    CWidget* extreme = nullptr;  // where the direction wraps to
    for (const auto& e : registry.entries) {
        CWidget* w = e.first;
        if (!w || w == from || !w->IsActive() || w->group != from->group || !w->IsMenu()) continue;
        const std::uint32_t n = w->creation_number;
        if (forward) {
            if (n > own && (!beyond || n < beyond->creation_number)) beyond = w;
            if (!extreme || n < extreme->creation_number) extreme = w;
        } else {
            if (n < own && (!beyond || n > beyond->creation_number)) beyond = w;
            if (!extreme || n > extreme->creation_number) extreme = w;
        }
    }
    CWidget* chosen = beyond ? beyond : extreme ? extreme : from;
    chosen->Focus();
    return chosen;
}
}  // namespace

CWidget* CWidgets::FocusNext(CWidget* from) { return cycle_focus(*this, from, true); }
CWidget* CWidgets::FocusPrevious(CWidget* from) { return cycle_focus(*this, from, false); }

bool CWidgets::IsFirstOfGroup(CWidget* widget) {
    std::lock_guard lock(GetMenuLock());
    SortIfDirty();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].first != widget) continue;
        return i == 0 || !entries[i - 1].first || entries[i - 1].first->group != widget->group;
    }
    return false;
}

CWidget* CWidgets::Front() {
    std::lock_guard lock(GetMenuLock());
    SortIfDirty();
    return entries.empty() ? nullptr : entries.front().first;
}

void CWidgets::Regroup(const std::map<int, std::vector<CWidget*>>& groups) {
    std::lock_guard lock(GetMenuLock());
    if (entries.empty()) return;
    SortIfDirty();
    std::vector<std::uint32_t> distinct;
    for (const auto& e : entries) distinct.push_back(e.first->group);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const auto n = static_cast<std::uint32_t>(distinct.size());
    for (auto& e : entries)
        e.first->group = static_cast<std::uint32_t>(
            std::lower_bound(distinct.begin(), distinct.end(), e.first->group) - distinct.begin() + 1);
    auto listed_group = [n](int key) { return static_cast<std::uint32_t>(key) + n + 1u; };
    for (const auto& [key, list] : groups)
        for (CWidget* w : list)
            if (w) w->group = listed_group(key);
    std::stable_sort(entries.begin(), entries.end(),
                     [this](const entry_t& a, const entry_t& b) { return policy(a.first, b.first); });
    next_group = entries.front().first->group + 1;
    for (const auto& entry : groups) {
        const auto& list = entry.second;
        if (list.size() < 2) continue;
        const std::uint32_t g = listed_group(entry.first);
        auto first = std::find_if(entries.begin(), entries.end(), [g](const entry_t& e) { return e.first->group == g; });
        auto last = std::find_if(first, entries.end(), [g](const entry_t& e) { return e.first->group != g; });
        auto place = [&list](const CWidget* w) {
            return static_cast<std::size_t>(std::find(list.begin(), list.end(), w) - list.begin());
        };
        std::stable_sort(first, last, [&](const entry_t& a, const entry_t& b) { return place(a.first) < place(b.first); });
    }
    DropBalloon();
    MarkDirty();
    CountChange();
}

std::shared_ptr<const void> CWidgets::BlockOnTopLevel() {
    std::lock_guard lock(GetMenuLock());
    if (auto token = block_token.lock()) return token;
    auto token = std::make_shared<unlock_t>();
    block_token = token;
    return token;
}

unlock_t::~unlock_t() {
    std::lock_guard lock(GetMenuLock());
    CWidgets* registry = CWidgets::GetTopLevel();
    if (registry->dirty)
        registry->SortIfDirty();
    else if (registry->reorder_pending)
        registry->OnReordered();
}

void CWidgets::OnRemoved(CWidget*) { Reannounce(); }

void CWidgets::Reannounce() {
    if (dirty)
        SortIfDirty();
    else
        OnReordered();
}

void CWidgets::OnReordered() {
    std::lock_guard lock(GetMenuLock());
    reorder_pending = false;
    if (entries.empty()) {
        top_widget = nullptr;
        return;
    }
    if (!block_token.expired()) {
        reorder_pending = true;
        return;
    }
    CWidget* front = entries.front().first;
    const std::uint32_t top_group = front->group;
    // A callback that changes the registry makes the front and the group read
    // above stale: the rest of this pass would announce the old state over
    // the new one. Start again from the current order instead.
    const std::uint32_t seen = change_counter;
    const auto changed = [&] { return change_counter != seen; };
    std::vector<CWidget*> snapshot;
    snapshot.reserve(entries.size());
    for (const auto& e : entries) snapshot.push_back(e.first);
    for (CWidget* w : snapshot) {
        if (!w) continue;
        const bool v = w->group == top_group;
        if (w->in_top_group == v) continue;
        w->in_top_group = v;
        w->OnTopGroupChanged(v);
        if (changed()) return Reannounce();
    }
    if (top_widget == front) return;
    if (CWidget* old = top_widget; old && Contains(old)) {
        // Not the top any more while it hears so: a pass its handler starts
        // announces the real front even when that is this widget again.
        top_widget = nullptr;
        old->OnTopChanged(false);
        if (changed()) return Reannounce();
    }
    top_widget = front;
    front->OnTopChanged(true);
}

void CWidgets::DropBalloon() {
    std::lock_guard lock(GetMenuLock());
    balloon_request.reset();
    balloon.reset();
    balloon_serial = 0;
}

}  // namespace menu2
