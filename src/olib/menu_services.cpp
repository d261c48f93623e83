#include "olib/menu_services.h"

#include <deque>
#include <list>

std::int32_t OpenMenuLayerCount = 0;

namespace {

struct hook_entry_t {
    message_hook_t hook;
    void* owner;
    // The notification that last called the entry.
    std::int32_t generation;
};

struct notification_t {
    bool opening, flag;
};

struct hook_list_t {
    std::list<hook_entry_t> entries;
    // A notification is running; those its hooks started wait here.
    bool walking = false;
    std::deque<notification_t> waiting;
    std::int32_t generation = 0;
    // Set by every registration and removal, so a walk knows its position
    // may be gone.
    bool changed = false;
};

hook_list_t& hooks() {
    static hook_list_t list;
    return list;
}

// One pass over the entries in the walk's direction; false when a callback
// changed the list (the pass must start again).
template <typename It>
bool notify_pass(hook_list_t& list, It begin, It end, bool opening, bool flag) {
    for (It it = begin; it != end; ++it) {
        if (it->generation == list.generation) continue;
        it->generation = list.generation;
        const message_hook_t hook = it->hook;
        void* const owner = it->owner;
        hook(opening, opening ? false : flag, owner, 0);
        if (list.changed) return false;
    }
    return true;
}

}  // namespace

bool RegisterMessageHook(message_hook_t hook, void* owner) {
    hook_list_t& list = hooks();
    list.entries.push_back({hook, owner, list.generation});
    list.changed = true;
    return true;
}

bool UnregisterMessageHook(message_hook_t hook, void* owner) {
    hook_list_t& list = hooks();
    for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
        if (it->hook != hook || it->owner != owner) continue;
        list.entries.erase(it);
        list.changed = true;
        return true;
    }
    return false;
}

void NotifyMessageHooks(bool opening, bool flag) {
    hook_list_t& list = hooks();
    // A hook may begin or end an episode itself: that notification waits
    // until the running one has reached every hook, so both walks keep
    // their own generation and restart mark.
    if (list.walking) {
        list.waiting.push_back({opening, flag});
        return;
    }
    struct walk_guard_t {
        hook_list_t& list;
        ~walk_guard_t() {
            list.walking = false;
            list.waiting.clear();  // an exception leaves the queued ones undone
        }
    } guard{list};
    list.walking = true;
    list.waiting.push_back({opening, flag});
    while (!list.waiting.empty()) {
        const notification_t next = list.waiting.front();
        list.waiting.pop_front();
        if (list.entries.empty()) continue;
        ++list.generation;
        for (;;) {
            list.changed = false;
            const bool finished =
                next.opening ? notify_pass(list, list.entries.begin(), list.entries.end(), true, next.flag)
                             : notify_pass(list, list.entries.rbegin(), list.entries.rend(), false, next.flag);
            if (finished) break;
        }
    }
}

std::size_t MessageHookCount() { return hooks().entries.size(); }
