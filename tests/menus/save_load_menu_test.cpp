// The save and load menus' model: pages and the newest slots, choosing a
// slot, copy, move and delete with their questions, the switch between the
// two menus and who may open them.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ds_sound.h"
#include "app/sound_fixture.h"
#include "common/audio_fixtures.h"
#include "common/service_fakes.h"
#include "files/file_names.h"
#include "files/ui_text_fixture.h"
#include "files/ui_text_tables.h"
#include "menus/message_box.h"
#include "menus/save_load_menu.h"
#include "menus/toplevel.h"
#include "platform/text.h"
#include "script/save_image.h"
#include "script/save_slots.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "script/slot_catalogue.h"
#include "slot_game_fixture.h"

namespace {

using menus::load_menu_t;
using menus::save_load_menu_t;
using menus::save_menu_t;


// The three interface sounds told apart by their lengths.
constexpr std::uint32_t wav_rate = 8000, wav_block = 2;
// The position in this array is the link between a file and its length: entry i is written with (i
// + 1) tenths of a second, and sounds() turns a measured length back into the index. A fourth
// sound needs a length of its own and a wider bound in sounds().
const char* const sound_names[] = {"se001", "se002", "se003"};

// The count is in bytes, not samples. One channel of 16 bits at 8000 Hz takes 16000 bytes a
// second, so 1600 bytes last 0.1 s and 4800 bytes 0.3 s.
std::vector<std::uint8_t> silent_wav(std::uint32_t bytes) {
    return audio_fixtures::make_wav(1, 8000, 16, std::vector<std::uint8_t>(bytes, 0));
}

// Runs the menus against a real script host, real save files and a sound device. Tests call the
// menu's methods directly, then read the result from the slot catalogue, the stack of top-level
// menus and the sounds played.
class SaveLoadMenu : public SoundTest {
protected:
    // The order matters: the sound files and the folders must exist before the story starts, and a
    // save point must be captured before save() can write one. The catalogue is read while the
    // save folder is still empty, so each test begins without used slots.
    void SetUp() override {
        SoundTest::SetUp();
        open_device();
        open_sound();
        // se001 lasts 0.1 s, se002 0.2 s, se003 0.3 s.
        for (int i = 0; i < 3; ++i)
            (void)write(std::string("sound/") + sound_names[i] + ".wav", silent_wav(wav_rate * wav_block * (i + 1) / 10));
        slot_game::use_folders(program_, home_ / "saves");
        ASSERT_TRUE(slot_game::start());
        ASSERT_EQ(CaptureSavePoint(u"Garden", nullptr, false), save_result::saved);
        LoadSlotCatalogue();
        flags(true, true);
    }
    // The menus close while the flag function and the sound device still exist. The flag function
    // is removed afterwards, so the next fixture does not inherit this one's permissions.
    void TearDown() override {
        slot_game::end();
        test_services::scenario().flag = nullptr;
        SoundTest::TearDown();
    }

    // System flag 0 allows loading, 1 saving.
    static void flags(bool load, bool save) {
        // Copies both values into the function, so it stays valid after this call returns. Flags
        // other than 0 and 1 read as false.
        test_services::scenario().flag = [load, save](int f) { return f == 0 ? load : f == 1 ? save : false; };
    }
    // A real save of the current game in the slot.
    static void save(std::int32_t slot) {
        // SaveGameData takes the slot offset by 40400, so slot 2 is saved as 40402, while the
        // catalogue is indexed by the bare slot. The title comes from the last captured save
        // point, "Garden" unless a test captures another.
        ASSERT_EQ(SaveGameData(40400 + slot, true), save_result::saved) << slot;
        ASSERT_TRUE(SlotCatalogue()[slot].used);
    }
    template <typename M>
    static std::shared_ptr<M> open(bool member, bool switch_argument = false) {
        // Pushes the menu without going through OpenSaveMenu or OpenLoadMenu, so the check for a
        // script menu already open does not apply. The caller shares ownership with the stack and
        // can still inspect the menu after it has closed.
        auto menu = std::make_shared<M>(member, switch_argument);
        menus::PushToplevelMenu(menu);
        return menu;
    }
    // Looks only at the front of the stack, where the newest menu stands. A box lying under
    // another menu gives null, as does an empty stack.
    static std::shared_ptr<menus::messagebox_t> front_box() {
        auto& stack = menus::ToplevelMenus();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<menus::messagebox_t>(stack.front());
    }
    // Gathers row labels and cells into one UTF-8 string with a line break after each. A text to
    // search for must therefore lie within a single label or cell.
    static std::string box_text(const menus::messagebox_t& box) {
        std::string out;
        for (const auto& label : box.widget()->row_labels) out += platform::text::utf16_to_utf8(label.text) + "\n";
        for (const auto& column : box.widget()->columns)
            for (const auto& cell : column.cells) out += platform::text::utf16_to_utf8(cell.text) + "\n";
        return out;
    }
    // Converts titles so that a failed comparison prints them readably.
    static std::string utf8(const std::u16string& text) { return platform::text::utf16_to_utf8(text); }

    // The interface sounds played since the last call, by name.
    std::vector<std::string> sounds() {
        // Each call also moves the mark forward. Tests call it and drop the result just before the
        // step they examine, so that sounds of the preparation do not count.
        std::vector<std::string> out;
        const auto& list = shell::GetDirectSound()->sounds;
        // The start is limited to the list's size: if the list has become shorter than the mark,
        // the walk begins at its end instead of running past it.
        for (auto it = std::next(list.begin(), static_cast<std::ptrdiff_t>(std::min(heard_, list.size())));
             it != list.end(); ++it) {
            double seconds = 0;
            (void)(*it)->GetDuration(seconds);
            // Rounds to the nearest tenth before taking the index: 0.2 s gives int(2.5) - 1 = 1,
            // which is se002. A length outside the three known ones is reported as "?" and fails
            // the comparison.
            const int index = int(seconds * 10 + 0.5) - 1;
            out.push_back(index >= 0 && index < 3 ? sound_names[index] : "?");
        }
        heard_ = list.size();
        return out;
    }
    using names = std::vector<std::string>;

    // How many entries of the device's sound list earlier calls to sounds() have already reported.
    std::size_t heard_ = 0;
};

// A catalogue of 110 records without files: every slot used at time 100
// except those given.
void fill_catalogue(const std::vector<std::pair<std::int32_t, std::uint64_t>>& times) {
    // Writes into the shared catalogue in memory only. Call it before opening a menu, because the
    // tests expect the newest slots to be known as soon as the menu is open.
    auto& catalogue = SlotCatalogue();
    for (std::int32_t slot = 0; slot < save_slot_count; ++slot) {
        catalogue[slot].clear();
        catalogue[slot].used = true;
        catalogue[slot].file_time = 100;
        catalogue[slot].header.set_title(u"Slot");
    }
    // Applied after the loop so that the given times replace the common 100. The slots must lie in
    // the catalogue's range; nothing here checks them.
    for (const auto& [slot, time] : times) catalogue[slot].file_time = time;
}

TEST_F(SaveLoadMenu, TheQuickSlotIsNeverNewestAndTiesKeepTheLowerSlot) {
    // Slot 0 is the latest of all, 37 and 42 tie, 105 is the latest
    // automatic save.
    fill_catalogue({{0, 900}, {37, 500}, {42, 500}, {105, 700}});
    // The menu picks its newest slots from the times just written, one among the user slots and
    // one among the automatic slots from 100 on.
    auto menu = open<load_menu_t>(true);
    // Slot 0 has the highest time, 900, but is the quick slot and does not compete. Of the two at
    // 500 the lower number wins.
    EXPECT_EQ(menu->newest_user_slot, 37);
    EXPECT_EQ(menu->newest_automatic_slot, 105);
    // Ten slots make a page, so slot 37 lies on page 37 / 10 = 3.
    EXPECT_EQ(menu->current_page, 3) << "a fresh menu opens on the newest save's page";
    EXPECT_EQ(menu->slot_items.at(37).kind, menus::save_load::slot_kind::newest);
    // Slot 32 shares the page with 37 but has the common time of 100, so the mark belongs to one
    // slot and not to the page.
    EXPECT_EQ(menu->slot_items.at(32).kind, menus::save_load::slot_kind::ordinary);

    ASSERT_TRUE(menu->SetPage(0));
    EXPECT_EQ(menu->slot_items.at(0).kind, menus::save_load::slot_kind::quick);
    ASSERT_TRUE(menu->SetPage(10));
    EXPECT_EQ(menu->slot_items.at(105).kind, menus::save_load::slot_kind::newest);
    // Column by column: the first column holds 100 to 104.
    const auto* cell = menu->page_menus[10]->GetCell({1, 0});
    ASSERT_TRUE(cell);
    // The cell carries a pointer to the menu's own slot item. Its type is checked first because
    // get_if is dereferenced below. With five rows to a column, column 1 and row 0 give 100 + 5 =
    // 105.
    ASSERT_TRUE(cell->user_data.holds<save_load_menu_t::slot_item_t*>());
    EXPECT_EQ((*cell->user_data.get_if<save_load_menu_t::slot_item_t*>())->slot, 105);
}

TEST_F(SaveLoadMenu, PagesOfTheLoadAndSaveMenusWithoutSaves) {
    auto load = open<load_menu_t>(true);
    // Ten pages of user slots and one of automatic slots, ten slots to a page, cover the 110
    // records.
    EXPECT_EQ(load->page_count, 11);
    EXPECT_EQ(load->current_page, 0);
    for (std::int32_t slot = 0; slot < 10; ++slot) {
        // An empty slot still has an item in the load menu but cannot be selected. The save menu
        // below treats the same empty slots as selectable.
        EXPECT_FALSE(load->slot_items.at(slot).used) << slot;
        EXPECT_FALSE(load->slot_items.at(slot).selectable) << slot;
    }
    // The automatic page is the eleventh; nothing lies beyond it.
    ASSERT_TRUE(load->SetPage(10));
    EXPECT_EQ(load->current_page, 10);
    EXPECT_EQ(load->last_user_page, 0) << "the automatic page is no user page";
    EXPECT_TRUE(load->slot_items.count(109));
    // A page out of range is refused with false, and the page shown before stays current.
    EXPECT_FALSE(load->SetPage(11));
    EXPECT_EQ(load->current_page, 10);
    // Turning the page hides the old page's menu and keeps it, so the entry for page 0 can still
    // be read.
    EXPECT_FALSE(load->page_menus[0]->visible);
    EXPECT_TRUE(load->page_menus[10]->visible);

    menus::CloseAllToplevelMenus();
    auto save = open<save_menu_t>(true);
    EXPECT_EQ(save->page_count, 10);
    // The automatic page, valid in the load menu, is out of range here because a player cannot
    // save into automatic slots by hand.
    EXPECT_FALSE(save->SetPage(10));
    EXPECT_TRUE(save->slot_items.at(3).selectable) << "an empty user slot can be saved into";
}

TEST_F(SaveLoadMenu, SwitchingFromTheAutomaticPageOpensTheSaveMenuOnTheLastUserPage) {
    // The second argument allows the switch in both directions whatever the flags say, and the
    // save menu must receive it for the way back.
    auto load = open<load_menu_t>(true, true);
    ASSERT_TRUE(load->switch_allowed);
    (void)load->SetPage(4);
    (void)load->SetPage(10);
    // Taken before the switch, to show below that closing one menu and opening the other does not
    // end the host in between.
    const auto host = menus::CurrentToplevelHost();
    ASSERT_TRUE(host);
    sounds();
    load->SwitchMenu(menus::save_load::kind_save);
    EXPECT_EQ(sounds(), names{"se001"});
    ASSERT_EQ(menus::ToplevelMenus().size(), 1u) << "the load menu made way";
    auto save = std::dynamic_pointer_cast<save_menu_t>(menus::ToplevelMenus().front());
    ASSERT_TRUE(save);
    // The save menu has no page 10, so it cannot take over the page shown. It opens on page 4, the
    // last user page visited before the automatic one.
    EXPECT_EQ(save->current_page, 4);
    EXPECT_EQ(save->last_user_page, 4);
    EXPECT_TRUE(save->member());
    EXPECT_TRUE(save->switch_argument);
    EXPECT_EQ(menus::CurrentToplevelHost(), host) << "the same host, never retired, through the switch";
    EXPECT_FALSE(host->retired());

    // And back: the load menu takes the page shown.
    save->SwitchMenu(menus::save_load::kind_load);
    auto back = std::dynamic_pointer_cast<load_menu_t>(menus::ToplevelMenus().front());
    ASSERT_TRUE(back);
    // Page 4 exists in both menus, so on the way back it carries over directly.
    EXPECT_EQ(back->current_page, 4);
}

TEST_F(SaveLoadMenu, SwitchingToAForbiddenMenuSaysSoAndStays) {
    struct case_t {
        bool load_allowed, save_allowed;
        std::int32_t target;
        const char* notice;
    };
    // Each case forbids the menu to be switched to and allows the other, so the refusal can come
    // only from the target's flag.
    for (const case_t c : {case_t{true, false, menus::save_load::kind_save, "No saving allowed."},
                           case_t{false, true, menus::save_load::kind_load, "No loading allowed."}}) {
        SCOPED_TRACE(c.notice);
        flags(c.load_allowed, c.save_allowed);
        std::shared_ptr<save_load_menu_t> menu;
        // Starts in the menu opposite to the target. The switch argument is set, so the switch is
        // allowed as such and the request gets as far as the flag check.
        if (c.target == menus::save_load::kind_save)
            menu = open<load_menu_t>(true, true);
        else
            menu = open<save_menu_t>(true, true);
        sounds();
        menu->SwitchMenu(c.target);
        // The press itself is answered with the accepting sound; the refusal shows only in the
        // notice.
        EXPECT_EQ(sounds(), names{"se001"});
        auto box = front_box();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->notice_only());
        EXPECT_NE(box_text(*box).find(c.notice), std::string::npos) << box_text(*box);
        // The notice lies above the menu, which stays open. Closing everything afterwards gives
        // the second case an empty stack.
        EXPECT_EQ(menus::ToplevelMenus().size(), 2u);
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SaveLoadMenu, SwitchingIsAllowedByTheArgumentOrForMembersByTheFlags) {
    struct case_t {
        bool member, switch_argument, load_allowed, save_allowed;
        bool save_menu_may, load_menu_may;
    };
    // The argument alone suffices, even with both flags off. Without it a script's menu may not
    // switch although both flags are on. A member menu follows the flag of the other menu: with
    // loading allowed and saving forbidden, the save menu may switch and the load menu may not.
    for (const case_t c : {case_t{false, true, false, false, true, true}, case_t{false, false, true, true, false, false},
                           case_t{true, false, true, false, true, false}, case_t{true, false, false, true, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.member << c.switch_argument << c.load_allowed << c.save_allowed);
        flags(c.load_allowed, c.save_allowed);
        // The menus are never pushed onto the stack: the right to switch is settled on
        // construction, so the flags must be set first.
        EXPECT_EQ(std::make_shared<save_menu_t>(c.member, c.switch_argument)->switch_allowed, c.save_menu_may);
        EXPECT_EQ(std::make_shared<load_menu_t>(c.member, c.switch_argument)->switch_allowed, c.load_menu_may);
    }
}

TEST_F(SaveLoadMenu, CopyTargetsTheSourceAnEmptySlotAndAnAutomaticSlot) {
    save(2);
    auto menu = open<save_menu_t>(true);
    // Brings the menu to the point where slot 2 is marked as the source and a target is awaited,
    // then discards the sounds made on the way. Every outcome below leaves the target mode, so it
    // runs before each attempt.
    const auto start_copy = [&] {
        ASSERT_TRUE(menu->SetMode(menus::save_load::mode::copy_source, false, -1));
        menu->ExecuteOperation(2, menus::save_load::mode::stay);
        ASSERT_EQ(menu->mode, menus::save_load::mode::copy_target);
        ASSERT_EQ(menu->marked_slot, 2);
        sounds();
    };

    start_copy();
    // The first call chose the source; the same call in target mode chooses the target.
    menu->ExecuteOperation(2, menus::save_load::mode::stay);
    EXPECT_EQ(menu->mode, menus::save_load::mode::normal);
    EXPECT_EQ(sounds(), names{"se002"}) << "copy onto the source is a cancel";

    start_copy();
    menu->ExecuteOperation(100, menus::save_load::mode::stay);
    EXPECT_EQ(menu->mode, menus::save_load::mode::normal);
    EXPECT_EQ(sounds(), names{"se003"}) << "automatic slots take no copies";
    EXPECT_FALSE(SlotCatalogue()[100].used);

    start_copy();
    menu->ExecuteOperation(7, menus::save_load::mode::stay);
    EXPECT_EQ(menus::ToplevelMenus().size(), 1u) << "an empty target asks nothing";
    EXPECT_TRUE(SlotCatalogue()[7].used);
    EXPECT_EQ(utf8(SlotCatalogue()[7].header.title()), "Garden");
    // A finished copy returns to choosing a source rather than to the normal mode, so further
    // copies can follow. The cancel and the refusal above end the operation.
    EXPECT_EQ(menu->mode, menus::save_load::mode::copy_source);
    EXPECT_EQ(sounds(), names{"se001"});
    EXPECT_TRUE(menu->slot_items.at(7).used) << "the refresh shows the copy";
}

TEST_F(SaveLoadMenu, CopyOntoAUsedSlotAsksAndOnlyYesCopies) {
    save(2);
    // Changes the title of the save point before the second save, so that the titles tell
    // afterwards whose data slot 5 holds.
    CaptureSavePoint(u"Harbour", nullptr, false);
    save(5);
    auto menu = open<save_menu_t>(true);
    // The answers are the Windows results 7 for No and 6 for Yes. No comes first because it must
    // leave "Harbour" in slot 5 for the second round to overwrite.
    for (const std::int32_t answer : {7, 6}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(menu->SetMode(menus::save_load::mode::copy_source, false, -1));
        menu->ExecuteOperation(2, menus::save_load::mode::stay);
        sounds();
        menu->ExecuteOperation(5, menus::save_load::mode::stay);
        // The target is kept here while the question is open, since ExecuteOperation returns
        // before the answer comes.
        EXPECT_EQ(menu->pending_slot, 5);
        EXPECT_EQ(sounds(), names{"se001"});
        auto box = front_box();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->silent());
        const std::string text = box_text(*box);
        // Slots are shown counted from one with three digits: slot 2 appears as 003 and slot 5 as
        // 006. The question names both the source and the target.
        EXPECT_NE(text.find("003 \"Garden\""), std::string::npos) << text;
        EXPECT_NE(text.find("006 \"Harbour\""), std::string::npos) << text;
        box->MessageBoxFinish(answer);
        // Cleared by either answer, so no later answer can act on an old target.
        EXPECT_EQ(menu->pending_slot, -1);
        EXPECT_EQ(utf8(SlotCatalogue()[5].header.title()), answer == 6 ? "Garden" : "Harbour");
        EXPECT_EQ(sounds(), names{answer == 6 ? "se001" : "se002"});
        // Yes goes on to the next source. No stays in target mode, where another target can be
        // chosen for the same source.
        EXPECT_EQ(menu->mode, answer == 6 ? menus::save_load::mode::copy_source : menus::save_load::mode::copy_target);
        (void)menu->SetMode(menus::save_load::mode::normal, false, -1);
    }
}

TEST_F(SaveLoadMenu, MoveExchangesTheSavesAndRefusesAutomaticTargets) {
    save(2);
    auto menu = open<save_menu_t>(true);
    ASSERT_TRUE(menu->SetMode(menus::save_load::mode::move_source, false, -1));
    menu->ExecuteOperation(2, menus::save_load::mode::stay);
    EXPECT_EQ(menu->mode, menus::save_load::mode::move_target);
    sounds();
    // Slot 104 is automatic. The refusal also drops the operation back to the normal mode, so the
    // move has to be started anew below.
    menu->ExecuteOperation(104, menus::save_load::mode::stay);
    EXPECT_EQ(menu->mode, menus::save_load::mode::normal);
    EXPECT_EQ(sounds(), names{"se003"});

    ASSERT_TRUE(menu->SetMode(menus::save_load::mode::move_source, false, -1));
    menu->ExecuteOperation(2, menus::save_load::mode::stay);
    sounds();
    menu->ExecuteOperation(8, menus::save_load::mode::stay);
    EXPECT_EQ(menus::ToplevelMenus().size(), 1u) << "a move asks nothing";
    // Exchanging with an empty slot leaves the source empty, so the save is found in slot 8 alone.
    EXPECT_FALSE(SlotCatalogue()[2].used);
    EXPECT_TRUE(SlotCatalogue()[8].used);
    EXPECT_EQ(menu->mode, menus::save_load::mode::move_source);
    EXPECT_EQ(sounds(), names{"se001"});
}

TEST_F(SaveLoadMenu, ADeleteWithAReturnModeReturnsToItWhateverTheAnswer) {
    save(2);
    auto menu = open<save_menu_t>(true);
    // No comes first again: the save must survive the first round for the second to delete it.
    for (const std::int32_t answer : {7, 6}) {
        SCOPED_TRACE(answer);
        (void)menu->SetMode(menus::save_load::mode::move_source, false, -1);
        // As the Delete key does: straight into the delete mode.
        menu->mode = menus::save_load::mode::erase;
        sounds();
        // The second argument names the mode to go to once the question is answered. Here it is
        // the move mode that was active before the deletion.
        menu->ExecuteOperation(2, menus::save_load::mode::move_source);
        EXPECT_EQ(sounds(), names{"se001"});
        auto box = front_box();
        ASSERT_TRUE(box);
        EXPECT_NE(box_text(*box).find("003 \"Garden\""), std::string::npos) << box_text(*box);
        box->MessageBoxFinish(answer);
        EXPECT_EQ(menu->mode, menus::save_load::mode::move_source);
        EXPECT_EQ(SlotCatalogue()[2].used, answer != 6);
        EXPECT_EQ(sounds(), names{answer == 6 ? "se001" : "se002"});
    }
    // Nothing to delete: refused without a question.
    menu->mode = menus::save_load::mode::erase;
    // The Yes of the last round has emptied slot 2, so the same call now meets an empty slot and
    // is refused with se003 and without a box.
    menu->ExecuteOperation(2, menus::save_load::mode::stay);
    EXPECT_EQ(menus::ToplevelMenus().size(), 1u);
    EXPECT_EQ(sounds(), names{"se003"});
}

// A question outlives a menu closed under it: its answer then reaches
// nothing and deletes nothing.
TEST_F(SaveLoadMenu, AnAnswerAfterTheMenuHasGoneDoesNothing) {
    save(2);
    auto menu = open<save_menu_t>(true);
    ASSERT_TRUE(menu->SetMode(menus::save_load::mode::erase, false, -1));
    menu->ExecuteOperation(2, menus::save_load::mode::stay);
    auto box = front_box();
    ASSERT_TRUE(box);
    menu->Close(false);
    // The stack gave up its share on closing and the test gives up its own below. If the weak
    // pointer has then expired, the open question does not keep the menu alive either.
    const std::weak_ptr<save_menu_t> gone = menu;
    menu.reset();
    ASSERT_TRUE(gone.expired());
    // Answers Yes, the one answer that would delete. The box itself lives on through the pointer
    // held here.
    box->MessageBoxFinish(6);
    EXPECT_TRUE(SlotCatalogue()[2].used);
}

TEST_F(SaveLoadMenu, CancelStepsBackOneModeAndModeZeroCloses) {
    auto menu = open<save_menu_t>(true);
    struct case_t {
        std::int32_t from, to;
    };
    // Modes 1 to 3 step back to normal. The target modes 4 and 5 step back to the source modes of
    // the same operation, 1 for copy and 2 for move.
    for (const case_t c : {case_t{1, 0}, case_t{2, 0}, case_t{3, 0}, case_t{4, 1}, case_t{5, 2}}) {
        SCOPED_TRACE(c.from);
        // The last argument is the marked slot. Only the target modes are entered with one, and
        // the cancel must clear it.
        ASSERT_TRUE(menu->SetMode(c.from, false, c.from >= 4 ? 3 : -1));
        sounds();
        menu->OnCancel();
        EXPECT_EQ(menu->mode, c.to);
        EXPECT_EQ(menu->marked_slot, -1);
        EXPECT_EQ(sounds(), names{"se002"});
    }
    // A cancel while a slot is dragged is refused.
    menu->dragged_slot = 3;
    menu->OnCancel();
    EXPECT_EQ(sounds(), names{"se003"});
    EXPECT_EQ(menus::ToplevelMenus().size(), 1u);
    // The drag must end first, or the cancel below would be refused as well. The last case also
    // left the menu in mode 2, hence the return to normal before the closing cancel.
    menu->dragged_slot = -1;
    ASSERT_TRUE(menu->SetMode(menus::save_load::mode::normal, false, -1));
    menu->OnCancel();
    EXPECT_TRUE(menus::ToplevelMenus().empty());
    EXPECT_EQ(sounds(), names{"se002"});
}

// The shown page's tab and the button of the running operation are lit;
// a target mode lights the button of its operation.
TEST_F(SaveLoadMenu, ThePageTabAndTheOperationButtonAreLit) {
    constexpr std::uint32_t lit = 0xFF7FF4FFu, plain = 0xFFFFFFFFu;
    auto menu = open<save_menu_t>(true);
    (void)menu->SetPage(2);
    (void)menu->SetPage(5);
    // The page tabs are one row with a column for each page, so the page is the first coordinate.
    // The operation buttons below are one column and use the second.
    const auto tab = [&](std::int32_t page) { return menu->widget()->GetCell({page, 0})->colors[0]; };
    EXPECT_EQ(tab(5), lit);
    // Page 2 was shown before page 5, so its tab has to lose the light again.
    EXPECT_EQ(tab(2), plain);
    // The top byte stays FF and each of the other three is halved, rounded down: 7F gives 3F, F4
    // gives 7A and FF gives 7F.
    EXPECT_EQ(menu->widget()->GetCell({5, 0})->colors[2], 0xFF3F7A7Fu) << "halved outside the top group";

    ASSERT_TRUE(menu->mode_menu);
    const auto button = [&](std::int32_t row) { return menu->mode_menu->GetCell({0, row})->colors[0]; };
    struct case_t {
        std::int32_t mode;
        std::uint32_t copy, move, erase;
    };
    // Modes 4 and 5 light the same buttons as 1 and 2, and mode 3 lights the delete button. In
    // mode 0 none is lit.
    for (const case_t c : {case_t{0, plain, plain, plain}, case_t{1, lit, plain, plain}, case_t{2, plain, lit, plain},
                           case_t{3, plain, plain, lit}, case_t{4, lit, plain, plain}, case_t{5, plain, lit, plain}}) {
        SCOPED_TRACE(c.mode);
        (void)menu->SetMode(c.mode, false, c.mode >= 4 ? 3 : -1);
        EXPECT_EQ(button(0), c.copy);
        EXPECT_EQ(button(1), c.move);
        EXPECT_EQ(button(2), c.erase);
        EXPECT_EQ(menu->current_page, 5) << "the page stays through a mode change";
    }
}

TEST_F(SaveLoadMenu, AScriptMenuBlocksOnlyOtherScriptMenus) {
    EXPECT_FALSE(menus::IsSaveLoadMenuOpen());
    // The first argument is true for a script's menu. Passing false makes a member menu, as
    // member() confirms below.
    ASSERT_TRUE(menus::OpenSaveMenu(false, false));
    EXPECT_TRUE(menus::IsSaveLoadMenuOpen());
    EXPECT_FALSE(menus::IsScriptSaveLoadMenuOpen());
    EXPECT_TRUE(menus::ToplevelMenus().front()->member());
    // A member menu does not stop a script from opening its own.
    ASSERT_TRUE(menus::OpenSaveMenu(true, false));
    EXPECT_EQ(menus::ToplevelMenus().size(), 2u);
    EXPECT_TRUE(menus::IsScriptSaveLoadMenuOpen());
    // One open script menu blocks both kinds, the save menu and the load menu alike, and the
    // refused calls leave the stack as it was.
    EXPECT_FALSE(menus::OpenSaveMenu(true, true));
    EXPECT_FALSE(menus::OpenLoadMenu(true));
    EXPECT_EQ(menus::ToplevelMenus().size(), 2u);
}

TEST_F(SaveLoadMenu, ASaveClosesItsMenuOrTheWholeEpisode) {
    for (const bool member : {false, true}) {
        SCOPED_TRACE(member);
        // A member box stands in for the system menu of the episode.
        auto system_menu = menus::OpenMessageBox(true, u"System", nullptr, 0, nullptr);
        auto menu = open<save_menu_t>(member);
        // Each round has a slot of its own, because the first round's save would make the same
        // slot ask before overwriting.
        const std::int32_t slot = member ? 8 : 7;
        menu->OnSlotChosen(slot);  // an empty slot: no question
        EXPECT_TRUE(SlotCatalogue()[slot].used);
        EXPECT_FALSE(menus::IsSaveLoadMenuOpen());
        const auto& stack = menus::ToplevelMenus();
        const bool system_menu_open = std::find(stack.begin(), stack.end(), system_menu) != stack.end();
        // After a save, a menu that is not a member closes alone. A member menu takes the other
        // members with it, here the box standing for the system menu.
        EXPECT_EQ(system_menu_open, !member);
        // The notice is opened after the closing, so it remains even when the whole episode has
        // gone.
        auto box = front_box();
        ASSERT_TRUE(box) << "the saved notice";
        EXPECT_NE(box_text(*box).find("Game data has been saved."), std::string::npos);
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SaveLoadMenu, AFailedLoadKeepsTheMenuAndClearsThePendingSlot) {
    auto menu = open<load_menu_t>(true);
    menu->OnSlotChosen(4);  // no save there
    EXPECT_EQ(menu->pending_load_slot, 4) << "asked first";
    auto box = front_box();
    ASSERT_TRUE(box);
    box->MessageBoxFinish(6);
    // The failed load must reset this, or the slot would still count as waiting for an answer.
    EXPECT_EQ(menu->pending_load_slot, -1);
    EXPECT_TRUE(menus::IsSaveLoadMenuOpen());
}

// A language pack may replace the questions: its pattern is formatted
// through the checked formatter, and one whose conversions do not fit the
// arguments gives way to the built-in text.
TEST_F(SaveLoadMenu, PackQuestionsAreFormattedCheckedWithTheBuiltInTextAsFallback) {
    save(2);
    struct case_t {
        const char* pattern;
        const char* shown;
    };
    // The arguments are the slot's number and then its title. The first pattern takes them in that
    // order; the second wants a string first and a number after it, so it is rejected before
    // anything is formatted.
    for (const case_t c : {case_t{"+%03d \"%s\" weg?", "003 \"Garden\" weg?"},
                           case_t{"+%s entfernen %d?", "Delete data."}}) {
        SCOPED_TRACE(c.pattern);
        UiText::text_table_t& table = UiText::saveload_text_table;
        const auto pack = files_test::load_pack(nlohmann::json{{"saveload", {{"42", c.pattern}}}});
        ASSERT_TRUE(pack);
        // Marks the table as not loaded so that the next request fills it again, this time from
        // the pack.
        table.state = UiText::text_table_t::not_loaded;
        UiText::GetMessage(table, &*pack, u"lang_xx");
        auto menu = open<save_menu_t>(true);
        ASSERT_TRUE(menu->SetMode(menus::save_load::mode::erase, false, -1));
        menu->ExecuteOperation(2, menus::save_load::mode::stay);
        auto box = front_box();
        // Reset as soon as the question has been built and before the next assertion can leave the
        // test, so that the pack's texts do not reach later tests.
        table.state = UiText::text_table_t::not_loaded;
        ASSERT_TRUE(box);
        const std::string text = box_text(*box);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        // The word occurs only in the second pattern, so finding it would mean that part of the
        // rejected text was shown.
        EXPECT_EQ(text.find("entfernen"), std::string::npos) << text;
        menus::CloseAllToplevelMenus();
    }
}

}  // namespace
