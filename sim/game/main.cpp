// emberline-sim: the game process on a simulated device, with its mod loader.

#include <android/log.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "allocation-counter.hpp"
#include "bar-samples.hpp"
#include "device-paths.hpp"
#include "device-root.hpp"
#include "game-world.hpp"
#include "mod-loader.hpp"
#include "options.hpp"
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

// The whole script, read and checked before anything of the game starts.
bool readScript(const std::string& path, ParsedScript& script, std::string& name) {
    if (path.empty()) {
        name = "demo";
        script = parseScript(demoScript());
    } else if (path == "-") {
        name = "standard input";
        script = parseScript(std::cin);
    } else {
        name = path;
        std::ifstream file(path);
        if (!file) return false;
        script = parseScript(file);
    }
    return true;
}

// How each row is printed: plain CSV, or with a swatch of the bar's colour at
// its end, or with the call's heap allocations as a last column.
struct RowFormat {
    bool swatches = false;
    bool allocations = false;
};

class Player {
public:
    Player(GameWorld& world, RowFormat format) : world_(world), format_(format) {}

    std::vector<BarSample> play(const std::vector<ScriptStep>& steps) {
        std::printf("%s%s\n", kCsvHeader, format_.allocations ? ",allocations" : "");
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
        std::fflush(stdout);
        return std::move(samples_);
    }

private:
    void playFrames(uint64_t frames) {
        for (uint64_t i = 0; i < frames; ++i)
            call(GameCall::Update);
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
        BarSample sample{samples_.size() + 1, kind, energy_, colour.r, colour.g, colour.b, colour.a};
        samples_.push_back(sample);
        std::string row = csvLine(sample);
        if (format_.allocations) row += "," + std::to_string(allocations);
        if (format_.swatches) row += " " + terminalSwatch(sample);
        std::printf("%s\n", row.c_str());
    }

    GameWorld& world_;
    RowFormat format_;
    float energy_ = 0.0f;
    std::vector<BarSample> samples_;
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
        .modPath = EMBERLINE_SIM_DEFAULT_MOD,
    };
    ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc), defaults);
    if (parsed.error) return fail(kExitUsage, *parsed.error + " (see --help)");
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(usage(defaults).c_str(), stdout);
        return 0;
    }

    ParsedScript script;
    std::string scriptName;
    if (!readScript(options.scriptPath, script, scriptName))
        return fail(kExitUsage, "cannot read the script '" + options.scriptPath + "'");
    if (script.error) return fail(kExitUsage, describe(*script.error, scriptName));

    std::string error;
    std::optional<PreparedDevice> device = prepareDevice(options.deviceRoot, options.runtimePath, error);
    if (!device) return fail(kExitFailure, error);
    // Everything loaded from here on finds the device's paths under this root.
    setenv(emberline::device::kDeviceRootVariable, device->root.c_str(), 1);

    if (options.verbose) __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
    __android_log_print(ANDROID_LOG_DEBUG, kGameLogTag, "Device root %s, runtime %s", device->root.c_str(),
                        device->runtimeCopied ? "installed" : "already installed");

    GameWorld* world = startGame(device->runtimePath, error);
    if (world == nullptr) return fail(kExitFailure, error);

    if (!options.modPath.empty()) {
        __android_log_print(ANDROID_LOG_INFO, kGameLogTag, "Loading mod %s", options.modPath.c_str());
        if (!loadMod(options.modPath, error)) return fail(kExitFailure, error);
        __android_log_print(ANDROID_LOG_INFO, kGameLogTag, "Mod %s loaded", options.modPath.c_str());
    }

    RowFormat format{.swatches = showSwatches(options.colour), .allocations = options.allocations};
    std::vector<BarSample> samples = Player(*world, format).play(script.steps);

    if (!options.svgPath.empty()) {
        std::ofstream picture(options.svgPath, std::ios::trunc);
        picture << renderSvg(samples);
        picture.close();
        if (!picture) return fail(kExitFailure, "cannot write the picture '" + options.svgPath + "'");
    }
    return 0;
}
