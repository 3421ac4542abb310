#pragma once
// What the process map says about a range of addresses: which mappings cover
// it and with what protection, read from /proc/self/maps.

#include <cstddef>
#include <cstdint>

namespace emberline::inline_hook {

struct Mapping {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    int protection = 0; // PROT_READ | PROT_WRITE | PROT_EXEC as the map shows them
};

inline constexpr size_t kMaxCoveringMappings = 4;

// The mappings that cover a range without a gap, in address order, each cut to
// the range, and how far the mapped memory around the range reaches.
struct Coverage {
    Mapping mappings[kMaxCoveringMappings];
    size_t count = 0;
    uintptr_t mappedBegin = 0; // the start of the first mapping, uncut
    uintptr_t mappedEnd = 0;   // the end of the last mapping, uncut

    // The protection bits that every mapping of the range grants.
    int commonProtection() const;
};

// Fills `coverage` for the non-empty range [begin, end). False when a byte of
// it is not mapped, when it takes more than kMaxCoveringMappings mappings, or
// when the map cannot be read.
bool findCoverage(uintptr_t begin, uintptr_t end, Coverage& coverage);

} // namespace emberline::inline_hook
