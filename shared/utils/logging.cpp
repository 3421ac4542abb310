#include "logging.hpp"

#include <dlfcn.h>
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

namespace emberline::log::detail {
bool askDebugLinesWritten() {
    // __android_log_print writes a line when __android_log_is_loggable says so
    // with verbose as the default priority.
#if defined(__ANDROID__) && __ANDROID_API__ < 30
    // Older NDKs do not declare it, though the platform's liblog has it; a
    // liblog without it writes every line.
    using IsLoggable = int (*)(int, const char*, int);
    auto isLoggable = reinterpret_cast<IsLoggable>(dlsym(RTLD_DEFAULT, "__android_log_is_loggable"));
    return isLoggable == nullptr || isLoggable(ANDROID_LOG_DEBUG, kTag, ANDROID_LOG_VERBOSE) != 0;
#else
    return __android_log_is_loggable(ANDROID_LOG_DEBUG, kTag, ANDROID_LOG_VERBOSE) != 0;
#endif
}

bool debugLinesWrittenAsked() {
    static const bool written = askDebugLinesWritten();
    if (!written) debugLinesMayBeWritten.store(false, std::memory_order_relaxed);
    return written;
}
} // namespace emberline::log::detail

namespace emberline::detail {
void logCheckFailure(const char* expression, const char* file, int line) {
    LOG_ERROR("%s (at %s:%i) returned false!", expression, file, line);
}
} // namespace emberline::detail
