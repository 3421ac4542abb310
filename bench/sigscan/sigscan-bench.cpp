// Signature scanning speed over 64 MiB of random bytes, with a 6-byte pattern
// of one wildcard that does not match: findPattern, glibc's memmem searching
// the pattern's longest concrete run over the same bytes, and the plain
// byte-by-byte scan, in one run. Prints the throughput of each and the ratio
// of findPattern to memmem.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench-figures.hpp"
#include "memory-utils.hpp"
#include "plain-signature-scan.hpp"

namespace {

using emberline::testing::plainFindPattern;

constexpr size_t kBufferSize = size_t{64} << 20;
constexpr int kRounds = 7;
constexpr const char kPattern[] = "48 8B ? 24 E8 13";
constexpr unsigned char kLongestRun[] = {0x24, 0xE8, 0x13};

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

// memmem over the whole buffer, counting the run's occurrences as findPattern
// must look at each of them.
uint64_t countRuns(const uint8_t* bytes, size_t size) {
    uint64_t count = 0;
    const uint8_t* from = bytes;
    const uint8_t* end = bytes + size;
    while (const void* found =
               memmem(from, static_cast<size_t>(end - from), kLongestRun, sizeof kLongestRun)) {
        ++count;
        from = static_cast<const uint8_t*>(found) + 1;
    }
    return count;
}

} // namespace

int main() {
    std::vector<uint8_t> buffer(kBufferSize);
    std::mt19937_64 random(1);
    for (size_t i = 0; i < buffer.size(); i += 8) {
        uint64_t word = random();
        memcpy(buffer.data() + i, &word, 8);
    }
    const uint64_t start = reinterpret_cast<uint64_t>(buffer.data());

    uint64_t found = 0, plainFound = 0, runs = 0;
    double fast = bestSeconds([&] { return findPattern(start, kPattern, kBufferSize); }, found);
    double memmemSeconds = bestSeconds([&] { return countRuns(buffer.data(), kBufferSize); }, runs);
    double plain = bestSeconds([&] { return plainFindPattern(start, kPattern, kBufferSize); }, plainFound);
    if (found != 0 || plainFound != 0) {
        std::fprintf(stderr, "sigscan-bench: the pattern matched; pick another seed\n");
        return 1;
    }

    auto rate = [](double seconds) { return static_cast<double>(kBufferSize) / seconds / 1e9; };
    std::printf("64 MiB of random bytes, pattern \"%s\" (no match; its run 24 E8 13 occurs %llu times), "
                "best of %d rounds\n",
                kPattern, static_cast<unsigned long long>(runs), kRounds);
    std::printf("findPattern:        %7.2f GB/s\n", rate(fast));
    std::printf("memmem of the run:  %7.2f GB/s\n", rate(memmemSeconds));
    std::printf("plain scan:         %7.2f GB/s\n", rate(plain));
    std::printf("ratio findPattern / memmem: %.2f (goal at least 0.5); findPattern / plain scan: %.1f\n",
                rate(fast) / rate(memmemSeconds), rate(fast) / rate(plain));
    emberline::bench::printFigure("findPattern / memmem, random bytes", rate(fast), rate(memmemSeconds),
                                  "GB/s", "ratio >= 0.5");
    emberline::bench::printFigure("findPattern / plain scan, random bytes", rate(fast), rate(plain), "GB/s",
                                  "ratio >= 1");
    return 0;
}
