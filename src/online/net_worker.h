// The account service's request worker: one thread that sends the
// service's requests one at a time on its own transport. Callers submit a
// request and wait on its future. A session request answered 401 renews
// the session once: silently from the stored refresh token, or by handing a
// device authorization to the main window and holding session requests
// back until the player has logged in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/net_service.h"
#include "online/net_request.h"

namespace NetService {

struct PendingItem {
    Request request;
    std::promise<Response> promise;
};

// Hands a device authorization to the main window (window message 1052).
using login_poster_t = std::function<void(std::unique_ptr<AuthSource> source)>;
// Posts the message to the shell's main window; the queue keeps the source
// until the message was handled or dropped.
void PostLoginToMainWindow(std::unique_ptr<AuthSource> source);

class RequestWorker {
public:
    // Run states; a worker whose loop ended on an exception is stopped.
    static constexpr std::int32_t built = 0, running = 1, stop_requested = 2, stopped = 3;

    explicit RequestWorker(Network::transport_settings_t transport = {}, login_poster_t poster = PostLoginToMainWindow);
    ~RequestWorker();
    RequestWorker(const RequestWorker&) = delete;
    RequestWorker& operator=(const RequestWorker&) = delete;

    // Starts the thread and waits until its loop has begun.
    void Start();
    // Stops the loop after the request being sent and joins the thread;
    // queued items end with a broken promise.
    void Dispose();
    // Run state 0 or 1 with a thread.
    bool Running() const;
    std::int32_t run_state() const { return run_state_.load(); }

    // Queues a copy of the request (mode 0: the session queue).
    std::future<Response> Enqueue(Request request);
    // Wakes the loop (a session was renewed, a login ended).
    void Wake();
    Network::BlockingCurl& transport() { return transport_; }
    void post_login(std::unique_ptr<AuthSource> source);

private:
    enum class take_t { stop, none, item };
    take_t take(PendingItem& item);
    void loop();
    void process(PendingItem& item);
    void fail_queued(std::exception_ptr error);

    std::atomic<std::int32_t> run_state_{built};
    Network::BlockingCurl transport_;
    login_poster_t poster_;
    std::mutex mutex_;
    std::deque<PendingItem> session_queue_, sessionless_queue_;
    std::condition_variable condition_;
    std::thread thread_;
};

// The process-wide worker handle.
std::shared_ptr<RequestWorker> CurrentWorker();
void SetWorker(std::shared_ptr<RequestWorker> worker);

// Queues the request on the running worker; raises "No request worker
// exists." without one.
std::future<Response> Submit(Request request);
// A token request (to the token endpoint, JSON body) through the worker,
// waited for; the worker's failure is raised here.
Response PostTokenRequest(nlohmann::json body, RequestOptions options = {auth_none, accept_json});
// The worker's handling of one request: a response, or nothing when the
// request waits for a login.
std::optional<Response> SendRequest(RequestWorker& worker, Request& request);

}  // namespace NetService
