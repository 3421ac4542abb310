// Decodes a sweep of instruction words on every core and checks what must hold
// for any word at all: the decoder never crashes, its record is well formed,
// every kind is one of its constant texts at the right level, registers are
// architectural numbers, and the text form is well formed.
//
// EMBERLINE_SWEEP_WORDS sets how many words (default: the build's sample); the
// full 2^32 runs through the decoder-sweep-full target. A sample is the Weyl
// sequence i * 0x9E3779B9 mod 2^32: evenly spread over the word space with all
// 32 bits varying, unlike a plain stride.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "instruction-parsing.hpp"
#include "instruction-parsing/kinds.hpp"
#include "log-capture.hpp"
#include "runtime-stand-in.hpp"

#ifndef EMBERLINE_SWEEP_SAMPLE_WORDS
#define EMBERLINE_SWEEP_SAMPLE_WORDS (uint64_t{1} << 24)
#endif

namespace {

constexpr uint64_t kAllWords = uint64_t{1} << 32;
constexpr uint32_t kSpreadStep = 0x9E3779B9; // odd, so i * step is a permutation of the words
constexpr size_t kExamplesPerInvariant = 5;

using emberline::a64::kClass;
using emberline::a64::kGroup;
using emberline::a64::kInstruction;

// Every kind the decoder may store, with the levels (bit i: kind[i]) it may
// stand at, expanded from the decoder's own list. A stored kind must be one of
// these objects, at one of its levels.
#define EMBERLINE_SWEEP_KIND(name, levels, text) {emberline::a64::kinds::name, levels},
const std::map<const char*, unsigned> kDecoderKinds = {EMBERLINE_A64_KINDS(EMBERLINE_SWEEP_KIND)};
#undef EMBERLINE_SWEEP_KIND

enum Invariant {
    kNumKinds,
    kParsed,
    kKindPresence,
    kKindText,
    kDestinationRange,
    kSourceCount,
    kSourceRange,
    kNamedSourceRange,
    kFieldRange,
    kInvalidMarked,
    kTextForm,
    kInvariantCount
};
constexpr const char* kInvariantNames[kInvariantCount] = {
    "numKinds is 1 to 3",
    "parsed exactly when numKinds is 3",
    "kinds set below numKinds, null at and past it",
    "every kind one of the decoder's constants, at a level it may stand at",
    "Rd and Rd2 within -2 to 31",
    "numSourceRegisters within -1 to 3",
    "Rs entries within -1 to 31 up to numSourceRegisters",
    "a named valid instruction's Rs entries within 0 to 31",
    "shiftType 0-4, extendType 0-8, branchType 0-10, cond -1 to 15",
    "valid is false for UNALLOCATED and Invalid instruction",
    "toString: the quoted last kind first, two quotes, balanced parentheses, no NUL",
};

// The kind pointers a thread has met, each with its text: a small
// open-addressing table, since every word looks up to three pointers.
class KindPointers {
public:
    // False when the pointer is none of the decoder's constants, or one that
    // may not stand at `level`.
    bool admit(const char* kind, int level) {
        size_t slot = (reinterpret_cast<uintptr_t>(kind) >> 3) % kSlots;
        while (slots_[slot].pointer != nullptr) {
            if (slots_[slot].pointer == kind)
                return slots_[slot].levels & (1u << level) ? true : admitLevel(slot, level);
            slot = (slot + 1) % kSlots;
        }
        slots_[slot].pointer = kind;
        return admitLevel(slot, level);
    }
    template <typename Visit>
    void forEach(Visit visit) const {
        for (auto& entry : slots_)
            if (entry.pointer != nullptr) visit(entry.pointer);
    }

private:
    static constexpr size_t kSlots = 1024;
    struct Entry {
        const char* pointer = nullptr;
        unsigned levels = 0; // levels at which this text is admitted
    };
    bool admitLevel(size_t slot, int level) {
        auto known = kDecoderKinds.find(slots_[slot].pointer);
        if (known == kDecoderKinds.end() || (known->second & (1u << level)) == 0) return false;
        slots_[slot].levels |= 1u << level;
        return true;
    }
    std::array<Entry, kSlots> slots_{};
};

struct SweepTally {
    uint64_t words = 0;
    uint64_t named = 0;
    std::array<uint64_t, kInvariantCount> failures{};
    std::array<std::vector<std::string>, kInvariantCount> examples;
    KindPointers kinds;

    void fail(Invariant invariant, uint32_t word, const Instruction& inst) {
        if (failures[invariant]++ >= kExamplesPerInvariant) return;
        char head[16];
        std::snprintf(head, sizeof head, "0x%08" PRIX32 ": ", word);
        examples[invariant].push_back(head + inst.toString());
    }
};

bool textFormWellFormed(const Instruction& inst) {
    std::string text = inst.toString();
    if (std::strlen(text.c_str()) != text.size()) return false;
    if (inst.numKinds == 0) return text == "Unparsable";
    std::string head = std::string("\"") + inst.kind[inst.numKinds - 1] + "\"";
    if (text.compare(0, head.size(), head) != 0) return false;
    if (std::count(text.begin(), text.end(), '"') != 2) return false;
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

void checkWord(uint32_t value, SweepTally& tally) {
    const int32_t word = static_cast<int32_t>(value);
    Instruction inst(&word);
    ++tally.words;

    bool kindsOk = true;
    if (inst.numKinds < 1 || inst.numKinds > 3) {
        tally.fail(kNumKinds, value, inst);
        kindsOk = false;
    }
    if (inst.parsed != (inst.numKinds == 3)) tally.fail(kParsed, value, inst);
    for (int level = 0; level < 3 && kindsOk; ++level) {
        bool set = inst.kind[level] != nullptr;
        if (set != (level < inst.numKinds)) {
            tally.fail(kKindPresence, value, inst);
            kindsOk = false;
        } else if (set && !tally.kinds.admit(inst.kind[level], level)) {
            tally.fail(kKindText, value, inst);
            kindsOk = false;
        }
    }
    if (inst.Rd < -2 || inst.Rd > 31 || inst.Rd2 < -2 || inst.Rd2 > 31)
        tally.fail(kDestinationRange, value, inst);
    if (inst.numSourceRegisters < -1 || inst.numSourceRegisters > 3) {
        tally.fail(kSourceCount, value, inst);
    } else {
        bool inRange = true, architectural = true;
        for (int i = 0; i < inst.numSourceRegisters; ++i) {
            inRange = inRange && inst.Rs[i] >= -1 && inst.Rs[i] <= 31;
            architectural = architectural && inst.Rs[i] >= 0 && inst.Rs[i] <= 31;
        }
        if (!inRange) tally.fail(kSourceRange, value, inst);
        bool named = kindsOk && inst.parsed && std::strcmp(inst.kind[2], "UNALLOCATED") != 0 &&
                     std::strcmp(inst.kind[2], "Invalid instruction") != 0;
        if (named) ++tally.named;
        if (named && inst.valid && !architectural) tally.fail(kNamedSourceRange, value, inst);
    }
    if (inst.shiftType > 4 || inst.extendType > 8 || inst.branchType > 10 || inst.cond < -1 || inst.cond > 15)
        tally.fail(kFieldRange, value, inst);
    if (kindsOk && inst.parsed && inst.valid &&
        (std::strcmp(inst.kind[2], "UNALLOCATED") == 0 ||
         std::strcmp(inst.kind[2], "Invalid instruction") == 0))
        tally.fail(kInvalidMarked, value, inst);
    if (kindsOk && inst.branchType <= 10 && !textFormWellFormed(inst)) tally.fail(kTextForm, value, inst);
}

uint64_t sweepWordCount() {
    const char* configured = std::getenv("EMBERLINE_SWEEP_WORDS");
    if (configured == nullptr || *configured == '\0') return EMBERLINE_SWEEP_SAMPLE_WORDS;
    return std::min<uint64_t>(std::strtoull(configured, nullptr, 0), kAllWords);
}

TEST(InstructionParsingSweep, EveryWordDecodesToAWellFormedRecord) {
    emberline::testing::RuntimeLibraryStandIn standIn;
    ASSERT_TRUE(standIn.ready()) << standIn.error();
    emberline::testing::setLogDiscard(true);

    const uint64_t count = sweepWordCount();
    const uint32_t step = count == kAllWords ? 1 : kSpreadStep;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<SweepTally> tallies(threads);
    auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                uint64_t first = count * t / threads, last = count * (t + 1) / threads;
                for (uint64_t i = first; i < last; ++i)
                    checkWord(static_cast<uint32_t>(i * step), tallies[t]);
            });
        }
        for (auto& worker : workers)
            worker.join();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    emberline::testing::setLogDiscard(false);

    SweepTally total;
    std::map<std::string_view, std::set<const char*>> pointersByText;
    for (auto& tally : tallies) {
        total.words += tally.words;
        total.named += tally.named;
        for (int i = 0; i < kInvariantCount; ++i) {
            total.failures[i] += tally.failures[i];
            for (auto& example : tally.examples[i])
                if (total.examples[i].size() < kExamplesPerInvariant) total.examples[i].push_back(example);
        }
        tally.kinds.forEach([&](const char* kind) { pointersByText[kind].insert(kind); });
    }

    std::printf("decoded %" PRIu64 " words (%s) on %u threads in %.1f s: %.1f M words/s; %" PRIu64
                " named an instruction; %zu of the decoder's %zu kind constants met\n",
                total.words, count == kAllWords ? "all 2^32" : "evenly spread sample", threads, seconds,
                total.words / seconds / 1e6, total.named, pointersByText.size(), kDecoderKinds.size());
    uint64_t failures = 0;
    for (int i = 0; i < kInvariantCount; ++i) {
        failures += total.failures[i];
        std::printf("  %-80s %" PRIu64 " failing\n", kInvariantNames[i], total.failures[i]);
        for (auto& example : total.examples[i])
            std::printf("      %s\n", example.c_str());
    }
    EXPECT_EQ(total.words, count);
    EXPECT_EQ(failures, 0u);
    // Kinds are compared by pointer, so each text must live at one address.
    for (auto& [text, pointers] : pointersByText)
        EXPECT_EQ(pointers.size(), 1u)
            << "the kind \"" << text << "\" is stored at " << pointers.size() << " addresses";
}

} // namespace
