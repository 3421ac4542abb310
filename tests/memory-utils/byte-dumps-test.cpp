/*
 * Checks the memory dump by composing the complete expected log text and comparing it line for
 * line. Small helpers build each kind of line, and `analyze` clears the log, runs one dump and
 * returns its lines. The memory comes from guarded pages, where a read beyond the edge faults, or
 * from a loaded library with known contents. Whether a word is followed as a pointer depends on
 * where its value lies relative to `kLibraryRegion`, so several tests first check their addresses
 * against it. The dump remembers the blocks it has seen, which makes the order of calls matter in
 * the stream form.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formatted-text.hpp"
#include "guarded-pages.hpp"
#include "log-capture.hpp"
#include "logging.hpp"
#include "memory-utils.hpp"

using emberline::memory::kLibraryRegion;
using emberline::testing::clearLog;
using emberline::testing::format;
using emberline::testing::GuardedPages;
using emberline::testing::logLines;

namespace {

constexpr const char kFixtureLibrary[] = EMBERLINE_DUMP_FIXTURE_LIBRARY;

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Words and the address in the first line are padded to 16 digits, while loop, unreadable and
// depth lines use the bare form below: 42 is 000000000000002a here and 2a there.
std::string hex16(uint64_t value) { return format("%016" PRIx64, value); }
std::string hex(uint64_t value) { return format("%" PRIx64, value); }
std::string indent(int level) { return std::string(2 * level, ' '); }

std::string ptrLine(uint64_t p) { return "ptr: " + hex16(p); }
std::string wordLine(int level, int i, uint64_t word) {
    return indent(level) + "pos " + std::to_string(i) + ": 0x" + hex16(word);
}
std::string numberLine(int level, int i, uint64_t word) {
    return wordLine(level, i, word) + " (as int = " + std::to_string(word) + ")";
}
// Words shown with characters have their number printed as signed, so a word of all ones ends in
// "(as int = -1)".
std::string textWordLine(int level, int i, uint64_t word, const std::string& text) {
    return wordLine(level, i, word) + " (as chars = \"" + text +
           "\") (as int = " + std::to_string(static_cast<int64_t>(word)) + ")";
}
// `first` is the block's first word as a number, so the characters appear in reverse on a
// little-endian machine: "GameEner" is 0x72656e45656d6147, with 'G' (0x47) as the lowest byte.
std::string charsLine(int level, const std::string& text, uint64_t first) {
    return indent(level) + "chars: \"" + text + "\" (first 8 bytes in hex = 0x" + hex16(first) + ")";
}
std::string loopLine(int level, uint64_t p) { return indent(level) + "! loop at 0x" + hex(p) + "!"; }
std::string unreadableLine(int level, uint64_t p) {
    return indent(level) + "! cannot read 32 bytes at 0x" + hex(p) + "!";
}
std::string depthLine(int level, uint64_t p) {
    return indent(level) + "! not following 0x" + hex(p) + " deeper than 32 levels!";
}

uint64_t address(const void* p) { return reinterpret_cast<uint64_t>(p); }

// Lays the words out in the machine's own byte order, just as the dump will read them back.
Bytes wordBytes(std::initializer_list<uint64_t> words) {
    Bytes bytes(words.size() * 8);
    memcpy(bytes.data(), std::data(words), bytes.size());
    return bytes;
}

// The texts of the lines logged since the last clear; every one of them must
// be an info line ending in a line feed, which is taken off.
Lines dumpLines() {
    Lines texts;
    for (const auto& line : logLines()) {
        // These are EXPECT and not ASSERT because ASSERT can only be used in a function that
        // returns void.
        EXPECT_EQ(line.priority, ANDROID_LOG_INFO) << line.text;
        EXPECT_EQ(line.tag, emberline::log::kTag);
        EXPECT_TRUE(!line.text.empty() && line.text.back() == '\n') << line.text;
        // For an empty text `size() - 1` wraps round to the largest value, and `substr` still
        // returns an empty string.
        texts.push_back(line.text.substr(0, line.text.size() - 1));
    }
    return texts;
}

Lines analyze(const void* p) {
    clearLog();
    analyzeBytes(p);
    return dumpLines();
}

bool mapped(uint64_t at) {
    // `msync` wants a page-aligned address, so the offset within the page is masked off: with
    // pages of 4096 bytes, 0x12345 becomes 0x12000.
    uint64_t page = at & ~(static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) - 1);
    // ENOMEM is how `msync` reports an unmapped page; any other error still means that something
    // is mapped there.
    return msync(reinterpret_cast<void*>(page), 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST(ByteDumps, TabsWriteCountTimesWidthBlanks) {
    struct Case {
        int count, width;
        size_t blanks;
    };
    // The sign of the product decides, not that of either factor: -2 times 3 writes nothing, while
    // -2 times -3 writes 6 blanks.
    const Case cases[] = {{0, 5, 0}, {3, 0, 0}, {-2, 3, 0}, {2, -3, 0}, {-2, -3, 6}, {3, 2, 6}, {1, 1, 1}};
    for (const auto& c : cases) {
        std::stringstream stream;
        stream << '[';
        // The same stream has to come back, so that the call can be part of a longer output
        // expression.
        EXPECT_EQ(&tabs(stream, c.count, c.width), &stream);
        stream << ']';
        EXPECT_EQ(stream.str(), std::string(1, '[').append(c.blanks, ' ').append("]"))
            << c.count << " x " << c.width;
    }
}

TEST(ByteDumps, PrintLogsOneLineAndEmptiesTheStream) {
    std::stringstream stream;
    // The "%s" has to reach the log unchanged, which fails if the text is ever used as a format
    // string.
    stream << "100%s done";
    clearLog();
    print(stream, ANDROID_LOG_ERROR);
    EXPECT_EQ(logLines(), (std::vector<emberline::testing::LogLine>{
                              {ANDROID_LOG_ERROR, emberline::log::kTag, "100%s done\n"}}));
    EXPECT_EQ(stream.str(), "");

    stream << "x";
    // A stream in a failed state ignores further output, so the reset must clear the state as well
    // as the text.
    stream.setstate(std::ios::failbit);
    resetSS(stream);
    EXPECT_EQ(stream.str(), "");
    EXPECT_TRUE(stream.good());
    stream << "again";
    EXPECT_EQ(stream.str(), "again");
}

TEST(ByteDumps, NothingIsDescribedOutsideTheAddressSpace) {
    EXPECT_EQ(analyze(nullptr), (Lines{ptrLine(0)}));
    // The end of the region is exclusive: this address already gets nothing beyond its "ptr" line.
    auto* beyond = reinterpret_cast<const void*>(kLibraryRegion.end);
    EXPECT_EQ(analyze(beyond), (Lines{ptrLine(kLibraryRegion.end)}));
    std::stringstream stream;
    clearLog();
    // The stream form writes no "ptr" line of its own, so for such addresses the log stays empty.
    analyzeBytes(stream, nullptr, 0);
    analyzeBytes(stream, beyond, 3);
    EXPECT_TRUE(logLines().empty());
}

TEST(ByteDumps, WordsAsNumbersTextAndCharacters) {
    const uint64_t floor = kLibraryRegion.floor, end = kLibraryRegion.end;
    // Both words start with the byte 0x41, 'A', but lie on either side of 2^48
    // (0x0001000000000000). The lower one is shown as a word, with its characters up to the first
    // zero byte; the upper one makes the whole block count as text.
    const uint64_t belowTextA = 0x0000FFFFFFFFFF41, textA = 0x0001000000000041;
    // Well above 2^48, yet its lowest byte is 0x01, so the block is shown as words and not as
    // text.
    const uint64_t unprintable = 0x4141414141414101, minusOne = ~uint64_t{0};
    std::string gameEnergy = "GameEnergyUIPanel";
    // With 408 characters this is longer than the 256 that a dump shows.
    std::string longText = "GameEner" + std::string(400, 'x');
    struct Case {
        const char* what;
        Bytes bytes; // a zero word follows them
        std::function<Lines(uint64_t p)> expected;
    };
    const Case cases[] = {
        {"numbers", wordBytes({42, 0, floor, 1}),
         [&](uint64_t p) {
             // The floor itself is outside the region, so it is printed as a plain number and not
             // followed.
             return Lines{ptrLine(p), numberLine(0, 0, 42), numberLine(0, 1, 0), numberLine(0, 2, floor),
                          numberLine(0, 3, 1)};
         }},
        {"text", Bytes(gameEnergy.c_str(), gameEnergy.c_str() + gameEnergy.size() + 1),
         [&](uint64_t p) {
             return Lines{ptrLine(p), charsLine(0, gameEnergy, 0x72656e45656d6147)};
         }},
        {"text from 2^48 on", wordBytes({textA, 0, 0, 0}),
         [&](uint64_t p) {
             return Lines{ptrLine(p), charsLine(0, "A", textA)};
         }},
        {"below 2^48 the words are shown", wordBytes({belowTextA, 0, 0, 0}),
         [&](uint64_t p) {
             return Lines{ptrLine(p), textWordLine(0, 0, belowTextA, "A\xff\xff\xff\xff\xff"),
                          numberLine(0, 1, 0), numberLine(0, 2, 0), numberLine(0, 3, 0)};
         }},
        {"an unprintable first byte", wordBytes({unprintable, 0, end, minusOne}),
         [&](uint64_t p) {
             return Lines{ptrLine(p),
                          textWordLine(0, 0, unprintable, std::string(1, '\x01') + std::string(7, 'A')),
                          numberLine(0, 1, 0), textWordLine(0, 2, end, ""),
                          textWordLine(0, 3, minusOne, std::string(8, '\xff'))};
         }},
        {"text of at most 256 characters", Bytes(longText.c_str(), longText.c_str() + longText.size() + 1),
         [&](uint64_t p) {
             return Lines{ptrLine(p), charsLine(0, longText.substr(0, 256), 0x72656e45656d6147)};
         }},
    };
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    for (const auto& c : cases) {
        Bytes bytes = c.bytes;
        // The page is reused from case to case, so without this zero word a string at the end of
        // the bytes could run on into what an earlier case left behind.
        bytes.resize(bytes.size() + 8, 0);
        uint8_t* p = pages.placeAtBegin(bytes.data(), bytes.size());
        EXPECT_EQ(analyze(p), c.expected(address(p))) << c.what;
    }
}

TEST(ByteDumps, RegionBoundaryWords) {
    const uint64_t floor = kLibraryRegion.floor, end = kLibraryRegion.end;
    // The test needs both addresses to be unmapped; otherwise the dump would describe what it
    // finds there instead of reporting it as unreadable.
    ASSERT_FALSE(mapped(floor + 1));
    ASSERT_FALSE(mapped(end - 1));
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    // Both bounds are exclusive, so of these words only `floor + 1` and `end - 1` are followed.
    // The closing zero ends the characters of the word before it.
    Bytes bytes = wordBytes({floor, floor + 1, end - 1, end, 0});
    uint8_t* p = pages.placeAtBegin(bytes.data(), bytes.size());
    // The two words inside the region are followed; nothing is mapped there.
    EXPECT_EQ(analyze(p), (Lines{ptrLine(address(p)), numberLine(0, 0, floor), wordLine(0, 1, floor + 1),
                                 unreadableLine(1, floor + 1), wordLine(0, 2, end - 1),
                                 unreadableLine(1, end - 1), textWordLine(0, 3, end, "")}));
}

TEST(ByteDumps, FollowsPointersIntoALoadedLibrary) {
    void* library = dlopen(kFixtureLibrary, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto symbol = [&](const char* name) { return address(dlsym(library, name)); };
    const uint64_t text = symbol("kDumpFixtureText"), words = symbol("kDumpFixtureWords"),
                   links = symbol("kDumpFixtureLinks");
    ASSERT_TRUE(text && words && links);
    const uint64_t base = baseAddr(kFixtureLibrary);
    ASSERT_NE(base, 0u);
    // Only words strictly between the two bounds are followed, so the lines expected below depend
    // on the library being loaded inside the region.
    for (uint64_t at : {base, text, words, links}) {
        EXPECT_GT(at, kLibraryRegion.floor);
        EXPECT_LT(at, kLibraryRegion.end);
    }
    // The offset is counted from the library's base and padded to 8 digits, so a symbol 0x4010
    // bytes in shows 0x00004010. `dli_saddr` equals the word itself because each link points at
    // the very start of a symbol.
    auto place = [&](const char* name, uint64_t at) {
        return std::string(" (dli_fname: ") + kFixtureLibrary + ", dli_fbase: " + hex16(base) +
               ", offset = 0x" + format("%08" PRIx64, at - base) + ", dli_sname: " + name +
               ", dli_saddr: " + hex16(at) + ")";
    };
    // A target is described one level deeper right after the word that points to it, before the
    // next word's turn. So the text and the four numbers appear between the links, and the last
    // link, back to the block being described, gives only a loop line.
    EXPECT_EQ(analyze(reinterpret_cast<const void*>(links)),
              (Lines{ptrLine(links), wordLine(0, 0, text) + place("kDumpFixtureText", text),
                     charsLine(1, "GameEnergyUIPanel", 0x72656e45656d6147),
                     wordLine(0, 1, words) + place("kDumpFixtureWords", words), numberLine(1, 0, 42),
                     numberLine(1, 1, 0), numberLine(1, 2, 7), numberLine(1, 3, 1), numberLine(0, 2, 0),
                     wordLine(0, 3, links) + place("kDumpFixtureLinks", links), loopLine(1, links)}));
}

TEST(ByteDumps, LoopsAreShownOnce) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    // Three separate blocks in one page: the first points to itself, while `a` and `b` point to
    // each other.
    const uint64_t self = address(pages.begin()), a = self + 64, b = self + 128;
    ASSERT_GT(self, kLibraryRegion.floor);
    ASSERT_LT(b, kLibraryRegion.end);
    memcpy(pages.begin(), wordBytes({self, 0, 0, 0}).data(), 32);
    memcpy(pages.begin() + 64, wordBytes({b, 0, 0, 0}).data(), 32);
    memcpy(pages.begin() + 128, wordBytes({0, a, 0, 0}).data(), 32);

    EXPECT_EQ(analyze(pages.begin()), (Lines{ptrLine(self), wordLine(0, 0, self), loopLine(1, self),
                                             numberLine(0, 1, 0), numberLine(0, 2, 0), numberLine(0, 3, 0)}));
    // The first word of `a` leads to `b` at level 1, and the second word of `b` leads back to `a`,
    // which is reported at level 2. Both blocks then finish their remaining words.
    const Lines cycle = {ptrLine(a),          wordLine(0, 0, b),   numberLine(1, 0, 0), wordLine(1, 1, a),
                         loopLine(2, a),      numberLine(1, 2, 0), numberLine(1, 3, 0), numberLine(0, 1, 0),
                         numberLine(0, 2, 0), numberLine(0, 3, 0)};
    EXPECT_EQ(analyze(pages.begin() + 64), cycle);
    EXPECT_EQ(analyze(pages.begin() + 64), cycle) << "each description starts afresh";
}

TEST(ByteDumps, TheStreamFormKeepsWhatItSaw) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    const uint64_t p = address(pages.begin());
    memcpy(pages.begin(), wordBytes({42, 0, 0, 0}).data(), 32);
    analyzeBytes(nullptr);    // forgets what earlier tests saw
    std::stringstream stream; // the caller's stream, with its own fill
    // The caller's stream keeps its default fill, so the 16 places are padded with blanks: 42 is
    // printed as 14 blanks and "2a". The four leading blanks are level 2.
    auto blankPadded = [](int i, uint64_t word) {
        return "    pos " + std::to_string(i) + ": 0x" + format("%16" PRIx64, word) +
               " (as int = " + std::to_string(word) + ")";
    };
    clearLog();
    analyzeBytes(stream, pages.begin(), 2);
    EXPECT_EQ(dumpLines(),
              (Lines{blankPadded(0, 42), blankPadded(1, 0), blankPadded(2, 0), blankPadded(3, 0)}));
    clearLog();
    // Nothing has cleared the memory of seen blocks since the previous call, so the same address
    // now counts as a loop.
    analyzeBytes(stream, pages.begin(), 2);
    EXPECT_EQ(dumpLines(), (Lines{loopLine(2, p)}));
}

TEST(ByteDumps, UnreadableBlocksGetOneLine) {
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    const uint64_t guard = address(pages.end());
    // The guard page permits no access at all, so a plain read would end the process with a signal
    // instead of giving this line.
    EXPECT_EQ(analyze(pages.end()), (Lines{ptrLine(guard), unreadableLine(0, guard)}));

    // Half of the block lies in the guard page.
    const Bytes sixteen(16, 'A');
    // 16 bytes are readable and the next 16 are not. The block is refused as a whole, without
    // showing the readable half.
    uint8_t* half = pages.placeAtEnd(sixteen.data(), sixteen.size());
    EXPECT_EQ(analyze(half), (Lines{ptrLine(address(half)), unreadableLine(0, address(half))}));

    // A whole block against the guard: its strings end where the readable bytes do.
    const Bytes letters(32, 'A');
    // No zero byte follows the letters, so the string has to stop after 32 characters, where the
    // guard page begins.
    uint8_t* text = pages.placeAtEnd(letters.data(), letters.size());
    EXPECT_EQ(analyze(text),
              (Lines{ptrLine(address(text)), charsLine(0, std::string(32, 'A'), 0x4141414141414141)}));
    // Here the string of the last word has to stop after its own eight bytes, for the same reason.
    const Bytes lastWord = wordBytes({0, 0, 0, ~uint64_t{0}});
    uint8_t* words = pages.placeAtEnd(lastWord.data(), lastWord.size());
    EXPECT_EQ(analyze(words),
              (Lines{ptrLine(address(words)), numberLine(0, 0, 0), numberLine(0, 1, 0), numberLine(0, 2, 0),
                     textWordLine(0, 3, ~uint64_t{0}, std::string(8, '\xff'))}));

    // A word that points into the guard page.
    const Bytes intoGuard = wordBytes({guard + 8, 0, 0, 0});
    // The unreadable target costs one line at level 1, and the description goes on with the words
    // after it.
    uint8_t* pointer = pages.placeAtBegin(intoGuard.data(), intoGuard.size());
    EXPECT_EQ(analyze(pointer),
              (Lines{ptrLine(address(pointer)), wordLine(0, 0, guard + 8), unreadableLine(1, guard + 8),
                     numberLine(0, 1, 0), numberLine(0, 2, 0), numberLine(0, 3, 0)}));
}

TEST(ByteDumps, PointersAreFollowedThirtyTwoLevelsDeep) {
    // More blocks than the 32 levels allowed, so that the limit ends the descent and not the end
    // of the chain. At 32 bytes each they take 1280 bytes and fit into one page.
    constexpr int kBlocks = 40;
    GuardedPages pages(1);
    ASSERT_TRUE(pages.ok());
    auto blockAddress = [&](int i) { return address(pages.begin()) + 32 * i; };
    for (int i = 0; i < kBlocks; ++i) {
        // The first word of each block points to the next block; the last block holds only zeros.
        uint64_t next = i + 1 < kBlocks ? blockAddress(i + 1) : 0;
        memcpy(pages.begin() + 32 * i, wordBytes({next, 0, 0, 0}).data(), 32);
    }
    // On the way down each level prints only its first word, and block 32 is refused. On the way
    // back, from level 31 to 0, each level prints its other three words, which makes 1 + 32 + 1 +
    // 96 = 130 lines.
    Lines expected = {ptrLine(blockAddress(0))};
    for (int level = 0; level < 32; ++level)
        expected.push_back(wordLine(level, 0, blockAddress(level + 1)));
    expected.push_back(depthLine(32, blockAddress(32)));
    for (int level = 31; level >= 0; --level)
        for (int i = 1; i < 4; ++i)
            expected.push_back(numberLine(level, i, 0));
    EXPECT_EQ(analyze(pages.begin()), expected);
}

} // namespace
