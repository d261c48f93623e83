// A small world for script tests: a program folder of the test's own that
// holds its script files, the log caught, and no script host, variables or
// error count left behind.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "files/data_fixture.h"
#include "olib/log_capture.h"
#include "platform/text.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace script_test {

// Runs a chunk named "test" in the state; its error text, or "" when it ran.
inline std::string run_chunk(lua_State* L, const std::string& code) {
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadbuffer(L, code.data(), code.size(), "test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* s = lua_tostring(L, -1);
        error = s ? s : "(no text)";
    }
    lua_settop(L, top);
    return error;
}

// The value of a script expression as text ("nil", "true", "2" …), with a
// failure recorded when the expression cannot run.
inline std::string expression_text(lua_State* L, const std::string& expression) {
    EXPECT_EQ(run_chunk(L, "result_ = tostring(" + expression + ")"), "") << expression;
    lua_getglobal(L, "result_");
    const char* s = lua_tostring(L, -1);
    std::string v = s ? s : "(none)";
    lua_pop(L, 1);
    return v;
}

class ScriptTest : public ::testing::Test {
protected:
    ScriptTest() : program_(folder_.path()) {}

    void SetUp() override {
        orvik::LOG::set_thread_log_switch(1);
        DestroyScriptHost();
        ClearGlobalScriptVars();
        ClearScriptErrorCount();
        ScriptProcessCallbackHook = nullptr;
    }
    void TearDown() override {
        DestroyScriptHost();
        ClearGlobalScriptVars();
        ClearScriptErrorCount();
        ScriptProcessCallbackHook = nullptr;
        orvik::LOG::set_thread_log_switch(1);
    }

public:
    // script/<name>.scb below the program folder.
    void write_script(const std::string& name, const std::string& text) { folder_.write("script/" + name + ".scb", text); }

    std::u16string file(const std::string& name) { return ScriptFileName(platform::text::utf8_to_utf16(name)); }

    // A host with a state and nothing run, as after the host's own start.
    ScriptHost* make_host() {
        if (!GetScriptHost()) CreateScriptHost();
        return GetScriptHost();
    }

    lua_State* state() { return GetScriptHost()->state; }

    // Runs a chunk in the host's state; its error text, or "" when it ran.
    std::string run(const std::string& code) { return run_chunk(state(), code); }

    // A global of the state as a number, a string or a boolean.
    double number(const char* global) {
        lua_getglobal(state(), global);
        const double v = lua_tonumber(state(), -1);
        lua_pop(state(), 1);
        return v;
    }
    std::string text(const char* global) {
        lua_getglobal(state(), global);
        const char* s = lua_tostring(state(), -1);
        std::string v = s ? s : lua_isboolean(state(), -1) ? (lua_toboolean(state(), -1) ? "true" : "false") : "(nil)";
        lua_pop(state(), 1);
        return v;
    }

    std::string log_text() const { return platform::text::utf16_to_utf8(log_.debug_text()); }

    files_test::temp_folder_t folder_;
    files_test::program_folder_t program_;
    olib_test::log_capture_t log_;
};

// Records the callback's messages; answers 3 with answer_3.
struct callback_record_t {
    std::vector<std::pair<int, int>> messages;
    int answer_3 = 1;
};
inline callback_record_t* g_callback_record = nullptr;
inline std::int32_t record_callback(ScriptHost*, std::int32_t message, std::int32_t result, std::uint32_t) {
    g_callback_record->messages.emplace_back(message, result);
    return message == 3 ? g_callback_record->answer_3 : 1;
}

inline int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace script_test
