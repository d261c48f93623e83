// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for the
// online tests: it records every request (line, headers, body) and the
// connections it accepted, keeps a connection alive between requests, and
// answers through the test's responder (called on the connection's own
// thread), which can also answer badly: a
// wrong status, a body cut short of its announced length, an oversized
// body, or no answer until the server is stopped (for time-outs).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_http {

struct request_t {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    int connection = 0;  // which accepted connection carried it (1, 2, ...)

    // The first header of that name (any case), or nothing.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [n, v] : headers) {
            if (n.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < n.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(n[i])) != std::tolower(static_cast<unsigned char>(name[i])))
                    same = false;
            if (same) return v;
        }
        return std::nullopt;
    }
};

struct reply_t {
    reply_t(int status_ = 200, std::string body_ = {}, std::optional<std::size_t> announced_length_ = {},
            bool hold_ = false, bool hold_after_ = false)
        : status(status_), body(std::move(body_)), announced_length(announced_length_), hold(hold_),
          hold_after(hold_after_) {}
    int status = 200;
    std::string body;
    std::optional<std::size_t> announced_length;  // Content-Length when not the body's
    bool hold = false;                            // answer nothing until the server stops
    std::string headers;                          // further header lines, each ending in CR LF
    bool hold_after = false;                      // send the reply, then nothing more until the server stops
};

// A listening socket on 127.0.0.1 at a port the system chooses, which
// `port` receives.
inline int listen_on_loopback(int backlog, std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, backlog);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

class server_t {
public:
    using responder_t = std::function<reply_t(const request_t&)>;

    explicit server_t(responder_t responder = [](const request_t&) { return reply_t{200, "ok"}; })
        : responder_(std::move(responder)) {
        listener_ = listen_on_loopback(8, port_);
        if (::pipe(stop_pipe_) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
        thread_ = std::thread([this] { run(); });
    }
    ~server_t() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        held_.notify_all();
        const char byte = 0;
        (void)!::write(stop_pipe_[1], &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
    }

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<request_t> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int connections() const { return connections_.load(); }

private:
    // Waits until the socket can be read or the server stops.
    bool wait_readable(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0) return false;
        return (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0;
    }

    void run() {
        while (wait_readable(listener_)) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            const int number = ++connections_;
            // Each connection on its own, so that a client kept alive does
            // not hold up the next.
            workers_.emplace_back([this, client, number] {
                serve(client, number);
                ::close(client);
            });
        }
        for (std::thread& worker : workers_) worker.join();
    }

    void serve(int client, int number) {
        std::string pending;
        for (;;) {
            std::size_t head_end;
            while ((head_end = pending.find("\r\n\r\n")) == std::string::npos)
                if (!receive(client, pending)) return;
            request_t request;
            request.connection = number;
            parse_head(pending.substr(0, head_end), request);
            pending.erase(0, head_end + 4);
            std::size_t length = 0;
            if (const auto value = request.header("Content-Length")) length = std::stoul(*value);
            while (pending.size() < length)
                if (!receive(client, pending)) return;
            request.body = pending.substr(0, length);
            pending.erase(0, length);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const reply_t reply = responder_(request);
            if (reply.hold) {
                std::unique_lock lock(mutex_);
                held_.wait(lock, [this] { return stopping_; });
                return;
            }
            std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n" + reply.headers + "Content-Length: " +
                               std::to_string(reply.announced_length.value_or(reply.body.size())) + "\r\n\r\n" +
                               reply.body;
            if (!send_all(client, text)) return;
            if (reply.hold_after) {
                std::unique_lock lock(mutex_);
                held_.wait(lock, [this] { return stopping_; });
                return;
            }
            if (reply.announced_length && *reply.announced_length != reply.body.size()) return;
        }
    }

    bool receive(int client, std::string& pending) {
        if (!wait_readable(client)) return false;
        char chunk[4096];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    static bool send_all(int client, const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    static void parse_head(const std::string& head, request_t& request) {
        std::size_t line_end = head.find("\r\n");
        const std::string line = head.substr(0, line_end);
        const std::size_t space = line.find(' ');
        request.method = line.substr(0, space);
        request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string header = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const std::size_t colon = header.find(':');
            if (colon == std::string::npos) continue;
            std::size_t value = colon + 1;
            while (value < header.size() && header[value] == ' ') ++value;
            request.headers.emplace_back(header.substr(0, colon), header.substr(value));
        }
    }

    responder_t responder_;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable held_;
    bool stopping_ = false;
    std::vector<request_t> requests_;
    std::atomic<int> connections_{0};
};

}  // namespace test_http
