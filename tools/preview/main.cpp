// emberline-preview: reads and repairs the settings file (the device's, or
// one at any path) exactly as the mod does when the game starts it, with the
// mod's log lines naming every setting it had to replace and why, and shows
// what the settings do to the energy bar: as CSV for given energies, the
// rainbow's wheel as CSV, or a picture of the bar over all energies.

#include <android/log.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bar-chart.hpp"
#include "colour-rules.hpp"
#include "configuration.hpp"
#include "settings.hpp"

namespace {

constexpr const char kProgram[] = "emberline-preview";
// These values are promised to callers in the usage text, so change both together.
constexpr int kBadArguments = 2;
constexpr int kCannotWrite = 1;

// An empty optional means that the option was not given. Energies keep their order and duplicates
// from the command line, and the CSV rows follow them.
struct Options {
    bool help = false;
    bool verbose = false;
    bool wheel = false;
    std::optional<std::string> svgFile;
    std::optional<std::string> settingsFile;
    std::vector<float> energies;
};

// The path is looked up at the time of printing, so --help together with --settings shows the
// chosen file.
void printUsage(FILE* out) {
    fprintf(out,
            "Usage: %s [--settings FILE] [--verbose] [--wheel] [--svg FILE] [ENERGY...]\n"
            "\n"
            "Reads the Emberline settings file as the mod does when the game starts it:\n"
            "a file that is missing, or a setting that is missing or has the wrong type,\n"
            "is rewritten with the full set of settings, and the log lines say which\n"
            "setting was replaced by its default and why (a file that is not valid JSON:\n"
            "the error and where it is); a file that loses a value is first kept as\n"
            "FILE.bad. Then it shows what the settings do:\n"
            "\n"
            "  ENERGY...        the bar's colour for each energy (0 to 1, 1 is full) as\n"
            "                   CSV: energy,r,g,b,a,fade (fade 1 when the fade-out set the\n"
            "                   alpha)\n"
            "  --wheel          the rainbow's 256 wheel colours as CSV: pos,r,g,b\n"
            "  --svg FILE       draws the bar over all energies and the rainbow into FILE\n"
            "  --settings FILE  reads and repairs FILE (such as a copy taken off the\n"
            "                   headset) instead of the device's settings file\n"
            "  --verbose        shows the log's debug lines too\n"
            "  --help           shows this text\n"
            "\n"
            "The settings file is %s\n"
            "(in a simulated device's storage when EMBERLINE_DEVICE_ROOT is set).\n"
            "The picture is never the settings file, and is replaced whole or not at all.\n"
            "Exit status: 0 done, 1 the picture could not be written, 2 a bad argument.\n",
            kProgram, getconfigpath().c_str());
}

// Always returns false, so the parser can report and fail in one return statement.
bool badArgument(const std::string& message) {
    fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
    return false;
}

// Accepts the text only if the whole of it is a finite number, and leaves energy untouched
// otherwise. The range is checked by the caller, which can then give a more exact message.
bool parseEnergy(const char* text, float& energy) {
    // strtof would read nothing here and leave end on the terminator, so an empty argument would
    // pass as 0.
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    float value = strtof(text, &end);
    // Rejects trailing text such as 0.5x, as well as nan, inf and numbers too large for a float.
    if (*end != '\0' || !std::isfinite(value)) return false;
    energy = value;
    return true;
}

// Every argument is checked before anything touches the device.
bool parseArguments(int argc, char** argv, Options& options) {
    // After \"--\" no argument is taken as an option, so everything that follows must be an
    // energy.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        float energy = 0;
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "--help") {
            options.help = true;
        } else if (!optionsEnded && argument == "--verbose") {
            options.verbose = true;
        } else if (!optionsEnded && argument == "--wheel") {
            options.wheel = true;
        } else if (!optionsEnded && (argument == "--settings" || argument.starts_with("--settings="))) {
            // The separate form takes the next argument whatever it looks like, so \"--settings
            // --wheel\" names a file called --wheel. At the end of the line it yields an empty
            // name, which the check below rejects just as it does \"--settings=\".
            std::string file = argument == "--settings"
                                   ? (i + 1 < argc ? argv[++i] : "")
                                   : argument.substr(std::string_view("--settings=").size());
            if (file.empty()) return badArgument("--settings needs the name of the settings file");
            options.settingsFile = file;
        } else if (!optionsEnded && (argument == "--svg" || argument.starts_with("--svg="))) {
            std::string file = argument == "--svg" ? (i + 1 < argc ? argv[++i] : "") : argument.substr(6);
            if (file.empty()) return badArgument("--svg needs the name of the file to draw into");
            // A repeated option replaces the earlier file name.
            options.svgFile = file;
        } else if (parseEnergy(argument.c_str(), energy)) {
            // Numbers are tried before unknown options, so -0.5 is reported as out of range and
            // not as an option.
            if (energy < 0.0f || energy > 1.0f)
                return badArgument("the energy \"" + argument + "\" is outside 0 to 1 (1 is full)");
            options.energies.push_back(energy);
        } else if (!optionsEnded && argument.starts_with("-") && argument.size() > 1 &&
                   !std::isdigit(static_cast<unsigned char>(argument[1])) && argument[1] != '.') {
            return badArgument("unknown option \"" + argument + "\"");
        } else {
            // Reached by plain words, by a lone \"-\", by malformed numbers such as -5x, and after
            // \"--\" by anything that is not a number.
            return badArgument("\"" + argument +
                               "\" is not an energy (a number from 0 to 1, such as 0.5; 1 is full)");
        }
    }
    return true;
}

// Reads the global settings, so SetUpSettings must have run first.
void printEnergies(const std::vector<float>& energies) {
    printf("energy,r,g,b,a,fade\n");
    for (float energy : energies) {
        auto [color, faded] = emberline::EnergyColor(energy, emberline::settings);
        // Nine significant digits are enough to get the same float back, so 0.1 appears as
        // 0.100000001. Components are printed as they are, not clamped as in the picture.
        printf("%.9g,%.9g,%.9g,%.9g,%.9g,%d\n", static_cast<double>(energy), static_cast<double>(color.r),
               static_cast<double>(color.g), static_cast<double>(color.b), static_cast<double>(color.a),
               faded ? 1 : 0);
    }
}

void printWheel() {
    printf("pos,r,g,b\n");
    for (int position = 0; position <= 255; ++position) {
        const float* rgb = emberline::Wheel(position);
        printf("%d,%.9g,%.9g,%.9g\n", position, static_cast<double>(rgb[0]), static_cast<double>(rgb[1]),
               static_cast<double>(rgb[2]));
    }
}

// The picture is checked before the settings file is read or repaired: it
// must not be the settings file, and it must be a file that can be replaced.
int checkPicture(const std::string& file) {
    // Compares with the path in force now, so a file given by --settings must already have been
    // set.
    if (isconfigfile(file.c_str())) {
        // Called only for its message; the status returned next is what ends the program.
        badArgument("the picture \"" + file + "\" is the settings file " + getconfigpath());
        return kBadArguments;
    }
    if (!canreplacefile(file.c_str())) {
        fprintf(stderr,
                "%s: cannot write the picture to %s: it must be a regular file that may be written, or a new "
                "one in a folder that may be written\n",
                kProgram, file.c_str());
        return kCannotWrite;
    }
    return 0;
}

// Written as the settings file is: a failed write leaves the old picture.
bool writeChart(const std::string& file) {
    // foundFile is read after the settings have been set up, so that the note in the picture
    // matches the values drawn.
    const std::string source = Configuration::foundFile ? "Settings from " + getconfigpath()
                                                        : "Settings: defaults (no settings file)";
    const std::string chart = emberline::preview::barChart(emberline::settings, source);
    // This can still fail although checkPicture passed, for instance when the disk is full, so the
    // result is checked again.
    bool written = replacefile(file.c_str(), chart);
    if (!written) fprintf(stderr, "%s: cannot write the picture to %s\n", kProgram, file.c_str());
    return written;
}

} // namespace

// The order matters: arguments first, then the settings path, then the check of the picture, and
// only then the step that may rewrite the settings file. A bad argument or an unusable picture
// therefore ends the run before any repair.
int main(int argc, char** argv) {
    Options options;
    if (argc < 2) {
        printUsage(stderr);
        return kBadArguments;
    }
    if (!parseArguments(argc, argv, options)) return kBadArguments;
    // Must come before the help text, the picture check and SetUpSettings, since all of them
    // depend on this path.
    if (options.settingsFile) setconfigpath(*options.settingsFile);
    // Help comes after parsing, so a bad argument next to --help still ends with status 2.
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    // Set before SetUpSettings so that its debug lines are shown as well.
    if (options.verbose) __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
    if (options.svgFile) {
        if (int status = checkPicture(*options.svgFile); status != 0) return status;
    }

    // The mod's start-up as far as the settings go; its log lines name every
    // setting it had to replace, and a file it could not write.
    emberline::SetUpSettings();
    // With energies and --wheel together, standard output gets two tables one after the other,
    // each with its own header. With neither, and no picture, the run just reads and repairs the
    // settings.
    if (!options.energies.empty()) printEnergies(options.energies);
    if (options.wheel) printWheel();
    // The picture comes last, so any CSV has already been printed when writing it fails.
    if (options.svgFile && !writeChart(*options.svgFile)) return kCannotWrite;
    return 0;
}
