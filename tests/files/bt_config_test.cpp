#include "files/bt_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_fixture.h"
#include "files/binvalue_json.h"
#include "log_lines.h"

namespace {

using orvik::btConfig::entry_t;
using orvik::btConfig::table_t;

// A tuning document in a program folder of its own.
struct config_fixture_t {
    files_test::temp_folder_t folder;
    files_test::program_folder_t program{folder.path()};
    explicit config_fixture_t(const char* json = nullptr) {
        if (json) folder.write_bytes("data/btConfig.dat", orvik::binvalue::json_to_document(nlohmann::json::parse(json)));
    }
};

TEST(BtConfig, MissingDocumentGivesDefaultsAndOneWarning) {
    config_fixture_t f;
    files_test::log_lines_t log;
    table_t t;
    EXPECT_EQ(t.get_int(11, 500), 500);
    EXPECT_EQ(t.get_double(11, 2.5), 2.5);
    EXPECT_EQ(log.count("battle\\btConfig(156): warning: btConfig load error."), 1u);
}

TEST(BtConfig, GettersConvertEachType) {
    config_fixture_t f(R"({
        "0": {"1": 2.9, "2": -2.9, "3": true, "4": "12", "5": 70000, "6": 18446744073709551615,
              "8": -1, "9": 1e30, "10": null},
        "2": {"7": 0.25, "8": 3},
        "x": {"y": 77}
    })");
    files_test::log_lines_t log;
    table_t t;
    EXPECT_EQ(t.get_int(1, 0), 2);
    EXPECT_EQ(t.get_int(2, 0), -2);
    EXPECT_EQ(t.get_uint(1, 0), 2u);
    EXPECT_EQ(t.get_uint(2, 0), 0xFFFFFFFEu);  // -2 as the truncated 64-bit integer, low bits
    EXPECT_EQ(t.get_double(3, 0), 1.0);
    EXPECT_EQ(t.get_int(4, 9), 9);
    EXPECT_EQ(t.get_short(5, 0), static_cast<std::int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(t.get_uint(6, 0), 0xFFFFFFFFu);
    EXPECT_EQ(t.get_double(6, 0), 18446744073709551615.0);
    EXPECT_EQ(t.get_uint(8, 0), 0xFFFFFFFFu);
    EXPECT_EQ(t.get_int(9, 0), -1);  // saturated to the 64-bit limit, then its low 32 bits
    EXPECT_EQ(t.get_int(10, 4), 4);
    EXPECT_EQ(t.get_int(12, 6), 6);
    EXPECT_EQ(t.get_float(2, 7, 0.5f), 0.25f);
    EXPECT_EQ(t.get_float(2, 8, 0.5f), 3.0f);
    EXPECT_EQ(t.get_float(2, 9, 0.5f), 0.5f);
    EXPECT_EQ(t.get_int(7, 5), 5);  // group 2's keys are not group 0's
    EXPECT_EQ(t.find(2, 8).type, entry_t::signed_int);
    EXPECT_EQ(t.find(0, 0).i, 77);  // names that are not numbers become 0
    EXPECT_EQ(t.find(3, 1).type, entry_t::none);
    EXPECT_TRUE(log.has("battle\\btConfig(145): warning: btConfig unknown value type. 4"));
    EXPECT_TRUE(log.has("btConfig unknown value type. 10"));
    EXPECT_FALSE(log.has("load error"));
}

TEST(BtConfig, StepTable) {
    config_fixture_t f(R"({"1": {"1": 100, "5": 500, "10": 1000}})");
    table_t t;
    // Before any other getter: find_floor loads the table itself.
    const std::pair<int, std::int64_t> steps[] = {{0, 100}, {3, 100}, {5, 500}, {7, 500}, {12, 1000}, {-4, 100}};
    for (const auto& [k, value] : steps) EXPECT_EQ(t.find_floor(k).i, value) << k;
}

TEST(BtConfig, StepTableEdges) {
    config_fixture_t f(R"({"1": {"5": 500, "10": 1000}, "2": {"-10": 1, "-5": 2}})");
    table_t t;
    EXPECT_EQ(t.find_floor(3).i, 1000);  // every key above a positive k: the last
    EXPECT_EQ(t.find_floor(-3).i, 500);
    config_fixture_t negative(R"({"1": {"-10": 1, "-5": 2}})");
    table_t n;
    EXPECT_EQ(n.find_floor(-1).i, 1);  // every key below a negative k: the first
    EXPECT_EQ(n.find_floor(3).i, 2);
    config_fixture_t none(R"({"2": {"1": 1}})");
    table_t empty;
    EXPECT_EQ(empty.find_floor(1).type, entry_t::none);
}

TEST(BtConfig, WrongShapesAreWarned) {
    {
        config_fixture_t f(R"([1, 2])");
        files_test::log_lines_t log;
        table_t t;
        EXPECT_EQ(t.get_int(1, 3), 3);
        EXPECT_TRUE(log.has("battle\\btConfig(153): warning: btConfig unknown root type."));
    }
    {
        config_fixture_t f(R"({"0": 5, "3": {"1": 2}})");
        files_test::log_lines_t log;
        table_t t;
        EXPECT_EQ(t.get_float(3, 1, 0), 2.0f);
        EXPECT_TRUE(log.has("battle\\btConfig(149): warning: btConfig unknown group type."));
    }
}

}  // namespace

namespace {

// A test that writes its own document makes the table read it again, and
// forgets values the new document no longer has.
TEST(BtConfig, SetNeedsLoadReadsTheDocumentAgain) {
    config_fixture_t first(R"({"0": {"1": 10, "2": 20}, "3": {"1": 0.5}})");
    table_t t;
    EXPECT_EQ(t.get_int(1, 0), 10);
    config_fixture_t second(R"({"0": {"1": 30}})");
    EXPECT_EQ(t.get_int(1, 0), 10) << "read once until asked";
    t.set_needs_load();
    EXPECT_EQ(t.get_int(1, 0), 30);
    EXPECT_EQ(t.get_int(2, 7), 7);
    EXPECT_EQ(t.get_float(3, 1, 2.0f), 2.0f);
}

}  // namespace
