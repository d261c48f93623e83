/*
 * Drives a worker pool that skins containers, using two small functions that count their calls.
 * With nesting at zero a container is handled at once on the calling thread; with nesting at one
 * it becomes a queued job, workers are started if there are none, and FlushSkinUpdates waits until
 * the jobs are done. The tests hold workers back with the global gate_open and read the outcome
 * from the counters in container_t. Containers are locals of the tests, so their jobs must end
 * before they go out of scope.
 */
#include "graphics/skinning_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using graphics::skinning_pool_t;
using std::chrono::milliseconds;

// The containers of a test: each counts its runs and how many workers are
// inside it at once; a gate holds every job until it opens.
struct container_t {
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    // Highest value that inside has reached; it stays at 1 as long as no two workers share the
    // container.
    std::atomic<int> most_inside{0};
    std::atomic<bool> started{false};
    // Not atomic, because only the immediate function writes it, on the thread that later reads
    // it.
    std::thread::id immediate_thread;
};

std::atomic<bool> gate_open{true};

platform::hr::result_t work(const void* c, std::vector<platform::math::matrix_t>& matrices) {
    auto& x = *static_cast<container_t*>(const_cast<void*>(c));
    const int now = ++x.inside;
    int most = x.most_inside;
    // Raises the maximum without a lock. A failed exchange reloads most, so the loop ends once
    // this count is stored or another worker has stored one at least as high.
    while (now > most && !x.most_inside.compare_exchange_weak(most, now)) {
    }
    // Set before the wait at the gate, so a test can tell that a worker has taken the job while
    // the gate still holds it.
    x.started = true;
    matrices.resize(4);  // the worker's own array
    while (!gate_open) std::this_thread::sleep_for(milliseconds(1));
    // Keeps the job in progress for a while, so that an overlap on one container would have time
    // to show.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Lowered before runs is raised: whoever sees the new run count also sees that this worker has
    // left.
    --x.inside;
    ++x.runs;
    return 0;
}

// Returns 7 where work returns 0, so a caller can tell which of the two paths was taken.
platform::hr::result_t immediate(const void* c) {
    auto& x = *static_cast<container_t*>(const_cast<void*>(c));
    x.immediate_thread = std::this_thread::get_id();
    ++x.runs;
    return 7;
}

constexpr graphics::skin_functions_t functions{work, immediate};

// An owner for the queue to hold; it does not own the container, which lives on the test's stack.
std::shared_ptr<void> keeper() { return std::make_shared<int>(0); }

// A gate left shut by one test would hold up the jobs of the next, so it is opened on both sides.
struct SkinningPool : testing::Test {
    void SetUp() override { gate_open = true; }
    void TearDown() override { gate_open = true; }
};

}  // namespace

// The count is cores - 1 held between 2 and 8: 4 cores give 3, and 64 give 63, cut to 8. Zero
// cores must give 2, although 0 - 1 wraps round to a huge number in unsigned arithmetic.
TEST(SkinningPoolSize, IsCoresLessOneBetweenTwoAndEight) {
    const std::array<std::pair<std::uint32_t, std::uint32_t>, 9> table{
        {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {8, 7}, {9, 8}, {12, 8}, {64, 8}}};
    for (auto [cores, workers] : table) EXPECT_EQ(graphics::skinning_pool_size(cores), workers) << cores;
}

TEST_F(SkinningPool, OutsideAnUpdateRunsAtOnceOnTheCallersThreadAndSkipsUnskinned) {
    skinning_pool_t pool(functions, 2);
    container_t c;
    EXPECT_EQ(pool.QueueSkinUpdate(&c, true, keeper()), 7);  // the immediate result
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(c.immediate_thread, std::this_thread::get_id());
    EXPECT_FALSE(pool.JobsPending());
    // Workers start with the first queued job, not with the pool, so the immediate path creates
    // none.
    EXPECT_EQ(pool.WorkerCount(), 0u);

    // Setting nesting by hand puts the pool inside an update.
    pool.nesting = 1;
    EXPECT_EQ(pool.QueueSkinUpdate(&c, false, keeper()), 0);
    EXPECT_FALSE(pool.JobsPending());
    EXPECT_EQ(pool.WorkerCount(), 0u);
    EXPECT_EQ(c.runs, 1);
}

TEST_F(SkinningPool, FlushWithoutWorkersReturnsAndClearsPending) {
    skinning_pool_t pool(functions, 2);
    pool.FlushSkinUpdates();
    EXPECT_FALSE(pool.JobsPending());
    EXPECT_EQ(pool.WorkerCount(), 0u);
}

TEST_F(SkinningPool, OneContainerQueuedTwiceIsOneJob) {
    // One worker, held inside a first job, so the map can be seen.
    skinning_pool_t pool(functions, 1);
    pool.nesting = 1;
    container_t blocker, c;
    // Shut before the blocker is queued, or the only worker could finish it before the map is
    // looked at.
    gate_open = false;
    ASSERT_EQ(pool.QueueSkinUpdate(&blocker, true, keeper()), 0);
    EXPECT_TRUE(pool.JobsPending());
    EXPECT_EQ(pool.WorkerCount(), 1u);
    while (!blocker.started) std::this_thread::sleep_for(milliseconds(1));
    // The blocker has left the map by now, so the count below covers this container alone, and its
    // second queuing joins the entry already waiting.
    ASSERT_EQ(pool.QueueSkinUpdate(&c, true, keeper()), 0);
    ASSERT_EQ(pool.QueueSkinUpdate(&c, true, keeper()), 0);
    EXPECT_EQ(pool.QueuedJobs(), 1u);
    gate_open = true;
    pool.FlushSkinUpdates();
    EXPECT_FALSE(pool.JobsPending());
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(blocker.runs, 1);
}

TEST_F(SkinningPool, EveryJobRunsOnceAndNoContainerOnTwoWorkersAtOnce) {
    skinning_pool_t pool(functions, 4);
    pool.nesting = 1;
    std::array<container_t, 64> many;
    for (auto& c : many) ASSERT_EQ(pool.QueueSkinUpdate(&c, true, keeper()), 0);
    pool.FlushSkinUpdates();
    EXPECT_EQ(pool.WorkerCount(), 4u);
    for (auto& c : many) EXPECT_EQ(c.runs, 1);

    // A few containers queued again and again while workers skin them: a
    // queued container already in progress waits for its worker to finish.
    std::array<container_t, 3> few;
    for (int round = 0; round < 200; ++round) {
        for (auto& c : few) ASSERT_EQ(pool.QueueSkinUpdate(&c, true, keeper()), 0);
        // The pause is longer than the 200 microseconds a job sleeps, giving workers time to take
        // jobs, so that later rounds can meet containers in progress.
        if (round % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    pool.FlushSkinUpdates();
    EXPECT_EQ(pool.QueuedJobs(), 0u);
    for (auto& c : few) {
        EXPECT_GE(c.runs, 1);
        // The exact count depends on timing: a repeat that finds its container still waiting adds
        // no run, so 200 rounds give anything from 1 to 200.
        EXPECT_LE(c.runs, 200);
        EXPECT_EQ(c.most_inside, 1);
        EXPECT_EQ(c.inside, 0);
    }
}

TEST_F(SkinningPool, AKeeperLeftAloneIsReleasedOnTheMainThreadAtTheFlush) {
    skinning_pool_t pool(functions, 2);
    pool.nesting = 1;
    std::mutex m;
    std::thread::id released_on;
    bool released = false;
    container_t c;
    gate_open = false;
    {
        // The deleter records the thread that drops the last reference; the mutex guards the
        // record because that could be a worker.
        std::shared_ptr<void> object(new int(0), [&](void* p) {
            delete static_cast<int*>(p);
            std::lock_guard lock(m);
            released_on = std::this_thread::get_id();
            released = true;
        });
        ASSERT_EQ(pool.QueueSkinUpdate(&c, true, object), 0);
        while (!c.started) std::this_thread::sleep_for(milliseconds(1));
    }  // the last outside reference goes while the job runs
    gate_open = true;
    while (c.runs == 0) std::this_thread::sleep_for(milliseconds(1));
    std::this_thread::sleep_for(milliseconds(20));  // time for a worker to drop it, were it to
    {
        std::lock_guard lock(m);
        EXPECT_FALSE(released);
    }
    // The flush lets go of the pool's reference on the calling thread, so the deleter runs here.
    pool.FlushSkinUpdates();
    std::lock_guard lock(m);
    EXPECT_TRUE(released);
    EXPECT_EQ(released_on, std::this_thread::get_id());
}

TEST_F(SkinningPool, StopDropsThePoolAndALaterJobMakesANewOne) {
    skinning_pool_t pool(functions, 3);
    pool.nesting = 1;
    container_t a, b;
    ASSERT_EQ(pool.QueueSkinUpdate(&a, true, keeper()), 0);
    // Called without a flush, so the run counted below has to come from the stop itself.
    pool.StopSkinningPool();
    EXPECT_EQ(a.runs, 1);  // the stop drains the map first
    EXPECT_EQ(pool.WorkerCount(), 0u);
    EXPECT_FALSE(pool.JobsPending());

    ASSERT_EQ(pool.QueueSkinUpdate(&b, true, keeper()), 0);
    EXPECT_EQ(pool.WorkerCount(), 3u);
    pool.FlushSkinUpdates();
    EXPECT_EQ(b.runs, 1);
}

TEST_F(SkinningPool, TheProcessPoolTakesOneSetOfFunctions) {
    skinning_pool_t& pool = graphics::SkinningPool(functions);
    EXPECT_EQ(&graphics::SkinningPool(functions), &pool);
    EXPECT_GE(pool.PoolSize(), 2u);
    EXPECT_LE(pool.PoolSize(), 8u);
    // Shares work with the first set and differs only in the immediate function, which is enough
    // to be refused.
    constexpr graphics::skin_functions_t other{work, [](const void*) { return platform::hr::result_t{0}; }};
    EXPECT_THROW(graphics::SkinningPool(other), std::logic_error);
    // Ends the workers but leaves the pool object in place, so the reference can still be read.
    graphics::StopProcessSkinningPool();
    EXPECT_EQ(pool.WorkerCount(), 0u);
}
