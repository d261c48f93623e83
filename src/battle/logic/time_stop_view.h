// What a time stop shows, which the battle's screens make: the field
// inversion of the HUD and the node that inverts the units around the
// caster. The rules keep both in the time stop's condition holder, and the
// battle holds the units' node as a lock while it lives. The battle
// start-up installs the screens' implementation; the null one says so in
// the log and shows nothing. Main thread only.
#pragma once

#include <memory>

#include "data/game_ids.h"
#include "olib/service.h"

namespace orvik::Logic {

class time_stop_view_t {
public:
    virtual ~time_stop_view_t() = default;

    // The field inversion, one for every time stop that lives at once.
    virtual std::shared_ptr<void> field_inversion() = 0;
    // The inverted-units node, one for every time stop that lives at once,
    // its list holding only this caster.
    virtual std::shared_ptr<void> inverted_units(gameid::UNIT_ID caster) = 0;
};

extern service::slot_t<time_stop_view_t> TimeStopView;

}  // namespace orvik::Logic
