// Pieces of the program that are not built yet. A piece is a process-wide
// object declared where the missing work would be called; the code there
// reaches it and then answers its empty result. Reaching a piece writes
// "Not built yet: <name>." to the log the first time that name is reached
// in the run; later calls say nothing, so a frame that reaches it every
// time costs one lookup.
//
// Every piece registers itself when it is made, as the service slots do,
// so the start-up can list what is still missing in one line. A piece that
// stands in for a join (a service's null implementation, a maker table's
// empty slot) is built once the join is filled: the list leaves it out.
//
// Making, listing and forgetting are for the main thread; a piece may be
// reached from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orvik::service {
class slot_base_t;
}  // namespace orvik::service

namespace orvik::unbuilt {

class piece_t {
public:
    // A piece that nothing builds in this program yet.
    explicit piece_t(std::string name);
    // A piece that is built while `built` answers true (asked when the
    // pieces are listed).
    piece_t(std::string name, std::function<bool()> built);
    // A piece of a service's null implementation: built while the service
    // has an implementation installed.
    piece_t(std::string name, const service::slot_base_t& service);
    ~piece_t();
    piece_t(const piece_t&) = delete;
    piece_t& operator=(const piece_t&) = delete;

    const std::string& name() const noexcept { return name_; }
    bool built() const;
    // Logs "Not built yet: <name>." once per name for the run.
    void reach() const;

private:
    std::string name_;
    std::function<bool()> built_;
};

// The names of the registered pieces that are not built, sorted, each once.
std::vector<std::string> missing_pieces();
// Lets every name be logged once more; for tests.
void forget_reports();

}  // namespace orvik::unbuilt
