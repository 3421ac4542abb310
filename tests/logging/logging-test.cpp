#include <gtest/gtest.h>

#include "log-capture.hpp"
#include "logging.hpp"

using emberline::testing::clearLog;
using emberline::testing::logLines;

namespace {
int* nullPointer() { return nullptr; }
constexpr int kCheckLine = __LINE__ + 1;
int* checkPointer(int* p) { return CHECK_OR_RETURN(p); }
} // namespace

TEST(Logging, CheckLineCarriesTagSourceTextFileAndLine) {
    clearLog();
    EXPECT_EQ(checkPointer(nullPointer()), nullptr);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "Kestrune[emberline|0.1.0]");
    EXPECT_EQ(lines[0].text, "p (at tests/logging/logging-test.cpp:" + std::to_string(kCheckLine) + ") returned false!");
}
