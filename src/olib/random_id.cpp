/*
 * Makes random identifiers from one process-wide Mersenne Twister, seeded by the system on first
 * use and guarded by one mutex. SeedRandomIds replaces that engine, so later identifiers follow
 * from the given seed.
 */
#include "olib/random_id.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>

namespace {

std::uint32_t cryptographic_seed() {
    std::uint32_t seed = 0;
    for (;;) {
        const ssize_t n = ::getrandom(&seed, sizeof seed, 0);
        if (n == static_cast<ssize_t>(sizeof seed)) return seed;
        // Only an interrupted call is retried; another error or a short read falls through to
        // std::random_device.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // Without getrandom the library's own non-deterministic source.
    std::random_device device;
    return device();
}

}  // namespace

std::mt19937 MakeRandomIdEngine(std::uint32_t seed) {
    std::mt19937 engine(seed);
    engine.discard(random_id_warm_up);
    return engine;
}

namespace {

std::mutex& id_lock() {
    static std::mutex lock;
    return lock;
}

// Under id_lock().
std::mt19937& id_engine() {
    // Built on first use, so callers must already hold the lock.
    static std::mt19937 engine = MakeRandomIdEngine(cryptographic_seed());
    return engine;
}

}  // namespace

random_id128_t MakeRandomId128() {
    std::lock_guard guard(id_lock());
    return DrawRandomId128(id_engine());
}

void SeedRandomIds(std::uint32_t seed) {
    std::lock_guard guard(id_lock());
    id_engine() = MakeRandomIdEngine(seed);
}
