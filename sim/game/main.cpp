// emberline-sim: the game process on a simulated device, with its mod loader.

#include <android/log.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bar-samples.hpp"
#include "configuration.hpp"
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

// The picture is checked before anything touches the device: it must not be
// the mod's settings file, and it must be a file that can be replaced. The
// device root's variable is set to the root as it will be, so that the
// settings path is the one the mod will use.
bool checkPicture(const Options& options, int& status, std::string& error) {
    if (options.svgPath.empty()) return true;
    std::error_code ignored;
    std::string root =
        std::filesystem::weakly_canonical(std::filesystem::absolute(options.deviceRoot, ignored), ignored);
    setenv(emberline::device::kDeviceRootVariable, root.c_str(), 1);
    if (isconfigfile(options.svgPath.c_str())) {
        status = kExitUsage;
        error = "the picture '" + options.svgPath + "' is the mod's settings file " + getconfigpath();
        return false;
    }
    if (!canreplacefile(options.svgPath.c_str())) {
        status = kExitFailure;
        error =
            "cannot write the picture '" + options.svgPath +
            "': it must be a regular file that may be written, or a new one in a folder that may be written";
        return false;
    }
    return true;
}

void record(uint64_t& steps, std::optional<BarPicture>& picture, GameCall call, float energy,
            const GameWorld& world) {
    BarColour colour = barColour(world);
    BarSample sample{++steps, call, energy, colour.r, colour.g, colour.b, colour.a};
    std::printf("%s\n", csvLine(sample).c_str());
    if (picture) picture->add(sample);
}

// Plays the script, printing each sample as it comes; only a picture keeps
// anything of them, in a size of its own.
void play(GameWorld& world, const std::vector<ScriptStep>& steps, std::optional<BarPicture>& picture) {
    uint64_t count = 0;
    float energy = 0.0f;
    std::printf("%s\n", kCsvHeader);
    for (const ScriptStep& step : steps) {
        switch (step.kind) {
        case StepKind::EnergyChange:
            energy = step.energy;
            changeEnergy(world, energy);
            record(count, picture, GameCall::EnergyChange, energy, world);
            for (uint64_t i = 0; i < step.frames; ++i) {
                frame(world);
                record(count, picture, GameCall::Update, energy, world);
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
    if (!checkPicture(options, status, error)) return fail(status, error);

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

    std::optional<BarPicture> picture;
    if (!options.svgPath.empty()) picture.emplace();
    play(*world, script.steps, picture);

    // Written as the settings file is: a failed write leaves the old picture.
    if (picture && !replacefile(options.svgPath.c_str(), picture->svg()))
        return fail(kExitFailure, "cannot write the picture '" + options.svgPath + "'");
    return 0;
}
