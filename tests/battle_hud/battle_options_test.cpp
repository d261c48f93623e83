// The battle options: their texts and lists, their write-back (nothing at
// the defaults, a stored value always, every value despite a failed one),
// the game page they fill, and the start-up that reads them.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "app/mouse_cursor.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/settings_game_page.h"
#include "app/settings_pages.h"
#include "app/shell_fixture.h"
#include "battle/hud/battle_options.h"
#include "files/ui_resources.h"
#include "platform/registry.h"

namespace {

namespace Battle = orvik::Battle;
using namespace shell::game_page;

class BattleOptionsTest : public ShellTest {
protected:
    static std::vector<std::u16string> stored_main_values() {
        std::vector<std::u16string> names;
        for (const auto& v : platform::registry::enum_values(SettingsKeyPath(section_main))) names.push_back(v.name);
        return names;
    }
    static std::optional<std::uint32_t> stored(std::u16string_view name) {
        std::uint32_t v = 0;
        if (!RegReadValue(section_main, name, v)) return std::nullopt;
        return v;
    }
};

TEST_F(BattleOptionsTest, TheSevenOptionsAndTheirDefaults) {
    const Settings fresh;
    const std::vector<std::pair<std::u16string_view, std::uint32_t>> expected = {
        {u"BtlSkipMode", 0},    {u"BtlGridLine", 1},    {u"BtlVerticalLine", 1}, {u"BtlEyeVReverse", 0},
        {u"BtlEyeHReverse", 0}, {u"BtlEyeDiagonal", 0}, {u"BtlAutoCorrect", 1},
    };
    ASSERT_EQ(std::size(battle_option_rows), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(battle_option_rows[i].name, expected[i].first);
        EXPECT_EQ(battle_option_rows[i].default_value, expected[i].second);
        EXPECT_EQ(fresh.*battle_option_rows[i].field, expected[i].second) << "the settings start at the default";
        EXPECT_EQ(SettingDefault(expected[i].first), expected[i].second) << "the pages' lookup agrees";
    }
}

TEST_F(BattleOptionsTest, AtTheDefaultsWithNothingStoredNothingIsWritten) {
    EXPECT_EQ(Battle::write_battle_options(), 0);
    EXPECT_TRUE(stored_main_values().empty());
}

// Each option on its own: a value away from its default is stored, and set
// back to its default it is stored again (the value exists by then).
TEST_F(BattleOptionsTest, AStoredValueSetBackToItsDefaultIsWritten) {
    for (std::size_t i = 0; i < std::size(battle_option_rows); ++i) {
        const battle_option_row_t& row = battle_option_rows[i];
        SCOPED_TRACE(i);
        // Each option in a settings file of its own.
        platform::registry::set_store_file(home_ / ("options_" + std::to_string(i) + ".json"));
        ProcessSettings() = Settings{};
        const std::uint32_t other = row.default_value == 0 ? 2 : 0;
        ProcessSettings().*row.field = other;
        EXPECT_EQ(Battle::write_battle_options(), 0);
        EXPECT_EQ(stored_main_values(), std::vector<std::u16string>{std::u16string(row.name)});
        EXPECT_EQ(stored(row.name), other);

        ProcessSettings().*row.field = row.default_value;
        EXPECT_EQ(Battle::write_battle_options(), 0);
        EXPECT_EQ(stored(row.name), row.default_value);
        EXPECT_EQ(stored_main_values().size(), 1u);
    }
}

TEST_F(BattleOptionsTest, AFailedWriteLeavesTheOthersWrittenInOrder) {
    ProcessSettings().BtlSkipMode = 2;
    ProcessSettings().BtlGridLine = 3;
    ProcessSettings().BtlAutoCorrect = 0;
    std::vector<std::u16string> asked;
    const auto failing = [&](std::u16string_view name, std::uint32_t value, std::uint32_t default_value) {
        asked.emplace_back(name);
        if (name == u"BtlGridLine") return 0;
        return RegWriteDwordUnlessDefault(section_main, name, value, default_value);
    };
    EXPECT_EQ(Battle::write_battle_options(failing), 1);
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"BtlSkipMode", u"BtlGridLine", u"BtlVerticalLine", u"BtlEyeVReverse",
                                                  u"BtlEyeHReverse", u"BtlEyeDiagonal", u"BtlAutoCorrect"}));
    EXPECT_EQ(stored(u"BtlSkipMode"), 2u);
    EXPECT_EQ(stored(u"BtlGridLine"), std::nullopt);
    EXPECT_EQ(stored(u"BtlAutoCorrect"), 0u) << "written after the failure";
}

// A settings file that cannot be written: each failure is logged with its
// code, and every value that had to be written was tried.
TEST_F(BattleOptionsTest, AStoreThatCannotBeWrittenLogsEachFailureWithItsCode) {
    // The store's folder is a file: nothing can be created under it.
    std::ofstream(home_ / "blocked") << "not a folder";
    platform::registry::set_store_file(home_ / "blocked" / "settings.json");
    ProcessSettings().BtlGridLine = 2;
    ProcessSettings().BtlEyeDiagonal = 1;
    EXPECT_EQ(Battle::write_battle_options(), 2);
    const std::string log = log_utf8();
    for (const char* name : {"BtlGridLine", "BtlEyeDiagonal"}) {
        const std::string line = std::string("RegSetValueEx(") + name + "): error. ";
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        // The error's number follows, then its message.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(log[at + line.size()]))) << log.substr(at, 80);
    }
    EXPECT_EQ(log.find("RegSetValueEx(BtlSkipMode)"), std::string::npos) << "a default not stored is not tried";
}

TEST_F(BattleOptionsTest, SkipModeTextsAndChoices) {
    struct row_t {
        std::uint32_t current;
        std::int32_t mode;
        std::u16string text;
    };
    const row_t rows[] = {
        {0, 0, u"Don't Skip"}, {0, 1, u"Confirm"}, {0, 2, u"Skip On"}, {0, 3, u""},        {0, 1000, u""},
        {2, -1, u"Skip On"},   {1, -7, u"Confirm"}, {0, -1, u"Don't Skip"},
        // A stored mode outside its range has no text.
        {9, -1, u""},          {0xFFFFFFFFu, -1, u""},
    };
    for (const row_t& r : rows) {
        ProcessSettings().BtlSkipMode = r.current;
        EXPECT_EQ(Battle::skip_mode_text(r.mode), r.text) << "current " << r.current << ", mode " << r.mode;
    }
    ProcessSettings().BtlSkipMode = 0;
    const auto choices = Battle::skip_mode_choices();
    ASSERT_EQ(choices.size(), 3u);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(choices[i].value, i);
        EXPECT_EQ(choices[i].text, Battle::skip_mode_text(i));
    }
}

// The game page with the battle's own options service: it shows the
// options, reads the boxes back and stores only what changed.
class BattleOptionsPageTest : public BattleOptionsTest {
protected:
    void SetUp() override {
        BattleOptionsTest::SetUp();
        Battle::InstallBattleOptions();
        shell::MouseCursor().LoadCursorTable();
    }
    platform::dialog_t& open() {
        page_ = ui_resources::CreateDialogResource(133);
        EXPECT_TRUE(page_);
        page_->set_procedure(shell::GamePageProc);
        page_->send(platform::dm::initdialog);
        return *page_;
    }
    void close() {
        page_->destroy();
        page_.reset();
    }
    static std::int32_t selected_value(platform::dialog_t& page, std::int32_t id) {
        const platform::combo_box_t* c = page.combo_box(id);
        if (!c || c->cur_sel() == platform::combo_box_t::no_selection) return -1;
        return static_cast<std::int32_t>(c->item_data(c->cur_sel()) - id);
    }
    static std::vector<std::u16string> battle_values() {
        std::vector<std::u16string> names;
        for (const std::u16string& n : stored_main_values())
            if (n.starts_with(u"Btl")) names.push_back(n);
        return names;
    }

    std::unique_ptr<platform::dialog_t> page_;
};

TEST_F(BattleOptionsPageTest, ThePageShowsTheOptionsAndStoresOnlyChanges) {
    ProcessSettings().BtlGridLine = 2;
    ProcessSettings().BtlEyeVReverse = 1;
    platform::dialog_t& page = open();
    EXPECT_EQ(selected_value(page, id_grid_lines), 2);
    EXPECT_EQ(selected_value(page, id_battle_skip), 0);
    EXPECT_EQ(page.combo_box(id_battle_skip)->count(), 3);
    EXPECT_EQ(page.combo_box(id_battle_skip)->line_text(2), u"Skip On");
    EXPECT_FALSE(page.item(id_battle_skip)->enabled()) << "the scenario chooses skipping";
    EXPECT_EQ(page.button_state(id_eye_v_reverse), platform::bst::checked);
    EXPECT_EQ(page.button_state(id_eye_h_reverse), platform::bst::unchecked);
    EXPECT_EQ(page.button_state(id_vertical_lines), platform::bst::checked);
    // What this game's battle does not offer is hidden.
    for (const std::int32_t id : {1378, 1318}) EXPECT_FALSE(page.item(id)->visible()) << id;
    EXPECT_FALSE(page.item(1369)->enabled()) << "the skip list's label";
    close();
    EXPECT_EQ(battle_values(), (std::vector<std::u16string>{u"BtlGridLine", u"BtlEyeVReverse"}));

    // Opened again and closed with everything back at the defaults: the two
    // stored values are written back, nothing else.
    ProcessSettings().BtlGridLine = 1;
    platform::dialog_t& again = open();
    ASSERT_TRUE(platform::dialog_input::click(again, id_eye_v_reverse));
    close();
    EXPECT_EQ(stored(u"BtlGridLine"), 1u);
    EXPECT_EQ(stored(u"BtlEyeVReverse"), 0u);
    EXPECT_EQ(battle_values().size(), 2u);
}

// "BtlGridLine" 9 from a hand-edited file: no line of the list is chosen,
// and the value stays as read.
TEST_F(BattleOptionsPageTest, AnOptionOutOfRangeSelectsNothingAndIsKept) {
    ASSERT_TRUE(RegWriteDword(section_main, u"BtlGridLine", 9));
    ReadStartupSettings(ProcessSettings(), false);
    EXPECT_EQ(ProcessSettings().BtlGridLine, 9u);
    platform::dialog_t& page = open();
    EXPECT_EQ(selected_value(page, id_grid_lines), -1);
    EXPECT_GT(page.combo_box(id_grid_lines)->count(), 0);
    close();
    EXPECT_EQ(ProcessSettings().BtlGridLine, 9u);
    EXPECT_EQ(stored(u"BtlGridLine"), 9u);
}

}  // namespace
