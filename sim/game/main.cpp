// emberline-sim: the game process on a simulated device, with its mod loader.

#include <android/log.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bar-samples.hpp"
#include "device-paths.hpp"
#include "device-root.hpp"
#include "game-world.hpp"
#include "mod-loader.hpp"
#include "options.hpp"
#include "script.hpp"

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

void record(std::vector<BarSample>& samples, GameCall call, float energy, const GameWorld& world) {
    BarColour colour = barColour(world);
    BarSample sample{samples.size() + 1, call, energy, colour.r, colour.g, colour.b, colour.a};
    samples.push_back(sample);
    std::printf("%s\n", csvLine(sample).c_str());
}

std::vector<BarSample> play(GameWorld& world, const std::vector<ScriptStep>& steps) {
    std::vector<BarSample> samples;
    float energy = 0.0f;
    std::printf("%s\n", kCsvHeader);
    for (const ScriptStep& step : steps) {
        switch (step.kind) {
        case StepKind::EnergyChange:
            energy = step.energy;
            changeEnergy(world, energy);
            record(samples, GameCall::EnergyChange, energy, world);
            for (uint64_t i = 0; i < step.frames; ++i) {
                frame(world);
                record(samples, GameCall::Update, energy, world);
            }
            break;
        case StepKind::MaterialNone:
            setBarMaterial(world, false);
            break;
        case StepKind::MaterialSet:
            setBarMaterial(world, true);
            break;
        case StepKind::Destroy:
            destroyBar(world);
            break;
        }
    }
    std::fflush(stdout);
    return samples;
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

    // One after the other, in the order given: each mod's `load` has returned
    // before the next mod is opened.
    for (const std::string& modPath : options.modPaths) {
        __android_log_print(ANDROID_LOG_INFO, kGameLogTag, "Loading mod %s", modPath.c_str());
        if (!loadMod(modPath, error)) return fail(kExitFailure, error);
        __android_log_print(ANDROID_LOG_INFO, kGameLogTag, "Mod %s loaded", modPath.c_str());
    }

    std::vector<BarSample> samples = play(*world, script.steps);

    if (!options.svgPath.empty()) {
        std::ofstream picture(options.svgPath, std::ios::trunc);
        picture << renderSvg(samples);
        picture.close();
        if (!picture) return fail(kExitFailure, "cannot write the picture '" + options.svgPath + "'");
    }
    return 0;
}
