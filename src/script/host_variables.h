// The game-variable functions of the script API. Names are the scripts' own
// UTF-8 bytes; a nil name counts as the empty name.
#pragma once

#include <cstdint>

namespace script_api {

int GetVar(const char* name);
double GetVarF(const char* name);
int GetVarB1st(const char* name);
int GetVarB2nd(const char* name);
void SetVar(const char* name, int value);
void SetVarF(const char* name, double value);
void SetVarB(const char* name, int first, int second);
bool HasVar(const char* name);
void EraseVar(const char* name);
void InitGlobalVar();
int GetGlobalVar(const char* name);
void SetGlobalVar(const char* name, int value);
bool HasGlobalVar(const char* name);
void AddMemoryVerName(const char* name);
// Writes the memory variables into the global data file: only the named
// one, or every one for nil or a name beginning with "*".
bool RedefinitionMemoryVar(const char* name);

}  // namespace script_api
