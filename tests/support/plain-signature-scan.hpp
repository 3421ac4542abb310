#pragma once
// The signature scan written out plainly, step by step, as the reference that
// findPattern must agree with: skip the leading wildcards, then compare token
// after token byte by byte, restarting one byte after the start of a failed
// partial match. Like findPattern it never steps over the pattern's NUL: a
// token that the NUL cuts short is read as far as it goes (a wildcard, or a
// byte whose missing digit counts as 0) and ends the pattern.

#include <cstdint>

namespace emberline::testing {

inline int plainDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

inline uint64_t plainFindPattern(uint64_t start, const char* pattern, uint64_t length) {
    if (pattern == nullptr) return 0;
    // 1. Count and skip the leading wildcards: "?" and its separator, or "??" and its separator.
    const char* pat = pattern;
    uint64_t leading = 0;
    while (*pat == '?') {
        ++leading;
        if (pat[1] == '?')
            pat += pat[2] == '\0' ? 2 : 3;
        else
            pat += pat[1] == '\0' ? 1 : 2;
    }
    // 2. The first position.
    const uint64_t end = start + length;
    uint64_t position = start + leading;
    if (!(position < end)) return 0;
    // 3. The walk.
    const char* const firstToken = pat;
    const char* token = firstToken;
    bool haveCandidate = false;
    uint64_t candidate = 0;
    while (true) {
        // 3.1 The pattern's end.
        if (*token == '\0') return haveCandidate ? candidate : 0;
        bool mismatch = false;
        // 3.2 A byte token.
        if (*token != '?') {
            int value = plainDigit(token[0]) * 16 + plainDigit(token[1]);
            if (*reinterpret_cast<const uint8_t*>(position) != value) {
                if (haveCandidate) {
                    position = candidate + leading;
                    haveCandidate = false;
                }
                token = firstToken;
                mismatch = true;
            }
        }
        if (!mismatch) {
            // 3.3 A match or a wildcard.
            if (!haveCandidate) {
                candidate = position - leading;
                haveCandidate = true;
            }
            if (token[1] == '\0' || token[2] == '\0') return candidate;
            // 3.4 The next token.
            token += token[0] == '?' && token[1] != '?' ? 2 : 3;
        }
        // 3.5 The next position.
        ++position;
        if (!(position < end)) return 0;
    }
}

} // namespace emberline::testing
