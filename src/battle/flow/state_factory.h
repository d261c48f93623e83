// How the battle's machine makes its states: a fresh object per transition,
// through the pre-shared factory, so a state can hand out pointers to itself
// while it is being built and a constructor that throws leaves nothing
// behind (its destructor does not run).
#pragma once

#include <memory>

#include "olib/any.h"
#include "olib/pre_shared.h"
#include "ui/bridge.h"

namespace orvik::Battle {

// One state of class T over the machine's context and the event argument.
template <typename T>
std::shared_ptr<T> make_state(std::weak_ptr<UI::bridge_i> context, const Any::any_t& argument) {
    return pre_shared::make_shared<T>(std::move(context), argument);
}

// Empties the current deferred-release bin (releasing what it parked) and
// moves the bin counter on. The states that begin a battle, a flow-control
// pass, an enemy turn and the battle's end do this when they are built.
void advance_holding_lists();

}  // namespace orvik::Battle
