// The presentation's node of a time stop: the units it lists are the ones
// the time stop sets apart from the inverted field (the caster). The battle
// registers the node as a lock, so that while it lives only the units
// exempt from the time stop may act.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "data/game_ids.h"
#include "olib/pre_shared.h"

namespace orvik::Battle::View {

class invert_units_t : public virtual virtual_t,
                       noncopyable,
                       public pre_shared::enable_pre_shared_from_this<invert_units_t> {
public:
    // Use make_invert_units.
    explicit invert_units_t(const std::shared_ptr<invert_units_t>& self);
    ~invert_units_t() override;

    // Replaces the listed units.
    void set_units(std::vector<gameid::UNIT_ID> keys);
    const std::vector<gameid::UNIT_ID>& units() const noexcept { return units_; }

private:
    std::vector<gameid::UNIT_ID> units_;
};

// Makes the node through the pre-shared factory.
std::shared_ptr<invert_units_t> make_invert_units();

}  // namespace orvik::Battle::View
