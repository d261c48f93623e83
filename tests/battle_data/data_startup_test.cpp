#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lualib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "data/media_records.h"
#include "data/skill_records.h"
#include "data/unit_records.h"
#include "files/file_names.h"
#include "graphics/program_start.h"
#include "olib/file_services.h"
#include "olib/shell_services.h"
#include "program/program_services.h"
#include "data/battle_texts.h"
#include "data/name_table.h"
#include "data/money_and_difficulty.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "script/script_api.h"
#include "ui/battle_texts.h"
#include "ui/image_records.h"

namespace {

using DataStartupTest = DemoProgramTest;

// What the running program's lookups answered, taken at the first input
// poll of the frame tick, when the start-up has mounted the sample game's
// data and installed every service.
struct lookup_probe_t final : null_input_service_t {
    bool looked = false;
    std::vector<std::pair<std::int32_t, std::uint8_t>> human_races;  // id, flags
    std::int32_t boss_order = 0, default_race_order = 0;
    std::int32_t levels = 0, level_10_experience = -1, max_level = 0, level_of_100 = 0;
    std::int32_t default_skill_of_1 = 0;
    bool valet_model = false, default_actor_model = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> attack_rows, strike_rows;  // number, efficacy
    struct icon_t {
        std::int32_t id = 0;
        float left = 0, right = 0;
        std::u16string file_name;
        bool picture_exists = false;
    };
    std::vector<icon_t> icons;
    // The screens' battle texts, through the installed lookup.
    std::u16string back, human_name, human_short_name, hard;
    bool name_characters = false;
    // The scripts' battle data functions, in a state of their own with the
    // real script API: their results joined by spaces, or the error.
    std::string script_results, script_error;
    void run_battle_data_script();

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        if (looked) return;
        looked = true;
        using namespace orvik::Info;
        for (const raceinf_t& r : race_table())
            if (r.flags & race_human) human_races.emplace_back(r.id, r.flags);
        boss_order = get_raceinf(0x20000202)->order;
        default_race_order = get_raceinf(0x7777)->order;
        // The valet race needs its actor's file, which the data holds; a
        // race without an actor takes the default one, whose file the data
        // holds too.
        valet_model = actor_model_exists(*find_actorinf_or_default(0x20000101));
        default_actor_model = actor_model_exists(*find_actorinf_or_default(0x7777));
        levels = static_cast<std::int32_t>(level_table().size());
        level_10_experience = find_levelinf(10)->experience;
        max_level = orvik::Info::max_level(0);
        level_of_100 = level_of_experience(100);
        if (const auto* m = find_masterinf(1)) default_skill_of_1 = static_cast<std::int32_t>(m->default_skill);
        for (const auto& row : Active::find_activeinf(default_skill_of_1))
            attack_rows.emplace_back(row.number, static_cast<std::int32_t>(row.efficacy));
        for (const auto& row : Active::find_activeinf(0x20000002)) strike_rows.emplace_back(row.number, static_cast<std::int32_t>(row.efficacy));
        back = std::u16string(orvik::UI::bt_text(0, 59).view());
        human_name = std::u16string(orvik::UI::bt_text(2, 1).view());
        human_short_name = std::u16string(orvik::UI::bt_text(2, 1, 1).view());
        hard = std::u16string(orvik::UI::bt_text(10, 1).view());
        name_characters = !name_characters::name_table().empty();
        run_battle_data_script();
        // The widgets' own lookup, as the icon strip of the font texts asks it.
        for (std::int32_t id : {1, 2, 3, 4, 51, 52, 53, 54, 55, 5, 50}) {
            const imageinf_t* view = find_image_view(id);
            if (!view) continue;
            std::u16string path;
            const bool named = DataFileService->data_file_name(17, view->file_name, path);
            icons.push_back({id, view->left, view->right, view->file_name, named && DataFileService->file_exists(path)});
        }
    }
};

void lookup_probe_t::run_battle_data_script() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    OpenScriptApi(L);
    const char* script = R"(
        local r = {}
        local function put(v) r[#r + 1] = tostring(v) end
        put(BTL_GetMaxMoney())
        put(BTL_SetMoney(100)) put(BTL_SetMoney(100)) put(BTL_SetMoney(2000)) put(BTL_GetMoney())
        put(BTL_AddMoney(-1500)) put(BTL_GetMoney())
        BTL_SetDifficulty(5) put(BTL_GetDifficulty())
        BTL_SetDifficulty(-7) put(BTL_GetDifficulty())
        put(BTL_ComputeExperience(70000) == 70000 + 2147483647)
        put(BTL_ComputeExperience(10)) put(BTL_ComputeExperience(1)) put(BTL_ComputeExperience(0))
        put(BTL_ComputeLevel(99.5)) put(BTL_GetMaxLevel())
        put(_BTL_GetLevel(1)) put(_BTL_GetCapLevel(1, 99.5)) put(_BTL_GetLevel(0x12000001))
        put(_BTL_ToName(1, nil, false)) put(_BTL_ToName(1, nil, true)) put(_BTL_ToName(0x35000001, "nobody", false))
        put(BTL_MaxParty()) put(BTL_CanAddParty(1))
        results = table.concat(r, " ")
    )";
    if (luaL_dostring(L, script) != 0) {
        script_error = lua_tostring(L, -1);
    } else {
        lua_getglobal(L, "results");
        if (const char* s = lua_tostring(L, -1)) script_results = s;
    }
    lua_close(L);
}

// The tables are process-wide: whatever an earlier test in this process
// read, the program's run reads the sample game's files.
void mark_tables() {
    using namespace orvik::Info;
    race_table().set_needs_load();
    actor_table().set_needs_load();
    master_table().set_needs_load();
    level_table().set_needs_load();
    Active::active_table().set_needs_load();
    orvik::image_table().set_needs_load();
    set_bt_text_needs_load();
    name_characters::drop_name_table();
    orvik::btConfig::table().set_needs_load();
    orvik::Data::human_table().clear();
    orvik::Data::mark_humans_dirty();
    orvik::Data::reset_money_and_difficulty();
}

}  // namespace

// The program's start-up mounts the sample game's data.pak, and its battle
// records are found from inside a frame: the two playable races in file
// order, the boss numbered after them, the valet's model file found and the
// default actor's not, the level table with the tuning
// document's cap, the default attack's row and the three-row skill's rows in
// file order, and the ten icons through the widgets' lookup, each naming
// the icon picture the data holds. The image lookup is joined; the unit
// model, not built yet, is named among the joins left empty.
TEST_F(DataStartupTest, TheRunningProgramFindsTheSampleBattlesRecords) {
    mark_tables();
    // main's steps: the process-wide values and hooks, the installs, the shell.
    const auto probe = RunProgramWithProbe<lookup_probe_t>();
    ASSERT_TRUE(probe->looked);

    // The hero (race 1) speaks in battle too (flag 0x80).
    const std::vector<std::pair<std::int32_t, std::uint8_t>> humans{{1, 0x81}, {2, 0x02}, {3, 0x01}};
    EXPECT_EQ(probe->human_races, humans);
    EXPECT_EQ(probe->boss_order, 6) << "the sixth race of the table";
    EXPECT_EQ(probe->default_race_order, 2147483647);
    EXPECT_TRUE(probe->valet_model);
    EXPECT_TRUE(probe->default_actor_model);

    EXPECT_EQ(probe->levels, 30);
    EXPECT_EQ(probe->level_10_experience, 450);  // 5 n (n - 1)
    EXPECT_EQ(probe->max_level, 25);             // btConfig 0/9 caps the 29 of the table
    EXPECT_EQ(probe->level_of_100, 5);           // level 5 begins at 100
    EXPECT_EQ(probe->default_skill_of_1, 0x20000001);
    const std::vector<std::pair<std::int32_t, std::int32_t>> attack{{1, 2}}, strike{{2, 2}, {4, 4}, {20, 14}};
    EXPECT_EQ(probe->attack_rows, attack);
    // The heal's row lies between the first two in the file, the taking row
    // at its end.
    EXPECT_EQ(probe->strike_rows, strike);

    // Each icon sits in the sheet's cell of its code, 16 cells to a row:
    // codes 1 to 4 and 5 (image 50) in the first row, 0x11 to 0x15 in the
    // second; image 5 has no record.
    const std::vector<std::pair<std::int32_t, float>> ids{{1, 12.0f},  {2, 24.0f},  {3, 36.0f}, {4, 48.0f},
                                                          {51, 12.0f}, {52, 24.0f}, {53, 36.0f}, {54, 48.0f},
                                                          {55, 60.0f}, {50, 60.0f}};
    ASSERT_EQ(probe->icons.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto& icon = probe->icons[i];
        EXPECT_EQ(icon.id, ids[i].first);
        EXPECT_EQ(icon.left, ids[i].second);
        EXPECT_EQ(icon.right - icon.left, 12.0f);
        EXPECT_EQ(icon.file_name, u"btIcon");
        EXPECT_TRUE(icon.picture_exists) << "icon " << ids[i].first;
    }

    EXPECT_EQ(probe->back, u"Back");
    EXPECT_EQ(probe->human_name, u"Tilo");
    EXPECT_EQ(probe->human_short_name, u"Ti");
    EXPECT_EQ(probe->hard, u"Hard");
    EXPECT_TRUE(probe->name_characters);

    // The scripts reach the battle data: the purse holds at most 1000, the
    // levels stop at 25, the first human is "Tilo" ("Ti" for short).
    EXPECT_EQ(probe->script_error, "");
    EXPECT_EQ(probe->script_results,
              "1000 100 0 900 1000 -1000 0 1 -2 true 450 0 -1 5 25 1 99.5 0 Tilo Ti nobody 1 false");

    const std::string log = log_utf8();
    const std::size_t listed = log.find("Services not installed:");
    ASSERT_NE(listed, std::string::npos);
    const std::string missing = log.substr(listed, log.find('\n', listed) - listed);
    EXPECT_EQ(missing.find("image records"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("battle texts"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("unit model"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("battle data"), std::string::npos) << missing;
    mark_tables();
}
