#include "olib/service.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "olib/log_stream.h"

namespace orvik::service {

namespace {

// A reported pair, kept as its two names and looked up by views of them, so
// a pair already reported costs no allocation. No per-thread buffer: a null
// service is still reached from destructors that run after the calling
// thread's own objects have gone (at its end, and the main thread's before
// the process-wide ones).
using reported_t = std::pair<std::string, std::string>;
using reported_view_t = std::pair<std::string_view, std::string_view>;

struct reported_less_t {
    using is_transparent = void;
    static reported_view_t view(const reported_t& r) { return {r.first, r.second}; }
    static const reported_view_t& view(const reported_view_t& r) { return r; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return view(a) < view(b);
    }
};

struct registry_t {
    std::mutex mutex;
    std::vector<slot_base_t*> slots;
    std::set<reported_t, reported_less_t> reported;
};

// Made on first use: slots in other units register while statics are made.
registry_t& registry() {
    static registry_t r;
    return r;
}

}  // namespace

void report_null(std::string_view service, std::string_view call) {
    registry_t& r = registry();
    {
        std::lock_guard lock(r.mutex);
        // Null services are reached every frame: the lookup makes no copy.
        const reported_view_t key(service, call);
        if (r.reported.find(key) != r.reported.end()) return;
        r.reported.emplace(service, call);
    }
    const std::string s(service), c(call);
    DebugPrintf("Service not installed: %s, call %s.", s.c_str(), c.c_str());
}

void forget_reports() {
    registry_t& r = registry();
    std::lock_guard lock(r.mutex);
    r.reported.clear();
}

slot_base_t::slot_base_t(const char* name) : name_(name) {
    registry_t& r = registry();
    std::lock_guard lock(r.mutex);
    r.slots.push_back(this);
}

slot_base_t::~slot_base_t() {
    registry_t& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.slots, this);
}

std::vector<std::string> null_services() {
    registry_t& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (const slot_base_t* slot : r.slots)
        if (!slot->installed()) names.emplace_back(slot->name());
    // Slots register as the statics of their units are made, in an order
    // that differs from one build to the next: the names are given sorted.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<slot_base_t*> all_slots() {
    registry_t& r = registry();
    std::lock_guard lock(r.mutex);
    return r.slots;
}

}  // namespace orvik::service
