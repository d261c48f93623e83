// Ends every battle a test started and takes back what the battle's
// start-up installed, so the next test starts from nothing.
#pragma once

#include "battle/ai/plan_context.h"
#include "battle/system/effect_playback.h"
#include "data/terrain.h"
#include "files/bt_config.h"
#include "olib/battle_entry.h"
#include "olib/process.h"
#include "olib/puppet.h"

namespace battle_test {

inline void end_test_battles() {
    while (orvik::Battle::battle_process()) orvik::process::common::release_body(orvik::Battle::battle_process());
    orvik::Battle::battle_process_t::global().running = false;
    orvik::Battle::FactoryService.uninstall();
    orvik::puppet::Service.uninstall();
    orvik::Battle::EffectOutputs.uninstall();
    orvik::Battle::install_behaviour_claims(nullptr);
    orvik::Info::Terrain::drop_terrain_table();
    orvik::btConfig::table().set_needs_load();
}

}  // namespace battle_test
