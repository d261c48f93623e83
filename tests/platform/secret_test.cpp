/*
 * Checks that a secret is neither stored nor left on disk when no secret service can be reached,
 * and that finding this out takes little time. Each test points DBUS_SESSION_BUS_ADDRESS at a
 * different dead end, tries to store the token, and then searches the fixture's folder for the
 * token's bytes. The environment guards are locals of the test body, so the variables are restored
 * before TearDown deletes the folder.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/secret.h"
#include "platform/secret_test_support.h"

namespace fs = std::filesystem;
namespace secret = platform::secret;

namespace {

const std::string token = "refresh-token-5b7c1e0f9a";

std::span<const std::byte> token_bytes() { return {reinterpret_cast<const std::byte*>(token.data()), token.size()}; }

class SecretWithoutService : public ::testing::Test {
protected:
    void SetUp() override {
        // The name holds only the process id, so tests run in one process reuse the same path in
        // turn; clearing it first keeps each one independent.
        root_ = fs::temp_directory_path() / ("h7_secret_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "run");
        fs::create_directories(root_ / "home");
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

}  // namespace

TEST_F(SecretWithoutService, NoSessionBusMeansNotStoredAndNoFile) {
    scoped_env_t bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    // With no address set, a D-Bus client may fall back to a socket named bus in this folder. The
    // empty folder offers none.
    scoped_env_t runtime("XDG_RUNTIME_DIR", (root_ / "run").c_str());
    // A fallback file written below the home folder would land under root_, where the search at
    // the end finds it.
    scoped_env_t home("HOME", (root_ / "home").c_str());
    EXPECT_FALSE(secret::session_bus_known());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(secret::store("account", token_bytes()), secret::status_t::no_service);
    std::vector<std::byte> out;
    EXPECT_EQ(secret::load("account", out), secret::status_t::no_service);
    EXPECT_TRUE(out.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(any_file_holds(root_, token));
}

TEST_F(SecretWithoutService, ABusAddressThatLeadsNowhereIsNoService) {
    const std::string address = "unix:path=" + (root_ / "run" / "nobody").string();
    scoped_env_t bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    scoped_env_t home("HOME", (root_ / "home").c_str());
    const auto start = std::chrono::steady_clock::now();
    const auto s = secret::store("account", token_bytes());
    EXPECT_EQ(s, secret::status_t::no_service) << secret::status_name(s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a refused connection needs no waiting";
    EXPECT_FALSE(any_file_holds(root_, token));
}

TEST_F(SecretWithoutService, ABusThatNeverAnswersIsCancelledInTime) {
    // A socket that takes connections and never says a word.
    const fs::path socket_path = root_ / "run" / "silent";
    // The kernel completes connections up to the backlog without accept(), so the client connects
    // and then waits for a reply that never comes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr starts zeroed, so copying at most one byte less than the array leaves a terminating
    // zero.
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    const std::string address = "unix:path=" + socket_path.string();
    scoped_env_t bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    const auto start = std::chrono::steady_clock::now();
    const auto s = secret::store("account", token_bytes(), 300);
    EXPECT_NE(s, secret::status_t::ok) << secret::status_name(s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ::close(fd);
    EXPECT_FALSE(any_file_holds(root_, token));
}
