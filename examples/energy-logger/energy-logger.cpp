// An example mod: it hooks the game's energy counter and, every N frames
// (its own settings file, mod_cfgs/energy-logger.json, says how many:
//     {"EveryFrames": 60}
// a missing or invalid setting gets the default, and the file is rewritten),
// logs the counter's frame count, read from its field, and its energy, asked
// of its get_energy method:
//     Energy logger: frame 60: energy 0.50

#include <cstdint>

#include "configuration.hpp"
#include "export.hpp"
#include "il2cpp-utils.hpp"
#include "logging.hpp"
#include "method-hooks.hpp"

namespace {

constexpr int kDefaultEveryFrames = 60;
// Set by `load` before the hook exists; the hook runs on the game's thread.
int everyFrames = kDefaultEveryFrames;
int frames = 0;

// The "EveryFrames" setting when it is a positive integer, else the default
// put in its place.
int LoadEveryFrames() {
    Configuration::Load();
    rapidjson::Document& config = Configuration::config;
    if (config.HasMember("EveryFrames") && config["EveryFrames"].IsInt() &&
        config["EveryFrames"].GetInt() > 0)
        return config["EveryFrames"].GetInt();
    config.EraseMember("EveryFrames");
    config.AddMember("EveryFrames", kDefaultEveryFrames, config.GetAllocator());
    Configuration::Write();
    return kDefaultEveryFrames;
}

// GameEnergyCounter.Update, once per frame: the game's own Update first.
EMBERLINE_HOOK(Update, void, Il2CppObject* self) {
    Update(self, method);
    if (++frames % everyFrames != 0) return;
    int32_t frameCount = 0;
    float energy = 0.0f;
    if (il2cpp_utils::GetFieldValue(&frameCount, self, "frameCount") &&
        il2cpp_utils::RunMethod(&energy, self, "get_energy"))
        LOG_INFO("Energy logger: frame %d: energy %.2f", frameCount, energy);
}

} // namespace

extern "C" EMBERLINE_EXPORT void load() {
    everyFrames = LoadEveryFrames();
    LOG_INFO("Energy logger: every %d frames", everyFrames);
    CHECK_OR_RETURN_VOID(EMBERLINE_INSTALL_HOOK(Update, "", "GameEnergyCounter", "Update", 0));
}
