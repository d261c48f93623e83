#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "app/demo_program_fixture.h"
#include "app/startup.h"
#include "olib/shell_services.h"
#include "program/program_services.h"
#include "script/script_host.h"

namespace {

using ScriptGlobalsStartupTest = DemoProgramTest;

// At the first input poll with a script state, the running program's
// global helpers answer a few calls: the state is the one the start-up made
// with every service it installs.
struct globals_probe_t final : null_input_service_t {
    bool looked = false;
    std::string error, argv, pak_files, login;
    double width = -1, wider = -1;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        ScriptHost* host = GetScriptHost();
        if (looked || !host || !host->state || !shell::GetD3DDevice()) return;
        looked = true;
        lua_State* L = host->state;
        const int top = lua_gettop(L);
        const char* code =
            "probe_argv = _argv(2, 'a', 'b', 'c')\n"
            "probe_pak = table.concat(_find_file('*.pak'), '|')\n"
            "probe_login = tostring(NET2_DoSilentLogin())\n"
            "probe_width = _GetPixelLength('Welcome', 1)\n"
            "probe_wider = _GetPixelLength('Welcome to the sample game', 1)\n";
        if (luaL_dostring(L, code) != 0) {
            error = lua_tostring(L, -1);
        } else {
            argv = global_text(L, "probe_argv");
            pak_files = global_text(L, "probe_pak");
            login = global_text(L, "probe_login");
            lua_getglobal(L, "probe_width");
            width = lua_tonumber(L, -1);
            lua_getglobal(L, "probe_wider");
            wider = lua_tonumber(L, -1);
        }
        lua_settop(L, top);
    }
    static std::string global_text(lua_State* L, const char* name) {
        lua_getglobal(L, name);
        const char* s = lua_tostring(L, -1);
        std::string v = s ? s : "(nil)";
        lua_pop(L, 1);
        return v;
    }
};

// The helpers are registered with the program's script host: the argument
// utilities, the file list below the program folder, the account login
// answering that the network is off until the online services come, and
// the text width measured in the scenario's message font.
TEST_F(ScriptGlobalsStartupTest, TheRunningProgramsScriptsReachTheGlobalHelpers) {
    program::InstallProgramServices();
    const auto probe = std::make_shared<globals_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 2;
    // A development view: the scenario's message window would keep its font
    // past the shutdown, and a later start-up in this process would reach it.
    options.view = u"texts";
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->looked);
    EXPECT_EQ(probe->error, "");
    EXPECT_EQ(probe->argv, "b");
    EXPECT_EQ(probe->pak_files, "data.pak");
    EXPECT_EQ(probe->login, "46");
    EXPECT_GT(probe->width, 0);
    EXPECT_GT(probe->wider, probe->width);

    // The scenario installs the fonts the scripts measure with.
    const std::string log = log_utf8();
    const std::size_t listed = log.find("Services not installed:");
    ASSERT_NE(listed, std::string::npos);
    const std::string missing = log.substr(listed, log.find('\n', listed) - listed);
    EXPECT_EQ(missing.find("script fonts"), std::string::npos) << missing;
}

}  // namespace
