#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "build-info.hpp"
#include "log-capture.hpp"
#include "logging.hpp"

using emberline::testing::clearLog;
using emberline::testing::logLines;

// Every line is echoed to stderr too, so that the lines of a child process that
// aborts reach the test through a pipe. Set before the first line is logged.
[[maybe_unused]] static const bool echoLogLines = setenv("EMBERLINE_TEST_LOG_ECHO", "1", 1) == 0;

namespace {

// The expected log text names this file by this path, so moving or renaming the file means
// changing it here and in the literal of the first test.
const std::string kFile = "tests/logging/logging-test.cpp";

std::string checkLine(const std::string& expression, int line) {
    return expression + " (at " + kFile + ":" + std::to_string(line) + ") returned false!";
}

int* nullPointer() { return nullptr; }
// The logged text contains the line of the macro call, so the call has to stay on the line right
// after this one.
constexpr int kCheckLine = __LINE__ + 1;
int* checkPointer(int* p) { return CHECK_OR_RETURN(p); }

TEST(Logging, CheckLineCarriesTagSourceTextFileAndLine) {
    clearLog();
    EXPECT_EQ(checkPointer(nullPointer()), nullptr);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[0].tag, EMBERLINE_LOG_TAG);
    EXPECT_EQ(lines[0].text,
              "p (at tests/logging/logging-test.cpp:" + std::to_string(kCheckLine) + ") returned false!");
}

// A lookup that counts how often it is evaluated.
int evaluations = 0;
// Chooses whether the lookup, and with it every check on it, passes or fails.
bool lookupFinds = false;
int found = 7;
int* lookup(const char* name, int arity) {
    ++evaluations;
    return lookupFinds && name != nullptr && arity == 2 ? &found : nullptr;
}

constexpr int kBoolLine = __LINE__ + 1;
// The macro has to leave the function before `*` is applied, or a failed lookup would dereference
// null. When the lookup passes, `found` is 7 and the result is true.
bool boolFunction() { return *CHECK_OR_RETURN(lookup("a", 2)) == 7; }

constexpr int kPointerLine = __LINE__ + 1;
int* pointerFunction() { return CHECK_OR_RETURN(lookup("a", 2)); }

// Two lines on, because the macro stands inside the function body and not on its signature line.
constexpr int kVoidLine = __LINE__ + 2;
void voidFunction(bool& reachedTheEnd) {
    CHECK_OR_RETURN_VOID(lookup("a", 2));
    reachedTheEnd = true;
}

constexpr int kIntegerLine = __LINE__ + 1;
// Adding 100 tells an early return from a normal one: 0 gives 0 and not 100, while 5 gives 105.
long integerFunction(long count) { return CHECK_OR_RETURN(count * 1) + 100; }

struct CheckCase {
    const char* name;
    // Runs the function; true when it returned its empty result.
    bool (*returnedEmpty)();
    int line;
};

const CheckCase kChecks[] = {
    {"bool", [] { return !boolFunction(); }, kBoolLine},
    {"pointer", [] { return pointerFunction() == nullptr; }, kPointerLine},
    {"void",
     [] {
         // A void function has no result to look at, so this flag, set only behind the macro,
         // shows whether the function returned early.
         bool reachedTheEnd = false;
         voidFunction(reachedTheEnd);
         return !reachedTheEnd;
     },
     kVoidLine},
};

TEST(Logging, FailedCheckLogsItsSourceTextOnceAndReturnsTheEmptyResult) {
    for (const CheckCase& check : kChecks) {
        SCOPED_TRACE(check.name);
        clearLog();
        evaluations = 0;
        lookupFinds = false;
        EXPECT_TRUE(check.returnedEmpty());
        // A macro that expanded its argument a second time, for the test and again for the value,
        // would count 2 here.
        EXPECT_EQ(evaluations, 1);
        auto lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
        EXPECT_EQ(lines[0].tag, EMBERLINE_LOG_TAG);
        EXPECT_EQ(lines[0].text, checkLine("lookup(\"a\", 2)", check.line));
    }

    clearLog();
    EXPECT_EQ(integerFunction(0), 0);
    EXPECT_EQ(logLines().at(0).text, checkLine("count * 1", kIntegerLine));
}

TEST(Logging, PassingCheckYieldsTheValueSilently) {
    for (const CheckCase& check : kChecks) {
        SCOPED_TRACE(check.name);
        clearLog();
        evaluations = 0;
        lookupFinds = true;
        EXPECT_FALSE(check.returnedEmpty());
        EXPECT_EQ(evaluations, 1);
        EXPECT_TRUE(logLines().empty());
    }
    // Relies on `lookupFinds` still being true from the loop above.
    EXPECT_EQ(pointerFunction(), &found);
    EXPECT_EQ(integerFunction(5), 105);

    evaluations = 0;
    EXPECT_EQ(CHECK_OR_ABORT(lookup("a", 2)), &found);
    EXPECT_EQ(evaluations, 1);
    EXPECT_TRUE(logLines().empty());
}

// What a child process wrote to stderr, line by line, with the time each line
// arrived, and how the child ended.
struct ChildEnd {
    struct Line {
        double milliseconds; // since just before the child started
        std::string text;
    };
    std::vector<Line> lines;
    double endMilliseconds = 0;
    int status = 0;
};

ChildEnd runToTheEnd(void (*body)()) {
    ChildEnd end;
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "pipe failed";
        return end;
    }
    // Empties the buffers before the fork, so that the child does not inherit pending output and
    // write it a second time.
    fflush(stdout);
    fflush(stderr);
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDERR_FILENO);
        close(ends[0]);
        close(ends[1]);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body();
        // A body that returns must not let the child run on into the remaining tests. The normal
        // exit also makes `expectOrderlyAbort` fail, as it wants a signal.
        _exit(0);
    }
    // While the parent holds a write end, the pipe never reports its end and the loop below would
    // block forever.
    close(ends[1]);
    FILE* output = fdopen(ends[0], "r");
    char* text = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&text, &capacity, output)) > 0) {
        end.lines.push_back({elapsed(), std::string(text, text[length - 1] == '\n' ? length - 1 : length)});
    }
    end.endMilliseconds = elapsed();
    free(text);
    fclose(output);
    // Waiting comes after reading to the end, since a child blocked on a full pipe would never
    // finish.
    waitpid(child, &end.status, 0);
    return end;
}

// The abort lines as the log capture echoes them: priority, tag, text.
std::vector<ChildEnd::Line> abortLines(const ChildEnd& end) {
    std::vector<ChildEnd::Line> lines;
    for (const auto& line : end.lines) {
        if (line.text.find("Aborting at") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

void expectOrderlyAbort(const ChildEnd& end, const std::string& where) {
    ASSERT_TRUE(WIFSIGNALED(end.status)) << "status " << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGABRT);

    auto lines = abortLines(end);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_EQ(line.text, "7 " EMBERLINE_LOG_TAG ": Aborting at " + where);
    // About 100 ms before, between and after the two lines; measured loosely,
    // since a loaded machine stretches every pause.
    EXPECT_GE(lines[0].milliseconds, 80);
    EXPECT_GE(lines[1].milliseconds - lines[0].milliseconds, 80);
    EXPECT_LE(lines[1].milliseconds - lines[0].milliseconds, 2000);
    EXPECT_GE(end.endMilliseconds - lines[1].milliseconds, 80);
}

constexpr int kAbortLine = __LINE__ + 3;
void abortingCheck() {
    // Runs in the child, so the parent's copy of the flag keeps its value.
    lookupFinds = false;
    CHECK_OR_ABORT(lookup("a", 2));
}

TEST(Logging, CheckOrAbortStopsTheProcessThroughSafeAbort) {
    expectOrderlyAbort(runToTheEnd(abortingCheck), kFile + ":" + std::to_string(kAbortLine));
}

TEST(Logging, SafeAbortLogsTwiceAndTerminates) {
    expectOrderlyAbort(runToTheEnd([] { safeAbort("shared/utils/example.cpp", 42); }),
                       "shared/utils/example.cpp:42");
}

// A failed comparison of captured lines shows each as a test writes it.
TEST(LogCapture, PrintsALineAsItsPriorityTagAndText) {
    using emberline::testing::LogLine;
    EXPECT_EQ(::testing::PrintToString(LogLine{ANDROID_LOG_WARN, EMBERLINE_LOG_TAG, "say \"hi\"\\\n"}),
              "{ANDROID_LOG_WARN, \"" EMBERLINE_LOG_TAG "\", \"say \\\"hi\\\"\\\\\\n\"}");
    EXPECT_EQ(::testing::PrintToString(std::vector<LogLine>{{ANDROID_LOG_FATAL, "", ""}, {9, "t", "x"}}),
              "{ {ANDROID_LOG_FATAL, \"\", \"\"}, {9, \"t\", \"x\"} }");
}

} // namespace
