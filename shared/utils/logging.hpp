#pragma once
// Logging, checks and the orderly abort.
//
// Every line goes to the Android log in one __android_log_print call under the
// single tag of the mod the framework is linked into (mod-identity.hpp). Priorities are Android's: 3 debug, 4
// info, 5 warn, 6 error, 7 fatal (fatal only right before safeAbort). Nothing here filters: filtering is the
// platform's. A hot path whose debug lines are usually not written (the decoder's) asks the platform once
// whether they would be, and formats none of them when not: LOG_DEBUG_IF_WRITTEN.

#include <android/log.h>

#include <atomic>

#include "export.hpp"
#include "mod-identity.hpp"

namespace emberline::log {
inline constexpr const char* kTag = ::emberline::identity::kLogTag;

namespace detail {
bool askDebugLinesWritten();
bool debugLinesWrittenAsked();

// False once the log has said it writes no debug lines; until the first ask,
// and for good when it writes them, true. Read with a plain load: a check of
// a site is that load and, only when it is true, a call.
inline constinit std::atomic<bool> debugLinesMayBeWritten{true};
} // namespace detail

// Whether the log writes debug lines under the tag, decided by the log's own
// rule (__android_log_is_loggable, as __android_log_print asks it) at the
// first call and kept: a later change of the log's minimum priority or of the
// tag's property is not followed.
inline bool debugLinesWritten() {
    return detail::debugLinesMayBeWritten.load(std::memory_order_relaxed) && detail::debugLinesWrittenAsked();
}
} // namespace emberline::log

#define LOG_AT(priority, ...) __android_log_print((priority), ::emberline::identity::kLogTag, __VA_ARGS__)
#define LOG_DEBUG(...) LOG_AT(ANDROID_LOG_DEBUG, __VA_ARGS__)
#define LOG_INFO(...) LOG_AT(ANDROID_LOG_INFO, __VA_ARGS__)
#define LOG_WARN(...) LOG_AT(ANDROID_LOG_WARN, __VA_ARGS__)
#define LOG_ERROR(...) LOG_AT(ANDROID_LOG_ERROR, __VA_ARGS__)
#define LOG_FATAL(...) LOG_AT(ANDROID_LOG_FATAL, __VA_ARGS__)
// A debug line whose arguments are evaluated and formatted only when debug
// lines are written at all.
#define LOG_DEBUG_IF_WRITTEN(...)                                                                            \
    do {                                                                                                     \
        if (::emberline::log::debugLinesWritten()) LOG_DEBUG(__VA_ARGS__);                                   \
    } while (false)

// Sleeps 100 ms, logs "Aborting at FILE:LINE" at fatal priority, sleeps, logs it
// again, sleeps, then std::terminate(): no exit handlers or destructors run.
[[noreturn]] EMBERLINE_EXPORT void safeAbort(const char* file, int line);

namespace emberline::detail {
// The empty result of a failed check: converts to null, false, 0 or any other
// value-initialised result type of the enclosing function.
struct EmptyResult {
    template <typename T>
    constexpr operator T() const {
        return T{};
    }
};
EMBERLINE_EXPORT void logCheckFailure(const char* expression, const char* file, int line);
} // namespace emberline::detail

// CHECK_OR_RETURN(expr): evaluates expr once and yields its value. When it is
// false, null or zero, logs "EXPR (at FILE:LINE) returned false!" at error
// priority with the expression's source text and returns the enclosing
// function's empty result (null, false, 0). C++ offers no way for one
// expression to return both nothing and a value, so functions without a result
// use CHECK_OR_RETURN_VOID, which logs the same line.
#define CHECK_OR_RETURN(expr)                                                                                \
    ({                                                                                                       \
        auto&& emberlineCheckedValue = (expr);                                                               \
        if (!emberlineCheckedValue) {                                                                        \
            ::emberline::detail::logCheckFailure(#expr, __FILE__, __LINE__);                                 \
            return ::emberline::detail::EmptyResult{};                                                       \
        }                                                                                                    \
        static_cast<decltype(emberlineCheckedValue)>(emberlineCheckedValue);                                 \
    })

#define CHECK_OR_RETURN_VOID(expr)                                                                           \
    ({                                                                                                       \
        auto&& emberlineCheckedValue = (expr);                                                               \
        if (!emberlineCheckedValue) {                                                                        \
            ::emberline::detail::logCheckFailure(#expr, __FILE__, __LINE__);                                 \
            return;                                                                                          \
        }                                                                                                    \
        static_cast<decltype(emberlineCheckedValue)>(emberlineCheckedValue);                                 \
    })

// CHECK_OR_ABORT(expr): evaluates expr once and yields its value; when it is
// false, null or zero, calls safeAbort with the check's file and line. It
// writes no line of its own.
#define CHECK_OR_ABORT(expr)                                                                                 \
    ({                                                                                                       \
        auto&& emberlineCheckedValue = (expr);                                                               \
        if (!emberlineCheckedValue) safeAbort(__FILE__, __LINE__);                                           \
        static_cast<decltype(emberlineCheckedValue)>(emberlineCheckedValue);                                 \
    })
