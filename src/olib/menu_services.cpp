#include "olib/menu_services.h"

#include <list>

std::int32_t OpenMenuLayerCount = 0;

namespace {

struct hook_entry_t {
    message_hook_t hook;
    void* owner;
    // The notification that last called the entry.
    std::int32_t generation;
};

struct hook_list_t {
    std::list<hook_entry_t> entries;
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
    if (list.entries.empty()) return;
    ++list.generation;
    for (;;) {
        list.changed = false;
        const bool finished = opening ? notify_pass(list, list.entries.begin(), list.entries.end(), opening, flag)
                                      : notify_pass(list, list.entries.rbegin(), list.entries.rend(), opening, flag);
        if (finished) return;
    }
}

std::size_t MessageHookCount() { return hooks().entries.size(); }
