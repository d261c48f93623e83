// Work string buffers: short-lived text buffers handed out from a pool and
// taken back automatically a few refreshes later, so that a file name or a
// converted line costs no allocation of its own.
//
// A buffer stays valid until the third RefreshWorkStringBuffer after it was
// taken, counted on the thread that took it. The main thread refreshes once
// per frame; a worker thread's buffers are never recycled by another
// thread's refresh: they age only when that worker refreshes itself, and
// return to the pool when the worker ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace TRANS_CODE {

struct work_block_t {
    void* data = nullptr;
    std::size_t capacity = 0;  // bytes
};

template <typename C>
struct work_buffer_t {
    C* data = nullptr;
    std::size_t capacity = 0;  // characters
};

// The two generation sets: one used while a window message is handled, one
// at all other times.
enum class work_set_t : int { message = 0, frame = 1 };

class work_pool_t {
public:
    // Blocks come from allocate and go back through release; allocate
    // returns nullptr when it cannot serve. The defaults use the heap.
    using allocate_t = void* (*)(std::size_t);
    using release_t = void (*)(void*);

    static constexpr std::size_t generation_keep = 64;  // blocks kept per ageing, free blocks kept
    static constexpr std::size_t ring_size = 16;
    static constexpr std::size_t ring_capacity = 73728;

    work_pool_t();
    work_pool_t(allocate_t allocate, release_t release);
    ~work_pool_t();
    work_pool_t(const work_pool_t&) = delete;
    work_pool_t& operator=(const work_pool_t&) = delete;

    // A block of at least size bytes, recorded in the newest generation of
    // the calling thread's active set. When no block can be had, the next
    // buffer of the thread's own ring (ring_capacity bytes whatever was
    // asked), or a block of capacity 0 when even that cannot be made.
    work_block_t take(std::size_t size);
    // Ages the calling thread's sets and trims the free pool by one block.
    void refresh();
    // The calling thread's active set.
    void set_active(work_set_t set);

    // Inspection, for tests and measurements.
    std::size_t free_blocks() const;
    bool is_free(const void* block) const;
    // Times the pool's lock was entered since the pool was made.
    std::uint64_t lock_entries() const;

    // The capacity a new block gets for a request of size bytes.
    static std::size_t block_capacity(std::size_t size);

    struct core_t;

private:
    std::shared_ptr<core_t> core_;
};

// The process-wide pool.
work_pool_t& GetWorkPool();

work_block_t GetWorkBlock(std::size_t size);
// Narrow and UTF-8 buffers of at least size bytes, first byte 0.
work_buffer_t<char> GetWorkBufferA(std::uint32_t size);
work_buffer_t<char8_t> GetWorkBufferU8(std::uint32_t size);
// A wide buffer of at least size characters, first character 0.
work_buffer_t<char16_t> GetWorkBufferW(std::uint32_t size);

// Chooses the calling thread's active set; the message loop switches the
// main thread between the two.
void SetWorkBufferSet(work_set_t set);

}  // namespace TRANS_CODE

// Recycles the calling thread's buffers; the main thread calls it once per frame.
void RefreshWorkStringBuffer();
