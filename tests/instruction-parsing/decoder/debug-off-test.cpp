// The decoder with debug lines off in the log: it formats none of its own and
// still writes its warnings. It asks the log once, at a process's first
// decode, so this program decodes nothing before the log is set.

#include <android/log.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build-info.hpp"
#include "decoder-cases.hpp"
#include "formatted-text.hpp"
#include "instruction-parsing.hpp"
#include "log-capture.hpp"

namespace {

using emberline::testing::assembled;
using emberline::testing::format;
using emberline::testing::LogLine;
using emberline::testing::placeWord;
using emberline::testing::runtimeOffset;
using emberline::testing::upperHex;

// The cases' shared record test has no instances in this program.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DecoderRecord);

TEST(DecoderWithDebugLinesOff, WritesOnlyItsWarnings) {
    __android_log_set_minimum_priority(ANDROID_LOG_INFO);
    const struct {
        emberline::testing::AssembledWord word;
        const char* lastKind; // the kind its warning names; null when it decodes completely
    } cases[] = {
        {assembled("cbz x0, #0", 0xB4000000), "Branches, Exception Generating and System instructions"},
        {assembled("ldr d0, [x1, x2]", 0xFC626820), "Load/store register (register offset)"},
        {assembled("adrp x8, #-4096", 0xF0FFFFE8), nullptr},
        {assembled("ret", 0xD65F03C0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.text);
        emberline::testing::clearLog();
        const int32_t* address = placeWord(c.word.word);
        Instruction inst(address);
        std::vector<LogLine> expected;
        if (c.lastKind != nullptr)
            expected.push_back(
                {ANDROID_LOG_WARN, EMBERLINE_LOG_TAG,
                 format("Could not complete parsing of 0x%X (offset %s) - need more handling for kind '%s'!",
                        c.word.word, upperHex(runtimeOffset(reinterpret_cast<uintptr_t>(address))).c_str(),
                        c.lastKind)});
        EXPECT_EQ(emberline::testing::logLines(), expected);
    }
}

} // namespace
