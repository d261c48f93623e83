/*
 * Passes debug text, the program clock and the label frame stack between the scripts and the log
 * and shell services.
 */
#include "script/host_diagnostics.h"

#include "olib/log_stream.h"
#include "olib/shell_services.h"
#include "platform/codepage.h"
#include "script/script_call.h"

namespace script_api {

namespace {
constexpr const char* rule = "-----------------------------";  // 29
}  // namespace

void DispDebugMsg(const char* text) {
    if (orvik::LOG::thread_log_switch() == 0) return;
    LogWriteLineA(platform::codepage::utf8, text, true);
}

double GetTimer() { return GetTimeSeconds(); }

void DispCallStack() {
    DebugPrintf("");
    DebugPrintf("%s", rule);
    // The host may be null, and there is then no stack to dump.
    if (ScriptHost* host = GetScriptHost())
        DumpScriptCallStack(host);
    else
        DebugPrintf("No script.");
    DebugPrintf("%s", rule);
    DebugPrintf("");
}

}  // namespace script_api
