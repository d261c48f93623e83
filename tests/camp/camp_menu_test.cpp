// The camp main menu over the root of start 200: its entries and colours,
// the screens they open, closing it, saving and loading with the system
// flags and an open save or load menu, the holding lists and the money
// panel; and the program's own hooks for the flags and the open menu.
#include "camp/camp_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "camp/camp_screen_fixture.h"
#include "camp/camp_states.h"
#include "camp/camp_viewers.h"
#include "camp/difficulty_states.h"
#include "data/unit_registry.h"
#include "menus/save_load_menu.h"
#include "menus/toplevel.h"
#include "olib/program_globals.h"
#include "program/program_services.h"
#include "ui/screens/change_config_state.h"
#include "ui/screens/choice_order_state.h"
#include "ui/screens/corner_viewers.h"

namespace {

namespace Camp = orvik::Camp;
namespace UI = orvik::UI;
using Camp::camp_menu_state_t;
using device_t = orvik::input_info::device;

constexpr std::size_t back_row = camp_menu_state_t::entry_count;

class CampMenuTest : public camp_test::CampScreenTest {
protected:
    void SetUp() override {
        CampScreenTest::SetUp();
        for (const auto& [id, text] : std::vector<std::pair<std::int32_t, const char*>>{
                 {62, "Status"}, {63, "Items"}, {115, "Party"}, {67, "Difficulty"}, {68, "Options"},
                 {89, "Save"}, {90, "Load"}, {59, "Back"}})
            texts->add(id, text);
    }
    // The camp of start 200 with its menu up.
    std::shared_ptr<camp_menu_state_t> open_menu() {
        if (!show(Camp::start_camp_menu)) return nullptr;
        return until<camp_menu_state_t>();
    }
};

// The system menus' answer steered by the test, for the cases of an open
// save or load menu.
struct open_menus_t final : shell::null_system_menu_service_t {
    bool open = false;
    bool save_load_menu_open() override { return open; }
};

TEST_F(CampMenuTest, SevenEntriesThenTheBackRowInTheirColours) {
    const auto menu = open_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(GetScriptVar("Result"), 0) << "the root sets it";
    EXPECT_EQ(machine().stack_size(), 1u) << "the root waits below";
    EXPECT_EQ(labels(*menu), (std::vector<std::u16string>{u"Status", u"Items", u"Party", u"Difficulty", u"Options",
                                                          u"Save", u"Load", u"Back"}));
    const std::uint32_t white = 0xFFFFFFFFu;
    EXPECT_EQ(colors(*menu), (std::vector<std::uint32_t>{white, white, white, white, white, white, white,
                                                         orvik::globals::InterfacePalette(0)[UI::palette_back]}));
    EXPECT_EQ(Camp::camp_entry_color(), white);
    EXPECT_EQ(Camp::camp_unavailable_color(), 0xFF666666u);
}

// A missing text leaves its entry empty; the entry still works.
TEST_F(CampMenuTest, AnEntryWithoutItsTextIsEmptyAndStillOpensItsScreen) {
    texts->texts.erase(63);
    const auto menu = open_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(labels(*menu)[camp_menu_state_t::stock_items], u"");
    decide(*menu, camp_menu_state_t::stock_items);
    EXPECT_TRUE(is_named(machine().pending_state(), "show_stock_items_state_t"));
}

// Closing the menu: the cancel sound of the back and the decide sound of
// the root's close fall in one batch, so only "se001" is heard; "Result"
// stays 0.
TEST_F(CampMenuTest, TheBackRowClosesTheCampWithResultZeroAndOnlyTheDecideSound) {
    auto menu = open_menu();
    ASSERT_TRUE(menu);
    forget_sounds();
    decide(*menu, back_row);
    menu.reset();
    EXPECT_TRUE(until_closed());
    EXPECT_EQ(GetScriptVar("Result"), 0);
    EXPECT_EQ(heard(), std::vector<std::u16string>{u"se001"});
}

// Each screen entry pushes its event with the deciding device; the screen
// returns to the menu, which is built again.
TEST_F(CampMenuTest, EachScreenEntryPushesItsScreenWithTheDevice) {
    struct case_t {
        camp_menu_state_t::entry_t entry;
        const char* screen;
        std::int32_t button;
    };
    const auto menu = open_menu();
    ASSERT_TRUE(menu);
    for (const case_t c : {case_t{camp_menu_state_t::status, "show_status_state_t", -1},
                           case_t{camp_menu_state_t::stock_items, "show_stock_items_state_t", 0},
                           case_t{camp_menu_state_t::party, "modify_party_state_t", -1},
                           case_t{camp_menu_state_t::difficulty, "change_difficulty_state_t", 0}}) {
        SCOPED_TRACE(c.screen);
        decide(*menu, c.entry, c.button);
        const auto pushed = machine().pending_state();
        ASSERT_TRUE(is_named(pushed, c.screen));
        EXPECT_EQ(UI::param_device(pushed->param()), c.button);
        // The difficulty screen is a choice, left by its back row.
        if (c.entry == camp_menu_state_t::difficulty) {
            const auto screen = until<Camp::change_difficulty_state_t>();
            ASSERT_TRUE(screen);
            screen->back_cancelled(device_t::key);
        }
        EXPECT_EQ(until<camp_menu_state_t>(), menu) << "back on the menu";
    }
    // Options: the device with the camp's shared help panel, which the
    // options hold while they are up; their back row returns to the menu.
    decide(*menu, camp_menu_state_t::options, 0);
    const auto options = std::dynamic_pointer_cast<UI::change_config_state_t>(machine().pending_state());
    ASSERT_TRUE(options);
    EXPECT_EQ(UI::param_device(options->param()), 0);
    const std::shared_ptr<const void> help = UI::param_held_object(options->param());
    ASSERT_TRUE(help);
    EXPECT_EQ(help, std::shared_ptr<const void>(UI::find_camp_viewer<UI::help_viewer_for_camp_t>()));
    ASSERT_EQ(until<UI::change_config_state_t>(), options);
    EXPECT_EQ(labels(*options).back(), u"Back");
    decide(*options, labels(*options).size() - 1);
    EXPECT_EQ(until<camp_menu_state_t>(), menu);
}

// The order dialog pushed from the menu, as the valet lists push it: its
// choice comes back to the menu as the answer; the options store what they
// show when they are left.
TEST_F(CampMenuTest, TheOrderDialogAnswersTheMenuAndTheOptionsSaveOnLeaving) {
    orvik::Data::order_keys().clear();
    const auto menu = open_menu();
    ASSERT_TRUE(menu);
    menu->push_state(UI::event_choice_order, orvik::Any::any_t(UI::result_pair_t(device_t::key, orvik::Any::any_t())));
    const auto order = until<UI::choice_order_state_t>();
    ASSERT_TRUE(order);
    order->choose(static_cast<orvik::Info::VALET_ORDER_ID>(-3), device_t::key);
    ASSERT_EQ(until<camp_menu_state_t>(), menu);
    const auto* answer = menu->param().get_if<UI::result_pair_t>();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->second, orvik::Any::any_t(static_cast<orvik::Info::VALET_ORDER_ID>(-3)));
    EXPECT_EQ(orvik::Data::order_keys(), std::vector<std::int32_t>{-3});
    orvik::Data::order_keys().clear();

    ProcessSettings().BtlEyeVReverse = 0;
    decide(*menu, camp_menu_state_t::options);
    const auto options = until<UI::change_config_state_t>();
    ASSERT_TRUE(options);
    options->back_cancelled(device_t::key);
    ASSERT_EQ(until<camp_menu_state_t>(), menu);
    std::uint32_t stored = 7;
    EXPECT_TRUE(RegReadValue(section_main, u"BtlEyeVReverse", stored));
    EXPECT_EQ(stored, 0u);
}

// Save and load with their flag set end the camp with their result: the
// root is let go at once, and the camp is gone after the next frame.
TEST_F(CampMenuTest, SaveAndLoadEndTheCampWithTheirResult) {
    struct case_t {
        camp_menu_state_t::entry_t entry;
        std::int32_t result;
    };
    for (const case_t c : {case_t{camp_menu_state_t::save, 1}, case_t{camp_menu_state_t::load, -1}}) {
        SCOPED_TRACE(c.result);
        auto menu = open_menu();
        ASSERT_TRUE(menu);
        forget_sounds();
        const std::weak_ptr<const void> root = machine().stacked_state(0);
        ASSERT_TRUE(std::dynamic_pointer_cast<Camp::root_camp_state_t>(machine().stacked_state(0)));
        decide(*menu, c.entry);
        menu.reset();
        EXPECT_EQ(GetScriptVar("Result"), c.result);
        EXPECT_EQ(machine().stack_size(), 0u);
        EXPECT_TRUE(root.expired()) << "released without a resume that would close the camp again";
        frame();
        EXPECT_EQ(Camp::camp_process(), nullptr) << "gone the next frame";
        EXPECT_EQ(GetScriptVar("Result"), c.result);
        EXPECT_EQ(heard(), std::vector<std::u16string>{u"se001"});
    }
}

// Without its flag the entry shows grey and refuses: the error sound, the
// menu stays, "Result" stays 0.
TEST_F(CampMenuTest, SaveAndLoadRefuseWhileTheirFlagIsCleared) {
    struct case_t {
        const char* name;
        bool load_flag, save_flag;
        bool save_usable, load_usable;
    };
    for (const case_t c : {case_t{"saving not allowed", true, false, false, true},
                           case_t{"loading not allowed", false, true, true, false}}) {
        SCOPED_TRACE(c.name);
        set_flags(c.load_flag, c.save_flag);
        const auto menu = open_menu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(colors(*menu)[camp_menu_state_t::save], c.save_usable ? 0xFFFFFFFFu : 0xFF666666u);
        EXPECT_EQ(colors(*menu)[camp_menu_state_t::load], c.load_usable ? 0xFFFFFFFFu : 0xFF666666u);
        for (const auto entry : {camp_menu_state_t::save, camp_menu_state_t::load}) {
            const bool usable = entry == camp_menu_state_t::save ? c.save_usable : c.load_usable;
            if (usable) continue;
            forget_sounds();
            decide(*menu, entry);
            EXPECT_FALSE(machine().has_pending());
            for (int i = 0; i < 5; ++i) frame();
            EXPECT_EQ(heard(), std::vector<std::u16string>{u"se003"});
            EXPECT_EQ(current<camp_menu_state_t>(), menu) << "the menu stays";
            EXPECT_EQ(GetScriptVar("Result"), 0);
        }
        // The flag set again: the next build shows the entries usable.
        set_flags(true, true);
        decide(*menu, camp_menu_state_t::status);
        ASSERT_EQ(until<camp_menu_state_t>(), menu);
        EXPECT_EQ(colors(*menu)[camp_menu_state_t::save], 0xFFFFFFFFu);
        EXPECT_EQ(colors(*menu)[camp_menu_state_t::load], 0xFFFFFFFFu);
        orvik::process::common::release_body(Camp::camp_process());
    }
}

// While a save or load menu is open the two entries show grey even with
// their flags set, and choosing one still ends the camp with its result.
TEST_F(CampMenuTest, WhileASaveMenuIsOpenSaveAndLoadShowGreyAndStillEndTheCamp) {
    auto& menus = test_services::install_fake<open_menus_t>(shell::SystemMenuService);
    for (const auto [entry, result] : {std::pair{camp_menu_state_t::save, 1}, std::pair{camp_menu_state_t::load, -1}}) {
        SCOPED_TRACE(result);
        set_flags(true, true);
        menus.open = true;
        auto menu = open_menu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(colors(*menu)[camp_menu_state_t::save], 0xFF666666u);
        EXPECT_EQ(colors(*menu)[camp_menu_state_t::load], 0xFF666666u);
        forget_sounds();
        decide(*menu, entry);
        menu.reset();
        EXPECT_EQ(GetScriptVar("Result"), result);
        frame();
        EXPECT_EQ(Camp::camp_process(), nullptr);
        EXPECT_EQ(heard(), std::vector<std::u16string>{u"se001"});
    }
}

// Every arrival empties one holding list, in turn; the money panel is
// taken at the first arrival only and held until the menu exits.
TEST_F(CampMenuTest, EachArrivalEmptiesOneHoldingListAndTheMoneyPanelIsTakenOnce) {
    const std::uint32_t before = orvik::Data::release_bin_counter();
    const auto menu = open_menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(orvik::Data::release_bin_counter(), before + 1);
    const auto money = UI::find_money_viewer();
    ASSERT_TRUE(money);
    EXPECT_TRUE(money->shown());
    const auto held = [&] {
        int n = 0;
        for (const auto& object : menu->exit_keep_list()) n += object.get() == money.get();
        return n;
    };
    EXPECT_EQ(held(), 1);

    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        auto kept = std::make_shared<int>(round);
        const std::weak_ptr<int> watch = kept;
        orvik::Data::defer_release(std::move(kept));
        decide(*menu, camp_menu_state_t::status);
        ASSERT_EQ(until<camp_menu_state_t>(), menu);
        EXPECT_EQ(orvik::Data::release_bin_counter(), before + 1 + round);
        EXPECT_TRUE(watch.expired()) << "the list it was kept in is emptied on the way back";
        EXPECT_EQ(UI::find_money_viewer(), money);
        EXPECT_TRUE(money->shown());
        EXPECT_EQ(held(), 1) << "not added a second time";
    }
}

// The program's start-up installs the hooks the save and load entries ask:
// the system flags follow the scenario's, and the open save or load menu
// follows the system menus.
TEST_F(CampMenuTest, TheStartUpInstallsTheFlagAndOpenMenuHooks) {
    orvik::service::slot_base_t* const slots[] = {&ScenarioService, &shell::SystemMenuService};
    for (orvik::service::slot_base_t* slot : slots) slot->uninstall();
    EXPECT_FALSE(shell::SystemFlag(Camp::system_flag_save_allowed)) << "off while nothing is installed";
    EXPECT_FALSE(shell::SystemMenuService->save_load_menu_open());

    program::InstallProgramServices();
    for (const bool on : {true, false}) {
        set_flags(on, on);
        EXPECT_EQ(shell::SystemFlag(Camp::system_flag_save_allowed), on);
        EXPECT_EQ(shell::SystemFlag(Camp::system_flag_load_allowed), on);
        EXPECT_EQ(Camp::camp_save_allowed(), on);
        EXPECT_EQ(Camp::camp_load_allowed(), on);
    }
    set_flags(true, true);
    EXPECT_FALSE(shell::SystemMenuService->save_load_menu_open());
    ASSERT_TRUE(menus::OpenSaveMenu(true, false));
    EXPECT_TRUE(shell::SystemMenuService->save_load_menu_open());
    EXPECT_FALSE(Camp::camp_save_shown_usable());
    EXPECT_FALSE(Camp::camp_load_shown_usable());
    EXPECT_TRUE(Camp::camp_save_allowed());
    menus::CloseAllToplevelMenus();
    EXPECT_FALSE(shell::SystemMenuService->save_load_menu_open());
    EXPECT_TRUE(Camp::camp_save_shown_usable());
}

}  // namespace
