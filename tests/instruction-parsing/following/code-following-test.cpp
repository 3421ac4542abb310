#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "code-blob.hpp"
#include "instruction-parsing.hpp"
#include "log-capture.hpp"
#include "logging.hpp"

using namespace emberline::testing;
namespace labels = emberline::testing::following_functions::labels;

namespace {

constexpr const char kSourceFile[] = "shared/utils/instruction-parsing/code-following.cpp";

class CodeFollowing : public FollowingFunctionsTest {
protected:
    // The decoder's lines for the words from `first` to `last`, as a search
    // that steps over them writes them.
    static std::vector<std::string> steppedOver(const int32_t* first, const int32_t* last) {
        std::vector<std::string> lines;
        for (const int32_t* word = first; word <= last; ++word)
            for (auto& line : decoderLines(word))
                lines.push_back(line);
        return lines;
    }

    static std::vector<std::string> failureLines(const int32_t* breakAt, int found) {
        return {format("Breaking on offset %llX", offsetOf(breakAt)),
                format("Only found %i instructions matching this predicate!", found)};
    }
};

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Words of callSequence: calls at 0, 2 (BLR), 3, 5, 7, 9; returns at 4, 6, 8, 10.
struct SearchCase {
    int n;
    int retCount;
    int matchIndex; // -1: the search fails
    int breakIndex; // the return it gives up at
    int found;
};

TEST_F(CodeFollowing, NthCallCountsCallsAndSpendsTheReturnBudget) {
    const SearchCase cases[] = {
        {1, 0, 0, 0, 0},  {2, 0, 2, 0, 0},   {3, 0, 3, 0, 0},  {4, 0, -1, 4, 3},
        {4, 1, 5, 0, 0},  {5, 2, 7, 0, 0},   {6, 2, -1, 8, 5}, {6, -1, 9, 0, 0},
        {0, 1, -1, 6, 4}, {-1, 0, -1, 4, 3}, {6, 3, 9, 0, 0},
    };
    const int32_t* entry = code(labels::callSequence);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n " << c.n << ", retCount " << c.retCount);
        Instruction start(entry);
        int last = c.matchIndex >= 0 ? c.matchIndex : c.breakIndex;
        auto expected = steppedOver(entry + 1, entry + last);
        clearLog();
        auto result = start.findNthCall(c.n, c.retCount);
        if (c.matchIndex >= 0) {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->addr, entry + c.matchIndex);
            EXPECT_EQ(logTexts(), expected);
        } else {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(logTexts(), joined(expected, failureLines(entry + c.breakIndex, c.found)));
        }
    }
}

TEST_F(CodeFollowing, StartThatMatchesComesBackAsAnOwnedCopy) {
    Instruction start(code(labels::callSequence));
    clearLog();
    auto result = start.findNthCall(1, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result.get(), &start);
    EXPECT_EQ(result->addr, start.addr);
    EXPECT_EQ(result->toString(), start.toString());
    EXPECT_TRUE(logTexts().empty()) << "the start is not decoded again";
}

TEST_F(CodeFollowing, IndirectCallCountsButCarriesNoImmediate) {
    Instruction start(code(labels::callSequence));
    auto blr = start.findNthCall(2, 0);
    ASSERT_NE(blr, nullptr);
    EXPECT_EQ(blr->addr, code(labels::callSequence, 2));
    EXPECT_EQ(blr->branchType, 2u);
    EXPECT_FALSE(blr->imm.has_value());
}

TEST_F(CodeFollowing, DirectBranchesAreBAndBCondOnly) {
    // branchSequence: B.cond at 0, BL at 1, CBZ at 2, B at 3, RET at 4.
    const int32_t* entry = code(labels::branchSequence);
    Instruction start(entry);
    auto first = start.findNthDirectBranchWithoutLink(1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->addr, entry);
    EXPECT_EQ(first->cond, 0) << "EQ";
    auto second = start.findNthDirectBranchWithoutLink(2, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->addr, entry + 3);
    EXPECT_EQ(second->imm, static_cast<int64_t>(reinterpret_cast<uintptr_t>(entry + 4)));

    clearLog();
    EXPECT_EQ(start.findNthDirectBranchWithoutLink(3, 0), nullptr);
    auto lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    auto failure = failureLines(entry + 4, 2);
    EXPECT_EQ(lines[lines.size() - 2], (LogLine{ANDROID_LOG_DEBUG, emberline::log::kTag, failure[0]}));
    EXPECT_EQ(lines.back(), (LogLine{ANDROID_LOG_ERROR, emberline::log::kTag, failure[1]}));
}

TEST_F(CodeFollowing, FailedSearchPausesBeforeReturning) {
    Instruction start(code(labels::callSequence));
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(start.findNthCall(4, 0), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(10));
}

// A scoped base is what the lines count from while it lives (nested ones
// too); afterwards the runtime's base again.
TEST_F(CodeFollowing, LinesCountOffsetsFromTheScopedBase) {
    const int32_t* entry = code(labels::callSequence);
    auto breakingLine = [&] {
        clearLog();
        EXPECT_EQ(Instruction(entry).findNthCall(4, 0), nullptr);
        std::vector<std::string> texts = logTexts();
        return texts.size() >= 2 ? texts[texts.size() - 2] : std::string();
    };
    auto at = reinterpret_cast<uintptr_t>(entry + 4);
    {
        emberline::a64::ScopedLogBase outer(at - 0x100);
        EXPECT_EQ(breakingLine(), "Breaking on offset 100");
        {
            emberline::a64::ScopedLogBase inner(at);
            EXPECT_EQ(breakingLine(), "Breaking on offset 0");
        }
        EXPECT_EQ(breakingLine(), "Breaking on offset 100");
    }
    EXPECT_EQ(breakingLine(), failureLines(entry + 4, 2)[0]);
}

TEST_F(CodeFollowing, ImmediateOffsetOnRegister) {
    struct Case {
        int index; // word of immOffsetCases
        uint8_t reg;
        bool expected;
        const char* text;
    };
    const Case cases[] = {
        {0, 8, true, "ldr x0, [x8, #0x120]: the load's base"},
        {0, 0, false, "ldr x0, [x8, #0x120]: the loaded register"},
        {1, 8, true, "str x1, [x8, #8]: the store's base"},
        {1, 1, false, "str x1, [x8, #8]: the stored register"},
        {2, 8, true, "add x9, x8, #16: the source"},
        {2, 9, false, "add x9, x8, #16: the destination"},
        {3, 8, true, "cmp x8, #1"},
        {4, 8, true, "sub x0, x8, #16"},
        {5, 8, true, "ldr x0, [x8, x2, lsl #3]: the base, with the shift as immediate"},
        {6, 8, true, "ldr x0, [x2, x8, lsl #3]: the index is a source register too"},
        {7, 31, true, "str x0, [sp, #8]"},
        {8, 8, false, "ldp x0, x1, [x8]: pairs carry no immediate"},
        {9, 2, false, "stp x8, x1, [x2, #16]: pairs carry no immediate"},
        {10, 8, false, "mov x8, x0"},
        {10, 0, false, "mov x8, x0: a register move is no offset"},
        {11, 1, true, "ldr x8, [x1, #8]"},
        {11, 8, false, "ldr x8, [x1, #8]: the loaded register"},
        {12, 1, true, "str x8, [x1, #8]"},
        {12, 8, false, "str x8, [x1, #8]: the stored register"},
        {13, 8, false, "add x8, x1, #16: the destination"},
        {14, 8, false, "ldur x0, [x8, #-8]: not decoded to an instruction"},
        {15, 8, false, "adrp x8: an address, not an offset"},
        {16, 8, false, "blr x8"},
    };
    for (const auto& c : cases) {
        Instruction inst(code(labels::immOffsetCases, c.index));
        EXPECT_EQ(inst.hasImmOffsetOnReg(c.reg), c.expected) << c.text << " (register " << int(c.reg) << ")";
    }
}

TEST_F(CodeFollowing, KindPredicates) {
    struct Case {
        const int32_t* word;
        const char* text;
        bool loadOrStore, load, store, pcRelAdr, addOrSubImm;
    };
    const Case cases[] = {
        {code(labels::immOffsetCases, 0), "ldr x0, [x8, #0x120]", true, true, false, false, false},
        {code(labels::immOffsetCases, 1), "str x1, [x8, #8]", true, false, true, false, false},
        {code(labels::immOffsetCases, 2), "add x9, x8, #16", false, false, false, false, true},
        {code(labels::immOffsetCases, 3), "cmp x8, #1", false, false, false, false, true},
        {code(labels::immOffsetCases, 8), "ldp x0, x1, [x8]", true, true, false, false, false},
        {code(labels::immOffsetCases, 9), "stp x8, x1, [x2, #16]", true, false, true, false, false},
        {code(labels::immOffsetCases, 10), "mov x8, x0", false, false, false, false, false},
        {code(labels::immOffsetCases, 14), "ldur x0, [x8, #-8]", true, false, false, false, false},
        {code(labels::immOffsetCases, 15), "adrp x8", false, false, false, true, false},
        {code(labels::adrThenAdrp, 0), "adr x10", false, false, false, true, false},
        {code(labels::singleReturn), "ret", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        Instruction inst(c.word);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inst.isLoadOrStore(), c.loadOrStore);
        EXPECT_EQ(inst.isLoad(), c.load);
        EXPECT_EQ(inst.isStore(), c.store);
        EXPECT_EQ(inst.isPcRelAdr(), c.pcRelAdr);
        EXPECT_EQ(inst.isAddOrSubImm(), c.addOrSubImm);
    }
}

TEST_F(CodeFollowing, ExtractAddressFromPcRelativePairs) {
    struct Case {
        size_t function;
        int n, m;
        uintptr_t expectedOffset; // in the blob; 0: no address
    };
    const Case cases[] = {
        {labels::adrpThenOffsets, 1, 1, labels::dataPage + 0x120},
        {labels::adrpThenOffsets, 1, 2, labels::dataPage + 0x40},
        {labels::adrpThenOffsets, 1, 3, 0},
        {labels::adrThenAdrp, 1, 1, labels::leaf + 4},
        {labels::adrThenAdrp, 2, 1, labels::dataWord},
        {labels::adrThenAdrp, 3, 1, 0},
        {labels::adrpThenReturn, 1, 1, 0},
        {labels::noAddressComputation, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "function at 0x" << std::hex << c.function << std::dec << ", n "
                                          << c.n << ", m " << c.m);
        uintptr_t expected = c.expectedOffset == 0 ? 0 : blob().base() + c.expectedOffset;
        EXPECT_EQ(ExtractAddress(code(c.function), c.n, c.m), expected);
    }
}

TEST_F(CodeFollowing, ExtractAddressLogsBothInstructionsAndTheTarget) {
    const int32_t* entry = code(labels::adrpThenOffsets);
    uintptr_t target = blob().base() + labels::dataPage + 0x120;
    auto expected = steppedOver(entry, entry + 2);
    expected.push_back("adrp idx: 0, offset instruction idx: 2");
    expected.push_back("instAdrp: " + Instruction(entry).toString());
    expected.push_back("instOff:  " + Instruction(entry + 2).toString());
    expected.push_back(format("offset: 120, jmp: %lX (offset %llX)", static_cast<unsigned long>(target),
                              static_cast<unsigned long long>(labels::dataPage + 0x120)));
    clearLog();
    EXPECT_EQ(ExtractAddress(entry, 1, 1), target);
    EXPECT_EQ(logTexts(), expected);
}

TEST_F(CodeFollowing, ReturnBeforeTheOffsetFailsTheInstOffCheck) {
    const int32_t* entry = code(labels::adrpThenReturn);
    auto expected = joined(steppedOver(entry, entry + 1), failureLines(entry + 1, 0));
    clearLog();
    EXPECT_EQ(ExtractAddress(entry, 1, 1), 0u);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].text, expected[i]);
    EXPECT_EQ(lines.back().priority, ANDROID_LOG_ERROR);
    EXPECT_TRUE(isCheckFailure(lines.back().text, "instOff", kSourceFile)) << lines.back().text;
}

TEST_F(CodeFollowing, NoAddressFormingInstructionFailsTheInstAdrpCheck) {
    const int32_t* entry = code(labels::noAddressComputation);
    EXPECT_EQ(ExtractAddress(entry, 1, 1), 0u);
    auto texts = logTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 3], format("Breaking on offset %llX", offsetOf(entry + 1)));
    EXPECT_EQ(texts[texts.size() - 2], "Only found 0 instructions matching this predicate!");
    EXPECT_TRUE(isCheckFailure(texts.back(), "instAdrp", kSourceFile)) << texts.back();
}

TEST_F(CodeFollowing, ExtractAddressOfTwoGivenInstructions) {
    const int32_t* entry = code(labels::adrpThenOffsets);
    Instruction adrp(entry);
    Instruction load(entry + 2);
    Instruction ret(entry + 4);
    clearLog();
    EXPECT_EQ(ExtractAddress(&adrp, &ret), 0u);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_TRUE(isCheckFailure(logTexts()[0], "instWithImmOffset->imm", kSourceFile)) << logTexts()[0];

    // Any instruction's result serves as the base: a BL's is its return address.
    Instruction call(code(labels::callSequence));
    EXPECT_EQ(ExtractAddress(&call, &load), reinterpret_cast<uintptr_t>(call.addr + 1) + 0x120);
}

TEST_F(CodeFollowing, ExtractAddressAtFixedPositionsEitherSide) {
    const int32_t* entry = code(labels::adrpThenOffsets);
    uintptr_t page = blob().base() + labels::dataPage;
    EXPECT_EQ(ExtractAddressFixed(entry, 0, 3), page + 0x40);
    EXPECT_EQ(ExtractAddressFixed(entry + 2, -2, 0), page + 0x120);
    EXPECT_EQ(ExtractAddressFixed(entry, 0, 4), 0u) << "a RET carries no offset";
}

TEST_F(CodeFollowing, SwitchCasesThroughTheTable) {
    struct Case {
        int caseNumber;
        size_t target;
    };
    const Case cases[] = {
        {1, labels::caseBeforeTable}, {2, labels::caseAfterTable}, {3, labels::switchDefault}};
    const int32_t* dispatch = code(labels::switchDispatch);
    auto table = reinterpret_cast<const uint32_t*>(code(labels::switchTable));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << c.caseNumber);
        auto viaCode = EvalSwitch(dispatch, 1, 1, c.caseNumber);
        ASSERT_NE(viaCode, nullptr);
        EXPECT_EQ(viaCode->addr, code(c.target));
        EXPECT_EQ(viaCode->toString(), Instruction(code(c.target)).toString());
        auto viaTable = EvalSwitch(table, c.caseNumber);
        ASSERT_NE(viaTable, nullptr);
        EXPECT_EQ(viaTable->addr, code(c.target));
    }
}

TEST_F(CodeFollowing, NegativeSwitchEntryLeadsBelowTheTable) {
    auto table = reinterpret_cast<const uint32_t*>(code(labels::switchTable));
    long entry = static_cast<long>(labels::caseBeforeTable) - static_cast<long>(labels::switchTable);
    ASSERT_LT(entry, 0);
    uintptr_t target = blob().base() + labels::caseBeforeTable;
    auto expected =
        format("jmp offset from switch table: %lX (-%lX); jmp: %lX (offset %llX)",
               static_cast<unsigned long>(entry), static_cast<unsigned long>(-entry),
               static_cast<unsigned long>(target), static_cast<unsigned long long>(labels::caseBeforeTable));
    auto decoded = decoderLines(code(labels::caseBeforeTable));
    auto result = EvalSwitch(table, 1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->addr, code(labels::caseBeforeTable));
    EXPECT_EQ(logTexts(), joined({expected}, decoded));
}

// Cases count from 1: a smaller number, down to the smallest int, names no
// entry, so nothing is read and the check fails.
TEST_F(CodeFollowing, SwitchCaseBelowOneFailsTheCaseNumberCheck) {
    auto table = reinterpret_cast<const uint32_t*>(code(labels::switchTable));
    for (int caseNumber : {0, -1, INT_MIN}) {
        SCOPED_TRACE(::testing::Message() << "case " << caseNumber);
        clearLog();
        EXPECT_EQ(EvalSwitch(table, caseNumber), nullptr);
        auto texts = logTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(isCheckFailure(texts[0], "caseNumber >= 1", kSourceFile)) << texts[0];
    }
    clearLog();
    EXPECT_EQ(EvalSwitch(code(labels::switchDispatch), 1, 1, INT_MIN), nullptr);
    auto texts = logTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(isCheckFailure(texts.back(), "caseNumber >= 1", kSourceFile)) << texts.back();
}

TEST_F(CodeFollowing, SwitchWithoutTableFailsTheSwitchTableCheck) {
    EXPECT_EQ(EvalSwitch(code(labels::noAddressComputation), 1, 1, 1), nullptr);
    auto texts = logTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_TRUE(isCheckFailure(texts[texts.size() - 2], "instAdrp", kSourceFile)) << texts[texts.size() - 2];
    EXPECT_TRUE(isCheckFailure(texts.back(), "switchTable", kSourceFile)) << texts.back();
}

} // namespace
