#include "olib/service.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "olib/log_stream.h"

namespace orvik::service {

namespace {

struct registry_t {
    std::mutex mutex;
    std::vector<slot_base_t*> slots;
    std::set<std::string, std::less<>> reported;  // "service\ncall"
};

// Made on first use: slots in other units register while statics are made.
registry_t& registry() {
    static registry_t r;
    return r;
}

}  // namespace

void report_null(std::string_view service, std::string_view call) {
    registry_t& r = registry();
    // Null services are reached every frame: the key is built in a buffer
    // that keeps its room, so a pair already reported costs no allocation.
    thread_local std::string key;
    key.assign(service).append(1, '\n').append(call);
    {
        std::lock_guard lock(r.mutex);
        if (r.reported.find(std::string_view(key)) != r.reported.end()) return;
        r.reported.insert(key);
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
