#pragma once
// In-process capture of the Android log for test programs.
//
// Test programs link this in place of liblog: it defines __android_log_print
// (and the other entry points the code uses) and keeps every line with its
// priority and tag, so tests can assert exact log lines. Like the real liblog,
// a formatted line is cut at 1023 bytes. __android_log_is_loggable answers
// by the priority set with __android_log_set_minimum_priority (every priority
// until one is set), but every line logged is kept. A test program built with
// ENABLE_EXPORTS captures the lines of the mods it opens as well. Lines are also echoed to stderr when
// EMBERLINE_TEST_LOG_ECHO is set, which helps when a test fails.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace emberline::testing {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
    bool operator==(const LogLine&) const = default;
};
// How GoogleTest shows a line in a failed comparison, as it would be written
// in a test: {ANDROID_LOG_WARN, "Kestrune[emberline|0.1.0]", "text"}.
void PrintTo(const LogLine& line, std::ostream* out);

// All lines since the last clear, in order.
std::vector<LogLine> logLines();
// Only the texts, in order.
std::vector<std::string> logTexts();
void clearLog();
// Drops lines instead of keeping them (benchmarks and sweeps).
void setLogDiscard(bool discard);
// Whether some line's text equals `text` exactly.
bool logContains(std::string_view text);
// Also writes every kept line to the file descriptor `fd` as it is logged, as
// "<monotonic clock in microseconds> <priority> <text>" and a line feed in one
// write, so that a parent process reads a child's lines even when the child
// dies; -1 stops it.
void setLogMirror(int fd);

} // namespace emberline::testing
