// A replacement of the global operator new and delete that counts the
// requests and notes the largest one.  Include it in exactly one source of
// a test program that runs in a process of its own (OWN_PROCESS): the
// replacement holds for the whole program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {
// Requests made so far, and the largest single request in bytes (a test may
// set it back to 0).
inline std::atomic<long> allocations{0};
inline std::atomic<std::size_t> largestAllocation{0};
}  // namespace testsupport

// The replacement pairs malloc with free throughout; GCC takes the free in
// the deletes for a mismatch with operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
    testsupport::allocations++;
    std::size_t seen = testsupport::largestAllocation.load();
    while (n > seen && !testsupport::largestAllocation.compare_exchange_weak(seen, n)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
