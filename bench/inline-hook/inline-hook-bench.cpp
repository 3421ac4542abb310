// Prints the time of a direct call of a small function and of a call of its
// hooked copy, whose replacement calls the original entry, and their ratio.
// The three are measured in turn in every round, and each figure is the best
// of its rounds, so that a busy machine disturbs them alike. With
// "--calls direct|original|hooked|passed-on N" it makes N calls of one of them
// and nothing else (bench/count-instructions.sh). "passed-on" is a third copy,
// hooked by a replacement that only passes the call on (a tail call): its
// count less the direct call's is what the hook itself adds to a call, since
// such a replacement is only the load of the original entry and the branch.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "bench-figures.hpp"
#include "inline-hook.hpp"

extern "C" uint64_t benchDirect(uint64_t);
extern "C" uint64_t benchHooked(uint64_t);
extern "C" uint64_t benchPassedOn(uint64_t);

namespace {

using Function = uint64_t (*)(uint64_t);

constexpr uint64_t kCalls = 1'000'000;
constexpr int kRounds = 20;

Function original;
Function passedOnOriginal;

uint64_t replacement(uint64_t x) {
    uint64_t result = original(x);
    asm volatile("" : "+r"(result)); // a replacement that works after the original: no tail call
    return result;
}

uint64_t passOn(uint64_t x) { return passedOnOriginal(x); }

// Nanoseconds per call of `function` in one round.
double nanosecondsPerCall(Function function) {
    Function volatile entry = function;
    uint64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < kCalls; ++i)
        sum += entry(i);
    const auto stop = std::chrono::steady_clock::now();
    asm volatile("" : : "r"(sum));
    return std::chrono::duration<double, std::nano>(stop - start).count() / kCalls;
}

// `calls` calls of `function` through the same loop as a timed round.
uint64_t callRepeatedly(Function function, long calls) {
    Function volatile entry = function;
    uint64_t sum = 0;
    for (long i = 0; i < calls; ++i)
        sum += entry(static_cast<uint64_t>(i));
    return sum;
}

} // namespace

int main(int argc, char** argv) {
    const auto counted =
        emberline::bench::callCountMode(argc, argv, {"direct", "original", "hooked", "passed-on"});
    void* entry = nullptr;
    void* passedOnEntry = nullptr;
    A64HookFunction(reinterpret_cast<void*>(benchHooked), reinterpret_cast<void*>(replacement), &entry);
    A64HookFunction(reinterpret_cast<void*>(benchPassedOn), reinterpret_cast<void*>(passOn), &passedOnEntry);
    if (!entry || !passedOnEntry) {
        std::fprintf(stderr, "the hook was refused\n");
        return 1;
    }
    original = reinterpret_cast<Function>(entry);
    passedOnOriginal = reinterpret_cast<Function>(passedOnEntry);
    if (benchHooked(41) != benchDirect(41) || benchPassedOn(41) != benchDirect(41)) {
        std::fprintf(stderr, "the hooked function does not return what the original does\n");
        return 1;
    }
    if (counted) {
        Function function = counted->what == "direct"     ? benchDirect
                            : counted->what == "original" ? original
                            : counted->what == "hooked"   ? benchHooked
                                                          : benchPassedOn;
        uint64_t sum = callRepeatedly(function, counted->calls);
        asm volatile("" : : "r"(sum));
        return 0;
    }
    double direct = 1e300, throughOriginalEntry = 1e300, hooked = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        direct = std::min(direct, nanosecondsPerCall(benchDirect));
        throughOriginalEntry = std::min(throughOriginalEntry, nanosecondsPerCall(original));
        hooked = std::min(hooked, nanosecondsPerCall(benchHooked));
    }
    std::printf("direct call:                          %8.2f ns\n", direct);
    std::printf("original entry (trampoline):          %8.2f ns  ratio %.2f\n", throughOriginalEntry,
                throughOriginalEntry / direct);
    std::printf("hooked, replacement calls original:   %8.2f ns  ratio %.2f\n", hooked, hooked / direct);
    emberline::bench::printFigure("hooked call calling the original / direct call", hooked, direct, "ns",
                                  "ratio <= 2.5");
    return 0;
}
