// The save and load menus' input: page keys and filters, the focus ring,
// the polled number and Delete keys, and dragging slots onto slots and the
// bin.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/ds_sound.h"
#include "app/modal_dialog.h"
#include "app/settings.h"
#include "app/sound_fixture.h"
#include "common/audio_fixtures.h"
#include "common/service_fakes.h"
#include "files/file_names.h"
#include "menus/message_box.h"
#include "menus/save_load_menu.h"
#include "menus/toplevel.h"
#include "olib/shell_services.h"
#include "platform/image.h"
#include "platform/input.h"
#include "script/save_image.h"
#include "script/save_slots.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "script/slot_catalogue.h"
#include "script/slot_files.h"
#include "slot_game_fixture.h"
#include "ui/menu/menu2.h"

using menu2::CMenu2;
using menu2::Grid;
using menus::save_load_menu_t;
namespace vk = platform::input::vk;
namespace slm = menus::save_load::mode;

namespace {

using audio_fixtures::silent_wav;

// The scenario a save is taken in.

// Each system sound lasts its own number of seconds, so that the sounds
// played tell which they were.
// Far enough from the press for a drag, still inside a slot's cell.
constexpr std::int32_t drag_start = 20;

// The index into this array is what ties a name to a length: SetUp writes se001 with 3 seconds of
// silence, se002 with 4 and se003 with 5, and sounds_since turns a length back into a name. In the
// tests below se001 goes with an accepted action, se002 with a cancelled drag and se003 with a
// refusal. A fourth name would also need the bounds of 3 in SetUp and sounds_since raised.
const char* const sound_names[] = {"se001", "se002", "se003"};
constexpr std::uint32_t first_sound_seconds = 3;

// Drives real save and load menus through faked pointer services and the polled key and button
// state. Nothing here runs in the background: an input helper changes state or sends one event,
// and the menu's own polling sees the change only when frame is called. Tests therefore read as
// input, frame, expectation, and leaving out a frame means the polled part of the step has not
// happened yet.
class SaveLoadInput : public SoundTest {
protected:
    // The last two steps are assertions because the slot tests depend on them: save_slot needs a
    // running slot game and a captured save point. If either fails, googletest skips the test body
    // but still runs TearDown.
    void SetUp() override {
        SoundTest::SetUp();
        open_device();
        slot_game::use_folders(program_, home_ / "saves");
        for (std::uint32_t i = 0; i < 3; ++i)
            write(std::string("sound/") + sound_names[i] + ".wav", silent_wav(first_sound_seconds + i));
        open_sound();
        ProcessSettings().sound_level = 10000;
        write_bin_picture();

        auto& shell = test_services::install_fake<test_services::fake_shell_t>(ShellService);
        // Both fakes work on the one static pointer array, so a menu asking for the pointer
        // position gets the place move_to last set, and a menu moving the pointer is seen by the
        // helpers. The comma expression ends in true, which reports success to the caller.
        shell.cursor = [](std::int32_t& x, std::int32_t& y) { return x = pointer[0], y = pointer[1], true; };
        shell.set_cursor = [](std::int32_t x, std::int32_t y) { return pointer[0] = x, pointer[1] = y, true; };
        auto& cursor = test_services::install_fake<test_services::fake_cursor_t>(CursorService);
        // Keeps each requested cursor look in order, so the bin test can check the whole sequence
        // and not just the last look.
        cursor.mode = [this](std::int32_t m) { cursor_modes.push_back(m); };

        ASSERT_TRUE(slot_game::start());
        ASSERT_EQ(CaptureSavePoint(u"Garden", nullptr, false), save_result::saved);
    }
    // Ends the slot game before the base class takes down the sound and folders it was started on,
    // the reverse of the order in SetUp.
    void TearDown() override {
        slot_game::end();
        SoundTest::TearDown();
    }

    // The bin, 64 pixels square, where the menus look for their pictures.
    void write_bin_picture() {
        platform::image::picture_t picture;
        // 64 by 64 pixels at four bytes each give a pitch of 256 and a buffer of 16384 bytes.
        // Every byte is 0xFF, so the order of the colour channels makes no difference.
        picture.width = picture.height = 64;
        picture.pitch = 64 * 4;
        picture.pixels.assign(picture.pitch * picture.height, 0xFF);
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(platform::image::encode_png(picture, png));
        write("bmp/bin.png", png);
    }

    // A fatal assertion leaves only the function it stands in, so a failed save is recorded as a
    // failure but the calling test carries on.
    static void save_slot(std::int32_t slot) {
        ASSERT_EQ(SaveGameData(save_command_first + slot, true), save_result::saved);
    }
    // Slot numbers count from 0 across pages of two columns and five rows: page * 10 + column * 5
    // + row. Cell {1, 2} on page 0 is slot 7, cell {0, 1} on page 4 is slot 41, and the automatic
    // page, page 10, begins at slot 100.
    static bool used(std::int32_t slot) { return SlotCatalogue()[std::size_t(slot)].used; }

    // Opens a save menu (switching not allowed) or a load menu, as the
    // message window's buttons do, and lets it run a frame.
    static std::shared_ptr<save_load_menu_t> open(bool save) {
        // Uses EXPECT and not ASSERT because a googletest fatal assertion cannot stand in a
        // function that returns a value. A failed opening shows up as a null result, which is why
        // callers assert on the menu before using it.
        EXPECT_TRUE(save ? menus::OpenSaveMenu(false, false) : menus::OpenLoadMenu(false));
        auto& stack = menus::ToplevelMenus();
        auto menu = stack.empty() ? nullptr : std::dynamic_pointer_cast<save_load_menu_t>(stack.front());
        // This first frame matters to the key tests: a key already down at this point counts as
        // held since the opening, not as newly pressed.
        if (menu) frame(*menu);
        return menu;
    }
    // The front of the stack is the window on top. The result is null both for an empty stack and
    // when something other than a message box is in front, so a null also serves as proof that no
    // question was asked.
    static std::shared_ptr<menus::messagebox_t> front_box() {
        auto& stack = menus::ToplevelMenus();
        return stack.empty() ? nullptr : std::dynamic_pointer_cast<menus::messagebox_t>(stack.front());
    }

    // One frame of the menu's own polling.
    static void frame(save_load_menu_t& menu) { menu.OnFrame(*menu.widget(), 1.0 / 60); }
    // Changes the polled state only and sends no event, so the menu notices at its next frame. The
    // code indexes the key array directly; for the digits it is the character itself, such as '3'.
    static void key(std::uint8_t code, bool down) { DIApplication.keys[code] = down ? platform::input::key_down : 0; }
    // A key let go for a frame, pressed for one, then let go.
    static void tap(save_load_menu_t& menu, std::uint8_t code) {
        // The frame with the key up comes first so that the next one is a change from up to down.
        // Without it a key left down by an earlier step would look held, and held keys do nothing.
        key(code, false);
        frame(menu);
        key(code, true);
        frame(menu);
        key(code, false);
        frame(menu);
    }
    // A command as a key press reaching the widget in front.
    static void command(menu2::Input_ID id) {
        // Goes through the registry's front widget instead of a named one, so the result depends
        // on where the focus is. That is what the focus ring tests need.
        auto* front = dynamic_cast<CMenu2*>(menu2::CWidgets::GetTopLevel()->Front());
        ASSERT_NE(front, nullptr);
        (void)front->OnInput(menu2::InputEvent{id, menu2::event_flag::press, 0, 0}, 0);
    }

    // The pointer over the grid, as the registry reports a move.
    static void move_to(CMenu2& grid, std::int32_t x, std::int32_t y) {
        // The stored position is set before the event is sent, so the coordinates in the event
        // agree with what the cursor service answers if the menu asks during handling.
        pointer[0] = x, pointer[1] = y;
        (void)grid.OnInput(menu2::InputEvent{menu2::INPUT_POINTER_MOVE, 0, x, y}, 0);
    }
    static void press(CMenu2& grid) {
        // A press reaches the menu by two ways, the polled button state and the event to the grid.
        // Both are set here, and release clears both, so that the two do not contradict each other
        // at the next frame.
        DIApplication.mouse.buttons[0] = platform::input::key_down;
        (void)grid.OnInput(menu2::InputEvent{menu2::INPUT_POINTER_1, menu2::event_flag::press, pointer[0], pointer[1]},
                           0);
    }
    static void release(CMenu2& grid) {
        DIApplication.mouse.buttons[0] = 0;
        (void)grid.OnInput(menu2::InputEvent{menu2::INPUT_POINTER_1, 0, pointer[0], pointer[1]}, 0);
    }
    // Taken from the cell's rectangle as the grid reports it, so the tests hold no pixel positions
    // of the layout.
    static std::array<std::int32_t, 2> centre(CMenu2& grid, Grid cell) {
        const auto r = grid.GetCellRect(cell);
        return {std::int32_t((r.left + r.right) / 2), std::int32_t((r.top + r.bottom) / 2)};
    }
    // Presses the middle of the cell, moves the pointer far enough inside
    // the cell for a drag to start, then on to the point (on the grid shown
    // by then), a frame after each step.
    static void press_and_move(save_load_menu_t& menu, Grid cell, std::array<std::int32_t, 2> to) {
        {
            // The reference lives only in this block because the shown grid may be another one
            // once the drag has begun. The final move asks the menu for its grid again.
            CMenu2& grid = *menu.ShownGrid();
            const auto from = centre(grid, cell);
            move_to(grid, from[0], from[1]);
            press(grid);
            frame(menu);
            // A step of 20 pixels passes the drag distance while the pointer is still over the
            // source cell, so the drag picks up the pressed slot and not its neighbour. The frame
            // after it is where the menu starts the drag, before the pointer leaves for the
            // target.
            move_to(grid, from[0] + drag_start, from[1]);
            frame(menu);
        }
        move_to(*menu.ShownGrid(), to[0], to[1]);
        frame(menu);
    }
    // The pointer reaches the point on the shown grid and the button goes
    // up there.
    static void drop_at(save_load_menu_t& menu, std::array<std::int32_t, 2> at) {
        // Asked for afresh because the page may have turned since the drag began, as in the page
        // tab test, where the drop must land on the new page's grid.
        CMenu2& grid = *menu.ShownGrid();
        move_to(grid, at[0], at[1]);
        release(grid);
        frame(menu);
    }

    // The system sounds played since `before` sounds were made.
    static std::vector<std::string> sounds_since(std::size_t before) {
        std::vector<std::string> out;
        const auto& sounds = shell::GetDirectSound()->sounds;
        auto it = sounds.begin();
        // The minimum keeps the iterator inside the list should it have become shorter than the
        // earlier count; advancing past the end would be undefined.
        std::advance(it, std::min(before, sounds.size()));
        for (; it != sounds.end(); ++it) {
            double seconds = 0;
            // A sound whose length cannot be read is left out, so it does not appear in the result
            // at all.
            if (platform::hr::failed((*it)->GetDuration(seconds))) continue;
            // Adding 0.5 before the cut rounds to the nearest second, which absorbs small errors
            // in the reported length. A length of 4.98 becomes 5, minus 3 gives index 2, and so
            // se003.
            const auto n = std::int64_t(seconds + 0.5) - std::int64_t(first_sound_seconds);
            // A length that belongs to none of the three sounds becomes "?", so that an unexpected
            // sound fails the comparison instead of going unnoticed.
            out.push_back(n >= 0 && n < 3 ? sound_names[n] : "?");
        }
        return out;
    }
    static std::size_t sound_count() { return shell::GetDirectSound()->sounds.size(); }

    // Static so that the static helpers and the capture-free service fakes can reach it. SetUp
    // does not reset it, so a test that cares about the position sets it through move_to first.
    static inline std::int32_t pointer[2] = {0, 0};
    std::vector<std::int32_t> cursor_modes;
};

using sounds_t = std::vector<std::string>;

TEST_F(SaveLoadInput, DraggingASlotMovesItCtrlCopiesAndItsOwnCellCancels) {
    struct row_t {
        const char* name;
        std::int32_t start_mode;
        bool ctrl;
        Grid target;
        // The first is read as soon as the drag has begun, the second after a frame with the Ctrl
        // state of the row applied. They differ only in the Ctrl row, where a move becomes a copy.
        std::int32_t mode_while_dragging, mode_held;
        bool source_used, target_used;
        const char* sound;
    };
    // Slot 2 lies at {0, 2} and the target {1, 2} is slot 7, so a move leaves only 7 used and a
    // copy leaves both. The last row starts in copy mode, so dragging copies without Ctrl; its
    // drop on the source cell cancels, and the menu ends in mode 0, not back in copy mode.
    const row_t rows[] = {
        {"a user slot in mode 0 moves", slm::normal, false, {1, 2}, slm::move_target, slm::move_target, false, true,
         "se001"},
        {"Ctrl copies", slm::normal, true, {1, 2}, slm::move_target, slm::copy_target, true, true, "se001"},
        {"onto its own cell ends in mode 0", slm::copy_source, false, {0, 2}, slm::copy_target, slm::copy_target, true,
         false, "se002"},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one save folder, and the first leaves slot 7 filled. Clearing both slots
        // gives each row the same start: 2 used, 7 free.
        for (std::int32_t s : {2, 7})
            if (used(s)) {
                ASSERT_TRUE(DeleteSaveSlot(s));
            }
        save_slot(2);
        auto menu = open(true);
        ASSERT_TRUE(menu);
        if (r.start_mode != slm::normal) {
            ASSERT_TRUE(menu->SetMode(r.start_mode, false, -1));
        }
        const auto target = centre(*menu->ShownGrid(), r.target);

        press_and_move(*menu, {0, 2}, target);
        ASSERT_TRUE(menu->IsDragging());
        EXPECT_EQ(menu->dragged_slot, 2);
        EXPECT_EQ(menu->marked_slot, 2);
        EXPECT_EQ(menu->mode, r.mode_while_dragging);
        // The tab and mode menus are switched off for the length of the drag, and the checks after
        // the drop make sure they come back.
        EXPECT_FALSE(menu->tab_menu->IsActive());
        EXPECT_FALSE(menu->mode_menu->IsActive());

        // Ctrl is polled, so the mode follows it only after the next frame. It stays down through
        // the drop and is let go afterwards, because releasing it earlier would turn the copy back
        // into a move.
        key(vk::lcontrol, r.ctrl);
        frame(*menu);
        EXPECT_EQ(menu->mode, r.mode_held);

        // Counted after the drag has started, so only sounds made by the drop are compared.
        const std::size_t before = sound_count();
        drop_at(*menu, target);
        key(vk::lcontrol, false);
        EXPECT_FALSE(menu->IsDragging());
        EXPECT_EQ(menu->mode, slm::normal);
        EXPECT_EQ(used(2), r.source_used);
        EXPECT_EQ(used(7), r.target_used);
        EXPECT_EQ(sounds_since(before), sounds_t{r.sound});
        EXPECT_TRUE(menu->tab_menu->IsActive());
        EXPECT_TRUE(menu->mode_menu->IsActive());
        menus::CloseAllToplevelMenus();
    }
}

// Slot 100 at {0, 0} of the automatic page is dragged to {1, 0}, slot 105. Holding Shift changes
// the default copy into a move, but the drop is then refused with se003, and both slots must stay
// as they were.
TEST_F(SaveLoadInput, ShiftMovesADraggedAutomaticSlotWhichTheMoveThenRefuses) {
    save_slot(100);
    auto menu = open(false);
    ASSERT_TRUE(menu);
    // A load menu opens on page 0, and the minus key is the way to the automatic page. It works in
    // the load menu only, which is why this test does not use a save menu.
    tap(*menu, vk::oem_minus);
    ASSERT_EQ(menu->current_page, menus::save_load::automatic_page);
    press_and_move(*menu, {0, 0}, centre(*menu->ShownGrid(), {1, 0}));
    ASSERT_TRUE(menu->IsDragging());
    EXPECT_EQ(menu->mode, slm::copy_target) << "automatic slots are copied";
    key(vk::rshift, true);
    frame(*menu);
    EXPECT_EQ(menu->mode, slm::move_target);

    const std::size_t before = sound_count();
    drop_at(*menu, centre(*menu->ShownGrid(), {1, 0}));
    key(vk::rshift, false);
    EXPECT_EQ(sounds_since(before), sounds_t{"se003"});
    EXPECT_EQ(menu->mode, slm::normal);
    EXPECT_TRUE(used(100));
    EXPECT_FALSE(used(105));
}

TEST_F(SaveLoadInput, TheBinAsksToDeleteAUserSlotAndRefusesAnAutomaticOne) {
    struct row_t {
        const char* name;
        std::int32_t slot;
        bool save_menu;
        Grid cell;
        bool asks;
        const char* sound;
    };
    // The automatic slot needs the load menu, since the save menu has no automatic page. Its row
    // expects no question, no change of cursor look and a slot that survives the drop.
    const row_t rows[] = {
        {"a user slot", 2, true, {0, 2}, true, "se001"},
        {"an automatic slot", 100, false, {0, 0}, false, "se003"},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        save_slot(r.slot);
        cursor_modes.clear();
        auto menu = open(r.save_menu);
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->bin_picture);
        if (!r.save_menu) tap(*menu, vk::oem_minus);
        // The rectangle holds left, top, right and bottom, so averaging opposite sides gives the
        // middle of the bin.
        const std::array<std::int32_t, 2> bin = {(menu->bin_rect[0] + menu->bin_rect[2]) / 2,
                                                 (menu->bin_rect[1] + menu->bin_rect[3]) / 2};
        press_and_move(*menu, r.cell, bin);
        ASSERT_TRUE(menu->IsDragging());
        // A second frame over the bin. The last frame of press_and_move was the first, and
        // together they account for the two entries of 2 in the expected cursor looks.
        frame(*menu);
        EXPECT_EQ(menu->over_bin, r.asks) << "only a user slot can go into the bin";

        const std::size_t before = sound_count();
        // Only the polled button goes up here and no event is sent to the grid, because the
        // pointer is over the bin. The menu has to notice the drop by polling.
        DIApplication.mouse.buttons[0] = 0;
        frame(*menu);
        EXPECT_EQ(sounds_since(before), sounds_t{r.sound});
        EXPECT_FALSE(menu->over_bin);
        auto box = front_box();
        EXPECT_EQ(bool(box), r.asks);
        if (r.asks) {
            EXPECT_EQ(cursor_modes, (std::vector<std::int32_t>{2, 2, 1}))
                << "the bin's look on each frame over it, then the normal one at the drop";
            EXPECT_EQ(menu->mode, slm::erase);
            // The answers are the Win32 values, 6 for yes and 7 for no. The slot is deleted only
            // when the box finishes with yes; until then the menu waits in erase mode.
            box->MessageBoxFinish(6);
            EXPECT_FALSE(used(r.slot));
        } else {
            EXPECT_TRUE(used(r.slot));
        }
        EXPECT_EQ(menu->mode, slm::normal) << "back to the mode before the drag";
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SaveLoadInput, APressThatMovesLessThanSixteenPixelsIsAClick) {
    save_slot(2);
    auto menu = open(false);
    ASSERT_TRUE(menu);
    CMenu2& grid = *menu->ShownGrid();
    const auto at = centre(grid, {0, 2});
    move_to(grid, at[0], at[1]);
    press(grid);
    frame(*menu);
    // Three pixels stay below the drag distance, so the press is still a click when the button
    // goes up. The release then chooses slot 2 for loading and opens the question.
    move_to(grid, at[0] + 3, at[1]);
    frame(*menu);
    EXPECT_FALSE(menu->IsDragging());
    release(grid);
    frame(*menu);
    EXPECT_FALSE(menu->IsDragging());
    EXPECT_EQ(menu->mode, slm::normal);
    EXPECT_EQ(menu->pending_load_slot, 2) << "the click chose the slot";
    EXPECT_TRUE(front_box()) << "the load asks first";
}

TEST_F(SaveLoadInput, APressHeldWhileTheMenuOpensNeverDrags) {
    save_slot(2);
    // The button is down before the menu exists, so the menu's polling sees no change from up to
    // down. The press event and a move of 100 pixels, far beyond the drag distance, must then
    // still not start a drag.
    DIApplication.mouse.buttons[0] = platform::input::key_down;
    auto menu = open(true);
    ASSERT_TRUE(menu);
    CMenu2& grid = *menu->ShownGrid();
    const auto at = centre(grid, {0, 2});
    move_to(grid, at[0], at[1]);
    press(grid);
    frame(*menu);
    move_to(grid, at[0] + 100, at[1]);
    frame(*menu);
    EXPECT_FALSE(menu->IsDragging());
}

TEST_F(SaveLoadInput, BackStaysUsableAfterADragInAMenuThatCannotSwitch) {
    save_slot(2);
    auto menu = open(true);
    ASSERT_TRUE(menu);
    ASSERT_FALSE(menu->switch_allowed);
    // Slot 2 is dragged to {1, 4}, slot 9, and dropped. The drag switches the tab menu off, so the
    // point here is that the drop switches it on again even though this menu may not change to
    // loading.
    press_and_move(*menu, {0, 2}, centre(*menu->ShownGrid(), {1, 4}));
    ASSERT_TRUE(menu->IsDragging());
    drop_at(*menu, centre(*menu->ShownGrid(), {1, 4}));
    ASSERT_FALSE(menu->IsDragging());

    ASSERT_TRUE(menu->tab_menu->IsActive());
    ASSERT_TRUE(menu->tab_menu->Focus());
    (void)menu->tab_menu->SetCursorCell({0, 2}, false);
    // Makes sure the cell carries an integer before the next line reads through the pointer, and
    // that the cursor really stands on the Back tab.
    ASSERT_EQ(menu->tab_menu->GetCursorCell()->user_data.get_if<std::int32_t>() != nullptr, true);
    EXPECT_EQ(*menu->tab_menu->GetCursorCell()->user_data.get_if<std::int32_t>(), menus::save_load::tab_back);
    menu->tab_menu->ExecuteInput(menu2::INPUT_DECIDE, false, false);
    EXPECT_FALSE(menus::IsSaveLoadMenuOpen()) << "Back closed the menu";
}

TEST_F(SaveLoadInput, DeleteAsksAboutTheSlotUnderTheCursorAndReturnsToTheModeBefore) {
    struct row_t {
        const char* name;
        std::int32_t start_mode, marked;
        std::int32_t answer;
        std::int32_t mode_after;
    };
    // Slot 2 is the one asked about, while slot 5 is merely the marked source where a mode needs
    // one. From a target mode the menu returns to the matching source mode, whatever the answer:
    // copy_target comes back as copy_source, move_target as move_source.
    const row_t rows[] = {
        {"normal, yes", slm::normal, -1, 6, slm::normal},
        {"normal, no", slm::normal, -1, 7, slm::normal},
        {"copy source, yes", slm::copy_source, -1, 6, slm::copy_source},
        {"copy target, no", slm::copy_target, 5, 7, slm::copy_source},
        {"move target, yes", slm::move_target, 5, 6, slm::move_source},
        {"delete, no", slm::erase, -1, 7, slm::erase},
    };
    save_slot(5);
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        // A yes in the row before deleted slot 2, and a no left it in place, so it is saved again
        // only when needed. Slot 5 is never the one deleted and is saved once, before the loop.
        if (!used(2)) save_slot(2);
        auto menu = open(true);
        ASSERT_TRUE(menu);
        if (r.start_mode != slm::normal) {
            ASSERT_TRUE(menu->SetMode(r.start_mode, false, r.marked));
        }
        (void)menu->ShownGrid()->SetCursorCell({0, 2}, false);
        ASSERT_TRUE(menu->ShownGrid()->Focus());

        // Delete acts on the grid's cursor cell, not on the pointer, so the cursor is put on {0,
        // 2} and the grid focused first.
        tap(*menu, vk::delete_);
        auto box = front_box();
        ASSERT_TRUE(box);
        EXPECT_EQ(menu->mode, slm::erase);
        EXPECT_EQ(menu->pending_slot, 2);
        box->MessageBoxFinish(r.answer);
        EXPECT_EQ(menu->mode, r.mode_after);
        // Deleted for 6 and kept for 7, which shows that the key alone removes nothing.
        EXPECT_EQ(used(2), r.answer != 6);
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SaveLoadInput, DeleteIsRefusedOnAnEmptySlotAndUnderABox) {
    save_slot(2);
    auto menu = open(true);
    ASSERT_TRUE(menu);
    (void)menu->ShownGrid()->SetCursorCell({0, 3}, false);
    // Cell {0, 3} is slot 3, which was not saved, so there is nothing to delete and no box may
    // open.
    std::size_t before = sound_count();
    tap(*menu, vk::delete_);
    EXPECT_EQ(sounds_since(before), sounds_t{"se003"});
    EXPECT_FALSE(front_box());

    (void)menu->ShownGrid()->SetCursorCell({0, 2}, false);
    ASSERT_TRUE(menus::OpenMessageBox(true, u"Over the menu", nullptr, shell::mb::ok, {}));
    // The cursor is now on the used slot 2, so the box above the menu is the one reason left for a
    // refusal. The count is taken again after the box opens, to leave out any sound of the
    // opening.
    before = sound_count();
    tap(*menu, vk::delete_);
    EXPECT_EQ(sounds_since(before), sounds_t{"se003"});
    EXPECT_EQ(menu->mode, slm::normal);
}

TEST_F(SaveLoadInput, NumberKeysOpenTheirPagesAndMinusTheAutomaticPage) {
    struct row_t {
        const char* name;
        bool save_menu;
        std::uint8_t key;
        std::int32_t page;
        bool sounds;
    };
    // A digit opens the page one below it, and 0 stands for the tenth: '3' gives page 2 and '0'
    // page 9. Choosing the page already shown still plays se001, while minus in the save menu is
    // ignored without any sound, not refused with se003.
    const row_t rows[] = {
        {"1 in the save menu", true, '1', 0, true},
        {"3", true, '3', 2, true},
        {"0", true, '0', 9, true},
        {"- in the save menu", true, vk::oem_minus, 0, false},
        {"- in the load menu", false, vk::oem_minus, 10, true},
        {"0 in the load menu", false, '0', 9, true},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        auto menu = open(r.save_menu);
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->current_page, 0);
        const std::size_t before = sound_count();
        tap(*menu, r.key);
        EXPECT_EQ(menu->current_page, r.page);
        EXPECT_EQ(sounds_since(before), r.sounds ? sounds_t{"se001"} : sounds_t{});
        // The focus goes to the newly shown grid, so the arrow keys work on the new page straight
        // away.
        EXPECT_EQ(menu2::CWidgets::GetTopLevel()->Front(), menu->ShownGrid()) << "the grid has the focus";
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SaveLoadInput, NumberKeysWaitWhileABoxStandsAboveAndKeysHeldAtOpeningDoNothing) {
    // Goes down before open, whose first frame already sees it held. As a fresh press it would
    // have opened page 3.
    key('4', true);
    auto menu = open(true);
    ASSERT_TRUE(menu);
    frame(*menu);
    EXPECT_EQ(menu->current_page, 0) << "held since before the menu opened";

    ASSERT_TRUE(menus::OpenMessageBox(true, u"Over the menu", nullptr, shell::mb::ok, {}));
    // This is a fresh press and would open page 2 if the box were not in front.
    tap(*menu, '3');
    EXPECT_EQ(menu->current_page, 0);
}

TEST_F(SaveLoadInput, NextAndPreviousGoRoundGridTabsAndModes) {
    auto menu = open(true);
    ASSERT_TRUE(menu);
    menu2::CWidgets* registry = menu2::CWidgets::GetTopLevel();
    ASSERT_EQ(registry->Front(), menu->ShownGrid());
    // The page tabs are not part of the ring. Starting from the grid, going back visits the tab
    // menu, the mode menu and the grid again, and the list for going on below is the same ring in
    // reverse.
    const std::vector<menu2::CWidget*> previous = {menu->tab_menu.get(), menu->mode_menu.get(), menu->ShownGrid()};
    for (menu2::CWidget* expected : previous) {
        command(menu2::INPUT_PREVIOUS);
        EXPECT_EQ(registry->Front(), expected);
    }
    const std::vector<menu2::CWidget*> next = {menu->mode_menu.get(), menu->tab_menu.get(), menu->ShownGrid()};
    for (menu2::CWidget* expected : next) {
        command(menu2::INPUT_NEXT);
        EXPECT_EQ(registry->Front(), expected);
    }
    // From the page tabs both ways lead out of the strip.
    ASSERT_TRUE(menu->widget()->Focus());
    command(menu2::INPUT_PREVIOUS);
    EXPECT_EQ(registry->Front(), menu->tab_menu.get());
}

TEST_F(SaveLoadInput, PageCommandsWrapOnAFreshPressAndStopAtTheEndsWhenHeldOrWheeled) {
    enum target_t { grid, strip, tabs };
    struct row_t {
        const char* name;
        target_t target;
        menu2::Input_ID id;
        // Tells a held key from a fresh press. On page 9 a fresh right goes round to page 0, while
        // a repeated one stays, so holding the key down cannot run through the pages endlessly.
        bool repeat;
        std::int32_t from_page;
        Grid cursor;  // on the grid
        std::int32_t page;
        Grid cursor_after;
    };
    // Leaving the grid sideways keeps the row and enters at the opposite column: right from {1, 2}
    // on page 3 gives {0, 2} on page 4. The other page commands keep the cell. The wheel stops at
    // both ends even without repeat, since its rows pass false.
    const row_t rows[] = {
        {"right off the last column", grid, menu2::INPUT_RIGHT, false, 3, {1, 2}, 4, {0, 2}},
        {"left off the first column", grid, menu2::INPUT_LEFT, false, 3, {0, 4}, 2, {1, 4}},
        {"right off the last page wraps", grid, menu2::INPUT_RIGHT, false, 9, {1, 0}, 0, {0, 0}},
        {"held right stops at the last page", grid, menu2::INPUT_RIGHT, true, 9, {1, 0}, 9, {1, 0}},
        {"held left stops at the first page", grid, menu2::INPUT_LEFT, true, 0, {0, 1}, 0, {0, 1}},
        {"page down wraps", grid, menu2::INPUT_PAGE_DOWN, false, 9, {1, 3}, 0, {1, 3}},
        {"held page down stops", grid, menu2::INPUT_PAGE_DOWN, true, 9, {1, 3}, 9, {1, 3}},
        {"the wheel stops at the first page", tabs, menu2::INPUT_WHEEL_FORWARD, false, 0, {0, 0}, 0, {0, 0}},
        {"the wheel stops at the last page", tabs, menu2::INPUT_WHEEL_BACK, false, 9, {0, 0}, 9, {0, 0}},
        {"the wheel turns", tabs, menu2::INPUT_WHEEL_BACK, false, 4, {1, 1}, 5, {1, 1}},
        {"end", tabs, menu2::INPUT_END, false, 2, {0, 3}, 9, {0, 3}},
        {"strip left wraps", strip, menu2::INPUT_LEFT, false, 0, {1, 1}, 9, {1, 1}},
        {"held strip left stops", strip, menu2::INPUT_LEFT, true, 0, {1, 1}, 0, {1, 1}},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        auto menu = open(true);
        ASSERT_TRUE(menu);
        (void)menu->SetPage(std::uint32_t(r.from_page));
        (void)menu->ShownGrid()->SetCursorCell(r.cursor, false);
        // The same page commands arrive through three widgets: the grid, the page tab strip, which
        // is the menu's own widget, and the tab menu. Each has its own first filter.
        CMenu2& widget = r.target == grid ? *menu->ShownGrid() : r.target == strip ? *menu->widget() : *menu->tab_menu;
        ASSERT_TRUE(widget.callbacks.first_filter);
        // A result of -1 means the filter has used up the command. It is expected even in the rows
        // where the page stops at an end, so the widget does not handle the key a second time.
        EXPECT_EQ(widget.callbacks.first_filter(widget, r.id, r.repeat, false, false), menu2::Input_ID(-1));
        EXPECT_EQ(menu->current_page, r.page);
        EXPECT_EQ(menu->ShownGrid()->cursor, r.cursor_after);
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SaveLoadInput, UpAndDownCrossBetweenTheGridAndThePageTabs) {
    auto menu = open(true);
    ASSERT_TRUE(menu);
    menu2::CWidgets* registry = menu2::CWidgets::GetTopLevel();
    CMenu2& grid = *menu->ShownGrid();
    (void)grid.SetCursorCell({1, 0}, false);
    ASSERT_TRUE(grid.Focus());
    command(menu2::INPUT_UP);
    EXPECT_EQ(registry->Front(), menu->widget().get());
    // The strip's cursor starts on the tab of the page shown, page 0, and not on the column the
    // grid was left from.
    EXPECT_EQ(menu->widget()->cursor, (Grid{0, 0}));
    command(menu2::INPUT_UP);
    EXPECT_EQ(registry->Front(), &grid);
    EXPECT_EQ(grid.cursor, (Grid{1, 4})) << "up from the tabs lands on the last row";
    command(menu2::INPUT_DOWN);
    EXPECT_EQ(registry->Front(), menu->widget().get());
    command(menu2::INPUT_DOWN);
    // Column 1 is remembered across the strip: down from the tabs lands on the first row of the
    // column left before.
    EXPECT_EQ(grid.cursor, (Grid{1, 0}));
}

TEST_F(SaveLoadInput, HoveringOverAPageTabWithADraggedSlotTurnsThePage) {
    save_slot(2);
    auto menu = open(true);
    ASSERT_TRUE(menu);
    // Called directly with cell {4, 0}, the tab of page 4, so the result depends on the drag alone
    // and not on where the tab lies on screen.
    menu->OnPageTabCursorMoved(*menu->widget(), {4, 0});
    EXPECT_EQ(menu->current_page, 0) << "no drag: hovering changes nothing";
    press_and_move(*menu, {0, 2}, centre(*menu->ShownGrid(), {1, 4}));
    ASSERT_TRUE(menu->IsDragging());
    menu->OnPageTabCursorMoved(*menu->widget(), {4, 0});
    EXPECT_EQ(menu->current_page, 4);
    // Slot 2 was picked up on page 0 and is dropped on {0, 1} of page 4, which is 4 * 10 + 0 * 5 +
    // 1 = 41. The dragged slot must survive the page turn for this move to work.
    drop_at(*menu, centre(*menu->ShownGrid(), {0, 1}));
    EXPECT_TRUE(used(41)) << "dropped on page 5";
    EXPECT_FALSE(used(2));
}

TEST_F(SaveLoadInput, TabModeAndPageTabDecisions) {
    enum widget_t { tabs, modes, page_tabs };
    struct row_t {
        const char* name;
        widget_t widget;
        std::int32_t start_mode;
        Grid cell;
        bool positioned;
        std::int32_t mode_after;
        std::int32_t page_after;
        const char* sound;
    };
    // A missing position is refused with se003 and changes nothing. Choosing the active mode again
    // leaves it, but from copy_target the Copy button steps back one stage to copy_source, and
    // Delete replaces move_source directly without passing through mode 0.
    const row_t rows[] = {
        {"Copy enters copy mode", modes, slm::normal, {0, 0}, true, slm::copy_source, 0, "se001"},
        {"Copy again leaves it", modes, slm::copy_source, {0, 0}, true, slm::normal, 0, "se001"},
        {"Copy while choosing the target", modes, slm::copy_target, {0, 0}, true, slm::copy_source, 0, "se001"},
        {"Delete", modes, slm::move_source, {0, 2}, true, slm::erase, 0, "se001"},
        {"a button without position", modes, slm::normal, {0, 1}, false, slm::normal, 0, "se003"},
        {"the menu's own tab leaves a mode", tabs, slm::erase, {0, 0}, true, slm::normal, 0, "se001"},
        {"the menu's own tab in mode 0", tabs, slm::normal, {0, 0}, true, slm::normal, 0, "se003"},
        {"Load where switching is not allowed", tabs, slm::normal, {0, 1}, false, slm::normal, 0, "se003"},
        {"a page tab", page_tabs, slm::normal, {6, 0}, true, slm::normal, 6, "se001"},
        {"no page tab", page_tabs, slm::normal, {6, 0}, false, slm::normal, 0, "se003"},
    };
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        auto menu = open(true);
        ASSERT_TRUE(menu);
        if (r.start_mode != slm::normal) {
            // Modes numbered from copy_target upwards are entered with slot 5 as the marked slot,
            // the lower ones with -1 for none.
            ASSERT_TRUE(menu->SetMode(r.start_mode, false, r.start_mode >= slm::copy_target ? 5 : -1));
        }
        (void)menu->ShownGrid()->SetCursorCell({1, 3}, false);
        const std::size_t before = sound_count();
        const Grid* at = r.positioned ? &r.cell : nullptr;
        switch (r.widget) {
        case tabs:
            menu->OnTabDecide(*menu->tab_menu, true, at, false);
            break;
        case modes:
            menu->OnModeDecide(*menu->mode_menu, true, at, false);
            break;
        case page_tabs:
            menu->OnDecide(*menu->widget(), true, at, false);
            break;
        }
        EXPECT_EQ(sounds_since(before), sounds_t{r.sound});
        EXPECT_EQ(menu->mode, r.mode_after);
        EXPECT_EQ(menu->current_page, r.page_after);
        EXPECT_EQ(menu->ShownGrid()->cursor, (Grid{1, 3})) << "the cursor cell stays";
        menus::CloseAllToplevelMenus();
    }
}

// Each step undoes one stage: Back turns copy_target into copy_source, a cancel from the mode menu
// returns to mode 0, and only a cancel in mode 0 closes the menu. The second argument tells the
// two apart, true for a decision and false for a cancel.
TEST_F(SaveLoadInput, CancelsAndBackStepBackAndCloseInModeZero) {
    auto menu = open(true);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->SetMode(slm::copy_target, false, 5));
    const Grid back{0, 2};
    menu->OnTabDecide(*menu->tab_menu, true, &back, false);
    EXPECT_EQ(menu->mode, slm::copy_source);
    menu->OnModeDecide(*menu->mode_menu, false, nullptr, false);
    EXPECT_EQ(menu->mode, slm::normal);
    EXPECT_TRUE(menus::IsSaveLoadMenuOpen());
    menu->OnDecide(*menu->widget(), false, nullptr, false);
    EXPECT_FALSE(menus::IsSaveLoadMenuOpen());
}

}  // namespace
