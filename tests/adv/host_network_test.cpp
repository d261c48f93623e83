// The scripts' online, edition, battle-skip and effect-test functions,
// called by Lua chunks in a real script host whose API the scenario's
// start-up completed, in settings and data folders of the test's own: what
// reaches the document opener and the information server, and what is
// refused before it does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adv/adv_start.h"
#include "adv/host_network.h"
#include "app/help_dialogs.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_fixture.h"
#include "files/language.h"
#include "files/product_identity.h"
#include "platform/path.h"
#include "platform/text.h"
#include "script/save_slots.h"
#include "script/script_fixture.h"
#include "script/script_host.h"

namespace {

// The fixture runs the script functions in a real host while the outside world is replaced by
// hooks. The document opener writes addresses to opened instead of starting a browser, and tests
// that need the online services set hooks of their own. A refused call is recognised by its answer
// and by the hook not having been reached.
class HostNetworkTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ProcessSettings() = Settings{};
        // The opener reports success, so a script's "false" comes from a check made before it and
        // not from a failed opening.
        shell::SetDocumentOpener([this](std::string_view url) {
            opened.emplace_back(url);
            return true;
        });
        adv::InstallAdvServices();
        DestroyScriptHost();
        ASSERT_TRUE(CreateScriptHost());
    }
    // The opener holds a pointer to this fixture and is replaced by an empty one before the
    // fixture goes, after the host that could call it.
    void TearDown() override {
        DestroyScriptHost();
        shell::SetDocumentOpener({});
        ProcessSettings() = Settings{};
        ShellTest::TearDown();
    }
    std::string run(const std::string& code) { return script_test::run_chunk(GetScriptHost()->state, code); }
    std::string value(const std::string& expression) {
        return script_test::expression_text(GetScriptHost()->state, expression);
    }

    std::vector<std::string> opened;
};

TEST_F(HostNetworkTest, WebSiteOpensOnlyWebAddressesAndNumberedDocuments) {
    struct row_t {
        const char* call;
        const char* result;
        const char* opened;  // null: nothing
    };
    // The scheme is matched without regard to case and the address is passed on unchanged. It has
    // to stand at the start: a command line with a web address further in is refused. The row with
    // -1 has a good address, so there the number alone decides.
    const row_t rows[] = {
        {"_ShowWebSite(0, 'https://example.invalid/a?b=1')", "true", "https://example.invalid/a?b=1"},
        {"_ShowWebSite(0, 'HTTP://example.invalid/')", "true", "HTTP://example.invalid/"},
        {"_ShowWebSite(0, 'file:///etc/passwd')", "false", nullptr},
        {"_ShowWebSite(0, 'mailto:a@example.invalid')", "false", nullptr},
        {"_ShowWebSite(0, 'xdg-open https://example.invalid/')", "false", nullptr},
        {"_ShowWebSite(0, '/usr/bin/true')", "false", nullptr},
        {"_ShowWebSite(0, nil)", "false", nullptr},
        {"_ShowWebSite(-1, 'https://example.invalid/')", "false", nullptr},
        // The sample game's language pack binds no web links to the commands.
        {"_ShowWebSite(2, 'https://example.invalid/')", "false", nullptr},
    };
    for (const row_t& r : rows) {
        // Emptying the list keeps an address opened by one row from being counted for the next.
        opened.clear();
        EXPECT_EQ(value(r.call), r.result) << r.call;
        EXPECT_EQ(opened, r.opened ? std::vector<std::string>{r.opened} : std::vector<std::string>{}) << r.call;
    }
}

TEST_F(HostNetworkTest, WebSiteNumbersNameTheirMenuCommands) {
    // The numbers fall into two runs: 1 to 4 add to 41020, and from 5 on they add to 41080, so 4
    // gives 41024 and 5 gives 41085. Zero and negative numbers have no command.
    EXPECT_EQ(script_api::WebSiteCommand(1), 41021u);
    EXPECT_EQ(script_api::WebSiteCommand(2), 41022u);
    EXPECT_EQ(script_api::WebSiteCommand(4), 41024u);
    EXPECT_EQ(script_api::WebSiteCommand(5), 41085u);
    EXPECT_EQ(script_api::WebSiteCommand(19), 41099u);
    EXPECT_EQ(script_api::WebSiteCommand(0), std::nullopt);
    EXPECT_EQ(script_api::WebSiteCommand(-1), std::nullopt);
}

TEST_F(HostNetworkTest, GameServerRequestsStayOnTheInformationServer) {
    std::vector<std::string> asked;
    std::string answer = "ok";
    test_services::online().open_info = [&](std::string_view page, std::string_view query, std::string& reply) {
        // Page and query are joined with a bar, so one string shows how the request was split.
        asked.push_back(std::string(page) + "|" + std::string(query));
        reply = answer;
        return true;
    };
    // A relative page that climbs a folder is allowed, and the query arrives with its escapes
    // untouched.
    EXPECT_EQ(value("_RequestGameServer('../rank.php', 'id=3&name=a%20b')"), "ok");
    // The refused forms are a colon after a scheme name, a double slash, a backslash, and line
    // breaks, in the page or in the query. A line break inside a request could begin a header of
    // its own.
    for (const char* bad : {"'http:x', ''", "'https://evil.invalid/x', ''", "'a.php', 'u=//evil.invalid'",
                            "'..\\\\a.php', ''", "'a.php', 'x=1\\r\\nHost: evil'", "'a.php\\n', ''",
                            "'javascript:x', ''", "'a.php', 'file:x'"})
        EXPECT_EQ(value(std::string("_RequestGameServer(") + bad + ")"), "") << bad;
    // One recorded request proves that the refused calls were stopped before the server hook.
    EXPECT_EQ(asked, std::vector<std::string>{"../rank.php|id=3&name=a%20b"});
    EXPECT_NE(log_utf8().find("_RequestGameServer: a page or query that leaves the information server is refused"),
              std::string::npos);
    // A reply is cut at the limit and at a zero byte; a failed request is "".
    answer = std::string(5000, 'r');
    // 4095 characters are what a buffer of 4096 holds beside its closing zero.
    EXPECT_EQ(value("#_RequestGameServer('a.php', '')"), "4095");
    // The length is given explicitly because the string constructor would otherwise stop at the
    // zero byte and the test would lose its point.
    answer = std::string("ab\0cd", 5);
    EXPECT_EQ(value("_RequestGameServer('a.php', '')"), "ab");
    test_services::online().open_info = {};
    EXPECT_EQ(value("_RequestGameServer('a.php', '')"), "");
}

TEST_F(HostNetworkTest, EncodersKeepTheirResultsWithinTheLimit) {
    EXPECT_EQ(value("_EncodeBase64('abc', false)"), "YWJj");
    // Lua reads \251 as a decimal byte, 0xFB, whose Base64 form is "+w==". With the second
    // argument true the plus becomes %2b, while the equals signs stay.
    EXPECT_EQ(value("_EncodeBase64('\\251', true)"), "%2bw==");
    EXPECT_EQ(value("_UrlEncode('a b/c~x')"), "a%20b%2Fc~x");
    // With its line breaks 2991 bytes make 4094 characters, one more byte
    // 4098: past the limit, "".
    EXPECT_EQ(value("#_EncodeBase64(string.rep('a', 2991), false)"), "4094");
    EXPECT_EQ(value("#_EncodeBase64(string.rep('a', 2992), false)"), "0");
    // 2000 spaces would make 6000 characters of %20. Here the result is cut at 4095, which is 1365
    // whole escapes, where the Base64 encoder gives up its result altogether.
    EXPECT_EQ(value("#_UrlEncode(string.rep(' ', 2000))"), "4095");
}

TEST_F(HostNetworkTest, BattleSkipModeIsStoredUnlessItIsAnUnstoredZero) {
    // A zero with nothing stored writes no value, and reading the mode still answers 0.
    ASSERT_EQ(run("set_btlskipmode_id(0)"), "");
    EXPECT_FALSE(RegValueExists(u"main", u"BtlSkipMode"));
    EXPECT_EQ(value("get_btlskipmode_id()"), "0");
    // The fraction is dropped, so 2.7 is stored as 2.
    ASSERT_EQ(run("set_btlskipmode_id(2.7)"), "");
    std::uint32_t stored = 9;
    ASSERT_TRUE(RegReadValue(u"main", u"BtlSkipMode", stored));
    EXPECT_EQ(stored, 2u);
    EXPECT_EQ(value("get_btlskipmode_id()"), "2");
    // A value exists by now, so this zero has to be written; skipping it would leave the old 2 in
    // force.
    ASSERT_EQ(run("set_btlskipmode_id(0)"), "");
    ASSERT_TRUE(RegReadValue(u"main", u"BtlSkipMode", stored));
    EXPECT_EQ(stored, 0u);
    EXPECT_EQ(value("get_btlskipmode_text(3)"), "");
}

TEST_F(HostNetworkTest, SavedLoginIsAFileNotAFolder) {
    // Where the program writes the file: the game path in the system's form.
    const std::filesystem::path saved = platform::path::to_native(SaveFileName(script_api::saved_login_file_number));
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(value("NET2_HasSavedLogin()"), "false");
    // A folder with the very name of the login file must not count as a saved login.
    std::filesystem::create_directories(saved);
    EXPECT_EQ(value("NET2_HasSavedLogin()"), "false");
    // The folder has to go first, since a file cannot be created under a name that a folder holds.
    std::filesystem::remove(saved);
    { std::ofstream(saved) << "login"; }
    EXPECT_EQ(value("NET2_HasSavedLogin()"), "true");
}

TEST_F(HostNetworkTest, WithoutTheOnlineServicesAndTheEffectEngineEverythingAnswersNo) {
    EXPECT_EQ(value("CheckUpdate()"), "false");
    EXPECT_EQ(value("NET2_Logout()"), "false");
    EXPECT_EQ(value("NET2_GetAuthState()"), "0");
    EXPECT_EQ(value("EFFTEST_Begin()"), "false");
    EXPECT_EQ(value("EFFTEST_Create('test', 'definition')"), "false");
    EXPECT_EQ(value("_EFFTEST_AddObject('box', 1, 2, 3, 4, 5, 6, 7, 8, 9)"), "false");
    // The second release finds nothing left to release, and the chunk still has to finish without
    // an error.
    EXPECT_EQ(run("EFFTEST_SetEnable(true) EFFTEST_Capture() EFFTEST_Release() EFFTEST_Release()"), "");
    // Lua's or passes on the first true operand, so one function answering yes would change the
    // result of the whole chain.
    EXPECT_EQ(value("IsDebug() or IsCapture() or IsLeague() or IsStreaming() or IsSkipBattle() or IsSkipTrain() "
                    "or IsEntryRanking() or _IsSteam()"),
              "false");
    EXPECT_EQ(value("_QueryName(1)"), platform::text::utf16_to_utf8(UiText::product_info()));
    EXPECT_EQ(value("_QueryName(2)"), platform::text::utf16_to_utf8(UiText::contact_info()));
    EXPECT_EQ(value("_QueryName(3)"), platform::text::utf16_to_utf8(UiText::brand()));
    // Numbers on either side of 1 to 3 give an empty name and no error.
    EXPECT_EQ(value("_QueryName(4)"), "");
    EXPECT_EQ(value("_QueryName(0)"), "");
    EXPECT_EQ(value("_GetLanguage()"), INTERNATIONAL::GetLocalizeInfo().tag);
    // The setting is changed after the host was made, so the function has to read it at the time
    // of the call.
    ProcessSettings().ConnectNetwork = 0;
    EXPECT_EQ(value("_IsConnectNetwork()"), "false");
    ProcessSettings().ConnectNetwork = 1;
    EXPECT_EQ(value("_IsConnectNetwork()"), "true");
    test_services::online().update_offered = [] { return true; };
    EXPECT_EQ(value("CheckUpdate()"), "true");
}

}  // namespace
