/*
 * Runs real Lua states to check protected calls from C++ into scripts and the binding of globals
 * once per state. A call object is made first, the function and its arguments are pushed, and the
 * call then yields a result whose values stay on the Lua stack until it is destroyed. Script
 * errors come back inside that result, with a traceback when ScriptHostMessageHandler is set. That
 * handler is global, so the fixture installs it before a test and clears it afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "log_capture.h"
#include "olib/process_body.h"
#include "olib/protected_call.h"
#include "platform/text.h"

namespace lua = orvik::lua;

namespace {

// Fails from C code instead of script. luaL_error does not return, so the return statement only
// satisfies the signature.
int host_fail(lua_State* L) { return luaL_error(L, "host failed %d", 7); }

#if defined(__x86_64__) || defined(__i386__)
// A lua_CFunction cannot capture anything, so the control word seen during the call is left here
// for the test to read.
fpu_control_t g_seen_control = 0;
int read_precision(lua_State*) {
    _FPU_GETCW(g_seen_control);
    return 0;
}
#endif

class ProtectedCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_register(L, "host_fail", host_fail);
        // outer calls boom as a plain statement, not a tail call, so its own frame is still on the
        // call stack when the error is raised.
        ASSERT_EQ(luaL_dostring(L, "function boom() error('script broke') end\n"
                                   "function add(a, b) return a + b, a * b end\n"
                                   "function outer() boom() end"),
                  0);
        lua::ScriptHostMessageHandler = lua::traceback_handler;
    }
    void TearDown() override {
        lua::ScriptHostMessageHandler = nullptr;
        lua_close(L);
    }

    // Calls the global with the arguments pushed by push_args.
    lua::call_result_t call_global(const char* name, bool nil_is_ok, const std::function<void()>& push_args = {}) {
        // Must exist before anything is pushed: call is given no argument count, so the object has
        // to separate this call's function and arguments from older values on the stack.
        lua::call_t call(L);
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        if (push_args) push_args();
        return call.call(nil_is_ok);
    }

    lua_State* L = nullptr;
};

TEST_F(ProtectedCallTest, ResultsStayOnTheStackUntilReleased) {
    lua_pushinteger(L, 99);  // something of the caller's below the call
    {
        auto result = call_global("add", false, [&] {
            lua_pushinteger(L, 2);
            lua_pushinteger(L, 3);
        });
        ASSERT_TRUE(result.ok);
        ASSERT_EQ(result.count, 2);
        // For 2 and 3, add returns the sum 5 and the product 6, found just above base in that
        // order. With the caller's 99 below them the top is 3, and closing the scope drops the two
        // results.
        EXPECT_EQ(lua_tointeger(L, result.base + 1), 5);
        EXPECT_EQ(lua_tointeger(L, result.base + 2), 6);
        EXPECT_EQ(lua_gettop(L), 3);
    }
    EXPECT_EQ(lua_gettop(L), 1) << "the caller's value is all that is left";
}

TEST_F(ProtectedCallTest, MissingScriptErrorAndHostErrorEndWithATraceback) {
    {
        // Passing true turns a nil global into a successful call without results; the same name
        // with false is an error in the loop below.
        auto result = call_global("missing", true);
        EXPECT_TRUE(result.ok) << "an optional hook that is not defined";
        EXPECT_EQ(result.count, 0);
    }
    EXPECT_EQ(lua_gettop(L), 0);

    olib_test::log_capture_t log;
    struct case_t {
        const char* global;
        const char* message;
    };
    for (const case_t& c : {case_t {"missing", "attempt to call a nil value"},
                            case_t {"outer", "script broke"},
                            case_t {"host_fail", "host failed 7"}}) {
        SCOPED_TRACE(c.global);
        // Destroyed at the end of each pass, so results do not pile up and the stack is empty
        // after the loop.
        auto result = call_global(c.global, false);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.count, 1) << "the handler's value is the only one";
        const std::string text = result.text();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find("stack traceback:"), std::string::npos) << text;
        orvik::process::log_exception(text.c_str());
    }
    EXPECT_EQ(lua_gettop(L), 0) << "released results leave the stack as it was";

    const std::string logged = platform::text::utf16_to_utf8(log.file_text());
    // Lua names a chunk loaded from a string "[string ...]", so this shows that the script
    // position reached the log.
    EXPECT_NE(logged.find("error: [string"), std::string::npos) << logged;
    EXPECT_NE(logged.find("in function 'boom'"), std::string::npos) << "the traceback names the failing function";
    EXPECT_NE(logged.find("host failed 7"), std::string::npos);
}

TEST_F(ProtectedCallTest, WithoutAHandlerTheErrorIsTheMessageAlone) {
    lua::ScriptHostMessageHandler = nullptr;
    auto result = call_global("boom", false);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.text().find("script broke"), std::string::npos);
    EXPECT_EQ(result.text().find("stack traceback"), std::string::npos);
}

TEST_F(ProtectedCallTest, CallObjectsAreUsedOnce) {
    // After the first pcall base is -1, which marks the object as used. A second pcall must throw
    // instead of treating whatever is on the stack as a new call.
    lua::call_t call(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "boom");
    { auto result = call.pcall(); }
    EXPECT_EQ(call.base, -1);
    EXPECT_THROW(call.pcall(), std::logic_error);
}

TEST_F(ProtectedCallTest, ScriptsRunAtDoublePrecisionAndTheOldWordReturns) {
#if defined(__x86_64__) || defined(__i386__)
    lua_register(L, "read_precision", read_precision);
    fpu_control_t before = 0;
    _FPU_GETCW(before);
    // _FPU_EXTENDED has both precision bits set (0x300), so it serves as mask and as value.
    // _FPU_DOUBLE is 0x200, which is what the masked word must show inside the call.
    const fpu_control_t extended = static_cast<fpu_control_t>((before & ~_FPU_EXTENDED) | _FPU_EXTENDED);
    // Starting from extended precision makes both the switch to double and the later restoring
    // visible. The word found at the start is put back at the end so that later tests are
    // unaffected.
    _FPU_SETCW(extended);
    { auto result = call_global("read_precision", false); }
    EXPECT_EQ(g_seen_control & _FPU_EXTENDED, _FPU_DOUBLE);
    fpu_control_t after = 0;
    _FPU_GETCW(after);
    EXPECT_EQ(after, extended);
    _FPU_SETCW(before);
#else
    GTEST_SKIP() << "no x87 unit";
#endif
}

TEST(BindToGlobalForLua, BindsOncePerState) {
    lua_State* first = luaL_newstate();
    lua_State* second = luaL_newstate();
    int binds = 0;
    auto binder = [&](lua_State*) { ++binds; };
    const char* key = "_orvik::bind_to_global_for_lua";
    orvik::bind_to_global_for_lua(first, key, binder);
    orvik::bind_to_global_for_lua(first, key, binder);
    EXPECT_EQ(binds, 1);
    EXPECT_EQ(lua_gettop(first), 0);
    orvik::bind_to_global_for_lua(second, key, binder);
    EXPECT_EQ(binds, 2) << "a new state binds again";
    orvik::bind_to_global_for_lua(nullptr, key, binder);
    EXPECT_EQ(binds, 2);

    // A script that overwrites the key does not fool the guard.
    lua_pushinteger(first, 1);
    lua_setfield(first, LUA_GLOBALSINDEX, key);
    orvik::bind_to_global_for_lua(first, key, binder);
    // The key now holds the number 1 instead of the mark, so the binder runs a third time.
    EXPECT_EQ(binds, 3);

    lua_State* third = luaL_newstate();
    // An empty std::function throws only when it is called, and by then the third state is already
    // marked. The next call with a working binder therefore does nothing, so a failed bind cannot
    // be retried on the same state just by calling again.
    EXPECT_THROW(orvik::bind_to_global_for_lua(third, key, nullptr), std::bad_function_call);
    orvik::bind_to_global_for_lua(third, key, binder);
    EXPECT_EQ(binds, 3) << "the mark is set before the binder runs";
    lua_close(first);
    lua_close(second);
    lua_close(third);
}

}  // namespace
