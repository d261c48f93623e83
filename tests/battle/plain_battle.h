// Test helper: a running battle on a 6 x 6 plain, started through the
// battle system's own start with the start-up tables written as data files.
#pragma once

#include <memory>

#include "battle/battle_start.h"
#include "battle_data/record_fixture.h"
#include "battle_start_tables.h"
#include "olib/battle_entry.h"

namespace battle_test {

// The data files stay with the returned fixture; the battle runs when
// `started` is true.
inline std::unique_ptr<battle_data_test::record_fixture_t> start_plain_battle(bool& started) {
    auto files = std::make_unique<battle_data_test::record_fixture_t>();
    put_battle_start_tables(*files);
    orvik::Battle::InstallBattleSystem();
    started = orvik::Battle::start_battle(1, 1, false, 0, false, false, 0);
    return files;
}

}  // namespace battle_test
