/*
 * Logs each distinct text once by keeping the texts already reported in a set behind a mutex.
 */
#include "battle/logic/later_units.h"

#include <mutex>
#include <set>
#include <string>

#include "olib/log_stream.h"

namespace orvik::Battle {

namespace {

struct reported_t {
    std::mutex mutex;
    std::set<std::string, std::less<>> texts;
};

reported_t& reported() {
    static reported_t r;
    return r;
}

}  // namespace

void report_later_unit(std::string_view what) {
    reported_t& r = reported();
    {
        // Lookup and insertion share one lock, so two threads with the same text cannot both go on
        // to log it.
        std::lock_guard lock(r.mutex);
        if (r.texts.find(what) != r.texts.end()) return;
        r.texts.emplace(what);
    }
    // The %s below needs a terminated string, which a string_view need not be.
    const std::string text(what);
    DebugPrintf("Not built yet: %s.", text.c_str());
}

void forget_later_unit_reports() {
    reported_t& r = reported();
    std::lock_guard lock(r.mutex);
    r.texts.clear();
}

}  // namespace orvik::Battle
