/*
 * Logs each state name handed to it once, remembering the names in a process-wide set under a
 * mutex.
 */
#include "battle/flow/not_built.h"

#include <mutex>
#include <set>
#include <string>

#include "olib/log_stream.h"

namespace orvik::Battle {

namespace {

struct reports_t {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;
};

reports_t& reports() {
    static reports_t r;
    return r;
}

}  // namespace

void report_not_built(std::string_view state_name) {
    reports_t& r = reports();
    {
        std::lock_guard lock(r.mutex);
        if (r.names.find(state_name) != r.names.end()) return;
        r.names.emplace(state_name);
    }
    // The view need not end in a zero byte, which %s relies on, hence the copy.
    const std::string name(state_name);
    DebugPrintf("Not built yet: %s.", name.c_str());
}

void forget_not_built_reports() {
    reports_t& r = reports();
    std::lock_guard lock(r.mutex);
    r.names.clear();
}

}  // namespace orvik::Battle
