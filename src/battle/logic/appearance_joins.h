// What a summon or a call needs of the layers above the rules when it
// brings a unit onto the field: the new unit's view (made by the
// presentation, with the battle's field marks handed over) and whether the
// battle's debug mode is on (the command input's console switches it). The
// battle start-up installs the implementation; the null one says so in the
// log, makes no view and answers that the debug mode is off. Main thread
// only.
#pragma once

#include <cstdint>

#include "olib/service.h"

namespace orvik::Logic {

class unit_t;

class appearance_joins_t {
public:
    virtual ~appearance_joins_t() = default;

    // Makes the unit's view, which the unit keeps (its `view`); the flag is
    // set for a unit made in creation mode 1. False when none came out.
    virtual bool make_view(unit_t& unit, std::uint8_t creation_flag) = 0;
    // While on, a player-side summon of a valet that is not in the party
    // makes a temporary one.
    virtual bool debug_mode() = 0;
};

extern service::slot_t<appearance_joins_t> AppearanceJoins;

}  // namespace orvik::Logic
