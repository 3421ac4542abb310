// The interposed allocation functions of emberline-sim. Being defined in the
// executable, they take the place of the C library's for every library of the
// process; each counts the call and hands it to the C library's allocator.

#include "allocation-counter.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* pointer);
}

namespace {
std::atomic<uint64_t> allocationCount{0};
void countAllocation() { allocationCount.fetch_add(1, std::memory_order_relaxed); }
} // namespace

namespace emberline::sim {
uint64_t heapAllocations() { return allocationCount.load(std::memory_order_relaxed); }
} // namespace emberline::sim

// Visible, so that the dynamic linker binds every library's calls to these.
#define INTERPOSED __attribute__((visibility("default")))

extern "C" {

INTERPOSED void* malloc(size_t size) {
    countAllocation();
    return __libc_malloc(size);
}

INTERPOSED void* calloc(size_t count, size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}

INTERPOSED void* realloc(void* pointer, size_t size) {
    countAllocation();
    return __libc_realloc(pointer, size);
}

INTERPOSED void* memalign(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}

INTERPOSED void* aligned_alloc(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}

INTERPOSED int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0) return EINVAL;
    countAllocation();
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr && size != 0) return ENOMEM;
    *result = pointer;
    return 0;
}

INTERPOSED void* valloc(size_t size) {
    countAllocation();
    return __libc_valloc(size);
}

INTERPOSED void* pvalloc(size_t size) {
    countAllocation();
    return __libc_pvalloc(size);
}

INTERPOSED void free(void* pointer) { __libc_free(pointer); }

} // extern "C"
