/*
 * Drives a pool of reusable scratch blocks through its whole cycle: a take reserves a block for
 * the calling thread, and three refreshes by that thread make it free for a later take. Blocks
 * taken between two refreshes age together as one generation, and most tests count refreshes
 * against that rule. Further cases cover the limit on what a generation gives back, the slow
 * trimming of a large free list, the two separately aged sets, the ring used when allocation
 * fails, and thread exit. The last test goes through the global string buffer functions instead of
 * a local pool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/work_buffer.h"

using TRANS_CODE::work_pool_t;
using TRANS_CODE::work_set_t;

TEST(WorkBuffer, BlockCapacityIsRequestPlus64RoundedDown) {
    // A request of 100 gives 164, rounded down to 128. An exact multiple such as 64 moves up to
    // 128, so the capacity exceeds the request by at least one byte.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 64}, {1, 64}, {63, 64}, {64, 128}, {100, 128}, {128, 192}};
    for (const auto& [request, capacity] : cases) EXPECT_EQ(work_pool_t::block_capacity(request), capacity) << request;
    work_pool_t pool;
    EXPECT_EQ(pool.take(0).capacity, 64u);
    EXPECT_EQ(pool.take(100).capacity, 128u);
}

TEST(WorkBuffer, BlockStaysReservedUntilTheThirdRefresh) {
    work_pool_t pool;
    const auto block = pool.take(100);
    std::memset(block.data, 'x', 100);
    pool.refresh();
    pool.refresh();
    EXPECT_FALSE(pool.is_free(block.data));
    // Taken while the first one is still reserved: never the same block.
    EXPECT_NE(pool.take(100).data, block.data);
    EXPECT_EQ(std::string(static_cast<const char*>(block.data), 100), std::string(100, 'x'));
    pool.refresh();
    EXPECT_TRUE(pool.is_free(block.data));
    // The block taken after the second refresh has aged only once here, so the first block is the
    // only free one that this request can get.
    EXPECT_EQ(pool.take(100).data, block.data);
}

TEST(WorkBuffer, AgeingKeepsTheLargest64BlocksOfAGeneration) {
    work_pool_t pool;
    std::vector<void*> blocks;
    // Steps of 64 bytes give each block its own capacity, in rising order, so index 0 is the
    // smallest.
    for (int i = 0; i < 70; ++i) blocks.push_back(pool.take(1000 + 64 * i).data);
    for (int i = 0; i < 3; ++i) pool.refresh();
    EXPECT_EQ(pool.free_blocks(), 64u);
    // 70 blocks less the 64 kept leaves six to drop, and those are the smallest, indexes 0 to 5.
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(pool.is_free(blocks[i])) << i;
    EXPECT_TRUE(pool.is_free(blocks[6]));
    EXPECT_TRUE(pool.is_free(blocks[69]));
}

TEST(WorkBuffer, TrimFreesOneBlockPerRefreshSmallestThriceThenLargest) {
    work_pool_t pool;
    std::vector<void*> first, second;
    // Sixty per generation stays under the limit of 64, so ageing drops none and each missing
    // block below is due to trimming.
    for (int i = 0; i < 60; ++i) first.push_back(pool.take(1000 + 64 * i).data);
    pool.refresh();
    for (int i = 0; i < 60; ++i) second.push_back(pool.take(100000 + 64 * i).data);
    pool.refresh();
    pool.refresh();
    EXPECT_EQ(pool.free_blocks(), 60u);
    pool.refresh();  // the second frame's blocks come back: 120, one trimmed
    EXPECT_EQ(pool.free_blocks(), 119u);
    EXPECT_FALSE(pool.is_free(first[0]));
    // With first[0] already gone, these three refreshes take the next smallest and leave 118, 117
    // and 116 blocks.
    for (int i = 1; i < 4; ++i) {
        pool.refresh();
        EXPECT_EQ(pool.free_blocks(), 119u - i);
        EXPECT_FALSE(pool.is_free(first[i]));
    }
    EXPECT_TRUE(pool.is_free(second[59]));
    pool.refresh();  // the fifth goes from the top
    EXPECT_FALSE(pool.is_free(second[59]));
    EXPECT_TRUE(pool.is_free(first[4]));
    // After one block from the top, trimming returns to the small end.
    pool.refresh();
    EXPECT_FALSE(pool.is_free(first[4]));
}

TEST(WorkBuffer, IdleRefreshTakesNoLock) {
    work_pool_t pool;
    pool.take(10);
    // Three refreshes empty the reserved generations. With nothing left to age and one free block,
    // later refreshes must leave the lock count unchanged.
    for (int i = 0; i < 3; ++i) pool.refresh();
    const auto entries = pool.lock_entries();
    for (int i = 0; i < 10; ++i) pool.refresh();
    EXPECT_EQ(pool.lock_entries(), entries);
}

// A refresh ages only the active set. The frame block therefore gains no age while messages are
// active, and needs three refreshes of its own after the switch back.
TEST(WorkBuffer, FrameBlocksSurviveRefreshesWhileTheMessageSetIsActive) {
    work_pool_t pool;
    const void* frame_block = pool.take(10).data;
    pool.set_active(work_set_t::message);
    const void* message_block = pool.take(20).data;
    for (int i = 0; i < 3; ++i) pool.refresh();
    EXPECT_TRUE(pool.is_free(message_block));
    EXPECT_FALSE(pool.is_free(frame_block));
    pool.set_active(work_set_t::frame);
    for (int i = 0; i < 3; ++i) pool.refresh();
    EXPECT_TRUE(pool.is_free(frame_block));
}

namespace {
// Stands in for the allocator and returns null each time, so no take can be met from the heap.
void* refuse(std::size_t) { return nullptr; }
void release_nothing(void*) {}
}  // namespace

TEST(WorkBuffer, FailedAllocationIsServedFromTheThreadRing) {
    work_pool_t pool(refuse, release_nothing);
    std::set<void*> seen;
    const auto first = pool.take(10);
    EXPECT_EQ(first.capacity, work_pool_t::ring_capacity);
    seen.insert(first.data);
    // Large requests step through the same ring as small ones. Each of the ring_size takes must
    // give a different address before the first comes round again.
    for (std::size_t i = 1; i < work_pool_t::ring_size; ++i) seen.insert(pool.take(1 << 20).data);
    EXPECT_EQ(seen.size(), work_pool_t::ring_size);
    EXPECT_EQ(pool.take(10).data, first.data);  // the ring wraps
}

TEST(WorkBuffer, WorkerBlockIsNeverRecycledByAnotherThreadsRefresh) {
    work_pool_t pool;
    void* worker_block = nullptr;
    std::mutex m;
    std::condition_variable cv;
    int stage = 0;
    std::thread worker([&] {
        const auto block = pool.take(500);
        std::memset(block.data, 'w', 500);
        {
            std::lock_guard<std::mutex> lock(m);
            worker_block = block.data;
            stage = 1;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lock(m);
        // Keeps the worker alive until the main thread has finished its frames, since a thread's
        // end returns its blocks. The stage predicate also covers a notification sent before the
        // wait starts.
        cv.wait(lock, [&] { return stage == 2; });
        EXPECT_EQ(std::string(static_cast<const char*>(block.data), 500), std::string(500, 'w'));
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stage == 1; });
    }
    // The main thread runs many frames and takes blocks of the same size.
    for (int frame = 0; frame < 10; ++frame) {
        const auto block = pool.take(500);
        EXPECT_NE(block.data, worker_block);
        std::memset(block.data, 'm', 500);
        pool.refresh();
    }
    EXPECT_FALSE(pool.is_free(worker_block));
    {
        std::lock_guard<std::mutex> lock(m);
        stage = 2;
    }
    cv.notify_all();
    worker.join();
    // The worker has ended: its block is back in the pool.
    EXPECT_TRUE(pool.is_free(worker_block));
}

TEST(WorkBuffer, GlobalBuffersStartEmpty) {
    const auto narrow = TRANS_CODE::GetWorkBufferA(10);
    ASSERT_GE(narrow.capacity, 10u);
    // A zero first element makes the buffer read as an empty string before anything is written to
    // it. Only that element is checked.
    EXPECT_EQ(narrow.data[0], 0);
    const auto wide = TRANS_CODE::GetWorkBufferW(10);
    ASSERT_GE(wide.capacity, 10u);
    EXPECT_EQ(wide.data[0], 0);
    const auto utf8 = TRANS_CODE::GetWorkBufferU8(0);
    EXPECT_EQ(utf8.capacity, 64u);
    RefreshWorkStringBuffer();
}
