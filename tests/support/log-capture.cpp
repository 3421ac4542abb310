#include "log-capture.hpp"

#include <android/log.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>

namespace emberline::testing {
namespace {

// The real liblog formats into a buffer of this size.
constexpr size_t kLineBufferSize = 1024;

std::mutex& captureMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<LogLine>& captured() {
    static std::vector<LogLine> lines;
    return lines;
}
std::atomic<bool> discardLines{false};
std::atomic<int> minimumPriority{ANDROID_LOG_DEFAULT};
std::atomic<int> mirrorFd{-1};

void mirror(int priority, const char* text) {
    int fd = mirrorFd.load(std::memory_order_relaxed);
    if (fd < 0) return;
    auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    std::string line = std::to_string(now) + " " + std::to_string(priority) + " " + text + "\n";
    // A write may take only part of the line, so the rest is sent in further rounds; an error or a
    // write of nothing abandons the line.
    for (size_t written = 0; written < line.size();) {
        ssize_t result = write(fd, line.data() + written, line.size() - written);
        if (result <= 0) return;
        written += static_cast<size_t>(result);
    }
}

void record(int priority, const char* tag, const char* format, va_list args) {
    if (discardLines.load(std::memory_order_relaxed)) return;
    char buffer[kLineBufferSize];
    vsnprintf(buffer, sizeof buffer, format, args);
    // The environment is read once, at the first line not discarded; changing the variable later
    // has no effect.
    static const bool echo = std::getenv("EMBERLINE_TEST_LOG_ECHO") != nullptr;
    if (echo) fprintf(stderr, "%d %s: %s\n", priority, tag ? tag : "", buffer);
    mirror(priority, buffer);
    std::lock_guard lock(captureMutex());
    captured().push_back(LogLine{priority, tag ? tag : "", buffer});
}

} // namespace

std::vector<LogLine> logLines() {
    // The copy is made under the lock, so the caller can go through it while other threads log.
    std::lock_guard lock(captureMutex());
    return captured();
}

std::vector<std::string> logTexts() {
    std::vector<std::string> texts;
    for (auto& line : logLines())
        texts.push_back(line.text);
    return texts;
}

void clearLog() {
    std::lock_guard lock(captureMutex());
    captured().clear();
}

void setLogDiscard(bool discard) { discardLines = discard; }

void setLogMirror(int fd) { mirrorFd = fd; }

void PrintTo(const LogLine& line, std::ostream* out) {
    static const char* const kPriorityNames[] = {
        "ANDROID_LOG_UNKNOWN", "ANDROID_LOG_DEFAULT", "ANDROID_LOG_VERBOSE",
        "ANDROID_LOG_DEBUG",   "ANDROID_LOG_INFO",    "ANDROID_LOG_WARN",
        "ANDROID_LOG_ERROR",   "ANDROID_LOG_FATAL",   "ANDROID_LOG_SILENT"};
    static_assert(ANDROID_LOG_UNKNOWN == 0 && ANDROID_LOG_SILENT == 8);
    auto quoted = [out](const std::string& text) {
        *out << '"';
        for (char c : text) {
            if (c == '"' || c == '\\')
                *out << '\\' << c;
            else if (c == '\n')
                *out << "\\n";
            else
                *out << c;
        }
        *out << '"';
    };
    *out << '{';
    if (line.priority >= ANDROID_LOG_UNKNOWN && line.priority <= ANDROID_LOG_SILENT)
        *out << kPriorityNames[line.priority];
    else
        *out << line.priority;
    *out << ", ";
    quoted(line.tag);
    *out << ", ";
    quoted(line.text);
    *out << '}';
}

bool logContains(std::string_view text) {
    auto lines = logLines();
    return std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) { return line.text == text; });
}

} // namespace emberline::testing

// Default visibility, so that a test program linked with ENABLE_EXPORTS also
// captures the lines of the libraries it opens.
#define EMBERLINE_CAPTURED __attribute__((visibility("default")))

extern "C" {

EMBERLINE_CAPTURED int __android_log_print(int priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emberline::testing::record(priority, tag, format, args);
    va_end(args);
    return 1;
}

EMBERLINE_CAPTURED int __android_log_vprint(int priority, const char* tag, const char* format, va_list args) {
    emberline::testing::record(priority, tag, format, args);
    return 1;
}

EMBERLINE_CAPTURED int __android_log_write(int priority, const char* tag, const char* text) {
    // Passing the text as an argument keeps a percent sign in it from being read as a format.
    return __android_log_print(priority, tag, "%s", text);
}

// The minimum priority decides only what __android_log_is_loggable answers (by
// default: every priority, unlike liblog's info); lines are kept whatever it
// is, so a test sees every line the code writes.
EMBERLINE_CAPTURED int __android_log_set_minimum_priority(int priority) {
    return emberline::testing::minimumPriority.exchange(priority);
}

EMBERLINE_CAPTURED int __android_log_is_loggable(int priority, const char*, int) {
    int minimum = emberline::testing::minimumPriority.load();
    return priority >= (minimum == ANDROID_LOG_DEFAULT ? ANDROID_LOG_VERBOSE : minimum);
}

} // extern "C"
