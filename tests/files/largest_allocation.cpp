/*
 * Replaces the program's global operator new and delete so that plain and nothrow requests are
 * reported to the probes alive on the calling thread. The probes form a chain per thread through
 * outer_, with current at the innermost, and a request raises the maximum of each one it exceeds.
 * Probes must end in reverse order of creation, as local variables do.
 */
#include "largest_allocation.h"

#include <cstdlib>
#include <new>

namespace files_test {

namespace {

thread_local largest_allocation_t* current = nullptr;

void* allocate(std::size_t size) {
    note_allocation(size);
    // malloc(0) may return null, which operator new would take for failure.
    return std::malloc(size ? size : 1);
}

}  // namespace

largest_allocation_t::largest_allocation_t() : outer_(current) { current = this; }

largest_allocation_t::~largest_allocation_t() { current = outer_; }

void note_allocation(std::size_t size) {
    for (largest_allocation_t* p = current; p; p = p->outer_)
        if (size > p->largest_) p->largest_ = size;
}

}  // namespace files_test

// Plain and nothrow forms; the aligned forms keep the library's own.
void* operator new(std::size_t size) {
    if (void* p = files_test::allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return files_test::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return files_test::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
