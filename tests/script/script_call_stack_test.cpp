// Calling a global script function with arguments pushed by the caller and
// results read straight off the stack: the way the battle data talks to the
// story scripts.
#include <cstdint>
#include <string>
#include <vector>

#include "script_fixture.h"

namespace script_test {
namespace {

// Gives each test a host with three Lua functions: sum_tables writes each table as [length:items]
// and also returns how many arguments came, broken raises an error, and precision returns a single
// fraction.
class CallOnStackTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        host_ = make_host();
        ASSERT_EQ(run(R"(
function sum_tables(...)
  local text = ""
  for i = 1, select("#", ...) do
    local t = select(i, ...)
    text = text .. "[" .. #t .. ":" .. table.concat(t, ",") .. "]"
  end
  return text, select("#", ...)
end
function broken() error("broken on purpose") end
function precision() return 1 / 3 end
)"),
                  "");
    }

    ScriptHost* host_ = nullptr;
};

TEST_F(CallOnStackTest, PushIntArrayFillsTheKeysFromOne) {
    lua_State* L = state();
    const int top = lua_gettop(L);
    push_int_array(L, {7, 8, 9});
    ASSERT_TRUE(lua_istable(L, -1));
    EXPECT_EQ(lua_objlen(L, -1), 3u);
    for (int key = 1; key <= 3; ++key) {
        lua_rawgeti(L, -1, key);
        EXPECT_EQ(lua_tonumber(L, -1), 6 + key) << key;
        lua_pop(L, 1);
    }
    lua_rawgeti(L, -1, 0);
    EXPECT_TRUE(lua_isnil(L, -1)) << "nothing under 0";
    lua_pop(L, 1);
    push_int_array(L, {});
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_EQ(lua_objlen(L, -1), 0u);
    // Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
    push_int_array(L, {-2147483647 - 1});
    lua_rawgeti(L, -1, 1);
    EXPECT_EQ(lua_tonumber(L, -1), -2147483648.0);
    // Three tables and the last number read are still on the stack here.
    lua_settop(L, top);
}

TEST_F(CallOnStackTest, ArgumentsGoInOrderAndResultsAreReadInPlace) {
    lua_State* L = state();
    const int top = lua_gettop(L);
    std::string text;
    double count = 0;
    // The pusher returns how many values it pushed, and the 2 is the number of results wanted. The
    // reader gets the index of the first result, so the second is at first + 1. It copies the text
    // because the pointer from lua_tostring is only sure to be valid while the string is on the
    // stack.
    const bool ok = CallScriptFunctionOnStack(
        host_, "sum_tables",
        [](lua_State* S) {
            push_int_array(S, {7, 8, 9});
            push_int_array(S, {});
            push_int_array(S, {1});
            return 3;
        },
        2,
        [&](lua_State* S, int first) {
            text = lua_tostring(S, first);
            count = lua_tonumber(S, first + 1);
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, "[3:7,8,9][0:][1:1]");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lua_gettop(L), top) << "the stack is as before";

    // Results that are missing come as nil.
    bool nil_second = false;
    // A null pusher means no arguments. precision returns one value, so the second of the two
    // wanted is filled up with nil.
    EXPECT_TRUE(CallScriptFunctionOnStack(host_, "precision", nullptr, 2, [&](lua_State* S, int first) {
        EXPECT_DOUBLE_EQ(lua_tonumber(S, first), 1.0 / 3.0);
        nil_second = lua_isnil(S, first + 1);
    }));
    EXPECT_TRUE(nil_second);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(CallOnStackTest, FailuresReadNothingAndSaySoInTheLog) {
    lua_State* L = state();
    const int top = lua_gettop(L);
    int reads = 0;
    const auto read = [&reads](lua_State*, int) { ++reads; };
    // Three ways to fail: no such function, an error raised while running, and no host. The reader
    // must not be called for them, and the stack must end at its old height even after broken has
    // raised its error.
    EXPECT_FALSE(CallScriptFunctionOnStack(host_, "missing", nullptr, 1, read));
    EXPECT_FALSE(CallScriptFunctionOnStack(host_, "broken", nullptr, 1, read));
    EXPECT_FALSE(CallScriptFunctionOnStack(nullptr, "sum_tables", nullptr, 1, read));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(lua_gettop(L), top);
    const std::string log = log_text();
    EXPECT_NE(log.find("calling function<missing>"), std::string::npos) << log;
    EXPECT_NE(log.find("broken on purpose"), std::string::npos) << log;
}

}  // namespace
}  // namespace script_test
