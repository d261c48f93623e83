/*
 * Keeps the process's script host and its Lua state, runs script files in that state, and turns
 * interpreter failures into a log line, a record and a count. CreateScriptHost sets the order:
 * host, state, "_global", the global helpers, then the scripts' own "reload" and "init". A file
 * goes from LoadScriptFile to RunScriptBuffer, which runs it with ScriptMessageHandler installed.
 * The handler records where the failure happened before the stack unwinds, and ReportScriptError
 * then logs it and raises the count. The host is shared by the whole process, while the count and
 * the last failure belong to the calling thread.
 */
#include "script/script_host.h"

#include <lua.hpp>

#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "olib/protected_call.h"
#include "platform/format.h"
#include "platform/icu_runtime.h"
#include "platform/text.h"
#include "script/battle_binder.h"
#include "script/global_helpers.h"
#include "script/precision_guard.h"
#include "script/script_api.h"
#include "script/script_call.h"
#include "script/script_library.h"
#include "script/script_stack_text.h"
#include "script/script_vars.h"

namespace {

ScriptHost* g_host = nullptr;

// "init" runs once per process, "reload" with every host.
bool g_init_called = false;

thread_local std::int32_t t_error_count = 0;
thread_local ScriptFailure t_last_failure;

constexpr std::size_t kind_text_capacity = 4096;

const char* kind_of(int status) {
    switch (status) {
    case LUA_ERRRUN: return "SCRIPT RUNTIME ERROR";
    case LUA_ERRSYNTAX: return "SCRIPT SYNTAX ERROR";
    case LUA_ERRMEM: return "SCRIPT MEMORY ERROR";
    case LUA_ERRFILE: return "SCRIPT FILE ERROR";
    default: return "";  // an error in the error handler, or a status the interpreter does not have
    }
}

// Without the ICU classes only ASCII letters and digits pass, so a name with other letters gives a
// different identifier than it may with them.
bool is_identifier_char(char16_t c) {
    if (c == u'_') return true;
    const platform::icu::char_classes_t& classes = platform::icu::char_classes();
    if (classes.available()) return classes.is_alnum(c) != 0;
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The chunk name of a level's source: the file name a chunk was loaded
// under, without the interpreter's marks for files and literal names.
std::string_view chunk_of_source(const char* source) {
    if (!source) return {};
    std::string_view s(source);
    if (!s.empty() && (s.front() == '@' || s.front() == '=')) s.remove_prefix(1);
    return s;
}

// The level that a message's position names ("<short source>:<line>:"),
// else the innermost one that runs script code (not a host function): its
// chunk and line. None when only host functions run.
void failed_level(lua_State* L, std::string_view message, std::string& chunk, std::int32_t& line) {
    // Walks outward from the running function. The first level with a line is kept as the
    // fallback, and a level further out replaces it when the message begins with that level's
    // short source, as after error("x", 2) blaming a caller in another file.
    lua_Debug ar;
    bool innermost = true;
    for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
        // Host functions have no current line (-1), so the message handler itself, at level 0, is
        // passed over here.
        if (lua_getinfo(L, "Sl", &ar) == 0 || ar.currentline <= 0) continue;
        const std::string_view source(ar.short_src);
        // The strict size test keeps the index of the colon inside the message.
        const bool named = message.size() > source.size() && message.substr(0, source.size()) == source &&
                           message[source.size()] == ':';
        if (innermost || named) {
            chunk = std::string(chunk_of_source(ar.source));
            line = ar.currentline;
            innermost = false;
        }
        if (named) return;
    }
}

}  // namespace

ScriptHostCallback ScriptProcessCallbackHook = nullptr;

ScriptHost* GetScriptHost() { return g_host; }

const ScriptFailure& LastScriptFailure() { return t_last_failure; }
void RecordScriptFailure(ScriptFailure failure) { t_last_failure = std::move(failure); }

ScriptFailure ScriptFailureOf(std::string_view message, std::string_view chunk, std::int32_t line) {
    ScriptFailure f;
    // The interpreter's position of a chunk loaded under a name.
    constexpr std::string_view open = "[string \"", close = "\"]:";
    const std::size_t end =
        message.substr(0, open.size()) == open ? message.find(close, open.size()) : std::string_view::npos;
    if (end != std::string_view::npos) {
        const std::size_t digits = end + close.size();
        std::size_t at = digits;
        std::int32_t n = 0;
        // The bound stops after nine significant digits, so n cannot overflow. A longer number
        // then fails the colon test below, and the whole position stays in the message.
        while (at < message.size() && message[at] >= '0' && message[at] <= '9' && n < 100000000)
            n = n * 10 + (message[at++] - '0');
        if (at > digits && at < message.size() && message[at] == ':') {
            // The interpreter shortens a long chunk name here: the one given is whole.
            if (chunk.empty()) chunk = message.substr(open.size(), end - open.size());
            line = n;
            message.remove_prefix(at + 1);
            if (!message.empty() && message.front() == ' ') message.remove_prefix(1);
        }
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.remove_suffix(1);
    if (!chunk.empty()) f.script_name = ScriptNameOfFile(platform::text::utf8_to_utf16(chunk));
    f.line = line;
    f.message = std::string(message);
    return f;
}

std::int32_t ScriptErrorCount() { return t_error_count; }
void ClearScriptErrorCount() { t_error_count = 0; }
void RaiseScriptErrorCount() { ++t_error_count; }

// Puts the count back at the end of the scope, whatever was raised or cleared in between. The last
// failure is not put back.
ScriptErrorCountKeeper::ScriptErrorCountKeeper() : saved_(t_error_count) {}
ScriptErrorCountKeeper::~ScriptErrorCountKeeper() { t_error_count = saved_; }

std::u16string ScriptFileName(std::u16string_view script_name) {
    return std::u16string(CreateFileName(DataFileNames, 6, script_name));
}

// Only the last extension goes: "data/a.b.lua" gives "a.b". The result is cut at 255 UTF-16 units.
std::u16string ScriptNameOfFile(std::u16string_view file_name) {
    const std::size_t separator = file_name.find_last_of(u"\\/");
    std::u16string_view name = separator == std::u16string_view::npos ? file_name : file_name.substr(separator + 1);
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string_view::npos) name = name.substr(0, dot);
    return std::u16string(name.substr(0, 255));
}

// Replaces unit by unit, so the length stays the same, and names that differ only in replaced
// characters share one identifier: "ev-01" and "ev 01" both give "ev_01".
std::u16string ScriptIdentifier(std::u16string_view script_name) {
    std::u16string id(script_name);
    for (char16_t& c : id)
        if (!is_identifier_char(c)) c = u'_';
    return id;
}

bool CreateScriptHost() {
    if (g_host) return true;
    // Set before CreateLuaState, which works on g_host and does nothing without it.
    g_host = new ScriptHost;
    CreateLuaState();
    // Has to follow CreateLuaState, which sets the callback to null.
    g_host->callback = ScriptProcessCallbackHook;
    g_host->user_data = 0;
    // "_global" runs before the global helpers exist; a failure is only logged.
    LoadScript(g_host, ScriptFileName(u"_global"));
    RegisterScriptGlobals();
    CallScriptFunction(g_host, "reload", nullptr, 0, nullptr);
    if (!g_init_called) {
        CallScriptFunction(g_host, "init", nullptr, 0, nullptr);
        // Set whether or not the call succeeded, and kept by DestroyScriptHost, so a later host
        // does not try "init" again.
        g_init_called = true;
    }
    RegisterDefaultMemoryVarNames();
    return true;
}

void DestroyScriptHost() {
    if (g_host) {
        ResetScriptHost(g_host);
        delete g_host;
        g_host = nullptr;
    }
    ClearScriptLocalVars();
}

// The answer is true even without a host or when no state could be made. In the latter case
// host->state stays null, and RunScriptBuffer reports that as a failure.
bool CreateLuaState() {
    ScriptHost* host = g_host;
    if (!host) return true;
    ResetScriptHost(host);
    ClearScriptErrorCount();
    lua_State* L = luaL_newstate();
    if (!L) return true;
    host->state = L;
    luaL_openlibs(L);
    host->message_handler = ScriptMessageHandler;
    orvik::lua::ScriptHostMessageHandler = ScriptMessageHandler;
    // After luaL_openlibs, which would otherwise put the standard print back.
    lua_pushcfunction(L, ScriptPrint);
    lua_setglobal(L, "print");
    // The interpreter ends the process once its panic function returns.
    lua_atpanic(L, ScriptPrint);
    // The threads the scripts make inherit it.
    WatchScriptLabelCalls(L);
    OpenScriptBitLibraries(L);
    lua_pushcfunction(L, ScriptCoroutineResume);
    lua_setglobal(L, "coroutine_resume");
    OpenScriptApi(L);
    host->callback = nullptr;
    host->user_data = 0;
    host->notify = true;
    return true;
}

// Empties the host but does not delete it. The loaded file names must go with the state, because
// the functions those files defined die with it and the files have to run again in the next one.
void ResetScriptHost(ScriptHost* host) {
    if (!host) return;
    if (host->state) {
        // Closing runs the pending finalizers, so the message handlers are cleared only
        // afterwards.
        lua_close(host->state);
        host->state = nullptr;
    }
    host->message_handler = nullptr;
    orvik::lua::ScriptHostMessageHandler = nullptr;
    host->frames.clear();
    host->loaded_files.clear();
}

bool RegisterScriptGlobals() {
    ScriptHost* host = g_host;
    if (!host) return false;
    if (host->state) {
        RegisterGlobalHelpers(host->state);
        // The battle's queries, written by hand beside the generated API.
        BindBattleLuaFunctions(host->state);
    }
    return true;
}

// Runs a file once per state, keyed by the exact spelling of its name. The name is entered only
// after a successful run, so a failed file is run again at the next request. A file already loaded
// returns early and leaves the error count as it was.
script_load_t LoadScriptFile(ScriptHost* host, std::u16string_view file_name) {
    if (!host) return script_load_t::not_found;
    const std::u16string name(file_name);
    if (host->loaded_files.count(name) != 0) return script_load_t::loaded;
    const file_data_t data = orvik::load_named_file(name.c_str());
    if (!data || data.size == 0) {
        DebugPrintW(u"error: LoadScript: script is not found. %s", name);
        return script_load_t::not_found;
    }
    if (!RunScriptBuffer(host, data.data.get(), data.size, name)) return script_load_t::failed;
    host->loaded_files.insert(name);
    return script_load_t::loaded;
}

bool LoadScript(ScriptHost* host, std::u16string_view file_name) {
    return LoadScriptFile(host, file_name) == script_load_t::loaded;
}

bool RunScriptBuffer(ScriptHost* host, const void* data, std::size_t size, std::u16string_view file_name) {
    // From here the count covers this run alone, which the final test relies on. A caller that
    // needs its earlier count can hold it with ScriptErrorCountKeeper.
    ClearScriptErrorCount();
    if (!host || !host->state) {
        WriteScriptErrorLine(u"loading buffer", u"SCRIPT MEMORY ERROR : no script state");
        RecordScriptFailure(ScriptFailure{ScriptNameOfFile(file_name), 0, "no script state"});
        RaiseScriptErrorCount();
        return false;
    }
    lua_State* L = host->state;
    const std::string chunk = platform::text::utf16_to_utf8(file_name);
    // Drops the handler and any error message on every return, so the message has to be copied
    // before then.
    const ScriptStackKeeper keep(L);
    // Pushed before the chunk, because lua_pcall needs the handler at a fixed index beneath the
    // function it calls.
    lua_pushcfunction(L, host->message_handler);
    const int handler = lua_gettop(L);
    int status = luaL_loadbuffer(L, static_cast<const char*>(data), size, file_name.empty() ? nullptr : chunk.c_str());
    if (status != 0) {
        WriteScriptErrorLine(u"loading buffer", platform::text::utf8_to_utf16(ScriptErrorKindText(L, status)));
        const char* message = lua_tostring(L, -1);
        RecordScriptFailure(ScriptFailureOf(message ? message : "", chunk, 0));
        RaiseScriptErrorCount();
        return false;
    }
    {
        ScriptPrecisionGuard precision;
        status = lua_pcall(L, 0, 0, handler);
    }
    if (status != 0) {
        ReportScriptError(L, status, u"executing buffer");
        return false;
    }
    // The chunk can return normally although a call made under way failed and was counted, for
    // instance one caught by a nested protected call.
    return ScriptErrorCount() == 0;
}

// Takes the message from the top of L without popping it, but the call stack from the thread when
// one is given, so that a coroutine's failure shows its own levels. An error value that is neither
// string nor number reads "unknown error".
std::string ScriptErrorHandler(lua_State* L, lua_State* thread) {
    std::u16string text;
    if (lua_isstring(L, -1)) {
        std::size_t n = 0;
        const char* message = lua_tolstring(L, -1, &n);
        text = NormalizeScriptPath(platform::text::utf8_to_utf16(std::string_view(message, n)));
    } else {
        text = u"unknown error";
    }
    text += u"\r\n-- Lua call stack\r\n";
    std::u16string stack;
    FormatScriptStack(stack, thread ? thread : L);
    text += stack;
    if (!stack.empty()) text += u"\r\n";
    text += u"--\r\n";
    return platform::text::utf16_to_utf8(text);
}

int ScriptMessageHandler(lua_State* L) {
    // While the failed level is still on the stack: where the player is told it failed.
    const char* message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    std::string chunk;
    std::int32_t line = 0;
    failed_level(L, message, chunk, line);
    RecordScriptFailure(ScriptFailureOf(message, chunk, line));
    const std::string text = ScriptErrorHandler(L, nullptr);
    // Only now may the stack be emptied, since the message above points into it. The text pushed
    // next becomes the error value that lua_pcall leaves for ScriptErrorKindText.
    lua_settop(L, 0);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Reads the error value at the top and leaves it there, so call it before the stack is restored.
std::string ScriptErrorKindText(lua_State* L, int status) {
    char buffer[kind_text_capacity];
    const char* message = lua_gettop(L) > 0 ? lua_tostring(L, -1) : nullptr;
    // Longer texts are cut at the buffer, never inside a UTF-8 sequence.
    platform::format_to(buffer, sizeof buffer, "%s : %s", kind_of(status), message);
    return buffer;
}

void WriteScriptErrorLine(std::u16string_view context, std::u16string_view kind) {
    DebugPrintW(u"%S : %s : %s", lua_script_source, context, kind);
}

// Does not record the failure, which the message handler has done for a run-time error. The raised
// count is what keeps RunScript stopped.
void ReportScriptError(lua_State* L, int status, std::u16string_view context) {
    WriteScriptErrorLine(context, platform::text::utf8_to_utf16(ScriptErrorKindText(L, status)));
    RaiseScriptErrorCount();
}

// Takes effect at the next host created; while one exists, CreateScriptHost returns before it
// looks at the flag.
void ForgetScriptInitForTesting() { g_init_called = false; }

// The state must still be open when the keeper goes out of scope, because the destructor sets its
// stack top.
ScriptStackKeeper::ScriptStackKeeper(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
ScriptStackKeeper::~ScriptStackKeeper() { lua_settop(L_, top_); }
