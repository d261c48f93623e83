// The account login against a scripted token server, with the real worker
// thread and the login dialog's own procedure run by a presenter that
// fires its timers: the answers' rules, the codes the scripts receive,
// the polls, the stored refresh token, the logout and the address the
// dialog opens.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/platform_utilities.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/window_proc.h"
#include "online/online_service.h"
#include "app/shell_fixture.h"
#include "online/net_test_support.h"
#include "platform/path.h"
#include "platform/text.h"
#include "script/save_slots.h"

namespace {

using NetService::AuthState;
namespace code = NetService::result_code;

// The interval is pasted in as raw JSON, so the default "1" arrives as a number. The answer has no
// expires_in, which leaves that field to its default.
std::string device_answer(const std::string& interval = "1") {
    return R"({"device_code":"dev-5150","verification_uri_complete":"https://account.example/approve?c=XQ",)"
           R"("verification_uri":"https://account.example/approve","interval":)" +
           interval + "}";
}

// Session, state, settings, address opener and dialog presenter are all shared by the process, so
// the fixture sets each one up and clears it again after the test.
class NetLoginTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        saved_ = NetService::AccountSettings();
        NetService::AccountSettings().server = server_.address();
        ProcessSettings().ConnectNetworkStored = true;
        ProcessSettings().ConnectNetwork = 1;
        // Addresses are recorded instead of being handed to a browser, and true reports them as
        // opened. The function holds this fixture, so it must be replaced before the fixture goes
        // away.
        NetService::SetUrlOpener([this](std::string_view url) {
            opened_.emplace_back(url);
            return true;
        });
        net_test::run_dialog_timers(1000);
        reset();
    }
    void TearDown() override {
        (void)NetService::Logout();
        // The logout before this has stopped the worker, so no running request can touch the
        // session or the settings while they are put back.
        reset();
        shell::SetDialogPresenter({});
        NetService::SetUrlOpener({});
        NetService::AccountSettings() = saved_;
        ShellTest::TearDown();
    }
    // Session and state are stored separately, so both are cleared; otherwise a login could start
    // from a state that does not fit its session.
    static void reset() {
        NetService::SetSession(nullptr);
        (void)NetService::ExchangeAuthState(AuthState::NotLoggedIn);
    }
    // The code the scripts would get from NET2_DoSilentLogin (42 with a
    // device authorization) and the authorization.
    static std::int32_t silent_login(std::unique_ptr<NetService::AuthSource>* source = nullptr) {
        // A login ends either with a source, meaning that the player must approve the device, or
        // with a code. The source is handed out only if the caller asked for it, and a result with
        // neither counts as failed.
        NetService::LoginResult result = NetService::Login();
        if (result.source) {
            if (source) *source = std::move(result.source);
            return code::device_authorization;
        }
        return result.code.value_or(code::failed);
    }
    // The refresh token's file is named like a save file, with number 996, and lies where those
    // files lie.
    std::filesystem::path token_file() const {
        return platform::path::to_native(SaveFileName(996));
    }

    net_test::token_server_t server_;
    NetService::account_settings_t saved_;
    std::vector<std::string> opened_;
};

TEST_F(NetLoginTest, WithNetworkAccessOffNothingIsSentAndTheSessionIsDropped) {
    ProcessSettings().ConnectNetwork = 0;
    EXPECT_EQ(silent_login(), code::network_disabled);
    // A live session is put in place first, so that its removal can be seen. With access off, the
    // dialog's path returns the code at once even for an empty source, drops the session and
    // leaves the state Expired, not NotLoggedIn.
    auto session = std::make_shared<NetService::Authenticated>();
    session->access_token = "acc";
    session->state = AuthState::LoggedIn;
    NetService::SetSession(session);
    NetService::AuthSource source;
    EXPECT_EQ(NetService::ShowDialogLogin(source, nullptr), code::network_disabled);
    EXPECT_FALSE(NetService::CurrentSession());
    EXPECT_EQ(NetService::GetAuthState(), AuthState::Expired);
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_NE(log_utf8().find("Network access is disabled by user configuration."), std::string::npos);
}

TEST_F(NetLoginTest, TheDevicePollsGoOnUntilTheServerDecides) {
    // Each ending is the fourth and last poll answer. An error is told apart by its "error" field,
    // since both refusals share status 400.
    const struct {
        const char* last;
        int status;
        std::int32_t code;
    } endings[] = {{R"({"error":"expired_token","error_description":"too late"})", 400, code::code_expired},
                   {R"({"error":"access_denied"})", 400, code::refused},
                   {R"({"access_token":"acc-9","token_type":"bearer"})", 200, code::logged_in}};
    for (const auto& c : endings) {
        // Without this, the logged-in state of an earlier row would let the next login return at
        // once without asking for a device code.
        reset();
        server_.script({net_test::json_reply(202, device_answer())});
        std::unique_ptr<NetService::AuthSource> source;
        ASSERT_EQ(silent_login(&source), code::device_authorization);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->device_code, "dev-5150");
        EXPECT_EQ(source->interval, 1);
        // The answer names no lifetime, so this is the default.
        EXPECT_EQ(source->expires_in, 1800);
        // A pending approval, a request to slow down and even a server error with an unreadable
        // body all keep the dialog polling. Only the fourth answer ends it.
        server_.script({net_test::json_reply(400, R"({"error":"authorization_pending"})"),
                        net_test::json_reply(400, R"({"error":"slow_down"})"),
                        net_test::json_reply(500, "oops"), net_test::json_reply(c.status, c.last)});
        // Counted after the device request, so that the difference of 4 is made up of polls alone.
        const std::size_t before = server_.requests().size();
        EXPECT_EQ(NetService::ShowDialogLogin(*source, nullptr), c.code) << c.last;
        EXPECT_EQ(net_test::presenter_turns(), 4) << c.last;
        const auto sent = server_.requests();
        ASSERT_EQ(sent.size(), before + 4);
        EXPECT_EQ(sent.back().body, "{\"client_id\":117,\"device_code\":\"dev-5150\"}");
    }
    // The last row ended in a login, and its state and session are still in place.
    EXPECT_EQ(NetService::GetAuthState(), AuthState::LoggedIn);
    EXPECT_EQ(NetService::CurrentSession()->token_type, "bearer");
    // Each of the three dialogs opens the address once, not once per poll, and it is the complete
    // address rather than the shorter one.
    EXPECT_EQ(opened_, std::vector<std::string>(3, "https://account.example/approve?c=XQ"));
    // Neither the device code nor the access token may reach the disk or the log.
    for (const char* secret : {"dev-5150", "acc-9"}) {
        EXPECT_FALSE(any_file_holds(home_, secret)) << secret;
        EXPECT_EQ(log_utf8().find(secret), std::string::npos) << secret;
    }
    // Logged in with a running worker: a second login makes no request.
    const std::size_t sent = server_.requests().size();
    EXPECT_EQ(silent_login(), code::logged_in);
    (void)NetService::ExchangeAuthState(AuthState::ReauthFailed);
    // After a failed renewal the session still counts as logged in for the scripts, and the login
    // moves the state to Expired without sending anything.
    EXPECT_EQ(silent_login(), code::logged_in);
    EXPECT_EQ(NetService::GetAuthState(), AuthState::Expired);
    EXPECT_EQ(server_.requests().size(), sent);
}

TEST_F(NetLoginTest, MalformedOrFailedAnswersGiveTheirCodes) {
    // A 202 answer must hold a non-empty device code and an address that is a string; anything
    // else, bytes that are not UTF-8 included, gives "failed". Other statuses come back as the
    // code itself, so scripts receive 500 or 400.
    const struct {
        test_http::reply_t reply;
        std::int32_t code;
    } cases[] = {
        {net_test::json_reply(202, R"({"device_code":"d"})"), code::failed},
        {net_test::json_reply(202, R"({"device_code":"","verification_uri_complete":"https://a/"})"), code::failed},
        {net_test::json_reply(202, R"({"device_code":"d","verification_uri_complete":7})"), code::failed},
        {net_test::json_reply(202, "{not json"), code::failed},
        {net_test::plain(202, "\xFF\xFE{}"), code::failed},
        {net_test::json_reply(500, "{}"), 500},
        {net_test::json_reply(400, "{}"), 400},
        {net_test::held(), code::transport_failed},
    };
    // The held reply ends only through this limit, so a short one keeps the last row from waiting
    // for the usual time.
    NetService::AccountSettings().transport.transfer_timeout = std::chrono::milliseconds(200);
    // Each row starts with a logout, so no session or worker is carried over from the row before.
    for (const auto& c : cases) {
        (void)NetService::Logout();
        server_.script({c.reply});
        EXPECT_EQ(silent_login(), c.code) << c.reply.body;
    }
}

TEST_F(NetLoginTest, OptionalFieldsOfTheWrongTypeKeepTheirDefaults) {
    const auto source = NetService::AuthSource::FromJson(nlohmann::json::parse(
        R"({"device_code":"d","verification_uri_complete":"https://a/\u00e9","interval":"3","expires_in":true})"));
    EXPECT_EQ(source->interval, 5);
    EXPECT_EQ(source->expires_in, 1);
    EXPECT_EQ(source->verification_uri_complete, u"https://a/\u00e9");
    // A poll interval below a second polls every 5 seconds.
    const struct {
        std::int32_t given, polled;
    } intervals[] = {{-3, 5}, {0, 5}, {1, 1}, {12, 12}};
    for (const auto& c : intervals) {
        NetService::AuthSource s;
        s.interval = c.given;
        EXPECT_EQ(NetService::DialogicalLoginLogic(s).GetInterval(), c.polled);
    }
    // The two required fields fail differently: a missing token_type throws the JSON library's own
    // exception, a missing access_token the service's. A caller has to handle both kinds.
    EXPECT_THROW((void)NetService::Authenticated::FromJson(nlohmann::json::parse(R"({"access_token":"a"})")),
                 nlohmann::json::exception);
    EXPECT_THROW((void)NetService::Authenticated::FromJson(nlohmann::json::parse(R"({"token_type":"b"})")),
                 NetService::InvalidJsonStructureException);
    // The exception is caught by hand because its id matters: 302 is the library's number for a
    // value of the wrong type. Reaching FAIL means that nothing was thrown.
    try {
        (void)NetService::Authenticated::FromJson(nlohmann::json::parse(R"({"access_token":"a","token_type":1})"));
        FAIL();
    } catch (const nlohmann::json::type_error& error) {
        EXPECT_EQ(error.id, 302);
    }
}

TEST_F(NetLoginTest, OnlyHttpsOrThisMachinesHttpIsOpened) {
    // Plain http passes only for this machine's own address; https passes for any host in the
    // table, and an empty address is refused like a foreign scheme.
    const struct {
        const char* url;
        bool opened;
    } cases[] = {{"file:///etc/passwd", false},          {"http://account.example/approve", false},
                 {"javascript:alert(1)", false},         {"https://account.example/approve?c=1", true},
                 {"http://127.0.0.1:8080/approve", true}, {"", false}};
    for (const auto& c : cases) {
        // Cleared for each row, so the size tells whether this very address reached the opener. A
        // refusal must return false and also never call it.
        opened_.clear();
        EXPECT_EQ(NetService::OpenVerificationUrl(platform::text::utf8_to_utf16(c.url)), c.opened) << c.url;
        EXPECT_EQ(opened_.size(), c.opened ? 1u : 0u) << c.url;
    }
    // The dialog shows an address it does not open.
    NetService::AuthSource source;
    source.device_code = "d";
    source.verification_uri_complete = u"file:///etc/passwd";
    // This presenter reads the dialog's text while the dialog exists and then answers 2, which the
    // login reports as cancelled.
    shell::SetDialogPresenter([](const shell::dialog_request_t& request) -> std::intptr_t {
        EXPECT_EQ(request.dialog->item_text(NetService::id_login_url), u"file:///etc/passwd");
        return 2;
    });
    opened_.clear();
    server_.script({net_test::json_reply(202, device_answer())});
    EXPECT_EQ(NetService::ShowDialogLogin(source, nullptr), code::cancelled);
    EXPECT_TRUE(opened_.empty());
}

TEST_F(NetLoginTest, LogoutStopsTheWorkerAndTheDialogAfterItStartsOneAgain) {
    server_.script({net_test::json_reply(202, device_answer())});
    std::unique_ptr<NetService::AuthSource> source;
    ASSERT_EQ(silent_login(&source), code::device_authorization);
    // False, because only a device authorization was pending and there was no session to end; the
    // logout after the real login below returns true.
    EXPECT_FALSE(NetService::Logout());
    EXPECT_EQ(NetService::GetAuthState(), AuthState::NotLoggedIn);
    // With its worker stopped the service refuses new requests by throwing, instead of queueing
    // them for nobody.
    EXPECT_THROW((void)NetService::Submit({server_.address(), {}, {1, 2}}), std::runtime_error);
    // The dialog after the logout still reaches the server.
    server_.script({net_test::json_reply(200, R"({"access_token":"acc-2","token_type":"Bearer"})")});
    // The source obtained before the logout is still usable, since the test owns it, and showing
    // the dialog starts the worker again.
    EXPECT_EQ(NetService::ShowDialogLogin(*source, nullptr), code::logged_in);
    EXPECT_TRUE(NetService::Logout());
    EXPECT_EQ(NetService::GetAuthState(), AuthState::NotLoggedIn);
    EXPECT_FALSE(NetService::CurrentSession());
}

// The stored refresh token in a Secret Service of the test's own: it is
// written only as a reference, renews the session silently, is replaced by
// a new one (the old secret forgotten) and stays after the logout.
TEST_F(NetLoginTest, TheStoredRefreshTokenRenewsTheSessionAndStaysAfterTheLogout) {
    // Set up before the first login, so that the token goes into this private store and not into
    // the one of the user running the tests.
    net_test::private_secret_service_t secrets(home_ / "secrets");
    if (!secrets.ready()) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    server_.script({net_test::json_reply(202, device_answer())});
    std::unique_ptr<NetService::AuthSource> source;
    ASSERT_EQ(silent_login(&source), code::device_authorization);
    server_.script({net_test::json_reply(
        200, R"({"access_token":"acc-1","token_type":"Bearer","refresh_token":"ref-first-4471"})")});
    ASSERT_EQ(NetService::ShowDialogLogin(*source, nullptr), code::logged_in);
    // The file's presence is asserted before it is read, and the log is printed if storing the
    // token failed.
    ASSERT_TRUE(std::filesystem::is_regular_file(token_file())) << log_utf8();
    EXPECT_EQ(NetService::LoadRefreshToken(), "ref-first-4471");
    // The reference is read now, because the renewal below replaces the file, and the old
    // reference is needed afterwards to show that its secret is gone.
    std::ifstream first_file(token_file(), std::ios::binary);
    const std::string first_reference((std::istreambuf_iterator<char>(first_file)), std::istreambuf_iterator<char>());

    // A new start: the stored token renews the session, and the new token
    // replaces it.
    EXPECT_TRUE(NetService::Logout());
    // Just one reply is scripted: with a stored token the login goes straight to the renewal and
    // needs no device authorization or dialog.
    server_.script({net_test::json_reply(
        200, R"({"access_token":"acc-2","token_type":"Bearer","refresh_token":"ref-second-9902"})")});
    EXPECT_EQ(silent_login(), code::logged_in);
    EXPECT_EQ(server_.requests().back().body, "{\"client_id\":117,\"refresh_token\":\"ref-first-4471\"}");
    EXPECT_EQ(NetService::LoadRefreshToken(), "ref-second-9902");
    const auto first_bytes = std::as_bytes(std::span(first_reference.data(), first_reference.size()));
    // The old reference can no longer be resolved, so replacing the token has removed the first
    // secret and not merely overwritten the file.
    EXPECT_FALSE(platform::hr::succeeded(UnprotectData(first_bytes).result));

    // A session request answered 401 renews silently and goes out once more.
    server_.script({net_test::plain(401, ""),
                    net_test::json_reply(200, R"({"access_token":"acc-3","token_type":"Bearer"})"),
                    net_test::plain(200, "things")});
    std::future<NetService::Response> answer =
        NetService::Submit({server_.address() + "/things", {}, {NetService::auth_session, 2}});
    // Waiting for the answer comes first, since only then has the worker finished all three
    // requests and the last one can be examined. The caller sees the final 200 and never the 401.
    EXPECT_EQ(answer.get().status, 200);
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer acc-3");

    // A renewal answered 400 keeps the stored token.
    EXPECT_TRUE(NetService::Logout());
    server_.script({net_test::json_reply(400, R"({"error":"invalid_grant"})")});
    // The failed renewal's status reaches the caller as it is, without falling back to a device
    // authorization.
    EXPECT_EQ(silent_login(), 400);
    EXPECT_EQ(NetService::LoadRefreshToken(), "ref-second-9902");
    EXPECT_TRUE(std::filesystem::is_regular_file(token_file()));
    // Only the data and config directories are searched, because the private store's own directory
    // also lies under the home directory and is where the refresh tokens belong.
    for (const char* secret : {"ref-first-4471", "ref-second-9902", "acc-1", "acc-2", "acc-3", "dev-5150"})
        EXPECT_FALSE(any_file_holds(home_ / "data", secret) || any_file_holds(home_ / "config", secret) ||
                     log_utf8().find(secret) != std::string::npos)
            << secret;
}

}  // namespace

namespace {

// The worker's message 1052 through the main window's procedure reaches
// the installed online services, which show the login dialog for the
// source that the queue keeps until then.
TEST_F(NetLoginTest, TheWorkersMessageShowsTheLoginDialogThroughTheMainWindow) {
    online::InstallOnlineService();
    std::string error;
    // The window passes on just the login message and answers 0 to the rest, so the shell's main
    // procedure never handles this probe window's creation or other messages.
    auto window = platform::window::window_t::create(
        {"halvorine_login_probe", u"probe", platform::window::style::overlapped, 0, {0, 0, 64, 64},
         [](platform::window::window_t& w, std::uint32_t message, platform::window::wparam_t wparam,
            platform::window::lparam_t lparam) {
             if (message != shell::user_message::account_login) return platform::window::lresult_t{0};
             return shell::MainWndProc(w, message, wparam, lparam);
         }},
        error);
    ASSERT_TRUE(window) << error;
    // The login is posted to the shell's main window, so the probe has to take that place before
    // the post.
    shell::Shell().main_window = window.get();
    std::u16string shown;
    // The address is recorded only for the login dialog's resource; any dialog is closed with 2,
    // so the test cannot wait for input.
    shell::SetDialogPresenter([&](const shell::dialog_request_t& request) -> std::intptr_t {
        if (request.resource == NetService::login_dialog_resource && request.dialog)
            shown = request.dialog->item_text(NetService::id_login_url);
        return 2;
    });
    auto source = std::make_unique<NetService::AuthSource>();
    source->device_code = "dev-1052";
    source->verification_uri_complete = u"https://account.example/approve?c=1052";
    // Ownership of the source moves away here, so the test must not use it afterwards. The dialog
    // appears only once the loop below dispatches the message.
    NetService::PostLoginToMainWindow(std::move(source));
    platform::window::message_t message;
    while (platform::window::peek_message(message, true)) (void)platform::window::dispatch_message(message);
    // The same address has to appear in the dialog and reach the opener, which shows that the
    // source came through the queue intact.
    EXPECT_EQ(shown, u"https://account.example/approve?c=1052");
    EXPECT_EQ(opened_, std::vector<std::string>{"https://account.example/approve?c=1052"});
    // The shell's pointer is cleared while the window still exists, because the window is
    // destroyed at the end of the test and the pointer would otherwise dangle. The installed
    // services are removed for the same reason: later tests share them.
    shell::Shell().main_window = nullptr;
    NetService::Service.uninstall();
    shell::OnlineService.uninstall();
}

}  // namespace
