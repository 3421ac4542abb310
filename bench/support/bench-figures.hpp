#pragma once
// What the benchmarks share with scripts/bench.sh and
// bench/count-instructions.sh.
//
// A figure is one line beside the benchmark's own text,
//   "figure<TAB>NAME<TAB>OURS<TAB>BASELINE<TAB>UNIT<TAB>GOAL",
// which scripts/bench.sh collects over several runs into its table (the ratio
// is OURS / BASELINE).
//
// The call-count mode: started with "--calls WHAT N", a benchmark prepares as
// for its measurement, then makes N calls of WHAT and nothing else, so that two
// runs with different N under qemu's instruction log give the guest
// instructions of one call.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

namespace emberline::bench {

inline void printFigure(const char* name, double ours, double baseline, const char* unit, const char* goal) {
    std::printf("figure\t%s\t%.4g\t%.4g\t%s\t%s\n", name, ours, baseline, unit, goal);
}

struct CallCount {
    std::string what;
    long calls;
};

// The call-count mode the arguments ask for, or nothing when there are none.
// Anything else ends the program with a usage line naming `whats`.
inline std::optional<CallCount> callCountMode(int argc, char** argv,
                                              std::initializer_list<const char*> whats) {
    if (argc <= 1) return std::nullopt;
    if (argc == 4 && std::strcmp(argv[1], "--calls") == 0) {
        char* end = nullptr;
        long calls = std::strtol(argv[3], &end, 10);
        for (const char* what : whats)
            if (std::strcmp(argv[2], what) == 0 && *end == '\0' && end != argv[3] && calls >= 0)
                return CallCount{what, calls};
    }
    std::string names;
    for (const char* what : whats)
        names += std::string(names.empty() ? "" : "|") + what;
    std::fprintf(stderr, "usage: %s [--calls %s N]\n", argv[0], names.c_str());
    std::exit(2);
}

} // namespace emberline::bench
