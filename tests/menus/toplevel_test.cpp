// The system menu host: the top-level stack, episodes, the process
// "SystemMenu" with its hooks, the frozen scene and the background.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <new>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "adv/adv_entry.h"
#include "app/shell_state.h"
#include "graphics/d3d_plane.h"
#include "graphics/graphics_fixture.h"
#include "graphics/sprite.h"
#include "menus/menus_start.h"
#include "menus/toplevel.h"
#include "olib/menu_services.h"
#include "olib/process.h"
#include "ui/menu/popup_menu.h"
#include "ui/widget/balloon.h"

namespace gpu = platform::gpu;
namespace win = platform::window;
using menus::toplevel_menu_ex;
using menus::toplevel_t;

namespace {

// Each test opens recording menus through the Toplevel fixture, drives the shared host by WndProc,
// Update or Draw, or a widget by Decide, and then reads what the menus, the episode hook and the
// scene noted. A menu leaves the stack at Close, the host ends when the stack empties, and the
// episode ends only when its last holder lets go, so the order in which the tests close menus and
// reset pointers is part of what they check. The menu stack, process stack, layer count, message
// queue and episode log are global. The fixture therefore asserts that no menu or host is left
// over, and closes whatever a test leaves open.
constexpr std::uint32_t settings_changed = shell::user_message::settings_changed;
constexpr std::uint32_t frame_update = menus::host_message::frame_update;

// A menu that notes the messages and decisions it sees and answers as told.
class test_menu_t : public toplevel_menu_ex {
public:
    struct decision_t {
        bool decided;
        menu2::Grid cell;
        bool had_cell, by_mouse;
    };
    using toplevel_menu_ex::toplevel_menu_ex;

    // Notes the message before answering, so a menu that consumes a message still has it in its
    // log. True lets the walk go on to older menus, false stops it here.
    bool WndProc(win::window_t*, std::uint32_t message, win::wparam_t, win::lparam_t lparam) override {
        messages.push_back(message);
        // For the frame update lparam is the address of a double, so the value is copied out
        // during the call: Update(0.25) leaves 0.25 here.
        if (message == frame_update) frame_times.push_back(*reinterpret_cast<const double*>(lparam));
        return on_message ? on_message(message) : true;
    }
    void OnDecide(menu2::CMenu2&, bool decided, const menu2::Grid* cell, bool by_mouse) override {
        // The cell may be null. The value is copied, and had_cell tells a missing cell from one
        // that merely equals a default Grid.
        decisions.push_back({decided, cell ? *cell : menu2::Grid{}, cell != nullptr, by_mouse});
    }
    void Close(bool flag) override {
        // Logged before the base class closes the menu, so the log holds the order in which the
        // closes began.
        if (close_log) close_log->push_back(this);
        toplevel_menu_ex::Close(flag);
    }

    std::function<bool(std::uint32_t message)> on_message;
    std::vector<std::uint32_t> messages;
    std::vector<double> frame_times;
    std::vector<decision_t> decisions;
    // Not owned: the vector must outlive the last Close of this menu, or the pointer must be
    // cleared first, since the fixture's TearDown closes menus after a test's locals have gone.
    std::vector<const test_menu_t*>* close_log = nullptr;
};

// What the episode hook heard.
struct episode_call_t {
    bool opening, flag;
    friend bool operator==(const episode_call_t&, const episode_call_t&) = default;
};
std::vector<episode_call_t> episode_calls;
// Both flags are set to true before the calls they watch, so a false afterwards proves that the
// hook ran and found no host.
bool host_seen_at_end = false;
bool host_seen_at_start = false;
// Registered with the fixture as its context, which it ignores. It asks for the host at the moment
// of the call, which is how the tests learn the order of host and episode.
void episode_hook(bool opening, bool flag, void*, int) {
    episode_calls.push_back({opening, flag});
    (opening ? host_seen_at_start : host_seen_at_end) = menus::CurrentToplevelHost() != nullptr;
}

class Toplevel : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // A menu or host left by an earlier test would make the next one join an old episode, and
        // the hook would then hear no opening call.
        ASSERT_TRUE(menus::ToplevelMenus().empty());
        ASSERT_FALSE(menus::CurrentToplevelHost());
        episode_calls.clear();
        host_seen_at_start = true;
        (void)RegisterMessageHook(&episode_hook, this);
    }
    void TearDown() override {
        // The test's own pointers are gone by now, so a menu still open is held by the stack. It
        // is closed while the hook is still registered and before the graphics go.
        menus::CloseAllToplevelMenus();
        (void)UnregisterMessageHook(&episode_hook, this);
        EXPECT_EQ(OpenMenuLayerCount, 0);
        GraphicsTest::TearDown();
    }
    // The caller and the stack both own the menu, so Close alone does not destroy it while the
    // returned pointer lives. With member false the menu is one that CloseToplevelMenus leaves
    // open.
    std::shared_ptr<test_menu_t> open(bool member = true) {
        auto menu = std::make_shared<test_menu_t>(member);
        menus::PushToplevelMenu(menu);
        return menu;
    }
    // An answer of begin() is read as not found.
    bool host_on_stack() const { return CProcess::Find(menus::toplevel_process_name) != ProcessStack().begin(); }
    win::window_t* window() { return shell::Shell().main_window; }
    // The message is both ends of the range, so no other is taken. The result is the number
    // removed, which lets a check count the messages and clean the queue in one step.
    std::size_t drop_queued(std::uint32_t message) { return win::remove_messages(window(), message, message); }
};

TEST_F(Toplevel, MenusShareOneHostAndOneEpisodeWhichEndWithTheLastMenu) {
    auto first = open();
    ASSERT_TRUE(host_on_stack());
    EXPECT_TRUE(CProcess::IsTopNamed("SystemMenu"));
    // Held on purpose: when the host later leaves the stack, that cannot be the result of its
    // object being destroyed.
    const std::shared_ptr<toplevel_t> host = menus::CurrentToplevelHost();
    ASSERT_TRUE(host);
    ASSERT_NE(host->background(), nullptr);
    EXPECT_EQ(host->background()->name, std::u16string(u"System menu BG"));
    EXPECT_EQ(host->background()->texture->name, std::u16string(u"System menu BG"));
    EXPECT_EQ(episode_calls, (std::vector<episode_call_t>{{true, false}}));
    EXPECT_FALSE(host_seen_at_start) << "the episode begins before the host";
    EXPECT_EQ(first->text_size(), 25) << "trunc(1.0 x 1.25 x 20 + 0.5)";
    ASSERT_TRUE(first->widget()->font && first->widget()->font->shared);
    // A font's lfHeight may be negative, which asks for character height instead of cell height,
    // so only its size is compared.
    EXPECT_EQ(std::abs(first->widget()->font->shared->description.font.lfHeight), 25);

    auto second = open(false);
    EXPECT_EQ(second->host(), host) << "the second menu reuses the host";
    EXPECT_EQ(second->episode(), first->episode());
    EXPECT_EQ(menus::ToplevelMenus().front(), second) << "newest at the front";
    EXPECT_EQ(OpenMenuLayerCount, 2);
    // Counts by name over the whole process stack, which would also show a second host that
    // CurrentToplevelHost does not return.
    EXPECT_EQ(std::count_if(ProcessStack().begin(), ProcessStack().end(),
                            [](const CProcess* p) { return p->IsNamed("SystemMenu"); }),
              1);

    // The older menu goes first, so the host and episode it started must carry on for the second
    // one.
    first->Close(false);
    EXPECT_EQ(OpenMenuLayerCount, 1);
    first.reset();

    // A menu counts as an open layer from its construction, before its push,
    // and no longer once it went without ever being pushed.
    auto unpushed = std::make_shared<test_menu_t>(false);
    EXPECT_EQ(OpenMenuLayerCount, 2);
    unpushed.reset();
    EXPECT_EQ(OpenMenuLayerCount, 1);
    EXPECT_TRUE(host_on_stack()) << "the second menu still holds the host";
    EXPECT_EQ(episode_calls.size(), 1u);

    second->Close(false);
    EXPECT_FALSE(host_on_stack()) << "the host left with the last menu, though this test holds it";
    EXPECT_FALSE(menus::CurrentToplevelHost());
    EXPECT_TRUE(host->retired());
    // The first menu's object is already gone, so the second is the last to hold the episode. The
    // host held by this test does not keep it open.
    EXPECT_EQ(episode_calls.size(), 1u) << "the menu object still holds the episode";
    second.reset();
    EXPECT_EQ(episode_calls, (std::vector<episode_call_t>{{true, false}, {false, false}}));
}

TEST_F(Toplevel, TheEpisodeEndsAfterTheHostAndCarriesTheCloseFlag) {
    // Each row: how the last menu goes, and the flag the hooks hear.
    struct row_t {
        const char* how;
        std::function<void(test_menu_t&)> close;
        bool flag;
    };
    const row_t rows[] = {
        {"Close(false)", [](test_menu_t& m) { m.Close(false); }, false},
        {"Close(true)", [](test_menu_t& m) { m.Close(true); }, true},
        {"CloseAllToplevelMenus", [](test_menu_t&) { menus::CloseAllToplevelMenus(); }, true},
        {"marked, then closed",
         [](test_menu_t& m) {
             // The mark outlasts the call: the menu closes with false, yet the hook hears true
             // when the episode ends.
             menus::MarkEpisodeStateChanged();
             m.Close(false);
         },
         true},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.how);
        episode_calls.clear();
        // Set to true for each row, so a false left by the row before cannot pass for this one's
        // result.
        host_seen_at_end = true;
        {
            auto older = open();
            auto newer = open();
            // Closed with false in every row, so a true heard at the end comes from how the newer
            // menu went.
            older->Close(false);
            older.reset();
            EXPECT_TRUE(host_on_stack());
            row.close(*newer);
            EXPECT_TRUE(menus::ToplevelMenus().empty());
            // The last menu object must go before the checks below, because it still holds the
            // episode after its close.
            newer.reset();
        }
        EXPECT_FALSE(host_seen_at_end) << "the host ends before the episode";
        EXPECT_FALSE(host_on_stack());
        EXPECT_FALSE(menus::CurrentEpisode());
        EXPECT_EQ(episode_calls, (std::vector<episode_call_t>{{true, false}, {false, row.flag}}));
        EXPECT_EQ(OpenMenuLayerCount, 0);
    }
}

TEST_F(Toplevel, CloseToplevelMenusClosesOnlyMembersNewestFirst) {
    // The box is the oldest menu and no member, so it must be left alone while the two above it
    // close.
    auto box = open(false);
    auto system = open(true);
    auto question = open(true);
    std::vector<const test_menu_t*> closed;
    for (auto* m : {box.get(), system.get(), question.get()}) m->close_log = &closed;
    EXPECT_TRUE(menus::IsSystemMenuEpisodeOpen());
    // True means that at least one menu was closed. The second call below finds only the box and
    // answers false.
    EXPECT_TRUE(menus::CloseToplevelMenus(false));
    EXPECT_EQ(closed, (std::vector<const test_menu_t*>{question.get(), system.get()}));
    ASSERT_EQ(menus::ToplevelMenus().size(), 1u);
    EXPECT_EQ(menus::ToplevelMenus().front(), box);
    // False although the box is still on the stack: only members count for this question.
    EXPECT_FALSE(menus::IsSystemMenuEpisodeOpen());
    EXPECT_FALSE(menus::CloseToplevelMenus(false)) << "no member left";
    EXPECT_EQ(OpenMenuLayerCount, 1);
    box->close_log = nullptr;  // the fixture closes it after the log has gone
}

TEST_F(Toplevel, MessagesReachTheNewestMenuFirstAndAConsumedOneGoesNoFurther) {
    auto older = open();
    auto newer = open();
    const std::shared_ptr<toplevel_t> host = menus::CurrentToplevelHost();
    ASSERT_EQ(CProcess::Top(), host.get());
    // A number from the range Windows leaves to applications, so the system does not send it on
    // its own during the test.
    constexpr std::uint32_t probe = win::wm::user + 1;

    // Through the shell's window procedure: the top process sees it first.
    newer->on_message = [](std::uint32_t) { return false; };
    EXPECT_EQ(host->WndProc(window(), probe, 0, 0), 0);
    EXPECT_EQ(newer->messages, (std::vector<std::uint32_t>{probe}));
    EXPECT_TRUE(older->messages.empty());

    // Without a callback the menu answers true, so the same probe now reaches the older menu too.
    newer->on_message = nullptr;
    EXPECT_EQ(host->WndProc(window(), probe, 0, 0), 1) << "passed on to the shell";
    EXPECT_EQ(older->messages, (std::vector<std::uint32_t>{probe}));

    // A menu made later is newer still.
    auto newest = open();
    newest->on_message = [](std::uint32_t) { return false; };
    EXPECT_EQ(host->WndProc(window(), probe, 0, 0), 0);
    // Two, not three: the newest menu consumed the last probe before it came this far.
    EXPECT_EQ(newer->messages.size(), 2u);
    // Its hook goes with it.
    newest->Close(false);
    newest.reset();
    EXPECT_EQ(host->WndProc(window(), probe, 0, 0), 1);
    EXPECT_EQ(newer->messages.size(), 3u);
}

// The frame tick updates the process beneath when the host's update answers
// non-zero (its own tests cover that rule).
TEST_F(Toplevel, AHookAnsweringFalseToTheFrameUpdateStopsTheProcessBeneath) {
    auto older = open();
    auto newer = open();
    const std::shared_ptr<toplevel_t> host = menus::CurrentToplevelHost();
    EXPECT_EQ(host->Update(0.25), 1) << "with hooks that pass, the activity keeps running";
    // Both menus receive the same elapsed time, since a passed message goes on unchanged.
    EXPECT_EQ(newer->frame_times, (std::vector<double>{0.25}));
    EXPECT_EQ(older->frame_times, (std::vector<double>{0.25}));

    older->on_message = [](std::uint32_t message) { return message != frame_update; };
    // The newer menu passed the update on and the older one refused it. A single false anywhere in
    // the walk is enough for a zero.
    EXPECT_EQ(host->Update(0.5), 0);
    // The refusal moves to the newer menu, so 0.75 must not appear in the older one's list.
    newer->on_message = older->on_message;
    older->on_message = nullptr;
    EXPECT_EQ(host->Update(0.75), 0);
    EXPECT_EQ(older->frame_times, (std::vector<double>{0.25, 0.5})) << "the newer menu consumed it";
}

TEST_F(Toplevel, SettingsChangedWhileOpenPassesOnAndIsPostedOnceMoreAtTheEnd) {
    (void)drop_queued(settings_changed);
    auto menu = open();
    const std::shared_ptr<toplevel_t> host = menus::CurrentToplevelHost();
    EXPECT_EQ(host->WndProc(window(), settings_changed, 0, 0), 1);
    EXPECT_EQ(menu->messages, (std::vector<std::uint32_t>{settings_changed}));
    // The host only remembers the change here. The message itself still went to the menu and on to
    // the shell.
    EXPECT_TRUE(host->settings_changed());
    EXPECT_EQ(drop_queued(settings_changed), 0u) << "nothing posted while the host lives";

    // The menu object is still alive after this, so the posting belongs to the close and not to
    // the menu's destruction.
    menu->Close(false);
    EXPECT_FALSE(host_on_stack());
    EXPECT_EQ(drop_queued(settings_changed), 1u) << "posted as the last menu closed";
    menu.reset();
    const_cast<std::shared_ptr<toplevel_t>&>(host).reset();
    EXPECT_EQ(drop_queued(settings_changed), 0u) << "and only once";

    // Without one, nothing is posted.
    open()->Close(false);
    EXPECT_EQ(drop_queued(settings_changed), 0u);
}

TEST_F(Toplevel, AHookClosingTheLastMenuEndsTheWalkAndTheHost) {
    auto older = open();
    auto newer = open();
    // A trap: the older menu is closed by the newer one's callback, so being called at all is a
    // failure.
    older->on_message = [](std::uint32_t) -> bool {
        ADD_FAILURE() << "the walk went on after the host ended";
        return true;
    };
    newer->on_message = [](std::uint32_t) {
        menus::CloseAllToplevelMenus();
        return true;
    };
    // Dropping the test's own pointers makes the close inside the callback release the stack's
    // hold on a menu whose WndProc is still running.
    older.reset();
    std::weak_ptr<test_menu_t> watch = newer;
    // A raw pointer, because a shared one would keep the host alive through the very call under
    // test. It must not be used after Update returns.
    CProcess* host = menus::CurrentToplevelHost().get();
    newer.reset();  // only the stack holds the menus now

    EXPECT_EQ(host->Update(0.02), 0) << "a walk cut short answers false";
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(host_on_stack());
    EXPECT_FALSE(menus::CurrentToplevelHost());
    // The closing flag is true because the menus went by CloseAllToplevelMenus.
    EXPECT_EQ(episode_calls, (std::vector<episode_call_t>{{true, false}, {false, true}}));
}

TEST_F(Toplevel, ADecisionResamplesDropsQueuedInputAndReachesOnDecide) {
    auto menu = open();
    // Posted after the menu opened, since opening drops queued input by itself and would hide what
    // the decision does.
    ASSERT_TRUE(win::post_message(window(), win::wm::keydown, 0x41, 0));
    ASSERT_TRUE(win::post_message(window(), win::wm::lbuttondown, 0, 0));
    const menu2::Grid cell{0, 2};
    menu->widget()->Decide(true, &cell, true);
    menu->widget()->Decide(false, nullptr, false);
    ASSERT_EQ(menu->decisions.size(), 2u);
    EXPECT_TRUE(menu->decisions[0].decided && menu->decisions[0].had_cell && menu->decisions[0].by_mouse);
    // The second number of the Grid is the row, so {0, 2} arrives as row 2.
    EXPECT_EQ(menu->decisions[0].cell.row, 2);
    EXPECT_FALSE(menu->decisions[1].decided);
    EXPECT_FALSE(win::message_waiting(window(), win::wm::keydown));
    EXPECT_FALSE(win::message_waiting(window(), win::wm::lbuttondown));
}

TEST_F(Toplevel, AWidgetOutlivingItsMenuNoLongerReachesIt) {
    auto menu = open();
    // The widget is shared, so it can live on after the menu that receives its decisions.
    const std::shared_ptr<menu2::CMenu2> held = menu->widget();
    menu->Close(false);
    menu.reset();
    EXPECT_FALSE(menus::CurrentToplevelHost());
    ASSERT_TRUE(win::post_message(window(), win::wm::keydown, 0x41, 0));
    held->Decide(true, nullptr, false);  // would reach the destroyed menu
    EXPECT_TRUE(win::message_waiting(window(), win::wm::keydown)) << "no flush either";
    // The one key posted above is still there, and taking it out leaves the queue as the next test
    // expects it.
    EXPECT_EQ(drop_queued(win::wm::keydown), 1u);
}

// A menu that sends a message through the host from its own destructor,
// before its hook is taken out.
class sending_menu_t : public test_menu_t {
public:
    using test_menu_t::test_menu_t;
    // Runs before the base classes are destroyed, so the message log and the host are still usable
    // while the menu's hook is still in place.
    ~sending_menu_t() override {
        heard_while_dying = messages.size();
        passed = host()->CallHooks(nullptr, win::wm::user + 3, 0, 0);
        // The difference between the counts before and after the call: 0 means the dying menu did
        // not hear its own message.
        heard_while_dying = messages.size() - heard_while_dying;
    }
    // Static, because the results are read after the object has been destroyed.
    static inline std::size_t heard_while_dying = 0;
    static inline bool passed = false;
};

TEST_F(Toplevel, AMenuBeingDestroyedLetsMessagesPassItsHook) {
    auto older = open();
    {
        auto dying = std::make_shared<sending_menu_t>(true);
        menus::PushToplevelMenu(dying);
        // Would consume the message if the dying menu were still asked, so `passed` would be false
        // and the older menu would hear nothing.
        dying->on_message = [](std::uint32_t) { return false; };
        // Gives up the stack's hold. The pointer at the end of this block is then the last, and
        // the destructor runs there, while the older menu keeps the host alive.
        dying->Close(false);
    }
    EXPECT_EQ(sending_menu_t::heard_while_dying, 0u);
    EXPECT_TRUE(sending_menu_t::passed);
    EXPECT_EQ(older->messages, (std::vector<std::uint32_t>{win::wm::user + 3})) << "older menus still hear it";
}

TEST_F(Toplevel, OpeningDropsQueuedKeysAndClicksButNothingElse) {
    constexpr std::uint32_t other = win::wm::user + 2;
    // Takes in the ends of both dropped ranges: keydown is 0x0100 and runs to 0x0109, lbuttondown
    // is 0x0201 and runs to 0x020E.
    const std::uint32_t dropped[] = {win::wm::keydown, win::wm::char_, 0x0109 /* WM_UNICHAR */,
                                     win::wm::lbuttondown, win::wm::mousewheel, 0x020E /* WM_MOUSEHWHEEL */};
    for (std::uint32_t m : dropped) ASSERT_TRUE(win::post_message(window(), m, 0, 0));
    // Just outside the ranges: the pointer's moves stay, so it is still
    // tracked under the menus.
    const std::uint32_t kept[] = {0x00FF, 0x010A, win::wm::mousemove, 0x020F, other};
    for (std::uint32_t m : kept) ASSERT_TRUE(win::post_message(window(), m, 0, 0));
    auto menu = open();
    for (std::uint32_t m : dropped) EXPECT_FALSE(win::message_waiting(window(), m)) << m;
    for (std::uint32_t m : kept) EXPECT_EQ(drop_queued(m), 1u) << m;
}

TEST_F(Toplevel, OlderWidgetsAreHiddenBeneathTheBarrierUntilTheHostEnds) {
    auto* top = menu2::CWidgets::GetTopLevel();
    auto panel = std::make_shared<menus::CPanelWidget>(gpu::rect_t{0, 0, 10, 10}, 0xFFFFFFFFu);
    top->Add(panel.get());
    {
        auto menu = open();
        // Groups below lowest_drawn_group are not drawn, so raising it above the panel's group
        // hides the panel without touching the panel itself.
        ASSERT_GT(top->lowest_drawn_group, panel->GetGroup());
        EXPECT_GT(menu->widget()->GetGroup(), top->lowest_drawn_group) << "the menu lies above the barrier";
        EXPECT_EQ(top->Front(), menu->widget().get());
        menu->Close(false);
    }
    EXPECT_EQ(top->lowest_drawn_group, 0u);
    EXPECT_EQ(top->size(), 1u) << "the barrier and the menu's widget went";
}

TEST_F(Toplevel, BalloonsAndSpritesAreHeldAndPutBackUnlessTheyWent) {
    // Starts with no flags, gains BALLOON_OWNER_ONLY while the host lives and must end at 0 again.
    ui::balloon_ptr plain = ui::balloon_ptr(new ui::CBalloon());
    auto owner_only = ui::balloon_ptr(new ui::CBalloon());
    // Already has the flag the host sets, so a restore that simply cleared that flag would show
    // here.
    owner_only->flags = ui::BALLOON_OWNER_ONLY | ui::BALLOON_NO_FRAME;
    auto gone = ui::balloon_ptr(new ui::CBalloon());
    // A flag that would show up on the later balloon if the host restored by address alone.
    gone->flags = ui::BALLOON_OWNER_ONLY;
    auto sprite = std::make_unique<graphics::ISprite>();
    constexpr std::uint32_t auto_draw = graphics::sprite_flag::auto_draw, playing = graphics::sprite_flag::playing,
                            loop = graphics::sprite_flag::loop;
    // Freezing takes away auto_draw and playing and leaves loop, so the sprite reads as loop alone
    // until the host ends.
    sprite->flags = auto_draw | playing | loop;
    auto quiet = std::make_unique<graphics::ISprite>();
    // Had neither of the flags taken away, so the restore must not hand them out.
    quiet->flags = loop;
    // The gone sprite's storage is reused for a later one on purpose.
    alignas(graphics::ISprite) std::byte sprite_storage[sizeof(graphics::ISprite)];
    auto* gone_sprite = new (sprite_storage) graphics::ISprite();
    gone_sprite->flags = auto_draw | playing;

    auto menu = open();
    EXPECT_EQ(plain->flags, ui::BALLOON_OWNER_ONLY);
    EXPECT_EQ(owner_only->flags, ui::BALLOON_OWNER_ONLY | ui::BALLOON_NO_FRAME);
    EXPECT_EQ(sprite->flags, loop);
    EXPECT_EQ(quiet->flags, loop);
    // Made meanwhile, perhaps where the gone ones were: not the host's
    // business, whatever the gone ones' flags were.
    const void* gone_address = gone.get();
    gone.reset();
    // Balloons come from the heap: a few tries for one at the gone one's
    // address.
    std::vector<ui::balloon_ptr> misses;
    auto later = ui::balloon_ptr(new ui::CBalloon());
    for (int i = 0; i < 64 && later.get() != gone_address; ++i) {
        // The misses are kept alive, so the heap cannot offer the same wrong address again. If 64
        // tries do not hit it, the checks still hold, only without the reuse.
        misses.push_back(std::move(later));
        later = ui::balloon_ptr(new ui::CBalloon());
    }
    // The storage is not from the heap, so the destructor is called by hand. The next sprite is
    // built in the same bytes and has the same address for certain.
    gone_sprite->~ISprite();
    auto* later_sprite = new (sprite_storage) graphics::ISprite();
    later_sprite->flags = loop;
    // No owner deletes an object built in place, so this guard ends it when the test leaves, even
    // if a check returns early.
    struct sprite_end_t {
        graphics::ISprite* sprite;
        ~sprite_end_t() { sprite->~ISprite(); }
    } end_later_sprite{later_sprite};

    menu->Close(false);
    menu.reset();
    EXPECT_EQ(plain->flags, 0u);
    EXPECT_EQ(owner_only->flags, ui::BALLOON_OWNER_ONLY | ui::BALLOON_NO_FRAME);
    EXPECT_EQ(later->flags, 0u);
    for (const auto& miss : misses) EXPECT_EQ(miss->flags, 0u);
    EXPECT_EQ(sprite->flags, auto_draw | playing | loop);
    EXPECT_EQ(quiet->flags, loop);
    // The gone sprite had auto_draw and playing at this address, so either flag appearing here
    // would mean its saved state was written to a stranger.
    EXPECT_EQ(later_sprite->flags, loop);
}

TEST_F(Toplevel, PopupMenusAreDimmedAndPutBackAndTheFocusReturnsToTheirFocusedOne) {
    constexpr std::uint32_t stopped = popup_flag::disabled | popup_flag::finished;
    // Focus changes mark the selection changed: only these flags matter here.
    const auto flags_of = [](const std::unique_ptr<CMenu>& m) { return m->flags & (stopped | popup_flag::modal); };
    // Builds a menu with the given flags and one item for each colour, so that a menu's state
    // before the freeze reads off a single line.
    const auto make = [](std::uint32_t flags, std::vector<std::uint32_t> colours) {
        auto m = std::make_unique<CMenu>();
        m->flags = flags;
        for (std::uint32_t c : colours) {
            m->items.push_back(std::make_unique<CMenu::item_t>());
            m->items.back()->color = c;
        }
        return m;
    };
    // Dimming halves each colour channel: 0x20, 0x40, 0x60 become 0x10, 0x20, 0x30, with the alpha
    // of 0xFF left alone.
    auto plain = make(0, {0xFF204060u});
    // Odd channels round down: 0xFF becomes 0x7F and 0x41 becomes 0x20. Doubling could not bring
    // these back, so the old colours have to be kept. Its disabled flag was set before the host
    // and must survive the restore.
    auto already_disabled = make(popup_flag::disabled | popup_flag::modal, {0xFFFFFFFFu, 0x80FF8041u});
    // The gone menu's storage is reused for a later one on purpose.
    alignas(CMenu) std::byte gone_storage[sizeof(CMenu)];
    auto* gone = new (gone_storage) CMenu();
    // The telltale for the reused address: if the host put back the gone menu's flags there, the
    // new menu would come out disabled.
    gone->flags = popup_flag::disabled;
    gone->items.push_back(std::make_unique<CMenu::item_t>());
    gone->items.back()->color = 0xFF000000u;
    plain->SetFocus();
    ASSERT_EQ(CMenu::Focused(), plain.get());

    auto menu = open();
    EXPECT_EQ(flags_of(plain), stopped);
    EXPECT_EQ(plain->items[0]->color, 0xFF102030u);
    EXPECT_EQ(flags_of(already_disabled), stopped | popup_flag::modal);
    EXPECT_EQ(already_disabled->items[0]->color, 0xFF7F7F7Fu);
    EXPECT_EQ(already_disabled->items[1]->color, 0x807F4020u) << "alpha kept";
    auto later = make(0, {0xFFFFFFFFu});
    gone->~CMenu();
    auto* reused = new (gone_storage) CMenu();
    struct menu_end_t {
        CMenu* menu;
        ~menu_end_t() { menu->~CMenu(); }
    } end_reused{reused};
    reused->items.push_back(std::make_unique<CMenu::item_t>());
    reused->items.back()->color = 0xFF000000u;
    // Takes the focus while the scene is frozen, so the end has to move it back to the plain menu
    // and not merely leave it where it is.
    later->SetFocus();
    ASSERT_EQ(CMenu::Focused(), later.get());

    // A second menu freezes nothing again.
    auto second = open(false);
    // Halved a second time it would read 0xFF081018.
    EXPECT_EQ(plain->items[0]->color, 0xFF102030u);
    EXPECT_EQ(later->items[0]->color, 0xFFFFFFFFu);
    second->Close(false);
    second.reset();
    EXPECT_EQ(plain->items[0]->color, 0xFF102030u) << "restored only when the host ends";

    menu->Close(false);
    menu.reset();
    EXPECT_EQ(flags_of(plain), 0u);
    EXPECT_EQ(plain->items[0]->color, 0xFF204060u);
    EXPECT_EQ(flags_of(already_disabled), popup_flag::disabled | popup_flag::modal);
    EXPECT_EQ(already_disabled->items[1]->color, 0x80FF8041u);
    EXPECT_EQ(flags_of(later), 0u) << "made meanwhile: neither dimmed nor restored";
    EXPECT_EQ(later->items[0]->color, 0xFFFFFFFFu);
    EXPECT_EQ(reused->flags & stopped, 0u) << "made at the gone one's address: not the host's";
    EXPECT_EQ(reused->items[0]->color, 0xFF000000u);
    EXPECT_EQ(CMenu::Focused(), plain.get());
    CMenu::ResetInputState();
}

// A box-like menu: its decision reaches `finish`, as its hook may.
class box_menu_t : public test_menu_t {
public:
    using test_menu_t::test_menu_t;
    // Replaces the recording version, so `decisions` stays empty here. `finish` must be set before
    // a decision arrives, as calling an empty std::function throws.
    void OnDecide(menu2::CMenu2&, bool, const menu2::Grid*, bool) override { finish(*this); }
    std::function<void(box_menu_t&)> finish;
};

// A process beneath the menus that notes its end.
struct scene_process_t : CProcess {
    explicit scene_process_t(bool& ended) : CProcess("scene"), ended(ended) {}
    // Writes through the reference, so the caller's bool has to outlive the process.
    ~scene_process_t() override { ended = true; }
    bool& ended;
};

// A box finishing with a load or a return to the title: it closes itself
// and its completion runs the runtime reset (every top-level menu closed,
// then every process above the base released by count) and opens a notice,
// all while the box object is still held by its own callback.
TEST_F(Toplevel, ABoxWhoseCompletionResetsTheRuntimeLeavesAFreshHostForTheNextMenu) {
    // Only the step that releases processes is run, found by its name, so the rest of the reset
    // does not disturb the test.
    const auto& steps = adv::ResetAdvRuntimeSteps();
    const auto release_processes = std::find_if(steps.begin(), steps.end(), [](const adv::reset_step_t& step) {
        return std::string_view(step.name) == "processes, effects, touch areas";
    });
    ASSERT_NE(release_processes, steps.end());
    // Processes other tests left stay out of the reset's reach.
    struct set_aside_t {
        // Takes the whole stack away and leaves an empty one. `base` is declared later and so
        // destroyed first, before the earlier processes are put back.
        ProcessStackType earlier = std::exchange(ProcessStack(), {});
        ~set_aside_t() { ProcessStack() = std::move(earlier); }
    } set_aside;
    CProcess base("base");

    // The two ways into the box's completion: from a message in the host's hook walk, or from its
    // widget's decision callback.
    enum class via { hook_walk, decision };
    for (const via path : {via::hook_walk, via::decision}) {
        SCOPED_TRACE(path == via::hook_walk ? "inside the hook walk" : "inside the decision callback");
        episode_calls.clear();
        bool scene_ended = false;
        new scene_process_t(scene_ended);  // the stack's, released by count
        auto sprite = std::make_unique<graphics::ISprite>();
        // Makes the sprite a gauge of the freeze: its flags are 0 while a host holds the scene and
        // auto_draw when none does.
        sprite->flags = graphics::sprite_flag::auto_draw;

        auto box = std::make_shared<box_menu_t>(false);
        menus::PushToplevelMenu(box);
        // Holding the retired host also keeps its address taken, so the notice's host cannot pass
        // for a new one, or fail as the old one, by chance.
        const std::shared_ptr<toplevel_t> first_host = box->host();
        ASSERT_EQ(CProcess::Top(), first_host.get());
        // Declared outside the callback, so the notice and its host are still open when the box
        // has gone.
        std::shared_ptr<test_menu_t> notice;
        box->finish = [&](box_menu_t& self) {
            // The finish holds the episode, so a notice joins it.
            const std::shared_ptr<menus::toplevel_menu_t::caller_t> held = menus::CurrentEpisode();
            self.Close(false);
            EXPECT_EQ(sprite->flags, graphics::sprite_flag::auto_draw) << "the scene comes back at once";
            EXPECT_EQ(menu2::CWidgets::GetTopLevel()->lowest_drawn_group, 0u);
            EXPECT_FALSE(menus::CurrentToplevelHost());
            menus::CloseAllToplevelMenus();
            release_processes->run();
            EXPECT_TRUE(scene_ended) << "the processes beneath the gone host are ended";
            // Only the base is left: the scene process has been deleted, and the old host took
            // itself off the stack before the release by count.
            EXPECT_EQ(ProcessStack(), (ProcessStackType{&base}));
            notice = open(false);
            EXPECT_NE(notice->host(), first_host);
            EXPECT_EQ(CProcess::Top(), notice->host().get()) << "a fresh host on top of the stack";
            EXPECT_EQ(notice->episode(), held);
        };
        // A raw pointer for the callback: a shared one stored inside the box would keep the box
        // alive forever.
        box_menu_t* const raw = box.get();
        box->on_message = [raw](std::uint32_t) {
            raw->finish(*raw);
            return true;
        };
        std::weak_ptr<box_menu_t> watch = box;
        box.reset();  // only the stack holds the box, as it holds a real one
        if (path == via::hook_walk)
            EXPECT_EQ(first_host->Update(0.02), 0) << "the walk of a retired host answers false";
        else
            raw->widget()->Decide(true, nullptr, false);
        // The box lives until its own callback has returned and is gone as soon as the outer call
        // is over.
        EXPECT_TRUE(watch.expired());
        ASSERT_TRUE(notice);
        EXPECT_EQ(episode_calls, (std::vector<episode_call_t>{{true, false}})) << "one episode across both";
        EXPECT_EQ(sprite->flags, 0u) << "frozen again by the notice's host";

        notice->Close(false);
        notice.reset();
        // The flag is false although the completion called CloseAllToplevelMenus: the box had
        // already closed, so that call found an empty stack and marked nothing.
        EXPECT_EQ(episode_calls, (std::vector<episode_call_t>{{true, false}, {false, false}}));
        EXPECT_EQ(ProcessStack(), (ProcessStackType{&base}));
    }
}

// The captured plane's vertices as the last draw left them.
struct plane_vertex_t {
    // The fields must match the buffer's layout byte for byte, since the vertices are copied in
    // raw: 28 bytes each, with the colour at offset 16.
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
std::vector<plane_vertex_t> plane_vertices(graphics::D3DPlane& plane) {
    std::vector<plane_vertex_t> out(plane.vertex_count);
    void* data = nullptr;
    // Offset and size of 0 lock the whole buffer, by the Direct3D convention. It must be unlocked
    // again before the plane is drawn.
    EXPECT_EQ(plane.vertex_buffer->lock(0, 0, &data, 0), gpu::ok);
    std::memcpy(out.data(), data, out.size() * sizeof(plane_vertex_t));
    EXPECT_EQ(plane.vertex_buffer->unlock(), gpu::ok);
    return out;
}

TEST_F(Toplevel, TheBackgroundIsTheScreenBlurredFiveTimesOverBlack) {
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    // White before the menu opens, because the host captures the screen as it is at that moment.
    clear(0xFFFFFFFFu);
    auto menu = open();
    const std::shared_ptr<toplevel_t> host = menus::CurrentToplevelHost();
    graphics::D3DPlane* plane = host->background();
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->width, 640);
    EXPECT_EQ(plane->height, 360);
    // The capture is half size each way, so a scale of 2 makes 640 by 360 cover 1280 by 720.
    EXPECT_FLOAT_EQ(plane->scale[0], 2.0f);
    EXPECT_FLOAT_EQ(plane->scale[1], 2.0f);

    // A blend state the test can recognise afterwards, so the check shows that the host put back
    // what it found and not just a default.
    ASSERT_EQ(device().set_render_state(gpu::rs::srcblend, gpu::blend::one), gpu::ok);
    // The counter runs on across tests, so only the difference counts.
    const auto draws = device().stats().draw_calls;
    EXPECT_EQ(host->Draw(), 1);
    EXPECT_EQ(device().stats().draw_calls - draws, 5u);

    // The last draw was moved left by d = 1.875 at depth 0, at alpha 0x20.
    const auto v = plane_vertices(*plane);
    ASSERT_EQ(v.size(), 4u);
    // Works out to -2.375: the left edge at -0.5, scaled by 2, moved by half a pixel and then by
    // the blur offset of 1.875.
    EXPECT_FLOAT_EQ(v[0].x, -0.5f * 2.0f + 0.5f - 1.875f);
    EXPECT_FLOAT_EQ(v[0].y, -0.5f * 2.0f + 0.5f);
    EXPECT_FLOAT_EQ(v[0].z, 0.0f);
    for (const auto& vertex : v) EXPECT_EQ(vertex.colour >> 24, 0x20u);
    // Afterwards the plane is back at full alpha in its place.
    EXPECT_EQ(plane->colour >> 24, 0xFFu);
    EXPECT_EQ(plane->position, (std::array<float, 3>{0, 0, 0}));
    std::uint32_t after = 0;
    ASSERT_EQ(device().get_render_state(gpu::rs::srcblend, after), gpu::ok);
    EXPECT_EQ(after, gpu::blend::one) << "the device states come back";

    // White seen five times at 0x20 over black: about half brightness.
    const std::uint32_t centre = pixel(640, 360) & 0xFFu;
    // Each pass covers 32/255 of what is left of the black. Five passes leave about 0.511 of it,
    // so white comes out near 124.6, and the tolerance of 3 allows for rounding in each blend.
    EXPECT_NEAR(double(centre), 255.0 * (1.0 - std::pow(1.0 - 32.0 / 255.0, 5)), 3.0);
    device().end_scene();
}

TEST_F(Toplevel, WithoutACaptureTheMenusStandOnOpaqueBlack) {
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    clear(0xFFFFFFFFu);
    // Refuses only formats asked for as render targets, so the capture cannot be made while other
    // textures still can.
    device().set_format_refusal([](std::uint32_t usage, std::uint32_t, std::uint32_t) {
        return (usage & gpu::usage::rendertarget) != 0;
    });
    auto menu = open();
    // Lifted as soon as the menu is open: the capture is tried at opening, and the later Draw has
    // to manage without one.
    device().set_format_refusal(nullptr);
    const std::shared_ptr<toplevel_t> host = menus::CurrentToplevelHost();
    EXPECT_EQ(host->background(), nullptr);
    const auto draws = device().stats().draw_calls;
    EXPECT_EQ(host->Draw(), 1);
    // The black arrives without a counted draw call, unlike the five passes of the blurred
    // background.
    EXPECT_EQ(device().stats().draw_calls, draws);
    EXPECT_EQ(pixel(640, 360), 0xFF000000u);
    // A second point near the lower left corner shows that the black is not confined to the middle
    // of the screen.
    EXPECT_EQ(pixel(10, 700), 0xFF000000u);
    device().end_scene();
}

}  // namespace
