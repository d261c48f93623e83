// The diagnostic functions of the script API: debug lines, the program
// clock and the label frame stack in the log.
#pragma once

namespace script_api {

// One line of UTF-8 text (nil or empty: an empty line), while the thread's
// log switch is on.
void DispDebugMsg(const char* text);
// The program clock in seconds.
double GetTimer();
// A blank line, a rule, the label frame stack (or "No script."), the rule
// again and a blank line.
void DispCallStack();

}  // namespace script_api
