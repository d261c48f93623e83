// A TLS server on 127.0.0.1 with an ephemeral port and the self-signed
// certificate of the test fixtures (made for 127.0.0.1, for these tests
// only): each connection that completes its handshake gets "ok" to its
// request. It counts the handshakes that completed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "online/http_test_server.h"

namespace test_http {

inline std::string fixture(const char* name) { return std::string(HALVORINE_ONLINE_FIXTURES) + "/" + name; }

class tls_server_t {
public:
    tls_server_t() {
        // No return value is checked here: a fixture file that cannot be loaded shows up as
        // handshakes that fail.
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(context_, fixture("loopback_cert.pem").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context_, fixture("loopback_key.pem").c_str(), SSL_FILETYPE_PEM);
        listener_ = listen_on_loopback(4, port_);
        if (::pipe(stop_pipe_) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
        // The thread starts last, because run() reads the context, the listener and the pipe
        // without a lock.
        thread_ = std::thread([this] { run(); });
    }
    // The byte in the pipe wakes poll(), and the join then waits for run() to return. Only after
    // that may the descriptors and the context go, since the thread uses them until its end.
    ~tls_server_t() {
        const char byte = 0;
        (void)!::write(stop_pipe_[1], &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
        SSL_CTX_free(context_);
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    int handshakes() const { return handshakes_.load(); }

private:
    void run() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            // There is no timeout, so the thread sleeps until a client or the stop byte comes. The
            // stop byte wins when both are ready.
            if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) return;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            SSL* ssl = SSL_new(context_);
            SSL_set_fd(ssl, client);
            // A client that rejects the certificate fails here: it is not counted and gets no
            // reply, and the loop goes on to the next one.
            if (SSL_accept(ssl) == 1) {
                ++handshakes_;
                std::string request;
                char chunk[1024];
                // The blank line ends the request's headers; a body would not be waited for.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const int n = SSL_read(ssl, chunk, sizeof chunk);
                    if (n <= 0) break;
                    request.append(chunk, static_cast<std::size_t>(n));
                }
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                SSL_shutdown(ssl);
            }
            // OpenSSL keeps its error queue per thread, so errors of this connection would
            // otherwise still be there for the next one.
            ERR_clear_error();
            SSL_free(ssl);
            ::close(client);
        }
    }

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread thread_;
    // Atomic because the test reads it while the server's thread counts.
    std::atomic<int> handshakes_{0};
};

}  // namespace test_http
