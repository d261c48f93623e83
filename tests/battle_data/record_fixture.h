// Record tables for the battle data's tests: table files written with the
// reader's own writer into a program folder of the test's own, and the
// process-wide tables made to read them. A table marked here is marked again
// when the fixture goes, so no later test sees this test's records.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/unit_records.h"
#include "files/binvalue_json.h"
#include "files/data_fixture.h"
#include "files/fld_table.h"

namespace battle_data_test {

class record_fixture_t {
public:
    record_fixture_t() = default;
    ~record_fixture_t() {
        for (const auto& mark : marked_) mark();
    }
    record_fixture_t(const record_fixture_t&) = delete;
    record_fixture_t& operator=(const record_fixture_t&) = delete;

    // Writes "data/<table>.dat" holding the records (file version 0 or 1).
    template <typename R>
    void put(const std::string& table, const std::vector<R>& records, int version = 1) {
        put_bytes(table, orvik::FLD::make_file(version, sizeof(R), records.data(),
                                               static_cast<std::uint32_t>(records.size())));
    }
    void put_bytes(const std::string& table, const std::vector<std::uint8_t>& bytes) {
        folder.write_bytes("data/" + table + ".dat", bytes);
    }
    // The tuning document "btConfig" from its JSON form.
    void config(const char* json) {
        folder.write_bytes("data/btConfig.dat", orvik::binvalue::json_to_document(nlohmann::json::parse(json)));
    }
    // The level table "btLevel": one record per experience, level 1 first,
    // read again on its next use.
    void put_levels(std::initializer_list<std::int32_t> experience) {
        std::vector<orvik::Info::levelinf_t> records;
        for (const std::int32_t e : experience) {
            orvik::Info::levelinf_t record;
            std::memset(&record, 0, sizeof record);
            record.experience = e;
            records.push_back(record);
        }
        put("btLevel", records);
        reload(orvik::Info::level_table());
    }
    // The table reads its file again on its next use, now and after the test.
    template <typename Table>
    Table& reload(Table& table) {
        table.set_needs_load();
        marked_.push_back([&table] { table.set_needs_load(); });
        return table;
    }

    files_test::temp_folder_t folder;
    files_test::program_folder_t program{folder.path()};

private:
    std::vector<std::function<void()>> marked_;
};

// A record of zero bytes with its first fields set by the caller.
template <typename R>
R zero_record() {
    R r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// A race record of the given id and flags, every other field zero.
inline orvik::Info::raceinf_t race_record(gameid::RACE_ID id, std::uint8_t flags) {
    auto r = zero_record<orvik::Info::raceinf_t>();
    r.id = id;
    r.flags = flags;
    return r;
}

}  // namespace battle_data_test
