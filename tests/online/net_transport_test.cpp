// The account service's transport and requests against a real server on
// 127.0.0.1: the content-type line, the sinks and their trampolines, the
// transfer codes and their texts, the headers a request sends, the made-up
// 401, the media kinds, the body text and the error messages.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "online/http_test_server.h"
#include "online/net_request.h"
#include "online/net_session.h"
#include "online/net_test_support.h"

namespace {

using Network::ContentType;
using Network::ParseContentTypeHeader;

// The header name matches in lower case here, while the media type and the parameter names keep
// their case as sent. The quotes round a value and the line end do not become part of it.
TEST(NetContentType, TheLineGivesTheMediaTypeAsSentAndItsParameters) {
    const auto type = ParseContentTypeHeader("content-type: Application/JSON; Charset=\"UTF-8\"\r\n");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->media_type, "Application/JSON");
    EXPECT_EQ(type->parameters, (std::map<std::string, std::string>{{"Charset", "UTF-8"}}));

    // A lone quote has no partner to be stripped with, so it stays as the value of c. Of the two
    // entries for a, the result holds the later one, 2, and no empty value.
    const auto params = ParseContentTypeHeader("Content-Type: text/plain; a=; b=\"x\"; c=\"; a=2\r\n");
    ASSERT_TRUE(params);
    EXPECT_EQ(params->parameters, (std::map<std::string, std::string>{{"a", "2"}, {"b", "x"}, {"c", "\""}}));
}

// X-Content-Type contains the name but does not begin with it. The last line does begin with it,
// but its value has no type and subtype parted by a slash, so there is still no result.
TEST(NetContentType, OnlyALineThatBeginsWithTheNameIsTheContentType) {
    for (const char* line : {"X-Content-Type: text/html\r\n", "Server: x\r\n", "", "Content-Type: nonsense\r\n"})
        EXPECT_FALSE(ParseContentTypeHeader(line)) << line;
    EXPECT_FALSE(ParseContentTypeHeader(nullptr));
    const char cut[] = "Content-Type: image/png; trailing";
    // 23 is the length of "Content-Type: " (14) plus "image/png" (9). The parser has to stop there
    // and must not read on to the "; trailing" behind it, since libcurl hands over header lines by
    // length, without a terminator.
    const auto type = ParseContentTypeHeader(cut, 23);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->media_type, "image/png");
    EXPECT_TRUE(type->parameters.empty());
}

TEST(NetTransport, TheSinksKeepTheLastContentTypeAndNeverLetAnExceptionOut) {
    Network::BlockingCurl curl;
    // The test owns the slot that the sink fills. It is an optional, so "no content type yet"
    // differs from an empty one.
    auto type = std::make_shared<std::optional<ContentType>>();
    ASSERT_EQ(curl.SetHeaderSink(type), 0);
    const std::string first = "Content-Type: text/plain\r\n", other = "Server: x\r\n",
                      last = "Content-Type: application/json\r\n";
    // The whole byte count has to come back even for a header the sink ignores, as libcurl takes
    // any other count for a failure and ends the transfer. The Server line in between must not
    // clear the type already found.
    for (const std::string* line : {&first, &other, &last})
        EXPECT_EQ(curl.DeliverHeader(line->data(), 1, line->size()), line->size());
    ASSERT_TRUE(*type);
    EXPECT_EQ((*type)->media_type, "application/json");
    // An empty block reaches no sink.
    EXPECT_EQ(curl.DeliverHeader(first.data(), first.size(), 0), 0u);
    EXPECT_EQ((*type)->media_type, "application/json");

    auto body = std::make_shared<std::vector<std::byte>>();
    ASSERT_EQ(curl.SetWriteSink(body), 0);
    // The block's size is the product of both numbers: 2 items of 2 bytes give 4 bytes stored and
    // 4 returned.
    EXPECT_EQ(curl.DeliverBody("abcd", 2, 2), 4u);
    EXPECT_EQ(body->size(), 4u);
    // A sink whose target went still takes the block (and drops it).
    body.reset();
    // The full count is returned although nothing is stored, so a transfer that outlives its
    // target runs on to its end.
    EXPECT_EQ(curl.DeliverBody("ab", 1, 2), 2u);

    // An exception must not pass through libcurl's C frames. The trampoline catches it and returns
    // 0, which differs from the 2 bytes offered and so stops the transfer.
    ASSERT_EQ(curl.SetHeaderFunction([](const char*, std::size_t) -> std::size_t { throw std::runtime_error("x"); }), 0);
    EXPECT_EQ(curl.DeliverHeader("ab", 1, 2), 0u);
}

TEST(NetTransport, TransferFailuresComeBackAsCodesWithTheirTexts) {
    Network::BlockingCurl curl;
    curl.ApplyDefaults();
    std::uint16_t port = 0;
    // Listening first gets a port number that was free a moment ago. Closing the listener again
    // makes the connection below fail at once instead of waiting for a time-out.
    const int listener = test_http::listen_on_loopback(1, port);
    ::close(listener);  // nobody listens there now
    ASSERT_EQ(curl.SetUrl("http://127.0.0.1:" + std::to_string(port) + "/"), 0);
    const auto refused = curl.Perform();
    ASSERT_TRUE(std::holds_alternative<Network::CURLTcodeEx>(refused));
    const auto& code = std::get<Network::CURLTcodeEx>(refused);
    EXPECT_EQ(code.code, Network::curl_code::couldnt_connect);
    EXPECT_FALSE(code.detail.empty());
    // A detail that came with the code is preferred as the exception's text. The table below
    // leaves the detail empty and so gets the text that belongs to the code itself.
    EXPECT_STREQ(Network::StatusCodeException(Network::code_family_t::easy, code).what(), code.detail.c_str());

    // Plain http goes only to this machine.
    EXPECT_EQ(curl.SetUrl("http://example.com/api/v1/token"), Network::curl_code::unsupported_protocol);

    const struct {
        std::int32_t code;
        const char* text;
    } texts[] = {{Network::CURLTcodeEx::undefined, "Undefined"}, {Network::CURLTcodeEx::unknown, "Unknown error"}};
    for (const auto& c : texts)
        EXPECT_STREQ(Network::StatusCodeException(Network::code_family_t::easy, {c.code, {}}).what(), c.text);
    // The family selects whose texts are asked. For the url family it is enough that some text
    // exists; its wording is not fixed here.
    EXPECT_STRNE(Network::StatusCodeException(Network::code_family_t::url, {3, {}}).what(), "");
}

TEST(NetTransport, AnAnswerThatDoesNotComeEndsAtTheTimeOut) {
    // The held reply comes only when the server stops, and the server outlives Perform in this
    // scope. Without a working time-out the test would hang here rather than fail.
    test_http::server_t server([](const test_http::request_t&) { return net_test::held(); });
    Network::transport_settings_t settings;
    settings.transfer_timeout = std::chrono::milliseconds(150);
    Network::BlockingCurl curl(settings);
    // Reset runs after the settings were given, so the 150 ms must still be in force on a handle
    // that has been reset.
    curl.Reset();
    ASSERT_EQ(curl.SetUrl(server.base()), 0);
    const auto outcome = curl.Perform();
    ASSERT_TRUE(std::holds_alternative<Network::CURLTcodeEx>(outcome));
    EXPECT_EQ(std::get<Network::CURLTcodeEx>(outcome).code, Network::curl_code::operation_timedout);
}

TEST(NetTransport, TheUrlObjectGivesItsTextOrItsError) {
    Network::Url good("https://account.example/api/v1/token");
    EXPECT_EQ(good.GetText(), "https://account.example/api/v1/token");
    Network::Url bad("not a url");
    EXPECT_FALSE(bad.GetText().empty());
    // The error text must not contain "http", so that it cannot be taken for an address.
    EXPECT_EQ(bad.GetText().find("http"), std::string::npos);
}

// ------------------------------------------------------------ requests

class NetRequestTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Session and state are shared by the whole process. They are cleared before and after each
    // test, so that a login made in one cannot decide the result of the next.
    static void reset() {
        NetService::SetSession(nullptr);
        (void)NetService::ExchangeAuthState(NetService::AuthState::NotLoggedIn);
    }
    static void log_in(const std::string& type, const std::string& token) {
        auto session = std::make_shared<NetService::Authenticated>();
        session->token_type = type;
        session->access_token = token;
        // The session brings its state with it: no ExchangeAuthState follows, yet GetAuthState is
        // expected to read LoggedIn afterwards.
        session->state = NetService::AuthState::LoggedIn;
        NetService::SetSession(session);
    }
    // One handle serves all requests of a test, so a header set for one request must not linger in
    // the next.
    Network::BlockingCurl curl_;
};

TEST_F(NetRequestTest, ASessionRequestWhileLoggedOutIsAnswered401WithoutTraffic) {
    test_http::server_t server;
    for (const NetService::AuthState state : {NetService::AuthState::NotLoggedIn, NetService::AuthState::Expired}) {
        (void)NetService::ExchangeAuthState(state);
        NetService::Request request{server.base(), {}, {NetService::auth_session, NetService::accept_json}};
        EXPECT_EQ(NetService::Perform(curl_, request).status, 401);
        // The made-up 401 must leave the state alone. NotLoggedIn in particular must not turn into
        // Expired, as a 401 from the server would make it for a session.
        EXPECT_EQ(NetService::GetAuthState(), state);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(NetRequestTest, ATokenRequestSendsItsJsonWithTheServicesHeadersInOrder) {
    test_http::server_t server([](const test_http::request_t&) {
        return net_test::json_reply(202, "{\"a\":1}");
    });
    // The path is appended without a leading slash, so base() has to end with one.
    NetService::Request request{server.base() + "api/v1/token",
                                NetService::JsonBody{{{"client_id", 117}, {"device_code", "d c"}}, std::nullopt},
                                {NetService::auth_none, NetService::accept_json}};
    NetService::Response response = NetService::Perform(curl_, request);
    EXPECT_EQ(response.status, 202);
    EXPECT_EQ(response.GetMediaInfo().kind, NetService::MediaKind::Json);
    EXPECT_EQ(response.ParseJson()["a"], 1);
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].body, "{\"client_id\":117,\"device_code\":\"d c\"}");
    // Only the three headers the service sets itself are compared, in the order sent. Others, such
    // as Host, come from libcurl.
    std::vector<std::string> names;
    for (const auto& [name, value] : sent[0].headers)
        if (name == "Content-Type" || name == "Accept" || name == "Authorization") names.push_back(name + ": " + value);
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type: application/json",
                                               "Accept: application/json,text/plain;q=0.9,*/*;q=0.8"}));
}

TEST_F(NetRequestTest, TheBearerGoesOnlyWithASessionAndA401ExpiresIt) {
    // The handler reads this by reference, so the same server can change from 200 to 401 between
    // two requests.
    int status = 200;
    test_http::server_t server([&](const test_http::request_t&) { return net_test::plain(status, "ok"); });
    // The token type is sent as the session holds it, small letters included. An empty one becomes
    // "Bearer".
    const struct {
        const char* type;
        const char* header;
    } cases[] = {{"bearer", "bearer tok-1"}, {"", "Bearer tok-1"}};
    for (const auto& c : cases) {
        log_in(c.type, "tok-1");
        NetService::Request request{server.base(), {}, {NetService::auth_session, NetService::accept_text}};
        EXPECT_EQ(NetService::Perform(curl_, request).status, 200);
        const auto sent = server.requests();
        EXPECT_EQ(sent.back().method, "GET");
        EXPECT_EQ(sent.back().header("Authorization"), c.header);
        EXPECT_EQ(sent.back().header("Accept"), "text/plain,*/*;q=0.8");
    }
    status = 401;
    NetService::Request sessionless{server.base(), std::string("t"), {2, 9}};
    EXPECT_EQ(NetService::Perform(curl_, sessionless).status, 401);
    EXPECT_EQ(NetService::GetAuthState(), NetService::AuthState::LoggedIn);
    EXPECT_FALSE(server.requests().back().header("Authorization"));
    EXPECT_EQ(server.requests().back().header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(server.requests().back().header("Accept"), "*/*");
    // The same 401 now answers a request that carried the bearer, and this time the session
    // expires.
    NetService::Request needs{server.base(), {}, {NetService::auth_session, NetService::accept_json}};
    EXPECT_EQ(NetService::Perform(curl_, needs).status, 401);
    EXPECT_EQ(NetService::GetAuthState(), NetService::AuthState::Expired);
}

TEST_F(NetRequestTest, ATransferFailureIsRaisedAsAStatusCodeException) {
    // Plain http to another host is refused before any connection is made, so the failure needs no
    // network.
    NetService::Request request{std::string("http://example.com/"), {}, {NetService::auth_none, 2}};
    EXPECT_THROW(NetService::Perform(curl_, request), Network::StatusCodeException);
}

TEST(NetResponse, MediaKindsAndCharsets) {
    // A "+json" ending counts as JSON, and letter case does not matter. An empty type falls back
    // to Data.
    const struct {
        const char* type;
        NetService::MediaKind kind;
    } kinds[] = {{"application/problem+json", NetService::MediaKind::Json},
                 {"Application/XML", NetService::MediaKind::Text},
                 {"application/javascript", NetService::MediaKind::Text},
                 {"application/x-www-form-urlencoded", NetService::MediaKind::Text},
                 {"text/html", NetService::MediaKind::Text},
                 {"image/png", NetService::MediaKind::Image},
                 {"application/octet-stream", NetService::MediaKind::Data},
                 {"", NetService::MediaKind::Data}};
    for (const auto& c : kinds) EXPECT_EQ(NetService::ClassifyMediaType(c.type), c.kind) << c.type;

    NetService::Response image;
    image.media = ContentType{"image/png", {{"charset", "utf-8"}}};
    EXPECT_EQ(image.GetMediaInfo().kind, NetService::MediaKind::Image);
    // A charset is reported for text but dropped for an image, even when the header carried one.
    EXPECT_EQ(image.GetMediaInfo().charset, "");
    NetService::Response text;
    // The parameter is found whatever its case and whatever stands before it.
    text.media = ContentType{"text/plain", {{"a", "b"}, {"CHARSET", "utf-8"}}};
    EXPECT_EQ(text.GetMediaInfo().charset, "utf-8");
}

TEST(NetResponse, TheBodyTextIsCheckedUnlessTextCameWithoutACharset) {
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte, so these bytes are not
    // valid UTF-8.
    const std::string bad = "ok\xC3\x28";
    const auto bytes = [](const std::string& s) {
        const auto* p = reinterpret_cast<const std::byte*>(s.data());
        return std::vector<std::byte>(p, p + s.size());
    };
    NetService::Response plain;
    plain.body = bytes(bad);
    EXPECT_THROW(
        {
            try {
                (void)plain.GetBodyText();
            } catch (const NetService::InvalidUTF8Exception& e) {
                EXPECT_STREQ(e.what(), "invalid UTF-8");
                // The exception is thrown again so that the surrounding EXPECT_THROW sees its type
                // after the message was checked.
                throw;
            }
        },
        NetService::InvalidUTF8Exception);
    NetService::Response text;
    text.body = bytes(bad);
    text.media = ContentType{"text/plain", {}};
    // Text without a charset makes no promise about its encoding, so the same bad bytes come back
    // unchanged.
    EXPECT_EQ(text.GetBodyText(), bad);
    NetService::Response declared;
    declared.body = bytes(bad);
    declared.media = ContentType{"application/json", {{"charset", "UTF-8"}}};
    EXPECT_THROW((void)declared.GetBodyText(), NetService::InvalidUTF8Exception);
    NetService::Response latin;
    latin.body = bytes("\xE9");
    latin.media = ContentType{"text/plain", {{"charset", "ISO-8859-1"}}};
    // 0xE9 in ISO-8859-1 is U+00E9, which is C3 A9 in UTF-8: the body is converted, not merely
    // passed on.
    EXPECT_EQ(latin.GetBodyText(), "\xC3\xA9");
    NetService::Response not_json;
    // The bytes are valid UTF-8, so the failure comes from the JSON parser, which does not accept
    // comments.
    not_json.body = bytes("{\"a\": // no\n1}");
    EXPECT_THROW((void)not_json.ParseJson(), nlohmann::json::parse_error);
}

TEST(NetResponse, ErrorMessagesNameTheStatusAndItsPhrase) {
    // A status without a known phrase, such as 499, is named by its number in brackets, while -1
    // has a text of its own.
    const struct {
        std::int32_t status;
        const char* message;
    } cases[] = {{404, "404 Not Found"},
                 {499, "HttpStatusCode(499)"},
                 {419, "419 Invalid CSRF tokens"},
                 {413, "413 Content Too Large"},
                 {-1, "-1 Unknown error"},
                 {520, "520 Web server is returning an unknown error"}};
    for (const auto& c : cases)
        EXPECT_STREQ(NetService::HttpErrorException(c.status, NetService::Response{}).what(), c.message);
}

}  // namespace
