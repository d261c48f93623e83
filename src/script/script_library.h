// What the host adds to every new state: a print that writes to the log
// (also the state's panic function), the bit-operation tables "bit32" and
// "flag32", and a coroutine resume that reports a failed coroutine with its
// own call stack.
#pragma once

struct lua_State;

// Writes its arguments through the global "tostring", tab-separated and
// ended by CR LF, to the debugger output and the log file, whatever the
// thread's log switch says.
int ScriptPrint(lua_State* L);
// Makes the tables "bit32" and "flag32".
void OpenScriptBitLibraries(lua_State* L);
// coroutine_resume(co, ...): true and the values the coroutine yielded or
// returned, or false and the error text with the coroutine's call stack.
int ScriptCoroutineResume(lua_State* L);
