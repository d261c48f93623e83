// The presentation of the logic's time stop: once everything it waits for
// has ended, every view unit but the ones that keep moving is drawn
// inverted and plays "STOP", and stays so until the logic lets the node go.
//
// The logic keeps the only shared pointer (and a weak one to find the node
// again), adds the objects to wait for while the node is not applied yet,
// and hands it the units that keep moving. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "data/game_ids.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::Battle::View {

class invert_units_t : public virtual virtual_t, public advancer::node_t {
public:
    // Joins the current advancer container; use make_invert_units.
    explicit invert_units_t(const std::shared_ptr<invert_units_t>& self);
    ~invert_units_t() override;

    // Adds an object that must end before anything is inverted; ignored
    // once the node has applied itself.
    void add_wait(std::weak_ptr<void> wait);
    // Replaces the units that keep moving. Once applied, the inversion is
    // made again at once: a unit inverted under both lists gets its new
    // handles before the old ones go, so it never shows normally between.
    void set_moving(std::vector<gameid::UNIT_ID> keys);
    // Ascending.
    const std::vector<gameid::UNIT_ID>& moving() const noexcept { return moving_; }
    // Whether the units are inverted (an empty placeholder counts).
    bool applied() const noexcept { return !handles_.empty(); }

    // While not applied: drops the ended waits from the back; when none is
    // left, inverts and leaves the advancer container.
    void advance(const inputter::state_t& state) override;

private:
    // Inverts every live view unit that is not moving into the handles; one
    // empty placeholder when none was inverted.
    void apply();

    std::vector<std::weak_ptr<void>> waits_;
    std::vector<std::shared_ptr<void>> handles_;
    std::vector<gameid::UNIT_ID> moving_;
};

// Makes the node through the pre-shared factory.
std::shared_ptr<invert_units_t> make_invert_units();

}  // namespace orvik::Battle::View
