// Links: declared on sprites of the scene, highlighted and picked through
// the script process's window messages, with a faked shell for the cursor,
// the sounds and the cursor mode, and a real script host for the script
// functions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/adv_start.h"
#include "adv/choices.h"
#include "adv/links.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "graphics/sprite.h"
#include "graphics/sprite_file.h"
#include "graphics/sprite_fixture.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "platform/window.h"
#include "script/script_fixture.h"
#include "script/script_vars.h"

namespace {

namespace vk = platform::input::vk;
namespace wm = platform::window::wm;
using adv::choice_record_t;

struct point_t {
    std::int32_t x = 0, y = 0;
    bool operator==(const point_t&) const = default;
};

// The choice history as (index, code) pairs.
std::vector<std::pair<std::int32_t, std::int32_t>> history() {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const choice_record_t& c : adv::ChoiceHistory()) out.emplace_back(c.index, c.code);
    return out;
}
using pairs_t = std::vector<std::pair<std::int32_t, std::int32_t>>;

class LinksTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        test_services::uninstall_all_services();
        shell::ResetShellState();
        ProcessSettings() = Settings{};
        adv::ScriptRuntime() = adv::script_runtime_t{};
        adv::ResetScenarioJoins();
        adv::ResetSystemFlags();
        adv::ChoiceHistory().clear();
        adv::ClearSceneObjects(nullptr);
        ClearScriptLocalVars();
        CursorAutoMove = cursor_auto_move_t{};
        auto& shell = test_services::install_fake<test_services::fake_shell_t>(ShellService);
        shell.active = [] { return MainWindowHandle; };
        shell.cursor = [this](std::int32_t& x, std::int32_t& y) { return x = cursor.x, y = cursor.y, true; };
        shell.set_cursor = [this](std::int32_t x, std::int32_t y) {
            warps.push_back({x, y});
            cursor = {x, y};
            return true;
        };
        shell.post = [this](window_handle_t, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
            posted.push_back({message, wparam, lparam});
            return true;
        };
        test_services::install_fake<test_services::fake_sound_t>(SoundService).play = [this](std::u16string_view name) {
            sounds.emplace_back(name);
        };
        test_services::install_fake<test_services::fake_cursor_t>(CursorService).mode = [this](std::int32_t m) {
            mode = m;
        };
        process = new adv::CScriptProcess(0);
    }
    void TearDown() override {
        while (!ProcessStack().empty()) delete ProcessStack().back();
        adv::ClearSceneObjects(nullptr);
        adv::ResetScenarioJoins();
        adv::ChoiceHistory().clear();
        adv::ScriptRuntime() = adv::script_runtime_t{};
        ClearScriptLocalVars();
        test_services::uninstall_all_services();
        ScriptTest::TearDown();
    }

    // A sprite of the scene at (x, y) whose frame covers 40 × 40 pixels
    // around it. "in" and "out" take 0.1 s, "chosen" 0.2 s.
    adv::CSprite& sprite(const std::u16string& name, float x, float y) {
        auto* s = new adv::CSprite();
        s->data = new graphics::SpriteData();
        EXPECT_TRUE(graphics::BuildSpriteData(sprite_fixture::file({{"idle", "s100p1"},
                                                                    {"hover", "s100p1"},
                                                                    {"chosen", "s100p1 p1"},
                                                                    {"in", "s100p1"},
                                                                    {"out", "s100p1"}}),
                                              *s->data, nullptr));
        s->name = name;
        s->position = {x, y, 0};
        s->bounds = {std::int32_t(x) - 20, std::int32_t(y) - 20, std::int32_t(x) + 20, std::int32_t(y) + 20};
        adv::AppendSceneObject(adv::SceneObject::sprite_kind, 110, name, nullptr, s);
        return *s;
    }
    // A link on a new sprite with every state animation.
    adv::CSprite& link(const std::u16string& name, std::int32_t code, float x, float y) {
        adv::CSprite& s = sprite(name, x, y);
        adv::SetLink(name, code, {"idle", "hover", "chosen", "in", "out"});
        return s;
    }

    std::int32_t send(std::uint32_t message, std::uintptr_t wparam = 0) {
        return process->WndProc(nullptr, message, wparam, 0);
    }
    void move_mouse(point_t p) {
        cursor = p;
        send(wm::mousemove);
    }
    // The main window's message loop: delivers what was posted, in order.
    void pump() {
        while (!posted.empty()) {
            const posted_t p = posted.front();
            posted.erase(posted.begin());
            process->WndProc(nullptr, p.message, p.wparam, p.lparam);
        }
    }
    static std::int32_t lock() { return adv::ScriptRuntime().advance_lock; }
    static void run_sprites(double seconds) { graphics::AdvanceAllSprites(seconds); }

    struct posted_t {
        std::uint32_t message;
        std::uintptr_t wparam;
        std::intptr_t lparam;
    };
    adv::CScriptProcess* process = nullptr;
    std::vector<posted_t> posted;
    point_t cursor{-100, -100};
    std::vector<point_t> warps;
    std::vector<std::u16string> sounds;
    std::int32_t mode = -1;
};

// The arrow keys from the current link's sprite, or from the cursor when no
// link is current.
TEST_F(LinksTest, ArrowKeysMoveTheCursorToTheBestLinkInTheirDirection) {
    struct link_at_t {
        const char16_t* name;
        float x, y;
    };
    struct row_t {
        const char* what;
        std::uint8_t key;
        point_t cursor;
        std::vector<link_at_t> links;
        std::int32_t current;  // -1 none
        std::vector<point_t> warps;
    };
    const std::vector<row_t> rows = {
        // Straight right at 100 scores 100; up-right at 45° and about 50 (a 35,
        // -35 step) scores 0.51 × 2450.
        {"right: straight beats diagonal",
         vk::right,
         {100, 100},
         {{u"b", 135, 65}, {u"a", 200, 100}},
         -1,
         {{200, 100}}},
        // Straight below at 200 scores 400; the diagonal one is nearer but scores
        // 2550; the one above is nearest.
        {"down: lowest score below",
         vk::down,
         {100, 100},
         {{u"c", 100, 90}, {u"b", 150, 150}, {u"a", 100, 300}},
         -1,
         {{100, 300}}},
        {"down: none below, the nearest", vk::down, {100, 500}, {{u"a", 100, 100}, {u"b", 300, 450}}, -1, {{300, 450}}},
        {"down: none below with a link current", vk::down, {0, 0}, {{u"a", 100, 500}, {u"b", 300, 450}}, 0, {}},
        // From the current link, not from the cursor (nothing is left of the
        // cursor).
        {"left: from the current link",
         vk::left,
         {0, 0},
         {{u"a", 500, 100}, {u"b", 300, 100}, {u"c", 700, 100}},
         0,
         {{300, 100}}},
        {"up: equal scores, the earlier", vk::up, {100, 100}, {{u"a", 60, 60}, {u"b", 140, 60}}, -1, {{60, 60}}},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        adv::ClearSceneObjects(nullptr);
        adv::ClearLinks();
        warps.clear();
        posted.clear();
        mode = -1;
        for (const link_at_t& l : row.links) (void)link(l.name, 1, l.x, l.y);
        adv::StartLink(false, u"", u"");
        adv::Links().current = row.current;
        cursor = row.cursor;
        CursorAutoMove.target_x = CursorAutoMove.target_y = 7;
        mode = -1;
        EXPECT_EQ(send(wm::keydown, row.key), 0);
        EXPECT_EQ(warps, row.warps);
        if (!row.warps.empty()) {
            EXPECT_EQ(mode, 2);
            EXPECT_EQ(CursorAutoMove.target_x, -1);
            // The warp's own mouse move goes to the main window.
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].message, wm::mousemove);
            EXPECT_EQ(posted[0].lparam, platform::window::make_point_lparam(row.warps[0].x, row.warps[0].y));
        } else {
            EXPECT_TRUE(posted.empty());
        }
        adv::ScriptRuntime().advance_lock = 0;
    }
}

TEST_F(LinksTest, AGroupHighlightsTogetherAndTheStoryWaitsForEveryChosenAnimation) {
    adv::CSprite& left = link(u"left", 5, 100, 100);
    adv::CSprite& right = link(u"right", 5, 300, 100);
    adv::CSprite& other = link(u"other", 6, 500, 100);
    auto* marker = new adv::CLayer();
    adv::AppendSceneObject(adv::SceneObject::picture, 0, u"_LEFT", marker, nullptr);
    auto* other_marker = new adv::CLayer();
    adv::AppendSceneObject(adv::SceneObject::picture, 0, u"_right", other_marker, nullptr);
    EXPECT_EQ(left.animation_name, "idle");
    adv::StartLink(false, u"", u"");
    ASSERT_EQ(lock(), 1);

    move_mouse({105, 95});
    EXPECT_EQ(adv::Links().current, 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(left.animation_name, "in");
    EXPECT_EQ(right.animation_name, "in");
    EXPECT_EQ(other.animation_name, "idle");
    // The current link's marker hides; the others show, then fade.
    EXPECT_EQ(marker->colour >> 24, 0u);
    EXPECT_EQ(other_marker->colour >> 24, 255u);
    ASSERT_EQ(other_marker->commands.size(), 2u);
    EXPECT_EQ(other_marker->commands[0].kind, 7);
    EXPECT_EQ(other_marker->commands[0].duration, 2.0);
    EXPECT_EQ(other_marker->commands[1].kind, adv::AnimationCommand::alpha);
    EXPECT_EQ(other_marker->commands[1].duration, 1.0);
    run_sprites(0.15);
    EXPECT_EQ(left.animation_name, "hover");
    EXPECT_EQ(right.animation_name, "hover");
    // Within the group the highlight stays.
    move_mouse({300, 100});
    EXPECT_EQ(adv::Links().current, 1);
    EXPECT_EQ(left.animation_name, "hover");

    EXPECT_EQ(send(wm::lbuttondown), 0);
    EXPECT_FALSE(adv::Links().active);
    EXPECT_FALSE(adv::Links().exist());
    EXPECT_EQ(GetScriptVar("Code"), 5);
    EXPECT_EQ(sounds, std::vector<std::u16string>{u"se001"});
    EXPECT_EQ(history(), (pairs_t{{1, 5}}));
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(left.animation_name, "chosen");
    EXPECT_EQ(right.animation_name, "chosen");
    EXPECT_EQ(other.animation_name, "idle");
    EXPECT_EQ(lock(), 2);  // one chosen animation each
    run_sprites(0.5);
    EXPECT_EQ(lock(), 0);
    // The end callback fired once: a later loop of the sprite leaves the lock
    // alone.
    (void)left.Play("idle", adv::link_play_looping, 0.0);
    run_sprites(0.35);
    EXPECT_EQ(lock(), 0);
}

TEST_F(LinksTest, LeavingAGroupEndsItsHighlight) {
    adv::CSprite& left = link(u"left", 5, 100, 100);
    adv::CSprite& other = link(u"other", 6, 500, 100);
    adv::StartLink(false, u"", u"");
    move_mouse({100, 100});
    move_mouse({500, 100});
    EXPECT_EQ(left.animation_name, "out");
    EXPECT_EQ(other.animation_name, "in");
    run_sprites(0.15);
    EXPECT_EQ(left.animation_name, "idle");
    move_mouse({900, 900});
    EXPECT_EQ(adv::Links().current, -1);
    EXPECT_EQ(other.animation_name, "out");
    // Clearing the links removes their highlight callbacks.
    adv::ClearLinks();
    EXPECT_EQ(other.end_hook.function, nullptr);
}

// Where two link sprites overlap, the one whose position is nearer the
// cursor is hit, whatever their order in the list.
TEST_F(LinksTest, OverlappingSpritesHitTheNearerOne) {
    (void)link(u"far", 1, 100, 100);
    (void)link(u"near", 2, 120, 100);
    adv::StartLink(false, u"", u"");
    const struct {
        point_t at;
        std::int32_t current;
    } rows[] = {{{115, 100}, 1}, {{105, 100}, 0}, {{130, 110}, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.at.x << ", " << row.at.y);
        move_mouse(row.at);
        EXPECT_EQ(adv::Links().current, row.current);
    }
}

// A plain cancel empties the list while the highlight end still plays: the
// sprite still comes to rest on its idle loop.
TEST_F(LinksTest, APlainCancelLetsTheHighlightEndReachTheIdleLoop) {
    adv::CSprite& yes = link(u"yes", 1, 100, 100);
    adv::StartLink(true, u"", u"");
    move_mouse({100, 100});
    run_sprites(0.15);
    ASSERT_EQ(yes.animation_name, "hover");
    EXPECT_EQ(send(wm::rbuttondown), 0);
    EXPECT_FALSE(adv::Links().exist());
    EXPECT_EQ(yes.animation_name, "out");
    run_sprites(0.15);
    EXPECT_EQ(yes.animation_name, "idle");
    EXPECT_NE(yes.flags & graphics::sprite_flag::loop, 0u);
    EXPECT_EQ(yes.end_hook.function, nullptr);
}

// A chosen animation's sprite released before the animation ends gives
// back its hold of the advance lock.
TEST_F(LinksTest, ReleasingAChosenSpriteGivesBackItsLockHold) {
    (void)link(u"yes", 1, 100, 100);
    (void)link(u"no", 2, 300, 100);
    adv::StartLink(false, u"", u"");
    move_mouse({100, 100});
    EXPECT_EQ(send(wm::lbuttondown), 0);
    ASSERT_EQ(lock(), 1);
    adv::ClearSceneObjects(u"no");
    EXPECT_EQ(lock(), 1);
    adv::ClearSceneObjects(u"yes");
    EXPECT_EQ(lock(), 0);
}

// The window messages' gates: repeated keys, system flag 8 (the arrows still
// move) and the backlog view (nothing moves).
TEST_F(LinksTest, WindowMessagesPassTheLinkGates) {
    struct row_t {
        const char* what;
        std::uint32_t message;
        std::uintptr_t key;
        std::intptr_t lparam;
        bool input_off, backlog;
        std::int32_t result;
        std::int32_t code;  // "Code" afterwards: 0 nothing, 1 picked, -1 cancelled
        bool moved;         // the cursor went to the other link
    };
    constexpr std::intptr_t repeat = 0x40000000;
    const std::vector<row_t> rows = {
        {"Enter", wm::keydown, vk::return_, 0, false, false, 0, 1, false},
        {"Escape", wm::keydown, vk::escape, 0, false, false, 0, -1, false},
        {"Enter repeated", wm::keydown, vk::return_, repeat, false, false, 0, 0, false},
        {"Escape repeated", wm::keydown, vk::escape, repeat, false, false, 0, 0, false},
        {"Space repeated", wm::keydown, vk::space, repeat, false, false, 0, 0, false},
        {"left button, flag 8", wm::lbuttondown, 0, 0, true, false, 0, 0, false},
        {"right button, flag 8", wm::rbuttondown, 0, 0, true, false, 0, 0, false},
        {"Enter, flag 8", wm::keydown, vk::return_, 0, true, false, 0, 0, false},
        {"Space, flag 8", wm::keydown, vk::space, 0, true, false, 0, 0, false},
        {"Right, flag 8", wm::keydown, vk::right, 0, true, false, 0, 0, true},
        {"left button, backlog", wm::lbuttondown, 0, 0, false, true, 0, 0, false},
        {"right button, backlog", wm::rbuttondown, 0, 0, false, true, 0, 0, false},
        {"Right, backlog", wm::keydown, vk::right, 0, false, true, 0, 0, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        adv::ClearSceneObjects(nullptr);
        adv::ClearLinks();
        adv::ScriptRuntime().advance_lock = 0;
        (void)link(u"yes", 1, 100, 100);
        (void)link(u"no", 2, 300, 100);
        adv::StartLink(true, u"", u"");
        adv::ScriptRuntime().link_cancel_latch = false;
        move_mouse({100, 100});
        warps.clear();
        SetScriptVar("Code", 0);
        adv::StoreSystemFlag(adv::system_flag::disable_input, row.input_off);
        if (row.backlog) adv::GetBacklog().view = std::make_unique<adv::BacklogView>();
        EXPECT_EQ(process->WndProc(nullptr, row.message, row.key, row.lparam), row.result);
        EXPECT_EQ(GetScriptVar("Code"), row.code);
        EXPECT_EQ(adv::Links().active, row.code == 0);
        EXPECT_EQ(warps, row.moved ? std::vector<point_t>(1, point_t{300, 100}) : std::vector<point_t>());
        // The hover follows the mouse only while the backlog view is hidden.
        if (row.backlog) {
            move_mouse({300, 100});
            EXPECT_EQ(adv::Links().current, 0);
        }
        adv::StoreSystemFlag(adv::system_flag::disable_input, false);
        adv::GetBacklog().view.reset();
    }
}

// A link whose sprite is gone but a layer of its name exists: the layer's
// rectangle around its centre is the hit area, and the highlight pair shows
// the highlight.
TEST_F(LinksTest, ALayerLinkIsHitInsideItsCentredRectangle) {
    auto* layer = new adv::CLayer();
    layer->position = {400, 300, 0};
    layer->pivot = {50, 25};
    adv::AppendSceneObject(adv::SceneObject::picture, 0, u"board", layer, nullptr);
    adv::Links().links.push_back({u"board", 4, {}});
    adv::StartLink(false, u"", u"");
    const struct {
        point_t at;
        std::int32_t current;
        float pair;
    } rows[] = {{{350, 275}, 0, 3.0f}, {{449, 324}, 0, 3.0f}, {{450, 300}, -1, 0.5f}, {{400, 274}, -1, 0.5f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.at.x << ", " << row.at.y);
        move_mouse({400, 300});
        move_mouse(row.at);
        EXPECT_EQ(adv::Links().current, row.current);
        EXPECT_EQ(layer->shake_x, row.pair);
        EXPECT_EQ(layer->shake_y, row.pair);
    }
    // The arrows go to the layer's position.
    cursor = {0, 300};
    EXPECT_EQ(send(wm::keydown, vk::right), 0);
    EXPECT_EQ(warps.back(), (point_t{400, 300}));
    EXPECT_EQ(adv::Links().current, -1);
    pump();  // the move posted with the warp makes the link current
    EXPECT_EQ(adv::Links().current, 0);
    EXPECT_EQ(send(wm::keydown, vk::return_), 0);
    EXPECT_EQ(GetScriptVar("Code"), 4);
    EXPECT_EQ(layer->shake_x, 0.5f);
}

// A cancel gives back the selection's hold of the advance lock: with a
// cancel link name by picking that link, else by a plain cancel.
TEST_F(LinksTest, ACancelEndsTheSelectionAndTheLockReturnsToItsValue) {
    struct row_t {
        const char* what;
        const char16_t* cancel_name;
        std::uint32_t message;
        std::uintptr_t key;
        std::int32_t code;
        std::u16string sound;
        std::int32_t lock_while_chosen;
    };
    const std::vector<row_t> rows = {
        {"Escape with a cancel link", u"back", wm::keydown, vk::escape, 9, u"se001", 4},
        {"right click, no cancel link", u"", wm::rbuttondown, 0, -1, u"se002", 3},
        {"Space, a cancel link that is not there", u"gone", wm::keydown, vk::space, -1, u"se002", 3},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        adv::ClearSceneObjects(nullptr);
        adv::ClearLinks();
        adv::ChoiceHistory().clear();
        sounds.clear();
        adv::ScriptRuntime().advance_lock = 3;
        (void)link(u"yes", 1, 100, 100);
        adv::CSprite& back = link(u"back", 9, 300, 100);
        adv::StartLink(true, u"", row.cancel_name);
        EXPECT_EQ(lock(), 4);
        move_mouse({100, 100});
        if (row.message == wm::keydown) {
            // Held over from the start: the keys do not cancel until released.
            EXPECT_TRUE(adv::ScriptRuntime().link_cancel_latch);
            EXPECT_EQ(send(row.message, row.key), 0);
            EXPECT_TRUE(adv::Links().active);
            adv::ScriptRuntime().link_cancel_latch = false;
        }
        EXPECT_EQ(send(row.message, row.key), 0);
        EXPECT_FALSE(adv::Links().active);
        EXPECT_FALSE(adv::Links().exist());
        EXPECT_EQ(GetScriptVar("Code"), row.code);
        EXPECT_EQ(sounds, std::vector<std::u16string>{row.sound});
        const std::int32_t index = row.code == 9 ? 1 : -1;
        EXPECT_EQ(history(), (pairs_t{{index, row.code}}));
        EXPECT_EQ(lock(), row.lock_while_chosen);
        if (row.code == 9) {
            EXPECT_EQ(back.animation_name, "chosen");
        }
        run_sprites(0.5);
        EXPECT_EQ(lock(), 3);
    }
}

TEST_F(LinksTest, ANonCancellableSelectionIgnoresEveryCancel) {
    (void)link(u"yes", 1, 100, 100);
    adv::StartLink(false, u"", u"");
    move_mouse({100, 100});
    for (std::uint32_t message : {std::uint32_t(wm::rbuttondown), std::uint32_t(wm::keydown)}) {
        EXPECT_EQ(send(message, message == wm::keydown ? vk::escape : 0), 0);
        EXPECT_TRUE(adv::Links().active);
        EXPECT_TRUE(adv::Links().exist());
        EXPECT_EQ(lock(), 1);
    }
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(adv::ChoiceHistory().empty());
}

TEST_F(LinksTest, StartingMovesTheCursorToTheTargetAndStopsAFastForward) {
    adv::CSprite& door = link(u"door", 1, 100, 100);
    door.commands.emplace_back(adv::AnimationCommand::alpha, 0, 1.0);
    door.commands.emplace_back(adv::AnimationCommand::position, 30.0f, 40.0f, 1.0, 0);
    (void)link(u"window", 2, 300, 200);
    adv::LoadReplay().running = adv::LoadReplay().fast_forward = true;
    adv::StartLink(false, u"do", u"");
    EXPECT_TRUE(adv::LoadReplay().stop_request);
    EXPECT_EQ(warps, (std::vector<point_t>{{30, 40}}));  // the move's target, not the sprite
    EXPECT_EQ(lock(), 1);
    EXPECT_TRUE(adv::Links().active);
    adv::LoadReplay() = adv::load_replay_t{};
    adv::StartLink(false, u"window", u"");
    EXPECT_EQ(warps.back(), (point_t{300, 200}));
    ProcessSettings().CursorAutoMove = 0;
    adv::StartLink(false, u"window", u"");
    EXPECT_EQ(warps.size(), 2u);
}

TEST_F(LinksTest, ScriptFunctionsDeclareQueryAndClearLinks) {
    adv::InstallAdvServices();
    make_host();
    adv::CSprite& door = sprite(u"door", 100, 100);
    ASSERT_EQ(run("_setlink('ghost', 3, 'idle', '', '', '', '')"), "");
    EXPECT_FALSE(adv::Links().exist());
    ASSERT_EQ(run("_setlink('door', 3, 'idle', 'hover', '', 'in', 'out')"), "");
    ASSERT_EQ(adv::Links().links.size(), 1u);
    // The names stop at the first empty one.
    EXPECT_EQ(adv::Links().links[0].animations, (std::map<std::int32_t, std::string>{{0, "idle"}, {1, "hover"}}));
    EXPECT_EQ(adv::Links().links[0].code, 3);
    EXPECT_EQ(door.animation_name, "idle");
    EXPECT_TRUE(adv::IsLinkSprite(door));
    ASSERT_EQ(run("a = _haslink('DOOR') b = _haslink('ghost') c = _haslink(nil) "
                  "d = _haslink('')"),
              "");
    EXPECT_EQ(text("a") + text("b") + text("c") + text("d"), "truefalsetruetrue");
    ASSERT_EQ(run("_startlink(true, nil, 'door')"), "");
    EXPECT_TRUE(adv::Links().active);
    EXPECT_EQ(adv::Links().cancel_name, u"door");
    ASSERT_EQ(run("_clearlink() e = _haslink(nil)"), "");
    EXPECT_EQ(text("e"), "false");
}

// A reset (a load, a restart) while a cancellable selection runs: the
// selection ends with the advance lock, so no later click cancels it.
TEST_F(LinksTest, TheRuntimeResetEndsTheSelection) {
    (void)link(u"yes", 1, 100, 100);
    adv::StartLink(true, u"", u"");
    adv::ResetAdvRuntime();
    EXPECT_FALSE(adv::Links().active);
    EXPECT_FALSE(adv::Links().exist());
    EXPECT_EQ(lock(), 0);
    sounds.clear();
    EXPECT_EQ(send(wm::rbuttondown), 0);
    EXPECT_EQ(lock(), 0);
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(adv::ChoiceHistory().empty());
}

// A load replay answers the selection from the choice history; when the
// history is used up it says so, ends the replay and shows the selection.
TEST_F(LinksTest, ALoadReplayAnswersFromTheHistoryUntilItRunsOut) {
    (void)link(u"yes", 1, 100, 100);
    (void)link(u"no", 2, 300, 100);
    adv::ChoiceHistory() = {{1, 2}, {-1, -1}};
    adv::LoadReplay().running = true;
    adv::StartLink(false, u"", u"");
    EXPECT_EQ(GetScriptVar("Code"), 2);
    EXPECT_FALSE(adv::Links().exist());
    EXPECT_FALSE(adv::Links().active);
    EXPECT_EQ(lock(), 0);
    // A cancelled cancellable selection keeps its links.
    (void)link(u"yes", 1, 100, 100);
    adv::StartLink(true, u"", u"");
    EXPECT_EQ(GetScriptVar("Code"), -1);
    EXPECT_TRUE(adv::Links().exist());
    EXPECT_FALSE(adv::Links().active);
    EXPECT_EQ(adv::ChoiceHistory().size(), 2u);  // the replay records nothing
    EXPECT_EQ(log_text().find("Script Loading Error"), std::string::npos);

    SetScriptVar("Code", 44);
    adv::StartLink(false, u"", u"");
    EXPECT_NE(log_text().find("Script Loading Error. startlink"), std::string::npos);
    EXPECT_FALSE(adv::LoadReplay().running);
    EXPECT_EQ(GetScriptVar("Code"), 44);
    EXPECT_TRUE(adv::Links().active);
    EXPECT_EQ(lock(), 1);
    move_mouse({100, 100});
    EXPECT_EQ(send(wm::keydown, vk::return_), 0);
    EXPECT_EQ(GetScriptVar("Code"), 1);
    EXPECT_EQ(history().back(), (std::pair<std::int32_t, std::int32_t>{0, 1}));
}

}  // namespace
