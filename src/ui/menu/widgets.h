// The menu toolkit's widget core: every live widget stands in one
// process-wide registry (the top-level container) that orders widgets in
// groups, turns the devices into logical input events for the top group,
// gives the pointer's look to the widget under it, shows balloons and draws
// the widgets with stencil layers. A second registry holds the objects that
// want a per-frame call.
//
// Widgets register themselves in their constructor and leave in their
// destructor; whoever makes a widget owns it through a shared pointer, the
// registries hold plain pointers only. Every operation runs under the menu
// lock, which is re-entrant, so callbacks may call any operation; every walk
// over a registry visits each entry at most once and restarts when a
// callback adds, removes or regroups entries. Main thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ui/widget/balloon.h"

class CDIApplication;

namespace menu2 {

// The toolkit's lock: one process-wide re-entrant lock, taken around every
// registry operation and by other areas around sequences of menu changes.
std::recursive_mutex& GetMenuLock();

// The logical inputs.
enum Input_ID : std::int32_t {
    INPUT_NONE = 0,
    INPUT_UP = 1,
    INPUT_DOWN = 2,
    INPUT_LEFT = 3,
    INPUT_RIGHT = 4,
    // 5 to 8 are never produced.
    INPUT_PAGE_UP = 9,
    INPUT_PAGE_DOWN = 10,
    INPUT_SHIFT_PAGE_UP = 11,
    INPUT_SHIFT_PAGE_DOWN = 12,
    INPUT_HOME = 13,
    INPUT_END = 14,
    INPUT_SHIFT_HOME = 15,
    INPUT_SHIFT_END = 16,
    INPUT_PREVIOUS = 17,
    INPUT_NEXT = 18,
    INPUT_DECIDE = 19,
    INPUT_CANCEL = 20,
    INPUT_POINTER_1 = 21,
    INPUT_POINTER_2 = 22,
    INPUT_WHEEL_FORWARD = 23,
    INPUT_WHEEL_BACK = 24,
    INPUT_POINTER_MOVE = 25,
};
inline constexpr std::int32_t input_id_count = 25;

// Flags word of an event: bits 0 to 15 the modifiers, then the phase.
namespace event_flag {
inline constexpr std::uint32_t shift = 0x1;
inline constexpr std::uint32_t ctrl = 0x2;
inline constexpr std::uint32_t alt = 0x4;
inline constexpr std::uint32_t mouse_left = 0x8;
inline constexpr std::uint32_t mouse_right = 0x10;
inline constexpr std::uint32_t mouse_middle = 0x20;
inline constexpr std::uint32_t modifiers = 0xFFFF;
inline constexpr std::uint32_t down = 0x10000;    // press (and repeat)
inline constexpr std::uint32_t repeat = 0x20000;  // with down: a repeat
inline constexpr std::uint32_t phase = down | repeat;
inline constexpr std::uint32_t press = down;
inline constexpr std::uint32_t repeated = down | repeat;
inline constexpr std::uint32_t unmoved = 0x40000;  // a pointer-move event forced without movement
}  // namespace event_flag

// The flags result handed from widget to widget during a dispatch.
namespace input_result {
inline constexpr std::uint32_t consumed = 0x1;  // no further widget gets the event
inline constexpr std::uint32_t held = 0x2;      // a widget above holds or ended a press
inline constexpr std::uint32_t received = 0x4;  // added by the dispatcher after each widget
inline constexpr std::uint32_t pointer = 0x8;   // the pointer is over a widget: it claims the look
}  // namespace input_result

// What widget input handlers call: flags with the pointer bit added when
// `over` is true.
inline std::uint32_t PointerFlags(std::uint32_t flags, bool over) noexcept {
    return over ? (flags | input_result::pointer) : flags;
}

// Whether a key (virtual-key code) or a pad button (counted from 0) is
// down in the input state; the registry's reading and the widgets' own
// checks ask the same way.
bool KeyDown(const CDIApplication& in, std::uint8_t code);
bool PadDown(const CDIApplication& in, int button);

struct InputEvent {
    Input_ID id = INPUT_NONE;
    std::uint32_t flags = 0;
    // The pointer in client pixels of the main window when the event was
    // made; the smallest 32-bit integer while the window is inactive.
    std::int32_t x = 0, y = 0;
};

// The abstract root of every widget.
class CBaseWidget {
public:
    virtual ~CBaseWidget() = default;
    virtual bool IsVisible() = 0;
    virtual bool IsActive() = 0;
    virtual bool IsTop() = 0;
    virtual bool IsTopOfGroup() = 0;
    virtual bool IsInTopGroup() = 0;
    virtual std::uint32_t GetGroup() = 0;
    virtual bool HasHoldHandler() { return false; }
};

// The first argument of a widget's constructor; the core keeps it and does
// not use it. A menu keeps its position there, in floats because the
// automatic marker (the smallest normal float) asks for a centred menu.
struct widget_point_t {
    float x = 0, y = 0;
};

class CWidgets;

class CWidget : public CBaseWidget, public std::enable_shared_from_this<CWidget> {
public:
    // Registers the widget in the top-level registry: in the front group
    // (group 1 for the first widget), or in the bottom group when
    // `join_bottom_group` is set, first within its group.
    explicit CWidget(widget_point_t construction_value = {}, bool join_bottom_group = false);
    ~CWidget() override;
    CWidget(const CWidget&) = delete;
    CWidget& operator=(const CWidget&) = delete;

    bool IsVisible() override { return visible; }
    bool IsActive() override { return active; }
    // The front entry of the registry (sorting first if needed).
    bool IsTop() override;
    bool IsTopOfGroup() override;
    bool IsInTopGroup() override { return in_top_group; }
    std::uint32_t GetGroup() override { return group; }
    // Called by the settle pass; true stops the pass.
    virtual bool OnSettle(bool settle_state_is_2, bool settle_flag);
    virtual void Draw(bool stencil_pass) = 0;
    // Returns the new flags result (input_result bits).
    virtual std::uint32_t OnInput(const InputEvent& event, std::uint32_t flags) = 0;
    virtual void OnTopGroupChanged(bool in_top_group);
    virtual void OnTopChanged(bool is_top);
    // Whether the widget is a menu: only menus take part in focus cycling.
    // The menu widget answers true.
    virtual bool IsMenu() const { return false; }
    // Told by SetActive after the flag changed.
    virtual void OnActiveChanged(bool active);

    // Stores the flag; becoming active runs the registry's FocusFirstActive.
    void SetActive(bool value);
    // When active, the registry's Focus (this) and true; else false.
    bool Focus();

    // Entries come first when their group is greater (unsigned compare).
    struct GroupSortFunc {
        bool operator()(const CWidget* a, const CWidget* b) const noexcept { return a->group > b->group; }
    };

    // The process-wide counters: live widgets and the last creation number
    // (back to 0 when the last widget goes).
    static std::uint32_t LiveCount();
    static std::uint32_t LastCreationNumber();

    std::uint32_t creation_number = 0;
    std::int32_t spare = -1;  // a menu's dirty-flags word
    bool visible = true;
    bool active = true;
    std::int32_t settle_state = 1;  // 0 none, 1 settling, 2 settling with the flag's meaning of the widget
    bool settle_flag = false;
    widget_point_t construction_value;
    std::uint32_t group = 0;
    bool in_top_group = false;
    std::uint32_t drawn_frame = 0;  // the registry's frame number of the last draw
};

// Ordering policy of a registry that never sorts.
struct no_operate_t {};

// The container of both registries: entries {item, visit stamp} in a deque,
// a walk stamp and a change counter that both skip 0, and a dirty flag that
// asks for a lazy stable sort by the policy (never for no_operate_t).
template <typename T, typename Policy>
class CBaseContainer {
public:
    using entry_t = std::pair<T, std::uint32_t>;

    virtual ~CBaseContainer() = default;
    virtual void OnInserted(T) {}
    virtual void OnRemoved(T) {}
    virtual void OnReordered() {}

    // Pushes the item at the front (visit stamp 0) unless it is an entry;
    // marks dirty, counts a change and calls OnInserted. Whether it was added.
    bool Register(T item);
    // Erases the item's entry, counts a change and calls OnRemoved (the
    // order is kept, so dirty stays as it was). Whether it was an entry.
    bool Unregister(T item);
    // When dirty: sorts stably if any adjacent pair is out of order (a
    // change), clears dirty and calls OnReordered.
    void SortIfDirty();

    // Visit-once walk: `visit` (item) returns true to stop. Entries added
    // by a callback are visited in the same walk, removed ones never again.
    template <typename Visit>
    void Walk(bool front_to_back, Visit&& visit);

    bool empty() const { return entries.empty(); }
    std::size_t size() const { return entries.size(); }
    bool Contains(T item) const;
    void MarkDirty() { dirty = true; }
    void CountChange() { change_counter = next_nonzero(change_counter); }

    static std::uint32_t next_nonzero(std::uint32_t v) { return v == 0xFFFFFFFFu ? 1u : v + 1u; }

    Policy policy{};
    std::deque<entry_t> entries;
    std::uint32_t walk_stamp = 0;
    std::uint32_t change_counter = 1;
    bool dirty = false;
};

// An object that wants a call every frame. Registered in its constructor,
// removed in its destructor.
class CAdvancable {
public:
    CAdvancable();
    virtual void Advance(double dt) = 0;
    virtual ~CAdvancable();
    CAdvancable(const CAdvancable&) = delete;
    CAdvancable& operator=(const CAdvancable&) = delete;
};

class CAdvancables : public CBaseContainer<CAdvancable*, no_operate_t> {
public:
    // The one registry of the run.
    static CAdvancables& Instance();
    // Calls Advance (dt) on every entry in a visit-once walk.
    void AdvanceAll(double dt);
};

// While any holder keeps the token, the registry's announcements
// (OnTopGroupChanged, OnTopChanged) wait; releasing the last holder makes
// one announcement of the final state.
class unlock_t {
public:
    unlock_t() = default;
    ~unlock_t();
    unlock_t(const unlock_t&) = delete;
    unlock_t& operator=(const unlock_t&) = delete;
};

// The base through which a widget sets the pointer's look. Called with
// true, the function sets the look and says whether it did; with false, it
// hears that it lost the pointer and says whether it restored the look
// itself. Empty: the object does not change the pointer.
class CHasChangeMouseCursor {
public:
    virtual ~CHasChangeMouseCursor() = default;
    std::function<bool(bool)> cursor_function;
};

using CBalloon = ui::CBalloon;
using CBalloonDeleter = ui::CBalloonDeleter;
using balloon_ptr = std::unique_ptr<CBalloon, CBalloonDeleter>;

// What ShowBalloon hands its factory.
struct balloon_style_t {
    std::int32_t font_kind = 7;  // a kind of AcquireSharedFont
    std::int32_t frame_mode = 0;  // 1 and 2: the two frame variants; else none
    bool slash_break = true;      // false: "/" is no line break
};

struct balloon_request_t {
    std::uint32_t serial = 0;
    std::function<balloon_ptr(long x, long y)> factory;
    float x = 0, y = 0;
    double remaining = 0;  // seconds
};

// The top-level widget registry.
class CWidgets : public CBaseContainer<CWidget*, CWidget::GroupSortFunc> {
public:
    // The process-wide registry, built on first use.
    static CWidgets* GetTopLevel();

    // The widget forms a new group above every other.
    void Add(CWidget* widget);
    // The widget's whole group becomes the highest; an active entry moves
    // to the front.
    void RaiseGroup(CWidget* widget);
    // The widget joins the lowest group of the others (it stays alone when
    // there are none): a widget that only shows something and takes no
    // input, made while a menu is open, then never stands in front of that
    // menu, which would leave the menu without its keys and its cursor.
    void JoinBottomGroup(CWidget* widget);
    // False only for an inactive entry that is not first; see the source.
    bool Focus(CWidget* widget);
    void FocusFirstActive();
    // Focus cycling among the active menus of `from`'s group (null: the
    // front entry) by creation number; returns the focused widget, `from`
    // when there is no other, null when the registry is empty.
    CWidget* FocusNext(CWidget* from);
    CWidget* FocusPrevious(CWidget* from);
    bool IsFirstOfGroup(CWidget* widget);
    CWidget* Front();
    // Renumbers the groups 1 to N; the widgets listed under key k take
    // group k + N + 1, ordered within it by their place in the list.
    void Regroup(const std::map<int, std::vector<CWidget*>>& groups);
    std::shared_ptr<const void> BlockOnTopLevel();

    // The per-frame input step (and balloon timing and advancing).
    void Update(double dt);
    // Requests a balloon for the text at the position after the balloon
    // delay; its serial, 0 when nothing was requested.
    std::uint32_t ShowBalloon(const char16_t* text, const float position[2], balloon_style_t style);
    // Drops the balloon the serial names (shown or requested); 0 does nothing.
    void DismissBalloon(std::uint32_t serial);
    void DropBalloon();
    void SetCursorOwner(const std::shared_ptr<CHasChangeMouseCursor>& owner);
    void ReleaseCursorOwner();
    void PostWheelInput(Input_ID id);
    // Performs a pending reset of the input state.
    void ResetInput();

    // Draws the widgets from the bottom of the order to the top, with
    // stencil layers when more than one group is on screen, then the
    // balloon.
    void Draw();
    // After Draw: previous frame = frame, frame += 1 (0 skipped).
    void AdvanceFrame();

    void OnRemoved(CWidget* widget) override;
    void OnReordered() override;

    // Order and groups.
    std::uint32_t next_group = 1;
    CWidget* top_widget = nullptr;  // the front widget last told OnTopChanged (true)
    std::uint32_t lowest_drawn_group = 0;
    // 2 while a menu has been given the input focus; the menus and the
    // widget menus set it.
    std::int32_t focus_state = 0;
    // A menu asked for the input focus; the widget-menu synchronisation
    // clears it and focuses the first shown, active menu.
    bool focus_request = false;

    // Input state.
    std::deque<InputEvent> event_queue;
    bool reset_pending = true;
    std::int32_t wheel_accumulator = 0;
    std::int32_t input_state[input_id_count] {};  // by id - 1: 0 reset, 1 up, 2 down
    double next_repeat[input_id_count] {};  // by id - 1: seconds of the input clock
    std::int32_t last_pointer_x = 0, last_pointer_y = 0;
    std::weak_ptr<CHasChangeMouseCursor> pointer_owner;
    bool pointer_claimed = false;
    bool force_move_event = false;
    std::int32_t settle_frames = 0;

    // Draw state.
    std::int32_t stencil_state = 0;  // 0 not known yet, 1 usable, -1 not usable
    std::uint32_t stencil_maximum = 0;
    std::uint32_t frame_number = 2;
    std::uint32_t previous_frame_number = 1;

    // Balloon.
    std::unique_ptr<balloon_request_t> balloon_request;
    balloon_ptr balloon;
    std::uint32_t balloon_serial = 0;
    std::uint32_t balloon_change_counter = 0;

    std::weak_ptr<unlock_t> block_token;
    bool reorder_pending = false;

    // The modifiers of the current update, for the wheel's events.
    std::uint32_t frame_modifiers = 0;

private:
    CWidgets();
    friend class CWidget;
    friend class unlock_t;
    friend struct std::default_delete<CWidgets>;
    ~CWidgets() override = default;

    // A widget being made joins its group and the entries.
    void Join(CWidget* widget, bool join_bottom_group);
    // Moves an entry to the front of the deque; whether it was an entry.
    bool MoveToFront(CWidget* widget);
    void SettlePass();
    void Dispatch();
    // Announces the current order: sorts when dirty (which announces), or
    // announces directly.
    void Reannounce();
};

// ---------------------------------------------------------------------------
// CBaseContainer

template <typename T, typename Policy>
bool CBaseContainer<T, Policy>::Contains(T item) const {
    return std::any_of(entries.begin(), entries.end(), [&](const entry_t& e) { return e.first == item; });
}

template <typename T, typename Policy>
bool CBaseContainer<T, Policy>::Register(T item) {
    std::lock_guard lock(GetMenuLock());
    if (Contains(item)) return false;
    entries.emplace_front(item, 0u);
    dirty = true;
    CountChange();
    OnInserted(item);
    return true;
}

template <typename T, typename Policy>
bool CBaseContainer<T, Policy>::Unregister(T item) {
    std::lock_guard lock(GetMenuLock());
    auto it = std::find_if(entries.begin(), entries.end(), [&](const entry_t& e) { return e.first == item; });
    if (it == entries.end()) return false;
    entries.erase(it);
    CountChange();
    OnRemoved(item);
    return true;
}

template <typename T, typename Policy>
void CBaseContainer<T, Policy>::SortIfDirty() {
    // Asked after every visit of a walk: the clean case stays lock-free.
    if (!dirty) return;
    std::lock_guard lock(GetMenuLock());
    if (!dirty) return;
    if constexpr (!std::is_same_v<Policy, no_operate_t>) {
        auto before = [this](const entry_t& a, const entry_t& b) { return policy(a.first, b.first); };
        // Testing first keeps an unchanged frame at one linear pass.
        if (std::adjacent_find(entries.begin(), entries.end(),
                               [&](const entry_t& a, const entry_t& b) { return before(b, a); }) != entries.end()) {
            std::stable_sort(entries.begin(), entries.end(), before);
            CountChange();
        }
    }
    dirty = false;
    OnReordered();
}

template <typename T, typename Policy>
template <typename Visit>
void CBaseContainer<T, Policy>::Walk(bool front_to_back, Visit&& visit) {
    std::lock_guard lock(GetMenuLock());
    walk_stamp = next_nonzero(walk_stamp);
    const std::uint32_t stamp = walk_stamp;
    for (;;) {
        SortIfDirty();
        const std::uint32_t seen = change_counter;
        bool restart = false;
        const std::size_t n = entries.size();
        for (std::size_t k = 0; k < n; ++k) {
            entry_t& e = entries[front_to_back ? k : n - 1 - k];
            if (!e.first || e.second == stamp) continue;
            e.second = stamp;
            const bool stop = visit(e.first);
            if (stop) return;
            SortIfDirty();
            // Any add, remove or move invalidates the positions: start over,
            // skipping what this walk has stamped.
            if (change_counter != seen) {
                restart = true;
                break;
            }
        }
        if (!restart) return;
    }
}

}  // namespace menu2
