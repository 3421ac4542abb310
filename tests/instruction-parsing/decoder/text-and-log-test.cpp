// The text forms of records and registers, the branch type names, and the
// decoder's exact log lines.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "build-info.hpp"
#include "decoder-cases.hpp"
#include "instruction-parsing.hpp"
#include "log-capture.hpp"
#include "memory-utils.hpp"

namespace {

using emberline::testing::assembled;
using emberline::testing::AssembledWord;
using emberline::testing::decodeAt;
using emberline::testing::LogLine;
using emberline::testing::placeWord;
using emberline::testing::pointerAndOffset;
using emberline::testing::runtimeOffset;
using emberline::testing::upperHex;
using emberline::testing::withBits;

constexpr const char* kTag = EMBERLINE_LOG_TAG;
constexpr int kDebug = 3, kWarn = 5, kError = 6;

constexpr const char* kImmediate = "Data Processing -- Immediate";
constexpr const char* kFloatingPoint = "Data Processing -- Scalar Floating-Point and Advanced SIMD";
constexpr const char* kBranches = "Branches, Exception Generating and System instructions";
constexpr const char* kBranchRegister = "Unconditional branch (register)";
constexpr const char* kRegister = "Data Processing -- Register";
constexpr const char* kLoadsStores = "Loads and Stores";

std::string lowerHex(uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

TEST(DecoderRegisterText, NamesSpecialAndInvalidNumbers) {
    const struct {
        uint8_t num;
        bool canBeSP;
        const char* text;
    } cases[] = {
        {0, false, "R0"},
        {28, true, "R28"},
        {29, false, "R29 (frame ptr)"},
        {30, true, "R30 (link register)"},
        {31, true, "SP"},
        {31, false, "XZR"},
        {32, false, "R32 (invalid register!)"},
        {40, true, "R40 (invalid register!)"},
    };
    for (const auto& c : cases) {
        Register reg{c.num, c.canBeSP};
        EXPECT_EQ(reg.toString(), c.text);
        std::ostringstream streamed;
        streamed << reg;
        EXPECT_EQ(streamed.str(), c.text);
    }
}

TEST(DecoderBranchTypeInfo, NamesTheArchitecturesBranchTypes) {
    const std::vector<std::string> expected = {"",
                                               "Direct Branch with link",
                                               "Indirect Branch with link",
                                               "Exception return (indirect)",
                                               "Exit from Debug state",
                                               "Indirect branch with function return hint",
                                               "Direct branch",
                                               "Indirect branch",
                                               "Exception entry",
                                               "Reset",
                                               "Other"};
    ASSERT_EQ(std::size(Instruction::branchTypeInfo), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Instruction::branchTypeInfo[i], expected[i]) << i;
}

TEST(DecoderText, ShowsTheFieldsThatAreSet) {
    const struct {
        AssembledWord word;
        const char* text;
    } cases[] = {
        {assembled("ret", 0xD65F03C0), "\"RET\", source registers: R30 (link register), branch type: "
                                       "Indirect branch with function return hint"},
        {assembled("blr x8", 0xD63F0100), "\"BLR\", destination register: R30 (link register), source "
                                          "registers: R8, branch type: Indirect Branch "
                                          "with link"},
        {assembled("add x0, sp, #16", 0x910043E0),
         "\"ADD (immediate) — 64-bit\", imm: 0x10, destination register: R0, source registers: SP"},
        {assembled("cmp x0, #1", 0xF100041F),
         "\"CMP (immediate)\", imm: 0xffffffffffffffff, source registers: R0"},
        {assembled("str x0, [sp, #-16]!", 0xF81F0FE0),
         "\"STR (immediate) — 64-bit\", imm: 0xfffffffffffffff0, destination register: SP, source registers: "
         "R0"},
        {assembled("mov x0, x1", 0xAA0103E0),
         "\"MOV (register)\", imm: 0, destination register: R0, source registers: R1"},
        {assembled("mov x0, xzr", 0xAA1F03E0),
         "\"MOV (register)\", imm: 0, destination register: R0, result: 0"},
        {assembled("mov x0, #0x5555555555555555", 0xB200F3E0),
         "\"ORR (immediate) — 64-bit\", imm: 0x5555555555555555, destination register: R0, result: "
         "0x5555555555555555"},
        {assembled("tst x1, #1", 0xF240003F),
         "\"ANDS (immediate) — 64-bit\", imm: 0x1, destination register: XZR, source registers: R1"},
        {assembled("cset x0, eq", 0x9A9F17E0),
         "\"CSINC — 64-bit\", destination register: R0, source registers: XZR, XZR"},
        {assembled("madd x0, x1, x2, x3", 0x9B020C20),
         "\"MADD — 64-bit\", destination register: R0, source registers: R1, R2, R3"},
        {assembled("ldp x29, x30, [sp], #16", 0xA8C17BFD),
         "\"LDP — 64-bit\", destination register: R29 (frame ptr), destination register 2: R30 (link "
         "register), "
         "source registers: SP"},
        {assembled("stp x29, x30, [sp, #-16]!", 0xA9BF7BFD),
         "\"STP — 64-bit\", destination register: SP, source registers: R29 (frame ptr), R30 (link "
         "register)"},
        {assembled("stp xzr, x1, [sp, #-16]!", 0xA9BF07FF),
         "\"STP — 64-bit\", destination register: SP, source registers: XZR, R1"},
        {assembled("sub x0, sp, x1", 0xCB2163E0),
         "\"SUB (shifted register) — 64-bit\", imm: 0, destination register: R0, source registers: SP, R1"},
        // Stopped records show the kind reached and what was set before.
        {assembled("mov x0, #1", 0xD2800020), "\"Data Processing -- Immediate\", destination register: R0"},
        {assembled("cbz x0, #0", 0xB4000000), "\"Branches, Exception Generating and System instructions\""},
        {assembled("ldur x0, [x1, #-8]", 0xF85F8020), "\"Loads and Stores\", imm: 0xfffffffffffffff8"},
        {withBits(assembled("b.eq #0", 0x54000000), 25, 25, 1), "\"UNALLOCATED\""},
        // Invalid records show only their kind.
        {{"the word 0", 0}, "\"Invalid instruction\""},
        {withBits(withBits(assembled("and x0, x1, #1", 0x92400020), 22, 22, 0), 15, 10, 0b111111),
         "\"AND (immediate) — 64-bit\""},
        {withBits(assembled("smulh x0, x1, x2", 0x9B427C20), 14, 10, 3), "\"UNALLOCATED\""},
    };
    for (const auto& c : cases) {
        Instruction inst = decodeAt(c.word.word);
        EXPECT_EQ(inst.toString(), c.text) << c.word.text;
        std::ostringstream streamed;
        streamed << inst;
        EXPECT_EQ(streamed.str(), c.text) << c.word.text;
    }
}

TEST(DecoderText, PcRelativeValuesAreAbsolute) {
    const int32_t* address = placeWord(assembled("adrp x8, #4096", 0xB0000008).word);
    uint64_t page = reinterpret_cast<uintptr_t>(address) & ~uint64_t{0xFFF};
    EXPECT_EQ(Instruction(address).toString(),
              "\"ADRP\", imm: 0x1000, destination register: R8, result: " + lowerHex(page + 0x1000));

    address = placeWord(assembled("bl #8", 0x94000002).word);
    auto pc = reinterpret_cast<uintptr_t>(address);
    EXPECT_EQ(Instruction(address).toString(),
              "\"BL\", imm: " + lowerHex(pc + 8) + ", destination register: R30 (link register), result: " +
                  lowerHex(pc + 4) + ", branch type: Direct Branch with link");
}

TEST(DecoderText, ARecordWithoutKindsIsUnparsable) {
    Instruction inst = decodeAt(assembled("ret", 0xD65F03C0).word);
    inst.numKinds = 0;
    EXPECT_EQ(inst.toString(), "Unparsable");
}

class DecoderLog : public ::testing::Test {
protected:
    void SetUp() override { emberline::testing::clearLog(); }

    // The line every decode starts with.
    static LogLine instLine(const int32_t* address, uint32_t word, int op0) {
        char bytes[48];
        std::snprintf(bytes, sizeof bytes, ", bytes = 0x%X, top-level op0: %i", word, op0);
        return {kDebug, kTag, "inst: ptr = " + pointerAndOffset(address) + bytes};
    }
    static LogLine warnLine(const int32_t* address, const char* word, const char* kind) {
        return {kWarn, kTag,
                std::string("Could not complete parsing of ") + word + " (offset " +
                    upperHex(runtimeOffset(reinterpret_cast<uintptr_t>(address))) +
                    ") - need more handling for kind '" + kind + "'!"};
    }
};

TEST_F(DecoderLog, ACompleteDecodeLogsOnlyItsFirstLine) {
    const int32_t* address = placeWord(assembled("ret", 0xD65F03C0).word);
    Instruction inst(address);
    EXPECT_EQ(emberline::testing::logLines(), std::vector<LogLine>{instLine(address, 0xD65F03C0, 11)});
}

TEST_F(DecoderLog, AdrpLogsItsFieldsAndResult) {
    const int32_t* address = placeWord(assembled("adrp x8, #-4096", 0xF0FFFFE8).word);
    Instruction inst(address);
    uint64_t result = (reinterpret_cast<uintptr_t>(address) & ~uint64_t{0xFFF}) - 4096;
    EXPECT_EQ(emberline::testing::logLines(),
              (std::vector<LogLine>{
                  instLine(address, 0xF0FFFFE8, 8),
                  {kDebug, kTag, "immhi: 0x7FFFF (524287), immlo: 0x3 (3)"},
                  {kDebug, kTag, "imm initial: 0xFFFFF000 (-4096); immNumBits: 33"},
                  {kDebug, kTag,
                   "imm: 0xFFFFFFFFFFFFF000; result: 0x" + upperHex(result) + " (offset 0x" +
                       upperHex(runtimeOffset(result)) + ")"},
              }));
}

// ADR logs immhi:immlo as encoded (21 bits, before the sign), then the value.
TEST_F(DecoderLog, AdrLogsItsOffsetAsEncodedThenSigned) {
    const int32_t* address = placeWord(assembled("adr x1, #-4", 0x10FFFFE1).word);
    Instruction inst(address);
    uint64_t result = reinterpret_cast<uintptr_t>(address) - 4;
    EXPECT_EQ(emberline::testing::logLines(),
              (std::vector<LogLine>{
                  instLine(address, 0x10FFFFE1, 8),
                  {kDebug, kTag, "immhi: 0x7FFFF (524287), immlo: 0x0 (0)"},
                  {kDebug, kTag, "imm initial: 0x1FFFFC (2097148); immNumBits: 21"},
                  {kDebug, kTag,
                   "imm: 0xFFFFFFFFFFFFFFFC; result: 0x" + upperHex(result) + " (offset 0x" +
                       upperHex(runtimeOffset(result)) + ")"},
              }));
}

TEST_F(DecoderLog, ConditionalBranchLogsItsTargetOffset) {
    const int32_t* address = placeWord(assembled("b.ne #-8", 0x54FFFFC1).word);
    Instruction inst(address);
    EXPECT_EQ(emberline::testing::logLines(),
              (std::vector<LogLine>{
                  instLine(address, 0x54FFFFC1, 10),
                  {kDebug, kTag,
                   "imm's offset: " + upperHex(runtimeOffset(reinterpret_cast<uintptr_t>(address) - 8))},
              }));
}

// Each stop writes the fields it looked at, then the warning naming the last kind.
TEST_F(DecoderLog, StopsLogWhatWasLookedAtThenWarn) {
    const struct {
        AssembledWord word;
        int op0;
        const char* lastKind;
        // What the decoder logs between its first line and the warning.
        const char* firstLine = nullptr;
        const char* secondLine = nullptr;
    } cases[] = {
        {assembled("mov x0, #1", 0xD2800020), 9, kImmediate},
        {assembled("fadd d0, d1, d2", 0x1E622820), 15, kFloatingPoint},
        {assembled("cbz x0, #0", 0xB4000000), 10, kBranches, "op0: 5"},
        {assembled("nop", 0xD503201F), 10, kBranches, "op0 = 0b110, op1: 4146"},
        {assembled("braaz x16", 0xD61F0A1F), 11, kBranchRegister,
         "TODO: BRA[A/AZ/B/BZ]! opc = 0, op3: 2, op4: 31"},
        {assembled("blraaz x1", 0xD63F083F), 11, kBranchRegister,
         "TODO: BLRA[A/AZ/B/BZ]! opc = 0, op3: 2, op4: 31"},
        {assembled("retaa", 0xD65F0BFF), 11, kBranchRegister,
         "TODO: RETAA/RETAB! opc = 0b10, op3: 2, op4: 31"},
        {assembled("eret", 0xD69F03E0), 11, kBranchRegister, "opc: 4, op3: 0, op4: 0"},
        {assembled("addg x0, x1, #16, #1", 0x91810420), 8, "Add/subtract (immediate, with tags)"},
        {assembled("and x0, x1, x2", 0x8A020020), 5, "Logical (shifted register)"},
        {assembled("adc x0, x1, x2", 0x9A020020), 13, kRegister, "op1 = 1, op0: 0, op2: 0 (0xxx), op3: 0"},
        {assembled("ldr x0, #8", 0x58000040), 12, kLoadsStores, "op0: 5, op2: 0, op3: 0, op4: 0"},
        {assembled("ldnp x0, x1, [x2]", 0xA8400440), 4, "Load/store no-allocate pair (offset)",
         "opc: 2, V: 0, L: 1"},
        {assembled("ldp d0, d1, [sp]", 0x6D4007E0), 6, "Load/store register pair (offset)",
         "TODO: SIMD&FP LDP/STP. opc: 1, V: 1, L: 1"},
        {assembled("ldur x0, [x1, #-8]", 0xF85F8020), 12, kLoadsStores, "size: 3; imm9: 0x1F8",
         "op0 = xx11, op2 = 0x, op3 = 0xxxxx, op4: 0"},
        {assembled("ldr d0, [x1, #8]", 0xFD400420), 14, "Load/store register (unsigned immediate)",
         "size: 3; imm12: 0x1", "V: 1 (TODO: SIMD&FP STR/LDR)"},
        {assembled("ldr d0, [x1, x2]", 0xFC626820), 14, "Load/store register (register offset)",
         "TODO: STR/LDR (register, SIMD&FP)"},
        {assembled("ldadd x0, x1, [x2]", 0xF8200041), 12, kLoadsStores,
         "op0 = xx11, op2 = 0x, op3 = 1xxxxx, op4: 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.text);
        emberline::testing::clearLog();
        const int32_t* address = placeWord(c.word.word);
        Instruction inst(address);
        std::vector<LogLine> expected{instLine(address, c.word.word, c.op0)};
        for (const char* text : {c.firstLine, c.secondLine})
            if (text != nullptr) expected.push_back({kDebug, kTag, text});
        char word[16];
        std::snprintf(word, sizeof word, "0x%X", c.word.word);
        expected.push_back(warnLine(address, word, c.lastKind));
        EXPECT_EQ(emberline::testing::logLines(), expected);
    }
}

TEST_F(DecoderLog, NamedInstructionsLogTheirDecodedFields) {
    const struct {
        AssembledWord word;
        int op0;
        const char* fieldsLine = nullptr; // what the decoder logs after its first line
    } cases[] = {
        {assembled("and x0, x1, #1", 0x92400020), 9, "N: 1, immr: 0x0, imms: 0x0, decoded imm: 0x1"},
        {assembled("eor x0, x1, #0x8000000000000000", 0xD2410020), 9,
         "N: 1, immr: 0x1, imms: 0x0, decoded imm: 0x8000000000000000"},
        {assembled("ldr x0, [x1, #16]", 0xF9400820), 12, "size: 3; imm12: 0x2"},
        {assembled("str x0, [sp, #-16]!", 0xF81F0FE0), 12, "size: 3; imm9: 0x1F0"},
        // The shifted-register class logs after naming, unallocated or not.
        {assembled("add x0, x1, x2, lsr #4", 0x8B421020), 5, "op1 = 0, op0: 0, op2: 10 (1xxx), op3: 4"},
        {withBits(assembled("add x0, x1, x2, asr #63", 0x8B82FC20), 23, 22, 0b11), 5,
         "op1 = 0, op0: 0, op2: 14 (1xxx), op3: 63"},
        {assembled("ldr x0, [x1, x2, lsl #3]", 0xF8627820), 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.text);
        emberline::testing::clearLog();
        const int32_t* address = placeWord(c.word.word);
        Instruction inst(address);
        std::vector<LogLine> expected{instLine(address, c.word.word, c.op0)};
        if (c.fieldsLine != nullptr) expected.push_back({kDebug, kTag, c.fieldsLine});
        EXPECT_EQ(emberline::testing::logLines(), expected);
    }
}

// A branch target 0x3000000 or more past the runtime's base is reported;
// nearer and negative offsets are not. The words are placed in a page mapped
// just below base + 0x3000000.
TEST_F(DecoderLog, FarBranchTargetsAreReportedAsErrors) {
    constexpr size_t kPage = 4096;
    const uintptr_t wanted = emberline::memory::runtimeBase() + 0x3000000 - kPage;
    void* page = mmap(reinterpret_cast<void*>(wanted), kPage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    if (reinterpret_cast<uintptr_t>(page) != wanted) {
        munmap(page, kPage);
        GTEST_SKIP() << "the page below base + 0x3000000 is taken";
    }
    auto* words = static_cast<int32_t*>(page);
    const struct {
        AssembledWord word;
        int op0;
        const char* offset;
        bool reported;
    } cases[] = {
        {assembled("b #0", 0x14000000), 10, "2FFF000", false},
        {assembled("b #4096", 0x14000400), 10, "3000000", true},
        {assembled("b #-134217728", 0x16000000), 11, "FFFFFFFFFAFFF000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.text);
        emberline::testing::clearLog();
        words[0] = static_cast<int32_t>(c.word.word);
        Instruction inst(words);
        std::vector<LogLine> expected{instLine(words, c.word.word, c.op0),
                                      {kDebug, kTag, std::string("imm's offset: ") + c.offset}};
        if (c.reported)
            expected.push_back(
                {kError, kTag,
                 std::string("0x") + c.offset + " is probably not a valid offset! Please investigate!"});
        EXPECT_EQ(emberline::testing::logLines(), expected);
    }
    munmap(page, kPage);
}

} // namespace
