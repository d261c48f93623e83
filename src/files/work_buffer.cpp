/*
 * Lends scratch memory that callers never give back themselves. A block comes from the shared free
 * pool or from the heap and is recorded in the calling thread's active set; refresh ages these
 * sets, and at the third ageing a block returns to the pool or the heap. One mutex guards the pool
 * and the sets, while a few atomics let refresh see without locking that there is nothing to do.
 * If no block can be had, a ring kept by each thread serves instead. A thread that ends returns
 * its blocks to the pool.
 */
#include "files/work_buffer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "files/debug_print.h"

namespace TRANS_CODE {

namespace {

using blocks_t = std::multimap<std::size_t, void*>;

// Failure shows as null instead of an exception, and take then turns to the ring.
void* heap_allocate(std::size_t size) { return ::operator new(size, std::nothrow); }
void heap_release(void* p) { ::operator delete(p); }

// Three generations, oldest first, and how many more ageings the set needs
// before everything in it is back in the pool.
struct generation_set_t {
    // Blocks by capacity in bytes, so the first is the smallest and the last the largest.
    blocks_t generations[3];
    std::atomic<int> countdown{0};
};

struct thread_sets_t {
    generation_set_t sets[2];  // indexed by work_set_t
    std::atomic<int> active{static_cast<int>(work_set_t::frame)};
};

}  // namespace

struct work_pool_t::core_t {
    allocate_t allocate = heap_allocate;
    release_t release = heap_release;

    mutable std::mutex mutex;
    // Counts how often the lock was taken; nothing is ordered by it, so relaxed access is enough.
    mutable std::atomic<std::uint64_t> lock_entries{0};
    blocks_t free;
    std::atomic<std::size_t> free_count{0};
    unsigned trim_counter = 0;
    // Every thread that took a block from this pool; its sets are freed
    // with the pool or returned to the free pool when the thread ends.
    std::vector<std::shared_ptr<thread_sets_t>> threads;

    std::unique_lock<std::mutex> enter() const {
        std::unique_lock<std::mutex> lock(mutex);
        lock_entries.fetch_add(1, std::memory_order_relaxed);
        return lock;
    }

    // Moves the map node itself, so nothing is allocated. The copy of the count lets refresh and
    // free_blocks read the pool's size without the lock.
    void to_free(blocks_t& from, blocks_t::iterator it) {
        free.insert(from.extract(it));
        free_count.store(free.size(), std::memory_order_relaxed);
    }

    void release_all(blocks_t& blocks) {
        for (auto& [capacity, block] : blocks) release(block);
        blocks.clear();
    }

    // A new block lies in generation 2. The first ageing moves it to 1, the second to 0, and the
    // third takes it out, so its memory stays untouched through two ageings.
    void age(generation_set_t& set) {
        const int countdown = set.countdown.load(std::memory_order_relaxed);
        // Zero means that three ageings have passed since the last take, so all generations are
        // empty.
        if (countdown == 0) return;
        set.countdown.store(countdown - 1, std::memory_order_relaxed);
        blocks_t& oldest = set.generations[0];
        // The largest blocks are the dearest to make again; keep those.
        std::size_t kept = 0;
        while (!oldest.empty() && kept < generation_keep) {
            to_free(oldest, std::prev(oldest.end()));
            ++kept;
        }
        release_all(oldest);
        // The oldest generation is empty by now; the two swaps move the others down by one and
        // leave the empty one as the newest.
        std::swap(set.generations[0], set.generations[1]);
        std::swap(set.generations[1], set.generations[2]);
    }

    // At most one block per refresh, so that freeing is spread over frames.
    void trim() {
        if (free.size() <= generation_keep) return;
        blocks_t::iterator victim;
        // The first four trims free the smallest block and the fifth the largest. The counter then
        // restarts at 1, so from there on three small blocks go for each large one.
        if (trim_counter < 4) {
            victim = free.begin();
            ++trim_counter;
        } else {
            victim = std::prev(free.end());
            trim_counter = 1;
        }
        release(victim->second);
        free.erase(victim);
        free_count.store(free.size(), std::memory_order_relaxed);
    }

    // Call it with the lock held. All blocks go to the pool, however many there are; later trims
    // reduce it one by one.
    void give_back(thread_sets_t& sets) {
        for (generation_set_t& set : sets.sets) {
            for (blocks_t& generation : set.generations)
                while (!generation.empty()) to_free(generation, generation.begin());
            set.countdown.store(0, std::memory_order_relaxed);
        }
    }

    // A thread's registry may still own its sets after this, so they are emptied here as well as
    // freed.
    ~core_t() {
        release_all(free);
        for (const auto& sets : threads)
            for (generation_set_t& set : sets->sets)
                for (blocks_t& generation : set.generations) release_all(generation);
    }
};

namespace {

struct thread_entry_t {
    const void* key = nullptr;
    // Weak, so that a thread's record does not keep a pool alive.
    std::weak_ptr<work_pool_t::core_t> core;
    std::shared_ptr<thread_sets_t> sets;
};

// The pools this thread took blocks from; when the thread ends, its blocks
// go back to each pool that still exists.
struct thread_registry_t {
    std::vector<thread_entry_t> entries;

    ~thread_registry_t() {
        for (thread_entry_t& entry : entries) {
            // Holds the pool for the whole step. The lock is declared after it and so is released
            // first, before this pointer could destroy the pool and its mutex.
            const std::shared_ptr<work_pool_t::core_t> core = entry.core.lock();
            if (!core) continue;
            const auto lock = core->enter();
            core->give_back(*entry.sets);
            std::erase(core->threads, entry.sets);
        }
    }

    // Needs no lock, because the entries belong to the calling thread alone.
    thread_sets_t* find(const std::shared_ptr<work_pool_t::core_t>& core) {
        for (thread_entry_t& entry : entries)
            if (entry.key == core.get() && !entry.core.expired()) return entry.sets.get();
        return nullptr;
    }

    // Called with the pool's lock held.
    thread_sets_t& add(const std::shared_ptr<work_pool_t::core_t>& core) {
        std::erase_if(entries, [](const thread_entry_t& e) { return e.core.expired(); });
        auto sets = std::make_shared<thread_sets_t>();
        core->threads.push_back(sets);
        try {
            entries.push_back({core.get(), core, sets});
        } catch (...) {
            // Takes the sets out again, so that the pool and the thread's registry agree on what
            // is registered.
            core->threads.pop_back();
            throw;
        }
        return *sets;
    }
};

thread_local thread_registry_t registry;

// Kept for when the heap cannot serve: no lock, no allocation after the first.
struct ring_t {
    std::unique_ptr<std::byte[]> data;
    std::size_t index = 0;

    work_block_t next() {
        if (!data) {
            data.reset(new (std::nothrow) std::byte[work_pool_t::ring_size * work_pool_t::ring_capacity]);
            if (!data) return {};
        }
        // The ring reuses its blocks in turn, so one is overwritten after ring_size further calls
        // on this thread. Its capacity is fixed whatever size was asked for, so callers must go by
        // the returned capacity.
        index = (index + 1) % work_pool_t::ring_size;
        return {data.get() + index * work_pool_t::ring_capacity, work_pool_t::ring_capacity};
    }
};

thread_local ring_t ring;

}  // namespace

work_pool_t::work_pool_t() : core_(std::make_shared<core_t>()) {}

work_pool_t::work_pool_t(allocate_t allocate, release_t release) : core_(std::make_shared<core_t>()) {
    // A block made by one function is released by the other, so the two must fit together, also
    // when one of them is null and the heap's takes its place.
    core_->allocate = allocate ? allocate : heap_allocate;
    core_->release = release ? release : heap_release;
}

work_pool_t::~work_pool_t() = default;

// Rounds up to a multiple of 64 that is larger than the size: 0 and 63 give 64, 64 and 100 give
// 128. Zero tells that the sum would overflow.
std::size_t work_pool_t::block_capacity(std::size_t size) {
    if (size > SIZE_MAX - 64) return 0;
    return (size + 64) & ~static_cast<std::size_t>(63);
}

work_block_t work_pool_t::take(std::size_t size) {
    core_t& core = *core_;
    try {
        const auto lock = core.enter();
        thread_sets_t* sets = registry.find(core_);
        if (!sets) sets = &registry.add(core_);
        generation_set_t& set = sets->sets[sets->active.load(std::memory_order_relaxed)];

        blocks_t::node_type node;
        // Picks the smallest free block that is large enough, which leaves the larger ones for
        // larger requests.
        if (const auto it = core.free.lower_bound(size); it != core.free.end()) {
            node = core.free.extract(it);
            core.free_count.store(core.free.size(), std::memory_order_relaxed);
        } else if (const std::size_t capacity = block_capacity(size); capacity != 0) {
            if (void* block = core.allocate(capacity)) {
                // A node of the map is made through a one-entry map, so that
                // recording it below cannot fail halfway.
                blocks_t one;
                try {
                    one.emplace(capacity, block);
                } catch (...) {
                    core.release(block);
                    throw;
                }
                node = one.extract(one.begin());
            }
        }
        if (node) {
            // Read before the insert, which leaves the node empty.
            const work_block_t block{node.mapped(), node.key()};
            set.generations[2].insert(std::move(node));
            // Even a set that was half aged starts again at three, the number of ageings this
            // newest block needs.
            set.countdown.store(3, std::memory_order_relaxed);
            return block;
        }
    } catch (const std::bad_alloc&) {
        // Served from the ring below.
    }
    return ring.next();
}

void work_pool_t::refresh() {
    core_t& core = *core_;
    thread_sets_t* sets = registry.find(core_);
    try {
        std::unique_lock<std::mutex> lock;
        generation_set_t* frame = sets ? &sets->sets[static_cast<int>(work_set_t::frame)] : nullptr;
        generation_set_t* message = sets ? &sets->sets[static_cast<int>(work_set_t::message)] : nullptr;
        // Frame blocks age only while the frame set is active, so they keep their contents as long
        // as the thread works with the message set. Message blocks age in either case.
        if (sets && sets->active.load(std::memory_order_relaxed) == static_cast<int>(work_set_t::frame) &&
            frame->countdown.load(std::memory_order_relaxed) != 0) {
            lock = core.enter();
            core.age(*frame);
            core.age(*message);
        } else if (sets && message->countdown.load(std::memory_order_relaxed) != 0) {
            lock = core.enter();
            core.age(*message);
        } else if (core.free_count.load(std::memory_order_relaxed) <= generation_keep) {
            return;
        } else {
            lock = core.enter();
        }
        core.trim();
    } catch (const std::exception& e) {
        DebugPrintW(u"RefreshWorkStringBuffer: %S", e.what());
    } catch (...) {
        LogWriteLineW(u"RefreshWorkStringBuffer: exception.");
    }
}

// Changes only the calling thread, and only where its next blocks are recorded; those already
// taken stay in their set.
void work_pool_t::set_active(work_set_t set) {
    thread_sets_t* sets = registry.find(core_);
    if (!sets) {
        const auto lock = core_->enter();
        sets = &registry.add(core_);
    }
    sets->active.store(static_cast<int>(set), std::memory_order_relaxed);
}

std::size_t work_pool_t::free_blocks() const { return core_->free_count.load(std::memory_order_relaxed); }

bool work_pool_t::is_free(const void* block) const {
    const auto lock = core_->enter();
    return std::any_of(core_->free.begin(), core_->free.end(), [&](const auto& e) { return e.second == block; });
}

std::uint64_t work_pool_t::lock_entries() const { return core_->lock_entries.load(std::memory_order_relaxed); }

work_pool_t& GetWorkPool() {
    static work_pool_t pool;
    return pool;
}

work_block_t GetWorkBlock(std::size_t size) { return GetWorkPool().take(size); }

namespace {

constexpr std::uint32_t size_limit = INT32_MAX;

template <typename C>
work_buffer_t<C> narrow_buffer(std::uint32_t size) {
    const work_block_t block = GetWorkBlock(std::min(size, size_limit));
    work_buffer_t<C> buffer{static_cast<C*>(block.data), block.capacity};
    // An empty buffer has no memory to write to; any other starts as an empty string.
    if (buffer.capacity != 0) buffer.data[0] = 0;
    return buffer;
}

}  // namespace

work_buffer_t<char> GetWorkBufferA(std::uint32_t size) { return narrow_buffer<char>(size); }

work_buffer_t<char8_t> GetWorkBufferU8(std::uint32_t size) { return narrow_buffer<char8_t>(size); }

work_buffer_t<char16_t> GetWorkBufferW(std::uint32_t size) {
    const std::size_t units = std::min(size, size_limit);
    // The size counts characters, the pool bytes: 100 units ask for 200 bytes, for which a new
    // block has 256, a capacity of 128 units.
    const work_block_t block = GetWorkBlock(units * sizeof(char16_t));
    work_buffer_t<char16_t> buffer{static_cast<char16_t*>(block.data), block.capacity / sizeof(char16_t)};
    if (buffer.capacity != 0) buffer.data[0] = 0;
    return buffer;
}

void SetWorkBufferSet(work_set_t set) { GetWorkPool().set_active(set); }

}  // namespace TRANS_CODE

// Ages only the calling thread's blocks, so each thread that takes work buffers has to call it
// itself.
void RefreshWorkStringBuffer() { TRANS_CODE::GetWorkPool().refresh(); }
