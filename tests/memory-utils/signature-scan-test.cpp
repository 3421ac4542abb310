#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formatted-text.hpp"
#include "guarded-pages.hpp"
#include "log-capture.hpp"
#include "logging.hpp"
#include "memory-utils.hpp"
#include "plain-signature-scan.hpp"

using emberline::testing::clearLog;
using emberline::testing::format;
using emberline::testing::GuardedPages;
using emberline::testing::LogLine;
using emberline::testing::logLines;
using emberline::testing::plainFindPattern;

namespace {

using Bytes = std::vector<uint8_t>;

// A pattern in a heap block of exactly its length and NUL, so that the
// sanitizers report any read past the NUL.
class ExactText {
public:
    explicit ExactText(const char* text) {
        // A null text leaves the storage empty, so get() returns null and the null-pattern case
        // reaches the scan as a real null pointer.
        if (text == nullptr) return;
        size_t size = strlen(text) + 1;
        storage_.reset(new char[size]);
        memcpy(storage_.get(), text, size);
    }
    const char* get() const { return storage_.get(); }

private:
    std::unique_ptr<char[]> storage_;
};

// Bytes in a heap block of exactly their size, so that the sanitizers report
// any read outside them (before or after).
class ExactBytes {
public:
    explicit ExactBytes(const Bytes& bytes) : storage_(new uint8_t[bytes.size()]) {
        // An empty vector may have a null data(), which memcpy must not be given even for zero
        // bytes. The zero-length block still has a non-null address to scan from.
        if (!bytes.empty()) memcpy(storage_.get(), bytes.data(), bytes.size());
    }
    uint64_t address() const { return reinterpret_cast<uint64_t>(storage_.get()); }

private:
    std::unique_ptr<uint8_t[]> storage_;
};

uint64_t address(const uint8_t* at) { return reinterpret_cast<uint64_t>(at); }

// The match as an offset from start, or nothing.
std::optional<uint64_t> offsetOf(uint64_t match, uint64_t start) {
    // Both scans return 0 for "no match", so 0 has to be told apart before subtracting; otherwise
    // a miss would turn into a huge wrapped offset.
    if (match == 0) return std::nullopt;
    return match - start;
}

const Bytes kSpec = {0x8B, 0x8B, 0x4C};

struct ScanCase {
    const char* what;
    Bytes memory;
    const char* pattern;
    std::optional<uint64_t> expected;              // offset of the match from start
    // Absent means the whole memory, which differs from an explicit 0: that one asks for an empty
    // range over memory that does hold the byte.
    std::optional<uint64_t> length = std::nullopt; // the range, when shorter than the memory
};

const std::vector<ScanCase> kScanCases = {
    {"two leading wildcards: the first 8B at start + 2 or later, less 2",
     {0x8B, 0x8B, 0x00, 0x8B, 0x8B},
     "?? ?? 8B",
     1},
    {"a failed partial match resumes one byte after its start", {0x8B, 0x8B, 0x4C}, "8B 4C", 1},
    {"a failed partial match after a wildcard resumes one byte after its start",
     {0x8B, 0x8B, 0x01, 0x4C, 0x4C},
     "8B ? 4C",
     1},
    {"a leading wildcard belongs to the match", {0x4C, 0x4C}, "? 4C", 0},
    {"a leading wildcard needs its byte inside the range", {0x4C}, "? 4C", std::nullopt},
    {"a leading wildcard's byte is never compared", {0x00, 0x4C}, "?? 4C", 0},
    {"wildcards only: ??", {0x8B, 0x8B}, "??", std::nullopt},
    {"wildcards only: ?", {0x8B, 0x8B}, "?", std::nullopt},
    {"wildcards only: ?? ??", {0x8B, 0x8B, 0x8B}, "?? ??", std::nullopt},
    {"wildcards only: ? ? with a separator", {0x8B, 0x8B, 0x8B}, "? ? ", std::nullopt},
    {"wildcards only: ??? is ?? and its separator", {0x8B, 0x8B, 0x8B}, "???", std::nullopt},
    {"the empty pattern", {0x8B}, "", std::nullopt},
    {"a null pattern", {0x8B}, nullptr, std::nullopt},
    {"the last byte matches without a separator", {0x00, 0x8B}, "8B", 1},
    {"a trailing separator needs one more byte", {0x00, 0x8B}, "8B ", std::nullopt},
    {"a trailing separator with that byte in range", {0x00, 0x8B, 0x00}, "8B ", 1},
    {"a separator after a single ? costs nothing more", {0x00, 0x8B, 0x55}, "8B ? ", 1},
    {"a separator after ?? costs one more byte", {0x00, 0x8B, 0x55}, "8B ?? ", std::nullopt},
    {"a separator after ?? with that byte in range", {0x00, 0x8B, 0x55, 0x66}, "8B ?? ", 1},
    {"lower-case digits", {0x00, 0x8B, 0x4C}, "8b 4c", 1},
    {"mixed-case digits", {0x00, 0xAB, 0xCD, 0xEF}, "aB Cd eF", 1},
    {"a separator of any value, ? included", {0x8B, 0x4C}, "8B?4C", 0},
    {"a digit as a separator", {0x8B, 0x4C, 0xC0}, "8B4C0", std::nullopt},
    {"other characters count as digit 0", {0x01, 0x00, 0x00, 0x01}, "G0 zz x1", 1},
    {"a separator after ?? may be a digit", {0x8B, 0x12, 0xC0}, "8B ??4C", 0},
    {"a single ? whose separator is a digit", {0x00, 0xB0}, "?8B", 0},
    // A token that the pattern's NUL cuts short ends it.
    {"a single ? at the end matches one more byte", {0x8B, 0x00}, "8B ?", 0},
    {"a single ? at the end needs its byte in range", {0x00, 0x8B}, "8B ?", std::nullopt},
    {"a single last digit: its missing digit counts as 0", {0x4C, 0x10, 0x4C, 0x00}, "4C 0", 2},
    {"a single last digit 1 is 10", {0x4C, 0x01, 0x4C, 0x10}, "4C 1", 2},
    {"a double trailing separator is a byte 00", {0x8B, 0x8B, 0x00}, "8B  ", 1},
    {"a double trailing separator needs that byte", {0x00, 0x8B}, "8B  ", std::nullopt},
    {"a single digit with a separator, then the end", {0x40}, "4 C", std::nullopt},
    {"a single digit with a separator and its extra byte", {0x40, 0x00}, "4 C", 0},
    // Ranges.
    {"an empty range", {0x8B}, "8B", std::nullopt, 0},
    {"the rest of a match lies beyond the range", {0x8B, 0x4C}, "8B 4C", std::nullopt, 1},
    {"the first of several matches", {0x8B, 0x4C, 0x8B, 0x4C}, "8B 4C", 0},
    {"no match", {0x8B, 0x4D, 0x8C, 0x4C}, "8B 4C", std::nullopt},
    {"the longest run is not the first token",
     {0x01, 0x8B, 0x07, 0x4C, 0x5A, 0x01, 0x8B, 0x07, 0x4C, 0x5B},
     "8B ? 4C 5B",
     6},
    {"a run before the start of any candidate", {0x4C, 0x5B, 0x8B, 0x00, 0x4C, 0x5B}, "8B ? 4C 5B", 2},
    {"a run whose other bytes differ, then the match",
     {0x00, 0x00, 0x4C, 0x5B, 0x8B, 0x00, 0x4C, 0x5B},
     "8B ? 4C 5B",
     4},
};

// Each case runs at three placements, and the plain scan is held to the same hand-written offsets
// at the two guarded ones. An error in the reference therefore shows here rather than as a
// puzzling fuzz failure.
TEST(SignatureScan, CasesAgreeWithThePlainScanAndTouchNothingOutsideTheRange) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    for (const auto& c : kScanCases) {
        SCOPED_TRACE(c.what);
        ExactText pattern(c.pattern);
        // The full memory is placed even when the case gives a shorter length, so the bytes beyond
        // the range are readable and a match using them would show as a wrong offset.
        uint64_t length = c.length.value_or(c.memory.size());
        // Against each guard page, and in a heap block of exactly the memory.
        for (uint8_t* at : {pages.placeAtEnd(c.memory.data(), c.memory.size()),
                            pages.placeAtBegin(c.memory.data(), c.memory.size())}) {
            EXPECT_EQ(offsetOf(findPattern(address(at), pattern.get(), length), address(at)), c.expected);
            EXPECT_EQ(offsetOf(plainFindPattern(address(at), pattern.get(), length), address(at)),
                      c.expected);
        }
        ExactBytes heap(c.memory);
        EXPECT_EQ(offsetOf(findPattern(heap.address(), pattern.get(), length), heap.address()), c.expected);
    }
}

TEST(SignatureScan, RangeThatWrapsAroundHoldsNothing) {
    // This is 2^64 - 16, so adding the length 32 wraps the end round to 16. The start is then not
    // below the end, and the scan has to return before it reads from these addresses.
    const uint64_t start = ~uint64_t{0} - 15;
    EXPECT_EQ(findPattern(start, "8B 4C", 32), 0u);
    EXPECT_EQ(plainFindPattern(start, "8B 4C", 32), 0u);
}

TEST(SignatureScan, LongPatternFoundAmongNearMisses) {
    // 300 tokens: longer than what a pattern compiles into without the heap.
    std::mt19937 random(7);
    // The fixed seed makes the bytes, and with them the pattern, the same on every run.
    Bytes memory(2000);
    for (auto& byte : memory)
        byte = static_cast<uint8_t>(random());
    std::string pattern;
    for (size_t i = 0; i < 300; ++i) {
        // Room for two characters, the separator and the NUL. The value is a uint8_t, so "%02X"
        // yields exactly two digits.
        char token[4];
        snprintf(token, sizeof token, i % 7 == 3 ? "?? " : "%02X ", memory[1500 + i]);
        pattern += token;
    }
    // The last separator has to go: with it the match would need one more byte after its last
    // token, and the range below ends exactly where the match does.
    pattern.pop_back();
    // Near misses: the same bytes, each spoilt in its last concrete byte.
    for (size_t copy : {100, 500, 900}) {
        // The copies cover 100-399, 500-799 and 900-1199, so they overlap neither each other nor
        // the original at 1500-1799.
        std::copy(memory.begin() + 1500, memory.begin() + 1800, memory.begin() + copy);
        // Token 299 is concrete, since 299 % 7 is 5 and not 3, so the change is compared. Flipping
        // every bit guarantees a different byte, and the copy otherwise fits the pattern up to its
        // last token.
        memory[copy + 299] ^= 0xFF;
    }
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    ExactText text(pattern.c_str());
    // Leaves out the last 200 bytes, so the match at 1500 ends with the last of the 1800 bytes
    // placed.
    uint8_t* at = pages.placeAtEnd(memory.data(), memory.size() - 200);
    EXPECT_EQ(offsetOf(findPattern(address(at), text.get(), 1800), address(at)), 1500u);
    EXPECT_EQ(plainFindPattern(address(at), text.get(), 1800), findPattern(address(at), text.get(), 1800));
    // One byte less cuts off the last token's byte, so the match no longer fits in the range.
    EXPECT_EQ(findPattern(address(at), text.get(), 1799), 0u);
}

// Random patterns over random bytes from a small alphabet, so that matches are
// frequent; random tokens, separators, odd digits and cut patterns.
class PatternFuzzer {
public:
    explicit PatternFuzzer(uint64_t seed) : random_(seed) {}

    std::string pattern() {
        static const char* const kBytes[] = {"8B", "8b", "4C", "4c", "00", "B0", "b0", "40", "0B", "0b"};
        // Pieces that shift or bend the reading of what follows: a lone "4" before a space reads
        // as the byte 40, and "zz" reads as 00.
        static const char* const kOdd[] = {"G0", "zz", "x1", "4", "B", "0", " ", "?"};
        // The repeated space is a weight: four picks in nine give the usual separator. There is no
        // terminating NUL in the array, so sizeof counts just the separators.
        static const char kSeparators[] = {' ', ' ', ' ', ' ', ',', '?', '4', 'x', '\t'};
        std::string text;
        int tokens = pick(9);
        for (int i = 0; i < tokens; ++i) {
            int kind = pick(10);
            if (kind < 5)
                text += kBytes[pick(std::size(kBytes))];
            else if (kind < 7)
                text += "??";
            else if (kind < 9)
                text += "?";
            else
                text += kOdd[pick(std::size(kOdd))];
            // Between tokens a separator is certain; after the last one it comes in a third of the
            // cases, because a trailing separator can make a match need one more byte.
            if (i + 1 < tokens || pick(3) == 0) text += kSeparators[pick(sizeof kSeparators)];
            // Now and then a second separator, which the scan reads as the start of the next token
            // and so shifts the tokens after it.
            if (pick(12) == 0) text += kSeparators[pick(sizeof kSeparators)];
        }
        // The new size runs from 0 to the full size, so the cut may empty the text, split a token
        // or change nothing.
        if (!text.empty() && pick(3) == 0) text.resize(pick(text.size() + 1)); // cut anywhere
        return text;
    }

    Bytes memory() {
        // Mostly bytes that the pattern pieces above can spell, including 40 and B0 from lone
        // digits, so that matches and partial matches are common.
        static const uint8_t kValues[] = {0x8B, 0x4C, 0x00, 0xB0, 0x40, 0x0B, 0x10, 0x01};
        Bytes bytes(pick(40));
        for (auto& byte : bytes)
            byte = kValues[pick(std::size(kValues))];
        return bytes;
    }

    // Returns 0 to count - 1, and 0 for a count of 0, where the remainder would be undefined.
    // Every call that draws advances the one generator, so an added or reordered pick changes all
    // later cases for the same seed.
    size_t pick(size_t count) { return count == 0 ? 0 : random_() % count; }

private:
    std::mt19937_64 random_;
};

TEST(SignatureScan, FuzzedPatternsAndRangesAgreeWithThePlainScan) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    PatternFuzzer fuzzer(20240611);
    int matches = 0, cases = 0, failures = 0;
    // Stops soon after 20 failures, so that one broken rule doesn't flood the output. The count
    // goes up per range, so the last case may take it slightly over.
    for (; cases < 30000 && failures < 20; ++cases) {
        std::string text = fuzzer.pattern();
        Bytes memory = fuzzer.memory();
        ExactText pattern(text.c_str());
        // A range over part of the memory: from an offset, up to its end or less.
        uint64_t from = fuzzer.pick(memory.size() / 4 + 1);
        // Drops up to a quarter of what follows the offset. With 39 bytes and an offset of 9, 30
        // bytes remain, up to 7 are dropped, and the length is 23 to 30.
        uint64_t length = memory.size() - from - fuzzer.pick((memory.size() - from) / 4 + 1);
        length = std::min<uint64_t>(length, memory.size() - from);
        // The heap block holds the range alone, so reads just before or after it are caught. In
        // the two guarded copies the whole memory is present and the start is moved by the offset
        // instead.
        ExactBytes heap(Bytes(memory.begin() + from, memory.begin() + from + length));
        uint64_t starts[] = {address(pages.placeAtEnd(memory.data(), memory.size())) + from,
                             address(pages.placeAtBegin(memory.data(), memory.size())) + from,
                             heap.address()};
        for (uint64_t start : starts) {
            uint64_t expected = plainFindPattern(start, pattern.get(), length);
            uint64_t found = findPattern(start, pattern.get(), length);
            if (expected != 0) ++matches;
            if (found != expected) {
                ++failures;
                // A miss is printed as the largest 64-bit value, which can't be confused with a
                // real offset here.
                ADD_FAILURE() << "pattern \"" << text << "\" over " << memory.size() << " bytes from " << from
                              << ", length " << length << ": found " << offsetOf(found, start).value_or(~0ull)
                              << ", plain scan " << offsetOf(expected, start).value_or(~0ull);
            }
        }
    }
    // Three ranges a case: the corpus matches often and misses often.
    EXPECT_GT(matches, cases * 3 / 10);
    // For the full 30000 cases there are 90000 scans, and the two bounds ask for more than 9000
    // and fewer than 81000 matches. Outside them, agreement would say little about either finding
    // or missing.
    EXPECT_LT(matches, cases * 3 * 9 / 10);
}

// Long ranges where the pattern's run occurs at almost every position (zeros
// with a few other bytes) and the rest of the pattern rarely fits: the scan
// stops restarting memmem and tests blocks of positions, up to the range's
// last byte, which lies against a guard page or at the start of one.
TEST(SignatureScan, DenseCandidatesAgreeWithThePlainScan) {
    GuardedPages pages(2);
    ASSERT_TRUE(pages.ok());
    // Zeros and one 8B: its match follows as many failed candidates as its
    // offset, so some fall right where the scan takes over, some at the end.
    for (size_t size : {300, 301}) {
        for (size_t at : {size_t{19}, size_t{20}, size_t{21}, size_t{22}, size_t{85}, size - 2, size - 1}) {
            Bytes memory(size);
            memory[at] = 0x8B;
            uint64_t start = address(pages.placeAtEnd(memory.data(), memory.size()));
            EXPECT_EQ(offsetOf(findPattern(start, "00 00 00 00 ? 8B", size), start), at - 5)
                << "8B at " << at << " of " << size;
        }
    }
    std::mt19937_64 random(424242);
    auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
    static const char* const kTokens[] = {"00", "00", "00", "8B", "4C", "?", "??"};
    int matches = 0, cases = 0;
    for (; cases < 3000; ++cases) {
        std::string text;
        for (size_t i = 0, tokens = 2 + pick(8); i < tokens; ++i)
            text += std::string(kTokens[pick(std::size(kTokens))]) + (i + 1 < tokens ? " " : "");
        Bytes memory(64 + pick(pages.pageSize() * 2 - 64));
        const size_t scattered = pick(4) == 0 ? 0 : pick(memory.size() / 16 + 1);
        for (size_t i = 0; i < scattered; ++i)
            memory[pick(memory.size())] = pick(2) ? 0x8B : 0x4C;
        // Sometimes a cluster of other bytes near the end, where a match may complete.
        if (pick(2))
            for (size_t i = memory.size() - 1 - pick(8); i < memory.size(); ++i)
                if (pick(2)) memory[i] = pick(2) ? 0x8B : 0x4C;
        ExactText pattern(text.c_str());
        for (uint64_t start : {address(pages.placeAtEnd(memory.data(), memory.size())),
                               address(pages.placeAtBegin(memory.data(), memory.size()))}) {
            const uint64_t expected = plainFindPattern(start, pattern.get(), memory.size());
            if (expected != 0) ++matches;
            ASSERT_EQ(findPattern(start, pattern.get(), memory.size()), expected)
                << "pattern \"" << text << "\" over " << memory.size() << " bytes, " << scattered
                << " scattered: plain scan " << offsetOf(expected, start).value_or(~0ull);
        }
    }
    EXPECT_GT(matches, cases * 2 / 10);
    EXPECT_LT(matches, cases * 2 * 9 / 10);
}

// findUniquePattern as plainly written, over the plain scan.
uint64_t plainFindUniquePattern(bool* multiple, uint64_t start, const char* pattern, uint64_t length) {
    // Both values are judged as signed numbers, so a length or start of 2^63 or more is turned
    // away just like 0.
    if (static_cast<int64_t>(start) <= 0 || static_cast<int64_t>(length) <= 0) return 0;
    uint64_t end = start + length, position = start, first = 0;
    int count = 0;
    while (uint64_t match = plainFindPattern(position, pattern, end - position)) {
        if (first == 0) first = match;
        ++count;
        // Resumes one byte after the start of the match, not after its end, so overlapping matches
        // are counted: "8B 8B" matches twice in 8B 8B 8B.
        position = match + 1;
        if (position >= end) break;
    }
    // The flag is written just for two or more matches and otherwise keeps the caller's value. The
    // pointer must be valid whenever a second match is possible.
    if (count >= 2) *multiple = true;
    return first;
}

TEST(UniqueSignatureScan, FuzzedPatternsAgreeWithThePlainScan) {
    // Fewer cases: every match costs a 1 ms pause.
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    PatternFuzzer fuzzer(77);
    // Discarding is global to the log and not tied to this test, so it must be switched off after
    // the loop for the tests that compare log lines.
    emberline::testing::setLogDiscard(true);
    for (int i = 0; i < 300; ++i) {
        std::string text = fuzzer.pattern();
        Bytes memory = fuzzer.memory();
        // At most 12 bytes means at most 12 matches, which bounds the pauses to about 12 ms a
        // case.
        memory.resize(std::min<size_t>(memory.size(), 12));
        ExactText pattern(text.c_str());
        uint64_t start = address(pages.placeAtEnd(memory.data(), memory.size()));
        // Both flags start out false, so a true one shows that the scan itself set it.
        bool multiple = false, plainMultiple = false;
        uint64_t found = findUniquePattern(&multiple, start, pattern.get(), "fuzz", memory.size());
        uint64_t expected = plainFindUniquePattern(&plainMultiple, start, pattern.get(), memory.size());
        EXPECT_EQ(found, expected) << '"' << text << '"';
        EXPECT_EQ(multiple, plainMultiple) << '"' << text << '"';
    }
    emberline::testing::setLogDiscard(false);
}

LogLine debugLine(std::string text) { return {ANDROID_LOG_DEBUG, emberline::log::kTag, std::move(text)}; }
LogLine warnLine(std::string text) { return {ANDROID_LOG_WARN, emberline::log::kTag, std::move(text)}; }

// The offset is counted from the start of the whole scan even for a later match, found after the
// scan has resumed further on; the pointer is the absolute address.
LogLine foundLine(const char* label, uint64_t start, uint64_t match) {
    return debugLine(std::string("Sigscan found possible \"") + label +
                     format("\": offset 0x%" PRIX64 ", pointer 0x%" PRIX64, match - start, match));
}
// The line expected after each match: the position where the next scan resumes, one past the
// match's start, and the unchanged end of the range.
LogLine positionLine(uint64_t position, uint64_t end) {
    return debugLine(format("start = 0x%" PRIX64 ", end = 0x%" PRIX64, position, end));
}

TEST(UniqueSignatureScan, OneMatchLeavesTheFlagAsTheCallerSetIt) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    const Bytes memory = {0x00, 0x8B, 0x4C, 0x00};
    uint64_t start = address(pages.placeAtEnd(memory.data(), memory.size()));
    // Starting from true as well shows that a single match doesn't clear the flag, which starting
    // from false alone couldn't tell.
    for (bool initial : {false, true}) {
        clearLog();
        bool multiple = initial;
        EXPECT_EQ(findUniquePattern(&multiple, start, "8B 4C", "pair", 4), start + 1);
        EXPECT_EQ(multiple, initial);
        // The match is at offset 1, so the scan resumes at offset 2, finds nothing in 4C 00 and
        // logs no further line.
        EXPECT_EQ(logLines(), (std::vector<LogLine>{foundLine("pair", start, start + 1),
                                                    positionLine(start + 2, start + 4)}));
    }
}

TEST(UniqueSignatureScan, SeveralMatchesSetTheFlagAndWarn) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    // Overlapping matches count too: the next scan starts one byte after a match.
    const Bytes memory = {0x8B, 0x8B, 0x8B, 0x00, 0x8B};
    uint64_t start = address(pages.placeAtEnd(memory.data(), memory.size()));
    const uint64_t end = start + 5;

    clearLog();
    bool multiple = false;
    // The matches are at offsets 0 and 1. The 8B at offset 2 is followed by 00 and the one at
    // offset 4 by the end of the range, so neither counts.
    EXPECT_EQ(findUniquePattern(&multiple, start, "8B 8B", "pair", 5), start);
    EXPECT_TRUE(multiple);
    EXPECT_EQ(logLines(),
              (std::vector<LogLine>{foundLine("pair", start, start), positionLine(start + 1, end),
                                    foundLine("pair", start, start + 1), positionLine(start + 2, end),
                                    warnLine("Multiple sig scan matches for \"pair\"!")}));

    // Without a label only the positions are logged; the warning names the pattern.
    // A match at the last byte ends the scan there.
    clearLog();
    // The call before left the flag true, so without this reset the next check would pass whatever
    // the scan did.
    multiple = false;
    EXPECT_EQ(findUniquePattern(&multiple, start, "8B", nullptr, 5), start);
    EXPECT_TRUE(multiple);
    // "8B" matches at offsets 0, 1, 2 and 4, so scanning resumes at 1, 2, 3 and 5. The last of
    // these is the end itself, and its line is still logged before the warning.
    EXPECT_EQ(logLines(), (std::vector<LogLine>{positionLine(start + 1, end), positionLine(start + 2, end),
                                                positionLine(start + 3, end), positionLine(end, end),
                                                warnLine("Multiple sig scan matches for \"8B\"!")}));

    // A null flag is allowed.
    clearLog();
    EXPECT_EQ(findUniquePattern(nullptr, start, "8B", "single", 5), start);
    EXPECT_EQ(logLines().back(), warnLine("Multiple sig scan matches for \"single\"!"));
}

TEST(UniqueSignatureScan, NoMatchOrNoRangeFindsNothingSilently) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    // The bytes are 8B 8B 4C, so "4C 8B" fails because its 4C is the last byte in the range.
    uint64_t start = address(pages.placeAtEnd(kSpec.data(), kSpec.size()));
    struct Case {
        const char* what;
        uint64_t start;
        const char* pattern;
        uint64_t length;
    };
    // The last two starts don't point into the test's memory, so they must be refused by value,
    // before any byte is read.
    const Case cases[] = {
        {"no match", start, "4C 8B", 3},
        {"a null pattern", start, nullptr, 3},
        {"wildcards only", start, "?? ??", 3},
        {"a length of 0", start, "8B", 0},
        {"a length that is negative as a signed number", start, "8B", uint64_t{1} << 63},
        {"a start that is negative as a signed number", uint64_t{1} << 63, "8B", 3},
        {"a start of 0", 0, "8B", 3},
    };
    for (const auto& c : cases) {
        clearLog();
        bool multiple = false;
        EXPECT_EQ(findUniquePattern(&multiple, c.start, c.pattern, "label", c.length), 0u) << c.what;
        EXPECT_FALSE(multiple) << c.what;
        // Position lines belong to matches, so a call that finds nothing must leave the log empty,
        // even with a label given.
        EXPECT_TRUE(logLines().empty()) << c.what;
    }
}

} // namespace
