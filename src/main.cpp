#include "export.hpp"
#include "hooks.hpp"
#include "logging.hpp"
#include "settings.hpp"

// Called once by the mod loader, on its own thread.
extern "C" EMBERLINE_EXPORT void load() {
    emberline::SetUpSettings();
    LOG_INFO("Emberline: Installing hooks...");
    emberline::InstallHooks();
    LOG_INFO("Emberline: Finished loading! :D");
    LOG_INFO("Emberline: Also, emberline says trans rights.");
}
