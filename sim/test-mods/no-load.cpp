// A library that is not a mod: it has no `load`.

#include "export.hpp"

extern "C" EMBERLINE_EXPORT int notAMod() { return 0; }
