/*
 * Runs Lua functions through lua_pcall and binds host functions to a state. A call_t remembers the
 * stack top at its creation; whatever is pushed afterwards, function first, belongs to the call,
 * and pcall replaces it with the results or the error value. The call_result_t it returns then
 * holds those slots and drops them when destroyed, so values must be read before it goes and
 * nested results released innermost first.
 */
#include "olib/protected_call.h"

#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#define OLIB_X87_CONTROL 1
#endif

namespace orvik::lua {

lua_CFunction ScriptHostMessageHandler = nullptr;

namespace {

// Scripts run with the x87 unit at 53-bit precision, as their numbers are
// doubles; the old word is put back afterwards.
class double_precision_t {
public:
    double_precision_t() {
#ifdef OLIB_X87_CONTROL
        _FPU_GETCW(old_);
        // _FPU_EXTENDED has both precision-control bits set, so its complement clears the field
        // before the double setting goes in: 0x37F becomes 0x27F.
        fpu_control_t wanted = static_cast<fpu_control_t>((old_ & ~_FPU_EXTENDED) | _FPU_DOUBLE);
        _FPU_SETCW(wanted);
        saved_ = true;
#endif
    }
    ~double_precision_t() {
#ifdef OLIB_X87_CONTROL
        if (saved_) _FPU_SETCW(old_);
#endif
    }
    double_precision_t(const double_precision_t&) = delete;
    double_precision_t& operator=(const double_precision_t&) = delete;

private:
#ifdef OLIB_X87_CONTROL
    fpu_control_t old_ = 0;
#endif
    bool saved_ = false;
};

}  // namespace

int traceback_handler(lua_State* L) {
    // Returning 1 with an untouched stack hands back the original error value; the two fallbacks
    // below pop what they pushed to do the same.
    if (!lua_isstring(L, 1)) return 1;
    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_getfield(L, -1, "traceback");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);  // from the function that raised the error
    lua_call(L, 2, 1);
    return 1;
}

call_result_t::call_result_t(call_result_t&& other) noexcept
    : L(other.L), base(other.base), count(other.count), ok(other.ok) {
    // The emptied source no longer resets the stack, so the values last until the new owner goes.
    other.L = nullptr;
    other.base = -1;
}

call_result_t::~call_result_t() {
    if (L && base >= 0) lua_settop(L, base);
}

std::string call_result_t::text() const {
    if (!L || count < 1 || !lua_isstring(L, base + 1)) return {};
    std::size_t length = 0;
    // lua_isstring accepts numbers too, and lua_tolstring turns those into strings in their stack
    // slot.
    const char* s = lua_tolstring(L, base + 1, &length);
    return std::string(s, length);
}

call_result_t call_t::call(bool nil_is_ok) {
    if (base >= 0 && nil_is_ok && lua_gettop(L) > base && lua_isnil(L, base + 1)) {
        // Drops the arguments along with the nil.
        lua_settop(L, base);
        const int at = base;
        base = -1;
        return call_result_t(L, at, 0, true);
    }
    return pcall();
}

call_result_t call_t::pcall() {
    if (base < 0) throw std::logic_error("lua::call_t used twice");
    if (lua_gettop(L) <= base) lua_pushnil(L);  // lua_pcall reports the missing function
    const lua_CFunction handler = ScriptHostMessageHandler;
    if (handler) {
        lua_pushcfunction(L, handler);
        // The handler goes below the function: with base 3 and two arguments the top becomes 7,
        // and 7 - 3 - 1 - 1 gives 2 arguments.
        lua_insert(L, base + 1);
    }
    const int arguments = lua_gettop(L) - base - 1 - (handler ? 1 : 0);
    int status;
    {
        double_precision_t precision;
        status = lua_pcall(L, arguments, LUA_MULTRET, handler ? base + 1 : 0);
    }
    // Moves the results down to base + 1, where text() reads.
    if (handler) lua_remove(L, base + 1);
    const int at = base;
    base = -1;
    return call_result_t(L, at, lua_gettop(L) - at, status == 0);
}

}  // namespace orvik::lua

namespace orvik {

namespace {
// Its address marks a state whose host functions are bound.
const char bound_marker = 0;
}  // namespace

void bind_to_global_for_lua(lua_State* L, const char* key, const std::function<void(lua_State*)>& binder) {
    if (!L) return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, key);
    const bool bound = lua_islightuserdata(L, -1) && lua_touserdata(L, -1) == &bound_marker;
    lua_settop(L, top);
    if (bound) return;
    // Marked before the binder runs, so a nested bind under the same key returns at once.
    lua_pushlightuserdata(L, const_cast<char*>(&bound_marker));
    lua_setfield(L, LUA_GLOBALSINDEX, key);
    lua_settop(L, top);
    if (!binder) throw std::bad_function_call();
    binder(L);
}

}  // namespace orvik
