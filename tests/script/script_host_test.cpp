/*
 * Exercises script file loading, host creation and destruction, the message handler and the naming
 * functions. The fixture's SetUp destroys the host and clears variables and the error count, so a
 * test that reads the Lua state has to make a host first. Scripts are written below a temporary
 * folder and run through LoadScript or by host creation. Their effects are then read back from Lua
 * globals, which go with the state, from script variables, some of which outlive it, and from the
 * caught log.
 */
#include "script_fixture.h"

namespace script_test {
namespace {

using HostTest = ScriptTest;

// Calls a script function by name from inside a host function, as host
// functions that call back into the scripts do.
int call_missing(lua_State*) {
    // A failed call raises no Lua error in the calling chunk: the nested test below sees the
    // chunk's next line still run.
    CallScriptFunction(GetScriptHost(), "nowhere", nullptr, 0, nullptr);
    return 0;
}

TEST_F(HostTest, AFileRunsOncePerState) {
    ScriptHost* host = make_host();
    write_script("once", "runs = (runs or 0) + 1");
    EXPECT_TRUE(LoadScript(host, file("once")));
    // The second request answers true without running the file. The script counts its own runs, so
    // another run would make the global 2.
    EXPECT_TRUE(LoadScript(host, file("once")));
    EXPECT_EQ(number("runs"), 1);
    EXPECT_EQ(host->loaded_files.count(file("once")), 1u);
}

TEST_F(HostTest, AFailedFileRunsAgainAndIsNotRecorded) {
    ScriptHost* host = make_host();
    write_script("broken", "runs = (runs or 0) + 1\nerror('boom/here')");
    EXPECT_FALSE(LoadScript(host, file("broken")));
    // SetUp cleared the count, so this 1 comes from the load above alone.
    EXPECT_EQ(ScriptErrorCount(), 1);
    EXPECT_FALSE(LoadScript(host, file("broken")));
    EXPECT_EQ(number("runs"), 2);
    EXPECT_EQ(host->loaded_files.count(file("broken")), 0u);
    const std::string log = log_text();
    EXPECT_EQ(count(log, "script\\LuaScript.cpp : executing buffer : SCRIPT RUNTIME ERROR : "), 2);
    // The script raised 'boom/here' on its second line. The slash comes out as a backslash, and
    // the call stack follows the message.
    EXPECT_NE(log.find(":2: boom\\here\r\n-- Lua call stack\r\n"), std::string::npos) << log;
}

TEST_F(HostTest, ASyntaxErrorIsReportedWhileLoading) {
    ScriptHost* host = make_host();
    write_script("syntax", "function (");
    const int top = lua_gettop(state());
    EXPECT_FALSE(LoadScript(host, file("syntax")));
    // A failed load must not leave its error message on the Lua stack.
    EXPECT_EQ(lua_gettop(state()), top);
    EXPECT_NE(log_text().find("script\\LuaScript.cpp : loading buffer : SCRIPT SYNTAX ERROR : "), std::string::npos);
}

TEST_F(HostTest, AMissingFileIsLoggedAndNotRun) {
    ScriptHost* host = make_host();
    EXPECT_FALSE(LoadScript(host, file("absent")));
    EXPECT_NE(log_text().find("error: LoadScript: script is not found. "), std::string::npos);
    EXPECT_NE(log_text().find("absent.scb"), std::string::npos);
}

TEST_F(HostTest, ANestedFailureFailsTheFileThatCompleted) {
    ScriptHost* host = make_host();
    // The function is registered in the host's own state, so the host has to exist before this
    // line.
    lua_register(state(), "call_missing", call_missing);
    write_script("nested", "call_missing()\ncompleted = (completed or 0) + 1");
    // The chunk reaches its last line, yet the load answers false because a call made during it
    // failed.
    EXPECT_FALSE(LoadScript(host, file("nested")));
    EXPECT_EQ(number("completed"), 1);
    EXPECT_NE(log_text().find("script\\LuaScript.cpp : calling function<nowhere> : the function not found."),
              std::string::npos);
    // Not recorded: the next request runs it again.
    EXPECT_FALSE(LoadScript(host, file("nested")));
    EXPECT_EQ(number("completed"), 2);
}

TEST_F(HostTest, GlobalRunsWithEveryHostReloadTooButInitOncePerProcess) {
    // "init" runs once per process, so an earlier test that made a host could have used it up.
    // Forgetting it makes the result independent of test order.
    ForgetScriptInitForTesting();
    // The script counts in global script variables because these survive DestroyScriptHost; Lua
    // globals would be lost with the state. A variable not yet set counts as 0, so the first run
    // gives 1.
    write_script("_global",
                 "SetGlobalVar('global', GetGlobalVar('global') + 1)\n"
                 "function reload() SetGlobalVar('reload', GetGlobalVar('reload') + 1) end\n"
                 "function init() SetGlobalVar('init', GetGlobalVar('init') + 1) end\n");
    EXPECT_TRUE(CreateScriptHost());
    ScriptHost* first = GetScriptHost();
    EXPECT_TRUE(CreateScriptHost());  // a host exists: nothing again
    EXPECT_EQ(GetScriptHost(), first);
    EXPECT_EQ(GetGlobalScriptVar("global"), 1);
    EXPECT_EQ(GetGlobalScriptVar("reload"), 1);
    EXPECT_EQ(GetGlobalScriptVar("init"), 1);
    DestroyScriptHost();
    EXPECT_EQ(GetScriptHost(), nullptr);
    // The new host runs the file and "reload" again, taking both counts to 2, while "init" stays
    // at 1.
    CreateScriptHost();
    EXPECT_EQ(GetGlobalScriptVar("global"), 2);
    EXPECT_EQ(GetGlobalScriptVar("reload"), 2);
    EXPECT_EQ(GetGlobalScriptVar("init"), 1);
}

TEST_F(HostTest, AHostWithoutGlobalGoesOn) {
    // Creation succeeds although neither the file nor its "reload" function exists; both are only
    // logged.
    EXPECT_TRUE(CreateScriptHost());
    ASSERT_NE(GetScriptHost(), nullptr);
    EXPECT_NE(state(), nullptr);
    EXPECT_NE(log_text().find("_global.scb"), std::string::npos);
    EXPECT_NE(log_text().find("calling function<reload> : the function not found."), std::string::npos);
}

TEST_F(HostTest, TheStateHasItsExtensionsAndTheApi) {
    make_host();
    // A false assert raises an error, so an empty text means that each function was found.
    EXPECT_EQ(run("assert(type(bit32.band) == 'function' and type(flag32.test) == 'function')"), "");
    EXPECT_EQ(run("assert(type(coroutine_resume) == 'function' and type(GetVar) == 'function')"), "");
    EXPECT_EQ(run("assert(type(string.format) == 'function' and type(debug.getinfo) == 'function')"), "");
}

// The message handler as a protected call uses it.
std::string handled_error(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    lua_pushcfunction(L, ScriptMessageHandler);
    luaL_loadbuffer(L, code.data(), code.size(), "test");
    // The handler lies at top + 1, below the chunk, and lua_pcall takes that index to find it. The
    // text left on the stack is what the handler made of the error.
    lua_pcall(L, 0, 0, top + 1);
    const char* s = lua_tostring(L, -1);
    std::string text = s ? s : "";
    lua_settop(L, top);
    return text;
}

TEST_F(HostTest, TheMessageHandlerTurnsSlashesAndNamesOtherErrorsUnknown) {
    make_host();
    // Lua sees a/b/\c//d. The slash before the backslash merges with it into one, while the double
    // slash gives two, hence a\b\c\\d and a line end: 10 characters. Level 0 keeps the position
    // out of the message.
    EXPECT_EQ(handled_error(state(), "error('a/b/\\\\c//d', 0)").substr(0, 10), "a\\b\\c\\\\d\r\n");
    EXPECT_EQ(handled_error(state(), "error({}, 0)").substr(0, 15), "unknown error\r\n");
    // Lua can turn a number into a string, so 12 keeps its text, unlike the table above.
    EXPECT_EQ(handled_error(state(), "error(12, 0)").substr(0, 4), "12\r\n");
}

// Raises from C, so that no script function is on the stack when the handler runs.
int raise_from_c(lua_State* L) {
    lua_pushliteral(L, "from C");
    return lua_error(L);
}

TEST_F(HostTest, AFailureWithoutAScriptLevelHasAnEmptyStackText) {
    make_host();
    lua_State* L = state();
    lua_pushcfunction(L, ScriptMessageHandler);
    lua_pushcfunction(L, raise_from_c);
    // Index -2 is the handler just below the function. After the failure it is still there under
    // the error text, so two values are popped at the end.
    ASSERT_NE(lua_pcall(L, 0, 0, -2), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "from C\r\n-- Lua call stack\r\n--\r\n");
    lua_pop(L, 2);
}

TEST_F(HostTest, KindTextsAndTheirLengthLimit) {
    make_host();
    lua_State* L = state();
    const std::pair<int, const char*> kinds[] = {
        {LUA_ERRRUN, "SCRIPT RUNTIME ERROR : m"}, {LUA_ERRSYNTAX, "SCRIPT SYNTAX ERROR : m"},
        {LUA_ERRMEM, "SCRIPT MEMORY ERROR : m"},  {LUA_ERRERR, " : m"},
        {LUA_ERRFILE, "SCRIPT FILE ERROR : m"},
    };
    // ScriptErrorKindText reads the message from the top of the stack and leaves it there: one
    // push serves all five calls.
    lua_pushliteral(L, "m");
    for (const auto& [status, text] : kinds) EXPECT_EQ(ScriptErrorKindText(L, status), text);
    lua_pop(L, 1);
    const std::string long_message(5000, 'x');
    lua_pushlstring(L, long_message.data(), long_message.size());
    // The limit covers the whole text, kind included, so the 5000 characters are cut to fit within
    // 4095.
    EXPECT_EQ(ScriptErrorKindText(L, LUA_ERRRUN).size(), 4095u);
    lua_pop(L, 1);
}

TEST_F(HostTest, ScriptNamesAndIdentifiers) {
    // Both kinds of separator occur in the path; the name is what follows the last one, without
    // its extension.
    EXPECT_EQ(ScriptNameOfFile(u"/game/@LOCALIZAE_POINT@|\\script\\ch01.scb"), u"ch01");
    EXPECT_EQ(ScriptNameOfFile(u"plain"), u"plain");
    // 300 letters are cut to 255.
    EXPECT_EQ(ScriptNameOfFile(std::u16string(300, u'a') + u".scb").size(), 255u);
    EXPECT_EQ(ScriptIdentifier(u"ch-01 a.b_c"), u"ch_01_a_b_c");
    // A name that would leave the script folder names no file.
    EXPECT_EQ(ScriptFileName(u"..\\..\\secret"), u"");
}

TEST_F(HostTest, DestroyingEmptiesTheSaveLocalVariablesOnly) {
    make_host();
    SetScriptVar("local", 1);
    SetGlobalScriptVar("global", 2);
    AddMemoryVarName("Remembered");
    DestroyScriptHost();
    EXPECT_FALSE(HasScriptVar("local"));
    EXPECT_EQ(GetGlobalScriptVar("global"), 2);
    const std::vector<std::string>& names = MemoryVarNames();
    // The remembered names outlive the host as well, both the one added here and "SystemFlag",
    // which this test never adds.
    EXPECT_NE(std::find(names.begin(), names.end(), "Remembered"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "SystemFlag"), names.end());
}

}  // namespace
}  // namespace script_test
