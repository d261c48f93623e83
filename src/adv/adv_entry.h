// The ways into the scenario from outside the frame loop (a label entered or
// called by the shell, the restart label), the reset of the whole scenario
// runtime, and the replay that brings the scene back after a load: the
// saved label runs again as fast as it can, muted, until the saved page
// count is reached, and then the music, the looping sounds and the
// background voices come back. The fast-forward of the message window is
// the same replay ended by a stop request instead of a page count.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "olib/service.h"
#include "script/save_image.h"

namespace adv {

// A label of a script file entered in place of the innermost frame. A null
// file stands for the innermost frame's file; false with an empty frame
// stack, an empty file name or a label that cannot be entered.
bool ExecScriptEntry(const std::u16string* file, std::string_view label);
// The same, called on top of the innermost frame.
bool CallScript(const std::u16string* file, std::string_view label);
// A call whose label comes from data, with an argument text for the label:
// refused (false, nothing entered, a ": CallScript:" line in the log) when
// the file has no such label; otherwise called as above, the label's jump
// function getting the text (UTF-8) after the label. The text is only
// handed over.
bool CallScriptWithArgument(const std::u16string* file, std::string_view label, std::u16string_view argument);
// The script host made, the save-local variables emptied, the memory
// variables read again and the script's "initialized" called with the
// clear-party flag; a clear party without keep party empties the units.
void InitAdvScript(bool clear_party, bool keep_party);
// The runtime reset, then the entry script's label "restart".
void ExecRestartScript();

// The top-level menus above the scenario (system menu, save and load menus,
// message boxes), which the reset shuts first: a question still open must
// not act on the game that replaces this one. The menus install it; the
// null one says in the log once that it was reached.
class toplevel_menus_service_t {
public:
    virtual ~toplevel_menus_service_t() = default;
    // Every top-level menu closed, none of them answered (CloseAllToplevelMenus).
    virtual void close_all() = 0;
    // Closes the open system-menu episode's menus (CloseToplevelMenus);
    // true when one was open.
    virtual bool close_members() = 0;
    // The save and load menus: from_script for _SaveMenu and _LoadMenu, not
    // for the message buttons; allow_switch lets the save menu switch to
    // loading. False when nothing opened (a script's menu holds the screen).
    virtual bool open_save_menu(bool from_script, bool allow_switch) = 0;
    virtual bool open_load_menu(bool from_script) = 0;
    // How many top-level menus are open (TopLevelMenuCount); 0 when none.
    virtual std::int32_t open_count() = 0;
};
class null_toplevel_menus_service_t : public toplevel_menus_service_t {
public:
    void close_all() override { said("close_all"); }
    bool close_members() override { return said("close_members"), false; }
    bool open_save_menu(bool, bool) override { return said("open_save_menu"), false; }
    bool open_load_menu(bool) override { return said("open_load_menu"), false; }
    std::int32_t open_count() override { return said("open_count"), 0; }

private:
    static void said(const char* call) { orvik::service::report_null("top-level menus", call); }
};
extern orvik::service::slot_t<toplevel_menus_service_t> ToplevelMenusService;

// The named steps of the runtime reset, in their order.
struct reset_step_t {
    const char* name;
    void (*run)();
};
const std::vector<reset_step_t>& ResetAdvRuntimeSteps();
// Runs at start, restart and before a load: menus shut, script host
// destroyed, windows, snapshot, backlog and text queues emptied, processes
// above the base ended, globals back to their defaults, sounds stopped and
// the replay state cleared.
void ResetAdvRuntime();

// The replay's step of the clocks: a replayed step that waited w seconds
// advances the scene int(w / 0.1) + 1 times by this.
inline constexpr double replay_clock_step = 0.1;
// One replayed step: a waiting page is let go, the modes switched off, the
// label's loop run once and the scene clocks moved on by what it waited.
void ReplayStep();
// After a load: replays the label up to the saved page count (the page
// counter's value when it starts) with the master volume at -10000, then
// restores volume, music, looping sounds and background voices. False only
// without a script host; a page count of 0 replays nothing.
bool ReplayToSavePoint();
// The message window's skip to the next choice or link: nothing (false)
// unless the scenario is idle under the script process.
bool FastForward();

// Ends a load replay at this step: the replay stops running at once and its
// loop ends after the step; the end of the replay still restores the music,
// the looping sounds and the background voices. Nothing when no load
// replay runs. The choice history's TakeReplayChoice calls it when the
// recorded picks are used up (adv/choices.h).
void EndLoadReplayHere();

// What a save and a load need of the scenario (the script host's load-replay
// join). The replay record of the current save point: its pages when it had
// no label of its own and system flag 11 is clear (else 0), and the choice
// history.
ReplayRecord CurrentReplayRecord();
// After a load's variables are in: the load sound, flags 0 to 2 on and 13
// off, the music stopped (and to restart at its next command).
void RestoreAfterLoad();
// The record's page count and picks become the page counter and the choice
// history, then the replay to them.
void StartLoadReplay(const ReplayRecord& record);

}  // namespace adv
