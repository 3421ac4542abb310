#pragma once
// The pages the hook maps for islands and trampolines, shared by every hook
// and reused until full, and the writing of code into them and into targets.
// Not thread-safe: A64HookFunction calls these under its lock.

#include <cstddef>
#include <cstdint>

#include "memory-map.hpp"

namespace emberline::inline_hook {

// A B at `from` reaches every byte of [address, address + bytes), and a B in
// there reaches the instructions just after `from`.
bool withinBranchReach(uintptr_t from, uintptr_t address, size_t bytes);

// The start (16-byte aligned) of `bytes` free bytes in the hook's pages
// within branch reach of `from`, mapping a page near it when none has room:
// mmap is asked for pages at several distances above and below, and what it
// gives is checked (a hint onto a mapped range gives a page far away). 0 when
// none can be placed. Nothing is taken until `take`.
uintptr_t findRoomNear(uintptr_t from, size_t bytes);

// The same anywhere; 0 with errno set when no page can be mapped.
uintptr_t findRoom(size_t bytes);

// Takes [address, address + bytes) from room found above.
void take(uintptr_t address, size_t bytes);

// Copies code into the hook's pages, made writable (and kept executable)
// while it is written, and flushes the instruction cache over it.
void writeToPages(uintptr_t address, const void* code, size_t bytes);

// The pages under `coverage` made writable, keeping read and execute (a page
// another thread may be running never loses execute), then restored to
// what the map showed. False with errno set when mprotect refuses.
bool makeWritable(const Coverage& coverage);
void restoreProtection(const Coverage& coverage);

} // namespace emberline::inline_hook
