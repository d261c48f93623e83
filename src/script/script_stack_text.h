// The text of a script failure's call stack: one entry per active level of
// a Lua thread with its source position, function name, upvalues and
// locals, each value written out (tables with their contents). The texts are
// wide and are appended to the caller's string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct lua_State;

struct ScriptValueFormat {
    bool nested = false;  // handed on as both flags to the values written inside this one
    bool expand = false;  // write a table's contents and a userdata's string form
    int index = 0;        // stack index of the value
    lua_State* state = nullptr;
};

// Appends the stack text of the thread, innermost level first; leading C
// levels are left out. The thread's stack is as high afterwards as before.
std::u16string& FormatScriptStack(std::u16string& out, lua_State* thread);

// Appends one value. Tables are followed to a limited depth; a table met
// again inside itself is written by its address only, so a table that holds
// itself still gives a finite text. A table that is merely shared by two
// entries is written in full each time.
std::u16string& FormatScriptValue(std::u16string& out, const ScriptValueFormat& options);

// Every "/" becomes a backslash, and so does a "/" directly followed by a
// backslash (the pair becomes one backslash). length -1: up to the
// terminator; a null text gives an empty string.
std::u16string NormalizeScriptPath(const char16_t* text, std::ptrdiff_t length = -1);
std::u16string NormalizeScriptPath(std::u16string_view text);

// How deep tables are followed inside one value.
inline constexpr int script_value_depth_limit = 16;
