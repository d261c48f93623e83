/*
 * Checks the texts made from Lua values and call stacks, the path normalising, and the guard for
 * floating-point precision. The fixture opens a fresh Lua state for each test, and its helpers
 * pass values through the global value_, which keeps the last object alive and within reach.
 * Expected texts that contain addresses are built from the very object that was formatted. The
 * precision tests need no Lua state and are compiled for x86 processors only.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

#include "platform/format.h"
#include "platform/text.h"
#include "script/precision_guard.h"
#include "script/script_host.h"
#include "script/script_stack_text.h"

namespace {

// A bare state of its own: the texts need no host.
class StackTextTest : public ::testing::Test {
protected:
    // The standard libraries are needed because the tests use print, coroutine, table.sort and
    // error.
    StackTextTest() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~StackTextTest() override { lua_close(L); }

    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // after the failure is recorded.
    void run(const std::string& code) {
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "test"), 0);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }
    // The value of the expression formatted with both flags, or the expand flag as given.
    std::string value(const std::string& expression, bool expand = true) {
        run("value_ = " + expression);
        lua_getglobal(L, "value_");
        const int top = lua_gettop(L);
        std::u16string out;
        FormatScriptValue(out, ScriptValueFormat {expand, expand, -1, L});
        // Formatting must leave the stack as it found it; this is checked for every value that
        // passes through here.
        EXPECT_EQ(lua_gettop(L), top);
        lua_pop(L, 1);
        return platform::text::utf16_to_utf8(out);
    }
    // address("value_") assigns the global to itself, so it gives the address of the object that
    // value() has just formatted.
    std::string address(const std::string& expression) {
        run("value_ = " + expression);
        lua_getglobal(L, "value_");
        std::string a = platform::format("%p", lua_topointer(L, -1));
        lua_pop(L, 1);
        return a;
    }

    lua_State* L;
};

TEST_F(StackTextTest, PlainValues) {
    EXPECT_EQ(value("nil"), "nil");
    EXPECT_EQ(value("true"), "true");
    EXPECT_EQ(value("3"), "3");
    EXPECT_EQ(value("1.5"), "1.5");
    EXPECT_EQ(value("1/3"), "0.333333");
    EXPECT_EQ(value("1e20"), "1e+20");
    // The Lua escapes are the UTF-8 bytes of one character, which comes through as text between
    // the quotes.
    EXPECT_EQ(value("'a\\230\\151\\165'"), "\"a\xe6\x97\xa5\"");
    EXPECT_EQ(value("print"), "fun(" + address("print") + ")");
    const std::string thread = value("coroutine.create(function() end)");
    // Evaluating coroutine.create again would make another thread with another address; value_
    // still holds the one formatted above.
    EXPECT_EQ(thread, "co(" + address("value_") + ")");
}

TEST_F(StackTextTest, TablesWithArrayAndFields) {
    EXPECT_EQ(value("{}"), "{}");
    // The array part comes first without keys, and the named fields follow with quoted ones.
    EXPECT_EQ(value("{1, 2, x = 3}"), "{1,2, \"x\"=3}");
    EXPECT_EQ(value("{x = 3}"), "{\"x\"=3}");
    EXPECT_EQ(value("{a = {1, {2}}}"), "{\"a\"={1,{2}}}");
    // A numeric string key inside the array range is left out.
    EXPECT_EQ(value("{10, ['1'] = 's'}"), "{10}");
    // The array holds only index 1, so the key '2' lies outside its range and is written.
    EXPECT_EQ(value("{10, ['2'] = 's'}"), "{10, \"2\"=\"s\"}");
    // Without the expand flag a table is shown by its address alone, whatever it holds.
    const std::string table = value("{1, 2}", false);
    EXPECT_EQ(table, "{" + address("value_") + "}");
}

TEST_F(StackTextTest, ATableInsideItselfIsWrittenByItsAddress) {
    run("t = {} t.me = t");
    EXPECT_EQ(value("t"), "{\"me\"={" + address("t") + "}}");
    run("a = {} b = {a} a[1] = b");
    // The outer braces are a, the next are b, and inside b the table a is met again, so its
    // address is written in place of its contents.
    EXPECT_EQ(value("a"), "{{{" + address("a") + "}}}");
    // Shared but not holding itself: written in full each time.
    run("t = {1}");
    EXPECT_EQ(value("{t, t}"), "{{1},{1}}");
    EXPECT_EQ(value("{t, {t}, x = t}"), "{{1},{{1}}, \"x\"={1}}");
    // A cycle below a shared table is still cut where it closes.
    run("c = {} c.me = c");
    EXPECT_EQ(value("{c, c}"), "{{\"me\"={" + address("c") + "}},{\"me\"={" + address("c") + "}}}");
    // A deep chain stops at the depth limit and stays short.
    run("deep = {} local t = deep for i = 1, 1000 do t[1] = {} t = t[1] end");
    const std::string text = value("deep");
    // Each nested table opens one brace, so the count gives the depth reached: the limit plus one,
    // out of 1001 tables in the chain.
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), script_value_depth_limit + 1);
    EXPECT_LT(text.size(), 200u);
}

int tostring_userdata(lua_State* L) {
    lua_pushliteral(L, "shown");
    return 1;
}

TEST_F(StackTextTest, Userdata) {
    // The pointer stays valid because the global set below keeps the userdata from being
    // collected.
    void* block = lua_newuserdata(L, 12);
    const std::string a = platform::format("%p", block);
    lua_setglobal(L, "plain");
    EXPECT_EQ(value("plain"), "<" + a + ",12>");
    lua_getglobal(L, "plain");
    lua_newtable(L);
    lua_pushcfunction(L, tostring_userdata);
    lua_setfield(L, -2, "__tostring");
    // This takes the metatable off the stack and leaves the userdata, which the next line pops.
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    EXPECT_EQ(value("plain"), "<" + a + ",12,shown>");
    // The __tostring text belongs to the expanded form only.
    EXPECT_EQ(value("plain", false), "<" + a + ",12>");
    lua_pushlightuserdata(L, block);
    lua_setglobal(L, "light");
    // A light userdata is just a pointer, so there is no size to show.
    EXPECT_EQ(value("light"), "<" + a + ">");
}

TEST_F(StackTextTest, TheStackListsLevelsNamesUpvaluesAndLocals) {
    run("local up = 'u'\n"
        "function inner(arg) local _hidden = 1 local shown = {1, x = 2} error('stop') end\n"
        "function outer() local v = 7 inner(up) end\n"
        "function sorter() table.sort({1, 2}, function(a, b) outer() end) end");
    // The stack is empty here, so the handler lands at index 1, which the lua_pcall below names.
    lua_pushcfunction(L, ScriptMessageHandler);
    lua_getglobal(L, "sorter");
    ASSERT_NE(lua_pcall(L, 0, 0, 1), 0);
    // The error function itself is left out; the C level of the sort is
    // listed. Functions called from C have no name.
    EXPECT_STREQ(lua_tostring(L, -1),
                 "[string \"test\"]:2: stop\r\n"
                 "-- Lua call stack\r\n"
                 "\"[string \"test\"]\"(2): inner() arg=\"u\" shown={1, \"x\"=2}\r\n"
                 "\"[string \"test\"]\"(3): outer() up=\"u\" v=7\r\n"
                 "\"[string \"test\"]\"(4): a=2 b=1\r\n"
                 "\"[C]\": sort()\r\n"
                 "\"[string \"test\"]\"(4):\r\n"
                 "--\r\n");
    lua_settop(L, 0);
}

TEST_F(StackTextTest, TheThreadKeepsItsStackHeight) {
    run("co = coroutine.create(function() local a = {1} coroutine.yield() end) coroutine.resume(co)");
    lua_getglobal(L, "co");
    // The coroutine is suspended inside yield, so its local a is still on its own stack and can be
    // listed from outside.
    lua_State* co = lua_tothread(L, -1);
    const int top = lua_gettop(co);
    std::u16string out;
    FormatScriptStack(out, co);
    // The height is checked on the coroutine's stack, the one being formatted, and not on the main
    // state's.
    EXPECT_EQ(lua_gettop(co), top);
    EXPECT_NE(platform::text::utf16_to_utf8(out).find(" a={1}"), std::string::npos);
    lua_pop(L, 1);
}

TEST_F(StackTextTest, NormalizeScriptPath) {
    EXPECT_EQ(NormalizeScriptPath(u"a/b"), u"a\\b");
    // A slash merges with a backslash right after it, but a backslash followed by a slash gives
    // two, as do two slashes.
    EXPECT_EQ(NormalizeScriptPath(u"a/\\b"), u"a\\b");
    EXPECT_EQ(NormalizeScriptPath(u"a\\/b"), u"a\\\\b");
    EXPECT_EQ(NormalizeScriptPath(u"//"), u"\\\\");
    // With a length of 2 only the letter and the turned slash remain.
    EXPECT_EQ(NormalizeScriptPath(u"a/b/", 2), u"a\\");
    EXPECT_EQ(NormalizeScriptPath(nullptr), u"");
}

#if defined(__i386__) || defined(__x86_64__)
// Reads the two precision bits of the x87 control word as a number: 0 is single, 2 is double and 3
// is extended.
int precision_field() {
    fpu_control_t word;
    _FPU_GETCW(word);
    return static_cast<int>((word & _FPU_EXTENDED) >> 8);
}

void set_precision_field(int field) {
    fpu_control_t word;
    _FPU_GETCW(word);
    // Both bits are cleared before the new value goes in; otherwise 2 over an old 3 would stay 3.
    // The other control bits are kept.
    word = static_cast<fpu_control_t>((word & ~_FPU_EXTENDED) | (field << 8));
    _FPU_SETCW(word);
}

TEST(PrecisionGuardTest, ScriptsRunAndCallersGoOnWithDoublePrecision) {
    // The setting outlasts the test unless it is put back, so it is saved here and restored on the
    // last line.
    const int original = precision_field();
    set_precision_field(3);  // extended
    {
        ScriptPrecisionGuard guard;
        EXPECT_EQ(precision_field(), 2);
        EXPECT_EQ(ScriptFpuPrecisionField(), 2);
        set_precision_field(0);  // whatever a script's callee did
    }
    // The guard's end leaves double precision, neither the 0 set inside the block nor the 3 in
    // force before it.
    EXPECT_EQ(precision_field(), 2);
    set_precision_field(original);
}
#endif

}  // namespace
