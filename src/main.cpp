#include "export.hpp"
#include "logging.hpp"

extern "C" EMBERLINE_EXPORT void load() { LOG_INFO("Emberline: Loading configuration..."); }
