#include "olib/unbuilt.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "olib/log_stream.h"
#include "olib/service.h"

namespace orvik::unbuilt {

namespace {

struct registry_t {
    std::mutex mutex;
    std::vector<const piece_t*> pieces;
    std::set<std::string, std::less<>> reported;
};

// Made on first use: pieces in other libraries register while their
// statics are made, in an order no unit controls.
registry_t& registry() {
    static registry_t r;
    return r;
}

void enrol(const piece_t* piece) {
    registry_t& r = registry();
    std::lock_guard lock(r.mutex);
    r.pieces.push_back(piece);
}

}  // namespace

piece_t::piece_t(std::string name) : name_(std::move(name)) { enrol(this); }

piece_t::piece_t(std::string name, std::function<bool()> built) : name_(std::move(name)), built_(std::move(built)) {
    enrol(this);
}

piece_t::piece_t(std::string name, const service::slot_base_t& service)
    : piece_t(std::move(name), [&service] { return service.installed(); }) {}

piece_t::~piece_t() {
    registry_t& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.pieces, this);
}

bool piece_t::built() const { return built_ && built_(); }

void piece_t::reach() const {
    registry_t& r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (!r.reported.insert(name_).second) return;
    }
    DebugPrintf("Not built yet: %s.", name_.c_str());
}

std::vector<std::string> missing_pieces() {
    std::vector<const piece_t*> pieces;
    {
        registry_t& r = registry();
        std::lock_guard lock(r.mutex);
        pieces = r.pieces;
    }
    // Asked outside the lock: a piece's test may read a join that reaches
    // another piece.
    std::vector<std::string> names;
    for (const piece_t* piece : pieces)
        if (!piece->built()) names.push_back(piece->name());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void forget_reports() {
    registry_t& r = registry();
    std::lock_guard lock(r.mutex);
    r.reported.clear();
}

}  // namespace orvik::unbuilt
