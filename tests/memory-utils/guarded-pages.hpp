#pragma once
// Pages of memory between two inaccessible pages: bytes placed against either
// guard make any read outside them fault, in every build.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace emberline::testing {

class GuardedPages {
public:
    explicit GuardedPages(size_t pages)
        : pageSize_(static_cast<size_t>(sysconf(_SC_PAGESIZE))), pages_(pages) {
        void* mapping = mmap(nullptr, (pages + 2) * pageSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return;
        base_ = static_cast<uint8_t*>(mapping);
        if (mprotect(base_ + pageSize_, pages * pageSize_, PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, (pages_ + 2) * pageSize_);
            base_ = nullptr;
        }
    }
    ~GuardedPages() {
        if (base_ != nullptr) munmap(base_, (pages_ + 2) * pageSize_);
    }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    bool ok() const { return base_ != nullptr; }
    size_t pageSize() const { return pageSize_; }
    // The first accessible byte, right after the leading guard page.
    uint8_t* begin() const { return base_ + pageSize_; }
    // One past the last accessible byte: the trailing guard page.
    uint8_t* end() const { return begin() + pages_ * pageSize_; }

    // Copies `size` bytes so that they end right at the trailing guard page.
    uint8_t* placeAtEnd(const void* bytes, size_t size) const {
        uint8_t* at = end() - size;
        if (size > 0) memcpy(at, bytes, size);
        return at;
    }
    // Copies `size` bytes so that they start right after the leading guard page.
    uint8_t* placeAtBegin(const void* bytes, size_t size) const {
        if (size > 0) memcpy(begin(), bytes, size);
        return begin();
    }

private:
    size_t pageSize_;
    size_t pages_;
    uint8_t* base_ = nullptr;
};

} // namespace emberline::testing
