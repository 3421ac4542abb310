// Decoding speed: this decoder against Capstone (details off) over the same
// words, the `.text` of the cross C library, in one run with the decoder's log
// lines discarded and debug lines off. The library's words are decoded as the
// doctor decodes a library file: with its load address as the base of the
// offsets in log lines, so that branch targets are offsets inside it, as they
// are in the runtime on a device. Prints instructions per second of each and
// their ratio, and what a decode costs while the runtime library's base is
// still unknown (each decode then looks for the library again) against the
// same decodes once it is known.

#include <android/log.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "bench-figures.hpp"
#include "capstone-handle.hpp"
#include "elf-text.hpp"
#include "instruction-parsing.hpp"
#include "log-capture.hpp"
#include "memory-utils.hpp"
#include "runtime-stand-in.hpp"

namespace {

constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The words decoded to compare an unknown runtime base with a known one.
constexpr size_t kUnknownBaseWords = 20000;

// One pass of the decoder over the first `count` words (all by default); the
// sum keeps the records from being optimised away.
uint64_t decodeAll(const emberline::testing::TextSection& text, size_t count = SIZE_MAX) {
    uint64_t sum = 0;
    for (size_t i = 0; i < text.wordCount() && i < count; ++i) {
        Instruction inst(text.wordAt(i));
        sum += static_cast<uint64_t>(inst.Rd + inst.numKinds + inst.branchType) + inst.imm.value_or(0);
    }
    return sum;
}

// One pass of Capstone; words it cannot decode are stepped over.
uint64_t disassembleAll(const emberline::testing::TextSection& text, csh handle, cs_insn* insn,
                        size_t& failed) {
    uint64_t sum = 0;
    failed = 0;
    const uint8_t* code = reinterpret_cast<const uint8_t*>(text.words());
    size_t size = text.wordCount() * 4;
    uint64_t address = reinterpret_cast<uintptr_t>(code);
    while (size > 0) {
        if (cs_disasm_iter(handle, &code, &size, &address, insn)) {
            sum += insn->id;
        } else {
            ++failed;
            code += 4;
            size -= 4;
            address += 4;
        }
    }
    return sum;
}

} // namespace

int main() {
    auto text = emberline::testing::TextSection::read(emberline::testing::kCrossLibcPath);
    if (text.words() == nullptr) {
        std::fprintf(stderr, "decoder-bench: %s\n", text.error().c_str());
        return 1;
    }
    emberline::testing::setLogDiscard(true);
    // Debug lines off, as liblog has them by default on a host, or on a device
    // with the tag's log.tag property at I: the decoder then formats none.
    __android_log_set_minimum_priority(ANDROID_LOG_INFO);

    // Before the stand-in exists no runtime library is found, so every decode
    // composes the library's path and tries to open it.
    const size_t slice = std::min(kUnknownBaseWords, text.wordCount());
    double unknownBaseSeconds = -1;
    uint64_t sink = 0;
    if (emberline::memory::runtimeBase() == 0) {
        auto start = Clock::now();
        sink += decodeAll(text, slice);
        unknownBaseSeconds = secondsSince(start);
    }

    emberline::testing::RuntimeLibraryStandIn standIn;
    if (!standIn.ready()) {
        std::fprintf(stderr, "decoder-bench: %s\n", standIn.error().c_str());
        return 1;
    }
    emberline::testing::CapstoneHandle capstone(false);
    if (!capstone.ok()) {
        std::fprintf(stderr, "decoder-bench: cannot open Capstone\n");
        return 1;
    }
    cs_insn* insn = cs_malloc(capstone.get());

    const emberline::a64::ScopedLogBase libraryBase(reinterpret_cast<uintptr_t>(text.words()) -
                                                    text.sectionAddress());
    double decoderBest = 1e30, capstoneBest = 1e30, knownBaseBest = 1e30;
    size_t failed = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        sink += decodeAll(text);
        decoderBest = std::min(decoderBest, secondsSince(start));
        start = Clock::now();
        sink += disassembleAll(text, capstone.get(), insn, failed);
        capstoneBest = std::min(capstoneBest, secondsSince(start));
        start = Clock::now();
        sink += decodeAll(text, slice);
        knownBaseBest = std::min(knownBaseBest, secondsSince(start));
    }
    cs_free(insn, 1);

    double words = static_cast<double>(text.wordCount());
    double decoderRate = words / decoderBest, capstoneRate = words / capstoneBest;
    std::printf("%s .text: %zu words (%zu not decodable by Capstone %s), best of %d rounds\n",
                emberline::testing::kCrossLibcPath, text.wordCount(), failed,
                emberline::testing::capstoneVersionText(), kRounds);
    std::printf("decoder:  %8.2f M instructions/s\n", decoderRate / 1e6);
    std::printf("Capstone: %8.2f M instructions/s\n", capstoneRate / 1e6);
    std::printf("ratio decoder / Capstone: %.1f (checksum %" PRIu64 ")\n", decoderRate / capstoneRate, sink);
    emberline::bench::printFigure("decoder / Capstone over the C library's .text", decoderRate / 1e6,
                                  capstoneRate / 1e6, "M insn/s", "ratio >= 30");
    if (unknownBaseSeconds < 0) {
        std::printf("runtime base already known at start: no measurement with an unknown base\n");
    } else {
        double unknownRate = slice / unknownBaseSeconds, knownRate = slice / knownBaseBest;
        std::printf("decoder, runtime base unknown: %8.2f M instructions/s (first %zu words, one round)\n",
                    unknownRate / 1e6, slice);
        std::printf("ratio known base / unknown base: %.0f\n", knownRate / unknownRate);
    }
    return 0;
}
