#include <fstream>
#include <iterator>

#include "app/neighbour_services.h"
#include "files/pak_archive.h"
#include "script/script_api.h"
#include "script/script_start.h"
#include "script_fixture.h"

namespace script_test {
namespace {

namespace fs = std::filesystem;

// The sample game's scripts, packed the way the build packs them: Lua text
// stored under the script extension in a "script" folder of an archive.
std::vector<std::uint8_t> pack_sample_scripts(const fs::path& demo) {
    orvik::pak::source_entry_t folder;
    folder.name = "script";
    folder.folder = true;
    for (const fs::directory_entry& e : fs::directory_iterator(demo / "script")) {
        if (e.path().extension() != ".lua") continue;
        orvik::pak::source_entry_t file;
        file.name = e.path().stem().string() + ".scb";
        std::ifstream in(e.path(), std::ios::binary);
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        folder.children.push_back(std::move(file));
    }
    std::sort(folder.children.begin(), folder.children.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return orvik::pak::build_archive({folder});
}

// The scenario's functions as the sample game's global script and opening
// call them, each recording its name: the scenario itself lies above the
// script host.
class recording_scenario_api_t final : public scenario_api_service_t {
public:
    static std::vector<std::string>& calls() {
        static std::vector<std::string> names;
        return names;
    }
    void open(lua_State* L) override {
        for (const char* name :
             {"LoadTitleScranbleData", "LoadTitleNameData", "LoadTitleBalloonData", "LoadTitlePageData",
              "LoadTitleFlagData", "_SetMemory", "_SetSystemFlag", "_save", "_setbgcolor", "_layer", "_stand", "_playmusic", "_playsound", "_playvoice",
              "_SceneSetInfo", "_SceneSetCamera", "_SceneSetFov", "_SceneExec", "_SceneIsVisible", "_getvoicetime", "_name", "_face", "_GetMsgLength", "_text", "_page"}) {
            lua_pushstring(L, name);
            lua_pushcclosure(L, &record, 1);
            lua_setglobal(L, name);
        }
    }

private:
    // Each answers 0, which the opening may print.
    static int record(lua_State* L) {
        calls().emplace_back(lua_tostring(L, lua_upvalueindex(1)));
        lua_pushinteger(L, 0);
        return 1;
    }
};

class StartTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A start of the program: "init" runs again whatever ran before.
        ForgetScriptInitForTesting();
        recording_scenario_api_t::calls().clear();
        ScenarioApiService.install(std::make_shared<recording_scenario_api_t>());
    }
    void TearDown() override {
        ScenarioApiService.uninstall();
        shell::ScriptHostService.uninstall();
        ClearArchives();
        ScriptTest::TearDown();
    }
};

TEST_F(StartTest, TheShellStartsTheSampleGamesFirstLabelAndEndsTheHost) {
    const fs::path demo = HALVORINE_DEMO_FOLDER;
    ASSERT_TRUE(fs::is_directory(demo / "script")) << demo;
    folder_.write_bytes("data.pak", pack_sample_scripts(demo));
    MountArchives(CreateFileName(DataFileNames, 0, u"*.pak"));
    ASSERT_TRUE(ArchivesMounted(10000));

    InstallScriptHostServices();
    shell::script_host_service_t& host = *shell::ScriptHostService;
    EXPECT_FALSE(host.has_script_frames());
    // What the start-up's last step does.
    EXPECT_TRUE(host.exec_script_entry(ScriptFileName(u"trial"), u"top"));
    ASSERT_NE(GetScriptHost(), nullptr);
    EXPECT_TRUE(host.has_script_frames());
    EXPECT_NE(log_text().find("halvorine sample game: the first label has started\r\n"), std::string::npos) << log_text();
    EXPECT_EQ(ScriptErrorCount(), 0) << log_text();

    // The label shows its opening page, then waits frame after frame; the
    // global script read the title's gallery tables first.
    EXPECT_TRUE(RunScript());
    EXPECT_EQ(recording_scenario_api_t::calls(),
              (std::vector<std::string>{"LoadTitleScranbleData", "LoadTitleNameData", "LoadTitleBalloonData",
                                        "LoadTitlePageData", "LoadTitleFlagData", "_SetMemory", "_SetSystemFlag", "_SetSystemFlag", "_SetSystemFlag", "_save", "_setbgcolor",
                                        "_layer", "_SceneSetInfo", "_SceneSetCamera", "_SceneSetCamera", "_SceneSetFov",
                                        "_SceneExec", "_SceneIsVisible", "_stand", "_playmusic", "_playsound",
                                        "_playvoice", "_getvoicetime",
                                        "_name", "_face", "_GetMsgLength", "_text", "_text", "_page"}));
    EXPECT_TRUE(RunScript());
    ASSERT_EQ(GetScriptHost()->frames.size(), 1u);
    EXPECT_EQ(GetScriptHost()->frames.back().label, "top");
    EXPECT_EQ(log_text().find("error"), std::string::npos) << log_text();

    host.destroy();
    EXPECT_EQ(GetScriptHost(), nullptr);
    EXPECT_FALSE(host.has_script_frames());
}

TEST_F(StartTest, AStartWithoutItsScriptLeavesNoLabel) {
    EXPECT_FALSE(StartScriptHost(ScriptFileName(u"trial"), u"top"));
    ASSERT_NE(GetScriptHost(), nullptr);
    EXPECT_TRUE(GetScriptHost()->frames.empty());
    EXPECT_NE(log_text().find("error: ExecScript: script is not found. "), std::string::npos);
}

}  // namespace
}  // namespace script_test
