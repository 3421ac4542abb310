// emberline-sim: the game process on a simulated device, with its mod loader.

#include <android/log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "allocation-counter.hpp"
#include "bar-samples.hpp"
#include "configuration.hpp"
#include "device-paths.hpp"
#include "device-root.hpp"
#include "game-world.hpp"
#include "metadata-file.hpp"
#include "mod-loader.hpp"
#include "options.hpp"
#include "output-paths.hpp"
#include "script.hpp"
#include "swatch.hpp"

namespace {

using namespace emberline::sim;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char kGameLogTag[] = "emberline-sim";

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "emberline-sim: %s\n", message.c_str());
    return status;
}

// The whole script, read and checked before anything of the game starts; a
// message in `error` when it cannot be read. A script is a file or a pipe
// (standard input, a FIFO, a shell's <(...)); a directory or a device is
// refused before it is opened.
bool readScript(const std::string& path, ParsedScript& script, std::string& name, std::string& error) {
    if (path.empty()) {
        name = "demo";
        script = parseScript(demoScript());
    } else if (path == "-") {
        name = "standard input";
        script = parseScript(std::cin);
    } else {
        name = path;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
            error = "the script '" + path + "' is " + (S_ISDIR(info.st_mode) ? "a directory" : "not a file");
            return false;
        }
        std::ifstream file(path);
        if (!file) {
            error = "cannot read the script '" + path + "'";
            return false;
        }
        script = parseScript(file);
        if (file.bad()) {
            error = "cannot read the script '" + path + "'";
            return false;
        }
    }
    return true;
}

// The files the game is asked to write are checked before anything touches
// the device.
bool checkOutputs(const Options& options, int& status, std::string& error) {
    struct Output {
        const std::string& path;
        const char* what;
    };
    for (const Output& output :
         {Output{options.svgPath, "picture"}, Output{options.metadataOut, "metadata file"}}) {
        if (output.path.empty()) continue;
        if (auto refusal = refuseOutput(output.path, output.what, options.deviceRoot, options.scriptPath)) {
            status = refusal->status;
            error = refusal->message;
            return false;
        }
    }
    return true;
}

// How each row is printed: plain CSV, or with a swatch of the bar's colour at
// its end, or with the call's heap allocations as a last column; or, live, one
// status line redrawn in place at the game's pace.
struct RowFormat {
    bool swatches = false;
    bool allocations = false;
    bool live = false;
};

// The column where swatches start, so that they stand one under the other
// (a longer row gets one space).
constexpr size_t kSwatchColumn = 64;

// Plays the script, printing each sample as it comes; only a picture keeps
// anything of them, in a size of its own. Live, every frame waits for its
// time, counted from the first so that the pace does not drift.
class Player {
public:
    Player(GameWorld& world, RowFormat format, std::optional<BarPicture>& picture)
        : world_(world), format_(format), picture_(picture) {}

    void play(const std::vector<ScriptStep>& steps) {
        if (!format_.live) std::printf("%s%s\n", kCsvHeader, format_.allocations ? ",allocations" : "");
        nextFrame_ = Clock::now();
        for (const ScriptStep& step : steps) {
            switch (step.kind) {
            case StepKind::EnergyChange:
                energy_ = step.energy;
                call(GameCall::EnergyChange);
                playFrames(step.frames);
                break;
            case StepKind::Frames:
                playFrames(step.frames);
                break;
            case StepKind::FrameRate:
                framePeriod_ = periodOf(step.framesPerSecond);
                break;
            case StepKind::MaterialNone:
                setBarMaterial(world_, false);
                break;
            case StepKind::MaterialSet:
                setBarMaterial(world_, true);
                break;
            case StepKind::Destroy:
                destroyBar(world_);
                break;
            case StepKind::Level:
                nextLevel(world_);
                break;
            }
        }
        if (format_.live && steps_ > 0) std::printf("\n");
        std::fflush(stdout);
    }

private:
    using Clock = std::chrono::steady_clock;

    static Clock::duration periodOf(unsigned framesPerSecond) {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / framesPerSecond));
    }

    void playFrames(uint64_t frames) {
        for (uint64_t i = 0; i < frames; ++i) {
            if (format_.live) {
                nextFrame_ += framePeriod_;
                std::this_thread::sleep_until(nextFrame_);
            }
            call(GameCall::Update);
        }
    }

    // One call of the game's, then its row.
    void call(GameCall kind) {
        uint64_t allocationsBefore = heapAllocations();
        if (kind == GameCall::EnergyChange)
            changeEnergy(world_, energy_);
        else
            frame(world_);
        uint64_t allocations = heapAllocations() - allocationsBefore;

        BarColour colour = barColour(world_);
        BarSample sample{++steps_, kind, energy_, colour.r, colour.g, colour.b, colour.a};
        if (picture_) picture_->add(sample);
        if (format_.live) {
            // Back to the line's start, the new line, the rest of the old one cleared.
            std::printf("\r%s\x1b[K", liveStatus(sample).c_str());
            std::fflush(stdout);
            return;
        }
        std::string row = csvLine(sample);
        if (format_.allocations) row += "," + std::to_string(allocations);
        if (format_.swatches)
            row += std::string(row.size() < kSwatchColumn ? kSwatchColumn - row.size() : 1, ' ') +
                   terminalSwatch(sample);
        std::printf("%s\n", row.c_str());
    }

    GameWorld& world_;
    RowFormat format_;
    std::optional<BarPicture>& picture_;
    uint64_t steps_ = 0;
    float energy_ = 0.0f;
    Clock::duration framePeriod_ = periodOf(kDefaultFramesPerSecond);
    Clock::time_point nextFrame_;
};

bool showSwatches(ColourWhen when) {
    if (when == ColourWhen::Auto) return isatty(STDOUT_FILENO) == 1;
    return when == ColourWhen::Always;
}

} // namespace

int main(int argc, char** argv) {
    const Options defaults{
        .deviceRoot = EMBERLINE_SIM_DEFAULT_DEVICE_ROOT,
        .runtimePath = EMBERLINE_SIM_DEFAULT_RUNTIME,
        .modPaths = {EMBERLINE_SIM_DEFAULT_MOD},
    };
    ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc), defaults);
    if (parsed.error) return fail(kExitUsage, *parsed.error + " (see --help)");
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(usage(defaults).c_str(), stdout);
        return 0;
    }

    std::string error;
    ParsedScript script;
    std::string scriptName;
    if (!readScript(options.scriptPath, script, scriptName, error)) return fail(kExitUsage, error);
    if (script.error) return fail(kExitUsage, describe(*script.error, scriptName));
    int status = 0;
    if (!checkOutputs(options, status, error)) return fail(status, error);

    std::optional<PreparedDevice> device = prepareDevice(options.deviceRoot, options.runtimePath, error);
    if (!device) return fail(kExitFailure, error);
    // Everything loaded from here on finds the device's paths under this root.
    setenv(emberline::device::kDeviceRootVariable, device->root.c_str(), 1);

    if (options.verbose) __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
    if (options.quiet) __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    __android_log_print(ANDROID_LOG_DEBUG, kGameLogTag, "Device root %s, runtime %s", device->root.c_str(),
                        device->runtimeCopied ? "installed" : "already installed");

    GameWorld* world = startGame(device->runtimePath, error);
    if (world == nullptr) return fail(kExitFailure, error);
    if (!options.metadataOut.empty() && !writeGlobalMetadata(device->runtimePath, options.metadataOut, error))
        return fail(kExitFailure, error);

    // One after the other, in the order given: each mod's `load` has returned
    // before the next mod is opened.
    for (const std::string& modPath : options.modPaths) {
        __android_log_print(ANDROID_LOG_INFO, kGameLogTag, "Loading mod %s", modPath.c_str());
        if (!loadMod(modPath, error)) return fail(kExitFailure, error);
        __android_log_print(ANDROID_LOG_INFO, kGameLogTag, "Mod %s loaded", modPath.c_str());
    }

    std::optional<BarPicture> picture;
    if (!options.svgPath.empty()) picture.emplace();
    RowFormat format{.swatches = showSwatches(options.colour),
                     .allocations = options.allocations,
                     .live = options.live && isatty(STDOUT_FILENO) == 1};
    Player(*world, format, picture).play(script.steps);

    // Written as the settings file is: a failed write leaves the old picture.
    if (picture && !replacefile(options.svgPath.c_str(), picture->svg()))
        return fail(kExitFailure, "cannot write the picture '" + options.svgPath + "'");
    return 0;
}
