// The choice history through a real save and load: a small story asks two
// choices and a link selection with pages between them, the game is saved
// into a slot and loaded again, and the load's replay answers the story's
// questions from the saved history.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/choices.h"
#include "adv/links.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "graphics/sprite.h"
#include "graphics/sprite_file.h"
#include "graphics/sprite_fixture.h"
#include "olib/log_stream.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "script/save_slots.h"
#include "script/script_call.h"
#include "script/script_fixture.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "script/slot_catalogue.h"
#include "ui/menu/popup_menu.h"

namespace {

// One stage a step: a save point, a page, a choice, a page, a choice, a page,
// a link selection, a page. The answers are kept in globals.
const char* const story_script = R"(
stage = 0
function sel(id, ...)
  local t = {...}
  for i = #t + 1, 16 do t[i] = '' end
  _select(id, false, 0, unpack(t, 1, 16))
end
function _quest_jump_(label) end
function _quest_exist_(label) return label == 'top' end
function _quest_loop_(label)
  stage = stage + 1
  if stage == 1 then _save('Crossroads', nil, false)
  elseif stage == 2 or stage == 4 or stage == 6 or stage == 8 then _page(0, 0, false)
  elseif stage == 3 then sel(1, 'North', 'South')
  elseif stage == 5 then first = GetVar('Result') .. '/' .. GetVar('Code'); sel(2, 'Stay', 'Go', 'Wait')
  elseif stage == 7 then second = GetVar('Result') .. '/' .. GetVar('Code'); _setlink('door', 7, 'idle', '', '', '', ''); _startlink(false, nil, nil)
  elseif stage == 9 then door = GetVar('Code')
  end
end
)";

class ChoiceReplayTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        test_services::uninstall_all_services();
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = folder_.path();
        roots.saved_games = folder_.path() / "saves";
        roots.documents = roots.saved_games;
        std::filesystem::create_directories(roots.saved_games);
        SetFileNameRoots(roots);
        write_script("quest", story_script);
        // The reset's new host reads the global script first.
        write_script("_global", "function initialized(clear) end function reload() end function load_init() end");
        ProcessSettings() = Settings{};
        shell::Shell().base_text_height = 25;
        shell::Shell().screen_scale = 1.0;
        GameViewportRect = {};
        adv::ResetMessageWindows(false);
        adv::ResetScenarioJoins();
        adv::InstallAdvServices();
        CMenu::ResetInputState();
        CMenu::Shared().metrics = {};
        CMenu::Shared().metrics_read = true;
        adv::ResetChoiceState();
        adv::ClearChoiceHistory();
        adv::SavePoints() = {};
        adv::LoadReplay() = {};
        adv::ClearSceneObjects(nullptr);
        ClearScriptLocalVars();
        test_services::install_fake<test_services::fake_shell_t>(ShellService);
        test_services::install_fake<test_services::fake_sound_t>(SoundService);
        test_services::install_fake<test_services::fake_cursor_t>(CursorService);
        BuildSlotCommandMaps();
        ResetSlotCatalogue();
        ResetSaveSlots();
        orvik::LOG::set_debug_output([this](std::u16string_view line) { debug_lines.emplace_back(line); });
        adv::StoreSystemFlag(adv::system_flag::debug_msg_flag, true);
        adv::StoreSystemFlag(adv::system_flag::save_enable, true);
        ASSERT_TRUE(CreateScriptHost());
        ASSERT_TRUE(ExecScript(GetScriptHost(), file("quest"), "top"));
    }
    void TearDown() override {
        adv::DeleteAllPopupMenus();
        while (!ProcessStack().empty()) delete ProcessStack().back();
        adv::ClearSceneObjects(nullptr);
        adv::ResetScenarioJoins();
        adv::ClearChoiceHistory();
        adv::LoadReplay() = {};
        ResetSaveSlots();
        ResetSlotCatalogue();
        ClearScriptLocalVars();
        orvik::LOG::set_debug_output(nullptr);
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }

    // The door the story links: a scene sprite with an idle animation.
    void door_sprite() {
        auto* s = new adv::CSprite();
        s->data = new graphics::SpriteData();
        ASSERT_TRUE(graphics::BuildSpriteData(sprite_fixture::file({{"idle", "s100p1"}}), *s->data, nullptr));
        s->name = u"door";
        s->bounds = {80, 80, 120, 120};
        adv::AppendSceneObject(adv::SceneObject::sprite_kind, 110, u"door", nullptr, s);
    }
    // Stages run as the player plays them: each answer is given in between.
    void play_to(int stage) {
        while (number("stage") < stage) ASSERT_EQ(run("_quest_loop_('top')"), "");
    }
    void pick(std::int32_t index) {
        ASSERT_EQ(CMenu::Menus().size(), 1u);
        // As the popup menu decides: the cursor on the item, then the event.
        CMenu* menu = CMenu::Menus().front();
        menu->current = index;
        (void)adv::SelectMenuEvent(menu, popup_event::decide, index, nullptr);
        EXPECT_TRUE(CMenu::Menus().empty());
    }
    std::string run(const std::string& code) { return script_test::run_chunk(state(), code); }

    std::vector<std::u16string> debug_lines;
};

TEST_F(ChoiceReplayTest, ALoadReplaysTheSavedAnswersAndAShortHistoryEndsAtTheFirstUnansweredChoice) {
    play_to(3);
    pick(1);
    play_to(5);
    pick(2);
    door_sprite();
    play_to(7);
    ASSERT_TRUE(adv::Links().active);
    adv::PickLink(0);
    play_to(8);
    ASSERT_EQ(adv::ChoiceHistory().size(), 3u);
    ASSERT_EQ(adv::SavePoints().page_counter, 4);
    ASSERT_EQ(SaveGameData(save_command_first + 1, true), save_result::saved);
    // A second slot whose history stops after the first choice.
    adv::ChoiceHistory().resize(1);
    ASSERT_EQ(SaveGameData(save_command_first + 2, true), save_result::saved);

    // Answers the replay does not give would show as 99.
    SetScriptVar("Result", 99);
    SetScriptVar("Code", 99);
    ASSERT_EQ(LoadGameData(load_command_first + 1), load_result::loaded);
    EXPECT_EQ(text("first"), "1/1");
    EXPECT_EQ(text("second"), "2/2");
    EXPECT_EQ(number("stage"), 8);
    EXPECT_EQ(adv::SavePoints().page_counter, 4);
    EXPECT_TRUE(CMenu::Menus().empty());
    EXPECT_FALSE(adv::Links().active);
    EXPECT_FALSE(adv::LoadReplay().running);
    ASSERT_EQ(run("_quest_loop_('top')"), "");
    EXPECT_EQ(number("door"), 7);
    EXPECT_TRUE(debug_lines.empty() || std::none_of(debug_lines.begin(), debug_lines.end(), [](const auto& l) {
                    return l.find(u"Script Loading Error") != std::u16string::npos;
                }));

    debug_lines.clear();
    SetScriptVar("Result", 99);
    SetScriptVar("Code", 99);
    ASSERT_EQ(LoadGameData(load_command_first + 2), load_result::loaded);
    EXPECT_EQ(text("first"), "1/1");
    EXPECT_EQ(number("stage"), 5);
    EXPECT_EQ(adv::SavePoints().page_counter, 2);
    EXPECT_FALSE(adv::LoadReplay().running);
    std::int32_t errors = 0;
    for (const std::u16string& line : debug_lines) errors += line.find(u"Script Loading Error. select(2)") != std::u16string::npos;
    EXPECT_EQ(errors, 1);
    // The unanswered choice is the player's now.
    ASSERT_EQ(CMenu::Menus().size(), 1u);
    pick(0);
    EXPECT_EQ(GetScriptVar("Result"), 0);
    EXPECT_EQ(GetScriptVar("Code"), 0);
    // Picked by the player, so the history records it after the replayed one.
    ASSERT_EQ(adv::ChoiceHistory().size(), 2u);
    EXPECT_EQ(adv::ChoiceHistory()[1].index, 0);
}

}  // namespace
