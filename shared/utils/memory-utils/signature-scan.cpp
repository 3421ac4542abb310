// Signature scanning. A pattern is compiled once into its byte values and
// wildcards; candidates come from memmem on the run of concrete bytes that is
// likely to be the rarest, and only the bytes outside that run are compared at
// each candidate. When candidates come thick (a run of zeros over zeroed
// memory), restarting memmem at each one costs more than a scan, so the rest
// of the range is scanned instead, a block of positions at a time, for the two
// likely rarest bytes at once. The result is the first place where the whole
// pattern matches, exactly where a byte-by-byte scan that restarts one byte
// after each failed partial match would stop.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "logging.hpp"
#include "memory-utils.hpp"

namespace {

constexpr std::array<uint8_t, 256> kDigitValues = [] {
    std::array<uint8_t, 256> values{}; // any other character counts as 0
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values['A' + i] = static_cast<uint8_t>(10 + i);
        values['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return values;
}();

uint8_t digitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// How rare a byte value is likely to be in code and data, in bits: zeros
// (padding, small numbers, the high bytes of pointers) and 0xFF (minus one,
// masks) fill much of any buffer; the other values count as evenly common.
constexpr unsigned rarityBits(uint8_t value) { return value == 0x00 ? 2 : value == 0xFF ? 4 : 8; }

// Candidates closer together than this on average, over any
// kDenseAfterCandidates failed ones in a row, make the scan take over from
// memmem.
constexpr uint64_t kDenseGapBytes = 256;
constexpr uint64_t kDenseAfterCandidates = 16;
// The positions the scan tests together.
constexpr size_t kScanBlock = 64;

struct Token {
    bool wildcard;
    uint8_t value;
};

// Reads the token that starts at `at` (not at the NUL) and returns where the
// next one starts, or null when this token ends the pattern. The NUL is never
// stepped over: a token that it cuts short ("?", or a single digit, whose
// missing digit counts as 0) is read as far as it goes and is the last one.
const char* readToken(const char* at, Token& token) {
    if (at[0] == '?') {
        token = {true, 0};
        if (at[1] == '?') return at[2] == '\0' ? nullptr : at + 3;
        if (at[1] == '\0') return nullptr;
        return at[2] == '\0' ? nullptr : at + 2;
    }
    token = {false, static_cast<uint8_t>(digitValue(at[0]) << 4 | digitValue(at[1]))};
    if (at[1] == '\0') return nullptr;
    return at[2] == '\0' ? nullptr : at + 3;
}

// A pattern as the scan uses it: `leading` wildcards, then `count` tokens of
// which the first is a byte, then `trailing` bytes of range that a separator
// after the last token costs. The values and wildcard flags live in `storage`.
class CompiledPattern {
public:
    explicit CompiledPattern(const char* pattern) {
        if (pattern == nullptr) return;
        const char* at = pattern;
        Token token;
        while (*at == '?') {
            at = readToken(at, token);
            ++leading_;
            if (at == nullptr) return; // wildcards only: nothing to match
        }
        if (*at == '\0') return;
        // Every token but a cut-short last one takes two characters at least.
        size_t capacity = strlen(at) / 2 + 1;
        if (capacity > kInlineTokens) {
            storage_ = static_cast<uint8_t*>(malloc(capacity * 2));
            if (storage_ == nullptr) {
                LOG_ERROR("findPattern: no memory for a pattern of %zu characters", strlen(pattern));
                return;
            }
        } else {
            storage_ = inline_.data();
        }
        values_ = storage_;
        wildcards_ = storage_ + capacity;
        while (true) {
            const char* next = readToken(at, token);
            values_[count_] = token.value;
            wildcards_[count_] = token.wildcard;
            ++count_;
            if (next == nullptr) break;
            if (*next == '\0') {
                trailing_ = 1;
                break;
            }
            at = next;
        }
        chooseRun();
    }
    ~CompiledPattern() {
        if (storage_ != inline_.data()) free(storage_);
    }
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    // The first match in [start, start + length), or 0.
    uint64_t find(uint64_t start, uint64_t length) const {
        if (count_ == 0) return 0;
        if (start + length < start) return 0; // a range that wraps around holds nothing
        uint64_t needed = leading_ + count_ + trailing_;
        if (length < needed) return 0;
        uint64_t lastCandidate = start + (length - needed);
        // The run of candidate c lies at c + runStart; the run of the last
        // candidate ends the searched bytes.
        uint64_t runStart = leading_ + runOffset_;
        auto* from = reinterpret_cast<const uint8_t*>(start + runStart);
        auto* to = reinterpret_cast<const uint8_t*>(lastCandidate + runStart + runLength_);
        // The failed candidates since `window` began; only a pattern with a
        // byte outside its run fails at a candidate.
        const uint8_t* window = from;
        uint64_t failedCandidates = 0;
        while (from < to) {
            auto* found = static_cast<const uint8_t*>(
                memmem(from, static_cast<size_t>(to - from), values_ + runOffset_, runLength_));
            if (found == nullptr) return 0;
            uint64_t candidate = reinterpret_cast<uint64_t>(found) - runStart;
            if (matchesOutsideRun(reinterpret_cast<const uint8_t*>(candidate + leading_))) return candidate;
            from = found + 1;
            if (++failedCandidates == kDenseAfterCandidates) {
                if (static_cast<uint64_t>(from - window) < kDenseGapBytes * kDenseAfterCandidates)
                    return scan(candidate + 1, lastCandidate);
                window = from;
                failedCandidates = 0;
            }
        }
        return 0;
    }

private:
    static constexpr size_t kInlineTokens = 128;

    // The run of consecutive bytes likely to be the rarest (the most bits),
    // the longest of equally rare ones, the first of those; then the two bytes
    // the scan tests: the rarest outside the run and the rarest other one.
    void chooseRun() {
        unsigned bestBits = 0;
        for (size_t i = 0; i < count_;) {
            if (wildcards_[i]) {
                ++i;
                continue;
            }
            size_t end = i;
            unsigned bits = 0;
            for (; end < count_ && !wildcards_[end]; ++end)
                bits += rarityBits(values_[end]);
            if (bits > bestBits || (bits == bestBits && end - i > runLength_)) {
                runOffset_ = i;
                runLength_ = end - i;
                bestBits = bits;
            }
            i = end;
        }
        auto rarest = [&](auto eligible) {
            size_t best = count_;
            for (size_t i = 0; i < count_; ++i)
                if (!wildcards_[i] && eligible(i) &&
                    (best == count_ || rarityBits(values_[i]) > rarityBits(values_[best])))
                    best = i;
            return best;
        };
        scanFirst_ = rarest([&](size_t i) { return i < runOffset_ || i >= runOffset_ + runLength_; });
        if (scanFirst_ == count_) return; // the run is the whole pattern: every candidate matches
        scanSecond_ = rarest([&](size_t i) { return i != scanFirst_; });
    }

    // The first match among the candidates [candidate, lastCandidate]: each
    // block of positions is tested for the scan's two bytes at once (a loop the
    // compiler turns into vector compares), and the whole pattern is compared
    // only where both are in place. It reads nothing outside the candidates'
    // tokens.
    uint64_t scan(uint64_t candidate, uint64_t lastCandidate) const {
        const uint8_t firstValue = values_[scanFirst_], secondValue = values_[scanSecond_];
        while (candidate <= lastCandidate) {
            const size_t positions =
                static_cast<size_t>(std::min<uint64_t>(kScanBlock, lastCandidate - candidate + 1));
            auto* tokens = reinterpret_cast<const uint8_t*>(candidate + leading_);
            const uint8_t* firstBytes = tokens + scanFirst_;
            const uint8_t* secondBytes = tokens + scanSecond_;
            uint8_t hits[kScanBlock];
            uint8_t any = 0;
            if (positions == kScanBlock) {
                for (size_t i = 0; i < kScanBlock; ++i) {
                    hits[i] = (firstBytes[i] == firstValue) & (secondBytes[i] == secondValue);
                    any |= hits[i];
                }
            } else {
                for (size_t i = 0; i < positions; ++i) {
                    hits[i] = (firstBytes[i] == firstValue) & (secondBytes[i] == secondValue);
                    any |= hits[i];
                }
            }
            if (any)
                for (size_t i = 0; i < positions; ++i)
                    if (hits[i] && matchesAll(tokens + i)) return candidate + i;
            candidate += positions;
        }
        return 0;
    }

    bool matchesAll(const uint8_t* tokens) const {
        for (size_t i = 0; i < count_; ++i)
            if (!wildcards_[i] && tokens[i] != values_[i]) return false;
        return true;
    }

    bool matchesOutsideRun(const uint8_t* tokens) const {
        for (size_t i = 0; i < runOffset_; ++i)
            if (!wildcards_[i] && tokens[i] != values_[i]) return false;
        for (size_t i = runOffset_ + runLength_; i < count_; ++i)
            if (!wildcards_[i] && tokens[i] != values_[i]) return false;
        return true;
    }

    uint64_t leading_ = 0;
    size_t count_ = 0;
    uint64_t trailing_ = 0;
    size_t runOffset_ = 0, runLength_ = 0;
    size_t scanFirst_ = 0, scanSecond_ = 0;
    uint8_t* values_ = nullptr;
    uint8_t* wildcards_ = nullptr;
    uint8_t* storage_ = nullptr;
    std::array<uint8_t, kInlineTokens * 2> inline_;
};

} // namespace

uint64_t findPattern(uint64_t start, const char* pattern, uint64_t length) {
    return CompiledPattern(pattern).find(start, length);
}

uint64_t findUniquePattern(bool* multiple, uint64_t start, const char* pattern, const char* label,
                           uint64_t length) {
    if (pattern == nullptr) return 0;
    if (static_cast<int64_t>(start) <= 0 || static_cast<int64_t>(length) <= 0) return 0;
    CompiledPattern compiled(pattern);
    const uint64_t end = start + length;
    uint64_t position = start, first = 0;
    int count = 0;
    while (uint64_t match = compiled.find(position, end - position)) {
        if (first == 0) first = match;
        ++count;
        if (label != nullptr)
            LOG_DEBUG("Sigscan found possible \"%s\": offset 0x%llX, pointer 0x%llX", label,
                      static_cast<unsigned long long>(match - start), static_cast<unsigned long long>(match));
        position = match + 1;
        LOG_DEBUG("start = 0x%llX, end = 0x%llX", static_cast<unsigned long long>(position),
                  static_cast<unsigned long long>(end));
        usleep(1000);
        if (position >= end) break;
    }
    if (count >= 2) {
        if (multiple != nullptr) *multiple = true;
        // Without a label the pattern itself names what matched.
        LOG_WARN("Multiple sig scan matches for \"%s\"!", label != nullptr ? label : pattern);
    }
    return first;
}
