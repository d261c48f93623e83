// The script host: the program's one Lua 5.1 state and what lives beside it
// (the script files already run, the label frame stack, the message handler
// every protected call uses, the callback through which the script process
// follows the frame stack). Every entry into the interpreter follows one
// protocol: the message handler is pushed, the floating-point precision is
// forced to 53 bits, the stack is restored on every path, and a failure is
// one log line and one more on the calling thread's error count. An
// operation that began with the count cleared succeeds only when it is still
// 0 at its end, so a failure in a nested call fails the outer one too.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;
using lua_CFunction = int (*)(lua_State*);

struct ScriptHost;

// One entry of the label frame stack.
struct ScriptFrame {
    std::u16string file_name;    // the script's path from the resource path table
    std::u16string script_name;  // without folder and extension, at most 255 characters
    std::string label;           // UTF-8
    std::u16string identifier;   // names the file's label functions
};

// Told about frame-stack changes: message 0 to 5, the success (0 or 1) of
// the operation that sends it, the host's user data.
using ScriptHostCallback = std::int32_t (*)(ScriptHost* host, std::int32_t message, std::int32_t result,
                                            std::uint32_t user_data);

// A label operation (script_call.h) that has not returned after this long
// is stopped with an error: a label caught in an endless loop would
// otherwise hold the game, at a full core, for ever. The time counts from
// the outermost operation's start, host functions included, so that the
// player sees the stop well within five seconds.
inline constexpr double script_label_time_limit = 4.0;
// How many interpreter instructions run between two looks at the clock:
// often enough to stop within a millisecond, rare enough to cost nothing.
inline constexpr int script_label_watch_instructions = 10000;

// The watch over label operations: its limit and its clock. Tests set a
// clock or a limit of their own.
struct ScriptLabelWatch {
    double limit = script_label_time_limit;  // seconds
    double (*clock)() = nullptr;             // the program's clock when null
};

struct ScriptHost {
    std::vector<ScriptFrame> frames;      // the last one is the innermost
    std::set<std::u16string> loaded_files;  // the files run successfully, compared exactly
    lua_State* state = nullptr;
    lua_CFunction message_handler = nullptr;
    ScriptHostCallback callback = nullptr;
    std::uint32_t user_data = 0;
    bool notify = true;  // cleared around nested operations so the callback hears the outermost one
    ScriptLabelWatch watch;
};

// The process's host, null while none exists.
ScriptHost* GetScriptHost();

// The callback a new host gets: the script process's, once the scenario
// runtime installs it; null until then.
extern ScriptHostCallback ScriptProcessCallbackHook;

// Makes the host when none exists: a fresh state, "_global" run, the global
// helpers registered, "reload" called and, once per process, "init". Always
// true; a host that exists is left as it is.
bool CreateScriptHost();
// Ends the host (when there is one) and empties the save-local variables.
void DestroyScriptHost();
// A fresh state on the existing host: libraries, extensions and the script
// API in their fixed order. Always true; without memory the host goes on
// without a state and every call fails.
bool CreateLuaState();
// Closes the state and forgets the frames and the files run.
void ResetScriptHost(ScriptHost* host);
// The global helper functions and the battle's queries (battle_binder.h);
// false without a host.
bool RegisterScriptGlobals();

// How the run of a script file went.
enum class script_load_t {
    loaded,     // run now, or before on this state
    not_found,  // no data: "error: LoadScript: script is not found. %s" is in the log
    failed,     // it did not compile or its top-level code failed: the error line is in the log
};
// Runs a script file once per state: a file already run answers loaded at
// once; one whose run failed runs again at the next request. Without a
// host the file is not found.
script_load_t LoadScriptFile(ScriptHost* host, std::u16string_view file_name);
// LoadScriptFile, true when the file is loaded.
bool LoadScript(ScriptHost* host, std::u16string_view file_name);
// Compiles and runs a script file held in memory (text or precompiled); the
// file name names the chunk.
bool RunScriptBuffer(ScriptHost* host, const void* data, std::size_t size, std::u16string_view file_name);

// The message handler: leaves the error text with the call stack as the
// single error value.
int ScriptMessageHandler(lua_State* L);
// The message on the top of the state's stack with the call stack of the
// thread (of the state itself without one), as UTF-8.
std::string ScriptErrorHandler(lua_State* L, lua_State* thread);
// "%s : %s": the kind of the status and the value on the top of the stack,
// at most 4095 bytes.
std::string ScriptErrorKindText(lua_State* L, int status);
// One error line for a failed protected call, and one more on the error count.
void ReportScriptError(lua_State* L, int status, std::u16string_view context);
// The same line with a kind text of the caller's.
void WriteScriptErrorLine(std::u16string_view context, std::u16string_view kind);

// What the player is told of a failed script call: the script and the line
// where it failed and the interpreter's message without its position and
// call stack.
struct ScriptFailure {
    std::u16string script_name;  // empty when no script level was running
    std::int32_t line = 0;       // 0 when not known
    std::string message;         // UTF-8
};
// The calling thread's last failure: every script error that raises the
// error count records itself here first (the message handler for run-time
// errors, the compiler's message for syntax errors, the runner for results
// it cannot use). A missing file or function records nothing.
const ScriptFailure& LastScriptFailure();
void RecordScriptFailure(ScriptFailure failure);
// The failure of an interpreter message in the chunk given (the file name
// it was loaded under): the position at the message's start
// ([string "script\x.scb"]:12: ) gives the line, else the line given
// does; the rest is the message. Without a chunk the position names it, as
// far as the interpreter has not shortened it.
ScriptFailure ScriptFailureOf(std::string_view message, std::string_view chunk, std::int32_t line);

// The calling thread's script error count.
std::int32_t ScriptErrorCount();
void ClearScriptErrorCount();
void RaiseScriptErrorCount();

// Keeps the calling thread's error count across a question the engine asks
// the scripts from inside a running label: a missing or failing function
// answers its default there and must not stop the label that asked.
class ScriptErrorCountKeeper {
public:
    ScriptErrorCountKeeper();
    ~ScriptErrorCountKeeper();
    ScriptErrorCountKeeper(const ScriptErrorCountKeeper&) = delete;
    ScriptErrorCountKeeper& operator=(const ScriptErrorCountKeeper&) = delete;

private:
    std::int32_t saved_;
};

// The path of a script file from its script name (the resource path
// table's script entry); empty when the name cannot be a file name.
std::u16string ScriptFileName(std::u16string_view script_name);
// The script name of a file: its name without folder and extension.
std::u16string ScriptNameOfFile(std::u16string_view file_name);
// The script name with every character that is not a letter, a digit or
// "_" replaced by "_".
std::u16string ScriptIdentifier(std::u16string_view script_name);

// Lets the next host call "init" again, as in a new process (tests).
void ForgetScriptInitForTesting();

// Puts a state's stack back to the height it had when the keeper was made:
// every entry into the interpreter leaves the stack as it found it.
class ScriptStackKeeper {
public:
    explicit ScriptStackKeeper(lua_State* L);
    ~ScriptStackKeeper();
    ScriptStackKeeper(const ScriptStackKeeper&) = delete;
    ScriptStackKeeper& operator=(const ScriptStackKeeper&) = delete;

private:
    lua_State* L_;
    int top_;
};

// The source named in the host's error lines.
inline constexpr const char* lua_script_source = "script\\LuaScript.cpp";
