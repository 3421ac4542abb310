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
// base is known it is the bare offset and the next call looks again. The base
// is what baseAddr gives for the runtime's device path, asked of the dynamic
// loader (dl_iterate_phdr) rather than read from the memory map, which is read
// only when the loader cannot tell.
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

// Signature scanning and byte analysis dumps.

#include <sstream>

namespace emberline::memory {

// Copies up to `size` bytes at `from` into `to` and gives how many could be
// read: the copy stops at the first page that cannot be (a fault never happens).
size_t copyReadable(uintptr_t from, void* to, size_t size);

// The same for several copies in a row, through one pipe kept open.
class ReadableCopy {
public:
    ReadableCopy();
    ~ReadableCopy();
    ReadableCopy(const ReadableCopy&) = delete;
    ReadableCopy& operator=(const ReadableCopy&) = delete;
    size_t operator()(uintptr_t from, void* to, size_t size);

private:
    void open();
    void shut();

    int ends_[2];
};

// Where loaded libraries lie. A value up to `floor` is a plain number, one
// above it and below `end` is an address in the mapped-library region, and one
// of `end` or more is no address at all.
struct AddressRegion {
    uint64_t floor;
    uint64_t end;
};

#if !defined(EMBERLINE_SIMULATED_DEVICE)
// The device: a 39-bit user address space with libraries at its top.
inline constexpr AddressRegion kLibraryRegion{0x7F00000000, 0x8000000000};
#elif defined(__aarch64__)
// qemu-aarch64: the program is loaded at 0x5500000000 and every later mapping
// (the dynamic linker, libraries, stacks, the heap) follows it upwards.
inline constexpr AddressRegion kLibraryRegion{0x5000000000, 0x8000000000};
#elif defined(__x86_64__)
// The native host: a 47-bit user address space whose libraries and anonymous
// mappings lie in its top terabytes.
inline constexpr AddressRegion kLibraryRegion{0x7E0000000000, 0x800000000000};
#else
#error "no mapped-library region known for this target"
#endif

// A byte analysis shows at most this many characters of a string, and follows
// pointers no deeper than this level.
inline constexpr size_t kMaxShownCharacters = 256;
inline constexpr int kMaxAnalysisDepth = 32;

} // namespace emberline::memory

extern "C" {

// A pattern is one token per byte: two hexadecimal digits or "??" (any byte)
// followed by one separator character of any value, or "?" (any byte) followed
// by one separator; any other character in a digit position counts as 0. The
// last token needs no separator; one after it needs one more byte of range.
//
// The address where the whole pattern first matches inside
// [start, start + length), counted from its first token (leading wildcards
// included), or 0. A null pattern, or one of wildcards only, matches nothing.
EMBERLINE_EXPORT uint64_t findPattern(uint64_t start, const char* pattern, uint64_t length);

// The first match in [start, start + length), or 0. Each match is logged (with
// the label, when there is one) and followed by a 1 ms pause. When there is
// more than one, *multiple is set to true (it is never set to false; null is
// allowed) and a warning is logged.
EMBERLINE_EXPORT uint64_t findUniquePattern(bool* multiple, uint64_t start, const char* pattern,
                                            const char* label, uint64_t length);

// Empties the stream's text and clears its error state.
EMBERLINE_EXPORT void resetSS(std::stringstream& stream);
// Writes count * width blanks (none when that is not positive). C linkage only
// gives it its plain exported name: like the other stream functions it serves
// C++ callers.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
EMBERLINE_EXPORT std::ostream& tabs(std::ostream& stream, int count, int width);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
// Ends the stream's text with a line feed, logs it as one line at `priority`,
// then empties the stream.
EMBERLINE_EXPORT void print(std::stringstream& stream, int priority);
// Logs "ptr: " and the address, then describes the 32 bytes there: as text, or
// as four words, each shown as a number, text or a pointer into a library, and
// pointers followed. Forgets the addresses of earlier descriptions first.
EMBERLINE_EXPORT void analyzeBytes(const void* address);

} // extern "C"

// Describes the block at `address` into the log through `stream`, indented by
// `level` * 2 blanks, following pointers one level deeper each. Addresses
// already described are shown as loops; a block that cannot be read, or one
// deeper than kMaxAnalysisDepth, gets one line saying so.
EMBERLINE_EXPORT void analyzeBytes(std::stringstream& stream, const void* address, int level);
