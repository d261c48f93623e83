/*
 * Checks how numbers, texts, nil and user types pass between Lua chunks and the host functions
 * bound to a state, and what OpenScriptApi leaves there. The two number tests call the conversions
 * directly; most others run chunks in the fixture's state, then read back script variables, Lua
 * globals or the record that the frame_ functions fill. That record is shared between tests, so
 * SetUp clears it. The registration tests open the API on fresh states, because the fixture's
 * state already has its functions.
 */
#include <cmath>

#include "script/frame_test_functions.h"
#include "script/script_api.h"
#include "script_fixture.h"

namespace script_test {
namespace {

class ApiTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        make_host();
        tolua_frame_test_open(state());
        frame_test::record() = {};
    }
    // The error a chunk raises, without the position the interpreter puts first.
    std::string error_of(const std::string& code) {
        const std::string error = run(code);
        const std::string position = "[string \"test\"]:1: ";
        EXPECT_EQ(error.rfind(position, 0), 0u) << code << " gave: " << error;
        return error.substr(std::min(error.size(), position.size()));
    }
};

// A plain cast of an out-of-range double is undefined in C++, so these results have to come from
// the function itself. The range is judged on the truncated value: 2147483647.9 becomes 2147483647
// and fits, while 2147483648.0 does not and gives INT32_MIN.
TEST(ScriptNumberTest, IntegerArgumentsTruncateOrGiveTheLowest) {
    const std::pair<double, std::int32_t> cases[] = {
        {12.9, 12},
        {-12.9, -12},
        {2147483647.9, 2147483647},
        {-2147483648.9, INT32_MIN},
        {3e9, INT32_MIN},
        {-3e9, INT32_MIN},
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {INFINITY, INT32_MIN},
        {-INFINITY, INT32_MIN},
        {NAN, INT32_MIN},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ScriptArgToInt32(in), out) << in;
}

// The fraction goes first, then the rest wraps: 4294967297.5 becomes 4294967297 and leaves 1. Near
// 1e30 neighbouring doubles are 2^47 apart, so that value is a multiple of 2^32 and its expected
// remainder is 0.
TEST(ScriptNumberTest, BitOperandsWrapModulo32Bits) {
    const std::pair<double, std::uint32_t> cases[] = {
        {-1, 0xFFFFFFFFu}, {4294967296.0, 0}, {4294967297.5, 1}, {-4294967297.0, 0xFFFFFFFFu},
        {1e30, static_cast<std::uint32_t>(std::fmod(1e30, 4294967296.0))},  {NAN, 0}, {INFINITY, 0},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ScriptArgToUInt32(in), out) << in;
}

TEST_F(ApiTest, NumbersArriveTruncatedTo32Bits) {
    // Neighbouring cases expect different values, so a SetVar that stored nothing would show up as
    // the number of the case before. The text '12' passes as a number, and 0/0 is NaN.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"SetVar('v', 3e9)", INT32_MIN}, {"SetVar('v', 12.9)", 12},      {"SetVar('v', -12.9)", -12},
        {"SetVar('v', '12')", 12},       {"SetVar('v', 0/0)", INT32_MIN}, {"SetVar('v', 2147483647)", 2147483647},
    };
    for (const auto& [code, value] : cases) {
        ASSERT_EQ(run(code), "") << code;
        EXPECT_EQ(GetScriptVar("v"), value) << code;
    }
}

TEST_F(ApiTest, ArgumentErrorsAreExact) {
    // '[no object]' is used both ways: as what was found when an argument is missing, and as what
    // was expected when there is one too many. A written nil counts as an argument, so
    // frame_nothing(nil) fails.
    const std::pair<const char*, const char*> cases[] = {
        {"GetVar()", "error in function 'GetVar'.\n     argument #1 is '[no object]'; 'string' expected.\n"},
        {"GetVar({})", "error in function 'GetVar'.\n     argument #1 is 'table'; 'string' expected.\n"},
        {"SetVar('x', 'abc')", "error in function 'SetVar'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"SetVar('x')", "error in function 'SetVar'.\n     argument #2 is '[no object]'; 'number' expected.\n"},
        {"SetVar('x', 1, 2)", "error in function 'SetVar'.\n     argument #3 is 'number'; '[no object]' expected.\n"},
        {"GetTimer(1)", "error in function 'GetTimer'.\n     argument #1 is 'number'; '[no object]' expected.\n"},
        {"_SetVarB('x', 1, print)",
         "error in function '_SetVarB'.\n     argument #3 is 'function'; 'number' expected.\n"},
        {"frame_flag()", "error in function 'frame_flag'.\n     argument #1 is '[no object]'; 'boolean' expected.\n"},
        {"frame_flag(1)", "error in function 'frame_flag'.\n     argument #1 is 'number'; 'boolean' expected.\n"},
        {"frame_nothing(nil)", "error in function 'frame_nothing'.\n     argument #1 is 'nil'; '[no object]' expected.\n"},
        {"frame_text(coroutine.create(function() end))",
         "error in function 'frame_text'.\n     argument #1 is 'thread'; 'string' expected.\n"},
        {"frame_text(io.stdout)", "error in function 'frame_text'.\n     argument #1 is '[undefined]'; 'string' expected.\n"},
    };
    for (const auto& [code, message] : cases) EXPECT_EQ(error_of(code), message) << code;
    // Nothing of a function's effect happens when its check fails.
    EXPECT_FALSE(HasScriptVar("x"));
    EXPECT_EQ(frame_test::record().calls, 0);
}

// A written nil is accepted where a missing argument is not: frame_flag(nil) gives false, while
// frame_flag() is an error in the test above. For a text, nil leaves the optional unset, which
// keeps it distinct from an empty text.
TEST_F(ApiTest, NilTextsAndFlagsAreAccepted) {
    ASSERT_EQ(run("frame_flag(nil)"), "");
    EXPECT_FALSE(frame_test::record().flag);
    ASSERT_EQ(run("frame_flag(true)"), "");
    EXPECT_TRUE(frame_test::record().flag);
    ASSERT_EQ(run("frame_text(nil)"), "");
    EXPECT_FALSE(frame_test::record().text.has_value());
    ASSERT_EQ(run("frame_text(12)"), "");
    EXPECT_EQ(frame_test::record().text, std::u16string(u"12"));
    ASSERT_EQ(run("frame_text('\xe6\x97\xa5\xe6\x9c\xac')"), "");
    EXPECT_EQ(frame_test::record().text, std::u16string(u"\u65e5\u672c"));
    ASSERT_EQ(run("frame_real(0.1, 0.1)"), "");
    EXPECT_EQ(frame_test::record().real, 0.1);
    EXPECT_EQ(frame_test::record().single, 0.1f);
    EXPECT_EQ(frame_test::record().calls, 6);
}

TEST_F(ApiTest, ResultsComeBackAsScriptValues) {
    ASSERT_EQ(run("e = frame_echo('h\xc3\xa9llo'); empty = frame_echo(''); none = frame_echo(nil); n = frame_not(nil)"), "");
    EXPECT_EQ(text("e"), "h\xc3\xa9llo");
    EXPECT_EQ(text("empty"), "");
    EXPECT_EQ(text("none"), "");  // no text reads as the empty one
    EXPECT_EQ(text("n"), "true");
    ASSERT_EQ(run("h = HasVar('nothing'); t = type(GetVarF('nothing'))"), "");
    EXPECT_EQ(text("h"), "false");
    EXPECT_EQ(text("t"), "number");
}

TEST_F(ApiTest, TheUserIconRecord) {
    lua_State* L = state();
    tolua_pushusertype(L, new USERICONINF {4, 2, 32}, "USERICONINF");
    // Hands the object to Lua's collector. The call takes a stack index, so it must come before
    // lua_setglobal pops the userdata.
    tolua_register_gc(L, lua_gettop(L));
    lua_setglobal(L, "icon");
    ASSERT_EQ(run("kind = type(icon); cells = icon.div_x * icon.div_y; icon.size = 12.7; size = icon.size"), "");
    EXPECT_EQ(text("kind"), "userdata");
    EXPECT_EQ(number("cells"), 8);
    EXPECT_EQ(number("size"), 12);
    // Raised from the runtime's own index event: no script position in front.
    EXPECT_EQ(run("icon.size = 'big'"),
              "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n");
    EXPECT_EQ(error_of("GetVar(icon)"), "error in function 'GetVar'.\n     argument #1 is 'USERICONINF'; 'string' expected.\n");
    EXPECT_EQ(error_of("GetVar(USERICONINF)"),
              "error in function 'GetVar'.\n     argument #1 is 'class USERICONINF'; 'string' expected.\n");
    // Owned by the script engine: collected with its userdata.
    ASSERT_EQ(run("icon = nil; collectgarbage('collect')"), "");
}

TEST_F(ApiTest, ConstantsAndReadOnlyNumbers) {
    ASSERT_EQ(run("assert(EFFTEST_H == 1 and EFFRSL_NONE == 0 and EFFRSL_MENU == 1 and EFFRSL_EVENT == 2)\n"
                  "assert(EFFRSL_DEBUG == 99 and TAG_Map == -1 and TAG_Player == -10 and TAG_Camera == -20)\n"
                  "assert(QuietNaN ~= QuietNaN and InfinityValue == math.huge)\n"
                  "assert(MaxValue == 1.7976931348623157e308 and LowestValue == -MaxValue)\n"
                  "assert(MinValue == 2.2250738585072014e-308 and EpsilonValue == 2.220446049250313e-16)"),
              "");
    // The user types are known to the binding runtime.
    for (const char* type : {"const", "USERICONINF", "BOOL", "const USERICONINF"}) {
        // Pushes nil if no type of that name was registered, hence the table test; either way
        // there is one value to pop.
        luaL_getmetatable(state(), type);
        EXPECT_TRUE(lua_istable(state(), -1)) << type;
        lua_pop(state(), 1);
    }
}

// What the scenario's registration saw of the state when it ran.
struct scenario_api_probe_t : scenario_api_service_t {
    bool variables_there = false, later_there = false;
    void open(lua_State* L) override {
        lua_getglobal(L, "GetVar");
        lua_getglobal(L, "_DispDebugMsg");
        variables_there = lua_isfunction(L, -2);
        later_there = !lua_isnil(L, -1);
        lua_pop(L, 2);
    }
};

TEST_F(ApiTest, TheScenarioRegistersBetweenTheVariablesAndTheRest) {
    auto probe = std::make_shared<scenario_api_probe_t>();
    // The probe must be in place before OpenScriptApi, which calls its open midway. The test keeps
    // its own shared pointer, so the flags can still be read after the service is emptied.
    ScenarioApiService.install(probe);
    lua_State* L = luaL_newstate();
    OpenScriptApi(L);
    lua_close(L);
    ScenarioApiService.install(nullptr);
    EXPECT_TRUE(probe->variables_there);
    EXPECT_FALSE(probe->later_there);
}

TEST_F(ApiTest, WithoutTheScenarioItsFunctionsAreMissingAndTheLogSaysSoOnce) {
    // The report is made once and then remembered, so an earlier test could have used it up.
    // Forgetting it, and counting only from the present end of the log, leaves the one report of
    // these two opens.
    orvik::service::forget_reports();
    const std::size_t before = log_text().size();
    for (int i = 0; i < 2; ++i) {
        lua_State* L = luaL_newstate();
        OpenScriptApi(L);
        lua_getglobal(L, "_text");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_close(L);
    }
    EXPECT_EQ(count(log_text().substr(before), "Service not installed: scenario script functions, call open."), 1);
}

TEST_F(ApiTest, OpeningTheApiLeavesTheStack) {
    const int top = lua_gettop(state());
    // The 1 is only the return value: nothing stays on the stack, even though this state already
    // had the API.
    EXPECT_EQ(OpenScriptApi(state()), 1);
    EXPECT_EQ(lua_gettop(state()), top);
}

}  // namespace
}  // namespace script_test
