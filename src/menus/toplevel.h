// The host of the in-game menus that stand above the running activity (the
// system menu, the save and load menus, the message boxes): the top-level
// menus. While at least one of them exists, the process "SystemMenu"
// (`toplevel_t`) stands on the process stack above the activity. It freezes
// the scene beneath it (popup menus, older widgets, balloons, sprites),
// shows a blurred, darkened picture of the screen as it was, and turns the
// frame update (message 1104) and the window messages into calls of the
// menus' hooks, newest menu first. The engine core's episode hooks hear when
// the first menu of an episode opens and when its last one has gone.
//
// Ownership: the top-level stack holds the only long-lived reference of a
// menu; every menu holds the host and its episode. The host ends (retires)
// as soon as no top-level menu is open any more, even while a menu object is
// still held (running its own callback); the episode ends with the last
// menu object, after the host. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "olib/process.h"
#include "platform/window.h"
#include "ui/menu/menu2.h"

class CMenu;
namespace graphics {
class D3DPlane;
class ISprite;
}
namespace ui {
class CBalloon;
}

namespace menus {

// The host's own window messages.
namespace host_message {
// Sent through the hooks once a frame, lparam the address of the frame time
// (a double, seconds); a hook answering false stops the activity beneath
// from updating in that frame.
inline constexpr std::uint32_t frame_update = platform::window::wm::user + 80;  // 1104
}  // namespace host_message

// The process name of the host.
inline constexpr const char* toplevel_process_name = "SystemMenu";
// The name of the captured screen's plane and texture.
inline constexpr const char16_t* background_name = u"System menu BG";

class toplevel_t;

class toplevel_menu_t : public std::enable_shared_from_this<toplevel_menu_t> {
public:
    // A menu episode: from the first top-level menu made to the last one
    // destroyed. Made with make_shared; every menu of it holds it.
    struct caller_t {
        // The game state was replaced while the episode ran (a load, a
        // restart, a quit, a close of all menus).
        bool flag = false;
        // The episode ended: the episode hooks hear closing with the flag.
        ~caller_t();
    };

    // Joins the current episode (beginning one, and telling the episode
    // hooks, when there is none), takes the host (creating it, and so
    // freezing the scene, when none lives), and makes the widget: a menu of
    // the top-level widget container in a group above every other, with the
    // alternate interface font at the text size and its frame at scale 1.
    // The widget's decisions and cancels re-sample the input, drop the
    // queued keyboard and mouse messages and reach OnDecide. The caller
    // pushes the new menu (PushToplevelMenu) through a shared pointer.
    explicit toplevel_menu_t(bool member);
    // Sets the episode's flag when the menu was closed with true, then lets
    // go of the widget, the host and the episode, in that order.
    virtual ~toplevel_menu_t();
    toplevel_menu_t(const toplevel_menu_t&) = delete;
    toplevel_menu_t& operator=(const toplevel_menu_t&) = delete;

    // Remembers the flag and leaves the top-level stack (when on it); when
    // no top-level menu is left open the host retires at once. The object
    // itself goes with its last shared pointer.
    virtual void Close(bool flag);
    // The widget reported a decision (decided true) or a cancel; the cell
    // decided, or null.
    virtual void OnDecide(menu2::CMenu2& menu, bool decided, const menu2::Grid* cell, bool by_mouse) = 0;

    // True for the system menu and the menus and boxes opened from it.
    bool member() const { return member_; }
    // The menu's text height in pixels: max(10, trunc(scale x 1.25 x 20 + 0.5)).
    std::int32_t text_size() const { return text_size_; }
    const std::shared_ptr<menu2::CMenu2>& widget() const { return widget_; }
    const std::shared_ptr<toplevel_t>& host() const { return host_; }
    const std::shared_ptr<caller_t>& episode() const { return episode_; }

private:
    // Released in reverse order: widget, host, episode.
    std::shared_ptr<caller_t> episode_;
    bool member_;
    std::int32_t text_size_;
    std::shared_ptr<toplevel_t> host_;
    std::shared_ptr<menu2::CMenu2> widget_;
    bool close_flag_ = false;
    // The menu the widget's decision callback reaches; null once the menu
    // is being destroyed.
    std::shared_ptr<toplevel_menu_t*> decide_target_ = std::make_shared<toplevel_menu_t*>(this);
};

// A top-level menu that sees the window messages and the frame update.
class toplevel_menu_ex : public toplevel_menu_t {
public:
    // Registers WndProc with the host, newer than every hook before it.
    // std::bad_weak_ptr when the host is not owned by a shared pointer.
    explicit toplevel_menu_ex(bool member);
    // Takes the hook out of the host when the host still lives.
    ~toplevel_menu_ex() override;

    // True lets the message pass on (to older menus, then the shell), false
    // consumes it. Message 1104 carries the frame time.
    virtual bool WndProc(platform::window::window_t* window, std::uint32_t message,
                         platform::window::wparam_t wparam, platform::window::lparam_t lparam) = 0;

private:
    std::weak_ptr<toplevel_t> hook_host_;
    std::int32_t hook_key_ = 0;
};

// The process "SystemMenu". Made only by AcquireToplevelHost.
class toplevel_t : public CProcess, public std::enable_shared_from_this<toplevel_t> {
public:
    using hook_t = std::function<bool(platform::window::window_t* window, std::uint32_t message,
                                      platform::window::wparam_t wparam, platform::window::lparam_t lparam)>;

    // Enters the process stack, captures the screen, freezes the popup
    // menus, the older widgets, the balloons and the sprites, and drops the
    // queued input.
    toplevel_t();
    // Retires, unless that happened already.
    ~toplevel_t() override;

    // Ends the host's work at once, once: puts everything frozen back,
    // releases the background, re-samples the input, drops the queued
    // input, posts the settings message again when one arrived meanwhile,
    // leaves the process stack and stops being the current host, so the
    // next top-level menu makes a fresh one. Runs when the last top-level
    // menu closes; the object itself lives on while menu objects hold it,
    // and touches nothing a later host owns.
    void Retire();
    bool retired() const { return retired_; }

    // Sends 1104 through the hooks; non-zero when none consumed it (the
    // process beneath then updates too).
    std::int32_t Update(double seconds) override;
    // The background: black, and the captured screen blurred over it.
    std::int32_t Draw() override;
    // The message through the hooks: 1 when none consumed it (the shell goes
    // on with it), 0 when one did. 1046 also marks the settings changed.
    std::int32_t WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam) override;

    // Registers the hook under a key smaller than every key before (so it is
    // called first); the key.
    std::int32_t AddHook(hook_t hook);
    // False when no hook has that key.
    [[nodiscard]] bool RemoveHook(std::int32_t key);
    // Calls the hooks newest first until one answers false. A hook may add
    // or remove hooks, or close the last menu and so retire or end the host:
    // the walk then stops at once, answering false, without touching the
    // host again.
    bool CallHooks(platform::window::window_t* window, std::uint32_t message, platform::window::wparam_t wparam,
                   platform::window::lparam_t lparam);
    std::size_t HookCount() const { return hooks_.size(); }

    // The captured screen, or null when the capture failed.
    graphics::D3DPlane* background() const { return background_; }
    // Message 1046 arrived while the host lived.
    bool settings_changed() const { return settings_changed_; }

private:
    // What the host changed on a popup menu: -1 the flag was set, 1 clear.
    struct popup_state_t {
        std::uint32_t serial = 0;
        bool stored = false;
        std::int32_t disabled = 1;
        std::int32_t finished = 1;
        std::map<const void*, std::uint32_t> colours;  // item -> former colour
    };
    // Objects are told apart by their serials too: one made after another
    // went may take its address.
    struct sprite_state_t {
        std::uint32_t serial = 0;
        bool auto_draw = false;
        bool playing = false;
    };
    struct balloon_state_t {
        std::uint32_t serial = 0;
        bool was_clear = false;  // flag 0x4 was clear
    };

    void CaptureSystemMenuBackground();
    void FreezePopupMenus();
    void RestorePopupMenus();
    void DrawBackground();

    std::int32_t next_hook_key_ = 0;
    std::map<std::int32_t, hook_t> hooks_;
    graphics::D3DPlane* background_ = nullptr;  // one reference held
    CMenu* remembered_focus_ = nullptr;
    std::uint32_t remembered_focus_serial_ = 0;
    std::map<CMenu*, popup_state_t> popup_states_;
    std::map<ui::CBalloon*, balloon_state_t> balloon_states_;
    std::shared_ptr<menu2::CMenu2> barrier_;
    std::map<graphics::ISprite*, sprite_state_t> sprite_states_;
    bool settings_changed_ = false;
    bool retired_ = false;
};

// The current host, or a new one (entering the process stack) when none.
// While shared pointers own it, its process holds one reference more than
// the stack's release paths take, so none of them deletes it.
std::shared_ptr<toplevel_t> AcquireToplevelHost();
// The current (not retired) host, or null; never makes one.
std::shared_ptr<toplevel_t> CurrentToplevelHost();

// The top-level menus, newest at the front.
std::deque<std::shared_ptr<toplevel_menu_t>>& ToplevelMenus();
// Puts the menu at the front (newest); a null menu is refused (logged).
void PushToplevelMenu(std::shared_ptr<toplevel_menu_t> menu);
// The current episode, or null when none runs.
std::shared_ptr<toplevel_menu_t::caller_t> CurrentEpisode();
// Sets the current episode's flag (the game state was replaced); nothing
// without an episode.
void MarkEpisodeStateChanged();

// True when an open menu has the system-menu member flag.
bool IsSystemMenuEpisodeOpen();
// Closes the newest open member menu with the flag until none is left;
// whether any was closed. Menus without the member flag stay open. When
// none is left open at all, the host retires at once.
bool CloseToplevelMenus(bool flag);
// Closes the newest open menu with true until the stack is empty; the host
// retires at once (off the process stack before a reset releases the
// processes beneath it).
void CloseAllToplevelMenus();

// Drop the main window's queued keyboard messages (WM_KEYDOWN to
// WM_UNICHAR) and mouse messages (WM_LBUTTONDOWN to WM_MOUSEHWHEEL). A
// quit request is a thread message and stays queued.
void FlushKeyboardMessages();
void FlushMouseMessages();
// Re-samples the keyboard and mouse (everything released while the shell
// holds the input) and then drops the queued keyboard and mouse messages.
void ResampleInputAndFlush();

}  // namespace menus
