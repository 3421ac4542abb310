// One mod's identity, compiled once per mod against the build-info.hpp that
// its build generates (emberline_add_mod); not part of any framework library.

#include "mod-identity.hpp"

#include "build-info.hpp"

namespace emberline::identity {

const char kModId[] = EMBERLINE_MOD_ID;
const char kModVersion[] = EMBERLINE_VERSION;
const char kLogTag[] = EMBERLINE_LOG_TAG;

} // namespace emberline::identity
