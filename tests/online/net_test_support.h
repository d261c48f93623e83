// Helpers of the account service's tests: a token server on 127.0.0.1
// that answers from a script of replies, a private Secret Service (a
// session bus of its own with Debian's gnome-keyring and an open keyring), and a presenter
// that runs a dialog's timers until it ends.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "app/modal_dialog.h"
#include "online/http_test_server.h"
#include "online/net_login.h"
#include "online/net_session.h"
#include "online/net_worker.h"
#include "platform/secret_test_support.h"

namespace net_test {

inline test_http::reply_t plain(int status, std::string body) {
    test_http::reply_t reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}
inline test_http::reply_t json_reply(int status, std::string body) {
    test_http::reply_t reply = plain(status, std::move(body));
    reply.headers = "Content-Type: application/json\r\n";
    return reply;
}
// No answer until the server stops.
inline test_http::reply_t held() {
    test_http::reply_t reply;
    reply.hold = true;
    return reply;
}

// Answers the requests from the script in turn; when the script is out,
// with the last reply again.
class token_server_t {
public:
    token_server_t() : server_([this](const test_http::request_t&) { return next(); }) {}
    void script(std::deque<test_http::reply_t> replies) {
        std::lock_guard lock(mutex_);
        replies_ = std::move(replies);
    }
    std::vector<test_http::request_t> requests() const { return server_.requests(); }
    // "http://127.0.0.1:PORT"
    std::string address() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

private:
    test_http::reply_t next() {
        std::lock_guard lock(mutex_);
        if (replies_.empty()) return plain(500, "no script");
        test_http::reply_t reply = replies_.front();
        if (replies_.size() > 1) replies_.pop_front();
        return reply;
    }
    std::mutex mutex_;
    std::deque<test_http::reply_t> replies_;
    test_http::server_t server_;
};

// A session bus and a Secret Service of the test's own, gone with it.
class private_secret_service_t {
public:
    explicit private_secret_service_t(const std::filesystem::path& root)
        : bus_("DBUS_SESSION_BUS_ADDRESS", nullptr), data_("XDG_DATA_HOME", nullptr) {
        // An unlocked login keyring that is the default: the service then
        // stores without a prompt (it keeps the test's secrets in the clear,
        // in the test's own folder).
        std::filesystem::create_directories(root / "keyrings");
        std::ofstream(root / "keyrings" / "login.keyring")
            << "[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n";
        std::ofstream(root / "keyrings" / "default") << "login";
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
        FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile", "r");
        if (!bus) return;
        char address[512] = {}, pid[32] = {};
        const bool read = std::fgets(address, sizeof address, bus) && std::fgets(pid, sizeof pid, bus);
        ::pclose(bus);
        if (!read) return;
        std::string text = address;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        bus_pid_ = std::atoi(pid);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
        ready_ = std::system("gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1") == 0;
    }
    ~private_secret_service_t() {
        // The keyring leaves with its bus.
        if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    }
    bool ready() const { return ready_; }

private:
    scoped_env_t bus_, data_;
    pid_t bus_pid_ = 0;
    bool ready_ = false;
};

// Runs the dialog's timers a period at a time until it ends (at most
// `turns`), counting the turns.
inline int& presenter_turns() {
    static int turns = 0;
    return turns;
}
inline void run_dialog_timers(std::uint32_t period_ms, int turns = 20) {
    shell::SetDialogPresenter([period_ms, turns](const shell::dialog_request_t& request) -> std::intptr_t {
        presenter_turns() = 0;
        for (int i = 0; i < turns && request.dialog && !request.dialog->ended(); ++i) {
            ++presenter_turns();
            request.dialog->advance_timers(period_ms);
        }
        return 2;
    });
}

}  // namespace net_test
