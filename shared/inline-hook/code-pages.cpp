#include "code-pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace emberline::inline_hook {
namespace {

constexpr int64_t kBranchReach = int64_t{1} << 27; // B: +-128 MiB
// Kept free of the reach's ends, so that the instructions after the target
// (where a trampoline jumps back to) are reached too.
constexpr int64_t kReachMargin = 64;
constexpr size_t kRoomAlignment = 16;
constexpr uintptr_t kMiB = uintptr_t{1} << 20;
// Where near pages are asked for, above and below the target: close first,
// so that more of the relocated instructions keep their short forms.
constexpr uintptr_t kHintDistances[] = {1 * kMiB,  2 * kMiB,  4 * kMiB,  8 * kMiB,  16 * kMiB,
                                        32 * kMiB, 64 * kMiB, 96 * kMiB, 120 * kMiB};
#ifdef EMBERLINE_INLINE_HOOK_NO_ISLANDS
// A test build: nothing is ever within a B's reach of a target (no page, no
// replacement), so every hook takes the 16-byte patch.
constexpr bool kNothingInReach = true;
#else
constexpr bool kNothingInReach = false;
#endif
constexpr int kRestingProtection = PROT_READ | PROT_EXEC;
constexpr int kWritingProtection = PROT_READ | PROT_WRITE | PROT_EXEC;

struct CodePage {
    uintptr_t base;
    // Offset just past the last room taken, alignment gaps included. Room is given out upwards
    // from base.
    size_t used;
};

std::vector<CodePage>& codePages() {
    static std::vector<CodePage> pages;
    return pages;
}

size_t pageBytes() {
    static const size_t bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

uintptr_t alignUp(uintptr_t value, uintptr_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
uintptr_t alignDown(uintptr_t value, uintptr_t alignment) { return value / alignment * alignment; }

// The room at the end of `page`, when `bytes` fit there.
uintptr_t roomIn(const CodePage& page, size_t bytes) {
    // With base 0x10000 and used 0x34, start is 0x10040. The end may touch the page's end but not
    // pass it.
    const uintptr_t start = alignUp(page.base + page.used, kRoomAlignment);
    return start + bytes <= page.base + pageBytes() ? start : 0;
}

uintptr_t mapPage(uintptr_t hint) {
    // Without MAP_FIXED the hint is only a wish: existing mappings are not replaced, and the page
    // may land elsewhere, so callers that need nearness must check the result.
    void* page = mmap(reinterpret_cast<void*>(hint), pageBytes(), kRestingProtection,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? 0 : reinterpret_cast<uintptr_t>(page);
}

uintptr_t addPage(uintptr_t base) {
    codePages().push_back(CodePage{base, 0});
    return base;
}

// A new page that a B at `from` reaches, or 0.
uintptr_t mapPageNear(uintptr_t from) {
    for (uintptr_t distance : kHintDistances) {
        // The comparisons keep the distance from wrapping past either end of the address space. A
        // 0 marks a hint to skip, since mmap would read it as "anywhere".
        const uintptr_t hints[2] = {from > distance ? alignDown(from - distance, pageBytes()) : 0,
                                    from < UINTPTR_MAX - distance ? alignDown(from + distance, pageBytes())
                                                                  : 0};
        for (uintptr_t hint : hints) {
            if (hint == 0) continue;
            const uintptr_t page = mapPage(hint);
            if (page == 0) continue;
            if (withinBranchReach(from, page, pageBytes())) return addPage(page);
            // Given back at once, so that up to 18 missed tries do not pile up unused pages.
            munmap(reinterpret_cast<void*>(page), pageBytes());
        }
    }
    return 0;
}

void protect(uintptr_t begin, uintptr_t end, int protection) {
    // mprotect works on whole pages: with 4 KiB pages, 0x1FF8 to 0x2008 becomes 0x1000 to 0x3000.
    const uintptr_t first = alignDown(begin, pageBytes());
    mprotect(reinterpret_cast<void*>(first), alignUp(end, pageBytes()) - first, protection);
}

} // namespace

bool withinBranchReach(uintptr_t from, uintptr_t address, size_t bytes) {
    if (kNothingInReach) return false;
    const int64_t low = static_cast<int64_t>(address - from);
    const int64_t high = static_cast<int64_t>(address + bytes - from);
    return low >= -(kBranchReach - kReachMargin) && high <= kBranchReach - kReachMargin;
}

uintptr_t findRoomNear(uintptr_t from, size_t bytes) {
    if (kNothingInReach) return 0;
    for (const CodePage& page : codePages()) {
        const uintptr_t room = roomIn(page, bytes);
        if (room != 0 && withinBranchReach(from, page.base, pageBytes())) return room;
    }
    const uintptr_t page = mapPageNear(from);
    return page == 0 ? 0 : roomIn(codePages().back(), bytes);
}

uintptr_t findRoom(size_t bytes) {
    for (const CodePage& page : codePages())
        if (const uintptr_t room = roomIn(page, bytes); room != 0) return room;
    const uintptr_t page = mapPage(0);
    return page == 0 ? 0 : roomIn(CodePage{addPage(page), 0}, bytes);
}

void take(uintptr_t address, size_t bytes) {
    // The mark is set from the address rather than increased by `bytes`, so the alignment gap
    // counts: 0x60 bytes taken at offset 0x40 give 0xA0, whatever the mark was before.
    for (CodePage& page : codePages())
        if (address >= page.base && address < page.base + pageBytes())
            page.used = address + bytes - page.base;
}

void writeToPages(uintptr_t address, const void* code, size_t bytes) {
    // The hook's own pages are read-execute at rest; mprotect cannot fail on them.
    protect(address, address + bytes, kWritingProtection);
    std::memcpy(reinterpret_cast<void*>(address), code, bytes);
    protect(address, address + bytes, kRestingProtection);
    // AArch64 does not keep instruction fetches coherent with data writes by itself; without this
    // a core could run stale bytes.
    __builtin___clear_cache(reinterpret_cast<char*>(address), reinterpret_cast<char*>(address + bytes));
}

bool makeWritable(const Coverage& coverage) {
    for (size_t i = 0; i < coverage.count; ++i) {
        const Mapping& mapping = coverage.mappings[i];
        const uintptr_t first = alignDown(mapping.begin, pageBytes());
        if (mprotect(reinterpret_cast<void*>(first), alignUp(mapping.end, pageBytes()) - first,
                     mapping.protection | kWritingProtection) != 0) {
            // The rollback calls mprotect again, which may change errno, and the caller reports
            // the first error.
            const int error = errno;
            Coverage done = coverage;
            // Only the mappings before the refused one were changed: a failure at i = 2 restores 0
            // and 1.
            done.count = i;
            restoreProtection(done);
            errno = error;
            return false;
        }
    }
    return true;
}

void restoreProtection(const Coverage& coverage) {
    for (size_t i = 0; i < coverage.count; ++i) {
        const Mapping& mapping = coverage.mappings[i];
        protect(mapping.begin, mapping.end, mapping.protection);
    }
}

} // namespace emberline::inline_hook
