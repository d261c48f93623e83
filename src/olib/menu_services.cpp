#include "olib/menu_services.h"

#include <algorithm>
#include <utility>
#include <vector>

std::int32_t OpenMenuLayerCount = 0;

namespace {

using entry_t = std::pair<message_hook_t, void*>;

std::vector<entry_t>& hooks() {
    static std::vector<entry_t> list;
    return list;
}

}  // namespace

void RegisterMessageHook(message_hook_t hook, void* owner) {
    if (!hook) return;
    auto& list = hooks();
    if (std::find(list.begin(), list.end(), entry_t(hook, owner)) == list.end()) list.emplace_back(hook, owner);
}

void UnregisterMessageHook(message_hook_t hook, void* owner) { std::erase(hooks(), entry_t(hook, owner)); }

void CallMessageHooks(bool flag) {
    // A copy, so hooks may change the list; a pair removed meanwhile is not called.
    const std::vector<entry_t> snapshot = hooks();
    for (const entry_t& e : snapshot) {
        const auto& list = hooks();
        if (std::find(list.begin(), list.end(), e) != list.end()) e.first(flag, e.second);
    }
}
