#include "options.hpp"

#include <algorithm>
#include <iterator>

namespace emberline::sim {

namespace {

// Pairs an option's name with the Options member that receives its value, through a pointer to
// member, so one branch of the parser serves all of them.
struct ValueOption {
    const char* name;
    std::string Options::*value;
};
// An option that simply stores a string needs a row here and its lines in usage(). `--mod` is
// absent because it appends to a list instead of replacing a string.
constexpr ValueOption kValueOptions[] = {
    {"--device-root", &Options::deviceRoot},     {"--runtime", &Options::runtimePath},
    {"--script", &Options::scriptPath},          {"--svg", &Options::svgPath},
    {"--write-metadata", &Options::metadataOut},
};

// The separator goes in front of a path once there is text: "a.so" and "b.so" give "a.so b.so",
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths)
        text += (text.empty() ? "" : " ") + path;
    return text;
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& arguments, const Options& defaults) {
    ParsedOptions parsed{.options = defaults};
    Options& options = parsed.options;
    std::vector<std::string> modPaths;
    bool noMod = false;
    auto fail = [&](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--no-mod") {
            noMod = true;
        } else if (argument == "--verbose") {
            options.verbose = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument == "--allocations") {
            options.allocations = true;
        } else if (argument == "--live") {
            options.live = true;
        } else if (argument == "--colour" || argument == "--color") {
            if (i + 1 == arguments.size()) return fail("'" + argument + "' needs a value");
            const std::string& when = arguments[++i];
            if (when == "auto")
                options.colour = ColourWhen::Auto;
            else if (when == "always")
                options.colour = ColourWhen::Always;
            else if (when == "never")
                options.colour = ColourWhen::Never;
            else
                return fail("'" + argument + "' is 'auto', 'always' or 'never', not '" + when + "'");
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else {
            auto option = std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                       [&](const ValueOption& known) { return argument == known.name; });
            bool isMod = argument == "--mod";
            if (option == std::end(kValueOptions) && !isMod)
                return fail("unknown argument '" + argument + "'");
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return fail("'" + argument + "' needs a value");
            const std::string& value = arguments[++i];
            if (isMod)
                modPaths.push_back(value); // may be given several times: the mods load in this order
            else
                options.*(option->value) = value;
        }
    }

    if (!modPaths.empty() && noMod) return fail("'--mod' and '--no-mod' exclude each other");
    if (options.verbose && options.quiet) return fail("'--verbose' and '--quiet' exclude each other");
    if (noMod) options.modPaths.clear();
    if (!modPaths.empty()) options.modPaths = std::move(modPaths);
    return parsed;
}

std::string usage(const Options& defaults) {
    return "Usage: emberline-sim [options]\n"
           "\n"
           "Runs the game on a simulated device: prepares the device's storage and\n"
           "its copy of the runtime library, starts the runtime, creates the energy\n"
           "panel, its bar and the energy counter, loads the mods (calling each one's\n"
           "'load' once, in order, each on a thread of its own), then plays a script\n"
           "of energy changes and frames. After each call of the game's methods it\n"
           "prints the bar's colour as a CSV line: step,call,energy,r,g,b,a.\n"
           "\n"
           "Options:\n"
           "  --device-root DIR  the simulated device's root folder\n"
           "                     (default " +
           defaults.deviceRoot +
           ")\n"
           "  --runtime PATH     the runtime library installed on the device\n"
           "                     (default " +
           defaults.runtimePath +
           ")\n"
           "  --mod PATH         a mod library to load; given several times, the mods\n"
           "                     load in that order (default " +
           joined(defaults.modPaths) +
           ")\n"
           "  --no-mod           run the game without a mod\n"
           "  --script FILE      play FILE (a file or a pipe; '-' for standard input)\n"
           "                     instead of the demo\n"
           "  --svg FILE         also draw the bar's colour over the steps as an SVG picture\n"
           "                     (replaced whole or not at all; see below for the files refused)\n"
           "  --colour WHEN      end each CSV row with a swatch of the bar's colour as a\n"
           "                     dark screen shows it: 'auto' (the default: when standard\n"
           "                     output is a terminal), 'always' or 'never'\n"
           "  --live             when standard output is a terminal, play at the game's\n"
           "                     pace (90 frames a second; a script's 'fps N' changes it)\n"
           "                     and redraw one line in place instead of the CSV: the\n"
           "                     bar filled to the energy in its colour, its alpha laid\n"
           "                     over a dark screen, then the energy and r,g,b,a\n"
           "  --allocations      add a column: the heap allocations during each call\n"
           "  --write-metadata FILE\n"
           "                     write the started runtime's global metadata to FILE, as\n"
           "                     the game's global-metadata.dat holds it (replaced whole or\n"
           "                     not at all)\n"
           "  --verbose          show debug log lines too\n"
           "  --quiet            show only the log's warnings and errors\n"
           "  --help             show this text\n"
           "\n"
           "Script lines (blank lines and lines starting with '#' are skipped):\n"
           "  ENERGY FRAMES      the energy changes to ENERGY, then FRAMES frames pass\n"
           "  frames N           N frames pass without an energy change\n"
           "  fps N              the live view plays N frames a second from here on\n"
           "  material none      the bar loses its material\n"
           "  material set       the bar gets its material back\n"
           "  destroy            the bar is destroyed; setting its colour then throws\n"
           "  level              the level ends and the next begins: the panel, its bar and\n"
           "                     the counter are destroyed and released, the collector\n"
           "                     frees what nothing refers to, and new ones are created\n"
           "\n"
           "Exit status: 0 when the script was played; 1 when the device, the runtime\n"
           "or a mod could not be set up, or the picture or the metadata file cannot\n"
           "be written (they must be regular files or new ones); 2 for a bad command\n"
           "line or script, a picture or metadata file in the mods' settings folder\n"
           "included, or one that is the device's runtime library or the script. The\n"
           "script, the runtime and both files are checked before anything of the\n"
           "device is touched.\n";
}

} // namespace emberline::sim
