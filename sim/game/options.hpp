#pragma once
// The command line of emberline-sim.

#include <optional>
#include <string>
#include <vector>

namespace emberline::sim {

// When CSV rows end with a swatch of the bar's colour: on a terminal only
// (auto), always or never.
enum class ColourWhen { Auto, Always, Never };

struct Options {
    std::string deviceRoot;               // --device-root DIR
    std::string runtimePath;              // --runtime PATH: the library copied into the device
    std::vector<std::string> modPaths;    // each --mod PATH, in order; empty with --no-mod
    std::string scriptPath;               // --script FILE, "-" for standard input; empty for the demo
    std::string svgPath;                  // --svg FILE; empty for none
    std::string metadataOut;              // --write-metadata FILE; empty for none
    ColourWhen colour = ColourWhen::Auto; // --colour WHEN
    bool allocations = false;             // --allocations: a column with the heap allocations of each call
    bool live = false;                    // --live: on a terminal, the bar in place at the game's pace
    bool verbose = false;                 // --verbose: debug lines show
    bool quiet = false;                   // --quiet: only warn, error and fatal lines show
    bool help = false;                    // --help
};

struct ParsedOptions {
    Options options;
    std::optional<std::string> error; // what is wrong with the command line
};

// `defaults` gives the device root, runtime and mods used when the command line
// names none; the mods given replace the default ones.
ParsedOptions parseOptions(const std::vector<std::string>& arguments, const Options& defaults);

std::string usage(const Options& defaults);

} // namespace emberline::sim
