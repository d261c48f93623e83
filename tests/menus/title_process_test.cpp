// The title process: its life with the title state, item sets, the mouse
// path to a choice, and the frame's update (exit, unlock word, animation
// clocks, a choice with and without a label, sleeping beneath another
// process and waking).
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "adv/adv_start.h"
#include "adv/scene_objects.h"
#include "app/shell_state.h"
#include "app/sound_fixture.h"
#include "common/audio_fixtures.h"
#include "common/service_fakes.h"
#include "graphics/program_folder_fixture.h"
#include "menus/title_process.h"
#include "menus/title_service.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "olib/title_services.h"
#include "platform/input.h"
#include "platform/window.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "ui/menu/popup_menu.h"

namespace {

namespace wm = platform::window::wm;
namespace vk = platform::input::vk;
using menus::CTitleProcess;
using menus::TitleItem;

class TitleProcessTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        DisplayScale = 1.0;
        GameViewportRect = {};
        menus::ResetTitleFlags();
        menus::TitleInputGuard() = false;
        ClearScriptLocalVars();
        auto& shell = test_services::install_fake<test_services::fake_shell_t>(ShellService);
        shell.cursor = [this](std::int32_t& x, std::int32_t& y) {
            x = pointer_.x, y = pointer_.y;
            return true;
        };
        shell.set_cursor = [this](std::int32_t x, std::int32_t y) {
            pointer_ = {x, y};
            ++pointer_sets_;
            return true;
        };
        shell.typed = [this] { return &typed_; };
        shell.key_down = [](std::uint8_t) { return false; };  // Control up: no fast-forward
        test_services::install_fake<test_services::fake_cursor_t>(CursorService).mode = [this](std::int32_t m) {
            cursor_mode_ = m;
        };
        CTitleProcess::Init();
        (void)take_posted();
        stack_before_ = ProcessStack().size();  // earlier tests may leave processes beneath
    }
    void TearDown() override {
        if (CTitleProcess* p = menus::CurrentTitleProcess()) delete p;
        menus::CurrentTitleState().reset();
        menus::TitleInputGuard() = false;
        menus::TitleMeMenu().chosen = -1;
        menus::TitleMeMenu().keyHeld = 0;
        menus::ResetTitleFlags();
        (void)take_posted();
        DestroyScriptHost();
        ClearScriptLocalVars();
        adv::ClearSceneObjects(nullptr);
        ProgramFolderTest::TearDown();
    }

    static menus::TitleScreen& title() { return *menus::CurrentTitleState(); }
    // An item without pictures: enough for hit tests and choices.
    static TitleItem& add(menus::TitleRect rect, std::int32_t left, std::int32_t right = -1, std::string label = {}) {
        auto item = std::make_unique<TitleItem>();
        item->rect = rect;
        item->leftResult = left;
        item->rightResult = right;
        item->label = std::move(label);
        title().items.push_back(std::move(item));
        return *title().items.back();
    }
    CTitleProcess& start() {
        CTitleProcess::Start();
        EXPECT_NE(menus::CurrentTitleProcess(), nullptr);
        return *menus::CurrentTitleProcess();
    }
    // A message at the pointer, moved there first.
    std::int32_t send(std::uint32_t message, std::int32_t x, std::int32_t y, std::uintptr_t wparam = 0) {
        pointer_ = {x, y};
        return menus::CurrentTitleProcess()->WndProc(nullptr, message, wparam, platform::window::make_point_lparam(x, y));
    }

    // The messages posted since the last call (to the null window: the
    // thread's queue), their ids in order.
    static std::vector<std::uint32_t> take_posted() {
        std::vector<std::uint32_t> out;
        platform::window::message_t m;
        while (platform::window::peek_message(m, true)) out.push_back(m.message);
        return out;
    }

    static bool has_object(std::u16string_view name) {
        for (const adv::SceneObject& o : adv::SceneObjects())
            if (o.name == name) return true;
        return false;
    }

    std::size_t stack_before_ = 0;
    platform::window::point_t pointer_{5, 5};
    int pointer_sets_ = 0;
    std::string typed_;
    std::int32_t cursor_mode_ = 0;
};

// Without a title state the process is not started nor captured, and
// without a process ActiveMouse does nothing; each says so in the log.
TEST_F(TitleProcessTest, CallsWithoutTheirStateDoNothingAndLog) {
    menus::CurrentTitleState().reset();
    CTitleProcess::Start();
    EXPECT_EQ(menus::CurrentTitleProcess(), nullptr);
    EXPECT_EQ(ProcessStack().size(), stack_before_);
    CTitleProcess::Capture();
    CTitleProcess::ActiveMouse();
    EXPECT_FALSE(menus::TitleInputGuard());
    CTitleProcess::Exit();
    CTitleProcess::InitMouse();
    CTitleProcess::BeginAddItems();
    CTitleProcess::EndAddItems();
    const std::string log = log_utf8();
    EXPECT_NE(log.find("_ExecTitle"), std::string::npos) << log;
    EXPECT_NE(log.find("CaptureTitle"), std::string::npos) << log;
    EXPECT_NE(log.find("ActiveMouse"), std::string::npos) << log;
}

// Start puts one process named "Title" on top, sets "Result" to 0 and sets
// the pointer onto itself; a second start does nothing. A new title
// releases the old process and its state.
TEST_F(TitleProcessTest, StartAndInitManageOneProcess) {
    SetScriptVar("Result", 7);
    CTitleProcess& p = start();
    EXPECT_EQ(CProcess::Top(), &p);
    EXPECT_TRUE(p.IsNamed("Title"));
    EXPECT_EQ(GetScriptVar("Result"), 0);
    EXPECT_EQ(pointer_sets_, 1);
    CTitleProcess::Start();
    EXPECT_EQ(menus::CurrentTitleProcess(), &p);
    EXPECT_EQ(ProcessStack().size(), stack_before_ + 1);

    menus::TitleScreen* old = menus::CurrentTitleState().get();
    add({0, 0, 10, 10}, 1);
    CTitleProcess::Init();
    EXPECT_EQ(menus::CurrentTitleProcess(), nullptr);
    EXPECT_EQ(ProcessStack().size(), stack_before_);
    ASSERT_NE(menus::CurrentTitleState(), nullptr);
    EXPECT_NE(menus::CurrentTitleState().get(), old);
    EXPECT_TRUE(title().items.empty());
    EXPECT_EQ(title().hover, -1);
    EXPECT_EQ(title().cursor.keyCodes, (std::vector<std::int32_t>{37, 38, 39, 40, 13, 27}));

    // The shutdown's release leaves neither process nor state behind.
    CTitleProcess::Start();
    CTitleProcess::Release();
    EXPECT_EQ(menus::CurrentTitleProcess(), nullptr);
    EXPECT_EQ(menus::CurrentTitleState(), nullptr);
    EXPECT_EQ(ProcessStack().size(), stack_before_);
}

// A new item set replaces the old page only once it brought items; the end
// resets the indices either way.
TEST_F(TitleProcessTest, ItemSetReplacesTheOldPageOnlyWhenNotEmpty) {
    add({0, 0, 10, 10}, 1);
    add({10, 0, 20, 10}, 2);
    CTitleProcess::BeginAddItems();
    EXPECT_EQ(title().oldItemCount, 2u);
    title().hover = title().chosen = title().pendingChoice = 1;
    CTitleProcess::EndAddItems();
    ASSERT_EQ(title().items.size(), 2u) << "an empty set keeps the old page";
    EXPECT_EQ(title().hover, -1);
    EXPECT_EQ(title().chosen, -1);
    EXPECT_EQ(title().pendingChoice, -1);

    CTitleProcess::BeginAddItems();
    add({0, 20, 10, 30}, 3);
    EXPECT_EQ(title().items.size(), 3u) << "the old page stays up while the new one is made";
    CTitleProcess::EndAddItems();
    ASSERT_EQ(title().items.size(), 1u);
    EXPECT_EQ(title().items[0]->leftResult, 3);
    EXPECT_EQ(title().oldItemCount, 0u);
}

// The mouse path to a choice: the item pressed and released on is chosen;
// one released elsewhere is not; the right button chooses only items with
// a right result; the input guard stops every click.
TEST_F(TitleProcessTest, MouseButtonsChooseTheTopmostItemUnderThePointer) {
    start();
    add({0, 0, 100, 100}, 10);        // 0
    add({50, 50, 150, 150}, 11, 21);  // 1, on top of 0 where they overlap
    add({200, 0, 300, 100}, -1);      // 2, not clickable

    // Pressed and released on the same item: chosen, with its left result.
    EXPECT_EQ(send(wm::lbuttondown, 60, 60), 0);
    EXPECT_EQ(title().pressed, 1);
    EXPECT_EQ(send(wm::lbuttonup, 70, 70), 0);
    EXPECT_EQ(title().chosen, 1);
    EXPECT_EQ(title().pendingChoice, 1);
    EXPECT_EQ(title().pressed, -1);
    EXPECT_EQ(GetScriptVar("Result"), 11);

    // Released over another clickable item: no choice, that item is hovered.
    title().chosen = title().pendingChoice = -1;
    SetScriptVar("Result", 0);
    send(wm::lbuttondown, 120, 120);
    send(wm::lbuttonup, 10, 10);
    EXPECT_EQ(title().chosen, -1);
    EXPECT_EQ(title().pendingChoice, -1);
    EXPECT_EQ(title().hover, 0);
    EXPECT_EQ(GetScriptVar("Result"), 0);

    // Released over an item that cannot be chosen: nothing pressed, it is hovered.
    send(wm::lbuttondown, 250, 50);
    EXPECT_EQ(title().pressed, 2);
    send(wm::lbuttonup, 250, 50);
    EXPECT_EQ(title().pressed, -1);
    EXPECT_EQ(title().chosen, -1);
    EXPECT_EQ(title().hover, 2);

    // A held button is pressed once.
    send(wm::lbuttondown, 10, 10);
    send(wm::lbuttondown, 120, 120);
    EXPECT_EQ(title().pressed, 0);
    send(wm::lbuttonup, 500, 500);

    // The right button: only items with a right result count.
    send(wm::rbuttondown, 10, 10);
    EXPECT_EQ(title().pendingChoice, -1) << "item 0 has a left result only";
    send(wm::rbuttonup, 10, 10);
    send(wm::rbuttondown, 120, 120);
    EXPECT_EQ(title().pendingChoice, 1);
    EXPECT_EQ(GetScriptVar("Result"), 21);
    send(wm::rbuttonup, 120, 120);

    // The guard: clicks go on to the default handling and choose nothing.
    title().pendingChoice = -1;
    menus::TitleInputGuard() = true;
    EXPECT_EQ(send(wm::lbuttondown, 60, 60), 1);
    EXPECT_EQ(send(wm::lbuttonup, 60, 60), 1);
    EXPECT_EQ(send(wm::rbuttondown, 120, 120), 1);
    EXPECT_EQ(title().pendingChoice, -1);
    EXPECT_EQ(title().leftHeld, 0);
}

// A press or a release moves the hover without restarting its clock; only
// a mouse move, or a release over nothing clickable, restarts it.
TEST_F(TitleProcessTest, ButtonsMoveTheHoverWithoutRestartingItsClock) {
    start();
    add({0, 0, 100, 100}, 10);     // A
    add({200, 0, 300, 100}, 11);   // B
    send(wm::mousemove, 10, 10);
    send(wm::lbuttondown, 10, 10);  // on A
    send(wm::mousemove, 150, 50);   // dragged off: the move restarts the clock
    EXPECT_EQ(title().hover, -1);
    title().hoverTime = 2;
    send(wm::lbuttonup, 250, 50);  // released over B
    EXPECT_EQ(title().hover, 1);
    EXPECT_EQ(title().chosen, -1);
    EXPECT_EQ(title().hoverTime, 2) << "the release keeps the running clock";

    title().hoverTime = 2;
    send(wm::lbuttondown, 10, 10);  // pressed on A without a move first
    EXPECT_EQ(title().hover, 0);
    EXPECT_EQ(title().hoverTime, 2);
    send(wm::lbuttonup, 20, 20);  // and chosen
    EXPECT_EQ(title().chosen, 0);
    EXPECT_EQ(title().hoverTime, 2);

    send(wm::lbuttondown, 150, 50);
    send(wm::lbuttonup, 150, 50);  // over nothing
    EXPECT_EQ(title().hover, -1);
    EXPECT_EQ(title().hoverTime, 0);
}

// Moving the pointer: the topmost item is hovered (only the pressed one
// while a button is held), the hover clock restarts on a change, and the
// pointer shows the hand over a clickable item.
TEST_F(TitleProcessTest, MouseMoveUpdatesHoverAndCursorMode) {
    start();
    add({0, 0, 100, 100}, 10);
    add({200, 0, 300, 100}, -1);
    title().hoverTime = 3;
    EXPECT_EQ(send(wm::mousemove, 10, 10), 0);
    EXPECT_EQ(title().hover, 0);
    EXPECT_EQ(title().hoverTime, 0);
    EXPECT_EQ(cursor_mode_, 2);
    title().hoverTime = 3;
    send(wm::mousemove, 20, 20);
    EXPECT_EQ(title().hoverTime, 3) << "same item, the clock runs on";
    send(wm::mousemove, 250, 50);
    EXPECT_EQ(title().hover, 1);
    EXPECT_EQ(cursor_mode_, 1);
    send(wm::mousemove, 500, 500);
    EXPECT_EQ(title().hover, -1);

    // While item 0 is pressed only it can be hovered.
    send(wm::lbuttondown, 10, 10);
    send(wm::mousemove, 250, 50);
    EXPECT_EQ(title().hover, -1);
    send(wm::mousemove, 50, 50);
    EXPECT_EQ(title().hover, 0);
    EXPECT_EQ(send(wm::keyup, 0, 0, 65), 1);
    EXPECT_EQ(send(0x9999, 0, 0), 1) << "other messages pass";
}

// The update: the animation clocks run and finish, the unlock word unlocks
// every entry without saving, and an exit draws, captures and ends the
// process with its state.
TEST_F(TitleProcessTest, UpdateRunsClocksUnlockWordAndExit) {
    CTitleProcess& p = start();
    TitleItem& item = add({0, 0, 10, 10}, 1);
    menus::TitleAnimationRecord r;
    r.delay = 0.25f;
    r.duration = 0.5f;
    item.animations = {r, r};
    item.animations[1].duration = 0;  // finished: its clock stands
    menus::TitleFlags().nameEntries = {"a", "b+c"};
    menus::TitleFlags().flagBytes = {0, 1};

    typed_ = "xxBrimStaw";
    EXPECT_EQ(p.Update(0.5), 1);
    EXPECT_FLOAT_EQ(item.animations[0].elapsed, 0.5f);
    EXPECT_EQ(item.animations[0].duration, 0.5f);
    EXPECT_EQ(item.animations[1].elapsed, 0.0f);
    EXPECT_DOUBLE_EQ(title().hoverTime, 0.5);
    EXPECT_EQ(menus::TitleFlags().flagBytes, (std::vector<std::uint8_t>{0xFF, 0xFF}));
    EXPECT_TRUE(typed_.empty());
    EXPECT_TRUE(menus::TitleFlags().flagFilePath.empty()) << "nothing saved";

    p.Update(0.25);
    EXPECT_EQ(item.animations[0].duration, 0.0f) << "delay + duration reached: finished";

    CTitleProcess::Exit();
    EXPECT_EQ(p.Update(0.0), 1);
    EXPECT_TRUE(has_object(u"BG")) << "the last picture goes to the background";
    EXPECT_EQ(menus::CurrentTitleProcess(), nullptr);
    EXPECT_EQ(menus::CurrentTitleState(), nullptr);
    EXPECT_EQ(ProcessStack().size(), stack_before_);
}

// "CaptureTitle" draws the screen into the scenario layer "title".
TEST_F(TitleProcessTest, CaptureCopiesTheScreenIntoTheTitleLayer) {
    CTitleProcess::Capture();
    EXPECT_TRUE(has_object(u"title"));
    EXPECT_FALSE(has_object(u"BG"));
    // At the bottom of the scene, as a background.
    for (const adv::SceneObject& o : adv::SceneObjects())
        if (o.name == u"title") EXPECT_EQ(o.priority, 0);
}

// The extra menu's choice goes to "Result", closes the menu (whose closing
// key must not reach the title) and calls the title script's "_mecall".
TEST_F(TitleProcessTest, ExtraMenuChoiceSetsResultAndClosesTheMenu) {
    CTitleProcess& p = start();
    add({0, 0, 100, 100}, 10);
    CTitleProcess::EndAddItems();  // builds the graph
    menus::TitleMeMenu().chosen = 2;
    p.Update(0.0);
    EXPECT_EQ(GetScriptVar("Result"), 2);
    EXPECT_EQ(menus::TitleMeMenu().chosen, -1);
    EXPECT_EQ(menus::TitleMeMenu().keyHeld, 1);
    (void)take_posted();
    EXPECT_EQ(send(wm::keydown, 50, 50, 13), 1);
    EXPECT_TRUE(take_posted().empty()) << "the Enter that chose the entry clicks nothing";
    EXPECT_EQ(send(wm::keyup, 50, 50, 13), 1);
    EXPECT_EQ(menus::TitleMeMenu().keyHeld, 0) << "a key release clears it";
    send(wm::keydown, 50, 50, 13);
    EXPECT_EQ(take_posted(), (std::vector<std::uint32_t>{wm::lbuttondown, wm::lbuttonup}));
}

// A key press moves the pointer along the item graph, except while the
// input guard or the extra menu's key-held flag is set; Up and Down are
// left to a focused popup menu; the Applications key cancels as Escape does.
TEST_F(TitleProcessTest, KeysMoveThePointerUnlessHeldOrGuarded) {
    start();
    add({0, 0, 100, 100}, 10);
    add({200, 0, 300, 100}, 11);
    add({0, 200, 100, 300}, 12);
    CTitleProcess::EndAddItems();  // builds the graph
    CMenu::Shared().metrics_read = true;  // no frame metrics to read
    struct row_t {
        bool guard, key_held, menu_focused;
        std::uint32_t key;
        platform::window::point_t landed;  // {50, 50}: not moved
    } rows[] = {
        {true, false, false, vk::right, {50, 50}},  {false, true, false, vk::right, {50, 50}},
        {false, false, false, vk::right, {250, 99}}, {false, false, false, vk::down, {50, 299}},
        {false, false, true, vk::down, {50, 50}},    {false, false, true, vk::right, {250, 99}},
    };
    for (const row_t& r : rows) {
        menus::TitleInputGuard() = r.guard;
        menus::TitleMeMenu().keyHeld = r.key_held ? 1 : 0;
        std::unique_ptr<CMenu> menu;
        if (r.menu_focused) {
            menu = std::make_unique<CMenu>();
            menu->SetFocus();
            ASSERT_EQ(CMenu::Focused(), menu.get());
        }
        pointer_ = {50, 50};
        EXPECT_EQ(send(wm::keydown, 50, 50, r.key), 1);
        EXPECT_EQ(pointer_.x, r.landed.x) << r.guard << r.key_held << r.menu_focused << " key " << r.key;
        EXPECT_EQ(pointer_.y, r.landed.y) << r.guard << r.key_held << r.menu_focused << " key " << r.key;
    }
    menus::TitleInputGuard() = false;
    menus::TitleMeMenu().keyHeld = 0;
    (void)take_posted();
    send(wm::keydown, 50, 50, vk::apps);
    EXPECT_EQ(take_posted(), (std::vector<std::uint32_t>{wm::rbuttondown, wm::rbuttonup}));
}

// While the extra menu's popup is open it takes the input: the title
// passes every message on untouched.
TEST_F(TitleProcessTest, AnOpenExtraMenuPassesEveryMessage) {
    start();
    add({0, 0, 100, 100}, 10);
    CMenu::Shared().metrics_read = true;
    auto* popup = new CMenu;
    menus::TitleMeMenu().menu = popup;
    ASSERT_TRUE(menus::TitleMeMenu().IsOpen());
    EXPECT_EQ(send(wm::mousemove, 10, 10), 1);
    EXPECT_EQ(send(wm::lbuttondown, 10, 10), 1);
    menus::TitleMeMenu().Close();
    EXPECT_EQ(title().hover, -1);
    EXPECT_EQ(title().pressed, -1);
}

// While a dialog box is shown over the game the title takes no message.
TEST_F(TitleProcessTest, DialogBoxModePassesEveryMessage) {
    start();
    add({0, 0, 100, 100}, 10);
    shell::Shell().dialog_box_mode = true;
    EXPECT_EQ(send(wm::lbuttondown, 10, 10), 1);
    EXPECT_EQ(send(wm::mousemove, 10, 10), 1);
    shell::Shell().dialog_box_mode = false;
    EXPECT_EQ(title().pressed, -1);
    EXPECT_EQ(title().hover, -1);
}

struct other_process_t : CProcess {
    explicit other_process_t(const char* name) : CProcess(name) {}
};

// A choice without a label leaves the title up for the script to read
// "Result"; one with a label is called (a failed call all the same) and
// the title sleeps once another process is on top. With the system menu on
// top the title keeps running without taking the choice. ActiveMouse wakes
// it with the input guard set.
TEST_F(TitleProcessTest, ChoicesSleepAndWake) {
    CTitleProcess& p = start();
    add({0, 0, 10, 10}, 1);
    add({20, 0, 30, 10}, 2, -1, "start");
    title().items[1]->scriptFile = u"no_such_script";

    title().pendingChoice = 0;
    p.Update(0.0);
    EXPECT_EQ(title().pendingChoice, 0) << "no label: the script decides";
    EXPECT_EQ(title().lastChoice, -1);
    EXPECT_TRUE(p.updates);

    {
        other_process_t menu("SystemMenu");
        title().pendingChoice = 1;
        adv::ClearSceneObjects(nullptr);
        p.Update(0.0);
        EXPECT_EQ(title().pendingChoice, 1) << "not taken beneath the system menu";
        EXPECT_TRUE(p.updates);
        EXPECT_TRUE(p.draws);
        EXPECT_FALSE(has_object(u"BG")) << "nothing captured beneath the system menu";
    }

    adv::ClearSceneObjects(nullptr);
    p.Update(0.0);
    EXPECT_EQ(title().pendingChoice, -1);
    EXPECT_EQ(title().lastChoice, 1);
    EXPECT_TRUE(p.updates) << "still on top";
    EXPECT_TRUE(has_object(u"BG")) << "a label call captures the title";

    {
        other_process_t script("Script");
        adv::ClearSceneObjects(nullptr);
        p.Update(0.0);
        EXPECT_FALSE(p.updates);
        EXPECT_FALSE(p.draws);
        EXPECT_TRUE(has_object(u"BG")) << "going to sleep captures the title";
        const int sets = pointer_sets_;
        CTitleProcess::ActiveMouse();
        EXPECT_TRUE(p.updates);
        EXPECT_TRUE(p.draws);
        EXPECT_TRUE(menus::TitleInputGuard());
        EXPECT_EQ(pointer_sets_, sets + 1);
    }
}

}  // namespace

namespace {

// The title's interface sounds, played on the null sound output.
class TitleSound : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        open_sound();
        // Told apart by their lengths: 1, 2 and 4 tenths of a second.
        for (const std::uint32_t tenths : {1u, 2u, 4u})
            (void)write("sound/se00" + std::to_string(tenths) + ".wav",
                        audio_fixtures::make_wav(1, 8000, 16, std::vector<std::uint8_t>(1600 * tenths, 0)));
        menus::TitleInputGuard() = false;
        // No pointer position from the shell: the messages' own points count.
        (void)test_services::install_fake<test_services::fake_shell_t>(ShellService);
        CTitleProcess::Init();
        CTitleProcess::Start();
        auto item = std::make_unique<TitleItem>();
        item->rect = {0, 0, 100, 100};
        item->leftResult = 1;
        item->rightResult = 2;
        menus::CurrentTitleState()->items.push_back(std::move(item));
        auto beside = std::make_unique<TitleItem>();
        beside->rect = {100, 0, 200, 100};
        beside->leftResult = 3;
        menus::CurrentTitleState()->items.push_back(std::move(beside));
    }
    void TearDown() override {
        delete menus::CurrentTitleProcess();
        menus::CurrentTitleState().reset();
        ClearScriptLocalVars();
        SoundTest::TearDown();
    }
    // The sound the message played, "" for none.
    std::string played_by(std::uint32_t message, std::int32_t x, std::int32_t y) {
        shell::DirectSound* sound = shell::GetDirectSound();
        const std::size_t before = sound->sounds.size();
        (void)menus::CurrentTitleProcess()->WndProc(nullptr, message, 0, platform::window::make_point_lparam(x, y));
        if (sound->sounds.size() == before) return {};
        double seconds = 0;
        (void)sound->sounds.back()->GetDuration(seconds);
        return "se00" + std::to_string(static_cast<int>(seconds * 10 + 0.5));
    }
};

TEST_F(TitleSound, HoverChoiceAndRightChoicePlayTheirSounds) {
    EXPECT_EQ(played_by(wm::mousemove, 10, 10), "se004") << "onto a clickable item";
    EXPECT_EQ(played_by(wm::mousemove, 20, 20), "") << "still the same item";
    EXPECT_EQ(played_by(wm::mousemove, 150, 20), "se004") << "on to the next clickable item";
    EXPECT_EQ(played_by(wm::mousemove, 20, 20), "se004") << "and back";
    EXPECT_EQ(played_by(wm::lbuttondown, 20, 20), "");
    EXPECT_EQ(played_by(wm::lbuttonup, 20, 20), "se001");
    EXPECT_EQ(played_by(wm::rbuttondown, 20, 20), "se002");
    EXPECT_EQ(played_by(wm::rbuttonup, 20, 20), "");
    EXPECT_EQ(played_by(wm::mousemove, 500, 500), "") << "off every item";
}

}  // namespace

namespace {

// A chosen item's label runs in a real script host; the label may start a
// new title at once (as a title script does when it rebuilds the screen).
class TitleScript : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        std::filesystem::create_directories(program_ / "script");
        adv::InstallAdvServices();
        menus::InstallTitleService();
        (void)test_services::install_fake<test_services::fake_shell_t>(ShellService);
        DestroyScriptHost();
        ASSERT_TRUE(CreateScriptHost());
        write_script("story", "function _story_jump_(label) story_called = label end\n"
                              "function _story_loop_(label) end\n"
                              "function _story_exist_(label) return label == 'top' or label == 'again' end\n");
        ASSERT_TRUE(ExecScript(GetScriptHost(), CreateFileName(DataFileNames, 6, u"story"), "top"));
        CTitleProcess::Init();
    }
    void TearDown() override {
        delete menus::CurrentTitleProcess();
        menus::CurrentTitleState().reset();
        DestroyScriptHost();
        ClearScriptLocalVars();
        adv::ClearSceneObjects(nullptr);
        TitleService.install(nullptr);
        ProgramFolderTest::TearDown();
    }
    void write_script(const std::string& name, const std::string& text) {
        std::ofstream(program_ / "script" / (name + ".scb"), std::ios::binary) << text;
    }
    std::string global(const char* name) {
        lua_State* L = GetScriptHost()->state;
        lua_getglobal(L, name);
        const char* s = lua_tostring(L, -1);
        std::string v = s ? s : "(nil)";
        lua_pop(L, 1);
        return v;
    }
};

TEST_F(TitleScript, AChosenLabelRunsAndMayStartANewTitle) {
    write_script("menu", "function _menu_jump_(label) called = label; InitTitle() end\n"
                         "function _menu_loop_(label) end\n"
                         "function _menu_exist_(label) return label == 'begin' end\n");
    CTitleProcess::Start();
    CTitleProcess* process = menus::CurrentTitleProcess();
    ASSERT_NE(process, nullptr);
    auto item = std::make_unique<TitleItem>();
    item->label = "begin";
    item->scriptFile = u"menu";
    menus::CurrentTitleState()->items.push_back(std::move(item));
    menus::CurrentTitleState()->pendingChoice = 0;
    menus::TitleScreen* old_state = menus::CurrentTitleState().get();

    EXPECT_EQ(process->Update(0.0), 1);
    EXPECT_EQ(global("called"), "begin");
    // The label's InitTitle released the process while its update still
    // ran: it ended once the update let go, and the new state lives on.
    EXPECT_EQ(menus::CurrentTitleProcess(), nullptr);
    for (const CProcess* p : ProcessStack()) EXPECT_FALSE(p->IsNamed("Title"));
    ASSERT_NE(menus::CurrentTitleState(), nullptr);
    EXPECT_NE(menus::CurrentTitleState().get(), old_state);
    EXPECT_TRUE(menus::CurrentTitleState()->items.empty());
}

// A chosen item's label, or the extra menu's choice through "_mecall" of
// the script "title", runs; the title then draws itself, and captures its
// picture into "BG" after a label only.
TEST_F(TitleScript, ChoicesCallTheirLabelsThenDraw) {
    constexpr std::uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    struct row_t {
        const char* name;
        bool item_label;
        const char* called;
        bool drawn, captured;
    } rows[] = {
        {"item label", true, "begin", true, true},
        {"extra menu", false, "_mecall", true, false},
    };
    write_script("title", "function _title_jump_(label) called = label end\n"
                          "function _title_loop_(label) end\n"
                          "function _title_exist_(label) return label == 'begin' or label == '_mecall' end\n");
    // A viewport off the corner: a drawn screen blackens the border.
    GameViewportRect = {};
    GameViewportRect.left = 8;
    for (const row_t& r : rows) {
        SCOPED_TRACE(r.name);
        lua_pushnil(GetScriptHost()->state);
        lua_setglobal(GetScriptHost()->state, "called");
        CTitleProcess::Init();
        CTitleProcess::Start();
        CTitleProcess* process = menus::CurrentTitleProcess();
        ASSERT_NE(process, nullptr);
        if (r.item_label) {
            auto item = std::make_unique<TitleItem>();
            item->label = "begin";
            item->scriptFile = u"title";
            menus::CurrentTitleState()->items.push_back(std::move(item));
            menus::CurrentTitleState()->pendingChoice = 0;
        } else {
            menus::TitleMeMenu().chosen = 3;
        }
        adv::ClearSceneObjects(nullptr);
        clear(white);
        EXPECT_EQ(process->Update(0.0), 1);
        EXPECT_EQ(global("called"), r.called);
        if (!r.item_label) EXPECT_EQ(GetScriptVar("Result"), 3);
        EXPECT_EQ(menus::TitleMeMenu().chosen, -1);
        EXPECT_EQ(pixel(0, 0) == black, r.drawn);
        bool bg = false;
        for (const adv::SceneObject& o : adv::SceneObjects()) bg = bg || o.name == u"BG";
        EXPECT_EQ(bg, r.captured);
        menus::TitleMeMenu().keyHeld = 0;
    }
    GameViewportRect = {};
}

// An item without a script name calls its label in the innermost running
// label's script.
TEST_F(TitleScript, ALabelWithoutAScriptNameIsTheRunningScripts) {
    CTitleProcess::Start();
    auto item = std::make_unique<TitleItem>();
    item->label = "again";
    menus::CurrentTitleState()->items.push_back(std::move(item));
    menus::CurrentTitleState()->pendingChoice = 0;
    ASSERT_NE(menus::CurrentTitleProcess(), nullptr);
    EXPECT_EQ(menus::CurrentTitleProcess()->Update(0.0), 1);
    EXPECT_EQ(global("story_called"), "again");
}

}  // namespace
