// Watches the heap while a reader works on a lying file: the largest single
// allocation made on this thread while a probe lives. The files test
// program counts through its own operator new (largest_allocation.cpp).
#pragma once

#include <cstddef>

namespace files_test {

class largest_allocation_t {
public:
    largest_allocation_t();
    ~largest_allocation_t();
    largest_allocation_t(const largest_allocation_t&) = delete;
    largest_allocation_t& operator=(const largest_allocation_t&) = delete;

    std::size_t bytes() const { return largest_; }

private:
    friend void note_allocation(std::size_t size);
    largest_allocation_t* outer_;
    std::size_t largest_ = 0;
};

void note_allocation(std::size_t size);

}  // namespace files_test
