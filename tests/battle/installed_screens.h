// The battle's screens joined to the running battle for a test's life, as
// the program's start-up joins them.
#pragma once

#include "battle/presentation/stage_views.h"
#include "battle/system/screen_joins.h"

namespace battle_test {

struct installed_screens_t {
    installed_screens_t() { orvik::Battle::ScreenJoins.install(orvik::Battle::make_screen_joins()); }
    ~installed_screens_t() { orvik::Battle::ScreenJoins.install(nullptr); }
    installed_screens_t(const installed_screens_t&) = delete;
    installed_screens_t& operator=(const installed_screens_t&) = delete;
};

}  // namespace battle_test
