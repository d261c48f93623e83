// The account service's request worker with its real thread against a
// scripted token server: the queues while a login is awaited, the message
// that hands a device authorization to the main window, the one retry,
// failures through the futures, and a worker that stops.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app/settings.h"
#include "app/shell_fixture.h"
#include "online/net_test_support.h"

namespace {

using namespace std::chrono_literals;
using NetService::AuthState;

const char* const worker_device_answer =
    R"({"device_code":"dev-77","verification_uri_complete":"http://127.0.0.1/approve?c=1","interval":1})";

class NetWorkerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        saved_ = NetService::AccountSettings();
        NetService::AccountSettings().server = server_.address();
        reset();
    }
    void TearDown() override {
        NetService::SetWorker(nullptr);
        reset();
        NetService::AccountSettings() = saved_;
        ShellTest::TearDown();
    }
    static void reset() {
        NetService::SetSession(nullptr);
        (void)NetService::ExchangeAuthState(AuthState::NotLoggedIn);
    }
    // A worker whose device authorizations are counted, not posted.
    std::shared_ptr<NetService::RequestWorker> start() {
        auto worker = std::make_shared<NetService::RequestWorker>(
            Network::transport_settings_t{}, [this](std::unique_ptr<NetService::AuthSource> source) {
                if (source && source->device_code == "dev-77") ++posted_;
            });
        worker->Start();
        NetService::SetWorker(worker);
        return worker;
    }
    static NetService::Request session_request(const std::string& address) {
        return {address + "/api/v1/things", {}, {NetService::auth_session, NetService::accept_json}};
    }
    static void log_in(const std::string& token) {
        auto session = std::make_shared<NetService::Authenticated>();
        session->token_type = "Bearer";
        session->access_token = token;
        session->state = AuthState::LoggedIn;
        NetService::SetSession(session);
    }
    static bool wait_until(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(5ms);
        return done();
    }

    net_test::token_server_t server_;
    NetService::account_settings_t saved_;
    std::atomic<int> posted_{0};
};

TEST_F(NetWorkerTest, WithoutAWorkerNothingCanBeSubmitted) {
    try {
        (void)NetService::Submit(session_request(server_.address()));
        FAIL() << "submitted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No request worker exists.");
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(NetWorkerTest, ALoginThatNeedsThePlayerHoldsSessionRequestsBackAndSendsThemAfter) {
    // No stored token: the renewal asks for a device code, which goes to
    // the main window once; the request waits at the front of its queue.
    server_.script({net_test::json_reply(202, worker_device_answer)});
    start();
    std::future<NetService::Response> held = NetService::Submit(session_request(server_.address()));
    ASSERT_TRUE(wait_until([&] { return posted_ == 1; }));
    EXPECT_EQ(NetService::GetAuthState(), AuthState::AwaitingLogin);
    EXPECT_EQ(held.wait_for(0ms), std::future_status::timeout);

    // A token request goes out while the login is awaited.
    server_.script({net_test::json_reply(400, R"({"error":"authorization_pending"})")});
    const NetService::Response poll = NetService::PostTokenRequest({{"client_id", 117}, {"device_code", "dev-77"}});
    EXPECT_EQ(poll.status, 400);
    EXPECT_EQ(posted_, 1);
    EXPECT_EQ(held.wait_for(0ms), std::future_status::timeout);

    // The login succeeds: the held request goes out with the new session.
    server_.script({net_test::plain(200, "things")});
    log_in("acc-1");
    NetService::CurrentWorker()->Wake();
    ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
    NetService::Response answer = held.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.GetBodyText(), "things");
    const auto sent = server_.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body, "{\"client_id\":117}");
    EXPECT_EQ(sent[2].target, "/api/v1/things");
    EXPECT_EQ(sent[2].header("Authorization"), "Bearer acc-1");
}

TEST_F(NetWorkerTest, ASecond401AfterTheRenewalGivesUpAndTheNextRequestFailsAtOnce) {
    // The renewal itself fails (the server refuses the device code): the
    // state becomes 1 and the caller hears it through the future.
    server_.script({net_test::plain(401, ""), net_test::plain(500, "down")});
    start();
    log_in("acc-1");
    std::future<NetService::Response> first = NetService::Submit(session_request(server_.address()));
    try {
        (void)first.get();
        FAIL() << "answered";
    } catch (const NetService::ExpiredReauthFailedException& error) {
        EXPECT_STREQ(error.what(), "Authentication expired and reauthentication failed.");
    }
    EXPECT_EQ(NetService::GetAuthState(), AuthState::ReauthFailed);
    const std::size_t sent = server_.requests().size();
    std::future<NetService::Response> second = NetService::Submit(session_request(server_.address()));
    EXPECT_THROW((void)second.get(), NetService::ExpiredReauthFailedException);
    EXPECT_EQ(server_.requests().size(), sent);
    EXPECT_EQ(posted_, 0);
}

TEST_F(NetWorkerTest, AnUnknownModeFailsThroughItsFuture) {
    start();
    std::future<NetService::Response> future =
        NetService::Submit({server_.address(), {}, {7, NetService::accept_json}});
    EXPECT_THROW((void)future.get(), std::logic_error);
    // The worker goes on serving.
    server_.script({net_test::plain(200, "ok")});
    EXPECT_EQ(NetService::PostTokenRequest({{"client_id", 117}}).status, 200);
}

TEST_F(NetWorkerTest, DroppingTheWorkerWaitsForTheRequestInFlightAndBreaksTheQueuedOnes) {
    server_.script({net_test::held()});
    Network::transport_settings_t quick;
    quick.transfer_timeout = 300ms;
    auto worker = std::make_shared<NetService::RequestWorker>(quick);
    worker->Start();
    NetService::SetWorker(worker);
    std::future<NetService::Response> in_flight = NetService::Submit({server_.address(), {}, {1, 2}});
    ASSERT_TRUE(wait_until([&] { return server_.requests().size() == 1; }));
    std::future<NetService::Response> queued = NetService::Submit({server_.address(), {}, {1, 2}});
    worker.reset();
    NetService::SetWorker(nullptr);  // the last handle: joins the thread
    EXPECT_EQ(in_flight.wait_for(0ms), std::future_status::ready);
    EXPECT_THROW((void)in_flight.get(), Network::StatusCodeException);
    try {
        (void)queued.get();
        FAIL() << "answered";
    } catch (const std::future_error& error) {
        EXPECT_EQ(error.code(), std::future_errc::broken_promise);
    }
    EXPECT_THROW((void)NetService::Submit({server_.address(), {}, {1, 2}}), std::runtime_error);
}

}  // namespace
