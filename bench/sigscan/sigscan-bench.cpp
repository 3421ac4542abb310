// Signature scanning speed: findPattern against the plain byte-by-byte scan
// and against glibc's memmem searching the pattern's longest concrete run (as
// often as the run occurs, since findPattern must look at each occurrence), in
// one run, over a table of pattern shapes and three kinds of memory: random
// bytes, zeros, and real code (the cross C library's .text, repeated). Each
// figure is the best of its rounds. Prints the table, then the figures: the
// worst shape against the plain scan over each memory, and the worst against
// memmem over random bytes.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench-figures.hpp"
#include "elf-text.hpp"
#include "memory-utils.hpp"
#include "plain-signature-scan.hpp"

namespace {

using emberline::testing::plainFindPattern;

// Keeps the counts of memmem's runs, which the compiler could otherwise drop
// along with the calls (memmem is pure).
volatile uint64_t runSink = 0;

constexpr size_t kBufferSize = size_t{16} << 20;
constexpr int kRounds = 5;

struct Shape {
    const char* what;
    const char* pattern;
};

// None matches random bytes of the seed below; over zeros and code a shape may
// match, and then every scan stops at the same place.
constexpr Shape kShapes[] = {
    {"a run of three, one wildcard", "48 8B ? 24 E8 13"},
    {"leading wildcards", "? ? ? ? 24 E8 13 5A"},
    {"only short runs", "48 ? 8B ? 24 ? E8 ? 13"},
    {"zeros, then a rare byte", "00 00 00 ? 11"},
    {"short, a common byte first", "00 ? 11"},
    {"a run that fills zeroed memory", "00 00 00 00 ? 01"},
    {"common bytes only", "00 00 ? FF 00 ? FF FF"},
    {"a function's start", "FD 7B ? A9 FD 03 00 91 ? ? ? F9 3F"},
};

using Clock = std::chrono::steady_clock;

// The best time of kRounds runs of `scan`, in seconds; `result` keeps its last result.
template <typename Scan>
double bestSeconds(Scan scan, uint64_t& result) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        result = scan();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// The longest run of concrete bytes (the first of equally long ones) of a
// pattern of the table: tokens of two digits or "?", one space apart.
std::vector<uint8_t> longestRun(const char* pattern) {
    std::vector<uint8_t> best, current;
    std::istringstream tokens(pattern);
    for (std::string token; tokens >> token;) {
        if (token == "?") {
            current.clear();
            continue;
        }
        current.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
        if (current.size() > best.size()) best = current;
    }
    return best;
}

// memmem over [bytes, bytes + size), once for every occurrence of the run.
uint64_t countRuns(const uint8_t* bytes, size_t size, const std::vector<uint8_t>& run) {
    uint64_t count = 0;
    const uint8_t* from = bytes;
    const uint8_t* end = bytes + size;
    while (const void* found = memmem(from, static_cast<size_t>(end - from), run.data(), run.size())) {
        ++count;
        from = static_cast<const uint8_t*>(found) + 1;
    }
    return count;
}

struct Memory {
    const char* what;
    std::vector<uint8_t> bytes;
};

std::vector<Memory> memories() {
    std::vector<Memory> all;
    std::vector<uint8_t> random(kBufferSize);
    std::mt19937_64 generator(1);
    for (size_t i = 0; i < random.size(); i += 8) {
        uint64_t word = generator();
        memcpy(random.data() + i, &word, 8);
    }
    all.push_back({"random bytes", std::move(random)});
    all.push_back({"zeros", std::vector<uint8_t>(kBufferSize)});
    auto text = emberline::testing::TextSection::read(emberline::testing::kCrossLibcPath);
    if (text.words() != nullptr) {
        std::vector<uint8_t> code(kBufferSize);
        const size_t textBytes = text.wordCount() * 4;
        for (size_t i = 0; i < code.size(); i += textBytes)
            memcpy(code.data() + i, text.words(), std::min(textBytes, code.size() - i));
        all.push_back({"real code", std::move(code)});
    } else {
        std::fprintf(stderr, "sigscan-bench: no real code (%s)\n", text.error().c_str());
    }
    return all;
}

} // namespace

int main() {
    std::printf("findPattern against the plain scan and memmem of the longest run, %zu MiB each, best of %d "
                "rounds (GB/s)\n\n",
                kBufferSize >> 20, kRounds);
    std::printf("%-13s %-32s %-38s %8s %8s %8s %8s %8s\n", "memory", "shape", "pattern", "ours", "plain",
                "memmem", "/plain", "/memmem");
    struct Worst {
        const char* memory;
        double againstPlain = 1e30, againstMemmem = 1e30;
        double ours = 0, plain = 0, memmemRate = 0, oursForMemmem = 0;
    };
    std::vector<Worst> worst;
    bool agreed = true;
    for (const Memory& memory : memories()) {
        Worst& here = worst.emplace_back(Worst{memory.what});
        const uint64_t start = reinterpret_cast<uint64_t>(memory.bytes.data());
        const size_t size = memory.bytes.size();
        auto rate = [&](double seconds, uint64_t scanned) {
            return static_cast<double>(scanned) / seconds / 1e9;
        };
        for (const Shape& shape : kShapes) {
            uint64_t found = 0, plainFound = 0, runs = 0;
            const double fast = bestSeconds([&] { return findPattern(start, shape.pattern, size); }, found);
            const double plain =
                bestSeconds([&] { return plainFindPattern(start, shape.pattern, size); }, plainFound);
            // Each scan stops at the first match: all three cover the same bytes.
            const uint64_t scanned = found != 0 ? found - start + 1 : size;
            const std::vector<uint8_t> run = longestRun(shape.pattern);
            const double memmemSeconds = bestSeconds(
                [&] { return countRuns(memory.bytes.data(), static_cast<size_t>(scanned), run); }, runs);
            runSink = runSink + runs;
            if (found != plainFound) {
                std::fprintf(stderr, "sigscan-bench: \"%s\" over %s: findPattern and the plain scan differ\n",
                             shape.pattern, memory.what);
                agreed = false;
            }
            const double ours = rate(fast, scanned), plainRate = rate(plain, scanned),
                         memmemRate = rate(memmemSeconds, scanned);
            std::printf("%-13s %-32s %-38s %8.2f %8.2f %8.2f %8.2f %8.2f%s\n", memory.what, shape.what,
                        (std::string("\"") + shape.pattern + "\"").c_str(), ours, plainRate, memmemRate,
                        ours / plainRate, ours / memmemRate, found != 0 ? "  (matches)" : "");
            if (ours / plainRate < here.againstPlain) {
                here.againstPlain = ours / plainRate;
                here.ours = ours;
                here.plain = plainRate;
            }
            if (ours / memmemRate < here.againstMemmem) {
                here.againstMemmem = ours / memmemRate;
                here.oursForMemmem = ours;
                here.memmemRate = memmemRate;
            }
        }
    }
    std::printf("\n");
    for (const Worst& here : worst) {
        std::printf("worst shape over %s: %.2f times the plain scan (goal at least 1), %.2f times memmem%s\n",
                    here.memory, here.againstPlain, here.againstMemmem,
                    here.memory == worst.front().memory ? " (goal at least 0.5)" : "");
        emberline::bench::printFigure(
            ("findPattern / plain scan, worst shape, " + std::string(here.memory)).c_str(), here.ours,
            here.plain, "GB/s", "ratio >= 1");
    }
    emberline::bench::printFigure("findPattern / memmem, worst shape, random bytes",
                                  worst.front().oursForMemmem, worst.front().memmemRate, "GB/s",
                                  "ratio >= 0.5");
    return agreed ? 0 : 1;
}
