// Talking to the scripts: calling a global script function by name with
// typed arguments and results, and running the scenario as a stack of
// labels. Entering a label calls its file's jump function; while it is the
// innermost label the script process runs the file's loop function once a
// frame, whose first result calls another label, executes one in its place,
// jumps within the file or returns to the label beneath.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "olib/service.h"
#include "script/script_host.h"

struct lua_State;

// One argument or result: nil, boolean, number (a double) or UTF-8 string.
struct ScriptValue {
    static constexpr std::int32_t nil = 0;
    static constexpr std::int32_t boolean = 1;
    static constexpr std::int32_t number = 3;
    static constexpr std::int32_t string = 4;

    std::int32_t type = nil;
    bool flag = false;
    double value = 0.0;
    std::string text;
};

using ScriptValueList = std::vector<ScriptValue>;

void AddScriptNumberArg(ScriptValueList& list, double value);
void AddScriptBoolArg(ScriptValueList& list, bool value);
void AddScriptStringArg(ScriptValueList& list, std::string_view text);

// Pushes every value in order (any other type as nil); how many were pushed.
int PushScriptArgs(const ScriptValueList& list, lua_State* L);
// Appends the n values on the top of the stack, the deepest first; a string
// is cut at its first NUL and any other type becomes nil.
void PopScriptResults(ScriptValueList& list, lua_State* L, int n);

// Calls a global function with exactly result_count results (missing ones
// nil) into the list when one is given. True when the call went through and
// nothing failed on the way.
bool CallScriptFunction(ScriptHost* host, std::string_view name, ScriptValueList* results, int result_count,
                        const ScriptValueList* arguments);

// Calls a global function whose arguments push_arguments pushes (it answers
// how many) and hands its result_count results to read_results while they
// are on the stack (the index of the first), with the floating-point state
// guarded; the stack is as before afterwards. False, with read_results not
// called, when there is no host or state, the function is missing or the
// call fails (each said in the log).
bool CallScriptFunctionOnStack(ScriptHost* host, std::string_view name,
                               const std::function<int(lua_State*)>& push_arguments, int result_count,
                               const std::function<void(lua_State*, int)>& read_results);
// Pushes a new table with the integers under the keys 1, 2, 3 … in order.
void push_int_array(lua_State* L, const std::vector<std::int32_t>& values);

// Pushes a frame for the label of the file and calls its jump function. The
// frame stays whatever the jump function did; false only when the file
// cannot be run (no frame then) or the jump call failed. The prefix goes
// into the line of a file that is not found ("error%s script is not
// found. %s[%s]") or could not be run ("error%s script could not be run.
// %s[%s]", after the interpreter's own error line): ": CallScript:",
// ": ExecScript:". With an
// argument text the jump function gets it, as a string, after the label;
// the text is handed over, never run.
bool CallScriptLabel(ScriptHost* host, std::u16string_view file_name, std::string_view label,
                     std::u16string_view error_prefix, const std::string* argument = nullptr);
// Whether the file has the label, asked through its exist function; the
// file is run first when it has not been. Unlike IsScriptLabel it answers
// with an empty frame stack too. False without a host or when the file
// cannot be run.
bool ScriptFileHasLabel(ScriptHost* host, std::u16string_view file_name, std::string_view label);
// Replaces the top frame (popped even when the new label fails) by a label.
bool ExecScript(ScriptHost* host, std::u16string_view file_name, std::string_view label);
// Replaces the top frame by another label of the same file.
bool JumpScript(ScriptHost* host, std::string_view label);
// Whether the file (the innermost frame's without one) has the label; false
// with an empty frame stack.
bool IsScriptLabel(ScriptHost* host, const std::u16string* file_name, std::string_view label);
// The script name of frame n from the bottom, or from the innermost when
// from_top is set; null out of range or without a host.
const char16_t* GetFrameScriptName(std::int32_t n, bool from_top);

// Runs loop functions of the current host until a label asks to wait for
// the next frame. Does nothing, and answers false, while the error count is
// not 0: after a failure the runner stays stopped until a call or a file run
// clears the count.
bool RunScript();

// CallScriptLabel, ExecScript, JumpScript and RunScript are label
// operations. The outermost one under way is watched: once it has run for
// the host's time limit (script_label_time_limit) without returning, every
// script instruction fails with "the label has run for more than N seconds
// without returning", at its script and line, so that no pcall of the
// script's own can hold it, and the operation fails as for any script
// error. An outermost operation that fails on a script error (a failure
// was recorded under way: a syntax or run-time error, the time limit, a
// result the runner cannot use) tells ScriptFailureService; a script file
// or function that is not there is only logged, as a script that is not
// written yet may be.

// Puts the watch's instruction-count hook on a new state; the threads made
// on it afterwards inherit it. The hook costs nothing while no label
// operation runs.
void WatchScriptLabelCalls(lua_State* L);

// Told when an outermost label operation fails on a script error, which
// stops the story (the runner stays stopped until the error count is
// cleared), with the failure recorded last (LastScriptFailure). The menus above show it to the player
// and take the game back to the title; the null one says in the log that
// nobody shows it.
class script_failure_service_t {
public:
    virtual ~script_failure_service_t() = default;
    virtual void story_stopped(const ScriptFailure& failure) = 0;
};
class null_script_failure_service_t : public script_failure_service_t {
public:
    void story_stopped(const ScriptFailure& failure) override;
};
extern orvik::service::slot_t<script_failure_service_t> ScriptFailureService;

// Writes the frame stack to the log, innermost first.
void DumpScriptCallStack(ScriptHost* host);

// The label function of a file: "_%s_jump_", "_%s_loop_", "_%s_exist_".
std::string ScriptLabelFunctionName(const char* pattern, std::u16string_view identifier);
