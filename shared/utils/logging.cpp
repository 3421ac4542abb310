/*
 * Holds the functions behind the check macros: logCheckFailure logs and returns, leaving the macro
 * to exit its enclosing function, while safeAbort never returns.
 */
#include "logging.hpp"

#include <unistd.h>

#include <exception>

namespace {
// The unit is the one usleep takes, so 100000 is 100 ms and the three pauses in safeAbort add
// about 300 ms before the process ends.
constexpr useconds_t kAbortPauseMicroseconds = 100000;
}

void safeAbort(const char* file, int line) {
    usleep(kAbortPauseMicroseconds);
    LOG_FATAL("Aborting at %s:%i", file, line);
    usleep(kAbortPauseMicroseconds);
    LOG_FATAL("Aborting at %s:%i", file, line);
    usleep(kAbortPauseMicroseconds);
    // Keeps the noreturn promise of the declaration: control must not reach the end of this
    // function.
    std::terminate();
}

namespace emberline::detail {
void logCheckFailure(const char* expression, const char* file, int line) {
    LOG_ERROR("%s (at %s:%i) returned false!", expression, file, line);
}
} // namespace emberline::detail
