// The information server against a real server on 127.0.0.1: nothing goes
// out before the player's stored yes, the identifying query and where it
// goes, replies cut at 4095 bytes, bad answers, the upload through the
// shell's join, and the information page's address.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/neighbour_services.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_fixture.h"
#include "app/web_text.h"
#include "files/product_identity.h"
#include "online/http_test_server.h"
#include "online/info_server.h"
#include "online/online_service.h"
#include "platform/text.h"

namespace {

// The server settings are one object shared by the process. Each test may point them at its own
// server, because the fixture saves them before and puts them back after.
class InfoServerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Saved after the base set-up, so that a restore brings back what the base fixture left in
        // place.
        saved_ = online::ServerSettings();
    }
    void TearDown() override {
        online::ServerSettings() = saved_;
        ShellTest::TearDown();
    }
    // Only the address is stored. The server must therefore stay alive for as long as requests are
    // made, and a test that builds several servers has to call this again for each.
    void use(const test_http::server_t& server) { online::ServerSettings().info_base = server.base(); }
    // The two values are separate so that tests can form every combination; only a stored answer
    // of 1 lets requests out.
    static void consent(bool stored, std::uint32_t answer) {
        ProcessSettings().ConnectNetworkStored = stored;
        ProcessSettings().ConnectNetwork = answer;
    }

    online::server_settings_t saved_;
};

TEST_F(InfoServerTest, TheQueryNamesProductEditionVersionAndLocale) {
    // regex_match must cover the whole string, so this also proves that an empty locale adds no
    // field. The version parts are matched as digits only, so a new version number does not break
    // the test.
    const std::regex plain("product=halvorine_1&type=standard&major=\\d+&minor=\\d+&revision=\\d+");
    EXPECT_TRUE(std::regex_match(online::BuildServerQuery(""), plain)) << online::BuildServerQuery("");
    const std::string with_locale = online::BuildServerQuery("ja-JP");
    // The locale comes last, after the revision; the fields between product and revision were
    // pinned down by the first pattern.
    EXPECT_TRUE(std::regex_match(with_locale, std::regex("product=halvorine_1&.*&revision=\\d+&locale=ja-JP")))
        << with_locale;
}

// The server addresses may be stored as registry strings (UTF-16) as well
// as bytes.
TEST_F(InfoServerTest, TheServerSettingsReadRegistryStrings) {
    const std::u16string info = u"https://info.example.org/";
    // The size includes the terminating null, as a registry string has one. The loaded address is
    // compared without it, so the reader must strip it as well as convert UTF-16 to UTF-8.
    ASSERT_TRUE(RegWriteValue(section_main, u"InfoServer", platform::registry::value_type_t::sz,
                              std::as_bytes(std::span(info.c_str(), info.size() + 1))));
    const std::string update = "https://update.example.org/";
    // Here the value is plain bytes with no terminator, so its end is known only from the stored
    // size.
    ASSERT_TRUE(RegWriteValue(section_main, u"UpdateServer", platform::registry::value_type_t::binary,
                              std::as_bytes(std::span(update.data(), update.size()))));
    // A local object is filled, which leaves the settings that the process uses untouched.
    online::server_settings_t settings;
    online::LoadServerSettings(settings);
    EXPECT_EQ(settings.info_base, "https://info.example.org/");
    EXPECT_EQ(settings.update_base, update);
}

TEST_F(InfoServerTest, NothingIsSentWithoutTheStoredYes) {
    test_http::server_t server;
    use(server);
    // These are the three combinations that refuse. An answer of 1 that was never stored counts as
    // little as a stored 0.
    const struct {
        bool stored;
        std::uint32_t answer;
    } refusals[] = {{false, 1}, {true, 0}, {false, 0}};
    for (const auto& c : refusals) {
        consent(c.stored, c.answer);
        std::string reply = "left";
        EXPECT_FALSE(online::OpenInfoServer("../ss_regulation.php", "", reply));
        online::HttpForm form;
        form.AddText("comment", "x");
        EXPECT_FALSE(online::PostInfoServer(form, reply));
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: without the yes, the page is the local copy.
        EXPECT_EQ(online::BuildInfoPageUrl(true).rfind(u"file:///", 0), 0u);
    }
    // One server stands through all the rows, so a single count after the loop covers every
    // attempt above, GET and POST alike.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(InfoServerTest, AGetReachesThePageWithTheQueryAndTheExtraQuery) {
    test_http::server_t server([](const test_http::request_t&) { return test_http::reply_t{200, "*rules"}; });
    use(server);
    consent(true, 1);
    std::string reply;
    ASSERT_TRUE(online::OpenInfoServer("../ss_regulation.php", "", reply));
    EXPECT_EQ(reply, "*rules");
    // This page brings a query of its own, so the identifying query must be joined with "&"
    // instead of "?", and the extra query follows last.
    ASSERT_TRUE(online::OpenInfoServer("rank.php?id=3", "t=1", reply));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    // Pages are resolved against the product's directory on the server, as the second target
    // shows, so "../" leads to the root.
    EXPECT_EQ(requests[0].target, "/ss_regulation.php?" + online::BuildServerQuery());
    EXPECT_EQ(requests[1].target, "/halvorine_1/rank.php?id=3&" + online::BuildServerQuery() + "&t=1");
    // A GET carries no form headers of ours.
    EXPECT_FALSE(requests[0].header("Accept-Language"));
}

TEST_F(InfoServerTest, ALongReplyIsCutAt4095BytesAndLogged) {
    // The reply is 905 bytes over the limit. Cutting it is not a failure: the call still returns
    // true with the first 4095 bytes, and only the log tells that something was lost.
    test_http::server_t server([](const test_http::request_t&) { return test_http::reply_t{200, std::string(5000, 'z')}; });
    use(server);
    consent(true, 1);
    std::string reply;
    ASSERT_TRUE(online::OpenInfoServer("p.php", "", reply));
    EXPECT_EQ(reply, std::string(4095, 'z'));
    EXPECT_NE(log_utf8().find("OpenInfoServer: the reply is longer than 4095 bytes; cut there"), std::string::npos);
}

TEST_F(InfoServerTest, BadAnswersGiveNoReply) {
    // The second reply has status 200 and is refused all the same, so a good status alone does not
    // make a reply usable. Each reply gets a server of its own, whose address has to be set anew.
    for (const test_http::reply_t& bad : {test_http::reply_t{500, "err"}, test_http::reply_t{200, "short", 50}}) {
        test_http::server_t server([&](const test_http::request_t&) { return bad; });
        use(server);
        consent(true, 1);
        std::string reply;
        EXPECT_FALSE(online::OpenInfoServer("p.php", "", reply)) << bad.status;
    }
    EXPECT_NE(log_utf8().find("OpenInfoServer: http_status (status 500)"), std::string::npos);
}

TEST_F(InfoServerTest, TheUploadDialogsJoinPostsTheScreenshotFirst) {
    test_http::server_t server([](const test_http::request_t&) { return test_http::reply_t{200, "100 OK"}; });
    use(server);
    consent(true, 1);
    const std::filesystem::path shot = home_ / "shot.png";
    std::ofstream(shot, std::ios::binary) << "0123456789";
    // The upload goes through the shell's service object, which has to be installed before it is
    // called.
    online::InstallOnlineService();
    const shell::info_form_field_t fields[] = {{"comment", "nice"}, {"secret", "0"}};
    const shell::info_file_field_t files[] = {{"ss", platform::text::utf8_to_utf16(shot.string())}};
    EXPECT_EQ(shell::OnlineService->upload_to_info_server("../ss_upload.php", fields, files), "100 OK");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/ss_upload.php?" + online::BuildServerQuery());
    const std::string& body = requests[0].body;
    // The file part carries the bare name "shot.png"; the directory of the player's file must not
    // travel with it.
    const std::size_t file = body.find("name=\"ss\"; filename=\"shot.png\"");
    const std::size_t comment = body.find("name=\"comment\"\r\n\r\nnice\r\n");
    ASSERT_NE(file, std::string::npos);
    ASSERT_NE(comment, std::string::npos);
    // The file and the text fields arrive in separate lists, and the body puts the file first,
    // then the texts in the order given.
    EXPECT_LT(file, comment);
    EXPECT_LT(comment, body.find("name=\"secret\"\r\n\r\n0\r\n"));
    // The length announced in the header has to equal the whole multipart body, boundaries
    // included.
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(body.size()));
}

TEST_F(InfoServerTest, TheInfoPageIsTheServersRootOrTheLocalCopyWithTheTitle) {
    consent(true, 1);
    // No server is started for this address, since the test compares only the text of the result.
    online::ServerSettings().info_base = "https://info.example/";
    const std::u16string query = platform::text::utf8_to_utf16("?" + online::BuildServerQuery());
    EXPECT_EQ(online::BuildInfoPageUrl(true), u"https://info.example/" + query);

    // The same call with the answer changed to 0 switches to the local copy, so the choice is made
    // anew on each call.
    consent(true, 0);
    const std::string local = platform::text::utf16_to_utf8(online::BuildInfoPageUrl(true));
    std::smatch m;
    // The matches refer into the local string, which must outlive them. Group 2 is the identifying
    // query and group 3 the title, which the local page receives as an extra last field.
    ASSERT_TRUE(std::regex_match(local, m, std::regex("file:///(.*)/index\\.html\\?(product=halvorine_1[^&]*&.*)&title=(.*)")))
        << local;
    EXPECT_EQ("?" + std::string(m[2]), "?" + online::BuildServerQuery());
    EXPECT_EQ(local.find(' '), std::string::npos);
    // The title is compared after decoding, while the check before it shows that no raw space is
    // left in the address.
    EXPECT_EQ(shell::UrlDecode(std::string(m[3])), platform::text::utf16_to_utf8(UiText::product_info()));
}

}  // namespace
