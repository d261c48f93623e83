/*
 * Writes Lua values and whole call stacks as readable UTF-16 text. FormatScriptStack goes from the
 * innermost level outwards and hands each listed upvalue and local to FormatScriptValue, which
 * fixes the stack index and starts a fresh walk record. From there format_value chooses by type,
 * and tables and userdata call back into it for what they hold, sharing that record. Temporaries
 * go on the very stack being described, so each step has to take off what it pushed.
 */
#include "script/script_stack_text.h"

#include <lua.hpp>

#include <cstring>
#include <unordered_set>

#include "files/file_lookup.h"
#include "files/file_names.h"
#include "platform/format.h"
#include "platform/text.h"
#include "script/precision_guard.h"

namespace {

// The tables being written around the current value: only a table that
// holds itself (directly or further in) is met again on this path, while one
// merely shared by two entries is written in full both times.
struct walk_t {
    std::unordered_set<const void*> open;
    // The number of tables in open; it bounds nesting that never meets the same table twice.
    int depth = 0;
};

void put_address(std::u16string& out, const void* p) { out += platform::format(u"%p", p); }

void put_utf8(std::u16string& out, const char* s, std::size_t n) {
    platform::text::append_utf8_as_utf16(std::string_view(s, n), out);
}

void format_value(std::u16string& out, const ScriptValueFormat& options, walk_t& walk);

// Contents take the nested setting for both switches. With expand on and nested off, the outer
// table is written out and tables inside it show only their address.
ScriptValueFormat inner(const ScriptValueFormat& options, int index) {
    return ScriptValueFormat {options.nested, options.nested, index, options.state};
}

void format_table(std::u16string& out, const ScriptValueFormat& options, walk_t& walk) {
    lua_State* L = options.state;
    // Must be an absolute index: the pushes below would make a relative one point at something
    // else.
    const int t = options.index;
    const void* address = lua_topointer(L, t);
    // A table inside itself, or one too deep, keeps its short form.
    if (walk.depth >= script_value_depth_limit || walk.open.contains(address) || !lua_checkstack(L, 4)) {
        out += u'{';
        put_address(out, address);
        out += u'}';
        return;
    }
    walk.open.insert(address);
    ++walk.depth;
    out += u'{';
    // Entries 1 to n are written by position without keys, the rest as key=value: a table with 10,
    // 20 and x = 1 gives {10,20, "x"=1}.
    const std::size_t n = lua_objlen(L, t);
    for (std::size_t i = 1; i <= n; ++i) {
        if (i > 1) out += u',';
        lua_rawgeti(L, t, static_cast<int>(i));
        format_value(out, inner(options, lua_gettop(L)), walk);
        lua_pop(L, 1);
    }
    const char16_t* separator = n != 0 ? u", " : u"";
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        const int value = lua_gettop(L);
        const int key = value - 1;
        if (lua_isnumber(L, key)) {
            const lua_Number k = lua_tonumber(L, key);
            if (k >= 1 && k <= static_cast<lua_Number>(n)) {
                // Drops the value but leaves the key, which the next lua_next needs to go on.
                lua_pop(L, 1);
                continue;
            }
        }
        out += separator;
        format_value(out, inner(options, key), walk);
        out += u'=';
        format_value(out, inner(options, value), walk);
        separator = u",";
        lua_pop(L, 1);
    }
    out += u'}';
    // Undoes both marks together. The early return above comes before either is set, so it has
    // nothing to undo.
    --walk.depth;
    walk.open.erase(address);
}

void format_userdata(std::u16string& out, const ScriptValueFormat& options, walk_t& walk) {
    lua_State* L = options.state;
    const int u = options.index;
    out += u'<';
    put_address(out, lua_touserdata(L, u));
    out += u',';
    out += platform::text::from_int(static_cast<long long>(lua_objlen(L, u)));
    // lua_getmetatable stands last because it pushes only when it succeeds; the block can then
    // count on the metatable being there to pop.
    if (options.expand && lua_checkstack(L, 4) && lua_getmetatable(L, u)) {
        lua_pushliteral(L, "__tostring");
        // A raw read, so no __index of the metatable's own can run.
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, u);
            // Success leaves the result and failure the error value, one slot either way, so the
            // pop of 2 below fits both, as well as a field that is no function. A failing
            // __tostring adds nothing to the text.
            if (lua_pcall(L, 1, 1, 0) == 0) {
                out += u',';
                if (lua_type(L, -1) == LUA_TSTRING) {
                    std::size_t n = 0;
                    const char* s = lua_tolstring(L, -1, &n);
                    put_utf8(out, s, n);
                } else {
                    format_value(out, inner(options, lua_gettop(L)), walk);
                }
            }
        }
        lua_pop(L, 2);
    }
    out += u'>';
}

void format_value(std::u16string& out, const ScriptValueFormat& options, walk_t& walk) {
    lua_State* L = options.state;
    const int i = options.index;
    switch (lua_type(L, i)) {
    case LUA_TNONE: out += u"none"; break;
    case LUA_TNIL: out += u"nil"; break;
    case LUA_TBOOLEAN: out += lua_toboolean(L, i) ? u"true" : u"false"; break;
    case LUA_TLIGHTUSERDATA:
        out += u'<';
        put_address(out, lua_touserdata(L, i));
        out += u'>';
        break;
    // %g keeps six significant digits, so 1234567 reads 1.23457e+06. The number is not read with
    // lua_tolstring, which would turn a table key into a string in place and upset lua_next.
    case LUA_TNUMBER: out += platform::format(u"%g", static_cast<double>(lua_tonumber(L, i))); break;
    case LUA_TSTRING: {
        std::size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        if (!s) {
            out += u"(NULL)";
            break;
        }
        // The quotes tell the string "5" from the number 5.
        out += u'"';
        put_utf8(out, s, n);
        out += u'"';
        break;
    }
    case LUA_TTABLE:
        if (options.expand) {
            format_table(out, options, walk);
        } else {
            out += u'{';
            put_address(out, lua_topointer(L, i));
            out += u'}';
        }
        break;
    case LUA_TFUNCTION:
        out += u"fun(";
        put_address(out, lua_topointer(L, i));
        out += u')';
        break;
    case LUA_TUSERDATA: format_userdata(out, options, walk); break;
    case LUA_TTHREAD:
        out += u"co(";
        put_address(out, lua_topointer(L, i));
        out += u')';
        break;
    default: out += u"unknown"; break;
    }
}

// Interpreter temporaries ("(*temporary)") and names with a leading "_" are
// left out of the listing.
bool listed(const char* name) { return name && *name && *name != '(' && *name != '_'; }

// Expects the value on top of the thread's stack and leaves it there for the caller to pop.
void put_named_value(std::u16string& out, lua_State* thread, const char* name) {
    out += u' ';
    put_utf8(out, name, std::strlen(name));
    out += u'=';
    FormatScriptValue(out, ScriptValueFormat {true, true, lua_gettop(thread), thread});
}

void put_source(std::u16string& out, const lua_Debug& ar) {
    // Lua marks a chunk loaded from a file with a leading "@"; other chunks show their short name
    // in quotes.
    if (ar.source && ar.source[0] == '@') {
        std::u16string path = NormalizeScriptPath(platform::text::utf8_to_utf16(ar.short_src));
        // Slashes are backslashes by now, so one test finds a rooted path. Only a path with
        // neither root nor drive is looked up among the data files.
        const bool rooted = !path.empty() && path[0] == u'\\';
        const bool drive = path.size() >= 2 && path[1] == u':';
        if (!rooted && !drive) path = ResolveLocalizedPathCopy(CreateFileName(DataFileNames, 6, path));
        out += path;
    } else {
        out += u'"';
        put_utf8(out, ar.short_src, std::strlen(ar.short_src));
        out += u'"';
    }
}

}  // namespace

std::u16string& FormatScriptValue(std::u16string& out, const ScriptValueFormat& options) {
    ScriptPrecisionGuard precision;
    walk_t walk;
    ScriptValueFormat absolute = options;
    // At height 5, index -1 becomes 5. Pseudo-indices, from LUA_REGISTRYINDEX down, do not depend
    // on the height and stay as they are.
    if (absolute.index < 0 && absolute.index > LUA_REGISTRYINDEX)
        absolute.index = lua_gettop(options.state) + absolute.index + 1;
    format_value(out, absolute, walk);
    return out;
}

std::u16string& FormatScriptStack(std::u16string& out, lua_State* thread) {
    const int top = lua_gettop(thread);
    lua_Debug ar;
    bool started = false;
    for (int level = 0; lua_getstack(thread, level, &ar) != 0; ++level) {
        if (!lua_checkstack(thread, 4)) break;
        // The "f" pushes the level's function, which lua_getupvalue needs on top; every way on
        // from here must remove it again.
        lua_getinfo(thread, "Slunf", &ar);
        const bool tail = std::strcmp(ar.what, "tail") == 0;
        const bool c = std::strcmp(ar.what, "C") == 0;
        // Tail-call entries carry no function to show. C functions are skipped only until the
        // first script level; those further out are listed.
        if (tail || (!started && c)) {
            lua_settop(thread, top);
            continue;
        }
        // Written before each level but the first, so the text does not end in a line break.
        if (started) out += u"\r\n";
        started = true;
        put_source(out, ar);
        if (ar.currentline != -1) {
            out += u'(';
            out += platform::text::from_int(ar.currentline);
            out += u')';
        }
        out += u':';
        if (ar.name && *ar.name) {
            out += u' ';
            put_utf8(out, ar.name, std::strlen(ar.name));
            out += u"()";
        }
        if (ar.nups > 0 && lua_isfunction(thread, -1)) {
            for (int i = 1; i <= ar.nups; ++i) {
                const char* name = lua_getupvalue(thread, -1, i);
                if (!name) continue;
                if (listed(name)) put_named_value(out, thread, name);
                lua_pop(thread, 1);
            }
        }
        // Takes the function off before the locals are read.
        lua_settop(thread, top);
        for (int i = 1;; ++i) {
            if (!lua_checkstack(thread, 2)) break;
            const char* name = lua_getlocal(thread, &ar, i);
            // Past the last active local nothing is pushed, so there is nothing to pop.
            if (!name) break;
            if (listed(name)) put_named_value(out, thread, name);
            lua_pop(thread, 1);
        }
    }
    lua_settop(thread, top);
    return out;
}

std::u16string NormalizeScriptPath(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'/') {
            out += text[i];
            continue;
        }
        out += u'\\';
        // A backslash right after a slash is swallowed, so a/\b becomes a\b; two slashes in a row
        // still give two backslashes.
        if (i + 1 < text.size() && text[i + 1] == u'\\') ++i;
    }
    return out;
}

// A negative length means the text ends at its terminating zero; a null pointer gives an empty
// path.
std::u16string NormalizeScriptPath(const char16_t* text, std::ptrdiff_t length) {
    if (!text) return {};
    const std::size_t n = length < 0 ? platform::text::length(text) : static_cast<std::size_t>(length);
    return NormalizeScriptPath(std::u16string_view(text, n));
}
