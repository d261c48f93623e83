/*
 * Gives scripts their log output, 32-bit word arithmetic and coroutine resumption. The word
 * functions follow one path: the argument count and types are checked, the numbers become 32-bit
 * words, the work is done in unsigned arithmetic, and a push helper clears the stack and leaves a
 * single result. Which helper is used decides whether a result with its top bit set reaches the
 * script as a negative number. Resuming first classifies the coroutine, then moves values between
 * the two interpreter stacks, and a failure becomes false and a text instead of an error raised in
 * the caller.
 */
#include "script/script_library.h"

#include <lua.hpp>

#include <cstdint>
#include <string>

#include "olib/log_stream.h"
#include "platform/text.h"
#include "script/precision_guard.h"
#include "script/script_host.h"
#include "script/script_number.h"

// The interpreter leaves these functions by a long jump when they raise an
// error, which skips destructors: nothing with one may be alive at a call
// that can raise.

namespace {

// Counted in UTF-16 units after conversion: a piece of 262143 units is still written, one of
// 262144 is dropped whole.
constexpr std::size_t print_buffer_units = 262144;

// Reads an operand modulo 2^32, so -1 becomes 0xFFFFFFFF. A value that is not a number reads as 0,
// which is why callers that must refuse it check first.
std::uint32_t word_at(lua_State* L, int i) { return ScriptArgToUInt32(lua_tonumber(L, i)); }
// Reads a shift or rotate count, which saturates instead of wrapping: 4294967296 becomes
// -2147483648, so lshift(1, 4294967296) gives 0, where a wrapped count of 0 would give 1.
std::int32_t count_at(lua_State* L, int i) { return ScriptArgToInt32(lua_tonumber(L, i)); }

// Strings that convert to numbers pass too, by the rule of lua_isnumber. An empty range (from
// greater than to) is true, which flag_arguments relies on when there is one flag.
bool numbers(lua_State* L, int from, int to) {
    for (int i = from; i <= to; ++i)
        if (!lua_isnumber(L, i)) return false;
    return true;
}

// For results the script sees as 0 to 4294967295; a double holds each of them exactly.
int push_unsigned(lua_State* L, std::uint32_t v) {
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<lua_Number>(v));
    return 1;
}

// For results the script sees as signed: 0xFFFFFFFF arrives as -1, where push_unsigned would give
// 4294967295.
int push_signed(lua_State* L, std::uint32_t v) {
    lua_settop(L, 0);
    lua_pushinteger(L, static_cast<lua_Integer>(static_cast<std::int32_t>(v)));
    return 1;
}

int push_flag(lua_State* L, bool v) {
    lua_settop(L, 0);
    lua_pushboolean(L, v ? 1 : 0);
    return 1;
}

// The mask of the width low bits; every bit from 32 on.
std::uint32_t low_mask(std::uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

int bit_bnot(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_isnumber(L, 1)) return luaL_error(L, "bit32.bnot: invalid arguments.");
    return push_signed(L, ~word_at(L, 1));
}

// band, bor, bxor and btest: one or more numbers folded into one word.
template <typename Fold>
bool fold_words(lua_State* L, Fold fold, std::uint32_t& out) {
    const int n = lua_gettop(L);
    if (n < 1 || !numbers(L, 1, n)) return false;
    // The first word seeds the fold, so a single argument comes back as itself, reduced to 32
    // bits.
    out = word_at(L, 1);
    for (int i = 2; i <= n; ++i) out = fold(out, word_at(L, i));
    return true;
}

int bit_band(lua_State* L) {
    std::uint32_t r = 0;
    if (!fold_words(L, [](std::uint32_t a, std::uint32_t b) { return a & b; }, r))
        return luaL_error(L, "bit32.%s: invalid arguments.", "band");
    return push_unsigned(L, r);
}

int bit_bor(lua_State* L) {
    std::uint32_t r = 0;
    if (!fold_words(L, [](std::uint32_t a, std::uint32_t b) { return a | b; }, r))
        return luaL_error(L, "bit32.%s: invalid arguments.", "bor");
    return push_unsigned(L, r);
}

int bit_bxor(lua_State* L) {
    std::uint32_t r = 0;
    if (!fold_words(L, [](std::uint32_t a, std::uint32_t b) { return a ^ b; }, r))
        return luaL_error(L, "bit32.%s: invalid arguments.", "bxor");
    return push_unsigned(L, r);
}

// All the arguments are folded together, not tested in pairs: btest(6, 3, 1) computes 6 & 3 = 2,
// then 2 & 1 = 0, and answers false.
int bit_btest(lua_State* L) {
    std::uint32_t r = 0;
    if (!fold_words(L, [](std::uint32_t a, std::uint32_t b) { return a & b; }, r))
        return luaL_error(L, "bit32.btest: invalid arguments.");
    return push_flag(L, r != 0);
}

bool shift_arguments(lua_State* L) { return lua_gettop(L) == 2 && numbers(L, 1, 2); }

std::uint32_t rotate_left(std::uint32_t x, std::int32_t n) {
    // The mask brings any count into 0 to 31, and a negative one turns the other way: -1 becomes
    // 31, a rotation right by one. Zero needs its own case because a shift by 32 is undefined in
    // C++.
    const unsigned r = static_cast<unsigned>(n) & 31u;
    return r == 0 ? x : (x << r) | (x >> (32u - r));
}

int bit_lrotate(lua_State* L) {
    if (!shift_arguments(L)) return luaL_error(L, "bit32.%s: invalid arguments.", "lrotate");
    return push_unsigned(L, rotate_left(word_at(L, 1), count_at(L, 2)));
}

int bit_rrotate(lua_State* L) {
    if (!shift_arguments(L)) return luaL_error(L, "bit32.%s: invalid arguments.", "rrotate");
    const unsigned r = static_cast<unsigned>(count_at(L, 2)) & 31u;
    // Right by r is left by 32 - r: 4 becomes 28. The second mask turns the 32 that r = 0 yields
    // back into 0.
    return push_unsigned(L, rotate_left(word_at(L, 1), static_cast<std::int32_t>((32u - r) & 31u)));
}

// Logical shift by n to the left, to the right for a negative n.
std::uint32_t shift_left(std::uint32_t x, std::int64_t n) {
    // Must come before the shifts, which are undefined in C++ for counts of 32 and more.
    if (n >= 32 || n <= -32) return 0;
    return n < 0 ? x >> -n : x << n;
}

int bit_lshift(lua_State* L) {
    if (!shift_arguments(L)) return luaL_error(L, "bit32.%s: invalid arguments.", "lshift");
    return push_unsigned(L, shift_left(word_at(L, 1), count_at(L, 2)));
}

int bit_rshift(lua_State* L) {
    if (!shift_arguments(L)) return luaL_error(L, "bit32.%s: invalid arguments.", "rshift");
    // Negated in 64 bits because count_at can return -2147483648, which has no 32-bit opposite;
    // here it becomes 2147483648 and shift_left answers 0.
    return push_unsigned(L, shift_left(word_at(L, 1), -static_cast<std::int64_t>(count_at(L, 2))));
}

// Shifts right with copies of the sign bit coming in from the left; a negative count shifts left
// and brings in zeros.
int bit_arshift(lua_State* L) {
    if (!shift_arguments(L)) return luaL_error(L, "bit32.%s: invalid arguments.", "arshift");
    const std::uint32_t x = word_at(L, 1);
    const std::int64_t n = count_at(L, 2);
    const bool negative = (x & 0x80000000u) != 0;
    if (n >= 32) return push_unsigned(L, negative ? 0xFFFFFFFFu : 0u);
    if (n <= -32) return push_unsigned(L, 0);
    if (n < 0) return push_unsigned(L, x << -n);
    // The top n bits, set by hand because x is unsigned and its shift brings in zeros. For
    // 0x80000000 and n = 4 the shift gives 0x08000000, the fill is 0xF0000000, and the result is
    // 0xF8000000.
    const std::uint32_t fill = negative && n > 0 ? ~(0xFFFFFFFFu >> n) : 0u;
    return push_unsigned(L, (x >> n) | fill);
}

// The range checks of extract and replace; null when the field fits. The
// sum is 32-bit as the scripts expect (field 0, width 0 fails), and a width
// past 32 fails too instead of wrapping the sum back into range.
const char* field_error(std::uint32_t field, std::uint32_t width, bool replace) {
    if (field >= 32) return replace ? "bit32.replace: out of range. field >= 32" : "bit32.extract: out of range. field >= 32";
    // Field 31 with width 1 sums to 31 and passes; with width 2 it sums to 32 and fails. Field 0
    // with width 0 wraps to 0xFFFFFFFF and fails.
    if (field + width - 1u >= 32u || width > 32)
        return replace ? "bit32.replace: out of range. (field + width) >= 32"
                       : "bit32.extract: out of range. (field + width) >= 32";
    return nullptr;
}

int bit_extract(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 2 || n > 3 || !numbers(L, 1, n)) return luaL_error(L, "bit32.extract: invalid arguments.");
    const std::uint32_t word = word_at(L, 1);
    const std::uint32_t field = word_at(L, 2);
    const std::uint32_t width = n == 3 ? word_at(L, 3) : 1u;
    if (const char* e = field_error(field, width, false)) return luaL_error(L, "%s", e);
    // Example: extract(0xABCD, 4, 8) shifts to 0xABC and keeps the low 8 bits, 0xBC. Only a field
    // of 32 bits can come out negative.
    return push_signed(L, (word >> field) & low_mask(width));
}

int bit_replace(lua_State* L) {
    const int n = lua_gettop(L);
    if (n < 3 || n > 4 || !numbers(L, 1, n)) return luaL_error(L, "bit32.replace: invalid arguments.");
    const std::uint32_t word = word_at(L, 1);
    const std::uint32_t value = word_at(L, 2);
    const std::uint32_t field = word_at(L, 3);
    const std::uint32_t width = n == 4 ? word_at(L, 4) : 1u;
    if (const char* e = field_error(field, width, true)) return luaL_error(L, "%s", e);
    const std::uint32_t mask = low_mask(width) << field;
    // The mask also cuts off bits of value too wide for the field. Example: replace(0xABCD, 0x12,
    // 4, 8) has the mask 0xFF0, keeps 0xA00D of the word and puts in 0x120, giving 0xA12D.
    return push_signed(L, ((value << field) & mask) | (word & ~mask));
}

// flag32: the flag word first, then the flags joined by or. first_flag is
// the argument read without a check (a value that is not a number counts 0).
bool flag_arguments(lua_State* L, int minimum, int first_flag, std::uint32_t& flags, std::uint32_t& joined) {
    const int n = lua_gettop(L);
    if (n < minimum || !lua_isnumber(L, 1) || !numbers(L, first_flag + 1, n)) return false;
    flags = word_at(L, 1);
    joined = 0;
    for (int i = first_flag; i <= n; ++i) joined |= word_at(L, i);
    return true;
}

int flag_up(lua_State* L) {
    std::uint32_t flags = 0, joined = 0;
    if (!flag_arguments(L, 2, 2, flags, joined)) return luaL_error(L, "flag32.%s: invalid arguments.", "up");
    return push_signed(L, flags | joined);
}

int flag_down(lua_State* L) {
    std::uint32_t flags = 0, joined = 0;
    if (!flag_arguments(L, 2, 2, flags, joined)) return luaL_error(L, "flag32.%s: invalid arguments.", "down");
    return push_signed(L, flags & ~joined);
}

int flag_set(lua_State* L) {
    std::uint32_t flags = 0, joined = 0;
    if (!flag_arguments(L, 3, 3, flags, joined)) return luaL_error(L, "flag32.%s: invalid arguments.", "set");
    // Lua truth decides, so the number 0 switches the flags on; only false and nil switch them
    // off. Example: set(5, false, 4) gives 1.
    const bool on = lua_toboolean(L, 2) != 0;
    return push_signed(L, on ? flags | joined : flags & ~joined);
}

int flag_test(lua_State* L) {
    std::uint32_t flags = 0, joined = 0;
    if (!flag_arguments(L, 2, 2, flags, joined)) return luaL_error(L, "flag32.%s: invalid arguments.", "test");
    // One common bit is enough: test(1, 2, 1) joins the flags to 3 and answers true.
    return push_flag(L, (flags & joined) != 0);
}

const luaL_Reg bit32_functions[] = {
    {"bnot", bit_bnot},       {"band", bit_band},       {"bor", bit_bor},         {"bxor", bit_bxor},
    {"lrotate", bit_lrotate}, {"rrotate", bit_rrotate}, {"lshift", bit_lshift},   {"rshift", bit_rshift},
    {"arshift", bit_arshift}, {"extract", bit_extract}, {"replace", bit_replace}, {"btest", bit_btest},
    {nullptr, nullptr},
};

const luaL_Reg flag32_functions[] = {
    {"up", flag_up}, {"down", flag_down}, {"set", flag_set}, {"test", flag_test}, {nullptr, nullptr},
};

// Fills the new table while it lies just below each pushed function, up to the entry with a null
// name. lua_setglobal pops the table, so the stack ends at its old height.
void make_table(lua_State* L, const char* name, const luaL_Reg* functions) {
    lua_newtable(L);
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    lua_setglobal(L, name);
}

// The converted string lives only inside this function, so it is already destroyed when
// ScriptPrint makes its next interpreter call.
void write_text(const char* text, std::size_t length) {
    const std::u16string wide = platform::text::utf8_to_utf16(std::string_view(text, length));
    // Too long for the converter's buffer: the original left it out.
    if (wide.size() < print_buffer_units) LogAppendLine(wide, false);
}

// Indexes status_names, so both must keep the same order.
enum { co_running, co_suspended, co_normal, co_dead };
const char* const status_names[] = {"running", "suspended", "normal", "dead"};

int coroutine_status(lua_State* L, lua_State* co) {
    if (L == co) return co_running;
    switch (lua_status(co)) {
    case LUA_YIELD: return co_suspended;
    case 0: {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) > 0) return co_normal;
        // With status 0 and no running level the coroutine has either not started, its function
        // still on the stack, or has finished. ScriptCoroutineResume moves all the results off, so
        // a finished one is left empty and counts as dead.
        return lua_gettop(co) == 0 ? co_dead : co_suspended;
    }
    default: return co_dead;
    }
}

}  // namespace

int ScriptPrint(lua_State* L) {
    // Kept as a plain value, not a guard object, because lua_call below can raise and would skip a
    // destructor.
    const script_precision_t precision = ScriptPrecisionSet();
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        // lua_call consumes the function, so each round calls a copy and the original stays above
        // the arguments.
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (i > 1) LogAppendLine(u"\t", false);
        if (text && length != 0) write_text(text, length);
        lua_pop(L, 1);
    }
    LogAppendLine(u"", true);
    ScriptPrecisionRewrite(precision);
    return 0;
}

void OpenScriptBitLibraries(lua_State* L) {
    make_table(L, "bit32", bit32_functions);
    make_table(L, "flag32", flag32_functions);
}

int ScriptCoroutineResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    const int arguments = lua_gettop(L) - 1;
    const int status = coroutine_status(L, co);
    // lua_xmove does not grow the receiving stack, so the room must be secured before the move.
    if (!lua_checkstack(co, arguments)) return luaL_error(L, "too many arguments to resume");
    if (status != co_suspended) {
        lua_pushboolean(L, 0);
        lua_pushfstring(L, "cannot resume %s coroutine", status_names[status]);
        return 2;
    }
    lua_xmove(L, co, arguments);
    // Carries the caller's depth of C calls into the coroutine, so that nested resumes still reach
    // the interpreter's limit.
    lua_setlevel(L, co);
    const int result = lua_resume(co, arguments);
    if (result == 0 || result == LUA_YIELD) {
        // Everything on the coroutine's stack is a result; the extra slot asked for below holds
        // the leading true.
        const int values = lua_gettop(co);
        if (!lua_checkstack(L, values + 1)) return luaL_error(L, "too many results to resume");
        lua_pushboolean(L, 1);
        lua_xmove(co, L, values);
        return values + 1;
    }
    // The coroutine's own stack still holds the levels that failed.
    lua_xmove(co, L, 1);
    {
        // The error value just moved lies on top of L, where the handler reads the message, while
        // co supplies the call stack.
        const std::string text = ScriptErrorHandler(L, co);
        lua_pushboolean(L, 0);
        lua_pushlstring(L, text.data(), text.size());
    }
    return 2;
}
