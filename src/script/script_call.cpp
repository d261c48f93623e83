/*
 * Calls Lua functions by name and drives story labels on a stack of frames. CallScriptLabel loads
 * a script, pushes a frame and runs the script's jump function; ExecScript and JumpScript replace
 * the top frame in the same way. RunScript calls the top frame's loop function again and again and
 * acts on the one-letter code it returns. All these calls pass through call_global_function, which
 * clears the shared error count first and fails if it ends up raised. A label_operation_t around
 * each entry point gives the outermost one a time limit and reports its failure.
 */
#include "script/script_call.h"

#include <lua.hpp>

#include <optional>

#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "olib/log_stream.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/text.h"
#include "script/precision_guard.h"

namespace {

constexpr std::size_t function_name_capacity = 256;
constexpr std::size_t context_capacity = 300;

std::u16string wide(std::string_view utf8) { return platform::text::utf8_to_utf16(utf8); }

// Sends a message when a callback is set; 1 when none is.
std::int32_t tell(ScriptHost* host, std::int32_t message, bool result) {
    // The messages sent in this code are 5 after a frame is popped, 4 after a jump function has
    // run, 3 after a label has returned, and, while notify is on, a closing 1 for CallScriptLabel,
    // 0 for ExecScript or 2 for JumpScript. Only the answer to 3 is used: 0 stops the run, so the
    // 1 given without a callback lets it go on.
    if (!host->callback) return 1;
    return host->callback(host, message, result ? 1 : 0, host->user_data);
}

void pop_frame(ScriptHost* host) {
    // The stack must not be empty. The frame is gone before the message goes out, so the callback
    // sees the shorter stack.
    host->frames.pop_back();
    tell(host, 5, false);
}

std::u16string calling_context(std::string_view name) {
    char buffer[context_capacity];
    platform::format_to(buffer, sizeof buffer, "calling function<%s>", name);
    return wide(buffer);
}

bool log_switch_on() { return orvik::LOG::thread_log_switch() != 0; }

void write_plain_line(const char* text) {
    if (log_switch_on()) LogWriteLineA(platform::codepage::thread_ansi(), text, true);
}

void dump_with_end(ScriptHost* host) {
    DumpScriptCallStack(host);
    write_plain_line("--");
}

ScriptValueList label_argument(std::string_view label) {
    ScriptValueList arguments;
    AddScriptStringArg(arguments, label);
    return arguments;
}

// One result of a loop function that names a file or a label: none for
// nil, the frame's own for an empty text. Another type fails the run.
struct loop_name_t {
    bool valid = true;
    std::optional<std::string> text;
};

loop_name_t loop_name(const ScriptValue& v, const std::string& own) {
    if (v.type == ScriptValue::nil) return {};
    if (v.type != ScriptValue::string) return {false, std::nullopt};
    return {true, v.text.empty() ? own : v.text};
}

// ------------------------------------------------------------ the watch

// The outermost label operation under way on this thread.
struct label_watch_state_t {
    // Counts the operations nested in each other. Only the step from 0 to 1 arms the watch, so
    // nested ones share the outermost deadline.
    std::int32_t depth = 0;
    double limit = script_label_time_limit;
    double (*clock)() = nullptr;
    double deadline = 0.0;
    // Stays set until the outermost operation ends, so a script that catches the error cannot
    // carry on.
    bool expired = false;
};
thread_local label_watch_state_t t_watch;

double watch_now() { return t_watch.clock ? t_watch.clock() : platform::clock::seconds(); }

void label_watch_hook(lua_State* L, lua_Debug*);

void set_watch_pace(lua_State* L, int instructions) { lua_sethook(L, label_watch_hook, LUA_MASKCOUNT, instructions); }

void label_watch_hook(lua_State* L, lua_Debug*) {
    label_watch_state_t& w = t_watch;
    if (!w.expired) {
        // A thread left failing at every instruction goes back to the
        // ordinary pace once the stopped operation has ended.
        if (lua_gethookcount(L) != script_label_watch_instructions) set_watch_pace(L, script_label_watch_instructions);
        // At depth 0 no label operation is under way and the script has no limit. The hook fires
        // on counted Lua instructions only, so time spent inside a host function is noticed after
        // that function has returned.
        if (w.depth == 0 || watch_now() < w.deadline) return;
        w.expired = true;
    }
    // Every instruction from here on fails, the ones after a pcall of the
    // script's own too, until the error reaches the operation's call.
    set_watch_pace(L, 1);
    // Level 0 is the function the hook interrupted, so the message starts with its position where
    // one is known. lua_concat joins the two strings, and lua_error does not return.
    luaL_where(L, 0);
    lua_pushfstring(L, "the label has run for more than %f seconds without returning", w.limit);
    lua_concat(L, 2);
    lua_error(L);
}

// One label operation. The outermost arms the watch; when it ends the
// watch is let go, and when it failed the story has stopped.
class label_operation_t {
public:
    explicit label_operation_t(const ScriptHost* host) {
        // A nested operation, such as a CallScriptLabel made from within RunScript, only counts
        // itself and leaves limit, clock and deadline alone.
        if (t_watch.depth++ != 0) return;
        outermost_ = true;
        t_watch.limit = host ? host->watch.limit : script_label_time_limit;
        // Has to be set before the deadline is worked out, because watch_now reads this clock.
        t_watch.clock = host ? host->watch.clock : nullptr;
        t_watch.expired = false;
        t_watch.deadline = watch_now() + t_watch.limit;
        // A failure told for this operation is one of its own.
        RecordScriptFailure(ScriptFailure{});
    }
    // Covers leaving without finish, by an exception for instance. After finish, ended_ makes this
    // second call do nothing, so the depth is not lowered twice.
    ~label_operation_t() { end(); }
    label_operation_t(const label_operation_t&) = delete;
    label_operation_t& operator=(const label_operation_t&) = delete;

    // The operation's result. The watch is let go first, so that what the
    // failure service does runs unwatched. Only a script's own error is
    // told: a file that is not there says so in the log alone.
    bool finish(bool ok) {
        const bool outermost = outermost_;
        end();
        if (outermost && !ok && !LastScriptFailure().message.empty())
            ScriptFailureService->story_stopped(LastScriptFailure());
        return ok;
    }

private:
    void end() {
        if (ended_) return;
        ended_ = true;
        // Comes before the test for the outermost, as nested operations raised the depth too.
        --t_watch.depth;
        if (!outermost_) return;
        t_watch.expired = false;
        // The host may be a new one by now; its state got the ordinary pace
        // when it was made.
        if (ScriptHost* host = GetScriptHost(); host && host->state)
            set_watch_pace(host->state, script_label_watch_instructions);
    }

    bool outermost_ = false;
    bool ended_ = false;
};

}  // namespace

void WatchScriptLabelCalls(lua_State* L) {
    // The operation object sets only a deadline; this hook is what looks at it, so a state needs
    // this call before its labels are limited. Coroutines created afterwards inherit the hook.
    if (L) set_watch_pace(L, script_label_watch_instructions);
}

void null_script_failure_service_t::story_stopped(const ScriptFailure&) {
    orvik::service::report_null("script failures", "story_stopped");
}

namespace {
null_script_failure_service_t null_script_failures;
}  // namespace

orvik::service::slot_t<script_failure_service_t> ScriptFailureService("script failures", null_script_failures);

void AddScriptNumberArg(ScriptValueList& list, double value) {
    ScriptValue v;
    v.type = ScriptValue::number;
    v.value = value;
    list.push_back(std::move(v));
}

void AddScriptBoolArg(ScriptValueList& list, bool value) {
    ScriptValue v;
    v.type = ScriptValue::boolean;
    v.flag = value;
    list.push_back(std::move(v));
}

void AddScriptStringArg(ScriptValueList& list, std::string_view text) {
    ScriptValue v;
    v.type = ScriptValue::string;
    v.text = std::string(text);
    list.push_back(std::move(v));
}

int PushScriptArgs(const ScriptValueList& list, lua_State* L) {
    int pushed = 0;
    for (const ScriptValue& v : list) {
        switch (v.type) {
        case ScriptValue::boolean: lua_pushboolean(L, v.flag ? 1 : 0); break;
        case ScriptValue::number: lua_pushnumber(L, v.value); break;
        case ScriptValue::string: lua_pushlstring(L, v.text.data(), v.text.size()); break;
        // Types other than the three above are pushed as nil, so the arguments after them keep
        // their positions and the count equals the list's size.
        default: lua_pushnil(L); break;
        }
        ++pushed;
    }
    return pushed;
}

void PopScriptResults(ScriptValueList& list, lua_State* L, int n) {
    // Walks from the deepest of the n results to the top, so they are appended in the order the
    // function returned them. They stay on the stack, and what the list already held is kept. A
    // table or function gives a value with its initial type.
    for (int i = -n; i < 0; ++i) {
        ScriptValue v;
        switch (lua_type(L, i)) {
        case LUA_TBOOLEAN:
            v.type = ScriptValue::boolean;
            v.flag = lua_toboolean(L, i) != 0;
            break;
        case LUA_TNUMBER:
            v.type = ScriptValue::number;
            v.value = lua_tonumber(L, i);
            break;
        case LUA_TSTRING:
            v.type = ScriptValue::string;
            v.text = lua_tostring(L, i);  // up to the first NUL
            break;
        default: break;
        }
        list.push_back(std::move(v));
    }
}

std::string ScriptLabelFunctionName(const char* pattern, std::u16string_view identifier) {
    char buffer[function_name_capacity];
    // The pattern takes the identifier once: "_%s_jump_" with "intro" gives "_intro_jump_".
    platform::format_to(buffer, sizeof buffer, pattern, platform::text::utf16_to_utf8(identifier));
    return buffer;
}

namespace {

// The one way into a global function: the error count cleared, the message
// handler beneath the function, the arguments pushed and the call made with
// the floating-point precision forced, the results read while they are on
// the stack, and the stack as before on every path.
bool call_global_function(ScriptHost* host, std::string_view name,
                          const std::function<int(lua_State*)>& push_arguments, int result_count,
                          const std::function<void(lua_State*, int)>& read_results) {
    ClearScriptErrorCount();
    if (!host || !host->state) {
        WriteScriptErrorLine(calling_context(name), u"the function not found.");
        RaiseScriptErrorCount();
        return false;
    }
    lua_State* L = host->state;
    const ScriptStackKeeper keep(L);
    lua_pushcfunction(L, host->message_handler);
    // An absolute index, because the function and arguments pushed later would shift a relative
    // one.
    const int handler = lua_gettop(L);
    lua_pushlstring(L, name.data(), name.size());
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1)) {
        WriteScriptErrorLine(calling_context(name), u"the function not found.");
        RaiseScriptErrorCount();
        return false;
    }
    int status = 0;
    {
        // The inner braces end the forced precision right after the call, so error reporting and
        // the result reader run with the precision the caller had.
        const ScriptPrecisionGuard precision;
        const int count = push_arguments ? push_arguments(L) : 0;
        status = lua_pcall(L, count, result_count, handler);
    }
    if (status != 0) {
        ReportScriptError(L, status, calling_context(name));
        return false;
    }
    // Passes the index of the first result: with 3 results and the top at 8 that is 6. lua_pcall
    // pads or cuts to result_count, so this holds for a real count but not for LUA_MULTRET.
    if (read_results) read_results(L, lua_gettop(L) - result_count + 1);
    // The call can return normally although something it ran left the error count raised; that is
    // a failure too, even though the results have been read.
    return ScriptErrorCount() == 0;
}

}  // namespace

bool CallScriptFunction(ScriptHost* host, std::string_view name, ScriptValueList* results, int result_count,
                        const ScriptValueList* arguments) {
    std::function<int(lua_State*)> push;
    if (arguments) push = [arguments](lua_State* L) { return PushScriptArgs(*arguments, L); };
    std::function<void(lua_State*, int)> read;
    // The reader runs only after a call without a Lua error, so results is left as it was when the
    // function is missing or stops with one.
    if (results) read = [results, result_count](lua_State* L, int) { PopScriptResults(*results, L, result_count); };
    return call_global_function(host, name, push, result_count, read);
}

bool CallScriptFunctionOnStack(ScriptHost* host, std::string_view name,
                               const std::function<int(lua_State*)>& push_arguments, int result_count,
                               const std::function<void(lua_State*, int)>& read_results) {
    return call_global_function(host, name, push_arguments, result_count, read_results);
}

void push_int_array(lua_State* L, const std::vector<std::int32_t>& values) {
    // Leaves the new table on top of the stack. Keys start at 1 as Lua arrays do: {7, 9} becomes
    // t[1] = 7 and t[2] = 9, and an empty vector gives an empty table.
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int key = 1;
    for (const std::int32_t v : values) {
        lua_pushinteger(L, v);
        lua_rawseti(L, -2, key++);
    }
}

namespace {

bool call_label(ScriptHost* host, std::u16string_view file_name, std::string_view label,
                std::u16string_view error_prefix, const std::string* argument) {
    // A null host is expected only with not_found; the other two cases use host without testing
    // it.
    switch (LoadScriptFile(host, file_name)) {
    case script_load_t::loaded: break;
    case script_load_t::not_found:
        DebugPrintW(u"error%s script is not found. %s[%s]", error_prefix, file_name, wide(label));
        if (host) dump_with_end(host);
        return false;
    case script_load_t::failed:
        // The interpreter's line before this one says why.
        DebugPrintW(u"error%s script could not be run. %s[%s]", error_prefix, file_name, wide(label));
        dump_with_end(host);
        return false;
    }
    ScriptFrame frame;
    frame.file_name = std::u16string(file_name);
    frame.script_name = ScriptNameOfFile(file_name);
    frame.label = std::string(label);
    frame.identifier = ScriptIdentifier(frame.script_name);
    // Built before the push, because the move empties the frame.
    const std::string jump = ScriptLabelFunctionName("_%s_jump_", frame.identifier);
    // Pushed before the jump function runs, so that whatever the function calls finds its own
    // script and label on top. The frame stays on the stack even when the jump fails.
    host->frames.push_back(std::move(frame));
    ScriptValueList arguments = label_argument(label);
    if (argument) AddScriptStringArg(arguments, *argument);
    const bool ok = CallScriptFunction(host, jump, nullptr, 0, &arguments);
    if (host->callback) {
        tell(host, 4, ok);
        if (host->notify) tell(host, 1, ok);
    }
    return ok;
}

}  // namespace

bool CallScriptLabel(ScriptHost* host, std::u16string_view file_name, std::string_view label,
                     std::u16string_view error_prefix, const std::string* argument) {
    label_operation_t operation(host);
    return operation.finish(call_label(host, file_name, label, error_prefix, argument));
}

namespace {

bool exec_label(ScriptHost* host, std::u16string_view file_name, std::string_view label) {
    if (!host) return false;
    // Copies: the frame that held them may be the one popped.
    const std::u16string file(file_name);
    const std::string name(label);
    // The new label takes the place of the top frame: from A, B an exec of C leads to A, C. The
    // pop comes before the file is loaded, so when the file is missing only A is left.
    if (!host->frames.empty()) pop_frame(host);
    if (!host->notify) return CallScriptLabel(host, file, name, u": ExecScript:");
    // Silences the closing message of the inner call, so that listeners get one message 0 for the
    // whole operation and not a 1 as well. It must be switched on again before returning.
    host->notify = false;
    const bool ok = CallScriptLabel(host, file, name, u": ExecScript:");
    host->notify = true;
    tell(host, 0, ok);
    return ok;
}

bool jump_label(ScriptHost* host, std::string_view label) {
    if (!host || host->frames.empty()) {
        DebugPrintW(u"error: JumpScript: script is not found. [%s]", wide(label));
        return false;
    }
    // A jump stays in the file of the top frame. The name is copied because ExecScript pops that
    // frame.
    const std::u16string file = host->frames.back().file_name;
    const std::string name(label);
    if (!host->notify) return ExecScript(host, file, name);
    // The same silencing one level up: with notify off, ExecScript sends no 0 and its inner call
    // no 1, and the 2 below closes the jump.
    host->notify = false;
    const bool ok = ExecScript(host, file, name);
    host->notify = true;
    tell(host, 2, ok);
    return ok;
}

}  // namespace

bool ExecScript(ScriptHost* host, std::u16string_view file_name, std::string_view label) {
    label_operation_t operation(host);
    return operation.finish(exec_label(host, file_name, label));
}

bool JumpScript(ScriptHost* host, std::string_view label) {
    label_operation_t operation(host);
    return operation.finish(jump_label(host, label));
}

bool IsScriptLabel(ScriptHost* host, const std::u16string* file_name, std::string_view label) {
    if (!host || host->frames.empty()) return false;
    std::u16string identifier;
    if (file_name) {
        bool found = false;
        for (const ScriptFrame& frame : host->frames) {
            // A script already on the stack is loaded, so its identifier can be used directly;
            // only a file found in no frame goes through LoadScript. Names are compared without
            // regard to case.
            if (platform::text::compare_no_case(frame.file_name, *file_name) == 0) {
                identifier = frame.identifier;
                found = true;
                break;
            }
        }
        if (!found) {
            if (!LoadScript(host, *file_name)) return false;
            identifier = ScriptIdentifier(ScriptNameOfFile(*file_name));
        }
    } else {
        identifier = host->frames.back().identifier;
    }
    const ScriptValueList arguments = label_argument(label);
    ScriptValueList results;
    if (!CallScriptFunction(host, ScriptLabelFunctionName("_%s_exist_", identifier), &results, 1, &arguments))
        return false;
    // Only a single boolean true counts; a number or a string is taken as no.
    return results.size() == 1 && results[0].type == ScriptValue::boolean && results[0].flag;
}

bool ScriptFileHasLabel(ScriptHost* host, std::u16string_view file_name, std::string_view label) {
    // Unlike IsScriptLabel this works with an empty frame stack, and the file goes through
    // LoadScript even if a frame already runs it.
    if (!host || !LoadScript(host, file_name)) return false;
    const std::u16string identifier = ScriptIdentifier(ScriptNameOfFile(file_name));
    const ScriptValueList arguments = label_argument(label);
    ScriptValueList results;
    if (!CallScriptFunction(host, ScriptLabelFunctionName("_%s_exist_", identifier), &results, 1, &arguments))
        return false;
    return results.size() == 1 && results[0].type == ScriptValue::boolean && results[0].flag;
}

const char16_t* GetFrameScriptName(std::int32_t n, bool from_top) {
    const ScriptHost* host = GetScriptHost();
    if (!host || n < 0 || static_cast<std::size_t>(n) >= host->frames.size()) return nullptr;
    // With three frames, n = 0 gives index 2 counted from the top and 0 counted from the bottom.
    // The pointer returned belongs to the frame, so copy the text before frames are pushed or
    // popped.
    const std::size_t index = from_top ? host->frames.size() - 1 - static_cast<std::size_t>(n) : static_cast<std::size_t>(n);
    return host->frames[index].script_name.c_str();
}

namespace {

bool run_labels(ScriptHost* host) {
    const ScriptPrecisionGuard precision;
    bool ok = true;
    while (ok && !host->frames.empty()) {
        // A copy, since the calls below may pop or replace this frame while its label and names
        // are still needed.
        const ScriptFrame top = host->frames.back();
        const ScriptValueList arguments = label_argument(top.label);
        ScriptValueList results;
        if (!CallScriptFunction(host, ScriptLabelFunctionName("_%s_loop_", top.identifier), &results, 3,
                                &arguments)) {
            ok = false;
            break;
        }
        // Three results were asked for and missing ones arrive as nil, so indexes 0 to 2 exist
        // after a successful call.
        const ScriptValue& code_value = results[0];
        // Nothing to do: the label goes on at the next frame.
        if (code_value.type == ScriptValue::nil) break;
        // Only the first character decides; an empty text or another type gives 0, which ends in
        // the error branch.
        const char code = code_value.type == ScriptValue::string && !code_value.text.empty() ? code_value.text[0] : 0;
        const loop_name_t script = loop_name(results[1], platform::text::utf16_to_utf8(top.script_name));
        const loop_name_t label = loop_name(results[2], top.label);
        const bool names_valid = script.valid && label.valid;
        const bool needs_label = code == 'c' || code == 'e' || code == 'j';
        // A nil label with one of these codes falls through to the error branch. An empty label
        // means the frame's own, so "j" with an empty label starts the current label again.
        if (names_valid && needs_label && label.text) {
            // No script named: a file name that no script has.
            const std::u16string file = script.text ? ScriptFileName(wide(*script.text)) : std::u16string();
            // 'c' puts a frame on top of the current one, to which 'r' later returns; 'e' replaces
            // the current frame. 'j' ignores the script name, as JumpScript keeps to the top
            // frame's file.
            if (code == 'c')
                ok = CallScriptLabel(host, file, *label.text, u": CallScript:");
            else if (code == 'e')
                ok = ExecScript(host, file, *label.text);
            else
                ok = JumpScript(host, *label.text);
        } else if (names_valid && code == 'r') {
            pop_frame(host);
            // An answer of 0 from the callback ends this run without an error, leaving the frame
            // below on the stack but not entered.
            if (tell(host, 3, false) == 0) break;
            // The caller's label is entered again from its start: with A, B on the stack, B is
            // popped, then the jump pops A and pushes it anew. notify is off meanwhile, so no
            // closing message is sent. With no frame left, the loop ends successfully.
            if (!host->frames.empty()) {
                const std::string again = host->frames.back().label;
                host->notify = false;
                ok = JumpScript(host, again);
                host->notify = true;
            }
        } else {
            if (code != 0)
                DebugPrintf("error: RunScript: result code error. %c", code);
            else
                DebugPrintf("error: RunScript: result code error. ");
            if (code_value.type == ScriptValue::string) DebugPrintf("%s", code_value.text);
            dump_with_end(host);
            // finish tells the failure service only when a message is recorded. No Lua error led
            // here, so the message is recorded by hand.
            RecordScriptFailure(ScriptFailure{top.script_name, 0,
                                              code != 0 ? std::string("result code error. ") + code
                                                        : std::string("result code error.")});
            ok = false;
        }
    }
    // Keeps the story stopped: the next RunScript sees the raised count and returns false, until
    // something clears it.
    if (!ok) RaiseScriptErrorCount();
    return ok;
}

}  // namespace

bool RunScript() {
    ScriptHost* host = GetScriptHost();
    // Stopped: the failure was told when it happened.
    if (!host || ScriptErrorCount() != 0) return false;
    label_operation_t operation(host);
    return operation.finish(run_labels(host));
}

void DumpScriptCallStack(ScriptHost* host) {
    write_plain_line("-- Script call stack");
    if (!host) return;
    // From the innermost frame to the outermost, so the label that was running is listed first.
    for (auto it = host->frames.rbegin(); it != host->frames.rend(); ++it) {
        const std::u16string path = ResolveLocalizedPathCopy(ScriptFileName(it->script_name).c_str());
        DebugPrintW(u"%s[%s]:", path, wide(it->label));
    }
}
