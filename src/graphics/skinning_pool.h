// The background skinning pool: while the 3D models are updated, software
// skinning jobs go to a few worker threads instead of running one after
// another on the main thread; the update's end flushes them, and so does
// every operation that reads or replaces mesh data.
//
// A job is keyed by its mesh container and carries a keeper, a shared
// reference that keeps the container's object alive until the job is done.
// The objects' reference counts are not atomic, so a worker never drops a
// keeper: a finished job's keeper goes to a done list and is released on the
// main thread at the next flush (or at the stop). An object whose last
// outside reference is dropped while its job is queued is therefore
// destroyed at the next flush, on the main thread.
//
// Threads: queueing, flushing, stopping and the nesting counter belong to
// the main thread. The job map, the in-progress set, the done list and the
// events are guarded by the loader lock, which a worker never holds while it
// skins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/math.h"
#include "platform/sync.h"

namespace graphics {

// One skinning job on a worker: the container, and the worker's own matrix
// array, which the job may grow.
using skin_work_t = platform::hr::result_t (*)(const void* container,
                                               std::vector<platform::math::matrix_t>& bone_matrices);
// The same job done at once on the calling thread, outside a model update.
using skin_now_t = platform::hr::result_t (*)(const void* container);

struct skin_functions_t {
    skin_work_t work = nullptr;
    skin_now_t immediate = nullptr;
    friend bool operator==(const skin_functions_t&, const skin_functions_t&) = default;
};

// The number of workers for a machine: physical cores − 1 (0 for 0 cores),
// clamped to 2..8, so the main thread keeps a core of its own.
std::uint32_t skinning_pool_size(std::uint32_t physical_cores);

class skinning_pool_t {
public:
    // Both functions are required (std::invalid_argument otherwise); the
    // workers, `workers` of them (at least 1), are made at the first job.
    skinning_pool_t(skin_functions_t functions, std::uint32_t workers);
    ~skinning_pool_t();  // stops the pool
    skinning_pool_t(const skinning_pool_t&) = delete;
    skinning_pool_t& operator=(const skinning_pool_t&) = delete;

    // Raised by the model update for the duration of its walk; jobs go to
    // the workers only while it is above 0. Main thread only.
    std::int32_t nesting = 0;

    // Set when a job is queued, cleared by a flush and the stop. Main thread
    // only, read without the lock by the flush checks.
    bool JobsPending() const { return jobs_pending_; }

    // Outside a model update (nesting 0 or less) runs the immediate function
    // on the container now and gives its result. Else a container without
    // skin information gives 0 and queues nothing; otherwise the job is
    // stored with its keeper, replacing any job still queued for the
    // container, the workers are made when none exist, and one idle worker
    // is woken. Gives 0 then.
    platform::hr::result_t QueueSkinUpdate(const void* container, bool has_skin_information,
                                           std::shared_ptr<void> keeper);

    // Wakes every worker and waits until all are idle, so every queued job is
    // done; then releases the finished jobs' keepers here and clears jobs
    // pending. Without workers it returns at once.
    void FlushSkinUpdates();

    // Stops and joins the workers and drops them with their events; the
    // keepers are released here. A later job makes a new pool.
    void StopSkinningPool();

    // Enters and leaves the loader lock once, so that no worker is inside it
    // at that moment (the drawing paths do this when nothing is pending).
    void PassLoaderLock();

    std::size_t WorkerCount() const;
    std::size_t QueuedJobs() const;
    std::uint32_t PoolSize() const { return size_; }
    const skin_functions_t& Functions() const { return functions_; }

private:
    void SkinWorkerThread(std::size_t index);
    void StartWorkers();
    void WakeIdleWorker();
    void SignalAllAndWaitIdle(std::unique_lock<platform::critical_section_t>& lock);
    std::vector<std::shared_ptr<void>> TakeDone();

    const skin_functions_t functions_;
    const std::uint32_t size_;
    bool jobs_pending_ = false;

    mutable platform::critical_section_t lock_;  // the loader lock
    bool stop_request_ = false;
    std::map<const void*, std::shared_ptr<void>> jobs_;
    std::set<const void*> in_progress_;
    // Keepers of finished jobs, released by the main thread.
    std::vector<std::shared_ptr<void>> done_;
    std::vector<std::unique_ptr<platform::event_t>> idle_events_;  // manual-reset
    std::vector<std::unique_ptr<platform::event_t>> wake_events_;  // auto-reset
    std::vector<std::thread> threads_;
    std::size_t last_woken_ = 0;
};

// The mesh objects' one pool, made at its first use with the functions given
// then and as many workers as `skinning_pool_size` gives for the physical
// cores of the system-information record. Later calls must give the same
// functions (std::logic_error otherwise).
skinning_pool_t& SkinningPool(const skin_functions_t& functions);
// Stops the process-wide pool when it has been made (device release).
void StopProcessSkinningPool();

}  // namespace graphics
