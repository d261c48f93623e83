#include "graphics/skinning_pool.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "app/system_information.h"

namespace graphics {
namespace {

using lock_t = std::unique_lock<platform::critical_section_t>;

// A worker that finds only containers already in progress elsewhere waits
// this long before it looks again, rather than spinning.
constexpr auto busy_container_wait = std::chrono::milliseconds(16);

std::vector<platform::event_t*> raw(const std::vector<std::unique_ptr<platform::event_t>>& events) {
    std::vector<platform::event_t*> list;
    list.reserve(events.size());
    for (const auto& e : events) list.push_back(e.get());
    return list;
}

}  // namespace

std::uint32_t skinning_pool_size(std::uint32_t physical_cores) {
    const std::uint32_t spare = physical_cores == 0 ? 0 : physical_cores - 1;
    return std::clamp<std::uint32_t>(spare, 2, 8);
}

skinning_pool_t::skinning_pool_t(skin_functions_t functions, std::uint32_t workers)
    : functions_(functions), size_(workers) {
    if (!functions.work || !functions.immediate) throw std::invalid_argument("skinning_pool_t: missing job function");
    if (workers == 0) throw std::invalid_argument("skinning_pool_t: no workers");
}

skinning_pool_t::~skinning_pool_t() { StopSkinningPool(); }

platform::hr::result_t skinning_pool_t::QueueSkinUpdate(const void* container, bool has_skin_information,
                                                         std::shared_ptr<void> keeper) {
    if (nesting <= 0) return functions_.immediate(container);
    if (!has_skin_information) return 0;
    lock_t lock(lock_);
    // One job per container: the newer one replaces it. The replaced keeper
    // is dropped here, on the main thread.
    jobs_[container] = std::move(keeper);
    stop_request_ = false;
    jobs_pending_ = true;
    if (threads_.empty()) StartWorkers();
    WakeIdleWorker();
    return 0;
}

void skinning_pool_t::StartWorkers() {
    idle_events_.clear();
    wake_events_.clear();
    for (std::uint32_t i = 0; i < size_; ++i) {
        idle_events_.push_back(std::make_unique<platform::event_t>(true, false));
        wake_events_.push_back(std::make_unique<platform::event_t>(false, true));
    }
    threads_.reserve(size_);
    for (std::uint32_t i = 0; i < size_; ++i) threads_.emplace_back(&skinning_pool_t::SkinWorkerThread, this, i);
}

// Round robin from the worker after the last one woken; a worker found idle
// counts as busy from now on. When none is idle the busy ones take the job
// when they next look at the map.
void skinning_pool_t::WakeIdleWorker() {
    const std::size_t count = threads_.size();
    for (std::size_t step = 1; step <= count; ++step) {
        const std::size_t i = (last_woken_ + step) % count;
        if (!idle_events_[i]->is_set()) continue;
        last_woken_ = i;
        idle_events_[i]->reset();
        wake_events_[i]->set();
        return;
    }
}

void skinning_pool_t::SkinWorkerThread(std::size_t index) {
    std::vector<platform::math::matrix_t> bone_matrices;
    platform::event_t& idle = *idle_events_[index];
    platform::event_t& wake = *wake_events_[index];
    for (;;) {
        lock_t lock(lock_);
        idle.reset();
        while (!jobs_.empty()) {
            const void* container = nullptr;
            std::shared_ptr<void> keeper;
            for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
                if (in_progress_.count(it->first)) continue;
                container = it->first;
                keeper = std::move(it->second);
                in_progress_.insert(container);
                jobs_.erase(it);
                break;
            }
            lock.unlock();
            if (container) {
                (void)functions_.work(container, bone_matrices);
                lock.lock();
                in_progress_.erase(container);
                // The keeper may hold the last reference: the main thread drops it.
                done_.push_back(std::move(keeper));
            } else {
                std::this_thread::sleep_for(busy_container_wait);
                lock.lock();
            }
        }
        if (stop_request_) {
            idle.set();
            return;
        }
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
        // A wake that came while this worker was busy means another look.
        if (wake.wait(0)) continue;
        idle.set();
        lock.unlock();
        wake.wait();
    }
}

void skinning_pool_t::SignalAllAndWaitIdle(lock_t& lock) {
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        idle_events_[i]->reset();
        wake_events_[i]->set();
    }
    const std::vector<platform::event_t*> idle = raw(idle_events_);
    lock.unlock();
    if (!idle.empty()) (void)platform::wait_all(idle);
}

std::vector<std::shared_ptr<void>> skinning_pool_t::TakeDone() {
    std::lock_guard lock(lock_);
    return std::exchange(done_, {});
}

void skinning_pool_t::FlushSkinUpdates() {
    lock_t lock(lock_);
    SignalAllAndWaitIdle(lock);
    TakeDone();  // the keepers are released here, on the main thread
    jobs_pending_ = false;
}

void skinning_pool_t::StopSkinningPool() {
    lock_t lock(lock_);
    stop_request_ = true;
    SignalAllAndWaitIdle(lock);
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    std::vector<std::shared_ptr<void>> left;
    {
        std::lock_guard relock(lock_);
        threads_.clear();
        wake_events_.clear();
        idle_events_.clear();
        last_woken_ = 0;
        left = std::exchange(done_, {});
        // Nothing is left queued once the workers drained the map; without
        // workers (never started) the map is empty too.
        for (auto& job : jobs_) left.push_back(std::move(job.second));
        jobs_.clear();
    }
    left.clear();
    jobs_pending_ = false;
}

void skinning_pool_t::PassLoaderLock() { std::lock_guard lock(lock_); }

std::size_t skinning_pool_t::WorkerCount() const {
    std::lock_guard lock(lock_);
    return threads_.size();
}

std::size_t skinning_pool_t::QueuedJobs() const {
    std::lock_guard lock(lock_);
    return jobs_.size();
}

namespace {
std::unique_ptr<skinning_pool_t>& process_pool() {
    static std::unique_ptr<skinning_pool_t> pool;
    return pool;
}
}  // namespace

skinning_pool_t& SkinningPool(const skin_functions_t& functions) {
    auto& pool = process_pool();
    if (!pool) {
        pool = std::make_unique<skinning_pool_t>(functions, skinning_pool_size(WriteSystemInformation()->physical_cores));
    }
    if (!(pool->Functions() == functions)) throw std::logic_error("SkinningPool: different job functions");
    return *pool;
}

void StopProcessSkinningPool() {
    if (auto& pool = process_pool()) pool->StopSkinningPool();
}

}  // namespace graphics
