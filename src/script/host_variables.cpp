/*
 * Forwards the scripts' variable calls to the functions that hold the game variables, turning a C
 * string that may be nil into a view on the way; nothing here keeps state of its own.
 */
#include "script/host_variables.h"

#include <string_view>

#include "script/save_slots.h"
#include "script/script_vars.h"

namespace script_api {

namespace {
// A string_view must not be built from a null pointer, so nil is caught here.
std::string_view name_of(const char* name) { return name ? std::string_view(name) : std::string_view(); }
}  // namespace

int GetVar(const char* name) { return GetScriptVar(name_of(name)); }
double GetVarF(const char* name) { return GetScriptVarF(name_of(name)); }
int GetVarB1st(const char* name) { return GetScriptVarPair(name_of(name)).first; }
int GetVarB2nd(const char* name) { return GetScriptVarPair(name_of(name)).second; }
void SetVar(const char* name, int value) { SetScriptVar(name_of(name), value); }
void SetVarF(const char* name, double value) { SetScriptVarF(name_of(name), value); }
void SetVarB(const char* name, int first, int second) { SetScriptVarPair(name_of(name), first, second); }
bool HasVar(const char* name) { return HasScriptVar(name_of(name)); }
void EraseVar(const char* name) { EraseScriptVar(name_of(name)); }
void InitGlobalVar() { ClearGlobalScriptVars(); }
int GetGlobalVar(const char* name) { return GetGlobalScriptVar(name_of(name)); }
void SetGlobalVar(const char* name, int value) { SetGlobalScriptVar(name_of(name), value); }
bool HasGlobalVar(const char* name) { return HasGlobalScriptVar(name_of(name)); }
void AddMemoryVerName(const char* name) { AddMemoryVarName(name_of(name)); }
bool RedefinitionMemoryVar(const char* name) {
    // Null asks for every variable: "*" and "*abc" become null, while "abc" goes through
    // unchanged, as does an empty name.
    return RewriteMemoryVariable(name && name[0] != '*' ? name : nullptr);
}

}  // namespace script_api
