#include "export.hpp"
#include "settings.hpp"

// Called once by the mod loader, on its own thread.
extern "C" EMBERLINE_EXPORT void load() { emberline::SetUpSettings(); }
