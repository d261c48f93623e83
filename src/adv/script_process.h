// The script process: the process named "Script" on the process stack, one
// for every label frame of the script host, the innermost frame's on top.
// Every frame the top one reads the mouse, keyboard and pad, turns them into
// message-window actions, counts down the waits, reveals the queued text and,
// when nothing holds the story, runs the current label's loop function. It
// draws the scene, the message windows, the message buttons and the backlog
// view, and answers the main window's messages while it is on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "olib/process.h"
#include "script/script_host.h"

namespace adv {

class CScriptProcess : public CProcess {
public:
    // On top of the process stack, running frame `frame_depth` of the host.
    explicit CScriptProcess(std::int32_t frame_depth);

    std::int32_t Update(double seconds) override;
    std::int32_t Draw() override;
    std::int32_t WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam) override;

    std::string cancel_label;   // UTF-8; empty: no cancel label
    bool cancel_input = false;  // a cancel arrived while the label was set and a page waited
    std::int32_t frame_depth = 0;
};

// The process named "Script" nearest the top of the process stack, or null.
CScriptProcess* UppermostScriptProcess();

// The script host's callback: 3 asks whether the run goes on (the top
// process is "Script"), 4 makes a process for the new frame, 5 releases
// the top process; every other message answers 1.
std::int32_t ScriptProcessCallback(ScriptHost* host, std::int32_t message, std::int32_t result,
                                   std::uint32_t user_data);

// The key the user gave a custom key slot was newly pressed; a slot
// without a key never fires.
bool CustomKeyPressed(std::size_t slot);

// The runtime state the script process owns (cleared by the runtime reset).
struct script_runtime_t {
    std::int32_t advance_lock = 0;     // above 0: RunScript is not called
    double input_block = 0.0;          // seconds; above 0 the message-window input is ignored
    std::int32_t wheel = 0;            // wheel movement since the last reset
    double wheel_cooldown = 0.0;       // seconds; above 0 the wheel does not advance
    bool input_latch = false;          // another process took the top: wait for every input to be released
    bool stick_down_latch = false;
    bool wheel_advance_latch = false;  // a wheel advance only completed the text: the next frame advances
    bool restart_request = false;
    std::int32_t load_request = -1;    // a slot `_LoadGameData` loads at the frame's end; -1 none
    bool keep_scene = false;           // one-shot: the next teardown keeps the scene objects
    std::uint16_t pad_key = 0;         // pad to keys while links exist
    double pad_repeat = 0.0;
    bool pad_first = true;
    bool link_cancel_latch = false;
    std::int32_t wheel_messages = 0;   // wheel-message movement not yet turned into arrow keys
    double capture_interval = 0.0;     // periodic capture of `_capture`
    double capture_clock = 0.0;
    std::u16string capture_layer;
};
script_runtime_t& ScriptRuntime();

// The effects advanced by the step with their lights and screen context
// refreshed (the frame's effect step, and `_skip`).
void StepSceneEffects(double step);
// From the top of the process stack down while each process lets the one
// beneath it update: the first that is neither "Script" nor "SystemMenu"
// is updated by the step (the frame's pass, and `_skip`).
void UpdateProcessBeneathScript(double step);

// Makes the device's back buffer the render target; nothing without a device.
void SelectBackBufferTarget();

// A hold of the advance lock: Release lowers the counter once.
class ScriptAdvanceLock {
public:
    ScriptAdvanceLock();  // raises the counter
    ~ScriptAdvanceLock() { Release(); }
    ScriptAdvanceLock(const ScriptAdvanceLock&) = delete;
    ScriptAdvanceLock& operator=(const ScriptAdvanceLock&) = delete;
    void Release();

private:
    bool held_ = false;
};

}  // namespace adv
