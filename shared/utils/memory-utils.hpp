#pragma once
// Memory utilities: the runtime library's load address and offsets into it,
// word dumps, signature scanning and byte analysis dumps. C linkage (except
// `dump`) and exported under their own names for other modules.

#include <cstdint>
#include <cstdio>

#include "export.hpp"

extern "C" {

// The runtime library's load address once known; 0 until then. Written only
// by getRealOffset.
EMBERLINE_EXPORT extern uintptr_t location;

// The start address of the first mapping in /proc/self/maps whose file name
// ends with `path` (the library is opened first, so it is loaded), or 0. The
// memory map names a file by its real path, free of links; a library opened
// through a link is found by the name of what the link points at.
EMBERLINE_EXPORT uint64_t baseAddr(const char* path);

// The address of `offset` in the runtime library: its base plus offset. With
// 0 it is the base itself, which log lines subtract to show offsets. While no
// base is known it is the bare offset and the next call looks again.
EMBERLINE_EXPORT void* getRealOffset(uint64_t offset);

} // extern "C"

// Logs the word at `address`, then `before` words below it up to `after` - 1
// words above it.
EMBERLINE_EXPORT void dump(int before, int after, const void* address);

namespace emberline::memory {
// baseAddr's scan of an open maps file, from its current position: the start
// address of the first line whose path ends with `path`, or 0. Each line is
// read whole, whatever its length; its path is the rest of the line after the
// fifth field (spaces included) without trailing white space. Internal (not
// exported); a separate function so that map lines can be tested as text.
uint64_t findMappingBase(FILE* maps, const char* path);

// getRealOffset(0) as a number: what log lines subtract from an address.
inline uintptr_t runtimeBase() { return reinterpret_cast<uintptr_t>(getRealOffset(0)); }
} // namespace emberline::memory
