// A valet whose race needs a model file that is missing leaves the party at
// the first battle's check, and the log says which valet and which file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle_data/record_fixture.h"
#include "common/service_fakes.h"
#include "data/party.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "platform/text.h"

namespace {

using battle_data_test::zero_record;

// Both the race record's id and the race given to add_valet, so the valet resolves to the record
// built below.
constexpr gameid::RACE_ID needs_model_race = 22;

TEST(ValetModelCheck, AValetWithoutItsModelFileIsLoggedOnceWithThePath) {
    battle_data_test::record_fixture_t f;
    auto race = zero_record<orvik::Info::raceinf_t>();
    race.id = needs_model_race;
    race.flags = 0x04;
    race.flags2 = orvik::Info::race_needs_actor_file;
    f.put("btRace", std::vector{race});
    f.reload(orvik::Info::race_table());
    f.put_levels({0, 0, 10});
    f.put("btMaster", std::vector<orvik::Info::Master::masterinf_t>{});
    f.reload(orvik::Info::master_table());
    // With no actor record for race 22, the model name has to come from the default actor, which
    // the path check at the end relies on.
    f.put("btActor", std::vector<orvik::Info::actorinf_t>{});
    f.reload(orvik::Info::actor_table());
    f.config(R"({"0": {"62": 3}})");
    orvik::btConfig::table().set_needs_load();
    orvik::Data::reset_units();
    // Capture starts after the tables are set up and before the first availability check, so the
    // warning falls inside it.
    olib_test::log_capture_t log;
    // Model names become paths under "models\"; no model file exists.
    auto& files = test_services::install_fake<test_services::fake_data_files_t>(DataFileService);
    // The name always resolves, so only the existence answer below can make the model count as
    // missing.
    files.name = [](std::int32_t, std::u16string_view name, std::u16string& path) {
        path = u"models\\" + std::u16string(name);
        return true;
    };
    files.exists = [](std::u16string_view) { return false; };

    const auto valet = orvik::Data::add_valet(needs_model_race, 1);
    // The valet must really join first; otherwise the empty party expected below would prove
    // nothing.
    ASSERT_TRUE(orvik::Data::add_party(valet->id()));
    EXPECT_FALSE(valet->is_available());
    // A repeated call must give the same answer without a second warning; the search from at + 1
    // below checks that.
    EXPECT_FALSE(valet->is_available()) << "tested once";
    EXPECT_TRUE(orvik::Data::party().empty());

    const std::string text = platform::text::utf16_to_utf8(log.debug_text());
    // The text ends with the opening quote, so at + line.size() is the first character of the
    // path.
    const std::string line = "warning: valet " + std::to_string(valet->id()) + " was taken out of the party: its model file \"";
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "once";
    const std::size_t path_end = text.find("\" is missing.", at);
    ASSERT_NE(path_end, std::string::npos);
    const std::string path = text.substr(at + line.size(), path_end - at - line.size());
    EXPECT_EQ(path, "models\\unit\\ch001") << "the default actor's model";
    DataFileService.uninstall();
    orvik::Data::reset_units();
}

}  // namespace
