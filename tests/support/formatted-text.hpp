#pragma once
// printf into a string, for expected log lines and their like: cut at 1023
// bytes, as a logged line is.

#include <cstdarg>
#include <cstdio>
#include <string>

namespace emberline::testing {

inline std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

inline std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    char buffer[1024];
    vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

} // namespace emberline::testing
