// The HTTP client against a real server on 127.0.0.1: what a URL-encoded
// and a multipart post put on the wire, the limits that keep a form from
// being sent, one connection for several exchanges, the reply read to its
// end, and the bad answers (a wrong status, a body cut short, one longer
// than the buffer, no answer within the time-out).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "online/http_client.h"
#include "online/http_test_server.h"
#include "online/tls_test_server.h"
#include "platform/http.h"
#include "platform/text.h"

namespace {

namespace http = platform::http;
using online::HttpClient;
using online::HttpForm;

// Checks the client from both ends: a test starts its own loopback server, drives a client through
// Request or OpenUrl and then Read, and compares the client's return values and LastResult with
// what the server recorded. The server stores a request before it answers, so once a call has
// succeeded its request is already in the recorded list. The fixture adds a scratch folder for the
// files that forms upload. The address and TLS tests at the end need no files and do without it.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep the folders apart when several tests or several
        // runs go on at once, since TearDown deletes the whole folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("halvorine_http_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::u16string write_file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder_ / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a client opens the returned path.
        std::ofstream(path, std::ios::binary) << bytes;
        return platform::text::utf8_to_utf16(path.string());
    }

    std::filesystem::path folder_;
};

TEST_F(HttpClientTest, ATextFormGoesAsEncodedPairsWithTheFourFixedHeaders) {
    test_http::server_t server;
    HttpClient client;
    HttpForm form;
    form.AddText("a b", "c/d e");
    form.AddText("x", "1");
    // base() ends in a slash, so the path sent in is /halvorine_1/../ss_upload.php. The server
    // records the target as it arrives, so the folding of the dot segment seen below is the
    // client's work; the query keeps its own halvorine_1.
    ASSERT_TRUE(client.Request(server.base() + "halvorine_1/../ss_upload.php?product=halvorine_1", form));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const test_http::request_t& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/ss_upload.php?product=halvorine_1");
    // A space becomes %20, not a plus sign, and a slash inside a name or value is escaped too;
    // only the separators = and & stay bare.
    EXPECT_EQ(r.body, "a%20b=c%2Fd%20e&x=1");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("Accept-Language"), "ja-JP");
    EXPECT_EQ(r.header("Connection"), "Keep-Alive");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    EXPECT_FALSE(r.header("Expect"));
    char reply[16];
    std::size_t read = 0;
    EXPECT_TRUE(client.Read(reply, sizeof reply, &read, false));
    EXPECT_EQ(std::string(reply, read), "ok");
}

TEST_F(HttpClientTest, AnEncodedBodyReaching2084CharactersIsNotSent) {
    test_http::server_t server;
    // "v=" and the value: 2083 characters fit the work buffer, 2084 do not;
    // so does a second pair that would push the body over.
    const struct {
        // With one field the body is 2 + length: 2081 gives 2083 and goes, 2082 gives 2084 and
        // does not. The second field adds the three characters "&w=", so 2079 gives 2084 and is
        // refused, while 2077 gives 2082 and goes.
        std::size_t value_length;
        bool second_field;
        bool sent;
    } cases[] = {{2081, false, true}, {2082, false, false}, {2079, true, false}, {2077, true, true}};
    std::size_t expected_requests = 0;
    for (const auto& c : cases) {
        HttpClient client;
        HttpForm form;
        form.AddText("v", std::string(c.value_length, 'x'));
        if (c.second_field) form.AddText("w", "");
        EXPECT_EQ(client.Request(server.base() + "p", form), c.sent) << c.value_length;
        if (c.sent) ++expected_requests;
        // The server lives through all the cases, so its count is cumulative: 1, 1, 1, 2. A
        // refused form must leave it where it was.
        EXPECT_EQ(server.requests().size(), expected_requests) << c.value_length;
    }
}

TEST_F(HttpClientTest, AMultipartPostSendsTheFileFirstAndExactlyItsAnnouncedLength) {
    test_http::server_t server;
    const std::u16string path = write_file("shot 01.png", "0123456789");
    HttpClient client;
    HttpForm form;
    form.AddText("comment", "hello world");
    form.AddText("long", std::string(1500, 'y'));
    // Added last but expected first in the body: the order on the wire is not the order of the Add
    // calls.
    form.AddFile("ss", path);
    ASSERT_TRUE(client.Request(server.base() + "up.php", form));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const test_http::request_t& r = requests[0];
    // The server cuts the body at the announced length, so an announcement that is too short shows
    // up as a missing end in the full comparison below, and one that is too long leaves the server
    // waiting for more bytes.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.header("Accept-Language"), "ja-JP");
    const std::string type = r.header("Content-Type").value_or("");
    std::smatch m;
    // The boundary is read from the header, not fixed here. In the body each delimiter puts two
    // more hyphens in front of it, 29 in a row, and the closing one adds two behind.
    ASSERT_TRUE(std::regex_match(type, m, std::regex("multipart/form-data; boundary=(-{27}[0-9a-f]{12})"))) << type;
    const std::string b = m[1];
    // The file's name travels, not its folders; the long part is whole.
    const std::string expected = "--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"ss\"; filename=\"shot 01.png\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n0123456789\r\n"
                                 "--" + b + "\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\nhello world\r\n"
                                 "--" + b + "\r\nContent-Disposition: form-data; name=\"long\"\r\n\r\n" +
                                 std::string(1500, 'y') + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(r.body, expected);
}

// A body over a megabyte would make curl ask "Expect: 100-continue" and
// wait for the server's go-ahead: the form goes out as one request.
TEST_F(HttpClientTest, ALargeFormGoesWithoutAskingToContinue) {
    test_http::server_t server;
    const std::string bytes(1100000, 'b');
    HttpClient client;
    HttpForm form;
    form.AddFile("ss", write_file("big.png", bytes));
    ASSERT_TRUE(client.Request(server.base() + "up.php", form));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("Expect"));
    EXPECT_NE(requests[0].body.find(bytes), std::string::npos);
}

TEST_F(HttpClientTest, AMissingFileEndsTheRequestBeforeAnythingIsSent) {
    test_http::server_t server;
    HttpClient client;
    HttpForm form;
    form.AddFile("ss", platform::text::utf8_to_utf16((folder_ / "missing.png").string()));
    EXPECT_FALSE(client.Request(server.base() + "up.php", form));
    // Connections are counted when accepted, before any request is read, so this asks for more
    // than an empty request list: the file must be found wanting before the client connects.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpClientTest, ExchangesOfOneClientShareOneConnection) {
    test_http::server_t server;
    HttpClient client;
    HttpForm form;
    form.AddText("n", "1");
    ASSERT_TRUE(client.Request(server.base() + "a.php", form));
    // Connected now: the text is the object on the same server.
    ASSERT_TRUE(client.Request("/b.php", form));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/b.php");
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpClientTest, ReadCopiesTheWholeReplyAndReportsOneLongerThanTheBuffer) {
    const std::string body(3000, 'r');
    // The responder runs on a server thread and holds the body by reference, so the body is
    // declared first and outlives the server, whose destructor joins its threads.
    test_http::server_t server([&](const test_http::request_t&) { return test_http::reply_t{200, body}; });
    HttpClient client;
    ASSERT_TRUE(client.OpenUrl(server.base() + "page"));
    std::size_t available = 0;
    // A null buffer of size 0 only asks how much is waiting. It takes nothing away, as the next
    // Read still gets all 3000 bytes.
    EXPECT_TRUE(client.Read(nullptr, 0, &available, false));
    EXPECT_EQ(available, body.size());
    std::string buffer(4096, '\0');
    std::size_t read = 0;
    EXPECT_TRUE(client.Read(buffer.data(), buffer.size(), &read, false));
    EXPECT_EQ(read, body.size());
    EXPECT_FALSE(client.TooLong());

    HttpClient small;
    ASSERT_TRUE(small.OpenUrl(server.base() + "page"));
    // The first 1000 of 3000 bytes are still copied and counted although the call returns false;
    // TooLong tells this case from a failed exchange.
    EXPECT_FALSE(small.Read(buffer.data(), 1000, &read, false));
    EXPECT_EQ(read, 1000u);
    EXPECT_TRUE(small.TooLong());
}

TEST_F(HttpClientTest, BadAnswersFailTheExchange) {
    const struct {
        const char* name;
        // In the cut-short case 10 bytes follow an announced length of 100, and the server then
        // closes the connection. In the last case the hold flag keeps the server silent until it
        // is destroyed.
        test_http::reply_t reply;
        http::result_t result;
    } cases[] = {
        {"wrong status", {500, "oops"}, http::result_t::http_status},
        {"not found", {404, ""}, http::result_t::http_status},
        {"cut short", {200, "0123456789", 100}, http::result_t::cut_short},
        {"no answer", {200, "", std::nullopt, true}, http::result_t::timed_out},
    };
    for (const auto& c : cases) {
        test_http::server_t server([&](const test_http::request_t&) { return c.reply; });
        http::settings_t settings;
        settings.transfer_timeout = std::chrono::milliseconds(150);
        HttpClient client(settings);
        // Even the cut-short body fails here and not in Read, so the call does not return before
        // the body has been taken in.
        EXPECT_FALSE(client.OpenUrl(server.base() + "page")) << c.name;
        EXPECT_EQ(client.LastResult(), c.result) << c.name << ": " << http::result_name(client.LastResult());
        char buffer[8];
        // Nothing can be read after a failure, not even the "oops" that came with status 500.
        EXPECT_FALSE(client.Read(buffer, sizeof buffer, nullptr, false)) << c.name;
    }
}

TEST(HttpAddressTest, PlainHttpGoesOnlyToThisMachine) {
    const struct {
        const char* url;
        http::result_t result;
    } cases[] = {
        {"https://info.example/", http::result_t::ok},
        {"http://127.0.0.1:8080/x", http::result_t::ok},
        {"http://127.3.4.5/", http::result_t::ok},
        {"http://localhost/", http::result_t::ok},
        {"http://[::1]:81/", http::result_t::ok},
        {"http://info.example/", http::result_t::refused_plain_http},
        {"http://127.0.0.1.example/", http::result_t::refused_plain_http},
        {"http://10.0.0.1/", http::result_t::refused_plain_http},
        {"ftp://127.0.0.1/", http::result_t::bad_address},
        {"file:///etc/passwd", http::result_t::bad_address},
        {"not an address", http::result_t::bad_address},
    };
    for (const auto& c : cases) EXPECT_EQ(http::check_address(c.url), c.result) << c.url;
    HttpClient client;
    // OpenUrl applies the same rule, and the result names the refusal, not a failed lookup or
    // connection.
    EXPECT_FALSE(client.OpenUrl("http://info.example/"));
    EXPECT_EQ(client.LastResult(), http::result_t::refused_plain_http);
}

TEST(HttpTlsTest, ASelfSignedServerIsRefusedUntilTheTestTrustsIt) {
    test_http::tls_server_t server;
    HttpClient untrusted;
    EXPECT_FALSE(untrusted.OpenUrl(server.base()));
    EXPECT_EQ(untrusted.LastResult(), http::result_t::tls_failed) << http::result_name(untrusted.LastResult());
    EXPECT_EQ(server.handshakes(), 0);

    http::settings_t settings;
    // A self-signed certificate is its own issuer, so the certificate itself can serve as the
    // authority file. The setting belongs to this one client.
    settings.ca_file = test_http::fixture("loopback_cert.pem");
    HttpClient trusted(settings);
    ASSERT_TRUE(trusted.OpenUrl(server.base())) << http::result_name(trusted.LastResult());
    char reply[8];
    std::size_t read = 0;
    EXPECT_TRUE(trusted.Read(reply, sizeof reply, &read, false));
    EXPECT_EQ(std::string(reply, read), "ok");
}

TEST(HttpAddressTest, CrackUrlRefusesPartsLongerThanTheirBuffers) {
    HttpClient client;
    ASSERT_TRUE(client.CrackUrl("https://u:p@host.example:8443/a/b.php?x=1"));
    EXPECT_EQ(client.Url().host, "host.example");
    EXPECT_EQ(client.Url().port, 8443);
    EXPECT_EQ(client.Url().path, "/a/b.php");
    // The query keeps its question mark, which therefore counts towards its length in the limits
    // below.
    EXPECT_EQ(client.Url().query, "?x=1");
    EXPECT_EQ(client.Url().user, "u");
    ASSERT_TRUE(client.CrackUrl("http://127.0.0.1/"));
    EXPECT_EQ(client.Url().port, 80);
    // The leading slash counts: 2046 letters make a path of 2047 characters, which fits, and one
    // more is refused. For the query, the question mark and 1023 letters make 1024, already too
    // long.
    EXPECT_TRUE(client.CrackUrl("https://h/" + std::string(2046, 'p')));
    EXPECT_FALSE(client.CrackUrl("https://h/" + std::string(2047, 'p')));
    EXPECT_FALSE(client.CrackUrl("https://h/?" + std::string(1023, 'q')));
    EXPECT_FALSE(client.CrackUrl("no address"));
}

}  // namespace
