// A mod that only touches its own framework's state: its settings document and
// file, a check line, and its log; and, asked separately, its runtime table. Built several times under
// different ids, so that a test can open them side by side and see whose framework each call reached.

#include "build-info.hpp"
#include "configuration.hpp"
#include "export.hpp"
#include "il2cpp-functions.hpp"
#include "logging.hpp"

extern "C" EMBERLINE_EXPORT void load() {
    LOG_INFO("Probe: load");
    // The framework's function and data: a fresh document, read once, from
    // this mod's own file.
    Configuration::Load();
    rapidjson::Document& config = Configuration::config;
    config.AddMember("loadedBy", rapidjson::StringRef(EMBERLINE_MOD_ID), config.GetAllocator());
    Configuration::Write();
    // The framework's check line, written by its own function.
    CHECK_OR_RETURN_VOID(config.HasMember("absent"));
}

// The runtime binding of this mod's framework: its table and `initialized`.
extern "C" EMBERLINE_EXPORT void probeBindRuntime() { il2cpp_functions::Init(); }
