// Protected calls into Lua: a script function run through lua_pcall with the
// script host's message handler (which leaves the message and a stack dump
// as the error value) and the floating-point unit at double precision; and a
// guard that binds host functions to a Lua state only once. Main thread only.
#pragma once

#include <functional>
#include <string>

extern "C" {
#include <lua.h>
}

namespace orvik::lua {

// The script host's message handler, or null when there is none.
extern lua_CFunction ScriptHostMessageHandler;

// A message handler: the error message followed by the stack traceback
// (debug.traceback from the level that raised it); a non-string error
// value is left as it is.
int traceback_handler(lua_State* L);

// The values a call left above its base: the results, or the error value.
// Releasing the result sets the stack top back to the base.
class call_result_t {
public:
    call_result_t(lua_State* state, int stack_base, int value_count, bool succeeded)
        : L(state), base(stack_base), count(value_count), ok(succeeded) {}
    call_result_t(call_result_t&& other) noexcept;
    call_result_t& operator=(call_result_t&&) = delete;
    call_result_t(const call_result_t&) = delete;
    ~call_result_t();

    // The error value (or first result) as text; empty when it is no string.
    std::string text() const;

    lua_State* L;
    int base;
    int count;
    bool ok;
};

// A call of the function pushed above the stack top at the time the call
// object was made, with the values pushed after it as arguments. A call
// object is used once.
class call_t {
public:
    explicit call_t(lua_State* state) : L(state), base(lua_gettop(state)) {}
    virtual ~call_t() = default;

    // With nil_is_ok, a nil in place of the function is a successful call
    // with no results (an optional script hook that is not defined).
    virtual call_result_t call(bool nil_is_ok);
    virtual call_result_t pcall();

    lua_State* L;
    int base;  // -1 once used
};

}  // namespace orvik::lua

namespace orvik {

// Runs the binder at most once per Lua state: a global of the key name marks
// a bound state. An empty binder throws std::bad_function_call.
void bind_to_global_for_lua(lua_State* L, const char* key, const std::function<void(lua_State*)>& binder);

}  // namespace orvik
