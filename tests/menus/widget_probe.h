// A widget for the registry's tests: it records what the registry tells it
// and runs what the test hands it from its callbacks.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ui/menu/widgets.h"

namespace menus_test {

struct probe_t : menu2::CWidget, menu2::CHasChangeMouseCursor {
    explicit probe_t(std::string name_, bool bottom = false, bool menu = false)
        : CWidget({}, bottom), name(std::move(name_)), is_menu(menu) {}

    std::string name;
    bool is_menu = false;
    std::vector<std::string>* journal = nullptr;  // "name:event" lines
    std::function<std::uint32_t(const menu2::InputEvent&, std::uint32_t)> on_input;
    std::function<bool(bool, bool)> on_settle;
    std::function<void(bool)> on_top, on_top_group;  // run after the note
    std::vector<menu2::InputEvent> events;
    int top_changes = 0, top_group_changes = 0;

    void Draw(bool) override {}
    std::uint32_t OnInput(const menu2::InputEvent& e, std::uint32_t flags) override {
        events.push_back(e);
        note("input");
        return on_input ? on_input(e, flags) : flags;
    }
    bool OnSettle(bool is2, bool flag) override {
        note("settle");
        return on_settle ? on_settle(is2, flag) : false;
    }
    void OnTopChanged(bool top) override {
        ++top_changes;
        note(top ? "top" : "untop");
        if (on_top) on_top(top);
    }
    void OnTopGroupChanged(bool in) override {
        ++top_group_changes;
        note(in ? "group" : "ungroup");
        if (on_top_group) on_top_group(in);
    }
    bool IsMenu() const override { return is_menu; }

    void note(const char* what) {
        if (journal) journal->push_back(name + ":" + what);
    }
};

inline std::shared_ptr<probe_t> make_probe(const std::string& name, bool bottom = false, bool menu = false) {
    return std::make_shared<probe_t>(name, bottom, menu);
}

// The names of the registry's entries, front first.
inline std::vector<std::string> order() {
    auto* r = menu2::CWidgets::GetTopLevel();
    r->SortIfDirty();
    std::vector<std::string> names;
    for (const auto& e : r->entries) names.push_back(static_cast<probe_t*>(e.first)->name);
    return names;
}

// Whether another thread could take the menu lock now.
inline bool lock_is_free() {
    return std::async(std::launch::async, [] {
               if (!menu2::GetMenuLock().try_lock()) return false;
               menu2::GetMenuLock().unlock();
               return true;
           }).get();
}

}  // namespace menus_test
