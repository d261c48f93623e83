// Test helper: the few tables a battle's start-up reads (the terrain, two
// level records, the tuning document) written into a record fixture, so that
// a test can start a real battle on a field of its own.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "battle_data/record_fixture.h"
#include "data/terrain.h"
#include "data/unit_records.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"

namespace battle_test {

// A 6 x 6 plain, field 1.
inline constexpr char plain_terrain[] = R"({"1": ["plain", [6, 6]]})";

// Writes the start-up tables and makes the process-wide ones read them.
inline void put_battle_start_tables(battle_data_test::record_fixture_t& files, const char* terrain = plain_terrain,
                                    const char* config = R"({"0": {}})") {
    orvik::Info::Terrain::drop_terrain_table();
    files.put_bytes("btTerrain", orvik::binvalue::json_to_document(nlohmann::json::parse(terrain)));
    auto level = battle_data_test::zero_record<orvik::Info::levelinf_t>();
    files.put("btLevel", std::vector<orvik::Info::levelinf_t>{level, level});
    files.reload(orvik::Info::level_table());
    files.config(config);
    orvik::btConfig::table().set_needs_load();
}

}  // namespace battle_test
