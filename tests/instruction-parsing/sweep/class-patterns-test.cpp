// The two classifiers of the encoding classes held together: the decoder,
// which reaches a class through the fields of its group, and the whole-word
// patterns of a64/classes.hpp, which the inline hook tests words with. For
// each class, words inside its pattern (every free bit varied) must be named
// that class by the decoder, and words one fixed bit outside it must not be,
// except where an accepted difference below says why.
//
// Where the decoder tests a class with the shared pattern itself, the sweep
// holds the pattern's group bits against the decoder's group tests and the
// order of its class tests; the class bits themselves are held by the
// decoder's tables (words from llvm-mc) and its comparison with Capstone.
//
// The hook's patterns for classes the decoder does not classify (compare and
// branch, test and branch, load register (literal), BR/RET, SVC) have no
// decoder class to be held against.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "a64/classes.hpp"
#include "instruction-parsing.hpp"
#include "instruction-parsing/kinds.hpp"
#include "log-capture.hpp"
#include "runtime-stand-in.hpp"

#ifndef EMBERLINE_CLASS_SWEEP_WORDS
#define EMBERLINE_CLASS_SWEEP_WORDS (uint32_t{1} << 22)
#endif

namespace {

namespace a64 = emberline::a64;
namespace classes = emberline::a64::classes;
namespace kinds = emberline::a64::kinds;
using a64::BitPattern;

constexpr uint32_t kSpreadStep = 0x9E3779B9; // odd: i * step spreads over every bit
constexpr size_t kExamples = 5;

// A whole-word pattern and the decoder's class kinds that make up the same class.
struct ClassPair {
    const char* name;
    BitPattern pattern;
    std::vector<const char*> decoderClasses;
};

const ClassPair kClassPairs[] = {
    {"Unconditional branch (immediate)",
     classes::UnconditionalBranchImmediate,
     {kinds::UnconditionalBranchImmediate}},
    {"Conditional branch (immediate)",
     classes::ConditionalBranchImmediate,
     {kinds::ConditionalBranchImmediate}},
    {"Unconditional branch (register)",
     classes::UnconditionalBranchRegister,
     {kinds::UnconditionalBranchRegister}},
    {"PC-rel. addressing", classes::PcRelativeAddressing, {kinds::PcRelAddressing}},
    {"Add/subtract (immediate)", classes::AddSubtractImmediate, {kinds::AddSubtractImmediate}},
    {"Add/subtract (immediate, with tags)",
     classes::AddSubtractImmediateWithTags,
     {kinds::AddSubtractImmediateWithTags}},
    {"Logical (immediate)", classes::LogicalImmediate, {kinds::LogicalImmediate}},
    {"Logical (shifted register)", classes::LogicalShiftedRegister, {kinds::LogicalShiftedRegister}},
    {"Add/subtract (shifted register)",
     classes::AddSubtractShiftedRegister,
     {kinds::AddSubtractShiftedRegister}},
    {"Add/subtract (extended register)",
     classes::AddSubtractExtendedRegister,
     {kinds::AddSubtractExtendedRegister}},
    {"Conditional select", classes::ConditionalSelect, {kinds::ConditionalSelect}},
    {"Data-processing (3 source)", classes::DataProcessing3Source, {kinds::DataProcessing3Source}},
    {"Load/store register pair, any form",
     classes::LoadStorePair,
     {kinds::LoadStoreNoAllocatePairOffset, kinds::LoadStorePairPostIndexed, kinds::LoadStorePairOffset,
      kinds::LoadStorePairPreIndexed}},
    {"Load/store no-allocate pair (offset)",
     classes::LoadStoreNoAllocatePairOffset,
     {kinds::LoadStoreNoAllocatePairOffset}},
    {"Load/store register pair (post-indexed)",
     classes::LoadStorePairPostIndexed,
     {kinds::LoadStorePairPostIndexed}},
    {"Load/store register pair (offset)", classes::LoadStorePairOffset, {kinds::LoadStorePairOffset}},
    {"Load/store register pair (pre-indexed)",
     classes::LoadStorePairPreIndexed,
     {kinds::LoadStorePairPreIndexed}},
    {"Load/store register (unsigned immediate)",
     classes::LoadStoreUnsignedImmediate,
     {kinds::LoadStoreUnsignedImmediate}},
    {"Load/store register (immediate post-indexed)",
     classes::LoadStoreImmediatePostIndexed,
     {kinds::LoadStoreImmediatePostIndexed}},
    {"Load/store register (immediate pre-indexed)",
     classes::LoadStoreImmediatePreIndexed,
     {kinds::LoadStoreImmediatePreIndexed}},
    {"Load/store register (register offset)",
     classes::LoadStoreRegisterOffset,
     {kinds::LoadStoreRegisterOffset}},
};

// Words where the two disagree on purpose: the decoder names the class, the
// pattern does not match (or the other way round).
struct AcceptedDifference {
    const char* why;
    BitPattern words;
};

const AcceptedDifference kAcceptedDifferences[] = {
    // The hook relocates only B.cond and BC.cond; the decoder keeps the
    // class's o1 = 1 half in it, as UNALLOCATED.
    {"B.cond with o1 = 1: the decoder's class, as UNALLOCATED; outside the whole-word pattern",
     BitPattern{"01010101xxxxxxxxxxxxxxxxxxxxxxxx"}},
};

bool decoderNames(const ClassPair& pair, uint32_t value) {
    const int32_t word = static_cast<int32_t>(value);
    const Instruction inst(&word);
    return inst.numKinds >= 2 && std::find(pair.decoderClasses.begin(), pair.decoderClasses.end(),
                                           inst.kind[1]) != pair.decoderClasses.end();
}

// The i-th word of a pair's sweep: even i inside the pattern with its free
// bits spread, odd i the same with one fixed bit (by turns) flipped.
uint32_t sweepWord(BitPattern pattern, uint32_t i) {
    const uint32_t spread = i * kSpreadStep;
    uint32_t word = pattern.value | (spread & ~pattern.mask);
    if (i % 2 == 1) {
        uint32_t fixed = pattern.mask;
        for (unsigned skip = (i / 2) % std::popcount(pattern.mask); skip > 0; --skip)
            fixed &= fixed - 1;
        word ^= fixed & -fixed;
    }
    return word;
}

struct PairTally {
    uint64_t disagreements = 0;
    std::vector<uint64_t> accepted = std::vector<uint64_t>(std::size(kAcceptedDifferences));
    std::vector<std::string> examples;
};

void sweepPair(const ClassPair& pair, uint32_t first, uint32_t last, PairTally& tally) {
    for (uint32_t i = first; i < last; ++i) {
        const uint32_t word = sweepWord(pair.pattern, i);
        const bool byPattern = a64::matches(word, pair.pattern);
        if (decoderNames(pair, word) == byPattern) continue;
        bool accepted = false;
        for (size_t d = 0; d < std::size(kAcceptedDifferences) && !accepted; ++d)
            if (a64::matches(word, kAcceptedDifferences[d].words)) {
                ++tally.accepted[d];
                accepted = true;
            }
        if (accepted) continue;
        if (tally.disagreements++ < kExamples) {
            char line[96];
            std::snprintf(line, sizeof line, "0x%08" PRIX32 ": %s", word,
                          byPattern ? "in the pattern, not the decoder's class"
                                    : "the decoder's class, not in the pattern");
            tally.examples.push_back(line);
        }
    }
}

TEST(EncodingClasses, DecoderAndWholeWordPatternsAgree) {
    emberline::testing::RuntimeLibraryStandIn standIn;
    ASSERT_TRUE(standIn.ready()) << standIn.error();
    emberline::testing::setLogDiscard(true);

    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<uint64_t> acceptedTotal(std::size(kAcceptedDifferences));
    std::vector<std::string> report;
    for (const ClassPair& pair : kClassPairs) {
        std::vector<PairTally> tallies(threads);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                const uint64_t count = EMBERLINE_CLASS_SWEEP_WORDS;
                sweepPair(pair, static_cast<uint32_t>(count * t / threads),
                          static_cast<uint32_t>(count * (t + 1) / threads), tallies[t]);
            });
        for (auto& worker : workers)
            worker.join();
        uint64_t disagreements = 0;
        std::vector<std::string> examples;
        for (const PairTally& tally : tallies) {
            disagreements += tally.disagreements;
            for (size_t d = 0; d < acceptedTotal.size(); ++d)
                acceptedTotal[d] += tally.accepted[d];
            for (const std::string& example : tally.examples)
                if (examples.size() < kExamples) examples.push_back(example);
        }
        std::string line = std::string(pair.name) + ": " + std::to_string(disagreements) + " disagreeing";
        for (const std::string& example : examples)
            line += "\n    " + example;
        report.push_back(line);
        EXPECT_EQ(disagreements, 0u) << line;
    }
    emberline::testing::setLogDiscard(false);

    std::printf("%u words per class, %zu classes\n", static_cast<unsigned>(EMBERLINE_CLASS_SWEEP_WORDS),
                std::size(kClassPairs));
    for (const std::string& line : report)
        std::printf("  %s\n", line.c_str());
    // Each accepted difference is met, so it stays a fact about the two, not
    // an excuse for words that no longer differ.
    for (size_t d = 0; d < acceptedTotal.size(); ++d) {
        std::printf("  accepted: %s: %" PRIu64 " words\n", kAcceptedDifferences[d].why, acceptedTotal[d]);
        EXPECT_GT(acceptedTotal[d], 0u) << kAcceptedDifferences[d].why;
    }
}

} // namespace
