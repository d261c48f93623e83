/*
 * Sends the account service's requests on one worker thread and gives the caller a future for
 * each. Submit finds the process-wide worker, and Enqueue puts the request into one of two queues
 * under mutex_. The loop then takes an item, sends it through SendRequest and fulfils its promise,
 * or puts it back while a login is awaited. The run state and the login state are atomics that
 * change outside mutex_, so a change the sleeping loop must notice has to be followed by a
 * notification through Wake or Dispose. Submit accepts a worker only after Start.
 */
#include "online/net_worker.h"

#include "app/shell_state.h"
#include "olib/log_stream.h"
#include "online/net_login.h"
#include "online/net_session.h"
#include "platform/window.h"

namespace NetService {

namespace {

std::mutex net_worker_handle_mutex;
std::shared_ptr<RequestWorker> net_worker_handle;

struct worker_stopped_error_t : std::runtime_error {
    worker_stopped_error_t() : std::runtime_error("The request worker stopped.") {}
};

}  // namespace

void PostLoginToMainWindow(std::unique_ptr<AuthSource> source) {
    // As a shared pointer the source can travel as void and still be deleted as an AuthSource;
    // show_login casts it back to that same type.
    std::shared_ptr<AuthSource> payload(std::move(source));
    (void)platform::window::post_message(shell::Shell().main_window, shell::user_message::account_login, 0,
                                         std::static_pointer_cast<void>(payload));
}

RequestWorker::RequestWorker(Network::transport_settings_t transport, login_poster_t poster)
    : transport_(std::move(transport)), poster_(std::move(poster)) {
    transport_.ApplyDefaults();
}

RequestWorker::~RequestWorker() { Dispose(); }

void RequestWorker::Start() {
    std::promise<void> begun;
    std::future<void> started = begun.get_future();
    try {
        // begun can be captured by reference because Start stays in started.get() until the thread
        // has set it. A failure before the loop is raised there too.
        thread_ = std::thread([this, &begun] {
            try {
                run_state_.exchange(running);
                begun.set_value();
            } catch (...) {
                begun.set_exception(std::current_exception());
                return;
            }
            std::this_thread::yield();
            loop();
        });
    } catch (const std::system_error&) {
        // Whatever code the thread library reported, the caller sees this one.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    started.get();
}

bool RequestWorker::Running() const {
    const std::int32_t state = run_state_.load();
    return (state == built || state == running) && thread_.joinable();
}

void RequestWorker::Dispose() {
    try {
        run_state_.exchange(stop_requested);
        if (thread_.joinable()) {
            {
                // The empty lock closes a gap: take may have read the old run state under this
                // mutex without waiting yet. Once the lock has been held, the loop either sees
                // stop_requested or is already waiting and gets the notification.
                std::lock_guard lock(mutex_);
            }
            condition_.notify_all();
            // A thread cannot join itself, so a Dispose that runs on the worker thread detaches it
            // instead.
            if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
            else thread_.join();
        }
    } catch (const std::exception& error) {
        DebugPrintf("NetService::RequestWorker::Dispose: error: %s", error.what());
    } catch (...) {
        DebugPrintf("%s", "NetService::RequestWorker::Dispose: error: Unknown");
    }
}

std::future<Response> RequestWorker::Enqueue(Request request) {
    PendingItem item{std::move(request), {}};
    // Taken before the item moves into the queue, where the worker may serve it at once.
    std::future<Response> future = item.promise.get_future();
    {
        std::lock_guard lock(mutex_);
        // A worker that stopped on a failure serves nobody: fail at once.
        if (run_state_.load() == stopped) throw worker_stopped_error_t();
        (item.request.options.auth_mode == auth_session ? session_queue_ : sessionless_queue_)
            .push_back(std::move(item));
    }
    condition_.notify_all();
    return future;
}

void RequestWorker::Wake() {
    {
        std::lock_guard lock(mutex_);
    }
    condition_.notify_all();
}

void RequestWorker::post_login(std::unique_ptr<AuthSource> source) {
    if (poster_) poster_(std::move(source));
}

RequestWorker::take_t RequestWorker::take(PendingItem& item) {
    std::unique_lock lock(mutex_);
    // Sessionless requests go first, and during AwaitingLogin they are the only ones served. With
    // two session items queued and no sessionless one, that state selects the empty queue and the
    // loop sleeps.
    const auto serving = [this]() -> std::deque<PendingItem>& {
        return !sessionless_queue_.empty() || GetAuthState() == AuthState::AwaitingLogin ? sessionless_queue_
                                                                                          : session_queue_;
    };
    while (run_state_.load() <= running && serving().empty()) condition_.wait(lock);
    if (run_state_.load() >= stop_requested) return take_t::stop;
    // The login state is not guarded by mutex_ and may have changed since the wait, so the queue
    // is chosen again and can be empty; none then sends the loop round once more.
    std::deque<PendingItem>& queue = serving();
    if (queue.empty()) return take_t::none;
    item = std::move(queue.front());
    queue.pop_front();
    return take_t::item;
}

void RequestWorker::process(PendingItem& item) {
    std::optional<Response> response;
    try {
        response = SendRequest(*this, item.request);
    } catch (...) {
        try {
            // A failed request concerns only its caller: the exception goes into the promise and
            // the loop carries on.
            item.promise.set_exception(std::current_exception());
        } catch (const std::future_error&) {
        }
        return;
    }
    if (response) {
        item.promise.set_value(std::move(*response));
        return;
    }
    {
        // No response means that a login is awaited. The item returns to the front, so it keeps
        // its place before the session requests queued after it.
        std::lock_guard lock(mutex_);
        (item.request.options.auth_mode == auth_session ? session_queue_ : sessionless_queue_)
            .push_front(std::move(item));
    }
    std::this_thread::yield();
}

void RequestWorker::fail_queued(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    for (std::deque<PendingItem>* queue : {&session_queue_, &sessionless_queue_}) {
        for (PendingItem& item : *queue) {
            // A promise that already has a result raises future_error; swallowing it lets the
            // remaining items still get theirs.
            try {
                item.promise.set_exception(error);
            } catch (const std::future_error&) {
            }
        }
        queue->clear();
    }
}

void RequestWorker::loop() {
    try {
        for (;;) {
            PendingItem item;
            const take_t taken = take(item);
            // A requested stop leaves the method here and skips the code after the try block: the
            // run state stays stop_requested, and queued promises break when the worker is
            // destroyed.
            if (taken == take_t::stop) return;
            if (taken == take_t::none) {
                std::this_thread::yield();
                continue;
            }
            process(item);
        }
    } catch (const std::exception& error) {
        DebugPrintf("NetService::RequestWorker: error: %s", error.what());
    } catch (...) {
        DebugPrintf("%s", "NetService::RequestWorker: error: Unknown");
    }
    // The loop is over: the worker no longer counts as running, and nobody
    // waits for the items it would have served.
    run_state_.exchange(stopped);
    // Reached only after an exception. Because stopped is set first, an Enqueue that gets the
    // mutex earlier has its item failed here, and a later one sees stopped and throws.
    fail_queued(std::make_exception_ptr(worker_stopped_error_t()));
}

std::shared_ptr<RequestWorker> CurrentWorker() {
    std::lock_guard lock(net_worker_handle_mutex);
    return net_worker_handle;
}

void SetWorker(std::shared_ptr<RequestWorker> worker) {
    // Destroying a worker joins its thread, which can last as long as the request being sent;
    // under the lock, CurrentWorker would block for that time.
    std::shared_ptr<RequestWorker> old;
    {
        std::lock_guard lock(net_worker_handle_mutex);
        old = std::exchange(net_worker_handle, std::move(worker));
    }
    // The old worker stops here, outside the lock, when this was its last
    // handle.
    old.reset();
}

std::future<Response> Submit(Request request) {
    // This handle keeps the worker alive through Enqueue even if SetWorker replaces it meanwhile.
    const std::shared_ptr<RequestWorker> worker = CurrentWorker();
    if (!worker || !worker->Running()) throw std::runtime_error("No request worker exists.");
    return worker->Enqueue(std::move(request));
}

// Blocks until the answer is there, so it must not run on the worker thread: the loop that should
// serve the request would be the one waiting for it.
Response PostTokenRequest(nlohmann::json body, RequestOptions options) {
    Request request{TokenEndpoint(), JsonBody{std::move(body), std::nullopt}, options};
    std::future<Response> future = Submit(std::move(request));
    return future.get();
}

// A session request goes out at most twice per call. A 401, a successful ReLogin and then a 200
// return the second answer; a second 401 sets ReauthFailed, and while that state lasts session
// requests fail before anything is sent.
std::optional<Response> SendRequest(RequestWorker& worker, Request& request) {
    const std::int32_t mode = request.options.auth_mode;
    if (mode == 1 || mode == 2) return Perform(worker.transport(), request);
    if (mode != auth_session) throw std::logic_error("Unknown REQOPT");
    if (GetAuthState() == AuthState::ReauthFailed) throw ExpiredReauthFailedException();
    Response response = Perform(worker.transport(), request);
    if (response.status != 401) return response;
    ReLoginResult relogin = ReLogin(worker);
    if (relogin.kind == ReLoginResult::failed) {
        (void)ExchangeAuthState(AuthState::ReauthFailed);
        throw ExpiredReauthFailedException();
    }
    if (relogin.kind == ReLoginResult::needs_player) {
        (void)ExchangeAuthState(AuthState::AwaitingLogin);
        // Posted after the state has become AwaitingLogin, so that a login finishing quickly on
        // the main thread is not overwritten by that state.
        worker.post_login(std::move(relogin.source));
        return std::nullopt;
    }
    Response again = Perform(worker.transport(), request);
    if (again.status != 401) return again;
    DebugPrintf("%s", "NetService::error: SendRequest: I was told my authentication had expired even though I had "
                      "just successfully re-authenticated, so I'm giving up.");
    (void)ExchangeAuthState(AuthState::ReauthFailed);
    throw ExpiredReauthFailedException();
}

}  // namespace NetService
